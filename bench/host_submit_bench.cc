// The plugin's "submit" against the project's test server: 1,000 edited
// files of 100 KiB each in the default changelist, named one by one as the
// editor names them.  The plugin's own CPU time (from the child's resource
// usage, less a run that only connects) and the submit's wall time are set
// against the floor of the upload itself: the same bytes sent over a raw
// loopback TCP socket (the sending thread's CPU time, and the wall time
// until the receiver has read everything).
// The depot is written straight into the server's data folder; the
// server's CPU time is reported apart (it is Python, and most of the wall).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "host_bench.h"
#include "p4/support/md5.h"

namespace {

using hostbench::Cost;
using hostbench::RunPlugin;
using hostbench::Server;
using hostbench::Slurp;

const size_t kFileSize = 100 * 1024;

std::string FileName(int i) { return "Assets/f" + std::to_string(i) + ".txt"; }

// The server's state: `n` files at revision 1, all in the workspace and
// opened for edit there.
void WriteDepot(const std::string& data, const std::string& root, int n) {
    std::ofstream s;
    const char* digest = hostbench::BeginDepot(data, root, s);
    for (int i = 0; i < n; ++i)
        s << (i ? "," : "") << "\"//depot/" << FileName(i) << "\": [{\"rev\": 1, \"type\": "
          << "\"text\", \"action\": \"add\", \"change\": 1, \"digest\": \"" << digest
          << "\", \"size\": 11, \"time\": 1}]";
    s << "}, \"have\": {\"ws\": {";
    for (int i = 0; i < n; ++i) s << (i ? "," : "") << "\"//depot/" << FileName(i) << "\": 1";
    s << "}}, \"opened\": {\"ws\": {";
    for (int i = 0; i < n; ++i)
        s << (i ? "," : "") << "\"//depot/" << FileName(i) << "\": {\"action\": \"edit\","
          << " \"change\": \"default\", \"type\": \"text\", \"user\": \"bob\", \"rev\": 1}";
    s << "}}}";
}

// Text of `size` bytes in lines of 64, different for each file.
std::string Content(int seed, size_t size) {
    std::string text;
    text.reserve(size);
    unsigned x = 2463534242u + unsigned(seed) * 7919u;
    while (text.size() < size) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        text += char('a' + x % 26);
        if (text.size() % 64 == 63) text += '\n';
    }
    text.resize(size);
    return text;
}

double ThreadCpuMs() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The floor: `files` sent over a loopback TCP connection in 64 KiB writes
// and read to the end on the other side.  Sender CPU and wall, in ms.
// With `digest` each file also goes through MD5, as the protocol asks of
// the client.
bool LoopbackFloor(const std::vector<std::string>& files, double& cpuMs, double& wallMs,
                   bool digest = false) {
    int lst = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(lst, (sockaddr*)&addr, sizeof addr) != 0 || listen(lst, 1) != 0 ||
        getsockname(lst, (sockaddr*)&addr, &len) != 0)
        return false;
    size_t total = 0;
    for (const std::string& f : files) total += f.size();
    size_t received = 0;
    std::thread reader([&] {
        int c = accept(lst, nullptr, nullptr);
        std::vector<char> buf(1 << 16);
        ssize_t n;
        while ((n = read(c, buf.data(), buf.size())) > 0) received += size_t(n);
        close(c);
    });
    int s = socket(AF_INET, SOCK_STREAM, 0);
    auto t0 = std::chrono::steady_clock::now();
    double c0 = ThreadCpuMs();
    bool ok = connect(s, (sockaddr*)&addr, sizeof addr) == 0;
    for (const std::string& f : files) {
        if (digest) {
            MD5 md5;
            md5.Update(f.data(), f.size());
            StrBuf sum;
            md5.Final(sum);
        }
        for (size_t off = 0; ok && off < f.size();) {
            ssize_t n = write(s, f.data() + off, std::min<size_t>(f.size() - off, 1 << 16));
            ok = n > 0;
            off += n > 0 ? size_t(n) : 0;
        }
    }
    close(s);
    cpuMs = ThreadCpuMs() - c0;
    reader.join();
    wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    close(lst);
    return ok && received == total;
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 1000;
    char tmpl[] = "/tmp/varnel-submit-bench-XXXXXX";
    std::string tmp = mkdtemp(tmpl), root = tmp + "/ws";
    mkdir(root.c_str(), 0755);
    mkdir((root + "/Library").c_str(), 0755);
    mkdir((root + "/Assets").c_str(), 0755);
    std::vector<std::string> contents;
    std::string submit = "c:submit\n-1\nA benchmark change.\n" + std::to_string(n) + "\n";
    for (int i = 0; i < n; ++i) {
        contents.push_back(Content(i, kFileSize));
        std::ofstream(root + "/" + FileName(i), std::ios::binary) << contents.back();
        submit += FileName(i) + "\n16\n";
    }
    WriteDepot(tmp + "/server", root, n);

    int rc = 0;
    {
        Server server(tmp, tmp + "/server");
        if (server.port.empty()) return std::fprintf(stderr, "no server\n"), 1;
        Cost bare = RunPlugin(tmp, root, server.port, "");
        double s0 = server.Cpu();
        Cost c = RunPlugin(tmp, root, server.port, submit);
        double serverCpu = server.Cpu() - s0;
        if (c.output.find("Change 2 submitted.") == std::string::npos ||
            c.output.find("edit //depot/" + FileName(n - 1) + "#2") == std::string::npos) {
            std::fprintf(stderr, "the submit did not go through:\n%s\n",
                         c.output.substr(c.output.size() > 2000 ? c.output.size() - 2000 : 0).c_str());
            rc = 1;
        } else {
            double floorCpu = 0, floorWall = 0, md5Cpu = 0, md5Wall = 0;
            if (!LoopbackFloor(contents, floorCpu, floorWall) ||
                !LoopbackFloor(contents, md5Cpu, md5Wall, true)) {
                std::fprintf(stderr, "the loopback floor failed\n");
                rc = 1;
            } else {
                bench::Report("submit_1000_files_100KiB_plugin_cpu", c.cpuMs - bare.cpuMs, floorCpu,
                              "ms", false, 0.1);
                // Aim: at most twice the send that also computes the MD5.
                bench::Report("submit_1000_files_100KiB_plugin_cpu_vs_send_and_md5", c.cpuMs - bare.cpuMs,
                              md5Cpu, "ms", false, 0.5);
                bench::Report("submit_1000_files_100KiB_wall", c.wallMs - bare.wallMs, floorWall,
                              "ms", false, 0.02);
                std::printf("INFO submit_1000_files_100KiB_server_cpu %.2f s (not the plugin's)\n",
                            serverCpu);
            }
        }
    }
    std::system(("rm -rf " + tmp).c_str());
    return rc;
}
