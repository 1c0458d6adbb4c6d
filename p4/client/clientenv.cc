// The connection's settings: each getter answers its member when set, else
// the environment, else a host fact or a fixed default, and keeps what it
// found until a setter replaces it.

#include <cstring>

#include "p4/client/client.h"
#include "p4/i18n/charcvt.h"
#include "p4/i18n/i18n.h"
#include "p4/support/strops.h"
#include "p4/sys/enviro.h"
#include "p4/sys/hostenv.h"
#include "p4/sys/pathsys.h"
#include "p4/sys/ticket.h"

// Every settings lookup goes through the enviro object; a null return means the name is not set.
const char *Client::Setting(const char *name) { return enviro->Get(name); }

void Client::WriteSetting(const char *name, const char *value, Error *e)
{
    enviro->Set(name, value, e);
}

// The ticket stored for the key and user, into out; false when none.
static bool LookupTicket(const StrPtr &file, const StrPtr &key, const StrPtr &user, StrBuf &out)
{
    Ticket t(&file);
    StrBuf k(key), u(user);
    char *found = t.GetTicket(k, u);
    if (!found) return false;
    // The found text is copied into out while the Ticket still exists.
    out.Set(found);
    return true;
}

static const StrPtr &FromSetting(StrBuf &member, const char *value, const char *dflt)
{
    // Only an empty member is filled, from the setting or else the default. With both null it
    // stays empty, and the next call looks again.
    if (!member.Length()) {
        if (value)
            member.Set(value);
        else if (dflt)
            member.Set(dflt);
    }
    return member;
}

const StrPtr &Client::GetPort()
{
    // Once filled, the port is kept, so a later change to P4PORT is not seen until SetPort or
    // DefinePort.
    if (!port.Length()) FromSetting(port, Setting("P4PORT"), "vorn:1666");
    return port;
}

const StrPtr &Client::GetCharset()
{
    if (charset.Length()) return charset;
    if (const char *c = Setting("P4CHARSET")) {
        charset.Set(c);
        return charset;
    }
    // Per-port fallback: port x=host:1666 looks up P4_x@host:1666_CHARSET. An empty result is not
    // cached, so each call searches again.
    StrBuf p(GetPort());
    StrOps::Sub(p, '=', '@');
    charsetVar.Clear();
    charsetVar << "P4_" << p << "_CHARSET";
    if (const char *c = Setting(charsetVar.Text())) charset.Set(c);
    return charset;
}

const StrPtr &Client::GetClientNoHost()
{
    return FromSetting(client, Setting("P4CLIENT"), nullptr);
}

const StrPtr &Client::GetClient()
{
    // With no client name set, it is the host up to its first dot: host build.lab.local gives
    // build.
    if (!GetClientNoHost().Length()) {
        const StrPtr &h = GetHost();
        const char *dot = strchr(h.Text(), '.');
        client.Set(h.Text(), dot ? static_cast<p4size_t>(dot - h.Text()) : h.Length());
    }
    return client;
}

const StrPtr &Client::GetInitRoot()
{
    return FromSetting(initRoot, Setting("P4INITROOT"), nullptr);
}

const StrPtr &Client::GetClientPath()
{
    // From protocol 39 an unset P4CLIENTPATH falls back to P4INITROOT; that value is returned but
    // not stored in clientPath.
    if (!clientPath.Length()) {
        if (const char *c = Setting("P4CLIENTPATH"))
            clientPath.Set(c);
        else if (protocolServer > 38)
            return GetInitRoot();
    }
    return clientPath;
}

const StrPtr &Client::GetCwd()
{
    if (!cwd.Length()) HostEnv().GetCwd(cwd, enviro);
    return cwd;
}

const StrPtr &Client::GetHost()
{
    if (host.Length()) return host;
    // Order: P4HOST, then the host's own name, then the local address, then "nohost".
    if (const char *h = Setting("P4HOST"))
        host.Set(h);
    else if (!HostEnv().GetHost(host)) {
        StrPtr *local = GetAddress(0);
        host.Set(local ? local->Text() : "nohost");
    }
    return host;
}

const StrPtr &Client::GetLanguage()
{
    return FromSetting(language, Setting("P4LANGUAGE"), nullptr);
}

const StrPtr &Client::GetOs() { return FromSetting(os, PathSys::GetOS(), nullptr); }

const StrPtr &Client::GetUser()
{
    if (!user.Length()) {
        if (const char *u = Setting("P4USER"))
            user.Set(u);
        else if (!HostEnv().GetUser(user, enviro))
            user.Set("nouser");
    }
    // Spaces become underscores on every call, including for a name set by SetUser, so "a b" is
    // returned as a_b.
    StrOps::Sub(user, ' ', '_');
    return user;
}

const StrPtr &Client::GetTicketFile()
{
    if (!ticketfile.Length()) HostEnv().GetTicketFile(ticketfile, enviro);
    return ticketfile;
}

const StrPtr &Client::GetTrustFile()
{
    if (!trustfile.Length()) HostEnv().GetTrustFile(trustfile, enviro);
    return trustfile;
}

const StrPtr &Client::GetLoginSSO()
{
    return FromSetting(loginSSO, Setting("P4LOGINSSO"), "unset");
}

const StrPtr &Client::GetSyncTrigger()
{
    return FromSetting(syncTrigger, Setting("P4ZEROSYNC"), "unset");
}

const StrPtr &Client::GetIgnoreFile()
{
    return FromSetting(ignorefile, Setting("P4IGNORE"), "unset");
}

const char *Client::GetConfig() { return enviro->GetConfig().Text(); }

const StrArray *Client::GetConfigs() { return enviro->GetConfigs(); }

const StrPtr &Client::GetPassword(const StrPtr *usrName)
{
    // A cached password is reused only when ticketKey equals serverID. SetPassword empties
    // ticketKey, so a password set that way is reused only while serverID is empty too.
    if (password.Length() && ticketKey == serverID) return password;

    StrBuf name(usrName ? *usrName : GetUser());
    // With an output charset and a cached converter, the name becomes the configured user in
    // UTF-8; a failed conversion keeps the earlier name.
    if (output_charset) {
        // The configured user name, in UTF-8 as the server keeps it.
        if (CharSetCvt *cvt = CharSetCvt::FindCachedCvt(
                CharSetApi::FromNumber(output_charset), CharSetApi::UTF_8)) {
            int len = 0;
            const StrPtr &u = GetUser();
            if (const char *utf8 = cvt->FastCvt(u.Text(), static_cast<int>(u.Length()), &len))
                name.Set(utf8, static_cast<p4size_t>(len));
        }
    }
    if (protocolNocase) StrOps::Lower(name);

    StrBuf found;
    // The ticket under the server ID is tried first; the ticket under the port is tried only when
    // there is still no password.
    if (serverID.Length() && LookupTicket(GetTicketFile(), serverID, name, found)) {
        password.Set(found);
        ticketKey.Set(serverID);
    }
    if (!password.Length() && LookupTicket(GetTicketFile(), GetPort(), name, found)) {
        password.Set(found);
        ticketKey.Set(GetPort());
    }

    // P4PASSWD fills password only when no ticket was found; otherwise it fills an empty
    // password2, giving clientCrypto a second candidate. Above protocolSecurity 1, a value from
    // the registry is skipped.
    if (ignoreList != 8) {
        const char *env = Setting("P4PASSWD");
        if (env && (protocolSecurity <= 1 || !enviro->FromRegistry("P4PASSWD"))) {
            if (password.Length()) {
                if (!password2.Length()) password2.Set(env);
            } else {
                password.Set(env);
            }
        }
    }
    return password;
}

void Client::SetCwd(const char *c)
{
    cwd.Set(c);
    ownCwd = 0;
    enviro->Config(cwd);
}

void Client::SetCwd(const StrPtr *c) { SetCwd(c->Text()); }

void Client::SetPassword(const char *c)
{
    password.Set(c);
    // A new password forgets the ticket key it came from and resets authenticated.
    ticketKey.Clear();
    authenticated = 0;
}

void Client::SetPassword(const StrPtr *c)
{
    SetPassword(c->Text());
    // Unlike the char form, the StrPtr form also fills password2 with the same text.
    password2.Set(c);
}

void Client::SetUser(const char *c)
{
    user.Set(c);
    authenticated = 0;
}

void Client::SetUser(const StrPtr *c) { SetUser(c->Text()); }

// Writes the setting to the enviro file; the member takes the value even
// when that fails.
void Client::Define(const char *name, StrBuf &member, const char *value, Error *e)
{
    WriteSetting(name, value, e);
    member.Set(value);
}

void Client::DefineCharset(const char *c, Error *e) { Define("P4CHARSET", charset, c, e); }

void Client::DefineClient(const char *c, Error *e) { Define("P4CLIENT", client, c, e); }

void Client::DefineHost(const char *c, Error *e) { Define("P4HOST", host, c, e); }

void Client::DefineIgnoreFile(const char *c, Error *e) { Define("P4IGNORE", ignorefile, c, e); }

void Client::DefineLanguage(const char *c, Error *e) { Define("P4LANGUAGE", language, c, e); }

// The settings store never writes a password to a file: only the member
// changes.
void Client::DefinePassword(const char *c, Error *) { SetPassword(c); }

void Client::DefinePort(const char *c, Error *e) { Define("P4PORT", port, c, e); }

void Client::DefineUser(const char *c, Error *e)
{
    // Unlike Define, the member is set through SetUser, which also resets authenticated.
    WriteSetting("P4USER", c, e);
    SetUser(c);
}
