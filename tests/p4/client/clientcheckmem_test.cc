// The memory a type check costs is bounded by the file, not by the scan
// size the server names: a program of its own, so that its peak resident
// size (ru_maxrss) tells what the checks cost and nothing else, and so that
// its own operator new can note the largest single request (a request that
// is never touched does not show in the resident size).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "files_util.h"
#include "testsupport/countingnew.h"

using clienttest::Quote;
using clienttest::RecordingUser;
using clienttest::RunSteps;
using testsupport::TempDir;
using testsupport::largestAllocation;

namespace {

long PeakKiB() {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

TEST(CheckFileMemory, AScanOfTwoGiBOnASmallFileCostsNoMoreThanASmallScan) {
    clienttest::Isolated env;
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "ws").c_str(), 0755), 0);
    std::string f = dir.Write("ws/six.txt", "hello\n");
    auto checks = [&](std::initializer_list<const char*> scans) {
        std::string steps;
        int n = 0;
        for (const char* scan : scans) {
            steps += std::string(n++ ? ", " : "");
            steps += R"({"send": "client-CheckFile", "vars": {"path": )" + Quote(f) +
                     R"(, "confirm": "dm-C)" + std::to_string(n) + R"(", "scanSize": ")" + scan +
                     R"("}}, {"expect_any": true})";
        }
        testsupport::TestServer server;
        RecordingUser ui;
        EXPECT_EQ(RunSteps(server, ui, steps, "", R"([["xfiles", "0"], ["server2", "41"]])"), 0)
            << ui.All();
        EXPECT_EQ(ui.All(), "");  // read and typed: not "missing" or "empty, assuming text"
        std::string t = server.Transcript();
        server.Stop();
        return t;
    };
    // The same exchange with a small scan first, twice, so that what a
    // connection costs is in the baseline.
    checks({"64"});
    std::string small = checks({"64"}); 
    long before = PeakKiB();
    size_t largestBefore = largestAllocation.load();
    largestAllocation = 0;
    std::string big = checks({"2147483646", "2147483647"});
    long after = PeakKiB();

    EXPECT_NE(small.find("in type=text status=exists path=" + f + " confirm=dm-C1"), std::string::npos)
        << small;
    for (const char* n : {"1", "2"})
        EXPECT_NE(big.find("in type=text status=exists path=" + f + " confirm=dm-C" + n),
                  std::string::npos)
            << big;
    // A few MB at most: the scan's buffer is one block, not two GiB.
    EXPECT_LT(after - before, 8 * 1024) << "peak before " << before << " KiB, after " << after
                                        << " KiB";
    // No single request beyond what the small scans asked for.
    EXPECT_LE(largestAllocation.load(), std::max<size_t>(largestBefore, 1 << 20));
    std::fprintf(stderr,
                 "peak resident size: %ld KiB after the small scans, %ld KiB after the large "
                 "ones; largest allocation %zu bytes then %zu bytes\n",
                 before, after, largestBefore, largestAllocation.load());
}

}  // namespace
