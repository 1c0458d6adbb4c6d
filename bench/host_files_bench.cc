// The plugin's file commands against the project's test server:
// - "status" of a project of 100,000 files (one folder, asked for
//   recursively): the plugin's own CPU time and peak memory, from the
//   child's resource usage (aims: 2 s and 100 MiB); the server's CPU time
//   for the same run is reported apart.
// - "getLatest" of 10,000 small files: the plugin's CPU per file against a
//   floor that writes the same files in-process the way the workspace road
//   does (a temporary file, a rename, a read-only mode).
// The depot is written straight into the server's data folder: seeding
// 100,000 files through the server would rewrite its state once per file.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "bench_util.h"
#include "host_bench.h"

namespace {

using hostbench::Cost;
using hostbench::RunPlugin;
using hostbench::Server;
using hostbench::Slurp;

const char* const kContent = "small file\n";
const char* const kDigest = "77E17D19BCAB7D18E3AB71420528970E";

// The server's state: `n` files //depot/Assets/fN.txt at revision 1; the
// workspace has them all when `have`.
void WriteDepot(const std::string& data, const std::string& root, int n, bool have) {
    std::ofstream s;
    hostbench::BeginDepot(data, root, s);
    for (int i = 0; i < n; ++i)
        s << (i ? "," : "") << "\"//depot/Assets/f" << i << ".txt\": [{\"rev\": 1, \"type\": "
          << "\"text\", \"action\": \"add\", \"change\": 1, \"digest\": \"" << kDigest
          << "\", \"size\": 11, \"time\": 1}]";
    s << "}, \"have\": {\"ws\": {";
    for (int i = 0; have && i < n; ++i) s << (i ? "," : "") << "\"//depot/Assets/f" << i << ".txt\": 1";
    s << "}}, \"opened\": {}}";
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

std::string MakeTmp() {
    char tmpl[] = "/tmp/varnel-files-bench-XXXXXX";
    std::string tmp = mkdtemp(tmpl);
    mkdir((tmp + "/ws").c_str(), 0755);
    mkdir((tmp + "/ws/Library").c_str(), 0755);
    mkdir((tmp + "/ws/Assets").c_str(), 0755);
    return tmp;
}

double CpuSelf() {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const int nStatus = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int nSync = argc > 2 ? std::atoi(argv[2]) : 10000;

    {  // status
        std::string tmp = MakeTmp(), root = tmp + "/ws";
        for (int i = 0; i < nStatus; ++i) {
            std::string f = root + "/Assets/f" + std::to_string(i) + ".txt";
            int fd = open(f.c_str(), O_WRONLY | O_CREAT, 0444);
            if (fd >= 0) close(fd);
        }
        WriteDepot(tmp + "/server", root, nStatus, true);
        Server server(tmp, tmp + "/server");
        if (server.port.empty()) return std::fprintf(stderr, "no server\n"), 1;
        Cost bare = RunPlugin(tmp, root, server.port, "");
        double s0 = server.Cpu();
        Cost c = RunPlugin(tmp, root, server.port, "c:status recursive\n1\nAssets/\n0\n");
        double serverCpu = server.Cpu() - s0;
        size_t assets = Count(c.output, "\no1:16387\n");
        if (assets != size_t(nStatus)) {
            std::fprintf(stderr, "status answered %zu of %d files\n", assets, nStatus);
            return 1;
        }
        bench::Report("status_100000_files_plugin_cpu", c.cpuMs - bare.cpuMs, 2000.0, "ms", false, 1.0);
        bench::Report("status_100000_files_plugin_peak_memory", c.maxRssKb / 1024.0, 100.0, "MiB",
                      false, 1.0);
        std::printf("INFO status_100000_files_server_cpu %.2f s (not the plugin's)\n", serverCpu);
        std::system(("rm -rf " + tmp).c_str());
    }
    {  // getLatest
        std::string tmp = MakeTmp(), root = tmp + "/ws";
        WriteDepot(tmp + "/server", root, nSync, false);
        Server server(tmp, tmp + "/server");
        if (server.port.empty()) return std::fprintf(stderr, "no server\n"), 1;
        Cost bare = RunPlugin(tmp, root, server.port, "");
        Cost c = RunPlugin(tmp, root, server.port, "c:getLatest\n1\nAssets/\n0\n");
        size_t written = Count(c.output, " - added as ");
        if (written != size_t(nSync)) {
            std::fprintf(stderr, "getLatest wrote %zu of %d files\n", written, nSync);
            return 1;
        }
        // The floor: the same files written in-process through a temporary
        // file, a rename and a read-only mode.
        mkdir((tmp + "/floor").c_str(), 0755);
        double f0 = CpuSelf();
        for (int i = 0; i < nSync; ++i) {
            std::string f = tmp + "/floor/f" + std::to_string(i) + ".txt", t = f + ".tmp";
            int fd = open(t.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || write(fd, kContent, 11) != 11) return 1;
            close(fd);
            rename(t.c_str(), f.c_str());
            chmod(f.c_str(), 0444);
        }
        double floorMs = (CpuSelf() - f0) * 1e3;
        bench::Report("getlatest_10000_files_plugin_cpu_per_file", (c.cpuMs - bare.cpuMs) / nSync,
                      floorMs / nSync, "ms", false, 0.1);
        std::system(("rm -rf " + tmp).c_str());
    }
    return 0;
}
