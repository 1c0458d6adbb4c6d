#include "Source/P4Task.h"

#include <cstdlib>

#include "Common/CommandLine.h"
#include "Common/FileSystem.h"
#include "Common/Utility.h"
#include "Source/P4Command.h"
#include "Source/P4Utility.h"
#include "p4/net/nettransport.h"
#include "p4/support/error.h"
#include "p4/support/strbuf.h"
#include "p4/support/tunable.h"

P4Task* P4Task::s_Singleton = nullptr;

namespace {
const char* const kLogPath = "./Library/varnel.log";

// The host commands that the online and offline notices enable and disable.
const char* const kNoticeWords[] = {
    "add",      "changeDescription", "changeMove", "changes",   "changeStatus",
    "checkout", "deleteChanges",     "delete",     "download",  "getLatest",
    "incomingChangeAssets", "incoming", "lock",    "move",      "resolve",
    "revertChanges", "revert",       "status",     "submit",    "unlock"};

const char* const kUnknownWorkspaceReason =
    "Vorn client workspace not present on the Vorn server. Please check your Workspace setting "
    "in the Editor Settings.";

// A dead server or network is noticed by TCP keep-alive within about a
// minute (20 s idle, then 3 probes 10 s apart); a live server that is
// merely slow answers the probes and is never cut off.  Settings the user
// made in the environment or configuration files win.
void ChooseKeepAlive() {
    const char* const tunables[] = {"net.keepalive.idle=20", "net.keepalive.interval=10",
                                    "net.keepalive.count=3"};
    for (const char* t : tunables) {
        std::string name(t, std::string(t).find('='));
        if (!p4tunable.IsSet(name.c_str())) p4tunable.Set(t);
    }
}

// A wait on the server is broken off only when nobody can read the replies
// any more: the host has closed its end of standard output.  A host that
// has only closed its input is still reading; the command it sent runs to
// its end (within the wait bounds), and the loop then meets the end of
// input and ends the plugin.
class HostGoneWatch : public KeepAlive {
  public:
    int IsAlive() override {
        Connection* conn = P4Command::s_Conn;
        return !(conn && conn->OutputGone());
    }
};
HostGoneWatch s_HostGoneWatch;

std::string Text(const StrPtr& s) { return std::string(s.Text(), s.Length()); }
}  // namespace

const int P4Task::kServerWaitSeconds = 60;

P4Task::P4Task()
    : m_IsOnline(false),
      m_IsLoginInProgress(false),
      m_P4Connect(false),
      m_Connection(nullptr),
      m_OfflineNotices(0) {
    s_Singleton = this;
    ChooseKeepAlive();
    // A server that accepts a command and then sends nothing is given up
    // after this much silence in one wait, unless the user set net.maxwait.
    NetTransport::SetDefaultMaxWait(kServerWaitSeconds);
    m_Client.SetBreak(&s_HostGoneWatch);
}

P4Task::~P4Task() {
    Disconnect();
    if (P4Command::s_Conn == m_Connection) P4Command::s_Conn = nullptr;
    delete m_Connection;
    if (s_Singleton == this) s_Singleton = nullptr;
}

int P4Task::Run() {
    m_Connection = new Connection(kLogPath);
    P4Command::s_Conn = m_Connection;
    CommandArgs args;
    try {
        for (;;) {
            OlvanCommand command = m_Connection->ReadCommand(args);
            P4Command::s_Conn = m_Connection;
            if (command == OCOM_Invalid) return 1;
            if (command == OCOM_Shutdown) {
                m_Connection->EndResponse();
                return 0;
            }
            if (!Dispatch(command, args)) return 0;
        }
    } catch (const std::exception& e) {
        m_Connection->Log().Fatal() << "Unhandled exception: " << e.what() << Endl;
        return 1;
    }
}

bool P4Task::Dispatch(OlvanCommand command, const CommandArgs& args) {
    Connection& conn = *m_Connection;
    if (command == OCOM_CustomCommand) {
        if (args.size() < 2)
            conn.ErrorLine("customCommand needs the name of a custom command");
        else
            conn.WarnLine("You called the custom command " + args[1]);
        conn.EndResponse();
        return true;
    }
    P4Command* cmd = LookupCommand(OlvanCommandToString(command));
    if (!cmd) throw CommandException(command, "unknown command");

    const int noticesBefore = m_OfflineNotices;
    bool ok = false;
    try {
        // The host's "login" while not connected connects and runs the
        // whole login sequence, so that its answer names the real reason.
        if (command == OCOM_Login && !IsConnected())
            ok = Reconnect() && Login();
        else
            ok = cmd->Run(*this, args);
    } catch (const HostInputEnded&) {
        // The host closed its input before the command's data was complete:
        // the command is abandoned before anything reached the server, and
        // the plugin ends as it does at the end of input.
        conn.Log().Notice() << "End of pipe in the middle of the data of '" << args[0]
                            << "': the command is abandoned" << Endl;
        conn.EndResponse();
        return false;
    } catch (const std::exception& e) {
        // The command is over; the plugin is not.
        conn.Log().Fatal() << "Unhandled exception: " << e.what() << Endl;
        conn.ErrorLine(std::string("Command failed: ") + e.what());
        conn.EndResponse();
        return true;
    }
    if (command == OCOM_Login) {
        // A failed login leaves the plugin running, offline with a reason.
        if (!ok && m_OfflineNotices == noticesBefore) {
            m_OfflineReason.clear();
            NotifyOffline("Login failed");
        }
        return true;
    }
    return ok;
}

// Settings ------------------------------------------------------------------

namespace {
// A setting changed: the host was told online, so it is told offline now;
// the end of the configuration connects again.
void SettingChanged(bool& isOnline) {
    if (isOnline) P4Task::NotifyOffline("Vorn settings changed");
    isOnline = false;
}
}  // namespace

void P4Task::SetP4Port(const std::string& p) {
    m_Client.SetPort(p.c_str());
    m_PortConfig = p;
    SettingChanged(m_IsOnline);
}

void P4Task::SetP4User(const std::string& u) {
    m_Client.SetUser(u.c_str());
    m_UserConfig = u;
    SettingChanged(m_IsOnline);
}

void P4Task::SetP4Client(const std::string& c) {
    m_Client.SetClient(c.c_str());
    m_ClientConfig = c;
    SettingChanged(m_IsOnline);
}

void P4Task::SetP4Host(const std::string& c) {
    m_Client.SetHost(c.c_str());
    m_HostConfig = c;
    SettingChanged(m_IsOnline);
}

void P4Task::SetP4Password(const std::string& p) {
    if (!p.empty()) {
        m_Client.SetPassword(p.c_str());
        m_PasswordConfig = p;
    } else if (const char* env = std::getenv("P4PASSWD")) {
        m_PasswordConfig = env;
    } else {
        m_Client.SetIgnorePassword();
        m_PasswordConfig.clear();
    }
    SettingChanged(m_IsOnline);
}

void P4Task::SetProjectPath(const std::string& p) {
    if (p != m_ProjectPathConfig) {
        m_ProjectPathConfig = p;
        ChangeCWD(p);
        // Every question about the working directory answers the project
        // path: the client library, relative asset paths, and PWD, which
        // would otherwise still name the folder the plugin started in.
        m_Client.SetCwd(p.c_str());
        setenv("PWD", p.c_str(), 1);
        SetPathBase(p);
    }
    SettingChanged(m_IsOnline);
}

std::string P4Task::GetP4User() { return Text(m_Client.GetUser()); }
std::string P4Task::GetP4Client() { return Text(m_Client.GetClient()); }
std::string P4Task::GetP4Host() { return Text(m_Client.GetHost()); }
void P4Task::SetP4Root(const std::string& root) { m_Root = root; }

// Running command lines -------------------------------------------------------

bool P4Task::IsConnected() { return m_P4Connect && !m_Client.Dropped(); }

bool P4Task::CommandRun(const std::string& command, P4Command* client) {
    LogStream& log = m_Connection->Log();
    if (log.GetLogLevel() != LOG_DEBUG) log.Info() << command << Endl;
    m_Connection->VerboseLine(command);
    m_OfflineReason.clear();

    if (IsConnected()) {
        if (m_IsLoginInProgress || IsLoggedIn()) return CommandRunNoLogin(command, client);
    } else if (m_IsLoginInProgress) {
        return false;
    }
    if (Reconnect() && Login()) return CommandRunNoLogin(command, client);
    // The command answers with the reason it could not run, never with an
    // empty success.
    if (!m_IsLoginInProgress)
        client->GetStatus().insert(VCSStatusItem(
            VCSSEV_Error, m_OfflineReason.empty() ? "Not connected to the Vorn server."
                                                  : m_OfflineReason));
    return false;
}

bool P4Task::CommandRunNoLogin(const std::string& command, P4Command* client) {
    int argc = 0;
    char** argv = CommandLineToArgv(command.c_str(), &argc);
    if (!argv || argc == 0) {
        CommandLineFreeArgs(argv);
        return true;
    }
    if (argc > 1) m_Client.SetArgv(argc - 1, argv + 1);
    client->BeginRun();
    m_Client.Run(argv[0], client);
    CommandLineFreeArgs(argv);
    return !client->RunFailed();
}

bool P4Task::Reconnect() {
    Disconnect();
    m_OfflineReason.clear();

    if (m_PortConfig.empty()) {
        NotifyOffline("Vorn server and port not set. Ignoring connection request.");
        return false;
    }
    if (m_UserConfig.empty()) {
        NotifyOffline("Vorn username not set. Ignoring connection request.");
        return false;
    }
    if (m_ClientConfig.empty()) {
        NotifyOffline("Vorn workspace not set. Ignoring connection request.");
        return false;
    }

    m_Client.SetProg("Olvan");
    m_Client.SetVersion("1.0");
    SetP4Root("");
    m_Client.SetPort(m_PortConfig.c_str());
    m_Client.SetUser(m_UserConfig.c_str());
    if (!m_PasswordConfig.empty())
        m_Client.SetPassword(m_PasswordConfig.c_str());
    else
        m_Client.SetIgnorePassword();
    m_Client.SetClient(m_ClientConfig.c_str());

    Error e;
    m_Client.Init(&e);
    VCSStatus status = errorToVCSStatus(e);
    if (HasUnicodeNeededError(status)) {
        e.Clear();
        EnableUTF8Mode();
        m_Client.Init(&e);
        status = errorToVCSStatus(e);
    }
    const int noticesBefore = m_OfflineNotices;
    if (!status.empty() && !P4Command::HandleOnlineStatusOnError(&e))
        SendToConnection(*m_Connection, status, MAProtocol);

    if (e.GetSeverity() < E_WARN) {
        m_P4Connect = true;
        m_Client.SetVar("enableStreams", "");
        m_Client.SetProtocol("enableStreams", "");
        return true;
    }
    // Whatever stopped the connection, the host learns that it is offline.
    if (m_OfflineNotices == noticesBefore) {
        NotifyOffline("Could not connect to the Vorn server: " + ErrorText(e));
    }
    return false;
}

bool P4Task::Disconnect() {
    if (m_IsOnline) NotifyOffline("Disconnect");
    DisableUTF8Mode();
    Error e;
    // Reports the connection's send or receive error, also the one of a
    // connection that never came up.
    m_Client.Final(&e);
    m_P4Connect = false;
    m_Info = P4Info();
    m_Streams.clear();
    VCSStatus status = errorToVCSStatus(e);
    if (m_Connection && !status.empty()) SendToConnection(*m_Connection, status, MAProtocol);
    return e.GetSeverity() < E_WARN;
}

void P4Task::EnableUTF8Mode() {
    m_Client.SetTrans(1, 1, 1, 1);
    m_Client.SetCharset("utf8");
}

void P4Task::DisableUTF8Mode() {
    m_Client.SetCharset("");
    m_Client.SetTrans(0, -2, -2, -2);
}

bool P4Task::HasUnicodeNeededError(const VCSStatus& status) const {
    return StatusContains(status, kUnicodeText);
}

// Login sequence and notices ----------------------------------------------------

bool P4Task::IsLoggedIn() {
    P4Command* login = LookupCommand("login");
    const CommandArgs args = {"login", "-s"};
    bool ok = login->Run(*this, args);
    if (HasUnicodeNeededError(login->GetStatus())) {
        m_Connection->InfoLine("Enabling unicode mode");
        EnableUTF8Mode();
        ok = login->Run(*this, args);
    }
    SendToConnection(*m_Connection, login->GetStatus(), MAProtocol);
    return ok;
}

bool P4Task::LoginStep(const char* word, const char* reason) {
    P4Command* cmd = LookupCommand(word);
    bool ok = cmd->Run(*this, CommandArgs(1, word));
    SendToConnection(*m_Connection, cmd->GetStatus(), MAProtocol);
    if (!ok) NotifyOffline(reason);
    return ok;
}

bool P4Task::Login() {
    if (!IsConnected()) {
        m_Connection->Log().Notice() << "Vorn server not connected. Ignoring login request." << Endl;
        return false;
    }
    m_IsLoginInProgress = true;
    m_IsOnline = true;
    const int noticesBefore = m_OfflineNotices;
    // A step that met an offline reason (a server error recognised on the
    // way) ends the sequence offline, even when the step itself went on.
    auto wentOffline = [&] { return m_OfflineNotices != noticesBefore; };
    auto sequence = [&]() -> bool {
        P4Command* login = LookupCommand("login");
        if (!m_PasswordConfig.empty()) {
            const CommandArgs args = {"login"};
            bool ok = login->Run(*this, args);
            if (HasUnicodeNeededError(login->GetStatus())) {
                EnableUTF8Mode();
                ok = login->Run(*this, args);
            }
            SendToConnection(*m_Connection, login->GetStatus(), MAProtocol);
            if (!ok) {
                NotifyOffline("Login failed");
                return false;
            }
        } else {
            m_Connection->Log().Notice() << "Vorn password is empty. Ignoring login request." << Endl;
            if (!IsLoggedIn()) {
                NotifyOffline("Login failed.");
                return false;
            }
        }
        if (wentOffline()) return false;
        if (!LoginStep("spec", "Couldn't fetch client spec file from Vorn server") || wentOffline())
            return false;
        ConfineTo(m_ConfineFolders, m_ConfineWithRoot);

        P4Command* checkRoot = LookupCommand("checkroot");
        bool rootOk = checkRoot->Run(*this, CommandArgs(1, "checkroot"));
        SendToConnection(*m_Connection, checkRoot->GetStatus(), MAProtocol);
        if (!rootOk && !checkRoot->GetStatus().empty()) {
            const std::string& first = checkRoot->GetStatus().begin()->message;
            NotifyOffline(first.find("can only be used from host") != std::string::npos
                              ? first
                              : "Couldn't fstat the project root directory. Please ensure that "
                                "the selected workspace maps the project directory.");
            return false;
        }
        if (wentOffline()) return false;
        if (!LoginStep("info", "Couldn't fetch server info from Vorn server") || wentOffline())
            return false;
        if (!m_Info.clientIsKnown) {
            // The server said so itself: no such workspace.
            NotifyOffline(kUnknownWorkspaceReason);
            return false;
        }
        return LoginStep("streams", "Couldn't fetch client streams from vorn server") &&
               !wentOffline();
    };
    bool ok = sequence();
    m_IsLoginInProgress = false;
    if (ok) {
        m_IsOnline = false;
        NotifyOnline();
    }
    return ok;
}

void P4Task::ConfineTo(const std::vector<std::string>& extraFolders, bool withRoot) {
    m_ConfineFolders = extraFolders;
    m_ConfineWithRoot = withRoot || extraFolders.empty();
    // Every path the server names for writing, moving or deleting must lie
    // under one of these roots: the client library refuses the others.
    std::string roots = m_ConfineWithRoot ? m_Root : std::string();
    for (const std::string& folder : extraFolders) roots += ";" + folder;
    m_Client.GetClientObject()->SetClientPath(roots.c_str());
}

void P4Task::Logout() {
    NotifyOffline("Logging out");
    LookupCommand("logout")->Run(*this, CommandArgs());
}

void P4Task::NotifyOnline() {
    P4Task* task = s_Singleton;
    if (!task || task->m_IsOnline) return;
    Connection& conn = *task->m_Connection;
    conn.Command("online", MAProtocol);
    for (const char* word : kNoticeWords) conn.Command(std::string("enableCommand ") + word, MAProtocol);
    task->m_IsOnline = true;
}

void P4Task::NotifyOffline(const std::string& reason) {
    P4Task* task = s_Singleton;
    if (!task || (!task->m_OfflineReason.empty() && !task->m_IsOnline)) return;
    task->m_IsOnline = false;
    if (Connection* conn = task->m_Connection) {
        for (const char* word : kNoticeWords)
            conn->Command(std::string("disableCommand ") + word, MAProtocol);
        conn->Command("offline " + reason, MAProtocol);
    }
    task->m_OfflineReason = reason;
    ++task->m_OfflineNotices;
}

bool P4Task::IsOnline() { return s_Singleton && s_Singleton->m_IsOnline; }
void P4Task::SetOnline(bool isOnline) {
    if (s_Singleton) s_Singleton->m_IsOnline = isOnline;
}
