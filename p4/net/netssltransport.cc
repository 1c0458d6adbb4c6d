// TLS over a connected TCP socket.

#include "p4/net/netssltransport.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstring>

#include "p4/msgs/msgrpc.h"
#include "p4/net/netutils.h"
#include "p4/support/cryptoinit.h"
#include "p4/support/datetime.h"
#include "p4/support/debug.h"
#include "p4/support/error.h"
#include "p4/support/timer.h"
#include "p4/support/tunable.h"

SSL_CTX *NetSslTransport::sClientCtx = nullptr;
SSL_CTX *NetSslTransport::sServerCtx = nullptr;

namespace {

// The oldest library this code runs against.
const unsigned long sVersion1_0_0 = 0x10000000UL;
const char *const sVerStr1_0_0 = "1.0.0";

// Offered on the serving side before the TLS 1.2 suite of the
// configuration: forward-secret suites first.  TLS 1.3 keeps the
// library's own (all forward-secret) suites.
const char *const kForwardSecret = "ECDHE+AESGCM:ECDHE+CHACHA20:DHE+AESGCM:DHE+CHACHA20";

bool Trace(int level) { return p4debug.GetLevel(DT_SSL) >= level; }

// The OpenSSL errors of this thread, oldest first, as one text; the
// queue is emptied.  *tooOld tells whether one of them says the partner
// speaks only a TLS version below our minimum.
StrBuf SslErrors(bool *tooOld = nullptr)
{
    StrBuf out;
    unsigned long code;
    char buf[256];
    if (tooOld) *tooOld = false;
    while ((code = ERR_get_error()) != 0) {
        int r = ERR_GET_REASON(code);
        if (tooOld && ERR_GET_LIB(code) == ERR_LIB_SSL &&
            (r == SSL_R_UNSUPPORTED_PROTOCOL || r == SSL_R_TLSV1_ALERT_PROTOCOL_VERSION ||
                r == SSL_R_NO_PROTOCOLS_AVAILABLE || r == SSL_R_WRONG_SSL_VERSION))
            *tooOld = true;
        ERR_error_string_n(code, buf, sizeof(buf));
        if (out.Length()) out << "; ";
        out << buf;
    }
    return out;
}

// A failure that OpenSSL explains: the step and OpenSSL's text.  No system
// error is added, since no system call failed (errno would only add a
// stray ": Success").
void SslFailure(Error *e, const char *step, const StrPtr &why)
{
    e->Set(E_FAILED, "%operation%: %reason%") << step << why;
}

bool EndOfStream(unsigned long code)
{
    return ERR_GET_LIB(code) == ERR_LIB_SSL &&
           ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
}

void NameLine(X509_NAME *name, StrBuf &out)
{
    out.Clear();
    if (!name) return;
    char *text = X509_NAME_oneline(name, nullptr, 0);
    if (text) {
        out.Set(text);
        OPENSSL_free(text);
    }
}

}  // namespace

long long MillisecondDifference(const DateTimeHighPrecision &a, const DateTimeHighPrecision &b)
{
    return ((long long)a.Seconds() - (long long)b.Seconds()) * 1000 + a.Nanos() / 1000000 -
           b.Nanos() / 1000000;
}

NetSslTransport::NetSslTransport(int fd, bool fromAccept)
    : NetTcpTransport(fd, fromAccept),
      bio(nullptr),
      ssl(nullptr),
      clientNotSsl(false),
      readAgain(false)
{
    Init();
}

NetSslTransport::NetSslTransport(int fd, bool fromAccept, NetSslCredentials &cred)
    : NetTcpTransport(fd, fromAccept),
      bio(nullptr),
      ssl(nullptr),
      clientNotSsl(false),
      readAgain(false),
      credentials(cred)
{
    Init();
}

void NetSslTransport::Init() { cipherSuite.Set("encrypted"); }

NetSslTransport::~NetSslTransport() { Close(); }

void NetSslTransport::GetEncryptionType(StrBuf &value) { value.Set(cipherSuite); }

void NetSslTransport::GetPeerFingerprint(StrBuf &value)
{
    if (!isAccepted && credentials.GetFingerprint()->Length())
        value.Set(*credentials.GetFingerprint());
    else
        value.Clear();
}

// ---- versions and contexts

void NetSslTransport::GetVersionString(StrBuf &out, unsigned long version)
{
    unsigned long major = (version >> 28) & 0xf;
    unsigned long minor = (version >> 20) & 0xff;
    // From 3.0 on the patch number sits in bits 4-11 and bits 12-19 are
    // zero; before, bits 12-19 held the fix number and 4-11 the letter.
    unsigned long fix = major >= 3 ? (version >> 4) & 0xff : (version >> 12) & 0xff;
    out << (int)major << "." << (int)minor << "." << (int)fix;
}

void NetSslTransport::ValidateRuntimeVsCompiletimeSSLVersion(Error *e)
{
    unsigned long runtime = OpenSSL_version_num();
    if (Trace(1)) {
        StrBuf rt, ct;
        GetVersionString(rt, runtime);
        GetVersionString(ct, OPENSSL_VERSION_NUMBER);
        p4debug.printf("%s OpenSSL runtime version %s\n", "<-", rt.Text());
        p4debug.printf("%s OpenSSL compile version %s\n", "<-", ct.Text());
    }
    // Compare major and minor (the same bits in both numberings).
    if ((runtime >> 20) < (sVersion1_0_0 >> 20)) e->Set(MsgRpc::SslLibMismatch) << sVerStr1_0_0;
}

namespace {

// The library's set-up, shared by both contexts.  False (with e set) when
// it fails.
bool InitLibrary(const char *who, const char *service, Error *e)
{
    CryptoInit::LoadConfigForTls();
    ERR_clear_error();
    if (OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
            nullptr) != 1) {
        StrBuf step;
        step << who << " OPENSSL_init_ssl";
        StrBuf why = SslErrors();
        if (Trace(1)) p4debug.printf("%s Failed: %s\n", step.Text(), why.Text());
        SslFailure(e, step.Text(), why);
        e->Set(MsgRpc::SslInit);
        e->Set(MsgRpc::SslCtx) << service;
        return false;
    }
    return true;
}

SSL_CTX *NewContext(const SSL_METHOD *method, const char *step, const char *service, Error *e)
{
    SSL_CTX *ctx = SSL_CTX_new(method);
    if (!ctx) {
        StrBuf why = SslErrors();
        if (Trace(1)) p4debug.printf("%s Failed: %s\n", step, why.Text());
        SslFailure(e, step, why);
        e->Set(MsgRpc::SslCtx) << service;
        return nullptr;
    }
    if (Trace(2)) p4debug.printf("%s Successfully called.\n", step);
    // TLS 1.0 and 1.1 are obsolete and refused by current libraries; the
    // floor is TLS 1.2 on both sides.
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    // Read records in bulk rather than header and body one by one: what the
    // library holds beyond the current record is looked at before waiting
    // on the socket (see SendOrReceive).
    SSL_CTX_set_read_ahead(ctx, 1);
    SSL_CTX_set_default_read_buffer_len(ctx, 64 * 1024);
    return ctx;
}

}  // namespace

void NetSslTransport::SslClientInit(Error *e)
{
    if (sClientCtx) return;
    if (Trace(2))
        p4debug.printf("%s NetSslTransport::SslClientInit - Initializing client CTX structure.\n",
            Prefix());
    ValidateRuntimeVsCompiletimeSSLVersion(e);
    if (e->Test()) {
        if (Trace(1))
            p4debug.printf(
                "%s Version mismatch between compile OpenSSL version and runtime OpenSSL version.\n",
                Prefix());
        return;
    }
    if (!InitLibrary("NetSslTransport::SslClientInit", "the connecting client", e)) return;
    sClientCtx = NewContext(TLS_client_method(), "NetSslTransport::SslClientInit SSL_CTX_new",
        "the connecting client", e);
}

void NetSslTransport::SslServerInit(StrPtr *listenAddress, Error *e)
{
    if (sServerCtx) return;
    (void)listenAddress;
    if (Trace(2))
        p4debug.printf("%s NetSslTransport::SslServerInit - Initializing server CTX structure.\n",
            Prefix());
    if (!InitLibrary("NetSslTransport::SslServerInit", "the accepting server", e)) return;

    Error have;
    credentials.HaveCredentials(&have);
    if (have.Test()) credentials.ReadCredentials(e);
    if (e->Test()) {
        if (Trace(1))
            p4debug.printf("%s Failed: %s\n", "NetSslTransport::SslServerInit ReadCredentials",
                "credentials");
        e->Set(MsgRpc::SslCtx) << "the accepting server";
        return;
    }

    SSL_CTX *ctx = NewContext(TLS_server_method(), "NetSslTransport::SslServerInit SSL_CTX_new",
        "the accepting server", e);
    if (!ctx) return;
    if (SSL_CTX_use_certificate(ctx, credentials.GetCertificate()) != 1 ||
        SSL_CTX_use_PrivateKey(ctx, credentials.GetPrivateKey()) != 1) {
        StrBuf why = SslErrors();
        SslFailure(e, "NetSslTransport::SslServerInit SSL_CTX_use_PrivateKey", why);
        e->Set(MsgRpc::SslCtx) << "the accepting server";
        SSL_CTX_free(ctx);
        return;
    }
    sServerCtx = ctx;
}

const char *NetSslTransport::ServerCipherList()
{
    static StrBuf primary, secondary;
    StrBuf &list = p4tunable.Get(P4TUNE_SSL_SECONDARY_SUITE) == 1 ? secondary : primary;
    if (!list.Length())
        list << kForwardSecret << ":" << (&list == &secondary ? "CAMELLIA256-SHA" : "AES256-SHA");
    return list.Text();
}

// ---- handshake

void NetSslTransport::DoHandshake(Error *e)
{
    if (ssl) return;
    if (t < 0) {
        if (!e->Test()) {
            if (isAccepted)
                e->Set(MsgRpc::SslAccept) << " (connection closed)";
            else
                e->Set(MsgRpc::SslConnect) << portParser.String() << " (connection closed)";
        }
        return;
    }

    SSL_CTX *ctx = isAccepted ? sServerCtx : sClientCtx;
    if (!ctx || !(ssl = SSL_new(ctx))) {
        StrBuf why = SslErrors();
        if (!why.Length()) why.Set("no TLS context");
        SslFailure(e, "NetSslTransport::DoHandshake SSL_new", why);
        HandshakeFailed(e);
        return;
    }
    if (isAccepted && SSL_set_cipher_list(ssl, ServerCipherList()) != 1) {
        StrBuf why = SslErrors();
        SslFailure(e, "NetSslTransport::DoHandshake SSL_set_cipher_list", why);
        HandshakeFailed(e);
        return;
    }
    if (Trace(4)) {
        p4debug.printf("List of Cipher Suites supported:\n");
        STACK_OF(SSL_CIPHER) *list = SSL_get_ciphers(ssl);
        for (int i = 0; list && i < sk_SSL_CIPHER_num(list); ++i)
            p4debug.printf("  Priority %d: %s\n", i + 1,
                SSL_CIPHER_get_name(sk_SSL_CIPHER_value(list, i)));
    }

    bio = BIO_new_socket(t, BIO_NOCLOSE);
    if (!bio) {
        StrBuf why = SslErrors();
        SslFailure(e, "NetSslTransport::DoHandshake BIO_new_socket", why);
        HandshakeFailed(e);
        return;
    }
    SSL_set_bio(ssl, bio, bio);

    if (!SslHandshake(e)) {
        HandshakeFailed(e);
        return;
    }
    if (isAccepted) return;

    // The server's identity: its certificate's public key, checked for
    // dates and turned into the fingerprint.  The credentials keep their
    // own reference; ours is dropped at once.
    X509 *cert = SSL_get1_peer_certificate(ssl);
    credentials.SetCertificate(cert, e);
    if (cert && Trace(4)) {
        StrBuf subject, issuer;
        NameLine(X509_get_subject_name(cert), subject);
        NameLine(X509_get_issuer_name(cert), issuer);
        p4debug.printf("Server certificate:");
        p4debug.printf("\t subject: %s\n", subject.Text());
        p4debug.printf("\t issuer: %s\n", issuer.Text());
    }
    X509_free(cert);
    if (e->Test()) HandshakeFailed(e);
}

void NetSslTransport::HandshakeFailed(Error *e)
{
    lastRead = 1;
    if (Trace(1)) p4debug.printf("%s NetSslTransport::DoHandshake In fail error code.\n", Prefix());
    if (ssl) SSL_free(ssl);  // frees the BIO with it
    ssl = nullptr;
    bio = nullptr;
    if (Trace(1))
        p4debug.printf("%s NetSslTransport::DoHandshake failed on %s side.\n", Prefix(),
            isAccepted ? "server" : "client");
    if (!e->Test()) {
        if (isAccepted)
            e->Set(MsgRpc::SslAccept) << "";
        else
            e->Set(MsgRpc::SslConnect) << portParser.String() << "";
    }
}

bool NetSslTransport::SslHandshake(Error *e)
{
    // The connecting side's limit: the smaller of ssl.client.timeout and
    // net.maxwait that is set.  It holds on every wait, whatever the
    // library asked to wait for.
    long long limit = 0;
    if (!isAccepted) {
        long long a = p4tunable.Get(P4TUNE_SSL_CLIENT_TIMEOUT) * 1000LL;
        long long b = p4tunable.Get(P4TUNE_NET_MAXWAIT) * 1000LL;
        limit = (a && b) ? (a < b ? a : b) : (a ? a : b);
    }
    DateTimeHighPrecision start, now;
    start.Now();

    for (;;) {
        ERR_clear_error();
        errno = 0;
        int r = isAccepted ? SSL_accept(ssl) : SSL_connect(ssl);
        int sysErr = errno;
        int code = SSL_get_error(ssl, r);
        int readable = 0, writable = 0;

        if (r == 1) {
            if (Trace(2))
                p4debug.printf("%s NetSslTransport::SslHandshake done: %s\n", Prefix(),
                    SSL_get_version(ssl));
            return true;
        }

        if (code == SSL_ERROR_WANT_READ) {
            readable = 1;
        } else if (code == SSL_ERROR_WANT_WRITE) {
            writable = 1;
        } else if (code == SSL_ERROR_SSL) {
            bool old = false;
            StrBuf why = SslErrors(&old);
            old = old && !isAccepted;
            if (Trace(1)) p4debug.printf("%s Handshake Failed: %s\n", Prefix(), why.Text());
            SslFailure(e, "ssl handshake", why);
            if (old) {
                e->Set(E_FAILED,
                    "SSL connect to %host% failed: the server's TLS version is too old "
                    "(TLS 1.2 or later is required).")
                    << portParser.String();
            } else if (!isAccepted) {
                // Name the port, so that a plain server on a TLS port (or a
                // peer that closed mid-handshake) is recognisable.
                e->Set(MsgRpc::SslConnect) << portParser.String() << "";
            }
            return false;
        } else {
            StrBuf text;
            if (sysErr) {
                StrBuf why;
                Error::StrError(why, sysErr);
                text << " (" << why << ")";
            }
            ERR_clear_error();
            if (Trace(1))
                p4debug.printf("%s NetSslTransport::SslHandshake failed on %s side: %d\n", Prefix(),
                    isAccepted ? "server" : "client", code);
            if (isAccepted)
                e->Set(MsgRpc::SslAccept) << text;
            else
                e->Set(MsgRpc::SslConnect) << portParser.String() << text;
            return false;
        }

        int waitMs = 500;
        if (limit) {
            now.Now();
            long long left = limit - MillisecondDifference(now, start);
            if (left < waitMs) waitMs = left > 0 ? (int)left : 0;
        }
        if (selector->Select(readable, writable, waitMs * 1000) < 0) {
            e->Sys("select", "socket");
            return false;
        }
        if (Trace(2) && code == SSL_ERROR_WANT_WRITE)
            p4debug.printf("%s NetSslTransport::SslHandshake WANT_WRITE ret=%d\n", Prefix(), r);
        if (limit) {
            now.Now();
            if (MillisecondDifference(now, start) >= limit) {
                if (Trace(1))
                    p4debug.printf("%s NetSslTransport::SslHandshake failed on client side: %d\n",
                        Prefix(), 2);
                e->Set(MsgRpc::SslConnect) << portParser.String() << "";
                Close();
                return false;
            }
        }
    }
}

// ---- transfers

int NetSslTransport::SendOrReceive(NetIoPtrs &io, Error *se, Error *re)
{
    if (clientNotSsl) {
        int r = NetTcpTransport::SendOrReceive(io, se, re);
        Close();
        return r;
    }
    if (t < 0) {
        if (Trace(1))
            p4debug.printf(
                "%s NetSslTransport::SendOrReceive connection closed, returning w/o doing anything.\n",
                Prefix());
        return 0;
    }

    int maxwait = MaxWait();
    // A bound the user set holds for the whole call; the default bound
    // counts only silence: it starts again whenever bytes cross the socket,
    // either way (a record may take several waits to go out or come in).
    bool silenceOnly = !p4tunable.IsSet(P4TUNE_NET_MAXWAIT);
    Timer timer;
    if (maxwait) timer.Start();
    bool readOnRead = false, readOnWrite = false, writeOnRead = false, writeOnWrite = false;

    if (!ssl) {
        DoHandshake(se);
        if (se->Test()) {
            Close();
            return 0;
        }
    }

    uint64_t crossed = SocketBytes();
    bool idle = false;  // the last pass was woken but moved nothing

    for (;;) {
        bool doRead = io.recvPtr < io.recvEnd && !re->Test();
        bool doWrite = io.sendPtr < io.sendEnd && !se->Test();
        if (!doRead && !doWrite) return 0;
        // A read that must write first holds our own writes back: the
        // library's write buffer is taken until that write is out.
        bool mayWrite = doWrite && !readOnWrite;

        // Decrypted bytes waiting, or a whole record the library has read
        // from the socket but not opened yet: either way there is nothing
        // to wait for.  Once a read has said what it waits for, only the
        // socket can help (a partial record also counts as "has pending").
        int pending = 0;
        if (doRead && !readOnRead && !readOnWrite) {
            pending = SSL_pending(ssl);
            if (!pending && SSL_has_pending(ssl)) pending = 1;
        }
        if (readAgain && doRead) pending = 1;

        // Wait only for what a read or write of this pass can use: a
        // read goes on while a write waits (the library allows it, and a
        // partner that sends while we send must be read, or both wait on
        // full buffers), so readiness never goes unused.
        int readable = (doRead && !readOnWrite) || (mayWrite && writeOnRead);
        int writable = (doRead && readOnWrite) || (mayWrite && !writeOnRead);
        int usec = pending ? 0 : (((doRead && breakCallback) || maxwait) ? 500000 : -1);
        // Readiness that moved nothing last time: rest a moment rather
        // than turn the wait into a busy loop; the bound keeps counting.
        if (idle) Rest();
        if (selector->Select(readable, writable, usec) < 0) {
            re->Sys("select", "socket");
            return 0;
        }
        bool woken = readable || writable;

        if (maxwait && (long long)timer.Time() >= maxwait * 1000LL) {
            lastRead = 0;
            if (Trace(1)) p4debug.printf("%s SSL SendOrReceive maxwait expired.\n", Prefix());
            if (doRead)
                re->Set(MsgRpc::MaxWait) << "receive" << maxwait;
            else
                se->Set(MsgRpc::MaxWait) << "send" << maxwait;
            return 0;
        }
        if (doRead && breakCallback && !breakCallback->IsAlive()) {
            lastRead = 0;
            re->Set(MsgRpc::Break);
            return 0;
        }

        if (Trace(5)) {
            DateTime now;
            now.SetNow();
            char when[64];
            now.Fmt(when);
            p4debug.printf(
                "State status:\ttime: %s\n\tsslPending         %d - is something in the SSL read buffer?\n"
                "\treadable           %d - is something in the OS read buffer?\n"
                "\twritable           %d - is there available room OS write buffer?\n"
                "\tdoRead             %d - we have room in P4rpc read buffer\n"
                "\tdoWrite            %d - we have stuff to write in P4rpc write buffer\n"
                "\twrite_waiton_write %d - ssl write buffer not available, try again when net net write buffer ready\n"
                "\twrite_waiton_read  %d - ssl write buffer not available due to handshake, try again when net read buffer ready\n"
                "\tread_waiton_write  %d - ssl read buffer not available due to handshake, try again when net write buffer ready\n"
                "\tread_waiton_read   %d - ssl read buffer not available, try again when net read buffer ready\n",
                when, pending, readable, writable, doRead, doWrite, writeOnWrite, writeOnRead,
                readOnWrite, readOnRead);
        }

        if (doRead && (pending || (readOnWrite ? writable : readable))) {
            readOnRead = readOnWrite = false;
            readAgain = false;
            ERR_clear_error();
            errno = 0;
            int n = SSL_read(ssl, io.recvPtr, (int)(io.recvEnd - io.recvPtr));
            int code = SSL_get_error(ssl, n);
            if (code == SSL_ERROR_NONE || (code == SSL_ERROR_SYSCALL && n > 0)) {
                if (Trace(4))
                    p4debug.printf("%s NetSslTransport::SendOrReceive recv %d bytes\n", Prefix(),
                        n);
                io.recvPtr += n;
                lastRead = 1;
                // Records the library already holds are taken now rather
                // than after another wait.
                while (io.recvPtr < io.recvEnd && (SSL_pending(ssl) > 0 || SSL_has_pending(ssl))) {
                    n = SSL_read(ssl, io.recvPtr, (int)(io.recvEnd - io.recvPtr));
                    if (n <= 0) {
                        // The peer's close notification or a failure: the
                        // next read reports it without waiting.
                        readAgain = SSL_get_error(ssl, n) != SSL_ERROR_WANT_READ;
                        ERR_clear_error();
                        break;
                    }
                    io.recvPtr += n;
                }
                return 1;
            }
            if (code == SSL_ERROR_WANT_READ) {
                if (Trace(4))
                    p4debug.printf("%s SSL_read returned SSL_ERROR_WANT_READ\n", Prefix());
                readOnRead = true;
            } else if (code == SSL_ERROR_WANT_WRITE) {
                if (Trace(4))
                    p4debug.printf("%s SSL_read returned SSL_ERROR_WANT_WRITE\n", Prefix());
                readOnWrite = true;
            } else {
                TransferFailed(n, true, doWrite, re);
                return 0;
            }
        }

        // A read that is only waiting for more bytes (TLS 1.3 sends
        // session tickets after the handshake, which leave a read wanting
        // more) must not hold our own request back: the peer may be
        // waiting for it.  Only a read that needs the socket to drain first
        // keeps the write waiting.
        if (doWrite && !readOnWrite && (writeOnRead ? readable : writable)) {
            writeOnRead = writeOnWrite = false;
            ERR_clear_error();
            errno = 0;
            int n = SSL_write(ssl, io.sendPtr, (int)(io.sendEnd - io.sendPtr));
            int code = SSL_get_error(ssl, n);
            if (code == SSL_ERROR_NONE || (code == SSL_ERROR_SYSCALL && n > 0)) {
                if (Trace(4)) p4debug.printf("%s NetSslTransport send %d bytes\n\n", Prefix(), n);
                io.sendPtr += n;
                lastRead = 0;
                // A partial write returns after each record; more go out
                // while the socket takes them.  One that does not is simply
                // left for the next call (the same bytes, retried).
                while (io.sendPtr < io.sendEnd) {
                    n = SSL_write(ssl, io.sendPtr, (int)(io.sendEnd - io.sendPtr));
                    if (n <= 0) {
                        ERR_clear_error();
                        break;
                    }
                    io.sendPtr += n;
                }
                return 1;
            }
            if (code == SSL_ERROR_WANT_READ) {
                if (Trace(4))
                    p4debug.printf("%s SSL_write returned SSL_ERROR_WANT_READ\n", Prefix());
                writeOnRead = true;
            } else if (code == SSL_ERROR_WANT_WRITE) {
                if (Trace(4))
                    p4debug.printf("%s SSL_write returned SSL_ERROR_WANT_WRITE\n", Prefix());
                writeOnWrite = true;
            } else {
                TransferFailed(n, false, doWrite, se);
                return 0;
            }
        }

        // No whole record either way.  Bytes that crossed the socket all
        // the same (part of a record) are not silence.
        uint64_t now = SocketBytes();
        idle = woken && now == crossed;
        if (now != crossed && maxwait && silenceOnly) timer.Start();
        crossed = now;
    }
}

uint64_t NetSslTransport::SocketBytes() const
{
    if (!ssl) return 0;
    BIO *r = SSL_get_rbio(ssl), *w = SSL_get_wbio(ssl);
    return (r ? BIO_number_read(r) : 0) + (w ? BIO_number_written(w) : 0);
}

// A read or write that neither moved bytes nor wants to wait.  Records
// the failure in err (unless it is a clean end) and closes the transport.
bool NetSslTransport::TransferFailed(int n, bool reading, bool sendWanted, Error *err)
{
    const char *op = reading ? "read" : "write";
    const char *call = reading ? "SSL_read" : "SSL_write";
    const ErrorId &failed = reading ? MsgRpc::SslRecv : MsgRpc::SslSend;
    int sysErr = errno;
    int code = SSL_get_error(ssl, n);
    unsigned long queued = ERR_peek_last_error();

    if (code == SSL_ERROR_ZERO_RETURN) {
        // The peer's close notification: a clean end.
        if (Trace(4)) p4debug.printf("%s %s returned SSL_ERROR_ZERO_RETURN\n", Prefix(), call);
        Close();
        return false;
    }

    StrBuf text;
    if (code == SSL_ERROR_SYSCALL || (code == SSL_ERROR_SSL && EndOfStream(queued))) {
        // The stream ended without a close notification (reported by
        // OpenSSL 3 as a protocol error, by older libraries as a system
        // call error with nothing read), or the system call failed.
        if (queued && !EndOfStream(queued)) {
            text = SslErrors();
            if (Trace(1))
                p4debug.printf("%s %s encountered a syscall ERR: %s\n", Prefix(), call,
                    text.Text());
        } else if (n == 0 || EndOfStream(queued)) {
            text << call << " encountered an EOF.";
            if (Trace(1)) p4debug.printf("%s %s encountered an EOF.\n", Prefix(), call);
        } else {
            Error::StrError(text, sysErr);
            if (Trace(1))
                p4debug.printf("%s %s encountered a system error: %s\n", Prefix(), call,
                    text.Text());
        }
    } else if (code == SSL_ERROR_SSL) {
        // A protocol failure (a damaged record, a bad alert) is never a
        // quiet end of the stream.
        text = SslErrors();
        if (Trace(1)) p4debug.printf("%s %s returned unknown error: %d\n", Prefix(), call, n);
    } else if (n == 0 && !(reading && sendWanted)) {
        if (Trace(2)) p4debug.printf("%s %s attempted on closed connection.\n", Prefix(), call);
        ERR_clear_error();
        Close();
        return false;
    } else {
        if (Trace(1)) p4debug.printf("%s %s returned unknown error: %d\n", Prefix(), call, n);
        text.Set("socket");
    }
    ERR_clear_error();
    err->Net(op, text);
    err->Set(failed);
    Close();
    return true;
}

// ---- closing

void NetSslTransport::Close()
{
    if (t < 0) return;
    if (Trace(1)) {
        StrBuf me, peer;
        NetTcpTransport::GetAddress(t, NetUtils::RAF_PORT, me);
        NetTcpTransport::GetPeerAddress(t, NetUtils::RAF_PORT, peer);
        p4debug.printf("%s NetSslTransport %s closing %s\n", Prefix(), me.Text(), peer.Text());
    }
    if (Trace(4)) p4debug.printf("%s NetSslTransport lastRead=%d\n", Prefix(), lastRead);

    // A close notification from the peer is answered first: a peer that
    // waits for our answer then closes at once.  The wait for the peer
    // (when we read last) is the TCP close's, with its bound.
    if (ssl) {
        if (SSL_get_shutdown(ssl) & SSL_RECEIVED_SHUTDOWN) {
            if (Trace(2)) p4debug.printf("NetSslTransport::Close SSL_shutdown\n");
            SSL_shutdown(ssl);
        } else {
            if (Trace(2)) p4debug.printf("NetSslTransport::Close SSL_clear\n");
            SSL_clear(ssl);
        }
        if (Trace(2)) p4debug.printf("NetSslTransport::Close SSL_free\n");
        SSL_free(ssl);
        ERR_clear_error();
    }
    ssl = nullptr;
    bio = nullptr;
    NetTcpTransport::Close();
}

// ---- serving side

void NetSslTransport::ClientMismatch(Error *e)
{
    if (t < 0) return;
    if (CheckForHandshake(t) == PeekCleartext) {
        if (Trace(1)) p4debug.printf("%s Handshake peek appears not to be for SSL.\n", Prefix());
        e->Set(MsgRpc::SslCleartext);
        clientNotSsl = true;
    }
}
