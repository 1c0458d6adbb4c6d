// "incoming": the submitted changelists whose revisions this workspace does
// not have yet.  "incomingChangeAssets": the files of one changelist with
// their workspace paths and the states its actions give.
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "Common/Changes.h"
#include "Common/Utility.h"
#include "Source/P4ChangeParsing.h"
#include "Source/P4Command.h"
#include "Source/P4Task.h"
#include "Source/P4Utility.h"
#include "p4/support/strbuf.h"
#include "p4/support/strdict.h"

namespace {

// A decimal field of a record; -1 when it is not a plain number.
int NumberField(const std::string& value) {
    // Values longer than nine digits are refused so that atoi cannot leave the int range. For
    // example, "42" gives 42, while "4a" or "" gives -1.
    if (value.empty() || value.size() > 9 ||
        value.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::atoi(value.c_str());
}

// The project folder as a server pattern for everything below it: trailing
// slashes (then back slashes) removed, wildcards escaped, "/..." appended.
// False when the folder's name cannot be expressed.
bool ProjectPattern(std::string root, std::string& pattern) {
    while (!root.empty() && root.back() == '/') root.pop_back();
    while (!root.empty() && root.back() == '\\') root.pop_back();
    if (IsUnsendablePath(root)) return false;
    // "/w/p//" becomes "/w/p", which is escaped and then extended to "/w/p/...".
    pattern = WildcardsAdd(root) + "/...";
    return true;
}

// Runs two passes. First, fstat over the project folder collects the head changelists of files
// that are not up to date. Then each of those changelists is fetched with "changes -l", and every
// parsed line is sent to the host inside one list.
class P4IncomingCommand : public P4Command {
  public:
    P4IncomingCommand() : P4Command("incoming") {}

    bool Run(P4Task& task, const CommandArgs& args) override {
        m_Changelists.clear();
        BeginCommand(args[0]);
        std::string root = task.GetProjectPath();
        // The root falls back from the project path to GetPathBase and then to the working
        // directory. If getcwd fails, the root stays empty.
        if (root.empty()) root = GetPathBase();
        char cwd[4096];
        if (root.empty() && getcwd(cwd, sizeof cwd)) root = cwd;
        // The list opens before anything can fail, so EndList closes it on every path and the host
        // always receives a list, empty on error.
        Conn().BeginList();
        std::string pattern;
        if (!ProjectPattern(root, pattern)) {
            m_Status.insert(VCSStatusItem(
                VCSSEV_Error, "Cannot send the project path '" + root +
                                  "' to the server: a name holding \"...\" cannot be expressed "
                                  "in its path syntax."));
        } else if (task.CommandRun("fstat " + Quote(pattern), this)) {
            // Changelists run in ascending order. The first failing run stops the rest, and lines
            // already sent stay sent.
            for (int change : m_Changelists) {
                std::string n = std::to_string(change);
                // For change 812 the range is "@812,@812", which covers exactly that change.
                std::string cmd = "changes -l -s submitted " + Quote("@" + n + ",@" + n);
                Conn().Log().Info() << "    " << cmd << Endl;
                if (!task.CommandRun(cmd, this)) break;
            }
        }
        m_Changelists.clear();
        Conn().EndList();
        return EndCommand();
    }

    void OutputStat(StrDict* varList) override {
        std::string depotFile, verboseLine;
        // -1 means the field was absent or not a plain number.
        int headChange = -1, headRev = -1, haveRev = -1;
        bool headDeleted = false, added = false;
        StrRef var, val;
        for (int i = 0; varList->GetVar(i, var, val); ++i) {
            std::string name(var.Text(), var.Length());
            std::string value(val.Text(), val.Length());
            if (name == "func") continue;
            verboseLine += name + ":" + value + ", ";
            if (name == "depotFile")
                depotFile = value;
            else if (name == "headAction")
                headDeleted = headDeleted || value == "delete" || value == "move/delete";
            else if (name == "action")
                added = added || value == "add" || value == "move/add";
            else if (name == "headChange")
                headChange = NumberField(value);
            else if (name == "headRev")
                headRev = NumberField(value);
            else if (name == "haveRev" && value != "none")
                haveRev = NumberField(value);
            else
                Conn().Log().Debug() << "Warning: skipping unknown stat variable: " << name << " : "
                                     << value << Endl;
        }
        Conn().VerboseLine(verboseLine);
        // The file is opened for add and has no head change, so there is nothing on the server
        // yet.
        if (headChange == -1 && added) return;  // a new file: nothing to fetch
        // The file was deleted at head and is not held locally, so syncing would change nothing.
        bool syncedDelete = headDeleted && haveRev == -1;
        if (depotFile.empty()) {
            Conn().WarnLine("invalid p4 stat result: no depotFile");
            return;
        }
        if (headRev == -1 || headChange == -1) {
            Conn().WarnLine("invalid p4 stat result: " + depotFile);
            return;
        }
        // For example, haveRev 3, headRev 5 and headChange 812 insert 812, while haveRev 5 inserts
        // nothing. The set keeps one entry when many files share a change.
        if (haveRev != headRev && !syncedDelete) m_Changelists.insert(headChange);
    }

    // Each line of "changes -l" output becomes either one Changelist sent to the host or a warning
    // line.
    void OutputInfo(char, const char* data) override {
        std::string d(data ? data : "");
        Conn().VerboseLine(d);
        Changelist item;
        std::string warning;
        if (ParseChangeLine(d, false, item, warning))
            Conn() << item;
        else
            Conn().WarnLine(warning);
    }

  private:
    std::set<int> m_Changelists;  // head changes of this run, ascending
};

// Reads one changelist revision from the host and runs "describe -s" on it. Each file line becomes
// an asset whose state comes from its action. MapToLocal then maps those assets to workspace paths
// before they are sent.
class P4IncomingChangeAssetsCommand : public P4Command {
  public:
    P4IncomingChangeAssetsCommand() : P4Command("incomingChangeAssets") {}

    bool Run(P4Task& task, const CommandArgs&) override {
        ClearStatus();
        // The workspace root from the task is used here, not the project path.
        m_ProjectPath = task.GetP4Root();
        m_Result.clear();
        ChangelistRevision cl;
        Conn().ReadLine(cl);
        std::vector<std::string> toks;
        // A root with no "/"-separated part, such as "" or "/", gets a warning list. The response
        // ends without running anything.
        if (Tokenize(toks, m_ProjectPath, "/") == 0) {
            Conn().BeginList();
            Conn().WarnLine("Project path invalid - " + m_ProjectPath);
            Conn().EndList();
            Conn().EndResponse();
            return true;
        }
        Conn().Log().Debug() << "Project path is " << m_ProjectPath << Endl;
        std::string rev;
        // An invalid revision only adds an error. The mapping and the reply still follow, with an
        // empty list.
        if (ChangelistArgument(cl, rev))
            task.CommandRun("describe -s " + rev, this);
        else
            m_Status.insert(VCSStatusItem(VCSSEV_Error, InvalidChangelistMessage(cl)));
        if (MapToLocal(task, m_Result)) {
            Conn() << m_Result;
            m_Result.clear();
        } else {
            Conn().BeginList();
            Conn().WarnLine("Files couldn't be mapped in vorn view");
            Conn().EndList();
        }
        return EndCommand();
    }

    void OutputInfo(char level, const char* data) override {
        std::string d(data ? data : "");
        LogStream& log = Conn().Log();
        if (log.GetLogLevel() != LOG_DEBUG) log.Info() << "OutputInfo: " << d << Endl;
        Conn().VerboseLine(d);
        std::string depotPath, action;
        if (!ParseDescribeFileLine(d, depotPath, action)) {
            // The header and "Affected files ..." are no files; anything
            // else that is not a file line is worth a word.
            if (level != '0' || StartsWith(d, "//")) Conn().WarnLine("Invalid change asset - " + d);
            return;
        }
        VersionedAsset a(depotPath);
        a.SetState(ActionToState(action, "", "", ""));
        // The file belongs to a submitted change and is not opened in this workspace, so the
        // checked-out bit is cleared.
        a.RemoveState(kCheckedOutLocal);
        m_Result.push_back(a);
    }

    // Text output is only logged and never used.
    void OutputText(const char*, int) override { Conn().Log().Debug() << "OutputText()" << Endl; }

  private:
    std::string m_ProjectPath;
    VersionedAssetList m_Result;
};

P4IncomingCommand cIncoming;
P4IncomingChangeAssetsCommand cIncomingChangeAssets;
}  // namespace
