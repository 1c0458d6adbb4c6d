// Ignore rules: which local files and directories are left out of adds and
// reconciles.
//
// The rules come from ignore files named by the caller's P4IGNORE value:
// a name without '/' is looked for in the path's directory and every
// directory above it, a name with '/' is read from that one place.  Each
// line becomes view-map patterns; a path is tested against the rules in
// order of precedence and the first rule that matches decides.  Two
// defaults always apply: ".p4root" and the config file (P4CONFIG) are
// ignored.  Settings are not read here: the caller passes P4IGNORE ("unset"
// when it is not set) and P4CONFIG (or null).
//
// The server can put links and files into the workspace, so an ignore file
// there is read only when it is a regular file of its own, never through a
// link at its last step; only one that is known to lie outside the
// workspace (an absolute path beside no root given to SetRoots) may be a
// link.  Every ignore file must be a regular file, and one larger than
// kMaxFileSize is refused.  What is skipped or refused contributes no
// rules and is reported once on the error log, naming the file.

#ifndef VARNEL_P4_SYS_IGNORE_H
#define VARNEL_P4_SYS_IGNORE_H

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "p4/support/strarray.h"
#include "p4/support/vararray.h"

class MapHalf;

// The rules of one ignore file: "#FILE <path>" and its entries.
class IgnoreItem {
public:
    IgnoreItem() : ignoreList(new StrArray) {}
    IgnoreItem(const IgnoreItem &) = delete;
    ~IgnoreItem() { delete ignoreList; }

    StrBuf ignoreFile;
    StrArray *ignoreList;
};

// Every ignore file looked for so far, by path (compared by the case rule).
class IgnoreTable : public VarArray {
public:
    IgnoreTable() : indexedCase(-1) {}
    ~IgnoreTable();

    IgnoreItem *GetItem(const StrPtr &file);
    // The existing item, or a new one with an empty list.
    IgnoreItem *PutItem(const StrPtr &file);

private:
    struct Less {
        bool operator()(const std::string &a, const std::string &b) const
        {
            return StrPtr::SCompare(a.c_str(), b.c_str()) < 0;
        }
    };
    std::map<std::string, IgnoreItem *, Less> index;
    int indexedCase;
};

class Ignore {
public:
    Ignore();
    Ignore(const Ignore &) = delete;
    Ignore &operator=(const Ignore &) = delete;
    ~Ignore();

    int Reject(const StrPtr &path, const StrPtr &ignoreNames, const char *configName = nullptr,
        StrBuf *line = nullptr);
    int RejectDir(const StrPtr &path, const StrPtr &ignoreNames, const char *configName = nullptr,
        StrBuf *line = nullptr);
    int List(const StrPtr &path, const StrPtr &ignoreNames, const char *configName, StrArray *out);
    int GetIgnoreFiles(const StrPtr &ignoreNames, int absolute, int relative, StrArray &out);

    // Where the workspace's roots come from (";"-separated, as the client
    // path setting): asked each time an ignore file is read.  Without
    // roots every ignore file counts as inside the workspace.
    void SetRoots(std::function<StrBuf()> roots) { workspaceRoots = std::move(roots); }

    // The size beyond which an ignore file is refused.
    static const long long kMaxFileSize = 4 << 20;

private:
    void Build(const StrPtr &path, const StrPtr &ignoreNames, const char *configName);
    void BuildIgnoreFiles(const StrPtr &ignoreNames);
    int ParseFile(const StrPtr &file, const char *dir, StrArray *list);
    bool OutsideWorkspace(const StrPtr &file);
    void Insert(StrArray *list, const char *line, const char *dir, int lineno);
    void InsertDefaults(StrArray *list, const char *configName);
    int RejectCheck(const StrPtr &path, int isDir, StrBuf *line);
    void SetList(StrArray *list);
    IgnoreItem *ReadItem(const StrPtr &file, const char *dir, bool *fresh);

    IgnoreTable *ignoreTable;
    StrArray *ignoreList;
    StrBuf dirDepth;
    StrBuf foundDepth;
    StrArray *ignoreFiles;
    StrBuf ignoreStr;
    StrBuf builtNames;   // the P4IGNORE and P4CONFIG values of the list
    StrBuf builtConfig;  // in force, so that other values rebuild it
    bool haveFiles;
    std::function<StrBuf()> workspaceRoots;
    std::vector<MapHalf *> compiled;  // the list's patterns, compiled once
};

#endif
