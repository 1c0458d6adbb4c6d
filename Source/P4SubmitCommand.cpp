// "submit": writes a change form from the host's changelist and the depot
// paths of its files, and hands it to "submit -i" (or, to only store the
// description and file list, "change -i").  Both halves of a move go in
// together: a moved file named without its other half gets it added.
#include <ctime>
#include <set>
#include <sstream>

#include "Common/Changes.h"
#include "Common/Utility.h"
#include "Source/P4Command.h"
#include "Source/P4Task.h"
#include "Source/P4Utility.h"
#include "p4/support/error.h"
#include "p4/support/strbuf.h"

namespace {

// Builds the text of a form, one section at a time.
class P4SpecWriter {
  public:
    // "Name:", then each line of `data` after a tab, then an empty line.
    // Every line of the value is indented, so no value can start a section
    // of its own; a carriage return counts as a line break for that too.
    void WriteSection(const std::string& name, const std::string& data) {
        writer << name << ":\n";
        std::string text = Replace(Replace(data, "\r\n", "\n"), "\r", "\n");
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            writer << '\t' << text.substr(start, end - start) << '\n';
            start = end + 1;
        }
        writer << '\n';
    }
    std::string GetText() const { return writer.str(); }

  private:
    std::ostringstream writer;
};

class P4SubmitCommand : public P4Command {
  public:
    P4SubmitCommand() : P4Command("submit") {}

    bool Run(P4Task& task, const CommandArgs& args) override {
        m_StartTickTime = time(nullptr);
        m_ProjectPath = task.GetProjectPath();
        m_Spec.clear();
        BeginCommand(args[0]);
        const bool saveOnly = args.size() > 1 && args[1] == "saveOnly";
        Changelist changelist;
        Conn() >> changelist;
        VersionedAssetList assetList;
        Conn() >> assetList;
        const bool hasFiles = !assetList.empty();

        std::string cn = changelist.GetRevision();
        std::string unused;
        if (cn == kNewListRevision || cn == kDefaultListRevision) {
            cn = "new";
        } else if (!ChangelistArgument(cn, unused)) {
            Conn().ErrorLine("Invalid changelist '" + cn + "'. Nothing was submitted.");
            Conn().EndResponse();
            return true;
        }

        if (!AddMovedAssets(task, assetList)) {
            // Without the files' states the form would name no files: the
            // server would then take the changelist as having none.
            m_Status.insert(VCSStatusItem(
                VCSSEV_Error, "Nothing was submitted: the states of the files could not be read."));
            return EndCommand();
        }
        Conn().Log().Debug() << "Paths resolved are: "
                             << ResolvePaths(assetList, kPathWild | kPathSkipFolders) << Endl;

        const std::vector<Mapping>& mappings = GetMappings(task, assetList);
        if (mappings.empty() && !assetList.empty()) {
            RunAndSendStatus(task, assetList);
            Conn().EndResponse();
            return true;
        }

        P4SpecWriter spec;
        spec.WriteSection("Change", cn);
        spec.WriteSection("Description", changelist.GetDescription());
        if (hasFiles) {
            std::string files;
            for (const Mapping& m : mappings) {
                if (!files.empty()) files += "\n";
                files += m.depotPath;
            }
            spec.WriteSection("Files", files);
        }
        m_Spec = spec.GetText();

        task.CommandRun(saveOnly ? "change -i" : "submit -i", this);
        m_Spec.clear();
        return hasFiles ? EndCommand(task, assetList) : EndCommand();
    }

    // Refreshes the list from the server and puts the missing half of each
    // move directly after the half the host named.  False when the states
    // could not be read; the list is then not to be used.
    bool AddMovedAssets(P4Task& task, VersionedAssetList& assetList) {
        if (assetList.empty()) return true;
        RunAndGetStatus(task, assetList, assetList);
        const bool failed = TakeStatusRunReport(StatusRunItems::ErrorsOnly);
        if (failed || assetList.empty()) return false;

        std::set<std::string> initialDepotFiles;
        for (const Mapping& m : GetMappings(task, assetList)) initialDepotFiles.insert(m.depotPath);
        VersionedAssetList result;
        for (const VersionedAsset& asset : assetList) {
            result.push_back(asset);
            if (asset.HasState(kMovedLocal) && !initialDepotFiles.count(asset.GetMovedPath())) {
                result.push_back(VersionedAsset(asset.GetMovedPath()));
                Conn().Log().Debug() << "Included missing move counterpart: "
                                     << asset.GetMovedPath() << Endl;
                Conn().InfoLine("Included missing move counterpart: " + asset.GetMovedPath(),
                                MAGeneral);
            }
        }
        assetList.swap(result);
        return true;
    }

    void InputData(StrBuf* buf, Error*) override {
        Conn().Log().Debug() << "Spec is:" << Endl;
        Conn().Log().Debug() << m_Spec << Endl;
        if (buf) buf->Set(m_Spec.c_str(), static_cast<int>(m_Spec.size()));
    }

    void OutputInfo(char level, const char* data) override {
        P4Command::OutputInfo(level, data);
        std::string d(data ? data : "");
        if (!m_ProjectPath.empty()) {
            size_t at = d.find(m_ProjectPath);
            if (at != std::string::npos) d.erase(at, m_ProjectPath.size());
        }
        Conn().Progress(-1, time(nullptr) - m_StartTickTime, d, MAGeneral);
    }

    void HandleError(Error* err) override {
        if (!err) return;
        std::string value = ErrorText(*err);
        while (!value.empty() && value.back() == '\n') value.pop_back();
        if (StartsWith(value, "Merges still pending -- use 'resolve' to merge files.")) {
            Conn().Log().Notice() << value << Endl;
            Conn().WarnLine("Merges still pending. Resolve before submitting.", MASystem);
            return;
        }
        P4Command::HandleError(err);
    }

  private:
    std::string m_Spec;
    time_t m_StartTickTime = 0;
    std::string m_ProjectPath;
};

P4SubmitCommand cSubmit;

}  // namespace
