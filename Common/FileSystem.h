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
// Renames `from` to `to`, never replacing anything that stands at `to` (a
// file, a link, an empty folder): then it fails, and both stay as they are.
// Links are not followed.  On a file system that refuses the no-replace
// rename: a file (or link) gets a second name at `to` (which fails when the
// name is taken) and loses the old one; a folder first claims `to` with a
// new empty folder (which fails likewise) and is then renamed onto that
// folder, which only an empty folder of its own can be replaced by.
bool MoveAFile(const std::string& from, const std::string& to);
// Tests only: when true, MoveAFile takes the way of a file system that
// refuses the no-replace rename.
void ForceMoveWithoutNoReplace(bool force);
bool ChangeCWD(const std::string& path);
// Size in bytes (symbolic links followed); throws std::runtime_error
// "Error getting file length" on failure.
long long GetFileLength(const std::string& path);
