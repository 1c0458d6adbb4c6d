// Upload of one large file (1 GiB by default) as a submit sends it: the
// server stand-in (in a child process) asks for the file with
// "client-SendFile" and takes the "open", the chunk calls and the final
// answer (at protocol level 41, with the digest and the byte count).  The
// client's own CPU time and the wall-clock time are set against a raw
// loopback socket send of the same bytes (the file read in 64 KiB pieces
// and written to a TCP socket whose other end, a child process, reads and
// drops them).  At the default chunk size (filesys.bufsize) and with
// 64 KiB chunks; three alternating pairs, the best time of each side.
//
//   clientupload_bench [MiB]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_util.h"
#include "client_peer.h"
#include "p4/support/md5.h"
#include "p4/support/tunable.h"
#include "p4/sys/filesys.h"

namespace {

std::string source;  // the stand-in's copy names the file to ask for
long long received = 0;

void AskForFile(Rpc* r, Error*) {
    r->SetVar("path", source.c_str());
    r->SetVar("type", "1");
    r->SetVar("handle", "up");
    r->SetVar("open", "dm-Open");
    r->SetVar("write", "dm-Write");
    r->SetVar("confirm", "dm-Sent");
    r->SetVar("decline", "dm-Fail");
    r->Invoke("client-SendFile");
}

void Opened(Rpc*, Error*) {}
void Chunk(Rpc* r, Error*) {
    if (StrPtr* d = r->GetVar("data")) received += d->Length();
}
void Sent(Rpc* r, Error*) { r->Invoke("release"); }
void Failed(Rpc* r, Error*) {
    std::fprintf(stderr, "the client declined the upload\n");
    r->Invoke("release");
}

const RpcDispatch uploadTable[] = {{"user-submit", AskForFile}, {"dm-Open", Opened},
                                   {"dm-Write", Chunk},         {"dm-Sent", Sent},
                                   {"dm-Fail", Failed},         {nullptr, nullptr}};

// The raw send: the file read in 64 KiB pieces and written to a loopback
// TCP socket; a child reads and drops.  The wall time runs until the
// child has read everything.  With `digest` the bytes also go through MD5
// on the way, as the protocol asks of the client.
bool RawSend(bench::Times* t, bool digest) {
    int ls = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (ls < 0 || bind(ls, (sockaddr*)&a, sizeof(a)) != 0 || listen(ls, 1) != 0 ||
        getsockname(ls, (sockaddr*)&a, &len) != 0)
        return false;
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int c = accept(ls, nullptr, nullptr);
        std::vector<char> buf(256 * 1024);
        while (c >= 0 && read(c, buf.data(), buf.size()) > 0) {
        }
        _exit(0);
    }
    close(ls);
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(s, (sockaddr*)&a, sizeof(a)) != 0) return false;
    double u0, s0, u1, s1;
    bench::CpuSplit(&u0, &s0);
    double w0 = bench::WallSeconds();
    int fd = open(source.c_str(), O_RDONLY);
    std::vector<char> buf(64 * 1024);
    ssize_t n;
    bool ok = fd >= 0;
    MD5 md5;
    while (ok && (n = read(fd, buf.data(), buf.size())) > 0) {
        if (digest) md5.Update(buf.data(), (size_t)n);
        for (ssize_t off = 0; off < n;) {
            ssize_t w = write(s, buf.data() + off, (size_t)(n - off));
            if (w <= 0) {
                ok = false;
                break;
            }
            off += w;
        }
    }
    if (fd >= 0) close(fd);
    StrBuf sum;
    md5.Final(sum);
    close(s);
    int status = 0;
    waitpid(pid, &status, 0);
    double wall = bench::WallSeconds() - w0;
    bench::CpuSplit(&u1, &s1);
    if (ok) t->Keep(u1 - u0, s1 - s0, wall);
    return ok;
}

void Print(const std::string& name, long long mib, const bench::Times& ours, const bench::Times& raw,
           const bench::Times& rawDigest) {
    bench::Report(name.c_str(), ours.cpu, raw.cpu, "s", false, 0.7);
    std::printf("RESULT %s_detail size=%lld MiB client user %.2f s, system %.2f s, wall %.2f s "
                "(%.0f MiB/s, wall ratio %.3f); raw send CPU %.2f s, wall %.2f s (%.0f MiB/s)\n",
                name.c_str(), mib, ours.user, ours.sys, ours.wall, mib / ours.wall, raw.wall / ours.wall,
                raw.cpu, raw.wall, mib / raw.wall);
    bench::Report((name + "_vs_send_and_md5").c_str(), ours.cpu, rawDigest.cpu, "s", false, 0.7);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const long long mib = bench::Arg(argc, argv, 1, 1024);
    bench::PrepareClient();
    bench::ScratchDir dir("clientupload-bench");
    source = dir / "source.bin";
    bench::MakeFile(source, (size_t)mib << 20);

    bench::Times raw, rawDigest;
    for (const char* chunkSetting : {"", "filesys.bufsize=65536"}) {
        if (*chunkSetting) p4tunable.Set(chunkSetting);
        bench::Times ours;
        for (int run = 0; run < 3; ++run) {
            if (!bench::TimedClient(uploadTable, "submit", &ours) || !RawSend(&raw, false) || !RawSend(&rawDigest, true)) {
                std::fprintf(stderr, "the upload failed\n");
                return 1;
            }
        }
        std::string name = "upload_big_file_client_cpu_chunk_" + std::to_string(FileSys::BufferSize() / 1024) + "k";
        Print(name, mib, ours, raw, rawDigest);
    }
    return 0;
}
