#include "Common/Command.h"

#include <cstring>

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

CommandException::CommandException(OlvanCommand command, const std::string& detail)
    : m_What(std::string(OlvanCommandToString(command)) + "Command" + " => " + detail) {}
