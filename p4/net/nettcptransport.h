// The byte transport over one connected TCP socket.
//
// The socket is non-blocking; every wait is one poll on the one
// descriptor serving both directions at once, in half-second ticks while
// a break callback or net.maxwait must be consulted.

#ifndef VARNEL_P4_NET_NETTCPTRANSPORT_H
#define VARNEL_P4_NET_NETTCPTRANSPORT_H

#include "p4/net/netportparser.h"
#include "p4/net/nettransport.h"
#include "p4/support/strbuf.h"

class Error;

// The wait of one socket.  Built on poll(), so descriptors of any number
// work (no fixed-size descriptor sets).
class NetTcpSelector {
public:
    explicit NetTcpSelector(int fd) : fd(fd), wantRead(0), wantWrite(0) {}

    void SetRead() { wantRead = 1; }
    void ClearRead() { wantRead = 0; }
    int CheckRead() const { return wantRead; }
    void SetWrite() { wantWrite = 1; }
    void ClearWrite() { wantWrite = 0; }
    int CheckWrite() const { return wantWrite; }

    // Waits at most usec microseconds (negative: no limit; 0: poll) for
    // the directions that read and write ask for; EINTR repeats the wait.
    // Returns -1 on failure, else stores in read and write whether the
    // socket is ready for each (both 0 after a timeout) and returns the
    // number of ready descriptors.  A socket in error or hung up counts as
    // ready for what was asked, so that the following call sees why.
    int Select(int &read, int &write, int usec);

    // True when bytes are queued for reading.
    bool Peek();

    int GetFd() const { return fd; }

private:
    int fd;
    int wantRead;
    int wantWrite;
};

class NetTcpTransport : public NetTransport {
public:
    NetTcpTransport(int fd, bool fromAccept);
    ~NetTcpTransport() override;

    NetTcpTransport(const NetTcpTransport &) = delete;
    NetTcpTransport &operator=(const NetTcpTransport &) = delete;

    int IsAlive() override;
    void ClientMismatch(Error *e) override;
    bool HasAddress() override { return true; }
    StrPtr *GetAddress(int raf_flags) override;
    StrPtr *GetPeerAddress(int raf_flags) override;
    int GetPortNum() override;
    bool IsSockIPv6() override;
    bool IsAccepted() override { return isAccepted; }
    void Send(const char *buf, int len, Error *e) override;
    int Receive(char *buf, int len, Error *e) override;
    void Close() override;
    void SetBreak(KeepAlive *b) override { breakCallback = b; }
    int GetSendBuffering() override;
    int GetRecvBuffering() override;
    int SendOrReceive(NetIoPtrs &io, Error *se, Error *re) override;
    int GetInfo(StrBuf *out) override;
    int GetFd() override { return t; }
    int Peek(int fd, char *buf, int len) override;

    void SetupKeepAlives(int fd);
    static void GetAddress(int fd, int raf_flags, StrBuf &out);
    static void GetPeerAddress(int fd, int raf_flags, StrBuf &out);
    static int GetPortNum(int fd);
    static bool IsSockIPv6(int fd);

    const NetPortParser &GetPortParser() const { return portParser; }
    void SetPortParser(const NetPortParser &p) { portParser = p; }

    // The trace prefix of this side: "-> " serving, "<- " connecting.
    const char *Prefix() const { return isAccepted ? "->" : "<-"; }

    // How long Close waits for the peer to close first when net.maxwait
    // is not set, in milliseconds.
    static const int DefaultCloseWaitMs = 3000;

    // How long Close may wait for the peer: net.maxwait, else
    // DefaultCloseWaitMs.
    static long long CloseWaitLimit();

protected:
    // How long a wait loop rests after a pass that the socket woke but
    // that moved nothing, in milliseconds.
    static const int RestMs = 10;
    // That rest: a socket that stays ready for nothing we can use must
    // not turn a wait into a busy loop.
    static void Rest();
    // Waits at most limitMs for the peer to send or close, and reads one
    // byte when it did.
    void AwaitPeer(long long limitMs);

    int t;                     // the socket; -1 once closed
    KeepAlive *breakCallback;  // not owned
    int lastRead;              // the peer may still be sending
    bool filledLast = false;   // the last read took all the room it had
    NetTcpSelector *selector;
    bool isAccepted;
    StrBuf myAddr;
    StrBuf peerAddr;
    NetPortParser portParser;
};

#endif
