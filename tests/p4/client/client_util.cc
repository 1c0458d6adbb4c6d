/*
 * Helpers for client-library tests. RecordingUser turns each callback (errors, info, stat records,
 * prompts and progress objects) into a text line in lines, which tests inspect through Has or All.
 * Isolated clears the client's environment variables for its lifetime and points HOME at its own
 * temporary folder. The free functions format a message's variables, pick a call from a test
 * server's transcript, hash text, and connect and run a command as "bob" on workspace "ws".
 */
#include "client_util.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "p4/support/md5.h"
#include "p4/support/strdict.h"

namespace clienttest {

namespace {

std::string Fmt(Error* e)
{
    StrBuf b;
    e->Fmt(b);
    // The length is passed so the copy takes exactly the formatted bytes.
    return std::string(b.Text(), b.Length());
}

// Every call on this progress object, its destruction included, adds a line to the owning user's
// log. Tests can therefore see how the library drove it and that it was deleted.
struct RecordingProgress : ClientProgress {
    explicit RecordingProgress(RecordingUser* u) : user(u) {}
    ~RecordingProgress() override { user->lines.push_back("progress deleted"); }
    void Description(const StrPtr* d, int units) override
    {
        user->lines.push_back("progress desc " + std::string(d->Text()) + " " +
                              std::to_string(units));
    }
    void Total(long t) override { user->lines.push_back("progress total " + std::to_string(t)); }
    int Update(long p) override
    {
        user->lines.push_back("progress update " + std::to_string(p));
        return 0;
    }
    void Done(int fail) override { user->lines.push_back("progress done " + std::to_string(fail)); }
    RecordingUser* user;
};

// The variables Isolated clears on construction and clears again before restoring saved values.
const char* const clientVars[] = {
    "P4PORT", "P4USER", "P4CLIENT", "P4HOST", "P4PASSWD", "P4CHARSET", "P4TICKETS",
    "P4TRUST", "P4ENVIRO", "P4CONFIG", "P4LANGUAGE", "P4CLIENTPATH", "P4INITROOT",
    "P4LOGINSSO", "P4ZEROSYNC", "P4IGNORE", "P4EDITOR", "EDITOR", "P4DIFF", "DIFF",
    "P4MERGE", "MERGE", "P4PAGER", "PAGER", "HOME", "USER", "PWD", "LANG",
};

// Only quotes and backslashes are escaped; control characters are copied as they are.
std::string Json(const std::string& s)
{
    std::string o = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            o += '\\';
        o += c;
    }
    return o + "\"";
}

}  // namespace

void RecordingUser::HandleError(Error* e) { Log("error " + Fmt(e)); }

void RecordingUser::OutputInfo(char level, const char* t)
{
    Log(std::string("info ") + level + " " + t);
}

void RecordingUser::OutputStat(StrDict* vars)
{
    std::string s = "stat";
    StrRef n, v;
    // GetVar with an index returns false past the last variable. The value is taken by its length,
    // so it is not cut at a terminator.
    for (int i = 0; vars->GetVar(i, n, v); ++i)
        s += " " + std::string(n.Text()) + "=" + std::string(v.Text(), v.Length());
    Log(s);
}

void RecordingUser::Prompt(const StrPtr& msg, StrBuf& rsp, int noEcho, Error* e)
{
    Log("prompt " + std::to_string(noEcho) + " " + msg.Text());
    // Queued answers are used front to back. Once none remain, the base ClientUser prompt is
    // called.
    if (answers.empty()) {
        ClientUser::Prompt(msg, rsp, noEcho, 1, e);
        return;
    }
    rsp.Set(answers.front().c_str());
    answers.erase(answers.begin());
}

ClientProgress* RecordingUser::CreateProgress(int type)
{
    // Without makeProgress, the library receives no progress object and nothing is logged.
    if (!makeProgress)
        return nullptr;
    Log("progress new " + std::to_string(type));
    return new RecordingProgress(this);
}

bool RecordingUser::Has(const std::string& line) const
{
    for (const std::string& l : lines)
        if (l == line)
            return true;
    return false;
}

std::string RecordingUser::All() const
{
    std::string s;
    for (const std::string& l : lines)
        s += l + "\n";
    return s;
}

Isolated::Isolated()
{
    for (const char* name : clientVars) {
        const char* v = getenv(name);
        // Only variables that were set are saved. The destructor therefore restores those and
        // leaves the rest unset, HOME and USER included.
        if (v)
            saved.emplace_back(name, v);
        unsetenv(name);
    }
    setenv("HOME", home.Path().c_str(), 1);
    setenv("USER", "tester", 1);
}

Isolated::~Isolated()
{
    for (const char* name : clientVars)
        unsetenv(name);
    for (auto& kv : saved)
        setenv(kv.first.c_str(), kv.second.c_str(), 1);
}

std::string MessageVars(const ErrorId& id, const std::vector<std::string>& args)
{
    Error e;
    Error& r = e.Set(id);
    for (const std::string& a : args)
        r << a.c_str();
    StrBufDict d;
    // Marshall1 writes the message's identity and arguments as variables. Each name/value pair
    // becomes a JSON pair, and the pairs are joined with ", ".
    e.Marshall1(d);
    std::string out;
    StrRef n, v;
    for (int i = 0; d.GetVar(i, n, v); ++i) {
        if (!out.empty())
            out += ", ";
        out += "[" + Json(n.Text()) + ", " + Json(std::string(v.Text(), v.Length())) + "]";
    }
    return out;
}

std::string LastCall(const testsupport::TestServer& server, const std::string& func)
{
    std::string t = server.Transcript();
    // The last mention of the call is used. The whole transcript line containing it is returned
    // without its newline, or an empty string if the call never appears.
    size_t at = t.rfind(" func=" + func);
    if (at == std::string::npos)
        return std::string();
    size_t start = t.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    // If that line is the last one and has no newline, find gives npos and substr takes the rest
    // of the transcript.
    return t.substr(start, t.find('\n', at) - start);
}

std::string Md5(const std::string& text)
{
    MD5 m;
    m.Update(text.data(), text.size());
    StrBuf d;
    m.Final(d);
    return d.Text();
}

void Connect(ClientApi& api, const testsupport::TestServer& server, Error* e)
{
    api.SetPort(server.Address().c_str());
    // The charset is set before Init so that the connection starts with it.
    api.SetCharset("none");
    api.Init(e);
}

int RunAsBob(ClientUser& ui, const testsupport::TestServer& server, const char* cmd,
             std::vector<const char*> args, const std::function<void(ClientApi&)>& connected)
{
    ClientApi api;
    api.SetUser("bob");
    api.SetClient("ws");
    Error e;
    Connect(api, server, &e);
    // A failed connection is reported but the run still goes ahead. The callback runs after Init
    // and before the arguments and command, so callers can adjust the connected ClientApi.
    EXPECT_FALSE(e.Test());
    if (connected)
        connected(api);
    if (!args.empty())
        api.SetArgv(static_cast<int>(args.size()), args.data());
    api.Run(cmd, &ui);
    // The result is what Final returns.
    return api.Final(&e);
}

}  // namespace clienttest
