// The one connection to the host editor: command and data lines in on
// standard input, prefixed reply lines out on standard output, every line
// copied into the plugin log at a level that depends on its kind.
#pragma once

#include <ctime>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "Common/Command.h"
#include "Common/Log.h"

class Pipe;

// Written as a decimal number after the prefix letter of every reply line.
enum MessageArea {
    MAGeneral = 1,
    MASystem = 2,
    MAPlugin = 4,
    MAConfig = 8,
    MAConnect = 16,
    MAProtocol = 32,
    MARemote = 64,
    MAInvalid = 128
};

// Prefix letters, one per kind of reply line.
extern const char* const DATA_PREFIX;      // "o"
extern const char* const VERBOSE_PREFIX;   // "v"
extern const char* const INFO_PREFIX;      // "i"
extern const char* const WARNING_PREFIX;   // "w"
extern const char* const ERROR_PREFIX;     // "e"
extern const char* const COMMAND_PREFIX;   // "c"
extern const char* const PROGRESS_PREFIX;  // "p"

// Raised by a read of a command's data when the host's input has already
// ended: the command is incomplete and must not run.
class HostInputEnded : public std::runtime_error {
  public:
    HostInputEnded() : std::runtime_error("The host's input ended in the middle of a command") {}
};

class Connection {
  public:
    // Moves an over-large log aside, then opens the log at LOG_NOTICE.  The
    // host side is opened by Connect (or the first read or write).
    explicit Connection(const std::string& logPath);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void Connect();
    bool IsConnected() const { return m_Pipe != nullptr; }
    // True once the host's input has ended.
    bool IsEOF() const;
    // Without waiting: true when nobody can read the replies any more (see
    // Pipe::OutputGone).
    bool OutputGone();

    LogStream& Log() { return *m_Log; }

    // Flushes the log, then standard output (held back while a Gather
    // lives).
    Connection& Flush();

    // Reply lines made together, with nothing between them that can wait
    // (on the server, the disk or the host), go out in one write: while a
    // Gather lives, the flush that ends each line holds the finished lines
    // back, and the end of the outermost Gather flushes them all.  No line
    // waits on anything but the making of the lines after it.
    class Gather {
      public:
        explicit Gather(Connection& conn) : m_Conn(conn) { ++conn.m_Gathering; }
        ~Gather() {
            if (--m_Conn.m_Gathering == 0) m_Conn.Flush();
        }
        Gather(const Gather&) = delete;
        Gather& operator=(const Gather&) = delete;

      private:
        Connection& m_Conn;
    };

    // The next line from the host (the looked-ahead line first), decoded and
    // copied into the debug log.  This reads a command's data: when the
    // input has already ended, so that no whole line is left, it throws
    // HostInputEnded.  A line cut by the end of input (Pipe::ReadLine) is no
    // line: it is named once on standard error and in the log, and reads as
    // the end of input, here and in PeekLine and ReadCommand alike.
    std::string& ReadLine(std::string& target);
    // The next line, decoded, without consuming it; not logged.
    std::string& PeekLine(std::string& target);
    // Reads the next command line into `args` (the word, then its
    // arguments) and returns the command's number.
    OlvanCommand ReadCommand(CommandArgs& args);
    // The text after "c:" of the last command line read, blanks as sent.
    const std::string& GetCommandLine() const { return m_CommandLine; }

    // The pieces of one reply line.  Text is escaped (backslash doubled,
    // newline written as backslash-n); each piece also goes to `log` when
    // that writer is on.  No newline, no flush.
    Connection& Write(const std::string& text, LogWriter& log);
    Connection& Write(const char* text, LogWriter& log);
    Connection& WritePrefix(const char* prefix, MessageArea area, LogWriter& log);
    Connection& WriteEndl(LogWriter& log);

    // One whole prefixed line, flushed.  Numbers go out in decimal.
    template <typename T>
    Connection& WritePrefixLine(const char* prefix, MessageArea area, const T& value,
                                LogWriter& log) {
        WritePrefix(prefix, area, log);
        WriteValue(value, log);
        WriteEndl(log);
        return Flush();
    }

    template <typename T>
    Connection& DataLine(const T& value, MessageArea area = MAGeneral) {
        return WritePrefixLine(DATA_PREFIX, area, value, m_Log->Debug());
    }
    template <typename T>
    Connection& VerboseLine(const T& value, MessageArea area = MAGeneral) {
        return WritePrefixLine(VERBOSE_PREFIX, area, value, m_Log->Debug());
    }
    template <typename T>
    Connection& InfoLine(const T& value, MessageArea area = MAGeneral) {
        return WritePrefixLine(INFO_PREFIX, area, value, m_Log->Debug());
    }
    template <typename T>
    Connection& WarnLine(const T& value, MessageArea area = MAGeneral) {
        return WritePrefixLine(WARNING_PREFIX, area, value, m_Log->Notice());
    }
    template <typename T>
    Connection& ErrorLine(const T& value, MessageArea area = MAGeneral) {
        return WritePrefixLine(ERROR_PREFIX, area, value, m_Log->Notice());
    }

    // The data line "-1": an open list begins.
    Connection& BeginList();
    // "d1:end of list".
    Connection& EndList();
    // "r1:end of response", then a separator of 26 dashes in the debug log.
    Connection& EndResponse();
    // A command line to the host.
    Connection& Command(const std::string& text, MessageArea area = MAGeneral);
    // "p<area>:<percent> <seconds> <message>".
    Connection& Progress(int percent, time_t timeSoFar, const std::string& message,
                         MessageArea area = MAGeneral);

    // A counted list of bare lines: the count as a data line, then each
    // string escaped without a prefix.
    Connection& operator<<(const std::vector<std::string>& lines);

  private:
    Pipe& GetPipe();
    // ReadLine without the end-of-input check (command lines).
    std::string& ReadAnyLine(std::string& target);
    // Names a line that the end of input cut, once, on standard error and in
    // the log.
    void ReportCutLine();
    void WriteEscaped(const char* text, std::size_t size, LogWriter& log);
    void WriteRaw(const char* text, std::size_t size, LogWriter& log);

    template <typename T>
    void WriteValue(const T& value, LogWriter& log) {
        if constexpr (std::is_convertible<const T&, const char*>::value) {
            Write(static_cast<const char*>(value), log);
        } else if constexpr (std::is_convertible<const T&, const std::string&>::value) {
            Write(static_cast<const std::string&>(value), log);
        } else {
            static_assert(std::is_integral<T>::value || std::is_enum<T>::value,
                          "reply lines carry text or integers");
            WriteNumber(static_cast<long long>(value), log);
        }
    }
    void WriteNumber(long long value, LogWriter& log);

    LogStream* m_Log;
    Pipe* m_Pipe;
    std::string m_Scratch;  // reused for escaping, so lines cost no allocation
    std::string m_CommandLine;
    int m_Gathering = 0;  // live Gather scopes
};

// Reads a list from the host, calling `readItem(conn)` once per item: a
// count line, then that many items; a negative count reads items up to an
// empty line, which is consumed.  Input that ends before the list is
// complete throws HostInputEnded (so a count larger than what follows
// neither hangs nor grows memory).
template <typename ReadItem>
void ReadListItems(Connection& conn, ReadItem readItem);

// One line from the host.
Connection& operator>>(Connection& conn, std::string& line);
// A list of lines: a count line, then that many lines; a negative count
// reads lines up to an empty line, which is consumed.  Lines are appended.
// Input that ends first throws HostInputEnded.
Connection& operator>>(Connection& conn, std::vector<std::string>& lines);

// The count line of a list (or the state line of an asset): decimal with
// leading blanks and a sign allowed, anything after the digits ignored, no
// digits giving 0, clamped to the range of int.
int ParseDecimal(const std::string& text);

template <typename ReadItem>
void ReadListItems(Connection& conn, ReadItem readItem) {
    std::string line;
    conn.ReadLine(line);
    int count = ParseDecimal(line);
    if (count >= 0) {
        for (int i = 0; i < count; ++i) readItem(conn);
        return;
    }
    while (!conn.PeekLine(line).empty()) readItem(conn);
    conn.ReadLine(line);  // the empty line that ends the list
}
