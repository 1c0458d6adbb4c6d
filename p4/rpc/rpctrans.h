// Whole RPC frames over the buffered byte stream.
//
// A frame is a five-byte header followed by the payload: byte 0 is the
// exclusive or of bytes 1-4, bytes 1-4 the payload length, least
// significant first.  Payloads of 11 to 536870910 bytes are accepted.

#ifndef VARNEL_P4_RPC_RPCTRANS_H
#define VARNEL_P4_RPC_RPCTRANS_H

#include "p4/net/netbuffer.h"

class Error;
class StrBuf;
class StrPtr;

class RpcTransport : public NetBuffer {
public:
    // Takes ownership of t (deleted with this object).
    explicit RpcTransport(NetTransport *t) : NetBuffer(t) {}

    static const unsigned int kMinPayload = 11;
    static const unsigned int kMaxPayload = 536870910;
    static const int kHeaderSize = 5;

    // Frames and queues the payload; failures go to se (MsgRpc::TooBig
    // for an oversized payload, of which nothing is written) and, from the
    // byte stream, to re.
    void Send(const StrPtr *s, Error *re, Error *se);

    // Appends one frame's payload to s: 1 on success; 0 when nothing
    // usable for the header arrived (closed, or failed while waiting);
    // -1 for a malformed or cut-short frame, with re set.  The buffer
    // grows as the payload arrives, never ahead of it by more than the
    // bytes already received (or a first 64 KiB).
    int Receive(StrBuf *s, Error *re, Error *se);

    // Builds the five header bytes for a payload of `length` bytes.
    static void MakeHeader(unsigned int length, char hdr[kHeaderSize]);

    using NetBuffer::Receive;
    using NetBuffer::Send;
};

#endif
