// Character-set names, their lookups and discovery from the locale.

#include "p4/i18n/i18n.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

// Zero is NOCONV, so until Set is called the character-counting string operations count bytes
// rather than characters.
int GlobalCharSet::globCharSet = 0;

// Indexed by the CharSet value; the names are used in settings and on the
// command lines of external programs: never change them.
const char *const CharSetApi::charsetname[] = {
    "none",
    "utf8",
    "iso8859-1",
    "utf16-nobom",
    "shiftjis",
    "eucjp",
    "winansi",
    "winoem",
    "macosroman",
    "iso8859-15",
    "iso8859-5",
    "koi8-r",
    "cp1251",
    "utf16le",
    "utf16be",
    "utf16le-bom",
    "utf16be-bom",
    "utf16",
    "utf8-bom",
    "utf32-nobom",
    "utf32le",
    "utf32be",
    "utf32le-bom",
    "utf32be-bom",
    "utf32",
    "utf8unchecked",
    "utf8unchecked-bom",
    "cp949",
    "cp936",
    "cp950",
    "cp850",
    "cp858",
    "cp1253",
    "cp737",
    "iso8859-7",
    "cp1250",
    "cp852",
    "iso8859-2",
};

// The count comes from the table, 38 names giving valid numbers 0-37; FromNumber, Name and
// Granularity all bound-check against it, so a name and its enum value must be added together.
const unsigned CharSetApi::charsetcount = sizeof(charsetname) / sizeof(charsetname[0]);

unsigned CharSetApi::CharSetCount() { return charsetcount; }

CharSetApi::CharSet CharSetApi::Lookup(const char *name, const char *lang)
{
    if (!name) return CSLOOKUP_ERROR;
    // "auto" is tested before the table, so lang only matters for it; any other name must match a
    // table entry byte for byte.
    if (!strcmp(name, "auto")) return Discover(lang);
    for (unsigned i = 0; i < charsetcount; ++i)
        if (!strcmp(name, charsetname[i])) return (CharSet)i;
    return CSLOOKUP_ERROR;
}

CharSetApi::CharSet CharSetApi::FromNumber(int n)
{
    if (n < 0 || (unsigned)n >= charsetcount) return CSLOOKUP_ERROR;
    return static_cast<CharSet>(n);
}

const char *CharSetApi::Name(CharSet c)
{
    if ((int)c < 0 || (unsigned)c >= charsetcount) return nullptr;
    return charsetname[c];
}

CharSetApi::CharSet CharSetApi::Discover(const char *lang)
{
    if (!lang) lang = getenv("LANG");
    // The "C" locale and an unset LANG both give UTF_8, like an unknown codeset below.
    if (!lang || !strcmp(lang, "C")) return UTF_8;

    const char *dot = strchr(lang, '.');
    if (!dot) return UTF_8;
    const char *cs = dot + 1;
    const char *at = strchr(cs, '@');
    // The codeset runs from after the first '.' to the first '@' modifier, if any:
    // "de_DE.ISO8859-15@euro" gives "ISO8859-15", len 10.
    size_t len = at ? (size_t)(at - cs) : strlen(cs);

    static const struct {
        const char *codeset;
        CharSet cs;
    } codesets[] = {
        { "ISO8859-1", ISO8859_1 },
        { "ISO8859-2", ISO8859_2 },
        { "ISO8859-5", ISO8859_5 },
        { "ISO8859-7", ISO8859_7 },
        { "ISO8859-15", ISO8859_15 },
        { "JISX0201.1976-0", SHIFTJIS },
        { "JISX0208.1983-0", SHIFTJIS },
        { "EUC-JP", EUCJP },
        { "UTF-8", UTF_8 },
        { "GB2312.1980-0", CP936 },
        { "GB18030", CP936 },
        { "KSC5601.1987-0", CP949 },
    };
    // Comparing lengths first makes the match exact though case-blind: "ISO8859-15" (len 10)
    // cannot match the "ISO8859-1" row, and "utf-8" matches "UTF-8".
    for (const auto &c : codesets)
        if (strlen(c.codeset) == len && !strncasecmp(cs, c.codeset, len)) return c.cs;

    // Any codeset not listed, an empty one included.
    return UTF_8;
}

int CharSetApi::isUnicode(CharSet c)
{
    // UTF_16 (3) sits apart from the run 13-26, which holds every UTF-16 and UTF-32 variant and
    // the BOM and unchecked UTF-8 forms.
    return c == UTF_8 || c == UTF_16 || (c >= UTF_16_LE && c <= UTF_8_UNCHECKED_BOM);
}

int CharSetApi::Granularity(CharSet c)
{
    if ((int)c < 0 || (unsigned)c >= charsetcount) return 0;
    // UTF_16 is tested on its own since 3 lies outside 13-17; the UTF-32 forms are 19-24.
    if (c == UTF_16 || (c >= UTF_16_LE && c <= UTF_16_BOM)) return 2;
    if (c >= UTF_32 && c <= UTF_32_BOM) return 4;
    return 1;
}
