// Arbitrary bytes as a tickets file and as an enviro/config file: read,
// looked up, and rewritten by one update each.  The files live in a
// private temporary folder made once per process.

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "p4/support/error.h"
#include "p4/support/tunable.h"
#include "p4/sys/enviro.h"
#include "p4/sys/ticket.h"

namespace {

std::string dir;

void RemoveDir()
{
    for (const char* name : { "/tickets", "/tickets.lck", "/enviro", "/.cfg" })
        unlink((dir + name).c_str());
    rmdir(dir.c_str());
}

const std::string& Dir()
{
    if (dir.empty()) {
        char templ[] = "/tmp/settings-fuzz-XXXXXX";
        if (!mkdtemp(templ))
            abort();
        dir = templ;
        atexit(RemoveDir);
    }
    return dir;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
    unlink(path.c_str());
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        abort();
    fwrite(data, 1, size, f);
    fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string tickets = Dir() + "/tickets";
    std::string enviroFile = Dir() + "/enviro";
    std::string config = Dir() + "/.cfg";

    // As a tickets file.
    WriteFile(tickets, data, size);
    StrBuf path(tickets.c_str());
    {
        Ticket t(&path);
        StrRef port("1666"), user("******");
        t.GetTicket(port, user);
    }
    {
        Ticket t(&path);
        StrBuf out;
        t.List(out);
    }
    {
        Ticket t(&path);
        StrRef user("bob"), value("ABCDEF");
        Error e;
        t.UpdateTicket(StrRef("srv:1666"), user, value, 0, &e);
    }

    // As an enviro file and a config file (their lines may set tunables
    // and debug levels: those are put back afterwards).
    WriteFile(enviroFile, data, size);
    WriteFile(config, data, size);
    setenv("P4CONFIG", ".cfg", 1);
    {
        Enviro e;
        e.SetEnviroFile(enviroFile.c_str());
        e.Get("P4PORT");
        e.Config(StrRef(Dir().c_str()));
        e.Get("P4CLIENT");
        e.GetConfig();
        Error err;
        e.Set("P4CLIENT", "ws", &err);
    }
    p4tunable.UnsetAll();
    return 0;
}
