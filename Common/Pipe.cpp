#include "Common/Pipe.h"

#include <cerrno>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const std::size_t kReadChunk = 65536;

// A terminal or a regular file on standard output is always there to be
// written; only a pipe or a socket can lose its reader.
bool OutputCanGo() {
    struct stat st;
    if (fstat(1, &st) == 0 && S_ISREG(st.st_mode)) return false;
    return !isatty(1);
}

bool InputIsFile() {
    struct stat st;
    return fstat(0, &st) == 0 && S_ISREG(st.st_mode);
}
}  // namespace

Pipe::Pipe()
    : m_LineBufferValid(false),
      m_LineBufferPastEnd(false),
      m_ReadPastEnd(false),
      m_InputIsFile(InputIsFile()),
      m_HasCutLine(false),
      m_InPos(0),
      m_EOF(false),
      m_OutputWatched(OutputCanGo()) {}

Pipe::~Pipe() { Flush(); }

bool Pipe::Fill() {
    if (m_EOF) return false;
    // Drop what has been handed out already before the buffer grows.
    if (m_InPos > 0) {
        m_In.erase(0, m_InPos);
        m_InPos = 0;
    }
    std::size_t old = m_In.size();
    m_In.resize(old + kReadChunk);
    ssize_t n;
    do {
        n = read(0, &m_In[old], kReadChunk);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        m_In.resize(old);
        m_EOF = true;
        return false;
    }
    m_In.resize(old + static_cast<std::size_t>(n));
    return true;
}

std::string& Pipe::ReadLine(std::string& target) {
    if (m_LineBufferValid) {
        target.swap(m_LineBuffer);
        m_LineBufferValid = false;
        m_ReadPastEnd = m_LineBufferPastEnd;
        return target;
    }
    m_ReadPastEnd = false;
    std::size_t searchFrom = m_InPos;
    for (;;) {
        std::size_t nl = m_In.find('\n', searchFrom);
        if (nl != std::string::npos) {
            target.assign(m_In, m_InPos, nl - m_InPos);
            m_InPos = nl + 1;
            return target;
        }
        std::size_t scanned = m_In.size() - m_InPos;
        if (!Fill()) {
            // End of input.  What is left after the last newline is a line
            // of its own only from a regular file; from a pipe, a terminal
            // or a socket it is a line whose writer died before finishing
            // it ("40" cut to "4"), and using it would act on a value the
            // host never sent.
            const bool rest = m_InPos < m_In.size();
            if (rest && m_InputIsFile) {
                target.assign(m_In, m_InPos, std::string::npos);
            } else {
                if (rest) {
                    m_CutLine.assign(m_In, m_InPos, std::string::npos);
                    m_HasCutLine = true;
                }
                target.clear();
                m_ReadPastEnd = true;
            }
            m_In.clear();
            m_InPos = 0;
            return target;
        }
        searchFrom = m_InPos + scanned;
    }
}

std::string& Pipe::PeekLine(std::string& dest) {
    ReadLine(m_LineBuffer);
    m_LineBufferValid = true;
    m_LineBufferPastEnd = m_ReadPastEnd;
    dest = m_LineBuffer;
    return dest;
}

bool Pipe::TakeCutLine(std::string& text) {
    if (!m_HasCutLine) return false;
    m_HasCutLine = false;
    text.swap(m_CutLine);
    m_CutLine.clear();
    return true;
}

bool Pipe::OutputGone() {
    if (!m_OutputWatched) return false;
    pollfd p = {1, 0, 0};  // no events asked: only an error or a hang-up shows
    int n;
    do {
        n = poll(&p, 1, 0);
    } while (n < 0 && errno == EINTR);
    return n > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
}

Pipe& Pipe::Write(const std::string& text) {
    m_Out += text;
    return *this;
}

Pipe& Pipe::Write(const char* data, std::size_t size) {
    m_Out.append(data, size);
    return *this;
}

void Pipe::Flush() {
    std::size_t done = 0;
    while (done < m_Out.size()) {
        ssize_t n = write(1, m_Out.data() + done, m_Out.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;  // the host is gone; there is no one left to tell
        }
        done += static_cast<std::size_t>(n);
    }
    m_Out.clear();
}
