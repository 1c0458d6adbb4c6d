// Odd but harmless spellings and numbers: a client path written with "."
// components, doubled or trailing slashes confines exactly as its plain
// form does; a character-set number from the server outside the known
// ones means no conversion (and is never taken for a character set, which
// the sanitizers would report).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "files_util.h"

using clienttest::Count;
using clienttest::Listing;
using clienttest::Quote;
using clienttest::RecordingUser;
using clienttest::RunSteps;
using clienttest::Transfer;
using testsupport::Shell;
using testsupport::TempDir;

namespace {

class OddInput : public ::testing::Test {
  protected:
    void SetUp() override { mkdir(ws.c_str(), 0755); }
    std::string Run(const std::string& steps, const std::string& clientPath)
    {
        testsupport::TestServer server;
        ui.lines.clear();
        RunSteps(server, ui, steps, clientPath);
        std::string transcript = server.Transcript();
        server.Stop();
        return transcript;
    }

    clienttest::Isolated env;
    TempDir dir;
    std::string ws = dir / "ws";
    RecordingUser ui;
};

// Files inside the root are written (also named with "/./"), a file beside
// it is refused, and removing emptied folders stops at the root.
TEST_F(OddInput, AClientPathWithDotComponentsConfinesAsItsPlainForm)
{
    for (const std::string& root : {ws, ws + "/./", ws + "//", ws + "/.", dir / "./ws/", dir.Path() + "//ws"}) {
        Shell("mkdir -p '" + ws + "/sub'");
        dir.Write("ws/sub/c.txt", "c");
        std::string steps = Transfer(ws + "/a.txt", "0", "a\n") + ", " + Transfer(ws + "/./b.txt", "0", "b\n") +
                            ", " + Transfer(dir / "out.txt", "0", "out\n") + ", " +
                            R"({"send": "client-DeleteFile", "vars": {"path": )" + Quote(ws + "/sub/c.txt") +
                            R"(, "rmdir": ""}})";
        std::string transcript = Run(steps, root);
        EXPECT_EQ(Count(transcript, "func=dm-Ack"), 2) << root << "\n" << transcript;
        EXPECT_EQ(Count(ui.All(), "is not inside permitted filesystem path"), 1) << root << "\n" << ui.All();
        EXPECT_EQ(Listing(dir.Path()), "ws\n") << root;
        EXPECT_EQ(Listing(ws), "a.txt\nb.txt\n") << root;
        EXPECT_EQ(TempDir::Read(ws + "/b.txt"), "b\n") << root;
        Shell("rm -f '" + ws + "'/*");
    }
}

// The file is written and checked as its bytes stand, whatever number the
// server names.
TEST_F(OddInput, AnUnknownCharsetNumberFromTheServerMeansNoConversion)
{
    const std::string bytes = "caf\xc3\xa9\n";
    for (const char* number : {"-1", "38", "63", "64", "70", "-70", "4294967297"}) {
        std::string cs = std::string(R"("charset": ")") + number + "\"";
        std::string steps = Transfer(ws + "/u.txt", "8", bytes, cs) + ", " +
                            R"({"send": "client-CheckFile", "vars": {"path": )" + Quote(ws + "/u.txt") +
                            R"(, "type": "8", "digest": ")" + clienttest::Md5(bytes) + R"(", "confirm": "dm-Checked", )" +
                            cs + R"(}}, {"expect_any": true})";
        std::string transcript = Run(steps, ws);
        EXPECT_EQ(Count(transcript, "func=dm-Ack"), 1) << number << "\n" << transcript;
        EXPECT_NE(transcript.find("status=same"), std::string::npos) << number << "\n" << transcript;
        EXPECT_EQ(TempDir::Read(ws + "/u.txt"), bytes) << number;
        unlink((ws + "/u.txt").c_str());
    }
}

}  // namespace
