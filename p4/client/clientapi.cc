/*
 * Forwards each call of the public client object to the Client it owns, which is created in the
 * constructor and deleted in the destructor. Apart from that pointer, the facade holds only a
 * default callback object. Settings go to the Client's Set methods, or to its Define methods,
 * which also write to the settings store. Getters hand back references into the Client's members.
 * The dictionary overrides read and write through client->translated rather than through the
 * Client directly.
 */
#include "p4/client/clientapi.h"

#include "p4/support/error.h"

// The default constructor leaves ui null, so Run(func) before any SetUi passes a null callback
// object to the Client.
ClientApi::ClientApi() : client(new Client), ui(nullptr) {}

ClientApi::ClientApi(ClientUser *u) : client(new Client), ui(u) {}

// The Client is owned here alone; the header deletes copying, so the pointer is never shared
// between two facades and is deleted once.
ClientApi::~ClientApi() { delete client; }

// Values pass through unchanged, including the header's default of -2 for the last three, so the
// Client alone decides how -2 is handled.
void ClientApi::SetTrans(int output, int content, int fnames, int dialog)
{
    client->SetTrans(output, content, fnames, dialog);
}

// Protocol settings are stored on the Client's service member, not on the Client itself.
void ClientApi::SetProtocol(const char *p, const char *v) { client->service.SetProtocol(p, v); }

void ClientApi::SetProtocolV(const char *p) { client->service.SetProtocolV(p); }

// v is wrapped in a StrRef without copying, so it must be a NUL-terminated string that stays valid
// for the call.
StrPtr *ClientApi::GetProtocol(const char *v) { return client->GetProtocol(StrRef(v)); }

void ClientApi::Init(Error *e) { client->Init(e); }

// An explicit callback object is used for this call only; the stored ui is left unchanged.
void ClientApi::Run(const char *func, ClientUser *u) { client->Run(func, u); }

// Uses the stored ui, which is null unless it was given to the constructor or to SetUi.
void ClientApi::Run(const char *func) { client->Run(func, ui); }

void ClientApi::RunTag(const char *func, ClientUser *u) { client->RunTag(func, u); }

// The header defaults u to null, and it is passed on as is.
void ClientApi::WaitTag(ClientUser *u) { client->WaitTag(u); }

// Final does not delete the Client, so the same object can call Init again afterwards.
int ClientApi::Final(Error *e) { return client->Final(e); }

int ClientApi::Dropped() { return client->Dropped(); }

int ClientApi::GetErrors() { return client->GetErrors(); }

int ClientApi::GetTrans() { return client->GetTrans(); }

int ClientApi::IsUnicode() { return client->IsUnicode(); }

// Each C-string setter passes the text straight to the Client's matching setter. SetExecutable
// exists only in the StrPtr form below.
void ClientApi::SetCharset(const char *c) { client->SetCharset(c); }
void ClientApi::SetClient(const char *c) { client->SetClient(c); }
void ClientApi::SetCwd(const char *c) { client->SetCwd(c); }
void ClientApi::SetCwdNoReload(const char *c) { client->SetCwdNoReload(c); }
void ClientApi::SetHost(const char *c) { client->SetHost(c); }
void ClientApi::SetIgnoreFile(const char *c) { client->SetIgnoreFile(c); }
void ClientApi::SetLanguage(const char *c) { client->SetLanguage(c); }
void ClientApi::SetPassword(const char *c) { client->SetPassword(c); }
void ClientApi::SetPort(const char *c) { client->SetPort(c); }
void ClientApi::SetProg(const char *c) { client->SetProg(c); }
void ClientApi::SetTicketFile(const char *c) { client->SetTicketFile(c); }
void ClientApi::SetUser(const char *c) { client->SetUser(c); }
void ClientApi::SetVersion(const char *c) { client->SetVersion(c); }

// These go to the Client's StrPtr overloads, which can behave differently from the char forms: for
// example, the Client's StrPtr SetPassword also sets password2.
void ClientApi::SetCharset(const StrPtr *c) { client->SetCharset(c); }
void ClientApi::SetClient(const StrPtr *c) { client->SetClient(c); }
void ClientApi::SetCwd(const StrPtr *c) { client->SetCwd(c); }
void ClientApi::SetCwdNoReload(const StrPtr *c) { client->SetCwdNoReload(c); }
void ClientApi::SetExecutable(const StrPtr *c) { client->SetExecutable(c); }
void ClientApi::SetHost(const StrPtr *c) { client->SetHost(c); }
void ClientApi::SetIgnoreFile(const StrPtr *c) { client->SetIgnoreFile(c); }
void ClientApi::SetLanguage(const StrPtr *c) { client->SetLanguage(c); }
void ClientApi::SetPassword(const StrPtr *c) { client->SetPassword(c); }
void ClientApi::SetPort(const StrPtr *c) { client->SetPort(c); }
void ClientApi::SetProg(const StrPtr *c) { client->SetProg(c); }
void ClientApi::SetTicketFile(const StrPtr *c) { client->SetTicketFile(c); }
void ClientApi::SetUser(const StrPtr *c) { client->SetUser(c); }
void ClientApi::SetVersion(const StrPtr *c) { client->SetVersion(c); }

// These three have no StrPtr form.
void ClientApi::SetEnviroFile(const char *c) { client->SetEnviroFile(c); }
void ClientApi::SetBreak(KeepAlive *k) { client->SetBreak(k); }
void ClientApi::SetIgnorePassword() { client->SetIgnorePassword(); }

// Each Define goes to the Client's Define, which writes the setting through the settings store and
// then sets the member even if that write fails. DefinePassword ignores e and only changes the
// member.
void ClientApi::DefineCharset(const char *c, Error *e) { client->DefineCharset(c, e); }
void ClientApi::DefineClient(const char *c, Error *e) { client->DefineClient(c, e); }
void ClientApi::DefineHost(const char *c, Error *e) { client->DefineHost(c, e); }
void ClientApi::DefineLanguage(const char *c, Error *e) { client->DefineLanguage(c, e); }
void ClientApi::DefinePassword(const char *c, Error *e) { client->DefinePassword(c, e); }
void ClientApi::DefinePort(const char *c, Error *e) { client->DefinePort(c, e); }
void ClientApi::DefineUser(const char *c, Error *e) { client->DefineUser(c, e); }

// These return references into the Client's members, which later setters or lazy getters may
// overwrite, so copy a value if it must be kept.
const StrPtr &ClientApi::GetCharset() { return client->GetCharset(); }
const StrPtr &ClientApi::GetClient() { return client->GetClient(); }
const StrPtr &ClientApi::GetClientNoHost() { return client->GetClientNoHost(); }
const StrPtr &ClientApi::GetCwd() { return client->GetCwd(); }
const StrPtr &ClientApi::GetHost() { return client->GetHost(); }
const StrPtr &ClientApi::GetIgnoreFile() { return client->GetIgnoreFile(); }
const StrPtr &ClientApi::GetLanguage() { return client->GetLanguage(); }
const StrPtr &ClientApi::GetOs() { return client->GetOs(); }
const StrPtr &ClientApi::GetPassword() { return client->GetPassword(); }
const StrPtr &ClientApi::GetPort() { return client->GetPort(); }
const StrPtr &ClientApi::GetUser() { return client->GetUser(); }
const char *ClientApi::GetConfig() { return client->GetConfig(); }
const StrArray *ClientApi::GetConfigs() { return client->GetConfigs(); }
const StrPtr &ClientApi::GetExecutable() { return client->GetExecutable(); }
const StrPtr &ClientApi::GetBuild() { return client->GetBuild(); }
Ignore *ClientApi::GetIgnore() { return client->GetIgnore(); }

// translated is the Client itself while translation is off, and a TransDict otherwise, so names
// read here may be converted.
StrPtr *ClientApi::VGetVar(const StrPtr &var) { return client->translated->GetVar(var); }

void ClientApi::VSetVar(const StrPtr &var, const StrPtr &val)
{
    // The value lands in the translating dictionary and is not stored on the facade.
    client->translated->SetVar(var, val);
}
