// What a command knows of the files the server must never reach: the
// tickets, trust and enviro files that the settings name.
//
// A server that moves their folder, or a local process that does between
// two calls, must not reach them by the new path; and no call of the
// command may undo what an earlier call learned.  So a lookup only adds:
//
// - every identity (device and inode) that a protected file, or a link
//   its setting passes through, has had in any lookup of the command is
//   refused by any path for the rest of it.  A descriptor (O_PATH) of each
//   is held, so that its inode number is never given to a new file while
//   the command runs, and the path the kernel reports for it tells at any
//   moment which folders hold it;
// - every folder that held a protected place (the file, or where the
//   setting leads when nothing stands there yet) is kept the same way,
//   with the name in it: that name in that folder is refused wherever the
//   folder has gone;
// - where a setting led by path (the folders followed, the last name as
//   written), also where no folder stands yet.
//
// The settings are looked up when a command begins, again in a call whose
// path ends in one of the protected names (the only calls in which what
// stands at the setting's path can matter beyond the identities already
// known), in a call after a link on a setting's way was pointed elsewhere
// (one readlink of each such link in a call that checks a path: only a
// link can give the place another last name), and when a setting changes.
// A path whose last name is none of them is otherwise compared with the
// known identities alone, with no system call.
//
// Everything is forgotten, and the descriptors closed, when no command is
// running any more.

#ifndef VARNEL_P4_CLIENT_CLIENTGUARD_H
#define VARNEL_P4_CLIENT_CLIENTGUARD_H

#include <string>
#include <vector>

#include "p4/support/strbuf.h"

struct stat;
class FileDir;

class ProtectedFiles {
public:
    // The settings: tickets, trust, enviro.
    static const int kSettings = 3;

    ProtectedFiles() = default;
    ~ProtectedFiles();
    ProtectedFiles(const ProtectedFiles &) = delete;
    ProtectedFiles &operator=(const ProtectedFiles &) = delete;

    // The values of the settings (null or empty: none), given before each
    // check; a value that differs from the one last looked up is looked up
    // again, and with `all` every setting not yet looked up in this call
    // is (a command begins, or a folder is about to move): within one call
    // nothing moves but by the call itself.
    void Settings(const StrPtr *values[kSettings], bool all = false);

    // A new call of the server (`call` counts them): lookups of the
    // settings are due again, when a path asks for them.
    void NewCall(unsigned call) { this->call = call; }

    // The path (absolute, in normal form) is a protected file: by its
    // identity (`pathStat`, the path's status followed through a link at
    // its last name; null when nothing stands there), by the folder the
    // walk beneath a root reached (`dir`, null without one), or by where
    // its folders lead.
    bool Refuses(const std::string &path, const struct stat *pathStat, const FileDir *dir);

    // A move from or onto `reached` (a path whose folders are followed,
    // its last name as written) would carry a protected place along or
    // replace it: the path is such a place, or a folder on the way to one,
    // where the held descriptors are now or a setting led.  Asked after
    // Settings with `all`.
    bool OnTheWay(const std::string &reached);

    // The identities refused by any path.
    std::vector<std::pair<unsigned long long, unsigned long long>> Identities() const;

    // No command runs any more: everything is forgotten.
    void Clear();

private:
    struct Held {
        unsigned long long dev;
        unsigned long long ino;
        int fd;            // O_PATH, or -1 past the limit
        std::string name;  // for a folder: the protected name in it
    };

    void LookUp(int which);
    // Adds a file, or a folder with the protected name in it, by its
    // descriptor (taken over: closed when already known), its status in
    // *st; false when it cannot be read.
    bool Hold(std::vector<Held> &to, int fd, const std::string &name, struct stat *st);
    static bool Has(const std::vector<Held> &in, unsigned long long dev, unsigned long long ino,
        const std::string *name);
    // The path the kernel reports for a held descriptor; empty when it
    // cannot tell or the file has no name any more.
    static std::string Where(const Held &h);

    StrBuf values[kSettings];
    unsigned lookedUp[kSettings] = {};   // the call of the last lookup; 0: never
    unsigned linksRead[kSettings] = {};  // the call in which its links were last read
    bool learned[kSettings] = {};
    // The links on each setting's way at its last lookup, and where each
    // pointed.
    struct Link {
        std::string place;
        std::string target;
    };
    std::vector<Link> links[kSettings];
    // A link of the setting points elsewhere than at its last lookup.
    bool Repointed(int which);
    unsigned call = 1;

    std::vector<Held> files;
    std::vector<Held> folders;
    std::vector<std::string> reached;
    std::vector<std::string> names;
};

// Where a path leads: its folders followed as the kernel would follow
// them (links, "." and ".." on the way, a link that leads nowhere yet
// too), the folders below the first one that does not exist taken as
// written, and the last name kept as written.  So two spellings of a file
// that is not there yet, in a folder that is not there yet, still compare
// equal.  Empty when it cannot be told (a loop of links, a folder that
// cannot be looked at, a file where a folder should be).
std::string ReachedPath(const std::string &path);

#endif
