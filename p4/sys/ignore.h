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

#ifndef VARNEL_P4_SYS_IGNORE_H
#define VARNEL_P4_SYS_IGNORE_H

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

private:
    void Build(const StrPtr &path, const StrPtr &ignoreNames, const char *configName);
    void BuildIgnoreFiles(const StrPtr &ignoreNames);
    int ParseFile(const StrPtr &file, const char *dir, StrArray *list);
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
    std::vector<MapHalf *> compiled;  // the list's patterns, compiled once
};

#endif
