// A server that goes on using a handle after it closed it: the file, diff
// and match copies, a merge, reconcile's list of known files and a
// progress indicator.  Every later call on a closed handle is an error on
// that handle ("<handle>: deleted handled!"), never a crash (these cases
// are run under the sanitizers too), and nothing of the exchange stays on
// disk.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "files_util.h"

using clienttest::Count;
using clienttest::Listing;
using clienttest::Quote;
using clienttest::RecordingUser;
using clienttest::RunSteps;
using testsupport::TempDir;

namespace {

std::string Call(const std::string& func, const std::string& vars)
{
    return R"({"send": ")" + func + R"(", "vars": {)" + vars + "}}, ";
}

const std::string kAnswer = R"({"expect_any": true}, )";

class HandleReuse : public ::testing::Test {
  protected:
    void SetUp() override
    {
        mkdir(ws.c_str(), 0755);
        mkdir(tmp.c_str(), 0755);
        candidate = dir.Write("ws/a.txt", "one\ntwo\nthree\n");
        setenv("TEMP", tmp.c_str(), 1);
    }
    void TearDown() override { unsetenv("TEMP"); }

    // Runs the steps (each ending in ", ") as one command; Final's answer.
    int Run(std::string steps)
    {
        steps.resize(steps.size() - 2);
        ui.lines.clear();
        testsupport::TestServer server;
        int r = RunSteps(server, ui, steps, ws);
        transcript = server.Transcript();
        server.Stop();
        return r;
    }

    std::string OpenMatch(const std::string& h)
    {
        return Call("client-OpenMatch", R"("path": )" + Quote(ws + "/moved") + R"(, "handle": ")" + h +
                                            R"(", "type": "0", "fromFile": "//depot/moved", "key": "k", )"
                                            R"("index0": "7", "toFile0": )" + Quote(candidate)) +
               Call("client-WriteMatch", R"("handle": ")" + h + R"(", "data": "one\ntwo\n")");
    }
    static std::string Handle(const std::string& func, const std::string& h, const std::string& more = "")
    {
        return Call(func, R"("handle": ")" + h + "\"" + more);
    }

    clienttest::Isolated env;
    TempDir dir;
    std::string ws = dir / "ws", tmp = dir / "tmp", candidate;
    RecordingUser ui;
    std::string transcript;
};

// The content match keeps its handle from the close to the
// acknowledgement; any other call on it in between, and any call after
// the acknowledgement, is a call on a closed handle.
TEST_F(HandleReuse, AClosedMatchHandleIsAnErrorOnThatHandle)
{
    const std::string closeM = Handle("client-CloseMatch", "m");
    const std::string ack = Handle("client-AckMatch", "m", R"(, "confirm": "dm-Matched")");
    struct Case {
        const char* name;
        std::string after;  // the calls after the close
        int answered;       // acknowledgements answered
    } cases[] = {
        {"WriteMatch", Handle("client-WriteMatch", "m", R"(, "data": "x")"), 0},
        {"CloseMatch", closeM, 0},
        {"WriteFile", Handle("client-WriteFile", "m", R"(, "data": "x")"), 0},
        {"CloseFile", Handle("client-CloseFile", "m", R"(, "commit": "")"), 0},
        {"CloseDiff", Handle("client-CloseDiff", "m"), 0},
        {"AckMatch twice", ack + kAnswer + ack, 1},
        {"WriteMatch after AckMatch", ack + kAnswer + Handle("client-WriteMatch", "m", R"(, "data": "x")"), 1},
        {"CloseMatch after AckMatch", ack + kAnswer + closeM, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(OpenMatch("m") + closeM + c.after), 1) << c.name << "\n" << ui.All();
        EXPECT_EQ(Count(ui.All(), "m: deleted handled!"), 1) << c.name << "\n" << ui.All();
        EXPECT_EQ(Count(transcript, "func=dm-Matched"), c.answered) << c.name << "\n" << transcript;
        if (c.answered) {
            EXPECT_NE(transcript.find("toFile=" + candidate + " index=7 lower=2 upper=3"),
                      std::string::npos)
                << c.name << "\n" << transcript;
        }
        EXPECT_EQ(Listing(tmp), "") << c.name;
        EXPECT_EQ(Listing(ws), "a.txt\n") << c.name;
    }
}

// A file, a diff copy: once closed the handle's object is gone, and a
// write or a close after that ends the command with the handle's error.
TEST_F(HandleReuse, AClosedFileOrDiffHandleIsAnErrorOnThatHandle)
{
    std::string file = Call("client-OpenFile", R"("path": )" + Quote(ws + "/f.txt") +
                                                   R"(, "handle": "f", "type": "0")") +
                       Handle("client-WriteFile", "f", R"(, "data": "new\n")") +
                       Handle("client-CloseFile", "f", R"(, "commit": "")");
    std::string diff = Call("client-OpenDiff", R"("path": )" + Quote(candidate) + R"(, "handle": "f", "type": "0")") +
                       Handle("client-WriteDiff", "f", R"(, "data": "one\n")") + Handle("client-CloseDiff", "f");
    for (const std::string& first : {file, diff}) {
        for (const std::string& again :
             {Handle("client-WriteFile", "f", R"(, "data": "x")"), Handle("client-CloseFile", "f", R"(, "commit": "")"),
              Handle("client-WriteMatch", "f", R"(, "data": "x")"), Handle("client-CloseMatch", "f")}) {
            EXPECT_EQ(Run(first + again), 1) << first << again;
            EXPECT_EQ(Count(ui.All(), "f: deleted handled!"), 1) << again << "\n" << ui.All();
            EXPECT_EQ(Listing(tmp), "");
            unlink((ws + "/f.txt").c_str());
            EXPECT_EQ(Listing(ws), "a.txt\n");
        }
    }
}

// A merge ends with its close: a write or a second close after it is
// reported on the handle and does nothing (no second reply, the workspace
// file as the first close left it), and the handle's acknowledgement
// declines.  Reconcile's list and a progress indicator used after their
// end are made again or passed over.
TEST_F(HandleReuse, AClosedMergeListOrIndicatorIsNeverUsed)
{
    std::string merged = dir.Write("ws/m.txt", "a\n");
    std::string steps = Call("client-OpenMerge3", R"("path": )" + Quote(merged) + R"(, "handle": "r")") +
                        Handle("client-WriteMerge", "r", R"(, "bits": "15", "data": "a\n")") +
                        Handle("client-WriteMerge", "r", R"(, "bits": "10", "data": "b\n")");
    const std::string closeR = Handle("client-CloseMerge", "r",
                                      R"(, "mergeConfirm": "dm-Merged", "mergeDecline": "dm-NotMerged", "mergeAuto": "safe")");
    steps += closeR + kAnswer + Handle("client-WriteMerge", "r", R"(, "bits": "10", "data": "c\n")") + closeR +
             Handle("client-Ack", "r", R"(, "confirm": "dm-Ack", "decline": "dm-Nack")") + kAnswer;
    // The known-file list: flushed twice, then an add scan without it.
    steps += Call("client-ReconcileEdit", R"("path": )" + Quote(candidate) + R"(, "confirm": "dm-Edit")") + kAnswer +
             Call("client-ReconcileFlush", "") + Call("client-ReconcileFlush", "") +
             Call("client-ReconcileAdd", R"("dir": )" + Quote(ws) + R"(, "confirm": "dm-Add", "mapTable0": )" +
                                             Quote(ws + "/...")) +
             kAnswer;
    // An indicator that is done, then updated and ended again.
    steps += Handle("client-Progress", "p", R"(, "type": "1", "total": "9")") +
             Handle("client-Progress", "p", R"(, "done": "0")") + Handle("client-Progress", "p", R"(, "update": "3")") +
             Handle("client-Progress", "p", R"(, "done": "0")");
    ui.makeProgress = true;
    Run(steps);
    EXPECT_EQ(Count(transcript, "func=dm-Merged"), 1) << transcript;
    EXPECT_EQ(Count(transcript, "func=dm-NotMerged"), 0) << transcript;
    EXPECT_EQ(Count(transcript, "func=dm-Nack"), 1) << transcript;
    EXPECT_EQ(TempDir::Read(merged), "a\nb\n");
    EXPECT_EQ(Count(ui.All(), "r: deleted handled!"), 2) << ui.All();
    EXPECT_NE(transcript.find("func=dm-Add"), std::string::npos) << transcript;
    EXPECT_EQ(Count(ui.All(), "progress done"), 1) << ui.All();
    EXPECT_EQ(Listing(ws), "a.txt\nm.txt\n");
}

}  // namespace
