/*
 * Implements the shared test helpers. FdTransport moves bytes over one socket descriptor with
 * plain send and recv, and SocketPair gives the test the other end to read and write. Hex, Frame
 * and Var build expected wire bytes by hand, apart from the code under test, and Frame and Var
 * both write lengths as four little-endian bytes.
 */
#include "rpctest_util.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "p4/msgs/msgrpc.h"
#include "p4/support/error.h"

namespace rpctest {

FdTransport::~FdTransport() { Close(); }

// Loops until all len bytes are sent and retries on EINTR; MSG_NOSIGNAL turns a closed peer into
// an error instead of SIGPIPE, and a failed or zero-byte send sets TcpSend and drops the rest.
void FdTransport::Send(const char* buf, int len, Error* e) {
    while (len > 0) {
        ssize_t n = ::send(fd, buf, len, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            e->Set(MsgRpc::TcpSend);
            return;
        }
        buf += n;
        len -= (int)n;
    }
}

// One recv per call returns the byte count, 0 at end of stream, or -1 with TcpRecv set; EINTR is
// retried.
int FdTransport::Receive(char* buf, int len, Error* e) {
    for (;;) {
        ssize_t n = ::recv(fd, buf, len, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) e->Set(MsgRpc::TcpRecv);
        return n < 0 ? -1 : (int)n;
    }
}

void FdTransport::Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

SocketPair::SocketPair() {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) == 0) {
        mine = sv[0];
        peer = sv[1];
    }
}

// Closes only the peer end; FdTransport::Close closes the descriptor it wraps.
SocketPair::~SocketPair() { PeerClose(); }

void SocketPair::PeerWrite(const std::string& bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t n = ::send(peer, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return;
        off += (size_t)n;
    }
}

void SocketPair::PeerClose() {
    if (peer >= 0) ::close(peer);
    peer = -1;
}

std::string SocketPair::PeerRead(size_t max, int ms) {
    std::string out;
    struct pollfd p = {peer, POLLIN, 0};
    // The first wait uses ms and later waits are 50 ms, so the read ends soon after the data
    // stops.
    while (out.size() < max && poll(&p, 1, out.empty() ? ms : 50) > 0) {
        char buf[65536];
        ssize_t n = ::recv(peer, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.append(buf, (size_t)n);
    }
    return out;
}

// Non-hex characters are skipped, and each pair of digits makes one byte, high digit first: 0b
// gives 0*16+11 = 11.
std::string Hex(const std::string& hex) {
    std::string out;
    int nib = -1;
    for (char c : hex) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else continue;
        if (nib < 0) nib = v;
        else {
            out.push_back((char)(nib * 16 + v));
            nib = -1;
        }
    }
    return out;
}

std::string Frame(const std::string& payload) {
    uint32_t n = (uint32_t)payload.size();
    std::string h(5, '\0');
    h[1] = (char)(n & 0xff);
    h[2] = (char)((n >> 8) & 0xff);
    h[3] = (char)((n >> 16) & 0xff);
    h[4] = (char)((n >> 24) & 0xff);
    // The check byte is the XOR of the four length bytes, so a length of 11 gives 0b 0b 00 00 00.
    h[0] = (char)(h[1] ^ h[2] ^ h[3] ^ h[4]);
    return h + payload;
}

// The layout is name, NUL, four-byte value length, value, NUL, so Var("a", "1") is 1+1+4+1+1 = 8
// bytes.
std::string Var(const std::string& name, const std::string& value) {
    uint32_t n = (uint32_t)value.size();
    std::string out = name;
    out.push_back('\0');
    out.push_back((char)(n & 0xff));
    out.push_back((char)((n >> 8) & 0xff));
    out.push_back((char)((n >> 16) & 0xff));
    out.push_back((char)((n >> 24) & 0xff));
    out += value;
    out.push_back('\0');
    return out;
}

std::string Fmt(const Error& e) {
    StrBuf b;
    e.Fmt(b);
    return std::string(b.Text(), b.Length());
}

}  // namespace rpctest
