// The host connection driven through real pipes: a child program runs a
// Connection on its standard input and output, and the tests compare the
// exact bytes it answers and the log it leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peer_util.h"
#include "testsupport/tempdir.h"

namespace {

struct Peer {
    testsupport::TempDir dir;
    std::string log = dir / "varnel.log";

    peer::Result Run(const std::string& input, std::vector<std::string> ops,
                     peer::Input from = peer::Input::Pipe) {
        ops.insert(ops.begin(), {peer::HostPeer(), log});
        peer::Result r = peer::Run(ops, input, from);
        EXPECT_FALSE(r.timedOut) << "input: " << input;
        return r;
    }
    std::string Log() const { return testsupport::TempDir::Read(log); }
};

struct Case {
    std::string input;
    std::string output;
    int status;
};

// Runs each case's input through a fresh peer doing `ops` and compares what
// it answers and how it exits.
template <size_t N>
void ExpectCases(const Case (&cases)[N], const std::vector<std::string>& ops) {
    for (const Case& c : cases) {
        Peer p;
        peer::Result r = p.Run(c.input, ops);
        EXPECT_EQ(r.output, c.output) << "input: " << c.input;
        EXPECT_EQ(r.status, c.status) << "input: " << c.input;
    }
}

TEST(Connection, ReadsCommands) {
    const Case cases[] = {
        {"c:status a b\nc:shutdown\n",
         "o1:cmd 23 'status'|'a'|'b'\no1:cmd 1 'shutdown'\nr1:end of response\n", 0},
        // Runs of blanks are one separator; end of input is a shutdown.
        {"c:add  x   y\n", "o1:cmd 2 'add'|'x'|'y'\no1:cmd 1 \nr1:end of response\n", 0},
        {"", "o1:cmd 1 \nr1:end of response\n", 0},
        // A carriage return stays part of the word, which is then unknown.
        {"c:status\r\n", "o1:cmd 0 'status\r'\n", 1},
        {"c:\n", "o1:cmd 0 ''\n", 1},
        {"c:frobnicate\n", "o1:cmd 0 'frobnicate'\n", 1},
        {"c:   \n", "e1:invalid formatted - '   '\no1:cmd 0 \n", 1},
        {"\nc:status\n", "e1:Read empty command from connection\no1:cmd 0 \n", 1},
        // An empty line after skipped lines is one more skipped line.
        {"junk\n\nc:status\n", "o1:cmd 23 'status'\no1:cmd 1 \nr1:end of response\n", 0},
        // Commands are decoded before they are split.
        {"c:add a\\\\b c\\nd\n",
         "o1:cmd 2 'add'|'a\\\\b'|'c\\nd'\no1:cmd 1 \nr1:end of response\n", 0},
    };
    ExpectCases(cases, {"cmds"});
}

TEST(Connection, SkipsAtMostAThousandBogusLines) {
    std::string bogus;
    for (int i = 0; i < 1000; ++i) bogus += "bogus " + std::to_string(i) + "\n";
    Peer p;
    peer::Result r = p.Run(bogus + "c:status\n", {"cmds"});
    EXPECT_EQ(r.output, "o1:cmd 23 'status'\no1:cmd 1 \nr1:end of response\n");

    r = p.Run(bogus + "one more\nc:status\n", {"cmds"});
    EXPECT_EQ(r.output, "e1:Too many bogus lines\no1:cmd 0 \n");
    EXPECT_EQ(r.status, 1);

    // At the end of input every further read is empty: the reader gives up
    // after the same thousand lines instead of spinning.
    r = p.Run("bogus\n", {"cmds"});
    EXPECT_EQ(r.output, "e1:Too many bogus lines\no1:cmd 0 \n");
}

TEST(Connection, WritesEveryKindOfLine) {
    const std::string expected =
        "o1:a\\\\b\\nc\r\td\n"
        "v2:a\\\\b\\nc\r\td\n"
        "i4:info\n"
        "w8:warn\n"
        "e16:error\n"
        "o32:-42\n"
        "c32:online\n"
        "p64:42 7 copying\\nfiles\n"
        "extended-prefix-xyz128:7\n"
        "o1:-1\n"
        "o1:Assets/x.meta\n"
        "o1:32769\n"
        "d1:end of list\n"
        "r1:end of response\n";
    Peer debug;
    peer::Result r = debug.Run("", {"level=0", "kinds"});
    EXPECT_EQ(r.output, expected);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(debug.Log(), expected + "\n--------------------------\n");

    // At notice only lines written at notice (warnings, errors, progress)
    // reach the log.
    Peer notice;
    r = notice.Run("", {"kinds"});
    EXPECT_EQ(r.output, expected);
    EXPECT_EQ(notice.Log(),
              "w8:warn\ne16:error\np64:42 7 copying\\nfiles\nextended-prefix-xyz128:7\n");
}

// Lines made under a Gather (nested or not) reach the host only when the
// outermost one ends, with the same bytes as lines flushed one by one.
TEST(Connection, GatheredLinesGoOutTogetherUnchanged) {
    Peer p;
    peer::Result r = p.Run("", {"gather"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "o1:0 0\nv1:a\\nb\no1:x\no1:7\n");
}

TEST(Connection, DecodesInputAndEscapesOutput) {
    // Each input line is decoded, then written back as a data line.
    const std::pair<std::string, std::string> cases[] = {
        {"x\\\\y", "o1:x\\\\y\n"},       // two backslashes are one
        {"x\\ny", "o1:x\\ny\n"},         // backslash-n is a newline
        {"\\\\n", "o1:\\\\n\n"},         // backslash, backslash, n: not a newline
        {"\\t", "o1:\\\\t\n"},           // any other pair stays as it is
        {"end\\", "o1:end\\\\\n"},       // so does a trailing backslash
        {"\\\\\\n", "o1:\\\\\\n\n"},     // a backslash, then a newline
        {"cr\r", "o1:cr\r\n"},
    };
    for (const auto& c : cases) {
        Peer p;
        peer::Result r = p.Run(c.first + "\n", {"level=0", "line"});
        EXPECT_EQ(r.output, c.second) << "input: " << c.first;
    }
    Peer p;
    p.Run("a\\\\b\\nc\n", {"level=0", "line"});
    EXPECT_EQ(p.Log(), "OLVAN > a\\b\nc\no1:a\\\\b\\nc\n");
}

// Decoding is one pass over the line: an 8 MB line of escaped newlines
// (4 million escapes) comes back whole at once; decoded by moving the rest
// of the line at each escape it took over an hour.
TEST(Connection, DecodesALineOfManyEscapesInOnePass) {
    std::string line;
    for (int i = 0; i < 4 * 1024 * 1024; ++i) line += (i % 40 ? "\\n" : "x\\");
    Peer p;
    peer::Result r = peer::Run({peer::HostPeer(), p.log, "level=0", "line"}, line + "\n",
                               peer::Input::Pipe, 240);
    ASSERT_FALSE(r.timedOut);
    EXPECT_TRUE(r.output == "o1:" + line + "\n") << r.output.size();
}

TEST(Connection, PeekDoesNotConsume) {
    Peer p;
    peer::Result r = p.Run("one\ntwo\n", {"level=0", "peek", "peek", "line", "line"});
    EXPECT_EQ(r.output, "o1:peek one\no1:peek one\no1:one\no1:two\n");
    // Looking ahead is not logged; consuming is, once.
    std::string log = p.Log();
    EXPECT_EQ(log.find("OLVAN > one\n"), log.rfind("OLVAN > one\n"));
    EXPECT_NE(log.find("OLVAN > one\n"), std::string::npos);
}

TEST(Connection, NeverLogsThePassword) {
    // Every line that holds the password key is stripped whole, whatever
    // blanks stand between its words and whether or not the reader would
    // take it for the password setting.
    const std::vector<std::string> secret = {
        "c:pluginConfig vcVornPassword s3cret",
        "c:pluginConfig  vcVornPassword s3cret",
        "c: pluginConfig vcVornPassword s3cret",
        "c:pluginConfig vcVornPassword  s3cret",
        "c:pluginConfig  vcVornPassword\ts3cret",
        "c:pluginConfig\tvcVornPassword s3cret",
        "c:pluginConfig\vvcVornPassword s3cret",
        "c:\tpluginConfig vcVornPassword s3cret",
        "c:pluginConfig\fvcVornPassword\rs3cret",
        "c:pluginConfig\\nvcVornPassword s3cret",
        "c:pluginConfig \t vcVornPassword s3cret",
        " c:pluginConfig vcVornPassword s3cret",
        "c:pluginConfigvcVornPassword s3cret",
    };
    // A tab alone does not strip a line.
    const std::vector<std::string> ordinary = {"c:pluginConfig vcVornUser bob",
                                               "c:pluginConfig\tvcVornUser bob"};
    std::string input, want;
    std::vector<std::string> ops = {"level=0"};
    for (const std::string& line : secret) {
        input += line + "\n";
        want += "OLVAN > [password data stripped]\n";
        ops.push_back("skip");
    }
    for (const std::string& line : ordinary) {
        input += line + "\n";
        want += "OLVAN > " + line + "\n";
        ops.push_back("skip");
    }
    Peer p;
    p.Run(input, ops);
    EXPECT_EQ(p.Log(), want);
}

TEST(Connection, LogsEndOfPipeAndLevels) {
    Peer info;
    info.Run("", {"level=1", "cmds", "notice"});
    EXPECT_EQ(info.Log(), "End of pipe\nnotice message\nfatal message\ninfo message\n");

    Peer fatal;
    fatal.Run("c:x\n", {"level=3", "line", "notice"});
    EXPECT_EQ(fatal.Log(), "fatal message\n");
}

TEST(Connection, ReadsStringLists) {
    const Case cases[] = {
        // Counted: empty lines are items; items are appended to "kept".
        {"2\na\n\nnext\n", "o1:3\nkept\na\n\no1:next\n", 0},
        {"1\nc:status\nnext\n", "o1:2\nkept\nc:status\no1:next\n", 0},
        {"  +2xyz\na\\nb\nc\nnext\n", "o1:3\nkept\na\\nb\nc\no1:next\n", 0},
        // No digits: no items, and only the count line is consumed.
        {"x\nnext\n", "o1:1\nkept\no1:next\n", 0},
        // Open: up to the empty line, which is consumed.
        {"-1\na\nb\n\nnext\n", "o1:3\nkept\na\nb\no1:next\n", 0},
        {"-1\n\nnext\n", "o1:1\nkept\no1:next\n", 0},
        // Input ending inside a list: the list is incomplete, whatever its
        // size claims, and nothing of it is handed on.
        {"-1\na", "o1:input ended\n", 4},
        {"-1\na\n", "o1:input ended\n", 4},
        {"5\na\nb\n", "o1:input ended\n", 4},
        {"99999999999\na\n", "o1:input ended\n", 4},
        {"2147483647\n", "o1:input ended\n", 4},
        {"1000000\nc:status\n", "o1:input ended\n", 4},
    };
    ExpectCases(cases, {"strings", "line"});
}

// From a pipe a line is whole only with its newline: what the end of input
// cut ("40" sent as "4", "status" as "stat") is no line, wherever it stands
// (a command, a list's count or item, an asset's state, a looked-ahead
// line).  It reads as the end of input, so a command's data ends there
// (HostInputEnded, "input ended" here) and a command line is a shutdown, and
// standard error names it once, escaped and bounded.  A regular file is
// whole: its last line counts without a newline.
TEST(Connection, ALineCutByTheEndOfInputIsNoLine) {
    struct CutCase {
        std::string input;
        std::vector<std::string> ops;
        std::string pipeOutput;
        int pipeStatus;
        std::string fileOutput;
        std::string shown;  // how standard error names the cut line
    };
    const std::string lineOps = "o1:2\nkept\na\n";
    const CutCase cases[] = {
        {"c:stat", {"cmds"}, "o1:cmd 1 \nr1:end of response\n", 0,
         "o1:cmd 0 'stat'\n", "\"c:stat\" (6 bytes"},
        {"c:pluginConfig vcVornUser bo", {"cmds"}, "o1:cmd 1 \nr1:end of response\n", 0,
         "o1:cmd 8 'pluginConfig'|'vcVornUser'|'bo'\no1:cmd 1 \nr1:end of response\n",
         "\"c:pluginConfig vcVornUser bo\" (28 bytes"},
        {"1\na\nnext", {"strings", "line"}, lineOps + "o1:input ended\n", 4,
         lineOps + "o1:next\n", "\"next\" (4 bytes"},
        {"2\na\n4", {"strings"}, "o1:input ended\n", 4, "o1:3\nkept\na\n4\n",
         "\"4\" (1 byte"},
        {"-1\na\nb", {"strings"}, "o1:input ended\n", 4, "o1:input ended\n",
         "\"b\" (1 byte"},
        {"1\nx.txt\n1", {"assets"}, "o1:input ended\n", 4, "o1:1\no1:x.txt\no1:1\n",
         "\"1\" (1 byte"},
        {"-1", {"change"}, "o1:input ended\n", 4, "o1:input ended\n", "\"-1\" (2 bytes"},
        {"ab", {"peek", "line"}, "o1:peek \no1:input ended\n", 4, "o1:peek ab\no1:ab\n",
         "\"ab\" (2 bytes"},
        // Control bytes are escaped, a long cut is shown in part.
        {"\x1b]0;x\x07\"\\" + std::string(100, 'z'), {"line"}, "o1:input ended\n", 4,
         "o1:\x1b]0;x\x07\"\\\\" + std::string(100, 'z') + "\n",
         "\"\\x1b]0;x\\x07\\\"\\\\" + std::string(56, 'z') + "\"... (108 bytes"},
        // The password never shows, even cut.
        {"c:pluginConfig vcVornPassword s3cr", {"cmds"}, "o1:cmd 1 \nr1:end of response\n", 0,
         "o1:cmd 8 'pluginConfig'|'vcVornPassword'|'s3cr'\no1:cmd 1 \nr1:end of response\n",
         "[password data stripped] (34 bytes"},
        {"c:pluginConfig\tvcVornPassword s3cr", {"cmds"}, "o1:cmd 1 \nr1:end of response\n", 0,
         "o1:cmd 0 'pluginConfig\tvcVornPassword'|'s3cr'\n", "[password data stripped] (34 bytes"},
    };
    for (const CutCase& c : cases) {
        Peer pipe;
        peer::Result r = pipe.Run(c.input, c.ops);
        EXPECT_EQ(r.output, c.pipeOutput) << "input: " << c.input;
        EXPECT_EQ(r.status, c.pipeStatus) << "input: " << c.input;
        const std::string want = "varnel: the host's input ended in the middle of a line: " +
                                 c.shown + " without a newline) is dropped; a line counts "
                                 "only with its newline, so the command it belongs to is not "
                                 "run\n";
        EXPECT_EQ(r.errors, want) << "input: " << c.input;
        EXPECT_NE(pipe.Log().find(want), std::string::npos) << "input: " << c.input;
        EXPECT_EQ(pipe.Log().find("s3cr"), std::string::npos);

        Peer file;
        r = file.Run(c.input, c.ops, peer::Input::File);
        EXPECT_EQ(r.output, c.fileOutput) << "input from a file: " << c.input;
        EXPECT_EQ(r.errors, "") << "input from a file: " << c.input;
    }
    // A whole last line, then the end: nothing is cut, nothing is said.
    Peer whole;
    peer::Result r = whole.Run("c:status\n", {"cmds"});
    EXPECT_EQ(r.output, "o1:cmd 23 'status'\no1:cmd 1 \nr1:end of response\n");
    EXPECT_EQ(r.errors, "");
}

TEST(Connection, ReadsAndWritesAssets) {
    const Case cases[] = {
        {"2\nA/x.meta\n0\nB/\n3\n", "o1:2\no1:A/x.meta\no1:0\no1:B/\no1:3\n", 0},
        {"-1\np.meta\n32769\n\n", "o1:1\no1:p.meta\no1:32769\n", 0},
        {"1\nq.meta\nabc\n", "o1:1\no1:q.meta\no1:0\n", 0},
        {"1\n\n-5junk\n", "o1:1\no1:\no1:-5\n", 0},
        {"0\n", "o1:0\n", 0},
        // Input ending inside the list, or inside an asset.
        {"3\np\n1\n", "o1:input ended\n", 4},
        {"2000000000\n", "o1:input ended\n", 4},
        {"1\nq.meta\n", "o1:input ended\n", 4},
    };
    ExpectCases(cases, {"assets"});
    // Reading one asset replaces path and state and nothing else.
    Peer p;
    EXPECT_EQ(p.Run("a.meta\n16\n", {"asset"}).output, "o1:a.meta\no1:16\no1:moved #3\n");
}

TEST(Connection, ReadsAndWritesChangelists) {
    Peer p;
    EXPECT_EQ(p.Run("12\nfix\\nthe bug\n", {"change"}).output, "o1:12\no1:fix\\nthe bug\n");
    Peer cut;
    peer::Result r = cut.Run("12\n", {"change"});
    EXPECT_EQ(r.output, "o1:input ended\n");
    EXPECT_EQ(r.status, 4);
}

TEST(Connection, WritesStatusInOrder) {
    Peer p;
    peer::Result r = p.Run("", {"status"});
    EXPECT_EQ(r.output,
              "e4:<Unknown errortype>: odd\n"
              "c64:enableCommand add\n"
              "e64:same\n"
              "w64:same\n"
              "i64:info a\n"
              "i64:info b\n"
              "v64:fine\n"
              "w1:w\n");
}

}  // namespace
