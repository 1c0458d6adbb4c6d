// A changelist as the host sees it, and its line forms.
#pragma once

#include <string>

#include "Common/Connection.h"

// A changelist number as text.
typedef std::string ChangelistRevision;

extern const ChangelistRevision kDefaultListRevision;  // "-1", the default changelist
extern const ChangelistRevision kNewListRevision;      // "-2", a new changelist

class Changelist {
  public:
    Changelist() {}

    const ChangelistRevision& GetRevision() const { return m_Revision; }
    void SetRevision(const ChangelistRevision& revision) { m_Revision = revision; }
    const std::string& GetDescription() const { return m_Description; }
    void SetDescription(const std::string& description) { m_Description = description; }
    const std::string& GetTimestamp() const { return m_Timestamp; }
    void SetTimestamp(const std::string& timestamp) { m_Timestamp = timestamp; }
    const std::string& GetCommitter() const { return m_Committer; }
    void SetCommitter(const std::string& committer) { m_Committer = committer; }

  private:
    ChangelistRevision m_Revision;
    std::string m_Description;
    std::string m_Timestamp;
    std::string m_Committer;
};

// Two data lines in area 1: the revision, then the description.
Connection& operator<<(Connection& conn, const Changelist& changelist);
// Two lines: the revision, then the description.
Connection& operator>>(Connection& conn, Changelist& changelist);
