/*
 * Reads the client's settings from the process environment, finds the host, working directory and
 * user with system-call fallbacks, builds the home-relative settings file paths, and keeps the
 * tickets file. Ticket lookup and update both normalize the port with TicketPort and parse the
 * whole file with ReadTickets into port, user and value entries. An update rewrites every entry
 * into a ".tmp" file and renames it over the tickets file, all while holding an exclusive flock on
 * a ".lck" file beside it.
 */
#include "p4/client/clientsettings.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "p4/msgs/msgsupp.h"
#include "p4/support/error.h"
#include "p4/sys/runcmd.h"

// The Enviro argument is not consulted: only the process environment is read, and a set but empty
// variable is returned as null.
const char *ClientSettings::Get(Enviro *, const char *name)
{
    const char *v = getenv(name);
    return v && *v ? v : nullptr;
}

void ClientSettings::Set(Enviro *, const char *, const char *, Error *e)
{
    // Every call fails with NoUnixReg and stores nothing.
    e->Set(MsgSupp::NoUnixReg);
}

int ClientSettings::GetHost(StrBuf &out)
{
    // The last byte is kept back and then zeroed, so the name ends in a terminator even when
    // gethostname truncates it without one.
    char name[65];
    if (gethostname(name, sizeof(name) - 1) != 0)
        return 0;
    name[sizeof(name) - 1] = 0;
    if (!*name)
        return 0;
    out.Set(name);
    return 1;
}

void ClientSettings::GetCwd(StrBuf &out, Enviro *env)
{
    // PWD is preferred to getcwd, so a directory reached through a symbolic link keeps the
    // spelling the shell gave it.
    if (const char *pwd = Get(env, "PWD")) {
        out.Set(pwd);
        return;
    }
    // The buffer doubles on ERANGE, from 4096 bytes up to at most 2 MiB: at 1 MiB the size test is
    // still false, so one more doubling is tried before the result is cleared.
    std::vector<char> buf(4096);
    while (!getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE || buf.size() > (1u << 20)) {
            out.Clear();
            return;
        }
        buf.resize(buf.size() * 2);
    }
    out.Set(buf.data());
}

int ClientSettings::GetUser(StrBuf &out, Enviro *env)
{
    if (const char *u = Get(env, "USER")) {
        out.Set(u);
        return 1;
    }
    // Without USER, the account name of the real user id is used; 0 means neither source gave a
    // name.
    if (struct passwd *pw = getpwuid(getuid())) {
        out.Set(pw->pw_name);
        return 1;
    }
    return 0;
}

// The named setting wins outright; otherwise the path is HOME, then the passwd home directory,
// then "" (giving "/.p4tickets"), followed by "/." and name, e.g. HOME=/home/u gives
// "/home/u/.p4tickets".
static void HomeFile(StrBuf &out, Enviro *env, const char *setting, const char *name)
{
    if (const char *v = ClientSettings::Get(env, setting)) {
        out.Set(v);
        return;
    }
    const char *home = ClientSettings::Get(env, "HOME");
    if (!home) {
        struct passwd *pw = getpwuid(getuid());
        home = pw ? pw->pw_dir : "";
    }
    out.Set(home);
    out << "/." << name;
}

void ClientSettings::GetTicketFile(StrBuf &out, Enviro *env)
{
    HomeFile(out, env, "P4TICKETS", "p4tickets");
}

void ClientSettings::GetTrustFile(StrBuf &out, Enviro *env)
{
    HomeFile(out, env, "P4TRUST", "p4trust");
}

void ClientSettings::GetEnviroFile(StrBuf &out, Enviro *env)
{
    // Unlike HomeFile, there is no passwd fallback here, so out stays empty when neither P4ENVIRO
    // nor HOME is set.
    out.Clear();
    if (const char *v = Get(env, "P4ENVIRO"))
        out.Set(v);
    else if (const char *home = Get(env, "HOME"))
        out << home << "/.p4enviro";
}

namespace {

// One tickets-file line, "port=user:value", split into its three parts.
struct Entry {
    std::string port, user, value;
};

// A port without ":" is kept with the local host name in front.
std::string TicketPort(const StrPtr &port)
{
    // "1666" on host "build" becomes "build:1666", and "localhost:1666" when the host name is
    // unavailable; "ssl:h:1666" is kept as is.
    std::string p(port.Text(), port.Length());
    if (p.find(':') == std::string::npos) {
        StrBuf host;
        if (!ClientSettings::GetHost(host))
            host.Set("localhost");
        p = std::string(host.Text()) + ":" + p;
    }
    return p;
}

std::vector<Entry> ReadTickets(const StrPtr &file)
{
    std::vector<Entry> out;
    // A missing or unreadable file reads as having no entries.
    FILE *f = fopen(file.Text(), "r");
    if (!f)
        return out;
    char line[4096];
    while (fgets(line, sizeof(line), f)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        // The line is split at its first "=" and at the first ":" after that, so the port may hold
        // colons, the user may not, and the value may: "h:1666=alice:AB:C" gives port "h:1666",
        // user "alice" and value "AB:C". Lines lacking either separator are skipped.
        size_t eq = s.find('=');
        if (eq == std::string::npos)
            continue;
        size_t colon = s.find(':', eq + 1);
        if (colon == std::string::npos)
            continue;
        out.push_back({s.substr(0, eq), s.substr(eq + 1, colon - eq - 1), s.substr(colon + 1)});
    }
    fclose(f);
    return out;
}

}  // namespace

bool ClientSettings::GetTicket(const StrPtr &file, const StrPtr &port, const StrPtr &user,
                               StrBuf &value)
{
    // The first entry matching both the normalized port and the user wins.
    std::string p = TicketPort(port);
    std::string u(user.Text(), user.Length());
    for (const Entry &en : ReadTickets(file)) {
        if (en.port == p && en.user == u) {
            value.Set(en.value.c_str());
            return true;
        }
    }
    return false;
}

void ClientSettings::UpdateTicket(const StrPtr &file, const StrPtr &port, const StrPtr &user,
                                  const StrPtr &value, int remove, Error *e)
{
    StrBuf lockName;
    lockName << file << ".lck";
    // The exclusive flock on the lock file is held until the close at the end, so concurrent
    // updaters take turns at the read-modify-write; failing to open or lock it ends the call with
    // e set.
    int lock = open(lockName.Text(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) {
        e->Sys("open", lockName);
        if (lock >= 0)
            close(lock);
        return;
    }

    std::string p = TicketPort(port);
    std::string u(user.Text(), user.Length());
    std::vector<Entry> entries = ReadTickets(file);
    bool found = false;
    // With remove, every matching entry is erased. Otherwise only the first match takes the new
    // value, and any later duplicates are left unchanged.
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].port == p && entries[i].user == u) {
            if (remove) {
                // Stepping i back makes the loop look again at the entry that moved into slot i;
                // at i 0 the unsigned wrap is undone by the ++i.
                entries.erase(entries.begin() + static_cast<long>(i));
                --i;
            } else if (!found) {
                entries[i].value.assign(value.Text(), value.Length());
            }
            found = true;
        }
    }
    // A new pair is appended at the end. A remove that finds nothing still rewrites the file
    // unchanged.
    if (!remove && !found)
        entries.push_back({p, u, std::string(value.Text(), value.Length())});

    std::string text;
    for (const Entry &en : entries)
        text += en.port + "=" + en.user + ":" + en.value + "\n";

    // The text is written whole to a temporary file and renamed over the tickets file, so a reader
    // sees either the old contents or the new ones. On any failure the temporary file is unlinked
    // and e is set.
    StrBuf tmp;
    tmp << file << ".tmp";
    int fd = open(tmp.Text(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || !WriteAll(fd, text.data(), text.size()) || close(fd) != 0 ||
        rename(tmp.Text(), file.Text()) != 0) {
        e->Sys("write", file);
        unlink(tmp.Text());
    }
    // Closing the descriptor releases the flock.
    close(lock);
}
