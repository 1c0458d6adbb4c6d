/*
 * Tests ProgressReport through a Recorder subclass that logs each report the base class decides to
 * give, and also checks the Tracker level grid and the Random helpers. The Recorder clears
 * fieldChanged after each report, so every logged entry shows only the fields changed since the
 * previous report. Age shifts the report timer's start back one second, letting tests pass the
 * throttle without sleeping.
 */
#include "p4/support/progress.h"

#include <gtest/gtest.h>

#include <vector>

#include "p4/support/random.h"

namespace {

// Records every report the base decides to give.
class Recorder : public ProgressReport {
  public:
    void DoReport(int flag) override {
        flags.push_back(flag);
        fieldsSeen.push_back(fieldChanged);
        fieldChanged = 0;
    }
    // Moves the report timer's start a second into the past.
    void Age() { tm.SetStart(tm.Started().sec - 1, tm.Started().usec); }
    std::vector<int> flags;
    std::vector<int> fieldsSeen;
};

TEST(ProgressReport, FreshStateAndFieldBits) {
    Recorder r;
    EXPECT_EQ(r.GetTotal(), -1);
    // A new report starts with bit 16 set. Description, Units, Total and a moved Position add bits
    // 1, 2, 4 and 8.
    EXPECT_EQ(r.FieldChanged(), 16);
    EXPECT_EQ(r.GetPosition(), 0);

    r.Description(StrRef("sync"));
    r.Units(3);
    r.Total(100);
    EXPECT_EQ(r.FieldChanged(), 16 | 1 | 2 | 4);
    r.Position(0, 5);   // same position: no bit, but a report is still considered
    ASSERT_EQ(r.flags.size(), 1u);
    EXPECT_EQ(r.fieldsSeen[0] & 8, 0);
    // The earlier report cleared the other bits, so only the position bit 8 is seen.
    r.Position(7, 5);
    EXPECT_EQ(r.fieldsSeen.back(), 8);
    EXPECT_EQ(r.GetPosition(), 7);
}

TEST(ProgressReport, OrdinaryReportsAreThrottledOthersAreImmediate) {
    Recorder r;
    r.Increment(5, PROG_NORMAL);
    r.Increment(5, PROG_NORMAL);
    EXPECT_TRUE(r.flags.empty());   // within the first half second
    EXPECT_EQ(r.GetPosition(), 10);

    r.Increment(0, PROG_DONE);
    ASSERT_EQ(r.flags.size(), 1u);
    EXPECT_EQ(r.flags[0], PROG_DONE);
    r.Increment(1, PROG_FAILDONE);
    r.Increment(1, 7);
    EXPECT_EQ(r.flags, (std::vector<int>{PROG_DONE, PROG_FAILDONE, 7}));

    // Pushing the start past the throttle window lets the next ordinary increment report at once.
    r.Age();
    r.Increment(1, PROG_NORMAL);
    r.Increment(1, PROG_NORMAL);   // the timer was restarted by the report
    EXPECT_EQ(r.flags, (std::vector<int>{PROG_DONE, PROG_FAILDONE, 7, PROG_NORMAL}));
}

TEST(Tracker, GridAndClamping) {
    EXPECT_EQ(Tracker(2).Over(TT_RPC_MSGS, 10000), 1);
    EXPECT_EQ(Tracker(2).Over(TT_RPC_MSGS, 9999), 0);
    // Level -1 lets through 10000 messages that level 2 flags, yet it flags a single database
    // lock.
    EXPECT_EQ(Tracker(-1).Over(TT_RPC_MSGS, 10000), 0);
    EXPECT_EQ(Tracker(-1).Over(TT_DB_LOCKS, 1), 1);
    EXPECT_EQ(Tracker(0).Over(TT_RPC_MBYTES, 1), 1);
    EXPECT_EQ(Tracker(3).Over(TT_RPC_MBYTES, 99), 0);
    EXPECT_EQ(Tracker(3).Over(TT_RPC_ERRORS, 1), 1);

    // Levels above 5 are stored as 5 and levels below -1 as -1, as Level shows.
    Tracker high(9), low(-4);
    EXPECT_EQ(high.Over(TT_RPC_MBYTES, 100), 1);
    EXPECT_EQ(high.Level(), 5);
    EXPECT_EQ(low.Over(TT_RPC_ERRORS, 5), 0);
    EXPECT_EQ(low.Level(), -1);

    // The user-count boundaries tested are 4/5 and 999/1000, moving the level from 2 to 3 and from
    // 4 to 5.
    EXPECT_EQ(Tracker::UsersToLevel(4), 2);
    EXPECT_EQ(Tracker::UsersToLevel(5), 3);
    EXPECT_EQ(Tracker::UsersToLevel(999), 4);
    EXPECT_EQ(Tracker::UsersToLevel(1000), 5);
}

TEST(Random, Ranges) {
    bool seenLow = false, seenHigh = false;
    // 2000 draws over 100 values make missing either bound very unlikely, so seeing both 1 and 100
    // shows that both ends are inclusive.
    for (int i = 0; i < 2000; ++i) {
        int v = Random::Integer(1, 100);
        ASSERT_GE(v, 1);
        ASSERT_LE(v, 100);
        seenLow |= v == 1;
        seenHigh |= v == 100;
    }
    EXPECT_TRUE(seenLow && seenHigh);
    EXPECT_EQ(Random::Integer(7, 7), 7);
    EXPECT_EQ(Random::Integer(-3, -3), -3);

    StrBuf s;
    Random::String(&s, 40, 'a', 'f');
    ASSERT_EQ(s.Length(), 40u);
    for (p4size_t i = 0; i < s.Length(); ++i) {
        EXPECT_GE(s.Text()[i], 'a');
        EXPECT_LE(s.Text()[i], 'f');
    }
    // s still holds 40 characters. A zero length must leave it empty, so String replaces the
    // contents rather than appending to them.
    Random::String(&s, 0, 'a', 'f');
    EXPECT_EQ(s.Length(), 0u);
}

}  // namespace
