// "changeMove": reopens the host's files in the changelist named on the line
// after the command line.
#include "Source/P4FileSetBaseCommand.h"
#include "Source/P4Utility.h"

namespace {

class P4ChangeMoveCommand : public P4FileSetBaseCommand {
  public:
    P4ChangeMoveCommand() : P4FileSetBaseCommand("changeMove", "") {}

    void ReadConnection() override { Conn().ReadLine(m_ChangeRevision); }

    std::string SetupCommand(const CommandArgs&) override {
        std::string change;
        if (!ChangelistArgument(m_ChangeRevision, change)) {
            // Only a changelist number or the default list may follow "-c".
            m_Status.insert(VCSStatusItem(
                VCSSEV_Error, "Invalid changelist '" + m_ChangeRevision + "'. Nothing was moved."));
            return "";
        }
        return "reopen -c " + change;
    }

  private:
    ChangelistRevision m_ChangeRevision;
};

P4ChangeMoveCommand cChangeMove;

}  // namespace
