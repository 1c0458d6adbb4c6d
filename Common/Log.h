// The plugin's log file: one stream, written through per-level writers.  A
// writer below the configured level swallows what it is given, so callers
// write unconditionally and the level decides what reaches the file.
#pragma once

#include <fstream>
#include <string>

enum LogLevel { LOG_DEBUG = 0, LOG_INFO = 1, LOG_NOTICE = 2, LOG_FATAL = 3 };

class LogStream;

class LogWriter {
  public:
    LogWriter(LogStream& stream, bool on) : m_Stream(stream), m_On(on) {}

    bool IsOn() const { return m_On; }
    LogWriter& Flush();

    template <typename T>
    LogWriter& operator<<(const T& value);

    // Raw bytes, for callers that hold text in a buffer of their own.
    LogWriter& Write(const char* data, std::size_t size);

  private:
    LogStream& m_Stream;
    bool m_On;
};

class LogStream {
  public:
    // Opens `path` for appending (created when missing).  A file that cannot
    // be opened leaves the stream failed: later writes are dropped silently.
    LogStream(const std::string& path, LogLevel level);
    ~LogStream();
    LogStream(const LogStream&) = delete;
    LogStream& operator=(const LogStream&) = delete;

    void SetLogLevel(LogLevel level) { m_LogLevel = level; }
    LogLevel GetLogLevel() const { return m_LogLevel; }

    LogWriter& Debug() { return m_LogLevel <= LOG_DEBUG ? m_OnWriter : m_OffWriter; }
    LogWriter& Info() { return m_LogLevel <= LOG_INFO ? m_OnWriter : m_OffWriter; }
    LogWriter& Notice() { return m_LogLevel <= LOG_NOTICE ? m_OnWriter : m_OffWriter; }
    LogWriter& Fatal() { return m_LogLevel <= LOG_FATAL ? m_OnWriter : m_OffWriter; }

    LogStream& Flush();
    LogStream& Self() { return *this; }

    template <typename T>
    LogStream& operator<<(const T& value) {
        m_Stream << value;
        return *this;
    }

  private:
    friend class LogWriter;
    LogLevel m_LogLevel;
    std::ofstream m_Stream;
    LogWriter m_OnWriter;
    LogWriter m_OffWriter;
};

template <typename T>
LogWriter& LogWriter::operator<<(const T& value) {
    if (m_On) m_Stream.m_Stream << value;
    return *this;
}

inline LogWriter& LogWriter::Write(const char* data, std::size_t size) {
    if (m_On) m_Stream.m_Stream.write(data, static_cast<std::streamsize>(size));
    return *this;
}

// Manipulators of a writer: only an on-writer writes or flushes.
LogWriter& Endl(LogWriter& writer);
LogWriter& Flush(LogWriter& writer);
LogWriter& operator<<(LogWriter& writer, LogWriter& (*manipulator)(LogWriter&));

// Manipulators of the stream itself, not filtered by level.
LogStream& Endl(LogStream& stream);
LogStream& Flush(LogStream& stream);
LogStream& operator<<(LogStream& stream, LogStream& (*manipulator)(LogStream&));
