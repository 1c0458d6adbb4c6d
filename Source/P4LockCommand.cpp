// "lock": a file another workspace holds locked is a warning for the host;
// the lock bits themselves come from the status report that follows.
#include <string>

#include "Source/P4FileSetBaseCommand.h"

namespace {

class P4LockCommand : public P4FileSetBaseCommand {
  public:
    P4LockCommand() : P4FileSetBaseCommand("lock", "lock") {}

    void OutputInfo(char level, const char* data) override {
        std::string text(data ? data : "");
        if (text.find("already locked by") != std::string::npos)
            Conn().WarnLine(text, MARemote);
        else
            P4Command::OutputInfo(level, data);
    }
};

P4LockCommand cLock;

}  // namespace
