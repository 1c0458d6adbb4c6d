/*
 * Tests the string helpers in Common/Utility.h, the command-line splitter and Quote from
 * Common/CommandLine.h, and the command table with its password handling from Common/Command.h.
 * Split turns CommandLineToArgv's array into a vector, checks that it ends in a null entry, and
 * frees it. The quoting test relies on Split to show that a quoted word splits back whole, for
 * fixed tricky paths and for 5000 random ones. The table test walks infos to its null-named row,
 * checking that ids run from 1 and that both lookups round-trip.
 */
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "Common/Command.h"
#include "Common/CommandLine.h"
#include "Common/Utility.h"

namespace {

std::vector<std::string> Split(const std::string& line) {
    int argc = -1;
    char** argv = CommandLineToArgv(line.c_str(), &argc);
    std::vector<std::string> result;
    for (int i = 0; i < argc; ++i) result.push_back(argv[i]);
    // Like main's argv, the array holds one null entry after the last word.
    EXPECT_EQ(argv[argc], nullptr);
    CommandLineFreeArgs(argv);
    return result;
}

typedef std::vector<std::string> Words;

TEST(Utility, Tokenize) {
    // Empty input gives one empty token, while input made only of delimiters gives none. Runs of
    // delimiters count as one.
    const std::pair<std::string, Words> cases[] = {
        {"", {""}},
        {"word", {"word"}},
        {"   ", {}},
        {" a  b ", {"a", "b"}},
        {"a,b;;c", {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        // The "stale" entry shows that Tokenize clears the output first. Its return value is the
        // token count.
        Words out{"stale"};
        int n = Tokenize(out, c.first, " ,;");
        EXPECT_EQ(out, c.second) << "'" << c.first << "'";
        EXPECT_EQ(n, static_cast<int>(c.second.size()));
    }
}

TEST(Utility, StringHelpers) {
    // Replace resumes after each inserted text, so "X" becoming "XY" is not replaced again:
    // "aXbXX" gives "aXYbXYXY", and two backslashes become four.
    EXPECT_EQ(Replace("\\\\", "\\", "\\\\"), "\\\\\\\\");
    EXPECT_EQ(Replace("aXbXX", "X", "XY"), "aXYbXYXY");
    EXPECT_EQ(Replace("abc", "z", "y"), "abc");

    EXPECT_EQ(TrimEnd("///", '/'), "");
    EXPECT_EQ(TrimEnd("", '/'), "");
    EXPECT_EQ(TrimStart("", '/'), "");
    EXPECT_EQ(TrimEnd("/a//", '/'), "/a");
    EXPECT_EQ(TrimStart("//a/", '/'), "a/");
    EXPECT_EQ(Trim("xxaxx", 'x'), "a");

    EXPECT_TRUE(StartsWith("abc", ""));
    EXPECT_TRUE(StartsWith("abc", "ab"));
    EXPECT_FALSE(StartsWith("ab", "abc"));
    EXPECT_TRUE(EndsWith("abc", ""));
    EXPECT_TRUE(EndsWith("abc", "bc"));
    EXPECT_FALSE(EndsWith("c", "bc"));

    std::string s = "MiXeD\xC4";
    // Only ASCII letters change; the byte 0xC4 is left as it is.
    ToLower(s);
    EXPECT_EQ(s, "mixed\xC4");

    EXPECT_EQ(IntToString(-17), "-17");
    Words w{"a", "b"};
    // Each item is wrapped in the quote string, and the separator goes only between items.
    EXPECT_EQ(Join(w.begin(), w.end(), ", ", "'"), "'a', 'b'");
    EXPECT_EQ(Join(Words{}, ",", "\""), "");
}

TEST(Utility, EnforceThrowsPluginException) {
    EXPECT_NO_THROW(Enforce<PluginException>(true, std::string("fine")));
    try {
        Enforce<PluginException>(false, std::string("broken"));
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "broken");
    }
}

TEST(CommandLine, Splits) {
    const std::pair<std::string, Words> cases[] = {
        {"", {}},
        {" \t\r\n", {}},
        {"fstat -Olhp \"a b/c\"", {"fstat", "-Olhp", "a b/c"}},
        {"\"\"", {""}},
        {"a \"\" b", {"a", "", "b"}},
        {"x\"y z\"w", {"xy zw"}},
        {"\"a\tb\nc\"", {"a\tb\nc"}},
        // Backslashes are ordinary except in front of a double quote.
        {"C:\\dir\\file", {"C:\\dir\\file"}},
        {"a\\\"b", {"a\"b"}},
        {"\"a\\\\\" b", {"a\\", "b"}},
    };
    // In these rows, quoted text keeps blanks, and quoted and unquoted pieces next to each other
    // join into one word.
    for (const auto& c : cases) EXPECT_EQ(Split(c.first), c.second) << c.first;
}

TEST(CommandLine, QuotedPathComesBackWhole) {
    const std::string paths[] = {
        "",      "plain", "with blank", "a\" -f \"b", "x\\\"y", "trail\\", "trail\\\\",
        "\\\"",  "\"",    "\"\"",       "tab\there", "nl\nx",  "\\\\server\\share",
        "-f",
    };
    // Each path is followed by a second quoted word, so a quote that leaked past its end would
    // merge or split the words.
    for (const std::string& path : paths)
        EXPECT_EQ(Split("add " + Quote(path) + " " + Quote("next")),
                  (Words{"add", path, "next"}))
            << path;

    // Every byte but NUL, at random, in random lengths.
    std::mt19937 rng(12345);
    const char alphabet[] = {'"', '\\', ' ', '\t', '\n', 'a', '-', '\x01', '\xff'};
    // A fixed seed makes the 5000 random paths the same on every run.
    for (int i = 0; i < 5000; ++i) {
        std::string path;
        size_t len = rng() % 12;
        for (size_t k = 0; k < len; ++k)
            path += rng() % 3 ? alphabet[rng() % sizeof alphabet]
                              : static_cast<char>(1 + rng() % 255);
        // Two quoted copies with no blank between them must join into one word, so each quoted
        // form has to end exactly where it began to close.
        ASSERT_EQ(Split(Quote(path) + Quote(path) + " x"), (Words{path + path, "x"}))
            << "path of " << path.size() << " bytes";
    }
}

// A null array is accepted without effect.
TEST(CommandLine, FreeIgnoresNull) { CommandLineFreeArgs(nullptr); }

TEST(CommandTable, WordsAndNumbers) {
    EXPECT_STREQ(OlvanCommandToString(OCOM_Shutdown), "shutdown");
    EXPECT_STREQ(OlvanCommandToString(OCOM_Invalid), "invalid");
    EXPECT_STREQ(OlvanCommandToString(OCOM_CustomCommand), "customCommand");
    // A value within the type's range (0-31) that names no command.
    EXPECT_STREQ(OlvanCommandToString(static_cast<OlvanCommand>(31)), "invalid");
    EXPECT_EQ(StringToOlvanCommand("pluginConfig"), OCOM_Config);
    EXPECT_EQ(OCOM_Config, 8);
    EXPECT_EQ(StringToOlvanCommand("status"), 23);
    EXPECT_EQ(StringToOlvanCommand("Status"), OCOM_Invalid);
    EXPECT_EQ(StringToOlvanCommand("statusx"), OCOM_Invalid);
    EXPECT_EQ(StringToOlvanCommand(""), OCOM_Invalid);
    int rows = 0;
    // The table ends at a row whose name is null; there are 27 rows, numbered from 1.
    for (const CmdInfo* row = infos; row->name; ++row, ++rows) {
        EXPECT_EQ(row->id, rows + 1);
        EXPECT_EQ(StringToOlvanCommand(row->name), row->id);
        EXPECT_STREQ(OlvanCommandToString(row->id), row->name);
    }
    EXPECT_EQ(rows, 27);
    // The expected message is the command's name with "Command", then " => ", then the text.
    EXPECT_STREQ(CommandException(OCOM_Status, "unknown command").what(),
                 "statusCommand => unknown command");
}

// The words of a "pluginConfig" line as the reader splits them (at spaces),
// what they hold of the password, and how the key is shown.
TEST(CommandTable, PasswordInTheWordsOfAConfigLine) {
    const std::string stripped = "[password data stripped]";
    struct Row {
        Words words;
        PasswordWords password;
        std::string shownKey;
    } rows[] = {
        {{"pluginConfig", "vcVornPassword", "s3cret"}, PW_Setting, "vcVornPassword"},
        {{"pluginConfig", "vcVornPassword"}, PW_Setting, "vcVornPassword"},
        {{"pluginConfig", "vcVornPassword\ts3cret"}, PW_Hidden, "vcVornPassword" + stripped},
        {{"pluginConfig", "vcVornPasswordX", "s3cret"}, PW_Hidden, "vcVornPassword" + stripped},
        // Another blank before the key: "\tvcVornPassword" is the key.
        {{"pluginConfig", "\tvcVornPassword", "s3cret"}, PW_Hidden, "\tvcVornPassword" + stripped},
        {{"pluginConfig", "\v\fvcVornPassword\rs3cret"}, PW_Hidden,
         "\v\fvcVornPassword" + stripped},
        // A key of blanks only: the next word is the key a blank would end.
        {{"pluginConfig", "\t", "vcVornPassword", "s3cret"}, PW_Hidden, "\t"},
        {{"pluginConfig", "\t", "\v", "\rvcVornPassword\ts3cret"}, PW_Hidden, "\t"},
        {{"pluginConfig", "\t", "vcVornUsername", "vcVornPassword"}, PW_None, "\t"},
        // The key inside a longer key.
        {{"pluginConfig", "x\tvcVornPassword\ts3cret"}, PW_Hidden, "x\tvcVornPassword" + stripped},
        // The password key as another setting's value, or another command.
        {{"pluginConfig", "vcVornUsername", "vcVornPassword"}, PW_None, "vcVornUsername"},
        {{"customCommand", "vcVornPassword", "s3cret"}, PW_None, "vcVornPassword"},
        {{"pluginConfig"}, PW_None, ""},
    };
    for (const Row& row : rows) {
        std::string line = Join(row.words, "|", "'");
        // The expected results run: the exact key as the second word gives PW_Setting; the key run
        // together with blanks or other text gives PW_Hidden; the key only as a value, or on
        // another command, gives PW_None.
        EXPECT_EQ(PasswordInWords(row.words), row.password) << line;
        if (row.words.size() > 1) {
            // The key is shown as it is, unless the word holds the password key together with more
            // text, in which case the stripped marker is appended.
            EXPECT_EQ(ShownConfigKey(row.words[1]), row.shownKey) << line;
        }
    }
}

}  // namespace
