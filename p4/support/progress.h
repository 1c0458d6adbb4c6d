// Progress reporting base (throttled to one ordinary report per half
// second), the tracker's threshold grid, and pseudo-random numbers.

#ifndef VARNEL_P4_SUPPORT_PROGRESS_H
#define VARNEL_P4_SUPPORT_PROGRESS_H

#include "p4/support/strbuf.h"
#include "p4/support/timer.h"

// Report flags.
enum {
    PROG_NORMAL = 0,    // ordinary update, throttled
    PROG_DONE = 1,      // finished
    PROG_FAILDONE = 2,  // finished with failure
    PROG_FLUSH = 3,     // any other non-zero value: report now
};

// fieldChanged bits.
enum {
    PROG_DESCRIPTION = 0x01,
    PROG_UNITS = 0x02,
    PROG_TOTAL = 0x04,
    PROG_POSITION = 0x08,
    PROG_NEW = 0x10,
};

class ProgressReport {
public:
    ProgressReport();
    virtual ~ProgressReport();

    virtual void Description(const StrPtr &d);
    virtual void Units(int u);
    virtual void Total(long t);
    virtual void Position(long p, int flag = PROG_NORMAL);
    virtual void Increment(long by = 1, int flag = PROG_NORMAL);
    virtual void ConsiderReport(int flag);
    virtual void DoReport(int flag);

    int FieldChanged() const { return fieldChanged; }
    const StrBuf &GetDescription() const { return description; }
    int GetUnits() const { return units; }
    long long GetTotal() const { return total; }
    long long GetPosition() const { return position; }

protected:
    int fieldChanged;
    StrBuf description;
    int units;
    long long total;
    long long position;
    long long lastReportedPosition;
    int needfinal;
    Timer tm;
};

enum TrackerType {
    TT_SERVER_FATAL = 0,
    TT_SERVER_AUTH,
    TT_SERVER_CLOCK,
    TT_SERVER_CPU,
    TT_DB_LOCKS,
    TT_DB_ROWS_IN,
    TT_DB_ROWS_OUT,
    TT_DB_PAGE_IN,
    TT_DB_PAGE_OUT,
    TT_DB_READ_WAIT,
    TT_DB_WRITE_WAIT,
    TT_DB_PEEK_WAIT,
    TT_DB_READ_HELD,
    TT_DB_WRITE_HELD,
    TT_DB_PEEK_HELD,
    TT_DB_WEDGED,
    TT_DB_REORG_CNT,
    TT_DB_SPLIT_CNT,
    TT_RPC_MSGS,
    TT_RPC_MBYTES,
    TT_RPC_ERRORS,
    TT_RMTDB_ROWS,
    TT_RMTDB_TIME,
    TT_TRIGGER_TIME,
    PX_SUB_ADDS,
    PX_SUB_FAILS,
    PX_FAULTS,
    PX_FAULTS_MB,
    PX_FAULTS_OTH,
    PX_FLUSHES,
    PX_DELIVERIES,
    TT_LAST
};

class Tracker {
public:
    explicit Tracker(int level) : level(level) {}

    // 1 when `amount` reaches the threshold of `type` at the tracking
    // level (clamped to -1..5 first).
    int Over(TrackerType type, long long amount);
    int Level() const { return level; }

    static int UsersToLevel(int users);

private:
    int level;
};

#endif
