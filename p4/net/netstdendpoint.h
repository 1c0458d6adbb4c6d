// Command-pipe ports ("rsh:command", "jsh:command"): connecting starts
// the command as a child and speaks the RPC stream over its standard input
// and output.  "rsh" joins the two processes with one socket pair, "jsh"
// with two pipes.  The accepting side serves one partner on this
// process's own standard input and output.
//
// Writing never raises SIGPIPE in this process (a child that exits before
// reading is a send error), short and interrupted writes are completed,
// and every wait, on the descriptors and on the child's exit, is bounded
// as the TCP transport's are: net.maxwait for transfers, the TCP close
// bound for the child.

#ifndef VARNEL_P4_NET_NETSTDENDPOINT_H
#define VARNEL_P4_NET_NETSTDENDPOINT_H

#include "p4/net/netendpoint.h"
#include "p4/net/nettransport.h"
#include "p4/support/strbuf.h"

class NetTcpSelector;
class RunCommand;

class NetStdioEndPoint : public NetEndPoint {
public:
    NetStdioEndPoint(bool separateFDs, Error *e);
    // Ends the child: waits a bounded time for it to exit, then stops it.
    ~NetStdioEndPoint() override;

    NetStdioEndPoint(const NetStdioEndPoint &) = delete;
    NetStdioEndPoint &operator=(const NetStdioEndPoint &) = delete;

    StrPtr *GetListenAddress(int raf_flags) override;
    // There is no host.
    StrPtr *GetHost() override { return nullptr; }
    void Listen(Error *e) override;
    void ListenCheck(Error *) override {}
    void Unlisten() override {}
    NetTransport *Connect(Error *e) override;
    NetTransport *Accept(KeepAlive *breakCallback, Error *e) override;
    int IsSingle() override { return 1; }

    // The child's process id; 0 when there is none.
    int ChildPid() const;

private:
    int s;        // no listening descriptor: -1
    bool soloFD;  // one descriptor serves both directions ("rsh")
    StrBuf addr;
    RunCommand *rc;  // the child; owned
};

class NetStdioTransport : public NetTransport {
public:
    NetStdioTransport(int r, int t, bool isAccept);
    ~NetStdioTransport() override;

    NetStdioTransport(const NetStdioTransport &) = delete;
    NetStdioTransport &operator=(const NetStdioTransport &) = delete;

    int IsAlive() override;
    bool HasAddress() override { return false; }
    StrPtr *GetAddress(int raf_flags) override;
    StrPtr *GetPeerAddress(int raf_flags) override;
    bool IsAccepted() override { return isAccepted; }
    void Send(const char *buf, int len, Error *e) override;
    int Receive(char *buf, int len, Error *e) override;
    void Close() override;
    void SetBreak(KeepAlive *b) override { breakCallback = b; }
    int GetSendBuffering() override { return 2048; }
    int GetRecvBuffering() override { return 2048; }

    int ReadFd() const { return r; }
    int WriteFd() const { return t; }

private:
    bool isAccepted;
    int r;
    int t;
    KeepAlive *breakCallback;  // not owned
    StrBuf addr;
    NetTcpSelector *selector;
};

#endif
