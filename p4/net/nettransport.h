// One open byte stream to a partner, and the break callback that a
// waiting transport polls.
//
// All waiting of a connection happens in SendOrReceive, which is handed
// both directions at once so that pending output drains while we wait
// for input and two partners cannot block each other on full socket
// buffers.

#ifndef VARNEL_P4_NET_NETTRANSPORT_H
#define VARNEL_P4_NET_NETTRANSPORT_H

#include "p4/support/strbuf.h"

class Error;

// A break callback: polled while a transport waits.
class KeepAlive {
public:
    virtual ~KeepAlive() {}
    // Non-zero while the waiting may go on; 0 breaks it off.
    virtual int IsAlive() = 0;
};

// The window handed to SendOrReceive.  The bytes still to be written lie
// from sendPtr up to sendEnd; bytes read go to recvPtr onward, at most up
// to recvEnd.  The transport advances sendPtr past what it wrote and
// recvPtr past what it read.
struct NetIoPtrs {
    const char *sendPtr = nullptr;
    const char *sendEnd = nullptr;
    char *recvPtr = nullptr;
    char *recvEnd = nullptr;
};

// What CheckForHandshake finds at the start of an accepted stream.
enum PeekResults { PeekTimeout = 0, PeekSSL = 1, PeekCleartext = 2 };

class NetTransport : public KeepAlive {
public:
    ~NetTransport() override;

    int IsAlive() override = 0;

    // Accepting side: a client that speaks TLS to a plain port (or the
    // reverse) is reported in e.
    virtual void ClientMismatch(Error *e);
    // The TLS handshake after connecting; nothing for plain streams.
    virtual void DoHandshake(Error *e);

    virtual bool HasAddress() = 0;
    // This side's and the partner's address as text.  raf_flags: 1 asks
    // for a host name where one can be found, 2 for ":" and the port.
    virtual StrPtr *GetAddress(int raf_flags) = 0;
    virtual StrPtr *GetPeerAddress(int raf_flags) = 0;
    virtual int GetPortNum();
    virtual bool IsSockIPv6();
    virtual bool IsAccepted() = 0;

    // Writes all len bytes or reports a failure in e.
    virtual void Send(const char *buf, int len, Error *e) = 0;
    // Reads 1..len bytes and returns how many; 0 at the end of the
    // stream; 0 or less with e set on failure.
    virtual int Receive(char *buf, int len, Error *e) = 0;
    virtual void Close() = 0;

    // The callback polled while waiting to receive (not owned).
    virtual void SetBreak(KeepAlive *breakCallback) = 0;

    // How many bytes the transport can take (send) or hold (receive)
    // without the partner reading.
    virtual int GetSendBuffering() = 0;
    virtual int GetRecvBuffering() = 0;

    // The cipher in use / the server key's fingerprint; empty for plain
    // streams.
    virtual void GetEncryptionType(StrBuf &value);
    virtual void GetPeerFingerprint(StrBuf &value);

    // Moves bytes in either direction; 1 when something moved, else 0.
    // Send errors go to se, receive errors to re.  This default sends
    // everything pending (and then returns) or else receives once.
    virtual int SendOrReceive(NetIoPtrs &io, Error *se, Error *re);

    // Appends transport statistics to b; 1 when there were any.
    virtual int GetInfo(StrBuf *b);
    virtual int GetFd();
    virtual int Peek(int fd, char *buf, int len);

    // Peeks at the first three bytes waiting on fd: a TLS handshake
    // record, clear text, or nothing (yet).
    PeekResults CheckForHandshake(int fd);

    // The bound on one wait of a transfer, in seconds (0: none): the
    // tunable net.maxwait when the user set it (0 included), else the
    // application's default bound.  Only time in which nothing moves
    // counts, so a partner that keeps sending is never cut off.
    static int MaxWait();
    // The application's default bound (0, none, until it sets one).
    static void SetDefaultMaxWait(int seconds);
    static int GetDefaultMaxWait();
};

#endif
