// Parallel transfer: the children are a stand-in program of the test's
// own, first on PATH, that records its arguments, environment and
// descriptors and exits with a status the test chooses.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "client_util.h"
#include "p4/support/tunable.h"

using clienttest::RecordingUser;

namespace {

class ParallelTest : public ::testing::Test {
  protected:
    // Puts bin first on PATH so that "transfer-standin" resolves to the script written here. The
    // script keys its files by its shell's process id, so each run leaves its own args, pw and
    // stdin files.
    void SetUp() override
    {
        // Guards against an unset PATH, since getenv would return null.
        oldPath = getenv("PATH") ? getenv("PATH") : "";
        // Records "args", "pw", "stdin" and where it wrote, one file per
        // run; fails when STANDIN_FAIL names its number.
        std::string script =
            "#!/bin/sh\n"
            "n=$$\n"
            "printf '%s\\n' \"$@\" > \"" + bin.Path() + "/args.$n\"\n"
            "printf '%s' \"$P4PASSWD\" > \"" + bin.Path() + "/pw.$n\"\n"
            "cat > \"" + bin.Path() + "/stdin.$n\"\n"
            "echo child-out\n"
            "echo child-err >&2\n"
            "for f in $STANDIN_FAIL; do [ \"$(ls " + bin.Path() + "/args.* | wc -l)\" -eq $f ] && exit 3; done\n"
            "exit 0\n";
        bin.Write("transfer-standin", script);
        chmod((bin / "transfer-standin").c_str(), 0755);
        setenv("PATH", (bin.Path() + ":" + oldPath).c_str(), 1);
    }
    // p4tunable is process-wide. Resetting net.parallel.max keeps a limit set in one test from
    // bounding the next test.
    void TearDown() override
    {
        setenv("PATH", oldPath.c_str(), 1);
        unsetenv("STANDIN_FAIL");
        p4tunable.Set("net.parallel.max=0");
    }

    // When "answered" is true, the server waits for a reply to ReceiveFiles before releasing the
    // command. A password is set only when the string is non-empty.
    int Run(const std::string& vars, bool answered, const char* password = "")
    {
        std::string steps = R"({"send": "client-ReceiveFiles", "vars": {)" + vars + "}}";
        if (answered) steps += R"(, {"expect_any": true})";
        EXPECT_TRUE(server.Start(R"({"calls": {"user-cmd": [)" + steps + R"(, {"release": true}]}})"));
        ClientApi api;
        Error e;
        clienttest::Connect(api, server, &e);
        EXPECT_FALSE(e.Test());
        StrRef exe("transfer-standin");
        // This names the program the children run; the cannot-start test expects "Execution
        // Failed: transfer-standin" once it is removed. The address is kept to build the expected
        // "-p" argument.
        api.SetExecutable(&exe);
        api.SetUser("bob");
        api.SetClient("ws");
        if (*password) api.SetPassword(password);
        address = server.Address();
        api.Run("cmd", &ui);
        errors = api.GetErrors();
        int failed = api.Final(&e);
        // A command ended by an error does not wait for the server to
        // read the answer.
        if (answered) server.WaitFor("func=dm-Failed");
        server.Stop();
        return failed;
    }

    // When nothing matches, grep -c prints 0 and exits nonzero; the trailing true keeps the
    // command's status zero.
    int Children() { return atoi(testsupport::Shell("ls " + bin.Path() + " | grep -c '^args\\.'; true").c_str()); }

    clienttest::Isolated env;
    testsupport::TempDir bin;
    testsupport::TestServer server;
    RecordingUser ui;
    std::string oldPath, address;
    int errors = 0;
};

TEST_F(ParallelTest, AllSucceedNothingSentArgumentsOneEachPasswordInEnvironmentOnly)
{
    // Standard output is the host channel: the children's output goes to
    // standard error.
    std::string outFile = bin / "our-stdout", errFile = bin / "our-stderr";
    // Flushes first so that earlier buffered output goes to the real stdout. Then descriptors 1
    // and 2 are swapped for files and restored afterwards, once stdout has been flushed again.
    fflush(stdout);
    int savedOut = dup(1), savedErr = dup(2);
    FILE* o = fopen(outFile.c_str(), "w");
    FILE* r = fopen(errFile.c_str(), "w");
    dup2(fileno(o), 1);
    dup2(fileno(r), 2);
    // With peer set to "4", four children are expected. The token "t o;k" and app "x y" must each
    // arrive as single arguments, unsplit.
    int failed = Run(R"("token": "t o;k", "peer": "4", "blockCount": "8", "scanSize": "1024",
                        "app": "x y", "clientSend": "", "confirm": "dm-Failed")",
                     false, "s3cret pw");
    fflush(stdout);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    close(savedOut);
    close(savedErr);
    fclose(o);
    fclose(r);
    EXPECT_EQ(0, failed);
    EXPECT_EQ(std::string::npos, testsupport::TempDir::Read(outFile).find("child-"));
    EXPECT_NE(std::string::npos, testsupport::TempDir::Read(errFile).find("child-out"));
    EXPECT_EQ(0, errors) << ui.All();
    ASSERT_EQ(4, Children());
    // uniq -c counts each argument line across all files, and the lowest count comes first. A
    // count of 4 means every line appears in all four lists.
    std::string args = testsupport::Shell("cat " + bin.Path() + "/args.* | sort | uniq -c | sort -n | head -1");
    std::string one = testsupport::TempDir::Read(
        testsupport::Shell("ls " + bin.Path() + "/args.* | head -1 | tr -d '\\n'"));
    EXPECT_EQ("-p\n" + address + "\n-u\nbob\n-c\nws\n-Zapp=x y\ntransmit\n-t\nt o;k\n-b\n8\n-s\n1024\n-r\n",
              one);
    EXPECT_NE(std::string::npos, args.find("4 ")) << args;  // four identical lists
    EXPECT_EQ(std::string::npos, testsupport::Shell("cat " + bin.Path() + "/args.*").find("s3cret"));
    // printf '%s' writes no newline, so the four pw files concatenate into the password repeated
    // four times.
    EXPECT_EQ("s3cret pws3cret pws3cret pws3cret pw", testsupport::Shell("cat " + bin.Path() + "/pw.*"));
    // Standard input was /dev/null: nothing read.
    EXPECT_EQ("", testsupport::Shell("cat " + bin.Path() + "/stdin.*"));
    // No child failed, so the dm-Failed confirm must never be sent.
    EXPECT_EQ(std::string::npos, server.Transcript().find("func=dm-Failed"));
}

TEST_F(ParallelTest, FailuresReachTheServerAndTheCaller)
{
    // A run exits 3 when the number of args files at that point equals 2 or 4. Two failures are
    // expected to yield one error and one dm-Failed.
    setenv("STANDIN_FAIL", "2 4", 1);
    EXPECT_EQ(1, Run(R"("token": "t", "peer": "4", "confirm": "dm-Failed")", true));
    EXPECT_EQ(4, Children());
    EXPECT_EQ(1, errors);
    EXPECT_NE(std::string::npos, server.Transcript().find("func=dm-Failed")) << server.Transcript();
    EXPECT_NE(std::string::npos, ui.All().find("of 4 parallel transfer processes failed.")) << ui.All();
}

TEST_F(ParallelTest, ChildThatCannotStartEndsTheCommandAndTellsTheServer)
{
    unlink((bin / "transfer-standin").c_str());
    EXPECT_EQ(1, Run(R"("token": "t", "peer": "2", "confirm": "dm-Failed")", true));
    EXPECT_NE(std::string::npos, server.Transcript().find("func=dm-Failed")) << server.Transcript();
    EXPECT_NE(std::string::npos, ui.All().find("Execution Failed: transfer-standin")) << ui.All();
}

TEST_F(ParallelTest, TheNumberOfChildrenIsBoundedByUs)
{
    // A limit of 3 caps peer 50 at three children. With the limit back at 0 and peer "0", no child
    // starts, so the three args files from the first run remain the whole count.
    p4tunable.Set("net.parallel.max=3");
    EXPECT_EQ(0, Run(R"("token": "t", "peer": "50")", false));
    EXPECT_EQ(3, Children());
    p4tunable.Set("net.parallel.max=0");
    RecordingUser none;
    EXPECT_EQ(0, Run(R"("token": "t", "peer": "0")", false));
    EXPECT_EQ(3, Children());  // no further child
}

}  // namespace
