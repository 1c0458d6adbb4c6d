// Host facts.

#include "p4/sys/hostenv.h"

#include <errno.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "p4/sys/enviro.h"

namespace {

// The caller's settings store, or a short-lived one for one query.
class EnviroFor {
public:
    explicit EnviroFor(Enviro *e) : given(e) {}
    Enviro *operator->()
    {
        if (given) return given;
        if (!own) own.reset(new Enviro);
        return own.get();
    }

private:
    Enviro *given;
    std::unique_ptr<Enviro> own;
};

// The process's current directory in full; false when it cannot be had.
bool ProcessCwd(StrBuf &out)
{
    size_t size = PATH_MAX;
    for (;;) {
        std::unique_ptr<char[]> b(new char[size]);
        if (getcwd(b.get(), size)) {
            out.Set(b.get());
            return true;
        }
        // A directory deeper than PATH_MAX: grow rather than cut.
        if (errno != ERANGE || size >= ((size_t)1 << 20)) {
            out.Clear();
            out.Terminate();
            return false;
        }
        size *= 2;
    }
}

bool SameDirectory(const char *a, const char *b)
{
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino && S_ISDIR(sa.st_mode);
}

}  // namespace

int HostEnv::GetHost(StrBuf &out)
{
    // Room for any name the system allows, and a terminator of our own:
    // gethostname does not terminate a name that fills the buffer.
    char buf[HOST_NAME_MAX + 2];
    memset(buf, 0, sizeof(buf));
    if (gethostname(buf, sizeof(buf) - 1) < 0) return 0;
    buf[sizeof(buf) - 1] = 0;
    out.Set(buf);
    return 1;
}

int HostEnv::GetCwd(StrBuf &out, Enviro *e)
{
    // PWD keeps the name the user knows (through symbolic links), but only
    // while it still names the directory the process is in: after a chdir
    // it is stale.
    EnviroFor env(e);
    const char *pwd = env->Get("PWD");
    if (pwd && pwd[0] == '/' && SameDirectory(pwd, ".")) {
        out.Set(pwd);
        return 1;
    }
    return ProcessCwd(out) ? 1 : 0;
}

void HostEnv::GetCwdbyCS(StrBuf &out, int) { ProcessCwd(out); }

int HostEnv::GetUser(StrBuf &out, Enviro *e)
{
    EnviroFor env(e);
    if (const char *u = env->Get("USER")) {
        out.Set(u);
        return 1;
    }
    struct passwd *pw = getpwuid(getuid());
    if (!pw || !pw->pw_name) return 0;
    out.Set(pw->pw_name);
    return 1;
}

int HostEnv::GetUid(int &uid)
{
    struct passwd *pw = getpwuid(getuid());
    if (!pw) return 0;
    uid = (int)pw->pw_uid;
    return 1;
}

int HostEnv::GetHomeName(const StrRef &name, StrBuf &out, Enviro *e, const char *variable)
{
    EnviroFor env(e);
    if (const char *v = env->Get(variable)) {
        out.Set(v);
        return 1;
    }
    if (env->GetHome(out)) out << "/." << name;
    return out.Length() != 0;
}

int HostEnv::GetTicketFile(StrBuf &out, Enviro *e)
{
    return GetHomeName(StrRef("p4tickets"), out, e, "P4TICKETS");
}

int HostEnv::GetTrustFile(StrBuf &out, Enviro *e)
{
    return GetHomeName(StrRef("p4trust"), out, e, "P4TRUST");
}

int HostEnv::GetAliasesFile(StrBuf &out, Enviro *e)
{
    return GetHomeName(StrRef("p4aliases"), out, e, "P4ALIASES");
}
