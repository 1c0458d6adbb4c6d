// "deleteChanges": deletes pending changelists.  "revertChanges" [with
// "unchangedOnly"]: reverts the files of this workspace that are opened in
// the given changelists (only the unchanged ones).  One Vorn command per
// changelist, in the host's order; the first that fails ends the run.
#include "Common/Changes.h"
#include "Common/Utility.h"
#include "Source/P4ChangeParsing.h"
#include "Source/P4Command.h"
#include "Source/P4Task.h"
#include "Source/P4Utility.h"

namespace {

class P4ChangeActionsCommand : public P4Command {
  public:
    P4ChangeActionsCommand(const char* name, bool revert) : P4Command(name), m_Revert(revert) {}

    bool Run(P4Task& task, const CommandArgs& args) override {
        BeginCommand(args[0]);
        std::string cmd = "change -d";
        if (m_Revert)
            cmd = args.size() > 1 && args[1] == "unchangedOnly" ? "revert -a -c " : "revert -c ";
        std::vector<ChangelistRevision> changes;
        Conn() >> changes;
        if (changes.empty()) {
            if (m_Revert)
                Conn().WarnLine("Changes to revert is empty", MARemote);
            else
                Conn().WarnLine("Changes to delete is empty", MAGeneral);
            Conn().EndResponse();
            return true;
        }
        for (const ChangelistRevision& revision : changes) {
            std::string line;
            if (!CommandLine(cmd, revision, line)) break;
            if (!task.CommandRun(line, this)) break;
        }
        Conn() << GetStatus();
        Conn() << VersionedAssetList();
        Conn().EndResponse();
        return true;
    }

  private:
    // The Vorn command line for one revision from the host; false with an
    // error item for a revision that names no changelist this command can
    // act on.  The default changelist ("-1") goes to the server as
    // "default", which answers for it.
    bool CommandLine(const std::string& cmd, const ChangelistRevision& revision,
                     std::string& line) {
        std::string cl;
        if (!ChangelistArgument(revision, cl)) {
            m_Status.insert(VCSStatusItem(VCSSEV_Error, InvalidChangelistMessage(revision)));
            return false;
        }
        line = cmd + " " + Quote(cl);
        return true;
    }

    bool m_Revert;
};

P4ChangeActionsCommand cDeleteChanges("deleteChanges", false);
P4ChangeActionsCommand cRevertChanges("revertChanges", true);
}  // namespace
