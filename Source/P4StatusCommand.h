// The states of files as the server's "fstat" records and the local disk
// show them: the host command "status", the status report every other
// command sends after its work, and the host command "changeStatus".
#pragma once

#include <string>

#include "Source/P4Command.h"

class P4StatusBaseCommand : public P4Command {
  public:
    P4StatusBaseCommand(const char* name, bool streamResultToConnection);

    void HandleError(Error* err) override;
    void OutputStat(StrDict* varList) override;

    // Sets the asset's path from an "fstat" error text; false when the path
    // ends with "*".
    bool AddUnknown(VersionedAsset& current, const std::string& value);

    // Builds the asset of one "fstat" record; false for a record that
    // describes no file (one carrying "desc").  Tags may come in any order.
    static bool RecordToAsset(StrDict* varList, VersionedAsset& current);
    // Adds kLocal, and kReadOnly for a read-only file, from the disk.  A
    // file that cannot be examined gets neither bit and an error item in
    // `status`.
    static void AddLocalStates(VersionedAsset& current, VCSStatus& status);

  protected:
    // Writes the asset to the host, or keeps it for the collected form.
    void Emit(const VersionedAsset& current);
    // After a run that failed without saying why (the connection dropped,
    // say), the status set names the offline reason.
    void ExplainFailure(P4Task& task, bool ok);

    bool m_StreamResultToConnection;
    VersionedAssetList m_StatusResult;
};

class P4StatusCommand : public P4StatusBaseCommand {
  public:
    P4StatusCommand();

    bool Run(P4Task& task, const CommandArgs& args) override;
    // The streamed form: an open list of the assets' fresh states.
    void RunAndSend(P4Task& task, const VersionedAssetList& assetList, bool recursive);
    // The collected form: the states go to `result` (which may be
    // `assetList` itself); nothing but verbose lines reaches the host.
    void Run(P4Task& task, const VersionedAssetList& assetList, bool recursive,
             VersionedAssetList& result);
};

extern const char* const invalidPath;
extern const char* const notFound;
extern const char* const notInClientView;
