// Steppers over multi-byte text.

#include "p4/i18n/charstep.h"

#include "p4/i18n/i18n.h"

// Returns a new stepper for `charset`, which the caller deletes; any charset not listed steps
// single bytes.
CharStep *CharStep::Create(char *p, int charset)
{
    switch (charset) {
    case CharSetApi::UTF_8: return new CharStepUTF8(p);
    case CharSetApi::SHIFTJIS: return new CharStepShiftJis(p);
    case CharSetApi::EUCJP: return new CharStepEUCJP(p);
    case CharSetApi::CP949: return new CharStepCP949(p);
    default: return new CharStep(p);
    }
}

char *CharStep::Next() { return ++ptr; }

// Steps up to `n` characters through the virtual Next and stops early on landing at a NUL; with
// `n` of zero or less, `ptr` is unchanged.
char *CharStep::Next(int n)
{
    while (n-- > 0) {
        Next();
        if (!*ptr) break;
    }
    return ptr;
}

// Counts steps until `ptr` reaches or passes `end`, so a character that straddles `end` counts as
// one and leaves `ptr` past `end`.
int CharStep::CountChars(char *end)
{
    int n = 0;
    while (ptr < end) {
        Next();
        ++n;
    }
    return n;
}

// Steps over a lead byte and up to `trail` trailing bytes, stopping on a
// NUL so that a truncated character never walks off the string.
static char *StepTrail(char *p, int trail)
{
    ++p;
    while (trail-- > 0 && *p) ++p;
    return p;
}

char *CharStepUTF8::Next()
{
    unsigned char c = (unsigned char)*ptr;
    int trail = 0;
    // The lead byte's range gives the number of trailing bytes, e.g. 0xE3 gives 2, a three-byte
    // step; ASCII and stray continuation bytes step alone.
    if (c >= 0xC0 && c <= 0xDF)
        trail = 1;
    else if (c >= 0xE0 && c <= 0xEF)
        trail = 2;
    else if (c >= 0xF0 && c <= 0xF7)
        trail = 3;
    else if (c >= 0xF8 && c <= 0xFB)
        trail = 4;
    else if (c >= 0xFC && c <= 0xFD)
        trail = 5;
    return ptr = StepTrail(ptr, trail);
}

char *CharStepShiftJis::Next()
{
    unsigned char c = (unsigned char)*ptr;
    bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF);
    return ptr = StepTrail(ptr, lead ? 1 : 0);
}

char *CharStepEUCJP::Next()
{
    unsigned char c = (unsigned char)*ptr;
    int trail = 0;
    // A 0x8F lead takes two trailing bytes, 0x8E or 0xA1-0xFE take one.
    if (c == 0x8F)
        trail = 2;
    else if (c == 0x8E || (c >= 0xA1 && c <= 0xFE))
        trail = 1;
    return ptr = StepTrail(ptr, trail);
}

char *CharStepCP949::Next()
{
    unsigned char c = (unsigned char)*ptr;
    bool lead = c >= 0x81 && c <= 0xFD && c != 0xC9;
    return ptr = StepTrail(ptr, lead ? 1 : 0);
}

char *CharStepCN::Next()
{
    unsigned char c = (unsigned char)*ptr;
    bool lead = c >= 0x81 && c <= 0xFE;
    return ptr = StepTrail(ptr, lead ? 1 : 0);
}
