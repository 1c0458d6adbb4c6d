// Writing and reading a 256 MiB gzip-compressed file through the
// compressed file class, against gzip -6 and zcat on the same data.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "bench_util.h"
#include "p4/support/error.h"
#include "p4/sys/filesys.h"

namespace {

const size_t kSize = 256u << 20;

// Source text that compresses about as well as program sources do.
std::string Chunk() {
    std::string chunk;
    unsigned x = 3;
    const char* words[] = {"return", "value", "struct", "if", "else", "for", "while",
                           "buffer", "length", "error", "file", "path", "count", "index"};
    // Lines are added until the chunk holds at least 1 MiB; the fixed seed makes every run produce
    // the same text.
    while (chunk.size() < (1u << 20)) {
        x = x * 1103515245 + 12345;
        chunk += std::string((x >> 8) % 12, ' ') + words[x % 14] + " " + words[(x >> 4) % 14] +
                 "_" + std::to_string(x % 10007) + " = " + std::to_string((x >> 3) % 65536) +
                 ";\n";
    }
    return chunk;
}

}  // namespace

int main() {
    char dir[] = "/tmp/varnel-gzipbench-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    std::string plain = std::string(dir) + "/plain";
    std::string ours = std::string(dir) + "/ours.gz";
    std::string theirs = std::string(dir) + "/theirs.gz";

    std::string chunk = Chunk();
    size_t written = 0;
    FILE* f = fopen(plain.c_str(), "wb");
    // The file grows in whole chunks until it reaches kSize, so `written` ends as the real byte
    // count (a multiple of the chunk length, at least kSize); later checks and rates use it rather
    // than kSize.
    for (; written < kSize; written += chunk.size()) fwrite(chunk.data(), 1, chunk.size(), f);
    fclose(f);

    std::string gz = "gzip -6 -c " + plain + " > " + theirs;
    double gzipW = bench::BestOf(2, [&] {
        // Any nonzero status from the shell counts as failure; exit codes 1 to 3 tell which stage
        // failed.
        if (system(gz.c_str())) exit(1);
    });

    double oursW = bench::BestOf(2, [&] {
        FileSys* w = FileSys::Create(FST_GZIP);
        w->Set(ours.c_str());
        w->Perms(FPM_RW);
        Error e;
        w->Open(FOM_WRITE, &e);
        // The same chunk is written as many times as for the plain file, so both writers compress
        // identical data; an error stops the loop early.
        for (size_t done = 0; done < written && !e.Test(); done += chunk.size())
            w->Write(chunk.data(), (int)chunk.size(), &e);
        w->Close(&e);
        if (e.Test()) exit(2);
        delete w;
    });

    std::string zcat = "zcat " + theirs + " > /dev/null";
    double zcatR = bench::BestOf(3, [&] {
        if (system(zcat.c_str())) exit(1);
    });

    size_t total = 0;
    double oursR = bench::BestOf(3, [&] {
        FileSys* r = FileSys::Create(FST_GZIP);
        // This reads gzip's own output, not ours, so the read side is checked against the standard
        // encoder.
        r->Set(theirs.c_str());
        Error e;
        r->Open(FOM_READ, &e);
        static char buf[1 << 16];
        total = 0;
        int l;
        while ((l = r->Read(buf, sizeof(buf), &e)) > 0) total += l;
        r->Close(&e);
        // A short or long decode shows up as `total` differing from `written`.
        if (e.Test() || total != written) exit(3);
        delete r;
    });

    std::string check = "gzip -t " + ours;
    // Our written file must pass gzip's own integrity test before any figure is reported.
    if (system(check.c_str())) return 4;

    double mib = written / 1048576.0;
    // Both sides are compared as throughput, higher being better.
    bench::Report("gzip_write_256MiB", mib / oursW, mib / gzipW, "MiB/s", true, 0.9);
    bench::Report("gzip_read_256MiB", mib / oursR, mib / zcatR, "MiB/s", true, 0.9);

    unlink(plain.c_str());
    unlink(ours.c_str());
    unlink(theirs.c_str());
    rmdir(dir);
    return 0;
}
