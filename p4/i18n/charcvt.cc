// The converter framework: the identity converter, the whole-buffer
// helpers, the factory, the shared cache, table lookup and case folding.

#include "p4/i18n/charcvt.h"

#include <stdio.h>
#include <string.h>

#include "p4/i18n/charstep.h"
#include "p4/i18n/cvttables.h"
#include "p4/i18n/utf8decode.h"
#include "p4/support/strbuf.h"

// Implements the converter framework. The base class's Cvt is a plain byte copy with no counting.
// Whole and Attempt turn any converter's streaming Cvt into a whole-buffer conversion: they retry
// with a growing buffer and put the stream state back before each retry. FindCvt picks the
// converter class for a pair with UTF-8 on one side. The cache keeps one converter per pair, and
// FindCachedCvt hands that converter out with its error and stream reset. MapThru searches the
// sorted code tables, and Utf8Fold uses it to fold case.
const char CharSetCvt::bytesFromUTF8[256] = {
#define R16(x) x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x
    R16(0),
    R16(0),
    R16(0),
    R16(0),
    R16(0),
    R16(0),
    R16(0),
    R16(0),
    R16(0),
    R16(0),
    R16(0),
    R16(0),
    R16(1),
    R16(1),
    R16(2),
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    3,
    4,
    4,
    4,
    4,
    5,
    5,
    5,
    5,
#undef R16
};

// There are six entries, one for each count that bytesFromUTF8 holds (0 to 5).
const unsigned int CharSetCvt::offsetsFromUTF8[6] = {
    0x00000000u,
    0x00003080u,
    0x000E2080u,
    0x03C82080u,
    0xFA082080u,
    0x82082080u,
};

// Its destructor deletes every converter it created, so a converter from FindCachedCvt must not be
// used once static objects are being destroyed.
CharSetCvtCache gCharSetCvtCache;

// fastbuf is null until the first FastCvt or FastCvtQues, and is allocated only with new[].
CharSetCvt::~CharSetCvt() { delete[] fastbuf; }

// The identity has no stream state beyond its counters, so a new object is a full clone with a
// fresh stream.
CharSetCvt *CharSetCvt::Clone() { return new CharSetCvt; }

// A byte copy is its own reverse.
CharSetCvt *CharSetCvt::ReverseCvt() { return Clone(); }

int CharSetCvt::Cvt(const char **ss, const char *se, char **ts, char *te)
{
    // n is the smaller of the input left and the room left. With 10 input bytes and 4 bytes of
    // room, 4 are copied, the source stops at byte 4 and no error is set, because a target that is
    // exactly full is not an error.
    long n = se - *ss;
    if (te - *ts < n) n = te - *ts;
    if (n > 0) {
        memcpy(*ts, *ss, (size_t)n);
        *ss += n;
        *ts += n;
    }
    return 0;
}

void CharSetCvt::printmap(unsigned short key, unsigned short to, unsigned short back)
{
    // A back value of 0xFFFE prints as unknown.
    if (back == 0xFFFE)
        fprintf(stderr, "%04x -> %04x -> unknown\n", key, to);
    else
        fprintf(stderr, "%04x -> %04x -> %04x\n", key, to, back);
}

void CharSetCvt::printmap(unsigned short key, unsigned short to)
{
    fprintf(stderr, "%04x -> %04x\n", key, to);
}

CharStep *CharSetCvt::FromCharStep(char *p) { return new CharStep(p); }

void CharSetCvt::SaveStream(Stream &s) const
{
    // checkBOM and fileinvert are zeroed because the base has neither; subclasses overwrite them
    // after this call.
    s.linecnt = linecnt;
    s.charcnt = charcnt;
    s.checkBOM = 0;
    s.fileinvert = 0;
}

void CharSetCvt::RestoreStream(const Stream &s)
{
    linecnt = s.linecnt;
    charcnt = s.charcnt;
}

void CharSetCvtFromUTF8::SaveStream(Stream &s) const
{
    CharSetCvt::SaveStream(s);
    // A mark that was still pending at the start of a conversion is pending again after a retry.
    s.checkBOM = checkBOM;
}

void CharSetCvtFromUTF8::RestoreStream(const Stream &s)
{
    CharSetCvt::RestoreStream(s);
    checkBOM = s.checkBOM;
}

void CharSetCvtFromUTF8::FreshStream()
{
    CharSetCvt::FreshStream();
    // This matches the constructor, so a cached converter needs IgnoreBOM again before it will
    // handle a mark.
    checkBOM = 0;
}

// Attempt uses this stepper to skip a whole unmappable UTF-8 character, not a single byte.
CharStep *CharSetCvtFromUTF8::FromCharStep(char *p) { return new CharStepUTF8(p); }

// ---------------------------------------------------------------------
// Whole-buffer conversion.

namespace {

// W_FAIL means more room cannot help. W_GROW means retry with a larger buffer.
enum WholeResult { W_DONE, W_FAIL, W_GROW };

// More room than this left at a stop for a partial character means the
// input, not the room, ended inside the character: no character or mark
// needs this much.
const long kRoomSlack = 10;

}  // namespace

// One attempt at converting all of [s, s + slen) into [out, out + room).
// With `ques`, characters without a form become '?'.
static WholeResult Attempt(CharSetCvt *cvt, const char *s, int slen, char *out, int room, bool ques,
    int *produced)
{
    const char *sp = s;
    const char *se = s + slen;
    char *tp = out;
    char *te = out + room;
    cvt->ResetErr();
    for (;;) {
        cvt->Cvt(&sp, se, &tp, te);
        // Using up all the input counts as success whatever lasterr says.
        if (sp >= se) {
            *produced = (int)(tp - out);
            return W_DONE;
        }
        int err = cvt->LastErr();
        if (err == CharSetCvt::NOMAPPING) {
            if (!ques) return W_FAIL;
            // The '?' needs one byte of room. Without it the attempt grows the buffer instead of
            // dropping the mark.
            if (tp >= te) return W_GROW;
            *tp++ = '?';
            // Step over the character on a NUL-terminated copy of its
            // bytes: the input need not be terminated.
            char tail[16] = { 0 };
            // At most 15 bytes are copied into the 16-byte zeroed array, so the copy always ends
            // in NUL.
            long n = se - sp < 15 ? se - sp : 15;
            memcpy(tail, sp, (size_t)n);
            CharStep *step = cvt->FromCharStep(tail);
            long adv = step->Next() - tail;
            delete step;
            // Advancing at least one byte guarantees progress, and the cap at n keeps sp from
            // passing se.
            if (adv < 1) adv = 1;
            sp += adv < n ? adv : n;
            // The reset makes the next LastErr describe only the next stop.
            cvt->ResetErr();
            continue;
        }
        // With 40 bytes of room left, PARTIALCHAR can only mean the input ended mid-character, so
        // the attempt fails. With 2 bytes left, the room may be the cause, so it grows.
        if (err == CharSetCvt::PARTIALCHAR && te - tp > kRoomSlack) return W_FAIL;
        // An exactly full target leaves input unconsumed with no error, and it also leads to a
        // retry with more room.
        return W_GROW;
    }
}

// Runs attempts with growing room.  The stream state (mark handling, byte
// order, counters) is put back before each retry, so a retried conversion
// writes a mark once and counts each line once.
const char *CharSetCvt::Whole(const char *s, int slen, int *retlen, bool ques, char *&buf,
    int &size)
{
    if (slen < 0) slen = 0;
    Stream start;
    SaveStream(start);
    // For slen 100 the limit is 864. Growth stops once size passes it, so a stop that keeps asking
    // for room cannot loop forever.
    long limit = 8L * slen + 64;  // more than any converter can need
    for (;;) {
        int produced = 0;
        // Two bytes are held back for the terminating NULs.
        WholeResult r = Attempt(this, s, slen, buf, size - 2, ques, &produced);
        if (r == W_DONE) {
            buf[produced] = 0;
            buf[produced + 1] = 0;
            if (retlen) *retlen = produced;
            return buf;
        }
        // The state is restored on failure too, so a null result leaves the counters and mark
        // state as they were at the start.
        RestoreStream(start);
        if (r == W_FAIL || size > limit) {
            // A failure caused by the size limit still leaves a nonzero LastErr for the caller.
            if (r != W_FAIL && !lasterr) lasterr = PARTIALCHAR;
            return nullptr;
        }
        // For example, size 10 grows to 32, and 32 grows to 64.
        int grown = size < 16 ? 32 : 2 * size;
        // buf is a reference, so the caller's pointer (fastbuf or CvtBuffer's array) follows the
        // new array.
        delete[] buf;
        buf = new char[grown];
        size = grown;
    }
}

char *CharSetCvt::CvtBuffer(const char *s, int slen, int *retlen)
{
    // An odd length rounds up to even: slen 5 gives room 6 and size 8.
    int room = slen < 0 ? 0 : slen + (slen & 1);
    int size = room + 2;
    char *buf = new char[size];
    const char *r = Whole(s, slen, retlen, false, buf, size);
    if (!r) {
        // Whole may have replaced the array, but buf always names the current one.
        delete[] buf;
        return nullptr;
    }
    return buf;
}

// The reused buffer of FastCvt and FastCvtQues: sized for the common
// expansion, it only grows.
static void FastRoom(char *&buf, int &size, int slen)
{
    // The buffer is replaced only when it is too small, and the new size 2*slen+2 is larger than
    // the old one: slen 50 gives 102.
    if (buf && size >= slen + 2) return;
    delete[] buf;
    size = 2 * (slen < 0 ? 0 : slen) + 2;
    buf = new char[size];
}

const char *CharSetCvt::FastCvt(const char *s, int slen, int *retlen)
{
    FastRoom(fastbuf, fastsize, slen);
    return Whole(s, slen, retlen, false, fastbuf, fastsize);
}

const char *CharSetCvt::FastCvtQues(const char *s, int slen, int *retlen)
{
    FastRoom(fastbuf, fastsize, slen);
    return Whole(s, slen, retlen, true, fastbuf, fastsize);
}

// ---------------------------------------------------------------------
// The factory and the cache.

CharSetCvt *CharSetCvt::FindCvt(CharSet from, CharSet to)
{
    if ((unsigned)from >= CharSetCount() || (unsigned)to >= CharSetCount()) return nullptr;
    // Exactly one side must be UTF_8. A UTF_8 to UTF_8 pair takes this branch with other equal to
    // UTF_8.
    bool out = from == UTF_8;  // from UTF-8 to the other charset
    CharSet other = out ? to : from;
    if (!out && to != UTF_8) return nullptr;

    struct Unicode {
        CharSet cs;
        int order;
        int bom;
        int width;
    };
    // order -1 names no byte order, and bom 1 asks for a mark.
    static const Unicode unicode[] = {
        { UTF_16, -1, 0, 16 },
        { UTF_16_LE, 1, 0, 16 },
        { UTF_16_BE, 0, 0, 16 },
        { UTF_16_LE_BOM, 1, 1, 16 },
        { UTF_16_BE_BOM, 0, 1, 16 },
        { UTF_16_BOM, -1, 1, 16 },
        { UTF_32, -1, 0, 32 },
        { UTF_32_LE, 1, 0, 32 },
        { UTF_32_BE, 0, 0, 32 },
        { UTF_32_LE_BOM, 1, 1, 32 },
        { UTF_32_BE_BOM, 0, 1, 32 },
        { UTF_32_BOM, -1, 1, 32 },
    };
    for (const Unicode &u : unicode) {
        if (u.cs != other) continue;
        if (u.width == 16)
            return out ? (CharSetCvt *)new CharSetCvtUTF816(u.order, u.bom)
                       : (CharSetCvt *)new CharSetCvtUTF168(u.order, u.bom);
        return out ? (CharSetCvt *)new CharSetCvtUTF832(u.order, u.bom)
                   : (CharSetCvt *)new CharSetCvtUTF328(u.order, u.bom);
    }

    // Single-byte code pages are tried before the switch.
    if (CharSetCvtUTF8toSimple::RowOf(other) >= 0)
        return out ? (CharSetCvt *)new CharSetCvtUTF8toSimple(other)
                   : (CharSetCvt *)new CharSetCvtSimpletoUTF8(other);

    switch (other) {
    case NOCONV: return nullptr;
    // Plain UTF-8 in both directions is a validating copy that uses no mark.
    case UTF_8: return new CharSetCvtUTF8UTF8(1, UTF8CVT_VALIDATE);
    case ISO8859_1:
        return out ? (CharSetCvt *)new CharSetCvtUTF8to8859_1 : new CharSetCvt8859_1toUTF8;
    case SHIFTJIS:
        return out ? (CharSetCvt *)new CharSetCvtUTF8toShiftJis : new CharSetCvtShiftJistoUTF8;
    case EUCJP: return out ? (CharSetCvt *)new CharSetCvtUTF8toEUCJP : new CharSetCvtEUCJPtoUTF8;
    // For the mark forms, the direction follows out: 1 when writing and -1 when reading.
    case UTF_8_BOM: return new CharSetCvtUTF8UTF8(out ? 1 : -1, UTF8CVT_BOM | UTF8CVT_VALIDATE);
    // Unchecked UTF-8 without a mark is the plain byte copy.
    case UTF_8_UNCHECKED: return new CharSetCvt;
    case UTF_8_UNCHECKED_BOM: return new CharSetCvtUTF8UTF8(out ? 1 : -1, UTF8CVT_BOM);
    case CP949: return out ? (CharSetCvt *)new CharSetCvtUTF8toCp949 : new CharSetCvtCp949toUTF8;
    case CP936: return out ? (CharSetCvt *)new CharSetCvtUTF8toCp936 : new CharSetCvtCp936toUTF8;
    case CP950: return out ? (CharSetCvt *)new CharSetCvtUTF8toCp950 : new CharSetCvtCp950toUTF8;
    default: return nullptr;
    }
}

CharSetCvt *CharSetCvtCache::Find(CharSetApi::CharSet from, CharSetApi::CharSet to)
{
    unsigned n = CharSetApi::CharSetCount();
    if ((unsigned)from >= n || (unsigned)to >= n) return nullptr;

    CharSetCvt **slot = nullptr;
    if (from == CharSetApi::UTF_8) {
        // Both arrays are allocated zero-filled on first use, with one slot for each charset.
        if (!fromUtf8To) fromUtf8To = new CharSetCvt *[n]();
        slot = &fromUtf8To[to];
    } else if (to == CharSetApi::UTF_8) {
        if (!toUtf8From) toUtf8From = new CharSetCvt *[n]();
        slot = &toUtf8From[from];
    } else {
        // A pair with no UTF-8 side gets no slot.
        return nullptr;
    }
    // When FindCvt returns null, the slot stays empty and the lookup is repeated on every call.
    if (!*slot) *slot = CharSetCvt::FindCvt(from, to);
    return *slot;
}

CharSetCvtCache::~CharSetCvtCache()
{
    unsigned n = CharSetApi::CharSetCount();
    for (unsigned i = 0; i < n; ++i) {
        if (fromUtf8To) delete fromUtf8To[i];
        if (toUtf8From) delete toUtf8From[i];
    }
    delete[] fromUtf8To;
    delete[] toUtf8From;
    fromUtf8To = toUtf8From = nullptr;
}

CharSetCvt *CharSetCvt::FindCachedCvt(CharSet from, CharSet to)
{
    CharSetCvt *c = gCharSetCvtCache.Find(from, to);
    if (c) {
        // Each user starts a clean stream: one conversion never changes
        // the next through the mark state or the counters.
        c->ResetErr();
        // FreshStream resets the counters and, for UTF-8 readers, clears the pending mark check,
        // so the converter starts as it would from its constructor.
        c->FreshStream();
    }
    return c;
}

unsigned short CharSetCvt::MapThru(unsigned short key, const MapEnt *table, int n,
    unsigned short dflt)
{
    // With n equal to 0, hi starts at -1 and dflt is returned at once. For keys 3, 7 and 9, a
    // search for 7 finds it at mid 1.
    int lo = 0, hi = n - 1;
    while (lo <= hi) {
        int mid = (lo + hi) >> 1;
        unsigned short k = table[mid].cfrom;
        if (k == key) return table[mid].cto;
        if (k < key)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return dflt;
}

int CharSetCvt::Utf8Fold(const StrPtr *s, StrBuf *d)
{
    const unsigned char *p = (const unsigned char *)s->Text();
    const unsigned char *e = p + s->Length();
    while (p < e) {
        // ASCII letters are folded here without a table lookup.
        if (*p < 0x80) {
            char c = (char)*p++;
            if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
            d->Append(&c, 1);
            continue;
        }
        unsigned cp;
        int n = DecodeUTF8(p, e, cp);
        // Decoding stops at the first ill-formed sequence, and d keeps what was appended before
        // it.
        if (n <= 0) return 1;
        p += n;
        if (cp <= 0xFFFF) {
            // A character with no row in the table maps to itself.
            cp = MapThru((unsigned short)cp, caseFold, caseFoldCount, (unsigned short)cp);
        } else if (cp <= 0x1FFFF) {
            // Characters from U+10000 to U+1FFFF are looked up by their low 16 bits and put back
            // above 0x10000. Higher characters pass through unchanged.
            unsigned short low = (unsigned short)(cp & 0xFFFF);
            unsigned short f = MapThru(low, extendedCaseFold, extendedCaseFoldCount, low);
            cp = 0x10000 + f;
        }
        // Four bytes hold any value that DecodeUTF8 returns here.
        unsigned char buf[4];
        int len = UTF8Length(cp);
        EncodeUTF8(cp, len, buf);
        d->Append((const char *)buf, len);
    }
    return 0;
}
