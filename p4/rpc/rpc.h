// One RPC connection.
//
// Rpc opens a transport through its service's endpoint, builds outgoing
// messages, sends them as frames, and runs the dispatch loop that hands
// each incoming call to the handler its service's tables name.  It is a
// StrDict: reading a variable reads the call being handled, writing one
// adds it to the message being built.  The protocol message goes out by
// itself before the first call of each connection; bulk sending is paced
// with the flow-control markers "flush1" and "flush2".
//
// Send, receive and handler failures are kept apart (se, re, ue/le).  Once
// the send or receive side has failed, further calls are dropped and the
// caller reads the errors afterwards.

#ifndef VARNEL_P4_RPC_RPC_H
#define VARNEL_P4_RPC_RPC_H

#include <cstdint>

#include "p4/rpc/rpcdispatch.h"
#include "p4/rpc/rpcservice.h"
#include "p4/support/error.h"
#include "p4/support/strbuf.h"
#include "p4/support/strdict.h"

class KeepAlive;
class RpcForward;
class RpcRecvBuffer;
class RpcSendBuffer;
class RpcTransport;
class Timer;

enum DispatchFlag {
    DfComplete = 0,  // until the partner releases the loop
    DfDuplex = 1,    // while more than the high-water mark is unacknowledged
    DfFlush = 2,     // until every forward byte is acknowledged
    DfOver = 3,      // send a marker if one is due, receive nothing
    DfContain = 4    // until a handler fails; its error stays in ue/le
};

enum RpcType {
    RPC_CLIENT = 0,
    RPC_REMOTE = 1,
    RPC_PX = 2,
    RPC_RH = 3,
    RPC_BACKGROUND = 4,
    RPC_PXCLIENT = 5,
    RPC_RPL = 6,
    RPC_BROKER = 7,
    RPC_BROKER_TO_SERVER = 8,
    RPC_RMTAUTH = 9,
    RPC_SANDBOX = 10,
    RPC_X3 = 11,
    RPC_UNKNOWN = 12,
    RPC_DMRPC = 13
};

// The prefix of every RPC debug line, indexed by RpcType; null-terminated.
extern const char *const RpcTypeNames[];

struct RpcTrack {
    int trackable;
    int64_t sendCount;
    int64_t sendBytes;
    int64_t recvCount;
    int64_t recvBytes;
    int rpc_hi_mark_fwd;
    int rpc_hi_mark_rev;
    int sendTime;
    int recvTime;
};

class Rpc : public StrDict {
public:
    explicit Rpc(RpcService *s);
    ~Rpc() override;

    Rpc(const Rpc &) = delete;
    Rpc &operator=(const Rpc &) = delete;

    // The dictionary: reads see the call being handled, writes build the
    // next message.
    StrPtr *VGetVar(const StrPtr &var) override;
    void VSetVar(const StrPtr &var, const StrPtr &val) override;
    void VRemoveVar(const StrPtr &var) override;
    int VGetVarX(int i, StrRef &var, StrRef &val) override;
    void VClear() override;

    virtual StrPtr *GetAddress(int raf_flags);
    virtual StrPtr *GetPeerAddress(int raf_flags);
    // InvokeDuplex while reverse duplexing is outstanding, else InvokeOne.
    virtual void Invoke(const char *opName);
    virtual int GetArgc();
    virtual StrPtr *GetArgv();
    virtual int GetRpcType() { return RPC_UNKNOWN; }

    // Life and connection.
    void Connect(Error *e);
    void Disconnect();
    void DoHandshake(Error *e);
    void ClientMismatch(Error *e);
    void FlushTransport();
    bool IsConnected() const { return transport != nullptr; }

    // Building and sending.
    StrBuf *MakeVar(const char *var);
    void CopyVars();
    // Sends the message being built as a call of opName.  Returns the bytes
    // written for it (payload plus header), 0 when it was not sent.
    int InvokeOne(const char *opName);
    void InvokeDuplex(const char *opName);
    void InvokeDuplexPlus(const char *opName, int extra);
    void InvokeDuplexRev(const char *opName);
    void InvokeOver(const char *opName);
    void FlushDuplex();
    void Release();
    void ReleaseFinal();

    void SetProtocolDynamic(const char *var, const StrRef &value);
    void ClearProtocolDynamic(const char *var);

    void StartCompression(Error *e);
    void GotSendCompressed(Error *e);
    void GotRecvCompressed(Error *e);

    // Receiving.
    void Dispatch(DispatchFlag flag, RpcDispatcher *dispatcher);
    void DispatchOne(RpcDispatcher *dispatcher, bool passError);
    StrPtr *GetArgi(int i);
    StrPtr *GetArgi(int i, Error *e);
    void GotFlushed();
    // Makes the message being built the received one (parsed into e) and
    // empties it, as if the partner had sent it.
    void Loopback(Error *e);

    // The connection dropped: the receive side failed, or the send side
    // failed while no forward duplex bytes are outstanding.
    int Dropped() const { return re.Test() || (se.Test() && !duplexFrecv); }
    // The error to report for a dropped connection.
    const Error *DroppedError() const { return se.Test() ? &se : &re; }

    // The server key trust check: the connected server's key against the
    // trust file.  Runs the TLS handshake first when it has not run, so
    // the key is known before anything is sent; passes without reading
    // the file over plain TCP and command pipes.  Failures (unknown or
    // changed key) are added to e with the address and the fingerprint.
    void CheckKnownHost(Error *e, const StrRef &trustfile);
    // The decision itself, for a given peer address and fingerprint.
    static void CheckKnownHost(Error *e, const StrPtr &trustfile, const StrPtr &address,
        const StrPtr &fingerprint, const char *prefix = "");

    // Transport facts.
    bool HasAddress();
    int GetPortNum();
    bool IsSockIPv6();
    void GetEncryptionType(StrBuf &value);
    void GetPeerFingerprint(StrBuf &value);
    int GetRecvBuffering();
    int GetInfo(StrBuf *b);
    void GetExpiration(StrBuf &buf);
    KeepAlive *GetKeepAlive();
    void SetBreak(KeepAlive *k);

    // Pacing and tracking (accepting side).
    void SetHiMark(int sndbuf, int rcvbuf);
    void TrackStart();
    int Trackable(int level);
    void TrackReport(int level, StrBuf &out);
    void GetTrack(int level, RpcTrack *track);
    void ForceGetTrack(RpcTrack *track);

    // For tests and the client library.
    RpcTransport *GetTransport() const { return transport; }
    RpcService *GetService() const { return service; }
    int GetDispatchDepth() const { return dispatchDepth; }
    int64_t GetSendCount() const { return sendCount; }
    int64_t GetSendBytes() const { return sendBytes; }
    int64_t GetRecvCount() const { return recvCount; }
    int64_t GetRecvBytes() const { return recvBytes; }
    const Error &GetHandlerError() const { return le; }
    int GetHiMarkFwd() const { return rpc_hi_mark_fwd; }
    int GetHiMarkRev() const { return rpc_hi_mark_rev; }
    int GetLoMark() const { return rpc_lo_mark; }

    // The interrupt clean-up that Connect registers.
    static void RpcCleanup(Rpc *rpc);

    // State that the client library and the built-in handlers read and
    // write directly.
    int protocolServer;
    int recvBuffering;
    RpcService *service;
    // A forwarding hook; nothing here sets it.
    RpcForward *forward;

    int duplexFsend;
    int duplexFrecv;
    int duplexRsend;
    int duplexRrecv;
    int dispatchDepth;
    int endDispatch;
    int protocolSent;

    Error se;  // send side
    Error re;  // receive side
    Error ue;  // the handler running now
    Error le;  // the last handler that ran

private:
    const char *Prefix();
    void SendProtocol();
    bool UnreadInput();
    // Closes and forgets the transport after a framing error.
    void DropBrokenStream();

    RpcTransport *transport;
    RpcSendBuffer *sendBuffer;
    RpcRecvBuffer *recvBuffer;
    StrDict *protoDynamic;

    int rpc_lo_mark;
    int rpc_hi_mark_fwd;
    int rpc_hi_mark_rev;

    int64_t sendCount;
    int64_t sendBytes;
    int64_t recvCount;
    int64_t recvBytes;
    int sendTime;
    int recvTime;

    Timer *timer;
    KeepAlive *keep;
    bool cleanupRegistered;
};

#endif
