// The client's dispatch table: the functions the server calls in the
// client while a command runs, and what the services share.
//
// Every service takes the connection and an Error.  It reads the received
// call's variables by name (a missing required one is a fatal error),
// answers by invoking the function the server named in one of them
// (Client::Confirm), reports what should not end the command through
// Client::OutputError, and leaves in its Error only what must end the
// command: the RPC layer then runs the table's "errorHandler" row.
//
// The table is one array, grouped by area; each area's services are
// declared in its own header and added as rows.  A function with no row
// reaches the RPC layer's "unregistered" error.

#ifndef VARNEL_P4_CLIENT_CLIENTSERVICE_H
#define VARNEL_P4_CLIENT_CLIENTSERVICE_H

#include "p4/rpc/rpcdispatch.h"
#include "p4/support/handler.h"
#include "p4/support/progress.h"
#include "p4/sys/filesys.h"

class CharSetCvt;
class Client;
class ClientProgress;
class Error;
class StrPtr;

extern const RpcDispatch clientDispatch[];

// The direction of file content conversion.
enum XDir { FromServer = 0, FromClient = 1 };

// Connection-level services.
void clientProtocol(Client *client, Error *e);
void clientFatalError(Client *client, Error *e);
void clientAck(Client *client, Error *e);
void clientPing(Client *client, Error *e);

// The file type of a server file-type code: kind, line-ending style and
// modifier, each one character of 0-9, A-Z or a-z.
FileSysType LookupType(const StrPtr *type);

class ClientSvc {
public:
    // What a call does at a path it checks.
    enum Use {
        ACTS,      // reads, writes, removes, re-modes or moves it now
        PREPARES,  // only prepares (a transfer's open: its commit is checked again)
        LISTS      // lists the folder (a scan)
    };

    // FileFromPath with the variable "path".
    static FileSys *File(Client *client, Error *e, Use use = ACTS);
    // A new file object for the path the server named in vName, typed by
    // "type"; null when it is missing (e holds why) or refused (reported,
    // e left clear).  The caller owns the result.
    static FileSys *FileFromPath(Client *client, const char *vName, Error *e, Use use = ACTS);
    // 0 when the path may be used: under the client path setting (a
    // ";"-separated list of roots; empty permits all), without a ".."
    // component, with no symbolic link among its parent directories below
    // the root, and neither a protected file (tickets, trust, enviro) by
    // any spelling nor on the way to one (ProtectedFiles).
    static int CheckPath(Client *client, const StrPtr &path);
    // The same; a path permitted under a root is then set on `f` (when
    // given) as beneath that root (FileSys::Beneath): its operations act
    // in the descriptor of the very folder this check walked to.
    // An Apple pair's file object (FST_M_APPLE) has its header, "%" before
    // the last name beside it, checked too.
    static int CheckPath(Client *client, const StrPtr &path, FileSys *f, Use use = ACTS);
    // The header an Apple pair at `path` writes, reads, re-modes and
    // removes with it, checked as a path of its own (0: permitted).
    static int CheckHeader(Client *client, const StrPtr &path, Use use = ACTS);
    // Moving the folder `f` names would carry a protected file, or the way
    // to one, along.
    static bool CarriesProtected(Client *client, FileSys *f);
    // The path ends in "/" (or "/."), so it names a folder; the root and
    // "/" itself are not counted.
    static bool NamesFolder(const StrPtr &path);
    // The shared converter for file content: UTF-8 to the call's content
    // charset (FromServer) or back (FromClient); null when there is none.
    // Never deleted by the caller.
    static CharSetCvt *XCharset(Client *client, XDir dir);

private:
    // CheckPath of one path (an Apple pair's header is another).
    static int CheckOne(Client *client, const StrPtr &path, FileSys *f, Use use);
};

// A server-driven progress display kept under its handle name.
class ProgressHandle : public LastChance {
public:
    explicit ProgressHandle(ClientProgress *p) : progress(p) {}
    ~ProgressHandle() override;
    ClientProgress *progress;
};

// Passes the support library's progress reports to an indicator.
class ClientProgressReport : public ProgressReport {
public:
    explicit ClientProgressReport(ClientProgress *p) : cp(p) {}
    void DoReport(int flag) override;

private:
    ClientProgress *cp;
};

#endif
