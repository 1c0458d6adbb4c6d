/*
 * ExplicitEnv copies every environ entry into saved before clearenv, which would otherwise discard
 * them. It then restores only PATH and sets the requested variables. The destructor clears again
 * and replays each saved entry.
 */
#include "env_util.h"

#include <stdlib.h>

extern char** environ;

namespace envtest {

namespace {

// Splits at the first '=', so a value may itself hold '='. An entry with no '=' is skipped, as is
// the empty path string when there was no PATH.
void SetFrom(const std::string& entry)
{
    size_t eq = entry.find('=');
    if (eq != std::string::npos)
        setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
}

}  // namespace

ExplicitEnv::ExplicitEnv(std::vector<std::pair<std::string, std::string>> vars)
{
    std::string path;
    for (char** e = environ; e && *e; ++e) {
        saved.push_back(*e);
        if (saved.back().compare(0, 5, "PATH=") == 0)
            path = saved.back();
    }
    clearenv();
    SetFrom(path);
    for (auto& v : vars)
        setenv(v.first.c_str(), v.second.c_str(), 1);
}

ExplicitEnv::~ExplicitEnv()
{
    clearenv();
    for (auto& s : saved)
        SetFrom(s);
}

}  // namespace envtest
