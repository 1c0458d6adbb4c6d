// Arbitrary variables for every client service, through the client's
// dispatch table.  The input's first line names the service (say
// "client-OpenFile"), so that seeds stay valid whatever the order of the
// table; the rest is "name=value" lines (a line without "=" is a positional
// argument), which become the received call.  An unknown name is no call.
// A later line that is just a service's name starts the next call of the
// same command on the same connection, so a sequence (an open, writes, a
// close, then the handle used again) runs as a server would send it; an
// error left for the command's end ends the sequence.  No transport:
// replies are built and dropped.
// Files the services may write (tickets, workspace files) go to a private
// temporary folder: it is the working folder and the only permitted client
// path, so the file services cannot touch anything else.

#include <ftw.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "p4/client/client.h"
#include "p4/client/clientservice.h"
#include "p4/client/clientuser.h"
#include "p4/support/error.h"

namespace {

// Says nothing and answers every prompt.
class QuietUser : public ClientUser {
public:
    void HandleError(Error *) override {}
    void OutputError(const char *) override {}
    void OutputInfo(char, const char *) override {}
    void OutputText(const char *, int) override {}
    void OutputBinary(const char *, int) override {}
    void Prompt(const StrPtr &, StrBuf &rsp, int, Error *) override { rsp.Set("pw"); }
    using ClientUser::OutputBinary;
    using ClientUser::OutputError;
    using ClientUser::OutputInfo;
    using ClientUser::OutputText;
};

std::string folder;

// Calls in one input at most.
const int kMaxCalls = 64;

// The table's row for the service `name`, or null.
const RpcDispatch *Row(const char *name, size_t len)
{
    for (const RpcDispatch *d = clientDispatch; d->opName; ++d)
        if (strlen(d->opName) == len && !memcmp(d->opName, name, len))
            return d;
    return nullptr;
}

int RemoveOne(const char *path, const struct stat *, int, struct FTW *)
{
    return remove(path);
}

void RemoveFolder()
{
    if (!folder.empty())
        nftw(folder.c_str(), RemoveOne, 8, FTW_DEPTH | FTW_PHYS);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    char tmpl[] = "/tmp/varnel-clientfuzz-XXXXXX";
    if (mkdtemp(tmpl)) {
        folder = tmpl;
        atexit(RemoveFolder);
        if (chdir(tmpl) != 0)
            abort();
    }
    setenv("HOME", folder.c_str(), 1);
    unsetenv("P4LOGINSSO");
    unsetenv("P4ZEROSYNC");
    unsetenv("EDITOR");
    setenv("P4EDITOR", "true", 1);
    unsetenv("P4TICKETS");
    unsetenv("P4PASSWD");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (folder.empty())
        LLVMFuzzerInitialize(nullptr, nullptr);
    const char *p = reinterpret_cast<const char *>(data);
    const char *end = p + size;
    const char *nameEnd = static_cast<const char *>(memchr(p, '\n', size));
    if (!nameEnd)
        nameEnd = end;
    const RpcDispatch *row = Row(p, static_cast<size_t>(nameEnd - p));
    if (!row)
        return 0;

    Client client;
    QuietUser ui;
    client.tags[client.lowerTag] = &ui;
    client.SetTicketFile((folder + "/tickets").c_str());
    client.SetTrustFile((folder + "/trust").c_str());
    client.SetClientPath(folder.c_str());

    p = nameEnd < end ? nameEnd + 1 : end;
    for (int calls = 0; row && calls < kMaxCalls; ++calls) {
        // What the last service built and did not send is dropped.
        Error e;
        client.Loopback(&e);
        const RpcDispatch *next = nullptr;
        while (p < end && !next) {
            const char *nl = static_cast<const char *>(memchr(p, '\n', end - p));
            const char *stop = nl ? nl : end;
            const char *eq = static_cast<const char *>(memchr(p, '=', stop - p));
            if (!eq && calls + 1 < kMaxCalls)
                next = Row(p, static_cast<size_t>(stop - p));
            if (!next) {
                StrRef name(p, eq ? static_cast<p4size_t>(eq - p) : 0);
                StrRef value(eq ? eq + 1 : p, static_cast<p4size_t>(stop - (eq ? eq + 1 : p)));
                client.SetVar(name, value);
            }
            p = stop + 1;
        }
        client.SetVar("func", row->opName);
        e.Clear();
        client.Loopback(&e);
        if (e.Test())
            return 0;

        row->function(&client, &e);
        if (e.Test()) {
            clientFatalError(&client, &e);
            return 0;
        }
        row = next;
    }
    return 0;
}
