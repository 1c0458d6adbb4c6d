// Character-set numbers and names, discovery from the locale, and the
// process-wide file-name character set.

#ifndef VARNEL_P4_I18N_I18N_H
#define VARNEL_P4_I18N_I18N_H

class CharSetApi {
public:
    // The numbers are used outside the program (settings, the server,
    // external programs): never renumber.
    enum CharSet {
        CSLOOKUP_ERROR = -1,
        NOCONV = 0,
        UTF_8 = 1,
        ISO8859_1 = 2,
        UTF_16 = 3,
        SHIFTJIS = 4,
        EUCJP = 5,
        WIN_US_ANSI = 6,
        WIN_US_OEM = 7,
        MACOS_ROMAN = 8,
        ISO8859_15 = 9,
        ISO8859_5 = 10,
        KOI8_R = 11,
        WIN_CP_1251 = 12,
        UTF_16_LE = 13,
        UTF_16_BE = 14,
        UTF_16_LE_BOM = 15,
        UTF_16_BE_BOM = 16,
        UTF_16_BOM = 17,
        UTF_8_BOM = 18,
        UTF_32 = 19,
        UTF_32_LE = 20,
        UTF_32_BE = 21,
        UTF_32_LE_BOM = 22,
        UTF_32_BE_BOM = 23,
        UTF_32_BOM = 24,
        UTF_8_UNCHECKED = 25,
        UTF_8_UNCHECKED_BOM = 26,
        CP949 = 27,
        CP936 = 28,
        CP950 = 29,
        CP850 = 30,
        CP858 = 31,
        CP1253 = 32,
        CP737 = 33,
        ISO8859_7 = 34,
        CP1250 = 35,
        CP852 = 36,
        ISO8859_2 = 37
    };

    // "auto" gives Discover(lang); otherwise the value whose name equals
    // `name` exactly (case matters); CSLOOKUP_ERROR when none does.
    static CharSet Lookup(const char *name, const char *lang = nullptr);

    // The name of a charset; null outside 0-37.
    static const char *Name(CharSet c);

    // The charset of a number from outside (a setting, the server):
    // CSLOOKUP_ERROR outside 0-37.  The number is checked as an int, so
    // an unknown one never becomes a CharSet.
    static CharSet FromNumber(int n);

    // A charset guessed from the locale name `lang` (the caller's LANG
    // setting; null takes LANG from the process environment).  Never
    // fails: an unset, unknown or empty codeset gives UTF_8.
    static CharSet Discover(const char *lang = nullptr);

    // 1 for UTF_8, UTF_16 and 13-26; 0 otherwise.
    static int isUnicode(CharSet c);

    // Bytes per code unit: 2 for the UTF-16 forms, 4 for UTF-32, 1 for
    // every other charset, 0 outside the table.
    static int Granularity(CharSet c);

    static unsigned CharSetCount();

private:
    static const char *const charsetname[];
    static const unsigned charsetcount;
};

// The charset of local file names for the whole process: 0 (NOCONV) until
// the client library sets up translation.
class GlobalCharSet {
public:
    static void Set(int x = 0) { globCharSet = x; }
    static int Get() { return globCharSet; }

private:
    static int globCharSet;
};

#endif
