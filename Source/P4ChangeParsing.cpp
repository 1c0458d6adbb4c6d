/*
 * Cuts the server's text about changelists into fields. It turns a changes line into a Changelist,
 * a change form into its description, a describe file line into a path and an action, resolve
 * preview lines into their paths, and a path with a revision into a file argument. Every index is
 * tested before substr, and text that does not fit gives false or an empty string.
 */
#include "Source/P4ChangeParsing.h"

#include "Common/Utility.h"
#include "Source/P4Utility.h"

namespace {
// True only for a non-empty range [from, to) inside s that holds only ASCII digits, so callers may
// pass positions they have not checked.
bool AllDigits(const std::string& s, size_t from, size_t to) {
    if (from >= to || to > s.size()) return false;
    for (size_t k = from; k < to; ++k)
        if (s[k] < '0' || s[k] > '9') return false;
    return true;
}

const char kChangeWord[] = "Change ";
const size_t kChangeWordLength = sizeof kChangeWord - 1;
}  // namespace

bool ParseChangeLine(const std::string& line, bool descriptionWithBlank, Changelist& item,
                     std::string& warning) {
    // 'Change 5' (8 characters) is refused here: a number and at least one more character must
    // follow the word.
    if (line.size() <= kChangeWordLength + 1) {
        warning = "p4 changelist too short: " + line;
        return false;
    }
    // The number has at least one digit, so its closing blank comes at or
    // after position 8.
    size_t i = line.find(' ', kChangeWordLength + 1);
    // E.g. 'Change 1234 on x' gives i = 11, digits at positions 7 to 10 and revision '1234'. A
    // number of more than ten digits is refused.
    if (!StartsWith(line, kChangeWord) || i == std::string::npos ||
        !AllDigits(line, kChangeWordLength, i) || i - kChangeWordLength > 10) {
        warning = "p4 couldn't locate revision: " + line;
        return false;
    }
    item = Changelist();
    item.SetRevision(line.substr(kChangeWordLength, i - kChangeWordLength));
    // With descriptionWithBlank the rest keeps its leading blank (' on x'); otherwise it is 'on
    // x'.
    item.SetDescription(line.substr(descriptionWithBlank ? i : i + 1));
    return true;
}

std::string FormDescription(const std::string& form) {
    std::string result;
    bool inDescription = false;
    size_t start = 0;
    while (start < form.size()) {
        size_t end = form.find('\n', start);
        if (end == std::string::npos) end = form.size();
        std::string line = form.substr(start, end - start);
        start = end + 1;
        if (!inDescription) {
            // Every line up to and including the 'Description:' header is skipped.
            inDescription = line == "Description:";
            continue;
        }
        if (line == "Files:" || line == "Jobs:") break;
        result += line.compare(0, 1, "\t") == 0 ? line.substr(1) : line;
        result += '\n';
    }
    // After tab removal, the blank form's placeholder line followed by one empty line counts as no
    // description.
    if (result == "<enter description here>\n\n") result.clear();
    return result;
}

bool ParseDescribeFileLine(const std::string& line, std::string& depotPath, std::string& action) {
    if (!StartsWith(line, "//") || line.find('\n') != std::string::npos) return false;
    // The action follows the last blank and may hold only lowercase letters and '/', so blanks
    // inside the depot path survive.
    size_t blank = line.rfind(' ');
    if (blank == std::string::npos || blank + 1 >= line.size()) return false;
    for (size_t k = blank + 1; k < line.size(); ++k) {
        char c = line[k];
        if (!((c >= 'a' && c <= 'z') || c == '/')) return false;
    }
    size_t hash = line.rfind('#', blank);
    // hash > 2 keeps at least one character after '//'. E.g. '//d/a b#3 edit' gives depotPath
    // '//d/a b' and action 'edit'.
    if (hash == std::string::npos || hash <= 2 || !AllDigits(line, hash + 1, blank)) return false;
    depotPath = line.substr(0, hash);
    action = line.substr(blank + 1);
    return true;
}

bool ParseMergeLine(const std::string& line, std::string& local, std::string& conflict,
                    std::string& base) {
    static const std::string kMerging = " - merging ";
    const size_t kSeparator = 12;  // " using base "
    size_t m = line.find(kMerging + "//");
    if (m == std::string::npos || m == 0) return false;
    size_t i = m + kMerging.size();
    size_t j = line.find("//", i + 2);
    // j must be at least i + 15, which leaves three characters of conflict path before the
    // separator; the separator's text is not checked. The base needs at least five characters.
    if (j == std::string::npos || j < i + kSeparator + 3 || line.size() < j + 5) return false;
    local = line.substr(0, m);
    conflict = line.substr(i, j - kSeparator - i);
    base = line.substr(j);
    return true;
}

bool ParseVsLine(const std::string& line, std::string& local, std::string& conflict) {
    static const std::string kVs = " - vs ";
    size_t m = line.find(kVs + "//");
    if (m == std::string::npos || m == 0) return false;
    size_t i = m + kVs.size();
    // The conflict path needs at least five characters, counting its '//'.
    if (line.size() < i + 5) return false;
    local = line.substr(0, m);
    conflict = line.substr(i);
    return true;
}

std::string DepotRevisionArgument(const std::string& pathAndRevision) {
    size_t hash = pathAndRevision.rfind('#');
    if (!StartsWith(pathAndRevision, "//") || hash == std::string::npos || hash <= 2 ||
        !AllDigits(pathAndRevision, hash + 1, pathAndRevision.size()))
        return "";
    // Only the path goes through WildcardsAdd; the '#' and its digits are appended unchanged.
    return WildcardsAdd(pathAndRevision.substr(0, hash)) + pathAndRevision.substr(hash);
}

std::string InvalidChangelistMessage(const ChangelistRevision& revision) {
    return "Invalid changelist '" + revision +
           "': a changelist is a number or -1 (the default changelist).";
}
