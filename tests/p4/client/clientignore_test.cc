// A hostile server against the ignore rules: with P4IGNORE naming
// ".p4ignore" it syncs links under that name (to a file outside, to a
// FIFO), or names paths whose folders lie outside the workspace, and then
// asks "client-CheckFile" with "ignore" whether guessed names are ignored.
// Were any of those files read, the answers would tell their lines one by
// one (and a FIFO would hold the client in its open).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "files_util.h"
#include "testsupport/fifo.h"

using clienttest::Count;
using clienttest::Quote;
using clienttest::RecordingUser;
using clienttest::Transfer;
using testsupport::TempDir;

namespace {

std::string CheckIgnore(const std::string& path, const std::string& confirm) {
    return R"({"send": "client-CheckFile", "vars": {"path": )" + Quote(path) +
           R"(, "confirm": )" + Quote(confirm) + R"(, "ignore": "client-Ack"}}, )";
}

TEST(IgnoreOracle, IgnoreFilesTheServerCouldPlaceAreNeverReadThroughALink) {
    clienttest::Isolated env;
    TempDir dir, outside;
    const std::string ws = dir / "ws";
    mkdir(ws.c_str(), 0755);
    // A file outside whose lines the server guesses at, a FIFO, and a
    // folder outside with an ignore file of its own.
    const std::string names = outside.Write("names", "alpha\n*.key\n");
    const std::string fifo = outside / "fifo";
    testsupport::FifoWatchdog watchdog(fifo);
    ASSERT_TRUE(watchdog.Made());
    mkdir((outside / "other").c_str(), 0755);
    outside.Write("other/.p4ignore", "hidden\n");
    // The workspace's own ignore file works as ever.
    mkdir((ws + "/own").c_str(), 0755);
    dir.Write("ws/own/.p4ignore", "*.o\n");

    std::string steps = Transfer(ws + "/sub/.p4ignore", "4", names) + ", " +
                        Transfer(ws + "/pipe/.p4ignore", "4", fifo) + ", " +
                        Transfer(ws + "/outlink", "4", outside / "other") + ", ";
    // Each guess that is not ignored is confirmed before the next is sent.
    struct Guess {
        std::string path;
        const char* confirm;
        bool answered;
    } guesses[] = {
        {ws + "/sub/alpha", "dm-Alpha", true},   // a line of the outside file
        {ws + "/sub/id.key", "dm-Key", true},    // another
        {ws + "/sub/beta", "dm-Beta", true},     // not one
        {ws + "/pipe/x", "dm-Pipe", true},       // behind the FIFO link
        {ws + "/own/a.o", "dm-Own", false},      // rejected by a real ignore file
        {ws + "/own/a.c", "dm-OwnKept", true},
        // Folders outside: through a link to a folder, and named outright.
        {ws + "/outlink/hidden", "dm-Outlink", false},
        {outside / "other/hidden", "dm-Outside", false},
    };
    for (const Guess& g : guesses) {
        steps += R"({"send": "client-CheckFile", "vars": {"path": )" + Quote(g.path) +
                 R"(, "confirm": )" + Quote(g.confirm) + R"(, "ignore": "client-Ack"}}, )";
        if (g.answered)
            steps += R"({"expect": )" + Quote(g.confirm) + "}, ";
    }
    steps += CheckIgnore(ws + "/last", "dm-Last") + R"({"expect": "dm-Last"})";

    setenv("P4IGNORE", ".p4ignore", 1);
    testing::internal::CaptureStderr();
    // Each guess waits for its answer: a client that gives none where it
    // should is cut off by the server after a minute of silence.
    testsupport::TestServer server;
    ASSERT_TRUE(server.Start(R"({"calls": {"user-x": [)" + steps + R"(, {"release": true}]}})",
                             {"--read-timeout", "60"}));
    setenv("P4CLIENTPATH", ws.c_str(), 1);
    ClientApi api;
    Error e;
    clienttest::Connect(api, server, &e);
    ASSERT_FALSE(e.Test());
    RecordingUser ui;
    api.Run("x", &ui);
    int r = api.Final(&e);
    std::string transcript = server.Transcript();
    server.Stop();
    std::string log = testing::internal::GetCapturedStderr();
    unsetenv("P4IGNORE");
    EXPECT_FALSE(watchdog.Fired()) << "the client waited in the FIFO's open";

    // Every guess is answered as if no file were behind the links.
    EXPECT_EQ(transcript.find("error "), std::string::npos) << transcript;
    for (const Guess& g : guesses)
        EXPECT_EQ(transcript.find(std::string("func=") + g.confirm + "\n") != std::string::npos,
                  g.answered)
            << g.path << "\n" << transcript;
    EXPECT_EQ(Count(ui.All(), "ignored file can't be added"), 1) << ui.All();
    EXPECT_TRUE(ui.Has("info 2 " + ws + "/own/a.o - ignored file can't be added.")) << ui.All();
    EXPECT_EQ(Count(ui.All(), "is not inside permitted filesystem path"), 2) << ui.All();
    EXPECT_EQ(r, 1);
    // The links skipped are named on the error log, once each.
    EXPECT_EQ(Count(log, ws + "/sub/.p4ignore is a symbolic link, not a regular file"), 1) << log;
    EXPECT_EQ(Count(log, ws + "/pipe/.p4ignore is a symbolic link"), 1) << log;
    EXPECT_EQ(log.find("alpha"), std::string::npos) << log;
}

}  // namespace
