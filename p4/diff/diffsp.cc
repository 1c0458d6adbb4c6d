// Input sequences: the unit table and the six unit readers.

#include "p4/diff/diffsp.h"

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>

#include "p4/diff/diff.h"

namespace {

inline HashVal Step(HashVal h, int c) { return h * 293 + (unsigned char)c; }
inline bool Blank(int c) { return c == ' ' || c == '\t'; }
inline bool EndOfLine(int c) { return c == '\r' || c == '\n'; }

// Lines: every byte hashed, a unit ends after each LF.
class LineReader : public Sequencer {
public:
    using Sequencer::Sequencer;

    int Equal(LineNo a, Sequence *B, LineNo b) override
    {
        offL_t len = A->Length(a);
        if (len != B->Length(b)) return 0;
        A->SeekLine(a);
        B->SeekLine(b);
        return src->Memcmp(B->File(), len) == 0;
    }

    void Load(Error *e) override
    {
        SplitAfter(e, [](int c) { return c == '\n'; });
    }

protected:
    // Every byte hashed; a unit ends after each byte that `ends` picks.
    template <class Ends>
    void SplitAfter(Error *e, Ends ends)
    {
        HashVal h = 0;
        bool open = false;
        offL_t n;
        while ((n = src->InMem()) > 0) {
            for (offL_t i = 0; i < n; ++i) {
                int c = src->Get();
                h = Step(h, c);
                open = true;
                if (ends(c)) {
                    A->StoreLine(h, e);
                    if (e->Test()) return;
                    h = 0;
                    open = false;
                }
            }
        }
        if (open) A->StoreLine(h, e);
    }
};

// Words: a unit ends after each white-space byte.
class WordReader : public LineReader {
public:
    using LineReader::LineReader;

    void Load(Error *e) override
    {
        SplitAfter(e, [](int c) { return isspace(c) != 0; });
    }
};

// Character-class tokens: runs of one class; an LF is a unit by itself
// unless it ends a run of CRs.
class WClassReader : public LineReader {
public:
    using LineReader::LineReader;

    enum { None = 0, Cr = 1, Word = 2, Space = 3, Punct = 4, Lf = 5 };

    static int Class(int c)
    {
        if (c == '\r') return Cr;
        if (c == '\n') return Lf;
        if (c >= 0x80 || isalnum(c)) return Word;
        if (isspace(c)) return Space;
        return Punct;
    }

    void Load(Error *e) override
    {
        HashVal h = 0;
        int cur = None;
        while (src->InMem() > 0) {
            int c = src->Char();
            int k = Class(c);
            if (cur != None && k != cur && !(k == Lf && cur == Cr)) {
                A->StoreLine(h, e);
                if (e->Test()) return;
                h = 0;
                cur = None;
            }
            src->Next();
            h = Step(h, c);
            cur = k;
            if (k == Lf) {
                A->StoreLine(h, e);
                if (e->Test()) return;
                h = 0;
                cur = None;
            }
        }
        if (cur != None) A->StoreLine(h, e);
    }
};

// Reads the bytes of one unit as the tolerant readers compare them.
class UnitCursor {
public:
    // How the bytes are normalised.
    enum Mode { Blanks, NoBlanks };

    UnitCursor(Sequence *s, LineNo l, Mode m) : r(s->File()), left(s->Length(l)), mode(m)
    {
        s->SeekLine(l);
    }

    // The next normalised byte, -1 at the end.  Blanks: an inner run of
    // spaces and tabs reads as one space; trailing blanks and the line
    // end read as nothing.  NoBlanks: spaces, tabs, CR and LF read as
    // nothing.
    int Next()
    {
        if (pending >= 0) {
            int c = pending;
            pending = -1;
            return c;
        }
        bool blank = false;
        while (left > 0 && r->InMem() > 0) {
            int c = r->Get();
            --left;
            if (Blank(c)) {
                blank = true;
                continue;
            }
            if (EndOfLine(c)) {
                if (mode == NoBlanks) continue;
                left = 0;
                return -1;
            }
            if (blank && mode == Blanks) {
                pending = c;
                return ' ';
            }
            return c;
        }
        return -1;
    }

private:
    ReadFile *r;
    offL_t left;
    Mode mode;
    int pending = -1;
};

int EqualNormalised(Sequence *A, LineNo a, Sequence *B, LineNo b, UnitCursor::Mode m)
{
    UnitCursor ca(A, a, m);
    UnitCursor cb(B, b, m);
    for (;;) {
        int x = ca.Next();
        int y = cb.Next();
        if (x != y) return 0;
        if (x < 0) return 1;
    }
}

// Lines ending at LF, CR or CR LF; the line end hashes as one LF.
class DifflReader : public Sequencer {
public:
    using Sequencer::Sequencer;

    // The bytes the line end takes: 0, 1 (LF or CR) or 2 (CR LF).
    static int Terminator(Sequence *s, LineNo l)
    {
        offL_t len = s->Length(l);
        if (len == 0) return 0;
        offL_t back = len < 2 ? len : 2;
        ReadFile *r = s->File();
        r->Seek(s->Off(l) + len - back);
        char t[2] = { 0, 0 };
        if (r->Memcpy(t, back) != back) return 0;
        if (back == 2 && t[0] == '\r' && t[1] == '\n') return 2;
        return EndOfLine(t[back - 1]) ? 1 : 0;
    }

    // The bodies (the bytes before the line ends) are equal, and the line
    // ends are alike: LF, CR and CR LF all match each other, and a last
    // line without an end matches LF or CR but not CR LF.
    int Equal(LineNo a, Sequence *B, LineNo b) override
    {
        int ta = Terminator(A, a);
        int tb = Terminator(B, b);
        offL_t body = A->Length(a) - ta;
        if (body != B->Length(b) - tb) return 0;
        if ((ta == 0 && tb == 2) || (ta == 2 && tb == 0)) return 0;
        A->SeekLine(a);
        B->SeekLine(b);
        return src->Memcmp(B->File(), body) == 0;
    }

    void Load(Error *e) override { LoadLines(e, Hash); }

protected:
    enum Mode { Hash, HashBlanks, HashNoBlanks };

    void LoadLines(Error *e, Mode mode)
    {
        HashVal h = 0;
        bool open = false;
        bool blank = false;
        while (src->InMem() > 0) {
            int c = src->Get();
            if (EndOfLine(c)) {
                if (c == '\r' && src->InMem() > 0 && src->Char() == '\n') src->Next();
                if (mode == Hash) h = Step(h, '\n');
                A->StoreLine(h, e);
                if (e->Test()) return;
                h = 0;
                open = blank = false;
                continue;
            }
            open = true;
            if (mode != Hash && Blank(c)) {
                blank = true;
                continue;
            }
            if (blank && mode == HashBlanks) h = Step(h, ' ');
            blank = false;
            h = Step(h, c);
        }
        if (open) {
            if (mode == Hash) h = Step(h, '\n');
            A->StoreLine(h, e);
        }
    }
};

// Lines compared with any run of blanks as one blank, trailing blanks and
// the line end ignored.
class DiffbReader : public DifflReader {
public:
    using DifflReader::DifflReader;
    int Equal(LineNo a, Sequence *B, LineNo b) override
    {
        return EqualNormalised(A, a, B, b, UnitCursor::Blanks);
    }
    void Load(Error *e) override { LoadLines(e, HashBlanks); }
};

// Lines compared without any blanks or line end.
class DiffwReader : public DiffbReader {
public:
    using DiffbReader::DiffbReader;
    int Equal(LineNo a, Sequence *B, LineNo b) override
    {
        return EqualNormalised(A, a, B, b, UnitCursor::NoBlanks);
    }
    void Load(Error *e) override { LoadLines(e, HashNoBlanks); }
};

}  // namespace

Sequence::Sequence(FileSys *f, const DiffFlags &flags, Error *e)
    : line(0), lineCount(0), lineMax(0), reallocCount(0), sequencer(0), readfile(new ReadFile)
{
    switch (flags.sequence) {
    case DiffFlags::Word: sequencer = new WordReader(this, readfile); break;
    case DiffFlags::WClass: sequencer = new WClassReader(this, readfile); break;
    case DiffFlags::DashL: sequencer = new DifflReader(this, readfile); break;
    case DiffFlags::DashB: sequencer = new DiffbReader(this, readfile); break;
    case DiffFlags::DashW: sequencer = new DiffwReader(this, readfile); break;
    default: sequencer = new LineReader(this, readfile); break;
    }

    readfile->Open(f, e);
    if (e->Test()) return;
    GrowLineBuf(e);
    if (e->Test()) return;
    line[0].offset = 0;
    sequencer->Load(e);
}

Sequence::~Sequence()
{
    delete sequencer;
    readfile->Close();
    delete readfile;
    free(line);
}

void Sequence::StoreLine(HashVal h, Error *e)
{
    if (lineCount + 1 >= lineMax) {
        GrowLineBuf(e);
        // Whatever the estimate was, nothing is written past the table.
        if (lineCount + 1 >= lineMax) return;
    }
    line[lineCount].hash = h;
    ++lineCount;
    line[lineCount].offset = readfile->Tell();
}

void Sequence::GrowLineBuf(Error *e)
{
    long long size = readfile->Size();
    if (size < 0) size = 0;
    long long want;
    if (reallocCount == 0) {
        want = size / 32 + 200;
    } else if (reallocCount == 1 && lineCount > 0) {
        long long avg = line[lineCount].offset / lineCount;
        want = avg > 0 ? (size / 10 * 13) / avg : 0;
    } else {
        want = 2LL * lineMax;
    }

    // The estimate is only a guess: the file may have grown while it was
    // read, or its size may be that of compressed or translated bytes.
    if (want <= lineMax) want = 2LL * lineMax;
    if (want < lineCount + 2LL) want = lineCount + 2LL;
    if (want > INT_MAX) want = INT_MAX;

    VarInfo *grown = 0;
    if (want >= lineCount + 2LL) grown = (VarInfo *)realloc(line, (size_t)want * sizeof(VarInfo));
    if (!grown) {
        errno = ENOMEM;
        e->Sys("malloc", "out of memory");
        return;
    }
    line = grown;
    lineMax = (LineNo)want;
    ++reallocCount;
}

int Sequence::CopyLines(LineNo &l, LineNo m, char *buf, int len, LineType lt)
{
    LineNo mm = m < lineCount ? m : lineCount;
    if (l >= mm) return 0;
    offL_t end = line[mm].offset;
    offL_t left = end - readfile->Tell();
    int n = left > 0 ? (int)readfile->Textcpy(buf, len, left, lt) : 0;
    if (readfile->Tell() >= end) l = mm;
    return n;
}

bool Sequence::Dump(FILE *out, LineNo l, LineNo m, LineType lt)
{
    char buf[1024];
    int last = -1;
    while (l < m && l < lineCount) {
        int n = CopyLines(l, m, buf, sizeof(buf), lt);
        if (n <= 0) break;  // the file ended early
        if (fwrite(buf, 1, (size_t)n, out) != (size_t)n) return true;
        last = (unsigned char)buf[n - 1];
    }
    return last < 0 || last == '\n';
}
