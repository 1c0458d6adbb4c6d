// "getLatest": one "sync" over the host's assets; every file it touched is
// reported as a progress line while it runs, then with its fresh state.
#pragma once

#include <ctime>
#include <string>

#include "Source/P4Command.h"

class P4GetLatestCommand : public P4Command {
  public:
    P4GetLatestCommand();

    bool Run(P4Task& task, const CommandArgs& args) override;
    void OutputInfo(char level, const char* data) override;
    void HandleError(Error* err) override;

    // Reads a sync message "<depot path>#<rev> - <verb> [as ]<local path>";
    // false for any message of another form.
    static bool ParseSyncMessage(const std::string& d, std::string& rev, std::string& path);

  private:
    VersionedAssetList incomingAssetList;
    time_t m_StartTime = 0;
    std::string m_ProjectPath;
};
