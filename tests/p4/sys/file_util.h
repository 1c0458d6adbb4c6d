// Helpers shared by the file-class tests: error text, file objects from
// the factory, a path's mode and existence, bounded waits for children.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

class Error;
class FileSys;

namespace filetest {

// The error's formatted text.
std::string Fmt(const Error& e);

// A factory-made object of `type`, on `path` when one is given.
std::unique_ptr<FileSys> Make(int type, const std::string& path = "");

// The permission bits of the path itself (a link is not followed); -1
// when it does not exist.
int ModeOf(const std::string& path);

// Whether the path itself exists (a dangling link counts).
bool Exists(const std::string& path);

// Waits at most `seconds` for a child: its exit code, -1 when a signal
// ended it, -2 when it had to be killed.
int WaitExit(pid_t pid, int seconds);

}  // namespace filetest
