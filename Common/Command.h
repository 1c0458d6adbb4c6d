// The host's command numbers and words, and the arguments of one command.
#pragma once

#include <exception>
#include <string>
#include <vector>

enum OlvanCommand {
    OCOM_Invalid = 0,
    OCOM_Shutdown,
    OCOM_Add,
    OCOM_ChangeDescription,
    OCOM_ChangeMove,
    OCOM_ChangeStatus,
    OCOM_Changes,
    OCOM_Checkout,
    OCOM_Config,
    OCOM_DeleteChanges,
    OCOM_Delete,
    OCOM_Download,
    OCOM_Exit,
    OCOM_GetLatest,
    OCOM_IncomingChangeAssets,
    OCOM_Incoming,
    OCOM_Lock,
    OCOM_Login,
    OCOM_Move,
    OCOM_QueryConfigParameters,
    OCOM_Resolve,
    OCOM_RevertChanges,
    OCOM_Revert,
    OCOM_Status,
    OCOM_Submit,
    OCOM_Unlock,
    OCOM_FileMode,
    OCOM_CustomCommand
};

struct CmdInfo {
    OlvanCommand id;
    const char* name;
};

// One row per host command word, closed by the row {OCOM_Invalid, nullptr}.
extern const CmdInfo infos[];

// The command word followed by its arguments in line order.
typedef std::vector<std::string> CommandArgs;

// The word of `command`; "invalid" for a number without a row.
const char* OlvanCommandToString(OlvanCommand command);
// The number of the first row whose word equals `word`; OCOM_Invalid if none.
OlvanCommand StringToOlvanCommand(const char* word);

// A host command that has no command object to run it.
class CommandException : public std::exception {
  public:
    CommandException(OlvanCommand command, const std::string& detail);
    ~CommandException() noexcept override {}
    const char* what() const noexcept override { return m_What.c_str(); }

  private:
    std::string m_What;
};
