// The callback defaults: standard output stays the host protocol's, a
// default that would ask a person fails at once, external programs get
// their arguments unchanged with no terminal input, and messages take the
// road their severity gives them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "client_util.h"
#include "p4/client/clientuser.h"
#include "p4/msgs/msgclient.h"
#include "p4/msgs/msgserver.h"
#include "p4/support/strdict.h"
#include "p4/sys/filesys.h"

namespace {

// Error::Fmt is called through a non-const Error here, hence the cast from the const reference.
std::string Fmt(const Error& e) {
    StrBuf b;
    const_cast<Error&>(e).Fmt(b);
    return b.Text();
}

TEST(ClientUserDefaults, NothingReachesStandardOutput) {
    ClientUser ui;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The cast picks the const char* overload of OutputInfo.
    ui.OutputInfo('1', static_cast<const char*>("one"));
    ui.OutputInfo('2', static_cast<const char*>("two"));
    ui.OutputText("text\n", 5);
    ui.OutputBinary("bin\n", 4);
    ui.OutputError(static_cast<const char*>("err\n"));
    const char* help[] = {"help line", nullptr};
    ui.Help(help);
    Error e;
    e.Set(MsgClient::NoMerger);
    ui.HandleError(&e);
    StrBufDict rec;
    rec.SetVar("func", "client-FstatInfo");
    rec.SetVar("depotFile", "//d/a");
    rec.SetVar("otherOpen", "bob");
    ui.OutputStat(&rec);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Everything goes to standard error. An info of level '1' gets one "... " prefix and level '2'
    // gets two. OutputStat leaves out func, writes otherOpen one level deeper and ends the record
    // with a blank line.
    EXPECT_EQ(err,
              "... one\n... ... two\ntext\nbin\nerr\nhelp line\n"
              "No merge program specified with $P4MERGE or $MERGE.\n"
              "... depotFile //d/a\n... ... otherOpen bob\n\n");

    // After SetQuiet, info output is dropped altogether.
    ui.SetQuiet();
    testing::internal::CaptureStderr();
    ui.OutputInfo('0', static_cast<const char*>("hidden"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ClientUserDefaults, QuestionsFailAtOnceWithoutReadingStandardInput) {
    // Standard input holds an answer that must not be taken.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // A pipe holding "typed\n" becomes fd 0, so any read of standard input would consume it.
    ASSERT_EQ(write(fds[1], "typed\n", 6), 6);
    int saved = dup(0);
    dup2(fds[0], 0);

    ClientUser ui;
    StrBuf rsp("old");
    Error e;
    testing::internal::CaptureStderr();
    // Prompt empties rsp (which held "old") and sets the EOF error instead of reading.
    ui.Prompt(StrRef("Password: "), rsp, 1, &e);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(rsp.Length(), 0u);
    EXPECT_EQ(Fmt(e), "EOF reading terminal.");

    StrBuf spec;
    Error e2;
    // InputData fails too, since it would also need a person.
    ui.InputData(&spec, &e2);
    EXPECT_TRUE(e2.Test());

    char buf[16];
    // All six bytes are still there, which shows that neither call read standard input.
    EXPECT_EQ(read(0, buf, sizeof(buf)), 6);  // still unread
    // Restores the real standard input before the pipe ends are closed.
    dup2(saved, 0);
    close(saved);
    close(fds[0]);
    close(fds[1]);
}

// Records each info with its level and each error prefixed E:, so the test can see which callback
// Message chose.
struct Levels : ClientUser {
    void OutputInfo(char level, const char* t) override { got += std::string(1, level) + t + "|"; }
    void HandleError(Error* e) override { got += "E:" + Fmt(*e) + "|"; }
    std::string got;
};

TEST(ClientUserDefaults, MessageTakesTheRoadOfItsSeverity) {
    // An E_INFO id of level 2: Message passes it to OutputInfo as level '2', while BadCommand goes
    // to HandleError.
    const ErrorId level2 = {ErrorOf(ES_SERVER, 902, E_INFO, 2, 0), "deep"};
    Levels ui;
    Error info, failed;
    info.Set(level2);
    failed.Set(MsgServer::BadCommand);
    ui.Message(&info);
    ui.Message(&failed);
    EXPECT_EQ(ui.got, "2deep|E:Unknown command.  Try 'p4 help' for info.|");

    Error first, second, kept;
    first.Set(MsgClient::NoMerger);
    second.Set(MsgClient::Eof);
    // ClientUserNULL stores each handled error into kept; after two calls, kept holds the second
    // one.
    ClientUserNULL null(&kept);
    null.HandleError(&first);
    null.HandleError(&second);
    EXPECT_EQ(Fmt(kept), "EOF reading terminal.");
}

class ExternalPrograms : public ::testing::Test {
  protected:
    void SetUp() override {
        // Records its arguments, one per line, and what its standard input
        // holds; prints a line on standard output.
        script = dir.Write("rec.sh",
                           "#!/bin/sh\nout=\"$REC_OUT\"\nfor a in \"$@\"; do echo \"$a\" >> "
                           "\"$out\"; done\nif [ -t 0 ]; then echo tty >> \"$out\"; else "
                           "echo \"stdin:$(cat)\" >> \"$out\"; fi\necho from-child\n");
        chmod(script.c_str(), 0755);
        setenv("REC_OUT", (dir / "out").c_str(), 1);
    }

    clienttest::Isolated env;
    testsupport::TempDir dir;
    std::string script;
};

TEST_F(ExternalPrograms, ArgumentsPassUnchangedAndStandardOutputStaysFree) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Error e;
    // -u splits off as an argument of the command string, while the two further arguments reach
    // the script verbatim, shell characters included. The empty stdin: line shows a non-terminal,
    // empty standard input, and from-child shows the child's output landing on standard error.
    ClientUser::RunCmd((script + " -u").c_str(), "a b; rm -rf $HOME", "`x`", nullptr, nullptr,
                       nullptr, nullptr, &e);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_NE(err.find("from-child"), std::string::npos);
    EXPECT_EQ(testsupport::TempDir::Read(dir / "out"), "-u\na b; rm -rf $HOME\n`x`\nstdin:\n");
}

TEST_F(ExternalPrograms, EditRunsTheEditorOnTextAndRefusesBinary) {
    setenv("P4EDITOR", script.c_str(), 1);
    ClientUser ui;
    std::string path = dir.Write("spec file.txt", "Description:\n");

    FileSys* bin = FileSys::Create(FST_BINARY);
    bin->Set(StrRef(path.c_str()));
    Error e;
    // A binary file is refused with an error naming the path, and the editor is not run.
    ui.Edit(bin, &e);
    EXPECT_EQ(Fmt(e), path + " - can't edit this type of file!");
    delete bin;

    FileSys* text = FileSys::Create(FST_TEXT);
    text->Set(StrRef(path.c_str()));
    Error ok;
    testing::internal::CaptureStderr();
    ui.Edit(text, &ok);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok.Test());
    // The editor got the path as its only argument, with empty, non-terminal standard input.
    EXPECT_EQ(testsupport::TempDir::Read(dir / "out"), path + "\nstdin:\n");
    delete text;

    // The next info message settles the edited file: it is removed.
    Error info;
    const ErrorId done = {ErrorOf(ES_SERVER, 903, E_INFO, 0, 0), "Change saved."};
    info.Set(done);
    testing::internal::CaptureStderr();
    // The info message that follows an edit deletes the edited file.
    ui.Message(&info);
    testing::internal::GetCapturedStderr();
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

TEST_F(ExternalPrograms, DiffAndMergeDefaults) {
    ClientUser ui;
    std::string a = dir.Write("a.bin", "same"), b = dir.Write("b.bin", "same"),
                c = dir.Write("c.bin", "diff");
    FileSys* fa = FileSys::Create(FST_BINARY);
    FileSys* fb = FileSys::Create(FST_BINARY);
    FileSys* fc = FileSys::Create(FST_BINARY);
    fa->Set(StrRef(a.c_str()));
    fb->Set(StrRef(b.c_str()));
    fc->Set(StrRef(c.c_str()));
    Error e;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Identical binary files print nothing; differing ones print a single notice line, and
    // standard output stays empty.
    ui.Diff(fa, fb, 0, nullptr, &e);
    std::string equal = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    ui.Diff(fa, fc, 0, nullptr, &e);
    std::string differ = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(equal, "");
    EXPECT_EQ(differ, "(... files differ ...)\n");

    // With no merge program set, Merge fails at once with NoMerger.
    ui.Merge(fa, fb, fc, fa, &e);
    EXPECT_EQ(Fmt(e), "No merge program specified with $P4MERGE or $MERGE.");
    delete fa;
    delete fb;
    delete fc;
}

}  // namespace
