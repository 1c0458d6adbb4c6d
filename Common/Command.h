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

// Splits the text of a command line after "c:" into `args` (cleared first):
// the words are separated by blanks (spaces), a run of them counting as one;
// a tab, like any other byte, belongs to its word.  Returns the number of
// words.  The connection reads commands with it, and the configuration
// command splits with it to tell where a key ends, so that they always
// agree.
int SplitCommandLine(CommandArgs& args, const std::string& text);

// The configuration key whose value is the password.
extern const char* const kPasswordConfigKey;  // "vcVornPassword"

// Whether `text` holds the password key anywhere: as a word of its own,
// after a blank of any kind (a space, a tab, a vertical tab, a form feed, a
// carriage return, a newline) or at the very start, and also inside a
// longer word.  No ordinary host line holds the key, so hiding such a line
// costs nothing, while a rule that looked for where words end could be
// slipped past by a separator it did not expect (the command word and the
// key run together, a control byte, a no-break space).
bool HoldsPasswordKey(const std::string& text);

// What the words of a command line hold of the password.
enum PasswordWords {
    PW_None,     // nothing
    PW_Setting,  // "pluginConfig" and the key "vcVornPassword": the password
                 // setting, every word after the key is the password
    PW_Hidden    // "pluginConfig" and a key that holds the password key but
                 // is not it ("vcVornPassword" and a tab, a tab and
                 // "vcVornPassword"), or a key of blanks only (a tab) whose
                 // next word holds it: no setting, but the rest of the key
                 // and the words after it may be the password
};
// Decided on the words as SplitCommandLine gives them.
PasswordWords PasswordInWords(const CommandArgs& args);
// A configuration key as it may be shown in a reply or the log: a key that
// holds the password key but is not it shows up to the end of the password
// key, then "[password data stripped]" in place of the rest.
std::string ShownConfigKey(const std::string& key);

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
