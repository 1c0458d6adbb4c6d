// A temporary folder for one test, removed with everything in it when the
// object goes out of scope.
#pragma once

#include <string>
#include <sys/types.h>

namespace testsupport {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    // Path of `name` inside the folder.
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

    // Writes `data` to `name` inside the folder and returns its path.
    std::string Write(const std::string& name, const std::string& data) const;
    // Reads a whole file; an empty string when it cannot be read.
    static std::string Read(const std::string& path);

  private:
    std::string m_path;
};

// Runs `command` through /bin/sh and returns its standard output; the exit
// status goes to *status when given.
std::string Shell(const std::string& command, int* status = nullptr);

// How long a test waits for something that only fails to happen when the
// test has failed already (a server's start, a peer's answer, a child's
// exit): sized for a slow, loaded two-core machine, never what decides a
// result.
constexpr int kFailureWaitMs = 90000;

// Waits at most `timeoutMs` for child `pid` to end.  True once it has been
// reaped (its wait status in *status when given) or is no child of ours;
// false when it is still running, in which case it is left as it is.
bool WaitChild(pid_t pid, int timeoutMs, int* status = nullptr);

// The Python 3 interpreter for test peers and the test server, found once
// (through a version manager's shim every start would cost most of a
// second) and remembered in the build folder; VARNEL_PYTHON overrides it.
const std::string& Python();

}  // namespace testsupport
