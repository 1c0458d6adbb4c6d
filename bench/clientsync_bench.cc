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
//   road; and the same update three more ways, against the same floor:
//   with the three settings each a link to a file that exists (a dotfiles
//   set-up), with the tickets setting a chain of 40 links that leads to
//   one, and with every file of the workspace having a second name (a
//   hard link in a tree beside the workspace, as `cp -al` makes);
// - a move: the files stand (synced before, in a child process) and the
//   stand-in moves each to the same name in another folder, one call a
//   file (ws/d7/f123 to ws/m7/f123, as an editor moving a folder of many
//   files asks), with the client path and the three settings as in the
//   update, against the floor of the same renames (and the new folders'
//   mkdir) in a plain loop; the moved files are checked in a child
//   process, so that a line's system calls are the client's alone;
// - a delete: the files stand (as for the move) and the stand-in deletes
//   each with "rmdir" (the emptied folders go too), one call a file, with
//   the client path and settings of the update, against the floor of the
//   same unlinks and a removal of the file's folder tried after each;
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
//                        "deep", "update", "move", "update-links",
//                        "update-chain", "update-twonames", "delete": that line's
//                        runs alone, with no floor, for counting its system
//                        calls (strace -c without -f counts this process
//                        alone: the stand-in and the first sync of an
//                        update or a move are children); the sync lines
//                        count the content check of every file here too
//                        (open, reads, close), the move and delete lines do
//                        not
//
// Each line runs three times (into fresh folders), so a count over a
// line's run is three times the files (bench/count_syscalls.sh divides).
#include <errno.h>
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

// What the stand-in plays (the child's copy); `moved` holds the move's
// destinations.
std::vector<std::string> contents, paths, digests, moved;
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

// One move a file, each confirmed with "dm-Moved".
void PlayMove(Rpc* r, Error*) {
    for (size_t i = 0; i < paths.size(); ++i) {
        r->SetVar("path", paths[i].c_str());
        r->SetVar("path2", moved[i].c_str());
        r->SetVar("type2", type.c_str());
        r->SetVar("confirm", "dm-Moved");
        r->InvokeDuplex("client-MoveFile");
    }
    r->FlushDuplex();
    r->Invoke("release");
}

const RpcDispatch moveTable[] = {{"user-move", PlayMove}, {"dm-Moved", Ignore}, {nullptr, nullptr}};

// One delete a file, each removing the folders it empties.
void PlayDelete(Rpc* r, Error*) {
    for (size_t i = 0; i < paths.size(); ++i) {
        r->SetVar("path", paths[i].c_str());
        r->SetVar("rmdir", "");
        r->InvokeDuplex("client-DeleteFile");
    }
    r->FlushDuplex();
    r->Invoke("release");
}

const RpcDispatch deleteTable[] = {{"user-delete", PlayDelete}, {nullptr, nullptr}};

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

// Where the move line takes file i: the same name in folder m<k> for d<k>.
std::string MovedName(const std::string& root, int i) {
    return root + "/m" + std::to_string(i % kDirs) + "/f" + std::to_string(i);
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

// A link at `link` to `target` (kept when it stands already); false when
// it could not be made.
bool Link(const std::string& target, const std::string& link) {
    return symlink(target.c_str(), link.c_str()) == 0 || errno == EEXIST;
}

// The settings as a dotfiles set-up has them: each a link (dir/.p4tickets,
// ...) to a file that exists (dir/tickets, ...).
bool ProtectedSettingsThroughLinks(const bench::ScratchDir& dir) {
    ProtectedSettingsThatExist(dir);
    const char* const settings[][2] = {{"P4TICKETS", "tickets"}, {"P4TRUST", "trust"}, {"P4ENVIRO", "enviro"}};
    for (const auto& s : settings) {
        std::string link = dir / (std::string(".p4") + s[1]);
        if (!Link(s[1], link)) return false;
        setenv(s[0], link.c_str(), 1);
    }
    return true;
}

// The tickets setting at the head of a chain of 40 links (dir/chain/t1 to
// t2, ..., t40 to dir/tickets), the other two settings plain files.
bool TicketsThroughAChain(const bench::ScratchDir& dir) {
    const int kLinks = 40;
    ProtectedSettingsThatExist(dir);
    mkdir((dir / "chain").c_str(), 0755);
    for (int l = 1; l <= kLinks; ++l) {
        std::string next = l < kLinks ? "t" + std::to_string(l + 1) : "../tickets";
        if (!Link(next, dir / ("chain/t" + std::to_string(l)))) return false;
    }
    setenv("P4TICKETS", (dir / "chain/t1").c_str(), 1);
    return true;
}

// True when every file is gone from its first name and, after a move,
// stands at its moved name with its content (after a delete, its folder
// is gone too); checked in a child process, so that the reads are not
// counted with the client's calls.
bool GoneInChild() {
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        for (size_t i = 0; i < paths.size(); ++i) {
            struct stat st;
            const std::string& gone = moved.empty() ? paths[i].substr(0, paths[i].rfind('/')) : paths[i];
            if (lstat(gone.c_str(), &st) == 0 ||
                (!moved.empty() && testsupport::TempDir::Read(moved[i]) != contents[i])) {
                std::fprintf(stderr, "%s: not %s\n", paths[i].c_str(), moved.empty() ? "deleted" : "moved");
                _exit(1);
            }
        }
        _exit(0);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The best CPU time of `act` (given the folder; false when it failed)
// over three fresh folders in which the files stand at depth 1; -1 when
// it failed.
template <class Act>
double FloorOnStandingFiles(const bench::ScratchDir& dir, const char* name, int n, Act act) {
    double best = 1e300;
    for (int run = 0; run < 3; ++run) {
        std::string fl = dir / (name + std::to_string(run));
        mkdir(fl.c_str(), 0755);
        for (int d = 0; d < kDirs; ++d) mkdir((fl + "/d" + std::to_string(d)).c_str(), 0755);
        for (int i = 0; i < n; ++i) RoadWrite(Name(fl, i), contents[i]);
        double c0 = bench::CpuSeconds();
        if (!act(fl)) return -1;
        best = std::min(best, bench::CpuSeconds() - c0);
        std::string rm = "chmod -R u+w '" + fl + "' && rm -rf '" + fl + "'";
        if (std::system(rm.c_str()) != 0) return -1;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const int n = (int)bench::Arg(argc, argv, 1, 10000);
    const int pyFiles = (int)bench::Arg(argc, argv, 2, 10000);
    if (argc > 3) type = argv[3];
    const int depth = (int)bench::Arg(argc, argv, 4, 12);
    const std::string only = argc > 5 && std::string(argv[5]) != "all" ? argv[5] : "";
    enum { kPlain, kConfined, kDeep, kUpdate, kMove, kUpdateLinks, kUpdateChain, kUpdateTwoNames, kDelete };
    const char* const lines[] = {"plain",        "confined",     "deep",           "update", "move",
                                 "update-links", "update-chain", "update-twonames", "delete"};
    if (!only.empty() && std::find(std::begin(lines), std::end(lines), only) == std::end(lines)) {
        std::fprintf(stderr,
                     "unknown line %s: all, plain, confined, deep, update, move, update-links, update-chain, "
                     "update-twonames or delete\n",
                     only.c_str());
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
    // Then the update of files that already stand, and the move of them.
    // Then the update with the settings through links, through a chain of
    // links, and with a second name for every file.
    bench::Times ours, confined, deep, update, move, updateLinks, updateChain, updateTwoNames, del;
    bench::Times* const times[] = {&ours,        &confined,    &deep,           &update, &move,
                                   &updateLinks, &updateChain, &updateTwoNames, &del};
    for (int pass = kPlain; pass <= kDelete; ++pass) {
        if (!only.empty() && only != lines[pass]) continue;
        bool withRoot = pass > kPlain;
        int at = pass == kDeep ? depth : 1;
        if (at < 1) continue;
        for (int run = 0; run < 3; ++run) {
            std::string ws = dir / ("ws" + std::to_string(run));
            std::string twin = dir / ("twin" + std::to_string(run));
            paths.clear();
            moved.clear();
            for (int i = 0; i < n; ++i) paths.push_back(Name(ws, i, at));
            if (pass == kMove)
                for (int i = 0; i < n; ++i) moved.push_back(MovedName(ws, i));
            if (withRoot) setenv("P4CLIENTPATH", ws.c_str(), 1);
            bool ok = true;
            if (pass >= kUpdate) {
                if (pass == kUpdateLinks)
                    ok = ProtectedSettingsThroughLinks(dir);
                else if (pass == kUpdateChain)
                    ok = TicketsThroughAChain(dir);
                else
                    ProtectedSettingsThatExist(dir);
                ok = ok && SyncedBefore();
            }
            std::string cp = "cp -al '" + ws + "' '" + twin + "'";
            if (ok && pass == kUpdateTwoNames) ok = std::system(cp.c_str()) == 0;
            if (pass == kMove)
                ok = ok && bench::TimedClient(moveTable, "move", times[pass]);
            else if (pass == kDelete)
                ok = ok && bench::TimedClient(deleteTable, "delete", times[pass]);
            else
                ok = ok && bench::TimedClient(syncTable, "sync", times[pass]);
            for (const char* v : {"P4CLIENTPATH", "P4TICKETS", "P4TRUST", "P4ENVIRO"}) unsetenv(v);
            if (!ok) {
                std::fprintf(stderr, "the %s failed\n", lines[pass]);
                return 1;
            }
            if ((pass == kMove || pass == kDelete) && !GoneInChild()) return 1;
            for (int i = 0; i < n && pass != kMove && pass != kDelete &&
                            !p4tunable.Get(P4TUNE_FILESYS_CLIENT_NULLSYNC);
                 ++i) {
                if (testsupport::TempDir::Read(paths[i]) != contents[i]) {
                    std::fprintf(stderr, "%s: wrong content\n", paths[i].c_str());
                    return 1;
                }
            }
            std::string rm = "chmod -R u+w '" + ws + "' 2>/dev/null; rm -rf '" + ws + "'";
            if (pass == kUpdateTwoNames) rm += "; chmod -R u+w '" + twin + "' && rm -rf '" + twin + "'";
            if (std::system(rm.c_str()) != 0) return 1;
        }
    }

    if (!only.empty()) {
        const bench::Times& t = *times[std::find(std::begin(lines), std::end(lines), only) - std::begin(lines)];
        std::string name = only;
        std::replace(name.begin(), name.end(), '-', '_');
        std::printf("RESULT sync_small_files_%s_client_cpu_alone ours=%.0f unit=%s (%d files, type %s; "
                    "user %.2f s, system %.2f s)\n",
                    name.c_str(), n / t.cpu,
                    only == "move" ? "moves/s" : only == "delete" ? "deletes/s" : "files/s", n, type.c_str(), t.user,
                    t.sys);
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
    // The floors of the move and the delete: the files made at depth 1,
    // then the renames (and the new folders) or the unlinks (each with its
    // folder's removal tried), three times; the best counts.
    double moveFloorCpu = FloorOnStandingFiles(dir, "movefloor", n, [n](const std::string& fl) {
        for (int d = 0; d < kDirs; ++d) mkdir((fl + "/m" + std::to_string(d)).c_str(), 0755);
        for (int i = 0; i < n; ++i)
            if (rename(Name(fl, i).c_str(), MovedName(fl, i).c_str()) != 0) return false;
        return true;
    });
    double deleteFloorCpu = FloorOnStandingFiles(dir, "deletefloor", n, [n](const std::string& fl) {
        for (int i = 0; i < n; ++i) {
            std::string f = Name(fl, i);
            if (unlink(f.c_str()) != 0) return false;
            rmdir(f.substr(0, f.rfind('/')).c_str());
        }
        return true;
    });
    if (moveFloorCpu < 0 || deleteFloorCpu < 0) return 1;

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
    bench::Report("sync_small_files_move_confined_client_cpu", n / move.cpu, n / moveFloorCpu, "moves/s", true,
                  0.25);
    bench::Report("sync_small_files_update_links_confined_client_cpu", n / updateLinks.cpu, n / updateFloorCpu,
                  "files/s", true, 0.5);
    bench::Report("sync_small_files_update_chain_confined_client_cpu", n / updateChain.cpu, n / updateFloorCpu,
                  "files/s", true, 0.5);
    bench::Report("sync_small_files_update_twonames_confined_client_cpu", n / updateTwoNames.cpu,
                  n / updateFloorCpu, "files/s", true, 0.5);
    bench::Report("sync_small_files_delete_confined_client_cpu", n / del.cpu, n / deleteFloorCpu, "deletes/s",
                  true, 0.25);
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
