// The console progress indicator: the exact bytes of a line, and that it
// never writes on standard output (the host protocol's).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "p4/client/clientprogress.h"
#include "p4/support/strbuf.h"

namespace {

std::string Contents(FILE* f) {
    fflush(f);
    rewind(f);
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    return s;
}

struct Captured {
    FILE* f = tmpfile();
    ~Captured() { fclose(f); }
};

TEST(ClientProgressText, PercentageCountSpinnerAndEnd) {
    StrRef desc("sync");
    struct Case {
        long total;
        int updates;
        int fail;
        std::string want;
    } cases[] = {
        // 25% then 50%: the second erases the five characters of the first.
        {200, 2, 1, "sync 25% |\b\b\b\b\b50% /\bfinishing\n"},
        // No total: the count is shown.
        {0, 2, 1, "sync 50 |\b\b\b\b100 /\bfinishing\n"},
        {0, 0, 2, "sync failed!\n"},  // no update: no backspace
        {0, 1, 2, "sync 50 |\bfailed!\n"},
    };
    for (const Case& c : cases) {
        Captured cap;
        ClientProgressText p(1, cap.f);
        p.Description(&desc, 0);
        p.Total(c.total);
        for (int i = 1; i <= c.updates; ++i) EXPECT_EQ(0, p.Update(i * 50));
        p.Done(c.fail);
        EXPECT_EQ(c.want, Contents(cap.f)) << c.total << " " << c.updates;
    }
}

TEST(ClientProgressText, FortyFirstUpdateRedrawsTheLine) {
    Captured cap;
    ClientProgressText p(1, cap.f);
    StrRef desc("get");
    p.Description(&desc, 0);
    for (int i = 0; i < 40; ++i) p.Update(7);
    std::string before = Contents(cap.f);
    EXPECT_EQ(std::string::npos, before.find('\r'));
    p.Update(8);
    std::string after = Contents(cap.f).substr(before.size());
    EXPECT_EQ("\rget 8 |", after);  // no backspaces after the redraw
}

// The indicator that ClientUserProgress makes writes on standard error and
// leaves standard output alone.
TEST(ClientUserProgress, IndicatorWritesOnStandardErrorOnly) {
    Captured out, err;
    fflush(stdout);
    fflush(stderr);
    int savedOut = dup(1), savedErr = dup(2);
    dup2(fileno(out.f), 1);
    dup2(fileno(err.f), 2);
    {
        ClientUserProgress ui;
        EXPECT_EQ(1, ui.ProgressIndicator());
        std::unique_ptr<ClientProgress> p(ui.CreateProgress(2));
        StrRef desc("submit");
        p->Description(&desc, 0);
        p->Update(3);
        p->Done(1);
    }
    fflush(stdout);
    fflush(stderr);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    close(savedOut);
    close(savedErr);
    EXPECT_EQ("", Contents(out.f));
    EXPECT_EQ("submit 3 |\bfinishing\n", Contents(err.f));
}

}  // namespace
