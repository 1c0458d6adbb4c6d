// The login, logout and project-root check commands of the login sequence.
#include <algorithm>
#include <cctype>

#include "Common/Utility.h"
#include "Source/P4Command.h"
#include "Source/P4Task.h"
#include "p4/support/error.h"
#include "p4/support/strbuf.h"

namespace {
bool AsksForPassword(const StrPtr& msg, int noEcho) {
    if (noEcho) return true;
    std::string text(msg.Text(), msg.Length());
    ToLower(text);
    return text.find("password") != std::string::npos;
}

class P4LoginCommand : public P4Command {
  public:
    P4LoginCommand() : P4Command("login") {}

    bool Run(P4Task& task, const CommandArgs& args) override {
        if (!task.IsConnected()) {
            Conn().Log().Info() << "Cannot login when not connected" << Endl;
            return false;
        }
        ClearStatus();
        m_LoggedIn = false;
        m_Password = task.GetP4Password();
        // Only the check form takes an argument; nothing else from the host
        // reaches the command line.
        m_CheckingForLoggedIn = args.size() > 1 && args[1] == "-s";

        if (m_CheckingForLoggedIn) {
            task.CommandRunNoLogin("login -s", this);
        } else if (!task.CommandRun("login", this)) {
            // The check that ran first may have said "logged in"; this run's
            // failure is what counts.
            m_LoggedIn = false;
            Conn().Log().Fatal() << GetStatusMessage() << Endl;
        }
        if (m_CheckingForLoggedIn)
            Conn().Log().Debug() << "Is logged in: " << (m_LoggedIn ? "yes" : "no") << Endl;
        else
            Conn().Log().Info() << "Login " << (m_LoggedIn ? "succeeded" : "failed") << Endl;
        m_CheckingForLoggedIn = false;
        return m_LoggedIn;
    }

    void Prompt(const StrPtr& msg, StrBuf& buf, int noEcho, Error* e) override {
        // The password answers a password prompt and nothing else.
        if (!AsksForPassword(msg, noEcho) || m_Password.empty()) {
            P4Command::Prompt(msg, buf, noEcho, e);
            return;
        }
        Conn().Log().Info() << "Prompted for password by server" << Endl;
        Conn().Log().Debug() << "Prompt: " << msg.Text() << Endl;
        buf.Set(m_Password.c_str());
        Conn().VerboseLine("Prompted for password");
    }

    void OutputInfo(char, const char* data) override {
        std::string text(data);
        Conn().VerboseLine(text);
        if (text == "'login' not necessary, no password set for this user.") {
            m_LoggedIn = true;
            return;
        }
        if (m_CheckingForLoggedIn) {
            m_LoggedIn = StartsWith(text, "User ") &&
                         (text.find(" ticket expires in ") != std::string::npos ||
                          EndsWith(text, " was authenticated by password not ticket."));
            return;
        }
        m_LoggedIn = StartsWith(text, "User ") && EndsWith(text, " logged in.");
        if (!m_LoggedIn) m_Status.insert(VCSStatusItem(VCSSEV_Error, text));
    }

    void HandleError(Error* err) override {
        if (!err) return;
        if (ErrorText(*err).find("Unicode server permits only unicode enabled clients") !=
            std::string::npos) {
            // Collected without a notice, so that the caller retries in UTF-8.
            AddErrorStatus(*err);
            return;
        }
        if (m_CheckingForLoggedIn) return;  // not logged in: the answer says so
        P4Command::HandleError(err);
    }

  private:
    bool m_LoggedIn = false;
    std::string m_Password;
    bool m_CheckingForLoggedIn = false;
};

class P4LogoutCommand : public P4Command {
  public:
    P4LogoutCommand() : P4Command("logout") {}

    bool Run(P4Task& task, const CommandArgs&) override {
        ClearStatus();
        if (!task.IsConnected()) task.Reconnect();
        if (task.IsConnected()) {
            if (!task.CommandRunNoLogin("logout", this))
                Conn().Log().Fatal() << GetStatusMessage() << Endl;
        } else {
            Conn().Log().Debug() << "Cannot logout with no connection" << Endl;
        }
        return true;
    }

    void HandleError(Error*) override {}
};

// Asks the server where a probe file in the project folder would be: that
// fails unless the workspace maps the project folder.
class P4CheckRootCommand : public P4Command {
  public:
    P4CheckRootCommand() : P4Command("checkroot") {}

    bool Run(P4Task& task, const CommandArgs&) override {
        ClearStatus();
        if (task.CommandRun("where " + Quote("./testForProjectRootMapping"), this)) return true;
        Conn().Log().Fatal() << GetStatusMessage() << Endl;
        return false;
    }
};

P4LoginCommand cLogin;
P4LogoutCommand cLogout;
P4CheckRootCommand cCheckRoot;

}  // namespace
