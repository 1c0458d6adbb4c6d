// The protected files of a command.  See clientguard.h.

#include "p4/client/clientguard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>

#include "p4/sys/fileroot.h"

namespace {

// Descriptors held at most; past them an identity is kept without one
// (refusing a later file that happens to get its inode number is the
// safe side).
const size_t kHeldMost = 64;

// Link hops followed from a setting to where it leads.
const int kHops = 40;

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

void AddOnce(std::vector<std::string> &to, const std::string &s)
{
    if (std::find(to.begin(), to.end(), s) == to.end()) to.push_back(s);
}

bool Contains(const std::vector<std::string> &in, const std::string &s)
{
    return std::find(in.begin(), in.end(), s) != in.end();
}

}  // namespace

std::string ReachedPath(const std::string &path)
{
    std::string p = path;
    if (p.empty() || p[0] != '/') {
        char buf[PATH_MAX];
        if (!getcwd(buf, sizeof(buf))) return std::string();
        p = std::string(buf) + "/" + p;
    }
    size_t slash = p.rfind('/');
    std::string last = p.substr(slash + 1);
    std::string rest = p.substr(0, slash);  // the folders still to follow
    std::string out;                        // followed so far; "" is "/"
    bool missing = false;
    int links = 0;
    size_t at = 0;
    while (at < rest.size()) {
        size_t end = rest.find('/', at);
        if (end == std::string::npos) end = rest.size();
        std::string name = rest.substr(at, end - at);
        at = end + 1;
        if (name.empty() || name == ".") continue;
        if (name == ".." && !missing) {
            size_t up = out.rfind('/');
            out.erase(up == std::string::npos ? 0 : up);
            continue;
        }
        std::string next = out + "/" + name;
        if (!missing) {
            struct stat st;
            if (lstat(next.c_str(), &st) != 0) {
                if (errno != ENOENT) return std::string();
                missing = true;
            } else if (S_ISLNK(st.st_mode)) {
                char target[PATH_MAX];
                ssize_t n = readlink(next.c_str(), target, sizeof(target));
                if (++links > kHops || n <= 0 || static_cast<size_t>(n) >= sizeof(target))
                    return std::string();
                std::string left = at < rest.size() ? rest.substr(at) : std::string();
                rest = std::string(target, static_cast<size_t>(n)) + "/" + left;
                at = 0;
                if (target[0] == '/') out.clear();
                continue;
            } else if (!S_ISDIR(st.st_mode)) {
                return std::string();
            }
        }
        out = next;
    }
    return out + "/" + last;
}

ProtectedFiles::~ProtectedFiles() { Clear(); }

void ProtectedFiles::Clear()
{
    for (std::vector<Held> *held : { &files, &folders }) {
        for (const Held &h : *held)
            if (h.fd >= 0) close(h.fd);
        held->clear();
    }
    reached.clear();
    names.clear();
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

bool ProtectedFiles::Has(const std::vector<Held> &in, unsigned long long dev,
    unsigned long long ino, const std::string *name)
{
    for (const Held &h : in)
        if (h.ino == ino && h.dev == dev && (!name || h.name == *name)) return true;
    return false;
}

bool ProtectedFiles::Hold(std::vector<Held> &to, int fd, const std::string &name, struct stat *st)
{
    if (fstat(fd, st) != 0) {
        close(fd);
        return false;
    }
    unsigned long long dev = (unsigned long long)st->st_dev;
    unsigned long long ino = (unsigned long long)st->st_ino;
    if (Has(to, dev, ino, &to == &folders ? &name : nullptr)) {
        close(fd);
        return true;
    }
    if (files.size() + folders.size() >= kHeldMost) {
        close(fd);
        fd = -1;
    }
    to.push_back(Held{ dev, ino, fd, &to == &folders ? name : std::string() });
    return true;
}

void ProtectedFiles::LookUp(int which)
{
    lookedUp[which] = call;
    linksRead[which] = call;
    links[which].clear();
    const StrBuf &v = values[which];
    if (!v.Length()) return;
    std::string place(v.Text(), v.Length());
    AddOnce(names, BaseName(place));
    // The setting, and each link it passes through at its last name, is a
    // protected place: the link itself and where it leads.
    for (int hop = 0; hop < kHops; ++hop) {
        std::string r = ReachedPath(place);
        if (r.empty()) return;
        std::string name = BaseName(r);
        AddOnce(reached, r);
        AddOnce(names, name);
        std::string dir = Parent(r);
        struct stat st;
        int dfd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) Hold(folders, dfd, name, &st);
        int fd = open(r.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 || !Hold(files, fd, std::string(), &st) || !S_ISLNK(st.st_mode)) return;
        char target[PATH_MAX];
        ssize_t n = readlink(r.c_str(), target, sizeof(target));
        if (n <= 0 || static_cast<size_t>(n) >= sizeof(target)) return;
        std::string t(target, static_cast<size_t>(n));
        links[which].push_back(Link{ r, t });
        place = t[0] == '/' ? t : (dir == "/" ? "" : dir) + "/" + t;
    }
}

bool ProtectedFiles::Repointed(int which)
{
    linksRead[which] = call;
    char target[PATH_MAX];
    for (const Link &l : links[which]) {
        ssize_t n = readlink(l.place.c_str(), target, sizeof(target));
        if (n <= 0 || static_cast<size_t>(n) >= sizeof(target) ||
            l.target.compare(0, std::string::npos, target, static_cast<size_t>(n)) != 0)
            return true;
    }
    return false;
}

bool ProtectedFiles::Refuses(const std::string &path, const struct stat *pathStat,
    const FileDir *dir)
{
    // A link on a setting's way pointed elsewhere since its lookup: the
    // setting may now lead to a place of another name.
    for (int i = 0; i < kSettings; ++i)
        if (linksRead[i] != call && lookedUp[i] != call && !links[i].empty() && Repointed(i))
            LookUp(i);

    unsigned long long dev = pathStat ? (unsigned long long)pathStat->st_dev : 0;
    unsigned long long ino = pathStat ? (unsigned long long)pathStat->st_ino : 0;
    if (pathStat && Has(files, dev, ino, nullptr)) return true;

    // Only a path that ends in a protected name can be one by its place:
    // then what stands at the settings' paths is looked up for this call.
    std::string base = BaseName(path);
    if (Contains(names, base)) {
        for (int i = 0; i < kSettings; ++i)
            if (lookedUp[i] != call) LookUp(i);
        if (pathStat && Has(files, dev, ino, nullptr)) return true;
        if (dir) {
            if (Has(folders, dir->Dev(), dir->Ino(), &base)) return true;
        } else {
            struct stat ds;
            if (stat(Parent(path).c_str(), &ds) == 0 &&
                Has(folders, (unsigned long long)ds.st_dev, (unsigned long long)ds.st_ino, &base))
                return true;
            std::string r = ReachedPath(path);
            if (!r.empty() && Contains(reached, r)) return true;
        }
    }

    // Another name of a file with several: perhaps one of a file that has
    // come to stand at a setting's path since it was looked up.
    if (pathStat && S_ISREG(pathStat->st_mode) && pathStat->st_nlink > 1) {
        for (int i = 0; i < kSettings; ++i) {
            struct stat st;
            if (values[i].Length() && stat(values[i].Text(), &st) == 0 &&
                (unsigned long long)st.st_dev == dev && (unsigned long long)st.st_ino == ino) {
                LookUp(i);
                return true;
            }
        }
    }
    return false;
}

std::string ProtectedFiles::Where(const Held &h)
{
    struct stat st;
    if (h.fd < 0 || fstat(h.fd, &st) != 0 || st.st_nlink == 0) return std::string();
    char link[64], target[PATH_MAX];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", h.fd);
    ssize_t n = readlink(link, target, sizeof(target));
    if (n <= 0 || static_cast<size_t>(n) >= sizeof(target) || target[0] != '/')
        return std::string();
    return std::string(target, static_cast<size_t>(n));
}

bool ProtectedFiles::OnTheWay(const std::string &r)
{
    auto under = [&r](const std::string &place) {
        return place == r || (place.size() > r.size() && place.compare(0, r.size(), r) == 0 &&
                                 place[r.size()] == '/');
    };
    for (const Held &h : files) {
        std::string w = Where(h);
        if (!w.empty() && under(w)) return true;
    }
    for (const Held &h : folders) {
        std::string w = Where(h);
        if (!w.empty() && under((w == "/" ? "" : w) + "/" + h.name)) return true;
    }
    for (const std::string &s : reached)
        if (under(s)) return true;
    return false;
}

std::vector<std::pair<unsigned long long, unsigned long long>> ProtectedFiles::Identities() const
{
    std::vector<std::pair<unsigned long long, unsigned long long>> out;
    for (const Held &h : files) out.emplace_back(h.dev, h.ino);
    return out;
}
