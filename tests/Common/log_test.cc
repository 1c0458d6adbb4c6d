/*
 * Checks LogStream's level filtering, flushing and appending, and the rotation a Connection
 * performs on its log file when it is constructed. A writer is fetched per level from the stream,
 * and whether it writes depends on the level in force when it was fetched. Endl ends a line and
 * flushes it. A log over 2000000 bytes is renamed with a "-prev" suffix, replacing whatever
 * already had that name.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include "Common/Connection.h"
#include "Common/FileSystem.h"
#include "Common/Log.h"
#include "testsupport/tempdir.h"

namespace {

TEST(Log, LevelsDecideWhatReachesTheFile) {
    testsupport::TempDir dir;
    std::string path = dir / "log";
    {
        LogStream log(path, LOG_NOTICE);
        // Debug and Info are below LOG_NOTICE, so neither line reaches the file.
        log.Debug() << "debug" << Endl;
        log.Info() << "info" << Endl;
        log.Notice() << "notice " << 42 << Endl;
        log.Fatal() << "fatal" << Endl;
        log.SetLogLevel(LOG_DEBUG);
        EXPECT_EQ(log.GetLogLevel(), LOG_DEBUG);
        log.Debug() << "debug" << ' ' << std::string("again") << Endl;
        log.SetLogLevel(LOG_FATAL);
        log.Notice() << "dropped" << Endl;
        log.Fatal() << "last" << Endl;
        // Flushed at each Endl: the file holds it while the stream is open.
        EXPECT_EQ(testsupport::TempDir::Read(path),
                  "notice 42\nfatal\ndebug again\nlast\n");
    }
}

TEST(Log, WriterFetchedBeforeLevelChangeKeepsItsState) {
    testsupport::TempDir dir;
    std::string path = dir / "log";
    LogStream log(path, LOG_NOTICE);
    LogWriter& debug = log.Debug();
    log.SetLogLevel(LOG_DEBUG);
    // This writer was fetched while the level was LOG_NOTICE and stays off after the level is
    // raised.
    debug << "not written" << Endl;
    // No Endl here, so the text stays in the buffer.
    log.Debug() << "written";
    // Endl on an off-writer neither writes a newline nor flushes.
    log.SetLogLevel(LOG_NOTICE);
    // A Debug writer fetched at LOG_NOTICE is off, so this Endl neither adds a newline nor
    // flushes. The file is still empty, and Flush then writes the held text with no newline.
    log.Debug() << Endl;
    EXPECT_EQ(testsupport::TempDir::Read(path), "");
    log.Flush();
    EXPECT_EQ(testsupport::TempDir::Read(path), "written");
}

TEST(Log, AppendsAndSurvivesAnUnopenableFile) {
    testsupport::TempDir dir;
    std::string path = dir.Write("log", "earlier\n");
    {
        LogStream log(path, LOG_NOTICE);
        log.Notice() << "later" << Endl;
    }
    EXPECT_EQ(testsupport::TempDir::Read(path), "earlier\nlater\n");
    // When the log's folder does not exist, writes are dropped without an error and no folders are
    // created.
    LogStream nowhere(dir / "no/such/folder/log", LOG_DEBUG);
    nowhere.Fatal() << "dropped" << Endl;
    EXPECT_FALSE(PathExists(dir / "no"));
}

TEST(Log, RotatesOnlyAboveTwoMillionBytes) {
    testsupport::TempDir dir;
    std::string path = dir / "varnel.log";
    dir.Write("varnel.log", std::string(2000000, 'x'));
    { Connection conn(path); }
    EXPECT_EQ(GetFileLength(path), 2000000);
    EXPECT_FALSE(PathExists(path + "-prev"));

    dir.Write("varnel.log", std::string(2000001, 'y'));
    // An old generation, even a folder, is removed first.
    ASSERT_EQ(mkdir((path + "-prev").c_str(), 0755), 0);
    dir.Write("varnel.log-prev/inside", "old");
    {
        Connection conn(path);
        conn.Log().Notice() << "fresh" << Endl;
    }
    // The old log keeps all 2000001 bytes, and the new one holds only what was written after
    // opening.
    EXPECT_EQ(GetFileLength(path + "-prev"), 2000001);
    EXPECT_EQ(testsupport::TempDir::Read(path), "fresh\n");
}

TEST(Log, MissingLogIsCreated) {
    testsupport::TempDir dir;
    { Connection conn(dir / "new.log"); }
    // Constructing a Connection creates an empty log even when nothing is written, and there is
    // nothing to rotate.
    EXPECT_TRUE(PathExists(dir / "new.log"));
    EXPECT_FALSE(PathExists(dir / "new.log-prev"));
}

}  // namespace
