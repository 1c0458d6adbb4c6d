// File type detection: which file type suits a local file, from its status
// and its first bytes.

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "p4/i18n/charcvt.h"
#include "p4/i18n/charstep.h"
#include "p4/i18n/utf8valid.h"
#include "p4/support/error.h"
#include "p4/support/tunable.h"
#include "p4/sys/filesys.h"

namespace {

typedef CharSetApi CS;

struct Content {
    const unsigned char *p;
    int n;
    bool cut;  // the file goes on beyond the bytes scanned
    bool high;
    bool zero;
    bool control;

    bool StartsWith(const char *magic, int len) const { return n >= len && !memcmp(p, magic, len); }
    bool Utf8Mark() const { return StartsWith("\xEF\xBB\xBF", 3); }
    // The first 16-bit little-endian unit, -1 when fewer bytes were read.
    int Unit16() const { return n >= 2 ? p[0] | (p[1] << 8) : -1; }
    int SecondUnit16() const { return n >= 4 ? p[2] | (p[3] << 8) : -1; }
    long long Unit32() const
    {
        return n >= 4 ? (long long)(p[0] | (p[1] << 8) | (p[2] << 16) | ((unsigned)p[3] << 24))
                      : -1;
    }

    // Well-formed UTF-8.  An incomplete character at the end is accepted
    // only when the scan stopped there and the file goes on: a file read
    // whole must end on a character boundary.
    bool Utf8() const
    {
        CharSetUTF8Valid v;
        int r = v.Valid((const char *)p, n);
        return r == 1 || (r == 3 && cut);
    }
};

// Converts the content once from `cs` to UTF-8 with a fresh converter
// (with `marked`, one that reads a leading mark for the byte order).
// -1: no converter for cs; otherwise the converter's error, with the
// output in `out` (followed by a NUL).
int Convert(int cs, const Content &c, int factor, std::vector<char> &out, int *len,
    bool marked = false)
{
    CharSetCvt *cvt = CharSetCvt::FindCvt(CS::FromNumber(cs), CS::UTF_8);
    if (!cvt) return -1;
    if (marked) cvt->IgnoreBOM();
    out.assign((size_t)factor * c.n + 8, 0);
    const char *s = (const char *)c.p;
    char *t = out.data();
    cvt->Cvt(&s, s + c.n, &t, out.data() + out.size() - 8);
    *len = (int)(t - out.data());
    int err = cvt->LastErr();
    delete cvt;
    return err;
}

// -1 no converter; 1 passes; 0 fails.  UTF-16 text passes when it
// converts and at least one character in forty is white space.
int Utf16Test(int cs, const Content &c, bool marked = false)
{
    std::vector<char> out;
    int len = 0;
    int err = Convert(cs, c, 2, out, &len, marked);
    if (err < 0) return -1;
    if (err == CharSetCvt::NOMAPPING) return 0;
    long chars = 0, space = 0;
    CharStepUTF8 step(out.data());
    char *end = out.data() + len;
    while (step.Ptr() < end) {
        unsigned char b = (unsigned char)*step.Ptr();
        if (b == ' ' || (b >= '\t' && b <= '\r')) ++space;
        ++chars;
        step.Next();
    }
    return space * 40 >= chars ? 1 : 0;
}

// -1 no converter; 1 converts (a cut last character included); 0 fails.
int PlainTest(int cs, const Content &c)
{
    std::vector<char> out;
    int len = 0;
    int err = Convert(cs, c, 3, out, &len);
    if (err < 0) return -1;
    return err == CharSetCvt::NOMAPPING ? 0 : 1;
}

bool CompressedMagic(const Content &c)
{
    static const struct {
        const char *magic;
        int len;
    } magics[] = {
        { "GIF", 3 },
        { "\xFF\xD8\xFF\xEE", 4 },
        { "\xFF\xD8\xFF\xE0", 4 },
        { "\xFF\xD8\xFF\xE1", 4 },
        { "\x1F\x8B", 2 },
        { "PK\x03\x04", 4 },
        { "\xFF\x1F", 2 },
        { "\x1F\x9D", 2 },
    };
    for (auto &m : magics)
        if (c.StartsWith(m.magic, m.len)) return true;
    return false;
}

}  // namespace

FileSysType FileSys::CheckType(int scan, Error *e)
{
    if (scan <= 0 || p4tunable.IsSet(P4TUNE_FILESYS_BINARYSCAN))
        scan = p4tunable.Get(P4TUNE_FILESYS_BINARYSCAN);
    if (scan <= 0) scan = 1;

    int st = Stat();
    if (st & FSS_SYMLINK) return FST_SYMLINK;
    if (!(st & FSS_EXISTS)) return FST_MISSING;
    if (st & FSS_DIRECTORY) return FST_DIRECTORY;
    if (st & FSS_SPECIAL) return FST_SPECIAL;
    bool exec = (st & FSS_EXECUTABLE) != 0;
    if (st & FSS_EMPTY) return FST_EMPTY;

    Error own;
    Error *err = e ? e : &own;
    Open(FOM_READ, err);
    if (err->Test()) {
        Error ignored;
        Close(&ignored);
        return FST_CANTTELL;
    }

    // One byte beyond the scan tells whether the file goes on.  The scan
    // size (the server may name any up to 2^31-1) bounds how much is read,
    // never what is allocated: the buffer grows with what the file yields,
    // one block first (the default scan and its extra byte) and then by
    // doubling, so a short file costs one block whatever the scan.
    const size_t want = (size_t)scan + 1;
    const size_t firstBlock = 64 * 1024 + 1;
    std::vector<unsigned char> buf;
    size_t got = 0;
    while (got < want) {
        if (got == buf.size()) buf.resize(std::min(want, got + std::max(got, firstBlock)));
        size_t room = std::min(buf.size() - got, (size_t)INT_MAX);
        int n = Read((char *)buf.data() + got, (int)room, err);
        if (err->Test() || n <= 0) break;
        got += (size_t)n;
    }
    Error closeErr;
    Close(&closeErr);
    // A read that fails is not empty content: the caller must not add or
    // submit it as such.
    if (err->Test()) return FST_CANTTELL;
    if (!got) return FST_EMPTY;

    Content c;
    c.p = buf.data();
    c.cut = got > (size_t)scan;
    c.n = c.cut ? scan : (int)got;
    c.high = c.zero = c.control = false;
    for (int i = 0; i < c.n; ++i) {
        unsigned char b = c.p[i];
        if (b >= 0x80)
            c.high = true;
        else if (b == 0)
            c.zero = true;
        if (b < 0x80 && (b <= 0x08 || (b >= 0x0E && b <= 0x1F) || b == 0x7F)) c.control = true;
    }

    int result = FST_TEXT;
    bool binary = false;
    bool finished = false;
    int cs = content_charSet;

    if (c.n > 4 && c.StartsWith("%PDF-", 5)) binary = true;

    if (!binary && c.Utf8Mark()) {
        if (c.control)
            binary = true;
        else if (c.Utf8())
            result = FST_UTF8;
    }

    if (!binary && (c.Unit16() == 0xFEFF || c.Unit16() == 0xFFFE) && c.SecondUnit16() != 0) {
        content_charSet = CS::UTF_16;
        result = FST_UTF16;
        // The mark names the byte order: a big-endian file is read as such.
        int t = Utf16Test(CS::UTF_16, c, true);
        if (t == 0) binary = true;
        finished = true;
    }

    if (!binary && !finished) {
        bool utf16 = cs == CS::UTF_16 || (cs >= CS::UTF_16_LE && cs <= CS::UTF_16_BOM);
        bool utf32 = cs >= CS::UTF_32 && cs <= CS::UTF_32_BOM;
        if (cs == CS::NOCONV) {
            if (c.control) binary = true;
        } else if (cs == CS::UTF_8 || cs == CS::UTF_8_BOM) {
            if (c.control)
                binary = true;
            else if (c.high && (c.Utf8Mark() || c.Utf8()))
                result = FST_UNICODE;
        } else if (utf16 || utf32) {
            if ((c.zero || c.high || c.control) && !c.Utf8Mark()) {
                result = FST_UNICODE;
                int u = c.Unit16();
                long long u32 = c.Unit32();
                if (utf32 && (u32 == 0xFEFF || u32 == 0xFFFE0000LL)) {
                    // A UTF-32 mark in either order.
                } else if (u == 0xFEFF || u == 0xFFFE || (utf16 && u == 0)) {
                    binary = true;
                } else if (Utf16Test(cs, c) == 0) {
                    binary = true;
                }
            }
        } else {
            if (c.control)
                binary = true;
            else if (!c.Utf8Mark() && c.high && PlainTest(cs, c) == 1)
                result = FST_UNICODE;
        }
    }

    if (binary) {
        if (exec) return FST_XBINARY;
        if (c.n <= 4) return FST_BINARY;
        return CompressedMagic(c) ? FST_CBINARY : FST_BINARY;
    }

    if (result == FST_UNICODE) {
        if (c.high && c.Utf8())
            result = FST_UTF8;
        else if (!p4tunable.Get(P4TUNE_FILESYS_DETECTUNICODE))
            result = FST_TEXT;
    }
    if (exec) result |= FST_M_EXEC;
    return (FileSysType)result;
}
