// Reading the files the library takes settings and rules from (the tickets
// and trust files, the enviro and config files, ignore files, TLS
// credentials): opened without waiting on what is not a file, and read
// whole, by lines or up to a bound.

#ifndef VARNEL_P4_SYS_READLINES_H
#define VARNEL_P4_SYS_READLINES_H

class Error;
class FileSys;
class StrBuf;
class StrPtr;

// Reads the next line of `f` into `line` without its line end, however
// long it is (FileSys::ReadLine hands long lines out in pieces).  1 when a
// line was read (the last one may lack its line end), 0 at the end of the
// file or on a read error (then in `e`).
int ReadWholeLine(FileSys *f, StrBuf &line, Error *e);

enum SettingsFileState {
    SETTINGS_OPEN,     // open for reading
    SETTINGS_ABSENT,   // nothing is at the path; `e` stays clear
    SETTINGS_NOTFILE,  // something that is not a regular file; `e` says so
    SETTINGS_FAILED    // it could not be opened; the reason is in `e`
};

// Opens `f` (its path set) for reading as a settings or rules file: only
// a regular file, after links (or, for an object marked NoFollow, with no
// link at the last step), and never waiting on a FIFO or a device, which
// are not opened at all when their status shows them.  Something else at
// the path is reported on the error log, once per path and process (see
// ReportSettingsFileOnce), and answers SETTINGS_NOTFILE.
SettingsFileState OpenSettingsFile(FileSys *f, Error *e);

// Reads the rest of `f` into `text`, but no more than `limit` bytes: false
// (and `text` empty) when the file holds more, or on a read error (then in
// `e`).
bool ReadBounded(FileSys *f, StrBuf &text, long long limit, Error *e);

// Writes `notice` to the error log (standard error) the first time one is
// reported for `path` in this process; later reports for that path are
// left out.
void ReportSettingsFileOnce(const StrPtr &path, const Error &notice);

#endif
