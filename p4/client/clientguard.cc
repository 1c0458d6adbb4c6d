// The protected files of a command and the way to them.  See clientguard.h.

#include "p4/client/clientguard.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "p4/sys/fileroot.h"
#include "p4/sys/linkpath.h"

namespace {

const int kDirFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

std::string BaseName(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Parent(const std::string &path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Join(const std::string &dir, const std::string &name)
{
    if (dir.empty()) return std::string();  // where it is cannot be told
    return (dir == "/" ? "" : dir) + "/" + name;
}

// Calls `f` with each name of a "/"-separated list until it answers true.
template <class F>
bool AnyName(const char *s, size_t len, F f)
{
    const char *end = s + len;
    while (s < end) {
        const char *slash = static_cast<const char *>(memchr(s, '/', (size_t)(end - s)));
        const char *stop = slash ? slash : end;
        if (stop > s && f(std::string(s, (size_t)(stop - s)))) return true;
        s = stop + 1;
    }
    return false;
}

bool SameAt(const std::string &path, unsigned long long dev, unsigned long long ino)
{
    struct stat st;
    return !path.empty() && lstat(path.c_str(), &st) == 0 && (unsigned long long)st.st_dev == dev &&
           (unsigned long long)st.st_ino == ino;
}

// A quarter of what the process may open, at most kHeldMost.
size_t HeldMost()
{
    size_t m = ProtectedFiles::kHeldMost;
    struct rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur / 4 < m)
        m = rl.rlim_cur / 4;
    return m;
}

}  // namespace

ProtectedFiles::~ProtectedFiles() { Clear(); }

void ProtectedFiles::Clear()
{
    for (const Node &n : nodes)
        if (n.fd >= 0) close(n.fd);
    for (const File &f : files)
        if (f.fd >= 0) close(f.fd);
    nodes.clear();
    files.clear();
    byIdentity.clear();
    entries.clear();
    wayNames.clear();
    lookupNames.clear();
    pendingNames.clear();
    held = 0;
    for (int i = 0; i < kSettings; ++i) {
        values[i].Clear();
        lookedUp[i] = 0;
        linksRead[i] = 0;
        learned[i] = false;
        links[i].clear();
    }
}

void ProtectedFiles::Settings(const StrPtr *now[kSettings], bool all)
{
    for (int i = 0; i < kSettings; ++i) {
        StrRef empty("");
        const StrPtr &v = now[i] ? *now[i] : static_cast<const StrPtr &>(empty);
        if (learned[i] && values[i] == v && (!all || lookedUp[i] == call)) continue;
        values[i].Set(v);
        learned[i] = true;
        LookUp(i);
    }
}

int ProtectedFiles::Held(int fd)
{
    if (held >= HeldMost()) {
        close(fd);
        return -1;
    }
    ++held;
    return fd;
}

// What one lookup finds, before it is added: the folders it stood in or
// expects, the entries in them, the links at the setting's last name, and
// the file.
struct ProtectedFiles::Found {
    struct Folder {
        bool pending;
        int parent;  // of a pending one
        int fd;
        unsigned long long dev, ino;
        std::string path;
    };
    struct Step {
        int parent;
        std::string name;
        Kind kind;
        bool missing;  // nothing stood there
        int child;     // the pending folder below it
    };
    struct Hop {
        int folder;
        std::string name, target;
    };
    std::vector<Folder> folders;
    std::vector<Step> steps;
    std::vector<Hop> hops;
    std::vector<std::string> lastNames;  // the setting's and each link's target's
    bool namesFile = false;
    int fileFd = -1;
    struct stat fileSt = {};
    std::string filePath;

    ~Found()
    {
        for (const Folder &f : folders)
            if (f.fd >= 0) close(f.fd);
        if (fileFd >= 0) close(fileFd);
    }
    // A folder that stands, opened as `fd` (taken over); -1 when its
    // identity cannot be read.
    int Standing(int fd, const std::string &path)
    {
        struct stat st;
        if (fstat(fd, &st) != 0) {
            close(fd);
            return -1;
        }
        folders.push_back(Folder{ false, -1, fd, (unsigned long long)st.st_dev,
            (unsigned long long)st.st_ino, path });
        return (int)folders.size() - 1;
    }
    // A name where nothing stands; below it (when not the last) the way
    // expects a folder, returned.
    int Expected(int parent, const std::string &name, bool last)
    {
        steps.push_back(Step{ parent, name, last ? PLACE : FOLDER, true, -1 });
        if (last) return parent;
        folders.push_back(Folder{ true, parent, -1, 0, 0, Join(folders[parent].path, name) });
        steps.back().child = (int)folders.size() - 1;
        return steps.back().child;
    }
};

void ProtectedFiles::Follow(const std::string &place, Found &f)
{
    std::string start = "/";
    if (place[0] != '/') {
        char buf[PATH_MAX];
        start = getcwd(buf, sizeof(buf)) ? buf : "";
    }
    int fd0 = open(place[0] == '/' ? "/" : ".", kDirFlags);
    int cur = fd0 < 0 ? -1 : f.Standing(fd0, start);
    f.namesFile = cur >= 0;

    std::vector<std::string> todo;
    PushPathNames(place, todo);
    if (!todo.empty()) f.lastNames.push_back(todo.front());
    int linksFollowed = 0;
    while (cur >= 0 && !todo.empty()) {
        std::string name = todo.back();
        todo.pop_back();
        bool last = todo.empty();
        Found::Folder &in = f.folders[cur];
        if (name == "." || name == "..") {
            // The setting names a folder: no file.
            if (last) {
                f.namesFile = false;
                return;
            }
            if (name == ".") continue;
            if (in.pending) {
                cur = in.parent;
                continue;
            }
            int up = openat(in.fd, "..", kDirFlags);
            if (up < 0) return;
            cur = f.Standing(up, in.path.empty() ? std::string() : Parent(in.path));
            continue;
        }
        if (in.pending) {
            cur = f.Expected(cur, name, last);
            continue;
        }
        std::string here = Join(in.path, name);
        int fd = openat(in.fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        if (fd >= 0 && fstat(fd, &st) != 0) {
            close(fd);
            fd = -1;
            errno = EIO;
        }
        if (fd < 0) {
            // Nothing there yet: the way goes on as written.  Anything
            // else the kernel would not pass: the way ends at the entry.
            if (errno == ENOENT) {
                cur = f.Expected(cur, name, last);
                continue;
            }
            f.steps.push_back(Found::Step{ cur, name, last ? PLACE : FOLDER, false, -1 });
            return;
        }
        if (S_ISLNK(st.st_mode)) {
            f.steps.push_back(Found::Step{ cur, name, LINK, false, -1 });
            char target[PATH_MAX];
            ssize_t n = readlinkat(fd, "", target, sizeof(target));
            close(fd);
            // Past the kernel's count the setting leads nowhere.
            if (++linksFollowed > kMaxPathLinks || n <= 0 || (size_t)n >= sizeof(target)) return;
            std::string t(target, (size_t)n);
            if (last) f.hops.push_back(Found::Hop{ cur, name, t });
            size_t before = todo.size();
            PushPathNames(t, todo);
            if (last && todo.size() > before) f.lastNames.push_back(todo[before]);
            if (t[0] == '/') {
                int root = open("/", kDirFlags);
                cur = root < 0 ? -1 : f.Standing(root, "/");
            }
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            if (last) {
                close(fd);
                f.namesFile = false;
                return;
            }
            f.steps.push_back(Found::Step{ cur, name, FOLDER, false, -1 });
            cur = f.Standing(fd, here);
            continue;
        }
        // The file, or one where the way expects a folder (the kernel
        // goes no further).
        f.steps.push_back(Found::Step{ cur, name, last ? PLACE : FOLDER, false, -1 });
        if (last) {
            f.fileFd = fd;
            f.fileSt = st;
            f.filePath = here;
        } else {
            close(fd);
        }
        return;
    }
}

void ProtectedFiles::Learn(Found &f, int which)
{
    std::vector<int> node(f.folders.size(), -1);
    // The node of a folder that stood: the known one of its identity, or
    // a new one that takes its descriptor over.
    auto standing = [&](int i) {
        if (node[i] >= 0) return node[i];
        Found::Folder &d = f.folders[i];
        auto it = byIdentity.find(Ident(d.dev, d.ino));
        if (it != byIdentity.end()) return node[i] = it->second;
        nodes.push_back(Node{ false, d.dev, d.ino, Held(d.fd), d.path });
        d.fd = -1;
        node[i] = (int)nodes.size() - 1;
        byIdentity.emplace(Ident(d.dev, d.ino), node[i]);
        return node[i];
    };
    for (const Found::Step &e : f.steps) {
        int parent = f.folders[e.parent].pending ? node[e.parent] : standing(e.parent);
        if (parent < 0) break;
        auto key = std::make_pair(parent, e.name);
        auto it = entries.find(key);
        if (it == entries.end())
            it = entries.emplace(key, Entry{ e.kind == FOLDER, -1 }).first;
        else if (e.kind != FOLDER)
            it->second.passable = false;
        wayNames.insert(e.name);
        if (e.missing) {
            pendingNames.insert(e.name);
            lookupNames.insert(e.name);
        }
        if (e.child >= 0) {
            if (it->second.child < 0) {
                nodes.push_back(Node{ true, 0, 0, -1, f.folders[e.child].path });
                it->second.child = (int)nodes.size() - 1;
            }
            node[e.child] = it->second.child;
        }
    }
    for (const Found::Hop &h : f.hops)
        if (node[h.folder] >= 0) links[which].push_back(Link{ node[h.folder], h.name, h.target });
    if (f.fileFd >= 0) {
        unsigned long long dev = f.fileSt.st_dev, ino = f.fileSt.st_ino;
        bool known = false;
        for (const File &k : files) known = known || (k.dev == dev && k.ino == ino);
        if (!known) {
            files.push_back(File{ dev, ino, Held(f.fileFd), f.filePath });
            f.fileFd = -1;
        }
    }
}

void ProtectedFiles::LookUp(int which)
{
    lookedUp[which] = call;
    linksRead[which] = call;
    links[which].clear();
    const StrBuf &v = values[which];
    if (!v.Length()) return;

    Found f;
    Follow(std::string(v.Text(), v.Length()), f);
    for (const std::string &n : f.lastNames) lookupNames.insert(n);
    // A setting that names a folder protects nothing.
    if (f.namesFile) Learn(f, which);
}

bool ProtectedFiles::Repointed(int which)
{
    linksRead[which] = call;
    char target[PATH_MAX];
    for (const Link &l : links[which]) {
        const Node &n = nodes[l.node];
        ssize_t r = n.fd >= 0 ? readlinkat(n.fd, l.name.c_str(), target, sizeof(target))
                              : readlink(Join(n.path, l.name).c_str(), target, sizeof(target));
        if (r <= 0 || (size_t)r >= sizeof(target) ||
            l.target.compare(0, std::string::npos, target, (size_t)r) != 0)
            return true;
    }
    return false;
}

int ProtectedFiles::NodeOf(unsigned long long dev, unsigned long long ino)
{
    auto it = byIdentity.find(Ident(dev, ino));
    if (it == byIdentity.end()) return -1;
    const Node &n = nodes[it->second];
    // Without a descriptor the number may have gone to another folder.
    if (n.fd < 0 && !SameAt(n.path, dev, ino)) return -1;
    return it->second;
}

bool ProtectedFiles::IsProtectedFile(unsigned long long dev, unsigned long long ino)
{
    for (const File &f : files)
        if (f.ino == ino && f.dev == dev) return f.fd >= 0 || SameAt(f.path, dev, ino);
    return false;
}

bool ProtectedFiles::OnTheWay(int from, const char *rest, bool lists)
{
    int cur = from;
    const char *s = rest;
    const char *end = rest + strlen(rest);
    while (s < end) {
        const char *slash = static_cast<const char *>(memchr(s, '/', (size_t)(end - s)));
        const char *stop = slash ? slash : end;
        std::string name(s, (size_t)(stop - s));
        s = stop + 1;
        if (name.empty() || name == ".") continue;
        auto it = entries.find(std::make_pair(cur, name));
        if (it == entries.end()) return false;
        // At the entry itself (a folder on the way may be listed), or
        // below one where the way expects no folder.
        if (stop == end) return !(lists && it->second.passable);
        if (!it->second.passable) return true;
        // A folder on the way that stood at the lookup and is gone now:
        // what the way expects below it is known after the next lookup.
        if (it->second.child < 0) return false;
        cur = it->second.child;
    }
    return false;
}

bool ProtectedFiles::OnTheWayByPath(const std::string &path, bool whole, bool lists)
{
    // The deepest folder of the path that stands, opened as any action
    // on the path would reach it; a path that cannot be followed (too
    // long, not searchable) is left to the action, which fails the same.
    std::string dir = Parent(path);
    for (;;) {
        int fd = open(dir.c_str(), kDirFlags);
        if (fd >= 0) {
            struct stat st;
            bool ok = fstat(fd, &st) == 0;
            close(fd);
            if (!ok) return false;
            int n = NodeOf((unsigned long long)st.st_dev, (unsigned long long)st.st_ino);
            if (n < 0) return false;
            size_t skip = dir == "/" ? 1 : dir.size() + 1;
            return OnTheWay(n, path.c_str() + std::min(skip, path.size()), lists);
        }
        if (!whole || (errno != ENOENT && errno != ENOTDIR) || dir == "/") return false;
        dir = Parent(dir);
    }
}

void ProtectedFiles::LookUpFor(const char *names, size_t len)
{
    if (lookupNames.empty()) return;
    if (!AnyName(names, len, [this](const std::string &n) { return lookupNames.count(n) != 0; }))
        return;
    for (int i = 0; i < kSettings; ++i)
        if (lookedUp[i] != call) LookUp(i);
}

bool ProtectedFiles::Refuses(const Target &t)
{
    // A link at a setting's last name pointed elsewhere since its lookup:
    // the setting may now name a file of another name.
    if (t.acts)
        for (int i = 0; i < kSettings; ++i)
            if (linksRead[i] != call && lookedUp[i] != call && !links[i].empty() && Repointed(i))
                LookUp(i);

    const std::string &path = *t.path;
    size_t slash = path.rfind('/');
    const char *base = path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
    if (t.rest)
        LookUpFor(t.rest, strlen(t.rest));
    else if (t.st)
        LookUpFor(base, strlen(base));
    else
        LookUpFor(path.c_str(), path.size());

    if (t.st) {
        unsigned long long dev = t.st->st_dev, ino = t.st->st_ino;
        if (IsProtectedFile(dev, ino)) return true;
        // A folder on the way named as itself (not a link to it).
        if (!t.lists && !t.link && S_ISDIR(t.st->st_mode) && NodeOf(dev, ino) >= 0) return true;
    }
    if (t.rest) {
        if (!t.dir) return OnTheWayByPath(path, true, t.lists);
        int n = NodeOf(t.dir->Dev(), t.dir->Ino());
        return n >= 0 && OnTheWay(n, t.rest, t.lists);
    }
    // Without a client path the path's folder is opened only where the
    // path can be on the way: its last name is an entry's, or nothing
    // stands at it and a name on it is one of an entry that did not stand.
    if (wayNames.count(base)) return OnTheWayByPath(path, !t.st, t.lists);
    if (t.st || pendingNames.empty()) return false;
    if (!AnyName(path.c_str(), path.size(),
            [this](const std::string &n) { return pendingNames.count(n) != 0; }))
        return false;
    return OnTheWayByPath(path, true, t.lists);
}

bool ProtectedFiles::Carries(unsigned long long dev, unsigned long long ino)
{
    if (NodeOf(dev, ino) >= 0) return true;
    // A folder on the way that a local process moved below the one that
    // moves now: each folder's parents are walked up to "/", each folder
    // at most once.
    std::unordered_set<Ident, IdentHash> seen;
    for (const Node &n : nodes) {
        if (n.pending || n.fd < 0) continue;
        int fd = openat(n.fd, "..", kDirFlags);
        Ident below(n.dev, n.ino);
        while (fd >= 0) {
            struct stat st;
            if (fstat(fd, &st) != 0) break;
            Ident here((unsigned long long)st.st_dev, (unsigned long long)st.st_ino);
            if (here == Ident(dev, ino)) {
                close(fd);
                return true;
            }
            if (here == below || !seen.insert(here).second) break;
            int up = openat(fd, "..", kDirFlags);
            close(fd);
            fd = up;
            below = here;
        }
        if (fd >= 0) close(fd);
    }
    return false;
}

bool ProtectedFiles::Keeps(int at, const char *name, const struct stat *st)
{
    if (st && NodeOf((unsigned long long)st->st_dev, (unsigned long long)st->st_ino) >= 0)
        return true;
    // The folder's own name: a path may end in "/" or "/." ("a//b" names
    // the folder "a/" from RmDir).
    std::string path(name);
    while (path.size() > 1 &&
           (path.back() == '/' || (path.back() == '.' && path[path.size() - 2] == '/')))
        path.pop_back();
    std::string base = BaseName(path);
    LookUpFor(base.c_str(), base.size());
    if (!wayNames.count(base)) return false;
    struct stat ps;
    int r = at == AT_FDCWD ? stat(Parent(path).c_str(), &ps) : fstat(at, &ps);
    if (r != 0) return false;
    int n = NodeOf((unsigned long long)ps.st_dev, (unsigned long long)ps.st_ino);
    return n >= 0 && entries.count(std::make_pair(n, base));
}

std::vector<std::pair<unsigned long long, unsigned long long>> ProtectedFiles::Identities() const
{
    std::vector<std::pair<unsigned long long, unsigned long long>> out;
    for (const File &f : files) out.emplace_back(f.dev, f.ino);
    return out;
}
