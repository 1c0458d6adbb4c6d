// What one side of the RPC protocol needs before and across connections:
// the endpoint made from the port string, the registry of dispatch tables,
// and the protocol variables sent in every connection's protocol message.

#ifndef VARNEL_P4_RPC_RPCSERVICE_H
#define VARNEL_P4_RPC_RPCSERVICE_H

#include "p4/rpc/rpcdispatch.h"
#include "p4/support/strbuf.h"

class Error;
class NetEndPoint;
class RpcSendBuffer;

enum RPC_OPEN_TYPE { RPC_NOOPEN = 0, RPC_LISTEN = 1, RPC_CONNECT = 2 };

class RpcService {
public:
    RpcService();
    ~RpcService();

    RpcService(const RpcService &) = delete;
    RpcService &operator=(const RpcService &) = delete;

    virtual void GetMyFingerprint(StrBuf &value);
    virtual StrPtr *GetListenAddress(int raf_flags);

    // Replaces the endpoint by one made from `addr`; the new endpoint is
    // kept even when e reports a failure.
    void SetEndpoint(const char *addr, Error *e);
    NetEndPoint *GetEndpoint() const { return endPoint; }

    // Registers one more table, searched before those registered earlier.
    void Dispatcher(const RpcDispatch *table) { dispatcher->Add(table); }
    RpcDispatcher *GetDispatcher() const { return dispatcher; }

    // Protocol variables, sent in the order set; a name set twice is sent
    // twice.
    void SetProtocol(const char *var);
    void SetProtocol(const char *var, const StrRef &value);
    void SetProtocol(const char *var, const char *value);
    void SetProtocol(const char *var, int value);
    // "name=value" split at the first "="; a name alone gets an empty value.
    void SetProtocolV(const char *arg);
    const RpcSendBuffer *GetProtocolBuffer() const { return protoSendBuffer; }

    // The accepting side's operations.
    void Listen(Error *e);
    void ListenCheck(Error *e);
    void Unlisten();
    int IsSingle();
    void GetExpiration(StrBuf &buf);
    void GetHost(StrPtr *peerAddress, StrBuf &hostBuf, Error *e);
    StrBuf GetMyQualifiedP4Port(StrBuf &serverSpecAddr, Error &e);

    RPC_OPEN_TYPE GetOpenFlag() const { return openFlag; }

private:
    RPC_OPEN_TYPE openFlag;
    RpcDispatcher *dispatcher;
    NetEndPoint *endPoint;
    RpcSendBuffer *protoSendBuffer;
};

#endif
