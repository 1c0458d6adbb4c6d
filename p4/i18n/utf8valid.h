// Incremental checking of UTF-8 well-formedness.

#ifndef VARNEL_P4_I18N_UTF8VALID_H
#define VARNEL_P4_I18N_UTF8VALID_H

class CharSetValid {
public:
    virtual ~CharSetValid() {}
    virtual void Reset() = 0;
    // 0 ill-formed, 1 well-formed and complete, 3 well-formed so far but
    // the last character is incomplete.  State carries across calls.
    virtual int Valid(const char *buf, int len, const char **retp = nullptr) = 0;
};

// Exactly the well-formed UTF-8 of the Unicode standard: no C0, C1 or
// F5-FF bytes, no overlong forms, no surrogates, nothing above U+10FFFF.
class CharSetUTF8Valid : public CharSetValid {
public:
    CharSetUTF8Valid() : followcnt(0), magic(0) {}

    void Reset() override { followcnt = magic = 0; }
    int Valid(const char *buf, int len, const char **retp = nullptr) override;

    static const unsigned char validmap[256];

private:
    int followcnt;
    int magic;
};

#endif
