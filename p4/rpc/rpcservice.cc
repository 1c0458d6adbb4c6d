/*
 * RpcService keeps, for one side of the protocol, the endpoint built from a port string, a
 * dispatch registry seeded with the RPC layer's own table, and a send buffer that gathers protocol
 * variables. Queries that need the endpoint do nothing, or return null or 0, when none is set,
 * while Listen and GetMyQualifiedP4Port report MsgRpc::BadP4Port instead.
 */
#include "p4/rpc/rpcservice.h"

#include <cstring>

#include "p4/msgs/msgrpc.h"
#include "p4/net/netendpoint.h"
#include "p4/rpc/rpcbuffer.h"
#include "p4/support/error.h"

RpcService::RpcService()
    : openFlag(RPC_CONNECT),
      dispatcher(new RpcDispatcher),
      endPoint(nullptr),
      protoSendBuffer(new RpcSendBuffer)
{
    // Registered first, so every table added later through Dispatcher is searched before it and
    // can shadow its rows.
    dispatcher->Add(rpcServices);
}

RpcService::~RpcService()
{
    delete dispatcher;
    delete endPoint;
    delete protoSendBuffer;
}

void RpcService::SetEndpoint(const char *addr, Error *e)
{
    delete endPoint;
    endPoint = NetEndPoint::Create(addr, e);
}

void RpcService::SetProtocol(const char *var) { protoSendBuffer->SetVar(var, StrRef::Null()); }

void RpcService::SetProtocol(const char *var, const StrRef &value)
{
    protoSendBuffer->SetVar(var, value);
}

void RpcService::SetProtocol(const char *var, const char *value)
{
    protoSendBuffer->SetVar(var, StrRef(value));
}

void RpcService::SetProtocol(const char *var, int value)
{
    protoSendBuffer->SetVar(var, StrNum(value));
}

void RpcService::SetProtocolV(const char *arg)
{
    // Only the first "=" splits: "a=b=c" sends the name "a" with the value "b=c".
    const char *eq = strchr(arg, '=');
    if (!eq) {
        SetProtocol(arg);
        return;
    }
    StrBuf name;
    name.Set(arg, (p4size_t)(eq - arg));
    protoSendBuffer->SetVar(name, StrRef(eq + 1));
}

void RpcService::Listen(Error *e)
{
    openFlag = RPC_LISTEN;
    if (!endPoint) {
        e->Set(MsgRpc::BadP4Port) << "no endpoint";
    } else {
        endPoint->Listen(e);
    }
    // Whether the endpoint is missing or Listen failed, MsgRpc::Listen with the address is set on
    // e and openFlag falls back to RPC_NOOPEN.
    if (e->Test()) {
        e->Set(MsgRpc::Listen) << (endPoint ? endPoint->GetAddress() : StrRef::Null());
        openFlag = RPC_NOOPEN;
    }
}

void RpcService::ListenCheck(Error *e)
{
    if (endPoint) endPoint->ListenCheck(e);
}

void RpcService::Unlisten()
{
    if (endPoint) endPoint->Unlisten();
}

int RpcService::IsSingle() { return endPoint ? endPoint->IsSingle() : 0; }

void RpcService::GetExpiration(StrBuf &buf)
{
    if (endPoint) endPoint->GetExpiration(buf);
}

void RpcService::GetMyFingerprint(StrBuf &value)
{
    if (endPoint) endPoint->GetMyFingerprint(value);
}

StrPtr *RpcService::GetListenAddress(int raf_flags)
{
    return endPoint ? endPoint->GetListenAddress(raf_flags) : nullptr;
}

void RpcService::GetHost(StrPtr *peerAddress, StrBuf &hostBuf, Error *e)
{
    hostBuf.Clear();
    // A temporary endpoint parses the peer address only to get its printable host; on a parse
    // failure hostBuf stays empty.
    NetEndPoint *ep = NetEndPoint::Create(peerAddress->Text(), e);
    if (!e->Test()) hostBuf.Set(ep->GetPrintableHost());
    delete ep;
}

StrBuf RpcService::GetMyQualifiedP4Port(StrBuf &serverSpecAddr, Error &e)
{
    if (!endPoint) {
        e.Set(MsgRpc::BadP4Port) << "no endpoint";
        return StrBuf();
    }
    return endPoint->GetPortParser().GetQualifiedP4Port(serverSpecAddr, e);
}
