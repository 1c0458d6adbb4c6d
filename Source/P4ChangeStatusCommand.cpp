// "changeStatus": the states of every file opened in one changelist.
#include "Common/Utility.h"
#include "Source/P4StatusCommand.h"
#include "Source/P4Task.h"
#include "Source/P4Utility.h"
#include "p4/support/error.h"

namespace {

class P4ChangeStatusCommand : public P4StatusBaseCommand {
  public:
    P4ChangeStatusCommand() : P4StatusBaseCommand("changeStatus", true) {}

    bool Run(P4Task& task, const CommandArgs&) override {
        BeginCommand("ChangeStatusCommand");
        ChangelistRevision cl;
        Conn().ReadLine(cl);
        std::string change;
        // The list is opened first so that an invalid changelist or a failed query still sends a
        // list before the status.
        Conn().BeginList();
        if (ChangelistArgument(cl, change))
            ExplainFailure(task, task.CommandRun("fstat -W -e " + change + " //...", this));
        else
            m_Status.insert(VCSStatusItem(VCSSEV_Error, "Invalid changelist '" + cl + "'"));
        Conn().EndList();
        return EndCommand();
    }

    // The empty-changelist reply is recognised at the end of the formatted text, after trailing
    // newlines are trimmed; every other error goes to the base handling.
    void HandleError(Error* err) override {
        if (!err) return;
        // A changelist without open files is no error.
        if (EndsWith(TrimEnd(ErrorText(*err), '\n'), "//... - file(s) not opened on this client."))
            return;
        P4StatusBaseCommand::HandleError(err);
    }
};

// Constructing this file-scope object registers it under 'changeStatus'.
P4ChangeStatusCommand cChangeStatus;

}  // namespace
