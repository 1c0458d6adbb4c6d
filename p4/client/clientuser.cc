#include "p4/client/clientuser.h"

#include <cstdio>

#include "p4/support/error.h"
#include "p4/support/strbuf.h"

ClientUser::~ClientUser() {}

void ClientUser::HandleError(Error *err)
{
    StrBuf buf;
    err->Fmt(buf, Error::EF_NEWLINE);
    OutputError(buf.Text());
}

void ClientUser::OutputError(const char *errBuf)
{
    fflush(stdout);
    fputs(errBuf, stderr);
    fflush(stderr);
}
