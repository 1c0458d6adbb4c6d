// Helpers shared by the diff tests: running our diff over two byte
// strings, and reading its units back.
#pragma once

#include <string>
#include <vector>

#include "testsupport/tempdir.h"

namespace difftest {

// Our diff of old and new (written to files in dir) under the flag
// letters, as the output text.  The error text of SetInput or CloseOutput
// goes to *err when given.
std::string RunDiff(const testsupport::TempDir& dir, const std::string& oldText,
                const std::string& newText, const char* flags, std::string* err = nullptr);

// The units of text under the flag letters' reader.
std::vector<std::string> Units(const testsupport::TempDir& dir, const std::string& text,
                               const char* flags);

// Shell quoting of one word.
std::string Quote(const std::string& s);

}  // namespace difftest
