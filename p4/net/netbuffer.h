// A send buffer and a receive buffer around another transport, with
// optional raw-deflate compression of either direction.
//
// Small writes are collected until the send area is full or a read needs
// the line, so a request and the wait for its reply cost one exchange.
// Large writes and reads bypass the areas.  Every wait goes through the
// wrapped transport's SendOrReceive with both directions at once.

#ifndef VARNEL_P4_NET_NETBUFFER_H
#define VARNEL_P4_NET_NETBUFFER_H

#include "p4/net/nettransport.h"
#include "p4/support/strbuf.h"

struct z_stream_s;

class NetBuffer : public NetTransport {
public:
    // Takes ownership of t.
    explicit NetBuffer(NetTransport *t);
    ~NetBuffer() override;

    NetBuffer(const NetBuffer &) = delete;
    NetBuffer &operator=(const NetBuffer &) = delete;

    int IsAlive() override;
    void ClientMismatch(Error *e) override;
    void DoHandshake(Error *e) override;
    bool HasAddress() override;
    StrPtr *GetAddress(int raf_flags) override;
    StrPtr *GetPeerAddress(int raf_flags) override;
    int GetPortNum() override;
    bool IsSockIPv6() override;
    bool IsAccepted() override;

    // Queue len bytes for sending; failures in se (and re when the
    // transport also read).
    void Send(const char *buf, int len, Error *re, Error *se);
    // Deliver exactly len bytes and return len; 0 when the partner closed
    // the stream, a transfer failed, or decompression failed.
    int Receive(char *buf, int len, Error *re, Error *se);
    void Send(const char *buf, int len, Error *e) override { Send(buf, len, e, e); }
    int Receive(char *buf, int len, Error *e) override { return Receive(buf, len, e, e); }

    // Write everything queued, compressed data included.
    void Flush(Error *re, Error *se);
    void Flush(Error *e) { Flush(e, e); }

    void Close() override;
    void SetBreak(KeepAlive *breakCallback) override;
    int GetSendBuffering() override;
    int GetRecvBuffering() override;
    void GetEncryptionType(StrBuf &value) override;
    void GetPeerFingerprint(StrBuf &value) override;
    int GetInfo(StrBuf *b) override;

    // Enlarge (never shrink) the areas, keeping queued and unread bytes.
    void SetBufferSizes(int recvSize, int sendSize);

    // From now on compress what is sent / decompress what is received.
    // A second call for the same direction does nothing.
    void SendCompression(Error *e);
    void RecvCompression(Error *e);

    NetTransport *GetTransport() const { return transport; }

    // The smallest send area of a compressing buffer.
    static const int MinCompressedSendArea = 64;

    // Writes of this size or more (or of the whole area, when that is
    // smaller) bypass the send area; bytes queued ahead of one are topped
    // up to TopUp (one TLS record) and sent first.
    static constexpr int LargeWrite = 64 * 1024;
    static constexpr int TopUp = 16 * 1024;

    // Current area sizes (for tests and tracing).
    int GetSendAreaSize() const { return (int)sendBuf.Length(); }
    int GetRecvAreaSize() const { return (int)recvBuf.Length(); }

    // Received bytes not yet handed to the caller (still compressed when
    // receiving is compressed).
    int GetRecvUnread() const { return (int)(ioPtrs.recvPtr - recvPtr); }

private:
    char *SendStart() { return sendBuf.Text(); }
    char *SendLimit() { return sendBuf.Text() + sendBuf.Length(); }
    char *RecvStart() { return recvBuf.Text(); }
    char *RecvLimit() { return recvBuf.Text() + recvBuf.Length(); }

    int StraightWrite() const
    {
        return (int)sendBuf.Length() < LargeWrite ? (int)sendBuf.Length() : LargeWrite;
    }
    void ResetSendRange();
    void MoveQueuedToStart();
    void CompactRecv();
    void DropUnread();
    int Exchange(Error *re, Error *se);

    NetTransport *transport;
    char *recvPtr;  // next received byte not yet handed out
    NetIoPtrs ioPtrs;
    StrBuf sendBuf;    // length is capacity
    StrBuf recvBuf;    // length is capacity
    int compressing;   // deflate may hold output that needs a flush
    z_stream_s *zin;   // null while receiving is not compressed
    z_stream_s *zout;  // null while sending is not compressed
};

#endif
