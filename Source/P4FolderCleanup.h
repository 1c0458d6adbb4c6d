// Removing a folder that a command emptied.  The server removes the
// workspace files it reverts, deletes or moves; what is left in a folder
// afterwards is the user's own (files nobody versioned), so a folder is only
// ever removed when nothing but empty folders remain in it.
#pragma once

#include <string>

#include "Common/Status.h"

// Removes the empty folders below `folder` (bottom-up) and then `folder`
// itself when it is empty.  Never removes a file or a symbolic link.  True
// when nothing is left at `folder`.
bool RemoveFolderIfEmpty(const std::string& folder);

// As RemoveFolderIfEmpty; when the folder stays, a warning item naming it
// and why goes into `status`.
void RemoveFolderOrExplain(const std::string& folder, VCSStatus& status);

// The path made absolute under the project path, as the command lines name
// it; a folder keeps its trailing "/".
std::string AbsoluteAssetPath(const std::string& path);
