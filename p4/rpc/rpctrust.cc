// The server key trust check.
//
// A TLS server is known by the fingerprint of its public key.  The trust
// file (tickets-file format) holds, per server address, the trusted key
// ("**++**") and possibly a waiting replacement ("++++++"), which is
// promoted the first time the server presents it.  Every file access uses
// a fresh Ticket, so each one rereads the file.

#include "p4/msgs/msgrpc.h"
#include "p4/net/netutils.h"
#include "p4/rpc/rpc.h"
#include "p4/support/debug.h"
#include "p4/support/error.h"
#include "p4/sys/ticket.h"

void Rpc::CheckKnownHost(Error *e, const StrRef &trustfile)
{
    if (!transport) return;

    // A TLS transport knows its key once the handshake has run; running it
    // here (it runs once) means no unchecked key ever reaches a send.
    DoHandshake(e);
    if (e->Test()) return;

    StrBuf fingerprint;
    GetPeerFingerprint(fingerprint);
    if (!fingerprint.Length()) {
        // Plain TCP and command pipes: nothing to check.  An encrypted
        // stream without a key would be a server we cannot identify.
        StrBuf encryption;
        GetEncryptionType(encryption);
        if (encryption.Length()) e->Set(MsgRpc::SslNoCredentials);
        return;
    }

    StrPtr *address = GetPeerAddress(NetUtils::RAF_PORT);
    CheckKnownHost(e, trustfile, address ? *address : StrRef("unknown"), fingerprint, Prefix());
}

void Rpc::CheckKnownHost(Error *e, const StrPtr &trustfile, const StrPtr &address,
    const StrPtr &fingerprint, const char *prefix)
{
    if (p4debug.GetLevel(DT_RPC) >= 1)
        p4debug.printf("%sChecking host %s pubkey %s\n", prefix, address.Text(),
            fingerprint.Text());

    StrBuf port(address);
    StrBuf trusted(Ticket::TrustedMarker);
    StrBuf replacement(Ticket::ReplacementMarker);
    StrBuf key(fingerprint);

    bool haveOld = false;
    {
        Ticket file(&trustfile);
        const char *value = file.GetTicket(port, trusted);
        if (value && key == value) return;
        haveOld = value != nullptr;
    }

    {
        Ticket file(&trustfile);
        const char *value = file.GetTicket(port, replacement);
        if (value && key == value) {
            Ticket promote(&trustfile);
            promote.UpdateTicket(port, trusted, key, 0, e);
            if (e->Test()) return;
            Ticket remove(&trustfile);
            remove.UpdateTicket(port, replacement, key, 1, e);
            return;
        }
    }

    e->Set(haveOld ? MsgRpc::HostKeyMismatch : MsgRpc::HostKeyUnknown) << address << fingerprint;
}
