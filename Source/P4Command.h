// The base of every command object.  A command object is a ClientUser: while
// a Vorn command runs, the client library hands the server's output, errors
// and prompts to its callbacks.  Errors become status items (or an offline
// notice when they mean the plugin cannot work with the configured server,
// user or workspace); informational output goes to the host as info lines.
// No callback ever reads standard input or writes standard output, which
// carry the host protocol.
#pragma once

#include <string>
#include <vector>

#include "Common/Command.h"
#include "Common/Connection.h"
#include "Common/Status.h"
#include "Common/VersionedAsset.h"
#include "p4/client/clientuser.h"

class Error;
class P4Task;
class StrBuf;
class StrDict;
class StrPtr;

class P4Command : public ClientUser {
  public:
    ~P4Command() override;

    void InputData(StrBuf* buf, Error* err) override;
    void HandleError(Error* err) override;
    void OutputError(const char* errBuf) override;
    void OutputInfo(char level, const char* data) override;
    void OutputBinary(const char* data, int length) override;
    void OutputText(const char* data, int length) override;
    void OutputStat(StrDict* varList) override;
    void Prompt(const StrPtr& msg, StrBuf& buf, int noEcho, Error* e) override;
    void Prompt(const StrPtr& msg, StrBuf& buf, int noEcho, int noOutput, Error* e) override;
    void ErrorPause(char* errBuf, Error* e) override;
    void Finished() override;
    // The console defaults of these run programs on the plugin's own
    // standard streams or print to standard output; here they refuse.
    void Edit(FileSys* f1, Error* e) override;
    void Diff(FileSys* f1, FileSys* f2, FileSys* fout, int doPage, char* df, Error* e) override;
    void Merge(FileSys* base, FileSys* leg1, FileSys* leg2, FileSys* result, Error* e) override;
    void Help(const char* const* help) override;

    // The command's entry: `args` is the host's whole argument vector, the
    // command word first.  False ends the command loop.
    virtual bool Run(P4Task& task, const CommandArgs& args) = 0;

    const VCSStatus& GetStatus() const { return m_Status; }
    VCSStatus& GetStatus() { return m_Status; }
    void ClearStatus() { m_Status.clear(); }
    // True when the most severe item is an error.
    bool HasErrors() const;
    // "Severity: message" per item, joined by newlines.
    std::string GetStatusMessage() const;

    // Marks the start of one Vorn command run; RunFailed then tells whether
    // that run met an error (a new error item, or an error that became an
    // offline notice), whatever earlier runs left in the status set.
    void BeginRun();
    bool RunFailed() const;

    // Sends the offline notice and gives true when the error means that the
    // plugin cannot work with the configured server, user or workspace.
    static bool HandleOnlineStatusOnError(Error* err);

    static Connection& Conn() { return *s_Conn; }
    static Connection* s_Conn;

    // One row of a "where" result.
    struct Mapping {
        std::string depotPath;
        std::string clientPath;
    };

  protected:
    explicit P4Command(const char* name);

    // Reads the host's asset list into `assets`.  An empty list is a
    // finished command: the reply is ended at once and the answer is false.
    bool ReadAssetList(VersionedAssetList& assets);

    // The "where" rows of the assets' files, in the server's order; none
    // when "where" failed.
    static const std::vector<Mapping>& GetMappings(P4Task& task, const VersionedAssetList& assets);
    // Replaces each asset's path by its local path; false (nothing changed)
    // unless every asset got a row.
    static bool MapToLocal(P4Task& task, VersionedAssetList& assets);

    // The fresh states of the assets' files (folders skipped) from the
    // command registered as "status": collected into `result` (which may be
    // `assetList`), or sent to the host as an open list followed by that
    // run's status set.
    static void RunAndGetStatus(P4Task& task, const VersionedAssetList& assetList,
                                VersionedAssetList& result);
    static void RunAndSendStatus(P4Task& task, const VersionedAssetList& assetList);
    // Which items of the last status run's report (its status set) a
    // command takes into its own status set: all of them (what the state
    // query met is part of the command's report), or only its errors.
    enum class StatusRunItems { All, ErrorsOnly };
    // Takes those items; true when the report held an error.  Without a
    // status command there is no report: nothing is taken.
    bool TakeStatusRunReport(StatusRunItems items);

    // The start of a host command: an empty status set and the log line
    // "<name>::Run()".
    void BeginCommand(const std::string& name);
    // The end of a host command's reply: the status set, then (in the second
    // form) the fresh states of `assets`, then the end of the response.
    // Always true: the command loop goes on.
    bool EndCommand();
    bool EndCommand(P4Task& task, const VersionedAssetList& assets);

    // Adds the items of an error to the status set and counts the run failed
    // when one of them is an error.
    void AddErrorStatus(Error& err);

    VCSStatus m_Status;

  private:
    size_t ErrorItems() const;
    int m_RunErrors = 0;        // errors met since BeginRun
    size_t m_ErrorItemsAtBegin = 0;
    int m_RunErrorsAtBegin = 0;
};

// The command object registered under exactly this word, or null.
P4Command* LookupCommand(const std::string& name);

// The error's messages, newest first, each followed by a newline.
std::string ErrorText(const Error& err);

// The one mapping from a Vorn error to status items.  A wait that ran out
// the default bound on a silent server (the user set no net.maxwait) adds
// the warning ServerWaitHint().
VCSStatus errorToVCSStatus(Error& e);
// Names the net.maxwait setting and the default bound in force.
std::string ServerWaitHint();

// The marker appended to each path handed to "where".
extern const char* const kDelim;

// The first line of the server's refusal of a client without a character
// set.
extern const char* const kUnicodeText;
