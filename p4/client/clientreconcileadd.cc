// The reconcile scans for files the server does not know: the full scan,
// the summary scan, and the service that runs them.
//
// Confinement: the directory the server names must pass ClientSvc's path
// check.  Below it, every directory is opened relative to the descriptor
// of its parent with O_NOFOLLOW and must be the directory (device and
// inode) its parent's listing showed, so a link swapped in during the
// scan is never followed; a directory reached through a symbolic link is
// reported as a link, not entered.  File contents are read through
// descriptors opened the same way.  The tickets, trust and enviro files
// are never reported.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "p4/client/client.h"
#include "p4/client/clientreconcile.h"
#include "p4/client/clientservice.h"
#include "p4/client/clientuser.h"
#include "p4/dbsupp/mapapi.h"
#include "p4/dbsupp/maptable.h"
#include "p4/i18n/charcvt.h"
#include "p4/i18n/transdict.h"
#include "p4/msgs/msgclient.h"
#include "p4/msgs/p4tag.h"
#include "p4/support/error.h"
#include "p4/support/md5.h"
#include "p4/support/strarray.h"
#include "p4/sys/enviro.h"
#include "p4/sys/filesys.h"
#include "p4/sys/ignore.h"
#include "p4/sys/pathsys.h"

namespace {

const StrRef skipAdd("skipAdd");

// Variables of the add scan.
const char vTraverse[] = "traverse";
const char vSummary[] = "summary";
const char vSkipIgnore[] = "skipIgnore";
const char vSkipCurrent[] = "skipCurrent";
const char vSendDigest[] = "sendDigest";
const char vMapTable[] = "mapTable";
const char vDepotFiles[] = "depotFiles";
const char vDepotDirs[] = "depotDirs";

// The summary scan recurses; deeper than this it reports and stops (a
// path this deep is longer than the system lets a program open anyway).
const int maxShortDepth = 2048;

// Directories deeper than this in the full walk give up their open
// descriptor while a subdirectory is walked, and are opened again (and
// checked to be the same directory) afterwards.
const size_t keptDescriptors = 64;

// The record the kernel's directory read fills.
struct Dirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

enum Kind { kFile, kDir, kLinkDir };

// One name of a listing.
struct Entry {
    std::string name;
    Kind kind;
    bool link;
    dev_t dev;  // directories: what opening the name must find
    ino_t ino;
};

// Name order in a listing: exact, or with ASCII case folded when the
// process compares paths without case.
bool NameLess(const std::string &a, const std::string &b)
{
    return StrPtr::CaseFolding() ? StrPtr::CCompare(a.c_str(), b.c_str()) < 0 : a < b;
}

// The process-wide case rule set to the server's while it lives.
class ServerCase {
public:
    explicit ServerCase(int nocase) : saved(StrPtr::caseUse), savedSet(StrPtr::foldingSet)
    {
        StrPtr::SetCaseFolding(nocase ? StrPtr::ST_WINDOWS : StrPtr::ST_UNIX);
    }
    ~ServerCase()
    {
        StrPtr::caseUse = saved;
        StrPtr::foldingSet = savedSet;
    }

private:
    StrPtr::CaseUse saved;
    bool savedSet;
};

void Join(StrBuf &out, const StrPtr &dir, const char *name)
{
    out.Set(dir);
    if (!out.Length() || out.Text()[out.Length() - 1] != '/') out.Append("/");
    out.Append(name);
}

// What every scan shares: the rules, the map, the file-name converter and
// the files never to report.
class Scan {
public:
    Scan(Client *client, int noIgnore, MapApi *map, const char *config)
        : client(client), noIgnore(noIgnore), map(map), config(config), toServer(nullptr)
    {
        if (TransDict *t = dynamic_cast<TransDict *>(client->transfname)) toServer = t->ToCvt();
        ignoreNames.Set(client->GetIgnoreFile());
        // Every file the command knows as protected, and what stands at
        // the settings' paths now.
        client->ProtectedSettings(true);
        for (const auto &id : client->protectedFiles.Identities())
            guarded.emplace_back(static_cast<dev_t>(id.first), static_cast<ino_t>(id.second));
    }

    bool Ignored(const StrPtr &path, bool dir)
    {
        Ignore *rules = client->GetIgnore();
        if (noIgnore || !rules) return false;
        return dir ? rules->RejectDir(path, ignoreNames, config)
                   : rules->Reject(path, ignoreNames, config);
    }

    // The view takes the path (in the server's form), under the server's
    // case rule.
    bool Mapped(const StrPtr &server)
    {
        if (!map) return false;
        // A line takes the path exactly when a translation from left to
        // right would succeed; the translated text itself is not needed.
        ServerCase rule(client->protocolNocase);
        map->Disambiguate();
        return map->Table()->Check(LHS, server) != nullptr;
    }

    // The path in the server's character set; unchanged when names are
    // not translated or the conversion fails.  `out` is set only when it
    // differs: the answer is `out` or `local`.
    const StrPtr &Server(const StrPtr &local, StrBuf &out)
    {
        if (!toServer) return local;
        ServerForm(local, out);
        return out;
    }
    void ServerForm(const StrPtr &local, StrBuf &out)
    {
        if (toServer) {
            toServer->ResetErr();
            int len = 0;
            const char *s = toServer->FastCvt(local.Text(), local.Length(), &len);
            if (s && !toServer->LastErr()) {
                out.Set(s, len);
                return;
            }
        }
        out.Set(local);
    }

    bool IsGuarded(int dirfd, const char *name, ino_t ino)
    {
        for (const auto &g : guarded) {
            struct stat st;
            if (g.second == ino && fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                st.st_dev == g.first)
                return true;
        }
        return false;
    }

    // The names in the directory open on fd, classified and sorted;
    // false when it cannot be read.  The directory is read straight from
    // the descriptor, which keeps its position untouched for nobody else.
    bool List(int fd, std::vector<Entry> &out)
    {
        if (lseek(fd, 0, SEEK_SET) < 0) return false;
        alignas(8) static char buf[32 * 1024];
        for (;;) {
            long n = syscall(SYS_getdents64, fd, buf, sizeof(buf));
            if (n < 0) return false;
            if (n == 0) break;
            for (long off = 0; off < n;) {
                const Dirent64 *de = reinterpret_cast<const Dirent64 *>(buf + off);
                off += de->d_reclen;
                const char *name = de->d_name;
                if (name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2]))) continue;
                Entry en{ name, kFile, false, 0, 0 };
                if (Classify(fd, de->d_type, de->d_ino, en)) out.push_back(std::move(en));
            }
        }
        std::sort(out.begin(), out.end(),
            [](const Entry &a, const Entry &b) { return NameLess(a.name, b.name); });
        return true;
    }

    // Fills in the kind of one name; false when it is not reported at all
    // (devices, FIFOs, sockets, the guarded files, names gone meanwhile).
    bool Classify(int fd, unsigned char t, ino_t ino, Entry &en)
    {
        const char *n = en.name.c_str();
        struct stat st;
        if (t == DT_UNKNOWN) {
            if (fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
            t = S_ISREG(st.st_mode)   ? DT_REG
                : S_ISDIR(st.st_mode) ? DT_DIR
                : S_ISLNK(st.st_mode) ? DT_LNK
                                      : DT_UNKNOWN;
        }
        if (t == DT_REG) return !IsGuarded(fd, n, ino);
        if (t == DT_DIR) {
            if (fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) return false;
            en.kind = kDir;
            en.dev = st.st_dev;
            en.ino = st.st_ino;
            return true;
        }
        if (t == DT_LNK) {
            en.link = true;
            if (fstatat(fd, n, &st, 0) == 0 && S_ISDIR(st.st_mode)) en.kind = kLinkDir;
            return true;
        }
        return false;
    }

    // Opens `name` in the directory on `parent` (or the path itself when
    // parent is AT_FDCWD) as a directory, never through a link, and checks
    // it is the one the listing showed (when `expect` is given).
    static int OpenDir(int parent, const char *name, const Entry *expect)
    {
        int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 || !expect) return fd;
        struct stat st;
        if (fstat(fd, &st) != 0 || st.st_dev != expect->dev || st.st_ino != expect->ino) {
            close(fd);
            errno = ESTALE;
            return -1;
        }
        return fd;
    }

    void ListFailed(const StrPtr &path, const char *op)
    {
        Error e;
        e.Sys(op, path);
        client->OutputError(&e);
    }

    Client *client;
    int noIgnore;
    MapApi *map;
    const char *config;
    CharSetCvt *toServer;
    // Where the start of the scan is named: the folder descriptor the
    // confinement walked to and the name in it (AT_FDCWD and the path
    // without a client path).
    int startAt = AT_FDCWD;
    const char *startName = nullptr;

private:
    StrBuf ignoreNames;

    std::vector<std::pair<dev_t, ino_t>> guarded;
};

// The digest of a regular file named in the directory on `dirfd`, read
// through a descriptor that refuses links and does not wait on a FIFO;
// empty when it cannot be read.
void FileDigest(int dirfd, const char *name, StrBuf &out)
{
    out.Clear();
    int fd = openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return;
    }
    MD5 md5;
    static char buf[64 * 1024];
    ssize_t n;
    while ((n = read(fd, buf, sizeof(buf))) > 0) md5.Update(buf, static_cast<size_t>(n));
    close(fd);
    if (n == 0) md5.Final(out);
}

// The digest of a symbolic link named in the directory on `dirfd`: of
// its target text and a newline, as the link file class reads it.
void LinkDigest(int dirfd, const char *name, StrBuf &out)
{
    out.Clear();
    char target[PATH_MAX + 1];
    ssize_t n = readlinkat(dirfd, name, target, PATH_MAX);
    if (n < 0) return;
    target[n++] = '\n';
    MD5 md5;
    md5.Update(target, static_cast<size_t>(n));
    md5.Final(out);
}

// Where the full scan puts what it finds.
struct Found {
    StrArray *files;
    StrArray *sizes;
    StrArray *digests;

    void Add(int dirfd, const Entry &en, const StrPtr &server)
    {
        files->Put()->Set(server);
        if (sizes) {
            struct stat st;
            long long size = 0;
            if (fstatat(dirfd, en.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) size = st.st_size;
            sizes->Put()->Set(StrNum(size));
        }
        if (digests) {
            StrBuf d;
            if (en.link)
                LinkDigest(dirfd, en.name.c_str(), d);
            else
                FileDigest(dirfd, en.name.c_str(), d);
            digests->Put()->Set(d);
        }
    }
};

// The numbered values name0, name1, ... of the received call, in order,
// read in one pass over its variables (a lookup by name searches them
// all, which would make a long list cost its square); the list ends at the
// first missing number, and the first of two equal names counts.
std::vector<StrRef> Numbered(Client *client, const char *name)
{
    size_t n = strlen(name);
    std::unordered_map<size_t, StrRef> byIndex;
    StrRef var, val;
    for (int i = 0; client->GetVar(i, var, val); ++i) {
        const char *p = var.Text() + n, *end = var.Text() + var.Length();
        if (var.Length() <= n || memcmp(var.Text(), name, n) || (*p == '0' && end - p > 1) ||
            end - p > 9)
            continue;
        size_t index = 0;
        for (; p < end && *p >= '0' && *p <= '9'; ++p)
            index = index * 10 + static_cast<size_t>(*p - '0');
        if (p == end) byIndex.emplace(index, val);
    }
    std::vector<StrRef> out;
    for (auto it = byIndex.find(0); it != byIndex.end(); it = byIndex.find(out.size()))
        out.push_back(it->second);
    return out;
}

// The path is in the sorted list (by the list's own order).
bool Listed(StrArray *list, const StrPtr &path, int &index)
{
    if (!list) return false;
    index = list->Search(path);
    return index < list->Count() && *list->Get(index) == path;
}

// One directory of the full scan's walk.
struct Frame {
    StrBuf path;
    Entry self;
    std::vector<Entry> entries;
    size_t next = 0;
    int fd = -1;
};

// The scan's start: a path the client's confinement lets through, where
// it is named (in the folder descriptor the check walked to beneath a
// root, so a folder on the way swapped for a link since is never
// followed), and what is there (lstat bits).
struct Start {
    StrBuf path;
    struct stat st;
    std::unique_ptr<FileSys> file;  // holds the folder's descriptor
    int at = AT_FDCWD;
    const char *name = nullptr;
};

// 1 when the start is there, 0 when not, -1 when it is refused.
int StartStat(Client *client, const char *dir, Start &s)
{
    s.path.Set(dir);
    while (s.path.Length() > 1 && s.path.Text()[s.path.Length() - 1] == '/')
        s.path.SetLength(s.path.Length() - 1), s.path.Terminate();
    s.file.reset(FileSys::Create(FST_BINARY));
    s.file->Set(s.path);
    if (ClientSvc::CheckPath(client, s.path, s.file.get(), ClientSvc::LISTS)) {
        Error e;
        e.Set(MsgClient::NotUnderPath) << s.path << client->GetClientPath();
        client->OutputError(&e);
        return -1;
    }
    if (!s.file->At(&s.at, &s.name)) return 0;
    return fstatat(s.at, s.name, &s.st, AT_SYMLINK_NOFOLLOW) == 0 ? 1 : 0;
}

}  // namespace

void clientTraverseDirs(Client *client, const char *dir, int traverse, int noIgnore, int getDigests,
    MapApi *map, StrArray *files, StrArray *sizes, StrArray *digests, int &hasIndex,
    StrArray *hasList, const char *config, Error *)
{
    Start start;
    int there = StartStat(client, dir, start);
    if (there <= 0) return;
    const StrBuf &root = start.path;
    const struct stat &st = start.st;
    Scan scan(client, noIgnore, map, config);
    Found found{ files, sizes, getDigests ? digests : nullptr };
    StrBuf server;

    if (!S_ISDIR(st.st_mode)) {
        // The named path itself: a file or a link (to anything).
        if ((S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) && !scan.Ignored(root, false)) {
            Entry en{ start.name, kFile, S_ISLNK(st.st_mode), 0, 0 };
            scan.ServerForm(root, server);
            found.Add(start.at, en, server);
        }
        return;
    }
    if (scan.Ignored(root, true)) return;

    std::vector<Frame> stack(1);
    stack[0].path.Set(root);
    stack[0].fd = Scan::OpenDir(start.at, start.name, nullptr);
    struct stat rs;
    if (stack[0].fd < 0 || fstat(stack[0].fd, &rs) != 0 ||
        !scan.List(stack[0].fd, stack[0].entries)) {
        scan.ListFailed(root, "opendir");
        if (stack[0].fd >= 0) close(stack[0].fd);
        return;
    }
    stack[0].self = Entry{ "", kDir, false, rs.st_dev, rs.st_ino };

    StrBuf path;
    while (!stack.empty()) {
        Frame &f = stack.back();
        if (f.next == f.entries.size()) {
            if (f.fd >= 0) close(f.fd);
            stack.pop_back();
            continue;
        }
        if (f.fd < 0) {
            // Back from a subdirectory: the same directory, or nothing.
            f.fd = Scan::OpenDir(AT_FDCWD, f.path.Text(), &f.self);
            if (f.fd < 0) {
                scan.ListFailed(f.path, "opendir");
                stack.pop_back();
                continue;
            }
        }
        const Entry &en = f.entries[f.next++];
        Join(path, f.path, en.name.c_str());
        if (Listed(hasList, path, hasIndex)) continue;

        if (en.kind == kDir) {
            if (!traverse || scan.Ignored(path, true)) continue;
            Frame child;
            child.path.Set(path);
            child.self = en;
            child.fd = Scan::OpenDir(f.fd, en.name.c_str(), &en);
            if (child.fd < 0 || !scan.List(child.fd, child.entries)) {
                scan.ListFailed(path, "opendir");
                if (child.fd >= 0) close(child.fd);
                continue;
            }
            if (stack.size() >= keptDescriptors) {
                close(f.fd);
                f.fd = -1;
            }
            stack.push_back(std::move(child));
            continue;
        }

        const StrPtr &name = scan.Server(path, server);
        if (en.kind == kLinkDir) {
            StrBuf slashed(name);
            slashed.Append("/");
            if (!scan.Mapped(slashed) || scan.Ignored(path, false)) continue;
        } else if (!scan.Mapped(name) || scan.Ignored(path, false)) {
            continue;
        }
        found.Add(f.fd, en, name);
    }
}

int SendDir(PathSys *fileName, StrPtr *cwd, StrArray *dirs, int &idx, int skip)
{
    if (skip) {
        fileName->Set(*cwd);
        fileName->Append("/...");
        return 1;
    }
    fileName->ToParent();
    if (*fileName == *cwd) return 0;
    while (dirs && idx < dirs->Count()) {
        const StrBuf *d = dirs->Get(idx++);
        bool under = fileName->Length() >= d->Length() &&
                     !strncmp(fileName->Text(), d->Text(), d->Length()) &&
                     (fileName->Length() == d->Length() || fileName->Text()[d->Length()] == '/');
        if (under) {
            fileName->Set(*d);
            fileName->Append("/...");
            return 1;
        }
    }
    return 0;
}

namespace {

// The summary scan of one directory; `depth` counts the recursion.
// `self` is what the parent's listing showed for `dir` (null at the top).
int Short(Scan &scan, StrPtr *cwd, const StrPtr &cwdServer, const StrPtr &dir, const Entry *self,
    int traverse, int initial, int skipCheck, int skipCurrent, StrArray *files, StrArray *dirs,
    int &idx, StrArray *depotFiles, int &ddx, int depth)
{
    Client *client = scan.client;
    // The start where the confinement walked to; below it, each folder
    // must be the one its parent's listing showed.
    int at = AT_FDCWD;
    const char *name = dir.Text();
    if (!self && scan.startName) {
        at = scan.startAt;
        name = scan.startName;
    }
    struct stat st;
    if (fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
    StrBuf server;
    if (!S_ISDIR(st.st_mode)) {
        // Only the named start may be a file; a subdirectory replaced
        // since its parent was read gives nothing.
        if (self || (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))) return 0;
        scan.ServerForm(dir, server);
        files->Put()->Set(server);
        return 1;
    }
    if (depth > maxShortDepth) {
        errno = ENAMETOOLONG;
        scan.ListFailed(dir, "opendir");
        return 0;
    }

    int fd = Scan::OpenDir(at, name, self);
    std::vector<Entry> entries;
    if (fd < 0 || !scan.List(fd, entries)) {
        scan.ListFailed(dir, "opendir");
        if (fd >= 0) close(fd);
        return 0;
    }
    close(fd);

    // The server's directories join the listing; a name both on disk and
    // known is taken once, and a known one not on disk gives nothing.
    std::unordered_set<std::string> knownDirs;
    if (initial) {
        std::unordered_set<std::string> seen;
        for (const Entry &en : entries)
            if (en.kind == kDir) seen.insert(en.name);
        size_t disk = entries.size();
        for (const StrRef &d : Numbered(client, vDepotDirs)) {
            StrBuf k;
            Join(k, cwdServer, d.Text());
            knownDirs.insert(std::string(k.Text(), k.Length()));
            if (seen.insert(d.Text()).second)
                entries.push_back(Entry{ d.Text(), kDir, false, 0, 0 });
        }
        if (entries.size() > disk)
            std::sort(entries.begin(), entries.end(),
                [](const Entry &a, const Entry &b) { return NameLess(a.name, b.name); });
    }

    int found = 0;
    StrBuf path, slashed;
    std::unique_ptr<PathSys> report(PathSys::Create());
    int known;
    for (const Entry &en : entries) {
        Join(path, dir, en.name.c_str());
        scan.ServerForm(path, server);
        bool isNew;
        if (en.kind == kLinkDir) {
            slashed.Set(server);
            slashed.Append("/");
            if (!scan.Mapped(slashed) || scan.Ignored(path, false)) continue;
            isNew = skipCheck || !Listed(depotFiles, server, known);
        } else if (en.kind == kDir) {
            if (!traverse) continue;
            int sub = skipCheck;
            if (initial) {
                dirs->Put()->Set(server);
                // Known directories are named relative to the scanned one.
                sub = knownDirs.count(std::string(server.Text(), server.Length())) ? 0 : 1;
            }
            if (!en.ino) continue;  // known to the server, not on disk
            if (!Short(scan, cwd, cwdServer, path, &en, traverse, 0, sub, skipCurrent, files, dirs,
                    idx, depotFiles, ddx, depth + 1))
                continue;
            if (!initial || skipCurrent) return 1;
            found = 0;
            continue;
        } else {
            if (!scan.Mapped(server) || scan.Ignored(path, false)) continue;
            isNew = skipCheck || !Listed(depotFiles, server, known);
        }
        if (!isNew) {
            ddx = known + 1;
            continue;
        }

        if (skipCurrent && initial) {
            report->Set(cwdServer);
            report->Append("/...");
        } else {
            report->Set(server);
            if (!SendDir(report.get(), const_cast<StrPtr *>(&cwdServer), dirs, idx, skipCurrent))
                report->Set(server);
        }
        files->Put()->Set(*report);
        found = 1;
        if (!initial || skipCurrent) return 1;
    }
    return found;
}

}  // namespace

int clientTraverseShort(Client *client, StrPtr *cwd, const char *dir, int traverse, int noIgnore,
    int initial, int skipCheck, int skipCurrent, MapApi *map, StrArray *files, StrArray *dirs,
    int &idx, StrArray *depotFiles, int &ddx, const char *config, Error *)
{
    Start start;
    if (StartStat(client, dir, start) <= 0) return 0;
    Scan scan(client, noIgnore, map, config);
    scan.startAt = start.at;
    scan.startName = start.name;
    StrBuf cwdLocal, cwdServer;
    cwdLocal.Set(*cwd);
    while (cwdLocal.Length() > 1 && cwdLocal.Text()[cwdLocal.Length() - 1] == '/')
        cwdLocal.SetLength(cwdLocal.Length() - 1), cwdLocal.Terminate();
    scan.ServerForm(cwdLocal, cwdServer);
    return Short(scan, &cwdLocal, cwdServer, start.path, nullptr, traverse, initial, skipCheck,
        skipCurrent, files, dirs, idx, depotFiles, ddx, 0);
}

void clientReconcileAdd(Client *client, Error *e)
{
    client->NewHandler();
    StrPtr *dir = client->transfname->GetVar(P4Tag::v_dir, e);
    StrPtr *confirm = client->GetVar(P4Tag::v_confirm, e);
    StrPtr *traverse = client->GetVar(vTraverse);
    StrPtr *summary = client->GetVar(vSummary);
    StrPtr *skipIgnore = client->GetVar(vSkipIgnore);
    StrPtr *skipCurrent = client->GetVar(vSkipCurrent);
    StrPtr *sendDigest = client->GetVar(vSendDigest);
    if (e->Test()) return;
    auto set = [](StrPtr *v) { return v && *v != "0" ? 1 : 0; };

    MapApi map;
    for (const StrRef &line : Numbered(client, vMapTable)) {
        MapType t = MapInclude;
        StrRef text(line);
        if (text.Length() && (text.Text()[0] == '+' || text.Text()[0] == '-')) {
            t = text.Text()[0] == '+' ? MapOverlay : MapExclude;
            text.Set(text.Text() + 1, text.Length() - 1);
        }
        map.Insert(text, text, t);
    }

    ReconcileHandle *h = dynamic_cast<ReconcileHandle *>(client->handles.Get(&skipAdd, nullptr));
    if (h) {
        h->pathArray->Sort(!StrPtr::CaseFolding());
    } else if (set(summary)) {
        h = new ReconcileHandle;
        client->handles.Install(&skipAdd, h, e);
        if (e->Test()) {
            delete h;
            return;
        }
    }

    const char *config = client->GetEnviro() ? client->GetEnviro()->Get("P4CONFIG") : nullptr;
    Scan names(client, 1, nullptr, nullptr);
    StrArray files, sizes, digests;
    bool wantDigests = set(sendDigest);

    if (set(summary)) {
        StrArray known, dirs;
        for (const StrRef &d : Numbered(client, vDepotFiles)) known.Put()->Set(d);
        for (int i = 0; i < h->pathArray->Count(); ++i) {
            StrBuf server;
            names.ServerForm(*h->pathArray->Get(i), server);
            known.Put()->Set(server);
        }
        known.Sort(!StrPtr::CaseFolding());
        int idx = 0, ddx = 0;
        clientTraverseShort(client, dir, dir->Text(), set(traverse), set(skipIgnore), 1, 0,
            set(skipCurrent), &map, &files, &dirs, idx, &known, ddx, config, e);
        for (int i = 0; i < files.Count(); ++i) client->SetVar(P4Tag::v_file, i, *files.Get(i));
        client->Confirm(confirm);
        return;
    }

    bool withSizes = h && h->delCount > 0 && !wantDigests;
    int hasIndex = 0;
    clientTraverseDirs(client, dir->Text(), set(traverse), set(skipIgnore), wantDigests, &map,
        &files, withSizes ? &sizes : nullptr, &digests, hasIndex, h ? h->pathArray : nullptr,
        config, e);

    // Known files found on disk are dropped, compared exactly.
    std::unordered_set<std::string> listed;
    if (h) {
        for (int i = 0; i < h->pathArray->Count(); ++i) {
            StrBuf server;
            names.ServerForm(*h->pathArray->Get(i), server);
            listed.insert(std::string(server.Text(), server.Length()));
        }
    }
    int n = 0;
    for (int i = 0; i < files.Count(); ++i) {
        const StrBuf *f = files.Get(i);
        if (listed.count(std::string(f->Text(), f->Length()))) continue;
        client->SetVar(P4Tag::v_file, n, *f);
        if (wantDigests)
            client->SetVar(P4Tag::v_digest, n, *digests.Get(i));
        else if (withSizes)
            client->SetVar(P4Tag::v_fileSize, n, *sizes.Get(i));
        ++n;
    }
    client->Confirm(confirm);
}
