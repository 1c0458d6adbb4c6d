// Points in time and the date text forms.

#include "p4/support/datetime.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "p4/msgs/msgsupp.h"
#include "p4/support/error.h"

namespace {

// The year as printed: the broken-down count from 1900, made a calendar
// year unless it already is one.
int PrintYear(const struct tm &t) { return t.tm_year < 1900 ? t.tm_year + 1900 : t.tm_year; }

// Reads a run of digits; then skips one `delim` when it follows.  False
// when there is no digit.
bool ReadNum(const char *&p, char delim, long long &v)
{
    // Digits past the cap are still consumed but no longer added: once v reaches 10^14 it stops
    // growing, so a very long run of digits cannot overflow long long. A missing delimiter is not
    // an error; the caller checks what follows.
    if (!isdigit((unsigned char)*p)) return false;
    v = 0;
    while (isdigit((unsigned char)*p)) {
        if (v < 100000000000000LL) v = v * 10 + (*p - '0');
        ++p;
    }
    if (delim && *p == delim) ++p;
    return true;
}

// The reentrant forms fill the caller's struct, so no shared static result is involved; false when
// the time cannot be broken down.
bool Local(time_t t, struct tm &out) { return localtime_r(&t, &out) != nullptr; }
bool Utc(time_t t, struct tm &out) { return gmtime_r(&t, &out) != nullptr; }

// Callers must supply at least DTBufSize bytes; snprintf truncates at that size rather than
// writing past it.
void FmtFull(char *buf, const struct tm &t)
{
    snprintf(buf, DateTime::DTBufSize, "%04d/%02d/%02d %02d:%02d:%02d", PrintYear(t), t.tm_mon + 1,
        t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

void FmtDayOnly(char *buf, const struct tm &t)
{
    snprintf(buf, DateTime::DTBufSize, "%04d/%02d/%02d", PrintYear(t), t.tm_mon + 1, t.tm_mday);
}

// `t` on the UTC or the local clock, with or without the time of day; the
// fixed day of the epoch when it cannot be broken down.
void FmtClock(char *buf, time_t t, bool utc, bool withTime)
{
    struct tm parts;
    if (!(utc ? Utc(t, parts) : Local(t, parts))) {
        strcpy(buf, "1970/01/01");
        return;
    }
    if (withTime)
        FmtFull(buf, parts);
    else
        FmtDayOnly(buf, parts);
}

int centralOffset = 0;
bool centralKnown = false;

}  // namespace

time_t DateTime::Now() { return time(nullptr); }

void DateTime::Set(const char *text, Error *e)
{
    // Both fields are reset first, so a null text or a failed parse leaves zero, the same value as
    // Never(), rather than an earlier result.
    tval = 0;
    wholeDay = 0;
    if (!text) return;
    if (!strcmp(text, "now")) {
        tval = Now();
        return;
    }

    const char *p = text;
    long long n1, n2, n3, hh = 0, mm = 0, ss = 0;
    if (!ReadNum(p, '/', n1)) {
        e->Set(MsgSupp::InvalidDate) << text;
        return;
    }
    tval = (time_t)n1;
    // A single number with nothing after it is taken as seconds since the epoch.
    if (!*p) return;  // seconds since the epoch

    if (!ReadNum(p, '/', n2) || !ReadNum(p, ' ', n3)) {
        e->Set(MsgSupp::InvalidDate) << text;
        return;
    }
    // The blank between date and time is consumed by ReadNum above; this also accepts a colon
    // there, giving the yyyy/mm/dd:hh:mm:ss form.
    if (*p == ':') ++p;

    long long year, mon, day;
    // The order is chosen by the third number: above 31 it cannot be a day, so the text is read as
    // month/day/year; otherwise as year/month/day.
    if (n3 > 31) {
        mon = n1, day = n2, year = n3;
    } else {
        year = n1, mon = n2, day = n3;
    }
    // A four-digit year becomes the count from 1900 that struct tm wants; a year of 1900 or less
    // is kept as is, so a two-digit year counts from 1900.
    if (year > 1900) year -= 1900;

    // Without a time part the fields stay at midnight and the result is flagged as a whole day.
    if (!*p) {
        wholeDay = 1;
    } else if (!ReadNum(p, ':', hh) || !ReadNum(p, ':', mm) || !ReadNum(p, 0, ss)) {
        e->Set(MsgSupp::InvalidDate) << text;
        return;
    }

    // The offset is optional; ParseOffset returns 0 for none and reports its own errors through e.
    int offset = ParseOffset(p, text, e);
    if (e->Test()) return;

    struct tm t = {};
    t.tm_year = (int)year;
    t.tm_mon = (int)mon - 1;
    t.tm_mday = (int)day;
    t.tm_hour = (int)hh;
    t.tm_min = (int)mm;
    t.tm_sec = (int)ss;
    t.tm_isdst = -1;
    // mktime reads the fields as local time; the shift after the check moves to the offset given.
    // Example: local zone 3600 east, text offset -0500 (-18000): tval -= -21600 adds six hours, so
    // 10:00 at -0500 lands on 16:00 local.
    tval = mktime(&t);
    if (tval == (time_t)-1) {
        e->Set(MsgSupp::InvalidDate) << text;
        return;
    }

    // Shift from the local zone to the one given.
    if (offset) tval -= offset - TzOffset();
}

// Accepts one optional blank, an optional minus, then exactly four digits hhmm followed by a
// blank; the result is seconds east, e.g. "-0130 " gives -(3600 + 1800) = -5400.
int DateTime::ParseOffset(const char *s, const char *wholeText, Error *e)
{
    if (!*s) return 0;
    const char *p = s;
    if (*p == ' ') ++p;
    int sign = 1;
    if (*p == '-') {
        sign = -1;
        ++p;
    }
    for (int i = 0; i < 4; ++i)
        if (!isdigit((unsigned char)p[i])) {
            e->Set(MsgSupp::InvalidDate) << wholeText;
            return 0;
        }
    if (p[4] != ' ') {
        e->Set(MsgSupp::InvalidDate) << wholeText;
        return 0;
    }
    int hh = (p[0] - '0') * 10 + (p[1] - '0');
    int mm = (p[2] - '0') * 10 + (p[3] - '0');
    return sign * (hh * 3600 + mm * 60);
}

int DateTime::TzOffset(int *dst) const
{
    struct tm lt, gm;
    // The UTC fields of tval are read back by mktime as if they were local time, and the gap is
    // the zone's offset: at two hours east the UTC fields lag by 7200, mktime yields tval - 7200,
    // and the result is 7200. Copying tm_isdst keeps mktime from adding a daylight-saving hour of
    // its own. Returns 0 when either conversion fails.
    if (!Local(tval, lt) || !Utc(tval, gm)) return 0;
    if (dst) *dst = lt.tm_isdst;
    gm.tm_isdst = lt.tm_isdst;
    return (int)(tval - mktime(&gm));
}

void DateTime::Fmt(char *buf) const { FmtClock(buf, tval, false, true); }

void DateTime::FmtUTC(char *buf) const { FmtClock(buf, tval, true, true); }

void DateTime::FmtDay(char *buf) const { FmtClock(buf, tval, false, false); }

void DateTime::FmtDayUTC(char *buf) const { FmtClock(buf, tval, true, false); }

void DateTime::FmtTz(char *buf) const
{
    int dst = 0;
    int off = TzOffset(&dst);
    // Seconds east become a signed hhmm number: 19800 gives 5 * 100 + 30 = 530, printed "+0530";
    // -18000 gives -500, printed "-0500".
    int hhmm = off / 3600 * 100 + off % 3600 / 60;
    int n = snprintf(buf, DTBufSize, "%+05d", hhmm);

    // tzset refreshes tzname from the environment; the daylight-saving name is picked only when
    // the flag from TzOffset is positive.
    tzset();
    const char *name = tzname[dst > 0 ? 1 : 0];
    if (!name || !*name) return;
    // The abbreviation is left off, keeping just the offset, when it holds any non-ASCII or
    // unprintable byte.
    for (const char *c = name; *c; ++c)
        if ((unsigned char)*c >= 0x80 || !isprint((unsigned char)*c)) return;
    snprintf(buf + n, DTBufSize - n, " %s", name);
}

void DateTime::FmtUnifiedDiff(char *buf) const
{
    // The clock time and the offset must describe the same zone: both are
    // the local zone's.
    struct tm t;
    // When the time cannot be broken down a fixed header text is written instead.
    if (!Local(tval, t)) {
        strcpy(buf, "1970/01/01 00:00:01.000000000 -0000");
        return;
    }
    int off = TzOffset();
    int hhmm = off / 3600 * 100 + off % 3600 / 60;
    snprintf(buf, DTBufSize, "%04d-%02d-%02d %02d:%02d:%02d.000000000 %-.4d", PrintYear(t),
        t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, hhmm);
}

void DateTime::FmtElapsed(char *buf, const DateTime &later) const
{
    // Seconds are split into hours, minutes and seconds, e.g. 3725 gives "01:02:05"; hours are not
    // wrapped at 24.
    int d = (int)(later.tval - tval);
    snprintf(buf, DTBufSize, "%02d:%02d:%02d", d / 3600, d % 3600 / 60, d % 60);
}

int DateTime::CentralOffset()
{
    // Computed once and kept in the file's statics; later calls return the stored value.
    if (!centralKnown) {
        // Both terms name the same local time, so the offset is 0; the
        // conversions below depend only on being each other's inverse.
        struct tm day = {};
        day.tm_year = 70;
        day.tm_mon = 0;
        day.tm_mday = 2;
        day.tm_isdst = 0;
        time_t a = mktime(&day);
        time_t second = 86400;
        struct tm gm;
        Utc(second, gm);
        gm.tm_isdst = 0;
        time_t b = mktime(&gm);
        centralOffset = (int)(a - b);
        centralKnown = true;
    }
    return centralOffset;
}

// Localize and Centralize subtract and add the same stored value, so each undoes the other.
time_t DateTime::Localize(time_t central) { return central - CentralOffset(); }

time_t DateTime::Centralize(time_t local) { return local + CentralOffset(); }

// ---- DateTimeHighPrecision ------------------------------------------------

void DateTimeHighPrecision::Now()
{
    struct timespec ts;
    // The wall clock, not a monotonic one, so the seconds are on the same scale as DateTime
    // values.
    clock_gettime(CLOCK_REALTIME, &ts);
    seconds = ts.tv_sec;
    nanos = (int)ts.tv_nsec;
}

DateTimeHighPrecision &DateTimeHighPrecision::operator+=(const DateTimeHighPrecision &rhs)
{
    // Both sides are combined in nanoseconds and split back: 1 s 700000000 ns plus 0 s 500000000
    // ns is 2200000000 ns, giving 2 s and 200000000 ns.
    int64_t total = ToNanos() + rhs.ToNanos();
    seconds = (time_t)(total / 1000000000);
    nanos = (int)(total % 1000000000);
    return *this;
}

DateTimeHighPrecision &DateTimeHighPrecision::operator-=(const DateTimeHighPrecision &rhs)
{
    int64_t total = ToNanos() - rhs.ToNanos();
    seconds = (time_t)(total / 1000000000);
    nanos = (int)(total % 1000000000);
    return *this;
}

int DateTimeHighPrecision::Compare(const DateTimeHighPrecision &rhs) const
{
    if (seconds < rhs.seconds) return -1;
    if (seconds > rhs.seconds) return 1;
    // When the seconds tie, the sign of the nanosecond difference gives the order; its size is not
    // limited to -1..1.
    return nanos - rhs.nanos;
}

int64_t DateTimeHighPrecision::ElapsedNanos(const DateTimeHighPrecision &later) const
{
    return later.ToNanos() - ToNanos();
}

void DateTimeHighPrecision::FmtElapsed(StrBuf &out, const DateTimeHighPrecision &later) const
{
    int64_t ns = ElapsedNanos(later);
    char buf[32];
    // Any whole second shows only seconds and drops the fraction: 2.5 s prints "2s", while 0.25 s
    // prints "250ms".
    if (ns / 1000000000)
        snprintf(buf, sizeof(buf), "%llds", (long long)(ns / 1000000000));
    else
        snprintf(buf, sizeof(buf), "%lldms", (long long)(ns % 1000000000 / 1000000));
    out.Set(buf);
}

void DateTimeHighPrecision::Fmt(char *buf) const
{
    struct tm t;
    time_t s = seconds;
    // The nanoseconds follow the seconds after a blank, as nine zero-padded digits.
    if (!localtime_r(&s, &t)) {
        strcpy(buf, "1970/01/01");
        return;
    }
    snprintf(buf, DateTime::DTBufSize, "%04d/%02d/%02d %02d:%02d:%02d %09d", PrintYear(t),
        t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, nanos);
}
