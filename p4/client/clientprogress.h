// A progress indicator that the application's callback object makes on
// request (ClientUser::CreateProgress).  The server's progress calls and
// the upload of a submit drive one per operation.

#ifndef VARNEL_P4_CLIENT_CLIENTPROGRESS_H
#define VARNEL_P4_CLIENT_CLIENTPROGRESS_H

#include <cstdio>

#include "p4/client/clientuser.h"
#include "p4/support/strbuf.h"

class StrPtr;

// Codes of Done.
enum { CPP_DONE = 1, CPP_FAILDONE = 2 };

class ClientProgress {
public:
    virtual ~ClientProgress() {}
    // A new operation starts; units names the unit of the counts.
    virtual void Description(const StrPtr *description, int units) = 0;
    // The expected final position; 0 means there is none.
    virtual void Total(long total) = 0;
    virtual int Update(long position) = 0;
    // The operation ended; CPP_FAILDONE when it failed.
    virtual void Done(int fail) = 0;
};

// The console indicator: one line per operation with the description, a
// percentage (or the count when there is no total) and a spinner.  It
// writes to standard error by default: standard output carries the host
// protocol.
class ClientProgressText : public ClientProgress {
public:
    explicit ClientProgressText(int type, FILE *out = stderr);
    ~ClientProgressText() override;
    void Description(const StrPtr *description, int units) override;
    void Total(long t) override { total = t; }
    int Update(long position) override;
    void Done(int fail) override;

private:
    int cnt;             // updates since the line was redrawn; the spinner
    long total;          // 0: no total
    [[maybe_unused]] int typeOfProgress;  // kept, not used for output
    int backup;          // characters of the last status, erased next time
    StrBuf desc;
    FILE *out;
};

// A console callback object with a progress indicator.
class ClientUserProgress : public ClientUser {
public:
    ClientUserProgress() : ClientUser(0) {}
    ClientProgress *CreateProgress(int type) override { return new ClientProgressText(type); }
    int ProgressIndicator() override { return 1; }
};

#endif
