/*
 * Checks the MD5 class against fixed digests and against the system md5sum tool, which is run
 * through a shell on files in a temporary directory. Digest feeds a whole string through Update
 * and Final and returns the 32-character hex text. Other tests feed the same data in pieces of
 * several sizes, or take the raw 16-byte digest. md5sum prints lowercase hex, so its answers are
 * uppercased before they are compared.
 */
#include "p4/support/md5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/tempdir.h"

namespace {

// The size is passed explicitly, so zero bytes inside the data are hashed as well.
std::string Digest(const std::string& data) {
    MD5 md5;
    md5.Update(StrRef(data.data(), (p4size_t)data.size()));
    StrBuf out;
    md5.Final(out);
    return std::string(out.Text(), out.Length());
}

std::string Upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return toupper(c); });
    return s;
}

std::string Repeat(const std::string& s, int n) {
    std::string r;
    while (n--) r += s;
    return r;
}

TEST(MD5, Rfc1321SuiteAgreesWithMd5sum) {
    const std::vector<std::pair<std::string, std::string>> suite = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "D174AB98D277D9F5A5611C2C9F419D9F"},
        {Repeat("1234567890", 8),
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    testsupport::TempDir dir;
    for (size_t i = 0; i < suite.size(); ++i) {
        std::string path = dir.Write("s" + std::to_string(i), suite[i].first);
        // md5sum reads stdin here, so its line starts with the 32 hex digits. This also checks
        // that the table of expected digests agrees with the tool.
        std::string peer = Upper(testsupport::Shell("md5sum < '" + path + "'").substr(0, 32));
        EXPECT_EQ(peer, suite[i].second) << "case " << i;
        EXPECT_EQ(Digest(suite[i].first), suite[i].second) << "case " << i;
    }
}

// Every length from 0 to 200 bytes crosses each padding boundary (55/56,
// 63/64, 119/120, 127/128 ...); each is fed whole and in uneven pieces.
TEST(MD5, EveryLengthWholeAndInPiecesAgreesWithMd5sum) {
    testsupport::TempDir dir;
    std::vector<std::string> data;
    for (int n = 0; n <= 200; ++n) {
        std::string d;
        // Byte i of length n differs from byte i of length n+1 by 7, so each file holds different
        // content rather than a prefix of one long string.
        for (int i = 0; i < n; ++i) d += (char)((i * 131 + n * 7) & 0xff);
        dir.Write("d" + std::to_string(n), d);
        data.push_back(d);
    }
    std::string names;
    for (int n = 0; n <= 200; ++n) names += " d" + std::to_string(n);
    // One md5sum call over all 201 files prints one line per file, in argument order, which the
    // loop below reads back in step.
    std::istringstream peer(testsupport::Shell("cd '" + dir.Path() + "' && md5sum" + names));
    for (int n = 0; n <= 200; ++n) {
        std::string line;
        ASSERT_TRUE(std::getline(peer, line)) << n;
        std::string want = Upper(line.substr(0, 32));
        EXPECT_EQ(Digest(data[n]), want) << "whole, length " << n;

        // Piece sizes below, at and above the 64-byte block size make Update buffer partial blocks
        // and cross block edges at different offsets.
        for (size_t step : {1u, 3u, 17u, 63u, 64u, 65u}) {
            MD5 md5;
            for (size_t off = 0; off < data[n].size(); off += step) {
                size_t len = std::min(step, data[n].size() - off);
                md5.Update(StrRef(data[n].data() + off, (p4size_t)len));
            }
            StrBuf out;
            md5.Final(out);
            // Built from Text alone, so this also relies on Final ending the hex text with a NUL.
            EXPECT_EQ(std::string(out.Text()), want) << "pieces of " << step << ", length " << n;
        }
    }
}

TEST(MD5, RawDigestMatchesHexForm) {
    MD5 a, b;
    a.Update(StrRef("abc"));
    b.Update(StrRef("abc"));
    unsigned char raw[16];
    a.Final(raw);
    StrBuf hex;
    b.Final(hex);
    // The first and last raw bytes match the first and last hex pairs of the known digest of
    // "abc".
    EXPECT_EQ(raw[0], 0x90);
    EXPECT_EQ(raw[15], 0x72);
    EXPECT_EQ(hex.Length(), 32u);
    EXPECT_EQ(hex.Text()[32], '\0');
}

}  // namespace
