// The error log: standard error captured through a real descriptor, the
// system log through a stand-in datagram socket (there is no /dev/log
// here), log files that work and that stop working.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "p4/msgs/msgsupp.h"
#include "p4/support/debug.h"
#include "p4/support/error.h"
#include "p4/support/strbuf.h"
#include "p4/sys/errorlog.h"
#include "testsupport/tempdir.h"

using testsupport::Shell;
using testsupport::TempDir;

namespace {

// Sends standard error to a file while alive.
struct CaptureStderr {
    explicit CaptureStderr(const std::string& path) : file(path) {
        fflush(stderr);
        saved = dup(2);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        close(fd);
    }
    std::string Stop() {
        fflush(stderr);
        dup2(saved, 2);
        close(saved);
        saved = -1;
        return TempDir::Read(file);
    }
    ~CaptureStderr() {
        if (saved >= 0) Stop();
    }
    std::string file;
    int saved;
};

// A stand-in for the system log's socket.
struct SysLogSink {
    explicit SysLogSink(const std::string& path) : path(path) {
        fd = socket(AF_UNIX, SOCK_DGRAM, 0);
        struct sockaddr_un a = {};
        a.sun_family = AF_UNIX;
        snprintf(a.sun_path, sizeof(a.sun_path), "%s", path.c_str());
        bind(fd, (struct sockaddr*)&a, sizeof(a));
        struct timeval tv = {2, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        ErrorLog::SetSysLogSocket(path.c_str());
    }
    ~SysLogSink() {
        ErrorLog::SetSysLogSocket(nullptr);
        close(fd);
    }
    // The next entry, or "" after the time-out.
    std::string Next() {
        char buf[4096];
        ssize_t n = recv(fd, buf, sizeof(buf), 0);
        return n > 0 ? std::string(buf, n) : std::string();
    }
    std::string path;
    int fd;
};

int hookCalls = 0;
void Hook(void* ctx, const Error* e) { ++hookCalls; }

std::string Pid() { return "[" + std::to_string(getpid()) + "]: "; }

}  // namespace

TEST(ErrorLog, TaggedReportsOnStandardError) {
    TempDir dir;
    ErrorLog log;
    log.SetHook(nullptr, Hook);
    hookCalls = 0;

    Error empty;
    Error warn;
    warn.Set(E_WARN, "disk %name% is nearly full") << "d0";
    Error two;
    two.Set(MsgSupp::Deflate);
    two.Set(E_FAILED, "second");

    CaptureStderr cap(dir / "err");
    log.Report(&empty, ErrorLog::REPORT_ALL);
    log.Report(&warn, ErrorLog::REPORT_ALL);
    log.Report(&two, ErrorLog::REPORT_HOOKED);  // untagged
    std::string out = cap.Stop();
    EXPECT_EQ(out, "Error warning:\n\tdisk d0 is nearly full\nsecond\nDeflate failed!\n");
    EXPECT_EQ(hookCalls, 2);
}

TEST(ErrorLog, SystemLogEntries) {
    TempDir dir;
    SysLogSink sink(dir / "log.sock");
    ErrorLog log;
    log.SetTag("trust");
    log.SetHook(nullptr, Hook);
    log.SetLog("syslog");
    hookCalls = 0;

    Error fatal;
    fatal.Set(MsgSupp::Inflate);
    log.Report(&fatal, ErrorLog::REPORT_ALL);
    std::string entry = sink.Next();
    // daemon facility (3 << 3) at the error level (3)
    EXPECT_EQ(entry.substr(0, 4), "<27>") << entry;
    EXPECT_NE(entry.find("trust" + Pid() + "error: \tInflate failed!"), std::string::npos) << entry;
    EXPECT_EQ(hookCalls, 0);

    log.LogWrite(StrRef("free text\n"));
    entry = sink.Next();
    EXPECT_EQ(entry.substr(0, 4), "<28>") << entry;  // warning level
    EXPECT_NE(entry.find("trust" + Pid() + "free text"), std::string::npos) << entry;
}

TEST(ErrorLog, FileLogAndAFileThatStopsWorking) {
    TempDir dir;
    SysLogSink sink(dir / "log.sock");
    ErrorLog log;
    std::string path = dir / "logs/sub/app.log";
    log.SetLog(path.c_str());  // makes the folders
    EXPECT_EQ(log.GetLogType(), ErrorLog::TYPE_FILE);
    EXPECT_STREQ(log.Name(), path.c_str());

    Error e;
    e.Set(E_FAILED, "first");
    log.Report(&e, ErrorLog::REPORT_ALL);
    log.LogWrite(StrRef("second\n"));
    EXPECT_EQ(TempDir::Read(path), "Error error:\n\tfirst\nsecond\n");
    EXPECT_EQ(log.Size(), 27);

    // The folder turns into a file: nothing is lost, the messages go to
    // the system log with the reason, and the reason to standard error.
    Shell("rm -rf " + dir / "logs/sub" + " && touch " + dir / "logs/sub");
    CaptureStderr cap(dir / "err");
    log.LogWrite(StrRef("third\n"));
    std::string err = cap.Stop();
    EXPECT_NE(sink.Next().find("third"), std::string::npos);
    EXPECT_NE(sink.Next().find("open for write: " + path), std::string::npos);
    EXPECT_NE(err.find("open for write: " + path), std::string::npos) << err;
}

// A debug collector given an error log writes its finished lines there,
// stamped when the time level is on, and nothing to standard error.
TEST(ErrorLog, TakesTheDebugLinesOfACollectorThatNamesIt) {
    TempDir dir;
    ErrorLog log;
    std::string path = dir / "debug.log";
    log.SetLog(path.c_str());
    CaptureStderr cap(dir / "err");
    {
        P4DebugConfig c;
        c.SetErrorLog(&log);
        c.Install();
        p4debug.printf("plain %d, ", 1);
        p4debug.printf("whole\n");
        p4debug.SetLevel(DT_TIME, 1);
        p4debug.printf("stamped\n");
        p4debug.SetLevel(DT_TIME, 0);
    }
    EXPECT_EQ(cap.Stop(), "");
    std::string got = TempDir::Read(path);
    EXPECT_EQ(got.substr(0, 15), "plain 1, whole\n") << got;
    EXPECT_NE(got.find(" pid " + std::to_string(getpid()) + ": stamped\n"), std::string::npos) << got;
}

TEST(ErrorLog, AbortEndsWithStatus255OnlyForFailures) {
    for (int sev : {E_INFO, E_WARN}) {
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            Error e;
            e.Set((ErrorSeverity)sev, "bad");
            AssertLog.Abort(&e);
            _exit(0);
        }
        int st = 0;
        waitpid(pid, &st, 0);
        ASSERT_TRUE(WIFEXITED(st));
        EXPECT_EQ(WEXITSTATUS(st), sev == E_INFO ? 0 : 255);
    }
}
