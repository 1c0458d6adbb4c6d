// Converters: streams of bytes from one character set into another, one
// buffer at a time.  Every converter has UTF-8 on one side.
//
// The streaming contract of Cvt, which every converter follows:
//   - input is [*sourcestart, sourceend), output goes to
//     [*targetstart, targetend); both positions advance past what was
//     consumed and produced;
//   - a call stops when the input is used up, when the next character does
//     not fit, or at an error, and returns 0;
//   - at an error lasterr is set (NOMAPPING: no form in the target or bytes
//     that form no character; PARTIALCHAR: the input ends inside a
//     character, or the room left is too small for the next character) and
//     the source stays at the first byte of the character not converted;
//     a target that is exactly full sets no error;
//   - lasterr is never cleared by Cvt: ResetErr before a conversion to judge;
//   - every converted character counts in charcnt; U+000A instead counts a
//     line (linecnt) and sets charcnt to 0 (the identity counts nothing).
//
// Byte-order marks are only handled at the start of a stream, which
// IgnoreBOM opens.  Ill-formed UTF-8 (bad continuation bytes, overlong
// forms, surrogates, values above U+10FFFF, stray continuation bytes) is
// NOMAPPING in every converter that decodes UTF-8; only the identity and
// the unchecked UTF-8 copier pass bytes through as they are.

#ifndef VARNEL_P4_I18N_CHARCVT_H
#define VARNEL_P4_I18N_CHARCVT_H

#include "p4/i18n/i18n.h"

class CharStep;
class CharSetUTF8Valid;
class StrPtr;
class StrBuf;

class CharSetCvt : public CharSetApi {
public:
    enum Errors { NONE = 0, NOMAPPING = 1, PARTIALCHAR = 2 };

    // One row of a code table; tables are sorted by cfrom, keys unique.
    struct MapEnt {
        unsigned short cfrom;
        unsigned short cto;
    };

    CharSetCvt() : lasterr(0), linecnt(1), charcnt(0), fastbuf(nullptr), fastsize(0) {}
    CharSetCvt(const CharSetCvt &) = delete;
    CharSetCvt &operator=(const CharSetCvt &) = delete;
    virtual ~CharSetCvt();

    // A new converter of the same kind and settings, with a fresh stream.
    virtual CharSetCvt *Clone();
    // A new converter for the opposite direction, same settings.
    virtual CharSetCvt *ReverseCvt();

    virtual int Cvt(const char **sourcestart, const char *sourceend, char **targetstart,
        char *targetend);

    virtual int LastErr() { return lasterr; }
    virtual void ResetErr() { lasterr = 0; }

    // The whole of s converted into a new array (delete[] by the caller)
    // followed by two NUL bytes; null when it cannot be converted.
    virtual char *CvtBuffer(const char *s, int slen, int *retlen = nullptr);
    // The same into the converter's own buffer, valid until the next
    // FastCvt or FastCvtQues.
    virtual const char *FastCvt(const char *s, int slen, int *retlen = nullptr);
    // As FastCvt, with '?' for each character without a form in the
    // target; null only when the input ends inside a character.
    virtual const char *FastCvtQues(const char *s, int slen, int *retlen = nullptr);

    // Opens a stream: a byte-order mark at its start is handled.
    virtual void IgnoreBOM() {}

    // Diagnostic dumps of a table row (to standard error).
    virtual void printmap(unsigned short key, unsigned short to, unsigned short back);
    virtual void printmap(unsigned short key, unsigned short to);

    // A stepper over the source charset at p (the caller deletes it).
    virtual CharStep *FromCharStep(char *p);

    // A new converter for the pair (owned by the caller), or null when
    // neither side is UTF_8 or there is none.
    static CharSetCvt *FindCvt(CharSet from, CharSet to);
    // The process's shared converter for the pair, handed out with a clean
    // stream (no error, counters at the start, mark state of a new
    // converter); never deleted by the caller.
    static CharSetCvt *FindCachedCvt(CharSet from, CharSet to);

    // Halving search of a sorted table; `dflt` when no row has the key.
    static unsigned short MapThru(unsigned short key, const MapEnt *table, int n,
        unsigned short dflt);

    // Appends the simple case folding of UTF-8 text s to d; 1 (with what
    // was folded so far appended) on an ill-formed sequence, else 0.
    static int Utf8Fold(const StrPtr *s, StrBuf *d);

    void ResetCnt()
    {
        linecnt = 1;
        charcnt = 0;
    }
    int LineCnt() const { return linecnt; }
    int CharCnt() const { return charcnt; }

    // Continuation bytes a lead byte announces, and the offsets that the
    // classic decode subtracts.
    static const char bytesFromUTF8[256];
    static const unsigned int offsetsFromUTF8[6];

protected:
    // The state of the stream a conversion runs in.  The whole-buffer
    // helpers take it at their start and put it back before each retry, so
    // a retried conversion writes a mark once and counts each line once.
    struct Stream {
        int linecnt;
        int charcnt;
        int checkBOM;
        int fileinvert;
    };
    virtual void SaveStream(Stream &s) const;
    virtual void RestoreStream(const Stream &s);
    // The stream of a new converter.
    virtual void FreshStream() { ResetCnt(); }

    int lasterr;
    int linecnt;
    int charcnt;
    char *fastbuf;
    int fastsize;

private:
    // Converts all of s into buf (size bytes, grown as needed) with
    // retries; null when it cannot be converted.
    const char *Whole(const char *s, int slen, int *retlen, bool ques, char *&buf, int &size);
};

// Base of every converter that reads UTF-8 and of the UTF-16/32 classes.
class CharSetCvtFromUTF8 : public CharSetCvt {
public:
    CharSetCvtFromUTF8() : checkBOM(0) {}
    void IgnoreBOM() override { checkBOM = 1; }
    CharStep *FromCharStep(char *p) override;

protected:
    void SaveStream(Stream &s) const override;
    void RestoreStream(const Stream &s) override;
    void FreshStream() override;

    int checkBOM;
};

// UTF-16 and UTF-32 in either byte order, with or without a mark.
// byteOrder: 1 little-endian, 0 big-endian, -1 none named (little-endian);
// bom: 1 a writer puts a mark at the start of each stream.
class CharSetCvtUTF16 : public CharSetCvtFromUTF8 {
public:
    CharSetCvtUTF16(int byteOrder = -1, int bom = 0);
    void IgnoreBOM() override;

protected:
    void SaveStream(Stream &s) const override;
    void RestoreStream(const Stream &s) override;
    void FreshStream() override;

    int invert;
    int fileinvert;
    int bom;
};

class CharSetCvtUTF816 : public CharSetCvtUTF16 {
public:
    CharSetCvtUTF816(int byteOrder = -1, int bom = 0) : CharSetCvtUTF16(byteOrder, bom) {}
    CharSetCvt *Clone() override;
    CharSetCvt *ReverseCvt() override;
    int Cvt(const char **ss, const char *se, char **ts, char *te) override;
};

class CharSetCvtUTF168 : public CharSetCvtUTF16 {
public:
    CharSetCvtUTF168(int byteOrder = -1, int bom = 0) : CharSetCvtUTF16(byteOrder, bom) {}
    CharSetCvt *Clone() override;
    CharSetCvt *ReverseCvt() override;
    int Cvt(const char **ss, const char *se, char **ts, char *te) override;
    CharStep *FromCharStep(char *p) override;
};

class CharSetCvtUTF832 : public CharSetCvtUTF16 {
public:
    CharSetCvtUTF832(int byteOrder = -1, int bom = 0) : CharSetCvtUTF16(byteOrder, bom) {}
    CharSetCvt *Clone() override;
    CharSetCvt *ReverseCvt() override;
    int Cvt(const char **ss, const char *se, char **ts, char *te) override;
};

class CharSetCvtUTF328 : public CharSetCvtUTF16 {
public:
    CharSetCvtUTF328(int byteOrder = -1, int bom = 0) : CharSetCvtUTF16(byteOrder, bom) {}
    CharSetCvt *Clone() override;
    CharSetCvt *ReverseCvt() override;
    int Cvt(const char **ss, const char *se, char **ts, char *te) override;
    CharStep *FromCharStep(char *p) override;
};

enum { UTF8CVT_BOM = 1, UTF8CVT_VALIDATE = 2 };

// UTF-8 to UTF-8: an optional mark, optional well-formedness checking.
// direction 1: towards the local form (writing); -1: towards UTF-8
// (reading; validated when UTF8CVT_VALIDATE is set).
class CharSetCvtUTF8UTF8 : public CharSetCvtFromUTF8 {
public:
    CharSetCvtUTF8UTF8(int direction, int flags);
    ~CharSetCvtUTF8UTF8() override;
    CharSetCvt *Clone() override;
    CharSetCvt *ReverseCvt() override;
    int Cvt(const char **ss, const char *se, char **ts, char *te) override;

private:
    int direction;
    int flags;
    CharSetUTF8Valid *validator;
};

// One single-byte code page.
struct SimpleCharSet {
    const CharSetCvt::MapEnt *toMap;  // Unicode -> byte, bytes >= fromOffset
    int toMapSize;
    const unsigned short *fromMap;  // byte fromOffset + i -> Unicode; 0xFFFD unassigned
    int fromOffset;                 // 0x80, or 0xA0 for the ISO 8859 pages
};

class CharSetCvtUTF8toSimple : public CharSetCvtFromUTF8 {
public:
    // The row of `simples` for charset cs (one of the fifteen pages).
    explicit CharSetCvtUTF8toSimple(int cs);
    CharSetCvt *Clone() override;
    CharSetCvt *ReverseCvt() override;
    int Cvt(const char **ss, const char *se, char **ts, char *te) override;
    void printmap(unsigned short key, unsigned short to, unsigned short back) override;
    void printmap(unsigned short key, unsigned short to) override;

    // The row of `simples` for a charset, -1 when it is not single-byte.
    static int RowOf(int cs);

private:
    int cs;
    const SimpleCharSet *charinfo;
};

class CharSetCvtSimpletoUTF8 : public CharSetCvt {
public:
    explicit CharSetCvtSimpletoUTF8(int cs);
    CharSetCvt *Clone() override;
    CharSetCvt *ReverseCvt() override;
    int Cvt(const char **ss, const char *se, char **ts, char *te) override;
    void printmap(unsigned short key, unsigned short to, unsigned short back) override;
    void printmap(unsigned short key, unsigned short to) override;

private:
    int cs;
    const SimpleCharSet *charinfo;
};

class CharSetCvtUTF8to8859_1 : public CharSetCvtFromUTF8 {
public:
    CharSetCvt *Clone() override;
    CharSetCvt *ReverseCvt() override;
    int Cvt(const char **ss, const char *se, char **ts, char *te) override;
};

class CharSetCvt8859_1toUTF8 : public CharSetCvt {
public:
    CharSetCvt *Clone() override;
    CharSetCvt *ReverseCvt() override;
    int Cvt(const char **ss, const char *se, char **ts, char *te) override;
};

class CharSetCvtUTF8toShiftJis : public CharSetCvtFromUTF8 {
public:
    CharSetCvt *Clone() override;
    CharSetCvt *ReverseCvt() override;
    int Cvt(const char **ss, const char *se, char **ts, char *te) override;
    void printmap(unsigned short key, unsigned short to, unsigned short back) override;
    void printmap(unsigned short key, unsigned short to) override;

    static const MapEnt UCS2toShiftJis[];
    static const int MapCount;
};

class CharSetCvtShiftJistoUTF8 : public CharSetCvt {
public:
    CharSetCvt *Clone() override;
    CharSetCvt *ReverseCvt() override;
    int Cvt(const char **ss, const char *se, char **ts, char *te) override;
    CharStep *FromCharStep(char *p) override;
    void printmap(unsigned short key, unsigned short to, unsigned short back) override;
    void printmap(unsigned short key, unsigned short to) override;

    static const MapEnt ShiftJistoUCS2[];
    static const int MapCount;
};

class CharSetCvtUTF8toEUCJP : public CharSetCvtFromUTF8 {
public:
    CharSetCvt *Clone() override;
    CharSetCvt *ReverseCvt() override;
    int Cvt(const char **ss, const char *se, char **ts, char *te) override;
    void printmap(unsigned short key, unsigned short to, unsigned short back) override;
    void printmap(unsigned short key, unsigned short to) override;

    static const MapEnt UCS2toEUCJP[];
    static const int MapCount;
};

class CharSetCvtEUCJPtoUTF8 : public CharSetCvt {
public:
    CharSetCvt *Clone() override;
    CharSetCvt *ReverseCvt() override;
    int Cvt(const char **ss, const char *se, char **ts, char *te) override;
    CharStep *FromCharStep(char *p) override;
    void printmap(unsigned short key, unsigned short to, unsigned short back) override;
    void printmap(unsigned short key, unsigned short to) override;

    static const MapEnt EUCJPtoUCS2[];
    static const int MapCount;
};

// UTF-8 to a double-byte Windows code page; subclasses supply the table.
class CharSetCvtUTF8toCp : public CharSetCvtFromUTF8 {
public:
    CharSetCvtUTF8toCp(const MapEnt *toMap, int toMapSize) : toMap(toMap), toMapSize(toMapSize) {}
    int Cvt(const char **ss, const char *se, char **ts, char *te) override;
    void printmap(unsigned short key, unsigned short to, unsigned short back) override;
    void printmap(unsigned short key, unsigned short to) override;

protected:
    const MapEnt *toMap;
    int toMapSize;
};

class CharSetCvtCptoUTF8 : public CharSetCvt {
public:
    CharSetCvtCptoUTF8(const MapEnt *toMap, int toMapSize) : toMap(toMap), toMapSize(toMapSize) {}
    int Cvt(const char **ss, const char *se, char **ts, char *te) override;
    void printmap(unsigned short key, unsigned short to, unsigned short back) override;
    void printmap(unsigned short key, unsigned short to) override;
    // Whether a two-byte code starts with this byte.
    virtual int isDoubleByte(int leadByte) = 0;

protected:
    const MapEnt *toMap;
    int toMapSize;
};

class CharSetCvtUTF8toCp949 : public CharSetCvtUTF8toCp {
public:
    CharSetCvtUTF8toCp949() : CharSetCvtUTF8toCp(UCS2toCp949, MapCount) {}
    CharSetCvt *Clone() override;
    CharSetCvt *ReverseCvt() override;
    static const MapEnt UCS2toCp949[];
    static const int MapCount;
};

class CharSetCvtCp949toUTF8 : public CharSetCvtCptoUTF8 {
public:
    CharSetCvtCp949toUTF8() : CharSetCvtCptoUTF8(Cp949toUCS2, MapCount) {}
    CharSetCvt *Clone() override;
    CharSetCvt *ReverseCvt() override;
    CharStep *FromCharStep(char *p) override;
    int isDoubleByte(int b) override { return b >= 0x81 && b <= 0xFD && b != 0xC9; }
    static const MapEnt Cp949toUCS2[];
    static const int MapCount;
};

class CharSetCvtUTF8toCp936 : public CharSetCvtUTF8toCp {
public:
    CharSetCvtUTF8toCp936() : CharSetCvtUTF8toCp(UCS2toCp936, MapCount) {}
    CharSetCvt *Clone() override;
    CharSetCvt *ReverseCvt() override;
    static const MapEnt UCS2toCp936[];
    static const int MapCount;
};

class CharSetCvtCp936toUTF8 : public CharSetCvtCptoUTF8 {
public:
    CharSetCvtCp936toUTF8() : CharSetCvtCptoUTF8(Cp936toUCS2, MapCount) {}
    CharSetCvt *Clone() override;
    CharSetCvt *ReverseCvt() override;
    CharStep *FromCharStep(char *p) override;
    int isDoubleByte(int b) override { return b >= 0x81 && b <= 0xFE; }
    static const MapEnt Cp936toUCS2[];
    static const int MapCount;
};

class CharSetCvtUTF8toCp950 : public CharSetCvtUTF8toCp {
public:
    CharSetCvtUTF8toCp950() : CharSetCvtUTF8toCp(UCS2toCp950, MapCount) {}
    CharSetCvt *Clone() override;
    CharSetCvt *ReverseCvt() override;
    static const MapEnt UCS2toCp950[];
    static const int MapCount;
};

class CharSetCvtCp950toUTF8 : public CharSetCvtCptoUTF8 {
public:
    CharSetCvtCp950toUTF8() : CharSetCvtCptoUTF8(Cp950toUCS2, MapCount) {}
    CharSetCvt *Clone() override;
    CharSetCvt *ReverseCvt() override;
    CharStep *FromCharStep(char *p) override;
    int isDoubleByte(int b) override
    {
        return (b >= 0xA1 && b <= 0xC6) || (b >= 0xC9 && b <= 0xF9);
    }
    static const MapEnt Cp950toUCS2[];
    static const int MapCount;
};

// The shared converters behind FindCachedCvt: entry c of fromUtf8To is
// UTF_8 -> c, entry c of toUtf8From is c -> UTF_8.  Freed at exit.
class CharSetCvtCache {
public:
    CharSetCvtCache() : fromUtf8To(nullptr), toUtf8From(nullptr) {}
    ~CharSetCvtCache();
    CharSetCvt *Find(CharSetApi::CharSet from, CharSetApi::CharSet to);

private:
    CharSetCvt **fromUtf8To;
    CharSetCvt **toUtf8From;
};

extern CharSetCvtCache gCharSetCvtCache;

#endif
