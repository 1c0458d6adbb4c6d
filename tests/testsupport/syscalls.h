// The system calls a piece of code makes, counted by tracing a child
// process that runs it: a count, not a time, so it is the same on a loaded
// machine.
#pragma once

#include <functional>

namespace testsupport {

// The system calls `fn` makes in a forked child (which then exits 0; a
// child that exits otherwise fails the count); -1 when the child cannot be
// traced or failed.
long SystemCalls(const std::function<void()>& fn);

}  // namespace testsupport
