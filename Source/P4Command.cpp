/*
 * Holds the shared machinery of the command objects: a registry filled by their constructors, the
 * translation of client-library errors into status items or an offline notice, default callbacks
 * that log or refuse, run-failure tracking, and a 'where' lookup that maps assets to local paths.
 * An error goes through HandleError either to HandleOnlineStatusOnError (an offline reason) or to
 * AddErrorStatus (errorToVCSStatus), and both paths raise m_RunErrors when the error counts as a
 * failure. BeginRun takes a snapshot of that counter and of the error-item count, and RunFailed
 * compares against it. One shared 'where' object serves every GetMappings call, so its rows last
 * only until the next call.
 */
#include "Source/P4Command.h"

#include <map>

#include "Common/Utility.h"
#include "Source/P4Task.h"
#include "Source/P4Utility.h"
#include "p4/msgs/msgclient.h"
#include "p4/msgs/msgrpc.h"
#include "p4/net/nettransport.h"
#include "p4/support/error.h"
#include "p4/support/strbuf.h"
#include "p4/support/tunable.h"

// Conn() dereferences this without a check, so it must point to a connection before any command
// touches the host.
Connection* P4Command::s_Conn = nullptr;
// After 'where' runs, the answer's columns are found and split by searching for this marker.
const char* const kDelim = "_XUDELIMX_";
const char* const kUnicodeText = "Unicode server permits only unicode enabled clients";

namespace {
// Keyed by command word; map insert keeps the first object registered under a duplicate name.
typedef std::map<std::string, P4Command*> CommandMap;
// Created by the first command object constructed, whatever the order of the
// units' static initialisers; never freed.
CommandMap* s_Commands = nullptr;

// Compares subsystem and subcode only, across every message the error holds, so an id is found
// even when it is not the first message.
bool HasId(const Error& err, const ErrorId& id) {
    for (int i = 0; i < err.GetErrorCount(); ++i) {
        const ErrorId* got = err.GetId(i);
        if (got && got->Subsystem() == id.Subsystem() && got->SubCode() == id.SubCode())
            return true;
    }
    return false;
}

// Calls pred on each line without its '\n'. A trailing newline yields no extra empty line, and an
// empty text never calls pred.
template <typename Pred>
bool AnyLine(const std::string& text, Pred pred) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (pred(text.substr(start, end - start))) return true;
        start = end + 1;
    }
    return false;
}

const char* const kServerReason =
    "Could not connect to the vorn server. Please check your Server setting in the Editor "
    "Settings.";
const char* const kLostReason =
    "Lost the connection to the vorn server. Please check your network and your Server "
    "setting in the Editor Settings.";

// The offline reason an error stands for, or "".  Failures the client
// library reports itself are known by their identity; server messages only
// by whole lines, so that a file name quoted in a message cannot pass for
// one of them.
std::string OfflineReasonOf(const Error& err, const std::string& text) {
    if (HasId(err, MsgClient::Connect) || HasId(err, MsgRpc::TcpConnect) ||
        HasId(err, MsgRpc::NameResolve) || HasId(err, MsgRpc::SslConnect))
        return kServerReason;
    if (HasId(err, MsgRpc::TcpRecv) || HasId(err, MsgRpc::TcpSend) ||
        HasId(err, MsgRpc::Closed) || HasId(err, MsgRpc::Read) ||
        HasId(err, MsgRpc::SslRecv) || HasId(err, MsgRpc::SslSend))
        return kLostReason;
    // These server texts count only as whole lines or line starts, checked in this order, so the
    // first kind that matches picks the reason.
    if (AnyLine(text, [](const std::string& l) {
            return l == "Connect to server failed; check $P4PORT." ||
                   StartsWith(l, "TCP connect to ");
        }))
        return kServerReason;
    if (AnyLine(text, [](const std::string& l) {
            return l == "Vorn password (P4PASSWD) invalid or unset.";
        }))
        return "Vorn server login failed. Please check your Password setting in the Editor "
               "Settings.";
    std::string client = P4Task::s_Singleton ? P4Task::s_Singleton->GetP4Client() : "";
    if (AnyLine(text, [&](const std::string& l) {
            return l.find(" - must create client '" + client + "'") != std::string::npos ||
                   StartsWith(l, "Client '" + client + "' unknown");
        }))
        return "Vorn client workspace not present on the Vorn server. Please check your "
               "Workspace setting in the Editor Settings.";
    if (AnyLine(text, [](const std::string& l) { return StartsWith(l, kUnicodeText); }))
        return "Vorn server connection failed. A unicode Vorn server only permits unicode "
               "enabled clients. Please check the unicode settings on your Vorn client "
               "workspace and Vorn server.";
    std::string user = P4Task::s_Singleton ? P4Task::s_Singleton->GetP4User() : "";
    // The missing-user text is sought only in the first line: 'User ' at its start and 'doesn't
    // exist.' anywhere in it.
    size_t firstLine = text.find('\n');
    std::string first = text.substr(0, firstLine);
    if (StartsWith(first, "User ") && first.find("doesn't exist.") != std::string::npos)
        return "User '" + user +
               "' not found on Vorn server. Please check the Username in the Editor settings.";
    if (AnyLine(text, [](const std::string& l) { return l == "Password invalid."; }))
        return "User '" + user +
               "' login failed with incorrect password. Please check the Password in the "
               "Editor settings.";
    // An empty reason makes the caller treat the error as an ordinary status item.
    return "";
}

// Removes (or replaces) the first line of `text` when it begins with `prefix`.
bool ReplaceLineWithPrefix(std::string& text, const std::string& prefix,
                           const std::string& replacement) {
    // Both the prefix and a following newline are required. A one-line text is left unchanged and
    // gives false.
    if (!StartsWith(text, prefix)) return false;
    size_t nl = text.find('\n');
    if (nl == std::string::npos) return false;
    text = replacement + text.substr(nl + 1);
    return true;
}

// "where" answers one line per path: depot path, workspace path and local
// path, each followed by the marker the request appended.
class P4WhereCommand : public P4Command {
  public:
    P4WhereCommand() : P4Command("where") {}

    // GetMappings drives this object directly through task.CommandRun; when the host invokes
    // 'where', Run only resets it.
    bool Run(P4Task&, const CommandArgs&) override {
        mappings.clear();
        ClearStatus();
        return true;
    }

    void OutputInfo(char level, const char* data) override {
        std::string line(data);
        // A level-0 line starting with '-' is a path excluded by the view. Dropping it leaves
        // fewer rows than assets, which MapToLocal detects by comparing the counts.
        if (level == '0' && line.size() > 1 && line[0] == '-') return;  // excluded by the view
        if (level == '0' && line.size() > 1 && line[0] == '/') {
            const size_t len = std::string(kDelim).size();
            size_t p1 = line.find(kDelim);
            size_t p2 = p1 == std::string::npos || p1 < 3 ? std::string::npos
                                                            : line.find(kDelim, p1 + 1);
            size_t p3 = p2 == std::string::npos ? std::string::npos
                                                : line.find(kDelim, p2 + len + 1);
            // E.g. '//d/a<M> //w/a<M> c:\w\a<M>', with <M> standing for kDelim, gives depotPath
            // '//d/a' and clientPath 'c:/w/a'. The third column is taken, and the +1 skips the
            // blank after each marker.
            if (p3 != std::string::npos) {
                Mapping m;
                m.depotPath = line.substr(0, p1);
                m.clientPath = Replace(line.substr(p2 + len + 1, p3 - (p2 + len + 1)), "\\", "/");
                mappings.push_back(m);
                return;
            }
        }
        // A line that does not split into three marked columns reaches the host as an ordinary
        // info line.
        P4Command::OutputInfo(level, data);
    }

    std::vector<Mapping> mappings;
};

P4WhereCommand cWhere;
}  // namespace

std::string ErrorText(const Error& err) {
    StrBuf buf;
    err.Fmt(buf, Error::EF_NEWLINE);
    return std::string(buf.Text(), buf.Length());
}

// Registration happens here: defining a file-scope object of a subclass is all that makes a
// command reachable through LookupCommand.
P4Command::P4Command(const char* name) : ClientUser(0) {
    if (!s_Commands) s_Commands = new CommandMap;
    s_Commands->insert(CommandMap::value_type(name, this));
}

P4Command::~P4Command() {}

void P4Command::BeginCommand(const std::string& name) {
    ClearStatus();
    Conn().Log().Info() << name << "::Run()" << Endl;
}

bool P4Command::EndCommand() {
    Conn() << GetStatus();
    Conn().EndResponse();
    return true;
}

bool P4Command::EndCommand(P4Task& task, const VersionedAssetList& assets) {
    Conn() << GetStatus();
    RunAndSendStatus(task, assets);
    Conn().EndResponse();
    return true;
}

bool P4Command::ReadAssetList(VersionedAssetList& assets) {
    Conn() >> assets;
    if (!assets.empty()) return true;
    Conn().EndResponse();
    return false;
}

P4Command* LookupCommand(const std::string& name) {
    // Throws when no command object was ever constructed.
    Enforce<PluginException>(s_Commands != nullptr, "The command registry does not exist");
    CommandMap::const_iterator it = s_Commands->find(name);
    return it == s_Commands->end() ? nullptr : it->second;
}

VCSStatus errorToVCSStatus(Error& e) {
    VCSSeverity severity = VCSSEV_Error;
    switch (e.GetSeverity()) {
        case E_EMPTY: severity = VCSSEV_OK; break;
        case E_INFO: severity = VCSSEV_Info; break;
        case E_WARN: severity = VCSSEV_Warn; break;
        default: severity = VCSSEV_Error; break;
    }
    // A clobber refusal is raised to an error, whatever severity the server gave it.
    if (e.GetSeverity() != E_EMPTY && e.CheckId(MsgClient::ClobberFile)) severity = VCSSEV_Error;

    std::string text = ErrorText(e);
    // At most one rewrite applies: once the submit-abort line has been dropped, the merges line is
    // not looked for.
    if (!ReplaceLineWithPrefix(text, "Submit aborted -- fix problems then use 'p4 submit -c", ""))
        ReplaceLineWithPrefix(text, "Merges still pending -- use 'resolve' to merge files.",
                              "Merges still pending. Please resolve and resubmit.");

    VCSStatus result;
    // Only an empty message with no severity adds nothing; any other combination adds one item,
    // even when the text is empty.
    if (!(text.empty() && severity == VCSSEV_OK)) result.insert(VCSStatusItem(severity, text));
    // A silent server ran out the plugin's own bound, not one the user
    // chose: say how to give a slow server more time.
    if (HasId(e, MsgRpc::MaxWait) && !p4tunable.IsSet(P4TUNE_NET_MAXWAIT) &&
        NetTransport::GetDefaultMaxWait() > 0)
        result.insert(VCSStatusItem(VCSSEV_Warn, ServerWaitHint()));
    return result;
}

std::string ServerWaitHint() {
    return "The Vorn server sent nothing for " + IntToString(NetTransport::GetDefaultMaxWait()) +
           " seconds; if it is only slow, set net.maxwait to the seconds to wait (0 for no "
           "limit) in a P4CONFIG or P4ENVIRO file.";
}

bool P4Command::HandleOnlineStatusOnError(Error* err) {
    // Severities up to E_WARN never take the plugin offline; only failed and fatal errors are
    // examined for a reason.
    if (!err || err->GetSeverity() <= E_WARN) return false;
    std::string reason = OfflineReasonOf(*err, ErrorText(*err));
    if (reason.empty()) return false;
    P4Task::NotifyOffline(reason);
    return true;
}

void P4Command::AddErrorStatus(Error& err) {
    for (const VCSStatusItem& item : errorToVCSStatus(err)) {
        m_Status.insert(item);
        if (item.severity == VCSSEV_Error) ++m_RunErrors;
    }
}

void P4Command::HandleError(Error* err) {
    if (!err) return;
    std::string text = ErrorText(*err);
    // An offline error counts toward RunFailed but adds no status item; in both cases the text is
    // logged as fatal.
    if (HandleOnlineStatusOnError(err)) {
        ++m_RunErrors;
    } else {
        AddErrorStatus(*err);
    }
    Conn().Log().Fatal() << text << Endl;
}

void P4Command::OutputError(const char* errBuf) {
    // An error handed over as bare text is still an error of this run.
    std::string text(errBuf ? errBuf : "");
    Conn().Log().Fatal() << "Error output: " << text << Endl;
    // An empty text is logged but neither recorded nor counted.
    if (text.empty()) return;
    m_Status.insert(VCSStatusItem(VCSSEV_Error, text));
    ++m_RunErrors;
}

void P4Command::OutputInfo(char level, const char* data) {
    LogStream& log = Conn().Log();
    // At debug level this log line is not written here. The host always gets the text with its
    // level appended, e.g. 'text (level 0)'.
    if (log.GetLogLevel() != LOG_DEBUG) log.Info() << "level " << level << ": " << data << Endl;
    Conn().InfoLine(std::string(data) + " (level " + level + ")");
}

// This default supplies no data; a command that needs input must override it.
void P4Command::InputData(StrBuf*, Error*) {
    Conn().Log().Info() << "Default ClientUser InputData()\n";
}

void P4Command::OutputBinary(const char*, int) {
    Conn().Log().Fatal() << "Error: Default ClientUser OutputBinary\n";
}

void P4Command::OutputText(const char*, int) {
    Conn().Log().Fatal() << "Error: Default ClientUser OutputText\n";
}

void P4Command::OutputStat(StrDict*) {
    Conn().Log().Info() << "Default ClientUser OutputState()\n";
}

void P4Command::Prompt(const StrPtr& msg, StrBuf&, int, Error* e) {
    // Nobody can answer: the host channel is not a terminal.  Fail at once
    // rather than leave the server waiting for an answer that never comes.
    Conn().VerboseLine("Prompting...");
    Conn().Log().Info() << "Default ClientUser Prompt(" << msg.Text() << ")\n";
    if (e) e->Set(MsgClient::Eof);
}

// The five-argument form ignores noOutput and shares the refusal.
void P4Command::Prompt(const StrPtr& msg, StrBuf& buf, int noEcho, int, Error* e) {
    Prompt(msg, buf, noEcho, e);
}

void P4Command::ErrorPause(char* errBuf, Error*) {
    Conn().Log().Fatal() << "Error: Default ClientUser ErrorPause()\n";
    // A null or empty errBuf is only logged.
    if (errBuf && *errBuf) {
        m_Status.insert(VCSStatusItem(VCSSEV_Error, errBuf));
        ++m_RunErrors;
    }
}

void P4Command::Finished() {}

// Setting E_FAILED on e makes the request an ordinary error of the run, with this text.
void P4Command::Edit(FileSys*, Error* e) {
    if (e) e->Set(E_FAILED, "The plugin cannot run an editor.");
}

void P4Command::Diff(FileSys*, FileSys*, FileSys*, int, char*, Error* e) {
    if (e) e->Set(E_FAILED, "The plugin cannot run a diff program.");
}

void P4Command::Merge(FileSys*, FileSys*, FileSys*, FileSys*, Error* e) {
    if (e) e->Set(E_FAILED, "The plugin cannot run a merge program.");
}

void P4Command::Help(const char* const* help) {
    for (; help && *help; ++help) Conn().Log().Info() << *help << Endl;
}

bool P4Command::HasErrors() const {
    // Looks only at the first item of the set.
    return !m_Status.empty() && m_Status.begin()->severity == VCSSEV_Error;
}

std::string P4Command::GetStatusMessage() const {
    std::string text;
    for (const VCSStatusItem& item : m_Status) {
        if (!text.empty()) text += "\n";
        text += VCSSeverityToString(item.severity);
        text += ": ";
        text += item.message;
    }
    return text;
}

// Counted again on each call; RunFailed compares this with the count taken by BeginRun.
size_t P4Command::ErrorItems() const {
    size_t n = 0;
    for (const VCSStatusItem& item : m_Status)
        if (item.severity == VCSSEV_Error) ++n;
    return n;
}

void P4Command::BeginRun() {
    m_RunErrorsAtBegin = m_RunErrors;
    m_ErrorItemsAtBegin = ErrorItems();
}

bool P4Command::RunFailed() const {
    // Either sign is enough: a higher counter, or more error items than at BeginRun, which also
    // catches items inserted straight into m_Status. E.g. 2 error items at BeginRun and 3 now
    // means the run failed.
    return m_RunErrors != m_RunErrorsAtBegin || ErrorItems() > m_ErrorItemsAtBegin;
}

const std::vector<P4Command::Mapping>& P4Command::GetMappings(P4Task& task,
                                                              const VersionedAssetList& assets) {
    // The shared cWhere is reset, so a reference returned by an earlier call now sees this call's
    // rows.
    cWhere.mappings.clear();
    cWhere.ClearStatus();
    if (assets.empty()) return cWhere.mappings;
    VCSStatus refused;
    // Paths that ResolvePaths refuses come back in refused and join the where status.
    std::string paths = ResolvePaths(assets, kPathWild | kPathSkipFolders, "", kDelim, &refused);
    cWhere.m_Status.insert(refused.begin(), refused.end());
    // Nothing is run when no path survived.
    if (!paths.empty()) task.CommandRun("where " + paths, &cWhere);
    // The where status goes to the host at once rather than into the caller's status set.
    SendToConnection(Conn(), cWhere.GetStatus(), MAGeneral);
    // Any error item discards every row, so callers get either the full answer or none.
    if (cWhere.HasErrors()) cWhere.mappings.clear();
    return cWhere.mappings;
}

bool P4Command::MapToLocal(P4Task& task, VersionedAssetList& assets) {
    const std::vector<Mapping>& rows = GetMappings(task, assets);
    // The match is by position: row i is taken for asset i, so a dropped or skipped path makes the
    // counts differ and leaves the assets untouched.
    if (rows.size() != assets.size()) return false;
    for (size_t i = 0; i < assets.size(); ++i) assets[i].SetPath(rows[i].clientPath);
    return true;
}
