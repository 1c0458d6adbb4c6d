// Reading one 10 MB command line from the editor through the host
// connection: ordinary text with an escaped newline every 80 bytes, and a
// line of nothing but escaped newlines, each against the same connection
// reading a line of the same length without escapes (the pipe and the line
// search cost the same; only decoding differs).  Alternating pairs, median
// pair ratio.  Decoding by moving the rest of the line at each escape took
// 10.7 s for the first and over 600 s for the second.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

#include "Common/Connection.h"
#include "bench_util.h"

namespace {

const size_t kLine = 10u << 20;
const int kPairs = 5;

// Reads `line` (plus its newline) from a fresh pipe on standard input
// through a fresh connection; aborts when the decoded length is not `want`.
void ReadOne(const std::string& line, size_t want) {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    int saved = dup(0);
    dup2(fds[0], 0);
    close(fds[0]);
    std::thread feed([&] {
        std::string all = line + "\n";
        size_t off = 0;
        while (off < all.size()) {
            ssize_t n = write(fds[1], all.data() + off, all.size() - off);
            if (n <= 0) std::abort();
            off += (size_t)n;
        }
        close(fds[1]);
    });
    {
        Connection conn("/dev/null");
        std::string got;
        conn.ReadLine(got);
        if (got.size() != want) {
            std::fprintf(stderr, "decoded %zu bytes, expected %zu\n", got.size(), want);
            std::abort();
        }
    }
    feed.join();
    dup2(saved, 0);
    close(saved);
}

void Case(const char* name, const std::string& escaped, size_t decoded, double target) {
    std::string plain(escaped.size(), 'x');
    bench::Paired p = bench::RunPaired(
        kPairs, [&] { ReadOne(escaped, decoded); }, [&] { ReadOne(plain, plain.size()); });
    bench::ReportPaired(name, p, escaped.size() / 1048576.0, "MiB/s", target);
}

}  // namespace

int main() {
    std::string text;
    size_t escapes = 0;
    while (text.size() < kLine) {
        text += std::string(78, 'a' + (char)(text.size() % 26));
        text += "\\n";
        ++escapes;
    }
    Case("host_line_decode_text_10MB", text, text.size() - escapes, 0.5);

    std::string all;
    all.reserve(kLine);
    while (all.size() < kLine) all += "\\n";
    // Every byte pair rewritten: the aim is only to stay within a small
    // factor of the plain line.
    Case("host_line_decode_all_escapes_10MB", all, all.size() / 2, 0.25);
    return 0;
}
