// The host commands that run one Vorn command line over the host's whole
// asset list, send that run's status, then the fresh states of the same
// assets: "checkout" (edit), "unlock", "lock", "resolve" and "changeMove".
#pragma once

#include <string>

#include "Source/P4Command.h"

class P4FileSetBaseCommand : public P4Command {
  public:
    P4FileSetBaseCommand(const char* name, const char* cmdstr);

    bool Run(P4Task& task, const CommandArgs& args) override;
    // Reads what the command needs between the command line and the asset
    // list; nothing by default.
    virtual void ReadConnection();
    // The start of the Vorn command line; empty when the host's arguments
    // are refused (the command then says why through its status set).
    virtual std::string SetupCommand(const CommandArgs& args);
    virtual int GetResolvePathFlags() const;

    // Runs the Vorn command over the list; false when nothing ran.
    bool Run(P4Task& task, const CommandArgs& args, const VersionedAssetList& assetList);

  protected:
    const std::string m_CmdStr;
};
