// String helpers shared by the host-protocol framework and the command
// layer, and the framework's general exception.
#pragma once

#include <exception>
#include <string>
#include <vector>

std::string IntToString(int value);

// Every occurrence of `lookFor` (which must not be empty) replaced by
// `replaceWith`; the search resumes behind each inserted replacement, so the
// inserted text is never searched again.
std::string Replace(const std::string& str, const std::string& lookFor,
                    const std::string& replaceWith);

std::string TrimStart(const std::string& str, char ch);
std::string TrimEnd(const std::string& str, char ch);
std::string Trim(const std::string& str, char ch);

bool StartsWith(const std::string& str, const std::string& prefix);
bool EndsWith(const std::string& str, const std::string& suffix);

// `str` between double quotes, ready for CommandLineToArgv.  A double quote
// inside, and any backslashes in front of one (or at the very end), are
// escaped so that CommandLineToArgv gives back exactly `str` as one argument.
std::string Quote(const std::string& str);

void ToLower(std::string& str);

// Each element between two copies of `enclosure`, separated by `separator`.
template <typename Iterator>
std::string Join(Iterator first, Iterator last, const std::string& separator,
                 const std::string& enclosure) {
    std::string result;
    for (Iterator it = first; it != last; ++it) {
        if (it != first) result += separator;
        result += enclosure;
        result += *it;
        result += enclosure;
    }
    return result;
}

std::string Join(const std::vector<std::string>& elements, const std::string& separator,
                 const std::string& enclosure);

// Splits `str` at any of `delimiters` into `result` (cleared first), dropping
// empty pieces.  A string without any delimiter is one piece, even when
// empty.  Returns the number of pieces.
int Tokenize(std::vector<std::string>& result, const std::string& str,
             const std::string& delimiters);

class PluginException : public std::exception {
  public:
    explicit PluginException(const std::string& message) : m_What(message) {}
    ~PluginException() noexcept override {}
    const char* what() const noexcept override { return m_What.c_str(); }

  private:
    std::string m_What;
};

template <typename Exception, typename Message>
void Enforce(bool condition, const Message& message) {
    if (!condition) throw Exception(message);
}
