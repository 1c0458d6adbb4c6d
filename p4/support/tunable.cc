// The table of tunables and debug levels, and its setting grammar.

#include "p4/support/tunable.h"

#include <climits>
#include <cstdio>
#include <cstring>

// The single global instance. The row table it works on is the static member list, so every
// P4Tunable object reads and changes the same rows.
P4Tunable p4tunable;

// Every default, range, multiple and "k" factor of the library lives in
// this one table.  The row order is fixed (readers use the indexes of
// tunable.h).  Where nothing in this program reads a row, its values were
// chosen to be unsurprising: switches 0..1, counts with a "k" of 1000,
// sizes in bytes with a "k" of 1024, times with no suffix factor, and no
// limit tighter than the row's meaning needs.
#define ROW(name, def, lo, hi, mod, k)  \
    {                                   \
        name, 0, def, lo, hi, mod, k, 0 \
    }
// A debug row defaults to -1, which is also its minimum, so a debug level can be set anywhere from
// -1 to 10.
#define DEBUG_ROW(name) ROW(name, -1, -1, 10, 1, 1)
#define SWITCH(name, def) ROW(name, def, 0, 1, 1, 1)
#define LEVEL(name, def, hi) ROW(name, def, 0, hi, 1, 1)
#define COUNT(name, def) ROW(name, def, 0, INT_MAX, 1, 1000)
#define SIZE(name, def) ROW(name, def, 0, INT_MAX, 1, 1024)
#define TIME(name, def) ROW(name, def, 0, INT_MAX, 1, 1)

// The row whose name is null ends the table, and every lookup loop in this file stops there. Each
// row starts with its set flag and saved original at zero. Set and Unset then change the rows in
// place for the rest of the process.
P4Tunable::tunable P4Tunable::list[] = {
    // Debug levels, one per area.
    DEBUG_ROW("db"), DEBUG_ROW("diff"), DEBUG_ROW("dm"), DEBUG_ROW("dmc"), DEBUG_ROW("ftp"),
    DEBUG_ROW("handle"), DEBUG_ROW("lbr"), DEBUG_ROW("map"), DEBUG_ROW("net"), DEBUG_ROW("options"),
    DEBUG_ROW("peek"), DEBUG_ROW("rcs"), DEBUG_ROW("records"), DEBUG_ROW("rpc"),
    DEBUG_ROW("server"), DEBUG_ROW("spec"), DEBUG_ROW("track"), DEBUG_ROW("ob"),
    DEBUG_ROW("viewgen"), DEBUG_ROW("rpl"), DEBUG_ROW("ssl"), DEBUG_ROW("time"),
    DEBUG_ROW("cluster"), DEBUG_ROW("zk"), DEBUG_ROW("ldap"), DEBUG_ROW("dvcs"),

    // Tunables.
    SWITCH("cluster.journal.shared", 0), COUNT("db.isalive", 10000), COUNT("db.jnlack.shared", 16),
    COUNT("db.monitor.shared", 256), LEVEL("db.page.migrate", 0, 80), LEVEL("db.peeking", 2, 3),
    SWITCH("db.peeking.usemaxlock", 0), SWITCH("db.reorg.disable", 1),
    LEVEL("db.reorg.misorder", 80, 100), LEVEL("db.reorg.occup", 8, 100), COUNT("db.trylock", 3),
    COUNT("dbarray.putcheck", 4000), SIZE("dbarray.reserve", 4194304),
    ROW("dbjournal.bufsize", 16384, 4096, INT_MAX, 1, 1024), SIZE("dbjournal.wordsize", 4096),
    COUNT("dbopen.cache", 96), COUNT("dbopen.cache.wide", 192), LEVEL("dbopen.freepct", 0, 99),
    TIME("dbopen.mismatch.delay", 300), SWITCH("dbopen.nofsync", 0),
    ROW("dbopen.pagesize", 8192, 8192, 65536, 8192, 1024), COUNT("dbopen.retry", 10),
    SWITCH("diff.binary.rcs", 0), ROW("diff.slimit1", 10000000, 10000, INT_MAX, 1, 1000),
    ROW("diff.slimit2", 100000000, 10000, INT_MAX, 1, 1000),
    ROW("diff.sthresh", 50000, 1000, INT_MAX, 1, 1000), SIZE("dm.annotate.maxsize", 10485760),
    COUNT("dm.batch.domains", 0), COUNT("dm.changes.thresh1", 50000),
    COUNT("dm.changes.thresh2", 1000000), SWITCH("dm.copy.movewarn", 0),
    TIME("dm.domain.accessupdate", 300), TIME("dm.domain.accessforce", 3600),
    COUNT("dm.flushforce", 1000), COUNT("dm.flushtry", 100), SIZE("dm.fstat.maxcontent", 4194304),
    SIZE("dm.grep.maxlinelength", 4096), COUNT("dm.grep.maxrevs", 10000),
    COUNT("dm.grep.maxcontext", 1024), LEVEL("dm.integ.engine", 3, 3),
    COUNT("dm.integ.maxact", 100000), COUNT("dm.integ.tweaks", 0), COUNT("dm.isalive", 50000),
    LEVEL("dm.keys.hide", 0, 2), ROW("dm.maxkey", 1024, 64, 4096, 1, 1024),
    LEVEL("dm.password.minlength", 8, 1024), SWITCH("dm.protects.allow.admin", 0),
    SWITCH("dm.protects.hide", 0), SWITCH("dm.proxy.protects", 1), SWITCH("dm.quick.clients", 1),
    SWITCH("dm.quick.domains", 1), SWITCH("dm.quick.have", 1), SWITCH("dm.quick.integ", 1),
    SWITCH("dm.quick.resolve", 1), SWITCH("dm.quick.rev", 1), SWITCH("dm.quick.working", 1),
    SWITCH("dm.resolve.attrib", 1), COUNT("dm.revcx.thresh1", 4000),
    COUNT("dm.revcx.thresh2", 1000), SWITCH("dm.rotatelogwithjnl", 1),
    TIME("dm.shelve.accessupdate", 300), COUNT("dm.shelve.maxfiles", 10000000),
    SIZE("dm.shelve.maxsize", 0), SWITCH("dm.shelve.promote", 0),
    LEVEL("dm.status.matchlines", 80, 100), COUNT("dm.status.matchsize", 10),
    TIME("dm.user.accessupdate", 300), TIME("dm.user.accessforce", 3600),
    SWITCH("dm.user.insecurelogin", 0), COUNT("dm.user.loginattempts", 3),
    LEVEL("dm.user.noautocreate", 0, 2), SWITCH("dm.user.resetpassword", 0),
    ROW("filesys.binaryscan", 65536, 0, INT_MAX, 1, 1024),
    ROW("filesys.bufsize", 4096, 4096, 10485760, 1, 1024), ROW("filesys.cachehint", 0, 0, 1, 1, 1),
    ROW("filesys.detectunicode", 1, 0, 1, 1, 1), ROW("filesys.lockdelay", 300, 1, INT_MAX, 1, 1),
    ROW("filesys.locktry", 100, 1, INT_MAX, 1, 1), ROW("filesys.maketmp", 10, 1, INT_MAX, 1, 1000),
    ROW("filesys.maxmap", 1073741824, 0, INT_MAX, 1, 1024),
    ROW("filesys.maxsymlink", 1024, 1, INT_MAX, 1, 1024),
    ROW("filesys.maxtmp", 1000000, 1, INT_MAX, 1, 1000), SIZE("filesys.extendlowmark", 32768),
    LEVEL("filesys.windows.lfn", 1, 10), ROW("filesys.client.nullsync", 0, 0, 1, 1, 1),
    SWITCH("index.domain.owner", 0), SWITCH("lbr.autocompress", 0),
    ROW("lbr.bufsize", 4096, 1, INT_MAX, 1, 1024), COUNT("lbr.fabricate", 0),
    ROW("lbr.proxy.case", 1, 1, 3, 1, 1), SWITCH("lbr.rcs.existcheck", 1),
    SIZE("lbr.rcs.maxlen", 0), COUNT("lbr.retry.max", 50), TIME("lbr.stat.interval", 0),
    SWITCH("lbr.verify.in", 1), ROW("lbr.verify.out", 1, 0, 1, 1, 1),
    SWITCH("lbr.verify.script.out", 1), SWITCH("log.originhost", 1),
    ROW("map.joinmax1", 10000, 1, 200000, 1, 1000),
    ROW("map.joinmax2", 1000000, 1, INT_MAX, 1, 1000), ROW("map.maxwild", 10, 1, 10, 1, 1),
    ROW("net.bufsize", 4096, 1, INT_MAX, 1, 1024), ROW("net.keepalive.disable", 0, 0, 1, 1, 1000),
    ROW("net.keepalive.idle", 0, 0, INT_MAX, 1, 1000),
    ROW("net.keepalive.interval", 0, 0, INT_MAX, 1, 1000),
    ROW("net.keepalive.count", 0, 0, INT_MAX, 1, 1000), COUNT("net.maxfaultpub", 100),
    ROW("net.maxwait", 0, 0, INT_MAX, 1, 1024), LEVEL("net.parallel.max", 0, 100),
    LEVEL("net.parallel.threads", 0, 100), COUNT("net.parallel.batch", 0),
    SIZE("net.parallel.batchsize", 0), COUNT("net.parallel.min", 0),
    SIZE("net.parallel.minsize", 0), LEVEL("net.parallel.submit.threads", 0, 100),
    COUNT("net.parallel.submit.batch", 0), COUNT("net.parallel.submit.min", 0),
    ROW("net.rcvbufsize", 32768, 1, INT_MAX, 1, 1024), SWITCH("net.reuseport", 0),
    ROW("net.rfc3484", 0, 0, 1, 1, 1), ROW("net.tcpsize", 524288, 1024, 268435456, 1024, 1024),
    ROW("net.backlog", 128, 1, 65536, 1, 1024), SIZE("net.x3.minsize", 0),
    SWITCH("proxy.deliver.fix", 1), TIME("proxy.monitor.interval", 10),
    LEVEL("proxy.monitor.level", 0, 3), COUNT("rcs.maxinsert", 1000000000),
    SWITCH("rcs.nofsync", 0), SWITCH("rpc.durablewait", 0),
    ROW("rpc.himark", 2000, 2000, INT_MAX, 1, 1024), ROW("rpc.lowmark", 700, 700, INT_MAX, 1, 1024),
    SWITCH("rpc.ipaddr.mismatch", 0), LEVEL("rpl.checksum.auto", 0, 3),
    LEVEL("rpl.checksum.change", 0, 3), LEVEL("rpl.checksum.table", 0, 2),
    LEVEL("rpl.compress", 0, 4), SWITCH("rpl.counter.hook", 1),
    SIZE("rpl.jnl.batch.size", 104857600), TIME("rpl.jnlwait.adjust", 25),
    TIME("rpl.jnlwait.interval", 50), TIME("rpl.jnlwait.max", 1000),
    COUNT("rpl.awaitjnl.count", 100), TIME("rpl.awaitjnl.interval", 50),
    ROW("rpl.journal.ack", 1, 1, 100, 1, 1), LEVEL("rpl.journal.ack.min", 0, 100),
    SWITCH("rpl.labels.global", 0), SWITCH("rpl.replay.userrp", 0), SWITCH("rpl.verify.cache", 0),
    SWITCH("run.move.allow", 1), SWITCH("run.obliterate.allow", 1), SWITCH("run.prune.allow", 0),
    SWITCH("run.unzip.user.allow", 0), SWITCH("run.users.authorize", 0),
    LEVEL("server.commandlimits", 0, 2), SWITCH("server.filecharset", 0),
    SWITCH("server.locks.archive", 1), SWITCH("server.locks.sync", 0),
    LEVEL("server.allowfetch", 0, 3), LEVEL("server.allowpush", 0, 3),
    SWITCH("server.allowremotelocking", 0), LEVEL("server.allowrewrite", 0, 2),
    SWITCH("server.global.client.views", 0), COUNT("server.maxcommands", 0),
    SWITCH("filetype.bypasslock", 0), SIZE("filetype.maxtextsize", 10485760),
    COUNT("spec.hashbuckets", 99), SWITCH("spec.custom", 0),
    ROW("streamview.dots.low", 0, 0, 1, 1, 1), SWITCH("streamview.sort.remap", 0),
    LEVEL("submit.forcenoretransfer", 0, 2), SWITCH("submit.noretransfer", 0),
    SWITCH("submit.unlocklocked", 0), SIZE("sys.memory.poolfree", 0),
    SIZE("sys.memory.procfree", 0), SIZE("sys.memory.poolgrowinc", 0),
    SIZE("sys.memory.procgrowinc", 0), COUNT("sys.memory.subpools", 0), SIZE("sys.memory.limit", 0),
    SIZE("cmd.memory.poolfree", 0), SIZE("cmd.memory.procfree", 0), SIZE("cmd.memory.limit", 0),
    SIZE("cmd.memory.flushpool", 0), SWITCH("cmd.memory.listpools", 0),
    SWITCH("cmd.memory.chkpt", 0), SIZE("sys.memory.stacksize", 0), COUNT("sys.rename.max", 10),
    TIME("sys.rename.wait", 1000), SWITCH("rpl.forward.all", 0), SWITCH("rpl.forward.login", 0),
    TIME("rpl.pull.position", 0), TIME("rpl.pull.reload", 60000),
    ROW("ssl.secondary.suite", 0, 0, 1, 1, 1), ROW("ssl.client.timeout", 30, 1, INT_MAX, 1, 1),
    SWITCH("triggers.io", 0), SWITCH("istat.mimic.ichanges", 0), SWITCH("info.p4auth.usercheck", 1),
    SWITCH("auth.autologinprompt", 1),

    { nullptr, 0, 0, 0, 0, 0, 0, 0 }
};

// If a row is added without a matching index in tunable.h, or an index without a row, this fails
// to compile. Without it, readers that index by constant would silently read the wrong row.
static_assert(sizeof(P4Tunable::list) / sizeof(P4Tunable::list[0]) == P4TUNE_LAST + 1,
    "one row per tunable index, plus the closing row");

// Saturating helpers: a value never wraps, it stops at the int limits.
static long long Saturate(long long v)
{
    // Clamps a 64-bit value into int range, so an oversized result stays at the limit instead of
    // being truncated by the later cast to int.
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return v;
}

static long long MulSat(long long v, long long f)
{
    // |v| <= 2^31 and |f| <= 2^31 here, so the product fits in 64 bits.
    return Saturate(v * f);
}

// Takes a list such as "db=3,net.bufsize=8k" of comma-separated name or name=value entries.
// Entries with an unknown or empty name, such as the gap in ",,", are skipped without error.
void P4Tunable::Set(const char *set)
{
    const char *p = set;
    while (*p) {
        const char *end = strchr(p, ',');
        if (!end) end = p + strlen(p);
        // The search for '=' is bounded by this entry's end, so an '=' that belongs to a later
        // entry is never taken as this one's value.
        const char *eq = (const char *)memchr(p, '=', end - p);
        const char *nameEnd = eq ? eq : end;
        size_t nameLen = nameEnd - p;

        int row = -1;
        if (nameLen) {
            for (int i = 0; list[i].name; ++i) {
                // Comparing the lengths as well as the bytes keeps "db" from matching the front of
                // a longer name such as "dbarray.reserve".
                if (strlen(list[i].name) == nameLen && !memcmp(list[i].name, p, nameLen)) {
                    row = i;
                    break;
                }
            }
        }

        if (row >= 0) {
            tunable &t = list[row];
            // A name given without "=" leaves v at 0, which is then clamped. So "db" alone sets
            // the db level to 0, and "dbjournal.bufsize" alone sets 4096.
            long long v = 0;
            if (eq) {
                const char *q = eq + 1;
                bool neg = q < end && *q == '-';
                if (neg) ++q;
                // Accumulate in 64 bits, stopping at the 32-bit limit.
                for (; q < end && *q >= '0' && *q <= '9'; ++q) {
                    v = v * 10 + (*q - '0');
                    // Capping at INT_MAX+1 rather than INT_MAX lets "-2147483648" negate to
                    // exactly INT_MIN. A positive value that large is brought back down to INT_MAX
                    // by Saturate.
                    if (v > (long long)INT_MAX + 1) v = (long long)INT_MAX + 1;
                }
                if (neg) v = -v;
                v = Saturate(v);
                if (q < end && (*q == 'k' || *q == 'K')) {
                    // The factor comes from the row itself: "dbjournal.bufsize=16k" gives 16*1024
                    // = 16384, while "db.isalive=10k" gives 10*1000 = 10000.
                    v = MulSat(v, t.k);
                    ++q;
                }
                // An 'm' multiplies by the row's factor twice, so on a 1024 row "2m" gives
                // 2*1024*1024 = 2097152, with saturation at each step.
                if (q < end && (*q == 'm' || *q == 'M')) v = MulSat(MulSat(v, t.k), t.k);
            }
            // Clamping comes before the rounding below, so the rounding starts from a value inside
            // the range.
            if (v < t.minVal) v = t.minVal;
            if (v > t.maxVal) v = t.maxVal;
            if (t.modVal > 1) {
                // Rounds up to a multiple of modVal with a mask, which gives the right answer only
                // for power-of-two multiples. Every row here with a multiple above 1 uses 8192 or
                // 1024. Example: dbopen.pagesize=10000 gives (10000+8191) & -8192 = 18191 & -8192
                // = 16384.
                v = (v + t.modVal - 1) & -(long long)t.modVal;
                // Rounding up past the maximum rounds down instead.
                if (v > t.maxVal) v = (long long)t.maxVal & -(long long)t.modVal;
            }
            // The default is saved only on the first Set, so after repeated Sets Unset still
            // restores the table's default and not an earlier setting.
            if (!t.isSet) t.original = t.value;
            t.value = (int)v;
            t.isSet = 1;
            // Called on every accepted entry, but only the first call has any effect.
            Unbuffer();
        }

        // Skips past the comma, or stays on the closing NUL so the loop ends.
        p = *end ? end + 1 : end;
    }
}

// Restores the saved default for the named row. A name that is unknown or was never set changes
// nothing, and the isSet test keeps the still-zero original from overwriting the default.
void P4Tunable::Unset(const char *name)
{
    for (int i = 0; list[i].name; ++i) {
        if (list[i].isSet && !strcmp(list[i].name, name)) {
            list[i].isSet = 0;
            list[i].value = list[i].original;
        }
    }
}

// Puts every set row back to the default captured on its first Set and clears its flag.
void P4Tunable::UnsetAll()
{
    for (int i = 0; list[i].name; ++i) {
        if (list[i].isSet) {
            list[i].isSet = 0;
            list[i].value = list[i].original;
        }
    }
}

// Finds a row by exact name with a linear scan, returning -1 when no row matches.
int P4Tunable::GetIndex(const char *name) const
{
    for (int i = 0; list[i].name; ++i)
        if (!strcmp(list[i].name, name)) return i;
    return -1;
}

// An unknown name reads as 0. A known debug row that was never set reads as its default of -1.
int P4Tunable::GetLevel(const char *name) const
{
    int i = GetIndex(name);
    return i < 0 ? 0 : list[i].value;
}

// Reports 1 only for a known row that has been changed by Set since its last Unset or UnsetAll.
int P4Tunable::IsSet(const char *name) const
{
    int i = GetIndex(name);
    return i < 0 ? 0 : list[i].isSet;
}

int P4Tunable::IsKnown(const char *name) const { return GetIndex(name) >= 0; }

// Checks text as a value for Set: an optional '-', digits with a magnitude of at most INT_MAX, and
// at most one k or m suffix. The check always uses a factor of 1024, whatever the row's own factor
// is.
int P4Tunable::IsNumeric(const char *text)
{
    const char *p = text;
    if (*p == '-')
        ++p;
    else if (!(*p >= '0' && *p <= '9'))
        return 0;

    long long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        if (v > INT_MAX) return 0;
    }
    // Digits alone, such as "2147483647", are accepted. "-2147483648" was already rejected,
    // because its magnitude exceeds INT_MAX.
    if (!*p) return 1;
    // "12kb" is rejected here. A single unknown suffix such as "12x" falls through the switch and
    // is rejected as well.
    if (p[1]) return 0;  // a suffix must be the last character
    switch (*p) {
    case 'k':
    // "2097150k" is accepted, and "2097151k" is rejected by the first test.
    case 'K': return v <= 2097150 && v * 1024 <= INT_MAX;
    case 'm':
    // "2047m" is accepted, since 2047*1048576 = 2146435072 is within INT_MAX, while "2048m" is
    // rejected.
    case 'M': return v <= 2047 && v * 1048576 <= INT_MAX;
    }
    return 0;
}

// Once a level or tunable is set, debug lines must appear at once and in
// order with everything else written to the debug channel.  That channel is
// standard error; standard output keeps its buffering (it carries the host
// protocol, which flushes after every line itself).
void P4Tunable::Unbuffer()
{
    // The static flag makes the change happen once per process, however many settings follow.
    static bool done = false;
    if (done) return;
    done = true;
    // Output already buffered on stderr is written out before buffering is switched off, so it
    // keeps its place ahead of later debug lines.
    fflush(stderr);
    setvbuf(stderr, nullptr, _IONBF, 0);
}
