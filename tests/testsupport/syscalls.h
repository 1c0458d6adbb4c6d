// The system calls a piece of code makes, counted by tracing a child
// process that runs it: a count, not a time, so it is the same on a loaded
// machine.
#pragma once

#include <functional>

namespace testsupport {

// The system calls `fn` makes in a forked child, run there after `setup`
// (not counted; false fails the count); -1 when the child cannot be traced
// or set up, or does not exit 0.
long SystemCalls(const std::function<void()>& fn, const std::function<bool()>& setup = nullptr);

}  // namespace testsupport
