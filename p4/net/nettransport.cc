// Defaults of the transport interface.

#include "p4/net/nettransport.h"

#include "p4/support/debug.h"
#include "p4/support/error.h"
#include "p4/support/tunable.h"

namespace {
int defaultMaxWait = 0;
}

int NetTransport::MaxWait()
{
    if (p4tunable.IsSet(P4TUNE_NET_MAXWAIT)) return p4tunable.Get(P4TUNE_NET_MAXWAIT);
    return defaultMaxWait;
}

void NetTransport::SetDefaultMaxWait(int seconds) { defaultMaxWait = seconds > 0 ? seconds : 0; }

int NetTransport::GetDefaultMaxWait() { return defaultMaxWait; }

NetTransport::~NetTransport() {}

void NetTransport::ClientMismatch(Error *) {}

void NetTransport::DoHandshake(Error *) {}

int NetTransport::GetPortNum() { return -1; }

bool NetTransport::IsSockIPv6() { return false; }

void NetTransport::GetEncryptionType(StrBuf &value)
{
    value.Clear();
    if (value.BufSize()) value.Terminate();
}

void NetTransport::GetPeerFingerprint(StrBuf &value)
{
    value.Clear();
    if (value.BufSize()) value.Terminate();
}

int NetTransport::GetInfo(StrBuf *) { return 0; }

int NetTransport::GetFd() { return -1; }

int NetTransport::Peek(int, char *, int) { return -1; }

// Used by transports that cannot wait in both directions at once: send
// everything pending, or else receive once.  A failed send does not stop
// the receive, so an error message that the partner already sent can
// still be read.
int NetTransport::SendOrReceive(NetIoPtrs &io, Error *se, Error *re)
{
    if (io.sendPtr < io.sendEnd && se->GetSeverity() <= E_INFO) {
        Send(io.sendPtr, (int)(io.sendEnd - io.sendPtr), se);
        if (se->GetSeverity() <= E_INFO) {
            io.sendPtr = io.sendEnd;
            return 1;
        }
    }
    if (io.recvPtr < io.recvEnd && re->GetSeverity() <= E_INFO) {
        int n = Receive(io.recvPtr, (int)(io.recvEnd - io.recvPtr), re);
        if (n > 0) {
            io.recvPtr += n;
            return 1;
        }
    }
    return 0;
}

PeekResults NetTransport::CheckForHandshake(int fd)
{
    unsigned char buf[3];
    int n = Peek(fd, (char *)buf, 3);
    if (n != 3) {
        if (p4debug.GetLevel(DT_SSL) >= 1) p4debug.printf("Peek return %d bytes.\n", n);
        return PeekTimeout;
    }
    if (buf[0] == 0x16 && buf[1] == 0x03 && buf[2] == 0x01) return PeekSSL;
    if (p4debug.GetLevel(DT_SSL) >= 1) p4debug.printf("Peek signature not SSL.\n");
    return PeekCleartext;
}
