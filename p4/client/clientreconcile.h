// The client half of reconcile: checks of files the server knows, the
// list of them kept between calls, the scans for files the server does not
// know, and the searches for a file of a given or similar content among
// candidates.  Every path goes through ClientSvc's confinement: a scan
// starts only in a directory that passes it, never follows a symbolic link
// (a link is reported as what it is) and leaves out the tickets, trust and
// enviro files.

#ifndef VARNEL_P4_CLIENT_CLIENTRECONCILE_H
#define VARNEL_P4_CLIENT_CLIENTRECONCILE_H

#include "p4/support/handler.h"

class Client;
class Error;
class MapApi;
class PathSys;
class StrArray;
class StrPtr;

// The known files found on disk, kept under the handle "skipAdd".
class ReconcileHandle : public LastChance {
public:
    ReconcileHandle();
    ~ReconcileHandle() override;
    StrArray *pathArray;
    int delCount;
};

void clientReconcileEdit(Client *client, Error *e);
void clientReconcileFlush(Client *client, Error *e);
void clientExactMatch(Client *client, Error *e);
void clientReconcileAdd(Client *client, Error *e);
void clientAckMatch(Client *client, Error *e);

// The full scan of `dir`: every file (and symbolic link) below it that the
// view map takes and the ignore rules (unless `noIgnore`) keep, in the
// order met (names sorted in each directory, a subdirectory's files where
// its name sorts), into `files` in the server's form, with its size into
// `sizes` and its content digest into `digests` (`getDigests`); null
// arrays are not filled.  Subdirectories only with `traverse`.  A path in
// the sorted `hasList` is passed over (`hasIndex` is where the last lookup
// ended).  `config` is the P4CONFIG name for the ignore rules.  The walk
// keeps no recursion and no descriptors across directories, so depth
// costs neither stack nor descriptors.
void clientTraverseDirs(Client *client, const char *dir, int traverse, int noIgnore, int getDigests,
    MapApi *map, StrArray *files, StrArray *sizes, StrArray *digests, int &hasIndex,
    StrArray *hasList, const char *config, Error *e);

// The summary scan: one entry per directory tree that holds new files
// ("dir/..."), a new file directly in `cwd` by name.  `depotFiles` (the
// known files, sorted) and the numbered "depotDirs" of the received call
// say what the server knows.  Non-zero when it found a new file.
int clientTraverseShort(Client *client, StrPtr *cwd, const char *dir, int traverse, int noIgnore,
    int initial, int skipCheck, int skipCurrent, MapApi *map, StrArray *files, StrArray *dirs,
    int &idx, StrArray *depotFiles, int &ddx, const char *config, Error *e);

// Turns a new file's path into the entry of the top-level directory in
// `dirs` that holds it ("dir/..."), or `cwd` + "/..." with `skip`; 0 when
// the file lies directly in `cwd` and is reported by name.
int SendDir(PathSys *fileName, StrPtr *cwd, StrArray *dirs, int &idx, int skip);

#endif
