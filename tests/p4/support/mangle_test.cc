/*
 * Checks the Mangle scrambler through DoIt, which handles one block of text or a 32-character
 * digest; through In and Out, which handle text of any length; and through XOR on hex strings.
 * Every call takes an Error, and the tests show that a bad length, or an error already set, leaves
 * the result buffer as it was. Enciphered output is shown as 32 uppercase hexadecimal characters
 * per block. Deciphering with the same key gives back the input, and fixed known answers pin the
 * exact bytes.
 */
#include "p4/support/mangle.h"

#include <gtest/gtest.h>

#include <string>

#include "p4/msgs/msgsupp.h"
#include "p4/support/error.h"

namespace {

// Builds the string from Text and Length, so each comparison covers exactly Length bytes of the
// buffer.
std::string S(const StrBuf& b) { return std::string(b.Text(), b.Length()); }

// Accepts digits and uppercase A to F only, so lowercase hex fails and the case of the output is
// pinned too. An empty string passes.
bool IsUpperHex(const std::string& s) {
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

TEST(Mangle, WrongLengthsAreRejectedAndLeaveTheResult) {
    // Lengths 17, 31 and 33 each sit one past a limit. The 16-byte row is valid plain input that
    // is rejected once decipher is set.
    struct Case {
        std::string data;
        int decipher, digest;
    } cases[] = {
        {std::string(17, 'x'), 0, 0},          // plain: at most 16 bytes
        {std::string(31, 'A'), 0, 1},          // digest: exactly 32
        {std::string(33, 'A'), 0, 1},
        {std::string(33, 'A'), 1, 0},          // deciphering: exactly 32
        {std::string(16, 'A'), 1, 1},
    };
    for (const Case& c : cases) {
        Mangle m;
        Error e;
        // Prefilled, so the test can see that a rejected call writes nothing to the result.
        StrBuf result("untouched");
        m.DoIt(StrRef(c.data.c_str()), StrRef("key"), result, c.decipher, c.digest, &e);
        EXPECT_TRUE(e.CheckId(MsgSupp::BadMangleParams)) << c.data.size();
        EXPECT_EQ(S(result), "untouched");
    }
}

TEST(Mangle, PriorErrorStopsWork) {
    Mangle m;
    Error e;
    // An error set before the call, even with an unrelated id, is enough to make DoIt return
    // without writing the result.
    e.Set(MsgSupp::InvalidDate) << "x";
    StrBuf result("untouched");
    m.DoIt(StrRef("abc"), StrRef("key"), result, 0, 0, &e);
    EXPECT_EQ(S(result), "untouched");
}

TEST(Mangle, EncipherIsDeterministicKeyedAndReversible) {
    Error e;
    StrBuf zero, a1, a2, other, longKey, back;
    // Empty input still yields a full 32-character block, not an empty string, and that block is
    // not all zeros.
    Mangle().DoIt(StrRef(""), StrRef("secret"), zero, 0, 0, &e);
    Mangle().DoIt(StrRef("hello"), StrRef("secret"), a1, 0, 0, &e);
    Mangle().DoIt(StrRef("hello"), StrRef("secret"), a2, 0, 0, &e);
    // Keys that differ only in the case of one letter must give different output, so the key is
    // used byte for byte.
    Mangle().DoIt(StrRef("hello"), StrRef("secreT"), other, 0, 0, &e);
    ASSERT_FALSE(e.Test());
    EXPECT_EQ(zero.Length(), 32u);
    EXPECT_TRUE(IsUpperHex(S(zero)));
    EXPECT_NE(S(zero), std::string(32, '0'));
    EXPECT_EQ(S(a1), S(a2));
    EXPECT_NE(S(a1), S(other));

    // Only the first 16 key bytes count.
    StrBuf k16, k20;
    Mangle().DoIt(StrRef("hello"), StrRef("0123456789abcdef"), k16, 0, 0, &e);
    Mangle().DoIt(StrRef("hello"), StrRef("0123456789abcdefXYZW"), k20, 0, 0, &e);
    EXPECT_EQ(S(k16), S(k20));

    // Deciphering gives the text back (plain) or the block back (digest).
    Mangle().DoIt(a1, StrRef("secret"), back, 1, 0, &e);
    // Deciphering a1 must give back exactly the five plain bytes, with nothing left over from
    // filling out the block.
    EXPECT_EQ(S(back), "hello");
    StrBuf dig, undig;
    // Half of this challenge is lowercase, yet the deciphered digest comes back all uppercase, so
    // digest input is read as hex values without regard to case.
    const char* challenge = "0123456789ABCDEF0123456789abcdef";
    Mangle().DoIt(StrRef(challenge), StrRef("k"), dig, 0, 1, &e);
    Mangle().DoIt(dig, StrRef("k"), undig, 1, 1, &e);
    EXPECT_EQ(S(undig), "0123456789ABCDEF0123456789ABCDEF");
    EXPECT_FALSE(e.Test());
}

TEST(Mangle, InSplitsIntoBlocksAndOutReverses) {
    Error e;
    StrBuf r17, empty("x"), back;
    std::string text = "seventeen bytes!!";
    // Seventeen bytes need two 16-byte blocks, and each block comes out as 32 hex characters,
    // giving 64.
    Mangle().In(StrRef(text.c_str()), StrRef("pw"), r17, &e);
    EXPECT_EQ(r17.Length(), 64u);
    // Empty input leaves an empty result, replacing the "x" already in the buffer rather than
    // appending to it.
    Mangle().In(StrRef(""), StrRef("pw"), empty, &e);
    EXPECT_EQ(empty.Length(), 0u);
    Mangle().Out(r17, StrRef("pw"), back, &e);
    EXPECT_EQ(S(back), text);
    EXPECT_FALSE(e.Test());
}

// Scrambled values are read again by the other side of a password
// exchange, so the tables must never change unnoticed.
TEST(Mangle, KnownAnswers) {
    Error e;
    StrBuf plain, digest;
    Mangle().DoIt(StrRef("password"), StrRef("0123456789ABCDEF"), plain, 0, 0, &e);
    EXPECT_EQ(S(plain), "AE846A9C7E6434D411358F7AA75C9EC8");
    Mangle().DoIt(StrRef("00112233445566778899aabbccddeeff"), StrRef("key"), digest, 0, 1, &e);
    EXPECT_EQ(S(digest), "007C5F39B7EE40EEA10602310C0AA4D2");
    EXPECT_FALSE(e.Test());
}

TEST(Mangle, Xor) {
    Error e;
    StrBuf d("0123456789ABCDEF0123456789ABCDEF");
    // Lowercase and uppercase forms of the same digits cancel to zero, so both operands are parsed
    // as hex values, not compared as characters.
    Mangle().XOR(d, StrRef("0123456789abcdef0123456789abcdef"), &e);
    EXPECT_EQ(S(d), std::string(32, '0'));
    StrBuf f("00000000000000000000000000000000");
    Mangle().XOR(f, StrRef("F0000000000000000000000000000001"), &e);
    EXPECT_EQ(S(f), "F0000000000000000000000000000001");
    EXPECT_FALSE(e.Test());

    // Both sides must be 32 hexadecimal characters; a bad one leaves data.
    const char* bad[] = {"0000000000000000000000000000000", "000000000000000000000000000000G0",
                         "0000000000000000000000000000000 "};
    // The three bad keys are one character short, contain a non-hex letter, and end in a space
    // where a digit should be.
    for (const char* key : bad) {
        Error be;
        StrBuf g("00000000000000000000000000000000");
        Mangle().XOR(g, StrRef(key), &be);
        EXPECT_TRUE(be.CheckId(MsgSupp::BadMangleParams)) << key;
        EXPECT_EQ(S(g), std::string(32, '0'));
    }
}

}  // namespace
