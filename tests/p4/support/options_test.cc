// The option parser: flag-string marks, long options, argument counts and
// every message of its error list, with the local trust command's flags
// ("hyndflri:", the long option --value, no arguments left).

#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "p4/msgs/msgsupp.h"
#include "p4/support/error.h"
#include "p4/support/options.h"

namespace {

// Usage message passed to every parse. The expectations show its text as the last line of most
// failure lists, which sets those lists apart from the lone too-many-options message.
const ErrorId kUsage = { ErrorOf(ES_SUPP, 999, E_FAILED, GEN_USAGE, 0), "Usage: trust [-flags]" };
// Zero-terminated list of the long options allowed: only --value, which the option table maps to
// the short flag i.
const int kTrustLong[] = { Options::InputValue, 0 };

// Runs one parse in its constructor and keeps everything ParseLong looked at, so tests can inspect
// flags, values, messages and how far argv moved.
struct Parsed {
    Options opts;
    Error e;
    int argc = 0;
    // words owns the text and refs point into it. words is filled before refs is built from it, so
    // the pointers stay valid for the object's life.
    std::vector<std::string> words;
    std::vector<StrRef> refs;
    StrPtr* argv = nullptr;
    StrPtr* start = nullptr;

    Parsed(std::vector<std::string> args, const char* flags = "hyndflri:",
        const int* longOpts = kTrustLong, int count = Options::NONE)
        : words(std::move(args))
    {
        for (auto& w : words)
            refs.emplace_back(w.c_str());
        argc = (int)refs.size();
        // argv and start begin equal. ParseLong moves argv past the words it used and lowers argc,
        // and Consumed measures the difference.
        argv = start = refs.data();
        opts.ParseLong(argc, argv, flags, longOpts, count, kUsage, &e);
    }

    std::string Value(int flag, int n = 0, char sub = 0)
    {
        StrPtr* v = opts.GetValue(flag, sub, n);
        // Returns "(null)" when no value is recorded, so a missing value can be told apart from an
        // empty one such as the value of --value=.
        return v ? v->Text() : "(null)";
    }
    // Every message, oldest first, one per line.
    std::string Messages()
    {
        std::string out;
        // Error entries are counted from 1 here. Formatting them in order yields one message per
        // line, each ending in a newline.
        for (int i = 1; i <= e.GetErrorCount(); ++i) {
            StrBuf b;
            e.Fmt(i, b, 0);
            out += std::string(b.Text()) + "\n";
        }
        return out;
    }
    // A null argv, as MAKEONE can leave, is reported as -1 rather than subtracted.
    int Consumed() { return argv ? (int)(argv - start) : -1; }
};

// Formats a single message id the same way Messages does, so help text can be compared without
// copying it into the test.
std::string Help(const ErrorId& id)
{
    Error e;
    e.Set(id);
    StrBuf b;
    e.Fmt(b);
    return std::string(b.Text()) + "\n";
}

}  // namespace

TEST(Options, TrustCommandFlags)
{
    // messages is the full expected list. The flag's value is checked even when parsing failed,
    // showing what was recorded before the error.
    struct {
        std::vector<std::string> args;
        const char* messages;  // "" for success
        int flag;
        const char* value;
    } cases[] = {
        { { "-y", "-f" }, "", 'f', "true" },
        { { "-i", "value" }, "", 'i', "value" },
        { { "-ivalue" }, "", 'i', "value" },
        { { "--value=x" }, "", 'i', "x" },
        { { "--value", "x" }, "", 'i', "x" },
        { { "--value=" }, "", 'i', "" },
        { { "-fy", "file" }, "Unexpected arguments.\nUsage: trust [-flags]\n", 'y', "true" },
        { { "-i" }, "Option: -i needs argument.\nUsage: trust [-flags]\n", 'i', "(null)" },
        { { "--value" }, "Option: --value needs argument.\nUsage: trust [-flags]\n", 'i', "(null)" },
        { { "--valu=x" }, "Invalid option: --valu.\nUsage: trust [-flags]\n", 'i', "(null)" },
        { { "-fz" }, "Invalid option: -z.\nUsage: trust [-flags]\n", 'f', "true" },
        { { "--" }, "Invalid option: --.\nUsage: trust [-flags]\n", 0, "(null)" },
        { { "--force" }, "Invalid option: --force.\nUsage: trust [-flags]\n", 0, "(null)" },
    };
    // Every case uses the trust flags and allows no leftover words, so "-fy file" fails only on
    // the extra word while y is still set.
    for (auto& c : cases) {
        Parsed r(c.args);
        EXPECT_EQ(c.messages, r.Messages()) << c.args[0];
        if (c.flag) {
            EXPECT_EQ(c.value, r.Value(c.flag)) << c.args[0];
        }
    }
}

TEST(Options, ExplainAnswersWithHelp)
{
    // --explain prints the usage line and then help for each long option in the list, which here
    // is only --value.
    Parsed all({ "--explain" });
    EXPECT_EQ("Usage: trust [-flags]\n" + Help(MsgSupp::OptionInputValue), all.Messages());

    Parsed one({ "--explain", "-i" });
    EXPECT_EQ("Usage: trust [-flags]\n" + Help(MsgSupp::OptionInputValue), one.Messages());

    // -f has no long form in the list, so asking to explain it is reported as an invalid option
    // after the usage line.
    Parsed plain({ "--explain", "-f" });
    EXPECT_EQ("Usage: trust [-flags]\nInvalid option: -f.\n", plain.Messages());

    // With no long-option list there is nothing to explain, and only the usage line appears.
    Parsed noLong({ "--explain", "-f" }, "hyndflri:", nullptr);
    EXPECT_EQ("Usage: trust [-flags]\n", noLong.Messages());
}

TEST(Options, MarksOfTheFlagString)
{
    // In this flag string, a is a plain switch, m# takes a non-negative integer, o. takes an
    // optional value joined to the flag, P+ takes a sub-flag letter and then a value, and c: takes
    // a required value.
    const char* flags = "am#o.P+c:";
    struct {
        std::vector<std::string> args;
        const char* messages;
        int flag;
        char sub;
        const char* value;
    } cases[] = {
        { { "-m0" }, "", 'm', 0, "0" },
        { { "-m", "12" }, "", 'm', 0, "12" },
        { { "-m-5" }, "Option: -m needs a non-negative integer argument.\nUsage: trust [-flags]\n",
          'm', 0, "(null)" },
        { { "-m", "abc" },
          "Option: -m needs a non-negative integer argument.\nUsage: trust [-flags]\n", 'm', 0,
          "(null)" },
        { { "-o" }, "", 'o', 0, "" },
        { { "-oval", "x" }, "", 'o', 0, "val" },
        { { "-aoa" }, "", 'o', 0, "a" },
        { { "-Pxval" }, "", 'P', 'x', "val" },
        { { "-Px", "val" }, "", 'P', 'x', "val" },
        { { "-P" }, "Option: -P needs a flag and an argument.\nUsage: trust [-flags]\n", 'P', 0,
          "(null)" },
        { { "-Px" }, "Option: -P needs argument.\nUsage: trust [-flags]\n", 'P', 'x', "(null)" },
    };
    for (auto& c : cases) {
        std::vector<std::string> args = c.args;
        // NONE | ONE allows zero or one word to remain, so the separate "x" after -oval stays an
        // argument instead of becoming the value of o.
        Parsed r(args, flags, nullptr, Options::NONE | Options::ONE);
        EXPECT_EQ(c.messages, r.Messages()) << c.args[0];
        // For P, the sub character picks which value is read: "-Pxval" stores val under sub-flag
        // x.
        EXPECT_EQ(c.value, r.Value(c.flag, 0, c.sub)) << c.args[0];
    }

    // Repeated flags are all recorded, in order.
    Parsed r({ "-c", "one", "-ctwo", "-a" }, flags, nullptr, Options::NONE);
    EXPECT_EQ("one", r.Value('c', 0));
    EXPECT_EQ("two", r.Value('c', 1));
    EXPECT_EQ("(null)", r.Value('c', 2));
    StrBuf out;
    // FormatOption counts recorded options in parse order, with 0 as the first -c. Index 1 is the
    // second -c and returns 1, while index 3 lies past the three recorded options (c, c, a) and
    // returns 0.
    EXPECT_EQ(1, r.opts.FormatOption(1, out));
    EXPECT_STREQ("-c two", out.Text());
    EXPECT_EQ(0, r.opts.FormatOption(3, out));
    Error fe;
    // The Error overload puts the option into the error text, with its value quoted.
    r.opts.FormatOption(0, &fe);
    StrBuf ft;
    fe.Fmt(ft);
    EXPECT_STREQ("-c='one'", ft.Text());
}

TEST(Options, LongOptionValueKinds)
{
    // With no short flags given, max, quiet and tab still store their values under m, q and T,
    // while from, pid-file and no-rejournal are read back by their own codes.
    const int longs[] = { Options::Max, Options::Quiet, Options::Tab, Options::From,
                          Options::PidFile, Options::NoRejournal, 0 };
    struct {
        std::vector<std::string> args;
        const char* messages;
        int flag;
        const char* value;
    } cases[] = {
        { { "--max=5" }, "", 'm', "5" },
        { { "--max", "-1" },
          "Option: --max needs a non-negative integer argument.\nUsage: trust [-flags]\n", 'm',
          "(null)" },
        { { "--quiet" }, "", 'q', "true" },
        { { "--quiet=1" }, "Unexpected arguments.\nUsage: trust [-flags]\n", 'q', "(null)" },
        { { "--tab" }, "", 'T', "" },
        { { "--tab=4" }, "", 'T', "4" },
        { { "--from", "x" }, "", Options::From, "x" },
        { { "--pid-file" }, "", Options::PidFile, "" },
        { { "--no-rejournal" }, "", Options::NoRejournal, "true" },
    };
    // A switch such as --quiet given a value is rejected as unexpected arguments and records
    // nothing.
    for (auto& c : cases) {
        Parsed r(c.args, "", longs);
        EXPECT_EQ(c.messages, r.Messages()) << c.args[0];
        EXPECT_EQ(c.value, r.Value(c.flag)) << c.args[0];
    }
}

TEST(Options, ArgumentCounts)
{
    // count is a bit mask of allowed leftover word counts. left is argc after parsing, and it is
    // checked even when the count is wrong.
    struct {
        std::vector<std::string> args;
        int count;
        bool ok;
        const char* message;
        int left;
    } cases[] = {
        { {}, Options::NONE, true, "", 0 },
        { { "a" }, Options::ONE, true, "", 1 },
        { { "a", "b" }, Options::TWO, true, "", 2 },
        { { "a", "b", "c" }, Options::THREE, true, "", 3 },
        { { "a", "b", "c", "d" }, Options::MORE, true, "", 4 },
        { { "a", "b" }, Options::ONE | Options::THREE, false,
          "Missing/wrong number of arguments.\nUsage: trust [-flags]\n", 2 },
        { { "a" }, Options::NONE, false, "Unexpected arguments.\nUsage: trust [-flags]\n", 1 },
        { {}, Options::ONE, false, "Missing/wrong number of arguments.\nUsage: trust [-flags]\n",
          0 },
        { { "-f", "-", "-y" }, Options::THREE, false,
          "Missing/wrong number of arguments.\nUsage: trust [-flags]\n", 2 },
    };
    for (auto& c : cases) {
        // With flags "fy", a lone "-" is not taken as a flag, so "-" and "-y" remain as two
        // arguments and THREE fails.
        Parsed r(c.args, "fy", nullptr, c.count);
        EXPECT_EQ(c.message, r.Messages());
        EXPECT_EQ(c.left, r.argc);
    }

    // "Act as if one null argument remained".
    Parsed one({ "-f" }, "fy", nullptr, Options::ONE | Options::MAKEONE);
    // MAKEONE makes a parse with no words left count as one argument, leaving argc at 1 and argv
    // null.
    EXPECT_EQ("", one.Messages());
    EXPECT_EQ(1, one.argc);
    EXPECT_EQ(nullptr, one.argv);

    // A word not beginning with '-' ends the flags.
    Parsed stop({ "-f", "word", "-y" }, "fy", nullptr, Options::TWO);
    EXPECT_EQ("", stop.Messages());
    // Only -f was consumed: parsing stops at word, so -y becomes an argument and its flag stays
    // unset.
    EXPECT_EQ(1, stop.Consumed());
    EXPECT_EQ("(null)", stop.Value('y'));
}

TEST(Options, TooManyComesAlone)
{
    // 257 options is one more than fits. Indices 0 to 255 are recorded, and the message comes
    // without the usage line seen elsewhere.
    std::vector<std::string> args(257, "-f");
    Parsed r(args, "f", nullptr, Options::NONE);
    EXPECT_EQ("Too many options on command!\n", r.Messages());
    EXPECT_TRUE(r.opts.HasOption(255));
    EXPECT_FALSE(r.opts.HasOption(256));
}

TEST(Options, CStringArgumentVector)
{
    char a0[] = "-i", a1[] = "v", a2[] = "rest";
    char* argv[] = { a0, a1, a2 };
    char** p = argv;
    int argc = 3;
    Options o;
    Error e;
    // The char** overload moves p and argc just as the StrPtr form does: -i takes v, and rest is
    // the one argument that ONE allows.
    o.ParseLong(argc, p, "hyndflri:", kTrustLong, Options::ONE, kUsage, &e);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(1, argc);
    EXPECT_EQ(argv + 2, p);
    EXPECT_STREQ("v", o['i']->Text());
}

TEST(Options, TableHasEveryRowOnce)
{
    int rows = 0;
    // The list ends at the first row with a null name. Each row must be found again by its own
    // code, which fails if two rows share a code.
    for (const OptionInfo* r = Options::list; r->name; ++r) {
        ++rows;
        EXPECT_EQ(r, Options::FindCode(r->optionCode)) << r->name;  // codes are unique
        EXPECT_NE(nullptr, r->help) << r->name;
        // Codes below 1000 equal their short-form letters. Larger codes need not, as the --value
        // row at 1169 shows with short form i.
        if (r->optionCode < 1000) {
            EXPECT_EQ(r->optionCode, r->shortForm) << r->name;
        }
    }
    // The exact row count makes adding or removing a row fail here until this number is updated.
    EXPECT_EQ(239, rows);
    const OptionInfo* v = Options::FindCode(1169);
    ASSERT_NE(nullptr, v);
    EXPECT_STREQ("value", v->name);
    EXPECT_EQ('i', v->shortForm);
    EXPECT_EQ(':', v->valueType);
    EXPECT_EQ(&MsgSupp::OptionInputValue, v->help);
}
