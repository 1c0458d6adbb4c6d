// Reading a 256 MiB text file with CR LF line endings through the
// buffered text class (translating to LF), against cat(1) reading the same
// file.  The file is made once and read from the page cache by both.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "bench_util.h"
#include "p4/support/error.h"
#include "p4/sys/filesys.h"

namespace {

const size_t kSize = 256u << 20;

size_t written = 0;

std::string MakeText(const std::string& path) {
    FILE* f = fopen(path.c_str(), "wb");
    std::string chunk;
    unsigned x = 1;
    while (chunk.size() < (1u << 20)) {
        x = x * 1103515245 + 12345;
        chunk += "int value_" + std::to_string(x % 100000) + " = compute(" +
                 std::to_string(x % 977) + ");" + std::string(x % 40, ' ') + "\r\n";
    }
    for (; written < kSize; written += chunk.size()) fwrite(chunk.data(), 1, chunk.size(), f);
    fclose(f);
    return path;
}

}  // namespace

int main() {
    char dir[] = "/tmp/varnel-textbench-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    std::string path = MakeText(std::string(dir) + "/crlf.txt");

    std::string cmd = "cat " + path + " > /dev/null";
    double cat = bench::BestOf(3, [&] {
        if (system(cmd.c_str())) exit(1);
    });

    size_t total = 0;
    double ours = bench::BestOf(3, [&] {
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
    });

    double mib = written / 1048576.0;
    printf("read %zu bytes after translation\n", total);
    bench::Report("text_read_crlf_256MiB", mib / ours, mib / cat, "MiB/s", true, 0.5);

    unlink(path.c_str());
    rmdir(dir);
    return 0;
}
