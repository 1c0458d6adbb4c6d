// Millisecond wall-clock timing.

#include "p4/support/timer.h"

#include <sys/time.h>

// Shared by Start and Time. It reads the wall clock through gettimeofday into the seconds and
// microseconds of the given timer.
static void Now(Timer::timer &t)
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    t.sec = tv.tv_sec;
    t.usec = tv.tv_usec;
}

void Timer::Start() { Now(start); }

int Timer::Time()
{
    Now(stop);
    return Elapsed();
}

int Timer::Elapsed() const
{
    // Truncation toward zero of the microsecond part, as C division does.
    return (int)((stop.sec - start.sec) * 1000 + (stop.usec - start.usec) / 1000);
}

StrBuf &Timer::Fmt(StrBuf &buf) const
{
    buf.Clear();
    // Only the start point is encoded, so Parse of this text restores start and leaves stop
    // untouched.
    StrNum n((long long)(start.sec * 1000000 + start.usec));
    buf.Set(n);
    return buf;
}

void Timer::Parse(const StrPtr &micros)
{
    long long v = micros.Atoi64();
    start.sec = v / 1000000;
    start.usec = v % 1000000;
}

StrMs::StrMs(int ms)
{
    if (ms < 0) ms = 0;
    // A marker digit 1 stands where the point goes: 1234 -> 11234 -> "1123"
    // with index 1 overwritten -> "1.23".
    long long v = (long long)(ms / 1000) * 10000 + (ms % 1000) + 1000;
    int marker;
    if (ms < 1000) {
        marker = 0;
    } else if (ms < 10000) {
        v /= 10;
        marker = 1;
    } else if (ms < 100000) {
        v /= 100;
        marker = 2;
    } else {
        v /= 10000;
        marker = -1;
    }
    buffer = Itoa64(v, buf + sizeof(buf));
    length = (p4size_t)(buf + sizeof(buf) - 1 - buffer);
    if (marker >= 0) buffer[marker] = '.';
}
