// Sync of one large binary file (1 GiB by default) through the client
// library's workspace file services: the client's own CPU time (getrusage
// of this process; the server stand-in plays the open, the 64 KiB writes,
// the close and the acknowledgement from a child process) against the CPU
// time of `cp` of the same file plus `md5sum` of the copy (the client
// writes the file and digests it as it goes).  Three alternating pairs;
// the best time of each side counts.
//
//   clientbig_bench [MiB [chunk-KiB]]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_util.h"
#include "client_peer.h"
#include "p4/support/md5.h"

namespace {

// What the stand-in plays (the child's copy).
std::string source, target, digest;
size_t chunk = 64 * 1024;

void PlaySync(Rpc* r, Error*) {
    bench::OpenFile(r, target.c_str(), "1", digest.c_str());
    int fd = open(source.c_str(), O_RDONLY);
    std::vector<char> buf(chunk);
    ssize_t n;
    while (fd >= 0 && (n = read(fd, buf.data(), buf.size())) > 0) bench::WriteFile(r, buf.data(), (size_t)n);
    if (fd >= 0) close(fd);
    bench::CloseAndAck(r);
    r->FlushDuplex();
    r->Invoke("release");
}

void Ignore(Rpc*, Error*) {}

const RpcDispatch syncTable[] = {
    {"user-sync", PlaySync}, {"dm-Ack", Ignore}, {"dm-Nack", Ignore}, {nullptr, nullptr}};

std::string FileDigest(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY);
    std::vector<char> buf(1 << 20);
    MD5 md5;
    ssize_t n;
    while (fd >= 0 && (n = read(fd, buf.data(), buf.size())) > 0) md5.Update(buf.data(), (size_t)n);
    if (fd >= 0) close(fd);
    StrBuf out;
    md5.Final(out);
    return out.Text();
}

}  // namespace

int main(int argc, char** argv) {
    const long long mib = bench::Arg(argc, argv, 1, 1024);
    chunk = (size_t)bench::Arg(argc, argv, 2, 64) * 1024;
    bench::PrepareClient();
    bench::ScratchDir dir("clientbig-bench");
    source = dir / "source.bin";
    target = dir / "ws/big.bin";
    bench::MakeFile(source, (size_t)mib << 20);
    digest = FileDigest(source);

    bench::Times ours;
    double baseline = 1e300, baseWall = 0;
    std::string copy = dir / "copy.bin";
    std::string cmd = "cp '" + source + "' '" + copy + "' && md5sum '" + copy + "' >/dev/null";
    for (int run = 0; run < 3; ++run) {
        if (!bench::TimedClient(syncTable, "sync", &ours)) {
            std::fprintf(stderr, "the sync failed\n");
            return 1;
        }
        if (run == 0 && FileDigest(target) != digest) {
            std::fprintf(stderr, "the synced file differs\n");
            return 1;
        }
        unlink(target.c_str());

        double w;
        double c = bench::ChildCpu(cmd, &w);
        if (c < baseline) {
            baseline = c;
            baseWall = w;
        }
        unlink(copy.c_str());
    }

    bench::Report("sync_big_file_client_cpu", ours.cpu, baseline, "s", false, 1 / 1.5);
    std::printf("RESULT sync_big_file_detail size=%lld MiB chunk=%zu KiB client user %.2f s, system %.2f s, "
                "wall %.2f s (%.0f MiB/s); cp + md5sum CPU %.2f s, wall %.2f s\n",
                mib, chunk / 1024, ours.user, ours.sys, ours.wall, mib / ours.wall, baseline, baseWall);
    return 0;
}
