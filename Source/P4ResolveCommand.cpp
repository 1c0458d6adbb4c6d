// "resolve": accepts the server's revision ("theirs", or no argument) or the
// workspace file ("mine", "merged": the host has merged it already).  Any
// other argument resolves nothing: guessing could throw local edits away.
#include "Source/P4FileSetBaseCommand.h"

namespace {

class P4ResolveCommand : public P4FileSetBaseCommand {
  public:
    P4ResolveCommand() : P4FileSetBaseCommand("resolve", "") {}

    std::string SetupCommand(const CommandArgs& args) override {
        if (args.size() < 2 || args[1] == "theirs") return "resolve -at ";
        if (args[1] == "mine" || args[1] == "merged") return "resolve -ay ";
        m_Status.insert(VCSStatusItem(
            VCSSEV_Error, "Unknown resolve method '" + args[1] +
                              "': use mine, merged or theirs. Nothing was resolved."));
        return "";
    }
};

P4ResolveCommand cResolve;

}  // namespace
