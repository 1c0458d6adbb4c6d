// The services through which the server changes and inspects workspace
// files while a command runs: writing a file it sends (sync, revert, print
// to a file, and the diff and match copies for comparison), moving,
// deleting, changing the mode, rewriting in another character set, and
// checking a file before it is added.
//
// A file the server writes never appears under its final name until it is
// whole: the content goes to an exclusive owner-only temporary file in the
// target's directory and is renamed into place when the server commits it.
// See "Workspace files and uploads" in docs/client.md.

#ifndef VARNEL_P4_CLIENT_CLIENTFILE_H
#define VARNEL_P4_CLIENT_CLIENTFILE_H

#include "p4/support/handler.h"
#include "p4/support/strbuf.h"

class Client;
class Error;
class FileSys;
class MD5;
class StrBufDict;

// One file the server is writing, kept under its handle name between the
// open, write and close calls.
class ClientFile : public LastChance {
public:
    explicit ClientFile(FileSys *f);
    // Deletes the file objects (a temporary still marked delete-on-close
    // goes with them); a failure then reaches the handle's error flag.
    ~ClientFile() override;

    FileSys *file;          // written to: the temporary beside the target
    FileSys *indirectFile;  // the target, renamed onto on commit
    int isDiff;             // a diff or match copy, never a workspace file
    StrBuf diffName;        // the workspace path it is compared with
    StrBuf diffFlags;
    StrBuf serverDigest;  // empty: no check
    MD5 *checksum;
    StrBufDict *matchDict;  // the reconcile match's candidates
    int closed;             // a match closed: kept for its acknowledgement alone
};

void clientOpenFile(Client *client, Error *e);
void clientWriteFile(Client *client, Error *e);
void clientCloseFile(Client *client, Error *e);
void clientMoveFile(Client *client, Error *e);
void clientDeleteFile(Client *client, Error *e);
void clientChmodFile(Client *client, Error *e);
void clientConvertFile(Client *client, Error *e);
void clientCheckFile(Client *client, Error *e);

// Where the reconcile match variants hand over: the open calls the first
// once the temporary copy is prepared; the close passes the whole close
// to the second, which then owns the ClientFile (it stays under its
// handle until "client-AckMatch").  Defined with the reconcile services
// (clientmatch.cc).
void clientOpenMatch(Client *client, ClientFile *f, Error *e);
void clientCloseMatch(Client *client, ClientFile *f, Error *e);

// Removes, in the directory of f's path (beneath its root when it is
// beneath one), the workspace temporaries that a killed process of ours
// left behind (see clientfile.cc for the rule).  Each directory is looked
// at once per process.
void SweepStaleTemps(FileSys *f);

#endif
