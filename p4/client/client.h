// The client connection: an Rpc with the client's dispatch table, its
// protocol variables and the state the client services share.  The parts
// here are those the RPC layer relies on; settings, commands and the
// character-set machinery join them.

#ifndef VARNEL_P4_CLIENT_CLIENT_H
#define VARNEL_P4_CLIENT_CLIENT_H

#include "p4/rpc/rpc.h"
#include "p4/rpc/rpcservice.h"
#include "p4/support/strbuf.h"

class ClientUser;

class Client : public Rpc {
public:
    Client();
    ~Client() override;

    // Drops a stale translated copy of the variable, then adds it to the
    // message being built.
    void VSetVar(const StrPtr &var, const StrPtr &val) override;
    int GetRpcType() override { return RPC_CLIENT; }

    // The callback object of the command being dispatched.
    ClientUser *GetUi() { return tags[lowerTag]; }

    void SetError() { ++errors; }
    int GetErrors() const { return errors; }
    void SetFatal() { ++fatals; }
    int GetFatals() const { return fatals; }

    void SetSecretKey(const StrPtr &k) { secretKey.Set(k); }
    void ClearSecretKey() { secretKey.Clear(); }
    const StrPtr &GetSecretKey() const { return secretKey; }
    void SetPBuf(const StrPtr &p) { pBuf.Set(p); }
    void ClearPBuf() { pBuf.Clear(); }
    const StrPtr &GetPBuf() const { return pBuf; }

    // Dictionaries through which arguments, variables and file names are
    // set and read: the client itself unless translation is active.
    StrDict *translated;
    StrDict *transfname;

    // What the server's protocol message told us.
    int protocolXfiles;
    int protocolNocase;
    int protocolSecurity;
    int protocolUnicode;

    // Callback objects of the commands sent and not yet completed.
    ClientUser *tags[4];
    int lowerTag;
    int upperTag;

    RpcService service;

    int errors;
    int fatals;

    StrBuf secretKey;
    StrBuf pBuf;
};

#endif
