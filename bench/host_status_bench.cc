// A 100,000-asset status reply (200,000 data lines, each flushed on its own)
// written through the host connection to a pipe, at the notice and at the
// debug log level, against the floor of one write() per pre-rendered line
// to the same pipe.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Common/Connection.h"
#include "Common/VersionedAsset.h"
#include "bench_util.h"

namespace {

const int kAssets = 100000;
const int kReps = 5;

VersionedAssetList MakeAssets() {
    VersionedAssetList assets;
    for (int i = 0; i < kAssets; ++i)
        assets.emplace_back("Assets/Folder" + std::to_string(i % 97) + "/Texture_" +
                                std::to_string(i) + (i % 2 ? ".png" : ".png.meta"),
                            kSynced | kCheckedOutLocal, "");
    return assets;
}

// Runs `fn` with standard output on a fresh pipe that a thread drains, and
// returns the seconds until the last byte has been read; the byte count
// goes to *bytes.
template <typename Fn>
double OnePipeRun(size_t* bytes, Fn fn) {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    int saved = dup(1);
    dup2(fds[1], 1);
    close(fds[1]);
    std::atomic<size_t> total{0};
    std::thread drain([&] {
        std::vector<char> buf(1 << 16);
        ssize_t n;
        while ((n = read(fds[0], buf.data(), buf.size())) > 0) total += static_cast<size_t>(n);
    });
    auto t0 = std::chrono::steady_clock::now();
    fn();
    dup2(saved, 1);  // drops the last write end: the drain sees the end
    drain.join();
    std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
    close(saved);
    close(fds[0]);
    *bytes = total.load();
    return d.count();
}

template <typename Fn>
double Best(size_t* bytes, Fn fn) {
    double best = 1e300;
    for (int i = 0; i < kReps; ++i) best = std::min(best, OnePipeRun(bytes, fn));
    return best;
}

}  // namespace

int main() {
    VersionedAssetList assets = MakeAssets();

    // The floor: the same bytes, one write() per line.
    std::vector<std::string> lines;
    lines.push_back("o1:-1\n");
    for (const VersionedAsset& a : assets) {
        lines.push_back("o1:" + a.GetPath() + "\n");
        lines.push_back("o1:" + std::to_string(a.GetState()) + "\n");
    }
    lines.push_back("d1:end of list\n");
    lines.push_back("r1:end of response\n");
    size_t floorBytes = 0;
    double floor = Best(&floorBytes, [&] {
        for (const std::string& l : lines)
            if (write(1, l.data(), l.size()) != static_cast<ssize_t>(l.size())) std::abort();
    });

    char dir[] = "/tmp/host_status_bench.XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    std::string logPath = std::string(dir) + "/varnel.log";

    // At the debug level every line is also written to the log and flushed
    // there, which costs one more write() per line whatever the code does;
    // this second floor adds exactly that.
    size_t loggedFloorBytes = 0;
    double loggedFloor = Best(&loggedFloorBytes, [&] {
        unlink(logPath.c_str());
        int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        for (const std::string& l : lines) {
            if (write(log, l.data(), l.size()) != static_cast<ssize_t>(l.size())) std::abort();
            if (write(1, l.data(), l.size()) != static_cast<ssize_t>(l.size())) std::abort();
        }
        close(log);
    });

    struct Level {
        const char* name;
        LogLevel level;
    } levels[] = {{"host_status_reply_notice", LOG_NOTICE}, {"host_status_reply_debug", LOG_DEBUG}};
    for (const Level& lv : levels) {
        size_t bytes = 0;
        double ours = Best(&bytes, [&] {
            unlink(logPath.c_str());
            Connection conn(logPath);
            conn.Connect();
            conn.Log().SetLogLevel(lv.level);
            conn.BeginList();
            for (const VersionedAsset& a : assets) conn << a;
            conn.EndList();
            conn.EndResponse();
        });
        if (bytes != floorBytes) {
            std::fprintf(stderr, "%s: %zu bytes written, the floor wrote %zu\n", lv.name, bytes,
                         floorBytes);
            return 1;
        }
        // Time: a ratio of 1/1.5 or more means at most 1.5 times the floor.
        bench::Report(lv.name, ours, floor, "s", false, 1 / 1.5);
        if (lv.level == LOG_DEBUG)
            bench::Report("host_status_reply_debug_vs_logged_floor", ours, loggedFloor, "s",
                          false, 1 / 1.5);
    }
    unlink(logPath.c_str());
    rmdir(dir);
    return 0;
}
