#include "p4/rpc/rpc.h"

#include <cstring>

#include "p4/msgs/msgrpc.h"
#include "p4/msgs/p4tag.h"
#include "p4/net/netendpoint.h"
#include "p4/rpc/rpcbuffer.h"
#include "p4/rpc/rpctrans.h"
#include "p4/support/debug.h"
#include "p4/support/progress.h"
#include "p4/support/strdict.h"
#include "p4/support/timer.h"
#include "p4/support/tunable.h"
#include "p4/sys/errorlog.h"
#include "p4/sys/signaler.h"

const char *const RpcTypeNames[] = {
    "",
    "rmt: ",
    "px: ",
    "",
    "bgd: ",
    "pxc: ",
    "rpl: ",
    "bs: ",
    "bc: ",
    "rauth: ",
    "sbx: ",
    "x3: ",
    "ukn: ",
    "dmrpc: ",
    nullptr,
};

namespace {

// A flow-control marker counts as this many bytes, so the counts need no
// second pass over what was sent.
const int kMarkerBytes = 60;

// The send area of a connection, unless net.bufsize is set: room for
// several file chunks' calls (4 KiB of data each by default), so that a
// stream of them leaves in a few large writes, not one write per call.
// Bytes still leave only when the area is full or a receive or flush
// needs the line; a larger area only holds more before that.
const int kGatherSendArea = 64 * 1024;

// Errors that have no caller to hand them to go to the process-wide error
// log (standard error), tagged and hooked.
void ReportUnhandled(const Error &e) { AssertLog.Report(&e, ErrorLog::REPORT_ALL); }

void OnInterrupt(void *p) { Rpc::RpcCleanup(static_cast<Rpc *>(p)); }

}  // namespace

Rpc::Rpc(RpcService *s)
    : protocolServer(0),
      recvBuffering(0),
      service(s),
      forward(nullptr),
      duplexFsend(0),
      duplexFrecv(0),
      duplexRsend(0),
      duplexRrecv(0),
      dispatchDepth(0),
      endDispatch(0),
      protocolSent(0),
      transport(nullptr),
      sendBuffer(new RpcSendBuffer),
      recvBuffer(new RpcRecvBuffer),
      protoDynamic(new StrBufDict),
      rpc_lo_mark(p4tunable.Get(P4TUNE_RPC_LOWMARK)),
      rpc_hi_mark_fwd(p4tunable.Get(P4TUNE_RPC_HIMARK)),
      rpc_hi_mark_rev(p4tunable.Get(P4TUNE_RPC_HIMARK)),
      sendCount(0),
      sendBytes(0),
      recvCount(0),
      recvBytes(0),
      sendTime(0),
      recvTime(0),
      timer(new Timer),
      keep(nullptr),
      cleanupRegistered(false)
{
}

Rpc::~Rpc()
{
    if (cleanupRegistered) signaler.DeleteOnIntr(this);
    Disconnect();
    delete sendBuffer;
    delete recvBuffer;
    delete protoDynamic;
    delete timer;
}

const char *Rpc::Prefix()
{
    int t = GetRpcType();
    return t >= 0 && t <= RPC_DMRPC ? RpcTypeNames[t] : "";
}

// -- the dictionary -------------------------------------------------------

StrPtr *Rpc::VGetVar(const StrPtr &var) { return recvBuffer->GetVar(var); }

void Rpc::VSetVar(const StrPtr &var, const StrPtr &val) { sendBuffer->SetVar(var, val); }

void Rpc::VRemoveVar(const StrPtr &var) { recvBuffer->RemoveVar(var); }

int Rpc::VGetVarX(int i, StrRef &var, StrRef &val) { return recvBuffer->GetVar(i, var, val); }

void Rpc::VClear() { sendBuffer->Clear(); }

int Rpc::GetArgc() { return recvBuffer->GetArgc(); }

StrPtr *Rpc::GetArgv() { return recvBuffer->GetArgv(); }

StrPtr *Rpc::GetArgi(int i)
{
    return i >= 0 && i < recvBuffer->GetArgc() ? recvBuffer->GetArgv() + i : nullptr;
}

StrPtr *Rpc::GetArgi(int i, Error *e)
{
    StrPtr *a = GetArgi(i);
    if (!a) e->Set(MsgRpc::NoPoss);
    return a;
}

StrBuf *Rpc::MakeVar(const char *var) { return sendBuffer->MakeVar(StrRef(var)); }

void Rpc::CopyVars() { sendBuffer->CopyVars(recvBuffer); }

void Rpc::SetProtocolDynamic(const char *var, const StrRef &value)
{
    protoDynamic->ReplaceVar(StrRef(var), value);
}

void Rpc::ClearProtocolDynamic(const char *var) { protoDynamic->RemoveVar(var); }

void Rpc::Loopback(Error *e)
{
    sendBuffer->EndVar();
    recvBuffer->Clear();
    recvBuffer->CopyBuffer(sendBuffer->GetBuffer());
    recvBuffer->Parse(e);
    sendBuffer->Clear();
}

// -- connecting -----------------------------------------------------------

void Rpc::Connect(Error *e)
{
    if (transport) {
        e->Set(MsgRpc::Reconn);
        return;
    }

    re.Clear();
    se.Clear();
    sendBuffer->Clear();
    duplexFsend = duplexFrecv = duplexRsend = duplexRrecv = 0;
    dispatchDepth = 0;
    endDispatch = 0;
    protocolSent = 0;

    NetTransport *t = nullptr;
    NetEndPoint *ep = service->GetEndpoint();
    switch (service->GetOpenFlag()) {
    case RPC_LISTEN:
        if (ep)
            t = ep->Accept(keep, e);
        else
            e->Set(MsgRpc::Unconn);
        break;
    case RPC_CONNECT:
        if (ep)
            t = ep->Connect(e);
        else
            e->Set(MsgRpc::Unconn);
        break;
    default: e->Set(MsgRpc::Unconn); break;
    }

    if (e->Test()) {
        delete t;
        re = *e;
        se = *e;
        return;
    }
    if (!t) {
        e->Set(MsgRpc::Unconn);
        re = *e;
        se = *e;
        return;
    }

    transport = new RpcTransport(t);
    if (keep) transport->SetBreak(keep);
    transport->SetBufferSizes(rpc_hi_mark_fwd, rpc_hi_mark_rev);
    if (!p4tunable.IsSet(P4TUNE_NET_BUFSIZE)) transport->SetBufferSizes(0, kGatherSendArea);

    if (service->GetOpenFlag() == RPC_CONNECT && !cleanupRegistered) {
        signaler.OnIntr(OnInterrupt, this);
        cleanupRegistered = true;
    }
}

void Rpc::Disconnect()
{
    if (!transport) return;
    transport->Flush(&re, &se);
    transport->Close();
    delete transport;
    transport = nullptr;
}

// A framing error (bad check byte, impossible length, a frame cut short)
// leaves the stream out of step: whatever follows would be read from the
// middle of a frame.  The receive side ends at once: the transport is
// closed and forgotten, without flushing, so nothing more is read, parsed
// or dispatched, and nothing more is sent.  Messages handled before the
// bad frame stay handled.
void Rpc::DropBrokenStream()
{
    transport->Close();
    delete transport;
    transport = nullptr;
}

void Rpc::DoHandshake(Error *e)
{
    if (transport) transport->DoHandshake(e);
}

void Rpc::ClientMismatch(Error *e)
{
    if (transport) transport->ClientMismatch(e);
}

void Rpc::FlushTransport()
{
    if (transport) transport->Flush(&re, &se);
}

// Runs inside the SIGINT handler.  Flushing the queued output there would
// mean deflating, TLS writes or heap work, none of which may run in a
// signal handler (the interrupted code may hold the allocator's or the
// TLS library's locks, or be half-way through the same stream).  So the
// clean-up leaves the stream alone: the queued output is dropped and the
// partner sees the connection close when the process ends.
void Rpc::RpcCleanup(Rpc *rpc) { (void)rpc; }

// -- sending --------------------------------------------------------------

void Rpc::SendProtocol()
{
    RpcSendBuffer proto;
    proto.CopyBuffer(service->GetProtocolBuffer());

    StrRef var, val;
    for (int i = 0; protoDynamic->GetVar(i, var, val); ++i) proto.SetVar(var, val);

    proto.SetVar(P4Tag::v_sndbuf, StrNum(transport->GetSendBuffering()));
    proto.SetVar(P4Tag::v_rcvbuf, StrNum(transport->GetRecvBuffering()));
    proto.SetVar(P4Tag::v_func, StrRef(P4Tag::p_protocol));

    if (p4debug.GetLevel(DT_RPC) >= 2) p4debug.printf("%sRpc invoking protocol\n", Prefix());

    timer->Start();
    transport->Send(proto.GetBuffer(), &re, &se);
    sendTime += timer->Time();
}

int Rpc::InvokeOne(const char *opName)
{
    if (se.Test() || re.Test() || !transport) {
        sendBuffer->Clear();
        return 0;
    }

    if (!protocolSent && strcmp(opName, P4Tag::p_protocol)) {
        SendProtocol();
        if (se.Test()) return 0;
    }
    protocolSent = 1;

    // Through the dictionary, so that a derived connection sees it.
    SetVar(P4Tag::v_func, opName);

    if (p4debug.GetLevel(DT_RPC) >= 2) p4debug.printf("%sRpc invoking %s\n", Prefix(), opName);

    sendBuffer->EndVar();
    timer->Start();
    transport->Send(sendBuffer->GetBuffer(), &re, &se);
    sendTime += timer->Time();

    bool tooBig = false;
    if (se.Test() && se.GetErrorCount() > 0 &&
        se.GetId(0)->UniqueCode() == MsgRpc::TooBig.UniqueCode()) {
        // Nothing of the message went out, so the stream is still in step:
        // tell the partner instead, and keep the connection usable.
        tooBig = true;
        ReportUnhandled(se);
        sendBuffer->Clear();
        StrBufDict dict;
        se.Marshall1(dict);
        se.Clear();
        StrRef var, val;
        for (int i = 0; dict.GetVar(i, var, val); ++i) sendBuffer->SetVar(var, val);
        SetVar(P4Tag::v_func, P4Tag::c_Message);
        sendBuffer->EndVar();
        timer->Start();
        transport->Send(sendBuffer->GetBuffer(), &re, &se);
        sendTime += timer->Time();
    }

    if (se.Test()) return 0;

    int n = (int)sendBuffer->GetBufferSize() + RpcTransport::kHeaderSize;
    sendCount++;
    sendBytes += n;
    sendBuffer->Clear();

    // The caller's message was not sent: say so, even though the error
    // report that replaced it was.
    return tooBig ? 0 : n;
}

void Rpc::Invoke(const char *opName)
{
    if (duplexRrecv)
        InvokeDuplex(opName);
    else
        InvokeOne(opName);
}

void Rpc::Release() { Invoke(P4Tag::p_release); }

void Rpc::ReleaseFinal() { Invoke(P4Tag::p_release2); }

void Rpc::InvokeDuplex(const char *opName)
{
    int n = InvokeOne(opName);
    duplexFrecv += n;
    duplexFsend += n;
    Dispatch(DfDuplex, service->GetDispatcher());
}

void Rpc::InvokeDuplexPlus(const char *opName, int extra)
{
    int n = InvokeOne(opName) + extra;
    duplexFrecv += n;
    duplexFsend += n;
    Dispatch(DfDuplex, service->GetDispatcher());
}

void Rpc::InvokeDuplexRev(const char *opName)
{
    duplexRrecv++;
    duplexRsend++;
    InvokeDuplex(opName);
}

void Rpc::InvokeOver(const char *opName)
{
    int n = InvokeOne(opName);
    duplexFrecv += n;
    duplexFsend += n;
    Dispatch(DfOver, service->GetDispatcher());
}

void Rpc::FlushDuplex()
{
    if (duplexFrecv <= 0) return;
    duplexFsend++;
    duplexFrecv++;
    Dispatch(DfFlush, service->GetDispatcher());
}

void Rpc::GotFlushed()
{
    StrPtr *fseq = GetVar(P4Tag::v_fseq);
    StrPtr *rseq = GetVar(P4Tag::v_rseq);
    if (fseq) duplexFrecv -= fseq->Atoi();
    if (rseq) duplexRrecv -= rseq->Atoi();
}

void Rpc::StartCompression(Error *e)
{
    if (!transport) return;
    Invoke(P4Tag::p_compress1);
    GotSendCompressed(e);
}

void Rpc::GotSendCompressed(Error *e)
{
    if (transport) transport->SendCompression(e);
}

void Rpc::GotRecvCompressed(Error *e)
{
    if (transport) transport->RecvCompression(e);
}

// -- receiving ------------------------------------------------------------

// After the receive side failed, the loop goes on while received bytes
// wait in the buffer: messages that arrived before the failure (an error
// report and its release, say) are still handled.  It never waits for
// more: once the buffer is empty the loop ends.
bool Rpc::UnreadInput() { return transport && transport->GetRecvUnread() > 0; }

void Rpc::Dispatch(DispatchFlag flag, RpcDispatcher *dispatcher)
{
    // At most two loops run nested (a handler may start one more).
    if (dispatchDepth > 1) return;
    if (flag != DfContain) dispatchDepth++;

    if (p4debug.GetLevel(DT_RPC) >= 5)
        p4debug.printf("%s>>> Dispatch(%d%s) %d/%d %d/%d %d\n", Prefix(), dispatchDepth,
            flag == DfContain ? "+" : "", duplexFsend, duplexFrecv, duplexRsend, duplexRrecv,
            (int)flag);

    int low = flag == DfDuplex ? rpc_lo_mark : 0;
    int high = flag == DfFlush ? 0 : duplexRrecv ? rpc_hi_mark_rev : rpc_hi_mark_fwd;

    RpcRecvBuffer *saved = recvBuffer;
    RpcRecvBuffer *mine = nullptr;

    for (;;) {
        if (endDispatch) break;
        if (!transport || (re.Test() && !UnreadInput())) break;

        if (duplexFsend > low && !se.Test()) {
            if (p4debug.GetLevel(DT_RPC) >= 5)
                p4debug.printf("%sRpc flush %d bytes\n", Prefix(), duplexFsend);
            SetVar(P4Tag::v_himark, low ? high : 0);
            duplexFrecv += kMarkerBytes;
            duplexFsend += kMarkerBytes;
            SetVar(P4Tag::v_fseq, duplexFsend);
            if (duplexRsend) SetVar(P4Tag::v_rseq, duplexRsend);
            duplexFsend = 0;
            duplexRsend = 0;
            InvokeOne(P4Tag::p_flush1);
            continue;
        }

        bool more = flag == DfComplete || (flag == DfDuplex && duplexFrecv > high) ||
                    (flag == DfFlush && duplexFrecv != 0) || (flag == DfContain && !le.Test()) ||
                    se.Test();
        if (!more) break;

        if (!mine) {
            mine = new RpcRecvBuffer;
            recvBuffer = mine;
        }
        DispatchOne(dispatcher, flag == DfContain);
    }

    delete mine;
    recvBuffer = saved;

    if (p4debug.GetLevel(DT_RPC) >= 5)
        p4debug.printf("%s<<< Dispatch(%d%s) %d/%d %d/%d %d\n", Prefix(), dispatchDepth,
            flag == DfContain ? "+" : "", duplexFsend, duplexFrecv, duplexRsend, duplexRrecv,
            (int)flag);

    if (flag != DfContain) dispatchDepth--;
    if (!dispatchDepth || flag == DfContain) endDispatch = 0;
}

void Rpc::DispatchOne(RpcDispatcher *dispatcher, bool passError)
{
    recvBuffer->Clear();

    timer->Start();
    int r = transport ? transport->Receive(recvBuffer->GetBuffer(), &re, &se) : 0;
    recvTime += timer->Time();

    if (r < 0) DropBrokenStream();
    if (r <= 0) {
        if (!re.Test()) re.Set(MsgRpc::Closed);
        return;
    }

    recvCount++;
    recvBytes += recvBuffer->GetBufferSize();

    Error pe;
    recvBuffer->Parse(&pe);
    if (pe.Test()) {
        re = pe;
        return;
    }

    // A message that names no function is a broken partner: the error
    // ends the dispatch, and no handler is looked up.
    StrPtr *func = GetVar(P4Tag::v_func, &re);
    if (!func) return;

    if (p4debug.GetLevel(DT_RPC) >= 2)
        p4debug.printf("%sRpc dispatch %s\n", Prefix(), func->Text());

    ue.Clear();
    const RpcDispatch *d = dispatcher->Find(func->Text());
    if (!d) d = dispatcher->Find(P4Tag::p_funcHandler);

    if (!d) {
        ue.Set(MsgRpc::UnReg) << *func;
        le = ue;
    } else {
        (*d->function)(this, &ue);
        le = ue;
        if (!ue.Test()) return;
        if (ue.IsFatal()) ue.Set(MsgRpc::Operat) << d->opName;
    }

    if (passError) return;

    const RpcDispatch *eh = dispatcher->Find(P4Tag::p_errorHandler);
    if (eh)
        (*eh->function)(this, &ue);
    else
        ReportUnhandled(ue);
}

// -- transport facts ------------------------------------------------------

StrPtr *Rpc::GetAddress(int raf_flags)
{
    return transport ? transport->GetAddress(raf_flags) : nullptr;
}

StrPtr *Rpc::GetPeerAddress(int raf_flags)
{
    return transport ? transport->GetPeerAddress(raf_flags) : nullptr;
}

bool Rpc::HasAddress() { return transport ? transport->HasAddress() : false; }

int Rpc::GetPortNum() { return transport ? transport->GetPortNum() : -1; }

bool Rpc::IsSockIPv6() { return transport ? transport->IsSockIPv6() : false; }

void Rpc::GetEncryptionType(StrBuf &value)
{
    if (transport) transport->GetEncryptionType(value);
}

void Rpc::GetPeerFingerprint(StrBuf &value)
{
    if (transport) transport->GetPeerFingerprint(value);
}

int Rpc::GetRecvBuffering() { return transport ? transport->GetRecvBuffering() : 0; }

int Rpc::GetInfo(StrBuf *b) { return transport ? transport->GetInfo(b) : 0; }

void Rpc::GetExpiration(StrBuf &buf) { service->GetExpiration(buf); }

KeepAlive *Rpc::GetKeepAlive() { return transport; }

void Rpc::SetBreak(KeepAlive *k)
{
    keep = k;
    if (transport) transport->SetBreak(k);
}

// -- pacing and tracking --------------------------------------------------

void Rpc::SetHiMark(int sndbuf, int rcvbuf)
{
    if (p4tunable.IsSet(P4TUNE_RPC_HIMARK)) return;
    int floor = p4tunable.Get(P4TUNE_RPC_HIMARK);
    int mySnd = transport ? transport->GetSendBuffering() : 0;
    int myRcv = transport ? transport->GetRecvBuffering() : 0;

    rpc_hi_mark_fwd = myRcv - rpc_lo_mark;
    rpc_hi_mark_rev = rcvbuf - rpc_lo_mark;
    if (rpc_hi_mark_fwd < floor) rpc_hi_mark_fwd = floor;
    if (rpc_hi_mark_rev < floor) rpc_hi_mark_rev = floor;
    if (transport) transport->SetBufferSizes(rpc_hi_mark_fwd, rpc_hi_mark_rev);

    if (p4debug.GetLevel(DT_RPC) >= 1)
        p4debug.printf("%sRpc himark: snd+rcv server %d+%d client %d+%d = %d/%d\n", Prefix(), mySnd,
            myRcv, sndbuf, rcvbuf, rpc_hi_mark_fwd, rpc_hi_mark_rev);
}

void Rpc::TrackStart()
{
    sendCount = sendBytes = recvCount = recvBytes = 0;
    sendTime = recvTime = 0;
}

int Rpc::Trackable(int level)
{
    Tracker t(level);
    return t.Over(TT_RPC_ERRORS, (se.Test() || re.Test()) ? 1 : 0) ||
           t.Over(TT_RPC_MSGS, recvCount + sendCount) ||
           t.Over(TT_RPC_MBYTES, (recvBytes + sendBytes) / 1048576);
}

void Rpc::TrackReport(int level, StrBuf &out)
{
    if (!Trackable(level)) return;
    out << "--- rpc msgs/size in+out " << StrNum((long long)recvCount) << "+"
        << StrNum((long long)sendCount) << "/" << StrNum((long long)(recvBytes / 1048576)) << "mb+"
        << StrNum((long long)(sendBytes / 1048576)) << "mb "
        << "himarks " << StrNum(rpc_hi_mark_fwd) << "/" << StrNum(rpc_hi_mark_rev) << " snd/rcv "
        << StrMs(sendTime) << "s/" << StrMs(recvTime) << "s\n";
    if (se.Test() || re.Test()) {
        out << "--- rpc ";
        if (se.Test()) out << "send ";
        if (re.Test()) out << "receive ";
        out << "errors, duplexing F/R " << StrNum(duplexFrecv) << "/" << StrNum(duplexRrecv)
            << "\n";
    }
}

void Rpc::GetTrack(int level, RpcTrack *track)
{
    track->trackable = Trackable(level);
    if (track->trackable) ForceGetTrack(track);
}

void Rpc::ForceGetTrack(RpcTrack *track)
{
    track->sendCount = sendCount;
    track->sendBytes = sendBytes;
    track->recvCount = recvCount;
    track->recvBytes = recvBytes;
    track->rpc_hi_mark_fwd = rpc_hi_mark_fwd;
    track->rpc_hi_mark_rev = rpc_hi_mark_rev;
    track->sendTime = sendTime;
    track->recvTime = recvTime;
}
