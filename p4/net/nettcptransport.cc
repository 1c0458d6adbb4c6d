// The byte transport over one connected TCP socket.

#include "p4/net/nettcptransport.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "p4/msgs/msgrpc.h"
#include "p4/net/netutils.h"
#include "p4/support/debug.h"
#include "p4/support/error.h"
#include "p4/support/timer.h"
#include "p4/support/tunable.h"

// ---- NetTcpSelector

int NetTcpSelector::Select(int &read, int &write, int usec)
{
    if (read)
        SetRead();
    else
        ClearRead();
    if (write)
        SetWrite();
    else
        ClearWrite();

    pollfd p;
    p.fd = fd;
    p.events = (short)((wantRead ? POLLIN : 0) | (wantWrite ? POLLOUT : 0));
    p.revents = 0;

    timespec ts;
    timespec *tsp = nullptr;
    if (usec >= 0) {
        ts.tv_sec = usec / 1000000;
        ts.tv_nsec = (long)(usec % 1000000) * 1000;
        tsp = &ts;
    }

    int r;
    do {
        r = ppoll(&p, 1, tsp, nullptr);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return -1;

    // An error or hang-up is readiness for whatever was asked: the next
    // read or write reports what happened.
    bool trouble = (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    read = wantRead && ((p.revents & POLLIN) || trouble);
    write = wantWrite && ((p.revents & POLLOUT) || trouble);
    return r;
}

bool NetTcpSelector::Peek()
{
    int n = 0;
    return ioctl(fd, FIONREAD, &n) == 0 && n > 0;
}

// ---- NetTcpTransport

NetTcpTransport::NetTcpTransport(int fd, bool fromAccept)
    : t(fd),
      breakCallback(nullptr),
      lastRead(0),
      selector(new NetTcpSelector(fd)),
      isAccepted(fromAccept)
{
    int flags = fcntl(t, F_GETFL, 0);
    if (flags >= 0) fcntl(t, F_SETFL, flags | O_NONBLOCK);
    // The network buffer already gathers small writes into one, so what
    // reaches the socket is a whole request or a flow-control marker that
    // the partner waits for.  Holding such a marker back until the last
    // segment is acknowledged (Nagle) costs a delayed-ACK wait each time
    // and stalls bulk duplex transfers.
    int on = 1;
    NetUtils::setsockopt("NetTcpTransport", t, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on),
        "TCP_NODELAY");
    SetupKeepAlives(t);
    if (p4debug.GetLevel(DT_NET) >= 1) {
        StrBuf me, peer;
        GetAddress(t, NetUtils::RAF_PORT, me);
        GetPeerAddress(t, NetUtils::RAF_PORT, peer);
        p4debug.printf("%s NetTcpTransport %s connected to %s\n", Prefix(), me.Text(), peer.Text());
    }
}

NetTcpTransport::~NetTcpTransport()
{
    Close();
    delete selector;
}

void NetTcpTransport::SetupKeepAlives(int fd)
{
    const char *mod = "NetTcpTransport";
    bool trace = p4debug.GetLevel(DT_NET) >= 1;
    int v;
    if (p4tunable.Get(P4TUNE_NET_KEEPALIVE_DISABLE)) {
        if (trace) p4debug.printf("%s NetTcpTransport: disabling TCP keepalives\n", Prefix());
        v = 0;
        NetUtils::setsockopt(mod, fd, SOL_SOCKET, SO_KEEPALIVE, &v, sizeof(v), "SO_KEEPALIVE");
        return;
    }
    if (trace) p4debug.printf("%s NetTcpTransport: enabling TCP keepalives\n", Prefix());
    v = 1;
    NetUtils::setsockopt(mod, fd, SOL_SOCKET, SO_KEEPALIVE, &v, sizeof(v), "SO_KEEPALIVE");

    if ((v = p4tunable.Get(P4TUNE_NET_KEEPALIVE_COUNT)) != 0) {
        if (trace)
            p4debug.printf("%s NetTcpTransport: setting TCP keepalive count = %d\n", Prefix(), v);
        NetUtils::setsockopt(mod, fd, IPPROTO_TCP, TCP_KEEPCNT, &v, sizeof(v), "TCP_KEEPCNT");
    }
    if ((v = p4tunable.Get(P4TUNE_NET_KEEPALIVE_IDLE)) != 0) {
        if (trace)
            p4debug.printf("%s NetTcpTransport: setting TCP keepalive idle secs = %d\n", Prefix(),
                v);
        NetUtils::setsockopt(mod, fd, IPPROTO_TCP, TCP_KEEPIDLE, &v, sizeof(v), "TCP_KEEPIDLE");
    }
    if ((v = p4tunable.Get(P4TUNE_NET_KEEPALIVE_INTERVAL)) != 0) {
        if (trace)
            p4debug.printf("%s NetTcpTransport: setting TCP keepalive interval secs = %d\n",
                Prefix(), v);
        NetUtils::setsockopt(mod, fd, IPPROTO_TCP, TCP_KEEPINTVL, &v, sizeof(v), "TCP_KEEPINTVL");
    }
}

int NetTcpTransport::SendOrReceive(NetIoPtrs &io, Error *se, Error *re)
{
    // Reading goes on after a receive error while bytes are still queued,
    // so that what the partner sent before the failure is not lost.
    bool readAfterError = re->Test();
    int doRead = io.recvPtr != io.recvEnd && (!readAfterError || selector->Peek());
    int doWrite = io.sendPtr != io.sendEnd && !se->Test();

    if (t < 0) return 0;
    // Each call returns once bytes move, so the bound counts only
    // silence: time without a byte either way.
    int maxwait = MaxWait();
    Timer timer;
    if (maxwait) timer.Start();
    if (!doRead && !doWrite) return 0;

    // The socket does not block, so the first pass tries a send straight
    // away and waits for readiness only when it would block: there is
    // nearly always room.  A read is tried first only when the last one
    // filled all its room, a sign that more bytes are already queued;
    // otherwise the peer usually has yet to answer and the try would cost
    // one call more.
    bool first = true;
    bool idle = false;  // the last pass was woken but moved nothing
    for (;;) {
        int readable = doRead;
        int writable = doWrite;
        int wait = ((doRead && breakCallback) || maxwait) ? 500000 : -1;
        // The first pass tries without waiting; only later ones are woken
        // by what the socket reports.
        bool woken = !first;

        if (first) {
            first = false;
            readable = doRead && !doWrite && filledLast;
            if (!readable && !writable) continue;
        } else {
            // Readiness that moved nothing last time: rest a moment rather
            // than turn the wait into a busy loop; the bound keeps counting.
            if (idle) Rest();
            if (selector->Select(readable, writable, wait) < 0) {
                re->Sys("select", "socket");
                return 0;
            }
        }

        // Checked after a timeout, and after readiness that moved nothing
        // (which is silence all the same).
        if ((idle || (!readable && !writable)) && maxwait &&
            (long long)timer.Time() >= maxwait * 1000LL) {
            lastRead = 0;
            re->Set(MsgRpc::MaxWait) << (doRead ? "receive" : "send") << maxwait;
            return 0;
        }

        if (doRead && breakCallback && !breakCallback->IsAlive()) {
            lastRead = 0;
            re->Set(MsgRpc::Break);
            return 0;
        }

        if (writable) {
            // MSG_NOSIGNAL: a partner that went away is an error here,
            // never a signal that ends the process.
            ssize_t l = send(t, io.sendPtr, io.sendEnd - io.sendPtr, MSG_NOSIGNAL);
            if (l > 0) {
                if (p4debug.GetLevel(DT_NET) >= 4)
                    p4debug.printf("%s NetTcpTransport send %d bytes\n", Prefix(), (int)l);
                io.sendPtr += l;
                lastRead = 0;
                return 1;
            }
            if (l == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                if (l < 0) se->Net("write", "socket");
                // A write that takes nothing is a failure too: the bytes
                // would otherwise be dropped without a word.
                se->Set(MsgRpc::TcpSend);
                doWrite = 0;
                if (!readable) return 0;
            }
        }

        if (readable) {
            ssize_t l = read(t, io.recvPtr, io.recvEnd - io.recvPtr);
            if (l > 0) {
                if (p4debug.GetLevel(DT_NET) >= 4)
                    p4debug.printf("%s NetTcpTransport recv %d bytes\n", Prefix(), (int)l);
                lastRead = readAfterError ? (int)selector->Peek() : 1;
                filledLast = l == io.recvEnd - io.recvPtr;
                io.recvPtr += l;
                return 1;
            }
            if (l == 0) {
                // End of stream.  With bytes still to send, the partner will
                // never see them: that is a send failure, not a quiet end.
                if (doWrite && io.sendPtr != io.sendEnd) {
                    se->Set(MsgRpc::Closed);
                    se->Set(MsgRpc::TcpSend);
                }
                lastRead = 0;
                return 0;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                filledLast = false;
            } else if (errno != EINTR) {
                re->Net("read", "socket");
                re->Set(MsgRpc::TcpRecv);
                return 0;
            }
        }

        idle = woken && (readable || writable);
    }
}

int NetTcpTransport::Receive(char *buf, int len, Error *e)
{
    NetIoPtrs io;
    io.recvPtr = buf;
    io.recvEnd = buf + len;
    SendOrReceive(io, e, e);
    int n = (int)(io.recvPtr - buf);
    if (n > 0) return n;
    return e->Test() ? -1 : 0;
}

void NetTcpTransport::Send(const char *buf, int len, Error *e)
{
    if (!len) return;
    NetIoPtrs io;
    io.sendPtr = buf;
    io.sendEnd = buf + len;
    while (io.sendPtr != io.sendEnd && SendOrReceive(io, e, e)) {
    }
}

void NetTcpTransport::Rest()
{
    timespec left = { 0, RestMs * 1000000L };
    while (nanosleep(&left, &left) < 0 && errno == EINTR) {
    }
}

void NetTcpTransport::Close()
{
    if (t < 0) return;

    if (p4debug.GetLevel(DT_NET) >= 1) {
        StrBuf me, peer;
        GetAddress(t, NetUtils::RAF_PORT, me);
        GetPeerAddress(t, NetUtils::RAF_PORT, peer);
        p4debug.printf("%s NetTcpTransport %s closing %s\n", Prefix(), me.Text(), peer.Text());
        p4debug.printf("%s NetTcpTransport lastRead=%d\n", Prefix(), lastRead);
    }

    // After our last read the partner normally closes its end; waiting
    // for that lets it close first.  The wait is bounded so that a partner
    // that keeps the connection open cannot hold us here.
    if (lastRead) {
        AwaitPeer(CloseWaitLimit());
        lastRead = 0;
    }

    if (p4debug.GetLevel(DT_NET) >= 2) {
        StrBuf info;
        if (GetInfo(&info) == 1) p4debug.printf("tcp info: %s", info.Text());
    }

    close(t);
    t = -1;
}

long long NetTcpTransport::CloseWaitLimit()
{
    int maxwait = p4tunable.Get(P4TUNE_NET_MAXWAIT);
    return maxwait ? maxwait * 1000LL : DefaultCloseWaitMs;
}

void NetTcpTransport::AwaitPeer(long long limitMs)
{
    Timer timer;
    timer.Start();
    for (;;) {
        long long left = limitMs - (long long)timer.Time();
        if (left <= 0 || t < 0) return;
        pollfd p;
        p.fd = t;
        p.events = POLLIN;
        p.revents = 0;
        int r = poll(&p, 1, (int)(left > 1000000000LL ? 1000000000LL : left));
        if (r < 0 && errno == EINTR) continue;
        if (r > 0) {
            char c;
            ssize_t ignored = read(t, &c, 1);
            (void)ignored;
        }
        return;
    }
}

int NetTcpTransport::IsAlive()
{
    if (t < 0) return 0;
    pollfd p;
    p.fd = t;
    p.events = POLLIN;
    int r;
    do {
        p.revents = 0;
        r = poll(&p, 1, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return 0;
    if (r == 0) return 1;
    // Readable with nothing queued: the partner closed.
    return selector->Peek() ? 1 : 0;
}

void NetTcpTransport::ClientMismatch(Error *e)
{
    if (t < 0) return;
    if (CheckForHandshake(t) == PeekSSL) {
        e->Net("accept", "socket");
        e->Set(MsgRpc::TcpPeerSsl);
        close(t);
        t = -1;
    }
}

int NetTcpTransport::Peek(int fd, char *buf, int len)
{
    int retries = 0;
    ssize_t r;
    for (;;) {
        r = recv(fd, buf, len, MSG_PEEK);
        if (r >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || retries >= 200) break;
        ++retries;
        timespec ms = { 0, 1000000 };
        nanosleep(&ms, nullptr);
    }
    if (r < 0 && retries < 10 && p4debug.GetLevel(DT_SSL) >= 1)
        p4debug.printf("%s Peek error is: %d\n", Prefix(), errno);
    return (int)r;
}

int NetTcpTransport::GetSendBuffering()
{
    int size = 0;
    socklen_t l = sizeof(size);
    if (t < 0 || getsockopt(t, SOL_SOCKET, SO_SNDBUF, &size, &l) < 0) size = 4096;
    int result = size * 3 / 4;
    int low = 0;
    l = sizeof(low);
    if (t >= 0 && getsockopt(t, SOL_SOCKET, SO_SNDLOWAT, &low, &l) == 0) result -= low;
    return result;
}

int NetTcpTransport::GetRecvBuffering()
{
    int size = 0;
    socklen_t l = sizeof(size);
    if (t < 0 || getsockopt(t, SOL_SOCKET, SO_RCVBUF, &size, &l) < 0) size = 4096;
    return size * 3 / 4;
}

void NetTcpTransport::GetAddress(int fd, int raf_flags, StrBuf &out)
{
    sockaddr_storage ss;
    socklen_t l = sizeof(ss);
    if (fd < 0 || getsockname(fd, (sockaddr *)&ss, &l) < 0 || l > sizeof(ss)) {
        out.Set("unknown");
        return;
    }
    NetUtils::GetAddress(ss.ss_family, (sockaddr *)&ss, raf_flags, out);
}

void NetTcpTransport::GetPeerAddress(int fd, int raf_flags, StrBuf &out)
{
    sockaddr_storage ss;
    socklen_t l = sizeof(ss);
    if (fd < 0 || getpeername(fd, (sockaddr *)&ss, &l) < 0) {
        if (p4debug.GetLevel(DT_NET) >= 1) {
            StrBuf why;
            Error::StrNetError(why);
            p4debug.printf("Unable to get peer address: %s\n", why.Text());
        }
        out.Set("unknown");
        return;
    }
    if (l > sizeof(ss)) {
        if (p4debug.GetLevel(DT_NET) >= 1)
            p4debug.printf("Unable to get peer address since addrlen > sizeof addr.\n");
        out.Set("unknown");
        return;
    }
    NetUtils::GetAddress(ss.ss_family, (sockaddr *)&ss, raf_flags, out);
}

StrPtr *NetTcpTransport::GetAddress(int raf_flags)
{
    GetAddress(t, raf_flags, myAddr);
    return &myAddr;
}

StrPtr *NetTcpTransport::GetPeerAddress(int raf_flags)
{
    GetPeerAddress(t, raf_flags, peerAddr);
    return &peerAddr;
}

namespace {

bool OwnAddress(int fd, sockaddr_storage &ss)
{
    socklen_t l = sizeof(ss);
    if (fd >= 0 && getsockname(fd, (sockaddr *)&ss, &l) == 0) return true;
    if (p4debug.GetLevel(DT_NET) >= 1) {
        StrBuf why;
        Error::StrNetError(why);
        p4debug.printf("Unable to get sockname: %s\n", why.Text());
    }
    return false;
}

}  // namespace

int NetTcpTransport::GetPortNum(int fd)
{
    sockaddr_storage ss;
    if (!OwnAddress(fd, ss)) return -1;
    return NetUtils::GetInPort((sockaddr *)&ss);
}

bool NetTcpTransport::IsSockIPv6(int fd)
{
    sockaddr_storage ss;
    if (!OwnAddress(fd, ss)) return false;
    return NetUtils::IsAddrIPv6((sockaddr *)&ss);
}

int NetTcpTransport::GetPortNum() { return GetPortNum(t); }

bool NetTcpTransport::IsSockIPv6() { return IsSockIPv6(t); }

int NetTcpTransport::GetInfo(StrBuf *out)
{
    if (!out || t < 0) return 0;
    tcp_info ti;
    memset(&ti, 0, sizeof(ti));
    socklen_t l = sizeof(ti);
    if (getsockopt(t, IPPROTO_TCP, TCP_INFO, &ti, &l) < 0 || l < 92) return 0;

    StrBuf &o = *out;
    o << "retransmits " << (int)ti.tcpi_retransmits << "\t";
    o << "probes " << (int)ti.tcpi_probes << "\t";
    o << "backoff " << (int)ti.tcpi_backoff;
    o << "\noptions";
    if (ti.tcpi_options & 1) o << " timestamps";
    if (ti.tcpi_options & 2) o << " sack";
    if (ti.tcpi_options & 4) o << " wscale";
    if (ti.tcpi_options & 8) o << " ecn";
    o << "\nsscale " << (int)ti.tcpi_snd_wscale << "\t";
    o << "rscale " << (int)ti.tcpi_rcv_wscale << "\n";
    o << "rto"
      << " " << (int)ti.tcpi_rto << "\t";
    o << "ato"
      << " " << (int)ti.tcpi_ato << "\t";
    o << "snd_mss"
      << " " << (int)ti.tcpi_snd_mss << "\t";
    o << "rcv_mss " << (int)ti.tcpi_rcv_mss << "\n";
    o << "unacked"
      << " " << (int)ti.tcpi_unacked << "\t";
    o << "sacked"
      << " " << (int)ti.tcpi_sacked << "\t";
    o << "lost"
      << " " << (int)ti.tcpi_lost << "\t";
    o << "retrans"
      << " " << (int)ti.tcpi_retrans << "\t";
    o << "fackets " << (int)ti.tcpi_fackets << "\n";
    o << "last_data_sent"
      << " " << (int)ti.tcpi_last_data_sent << "\t";
    o << "last_data_recv"
      << " " << (int)ti.tcpi_last_data_recv << "\t";
    o << "last_ack_recv"
      << " " << (int)ti.tcpi_last_ack_recv << "\t\n";
    o << "pmtu"
      << " " << (int)ti.tcpi_pmtu << "\t";
    o << "rcv_ssthresh"
      << " " << (int)ti.tcpi_rcv_ssthresh << "\t";
    o << "rtt"
      << " " << (int)ti.tcpi_rtt << "\t";
    o << "rttvar"
      << " " << (int)ti.tcpi_rttvar << "\t\n";
    o << "snd_ssthresh"
      << " " << (int)ti.tcpi_snd_ssthresh << "\t";
    o << "snd_cwnd"
      << " " << (int)ti.tcpi_snd_cwnd << "\t";
    o << "advmss"
      << " " << (int)ti.tcpi_advmss << "\t";
    o << "reordering"
      << " " << (int)ti.tcpi_reordering << "\t\n";
    return 1;
}
