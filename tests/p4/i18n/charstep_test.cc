// UTF-8 well-formedness (cross-checked against Python's strict decoder)
// and the multi-byte steppers.

#include "p4/i18n/charstep.h"
#include "p4/i18n/i18n.h"
#include "p4/i18n/utf8valid.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/tempdir.h"

namespace {

// Each value is truncated to a char, so 0x00 to 0xFF give exactly that byte and the cases can mix
// letters with high bytes.
std::string Bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int c : b) s += (char)c;
    return s;
}

// Valid returns 1 when the bytes so far are well-formed and complete, 3 when they are a valid
// prefix cut off inside a character, and 0 when they are ill-formed. The out pointer marks the end
// of the input on success and the start of the offending or unfinished character otherwise. For
// example, 'x' E2 82 'y' reports offset 1, where the broken sequence begins, not offset 3 where
// 'y' is.
TEST(CharSetUTF8Valid, Cases)
{
    struct {
        std::string in;
        int want;
        int at;  // offset of the returned position
    } cases[] = {
        { Bytes({ 0xe3, 0x81 }), 3, 0 },
        { Bytes({ 0xe0, 0x80, 0x80 }), 0, 0 },  // overlong
        { Bytes({ 0xed, 0xa0, 0x80 }), 0, 0 },  // surrogate
        { Bytes({ 0xf4, 0x90, 0x80, 0x80 }), 0, 0 },  // above U+10FFFF
        { Bytes({ 0xef, 0xbb, 0xbf, 0x41 }), 1, 4 },
        { "", 1, 0 },
        { Bytes({ 'a', 0x80 }), 0, 1 },  // stray continuation
        { Bytes({ 'a', 0xc0, 0xaf }), 0, 1 },
        { Bytes({ 'a', 0xf5 }), 0, 1 },
        { Bytes({ 0xf0, 0x90, 0x80, 0x80 }), 1, 4 },
        { Bytes({ 0xf4, 0x8f, 0xbf, 0xbf }), 1, 4 },
        { Bytes({ 0xed, 0x9f, 0xbf }), 1, 3 },
        { Bytes({ 'x', 0xe2, 0x82, 'y' }), 0, 1 },
    };
    for (auto &c : cases) {
        CharSetUTF8Valid v;
        const char *at = nullptr;
        EXPECT_EQ(v.Valid(c.in.data(), (int)c.in.size(), &at), c.want);
        // Every case has to set the out pointer, even the empty input, or the offset check below
        // would read a null.
        ASSERT_NE(at, nullptr);
        EXPECT_EQ(at - c.in.data(), c.at);
    }

    // State carries across calls.
    CharSetUTF8Valid v;
    // The lone two-byte prefix of the euro sign is left pending inside the object, and the next
    // call completes it.
    EXPECT_EQ(v.Valid("\xe2\x82", 2), 3);
    EXPECT_EQ(v.Valid("\xac", 1), 1);
    // A new lead byte after a finished character starts a fresh pending sequence.
    EXPECT_EQ(v.Valid("\xe0", 1), 3);
    // E0 needs a second byte from A0 to BF, so 9F makes the sequence overlong and ill-formed even
    // though it came in a separate call.
    EXPECT_EQ(v.Valid("\x9f", 1), 0);
    // Reset drops anything still pending, so the plain ASCII that follows is judged on its own.
    v.Reset();
    EXPECT_EQ(v.Valid("ok", 2), 1);
}

// Python's strict decoder gives the expected value: 1 if it decodes, 3 if it fails with
// "unexpected end of data" (input truncated mid-character), 0 for any other error.
TEST(CharSetUTF8Valid, AgreesWithPythonStrictDecoder)
{
    // The fixed seed keeps the 3000 samples the same from run to run.
    std::mt19937 rng(3);
    const int interesting[] = { 0x00, 0x41, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0,
                                0xc1, 0xc2, 0xdf, 0xe0, 0xe1, 0xec, 0xed, 0xee, 0xef, 0xf0,
                                0xf1, 0xf3, 0xf4, 0xf5, 0xff };
    std::vector<std::string> samples;
    std::ostringstream hex;
    for (int i = 0; i < 3000; ++i) {
        std::string s;
        int n = 1 + rng() % 6;
        for (int j = 0; j < n; ++j)
            s += (char)(rng() % 3 ? interesting[rng() % 25] : rng() % 256);
        samples.push_back(s);
        for (unsigned char c : s) {
            char h[3];
            snprintf(h, sizeof(h), "%02x", c);
            hex << h;
        }
        // One sample per line keeps Python's printed results in the same order as the samples
        // vector.
        hex << "\n";
    }
    testsupport::TempDir dir;
    std::string in = dir.Write("samples", hex.str());
    std::string script = dir.Write("check.py",
        "import sys\n"
        "for line in open(sys.argv[1]):\n"
        "    b = bytes.fromhex(line.strip())\n"
        "    try:\n"
        "        b.decode('utf-8'); r = 1\n"
        "    except UnicodeDecodeError as e:\n"
        "        r = 3 if e.reason == 'unexpected end of data' else 0\n"
        "    print(r)\n");
    int status = -1;
    std::string out = testsupport::Shell("python3 '" + script + "' '" + in + "'", &status);
    ASSERT_EQ(status, 0);
    std::istringstream results(out);
    for (const std::string &s : samples) {
        int want = -1;
        // If Python printed fewer lines than there are samples, want stays -1 and the comparison
        // fails.
        results >> want;
        CharSetUTF8Valid v;
        std::string shown;
        // The byte values in decimal go into the failure message, so a mismatching sample can be
        // seen directly.
        for (unsigned char c : s) shown += std::to_string(c) + " ";
        EXPECT_EQ(v.Valid(s.data(), (int)s.size()), want) << shown;
    }
}

// CountChars counts characters up to the end pointer. For UTF-8, a (1 byte), é (2), € (3), the
// emoji (4) and z give 5. For Shift-JIS, 82 A0, 41, E0 40 and the single byte A1 give 4. For
// EUC-JP, A4 A2, 8E B1, 8F B0 A1 and x give 4.
TEST(CharStep, Steppers)
{
    struct {
        int charset;
        std::string text;
        int chars;
    } cases[] = {
        { CharSetApi::UTF_8, "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z", 5 },
        { CharSetApi::SHIFTJIS, "\x82\xa0\x41\xe0\x40\xa1", 4 },
        { CharSetApi::EUCJP, "\xa4\xa2\x8e\xb1\x8f\xb0\xa1x", 4 },
        { CharSetApi::CP949, "\xb0\xa1\xc9\x41", 3 },  // 0xC9 is not a lead byte
        { CharSetApi::CP936, "\xb0\xa1", 2 },           // Create gives the byte stepper
        { CharSetApi::NOCONV, "abc", 3 },
    };
    for (auto &c : cases) {
        // Create takes a non-const pointer, so each case works on its own copy of the text.
        std::string t = c.text;
        CharStep *s = CharStep::Create(&t[0], c.charset);
        EXPECT_EQ(s->CountChars(&t[0] + t.size()), c.chars) << c.charset;
        delete s;
    }

    std::string cn = "\xb0\xa1x";
    CharStepCN step(&cn[0]);
    // Built directly, CharStepCN takes B0 A1 as one character and x as another, so it counts 2
    // where the stepper from Create counted 2 bytes.
    EXPECT_EQ(step.CountChars(&cn[0] + cn.size()), 2);

    // A step never passes a NUL, even in the middle of a character.
    char cut[] = { (char)0xe3, 0, 'x', 0 };
    CharStep *u = CharStep::Create(cut, CharSetApi::UTF_8);
    // The step stops at the NUL at offset 1 instead of skipping the three bytes that E3 announces.
    EXPECT_EQ(u->Next(), cut + 1);
    delete u;

    char ab[] = "ab";
    CharStep *b = CharStep::Create(ab, 0);
    // With charset 0, asking for five steps over "ab" stops at the terminating NUL, two bytes in.
    EXPECT_EQ(b->Next(5), ab + 2);
    delete b;
}

}  // namespace
