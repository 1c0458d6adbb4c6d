// Parsers of the server's texts about changelists and pending merges: the
// lines of "changes", the change form of "change -o", the file lines of
// "describe" and the lines of "resolve -o -n".  All of them are outside
// input: every position is checked before it is used.
#pragma once

#include <string>

#include "Common/Changes.h"

// One line of "changes": "Change", a blank, the number, a blank, the rest.
// The revision is only ever a number.  `descriptionWithBlank` keeps the
// blank in front of the rest (the short listing) or drops it (the long
// listing of incoming changes).  False with `warning` set otherwise.
bool ParseChangeLine(const std::string& line, bool descriptionWithBlank, Changelist& item,
                     std::string& warning);

// The description field of a change form: every line after "Description:"
// up to "Files:", "Jobs:" or the end, one leading tab removed, each followed
// by a newline.  Lines of any length and any number are taken whole.  The
// placeholder of a changelist without description gives "".
std::string FormDescription(const std::string& form);

// A file line of "describe": "//<depot path>#<revision> <action>".  False
// for anything else (the header, "Affected files ...").
bool ParseDescribeFileLine(const std::string& line, std::string& depotPath, std::string& action);

// A line of "resolve -o -n": "<local path> - merging <depot path>#<rev>"
// followed by a 12-character separator and "<depot path>#<rev>" of the base
// (a mergeable file), or "<local path> - vs <depot path>#<rev>" (no base).
// `base` is empty for the second form.  Backslashes of the local path
// become "/".  False when the line has neither form.
bool ParseMergeLine(const std::string& line, std::string& local, std::string& conflict,
                    std::string& base);
bool ParseVsLine(const std::string& line, std::string& local, std::string& conflict);

// The error text for a revision from the host that is neither "-1" nor a
// changelist number.
std::string InvalidChangelistMessage(const ChangelistRevision& revision);

// "<depot path>#<rev>" as a file argument: the path's wildcards escaped,
// the revision kept.  Empty when the text does not end in "#<digits>".
std::string DepotRevisionArgument(const std::string& pathAndRevision);
