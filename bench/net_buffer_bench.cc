// Throughput of the network buffer over loopback TCP.
//
//   uncompressed: NetBuffer over a NetTcpTransport against a plain socket
//                 copy of the same bytes in the same write sizes (blocking
//                 send() of 64 KB blocks, and of 1 KB blocks, which the
//                 buffer collects into its send area);
//   compressed:   NetBuffer with send compression against zlib's own raw
//                 deflate of the same data into memory.
//
// A receiving thread drains (and, for the compressed run, inflates) the
// stream and answers one byte once it has everything, so each timing
// covers delivery, not just queueing.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "p4/net/netbuffer.h"
#include "p4/net/netendpoint.h"
#include "p4/support/error.h"

namespace {

const size_t kPlainBytes = 256u << 20;
const size_t kTextBytes = 48u << 20;

// Pseudo-text that compresses roughly as source code does.
std::string Text(size_t n)
{
    static const char* words[] = {"int ", "return ", "StrBuf ", "const ", "if (", ") {\n",
                                  "    ", "Error *e", "->Set(", "buffer", "length", "; ",
                                  "}\n", "for (int i = 0; i < n; ++i) ", "// ", "the ",
                                  "file ", "client ", "server ", "0x", "\n"};
    std::string s;
    s.reserve(n + 64);
    unsigned x = 12345;
    while (s.size() < n) {
        x = x * 1103515245 + 12345;
        s += words[(x >> 16) % (sizeof(words) / sizeof(words[0]))];
        if ((x & 0xff) == 7) s += std::to_string(x % 100000);
    }
    s.resize(n);
    return s;
}

int Listener(int& port)
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a;
    memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, (sockaddr*)&a, sizeof(a));
    listen(s, 4);
    socklen_t l = sizeof(a);
    getsockname(s, (sockaddr*)&a, &l);
    port = ntohs(a.sin_port);
    return s;
}

// Accepts one connection, reads until `expect` bytes (after inflating
// when `inflateIt`) have arrived, answers one byte and closes.
void Sink(int listener, size_t expect, bool inflateIt)
{
    int c = accept(listener, nullptr, nullptr);
    std::vector<char> buf(1 << 18), out(1 << 20);
    z_stream z;
    memset(&z, 0, sizeof(z));
    if (inflateIt) inflateInit2(&z, -15);
    size_t got = 0;
    while (got < expect) {
        ssize_t n = read(c, buf.data(), buf.size());
        if (n <= 0) break;
        if (!inflateIt) {
            got += n;
            continue;
        }
        z.next_in = (Bytef*)buf.data();
        z.avail_in = (uInt)n;
        while (z.avail_in) {
            z.next_out = (Bytef*)out.data();
            z.avail_out = (uInt)out.size();
            if (inflate(&z, Z_NO_FLUSH) < 0) break;
            got += out.size() - z.avail_out;
        }
    }
    if (inflateIt) inflateEnd(&z);
    char ack = 'k';
    ssize_t w = write(c, &ack, 1);
    (void)w;
    // Close first, as a server does after its last message, so that the
    // sender's close need not wait for us.
    close(c);
}

// Sends `data` through a NetBuffer in `block`-byte writes and waits for
// the sink's answer.
void ThroughBuffer(const std::string& data, size_t block, bool compress)
{
    int port;
    int ls = Listener(port);
    std::thread sink(Sink, ls, data.size(), compress);
    Error e;
    std::string addr = "127.0.0.1:" + std::to_string(port);
    NetEndPoint* ep = NetEndPoint::Create(addr.c_str(), &e);
    NetBuffer b(ep->Connect(&e));
    if (compress) b.SendCompression(&e);
    for (size_t off = 0; off < data.size(); off += block) {
        size_t n = std::min(block, data.size() - off);
        b.Send(data.data() + off, (int)n, &e, &e);
    }
    char ack;
    b.Receive(&ack, 1, &e, &e);
    if (e.Test()) std::fprintf(stderr, "transfer failed\n");
    b.Close();
    sink.join();
    close(ls);
    delete ep;
}

void ThroughSocket(const std::string& data, size_t block)
{
    int port;
    int ls = Listener(port);
    std::thread sink(Sink, ls, data.size(), false);
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a;
    memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(s, (sockaddr*)&a, sizeof(a));
    for (size_t off = 0; off < data.size();) {
        ssize_t n = send(s, data.data() + off, std::min(block, data.size() - off), 0);
        if (n <= 0) break;
        off += n;
    }
    char ack;
    ssize_t r = read(s, &ack, 1);
    (void)r;
    close(s);
    sink.join();
    close(ls);
}

void DeflateInMemory(const std::string& data, size_t block)
{
    z_stream z;
    memset(&z, 0, sizeof(z));
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<char> out(1 << 16);
    for (size_t off = 0; off < data.size(); off += block) {
        z.next_in = (Bytef*)data.data() + off;
        z.avail_in = (uInt)std::min(block, data.size() - off);
        bool last = off + block >= data.size();
        do {
            z.next_out = (Bytef*)out.data();
            z.avail_out = (uInt)out.size();
            deflate(&z, last ? Z_FULL_FLUSH : Z_NO_FLUSH);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
}

double MBps(size_t bytes, double secs) { return bytes / secs / 1e6; }

}  // namespace

int main()
{
    std::string plain(kPlainBytes, '\0');
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = (char)(i * 2654435761u >> 13);
    std::string text = Text(kTextBytes);

    // The same bytes in the same write sizes through a plain socket.
    double base = bench::BestOf(3, [&] { ThroughSocket(plain, 1 << 16); });
    double big = bench::BestOf(3, [&] { ThroughBuffer(plain, 1 << 16, false); });
    double smallBase = bench::BestOf(3, [&] { ThroughSocket(plain, 1 << 10); });
    double small = bench::BestOf(3, [&] { ThroughBuffer(plain, 1 << 10, false); });
    bench::Report("netbuffer_plain_64k_writes", MBps(kPlainBytes, big), MBps(kPlainBytes, base), "MB/s",
                  true, 0.8);
    bench::Report("netbuffer_plain_1k_writes", MBps(kPlainBytes, small), MBps(kPlainBytes, smallBase),
                  "MB/s", true, 0.8);

    double zbase = bench::BestOf(3, [&] { DeflateInMemory(text, 1 << 16); });
    double zours = bench::BestOf(3, [&] { ThroughBuffer(text, 1 << 16, true); });
    double zsmall = bench::BestOf(3, [&] { ThroughBuffer(text, 1 << 10, true); });
    bench::Report("netbuffer_deflate_64k_writes", MBps(kTextBytes, zours), MBps(kTextBytes, zbase),
                  "MB/s", true, 0.9);
    bench::Report("netbuffer_deflate_1k_writes", MBps(kTextBytes, zsmall), MBps(kTextBytes, zbase),
                  "MB/s", true, 0.9);
    return 0;
}
