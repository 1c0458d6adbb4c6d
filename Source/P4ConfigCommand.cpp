/*
 * Handles the host's configuration exchange. Each "pluginConfig" line sets one task setting (user,
 * password, workspace, server, host, project path or log level), answers the protocol-version or
 * traits question, or, on "end", reconnects and logs in. ConfigValue recovers a value with its
 * inner blanks from the raw command line. NormalizeServerAddress fills in a missing server host or
 * port. SendTraits writes the trait, field and overlay tables. The three commands exist as static
 * instances named by the strings they pass to P4Command, and "exit" is the only one whose Run
 * returns false.
 */
#include "Source/P4ConfigCommand.h"

#include <cstdlib>
#include <set>

#include "Common/Utility.h"
#include "Source/P4Command.h"
#include "Source/P4Task.h"
#include "Source/P4Utility.h"

// Has external linkage for the header's extern declaration; it fills a missing host in
// NormalizeServerAddress and is the Server field's default in SendTraits.
const char* const kDefaultServerHost = "localhost";

namespace {
const char* const kLoopbackHost = "localhost";
const int kSupportedVersions[] = {2};

// The value of a "pluginConfig" line: everything after the key and the one
// blank that follows it, with the host's blanks kept.  Falls back to the
// words joined by single blanks when the line read is not this command.
std::string ConfigValue(const CommandArgs& args) {
    // Without a connection the line is empty, so the word check below fails and the joined
    // fallback is returned.
    const std::string& line = P4Command::s_Conn ? P4Command::Conn().GetCommandLine() : "";
    CommandArgs words;
    SplitCommandLine(words, line);
    // The raw line is trusted only when it splits into as many words as args and starts with the
    // same two words; otherwise the words from the third on are joined by single blanks.
    if (words.size() < 2 || words[0] != args[0] || words[1] != args[1] ||
        words.size() != args.size()) {
        return Join(args.begin() + 2, args.end(), " ", "");
    }
    // Skips the leading blanks, args[0] and the blanks after it, then args[1] and one blank. For
    // example, "  pluginConfig  vcVornUsername  joe " gives 2, then 16, then 30, then 31, so the
    // value is " joe ".
    size_t pos = line.find_first_not_of(' ');
    pos = line.find_first_not_of(' ', pos + args[0].size());
    pos += args[1].size();
    if (pos < line.size() && line[pos] == ' ') ++pos;
    return pos < line.size() ? line.substr(pos) : "";
}

// Returns the highest entry of kSupportedVersions that appears among args from the third on, or -1
// when none does. Offers "1 2" give 2 and "1" alone gives -1; atoi reads a non-number as 0.
int SelectVersion(const CommandArgs& args) {
    std::set<int> offered;
    for (size_t i = 2; i < args.size(); ++i) offered.insert(std::atoi(args[i].c_str()));
    int chosen = -1;
    for (int v : kSupportedVersions)
        if (offered.count(v) && v > chosen) chosen = v;
    return chosen;
}

// The counts "6", "5" and "12" are written by hand and must match the lengths of the trait, field
// and state lists that follow them. Each field goes out as five lines: name, label, description,
// default and flags.
void SendTraits() {
    Connection& conn = P4Command::Conn();
    conn.DataLine("6");
    for (const char* trait : {"requiresNetwork", "enablesCheckout", "enablesLocking",
                              "enablesRevertUnchanged", "enablesChangelists",
                              "enablesGetLatestOnChangeSetSubset"})
        conn.DataLine(trait, MAConfig);
    conn.DataLine("5");
    struct Field {
        const char* name;
        const char* label;
        std::string description;
        std::string defaultValue;
        const char* flags;
    };
    const Field fields[] = {
        {"vcVornUsername", "Username", "The vorn user name", "", "0"},
        {"vcVornPassword", "Password", "The vorn password", "", "2"},
        {"vcVornWorkspace", "Workspace", "The vorn workspace/client", "", "0"},
        {"vcVornServer", "Server",
         std::string("The vorn server using format: hostname:port. Port hostname defaults to '") +
             kDefaultServerHost + "' and port defaults to 1666",
         kDefaultServerHost, "0"},
        {"vcVornHost", "Host", "The vorn host ie. P4HOST. It can often be left blank.", "", "0"},
    };
    for (const Field& f : fields) {
        conn.DataLine(f.name);
        conn.DataLine(f.label, MAConfig);
        conn.DataLine(f.description, MAConfig);
        conn.DataLine(f.defaultValue);
        conn.DataLine(f.flags);
    }
    conn.DataLine("overlays");
    conn.DataLine("12");
    for (int state : {kLocal, kOutOfSync, kCheckedOutLocal, kCheckedOutRemote, kDeletedLocal,
                      kDeletedRemote, kAddedLocal, kAddedRemote, kConflicted, kLockedLocal,
                      kLockedRemote, kUpdating}) {
        conn.DataLine(state);
        conn.DataLine("default");
    }
}
}  // namespace

// Splits off an "ssl" or "tcp" prefix with one of the listed endings, then defaults an empty host
// to kDefaultServerHost and an empty port to 1666. For example, "" gives "localhost:1666",
// "ssl:server" gives "ssl:server:1666", "tcp6:[::1]" gives "tcp6:[::1]:1666", and "sslhost:1667"
// stays "sslhost:1667" because "h" matches no ending.
std::string NormalizeServerAddress(const std::string& v, std::string* description) {
    std::string protocol;
    if (StartsWith(v, "ssl") || StartsWith(v, "tcp")) {
        std::string rest = v.substr(3);
        // The list is tried in order and the first match wins; "tcp46:" passes ":", "4:" and "6:"
        // before matching "46:".
        for (const char* ending : {":", "4:", "6:", "46:", "64:"}) {
            if (StartsWith(rest, ending)) {
                protocol = v.substr(0, 3) + ending;
                break;
            }
        }
    }
    std::string addressPort = v.substr(protocol.size());
    std::string address, port;
    bool found = false;
    size_t open = addressPort.find('['), close = addressPort.find(']');
    // A bracketed address is kept with its brackets, and only a colon after "]" starts a port.
    if (open != std::string::npos && close != std::string::npos && open < close) {
        address = addressPort.substr(open, close - open + 1);
        size_t colon = addressPort.rfind(':');
        if (colon != std::string::npos && colon > close) port = addressPort.substr(colon + 1);
        found = true;
    } else {
        size_t colon = addressPort.find(':');
        // Without brackets, only text with at most one colon is split; with two or more colons
        // "found" stays false and the text passes through unchanged.
        if (colon == std::string::npos || addressPort.find(':', colon + 1) == std::string::npos) {
            address = addressPort.substr(0, colon);
            if (colon != std::string::npos) port = addressPort.substr(colon + 1);
            found = true;
        }
    }
    if (found) {
        if (address.empty()) address = kDefaultServerHost;
        if (port.empty()) port = "1666";
        addressPort = address + ":" + port;
    }
    std::string p = protocol + addressPort;
    // The breakdown is built only for a caller that asks; Run logs it for "vcVornServer".
    if (description)
        *description = "### P4Address Value:'" + v + "' Output:'" + p + "' Protocol:'" + protocol +
                       "' AddressPort:'" + addressPort + "' Address:'" + address + "' Port:'" +
                       port + "' ###";
    return p;
}

namespace {

class P4ConfigCommand : public P4Command {
  public:
    P4ConfigCommand() : P4Command("pluginConfig") {}

    // Every branch ends the response and returns true, including the one for a malformed line.
    bool Run(P4Task& task, const CommandArgs& args) override {
        Connection& conn = Conn();
        LogStream& log = conn.Log();
        if (args.size() < 2) {
            std::string text = "Vorn plugin got invalid config setting :";
            for (const std::string& a : args) text += " " + a;
            conn.WarnLine(text, MAConfig);
            conn.EndResponse();
            return true;
        }
        const std::string& key = args[1];
        const std::string value = ConfigValue(args);
        // A key that holds the password key but is not it (a tab before or
        // after it, say) sets nothing, but what follows the key name is
        // shown nowhere.
        const PasswordWords password = PasswordInWords(args);
        ClearStatus();
        // Whenever any password word is found, the value is logged as "*", even for a key that
        // sets nothing.
        log.Info() << "Got config " << ShownConfigKey(key) << " = '"
                   << (password != PW_None ? std::string("*") : value) << "'" << Endl;

        if (password == PW_Setting) {
            task.SetP4Password(value);
        } else if (password == PW_Hidden) {
            conn.WarnLine("Unknown config field set on version control plugin: " +
                              ShownConfigKey(key),
                          MAConfig);
        } else if (key == "vcVornUsername") {
            task.SetP4User(value);
        } else if (key == "vcVornWorkspace") {
            task.SetP4Client(value);
        } else if (key == "vcVornServer") {
            std::string description;
            std::string port = NormalizeServerAddress(value, &description);
            log.Info() << description << Endl;
            task.SetP4Port(port);
        } else if (key == "vcVornHost") {
            task.SetP4Host(value);
        } else if (key == "projectPath") {
            // Trailing blanks are trimmed; a path holding a NUL is reported as an error and the
            // project path stays unchanged.
            const std::string path = TrimEnd(value, ' ');
            if (HoldsNul(path)) {
                conn.ErrorLine(InvalidPathMessage(path), MAConfig);
            } else {
                task.SetProjectPath(path);
                log.Info() << "Set projectPath to" << value << Endl;
            }
        } else if (key == "vcSharedLogLevel") {
            log.Info() << "Set log level to " << value << Endl;
            // Any other name, such as "verbose", selects LOG_DEBUG.
            log.SetLogLevel(value == "info"     ? LOG_INFO
                            : value == "notice" ? LOG_NOTICE
                            : value == "fatal"  ? LOG_FATAL
                                                : LOG_DEBUG);
        } else if (key == "pluginVersions") {
            // The choice is sent even when it is -1, that is, when no supported version was
            // offered.
            int version = SelectVersion(args);
            conn.DataLine(version, MAConfig);
            log.Info() << "Selected plugin protocol version " << version << Endl;
        } else if (key == "pluginTraits") {
            SendTraits();
        } else if (key == "end") {
            // Login runs only when Reconnect reports success.
            if (task.Reconnect()) task.Login();
        } else {
            conn.WarnLine("Unknown config field set on version control plugin: " + key, MAConfig);
        }
        conn.EndResponse();
        return true;
    }
};

class P4QueryConfigParametersCommand : public P4Command {
  public:
    P4QueryConfigParametersCommand() : P4Command("queryConfigParameters") {}

    // Sends four parameter lines and an empty line, and calls no EndResponse.
    bool Run(P4Task&, const CommandArgs&) override {
        Connection& conn = Conn();
        conn.DataLine("text username");
        conn.DataLine("text password");
        conn.DataLine(std::string("hostAndPort server ") + kLoopbackHost + " 1666");
        conn.DataLine("text workspace");
        conn.DataLine("");
        return true;
    }
};

class P4ExitCommand : public P4Command {
  public:
    P4ExitCommand() : P4Command("exit") {}
    // Returns false, where the other two commands in this file return true.
    bool Run(P4Task&, const CommandArgs&) override { return false; }
};

P4ConfigCommand cConfig;
P4QueryConfigParametersCommand cQueryConfigParameters;
P4ExitCommand cExit;

}  // namespace
