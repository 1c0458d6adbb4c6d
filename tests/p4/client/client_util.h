// Shared pieces of the client library's tests: a callback object that
// records everything it is handed, an isolated environment (temporary
// HOME, no settings from the machine), and a connected ClientApi against
// the project's test server.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "p4/client/clientapi.h"
#include "p4/client/clientprogress.h"
#include "p4/client/clientuser.h"
#include "p4/support/error.h"
#include "testsupport/tempdir.h"
#include "testsupport/testserver.h"

namespace clienttest {

// Everything a command hands to its callback object, in order, one line
// per call ("info 1 text", "error text", ...).  Messages take the default
// road: info to OutputInfo at its level, the rest to HandleError.
class RecordingUser : public ClientUser {
  public:
    void HandleError(Error* e) override;
    void OutputError(const char* t) override { Log("outerr " + std::string(t)); }
    void OutputInfo(char level, const char* t) override;
    void OutputText(const char* d, int n) override { Log("text " + std::string(d, n)); }
    void OutputBinary(const char* d, int n) override { Log("binary " + std::string(d, n)); }
    void OutputStat(StrDict* vars) override;
    void Prompt(const StrPtr& msg, StrBuf& rsp, int noEcho, Error* e) override;
    ClientProgress* CreateProgress(int type) override;
    void Finished() override { ++finished; }

    bool Has(const std::string& line) const;
    std::string All() const;

    std::vector<std::string> lines;
    std::vector<std::string> answers;  // prompt answers, used in order
    int finished = 0;
    bool makeProgress = false;

  private:
    void Log(const std::string& s) { lines.push_back(s); }
};

// A temporary HOME with every client setting of the machine cleared; the
// old environment is put back by the destructor.
class Isolated {
  public:
    Isolated();
    ~Isolated();
    Isolated(const Isolated&) = delete;
    Isolated& operator=(const Isolated&) = delete;
    const testsupport::TempDir& Home() const { return home; }

  private:
    testsupport::TempDir home;
    std::vector<std::pair<std::string, std::string>> saved;
};

// The dictionary error form of one message, as script variables (JSON
// object members without braces): "code0": ..., "fmt0": ..., args.
std::string MessageVars(const ErrorId& id, const std::vector<std::string>& args = {});

// The transcript line of the client's last call of func ("" when none).
std::string LastCall(const testsupport::TestServer& server, const std::string& func);

// MD5 of text as 32 upper-case hex characters.
std::string Md5(const std::string& text);

// Connects api to the server with charset discovery settled ("none").
void Connect(ClientApi& api, const testsupport::TestServer& server, Error* e);

// Runs one command as user "bob" on workspace "ws" over a fresh connection
// and returns Final's answer.  `connected`, when given, adjusts the
// connected client before the command runs.
int RunAsBob(ClientUser& ui, const testsupport::TestServer& server, const char* cmd,
             std::vector<const char*> args = {},
             const std::function<void(ClientApi&)>& connected = nullptr);

}  // namespace clienttest
