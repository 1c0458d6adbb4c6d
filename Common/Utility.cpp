#include "Common/Utility.h"

#include <cctype>
#include <cstdio>

std::string IntToString(int value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%i", value);
    return buf;
}

std::string Replace(const std::string& str, const std::string& lookFor,
                    const std::string& replaceWith) {
    std::string result = str;
    if (lookFor.empty()) return result;
    std::string::size_type pos = 0;
    while ((pos = result.find(lookFor, pos)) != std::string::npos) {
        result.replace(pos, lookFor.size(), replaceWith);
        pos += replaceWith.size();
    }
    return result;
}

std::string TrimStart(const std::string& str, char ch) {
    std::string::size_type pos = str.find_first_not_of(ch);
    return pos == std::string::npos ? std::string() : str.substr(pos);
}

std::string TrimEnd(const std::string& str, char ch) {
    std::string::size_type pos = str.find_last_not_of(ch);
    return pos == std::string::npos ? std::string() : str.substr(0, pos + 1);
}

std::string Trim(const std::string& str, char ch) { return TrimStart(TrimEnd(str, ch), ch); }

bool StartsWith(const std::string& str, const std::string& prefix) {
    return str.size() >= prefix.size() && str.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(const std::string& str, const std::string& suffix) {
    return str.size() >= suffix.size() &&
           str.compare(str.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string Quote(const std::string& str) {
    // Paths come from the host and may hold double quotes; unescaped, one
    // would close the quoted stretch and split the path into several
    // arguments (or smuggle in a flag).  The escape is the usual one of
    // argument vectors: a quote becomes backslash-quote, and a run of
    // backslashes is doubled where it stands before a quote (or before the
    // closing quote).  Backslashes elsewhere stay as they are.
    std::string result;
    result.reserve(str.size() + 2);
    result += '"';
    std::string::size_type backslashes = 0;
    for (char c : str) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            result.append(backslashes * 2 + 1, '\\');
        } else {
            result.append(backslashes, '\\');
        }
        backslashes = 0;
        result += c;
    }
    result.append(backslashes * 2, '\\');
    result += '"';
    return result;
}

void ToLower(std::string& str) {
    for (char& c : str) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

std::string Join(const std::vector<std::string>& elements, const std::string& separator,
                 const std::string& enclosure) {
    return Join(elements.begin(), elements.end(), separator, enclosure);
}

int Tokenize(std::vector<std::string>& result, const std::string& str,
             const std::string& delimiters) {
    result.clear();
    std::string::size_type pos = str.find_first_of(delimiters);
    if (pos == std::string::npos) {
        result.push_back(str);
        return 1;
    }
    std::string::size_type start = 0;
    while (pos != std::string::npos) {
        if (pos > start) result.push_back(str.substr(start, pos - start));
        start = pos + 1;
        pos = str.find_first_of(delimiters, start);
    }
    if (start < str.size()) result.push_back(str.substr(start));
    return static_cast<int>(result.size());
}
