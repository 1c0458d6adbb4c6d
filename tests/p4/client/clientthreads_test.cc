// The threads the client library starts never take the interrupt signals:
// the clean-ups run on the main flow only.  A large merge starts a digest
// thread for each of its streams; while it streams, /proc shows each of
// them with SIGINT, SIGTERM and SIGHUP blocked, and the main thread's own
// mask as it was.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "p4/client/clientmerge.h"
#include "p4/client/clientuser.h"
#include "p4/support/error.h"
#include "testsupport/tempdir.h"

using testsupport::TempDir;

namespace {

std::set<std::string> Tasks()
{
    std::set<std::string> tasks;
    DIR* d = opendir("/proc/self/task");
    while (struct dirent* de = readdir(d))
        if (de->d_name[0] != '.') tasks.insert(de->d_name);
    closedir(d);
    return tasks;
}

// The blocked-signal mask of one thread of this process.
unsigned long long SigBlk(const std::string& tid)
{
    std::ifstream status("/proc/self/task/" + tid + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 7, "SigBlk:") == 0) return std::stoull(line.substr(7), nullptr, 16);
    ADD_FAILURE() << "no SigBlk for thread " << tid;
    return 0;
}

unsigned long long Bit(int sig) { return 1ULL << (sig - 1); }

TEST(LibraryThreads, MergeDigestThreadsBlockTheInterruptSignals)
{
    const unsigned long long interrupts = Bit(SIGINT) | Bit(SIGTERM) | Bit(SIGHUP);
    const std::string self = std::to_string(getpid());
    // The test runs on the main thread, with the signals open.
    ASSERT_EQ(Tasks().count(self), 1u);
    ASSERT_EQ(SigBlk(self) & interrupts, 0u);
    const unsigned long long mainMask = SigBlk(self);
    const std::set<std::string> before = Tasks();

    TempDir dir;
    std::string ws = dir.Write("file.txt", "");
    ClientUser ui;
    std::unique_ptr<ClientMerge> m(ClientMerge::Create(&ui, FST_TEXT, FST_TEXT, CMT_3WAY));
    StrRef b("b"), t("t"), y("y");
    m->SetNames(&b, &t, &y);
    StrBuf path(StrRef(ws.c_str()));
    Error e;
    m->Open(&path, &e, nullptr, 0);
    ASSERT_FALSE(e.Test());
    // 4 MiB of common text: theirs, yours and the result each pass the
    // size at which their digest moves to a thread.
    std::string text(65535, 'x');
    text += '\n';
    StrBuf data(StrRef(text.c_str())), bits;
    bits << 15;
    for (int i = 0; i < 64; ++i) m->Write(&data, &bits, &e);
    ASSERT_FALSE(e.Test());

    int workers = 0;
    for (const std::string& tid : Tasks()) {
        if (before.count(tid)) continue;
        ++workers;
        EXPECT_EQ(SigBlk(tid) & interrupts, interrupts) << "thread " << tid;
    }
    EXPECT_EQ(workers, 3);
    EXPECT_EQ(SigBlk(self), mainMask);

    m->Close(&e);
    EXPECT_FALSE(e.Test());
}

}  // namespace
