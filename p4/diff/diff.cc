// The diff driver and its output forms.

#include "p4/diff/diff.h"

#include <errno.h>
#include <limits.h>
#include <stdarg.h>
#include <string.h>

namespace {

const char kNoNewline[] = "\n\\ No newline at end of file\n";

}  // namespace

void DiffFlags::Init(const char *text)
{
    type = Normal;
    sequence = Line;
    grid = Optimal;
    contextCount = 0;
    if (!text) return;

    bool digits = false;
    for (const char *p = text; *p; ++p) {
        switch (*p) {
        case 'c':
        case 'C': type = Context; break;
        case 'u':
        case 'U': type = Unified; break;
        case 'n': type = Rcs; break;
        case 's': type = Summary; break;
        case 'h':
        case 'H':
            type = HTML;
            sequence = Word;
            break;
        case 'v':
            type = HTML;
            sequence = WClass;
            break;
        case 'l': sequence = DashL; break;
        case 'b': sequence = DashB; break;
        case 'w': sequence = DashW; break;
        case 'g':
        case 'G': grid = Guarded; break;
        case 't':
        case 'T': grid = TwoWay; break;
        default:
            if (*p >= '0' && *p <= '9') {
                digits = true;
                // Saturates rather than wrapping on a long run of digits.
                long long n = (long long)contextCount * 10 + (*p - '0');
                contextCount = n > INT_MAX / 4 ? INT_MAX / 4 : (int)n;
            }
            break;
        }
    }
    if (!digits) contextCount = -1;
}

// Writes to the output stream and remembers the first failure; after it
// nothing more is written.
class Diff::Writer {
public:
    explicit Writer(Diff &d) : d(d) {}

    bool Ok() const { return d.out && !d.writeErrno; }

    void Put(const char *s, size_t n)
    {
        if (!Ok() || !n) return;
        if (fwrite(s, 1, n, d.out) != n) Fail();
    }
    void Put(const char *s) { Put(s, strlen(s)); }

    void Printf(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        char buf[128];
        va_list ap;
        va_start(ap, fmt);
        int n = vsnprintf(buf, sizeof(buf), fmt, ap);
        va_end(ap);
        if (n > 0) Put(buf, (size_t)n < sizeof(buf) ? (size_t)n : sizeof(buf) - 1);
    }

    void NewLine() { Put(d.newLines); }

    // Units [l, m) of sp, each after the prefix.  With `marker`, a last
    // unit without a line feed is followed by the no-newline line, so the
    // next output line never runs into it.
    void Walk(::Sequence *sp, LineNo l, LineNo m, const char *prefix, bool marker)
    {
        if (l >= m || !Ok()) return;
        size_t plen = strlen(prefix);
        sp->SeekLine(l);
        bool nl = true;
        for (; l < m && Ok(); ++l) {
            Put(prefix, plen);
            nl = sp->Dump(d.out, l, l + 1, d.lineType);
            if (ferror(d.out)) Fail();
        }
        if (!nl && marker) Put(kNoNewline);
    }

private:
    void Fail()
    {
        if (!d.writeErrno) d.writeErrno = errno ? errno : EIO;
    }

    Diff &d;
};

Diff::Diff()
    : spx(0),
      spy(0),
      out(0),
      diff(0),
      flags(0),
      closeOut(0),
      lineType(LineTypeRaw),
      newLines("\n"),
      fastMaxD(0),
      chunkCnt(0),
      writeErrno(0)
{
}

Diff::~Diff()
{
    delete diff;
    delete spx;
    delete spy;
    if (closeOut && out) fclose(out);
}

void Diff::SetInput(FileSys *fx, FileSys *fy, const DiffFlags &f, Error *e)
{
    flags = &f;
    spx = new ::Sequence(fx, f, e);
    if (e->Test()) return;
    spy = new ::Sequence(fy, f, e);
    if (e->Test()) return;
    diff = new DiffAnalyze(spx, spy, fastMaxD);
}

void Diff::SetOutput(const char *path, Error *e)
{
    if (closeOut && out) fclose(out);
    closeOut = 0;
    out = fopen(path, "wb");
    if (!out) {
        e->Sys("write", path);
        return;
    }
    closeOut = 1;
}

void Diff::SetOutput(FILE *f)
{
    if (closeOut && out) fclose(out);
    closeOut = 0;
    out = f;
    lineType = LineTypeRaw;
    newLines = "\n";
}

void Diff::CloseOutput(Error *e)
{
    int err = writeErrno;
    if (out) {
        errno = 0;
        if (fflush(out) != 0 && !err) err = errno ? errno : EIO;
        if (ferror(out) && !err) err = EIO;
        if (closeOut) {
            errno = 0;
            if (fclose(out) != 0 && !err) err = errno ? errno : EIO;
            out = 0;
            closeOut = 0;
        }
    }
    writeErrno = 0;
    if (err && !e->Test()) {
        errno = err;
        e->Sys("write", "diff");
    }
}

void Diff::DiffWithFlags(const DiffFlags &f)
{
    switch (f.type) {
    case DiffFlags::Normal: DiffNorm(); break;
    case DiffFlags::Context: DiffContext(f.contextCount); break;
    case DiffFlags::Unified: DiffUnified(f.contextCount); break;
    case DiffFlags::Rcs: DiffRcs(); break;
    case DiffFlags::HTML: DiffHTML(); break;
    case DiffFlags::Summary: DiffSummary(); break;
    default: break;
    }
}

void Diff::DiffNorm()
{
    if (!diff) return;
    Writer w(*this);
    for (Snake *s = diff->GetSnake(); s && s->next && w.Ok(); s = s->next) {
        Snake *t = s->next;
        bool del = s->u < t->x, add = s->v < t->y;
        if (!del && !add) continue;
        char kind = del && add ? 'c' : del ? 'd' : 'a';

        w.Printf("%d", kind == 'a' ? s->u : s->u + 1);
        if (t->x - s->u > 1) w.Printf(",%d", t->x);
        w.Printf("%c%d", kind, kind == 'd' ? s->v : s->v + 1);
        if (t->y - s->v > 1) w.Printf(",%d", t->y);
        w.NewLine();

        w.Walk(spx, s->u, t->x, "< ", true);
        if (kind == 'c') {
            w.Put("---");
            w.NewLine();
        }
        w.Walk(spy, s->v, t->y, "> ", true);
    }
}

// One hunk of the context and unified forms: the changes after snake s up
// to snake e, and the ranges they show with their context.
struct Diff::Hunk {
    Snake *s;
    Snake *e;
    LineNo sx, ex, sy, ey;
    bool removes, adds;
};

namespace {

using Hunk = Diff::Hunk;

// The hunk that starts after snake s; false when none is left.
bool NextHunk(Snake *s, LineNo ctx, LineNo na, LineNo nb, Hunk &h)
{
    for (; s && s->next; s = s->next) {
        Snake *e = s->next;
        while (e->next && (long long)(e->u - e->x) <= 2LL * ctx) e = e->next;
        h = { s, e, 0, 0, 0, 0, false, false };
        for (Snake *p = s; p != e; p = p->next) {
            h.removes |= p->u < p->next->x;
            h.adds |= p->v < p->next->y;
        }
        if (!h.removes && !h.adds) {
            s = e;  // no change in it (only at the very end)
            if (!s->next) return false;
            continue;
        }
        h.sx = s->u > ctx ? s->u - ctx : 0;
        h.sy = s->v > ctx ? s->v - ctx : 0;
        h.ex = (long long)e->x + ctx < na ? e->x + ctx : na;
        h.ey = (long long)e->y + ctx < nb ? e->y + ctx : nb;
        return true;
    }
    return false;
}

// Runs fn over every hunk of the list with c units of context (3 when c
// is negative), while the output takes writes.
template <class W, class Fn>
void EachHunk(DiffAnalyze *diff, W &w, int c, LineNo na, LineNo nb, Fn fn)
{
    LineNo ctx = c < 0 ? 3 : c;
    Hunk h;
    for (Snake *s = diff->GetSnake(); w.Ok() && NextHunk(s, ctx, na, nb, h); s = h.e) fn(h);
}

}  // namespace

// One file's section of a context hunk: its changed units ("!" when the
// change also has units on the other side) between context units.
void Diff::ContextSide(Writer &w, const Hunk &h, bool first)
{
    ::Sequence *sp = first ? spx : spy;
    LineNo pos = first ? h.sx : h.sy;
    for (Snake *p = h.s; p != h.e; p = p->next) {
        Snake *q = p->next;
        LineNo from = first ? p->u : p->v, to = first ? q->x : q->y;
        bool other = first ? p->v < q->y : p->u < q->x;
        if (from >= to) continue;
        w.Walk(sp, pos, from, "  ", true);
        w.Walk(sp, from, to, other ? "! " : first ? "- " : "+ ", true);
        pos = to;
    }
    w.Walk(sp, pos, first ? h.ex : h.ey, "  ", true);
}

void Diff::DiffContext(int c)
{
    if (!diff) return;
    Writer w(*this);
    EachHunk(diff, w, c, spx->Lines(), spy->Lines(), [&](const Hunk &h) {
        w.Put("***************");
        w.NewLine();
        w.Printf("*** %d,%d ****", h.sx + 1, h.ex);
        w.NewLine();
        if (h.removes) ContextSide(w, h, true);
        w.Printf("--- %d,%d ----", h.sy + 1, h.ey);
        w.NewLine();
        if (h.adds) ContextSide(w, h, false);
    });
}

void Diff::DiffUnified(int c)
{
    if (!diff) return;
    Writer w(*this);
    EachHunk(diff, w, c, spx->Lines(), spy->Lines(), [&](const Hunk &h) {
        // An empty range names the unit after which it applies (as patch
        // reads it), not the one after that.
        LineNo a = h.ex - h.sx, b = h.ey - h.sy;
        w.Printf("@@ -%d,%d +%d,%d @@", a ? h.sx + 1 : h.sx, a, b ? h.sy + 1 : h.sy, b);
        w.NewLine();
        LineNo pos = h.sx;
        for (Snake *p = h.s; p != h.e; p = p->next) {
            Snake *q = p->next;
            w.Walk(spx, pos, p->u, " ", true);
            w.Walk(spx, p->u, q->x, "-", true);
            w.Walk(spy, p->v, q->y, "+", true);
            pos = q->x;
        }
        w.Walk(spx, pos, h.ex, " ", true);
    });
}

void Diff::DiffRcs()
{
    if (!diff) return;
    Writer w(*this);
    for (Snake *s = diff->GetSnake(); s && s->next && w.Ok(); s = s->next) {
        Snake *t = s->next;
        if (s->u < t->x) {
            w.Printf("d%d %d", s->u + 1, t->x - s->u);
            w.NewLine();
            ++chunkCnt;
        }
        if (s->v < t->y) {
            w.Printf("a%d %d", t->x, t->y - s->v);
            w.NewLine();
            ++chunkCnt;
            w.Walk(spy, s->v, t->y, "", false);
        }
    }
}

void Diff::DiffHTML()
{
    if (!diff) return;
    Writer w(*this);
    Snake *s = diff->GetSnake();
    for (; s && s->next && w.Ok(); s = s->next) {
        Snake *t = s->next;
        w.Walk(spx, s->x, s->u, "", false);
        w.Put("<font color=red>");
        w.Walk(spx, s->u, t->x, "", false);
        w.Put("</font><font color=blue>");
        w.Walk(spy, s->v, t->y, "", false);
        w.Put("</font>");
    }
    // The common units after the last change belong to the text too.
    if (s) w.Walk(spx, s->x, s->u, "", false);
}

void Diff::DiffSummary()
{
    if (!diff) return;
    int addChunks = 0, addLines = 0, delChunks = 0, delLines = 0;
    int chgChunks = 0, chgDel = 0, chgAdd = 0;
    for (Snake *s = diff->GetSnake(); s && s->next; s = s->next) {
        Snake *t = s->next;
        int d = t->x - s->u, a = t->y - s->v;
        if (d && a) {
            ++chgChunks;
            chgDel += d;
            chgAdd += a;
        } else if (d) {
            ++delChunks;
            delLines += d;
        } else if (a) {
            ++addChunks;
            addLines += a;
        }
    }
    Writer w(*this);
    w.Printf("add %d chunks %d lines\n", addChunks, addLines);
    w.Printf("deleted %d chunks %d lines\n", delChunks, delLines);
    w.Printf("changed %d chunks %d / %d lines\n", chgChunks, chgDel, chgAdd);
}

void Diff::DiffUnifiedDeleteFile(FileSys *f, Error *e)
{
    // Judged by its own reading only: an earlier failure in e (the other
    // file could not be read) stays there.
    Error own;
    StrBuf body, piece, whole;
    int count = 0;
    bool partial = false;
    for (;;) {
        int r = f->ReadLine(&piece, &own);
        if (own.Test()) break;
        if (r == 0) break;
        // Long lines come in pieces; a line is whole at its line end.
        whole.Append(&piece);
        if (r < 0) {
            partial = true;
            continue;
        }
        body.Append("-");
        body.Append(&whole);
        body.Append("\n");
        whole.Clear();
        partial = false;
        ++count;
    }
    if (own.Test()) {
        e->Merge(own);
        return;
    }
    if (partial) {
        // The last line has no line end.
        body.Append("-");
        body.Append(&whole);
        body.Append(kNoNewline);
        ++count;
    }
    if (!count) return;

    Writer w(*this);
    w.Printf("@@ -1,%d +0,0 @@\n", count);
    w.Put(body.Text(), body.Length());
}
