// Buffered, optionally compressed duplex stream over another transport.

#include "p4/net/netbuffer.h"

#include <zlib.h>

#include <cstring>

#include "p4/msgs/msgsupp.h"
#include "p4/support/debug.h"
#include "p4/support/error.h"
#include "p4/support/strops.h"
#include "p4/support/tunable.h"

namespace {

int AtLeastOne(int v) { return v < 1 ? 1 : v; }

// deflate() and inflate() answer Z_BUF_ERROR when a call could make no
// progress (for example a flush with nothing new to flush).  That is not
// a broken stream; the caller decides what to do next.
bool ZlibFailed(int rc) { return rc != Z_OK && rc != Z_BUF_ERROR; }

}  // namespace

NetBuffer::NetBuffer(NetTransport *t)
    : transport(t), recvPtr(nullptr), compressing(0), zin(nullptr), zout(nullptr)
{
    sendBuf.BlockAlloc((p4size_t)AtLeastOne(p4tunable.Get(P4TUNE_NET_BUFSIZE)));
    recvBuf.BlockAlloc((p4size_t)AtLeastOne(p4tunable.Get(P4TUNE_NET_RCVBUFSIZE)));
    ResetSendRange();
    recvPtr = ioPtrs.recvPtr = RecvStart();
    ioPtrs.recvEnd = RecvLimit();
}

NetBuffer::~NetBuffer()
{
    if (zin) {
        inflateEnd(zin);
        delete zin;
    }
    if (zout) {
        deflateEnd(zout);
        delete zout;
    }
    delete transport;
}

void NetBuffer::ResetSendRange() { ioPtrs.sendPtr = ioPtrs.sendEnd = SendStart(); }

void NetBuffer::MoveQueuedToStart()
{
    size_t n = ioPtrs.sendEnd - ioPtrs.sendPtr;
    memmove(SendStart(), ioPtrs.sendPtr, n);
    ioPtrs.sendPtr = SendStart();
    ioPtrs.sendEnd = SendStart() + n;
}

// Before a wait that may read: move the read position back to the start
// when everything has been handed out, or move the unread bytes to the
// start when they have reached the end of the area.
void NetBuffer::CompactRecv()
{
    char *start = RecvStart();
    if (recvPtr == start) return;
    if (recvPtr == ioPtrs.recvPtr) {
        recvPtr = ioPtrs.recvPtr = start;
    } else if (ioPtrs.recvPtr == ioPtrs.recvEnd) {
        size_t n = ioPtrs.recvPtr - recvPtr;
        memmove(start, recvPtr, n);
        recvPtr = start;
        ioPtrs.recvPtr = start + n;
    }
}

// Received bytes that can never be decoded (the compressed stream broke or
// ended) are dropped: whoever reads on after the failure must find the
// buffer empty rather than the same undecodable bytes again.
void NetBuffer::DropUnread()
{
    recvPtr = ioPtrs.recvPtr = RecvStart();
    ioPtrs.recvEnd = RecvLimit();
}

int NetBuffer::Exchange(Error *re, Error *se)
{
    CompactRecv();
    return transport->SendOrReceive(ioPtrs, se, re);
}

void NetBuffer::Send(const char *buf, int len, Error *re, Error *se)
{
    if (p4debug.GetLevel(DT_NET) >= 5) {
        p4debug.printf("NetBuffer snd %d: ", len);
        StrOps::Dump(StrRef(buf, (p4size_t)(len > 0 ? len : 0)));
    }

    // A large write goes out from the caller's memory rather than through
    // the area: what is queued ahead of it is topped up to one record's
    // worth (at most what the area holds) and sent, then the rest goes
    // straight.  An enlarged area therefore never costs a copy of a large
    // write, only of its first few KiB.
    bool straight = !zout && len >= StraightWrite();

    while (len > 0) {
        // Nothing can leave once sending has failed; waiting here would
        // only block on the partner.
        if (se->Test()) return;

        bool empty = ioPtrs.sendPtr == ioPtrs.sendEnd;

        if (straight && !empty) {
            if (ioPtrs.sendEnd == SendLimit() && ioPtrs.sendPtr != SendStart()) MoveQueuedToStart();
            int queued = (int)(ioPtrs.sendEnd - ioPtrs.sendPtr);
            int free = (int)(SendLimit() - ioPtrs.sendEnd);
            int n = queued < TopUp ? TopUp - queued : 0;
            if (n > free) n = free;
            if (n > len) n = len;
            memcpy((char *)ioPtrs.sendEnd, buf, n);
            ioPtrs.sendEnd += n;
            buf += n;
            len -= n;
            while (ioPtrs.sendPtr != ioPtrs.sendEnd) {
                if (se->Test() || !Exchange(re, se)) return;
            }
            ResetSendRange();
            continue;
        }

        // A large write goes straight from the caller's memory.
        if (empty && straight) {
            CompactRecv();
            ioPtrs.sendPtr = buf;
            ioPtrs.sendEnd = buf + len;
            int r = transport->SendOrReceive(ioPtrs, se, re);
            const char *done = ioPtrs.sendPtr;
            ResetSendRange();
            if (!r) return;
            len -= (int)(done - buf);
            buf = done;
            continue;
        }

        // A full area must drain first.
        if (ioPtrs.sendPtr == SendStart() && ioPtrs.sendEnd == SendLimit()) {
            if (!Exchange(re, se)) return;
            continue;
        }

        if (empty)
            ResetSendRange();
        else if (ioPtrs.sendEnd == SendLimit())
            MoveQueuedToStart();

        char *room = (char *)ioPtrs.sendEnd;
        int free = (int)(SendLimit() - room);

        if (zout) {
            zout->next_in = (Bytef *)buf;
            zout->avail_in = (uInt)len;
            zout->next_out = (Bytef *)room;
            zout->avail_out = (uInt)free;
            int rc = deflate(zout, Z_NO_FLUSH);
            int consumed = len - (int)zout->avail_in;
            int produced = free - (int)zout->avail_out;
            if (ZlibFailed(rc)) {
                se->Set(MsgSupp::Deflate);
                return;
            }
            if (!consumed && !produced) {
                // No progress possible: make room by sending what is
                // queued; with the whole area free that cannot happen.
                if (ioPtrs.sendPtr == ioPtrs.sendEnd) {
                    se->Set(MsgSupp::Deflate);
                    return;
                }
                if (!Exchange(re, se)) return;
                continue;
            }
            ioPtrs.sendEnd = room + produced;
            compressing = 1;
            buf += consumed;
            len -= consumed;
        } else {
            int n = len < free ? len : free;
            memcpy(room, buf, n);
            ioPtrs.sendEnd = room + n;
            buf += n;
            len -= n;
        }
    }
}

void NetBuffer::Flush(Error *re, Error *se)
{
    if (p4debug.GetLevel(DT_NET) >= 4) p4debug.printf("NetBuffer flush\n");

    for (;;) {
        bool empty = ioPtrs.sendPtr == ioPtrs.sendEnd;
        if (!compressing && empty) return;
        if (se->Test()) return;

        if (empty)
            ResetSendRange();
        else if (ioPtrs.sendEnd == SendLimit() && ioPtrs.sendPtr != SendStart())
            MoveQueuedToStart();

        if (compressing && ioPtrs.sendEnd < SendLimit()) {
            char *room = (char *)ioPtrs.sendEnd;
            int free = (int)(SendLimit() - room);
            static Bytef none[1];
            zout->next_in = none;
            zout->avail_in = 0;
            zout->next_out = (Bytef *)room;
            zout->avail_out = (uInt)free;
            int rc = deflate(zout, Z_FULL_FLUSH);
            if (ZlibFailed(rc)) {
                se->Set(MsgSupp::Deflate);
                return;
            }
            ioPtrs.sendEnd = (char *)zout->next_out;
            // Output that filled the area to its end may have left more
            // inside the compressor.
            compressing = zout->avail_out == 0;
            if (ioPtrs.sendPtr == ioPtrs.sendEnd) continue;
        }

        if (!Exchange(re, se)) return;
    }
}

int NetBuffer::Receive(char *buf, int len, Error *re, Error *se)
{
    char *out = buf;
    int want = len;
    // Set when the compressed bytes on hand cannot produce output until
    // more arrive.
    bool needInput = false;

    while (want > 0) {
        int unread = (int)(ioPtrs.recvPtr - recvPtr);

        if (zin && unread > 0 && !needInput) {
            zin->next_in = (Bytef *)recvPtr;
            zin->avail_in = (uInt)unread;
            zin->next_out = (Bytef *)out;
            zin->avail_out = (uInt)want;
            int rc = inflate(zin, Z_NO_FLUSH);
            int consumed = unread - (int)zin->avail_in;
            int produced = want - (int)zin->avail_out;
            recvPtr += consumed;
            out += produced;
            want -= produced;
            if (rc == Z_STREAM_END) {
                // The partner never ends its stream while the connection
                // lasts; bytes still wanted did not arrive.
                if (want > 0) {
                    DropUnread();
                    re->Set(MsgSupp::Inflate);
                    return 0;
                }
                break;
            }
            if (ZlibFailed(rc)) {
                DropUnread();
                re->Set(MsgSupp::Inflate);
                return 0;
            }
            if (!consumed && !produced) needInput = true;
            continue;
        }

        if (!zin && unread > 0) {
            int n = unread < want ? unread : want;
            memcpy(out, recvPtr, n);
            recvPtr += n;
            out += n;
            want -= n;
            continue;
        }

        // The partner must have our whole request before we wait for its
        // answer, also when the answer is read straight into the caller's
        // memory: compressed output still inside the compressor would
        // otherwise leave both sides waiting.
        if (zout) {
            Flush(re, se);
            int now = (int)(ioPtrs.recvPtr - recvPtr);
            if (now > unread) {
                needInput = false;
                continue;
            }
        }

        // A large read goes straight into the caller's memory.
        if (!zin && want >= (int)recvBuf.Length()) {
            ioPtrs.recvPtr = out;
            ioPtrs.recvEnd = out + recvBuf.Length();
            int r = transport->SendOrReceive(ioPtrs, se, re);
            int got = (int)(ioPtrs.recvPtr - out);
            recvPtr = ioPtrs.recvPtr = RecvStart();
            ioPtrs.recvEnd = RecvLimit();
            if (!r) return 0;
            out += got;
            want -= got;
            continue;
        }

        unread = (int)(ioPtrs.recvPtr - recvPtr);
        if (unread > 0) {
            // Compressed bytes that need company: keep them at the start.
            memmove(RecvStart(), recvPtr, unread);
            recvPtr = RecvStart();
            ioPtrs.recvPtr = RecvStart() + unread;
        } else {
            recvPtr = ioPtrs.recvPtr = RecvStart();
        }
        ioPtrs.recvEnd = RecvLimit();
        if (ioPtrs.recvPtr == ioPtrs.recvEnd) {
            DropUnread();
            re->Set(MsgSupp::Inflate);
            return 0;
        }

        int r = transport->SendOrReceive(ioPtrs, se, re);
        if (!r) {
            recvPtr = ioPtrs.recvPtr = RecvStart();
            return 0;
        }
        if ((int)(ioPtrs.recvPtr - recvPtr) > unread) needInput = false;
    }

    if (p4debug.GetLevel(DT_NET) >= 5) {
        p4debug.printf("NetBuffer rcv %d: ", len);
        StrOps::Dump(StrRef(buf, (p4size_t)len));
    }
    return len;
}

void NetBuffer::SetBufferSizes(int recvSize, int sendSize)
{
    if (recvSize > (int)recvBuf.Length()) {
        size_t readOff = recvPtr - RecvStart();
        size_t fillOff = ioPtrs.recvPtr - RecvStart();
        recvBuf.BlockAlloc((p4size_t)recvSize - recvBuf.Length());
        recvPtr = RecvStart() + readOff;
        ioPtrs.recvPtr = RecvStart() + fillOff;
        ioPtrs.recvEnd = RecvLimit();
    }
    if (sendSize > (int)sendBuf.Length()) {
        size_t from = ioPtrs.sendPtr - SendStart();
        size_t to = ioPtrs.sendEnd - SendStart();
        sendBuf.BlockAlloc((p4size_t)sendSize - sendBuf.Length());
        ioPtrs.sendPtr = SendStart() + from;
        ioPtrs.sendEnd = SendStart() + to;
    }
}

void NetBuffer::SendCompression(Error *e)
{
    if (zout) return;
    if (p4debug.GetLevel(DT_NET) >= 4) p4debug.printf("NetBuffer send compressing\n");
    // A full flush that exactly fills the area is repeated by zlib, which
    // then writes a fresh flush marker (a few bytes).  An area too small
    // to take a whole marker would never see the flush end.
    SetBufferSizes(0, MinCompressedSendArea);
    zout = new z_stream;
    memset(zout, 0, sizeof(*zout));
    if (deflateInit2(zout, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        delete zout;
        zout = nullptr;
        e->Set(MsgSupp::DeflateInit);
    }
}

void NetBuffer::RecvCompression(Error *e)
{
    if (zin) return;
    if (p4debug.GetLevel(DT_NET) >= 4) p4debug.printf("NetBuffer recv compressing\n");
    zin = new z_stream;
    memset(zin, 0, sizeof(*zin));
    if (inflateInit2(zin, -15) != Z_OK) {
        delete zin;
        zin = nullptr;
        e->Set(MsgSupp::InflateInit);
    }
}

int NetBuffer::IsAlive()
{
    int alive = transport ? transport->IsAlive() : 0;
    if (!alive) {
        // A partner that has gone: unread bytes are of no use any more.
        recvPtr = ioPtrs.recvPtr = RecvStart();
        ioPtrs.recvEnd = RecvLimit();
    }
    return alive;
}

void NetBuffer::ClientMismatch(Error *e)
{
    if (transport) transport->ClientMismatch(e);
}

void NetBuffer::DoHandshake(Error *e)
{
    if (transport) transport->DoHandshake(e);
}

bool NetBuffer::HasAddress() { return transport && transport->HasAddress(); }

StrPtr *NetBuffer::GetAddress(int raf_flags)
{
    return transport ? transport->GetAddress(raf_flags) : nullptr;
}

StrPtr *NetBuffer::GetPeerAddress(int raf_flags)
{
    return transport ? transport->GetPeerAddress(raf_flags) : nullptr;
}

int NetBuffer::GetPortNum() { return transport ? transport->GetPortNum() : -1; }

bool NetBuffer::IsSockIPv6() { return transport && transport->IsSockIPv6(); }

bool NetBuffer::IsAccepted() { return transport && transport->IsAccepted(); }

void NetBuffer::Close()
{
    if (transport) transport->Close();
}

void NetBuffer::SetBreak(KeepAlive *breakCallback)
{
    if (transport) transport->SetBreak(breakCallback);
}

int NetBuffer::GetSendBuffering() { return transport ? transport->GetSendBuffering() : 0; }

int NetBuffer::GetRecvBuffering() { return transport ? transport->GetRecvBuffering() : 0; }

void NetBuffer::GetEncryptionType(StrBuf &value)
{
    if (transport)
        transport->GetEncryptionType(value);
    else
        value.Clear(), value.Terminate();
}

void NetBuffer::GetPeerFingerprint(StrBuf &value)
{
    if (transport)
        transport->GetPeerFingerprint(value);
    else
        value.Clear(), value.Terminate();
}

int NetBuffer::GetInfo(StrBuf *b) { return transport ? transport->GetInfo(b) : 0; }
