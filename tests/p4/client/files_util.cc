/*
 * Composes the JSON step texts a scripted test server plays to the client, runs one command
 * against such a script, and inspects the disk and transcript afterwards. Quote and Hex encode
 * values that Transfer, Ack, Call and Upload place into steps, and AppleStream lays out fork
 * streams. RunSteps appends a release step, starts the server, sets or clears P4CLIENTPATH,
 * connects and runs command "x".
 */
#include "files_util.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace clienttest {

std::string Quote(const std::string& s)
{
    std::string o = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            o += '\\';
            o += static_cast<char>(c);
        } else if (c < 0x20) {
            char b[8];
            snprintf(b, sizeof(b), "\\u%04x", c);
            o += b;
        } else {
            o += static_cast<char>(c);
        }
    }
    return o + "\"";
}

std::string Hex(const std::string& s)
{
    static const char digits[] = "0123456789abcdef";
    std::string o;
    for (unsigned char c : s) {
        o += digits[c >> 4];
        o += digits[c & 15];
    }
    return o;
}

namespace {

std::string Be32(unsigned v)
{
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
}

// An AppleSingle/Double stream of the entries (id, bytes), in that order.
std::string AppleStream(unsigned magic, const std::vector<std::pair<unsigned, std::string>>& entries)
{
    // The header is 26 bytes: the magic, a fixed word, 16 zero bytes and a two-byte big-endian
    // entry count.
    std::string s = Be32(magic) + Be32(0x00020000) + std::string(16, '\0');
    s += std::string{static_cast<char>(entries.size() >> 8), static_cast<char>(entries.size())};
    // Each descriptor is three 4-byte words (id, offset, length). With two entries, the first fork
    // therefore starts at 26 + 24 = 50, and the second starts right after it.
    unsigned off = 26 + 12 * static_cast<unsigned>(entries.size());
    for (const auto& e : entries) {
        s += Be32(e.first) + Be32(off) + Be32(static_cast<unsigned>(e.second.size()));
        off += static_cast<unsigned>(e.second.size());
    }
    for (const auto& e : entries)
        s += e.second;
    return s;
}

}  // namespace

std::string AppleSingle(const std::string& data, const std::string& resource)
{
    return AppleStream(0x00051600, {{1, data}, {2, resource}});
}

std::string AppleDouble(const std::string& resource) { return AppleStream(0x00051607, {{2, resource}}); }

std::string Ack(const std::string& handle)
{
    return R"({"send": "client-Ack", "vars": {"handle": )" + Quote(handle) +
           R"(, "confirm": "dm-Ack", "decline": "dm-Nack"}}, {"expect_any": true})";
}

std::string Transfer(const std::string& path, const std::string& type, const std::string& content,
                     const std::string& extra, bool commit, const std::string& digest)
{
    std::string s = R"({"send": "client-OpenFile", "vars": {"path": )" + Quote(path) +
                    R"(, "handle": "sync", "type": )" + Quote(type) + R"(, "digest": )" +
                    Quote(digest.empty() ? Md5(content) : digest) +
                    (extra.empty() ? "" : ", " + extra) + "}}, ";
    // One client-WriteFile goes out per 5000 bytes, so 12000 bytes give writes of 5000, 5000 and
    // 2000. Empty content sends none, so the close follows the open directly.
    for (size_t i = 0; i < content.size() || i == 0; i += 5000) {
        if (content.empty())
            break;
        s += R"({"send": "client-WriteFile", "vars": {"handle": "sync", "data": {"hex": ")" +
             Hex(content.substr(i, 5000)) + "\"}}}, ";
    }
    s += R"({"send": "client-CloseFile", "vars": {"handle": "sync")";
    s += commit ? R"(, "commit": ""}}, )" : "}}, ";
    return s + Ack();
}

int RunSteps(testsupport::TestServer& server, ClientUser& ui, const std::string& steps,
             const std::string& clientPath, const std::string& protocol,
             const std::function<void(ClientApi&)>& setup)
{
    // protocol goes in as raw JSON. The comma after steps appears only when there are steps.
    std::string script = "{" + (protocol.empty() ? "" : R"("protocol": )" + protocol + ", ") +
                         R"("calls": {"user-x": [)" + steps +
                         (steps.empty() ? "" : ", ") + R"({"release": true}]}})";
    if (!server.Start(script))
        return -1;
    // The variable is process-wide, so an empty clientPath clears any value an earlier test left.
    if (clientPath.empty())
        unsetenv("P4CLIENTPATH");
    else
        setenv("P4CLIENTPATH", clientPath.c_str(), 1);
    ClientApi api;
    Error e;
    // Setup runs after SetPort and before Init, so its changes are in place when api connects.
    if (setup) {
        api.SetPort(server.Address().c_str());
        setup(api);
        api.Init(&e);
    } else {
        Connect(api, server, &e);
    }
    if (e.Test())
        return -1;
    api.Run("x", &ui);
    return api.Final(&e);
}

void Actor::OutputInfo(char level, const char* t)
{
    // The line is recorded first, so "act" shows in the record too. act runs only for that exact
    // text and only when set.
    RecordingUser::OutputInfo(level, t);
    if (std::string(t) == "act" && act)
        act();
}

const char kAct[] = R"({"send": "client-OutputInfo", "vars": {"data": "act"}})";

std::string Call(const std::string& func, const std::string& path, const std::string& more)
{
    return R"({"send": ")" + func + R"(", "vars": {"path": )" + Quote(path) + more + "}}";
}

std::string Upload(const std::string& path)
{
    return Call("client-SendFile", path,
                R"(, "type": "0", "handle": "up", "open": "dm-Open", "write": "dm-Write", )"
                R"("confirm": "dm-Sent", "decline": "dm-Declined")");
}

std::string Listing(const std::string& dir) { return testsupport::Shell("ls -A " + dir); }

bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

unsigned ModeOf(const std::string& path)
{
    struct stat st;
    // Masking with 07777 drops the file-type bits: a regular file with mode 0100644 gives 0644.
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

int Count(const std::string& hay, const std::string& needle)
{
    int n = 0;
    // Each search resumes one byte past the last hit, so overlaps count: "aa" occurs twice in
    // "aaa".
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1))
        ++n;
    return n;
}

std::string Received(const std::string& transcript)
{
    std::string out;
    size_t at = 0;
    while (at < transcript.size()) {
        size_t nl = transcript.find('\n', at);
        if (nl == std::string::npos) nl = transcript.size();
        // Kept lines include their newline. For a last line without one, substr stops at the
        // text's end.
        if (transcript.compare(at, 3, "in ") == 0) out += transcript.substr(at, nl + 1 - at);
        at = nl + 1;
    }
    return out;
}

}  // namespace clienttest
