// The server texts about changelists and pending merges: which lines name
// a changelist, a file of a changelist or a merge, and what is taken from
// them; descriptions of any length and number of lines.
#include <gtest/gtest.h>

#include <string>

#include "Source/P4ChangeParsing.h"

namespace {

// Each case checks three things: the result, the revision left in a fresh item, and that the
// warning starts with the expected text. A row expecting "" accepts any warning. The rows show
// that a revision must be the second word, a positive number followed by a single space. "Change
// 5" alone is refused as too short. A double space, a tab, a negative number, eleven digits or any
// first word but "Change" is refused as an unlocatable revision.
TEST(ChangeLine, OnlyChangeAndANumberNameARevision) {
    struct Case {
        const char* line;
        bool ok;
        const char* revision;
        const char* warning;
    } cases[] = {
        {"Change 1234 on 2026/12/16 by bob@ws 'fix'", true, "1234", ""},
        {"Change 5 x", true, "5", ""},
        {"Change 5", false, "", "p4 changelist too short: Change 5"},
        {"Change -1 on 2026/12/16 by bob@ws", false, "", "p4 couldn't locate revision: "},
        {"Change -2 on 2026/12/16 by bob@ws", false, "", "p4 couldn't locate revision: "},
        {"Changes 12 on 2026/12/16", false, "", "p4 couldn't locate revision: "},
        {"Info: 1234 on 2026/12/16", false, "", "p4 couldn't locate revision: "},
        {"Change 12345678901 on 2026", false, "", "p4 couldn't locate revision: "},
        {"Change 123456789", false, "", "p4 couldn't locate revision: "},
        {"Change  5 on 2026", false, "", "p4 couldn't locate revision: "},
        {"Change 5\ton 2026", false, "", "p4 couldn't locate revision: "},
    };
    for (const Case& c : cases) {
        Changelist item;
        std::string warning;
        // Item and warning are new for every case, so a refused line must leave the revision empty
        // for the next check to pass.
        EXPECT_EQ(c.ok, ParseChangeLine(c.line, true, item, warning)) << c.line;
        EXPECT_EQ(c.revision, item.GetRevision()) << c.line;
        // find returning 0 means the warning begins with the expected prefix. An empty prefix is
        // found at 0 in any string, empty or not.
        EXPECT_EQ(0u, warning.find(c.warning)) << c.line << " -> " << warning;
    }
}

// The second argument picks the form. With true the description starts right after the number and
// keeps its leading space, as in " on d by u@c". With false that space is dropped. In both forms
// the blank line and tab-indented lines are kept as they are.
TEST(ChangeLine, TheShortListingKeepsTheBlankTheLongOneDropsIt) {
    Changelist item;
    std::string warning;
    ASSERT_TRUE(
        ParseChangeLine("Change 7 on d by u@c\n\n\tline one\n\tline two\n", true, item, warning));
    EXPECT_EQ(" on d by u@c\n\n\tline one\n\tline two\n", item.GetDescription());
    // The same item is reused, so the second parse must replace the earlier description rather
    // than add to it.
    ASSERT_TRUE(ParseChangeLine("Change 7 on d by u@c\n\n\tline one\n", false, item, warning));
    EXPECT_EQ("on d by u@c\n\n\tline one\n", item.GetDescription());
}

// The expected results show one leading tab removed from each line after "Description:", up to the
// next unindented field. A line with two tabs keeps one, a line with no tab stays as it is, and
// blank lines are kept. The 5000-character line checks that no line is cut short.
TEST(FormDescription, EveryLineBetweenDescriptionAndFilesWhole) {
    std::string longLine(5000, 'x');
    std::string form = "# A form.\nChange:\t5\n\nDescription:\n\tone\n\t\ttwo tabs\n\n\t" +
                       longLine + "\nno tab\n\nFiles:\n\t//depot/a.txt\t# edit\n";
    EXPECT_EQ("one\n\ttwo tabs\n\n" + longLine + "\nno tab\n\n", FormDescription(form));
    // Any unindented field ends the description, not only "Files:", and the blank line before that
    // field stays in the result.
    EXPECT_EQ("a\n\n", FormDescription("Description:\n\ta\n\nJobs:\n\tjob1\n"));
    // A last line without a newline still gets one in the result.
    EXPECT_EQ("a\n", FormDescription("Description:\n\ta"));  // no newline at the end
    // The form's placeholder description counts as no description, and a form with no Description
    // field gives "" too.
    EXPECT_EQ("", FormDescription(
                      "Change:\tnew\n\nDescription:\n\t<enter description here>\n\nFiles:\n"));
    EXPECT_EQ("", FormDescription("Change:\t5\nStatus:\tpending\n"));
    // A description line that reads "Files:" is indented in the form.
    EXPECT_EQ("Files:\nmore\n\n", FormDescription("Description:\n\tFiles:\n\tmore\n\nFiles:\n"));
}

// A null path marks a line that must be refused. The accepted rows show the path ending at the
// last '#' before a number, so it may itself hold '#', '@', '%', '*' or spaces. After the number
// come one space and a lowercase action. An empty path after "//", a missing or non-numeric
// revision, a capitalised action, a second line or a missing action are all refused.
TEST(DescribeFileLine, OnlyDepotPathRevisionAndAction) {
    struct Case {
        const char* line;
        const char* path;  // null: not a file line
        const char* action;
    } cases[] = {
        {"//depot/a.txt#3 edit", "//depot/a.txt", "edit"},
        {"//depot/my file.txt#12 move/add", "//depot/my file.txt", "move/add"},
        {"//depot/a#b@c%d*e.txt#1 add", "//depot/a#b@c%d*e.txt", "add"},
        {"Change 5 by ann@annws on 2026/12/16 12:00:00\n\n\tFix #3 now\n", nullptr, nullptr},
        {"Affected files ...", nullptr, nullptr},
        {"//depot/a.txt#3 ", nullptr, nullptr},
        {"//depot/a.txt#x edit", nullptr, nullptr},
        {"//depot/a.txt# edit", nullptr, nullptr},
        {"//depot/a.txt edit", nullptr, nullptr},
        {"//#1 edit", nullptr, nullptr},
        {"//depot/a.txt#3 Edit", nullptr, nullptr},
        {"//depot/a.txt#3 edit\n//depot/b.txt#1 add", nullptr, nullptr},
        {"a b", nullptr, nullptr},
        {" x", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        std::string path, action;
        bool ok = ParseDescribeFileLine(c.line, path, action);
        // Only success is compared for every row; path and action are checked only when a parse
        // succeeded.
        EXPECT_EQ(c.path != nullptr, ok) << c.line;
        if (ok && c.path) {
            EXPECT_EQ(c.path, path);
            EXPECT_EQ(c.action, action);
        }
    }
}

// A merge line gives the local path before " - merging ", the conflicting depot revision, and the
// base after " using base ". A "vs" line gives only the first two. Special characters pass through
// unescaped.
TEST(ResolveLines, MergeAndVsFormsWithTheirBoundsChecked) {
    std::string local, conflict, base;
    ASSERT_TRUE(
        ParseMergeLine("/ws/a@b#c%d*e.txt - merging //depot/a@b#c%d*e.txt#3 using base "
                       "//depot/a@b#c%d*e.txt#2",
                       local, conflict, base));
    EXPECT_EQ("/ws/a@b#c%d*e.txt", local);
    EXPECT_EQ("//depot/a@b#c%d*e.txt#3", conflict);
    EXPECT_EQ("//depot/a@b#c%d*e.txt#2", base);
    ASSERT_TRUE(ParseVsLine("/ws/pic.bin - vs //depot/pic.bin#4", local, conflict));
    EXPECT_EQ("/ws/pic.bin", local);
    EXPECT_EQ("//depot/pic.bin#4", conflict);

    // Lines that only look like them, each cut somewhere that once read
    // outside the line or took a piece of the wrong part.
    const char* notMerge[] = {
        " - merging //depot/a#2 using base //depot/a#1",  // no local path
        "/ws/a - merging //depot/a#2",                    // no base
        "/ws/a - merging //d//x",                         // second "//" too close
        "/ws/a - merging //depot/a#2 using base //d",     // base too short
        "/ws/a - merging",
        "/ws/a - merging //",
        "",
    };
    // Each malformed merge line must be refused rather than filling the outputs from text outside
    // its bounds.
    for (const char* line : notMerge)
        EXPECT_FALSE(ParseMergeLine(line, local, conflict, base)) << line;
    const char* notVs[] = {" - vs //depot/a#1", "/ws/a - vs //d", "/ws/a - vs //",
                           "/ws/a - vs depot", ""};
    for (const char* line : notVs) EXPECT_FALSE(ParseVsLine(line, local, conflict)) << line;
}

// The '@', '#', '%' and '*' in the path part become %40, %23, %25 and %2A, and the trailing "#3"
// stays as is. Anything without a numeric revision gives "".
TEST(DepotRevisionArgument, EscapesThePathKeepsTheRevision) {
    EXPECT_EQ("//depot/a%40b%23c%25d%2Ae.txt#3", DepotRevisionArgument("//depot/a@b#c%d*e.txt#3"));
    EXPECT_EQ("//depot/a.txt#12", DepotRevisionArgument("//depot/a.txt#12"));
    EXPECT_EQ("", DepotRevisionArgument("//depot/a.txt"));
    EXPECT_EQ("", DepotRevisionArgument("//depot/a.txt#head"));
    EXPECT_EQ("", DepotRevisionArgument("//depot/a.txt#"));
    // A text that does not start with "//" is refused, so "-q#1" can never reach a command as a
    // flag.
    EXPECT_EQ("", DepotRevisionArgument("-q#1"));
    EXPECT_EQ("", DepotRevisionArgument(""));
}

}  // namespace
