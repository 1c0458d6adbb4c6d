// Workspace file transfers through the client library against the
// project's test server (a separate Python process, so this process's CPU
// time is the client's own):
// - sync of 10,000 small files (1-16 KiB): client CPU per file against
//   the floor of writing the same files through the workspace road
//   (temporary file, write, close, rename) in a plain loop; the wall-clock
//   rate with the test server is printed too;
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_util.h"
#include "p4/client/clientapi.h"
#include "testsupport/tempdir.h"
#include "testsupport/testserver.h"

namespace {

double CpuSeconds()
{
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Quiet : ClientUser {
    void OutputInfo(char, const char*) override {}
    void HandleError(Error* e) override {
        StrBuf b;
        e->Fmt(b);
        std::fprintf(stderr, "error: %s", b.Text());
    }
    void Message(Error* e) override {
        if (e->Test())
            HandleError(e);
    }
    using ClientUser::OutputInfo;
};

int Command(testsupport::TestServer& server, const char* cmd, std::vector<const char*> args)
{
    ClientApi api;
    api.SetPort(server.Address().c_str());
    api.SetCharset("none");
    api.SetUser("bench");
    api.SetClient("ws");
    Error e;
    api.Init(&e);
    Quiet ui;
    if (!args.empty())
        api.SetArgv(static_cast<int>(args.size()), args.data());
    api.Run(cmd, &ui);
    return api.Final(&e);
}

// Writes a file through the workspace road: a claimed temporary beside the
// target, written, closed and renamed.
void RoadWrite(const std::string& target, const std::string& data)
{
    std::string tmp = target.substr(0, target.rfind('/') + 1) + "tmp." + std::to_string(getpid());
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()))
        std::exit(1);
    fchmod(fd, 0444);
    close(fd);
    rename(tmp.c_str(), target.c_str());
}

std::string Json(const std::string& s)
{
    std::string o = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\')
            o += '\\';
        o += static_cast<char>(c);
    }
    return o + "\"";
}

}  // namespace

int main()
{
    testsupport::TempDir dir;
    std::string ws = dir / "ws";

    // 10,000 small files.
    const int n = 10000;
    std::mt19937 rng(7);
    std::vector<std::string> contents(n);
    std::string files;
    for (int i = 0; i < n; ++i) {
        size_t len = 1024 + rng() % (15 * 1024 + 1);
        contents[i].resize(len);
        for (auto& c : contents[i])
            c = static_cast<char>('a' + rng() % 26);
        files += (i ? ", " : "") + Json("//depot/d" + std::to_string(i % 100) + "/f" + std::to_string(i)) +
                 ": {\"content\": " + Json(contents[i]) + ", \"type\": \"binary\"}";
    }
    std::string seed = dir.Write("seed.json", "{\"users\": {\"bench\": \"\"}, \"clients\": {\"ws\": {\"Root\": " +
                                                  Json(ws) + ", \"Owner\": \"bench\"}}, \"files\": {" + files + "}}");
    // The depot is filled before the server starts (seeding takes longer
    // than a server start may).
    int status = 0;
    testsupport::Shell(testsupport::Python() + " -c 'import json, sys; sys.path.insert(0, \"" +
                           VARNEL_SOURCE_DIR + "\"); from testserver.depot import Depot; Depot(\"" +
                           (dir / "depot") + "\", json.load(open(\"" + seed + "\")))'",
                       &status);
    testsupport::TestServer server;
    if (status != 0 || !server.Start("", {"--data", dir / "depot", "--idle", "3600"})) {
        std::fprintf(stderr, "the test server did not start\n");
        return 1;
    }

    double cpu0 = CpuSeconds(), wall0 = Now();
    if (Command(server, "sync", {}) != 0)
        return 1;
    double cpu = CpuSeconds() - cpu0, wall = Now() - wall0;

    testsupport::TempDir floorDir;
    for (int d = 0; d < 100; ++d)
        mkdir((floorDir / ("d" + std::to_string(d))).c_str(), 0755);
    double fcpu0 = CpuSeconds();
    for (int i = 0; i < n; ++i)
        RoadWrite(floorDir / ("d" + std::to_string(i % 100) + "/f" + std::to_string(i)), contents[i]);
    double floorCpu = CpuSeconds() - fcpu0;
    bench::Report("sync_10000_small_files_client_cpu", n / cpu, n / floorCpu, "files/s", true, 0.5);
    std::printf("RESULT sync_10000_small_files_client_cpu_rate ours=%.0f files/s (aim 20000)\n", n / cpu);
    std::printf("RESULT sync_10000_small_files_wall_with_test_server ours=%.0f files/s\n", n / wall);
    server.Stop();
    return 0;
}
