/*
 * Creates a FIFO with mode 0600 and starts a thread that checks every 50 ms whether it should
 * stop. Once the deadline has passed, the thread also tries on each round to open the write end
 * without blocking. That open succeeds only while a reader is waiting, and when it does the thread
 * sets the fired flag and closes the end again. The destructor sets the done flag and joins the
 * thread.
 */
#include "testsupport/fifo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

namespace testsupport {

FifoWatchdog::FifoWatchdog(const std::string& path, int timeoutMs)
    : m_path(path), m_made(mkfifo(path.c_str(), 0600) == 0) {
    m_thread = std::thread([this, timeoutMs] {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!m_done) {
            if (std::chrono::steady_clock::now() >= deadline) {
                // Succeeds only while someone has it open for reading.
                int fd = open(m_path.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    m_fired = true;
                    close(fd);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
}

FifoWatchdog::~FifoWatchdog() {
    m_done = true;
    m_thread.join();
}

}  // namespace testsupport
