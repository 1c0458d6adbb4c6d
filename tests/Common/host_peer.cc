// A stand-in for the plugin side of the host connection, run by the tests
// as a child process: it performs the operations named on its command line
// against a Connection on its standard input and output, reporting what it
// read as data lines.
//   host_peer <log path> <op>...
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Common/Changes.h"
#include "Common/Connection.h"
#include "Common/Status.h"
#include "Common/Utility.h"
#include "Common/VersionedAsset.h"

namespace {

// Echoes each command as a data line "cmd <number> <args>", with the args quoted in ' and joined
// by |. It returns 1 on OCOM_Invalid, and 0 after ending the response on OCOM_Shutdown; running
// out of input throws HostInputEnded from ReadCommand, which main catches.
int ReadCommands(Connection& conn) {
    CommandArgs args;
    for (;;) {
        OlvanCommand cmd = conn.ReadCommand(args);
        conn.DataLine("cmd " + IntToString(cmd) + " " + Join(args, "|", "'"));
        if (cmd == OCOM_Invalid) return 1;
        if (cmd == OCOM_Shutdown) {
            conn.EndResponse();
            return 0;
        }
    }
}

void WriteEveryKind(Connection& conn) {
    // Backslash, newline, carriage return and tab in one text, so the test can check how each
    // output method escapes them.
    const std::string text = "a\\b\nc\r\td";
    conn.DataLine(text);
    conn.VerboseLine(text, MASystem);
    conn.InfoLine("info", MAPlugin);
    conn.WarnLine(std::string("warn"), MAConfig);
    conn.ErrorLine("error", MAConnect);
    conn.DataLine(-42, MAProtocol);
    conn.Command("online", MAProtocol);
    conn.Progress(42, 7, "copying\nfiles", MARemote);
    conn.WritePrefixLine("extended-prefix-xyz", MAInvalid, 7, conn.Log().Notice());
    conn.BeginList();
    // The .meta path also gives the asset its meta-file bit, next to kLocal.
    VersionedAsset asset("Assets/x.meta");
    asset.AddState(kLocal);
    conn << asset;
    conn.EndList();
    conn.EndResponse();
}

void WriteStatus(Connection& conn) {
    VCSStatus status;
    // Duplicates, the same message under several severities, entries out of order, and severity 7,
    // which has no name, let the test see the set's order, its merging and how an unnamed severity
    // is written.
    status.insert(VCSStatusItem(VCSSEV_Info, "info b"));
    status.insert(VCSStatusItem(VCSSEV_Warn, "same"));
    status.insert(VCSStatusItem(VCSSEV_Warn, "same"));
    status.insert(VCSStatusItem(VCSSEV_Error, "same"));
    status.insert(VCSStatusItem(VCSSEV_OK, "fine"));
    status.insert(VCSStatusItem(VCSSEV_Info, "info a"));
    status.insert(VCSStatusItem(VCSSEV_Command, "enableCommand add"));
    status.insert(VCSStatusItem(static_cast<VCSSeverity>(7), "odd"));
    SendToConnection(conn, status, MARemote);
    VCSStatus small;
    small.insert(VCSStatusItem(VCSSEV_Warn, "w"));
    conn << small;
}

// Declared ahead so main can call it; the definition follows main.
int RunOps(Connection& conn, int argc, char** argv);
}  // namespace

int main(int argc, char** argv) {
    // Without a log path nothing is run and the exit status is 2.
    if (argc < 2) return 2;
    Connection conn(argv[1]);
    conn.Connect();
    try {
        return RunOps(conn, argc, argv);
    } catch (const HostInputEnded&) {
        conn.DataLine("input ended");
        return 4;
    }
}

namespace {
int RunOps(Connection& conn, int argc, char** argv) {
    // Ops run in command-line order. Exit status 3 marks an unknown op, 4 a failed pipe or short
    // read in "gather", and a non-zero ReadCommands result ends the run with that value.
    for (int i = 2; i < argc; ++i) {
        std::string op = argv[i];
        if (StartsWith(op, "level=")) {
            // The number after the six-character "level=" prefix is cast straight to LogLevel;
            // atoi gives 0 for text that is not a number.
            conn.Log().SetLogLevel(static_cast<LogLevel>(std::atoi(op.c_str() + 6)));
        } else if (op == "cmds") {
            int rc = ReadCommands(conn);
            if (rc) return rc;
        } else if (op == "line") {
            std::string line;
            conn >> line;
            conn.DataLine(line);
        } else if (op == "skip") {
            std::string line;
            conn.ReadLine(line);
        } else if (op == "peek") {
            std::string line;
            conn.PeekLine(line);
            conn.DataLine("peek " + line);
        } else if (op == "strings") {
            // Pre-filled with "kept", so the test sees whether reading replaces the list or adds
            // to it.
            std::vector<std::string> lines{"kept"};
            conn >> lines;
            conn << lines;
        } else if (op == "assets") {
            VersionedAssetList assets;
            conn >> assets;
            conn << assets;
        } else if (op == "asset") {
            // Every field is filled before reading, so the output shows which ones the read
            // overwrites and which survive.
            VersionedAsset asset("old", kLocal, "#3");
            asset.SetMovedPath("moved");
            conn >> asset;
            conn << asset;
            conn.DataLine(asset.GetMovedPath() + " " + asset.GetRevision());
        } else if (op == "change") {
            Changelist change;
            conn >> change;
            conn << change;
        } else if (op == "kinds") {
            WriteEveryKind(conn);
        } else if (op == "status") {
            WriteStatus(conn);
        } else if (op == "gather") {
            // Lines written under a Gather (nested too) onto a pipe of its
            // own: how many bytes had reached it before the outermost
            // Gather ended, then the bytes themselves.
            fflush(stdout);
            int saved = dup(1), p[2];
            if (saved < 0 || pipe(p) != 0 || dup2(p[1], 1) < 0) return 4;
            int inner = -1, outer = -1, after = -1;
            {
                Connection::Gather g(conn);
                {
                    Connection::Gather nested(conn);
                    conn.VerboseLine("a\nb");
                    conn.DataLine("x");
                }
                // FIONREAD gives the bytes waiting unread in the pipe, so inner and outer show
                // whether lines were held back until the outermost Gather ended.
                ioctl(1, FIONREAD, &inner);
                conn.DataLine(7);
                ioctl(1, FIONREAD, &outer);
            }
            ioctl(1, FIONREAD, &after);
            // The pipe is never read until here, so all gathered output must fit in it; a short
            // read ends with status 4.
            std::string bytes(after > 0 ? after : 0, '\0');
            if (after > 0 && read(p[0], &bytes[0], bytes.size()) != after) return 4;
            dup2(saved, 1);
            close(saved);
            close(p[0]);
            close(p[1]);
            // Written after fd 1 is restored, so the counts and then the raw gathered bytes reach
            // the test.
            conn.DataLine(std::to_string(inner) + " " + std::to_string(outer));
            if (write(1, bytes.data(), bytes.size()) != (ssize_t)bytes.size()) return 4;
        } else if (op == "end") {
            conn.EndResponse();
        } else if (op == "notice") {
            // One line at each of three levels, so a preceding "level=" op shows which reach the
            // log.
            conn.Log().Notice() << "notice message" << Endl;
            conn.Log().Fatal() << "fatal message" << Endl;
            conn.Log().Info() << "info message" << Endl;
        } else {
            return 3;
        }
    }
    return 0;
}
}  // namespace
