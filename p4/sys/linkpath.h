// Where a path leads through symbolic links.
//
// A settings file kept as a link (by a dotfiles manager, say) is rewritten
// by replacing the file the link leads to, not the link: the temporary is
// made beside that file and renamed over it, so the rename stays in one
// folder and the link stays a link.

#ifndef VARNEL_P4_SYS_LINKPATH_H
#define VARNEL_P4_SYS_LINKPATH_H

#include <string>
#include <vector>

class Error;
class StrBuf;
class StrPtr;

// The most symbolic links one path may lead through, as the system counts
// them: every link met, in the folders on the way and at the end.
const int kMaxPathLinks = 40;

// Sets `real` to the path of what `path` names once every link on its way
// is followed as the system follows it: a relative target is read from the
// folder its link is in.  The last name of `real` is no link: it is the
// file, or the name a link leads to where nothing stands yet.  A path that
// meets no link is handed back as it is (a relative one stays relative);
// one that does is handed back with its folders free of links (relative
// while no link leads to an absolute target).  Where the walk cannot go on
// (a folder missing or not searchable, a file where a folder should be)
// the rest is kept as written, for the operation on it to report.  False,
// with `e` set (errno ELOOP: "Too many levels of symbolic links"), when
// the path leads through more than kMaxPathLinks links, or when a link
// cannot be read.
bool FollowLinks(const StrPtr &path, StrBuf &real, Error *e);

// Pushes the names of `path` ("/"-separated, empty names left out) onto
// `stack` so that its first name is on top (at the back): the names a walk
// takes off one by one, a link's target pushed in place of the link.
void PushPathNames(const std::string &path, std::vector<std::string> &stack);

#endif
