// Dispatch tables: rows that pair a function name, as it travels in
// "func", with the handler that runs when the partner calls it.
//
// A table is a static array ended by a row whose opName is null.  The
// registry (RpcDispatcher) only points at tables; it never copies or frees
// them.  Tables registered later are searched first, so a library can
// shadow a built-in row (the client's "protocol" row does).

#ifndef VARNEL_P4_RPC_RPCDISPATCH_H
#define VARNEL_P4_RPC_RPCDISPATCH_H

class Error;
class Rpc;
class VarArray;

typedef void (*RpcCallback)(Rpc *rpc, Error *e);

struct RpcDispatch {
    const char *opName;
    RpcCallback function;
};

// Adapts a handler written for a class derived from Rpc (the client's
// services take the client connection) to a table row:
//     { "client-Ack", RpcHandler<Client, clientAck> },
template <class T, void (*F)(T *, Error *)>
void RpcHandler(Rpc *rpc, Error *e)
{
    F(static_cast<T *>(rpc), e);
}

class RpcDispatcher {
public:
    RpcDispatcher();
    ~RpcDispatcher();

    RpcDispatcher(const RpcDispatcher &) = delete;
    RpcDispatcher &operator=(const RpcDispatcher &) = delete;

    void Add(const RpcDispatch *table);

    // The first row named exactly `name`, newest table first; null when
    // no table has one.
    const RpcDispatch *Find(const char *name) const;

private:
    VarArray *dispatches;
};

// The RPC layer's own functions: compress1, compress2, echo, flush1,
// flush2, protocol, release, release2.  Every service registers it first.
extern const RpcDispatch rpcServices[];

#endif
