// Arbitrary bytes as the host's values: the server setting, a changelist
// revision and asset paths.  Checks the promises the command layer makes
// about what reaches a Vorn command line: every path is exactly one
// argument, absolute, never a flag; a changelist argument is a number or
// "default"; escaping round-trips.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Common/CommandLine.h"
#include "Source/P4ConfigCommand.h"
#include "Source/P4Utility.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string value = text.substr(0, text.find('\0'));

    NormalizeServerAddress(value);

    if (WildcardsRemove(WildcardsAdd(value)) != value) abort();

    std::string arg;
    if (ChangelistArgument(value, arg) &&
        !(arg == "default" || arg.find_first_not_of("0123456789") == std::string::npos))
        abort();

    // Split the value at newlines into asset paths.
    VersionedAssetList assets;
    size_t start = 0;
    while (start <= value.size()) {
        size_t end = value.find('\n', start);
        if (end == std::string::npos) end = value.size();
        assets.push_back(VersionedAsset(value.substr(start, end - start)));
        start = end + 1;
    }
    SetPathBase("/project");
    VCSStatus refused;
    std::vector<std::string> expected;
    ResolvePaths(expected, assets, kPathWild, &refused);
    std::string line = "edit " + ResolvePaths(assets, kPathWild, "", "", &refused);
    int argc = 0;
    char** argv = CommandLineToArgv(line.c_str(), &argc);
    if (argc != static_cast<int>(expected.size()) + 1) abort();
    for (int i = 1; i < argc; ++i)
        if (expected[i - 1] != argv[i] || argv[i][0] != '/') abort();
    CommandLineFreeArgs(argv);
    return 0;
}
