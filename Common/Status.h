// The set of status messages that ends most replies to the host.
#pragma once

#include <set>
#include <string>

#include "Common/Connection.h"

enum VCSSeverity {
    VCSSEV_OK = 0,
    VCSSEV_Info = 1,
    VCSSEV_Warn = 2,
    VCSSEV_Error = 3,
    VCSSEV_Command = 4
};

struct VCSStatusItem {
    VCSStatusItem(VCSSeverity s, const std::string& m) : severity(s), message(m) {}
    VCSSeverity severity;
    std::string message;
};

// Higher severity first; equal severities by message, byte by byte.  Two
// items equal in both are one item.
struct VCSStatusItemCmp {
    bool operator()(const VCSStatusItem& a, const VCSStatusItem& b) const {
        if (a.severity != b.severity) return a.severity > b.severity;
        return a.message < b.message;
    }
};

typedef std::set<VCSStatusItem, VCSStatusItemCmp> VCSStatus;

// "OK", "Info", "Warn", "Error", "Command"; "<UNKNOWN SEVERITY>" otherwise.
const char* VCSSeverityToString(VCSSeverity severity);

// True when the message of any item contains `text`.
bool StatusContains(const VCSStatus& status, const std::string& text);

// Writes every item in set order: OK as a verbose line, Info as an info
// line, Warn as a warning line, Error as an error line, Command as a command
// line to the host, all in `area`; an item of any other severity becomes an
// error line in MAPlugin reading "<Unknown errortype>: " and the message.
void SendToConnection(Connection& conn, const VCSStatus& status, MessageArea area);

// SendToConnection in MAGeneral.
Connection& operator<<(Connection& conn, const VCSStatus& status);
