// System calls refused the way a container sandbox refuses one it does not
// know: a seccomp filter fails the call with an errno before it runs.  A
// filter cannot be removed, so a test that wants one runs it in a child:
// a forked one that calls RefuseSystemCall, or this test program started
// again with some of its tests, openat2 refused from the start.
#pragma once

#include <string>

namespace testsupport {

// From now on in this process and the children it starts: system call `nr`
// fails with `err` (no_new_privs is set for it).  False when the filter
// cannot be installed.
bool RefuseSystemCall(long nr, int err);

// The errno openat2 is refused with in this test program (started by
// RunRefusingOpenat2), or 0.
int Openat2Refused();

// Runs the tests of this program that match `filter` (a --gtest_filter
// pattern) in a child started afresh with openat2 refused with `err`
// before any test runs; its output (standard output and error) goes to
// *output, its skip lines in lower case.  Answers its exit code (0 when they all passed;
// kRefuseUnavailable when the filter could not be installed), -1 when it
// could not be started, -2 when a signal ended it (or it had to be
// killed).
int RunRefusingOpenat2(const std::string& filter, int err, std::string* output);
constexpr int kRefuseUnavailable = 77;

}  // namespace testsupport
