/*
 * Turns a status set into lines on the host connection and answers questions about it.
 * VCSStatusItemCmp orders the set, so items go out highest severity first: Command, then Error,
 * Warn, Info and OK.
 */
#include "Common/Status.h"

const char* VCSSeverityToString(VCSSeverity severity) {
    switch (severity) {
        case VCSSEV_OK: return "OK";
        case VCSSEV_Info: return "Info";
        case VCSSEV_Warn: return "Warn";
        case VCSSEV_Error: return "Error";
        case VCSSEV_Command: return "Command";
    }
    // Reached only for a value outside the enum, since the switch has no default.
    return "<UNKNOWN SEVERITY>";
}

// A substring test. An empty `text` matches any status that holds an item, and an empty status
// always gives false.
bool StatusContains(const VCSStatus& status, const std::string& text) {
    for (const VCSStatusItem& item : status)
        if (item.message.find(text) != std::string::npos) return true;
    return false;
}

void SendToConnection(Connection& conn, const VCSStatus& status, MessageArea area) {
    for (const VCSStatusItem& item : status) {
        switch (item.severity) {
            case VCSSEV_OK: conn.VerboseLine(item.message, area); break;
            case VCSSEV_Info: conn.InfoLine(item.message, area); break;
            case VCSSEV_Warn: conn.WarnLine(item.message, area); break;
            case VCSSEV_Error: conn.ErrorLine(item.message, area); break;
            case VCSSEV_Command: conn.Command(item.message, area); break;
            // An unknown severity ignores the requested area and always goes to MAPlugin.
            default: conn.ErrorLine("<Unknown errortype>: " + item.message, MAPlugin); break;
        }
    }
}

Connection& operator<<(Connection& conn, const VCSStatus& status) {
    SendToConnection(conn, status, MAGeneral);
    return conn;
}
