// "changes": the user's pending changelists of this workspace, the default
// changelist first.  "changeDescription": the description of one
// changelist, from its change form.
#include <set>

#include "Common/Changes.h"
#include "Common/Utility.h"
#include "Source/P4ChangeParsing.h"
#include "Source/P4Command.h"
#include "Source/P4Task.h"
#include "Source/P4Utility.h"

namespace {

class P4ChangesCommand : public P4Command {
  public:
    P4ChangesCommand() : P4Command("changes") {}

    bool Run(P4Task& task, const CommandArgs& args) override {
        BeginCommand(args[0]);
        std::string cmd =
            "changes -s pending -u " + Quote(task.GetP4User()) + " -c " + Quote(task.GetP4Client());

        Changelist defaultItem;
        defaultItem.SetRevision(kDefaultListRevision);
        defaultItem.SetDescription("default");
        Conn().BeginList();
        Conn() << defaultItem;
        m_Sent.clear();
        m_Sent.insert(kDefaultListRevision);
        task.CommandRun(cmd, this);
        m_Sent.clear();
        Conn().EndList();
        return EndCommand();
    }

    void OutputInfo(char, const char* data) override {
        std::string d(data ? data : "");
        Conn().VerboseLine(d);
        Changelist item;
        std::string warning;
        if (!ParseChangeLine(d, true, item, warning)) {
            Conn().WarnLine(warning);
            return;
        }
        // Each changelist once, whatever the server repeats.
        if (m_Sent.insert(item.GetRevision()).second) Conn() << item;
    }

  private:
    std::set<ChangelistRevision> m_Sent;  // revisions listed in this run
};

class P4ChangeDescriptionCommand : public P4Command {
  public:
    P4ChangeDescriptionCommand() : P4Command("changeDescription") {}

    bool Run(P4Task& task, const CommandArgs&) override {
        BeginCommand("ChangeDescriptionCommand");
        ChangelistRevision cl;
        Conn().ReadLine(cl);
        std::string change;
        m_Form.clear();
        m_GotForm = false;
        if (!ChangelistArgument(cl, change)) {
            m_Status.insert(VCSStatusItem(VCSSEV_Error, InvalidChangelistMessage(cl)));
        } else {
            // The default changelist's form is the one "change -o" gives
            // without a number.
            task.CommandRun(cl == kDefaultListRevision ? "change -o " : "change -o " + change,
                            this);
        }
        if (m_GotForm) {
            // The form may come in several messages: it is one form.
            Conn().VerboseLine(m_Form);
            Conn().DataLine(FormDescription(m_Form));
        }
        m_Form.clear();
        return EndCommand();
    }

    void OutputInfo(char, const char* data) override {
        std::string d(data ? data : "");
        if (m_GotForm && !m_Form.empty() && m_Form.back() != '\n') m_Form += '\n';
        m_Form += d;
        m_GotForm = true;
    }

  private:
    std::string m_Form;
    bool m_GotForm = false;
};

P4ChangesCommand cChanges;
P4ChangeDescriptionCommand cChangeDescription;
}  // namespace
