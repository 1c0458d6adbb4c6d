// Points in time: whole seconds (DateTime, with the date text forms) and
// seconds with nanoseconds (DateTimeHighPrecision).

#ifndef VARNEL_P4_SUPPORT_DATETIME_H
#define VARNEL_P4_SUPPORT_DATETIME_H

#include <cstdint>
#include <ctime>

#include "p4/support/strbuf.h"

class Error;

class DateTime {
public:
    enum { DTBufSize = 64 };  // formatters need at least this much

    DateTime() : tval(0), wholeDay(0) {}
    explicit DateTime(time_t t) : tval(t), wholeDay(0) {}
    DateTime(const char *text, Error *e) : tval(0), wholeDay(0) { Set(text, e); }

    // Parses a date text: seconds since the epoch, "now", or
    // [yyyy/]mm/dd or yyyy/mm/dd[ |:]hh:mm:ss [-]hhmm (month/day/year when
    // the third number exceeds 31).  Errors: MsgSupp::InvalidDate.
    void Set(const char *text, Error *e);
    void Set(const StrPtr &text, Error *e) { Set(text.Text(), e); }
    void Set(time_t t)
    {
        tval = t;
        wholeDay = 0;
    }
    void SetNow() { Set(Now()); }

    time_t Value() const { return tval; }
    int Compare(const DateTime &other) const
    {
        return tval < other.tval ? -1 : tval > other.tval ? 1 : 0;
    }
    int IsWholeDay() const { return wholeDay; }
    void Tomorrow() { tval += 24 * 60 * 60; }

    // Local time as yyyy/mm/dd hh:mm:ss, and the other forms.
    void Fmt(char *buf) const;
    void FmtUTC(char *buf) const;
    void FmtDay(char *buf) const;
    void FmtDayUTC(char *buf) const;
    // The local zone's offset as +hhmm, then a blank and its abbreviation.
    void FmtTz(char *buf) const;
    // yyyy-mm-dd hh:mm:ss.000000000 hhmm for unified diff headers: the
    // local time and the local zone's offset.
    void FmtUnifiedDiff(char *buf) const;
    // hh:mm:ss from this to `later`.
    void FmtElapsed(char *buf, const DateTime &later) const;

    // The local zone's offset from UTC at this time, in seconds east;
    // *dst receives the daylight-saving flag when given.
    int TzOffset(int *dst = nullptr) const;

    // The zone-offset step of Set.
    int ParseOffset(const char *s, const char *wholeText, Error *e);

    static time_t Now();
    static time_t Never() { return 0; }
    static time_t Forever() { return INT64_MAX; }

    // Conversions of file modification times between the local clock and
    // the central clock; inverse to each other.
    static time_t Localize(time_t central);
    static time_t Centralize(time_t local);

private:
    static int CentralOffset();

    time_t tval;
    int wholeDay;
};

class DateTimeHighPrecision {
public:
    DateTimeHighPrecision(time_t secs = 0, int nanos = 0) : seconds(secs), nanos(nanos) {}

    void Now();

    time_t Seconds() const { return seconds; }
    int Nanos() const { return nanos; }
    bool IsZero() const { return seconds == 0 && nanos == 0; }

    int64_t ToNanos() const { return (int64_t)seconds * 1000000000 + nanos; }

    DateTimeHighPrecision &operator+=(const DateTimeHighPrecision &rhs);
    DateTimeHighPrecision &operator-=(const DateTimeHighPrecision &rhs);

    bool operator==(const DateTimeHighPrecision &rhs) const
    {
        return seconds == rhs.seconds && nanos == rhs.nanos;
    }
    bool operator!=(const DateTimeHighPrecision &rhs) const { return !(*this == rhs); }
    bool operator<(const DateTimeHighPrecision &rhs) const
    {
        return seconds < rhs.seconds || (seconds == rhs.seconds && nanos < rhs.nanos);
    }
    bool operator<=(const DateTimeHighPrecision &rhs) const { return !(rhs < *this); }
    bool operator>(const DateTimeHighPrecision &rhs) const { return rhs < *this; }
    bool operator>=(const DateTimeHighPrecision &rhs) const { return !(*this < rhs); }

    // -1 / 1 by seconds, else this nanos minus the other's.
    int Compare(const DateTimeHighPrecision &rhs) const;
    // later minus this, in nanoseconds.
    int64_t ElapsedNanos(const DateTimeHighPrecision &later) const;

    // "%ds" for whole seconds, else "%dms".
    void FmtElapsed(StrBuf &out, const DateTimeHighPrecision &later) const;
    // Local time as yyyy/mm/dd hh:mm:ss nnnnnnnnn (at least 64 bytes).
    void Fmt(char *buf) const;

private:
    time_t seconds;
    int nanos;
};

#endif
