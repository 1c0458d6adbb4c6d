// Enviro: the value of a named setting, from the best source that has it.
//
// Sources, best first: the program's own updates (Update), config files
// (the file named by P4CONFIG in the working directory and every directory
// above it), the process environment, and the enviro file (P4ENVIRO, else
// $HOME/.p4enviro).  Set writes a setting into the enviro file.  Every line
// read from a config or enviro file is also handed to the tunables
// (P4Debug::SetLevel).  In values, "$home" stands for the home directory
// and "$configdir" for the directory of the config file.
//
// docs/settings.md describes the road of a value and the invariants.

#ifndef VARNEL_P4_SYS_ENVIRO_H
#define VARNEL_P4_SYS_ENVIRO_H

#include "p4/support/strbuf.h"

class Error;
class FileSys;
class StrArray;
class EnviroTable;
struct EnviroItem;

class Enviro {
public:
    // The source of a value; a lower number is a better source.
    enum ItemType {
        UPDATE = 0,  // set by the program through Update
        CONFIG = 1,  // a config file
        SVC = 2,     // a service's registry settings (none on this platform)
        ENV = 3,     // the process environment
        ENVIRO = 4,  // the enviro file
        USER = 5,    // the user's registry settings (none on this platform)
        SYS = 6,     // the system's registry settings (none on this platform)
        UNSET = 7,   // looked for and found nowhere
        NEW = 8      // just created, not looked for yet
    };

    Enviro();
    ~Enviro();
    Enviro(const Enviro &) = delete;
    Enviro &operator=(const Enviro &) = delete;

    // Lookups.  Each reads the enviro file on first use.

    // The resolved item for the name, created when missing.
    EnviroItem *GetItem(const char *name);
    // The value, or null when unset or empty.
    char *Get(const char *name);
    ItemType GetType(const char *name);
    // 1 when the value came from a registry source (never here).
    int FromRegistry(const char *name);
    // HOME without one trailing separator; 1 when not empty.  `home` is
    // left as it was when HOME is unset.
    int GetHome(StrBuf &home);
    // 1 for one of the known setting names or "P4_..._CHARSET".
    int IsKnown(const char *name);
    int HasVariable(int i);
    void GetVarName(int i, StrBuf &out);
    void GetVarValue(int i, StrBuf &out);

    // "name=value" and, unless quiet, its source; empty for an unset,
    // updated or new item.
    void Format(const char *name, StrBuf *out, int quiet = 0);
    // Format, written with a newline to standard error (standard output
    // belongs to the host protocol).
    void Print(const char *name, int quiet = 0);
    void List(int quiet = 0);
    int FormatVariable(int i, StrBuf *out);

    // Changes.

    // The value, above every file and the environment, in memory only.
    void Update(const char *name, const char *value);
    // Writes the setting into the enviro file (an empty or null value
    // removes it).  P4PASSWD, in any letter case, is never written.  An
    // enviro file that is a symbolic link has the file the link leads to
    // written; the link stays a link.
    void Set(const char *name, const char *value, Error *e);
    // The config walk from `cwd` upward.
    void Config(const StrPtr &cwd);
    void LoadConfig(const StrPtr &cwd, int checkSyntax = 0);
    void LoadEnviro(int checkSyntax);
    void ReadConfig(FileSys *file, Error *e, int checkSyntax, ItemType source);
    // Drops every value; the next lookup starts afresh.
    void Reload();
    // Switches enviro files; null returns to the default.
    void SetEnviroFile(const char *path);
    const StrPtr *GetEnviroFile();
    // The farthest config file of the last walk, or "noconfig".
    const StrPtr &GetConfig();
    // Every config file of the last walk, nearest first.
    const StrArray *GetConfigs();

    int BeServer(const StrPtr *name = nullptr, int checkName = 0);
    static const StrPtr *GetCachedServerName();
    void OsServer() {}
    void SetCharSet(int) {}
    int GetCharSet() { return 0; }
    const StrPtr *ServiceName() { return serviceName.Length() ? &serviceName : nullptr; }

    // The process-wide service name; while set, no enviro file is used.
    static const StrPtr *sServiceNameStrP;

private:
    void Setup();
    // The path of the enviro file, worked out on first use; false when
    // there is none.
    bool EnviroPath(StrBuf &path);
    // Replaces "$configdir" by the recorded config file's directory.
    void ExpandConfigDir(StrBuf &value);
    // Rewrites the enviro file; true when a line was written or dropped.
    bool WriteEnviro(const StrPtr &path, const char *name, const char *value, Error *e);

    EnviroTable *symbolTab;
    StrBuf configFile;  // the config file recorded by the last walk
    int configFound;    // configFile names a file the walk found
    StrArray *configFiles;
    StrBuf enviroFile;  // empty: worked out again at the next use
    int enviroFileSet;  // set by SetEnviroFile (not the default)
    StrBuf serviceName;
};

// One setting.
struct EnviroItem {
    StrBuf var;
    StrBuf value;  // empty means unset for Get
    Enviro::ItemType type;
    StrBuf origin;  // the file the value came from
    int checked;    // resolved and "$home"-expanded
};

// The settings in creation order; names compare by the process-wide case
// rule.
class EnviroTable {
public:
    EnviroTable();
    ~EnviroTable();
    EnviroTable(const EnviroTable &) = delete;
    EnviroTable &operator=(const EnviroTable &) = delete;

    EnviroItem *GetItem(const StrPtr &var);
    EnviroItem *PutItem(const StrPtr &var);
    // Deletes every item of source t or worse.
    void RemoveType(Enviro::ItemType t);

private:
    class VarArray *items;
};

// The process-wide settings store.
extern Enviro enviro;

#endif
