/*
 * Implements the shared test helpers: error text formatted through a StrBuf, factory-made file
 * objects, lstat-based mode and existence checks, and a bounded child wait.
 */
#include "file_util.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "p4/support/error.h"
#include "p4/support/strbuf.h"
#include "p4/sys/filesys.h"
#include "testsupport/tempdir.h"

namespace filetest {

std::string Fmt(const Error& e) {
    StrBuf b;
    e.Fmt(b);
    return std::string(b.Text(), b.Length());
}

std::unique_ptr<FileSys> Make(int type, const std::string& path) {
    std::unique_ptr<FileSys> f(FileSys::Create((FileSysType)type));
    if (!path.empty()) f->Set(path.c_str());
    return f;
}

int ModeOf(const std::string& path) {
    struct stat st;
    // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
    // bits.
    return lstat(path.c_str(), &st) == 0 ? (int)(st.st_mode & 07777) : -1;
}

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

int WaitExit(pid_t pid, int seconds) {
    int st = 0;
    if (testsupport::WaitChild(pid, seconds * 1000, &st)) return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    // When the wait times out, the child is killed and then reaped, so no zombie is left behind.
    kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
    return -2;
}

}  // namespace filetest
