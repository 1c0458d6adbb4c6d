#include "p4/rpc/rpcdispatch.h"

#include <cstdio>
#include <cstring>

#include "p4/msgs/p4tag.h"
#include "p4/rpc/rpc.h"
#include "p4/support/error.h"
#include "p4/support/vararray.h"

RpcDispatcher::RpcDispatcher() : dispatches(new VarArray) {}

RpcDispatcher::~RpcDispatcher() { delete dispatches; }

void RpcDispatcher::Add(const RpcDispatch *table) { dispatches->Put((void *)table); }

const RpcDispatch *RpcDispatcher::Find(const char *name) const
{
    if (!name) return nullptr;
    for (int i = dispatches->Count() - 1; i >= 0; --i) {
        const RpcDispatch *d = (const RpcDispatch *)dispatches->Get(i);
        for (; d->opName; ++d)
            if (!strcmp(d->opName, name)) return d;
    }
    return nullptr;
}

namespace {

// The partner asks to compress both directions: decompress what it sends
// from now on, answer (still uncompressed), then compress what we send.
void RpcServerCompress1(Rpc *rpc, Error *e)
{
    rpc->GotRecvCompressed(e);
    if (e->Test()) return;
    // InvokeOne, not Invoke: a duplex Invoke could dispatch (and send a
    // marker) before our own send compression is on.
    rpc->InvokeOne(P4Tag::p_compress2);
    rpc->GotSendCompressed(e);
}

// The answer to our own "compress1".
void RpcServerCompress2(Rpc *rpc, Error *e) { rpc->GotRecvCompressed(e); }

// Standard output carries the host protocol, so the echo goes to
// standard error.
void RpcServerEcho(Rpc *rpc, Error *e)
{
    StrPtr *arg = rpc->GetVar(P4Tag::v_arg);
    if (arg) fwrite(arg->Text(), 1, arg->Length(), stderr);
    fputc('\n', stderr);
    fflush(stderr);
}

void RpcServerFlush1(Rpc *rpc, Error *e)
{
    rpc->CopyVars();
    rpc->Invoke(P4Tag::p_flush2);
}

void RpcServerFlush2(Rpc *rpc, Error *e) { rpc->GotFlushed(); }

void RpcServerProtocol(Rpc *rpc, Error *e)
{
    StrPtr *s = rpc->GetVar(P4Tag::v_server2);
    if (!s) s = rpc->GetVar(P4Tag::v_server);
    if (s) rpc->protocolServer = s->Atoi();
}

void RpcServerRelease(Rpc *rpc, Error *e) { rpc->endDispatch = 1; }

}  // namespace

const RpcDispatch rpcServices[] = {
    { P4Tag::p_compress1, RpcServerCompress1 },
    { P4Tag::p_compress2, RpcServerCompress2 },
    { P4Tag::p_echo, RpcServerEcho },
    { P4Tag::p_flush1, RpcServerFlush1 },
    { P4Tag::p_flush2, RpcServerFlush2 },
    { P4Tag::p_protocol, RpcServerProtocol },
    { P4Tag::p_release, RpcServerRelease },
    { P4Tag::p_release2, RpcServerRelease },
    { nullptr, nullptr },
};
