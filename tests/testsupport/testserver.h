// Starts the project's test server (testserver/run.py) on a free loopback
// port for one test and stops it again.  The server writes a transcript of
// every message it receives and sends (see testserver/transcript.py), which
// tests read back to check what went over the wire.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "testsupport/tempdir.h"

namespace testsupport {

class TestServer {
  public:
    TestServer() = default;
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // Starts the server with a script given as JSON text (may be empty);
    // `extraArgs` are passed on the command line as they are.  False when
    // it ended or did not come up within kFailureWaitMs.
    bool Start(const std::string& scriptJson = "",
               const std::vector<std::string>& extraArgs = {});
    // The same with a named script from testserver/scripts.
    bool StartNamed(const std::string& name);
    // Stops the server (SIGTERM, then SIGKILL after a bounded wait).
    void Stop();

    int Port() const { return m_port; }
    // "127.0.0.1:<port>", a port string for the client.
    std::string Address() const;
    // The transcript so far.
    std::string Transcript() const;
    // Waits (at most `timeoutMs`) until the transcript holds `text`.
    bool WaitFor(const std::string& text, int timeoutMs = kFailureWaitMs) const;

  private:
    bool Launch(const std::vector<std::string>& args);

    TempDir m_dir;
    pid_t m_pid = -1;
    int m_port = -1;
};

}  // namespace testsupport
