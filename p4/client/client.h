// The client connection: an Rpc with the client's dispatch table, its
// settings with their environment defaults, the character-set state, the
// counters of command errors and a ring of four callback objects, one per
// command sent and not yet completed.
//
// A user command goes out as the call "user-" + name with the client's
// environment variables; the server's calls are then dispatched to the
// client services until the server releases the command.

#ifndef VARNEL_P4_CLIENT_CLIENT_H
#define VARNEL_P4_CLIENT_CLIENT_H

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "p4/client/clientguard.h"
#include "p4/rpc/rpc.h"
#include "p4/rpc/rpcservice.h"
#include "p4/support/handler.h"
#include "p4/support/strbuf.h"

class CharSetCvt;
class FileRoot;
class StrArray;
class ClientUser;
class Enviro;
class Ignore;

class Client : public Rpc {
public:
    explicit Client(Enviro *e = nullptr);
    ~Client() override;

    // Lifecycle.
    void Init(Error *e);
    void Run(const char *func, ClientUser *u);
    void RunTag(const char *func, ClientUser *u);
    void WaitTag(ClientUser *u = nullptr);
    // Releases and closes the connection; 1 when e holds a failure or
    // errors were counted.
    int Final(Error *e);

    // Answers the server with the function the server named in the
    // received variable `confirm`.
    void Confirm(const StrPtr *confirm);
    void GetEnv();
    void NewHandler();
    void SetArgv(int argc, char *const *argv);
    void VSetVar(const StrPtr &var, const StrPtr &val) override;
    int GetRpcType() override { return RPC_CLIENT; }

    void SetProg(const char *prog) { programName.Set(prog); }
    void SetProg(const StrPtr *prog) { programName.Set(prog); }
    void SetVersion(const char *version);
    void SetVersion(const StrPtr *version);
    StrPtr *GetProtocol(const StrPtr &name);
    void SetEnviroFile(const char *path);
    const StrPtr *GetEnviroFile();

    // Character-set translation (-2: same as output; fnames: same as
    // content).
    void SetTrans(int output, int content = -2, int fnames = -2, int dialog = -2);
    int ContentCharset();
    int GuessCharset();
    int IsUnicode() const { return is_unicode; }
    int GetTrans() const { return output_charset; }

    // Settings: the member when set, else the environment, else a default.
    const StrPtr &GetCharset();
    const StrPtr &GetClient();
    const StrPtr &GetClientNoHost();
    const StrPtr &GetClientPath();
    const StrPtr &GetCwd();
    const StrPtr &GetHost();
    const StrPtr &GetInitRoot();
    const StrPtr &GetIgnoreFile();
    const StrPtr &GetLanguage();
    const StrPtr &GetLoginSSO();
    const StrPtr &GetOs();
    const StrPtr &GetPassword(const StrPtr *usrName = nullptr);
    const StrPtr &GetPassword2() { return password2; }
    const StrPtr &GetPort();
    const StrPtr &GetSyncTrigger();
    const StrPtr &GetTicketFile();
    const StrPtr &GetTrustFile();
    const StrPtr &GetUser();
    const StrPtr &GetExecutable() { return exeName; }
    const StrPtr &GetBuild() { return buildInfo; }
    const char *GetConfig();
    const StrArray *GetConfigs();

    void SetCharset(const char *c) { charset.Set(c); }
    void SetCharset(const StrPtr *c) { charset.Set(c); }
    void SetClient(const char *c) { client.Set(c); }
    void SetClient(const StrPtr *c) { client.Set(c); }
    void SetClientPath(const char *c) { clientPath.Set(c); }
    void SetClientPath(const StrPtr *c) { clientPath.Set(c); }
    void SetCwd(const char *c);
    void SetCwd(const StrPtr *c);
    void SetCwdNoReload(const char *c) { cwd.Set(c); }
    void SetCwdNoReload(const StrPtr *c) { cwd.Set(c); }
    void SetHost(const char *c) { host.Set(c); }
    void SetHost(const StrPtr *c) { host.Set(c); }
    void SetIgnoreFile(const char *c) { ignorefile.Set(c); }
    void SetIgnoreFile(const StrPtr *c) { ignorefile.Set(c); }
    void SetInitRoot(const char *c) { initRoot.Set(c); }
    void SetInitRoot(const StrPtr *c) { initRoot.Set(c); }
    void SetLanguage(const char *c) { language.Set(c); }
    void SetLanguage(const StrPtr *c) { language.Set(c); }
    void SetLoginSSO(const char *c) { loginSSO.Set(c); }
    void SetPassword(const char *c);
    void SetPassword(const StrPtr *c);
    void SetPort(const char *c) { port.Set(c); }
    void SetPort(const StrPtr *c) { port.Set(c); }
    void SetTicketFile(const char *c) { ticketfile.Set(c); }
    void SetTicketFile(const StrPtr *c) { ticketfile.Set(c); }
    void SetTrustFile(const char *c) { trustfile.Set(c); }
    void SetTrustFile(const StrPtr *c) { trustfile.Set(c); }
    void SetUser(const char *c);
    void SetUser(const StrPtr *c);
    void SetExecutable(const StrPtr *c) { exeName.Set(c); }
    void SetIgnorePassword() { ignoreList = 8; }

    // Writes the setting to the enviro file, then stores it as a setter.
    void DefineCharset(const char *c, Error *e);
    void DefineClient(const char *c, Error *e);
    void DefineHost(const char *c, Error *e);
    void DefineIgnoreFile(const char *c, Error *e);
    void DefineLanguage(const char *c, Error *e);
    void DefinePassword(const char *c, Error *e);
    void DefinePort(const char *c, Error *e);
    void DefineUser(const char *c, Error *e);

    // What the services share.
    ClientUser *GetUi() { return tags[lowerTag]; }
    void SetError() { ++errors; }
    int GetErrors() const { return errors; }
    void SetFatal() { ++fatals; }
    int GetFatals() const { return fatals; }
    // Counts an error worse than E_INFO, hands it to the command's
    // callback object, then clears it and the remembered prompt answer.
    void OutputError(Error *e);

    Enviro *GetEnviro() { return enviro; }
    void *GetClosure() { return closure; }
    void SetClosure(void *c) { closure = c; }
    void SetSecretKey(const StrPtr &k) { secretKey.Set(k); }
    void ClearSecretKey() { secretKey.Clear(); }
    const StrPtr &GetSecretKey() const { return secretKey; }
    void SetPBuf(const StrPtr &p) { pBuf.Set(p); }
    void ClearPBuf() { pBuf.Clear(); }
    const StrPtr &GetPBuf() const { return pBuf; }
    void SetTicketKey(const StrPtr *k) { ticketKey.Set(k); }
    const StrPtr &GetTicketKey() const { return ticketKey; }
    void SetServerID(const StrPtr &id) { serverID.Set(id); }
    const StrPtr &GetServerID() const { return serverID; }
    void SetSyncTime(int t) { syncTime = t; }
    int GetSyncTime() const { return syncTime; }
    void ClearAuthenticated() { authenticated = 0; }
    int IsAuthenticated() const { return authenticated; }
    Ignore *GetIgnore() { return ignore; }

    Handlers handles;

    CharSetCvt *fromTransDialog;
    CharSetCvt *toTransDialog;
    // Dictionaries through which arguments, variables and file names are
    // set and read: the client itself unless translation is active.
    StrDict *translated;
    StrDict *transfname;

    int unknownUnicode;
    int content_charset;
    int output_charset;

    // What the server's protocol message told us.
    int protocolXfiles;
    int protocolNocase;
    int protocolSecurity;
    int protocolUnicode;

    // The settings files that file services must never touch (tickets,
    // trust, enviro): what the running commands have learned of them.
    ProtectedFiles protectedFiles;
    // Gives the protected files the settings' values (looked up when
    // changed, or all of them with `all`).
    void ProtectedSettings(bool all = false);

    // The client path's roots as the confinement opened them (by their
    // absolute spelling), with the folders walked beneath them: kept while
    // a command runs, forgotten when one starts or ends.
    std::shared_ptr<FileRoot> FileRootFor(const std::string &root);
    // A call of the server begins (every row of the dispatch table calls
    // it first): each root's kept folders are checked before they serve,
    // the absent name is forgotten, and the protected files are looked up
    // again where a path of this call asks for them.
    void NewCall();
    std::vector<std::pair<std::string, std::shared_ptr<FileRoot>>> fileRoots;

    // The path the last confinement check found absent (nothing, not even
    // a link, by that name), when its file object's own status would ask
    // the same question; the workspace open takes it at once instead of
    // asking again.  Empty otherwise.
    StrBuf absentPath;

    // Callback objects of the commands sent and not yet completed.
    ClientUser *tags[4];
    int lowerTag;
    int upperTag;

private:
    void SetupUnicode(Error *e);
    void LearnUnicode(Error *e);
    void LateUnicodeSetup(const char *value, Error *e);
    void CleanupTrans();
    // The server's key passes the trust check (always, without TLS).
    bool PeerTrusted();
    // The setting from the environment, or null when unset or empty.
    const char *Setting(const char *name);
    void WriteSetting(const char *name, const char *value, Error *e);
    void Define(const char *name, StrBuf &member, const char *value, Error *e);

    void *closure;

    int authenticated;
    int pubKeyChecked;

public:
    RpcService service;

private:
    int errors;
    int fatals;

    StrBuf charset;
    StrBuf client;
    StrBuf clientPath;
    StrBuf cwd;
    StrBuf host;
    StrBuf os;
    StrBuf programName;
    StrBuf port;
    StrBuf serverID;
    StrBuf user;
    StrBuf password;
    StrBuf password2;
    StrBuf ticketKey;
    StrBuf language;
    StrBuf ticketfile;
    StrBuf trustfile;
    StrBuf secretKey;
    StrBuf pBuf;
    StrBuf loginSSO;
    StrBuf syncTrigger;
    StrBuf ignorefile;
    StrBuf exeName;
    StrBuf charsetVar;
    StrBuf initRoot;
    StrRef buildInfo;

    Enviro *enviro;
    Ignore *ignore;
    int ignoreList;
    int is_unicode;
    int hostprotoset;
    int syncTime;
    unsigned calls;  // counts NewCall
    int ownEnviro;
    int ownCwd;
    StrNum protocolBuf;
};

#endif
