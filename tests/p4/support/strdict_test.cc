// Dictionaries: lookup, replace, positional arguments, numbered names,
// the 20-variable buffer dictionary and the missing-parameter error.

#include "p4/support/strdict.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "p4/support/error.h"
#include "testsupport/tempdir.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Walks by index from 0 until GetVar returns 0, listing every stored pair in storage order,
// duplicates included.
Pairs Walk(StrDict &d)
{
    Pairs out;
    StrRef var, val;
    for (int i = 0; d.GetVar(i, var, val); ++i)
        out.emplace_back(std::string(var.Text(), var.Length()), std::string(val.Text(), val.Length()));
    return out;
}

std::string Get(StrDict &d, const char *name)
{
    StrPtr *v = d.GetVar(name);
    // "<unset>" marks a null lookup, so an absent name can be told from an empty value.
    return v ? std::string(v->Text(), v->Length()) : "<unset>";
}

// The same behaviour is expected of both general tables.
template <class D>
class GeneralDict : public testing::Test {};
using DictTypes = testing::Types<StrBufDict, StrPtrDict>;
// Every TYPED_TEST below runs once for StrBufDict and once for StrPtrDict.
TYPED_TEST_SUITE(GeneralDict, DictTypes);

TYPED_TEST(GeneralDict, DuplicatesReplaceAndWalkOrder)
{
    TypeParam d;
    d.SetVar("a", "1");
    d.SetVar("a", "2");
    // SetVar appends without looking for the name, so both pairs stay and a lookup returns the
    // first.
    EXPECT_EQ(Walk(d), (Pairs{ { "a", "1" }, { "a", "2" } }));
    EXPECT_EQ(Get(d, "a"), "1");

    // Replace removes the first (swapping in the last) and appends.
    d.ReplaceVar("a", "3");
    EXPECT_EQ(Walk(d), (Pairs{ { "a", "2" }, { "a", "3" } }));
    EXPECT_EQ(Get(d, "a"), "2");

    d.RemoveVar("a");
    // Each RemoveVar removes one entry, so two calls clear both, and an absent name changes
    // nothing.
    d.RemoveVar("a");
    d.RemoveVar("absent");
    EXPECT_EQ(Walk(d), Pairs{});
    EXPECT_EQ(Get(d, "a"), "<unset>");
}

TYPED_TEST(GeneralDict, NamesMatchByTheirOwnBytes)
{
    // Stored names and lookup keys may be views into a longer text; each
    // ends at its length, not at a NUL further on.
    TypeParam d;
    const char *line = "user=bob";
    d.SetVarV(line);
    EXPECT_EQ(Get(d, "user"), "bob");
    // A 4-byte view of "username" matches the stored "user"; a 3-byte "use" matches nothing
    // because lengths must be equal too.
    StrPtr *v = d.GetVar(StrRef("username", 4));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(std::string(v->Text(), v->Length()), "bob");
    EXPECT_EQ(d.GetVar(StrRef("use", 3)), nullptr);
}

// StrPtrDict keeps references, so setters that build temporaries (numbers,
// numbered names) are only meaningful on the copying table.
TEST(StrBufDict, ConvenienceSetters)
{
    StrBufDict d;
    // An int value is stored as its decimal text, and a name given alone gets an empty value.
    d.SetVar("n", 42);
    d.SetVar("flag");
    // Null values add no entry, as the walk shows.
    d.SetVar("nothing", (const char *)nullptr);
    d.SetVar("nothing", (const StrPtr *)nullptr);
    // SetVarV splits at the first '=' only, so the value keeps the second; with no '=' the whole
    // text is the name and the value is empty.
    d.SetVarV("k=v=w");
    d.SetVarV("bare");
    // Numbered names append the number, or two numbers joined by a comma, to the base name.
    d.SetVar("depotFile", 3, StrRef("x"));
    d.SetVar("depotFile", 2, 5, StrRef("y"));
    const char *argv[] = { "one", "two", "three" };
    // Argument vectors are stored in order under empty names.
    d.SetArgv(3, argv);

    EXPECT_EQ(Walk(d), (Pairs{ { "n", "42" }, { "flag", "" }, { "k", "v=w" }, { "bare", "" },
                               { "depotFile3", "x" }, { "depotFile2,5", "y" }, { "", "one" },
                               { "", "two" }, { "", "three" } }));
    ASSERT_NE(d.GetVar("depotFile", 3), nullptr);
    ASSERT_NE(d.GetVar("depotFile", 2, 5), nullptr);
    EXPECT_EQ(d.GetVar("depotFile", 4), nullptr);
}

TEST(StrBufDict, ClearReusesEntries)
{
    StrBufDict d;
    for (int round = 0; round < 3; ++round) {
        // Each round stores v0 to v49 and Clear must drop all 50, so reused entries never reappear
        // in a walk or a lookup.
        for (int i = 0; i < 50; ++i) d.SetVar("v", i, StrRef("x"));
        EXPECT_EQ(Walk(d).size(), 50u);
        d.Clear();
        EXPECT_EQ(Walk(d).size(), 0u);
        EXPECT_EQ(d.GetVar("v0"), nullptr);
    }
}

TEST(StrBufDict, CopiesAndHelpers)
{
    StrBufDict d;
    {
        std::string name = "temp", value = "owned";
        // StrBufDict copies both strings, so changing them and destroying them at the end of the
        // block leaves the entry intact.
        d.SetVar(StrRef(name.c_str()), StrRef(value.c_str()));
        name[0] = 'X';
        value[0] = 'X';
    }
    EXPECT_EQ(Get(d, "temp"), "owned");

    d.SetVar("fmt0", "zero");
    // A lookup for "fmt" reaches the entry stored as "fmt0".
    ASSERT_NE(d.GetVarN(StrRef("fmt")), nullptr);
    EXPECT_STREQ(d.GetVarN(StrRef("fmt"))->Text(), "zero");
    EXPECT_EQ(d.GetVarN(StrRef("nope")), nullptr);

    // KeepOne creates the entry when missing and returns its value buffer, so writing to it
    // changes what lookups return; a second call returns the same buffer.
    StrBuf *k = d.KeepOne(StrRef("new"));
    k->Set("filled");
    EXPECT_EQ(Get(d, "new"), "filled");
    EXPECT_EQ(d.KeepOne(StrRef("new")), k);

    StrBuf cc;
    // Names match in full but without regard to case; the value is copied into cc and 1 returned,
    // or 0 when nothing matches.
    EXPECT_EQ(d.GetVarCCompare("TEMP", cc), 1);
    EXPECT_STREQ(cc.Text(), "owned");
    EXPECT_EQ(d.GetVarCCompare("tem", cc), 0);
    EXPECT_EQ(d.GetVarCCompare(StrRef("TEMPORARY", 4), cc), 1);  // a view of a longer text

    // The copy owns its entries, so clearing d leaves its three pairs: temp, fmt0 and new.
    StrBufDict copy(d);
    d.Clear();
    EXPECT_EQ(Get(copy, "temp"), "owned");
    EXPECT_EQ(Walk(copy).size(), 3u);
}

TEST(StrDict, MissingParameterError)
{
    StrBufDict d;
    Error e;
    // With an Error passed in, a missing name also fills it with a message naming the parameter.
    EXPECT_EQ(d.GetVar("client", &e), nullptr);
    ASSERT_TRUE(e.Test());
    StrBuf msg;
    e.Fmt(msg);
    EXPECT_STREQ(msg.Text(), "Required parameter 'client' not set!");
}

TEST(StrDict, SaveAndLoad)
{
    testsupport::TempDir dir;
    std::string path = dir / "vars";
    StrBufDict d;
    d.SetVar("a", "1");
    d.SetVar("b", "x=y");
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(d.Save(f), 1);
    // After Save's lines come a comment, an empty line, a line with no '=' and a last line with no
    // newline.
    fputs("# comment=ignored\n\nnoequals\nc=3", f);
    fclose(f);

    StrBufDict back;
    f = fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(back.Load(f), 1);
    fclose(f);
    // Load skips the comment, the empty line and the line without '=', splits the rest at the
    // first '=' and still reads the unterminated last line.
    EXPECT_EQ(Walk(back), (Pairs{ { "a", "1" }, { "b", "x=y" }, { "c", "3" } }));
}

TEST(StrVarName, BuildsAndStaysBounded)
{
    EXPECT_STREQ(StrVarName("fmt", 0).Text(), "fmt0");
    EXPECT_STREQ(StrVarName("code", 3).Text(), "code3");
    EXPECT_STREQ(StrVarName("depotFile", 2, 5).Text(), "depotFile2,5");
    EXPECT_STREQ(StrVarName("x", -1).Text(), "x-1");

    // A base name too long for the area is cut; the number survives.
    std::string huge(500, 'n');
    StrVarName v(huge.c_str(), 123456);
    // The area holds 63 bytes and a NUL; the six digits take the last six places, starting at 63 -
    // 6 = 57, and the cut base name fills the rest.
    EXPECT_EQ(v.Length(), 63u);
    EXPECT_EQ(strlen(v.Text()), 63u);
    EXPECT_EQ(std::string(v.Text()).substr(57), "123456");
    // "2147483647,-2147483648" is 22 bytes, so it starts at 63 - 22 = 41.
    StrVarName w(StrRef(huge.c_str()), 2147483647, -2147483647 - 1);
    EXPECT_EQ(w.Length(), 63u);
    EXPECT_EQ(std::string(w.Text()).substr(41), "2147483647,-2147483648");

    StrBufDict d;
    d.SetVar("fmt", 10, StrRef("ten"));
    ASSERT_NE(d.GetVar("fmt10"), nullptr);
    // Setting with a number and looking up with the same number reach the single entry named
    // fmt10.
    EXPECT_EQ(d.GetVar("fmt", 10), d.GetVar("fmt10"));
}

TEST(BufferDict, TwentyVariablesAndLastOnlyRemove)
{
    BufferDict d;
    d.SetVar("x", "1");
    d.SetVar("y", "2");
    d.RemoveVar("x");  // not the last: nothing
    EXPECT_EQ(Walk(d), (Pairs{ { "x", "1" }, { "y", "2" } }));
    d.RemoveVar("y");
    EXPECT_EQ(Walk(d), (Pairs{ { "x", "1" } }));

    StrRef var, val;
    // Indexes outside the stored range return 0.
    EXPECT_EQ(d.GetVar(-1, var, val), 0);
    EXPECT_EQ(d.GetVar(1, var, val), 0);

    d.Clear();
    // Room is 20 entries: v0 to v19 fill it and each later SetVar overwrites the last slot, so
    // after v24 it holds v24=24.
    for (int i = 0; i < 25; ++i) d.SetVar("v", i, StrNum(i));
    Pairs w = Walk(d);
    ASSERT_EQ(w.size(), 20u);
    EXPECT_EQ(w[18], (std::pair<std::string, std::string>("v18", "18")));
    EXPECT_EQ(w[19], (std::pair<std::string, std::string>("v24", "24")));  // the 20th is replaced

    // Names compare by length and bytes; the value comes back in varRef.
    EXPECT_EQ(Get(d, "v1"), "1");
    // No stored name has length 1, so "v" matches nothing although every name starts with it.
    EXPECT_EQ(Get(d, "v"), "<unset>");

    BufferDict copy(d);
    d.Clear();
    EXPECT_EQ(Walk(copy).size(), 20u);
    EXPECT_EQ(Get(copy, "v24"), "24");
}

TEST(BufferDict, SetFromItsOwnValue)
{
    BufferDict d;
    d.SetVar("a", "a value long enough to need the buffer to grow");
    for (int i = 0; i < 8; ++i) {
        // The value points into the buffer that SetVar may grow, so each copy must be read before
        // the buffer moves; after eight rounds b7 still holds the whole text.
        StrPtr *v = d.GetVar("a");  // points into the dictionary's buffer
        ASSERT_NE(v, nullptr);
        d.SetVar(StrVarName("b", i), *v);
    }
    EXPECT_EQ(Get(d, "b7"), "a value long enough to need the buffer to grow");
}

}  // namespace
