// A progress indicator that the application's callback object makes on
// request (ClientUser::CreateProgress).  The server's progress calls and
// the upload of a submit drive one per operation.

#ifndef VARNEL_P4_CLIENT_CLIENTPROGRESS_H
#define VARNEL_P4_CLIENT_CLIENTPROGRESS_H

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

#endif
