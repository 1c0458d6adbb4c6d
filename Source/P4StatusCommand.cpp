/*
 * Turns the server's "fstat" records and "fstat" errors into asset states and delivers them in one
 * of two forms. The streamed form writes each asset to the host inside an open list, and the
 * collected form gathers them in m_StatusResult for the caller. m_StreamResultToConnection, set at
 * the start of each run, decides which form Emit uses, and problems go into m_Status for the
 * caller to send or read. Other commands reach the one "status" object through the wrappers at the
 * end, which always ask non-recursively.
 */
#include "Source/P4StatusCommand.h"

#include <stdexcept>

#include "Common/FileSystem.h"
#include "Common/Utility.h"
#include "Source/P4Task.h"
#include "Source/P4Utility.h"
#include "p4/support/error.h"
#include "p4/support/strbuf.h"
#include "p4/support/strdict.h"

// The texts the server puts around a path in an "fstat" error; other files use them through the
// header.
const char* const invalidPath = "//...";
const char* const notFound = " - no such file(s).";
const char* const notInClientView = " - file(s) not in client view.";

namespace {
// The fields the collected form asks for: neither "headType" nor "desc", so
// collected states carry no lock bits from an exclusive type, and no record
// is dropped.
const char* const kCollectedFields =
    "movedFile,depotFile,clientFile,action,ourLock,unresolved,headAction,otherOpen,otherLock,"
    "headRev,haveRev";

// The error text with its trailing newlines removed, so the suffix tests below can match the end
// of the message.
std::string Trimmed(Error* err) { return TrimEnd(ErrorText(*err), '\n'); }

int Flags(bool recursive) {
    return recursive ? (kPathWild | kPathRecursive | kPathSkipFolders)
                     : (kPathWild | kPathSkipFolders);
}
}  // namespace

P4StatusBaseCommand::P4StatusBaseCommand(const char* name, bool streamResultToConnection)
    : P4Command(name), m_StreamResultToConnection(streamResultToConnection) {}

// Every tag is read first and combined only after the loop, because exclusive type, action and
// revisions may arrive in any order.
bool P4StatusBaseCommand::RecordToAsset(StrDict* varList, VersionedAsset& current) {
    std::string action, headAction, headRev, haveRev;
    bool exclLockType = false, otherOpen = false;
    StrRef var, val;
    for (int i = 0; varList->GetVar(i, var, val); ++i) {
        std::string name(var.Text(), var.Length());
        std::string value(val.Text(), val.Length());
        // The asset may already hold a path or bits from earlier tags; OutputStat drops it on
        // false.
        if (name == "desc") return false;
        if (name == "headType")
            exclLockType = value.find("+l") != std::string::npos;
        else if (name == "clientFile")
            current.SetPath(Replace(value, "\\", "/"));
        else if (name == "movedFile")
            current.SetMovedPath(Replace(value, "\\", "/"));
        else if (name == "action")
            action = value;
        else if (name == "ourLock")
            current.AddState(kLockedLocal);
        else if (name == "otherLock")
            current.AddState(kLockedRemote);
        else if (name == "otherOpen")
            otherOpen = true;
        else if (name == "unresolved")
            current.AddState(kConflicted);
        else if (name == "headAction")
            headAction = value;
        else if (name == "headRev")
            headRev = value;
        else if (name == "haveRev")
            haveRev = value;
    }
    // The exclusive type counts wherever the server put it in the record.
    if (action == "edit" && exclLockType) current.AddState(kLockedLocal);
    // Another client having the file open counts as a remote checkout, and also as a remote lock
    // when the type is exclusive.
    if (otherOpen) {
        current.AddState(kCheckedOutRemote);
        if (exclLockType) current.AddState(kLockedRemote);
    }
    // ORed in so that bits set from single tags, such as kLockedLocal from ourLock, stay.
    current.SetState(current.GetState() | ActionToState(action, headAction, haveRev, headRev));
    return true;
}

void P4StatusBaseCommand::AddLocalStates(VersionedAsset& current, VCSStatus& status) {
    LocalState local = LocalStateOf(current.GetPath());
    // A file that does not exist gets nothing added, not even an error item.
    if (!local.exists) return;
    current.AddState(kLocal);
    if (local.readOnly) current.AddState(kReadOnly);
    // One file that cannot be examined is that file's problem only.
    if (!local.error.empty()) status.insert(VCSStatusItem(VCSSEV_Error, TrimEnd(local.error, '\n')));
}

void P4StatusBaseCommand::Emit(const VersionedAsset& current) {
    if (m_StreamResultToConnection)
        Conn() << current;
    else
        m_StatusResult.push_back(current);
}

void P4StatusBaseCommand::OutputStat(StrDict* varList) {
    // Records that arrive while offline, and null records, are ignored.
    if (!P4Task::IsOnline() || !varList) return;
    VersionedAsset current;
    if (!RecordToAsset(varList, current)) return;
    AddLocalStates(current, m_Status);
    Connection::Gather lines(Conn());
    Conn().VerboseLine(current.GetPath());
    Emit(current);
}

// For example, "//depot/a.txt - no such file(s)." gives "//depot/a.txt" before wildcard removal.
// When neither suffix matches, the path stays empty.
bool P4StatusBaseCommand::AddUnknown(VersionedAsset& current, const std::string& value) {
    std::string path;
    if (EndsWith(value, notFound))
        path = value.substr(0, value.size() - std::string(notFound).size());
    else if (EndsWith(value, notInClientView))
        path = value.substr(0, value.size() - std::string(notInClientView).size());
    current.SetPath(WildcardsRemove(path));
    return !EndsWith(current.GetPath(), "*");
}

// Only a single-line "no such file" or "not in client view" message becomes an asset; every other
// error goes to the base handler.
void P4StatusBaseCommand::HandleError(Error* err) {
    if (!err || !P4Task::IsOnline()) return;
    std::string value = Trimmed(err);
    // An error of several messages is no single missing file.
    const bool oneLine = value.find('\n') == std::string::npos;
    const char* suffix = EndsWith(value, notFound) ? notFound
                         : EndsWith(value, notInClientView) ? notInClientView
                                                            : nullptr;
    if (!suffix || !oneLine) {
        P4Command::HandleError(err);
        return;
    }
    std::string pathPart = value.substr(0, value.size() - std::string(suffix).size());
    // For example, "//p/Assets/Gone/... - no such file(s)." ends its path in "...", so it only
    // reaches the verbose output.
    if (StartsWith(value, invalidPath) || EndsWith(pathPart, "...")) {
        // The whole depot, or a missing folder asked for recursively.
        Conn().VerboseLine(value);
        return;
    }
    VersionedAsset current;
    if (!AddUnknown(current, value)) {
        P4Command::HandleError(err);
        return;
    }
    // The missing file is reported like a record: unversioned, with its local bits, in whichever
    // form this run uses.
    current.AddState(kUnversioned);
    AddLocalStates(current, m_Status);
    Connection::Gather lines(Conn());
    Emit(current);
    Conn().VerboseLine(value);
}

void P4StatusBaseCommand::ExplainFailure(P4Task& task, bool ok) {
    // The reason is added only for a failed run that collected no error of its own; with no
    // offline reason known, a generic text is used.
    if (ok || HasErrors()) return;
    const std::string& reason = task.GetOfflineReason();
    m_Status.insert(
        VCSStatusItem(VCSSEV_Error, reason.empty() ? "The Vorn command failed." : reason));
}

// status ------------------------------------------------------------------------

P4StatusCommand::P4StatusCommand() : P4StatusBaseCommand("status", true) {}

void P4StatusCommand::RunAndSend(P4Task& task, const VersionedAssetList& assetList,
                                 bool recursive) {
    // The same object serves both forms, so every run sets the flag for itself.
    m_StreamResultToConnection = true;
    ClearStatus();
    std::string paths = ResolvePaths(assetList, Flags(recursive), "", "", &m_Status);
    Conn().Log().Debug() << "Paths to stat are: " << paths << Endl;
    Conn().BeginList();
    // With no paths the host still gets an empty list, and no failure is explained.
    if (!paths.empty()) ExplainFailure(task, task.CommandRun("fstat  " + paths, this));
    Conn().EndList();
}

void P4StatusCommand::Run(P4Task& task, const VersionedAssetList& assetList, bool recursive,
                          VersionedAssetList& result) {
    m_StreamResultToConnection = false;
    m_StatusResult.clear();
    ClearStatus();
    std::string paths = ResolvePaths(assetList, Flags(recursive), "", "", &m_Status);
    // `result` may be `assetList` itself, so the paths are resolved before it is cleared.
    result.clear();
    Conn().Log().Info() << "Paths to stat are: " << paths << Endl;
    if (paths.empty()) return;
    // -T limits the records to kCollectedFields.
    std::string cmd = std::string("fstat -T \"") + kCollectedFields + "\"  " + paths;
    ExplainFailure(task, task.CommandRun(cmd, this));
    // The swap hands over the gathered assets; clearing afterwards leaves the member empty for the
    // next run.
    result.swap(m_StatusResult);
    m_StatusResult.clear();
}

bool P4StatusCommand::Run(P4Task& task, const CommandArgs& args) {
    Conn().Log().Info() << "StatusCommand::Run()" << Endl;
    VersionedAssetList assetList;
    Conn() >> assetList;
    const int noticesBefore = task.GetOfflineNotices();
    RunAndSend(task, assetList, args.size() > 1);
    // The host learns why states are missing: a failed connection, login or
    // server error is never an empty list that looks like "nothing changed".
    // A reason this reply already gave in an offline notice is not repeated.
    VCSStatus status = GetStatus();
    if (task.GetOfflineNotices() != noticesBefore)
        status.erase(VCSStatusItem(VCSSEV_Error, task.GetOfflineReason()));
    Conn() << status;
    Conn().EndResponse();
    return true;
}

namespace {
P4StatusCommand cStatus;
}

// The wrappers every command uses to report fresh states --------------------------

namespace {
// Null, after an error line to the host, when "status" is missing or is not a P4StatusCommand.
P4StatusCommand* StatusObject() {
    P4StatusCommand* status = dynamic_cast<P4StatusCommand*>(LookupCommand("status"));
    if (!status) P4Command::Conn().ErrorLine("Cannot locate status command");
    return status;
}
}  // namespace

// When the status object is missing, `result` is left as it was.
void P4Command::RunAndGetStatus(P4Task& task, const VersionedAssetList& assetList,
                                VersionedAssetList& result) {
    if (P4StatusCommand* status = StatusObject()) status->Run(task, assetList, false, result);
}

void P4Command::RunAndSendStatus(P4Task& task, const VersionedAssetList& assetList) {
    if (P4StatusCommand* status = StatusObject()) {
        status->RunAndSend(task, assetList, false);
        // The status run's own items are sent as general messages after the list.
        SendToConnection(Conn(), status->GetStatus(), MAGeneral);
    }
}

// Copies the last status run's errors, or all of its items, into this command's status and tells
// whether any was an error. A missing status object also gives false.
bool P4Command::TakeStatusRunReport(StatusRunItems items) {
    P4StatusCommand* statusRun = dynamic_cast<P4StatusCommand*>(LookupCommand("status"));
    if (!statusRun) return false;
    bool anyError = false;
    for (const VCSStatusItem& item : statusRun->GetStatus()) {
        const bool error = item.severity == VCSSEV_Error;
        anyError = anyError || error;
        if (error || items == StatusRunItems::All) m_Status.insert(item);
    }
    return anyError;
}
