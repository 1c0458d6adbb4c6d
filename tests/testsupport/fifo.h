// A FIFO for tests of code that must never wait on one: should a reader
// still sit in its open (or a read) when the deadline passes, the watchdog
// opens the other end for a moment so that the reader sees an empty FIFO
// and goes on, and `Fired()` tells the test it had to.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "testsupport/tempdir.h"

namespace testsupport {

class FifoWatchdog {
  public:
    // Makes the FIFO `path` (mode 0600); `Made()` says whether it could.
    explicit FifoWatchdog(const std::string& path, int timeoutMs = kFailureWaitMs);
    ~FifoWatchdog();
    FifoWatchdog(const FifoWatchdog&) = delete;
    FifoWatchdog& operator=(const FifoWatchdog&) = delete;

    bool Made() const { return m_made; }
    bool Fired() const { return m_fired; }

  private:
    std::string m_path;
    bool m_made;
    std::atomic<bool> m_done{false}, m_fired{false};
    std::thread m_thread;
};

}  // namespace testsupport
