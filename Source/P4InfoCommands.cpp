// The commands that fetch the workspace root, the server information and the
// stream list during the login sequence.
#include "Common/Utility.h"
#include "Source/P4Command.h"
#include "Source/P4Task.h"
#include "p4/support/error.h"
#include "p4/support/strbuf.h"

namespace {
// Echoes a block of server output to the host and hands it over line by line
// until `line` returns false.
template <typename PerLine>
void ForEachLine(const char* data, PerLine line) {
    std::string block(data);
    P4Command::Conn().VerboseLine(block);
    size_t start = 0;
    // Using "<=" makes a trailing newline yield one last empty line. For example, "a\nb" gives "a"
    // then "b", and "a\n" gives "a" then "".
    while (start <= block.size()) {
        size_t end = block.find('\n', start);
        if (end == std::string::npos) end = block.size();
        if (!line(block.substr(start, end - start))) return;
        start = end + 1;
    }
}

// The common frame: run the line, and on failure log the reasons.
bool RunFetch(P4Task& task, const std::string& line, P4Command* cmd) {
    // On failure the status message is logged as fatal and the caller gets false.
    if (task.CommandRun(line, cmd)) return true;
    P4Command::Conn().Log().Fatal() << cmd->GetStatusMessage() << Endl;
    return false;
}

// Reads the workspace form with "client -o" and takes the root from its first "Root:" line.
class P4SpecCommand : public P4Command {
  public:
    P4SpecCommand() : P4Command("spec") {}

    bool Run(P4Task& task, const CommandArgs&) override {
        ClearStatus();
        // Both fields are reset so that a previous run's root cannot survive.
        m_Root.clear();
        m_SawRoot = false;
        std::string client = task.GetP4Client();
        if (!RunFetch(task, "client -o " + Quote(client), this)) return false;
        if (!m_SawRoot) {
            // An empty root would confine nothing and map nothing.
            m_Status.insert(VCSStatusItem(
                VCSSEV_Error, "The workspace form of '" + client + "' has no Root: field"));
            Conn().Log().Fatal() << GetStatusMessage() << Endl;
            return false;
        }
        Conn().Log().Info() << "Root set to " << m_Root << Endl;
        // m_Root stays empty when the "Root:" line held no value. The task then keeps the root it
        // had.
        if (!m_Root.empty()) task.SetP4Root(m_Root);
        return true;
    }

    void OutputInfo(char, const char* data) override {
        ForEachLine(data, [this](const std::string& line) {
            // The line must be longer than five characters and start with "Root:", so a bare
            // "Root:" is skipped.
            if (line.size() <= 5 || line.compare(0, 5, "Root:") != 0) return true;
            m_SawRoot = true;
            // Scanning starts at the colon and skips spaces, tabs and colons, so "Root:\t/home/ws"
            // gives "/home/ws". Returning false stops at the first "Root:" line.
            size_t value = line.find_first_not_of(" \t:", 4);
            if (value == std::string::npos)
                m_Status.insert(VCSStatusItem(VCSSEV_Error, "invalid workspace root - " + line));
            else
                m_Root = line.substr(value);
            return false;
        });
    }

  private:
    std::string m_Root;
    bool m_SawRoot = false;
};

// Reads the "info" lines into a fresh P4Info, which is handed to the task only when the run
// succeeds.
class P4InfoCommand : public P4Command {
  public:
    P4InfoCommand() : P4Command("info") {}

    bool Run(P4Task& task, const CommandArgs&) override {
        ClearStatus();
        m_Info = P4Info();
        // The client counts as known until a "Client unknown." line arrives.
        m_Info.clientIsKnown = true;
        if (!RunFetch(task, "info", this)) return false;
        task.SetP4Info(m_Info);
        return true;
    }

    void OutputInfo(char, const char* data) override {
        ForEachLine(data, [this](const std::string& line) {
            // The first matching prefix fills its field, and lines matching no prefix change
            // nothing.
            if (ExtractInfo(line, "Client name: ", m_Info.clientName) ||
                ExtractInfo(line, "Client host: ", m_Info.clientHost) ||
                ExtractInfo(line, "Current directory: ", m_Info.currentDir) ||
                ExtractInfo(line, "Peer address: ", m_Info.peerAddress) ||
                ExtractInfo(line, "Client address: ", m_Info.clientAddress) ||
                ExtractInfo(line, "Server address: ", m_Info.serverAddress) ||
                ExtractInfo(line, "Server root: ", m_Info.serverRoot) ||
                ExtractInfo(line, "Server version: ", m_Info.serverVersion) ||
                ExtractInfo(line, "Case Handling: ", m_Info.caseHandling))
                return true;
            if (StartsWith(line, "Client unknown.")) m_Info.clientIsKnown = false;
            return true;
        });
    }

  private:
    static bool ExtractInfo(const std::string& line, const std::string& prefix, std::string& dest) {
        if (!StartsWith(line, prefix)) return false;
        // "Client name: ws1" gives "ws1".
        dest = line.substr(prefix.size());
        return true;
    }

    P4Info m_Info;
};

class P4StreamsCommand : public P4Command {
  public:
    P4StreamsCommand() : P4Command("streams") {}

    bool Run(P4Task& task, const CommandArgs&) override {
        ClearStatus();
        m_Streams.clear();
        if (!RunFetch(task, "streams", this)) return false;
        task.SetP4Streams(m_Streams);
        return true;
    }

    void OutputInfo(char, const char* data) override {
        // "Stream //s/main mainline ..." gives the stream "//s/main" with type "mainline".
        ForEachLine(data, [this](const std::string& line) {
            std::vector<std::string> words;
            // A line with too few words names no stream: skipped.
            if (StartsWith(line, "Stream ") && Tokenize(words, line, " ") >= 3)
                m_Streams.push_back(P4Stream{words[1], words[2]});
            return true;
        });
    }

    void HandleError(Error* err) override {
        if (!err) return;
        std::string text = ErrorText(*err);
        // A server without this stream is only logged at debug level, so the stream list stays
        // empty and no error is reported.
        if (text.find("No such stream.") != std::string::npos) {
            Conn().Log().Debug() << text << Endl;
            return;
        }
        P4Command::HandleError(err);
    }

  private:
    P4Streams m_Streams;
};

P4SpecCommand cSpec;
P4InfoCommand cInfo;
P4StreamsCommand cStreams;

}  // namespace
