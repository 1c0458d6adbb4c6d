// Millisecond timing and the short seconds text of reports.
#include "p4/support/timer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Timer, ElapsedTruncatesMicroseconds) {
    Timer t;
    // Elapsed is whole seconds times 1000 plus the microsecond difference divided by 1000,
    // truncated toward zero rather than floored.
    t.SetStart(1, 999999);
    t.SetStop(2, 1);
    EXPECT_EQ(t.Elapsed(), 1);   // 1000 plus the truncated -999
    // (999000 - 999999) / 1000 is -999/1000, which truncates to 0.
    t.SetStop(1, 999000);
    EXPECT_EQ(t.Elapsed(), 0);
    t.SetStop(4, 500000);
    EXPECT_EQ(t.Elapsed(), 2501);   // 3000 plus the truncated -499.499

    // Restart continues from the last stop.
    Timer r;
    r.Start();
    int first = r.Time();
    r.Restart();
    EXPECT_GE(first, 0);
    EXPECT_EQ(r.Started().sec * 1000000 + r.Started().usec >= 0, true);
    EXPECT_GE(r.Time(), 0);
    t.SetStop(7, 250000);
    // Restart copies the stop time (7, 250000) into the start.
    t.Restart();
    EXPECT_EQ(t.Started().sec, 7);
    EXPECT_EQ(t.Started().usec, 250000);

    StrBuf b;
    t.SetStart(12, 345678);
    // Fmt writes the seconds followed by the microseconds as six digits, and Parse splits the same
    // way, taking the last six digits as microseconds.
    EXPECT_STREQ(t.Fmt(b).Text(), "12345678");
    Timer p;
    p.Parse(StrRef("98765432101"));
    EXPECT_EQ(p.Started().sec, 98765);
    EXPECT_EQ(p.Started().usec, 432101);
}

// The text never passes four characters. Below a second it is ".mmm", then two decimals, one
// decimal, and finally whole seconds, each truncated: 9999 gives "9.99", not "10.0".
TEST(StrMs, Forms) {
    struct {
        int ms;
        const char* text;
    } cases[] = {{0, ".000"},     {5, ".005"},     {500, ".500"},   {999, ".999"},
                 {1000, "1.00"},  {1234, "1.23"},  {9999, "9.99"},  {10000, "10.0"},
                 {12345, "12.3"}, {99999, "99.9"}, {100000, "100"}, {123456, "123"}};
    for (auto& c : cases) {
        StrMs s(c.ms);
        EXPECT_EQ(std::string(s.Text(), s.Length()), c.text) << c.ms;
    }
}

}  // namespace
