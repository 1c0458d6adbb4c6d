// Operations on byte strings: word splitting, case, substitution, the two
// expansion languages, hexadecimal, path escapes and packed encodings.
//
// An operation that writes into a StrBuf clears it first and leaves it
// NUL-terminated, unless it says it appends.  The unpack operations read
// from the front of a StrRef and advance it; they never read outside it.

#ifndef VARNEL_P4_SUPPORT_STROPS_H
#define VARNEL_P4_SUPPORT_STROPS_H

#include "p4/support/strbuf.h"

class StrDict;

class StrOps {
public:
    static int Words(StrBuf &tmp, const char *buf, char *vec[], int maxVec);
    static int Lines(StrBuf &o, char *vec[], int maxVec);

    // Writes the bytes through p4debug ("<%02x>" for unprintable ones).
    static void Dump(const StrPtr &s);

    static void Lower(StrBuf &o);
    static void Upper(StrBuf &o);
    static void Caps(StrBuf &o);
    static void Sub(StrPtr &s, char target, char replacement);
    static void Replace(StrBuf &o, const StrPtr &i, const StrPtr &s, const StrPtr &r);
    static void StripNewline(StrBuf &o);
    static void Indent(StrBuf &o, const StrPtr &s);  // appends
    static void LFtoCRLF(const StrBuf *in, StrBuf *out);

    // "%name%" expansion (appends).  Unknown names stay as they are and are
    // recorded, with empty values, in u when it is given.
    static void Expand(StrBuf &o, const StrPtr &s, StrDict &d, StrDict *u = nullptr);
    // The message template language (appends): "%name%", "%%", quoted
    // literals "%'...'%" and conditional groups "[before%name%after|alt]".
    static void Expand2(StrBuf &o, const StrPtr &s, StrDict &d);
    // Strips the quoting of literals, nothing else (appends).
    static void RmUniquote(StrBuf &o, const StrPtr &s);

    static char *OtoX(const unsigned char *octets, p4size_t len, StrBuf &x);  // appends
    static void OtoX(const StrPtr &octets, StrBuf &x);                        // appends
    static void XtoO(const char *x, unsigned char *octets, int octLen);
    static void XtoO(const StrPtr &x, StrBuf &octets);  // appends
    static int IsDigest(const StrPtr &hex);

    static void StrToWild(const StrPtr &i, StrBuf &o, const char *set = "@#%*");
    static void WildToStr(const StrPtr &i, StrBuf &o, const char *set = "@#%*");
    static void ReplaceWild(StrBuf &o, const StrPtr &i);
    static void WildCompat(const StrPtr &i, StrBuf &o);
    static void MaskNonPrintable(const StrPtr &i, StrBuf &o);
    static void EncodeNonPrintable(const StrPtr &i, StrBuf &o);
    static void DecodeNonPrintable(const StrPtr &i, StrBuf &o);

    // Packed forms (all append).
    static void PackInt(StrBuf &o, int v);
    static void PackIntA(StrBuf &o, int v);
    static void PackInt64(StrBuf &o, long long v);
    static void PackChar(StrBuf &o, const char *c, int len);
    static void PackOctet(StrBuf &o, const StrPtr &s);
    static void PackString(StrBuf &o, const StrPtr &s);
    static void PackStringA(StrBuf &o, const StrPtr &s);

    static int UnpackInt(StrRef &o);
    static int UnpackIntA(StrRef &o);
    static long long UnpackInt64(StrRef &o);
    static void UnpackChar(StrRef &o, char *c, int len);
    static void UnpackOctet(StrRef &o, const StrPtr &s);
    static void UnpackString(StrRef &o, StrBuf &s);
    static void UnpackStringA(StrRef &o, StrBuf &s);
    static void UnpackString(StrRef &o, StrRef &s);
    static void UnpackStringA(StrRef &o, StrRef &s);

    // Character counts and copies by the global file-name charset.  They
    // step with the charset tables and so are built into the i18n library
    // (p4/i18n/strchars.cc): a caller links that library.
    static int CharCnt(const StrPtr &s);
    static void CharCopy(const StrPtr &s, StrBuf &t, int length);
    static int SafeLen(const StrPtr &s);

    static void ScrunchArgs(StrBuf &out, int argc, const StrPtr *argv, int targetLength,
        int delim = ' ', int unsafe = 0);

    static void GetDepotFileExtension(const StrPtr &path, StrBuf &ext);
    static void GetDepotName(const char *d, StrBuf &n);
    static int StreamNameInPath(const char *df, int depth, StrBuf &n);
    static void CommonPath(StrBuf &o, int &mdir, const StrPtr &n);

    static unsigned int HashStringToBucket(const StrPtr &s, int buckets);
};

#endif
