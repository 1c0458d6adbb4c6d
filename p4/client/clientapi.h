// The facade of the client library: one object per process that holds the
// connection (Client), is given the settings, connects (Init), runs each
// command with a callback object (Run), tells whether the connection
// dropped (Dropped) and closes it (Final).  It may connect again later.
//
// As a dictionary it forwards to the connection's translating dictionary:
// variables and positional arguments set here go with the next call,
// converted to UTF-8 while translation is active; variables read here are
// those of the call being received.

#ifndef VARNEL_P4_CLIENT_CLIENTAPI_H
#define VARNEL_P4_CLIENT_CLIENTAPI_H

#include "p4/client/client.h"
#include "p4/client/clientuser.h"
#include "p4/support/strdict.h"

class Ignore;
class KeepAlive;
class StrArray;

class ClientApi : public StrDict {
public:
    ClientApi();
    explicit ClientApi(ClientUser *ui);
    ~ClientApi() override;

    ClientApi(const ClientApi &) = delete;
    ClientApi &operator=(const ClientApi &) = delete;

    void SetUi(ClientUser *i) { ui = i; }

    void SetTrans(int output, int content = -2, int fnames = -2, int dialog = -2);
    void SetProtocol(const char *p, const char *v);
    void SetProtocolV(const char *p);
    StrPtr *GetProtocol(const char *v);

    void Init(Error *e);
    void Run(const char *func, ClientUser *u);
    void Run(const char *func);
    void RunTag(const char *func, ClientUser *u);
    void WaitTag(ClientUser *u = nullptr);
    int Final(Error *e);
    int Dropped();
    int GetErrors();
    int GetTrans();
    int IsUnicode();

    void SetCharset(const char *c);
    void SetClient(const char *c);
    void SetCwd(const char *c);
    void SetCwdNoReload(const char *c);
    void SetHost(const char *c);
    void SetIgnoreFile(const char *c);
    void SetLanguage(const char *c);
    void SetPassword(const char *c);
    void SetPort(const char *c);
    void SetProg(const char *c);
    void SetTicketFile(const char *c);
    void SetUser(const char *c);
    void SetVersion(const char *c);

    void SetCharset(const StrPtr *c);
    void SetClient(const StrPtr *c);
    void SetCwd(const StrPtr *c);
    void SetCwdNoReload(const StrPtr *c);
    void SetExecutable(const StrPtr *c);
    void SetHost(const StrPtr *c);
    void SetIgnoreFile(const StrPtr *c);
    void SetLanguage(const StrPtr *c);
    void SetPassword(const StrPtr *c);
    void SetPort(const StrPtr *c);
    void SetProg(const StrPtr *c);
    void SetTicketFile(const StrPtr *c);
    void SetUser(const StrPtr *c);
    void SetVersion(const StrPtr *c);

    void SetEnviroFile(const char *c);
    void SetBreak(KeepAlive *k);
    void SetIgnorePassword();

    void DefineCharset(const char *c, Error *e);
    void DefineClient(const char *c, Error *e);
    void DefineHost(const char *c, Error *e);
    void DefineLanguage(const char *c, Error *e);
    void DefinePassword(const char *c, Error *e);
    void DefinePort(const char *c, Error *e);
    void DefineUser(const char *c, Error *e);

    const StrPtr &GetCharset();
    const StrPtr &GetClient();
    const StrPtr &GetClientNoHost();
    const StrPtr &GetCwd();
    const StrPtr &GetHost();
    const StrPtr &GetIgnoreFile();
    const StrPtr &GetLanguage();
    const StrPtr &GetOs();
    const StrPtr &GetPassword();
    const StrPtr &GetPort();
    const StrPtr &GetUser();
    const char *GetConfig();
    const StrArray *GetConfigs();
    const StrPtr &GetExecutable();
    const StrPtr &GetBuild();
    Ignore *GetIgnore();

    // The connection itself, for tests and the library's own helpers.
    Client *GetClientObject() { return client; }

    StrPtr *VGetVar(const StrPtr &var) override;
    void VSetVar(const StrPtr &var, const StrPtr &val) override;

private:
    Client *client;
    ClientUser *ui;
};

#endif
