// Following a path's links name by name.
//
// The walk keeps the folders reached so far, each known to be no link, and
// a stack of the names still to walk.  A link's target is pushed onto the
// stack in place of the link's name, so it is walked from the link's own
// folder (or from the root when absolute), and ".." after a folder that is
// no link simply drops that folder, as the system's own walk does.

#include "p4/sys/linkpath.h"

#include <errno.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "p4/support/error.h"
#include "p4/support/strbuf.h"

namespace {

// The folders walked, with `name` after them when it is not empty.
std::string Join(bool absolute, const std::vector<std::string> &done, const std::string &name)
{
    std::string p = absolute ? "/" : "";
    for (const std::string &d : done) p += d + "/";
    if (!name.empty())
        p += name;
    else if (p.size() > 1)
        p.pop_back();
    if (p.empty()) p = ".";
    return p;
}

}  // namespace

void PushPathNames(const std::string &path, std::vector<std::string> &stack)
{
    size_t end = path.size();
    while (end > 0) {
        size_t slash = path.rfind('/', end - 1);
        size_t start = slash == std::string::npos ? 0 : slash + 1;
        if (end > start) stack.push_back(path.substr(start, end - start));
        if (slash == std::string::npos) break;
        end = slash;
    }
}

bool FollowLinks(const StrPtr &path, StrBuf &real, Error *e)
{
    std::string start(path.Text(), path.Length());
    std::vector<std::string> todo;
    PushPathNames(start, todo);
    bool absolute = !start.empty() && start[0] == '/';
    std::vector<std::string> done;
    int links = 0;

    while (!todo.empty()) {
        std::string name = todo.back();
        todo.pop_back();
        if (name == ".") continue;
        if (name == "..") {
            if (!done.empty() && done.back() != "..")
                done.pop_back();
            else if (!absolute)
                done.push_back(name);
            continue;
        }

        std::string at = Join(absolute, done, name);
        struct stat sb;
        bool seen = lstat(at.c_str(), &sb) == 0;
        if (!seen || !S_ISLNK(sb.st_mode)) {
            done.push_back(name);
            // Nothing there, or a file where the rest needs a folder: the
            // rest is kept as written.
            if (!todo.empty() && (!seen || !S_ISDIR(sb.st_mode))) {
                done.insert(done.end(), todo.rbegin(), todo.rend());
                todo.clear();
            }
            continue;
        }

        if (++links > kMaxPathLinks) {
            errno = ELOOP;
            e->Sys("follow links", path);
            return false;
        }
        char target[PATH_MAX];
        ssize_t n = readlink(at.c_str(), target, sizeof(target));
        if (n < 0 || n == (ssize_t)sizeof(target)) {
            if (n >= 0) errno = ENAMETOOLONG;
            e->Sys("readlink", at.c_str());
            return false;
        }
        std::string to(target, (size_t)n);
        if (!to.empty() && to[0] == '/') {
            absolute = true;
            done.clear();
        }
        PushPathNames(to, todo);
    }

    if (!links)
        real.Set(path);
    else
        real.Set(Join(absolute, done, "").c_str());
    return true;
}
