// Opening the files the library takes settings and rules from: only a
// regular file is read, nothing that is not one is ever waited on, and
// each path that is not a file is reported once on the error log.

#include "p4/sys/readlines.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "file_util.h"
#include "p4/support/error.h"
#include "p4/support/strbuf.h"
#include "p4/sys/filesys.h"
#include "testsupport/fifo.h"
#include "testsupport/tempdir.h"

using filetest::Fmt;
using testsupport::TempDir;

TEST(SettingsFile, OnlyARegularFileIsOpenedAndNothingIsWaitedOn)
{
    TempDir d;
    // The watchdog creates the FIFO; Fired at the end tells whether an open blocked on it.
    testsupport::FifoWatchdog fifo(d / "fifo");
    ASSERT_TRUE(fifo.Made());
    std::string plain = d.Write("plain", "P4USER=bob\n");
    // Absolute targets, so each link resolves whatever the working directory is.
    symlink(plain.c_str(), (d / "to-plain").c_str());
    symlink((d / "fifo").c_str(), (d / "to-fifo").c_str());
    symlink("/dev/null", (d / "to-device").c_str());
    symlink((d / "missing").c_str(), (d / "dangling").c_str());
    mkdir((d / "folder").c_str(), 0755);

    struct Case {
        std::string path;
        bool noFollow;
        SettingsFileState want;
    } cases[] = {
        { plain, false, SETTINGS_OPEN },
        { plain, true, SETTINGS_OPEN },
        { d / "to-plain", false, SETTINGS_OPEN },
        { d / "to-plain", true, SETTINGS_NOTFILE },  // a link at the last step
        { d / "fifo", false, SETTINGS_NOTFILE },
        { d / "to-fifo", false, SETTINGS_NOTFILE },
        { d / "to-device", false, SETTINGS_NOTFILE },
        { d / "folder", false, SETTINGS_NOTFILE },
        { "-", false, SETTINGS_ABSENT },  // a name here, never standard input
        { d / "missing", false, SETTINGS_ABSENT },
        { d / "dangling", false, SETTINGS_ABSENT },
        { d / "plain/below", false, SETTINGS_FAILED },
    };
    for (const Case& c : cases) {
        std::unique_ptr<FileSys> f = filetest::Make(FST_TEXT, c.path);
        // With NoFollow a link as the last component is not a file, even one leading to a regular
        // file.
        if (c.noFollow)
            f->NoFollow();
        Error e;
        // "plain/below" treats a file as a folder, which is a failure, not an absence.
        SettingsFileState got = OpenSettingsFile(f.get(), &e);
        EXPECT_EQ(got, c.want) << c.path << " " << c.noFollow;
        // An error is set only for NOTFILE and FAILED; an absent file, a dangling link or "-" sets
        // none.
        EXPECT_EQ(e.Test() != 0, got == SETTINGS_NOTFILE || got == SETTINGS_FAILED) << c.path;
        if (got == SETTINGS_NOTFILE) {
            EXPECT_EQ(Fmt(e), "open for read: " + c.path + ": not a regular file");
        }
        if (got == SETTINGS_OPEN) {
            StrBuf line;
            // ReadWholeLine hands back the line without its newline.
            EXPECT_TRUE(ReadWholeLine(f.get(), line, &e));
            EXPECT_STREQ(line.Text(), "P4USER=bob");
            f->Close(&e);
        }
    }
    EXPECT_FALSE(fifo.Fired()) << "an open waited on the FIFO";
}

TEST(SettingsFile, WhatIsNotAFileIsReportedOncePerPath)
{
    TempDir d;
    testsupport::FifoWatchdog fifo(d / "fifo");
    ASSERT_TRUE(fifo.Made());
    symlink("/dev/null", (d / "to-device").c_str());
    // Standard error is captured over three rounds of the same two paths, so any repeated report
    // would show.
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        for (const std::string& p : { d / "fifo", d / "to-device" }) {
            std::unique_ptr<FileSys> f = filetest::Make(FST_BINARY, p);
            Error e;
            EXPECT_EQ(OpenSettingsFile(f.get(), &e), SETTINGS_NOTFILE);
        }
    }
    std::string log = testing::internal::GetCapturedStderr();
    // Exactly one line per path, naming its kind (FIFO or character device), despite three opens
    // each.
    EXPECT_EQ(log, d / "fifo" + " is a FIFO, not a regular file; it is left unread.\n" +
                       d / "to-device" +
                       " is a character device, not a regular file; it is left unread.\n");
    EXPECT_FALSE(fifo.Fired());
}
