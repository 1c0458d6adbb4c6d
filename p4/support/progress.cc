// Progress reporting base and the tracker's threshold grid.

#include "p4/support/progress.h"

ProgressReport::ProgressReport()
    : fieldChanged(PROG_NEW),
      units(0),
      total(-1),
      position(0),
      lastReportedPosition(0),
      needfinal(0)
{
    tm.Start();
}

ProgressReport::~ProgressReport()
{
    // The base's report does nothing; a subclass that owes a final report
    // gives it in its own destructor.
    if (needfinal) ProgressReport::DoReport(PROG_FAILDONE);
}

void ProgressReport::Description(const StrPtr &d)
{
    description.Set(d);
    fieldChanged |= PROG_DESCRIPTION;
}

void ProgressReport::Units(int u)
{
    units = u;
    fieldChanged |= PROG_UNITS;
}

void ProgressReport::Total(long t)
{
    total = t;
    fieldChanged |= PROG_TOTAL;
}

void ProgressReport::Position(long p, int flag)
{
    if (p != position) {
        position = p;
        fieldChanged |= PROG_POSITION;
    }
    ConsiderReport(flag);
}

void ProgressReport::Increment(long by, int flag)
{
    if (by) {
        position += by;
        fieldChanged |= PROG_POSITION;
    }
    ConsiderReport(flag);
}

void ProgressReport::ConsiderReport(int flag)
{
    if (flag == PROG_NORMAL) {
        // At most one ordinary report per half second.
        if (tm.Time() < 500) return;
        tm.Restart();
        DoReport(PROG_NORMAL);
        return;
    }
    DoReport(flag);
}

void ProgressReport::DoReport(int) {}

// One row per TrackerType, one threshold per level -1, 0, 1, 2, 3, 4, 5.
// Level -1 reports nothing except the database counters; levels 0 and 1
// report everything; levels 2 to 5 raise the bar as the installation grows.
static const int kNever = 1000000000;
static const int trackerGrid[TT_LAST][7] = {
    /* TT_SERVER_FATAL   */ { kNever, 1, 1, 1, 1, 1, 1 },
    /* TT_SERVER_AUTH    */ { kNever, 1, 1, 1, 1, 1, 1 },
    /* TT_SERVER_CLOCK   */ { kNever, 1, 1, 1000, 10000, 30000, 60000 },
    /* TT_SERVER_CPU     */ { kNever, 1, 1, 1000, 10000, 30000, 60000 },
    /* TT_DB_LOCKS       */ { 1, 1, 1, 1, 1, 1, 1 },
    /* TT_DB_ROWS_IN     */ { 1, 1, 1, 1, 1, 1, 1 },
    /* TT_DB_ROWS_OUT    */ { 1, 1, 1, 1, 1, 1, 1 },
    /* TT_DB_PAGE_IN     */ { 1, 1, 1, 1, 1, 1, 1 },
    /* TT_DB_PAGE_OUT    */ { 1, 1, 1, 1, 1, 1, 1 },
    /* TT_DB_READ_WAIT   */ { kNever, 1, 1, 1000, 10000, 30000, 60000 },
    /* TT_DB_WRITE_WAIT  */ { kNever, 1, 1, 1000, 10000, 30000, 60000 },
    /* TT_DB_PEEK_WAIT   */ { kNever, 1, 1, 1000, 10000, 30000, 60000 },
    /* TT_DB_READ_HELD   */ { kNever, 1, 1, 1000, 10000, 30000, 60000 },
    /* TT_DB_WRITE_HELD  */ { kNever, 1, 1, 1000, 10000, 30000, 60000 },
    /* TT_DB_PEEK_HELD   */ { kNever, 1, 1, 1000, 10000, 30000, 60000 },
    /* TT_DB_WEDGED      */ { kNever, 1, 1, 1, 1, 1, 1 },
    /* TT_DB_REORG_CNT   */ { kNever, 1, 1, 100, 1000, 10000, 10000 },
    /* TT_DB_SPLIT_CNT   */ { kNever, 1, 1, 100, 1000, 10000, 10000 },
    /* TT_RPC_MSGS       */ { kNever, 1, 1, 10000, 10000, 10000, 10000 },
    /* TT_RPC_MBYTES     */ { kNever, 1, 1, 10, 100, 100, 100 },
    /* TT_RPC_ERRORS     */ { kNever, 1, 1, 1, 1, 1, 1 },
    /* TT_RMTDB_ROWS     */ { kNever, 1, 1, 10000, 100000, 1000000, 1000000 },
    /* TT_RMTDB_TIME     */ { kNever, 1, 1, 1000, 10000, 30000, 60000 },
    /* TT_TRIGGER_TIME   */ { kNever, 1, 1, 1000, 10000, 30000, 60000 },
    /* PX_SUB_ADDS       */ { kNever, 1, 1, 100, 1000, 10000, 10000 },
    /* PX_SUB_FAILS      */ { kNever, 1, 1, 1, 1, 1, 1 },
    /* PX_FAULTS         */ { kNever, 1, 1, 100, 1000, 10000, 10000 },
    /* PX_FAULTS_MB      */ { kNever, 1, 1, 10, 100, 100, 100 },
    /* PX_FAULTS_OTH     */ { kNever, 1, 1, 1, 1, 1, 1 },
    /* PX_FLUSHES        */ { kNever, 1, 1, 100, 1000, 10000, 10000 },
    /* PX_DELIVERIES     */ { kNever, 1, 1, 100, 1000, 10000, 10000 },
};

int Tracker::Over(TrackerType type, long long amount)
{
    if (level < -1) level = -1;
    if (level > 5) level = 5;
    if (type < 0 || type >= TT_LAST) return 0;
    return amount >= trackerGrid[type][level + 1];
}

int Tracker::UsersToLevel(int users)
{
    if (users < 5) return 2;
    if (users < 100) return 3;
    if (users < 1000) return 4;
    return 5;
}
