// The one Vorn connection context of the process: the settings the host
// configures, the one ClientApi through which every Vorn command runs, the
// facts fetched at login, the online state the host has been told, and the
// host connection.  It also runs the command loop.
#pragma once

#include <string>
#include <vector>

#include "Common/Command.h"
#include "Common/Connection.h"
#include "Common/Status.h"
#include "Source/P4Info.h"
#include "p4/client/clientapi.h"

class P4Command;

class P4Task {
  public:
    P4Task();
    ~P4Task();
    P4Task(const P4Task&) = delete;
    P4Task& operator=(const P4Task&) = delete;

    // The command loop; its result is the exit status.
    int Run();

    // Settings.  Each clears the online flag (without a notice).
    void SetP4Port(const std::string& p);
    void SetP4User(const std::string& u);
    void SetP4Client(const std::string& c);
    void SetP4Host(const std::string& c);
    void SetP4Password(const std::string& p);
    void SetProjectPath(const std::string& p);

    std::string GetP4User();
    std::string GetP4Client();
    std::string GetP4Host();
    const std::string& GetP4Password() const { return m_PasswordConfig; }
    void SetP4Root(const std::string& root);
    const std::string& GetP4Root() const { return m_Root; }
    const std::string& GetProjectPath() const { return m_ProjectPathConfig; }
    void SetP4Info(const P4Info& info) { m_Info = info; }
    const P4Info& GetP4Info() const { return m_Info; }
    void SetP4Streams(const P4Streams& streams) { m_Streams = streams; }
    const P4Streams& GetP4Streams() const { return m_Streams; }
    const std::string& GetOfflineReason() const { return m_OfflineReason; }
    // How many offline notices have been sent so far.
    int GetOfflineNotices() const { return m_OfflineNotices; }

    // Files the server names may be written only under the workspace root
    // and these folders (a download target, say); an empty list confines
    // to the root alone.  Without `withRoot` only the folders are open (a
    // list that is empty then still means the root alone).  The choice
    // holds across reconnections and logins until the next call.
    void ConfineTo(const std::vector<std::string>& extraFolders, bool withRoot = true);

    bool IsConnected();
    // Runs one Vorn command line for a command object, connecting and
    // logging in first when needed.
    bool CommandRun(const std::string& command, P4Command* client);
    // Runs the line with no connection or login handling.
    bool CommandRunNoLogin(const std::string& command, P4Command* client);
    bool Reconnect();
    bool Disconnect();
    void DisableUTF8Mode();

    // The login sequence: log in, fetch the workspace spec, check the
    // project root, fetch the server information and the streams; "online"
    // only when all of it succeeded.
    bool Login();
    void Logout();

    static void NotifyOnline();
    static void NotifyOffline(const std::string& reason);
    static bool IsOnline();
    static void SetOnline(bool isOnline);

    static P4Task* s_Singleton;

    // How long one wait on a silent server may last when the user set no
    // net.maxwait.
    static const int kServerWaitSeconds;

  private:
    friend class P4LoginCommand;

    bool Dispatch(OlvanCommand command, const CommandArgs& args);
    void EnableUTF8Mode();
    bool HasUnicodeNeededError(const VCSStatus& status) const;
    bool IsLoggedIn();
    // Runs one command of the login sequence by its word; false with the
    // offline reason sent when it fails.
    bool LoginStep(const char* word, const char* reason);

    bool m_IsOnline;
    bool m_IsLoginInProgress;
    bool m_P4Connect;
    ClientApi m_Client;
    std::string m_Root;
    P4Info m_Info;
    P4Streams m_Streams;
    std::string m_PortConfig;
    std::string m_UserConfig;
    std::string m_ClientConfig;
    std::string m_HostConfig;
    std::string m_PasswordConfig;
    std::string m_ProjectPathConfig;
    std::string m_OfflineReason;
    Connection* m_Connection;
    int m_OfflineNotices;  // offline notices sent so far
    std::vector<std::string> m_ConfineFolders;  // see ConfineTo
    bool m_ConfineWithRoot = true;
};
