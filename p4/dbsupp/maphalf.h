// One side of a mapping line: a path pattern, compiled into tokens.
//
//   "/"      the byte '/'
//   "..."    any run of bytes, '/' included
//   "*"      any run of bytes without '/'
//   "%%n"    like "*", bound to positional parameter n (0-9)
//   other    that byte
//
// A half matches concrete paths (recording what each wildcard covered),
// rebuilds a path from those recordings, orders itself against other
// halves for the search trees, and tests or joins itself against other
// patterns.  Halves come from outside (server views, ignore files) and are
// matched whether or not they were validated: a half with more wildcards
// than the fixed parameter slots and retry stacks hold simply matches
// nothing (see Fits()).

#ifndef VARNEL_P4_DBSUPP_MAPHALF_H
#define VARNEL_P4_DBSUPP_MAPHALF_H

#include "p4/support/strbuf.h"

class Error;
class Joiner;

enum MapCharClass {
    cEOS = 0,    // end of the pattern
    cCHAR = 1,   // a literal byte
    cSLASH = 2,  // '/'
    cPERC = 3,   // %%n
    cSTAR = 4,   // *
    cDOTS = 5    // ...
};

struct MapChar {
    unsigned char c;          // the token's first byte
    signed char paramNumber;  // parameter slot of a wildcard (see kMapSlots)
    MapCharClass cc;
    int minRest;  // literal entries from here to the end

    bool IsWild() const { return cc >= cPERC; }
    bool IsLiteral() const { return cc == cCHAR || cc == cSLASH; }
};

struct MapParam {
    int start = 0;
    int end = 0;
};

// Slots 0-9 serve %%0 to %%9, 10-19 the first ten "*", 20-22 the first
// three "...".
enum { kMapSlots = 30, kMapMaxWilds = 20 };

struct MapParams {
    MapParam vector[kMapSlots];
};

// Two bytes agree when equal, or when they differ only in the 0x20 bit and
// the case rule makes them equal (StrPtr::SEqualF).
inline bool MapBytesAgree(unsigned char x, unsigned char y)
{
    return x == y || ((x ^ y) == 0x20 && StrPtr::SEqualF(x, y));
}

class MapHalf : public StrBuf {
public:
    MapHalf() : mapChar(nullptr) { Compile(); }
    explicit MapHalf(const StrPtr &s) : mapChar(nullptr) { *this = s; }
    MapHalf(const MapHalf &) = delete;
    ~MapHalf() { delete[] mapChar; }

    void operator=(const StrPtr &s);
    MapHalf &operator=(const MapHalf &) = delete;

    // Validation (never done by matching).
    void FindParams(char *seen, Error *e) const;
    void Validate(const MapHalf *other, Error *e) const;
    int TooWild(Error *e) const;

    // Ordering by fixed prefix.
    int Compare(const MapHalf &other) const;
    int GetCommonLen(const MapHalf *prev) const;

    // Matching a path: the prefix first (resumable), then the rest.
    int Match1(const StrPtr &path, int &coff) const;
    int Match2(const StrPtr &path, MapParams &params) const;
    void Expand(const StrPtr &from, StrBuf &out, const MapParams &params) const;

    // Pattern against pattern.
    int Match(const MapHalf &other) const;
    int MatchHead(const MapHalf &other) const;
    int MatchTail(const MapHalf &other) const;
    void Join(const MapHalf *other, Joiner &j) const;

    int HasSubDirs(int from) const;
    int HasEndSlashEllipses() const;
    static int HasPosWild(const StrPtr &text);
    static int HasEmbWild(const StrPtr &text, int ignore);

    int IsWild() const { return isWild; }
    int GetFixedLen() const { return fixedLen; }
    int WildcardCount() const { return nWilds; }
    // 0 when the wildcards do not fit the parameter slots and retry stacks
    // (more than ten "*", three "..." or twenty wildcards): such a half
    // matches nothing and joins with nothing.
    int Fits() const { return fits; }

    const MapChar *Chars() const { return mapChar; }
    int TailIndex() const { return mapTail; }
    int EndIndex() const { return mapEnd; }

private:
    void Compile();

    MapChar *mapChar;
    int mapTail;   // first entry of the trailing literal run
    int mapEnd;    // the cEOS entry
    int fixedLen;  // literal entries before the first wildcard
    int isWild;
    int nWilds;
    int fits;
};

#endif
