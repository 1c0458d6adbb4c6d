// Arbitrary bytes as the server's texts about changelists and merges: a
// "changes" line, a change form, a "describe" file line, a "resolve -o -n"
// line.  Checks that what is taken from them is a piece of the text and
// has the shape promised: a revision is a number, a file line's path
// begins with "//", a merge's parts lie in the line in order, a revision
// argument unescapes to what it came from.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Source/P4ChangeParsing.h"
#include "Source/P4Utility.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);

    Changelist item;
    std::string warning;
    for (bool withBlank : {true, false}) {
        if (ParseChangeLine(text, withBlank, item, warning)) {
            const std::string& rev = item.GetRevision();
            if (rev.empty() || rev.find_first_not_of("0123456789") != std::string::npos) abort();
            if (text.compare(0, 7, "Change ") != 0) abort();
            if (text.size() < item.GetDescription().size()) abort();
        } else if (warning.empty()) {
            abort();
        }
    }

    std::string description = FormDescription(text);
    if (description.size() > text.size() + text.size() / 2 + 1) abort();

    std::string path, action;
    if (ParseDescribeFileLine(text, path, action)) {
        if (path.compare(0, 2, "//") != 0 || action.empty() || text.find(path) != 0) abort();
    }

    std::string local, conflict, base;
    if (ParseMergeLine(text, local, conflict, base)) {
        size_t c = text.find(conflict, local.size());
        if (local.empty() || conflict.compare(0, 2, "//") != 0 || c == std::string::npos ||
            text.rfind(base) + base.size() != text.size())
            abort();
    }
    if (ParseVsLine(text, local, conflict)) {
        if (local.empty() || conflict.compare(0, 2, "//") != 0 ||
            local.size() + 6 + conflict.size() != text.size())
            abort();
    }

    std::string arg = DepotRevisionArgument(text);
    if (!arg.empty()) {
        size_t hash = arg.rfind('#');
        if (WildcardsRemove(arg.substr(0, hash)) + arg.substr(hash) != text) abort();
    }
    return 0;
}
