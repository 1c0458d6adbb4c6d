// Sync of many small files (1-16 KiB) through the client library's
// workspace file services:
// - the client's own CPU time per file (getrusage of this process) while a
//   server stand-in in a child process plays the open, write, close and
//   acknowledgement calls of every file, against the floor of writing the
//   same files through the workspace road (an exclusive temporary beside
//   the target, written, closed and renamed) in a plain loop; without a
//   client path and with the workspace as the client path, the files one
//   folder below the workspace; and once more with the client path and the
//   files `depth` folders below it (as editor projects keep their assets),
//   against the floor at that depth;
// - an update: the files already stand (synced once before, in a child
//   process, so that its calls are not the update's) and the stand-in
//   sends them again, with the client path and the tickets, trust and
//   enviro settings naming files that exist (the usual get latest),
//   against the floor of replacing the same files through the workspace
//   road;
// - the wall-clock rate of a sync from the project's Python depot test
//   server, at a size that it serves in reasonable time.
//
//   clientsync_bench [files [test-server-files [type [depth [line]]]]]
//     files              through the stand-in (default 10000)
//     test-server-files  through the Python test server (default 10000; 0 skips)
//     type               the server's file type code (default "1", binary;
//                        "0" for text)
//     depth              the folder depth of the deep line (default 12; 0 skips)
//     line               "all" (default), or one of "plain", "confined",
//                        "deep", "update": that line's syncs alone, with no
//                        floor, for counting its system calls (strace -c
//                        without -f counts this process alone: the
//                        stand-in and the update's first sync are children)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_util.h"
#include "client_peer.h"
#include "p4/support/md5.h"
#include "p4/support/tunable.h"
#include "testsupport/tempdir.h"
#include "testsupport/testserver.h"

namespace {

const int kDirs = 100;

// What the stand-in plays (the child's copy).
std::vector<std::string> contents, paths, digests;
std::string type = "1";

void PlaySync(Rpc* r, Error*) {
    for (size_t i = 0; i < contents.size(); ++i) {
        bench::OpenFile(r, paths[i].c_str(), type.c_str(), digests[i].c_str());
        bench::WriteFile(r, contents[i].data(), contents[i].size());
        bench::CloseAndAck(r);
    }
    r->FlushDuplex();
    r->Invoke("release");
}

// A failed file shows in the client's errors and in the content check.
void Ignore(Rpc*, Error*) {}

const RpcDispatch syncTable[] = {
    {"user-sync", PlaySync}, {"dm-Ack", Ignore}, {"dm-Nack", Ignore}, {nullptr, nullptr}};

// The folders above the files' own at `depth` (the files' folder is the
// depth-th one below the workspace): "/l1/l2/.../l<depth-1>".
std::string Chain(int depth) {
    std::string c;
    for (int l = 1; l < depth; ++l) c += "/l" + std::to_string(l);
    return c;
}

std::string Name(const std::string& root, int i, int depth = 1) {
    return root + Chain(depth) + "/d" + std::to_string(i % kDirs) + "/f" + std::to_string(i);
}

// The floor: the workspace road in a plain loop.
void RoadWrite(const std::string& target, const std::string& data) {
    std::string tmp = target.substr(0, target.rfind('/') + 1) + "tmp." + std::to_string(getpid());
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, data.data(), data.size()) != (ssize_t)data.size()) std::exit(1);
    fchmod(fd, 0444);
    close(fd);
    if (rename(tmp.c_str(), target.c_str()) != 0) std::exit(1);
}

std::string Json(const std::string& s) {
    std::string o = "\"";
    for (unsigned char c : s) {
        if (c == '\n') {
            o += "\\n";
            continue;
        }
        if (c == '"' || c == '\\') o += '\\';
        o += (char)c;
    }
    return o + "\"";
}

// Wall-clock seconds of a sync of the first n files from the Python depot
// test server (the depot filled before the server starts); -1 on failure.
double TestServerSync(const bench::ScratchDir& dir, int n) {
    std::string ws = dir / "python-ws";
    std::string files;
    for (int i = 0; i < n; ++i)
        files += (i ? ", " : "") + Json("//depot/d" + std::to_string(i % kDirs) + "/f" + std::to_string(i)) +
                 ": {\"content\": " + Json(contents[i]) + ", \"type\": \"" + (type == "0" ? "text" : "binary") +
                 "\"}";
    std::string seed = dir / "seed.json";
    FILE* f = std::fopen(seed.c_str(), "w");
    std::fprintf(f, "{\"users\": {\"bench\": \"\"}, \"clients\": {\"ws\": {\"Root\": %s, \"Owner\": \"bench\"}}, "
                    "\"files\": {%s}}",
                 Json(ws).c_str(), files.c_str());
    std::fclose(f);
    int status = 0;
    testsupport::Shell(testsupport::Python() + " -c 'import json, sys; sys.path.insert(0, \"" + VARNEL_SOURCE_DIR +
                           "\"); from testserver.depot import Depot; Depot(\"" + (dir / "depot") +
                           "\", json.load(open(\"" + seed + "\")))'",
                       &status);
    testsupport::TestServer server;
    if (status != 0 || !server.Start("", {"--data", dir / "depot", "--idle", "3600"})) return -1;
    bench::QuietUser ui;
    double w0 = bench::WallSeconds();
    int r = bench::RunClient(server.Address(), "sync", &ui);
    double wall = bench::WallSeconds() - w0;
    server.Stop();
    return r == 0 ? wall : -1;
}

// The files synced once in a child process (its calls are not this
// process's); false when that failed.
bool SyncedBefore() {
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        bench::Times ignored;
        _exit(bench::TimedClient(syncTable, "sync", &ignored) ? 0 : 1);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The settings of the protected files, each naming a file that exists.
void ProtectedSettingsThatExist(const bench::ScratchDir& dir) {
    const char* const settings[][2] = {{"P4TICKETS", "tickets"}, {"P4TRUST", "trust"}, {"P4ENVIRO", "enviro"}};
    for (const auto& s : settings) {
        std::string path = dir / s[1];
        FILE* f = std::fopen(path.c_str(), "a");
        if (f) std::fclose(f);
        setenv(s[0], path.c_str(), 1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int n = (int)bench::Arg(argc, argv, 1, 10000);
    const int pyFiles = (int)bench::Arg(argc, argv, 2, 10000);
    if (argc > 3) type = argv[3];
    const int depth = (int)bench::Arg(argc, argv, 4, 12);
    const std::string only = argc > 5 && std::string(argv[5]) != "all" ? argv[5] : "";
    const char* const lines[] = {"plain", "confined", "deep", "update"};
    if (!only.empty() && std::find(std::begin(lines), std::end(lines), only) == std::end(lines)) {
        std::fprintf(stderr, "unknown line %s: all, plain, confined, deep or update\n", only.c_str());
        return 2;
    }
    bench::PrepareClient();
    bench::ScratchDir dir("clientsync-bench");

    std::mt19937 rng(7);
    contents.resize(n);
    for (int i = 0; i < n; ++i) {
        size_t len = 1024 + rng() % (15 * 1024 + 1);
        contents[i].resize(len);
        for (size_t k = 0; k < len; ++k)
            contents[i][k] = (k % 64 == 63) ? '\n' : (char)('a' + rng() % 26);
        MD5 md5;
        md5.Update(contents[i].data(), contents[i].size());
        StrBuf d;
        md5.Final(d);
        digests.push_back(d.Text());
    }

    // The client against the stand-in, three times into fresh folders;
    // the best CPU time counts.  Once without a client path, and once with
    // the workspace as the client path (every path then confined to it).
    // Then with the client path and the files deep below it.
    // Then the update of files that already stand.
    bench::Times ours, confined, deep, update;
    bench::Times* const times[] = {&ours, &confined, &deep, &update};
    for (int pass = 0; pass < 4; ++pass) {
        if (!only.empty() && only != lines[pass]) continue;
        bool withRoot = pass > 0;
        int at = pass == 2 ? depth : 1;
        if (at < 1) continue;
        for (int run = 0; run < 3; ++run) {
            std::string ws = dir / ("ws" + std::to_string(run));
            paths.clear();
            for (int i = 0; i < n; ++i) paths.push_back(Name(ws, i, at));
            if (withRoot) setenv("P4CLIENTPATH", ws.c_str(), 1);
            bool ok = true;
            if (pass == 3) {
                ProtectedSettingsThatExist(dir);
                ok = SyncedBefore();
            }
            ok = ok && bench::TimedClient(syncTable, "sync", times[pass]);
            for (const char* v : {"P4CLIENTPATH", "P4TICKETS", "P4TRUST", "P4ENVIRO"}) unsetenv(v);
            if (!ok) {
                std::fprintf(stderr, "the sync failed\n");
                return 1;
            }
            for (int i = 0; i < n && !p4tunable.Get(P4TUNE_FILESYS_CLIENT_NULLSYNC); ++i) {
                if (testsupport::TempDir::Read(paths[i]) != contents[i]) {
                    std::fprintf(stderr, "%s: wrong content\n", paths[i].c_str());
                    return 1;
                }
            }
            std::string rm = "chmod -R u+w '" + ws + "' 2>/dev/null; rm -rf '" + ws + "'";
            if (std::system(rm.c_str()) != 0) return 1;
        }
    }

    if (!only.empty()) {
        const bench::Times& t = *times[std::find(std::begin(lines), std::end(lines), only) - std::begin(lines)];
        std::printf("RESULT sync_small_files_%s_client_cpu_alone ours=%.0f unit=files/s (%d files, type %s; "
                    "user %.2f s, system %.2f s)\n",
                    only.c_str(), n / t.cpu, n, type.c_str(), t.user, t.sys);
        return 0;
    }

    // The floor, three times into fresh folders, at depth 1 and at the
    // deep line's depth; at depth 1 the same files replaced once more.
    double floorCpu = 1e300, deepFloorCpu = 1e300, updateFloorCpu = 1e300;
    for (int at : {1, depth}) {
        if (at < 1) continue;
        double& best = at == 1 ? floorCpu : deepFloorCpu;
        for (int run = 0; run < 3; ++run) {
            std::string fl = dir / ("floor" + std::to_string(run));
            std::string mk = "mkdir -p '" + fl + Chain(at) + "'";
            if (std::system(mk.c_str()) != 0) return 1;
            for (int d = 0; d < kDirs; ++d) mkdir((fl + Chain(at) + "/d" + std::to_string(d)).c_str(), 0755);
            double c0 = bench::CpuSeconds();
            for (int i = 0; i < n; ++i) RoadWrite(Name(fl, i, at), contents[i]);
            best = std::min(best, bench::CpuSeconds() - c0);
            if (at == 1) {
                c0 = bench::CpuSeconds();
                for (int i = 0; i < n; ++i) RoadWrite(Name(fl, i, at), contents[i]);
                updateFloorCpu = std::min(updateFloorCpu, bench::CpuSeconds() - c0);
            }
            std::string rm = "chmod -R u+w '" + fl + "' && rm -rf '" + fl + "'";
            if (std::system(rm.c_str()) != 0) return 1;
        }
    }

    bench::Report("sync_small_files_client_cpu", n / ours.cpu, n / floorCpu, "files/s", true, 0.5);
    bench::Report("sync_small_files_confined_client_cpu", n / confined.cpu, n / floorCpu, "files/s", true,
                  0.5);
    if (depth >= 1) {
        std::string name = "sync_small_files_confined_depth" + std::to_string(depth) + "_client_cpu";
        bench::Report(name.c_str(), n / deep.cpu, n / deepFloorCpu, "files/s", true, 0.5);
        std::printf("RESULT %s_vs_depth1 ours=%.0f baseline=%.0f unit=files/s ratio=%.3f "
                    "(the client path's rate at depth %d against depth 1; user %.2f / %.2f s)\n",
                    name.c_str(), n / deep.cpu, n / confined.cpu, confined.cpu / deep.cpu, depth, deep.user,
                    confined.user);
    }
    bench::Report("sync_small_files_update_confined_client_cpu", n / update.cpu, n / updateFloorCpu, "files/s",
                  true, 0.5);
    std::printf("RESULT sync_small_files_client_cpu_rate ours=%.0f unit=files/s target=20000 %s "
                "(%d files, type %s; user %.2f s, system %.2f s; wall %.2f s with the stand-in)\n",
                n / ours.cpu, n / ours.cpu >= 20000 ? "ok" : "BELOW", n, type.c_str(), ours.user, ours.sys,
                ours.wall);
    std::fflush(stdout);

    if (pyFiles > 0) {
        double wall = TestServerSync(dir, std::min(pyFiles, n));
        if (wall < 0) {
            std::fprintf(stderr, "the sync from the test server failed\n");
            return 1;
        }
        std::printf("RESULT sync_small_files_wall_with_test_server ours=%.0f unit=files/s "
                    "(%d files, %.2f s; bound by the Python server)\n",
                    std::min(pyFiles, n) / wall, std::min(pyFiles, n), wall);
    }
    return 0;
}
