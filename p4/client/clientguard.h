// What a command knows of the files the server must never reach: the
// tickets, trust and enviro files that the settings name, and the way to
// each of them.
//
// The way is every folder and link the kernel passes through from "/"
// (or the working directory) to what a setting names, and the file's own
// name in its folder, also where nothing stands yet.  It is kept as
// entries: a name in a folder, the folder known by its identity (device
// and inode) where it stands, or as a name in the folder above where it
// does not stand yet.  Each entry says what the way expects there: a
// folder, a link, or the file.  The server may act at no entry, by any
// path: it never reads, writes, replaces, removes, re-modes or moves
// what stands there, or puts anything there; below an entry only a
// folder may be made, and only where the way expects one (the way then
// passes through it).  A folder on the way that a delete empties stays.
// A move of a folder that holds an entry, wherever it has gone, is
// refused too.  Besides, every identity that a protected file has had is
// refused by any path (another name of it, or its folder moved).
//
// A lookup follows a setting as the kernel would, as far as the kernel
// would: at most 40 links in all, the 41st leads nowhere; a setting that
// ends in "." or ".." or names a folder names no file and protects
// nothing.  A lookup only adds: nothing is forgotten until no command
// runs.  An O_PATH descriptor of every folder on the way and of every
// protected file is held (up to a limit), so that while the command runs
// its inode number is never given to another file; one kept past the
// limit counts only while its place still shows it.
//
// The settings are looked up when a command begins, when a setting's
// value changes, when a reconcile scan starts, and in a call whose path
// holds one of the names that can only be learned by looking again: a
// setting's last name (also each link's target's), or the name of an
// entry that did not stand at a lookup (a folder the way expects and the
// server may make).  Each link at a setting's last name is read again
// once in a call that acts at a path, and the setting looked up again
// when one points elsewhere.  Every other check is made in memory, with
// the folder the walk beneath the client path reached (or, without a
// client path, the path's folder, opened only when the path's last name
// is the name of an entry, or when nothing stands at it and a name on it
// is one of an entry that did not stand).  No check reads /proc.
//
// Everything is forgotten, and the descriptors closed, when no command is
// running any more.

#ifndef VARNEL_P4_CLIENT_CLIENTGUARD_H
#define VARNEL_P4_CLIENT_CLIENTGUARD_H

#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "p4/support/strbuf.h"

struct stat;
class FileDir;

class ProtectedFiles {
public:
    // The settings: tickets, trust, enviro.
    static const int kSettings = 3;
    // Descriptors held at most.
    static const size_t kHeldMost = 256;

    ProtectedFiles() = default;
    ~ProtectedFiles();
    ProtectedFiles(const ProtectedFiles &) = delete;
    ProtectedFiles &operator=(const ProtectedFiles &) = delete;

    // The values of the settings (null or empty: none), given before each
    // check; a value that differs from the one last looked up is looked up
    // again, and with `all` every setting not yet looked up in this call
    // is (a command begins, a scan starts).
    void Settings(const StrPtr *values[kSettings], bool all = false);

    // A new call of the server (`call` counts them): lookups of the
    // settings are due again, when a path asks for them.
    void NewCall(unsigned call) { this->call = call; }

    // Where a server action takes place.
    struct Target {
        // The path, absolute and in normal form.
        const std::string *path;
        // Its status, followed through a link at its last name; null when
        // nothing stands there.
        const struct stat *st;
        // Its last name is a link (which no service follows: replacing,
        // removing or moving it leaves what it leads to alone).
        bool link;
        // Beneath a client path: the deepest folder the walk reached (the
        // path's own folder when it stands), null when not even the root
        // could be; and the names from it to the target ("/"-separated,
        // the target's own last).  Null without a client path.
        const FileDir *dir;
        const char *rest;
        // The call acts at the path now (a transfer's open only prepares:
        // its commit is checked again).
        bool acts;
        // The call only lists the folder at the path (a scan): a folder
        // on the way may be listed.
        bool lists;
    };

    // The server may not act at the target.
    bool Refuses(const Target &t);

    // Moving the folder (`dev`, `ino`) would carry a protected file or an
    // entry of the way along.
    bool Carries(unsigned long long dev, unsigned long long ino);

    // Removing the folder `name` in the folder `at` (a descriptor; or
    // AT_FDCWD with `name` the folder's whole path) would take an entry
    // of the way away.  `st` is the folder's status when known.
    bool Keeps(int at, const char *name, const struct stat *st);

    // The identities of the protected files.
    std::vector<std::pair<unsigned long long, unsigned long long>> Identities() const;

    // No command runs any more: everything is forgotten.
    void Clear();

private:
    // What the way expects at an entry.
    enum Kind { FOLDER, LINK, PLACE };

    typedef std::pair<unsigned long long, unsigned long long> Ident;
    struct IdentHash {
        size_t operator()(const Ident &i) const { return (size_t)(i.second * 1000003u ^ i.first); }
    };

    // A folder on the way: one that stood (its identity and descriptor),
    // or one the way expects where nothing stood.
    struct Node {
        bool pending;
        unsigned long long dev, ino;
        int fd;            // O_PATH; -1 past the limit, or pending
        std::string path;  // where the lookup found it
    };
    struct Entry {
        bool passable;  // only a folder was ever expected here
        int child;      // the pending folder below a folder entry, or -1
    };
    // A protected file that stood.
    struct File {
        unsigned long long dev, ino;
        int fd;
        std::string path;
    };
    // A link at a setting's last name, and where it pointed.
    struct Link {
        int node;
        std::string name;
        std::string target;
    };

    struct Found;
    void LookUp(int which);
    // Follows a setting's value as the kernel would, into `f`.
    static void Follow(const std::string &place, Found &f);
    // Adds what a lookup of setting `which` found.
    void Learn(Found &f, int which);
    // The node of a folder that stands, when it is one on the way (one
    // kept without a descriptor only while its path still shows it); -1.
    int NodeOf(unsigned long long dev, unsigned long long ino);
    bool IsProtectedFile(unsigned long long dev, unsigned long long ino);
    // The names `rest` lead from the folder node `from` to an entry (a
    // folder on the way only counts when not `lists`), or below one where
    // the way expects no folder.
    bool OnTheWay(int from, const char *rest, bool lists);
    // Without a client path: the same from the path's folder (`whole`:
    // from the deepest folder of the path that stands).
    bool OnTheWayByPath(const std::string &path, bool whole, bool lists);
    // A link of the setting points elsewhere than at its last lookup.
    bool Repointed(int which);
    // Lookups asked for by a name of the path.
    void LookUpFor(const char *names, size_t len);
    // A descriptor to hold; closed and -1 once the limit is reached.
    int Held(int fd);

    StrBuf values[kSettings];
    unsigned lookedUp[kSettings] = {};   // the call of the last lookup; 0: never
    unsigned linksRead[kSettings] = {};  // the call in which its links were last read
    bool learned[kSettings] = {};
    std::vector<Link> links[kSettings];
    unsigned call = 1;
    size_t held = 0;

    std::vector<Node> nodes;
    std::unordered_map<Ident, int, IdentHash> byIdentity;
    std::map<std::pair<int, std::string>, Entry> entries;
    std::vector<File> files;
    // The name of every entry; the names that ask for a lookup (the
    // settings' last names and the names of entries that did not stand);
    // the names of entries that did not stand.
    std::unordered_set<std::string> wayNames, lookupNames, pendingNames;
};

#endif
