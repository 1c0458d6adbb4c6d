// Byte strings of the Vorn library.
//
// StrPtr   a view of bytes it does not own (pointer and length)
// StrRef   a StrPtr pointed at text that lives elsewhere
// StrBuf   an owned, growable buffer that keeps a NUL after its text
// StrNum   a decimal number held in place
// StrFixed a fixed-size owned byte area
// StrHuman a human-readable size ("1.5K")
//
// The bytes are opaque: no character set is assumed, case folding is plain
// ASCII, and lengths count bytes.

#ifndef VARNEL_P4_SUPPORT_STRBUF_H
#define VARNEL_P4_SUPPORT_STRBUF_H

#include <cstdint>
#include <cstdlib>
#include <cstring>

typedef unsigned int p4size_t;

class StrBuf;

class StrPtr {
public:
    StrPtr() = default;
    constexpr StrPtr(char *b, p4size_t l) : buffer(b), length(l) {}

    // The process-wide rule by which names and paths are compared.
    enum CaseUse {
        ST_UNIX = 0,     // case-exact
        ST_WINDOWS = 1,  // ASCII case folded
        ST_HYBRID = 2    // folded, exact order breaks ties
    };

    // Accessors.
    char *Text() const { return buffer; }
    char *Value() const { return buffer; }
    unsigned char *UText() const { return (unsigned char *)buffer; }
    p4size_t Length() const { return length; }
    char *End() const { return buffer + length; }
    unsigned char *UEnd() const { return UText() + length; }
    char &operator[](p4size_t x) const { return buffer[x]; }
    void SetLength() { length = (p4size_t)strlen(buffer); }
    void SetLength(p4size_t l) { length = l; }
    void SetEnd(char *p) { length = (p4size_t)(p - buffer); }

    // Comparisons of the NUL-terminated texts.
    int Compare(const StrPtr &s) const { return SCompare(buffer, s.buffer); }
    int SCompare(const StrPtr &s) const { return SCompare(buffer, s.buffer); }
    int CCompare(const StrPtr &s) const { return CCompare(buffer, s.buffer); }
    int NCompare(const StrPtr &s) const { return NCompare(buffer, s.buffer); }
    int XCompare(const StrPtr &s) const { return strcmp(buffer, s.buffer); }
    // 0 when s begins with this text (exactly / by the case rule).
    int XCompareN(const StrPtr &s) const { return strncmp(buffer, s.buffer, length); }
    int SCompareN(const StrPtr &s) const;

    static int CCompare(const char *a, const char *b);
    static int SCompare(const char *a, const char *b);
    static int NCompare(const char *a, const char *b);
    static int SCompareF(unsigned char a, unsigned char b);
    static int SEqualF(unsigned char a, unsigned char b);

    static int NCompareLeft(const unsigned char *a, const unsigned char *b);
    static int NCompareRight(const unsigned char *a, const unsigned char *b);

    bool operator==(const char *s) const { return strcmp(buffer, s) == 0; }
    bool operator!=(const char *s) const { return strcmp(buffer, s) != 0; }
    bool operator==(const StrPtr &s) const { return strcmp(buffer, s.buffer) == 0; }
    bool operator!=(const StrPtr &s) const { return strcmp(buffer, s.buffer) != 0; }
    bool operator<(const StrPtr &s) const { return Compare(s) < 0; }
    bool operator<=(const StrPtr &s) const { return Compare(s) <= 0; }
    bool operator>(const StrPtr &s) const { return Compare(s) > 0; }
    bool operator>=(const StrPtr &s) const { return Compare(s) >= 0; }

    char *Contains(const StrPtr &s) const { return strstr(buffer, s.buffer); }

    void StrCpy(char *p) const
    {
        memcpy(p, buffer, length);
        p[length] = 0;
    }
    void StrCat(char *p) const { StrCpy(p + strlen(p)); }

    // Decimal conversions.  Atoi64 saturates at the 64-bit limits.
    static long long Atoi64(const char *p);
    long long Atoi64() const { return Atoi64(buffer); }
    int Atoi() const;
    bool IsNumeric() const;
    int EndsWith(const char *s, p4size_t l) const;

    static char *Itoa64(long long v, char *end);
    static char *Itoa(int v, char *end) { return Itoa64(v, end); }
    static char *Itox(unsigned int v, char *end);

    // The case rule.
    static void SetCaseFolding(CaseUse c)
    {
        caseUse = c;
        foldingSet = true;
    }
    static CaseUse CaseUsage() { return caseUse; }
    static bool CaseFoldingAlreadySet() { return foldingSet; }
    static int CaseFolding() { return caseUse != ST_UNIX; }
    static int CaseIgnored() { return caseUse == ST_WINDOWS; }
    static int CaseHybrid() { return caseUse == ST_HYBRID; }

    // Plain ASCII folding; nothing outside A-Z changes.
    static unsigned char Fold(unsigned char c)
    {
        return (c >= 'A' && c <= 'Z') ? (unsigned char)(c + ('a' - 'A')) : c;
    }

protected:
    char *buffer;
    p4size_t length;

public:
    static CaseUse caseUse;
    static bool foldingSet;
};

typedef StrPtr::CaseUse CaseUse;

class StrRef : public StrPtr {
public:
    StrRef()
    {
        buffer = nullStr;
        length = 0;
    }
    StrRef(const StrRef &s) : StrPtr() { Set(s); }
    StrRef(const StrPtr &s) { Set(s); }
    StrRef(const char *buf) { Set(buf); }
    StrRef(const char *buf, p4size_t len) { Set(buf, len); }

    StrRef &operator=(const StrRef &s)
    {
        Set(s);
        return *this;
    }
    StrRef &operator=(const StrPtr &s)
    {
        Set(s);
        return *this;
    }
    StrRef &operator=(const char *buf)
    {
        Set(buf);
        return *this;
    }

    void Set(const char *buf) { Set(buf, (p4size_t)strlen(buf)); }
    void Set(const char *buf, p4size_t len)
    {
        buffer = (char *)buf;
        length = len;
    }
    void Set(const StrPtr &s)
    {
        buffer = s.Text();
        length = s.Length();
    }
    void Set(const StrPtr *s) { Set(*s); }

    // Step the view forward / back.
    void operator+=(int l)
    {
        buffer += l;
        length -= l;
    }

    // The empty name or value used across the library.
    static const StrRef &Null() { return null; }
    static StrRef null;

private:
    // Constant-initialised, so null is usable from any static constructor.
    constexpr StrRef(char *b, p4size_t l, bool) : StrPtr(b, l) {}
    static char nullStr[1];
};

class StrBuf : public StrPtr {
public:
    StrBuf() { StringInit(); }
    StrBuf(const StrBuf &s) : StrPtr()
    {
        StringInit();
        Set(s);
    }
    StrBuf(const StrRef &s)
    {
        StringInit();
        Set(s);
    }
    StrBuf(const StrPtr &s)
    {
        StringInit();
        Set(s);
    }
    StrBuf(const char *buf)
    {
        StringInit();
        Set(buf);
    }
    StrBuf(StrBuf &&s) noexcept
    {
        buffer = s.buffer;
        length = s.length;
        size = s.size;
        s.StringInit();
    }
    ~StrBuf()
    {
        if (size) free(buffer);
    }

    StrBuf &operator=(const StrBuf &s)
    {
        Set(s);
        return *this;
    }
    StrBuf &operator=(const StrRef &s)
    {
        Set(s);
        return *this;
    }
    StrBuf &operator=(const StrPtr &s)
    {
        Set(s);
        return *this;
    }
    StrBuf &operator=(const char *buf)
    {
        Set(buf);
        return *this;
    }
    StrBuf &operator=(StrBuf &&s) noexcept
    {
        if (this != &s) {
            if (size) free(buffer);
            buffer = s.buffer;
            length = s.length;
            size = s.size;
            s.StringInit();
        }
        return *this;
    }

    void StringInit()
    {
        buffer = nullStrBuf;
        length = 0;
        size = 0;
    }

    void Clear() { length = 0; }
    void Reset() { Clear(); }

    void Set(const StrPtr &s)
    {
        // The source may be a part of our own text: move, don't copy.
        if (s.Text() != buffer) {
            length = 0;
            Add(s.Text(), s.Length(), false, true);
        }
    }
    void Set(const StrPtr *s) { Set(*s); }
    void Set(const char *buf)
    {
        if (buf == buffer)
            SetLength();
        else {
            length = 0;
            Append(buf);
        }
    }
    void Set(const char *buf, p4size_t len)
    {
        if (buf == buffer)
            length = len;
        else {
            length = 0;
            Append(buf, len);
        }
    }

    // Append: the source may lie inside this buffer, also when the buffer
    // has to grow for it.
    void Append(const char *buf) { Append(buf, (p4size_t)strlen(buf)); }
    void Append(const StrPtr &s) { Append(s.Text(), s.Length()); }
    void Append(const StrPtr *s) { Append(s->Text(), s->Length()); }
    void Append(const char *buf, p4size_t len) { Add(buf, len, false, true); }

    // UAppend: for sources that do not overlap the text.
    void UAppend(const char *buf) { UAppend(buf, (p4size_t)strlen(buf)); }
    void UAppend(const StrPtr &s) { UAppend(s.Text(), s.Length()); }
    void UAppend(const StrPtr *s) { UAppend(s->Text(), s->Length()); }
    void UAppend(const char *buf, p4size_t len) { Add(buf, len, false, false); }

    // As Append / UAppend, but growth allocates exactly what is needed.
    void BlockAppend(const char *buf) { BlockAppend(buf, (p4size_t)strlen(buf)); }
    void BlockAppend(const StrPtr &s) { BlockAppend(s.Text(), s.Length()); }
    void BlockAppend(const StrPtr *s) { BlockAppend(s->Text(), s->Length()); }
    void BlockAppend(const char *buf, p4size_t len) { Add(buf, len, true, true); }
    void UBlockAppend(const char *buf) { UBlockAppend(buf, (p4size_t)strlen(buf)); }
    void UBlockAppend(const StrPtr &s) { UBlockAppend(s.Text(), s.Length()); }
    void UBlockAppend(const StrPtr *s) { UBlockAppend(s->Text(), s->Length()); }
    void UBlockAppend(const char *buf, p4size_t len) { BlockAppend(buf, len); }

    // Append without a NUL.
    void Extend(char c)
    {
        if (length + (uint64_t)1 > size) MakeRoom(1, nullptr, false);
        buffer[length++] = c;
    }
    void Extend(const char *buf, p4size_t len)
    {
        p4size_t old = length;
        if ((uint64_t)old + len > size) buf = MakeRoom(len, buf, false);
        if (len) memmove(buffer + old, buf, len);
        length = old + len;
    }

    void Terminate()
    {
        if (length + (uint64_t)1 > size) {
            p4size_t old = length;
            MakeRoom(1, nullptr, false);
            length = old;
        }
        buffer[length] = 0;
    }

    // length += n; returns the first new byte (unwritten).
    char *Alloc(p4size_t len)
    {
        p4size_t old = length;
        if ((uint64_t)old + len > size) MakeRoom(len, nullptr, false);
        length = old + len;
        return buffer + old;
    }
    char *BlockAlloc(p4size_t len);

    void Fill(const char *buf, p4size_t len);
    void TruncateBlanks();
    void TrimBlanks();

    StrBuf &operator<<(const char *s)
    {
        Append(s);
        return *this;
    }
    StrBuf &operator<<(const StrPtr *s)
    {
        Append(s->Text(), s->Length());
        return *this;
    }
    StrBuf &operator<<(const StrPtr &s)
    {
        Append(s.Text(), s.Length());
        return *this;
    }
    StrBuf &operator<<(int v);

    p4size_t BufSize() const { return size; }

    // Make room for the current length (see the growth rules in
    // strbuf.cc); oldlen bytes of text are kept.
    void Grow(p4size_t oldlen);
    void Reserve(p4size_t oldlen);

    // The size the growth rule picks for an owned buffer that must hold
    // `need` bytes; never below need, never wraps.  Fails (std::bad_alloc)
    // when need does not fit in 32 bits.
    static p4size_t GrowSize(uint64_t need);

    void Compress(StrPtr *s);
    void UnCompress(StrPtr *s);
    void EncodeTail(StrPtr &s, const char *replace);
    void DecodeTail(StrPtr &s, const char *replace);

    // Shared by every empty StrBuf; never written, never freed.
    static char nullStrBuf[8];

private:
    // Appends len bytes and a NUL; growth is exact (Reserve) or by the
    // growth rule (Grow).  `overlap`: the source may lie in our own text.
    void Add(const char *buf, p4size_t len, bool exact, bool overlap)
    {
        p4size_t old = length;
        if ((uint64_t)old + len + 1 > size) buf = MakeRoom(len + (uint64_t)1, buf, exact);
        if (len) {
            if (overlap)
                memmove(buffer + old, buf, len);
            else
                memcpy(buffer + old, buf, len);
        }
        length = old + len;
        buffer[length] = 0;
    }

    // Grows so that `extra` more bytes fit after the text.  When `src`
    // points into the old array it is moved to the new one.
    const char *MakeRoom(uint64_t extra, const char *src, bool exact);

    p4size_t size;
};

class StrNum : public StrPtr {
public:
    StrNum()
    {
        buffer = buf + sizeof(buf) - 1;
        length = 0;
        buf[sizeof(buf) - 1] = 0;
    }
    StrNum(int v) { Set((long long)v); }
    StrNum(long v) { Set((long long)v); }
    StrNum(long long v) { Set(v); }
    StrNum(unsigned int v) { Set((long long)v); }
    StrNum(const StrNum &s) : StrPtr() { Set(s.Atoi64()); }
    StrNum &operator=(const StrNum &s)
    {
        Set(s.Atoi64());
        return *this;
    }

    void Set(int v) { Set((long long)v); }
    void Set(long long v)
    {
        buffer = Itoa64(v, buf + sizeof(buf));
        length = (p4size_t)(buf + sizeof(buf) - 1 - buffer);
    }
    void SetHex(unsigned int v)
    {
        buffer = Itox(v, buf + sizeof(buf));
        length = (p4size_t)(buf + sizeof(buf) - 1 - buffer);
    }

private:
    char buf[24];
};

class StrFixed : public StrPtr {
public:
    StrFixed()
    {
        buffer = nullptr;
        length = 0;
    }
    StrFixed(p4size_t l)
    {
        buffer = new char[l ? l : 1];
        length = l;
    }
    StrFixed(const StrFixed &) = delete;
    StrFixed &operator=(const StrFixed &) = delete;
    ~StrFixed() { delete[] buffer; }

    void SetBufferSize(p4size_t l)
    {
        if (buffer && l == length) return;
        delete[] buffer;
        buffer = new char[l ? l : 1];
        length = l;
    }
};

class StrHuman : public StrPtr {
public:
    StrHuman(long long v, int f = 1024)
    {
        buffer = Itoa64(v, buf + sizeof(buf), f);
        length = (p4size_t)(buf + sizeof(buf) - 1 - buffer);
    }

    static char *Itoa64(long long v, char *end, int f);

private:
    char buf[24];
};

#endif
