/*
 * Writes a changelist to the host as two data lines, revision then description, and reads it back
 * in that same order; timestamp and committer are left untouched.
 */
#include "Common/Changes.h"

const ChangelistRevision kDefaultListRevision = "-1";
const ChangelistRevision kNewListRevision = "-2";

Connection& operator<<(Connection& conn, const Changelist& changelist) {
    conn.DataLine(changelist.GetRevision(), MAGeneral);
    conn.DataLine(changelist.GetDescription(), MAGeneral);
    return conn;
}

Connection& operator>>(Connection& conn, Changelist& changelist) {
    std::string line;
    conn.ReadLine(line);
    changelist.SetRevision(line);
    conn.ReadLine(line);
    changelist.SetDescription(line);
    return conn;
}
