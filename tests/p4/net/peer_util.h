// Helpers of the network tests: Python peers on loopback, tunable and
// debug-trace guards, error text.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

class Error;
class StrPtr;
class P4DebugConfig;

namespace nettest {

// One Python peer (tests/p4/net/peer.py) serving one connection on a free
// loopback port.  The destructor ends it, waiting at most a few seconds.
class PyPeer {
  public:
    PyPeer(const std::string& mode, const std::string& host = "127.0.0.1",
           const std::vector<std::string>& extra = {});
    ~PyPeer();
    PyPeer(const PyPeer&) = delete;
    PyPeer& operator=(const PyPeer&) = delete;

    bool Ok() const { return port > 0; }
    int Port() const { return port; }
    // "127.0.0.1:1234" or "[::1]:1234".
    std::string Address() const;
    // Waits up to ms for the peer to exit; its exit status, or -1.
    int Wait(int ms);

  private:
    std::string host;
    pid_t pid = -1;
    int port = -1;
    int status = -1;
};

// Whether this machine has the IPv6 loopback address (containers often
// have none); the IPv6 cases are skipped without it.
bool HaveIPv6Loopback();

// A loopback port that nothing listens on.
int RefusedPort(const std::string& host = "127.0.0.1");

// Sets a tunable for the life of the guard.
class TunableGuard {
  public:
    explicit TunableGuard(const std::string& item);  // "name=value"
    ~TunableGuard();

  private:
    std::string name;
};

// Collects the debug output of the net area (at the given level) while
// it lives.
class TraceCapture {
  public:
    explicit TraceCapture(int netLevel);
    ~TraceCapture();
    const std::string& Text() const { return text; }

  private:
    static void Hook(void* ctx, const StrPtr* s);
    P4DebugConfig* config;
    int oldLevel;
    std::string text;
};

// All messages of an error, newest first, one per line.
std::string Text(const Error& e);

// Milliseconds of a monotonic clock.
long long NowMs();

}  // namespace nettest
