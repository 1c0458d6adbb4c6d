// Reading 256 MiB text files with CR LF line endings through the buffered
// text class (translating to LF), against cat(1) reading the same file:
// one of source-like lines of mixed length, one of short 36-byte lines
// (the most CRs per byte that ordinary text has).  Each file is made once
// and read from the page cache by both; the two readers run in alternating
// pairs and the median pair ratio is reported, so load on a shared
// machine moves the figure little.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "bench_util.h"
#include "p4/support/error.h"
#include "p4/sys/filesys.h"

namespace {

const size_t kSize = 256u << 20;
const int kPairs = 7;

// Writes a file of kSize bytes or a little more, repeating one 1 MiB
// chunk of lines made by `line`; its size.
template <class Line>
size_t MakeText(const std::string& path, Line line) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) exit(1);
    std::string chunk;
    unsigned x = 1;
    while (chunk.size() < (1u << 20)) {
        x = x * 1103515245 + 12345;
        chunk += line(x);
    }
    size_t written = 0;
    for (; written < kSize; written += chunk.size()) fwrite(chunk.data(), 1, chunk.size(), f);
    fclose(f);
    return written;
}

void Run(const char* name, const std::string& path, size_t size) {
    std::string cmd = "cat " + path + " > /dev/null";
    size_t total = 0;
    bench::Paired p = bench::RunPaired(
        kPairs,
        [&] {
            FileSys* f = FileSys::Create((FileSysType)(FST_TEXT | FST_L_CRLF));
            f->Set(path.c_str());
            Error e;
            f->Open(FOM_READ, &e);
            static char buf[1 << 17];
            total = 0;
            int l;
            while ((l = f->Read(buf, sizeof(buf), &e)) > 0) total += l;
            f->Close(&e);
            delete f;
        },
        [&] {
            if (system(cmd.c_str())) exit(1);
        });
    printf("%s: read %zu bytes after translation\n", name, total);
    bench::ReportPaired(name, p, size / 1048576.0, "MiB/s", 0.5);
}

}  // namespace

int main() {
    char dir[] = "/tmp/varnel-textbench-XXXXXX";
    if (!mkdtemp(dir)) return 1;

    std::string mixed = std::string(dir) + "/mixed.txt";
    size_t n = MakeText(mixed, [](unsigned x) {
        return "int value_" + std::to_string(x % 100000) + " = compute(" +
               std::to_string(x % 977) + ");" + std::string(x % 40, ' ') + "\r\n";
    });
    Run("text_read_crlf_256MiB", mixed, n);
    unlink(mixed.c_str());

    std::string shortLines = std::string(dir) + "/short.txt";
    n = MakeText(shortLines, [](unsigned x) {
        std::string l = "line " + std::to_string(x % 1000000000u);
        return l + std::string(34 - l.size(), '.') + "\r\n";  // 36 bytes
    });
    Run("text_read_crlf_36B_lines_256MiB", shortLines, n);
    unlink(shortLines.c_str());

    rmdir(dir);
    return 0;
}
