/*
 * Maps host command words to their numbers and back through the infos table, whose null-named last
 * row ends every scan. It also splits command lines into words and decides whether those words, or
 * a configuration key, carry the password, so that replies and the log can hide it.
 * CommandException builds its message from the command's word.
 */
#include "Common/Command.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "Common/Utility.h"

const char* const kPasswordConfigKey = "vcVornPassword";

const CmdInfo infos[] = {
    {OCOM_Shutdown, "shutdown"},
    {OCOM_Add, "add"},
    {OCOM_ChangeDescription, "changeDescription"},
    {OCOM_ChangeMove, "changeMove"},
    {OCOM_ChangeStatus, "changeStatus"},
    {OCOM_Changes, "changes"},
    {OCOM_Checkout, "checkout"},
    {OCOM_Config, "pluginConfig"},
    {OCOM_DeleteChanges, "deleteChanges"},
    {OCOM_Delete, "delete"},
    {OCOM_Download, "download"},
    {OCOM_Exit, "exit"},
    {OCOM_GetLatest, "getLatest"},
    {OCOM_IncomingChangeAssets, "incomingChangeAssets"},
    {OCOM_Incoming, "incoming"},
    {OCOM_Lock, "lock"},
    {OCOM_Login, "login"},
    {OCOM_Move, "move"},
    {OCOM_QueryConfigParameters, "queryConfigParameters"},
    {OCOM_Resolve, "resolve"},
    {OCOM_RevertChanges, "revertChanges"},
    {OCOM_Revert, "revert"},
    {OCOM_Status, "status"},
    {OCOM_Submit, "submit"},
    {OCOM_Unlock, "unlock"},
    {OCOM_FileMode, "filemode"},
    {OCOM_CustomCommand, "customCommand"},
    {OCOM_Invalid, nullptr},
};

const char* OlvanCommandToString(OlvanCommand command) {
    // Shutdown sits in row 0, which the loop below skips by starting at row 1.
    if (command == OCOM_Shutdown) return infos[0].name;
    for (const CmdInfo* row = infos + 1; row->name; ++row)
        if (row->id == command) return row->name;
    return "invalid";
}

OlvanCommand StringToOlvanCommand(const char* word) {
    if (!word) return OCOM_Invalid;
    // Longer than any word of the table, so a longer word never matches.
    const size_t kMaxWord = 50;
    for (const CmdInfo* row = infos; row->name; ++row)
        if (std::strncmp(row->name, word, kMaxWord) == 0) return row->id;
    return OCOM_Invalid;
}

// The message reads, for example, "addCommand => detail"; a number without a row gives
// "invalidCommand => detail".
CommandException::CommandException(OlvanCommand command, const std::string& detail)
    : m_What(std::string(OlvanCommandToString(command)) + "Command" + " => " + detail) {}

int SplitCommandLine(CommandArgs& args, const std::string& text) {
    return Tokenize(args, text, " ");
}

bool HoldsPasswordKey(const std::string& text) {
    return text.find(kPasswordConfigKey) != std::string::npos;
}

PasswordWords PasswordInWords(const CommandArgs& args) {
    if (args.size() < 2 || args[0] != "pluginConfig") return PW_None;
    if (args[1] == kPasswordConfigKey) return PW_Setting;
    // Read with any blank ending a word, the key is the first run of
    // non-blanks after the command word: in a later word when the key's
    // word is blanks only ("pluginConfig <tab> vcVornPassword").
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (HoldsPasswordKey(word)) return PW_Hidden;
        // A word with any non-blank byte ends the search, so a key in a later word is not
        // reported: ["pluginConfig", "x", "vcVornPassword"] stops at "x" and gives PW_None.
        if (!std::all_of(word.begin(), word.end(),
                         [](unsigned char c) { return std::isspace(c) != 0; }))
            break;
    }
    return PW_None;
}

std::string ShownConfigKey(const std::string& key) {
    const size_t at = key.find(kPasswordConfigKey);
    // An exact key, or one without the password key, is shown unchanged; "abcvcVornPasswordxyz"
    // has at 3, keeps the first 3 + 14 = 17 bytes, "abcvcVornPassword", and drops "xyz".
    if (at == std::string::npos || key == kPasswordConfigKey) return key;
    return key.substr(0, at + std::strlen(kPasswordConfigKey)) + "[password data stripped]";
}
