// Scripted transfers for the file-service tests: the steps the test server
// plays to write one file, and a command run against such a script.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "client_util.h"

namespace clienttest {

// JSON text of `s` (a quoted string).
std::string Quote(const std::string& s);
// Hexadecimal of the bytes, for {"hex": ...} values.
std::string Hex(const std::string& s);

// An AppleSingle stream (magic 0x00051600) of the data fork and a resource
// fork; AppleDouble (0x00051607) of the resource fork alone, as the header
// file beside a written Apple file holds it.
std::string AppleSingle(const std::string& data, const std::string& resource);
std::string AppleDouble(const std::string& resource);

// The steps that write `content` to `path` under handle "sync" with the
// server file-type code `type` and the right digest (or `digest` when
// given), then ask "client-Ack" and wait for the answer.  `extra` holds
// further open variables as JSON members (", " separated, no braces).
std::string Transfer(const std::string& path, const std::string& type,
                     const std::string& content, const std::string& extra = "",
                     bool commit = true, const std::string& digest = "");

// The steps of one "client-Ack" for `handle` and the wait for its answer.
std::string Ack(const std::string& handle = "sync");

// Runs command "x" against a server that plays `steps` (comma-separated
// JSON step objects) and releases; the client path setting is `clientPath`
// when not empty; `setup`, when given, runs on the ClientApi before it
// connects (a character set, say).  Returns Final's answer; the
// transcript is in server.
int RunSteps(testsupport::TestServer& server, ClientUser& ui, const std::string& steps,
             const std::string& clientPath = "", const std::string& protocol = "",
             const std::function<void(ClientApi&)>& setup = nullptr);

// A callback object that runs `act` when the server's info line "act"
// arrives: between two calls of the server.  kAct is the step that sends
// that line.
class Actor : public RecordingUser {
  public:
    void OutputInfo(char level, const char* t) override;
    std::function<void()> act;
};
extern const char kAct[];

// The step that sends `func` with the variable "path" and further members
// `more` (", " separated, no braces).
std::string Call(const std::string& func, const std::string& path, const std::string& more = "");

// The step that asks the client to send `path` (type "0", handle "up",
// answers "dm-Open", "dm-Write", "dm-Sent" or "dm-Declined").
std::string Upload(const std::string& path);

// The names in a folder (ls -A), one a line.
std::string Listing(const std::string& dir);

// Whether anything (a link too) stands at the path, and its mode bits (0
// when nothing does); a link at the last name is not followed.
bool Exists(const std::string& path);
unsigned ModeOf(const std::string& path);

// How many times `needle` occurs in `hay`.
int Count(const std::string& hay, const std::string& needle);

// What the client said: the transcript's lines of received calls.
std::string Received(const std::string& transcript);

}  // namespace clienttest
