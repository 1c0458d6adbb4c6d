#include "Common/Connection.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "Common/FileSystem.h"
#include "Common/Pipe.h"
#include "Common/Utility.h"

const char* const DATA_PREFIX = "o";
const char* const VERBOSE_PREFIX = "v";
const char* const INFO_PREFIX = "i";
const char* const WARNING_PREFIX = "w";
const char* const ERROR_PREFIX = "e";
const char* const COMMAND_PREFIX = "c";
const char* const PROGRESS_PREFIX = "p";

namespace {

const long long kMaxLogSize = 2000000;
const int kMaxBogusLines = 1000;
const char kEndOfList[] = "d1:end of list";
const char kEndOfResponse[] = "r1:end of response";

// Undoes the host's escapes in place, in one pass: backslash-backslash is
// one backslash, backslash-n a newline; any other backslash stays with the
// byte after it.  Reading resumes behind each pair, so backslash,
// backslash, n gives a backslash followed by n.
void DecodeString(std::string& line) {
    char* const base = &line[0];
    const char* const end = base + line.size();
    const char* in = static_cast<const char*>(std::memchr(base, '\\', line.size()));
    if (!in) return;
    char* out = base + (in - base);
    while (in < end) {
        // At a backslash: the pair it starts, or the backslash alone.
        if (in + 1 < end && (in[1] == '\\' || in[1] == 'n')) {
            *out++ = in[1] == 'n' ? '\n' : '\\';
            in += 2;
        } else {
            *out++ = *in++;
        }
        // The plain stretch up to the next backslash moves as a block.
        if (in < end && *in != '\\') {
            const char* next = static_cast<const char*>(std::memchr(in, '\\', end - in));
            if (!next) next = end;
            std::memmove(out, in, next - in);
            out += next - in;
            in = next;
        }
    }
    line.resize(out - base);
}

// Whether a decoded host line may carry the password: any line that holds
// the password key (HoldsPasswordKey), a command or not.  It is not decided
// on the words the command reader sees, which end at spaces only: a line
// whose blanks are other ones ("c:pluginConfig<tab>vcVornPassword ...",
// "c:<tab>pluginConfig ...", a vertical tab, a form feed, a carriage return,
// an escaped newline, a blank before "c:") is no password setting for the
// reader, an unknown command or a skipped line, but would still put the
// password into the log as it stands.
bool IsPasswordLine(const std::string& line) { return HoldsPasswordKey(line); }

// How much of a cut line the report on standard error shows.
const std::size_t kCutLineShown = 64;

// The report of a line that the end of input cut: its first bytes between
// double quotes, every byte outside printable ASCII (and the quote and the
// backslash) written as a backslash escape, so that control bytes reach no
// terminal as they are; a longer line is shown in part, and a password
// setting not at all.
std::string DescribeCutLine(const std::string& cut) {
    static const char kHex[] = "0123456789abcdef";
    std::string decoded = cut;
    DecodeString(decoded);
    std::string shown;
    const std::size_t n = cut.size() < kCutLineShown ? cut.size() : kCutLineShown;
    if (IsPasswordLine(decoded)) {
        shown = "[password data stripped]";
    } else {
        shown = "\"";
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned char c = static_cast<unsigned char>(cut[i]);
            if (c == '\\' || c == '"') {
                shown += '\\';
                shown += static_cast<char>(c);
            } else if (c >= 0x20 && c < 0x7f) {
                shown += static_cast<char>(c);
            } else {
                shown += "\\x";
                shown += kHex[c >> 4];
                shown += kHex[c & 15];
            }
        }
        shown += n < cut.size() ? "\"..." : "\"";
    }
    return "varnel: the host's input ended in the middle of a line: " + shown + " (" +
           std::to_string(cut.size()) + (cut.size() == 1 ? " byte" : " bytes") +
           " without a newline) is dropped; a line counts only with its newline, so the "
           "command it belongs to is not run";
}

}  // namespace

int ParseDecimal(const std::string& text) {
    const char* start = text.c_str();
    char* end = nullptr;
    long long value = std::strtoll(start, &end, 10);
    if (end == start) return 0;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

Connection::Connection(const std::string& logPath) : m_Log(nullptr), m_Pipe(nullptr) {
    // Keep one previous generation of an over-large log.  Checked at start
    // only; the log may grow past the limit while the process runs.
    if (PathExists(logPath) && GetFileLength(logPath) > kMaxLogSize) {
        std::string prev = logPath + "-prev";
        if (PathExists(prev)) DeleteRecursive(prev);
        MoveAFile(logPath, prev);
    }
    m_Log = new LogStream(logPath, LOG_NOTICE);
}

Connection::~Connection() {
    delete m_Pipe;
    delete m_Log;
}

void Connection::Connect() {
    if (!m_Pipe) m_Pipe = new Pipe();
}

bool Connection::IsEOF() const { return m_Pipe && m_Pipe->IsEOF(); }

bool Connection::OutputGone() { return m_Pipe && m_Pipe->OutputGone(); }

Pipe& Connection::GetPipe() {
    Connect();
    return *m_Pipe;
}

Connection& Connection::Flush() {
    if (m_Gathering) return *this;
    m_Log->Flush();
    GetPipe().Flush();
    return *this;
}

std::string& Connection::ReadLine(std::string& target) {
    ReadAnyLine(target);
    if (m_Pipe->ReadPastEnd()) throw HostInputEnded();
    return target;
}

void Connection::ReportCutLine() {
    std::string cut;
    if (!m_Pipe || !m_Pipe->TakeCutLine(cut)) return;
    const std::string text = DescribeCutLine(cut);
    m_Log->Notice() << text << Endl;
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

std::string& Connection::ReadAnyLine(std::string& target) {
    GetPipe().ReadLine(target);
    ReportCutLine();
    DecodeString(target);
    LogWriter& log = m_Log->Debug();
    if (log.IsOn()) {
        if (IsPasswordLine(target))
            log << "OLVAN > [password data stripped]" << Endl;
        else
            log << "OLVAN > " << target << Endl;
    }
    return target;
}

std::string& Connection::PeekLine(std::string& target) {
    GetPipe().PeekLine(target);
    ReportCutLine();
    DecodeString(target);
    return target;
}

OlvanCommand Connection::ReadCommand(CommandArgs& args) {
    try {
        Connect();
    } catch (const std::exception& e) {
        m_Log->Notice() << "While reading command: " << e.what() << Endl;
        return OCOM_Invalid;
    }

    args.clear();
    m_CommandLine.clear();
    std::string line;
    ReadAnyLine(line);

    if (line.empty()) {
        if (m_Pipe->IsEOF()) {
            m_Log->Info() << "End of pipe" << Endl;
            return OCOM_Shutdown;
        }
        ErrorLine("Read empty command from connection", MAGeneral);
        return OCOM_Invalid;
    }

    int skipped = 0;
    while (!StartsWith(line, "c:")) {
        if (skipped == kMaxBogusLines) {
            ErrorLine("Too many bogus lines", MAGeneral);
            return OCOM_Invalid;
        }
        ++skipped;
        ReadAnyLine(line);
    }

    std::string rest = line.substr(2);
    m_CommandLine = rest;
    if (SplitCommandLine(args, rest) == 0) {
        ErrorLine("invalid formatted - '" + rest + "'", MAGeneral);
        return OCOM_Invalid;
    }
    return StringToOlvanCommand(args[0].c_str());
}

void Connection::WriteRaw(const char* text, std::size_t size, LogWriter& log) {
    log.Write(text, size);
    GetPipe().Write(text, size);
}

void Connection::WriteEscaped(const char* text, std::size_t size, LogWriter& log) {
    // Backslashes doubled, newlines written as backslash-n; everything else
    // (carriage return and tab included) passes unchanged.
    const char* end = text + size;
    const char* special = text;
    while (special != end && *special != '\\' && *special != '\n') ++special;
    if (special == end) {
        WriteRaw(text, size, log);
        return;
    }
    m_Scratch.assign(text, special);
    for (const char* p = special; p != end; ++p) {
        if (*p == '\\')
            m_Scratch += "\\\\";
        else if (*p == '\n')
            m_Scratch += "\\n";
        else
            m_Scratch += *p;
    }
    WriteRaw(m_Scratch.data(), m_Scratch.size(), log);
}

Connection& Connection::Write(const std::string& text, LogWriter& log) {
    WriteEscaped(text.data(), text.size(), log);
    return *this;
}

Connection& Connection::Write(const char* text, LogWriter& log) {
    if (text) WriteEscaped(text, std::strlen(text), log);
    return *this;
}

Connection& Connection::WritePrefix(const char* prefix, MessageArea area, LogWriter& log) {
    // The prefix, the area's digits and ":" go out as one piece; a prefix too
    // long for the buffer goes out on its own first.
    char buf[32];
    std::size_t n = std::strlen(prefix);
    if (n > 16) {
        WriteRaw(prefix, n, log);
        n = 0;
    } else {
        std::memcpy(buf, prefix, n);
    }
    unsigned value = static_cast<unsigned>(area);
    char digits[12];
    std::size_t d = 0;
    do {
        digits[d++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    while (d) buf[n++] = digits[--d];
    buf[n++] = ':';
    WriteRaw(buf, n, log);
    return *this;
}

Connection& Connection::WriteEndl(LogWriter& log) {
    WriteRaw("\n", 1, log);
    return *this;
}

void Connection::WriteNumber(long long value, LogWriter& log) {
    std::string text = std::to_string(value);
    WriteRaw(text.data(), text.size(), log);
}

Connection& Connection::BeginList() { return DataLine("-1", MAGeneral); }

Connection& Connection::EndList() {
    LogWriter& log = m_Log->Debug();
    WriteRaw(kEndOfList, sizeof kEndOfList - 1, log);
    WriteEndl(log);
    return Flush();
}

Connection& Connection::EndResponse() {
    LogWriter& log = m_Log->Debug();
    WriteRaw(kEndOfResponse, sizeof kEndOfResponse - 1, log);
    WriteEndl(log);
    Flush();
    m_Log->Debug() << "\n" << std::string(26, '-') << "\n";
    m_Log->Flush();
    return *this;
}

Connection& Connection::Command(const std::string& text, MessageArea area) {
    return WritePrefixLine(COMMAND_PREFIX, area, text, m_Log->Debug());
}

Connection& Connection::Progress(int percent, time_t timeSoFar, const std::string& message,
                                 MessageArea area) {
    std::string text = IntToString(percent) + " " +
                       IntToString(static_cast<int>(timeSoFar)) + " " + message;
    return WritePrefixLine(PROGRESS_PREFIX, area, text, m_Log->Notice());
}

Connection& Connection::operator<<(const std::vector<std::string>& lines) {
    DataLine(static_cast<long long>(lines.size()), MAGeneral);
    LogWriter& log = m_Log->Debug();
    for (const std::string& line : lines) {
        Write(line, log);
        WriteEndl(log);
        Flush();
    }
    return *this;
}

Connection& operator>>(Connection& conn, std::string& line) {
    conn.ReadLine(line);
    return conn;
}

Connection& operator>>(Connection& conn, std::vector<std::string>& lines) {
    ReadListItems(conn, [&lines](Connection& c) {
        lines.emplace_back();
        c.ReadLine(lines.back());
    });
    return conn;
}
