/*
 * Checks DateTime and DateTimeHighPrecision against the system date command run in the same zone.
 * ZoneTest sets TZ with setenv and tzset, so the library's local-time conversions and the shelled
 * date read one rule, and it clears TZ in TearDown so later tests see the default zone. Formatting
 * and parsing are each checked over whole-hour, half-hour and 45-minute offsets and zones with
 * daylight rules. The remaining tests cover seconds and "now" input, rejected texts, elapsed
 * output, the Centralize and Localize round trip, and high-precision arithmetic and comparison.
 */
#include "p4/support/datetime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "p4/msgs/msgsupp.h"
#include "p4/support/error.h"
#include "testsupport/tempdir.h"

namespace {

// Sets TZ for the test process and restores it afterwards.
class ZoneTest : public ::testing::Test {
  protected:
    void SetZone(const char* tz) {
        // tzset makes the C library reread TZ at once rather than at some later conversion.
        setenv("TZ", tz, 1);
        tzset();
        zone = tz;
    }
    void TearDown() override {
        // Unsetting and calling tzset again returns the process to its default zone, so a zone set
        // by one test does not reach the next.
        unsetenv("TZ");
        tzset();
    }
    // Runs `date` in the same zone.
    std::string Date(const std::string& args) {
        // The zone is passed on the command line so date uses the same rule as the process;
        // trailing newlines are stripped so the output compares with the buffers.
        std::string out = testsupport::Shell("TZ='" + zone + "' date " + args);
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    std::string zone;
};

// POSIX TZ strings, where the sign is reversed: IST-5:30 is east of UTC and NST3:30 is west; the
// last two carry daylight-saving rules.
const char* kZones[] = {"UTC0", "IST-5:30", "NPT-5:45", "NST3:30", "EST5EDT,M3.2.0,M11.1.0",
                        "CET-1CEST,M3.5.0,M10.5.0/3"};
// A winter instant, a summer instant, and one before the epoch's first day.
const time_t kTimes[] = {1456835405, 1467375005, 86400};

TEST_F(ZoneTest, FormattersAgreeWithDate) {
    for (const char* tz : kZones) {
        SetZone(tz);
        for (time_t t : kTimes) {
            // The -d @N form makes date format the instant N seconds after the epoch.
            std::string at = "-d @" + std::to_string((long long)t) + " ";
            DateTime d(t);
            char buf[DateTime::DTBufSize];

            d.Fmt(buf);
            EXPECT_EQ(buf, Date(at + "'+%Y/%m/%d %H:%M:%S'")) << tz << " " << t;
            d.FmtUTC(buf);
            EXPECT_EQ(buf, Date("-u " + at + "'+%Y/%m/%d %H:%M:%S'")) << tz;
            d.FmtDay(buf);
            EXPECT_EQ(buf, Date(at + "'+%Y/%m/%d'")) << tz;
            d.FmtTz(buf);
            // The numeric offset then the zone abbreviation, for example +0530 IST.
            EXPECT_EQ(buf, Date(at + "'+%z %Z'")) << tz << " " << t;

            // Clock time and offset from the same zone; the offset has a
            // sign only when negative.
            std::string want = Date(at + "'+%Y-%m-%d %H:%M:%S.000000000 %z'");
            // date writes "+" before an eastern offset and the formatter writes none, so the last
            // "+" is removed: "+0530" becomes "0530" while "-0500" stays.
            size_t plus = want.rfind('+');
            if (plus != std::string::npos) want.erase(plus, 1);
            d.FmtUnifiedDiff(buf);
            EXPECT_EQ(buf, want) << tz << " " << t;

            std::string z = Date(at + "+%z");
            // Turns the HHMM digits into seconds, for +0530 giving 5*3600 + 30*60 = 19800; the
            // next line makes western offsets negative.
            int east = std::stoi(z.substr(1, 2)) * 3600 + std::stoi(z.substr(3, 2)) * 60;
            EXPECT_EQ(d.TzOffset(), z[0] == '-' ? -east : east) << tz << " " << t;
        }
    }
}

// Each text is parsed in every zone and its value compared with date's %s for the same moment, so
// texts without an offset are read as local time in that zone.
TEST_F(ZoneTest, ParsingAgreesWithDate) {
    struct Case {
        const char* text;
        const char* dateArg;   // the same moment for date -d
        // Expected IsWholeDay: 1 only for the date-only texts. The table also shows a year of 116
        // read as 2016 and an unsigned offset such as 0530 read as east of UTC.
        int wholeDay;
    } cases[] = {
        {"2016/03/01", "2016-03-01 00:00:00", 1},
        {"2016/03/01 12:30:05", "2016-03-01 12:30:05", 0},
        {"2016/03/01:12:30:05", "2016-03-01 12:30:05", 0},
        {"03/01/2016", "2016-03-01 00:00:00", 1},
        {"116/07/01 08:00:00", "2016-07-01 08:00:00", 0},
        {"2016/03/01 12:00:00 -0800 PST", "2016-03-01 12:00:00 -0800", 0},
        {"2016/07/01 12:00:00 0530 IST", "2016-07-01 12:00:00 +0530", 0},
    };
    for (const char* tz : kZones) {
        SetZone(tz);
        for (const Case& c : cases) {
            Error e;
            DateTime d;
            d.Set(c.text, &e);
            // ASSERT stops at the first text that fails to parse, before its value is compared.
            ASSERT_FALSE(e.Test()) << c.text;
            EXPECT_EQ((long long)d.Value(), std::stoll(Date("-d '" + std::string(c.dateArg) +
                                                             "' +%s")))
                << tz << " " << c.text;
            EXPECT_EQ(d.IsWholeDay(), c.wholeDay) << c.text;
        }
    }
}

TEST(DateTime, SecondsAndNow) {
    Error e;
    DateTime d;
    // A bare number is read as seconds since the epoch.
    d.Set("86400", &e);
    EXPECT_EQ(d.Value(), 86400);
    time_t before = time(nullptr);
    d.Set("now", &e);
    // "now" must lie between two time() reads that bracket the Set.
    EXPECT_GE(d.Value(), before);
    EXPECT_LE(d.Value(), time(nullptr));
    EXPECT_FALSE(e.Test());
}

TEST(DateTime, BadTextsAreInvalidDates) {
    for (const char* text : {"2016/03/01 12:00:00 -0800", "2016/03/01 12:00:00 +0800 X",
                             "2016/03/01 12:00:00 -08 PST", "yesterday", "2016/03",
                             "2016/03/01 12", "2016/03/01 12:00:00 junk"}) {
        Error e;
        DateTime d;
        d.Set(text, &e);
        // Every text here is rejected with InvalidDate, and the message quotes it exactly.
        EXPECT_TRUE(e.CheckId(MsgSupp::InvalidDate)) << text;
        StrBuf msg;
        e.Fmt(msg);
        EXPECT_EQ(std::string(msg.Text()), "Invalid date '" + std::string(text) + "'.");
    }
}

TEST(DateTime, ElapsedAndCentralClock) {
    char buf[DateTime::DTBufSize];
    // 3*3600 + 25*60 + 7 = 12307 seconds after the start, printed as HH:MM:SS.
    DateTime(1000).FmtElapsed(buf, DateTime(1000 + 3 * 3600 + 25 * 60 + 7));
    EXPECT_STREQ(buf, "03:25:07");
    // Localize undoes Centralize for zero, small, large and negative instants.
    for (time_t t : {(time_t)0, (time_t)1, (time_t)1700000000, (time_t)-5})
        EXPECT_EQ(DateTime::Localize(DateTime::Centralize(t)), t);
}

TEST(DateTimeHighPrecision, Arithmetic) {
    DateTimeHighPrecision a(1, 200000000);
    // The result keeps one sign in both parts: 1.2s minus 2s is 0 seconds and -800000000
    // nanoseconds, not -1 and +200000000.
    a -= DateTimeHighPrecision(2, 0);
    EXPECT_EQ(a.Seconds(), 0);
    EXPECT_EQ(a.Nanos(), -800000000);

    DateTimeHighPrecision b(1, 900000000);
    // 1.9s plus 0.3s carries into the seconds, giving 2 and 200000000.
    b += DateTimeHighPrecision(0, 300000000);
    EXPECT_EQ(b.Seconds(), 2);
    EXPECT_EQ(b.Nanos(), 200000000);
    EXPECT_EQ(b.ToNanos(), 2200000000LL);

    DateTimeHighPrecision x(5, 10), y(5, 30), z(6, 0);
    EXPECT_TRUE(x < y && y < z && x <= x && z > y && z >= z && x != y);
    // With equal seconds Compare returns the nanosecond difference, 10 - 30 = -20; when the
    // seconds differ it returns only the sign, -1 or 1.
    EXPECT_EQ(x.Compare(y), -20);
    EXPECT_EQ(y.Compare(x), 20);
    EXPECT_EQ(x.Compare(z), -1);
    EXPECT_EQ(z.Compare(x), 1);
    // From 5s+10ns to 6s+0ns is 1000000000 - 10 = 999999990 ns.
    EXPECT_EQ(x.ElapsedNanos(z), 999999990);
    EXPECT_TRUE(DateTimeHighPrecision().IsZero());
    EXPECT_FALSE(x.IsZero());

    StrBuf out;
    // The unit is chosen by size: 1.5s prints as whole seconds, "1s", and 0.25s as "250ms".
    DateTimeHighPrecision(10, 0).FmtElapsed(out, DateTimeHighPrecision(11, 500000000));
    EXPECT_STREQ(out.Text(), "1s");
    DateTimeHighPrecision(10, 0).FmtElapsed(out, DateTimeHighPrecision(10, 250000000));
    EXPECT_STREQ(out.Text(), "250ms");
}

TEST_F(ZoneTest, HighPrecisionFormatAndNow) {
    SetZone("IST-5:30");
    char buf[DateTime::DTBufSize];
    // Fmt gives the local clock time in the current zone followed by the nanoseconds as nine
    // digits.
    DateTimeHighPrecision(1456835405, 42).Fmt(buf);
    EXPECT_STREQ(buf, (Date("-d @1456835405 '+%Y/%m/%d %H:%M:%S'") + " 000000042").c_str());

    DateTimeHighPrecision now;
    now.Now();
    // Now must agree with time() to within one second, with nanoseconds in [0, 1000000000).
    EXPECT_LE(std::llabs((long long)now.Seconds() - (long long)time(nullptr)), 1);
    EXPECT_GE(now.Nanos(), 0);
    EXPECT_LT(now.Nanos(), 1000000000);
}

}  // namespace
