// Millisecond wall-clock timing, and short seconds text for reports.

#ifndef VARNEL_P4_SUPPORT_TIMER_H
#define VARNEL_P4_SUPPORT_TIMER_H

#include <cstdint>

#include "p4/support/strbuf.h"

class Timer {
public:
    struct timer {
        int64_t sec;
        int64_t usec;
    };

    Timer() : start{ 0, 0 }, stop{ 0, 0 } {}

    // Sets the start to now.
    void Start();
    // Sets the stop to now and returns the milliseconds since the start.
    int Time();
    // The next interval starts where the last Time() stopped.
    void Restart() { start = stop; }

    // Start as a decimal count of microseconds, and back.
    StrBuf &Fmt(StrBuf &buf) const;
    void Parse(const StrPtr &micros);

    // For tests: the raw values.
    void SetStart(int64_t sec, int64_t usec)
    {
        start.sec = sec;
        start.usec = usec;
    }
    void SetStop(int64_t sec, int64_t usec)
    {
        stop.sec = sec;
        stop.usec = usec;
    }
    // Milliseconds between the stored start and stop.
    int Elapsed() const;
    const timer &Started() const { return start; }

private:
    timer start;
    timer stop;
};

// A duration in milliseconds as seconds text: .500, 1.23, 12.3, 123.
class StrMs : public StrPtr {
public:
    explicit StrMs(int ms);

private:
    char buf[24];
};

#endif
