// File-system helpers over plain paths.  None of them writes to the log.
#pragma once

#include <string>

bool PathExists(const std::string& path);
bool IsDirectory(const std::string& path);
// True when the owner's write bit is clear.  A missing path (or one with a
// component that is not a directory) gives false; any other failure throws
// std::runtime_error "Could not stat <path> error : <text> (<errno>)\n".
bool IsReadOnly(const std::string& path);
// What PathExists and then IsReadOnly answer for a path, from one stat
// where the two take two calls.  `error` holds the text IsReadOnly would
// throw (the path exists but cannot be examined), else it is empty.
struct LocalState {
    bool exists = false;
    bool readOnly = false;
    std::string error;
};
LocalState LocalStateOf(const std::string& path);
// Deletes a file, or a directory with everything below it, without
// following symbolic links.  Stops at the first failure.
bool DeleteRecursive(const std::string& path);
bool MoveAFile(const std::string& from, const std::string& to);
bool ChangeCWD(const std::string& path);
// Size in bytes (symbolic links followed); throws std::runtime_error
// "Error getting file length" on failure.
long long GetFileLength(const std::string& path);
