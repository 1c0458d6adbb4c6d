// MD5 throughput on a 1 GiB file against `openssl dgst -md5` on the same
// file (both read it from the page cache); then FileSys::Digest, as every
// synced file is digested (a binary and a text file object), against
// md5sum(1) on the same file, in alternating pairs (median pair ratio).

#include <cstdio>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "bench_util.h"
#include "p4/support/error.h"
#include "p4/support/md5.h"
#include "p4/sys/filesys.h"

namespace {

// Reads the file in 1 MiB blocks. A failed read ends the loop just as end of file does, and a file
// that cannot be opened yields an empty string.
std::string DigestFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return "";
    std::vector<char> buf(1 << 20);
    MD5 md5;
    ssize_t n;
    while ((n = read(fd, buf.data(), buf.size())) > 0) md5.Update(buf.data(), (size_t)n);
    close(fd);
    StrBuf out;
    md5.Final(out);
    return out.Text();
}

}  // namespace

int main() {
    const char* tmp = getenv("TMPDIR");
    // Falls back to /tmp when TMPDIR is unset or empty. mkdtemp fills in the X's of `dir` in
    // place, so `dir` then holds the real folder name.
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/varnel-md5-bench-XXXXXX";
    if (!mkdtemp(&dir[0])) return 1;
    std::string path = dir + "/data";

    const size_t total = size_t(1) << 30;
    {
        FILE* f = fopen(path.c_str(), "wb");
        if (!f) return 1;
        std::vector<unsigned char> block(1 << 20);
        unsigned x = 12345;
        for (size_t done = 0; done < total; done += block.size()) {
            // The fixed seed and generator give the same 1,024 MiB blocks, and so the same digest,
            // on every run.
            for (auto& b : block) b = (unsigned char)((x = x * 1103515245 + 12345) >> 16);
            fwrite(block.data(), 1, block.size(), f);
        }
        fclose(f);
    }

    std::string ours, theirs;
    double tOurs = bench::BestOf(3, [&] { ours = DigestFile(path); });
    std::string cmd = "openssl dgst -md5 -r '" + path + "' > '" + dir + "/out'";
    double tTheirs = bench::BestOf(3, [&] {
        if (system(cmd.c_str()) != 0) std::fprintf(stderr, "openssl failed\n");
    });
    {
        FILE* f = fopen((dir + "/out").c_str(), "r");
        char line[128] = {0};
        // With -r openssl prints the hex digest first, so its first 32 characters are the digest.
        // openssl prints lowercase hex, and the characters are uppercased before being compared
        // with ours.
        if (f && fgets(line, sizeof line, f)) theirs.assign(line, 32);
        if (f) fclose(f);
        for (auto& c : theirs) c = (char)toupper((unsigned char)c);
    }
    if (ours != theirs) std::fprintf(stderr, "digest mismatch: %s vs %s\n", ours.c_str(),
                                     theirs.c_str());

    double mib = double(total) / (1 << 20);
    bench::Report("md5_1GiB_file", mib / tOurs, mib / tTheirs, "MiB/s", true, 0.9);

    std::string sumCmd = "md5sum '" + path + "' > /dev/null";
    bool same = true;
    for (int type : {FST_BINARY, FST_TEXT}) {
        std::string digest;
        bench::Paired p = bench::RunPaired(
            5,
            [&] {
                // The file object is created and deleted inside the timed lambda, so its setup is
                // counted with Digest.
                FileSys* f = FileSys::Create((FileSysType)type);
                f->Set(path.c_str());
                Error e;
                StrBuf d;
                f->Digest(&d, &e);
                digest = d.Text();
                delete f;
            },
            [&] {
                if (system(sumCmd.c_str()) != 0) std::fprintf(stderr, "md5sum failed\n");
            });
        // `same` stays true only if the binary and the text digests both equal openssl's.
        same = same && digest == theirs;
        bench::ReportPaired(type == FST_BINARY ? "digest_binary_1GiB_file" : "digest_text_1GiB_file",
                            p, mib, "MiB/s", 1.0);
    }
    if (!same) std::fprintf(stderr, "FileSys::Digest differs from openssl\n");

    unlink((dir + "/out").c_str());
    unlink(path.c_str());
    rmdir(dir.c_str());
    // Success requires DigestFile and both FileSys digests to agree with openssl.
    return ours == theirs && same ? 0 : 1;
}
