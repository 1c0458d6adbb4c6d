// Odd but harmless spellings: a client path written with "." components,
// doubled or trailing slashes confines exactly as its plain form does.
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

}  // namespace
