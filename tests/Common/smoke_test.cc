/*
 * Checks the test support: TempDir writes a file and reads it back, and Shell returns a command's
 * output and sets its exit status.
 */
#include <gtest/gtest.h>

#include "testsupport/tempdir.h"

TEST(TestSupport, TempDirWritesAndReads) {
    testsupport::TempDir dir;
    std::string p = dir.Write("a.txt", "hello\n");
    EXPECT_EQ(testsupport::TempDir::Read(p), "hello\n");
    int status = -1;
    EXPECT_EQ(testsupport::Shell("md5sum < '" + p + "' | cut -c1-32", &status),
              "b1946ac92492d2347c6235b4d2611184\n");
    EXPECT_EQ(status, 0);
}
