/*
 * Line endings and flushing for the log. The stream opens its file for appending and owns two
 * writers that refer back to it: one passes text to the file and one drops it. The level accessors
 * choose between the two, so each manipulator here has a writer form that obeys that choice and a
 * stream form that does not.
 */
#include "Common/Log.h"

LogStream::LogStream(const std::string& path, LogLevel level)
    : m_LogLevel(level),
      m_Stream(path.c_str(), std::ios::out | std::ios::app | std::ios::binary),
      m_OnWriter(*this, true),
      m_OffWriter(*this, false) {}

// Flushes before closing, so text buffered through either writer reaches the file.
LogStream::~LogStream() {
    m_Stream.flush();
    m_Stream.close();
}

LogStream& LogStream::Flush() {
    m_Stream.flush();
    return *this;
}

LogWriter& LogWriter::Flush() {
    if (m_On) m_Stream.m_Stream.flush();
    return *this;
}

// An off-writer neither writes the newline nor flushes, so a filtered Endl costs nothing.
LogWriter& Endl(LogWriter& writer) {
    if (writer.IsOn()) {
        writer << '\n';
        writer.Flush();
    }
    return writer;
}

LogWriter& Flush(LogWriter& writer) { return writer.Flush(); }

LogWriter& operator<<(LogWriter& writer, LogWriter& (*manipulator)(LogWriter&)) {
    return manipulator(writer);
}

LogStream& Endl(LogStream& stream) {
    stream << '\n';
    return stream.Flush();
}

LogStream& Flush(LogStream& stream) { return stream.Flush(); }

LogStream& operator<<(LogStream& stream, LogStream& (*manipulator)(LogStream&)) {
    return manipulator(stream);
}
