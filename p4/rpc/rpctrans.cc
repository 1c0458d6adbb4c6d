#include "p4/rpc/rpctrans.h"

#include <cstdint>

#include "p4/msgs/msgrpc.h"
#include "p4/support/error.h"
#include "p4/support/strbuf.h"

namespace {

// The first piece of a payload is read into this much room; each further
// piece may be as large as everything received so far, so the buffer never
// runs ahead of the bytes that actually arrived by more than that.
const uint32_t kFirstPiece = 64 * 1024;

}  // namespace

void RpcTransport::MakeHeader(unsigned int length, char hdr[kHeaderSize])
{
    hdr[1] = (char)(length & 0xff);
    hdr[2] = (char)((length >> 8) & 0xff);
    hdr[3] = (char)((length >> 16) & 0xff);
    hdr[4] = (char)((length >> 24) & 0xff);
    hdr[0] = (char)(hdr[1] ^ hdr[2] ^ hdr[3] ^ hdr[4]);
}

void RpcTransport::Send(const StrPtr *s, Error *re, Error *se)
{
    if (s->Length() > kMaxPayload) {
        se->Set(MsgRpc::TooBig);
        return;
    }
    char hdr[kHeaderSize];
    MakeHeader(s->Length(), hdr);
    NetBuffer::Send(hdr, kHeaderSize, re, se);
    if (se->GetSeverity() <= E_INFO) NetBuffer::Send(s->Text(), (int)s->Length(), re, se);
}

int RpcTransport::Receive(StrBuf *s, Error *re, Error *se)
{
    char hdr[kHeaderSize];
    if (!NetBuffer::Receive(hdr, kHeaderSize, re, se)) return 0;

    const unsigned char *u = (const unsigned char *)hdr;
    if (u[0] != (u[1] ^ u[2] ^ u[3] ^ u[4])) {
        re->Set(MsgRpc::NotP4);
        return -1;
    }
    uint32_t length = (uint32_t)u[1] | ((uint32_t)u[2] << 8) | ((uint32_t)u[3] << 16) |
                      ((uint32_t)u[4] << 24);
    if (length < kMinPayload || length > kMaxPayload) {
        re->Set(MsgRpc::NotP4);
        return -1;
    }

    // Read the payload in growing pieces rather than reserving what the
    // header claims: a partner that announces 500 MB and sends 20 bytes
    // costs us 64 KiB, not 500 MB.
    p4size_t start = s->Length();
    uint32_t got = 0;
    while (got < length) {
        uint32_t piece = got < kFirstPiece ? kFirstPiece : got;
        if (piece > length - got) piece = length - got;
        char *p = s->Alloc(piece);
        if (NetBuffer::Receive(p, (int)piece, re, se) != (int)piece) {
            s->SetLength(start);
            re->Set(MsgRpc::Read);
            return -1;
        }
        got += piece;
    }
    return 1;
}
