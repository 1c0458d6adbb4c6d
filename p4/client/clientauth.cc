/*
 * Answers the server's authentication callbacks: a prompt, a token challenge, a ticket to store or
 * remove, and a single sign-on request. Each handler reads its arguments from the Client's
 * variables and writes its reply back into them. Three of them then have the Client confirm or
 * invoke the function the server named in confirm. The secret key on the Client links the
 * handlers: a digest prompt sets it, and both a mangle prompt and clientSetPassword read and clear
 * it. The anonymous-namespace helpers do the MD5, UTF-8 and ticket-file work.
 */
#include "p4/client/clientauth.h"

#include <strings.h>

#include <cstring>
#include <set>
#include <string>

#include "p4/client/client.h"
#include "p4/client/clientuser.h"
#include "p4/i18n/charcvt.h"
#include "p4/i18n/transdict.h"
#include "p4/msgs/msgclient.h"
#include "p4/msgs/p4tag.h"
#include "p4/support/error.h"
#include "p4/support/mangle.h"
#include "p4/support/md5.h"
#include "p4/support/strdict.h"
#include "p4/support/strops.h"
#include "p4/sys/runcmd.h"
#include "p4/sys/ticket.h"

namespace {

// The MD5 of the concatenated pieces, as 32 upper-case hex characters.
void Digest(StrBuf &out, const StrPtr &a, const StrPtr *b = nullptr)
{
    // The digest goes to a local buffer and is copied to out only after both inputs are read, so a
    // call like Digest(rsp, rsp) is correct.
    MD5 md5;
    md5.Update(a);
    if (b) md5.Update(*b);
    StrBuf d;
    md5.Final(d);
    out.Set(d);
}

// The server's numeric address and port, or null when unknown.
StrPtr *ServerAddress(Client *client)
{
    // An empty address, or the literal text "unknown", counts as none, so no daddr is sent and no
    // address is folded into any digest.
    StrPtr *a = client->GetPeerAddress(2);
    return a && a->Length() && *a != "unknown" ? a : nullptr;
}

// A secret typed in the output charset, in UTF-8 as the server digests
// it; unchanged while translation is off or when it cannot be converted.
void ToUtf8(Client *client, StrBuf &secret)
{
    // translated equals the Client itself only when translation is off; otherwise it is a
    // TransDict, which the static_cast below relies on.
    if (client->translated == client) return;
    CharSetCvt *cvt = static_cast<TransDict *>(client->translated)->ToCvt();
    // Clears error state left by an earlier conversion before this one runs.
    cvt->ResetErr();
    int len = 0;
    if (const char *u = cvt->FastCvt(secret.Text(), static_cast<int>(secret.Length()), &len)) {
        StrBuf converted;
        // The result goes through a local buffer before secret is overwritten.
        converted.Set(u, static_cast<p4size_t>(len));
        secret.Set(converted);
    }
}

void UpdateTicket(Client *client, const StrPtr &key, const StrPtr &user, const StrPtr &value,
    int remove, Error *e)
{
    // Callers pass remove as 0 to store an entry on login and 1 to drop one on logout.
    Ticket t(&client->GetTicketFile());
    StrBuf u(user), v(value);
    t.UpdateTicket(key, u, v, remove, e);
}

// A login ticket the tickets file could not take (a missing folder, no
// permission, a read-only disk): the user hears why the file was not
// written, as a warning.  A ticket of the connection's own user lives on in
// the connection, which presents it from now on (said once per file and
// process); a ticket of another user's login is kept nowhere, so the user
// hears that it is lost (once per file, user and process).
void TicketNotStored(Client *client, const Error &why, bool own, const StrPtr &user)
{
    // The set lasts for the process. For the own user the key is the path alone; otherwise it is
    // the path, a NUL byte and the user. So a warning for path plus user u is reported apart from
    // the own-ticket warning for the same path.
    static std::set<std::string> warned;  // paths (and users) already reported
    const StrPtr &path = client->GetTicketFile();
    std::string key(path.Text(), path.Length());
    if (!own) key.append(1, '\0').append(user.Text(), user.Length());
    // insert yields false in second when the key is already present, which ends the call without a
    // repeated message.
    if (!warned.insert(key).second) return;

    StrBuf cause;
    why.Fmt(cause, 0);
    // Trailing newlines and spaces are removed one at a time, then inner newlines become spaces,
    // so a multi-line error fits inside the parentheses of one warning.
    while (cause.Length() && (cause.End()[-1] == '\n' || cause.End()[-1] == ' ')) {
        cause.SetEnd(cause.End() - 1);
        cause.Terminate();
    }
    StrOps::Sub(cause, '\n', ' ');
    Error w;
    if (own)
        w.Set(E_WARN, "The tickets file %file% could not be written (%cause%); the ticket is kept "
                      "in memory for this session.")
            << path << cause;
    else
        w.Set(E_WARN, "The tickets file %file% could not be written (%cause%); the ticket of "
                      "user %user% is not kept anywhere, so that user is not logged in here.")
            << path << cause << user;
    // Without a callback object the warning is lost, but its key stays in the set, so it is not
    // tried again.
    if (ClientUser *ui = client->GetUi()) ui->Message(&w);
}

// Cuts the text to its first 16 bytes.
void Truncate16(StrBuf &b)
{
    // A 20-byte text keeps bytes 0 to 15; a text of 16 bytes or fewer is left unchanged.
    if (b.Length() > 16) {
        StrBuf cut;
        cut.Set(b.Text(), 16);
        b.Set(cut);
    }
}

}  // namespace

bool PromptWantsSecret(const StrPtr &text, int noEcho)
{
    // A nonzero noEcho is enough. Otherwise every position is compared case-insensitively, so
    // "Enter Password:" and "passphrase" match, and so does "bypass".
    if (noEcho) return true;
    for (const char *p = text.Text(); *p; ++p) {
        if (!strncasecmp(p, "pass", 4)) return true;
    }
    return false;
}

void clientPrompt(Client *client, Error *e)
{
    client->NewHandler();
    // data and confirm are required, and a missing one sets e. data is read through translated so
    // the prompt arrives in the user's charset. The other variables are flags that count as
    // present or absent.
    StrPtr *data = client->translated->GetVar(P4Tag::v_data, e);
    StrPtr *confirm = client->GetVar(P4Tag::v_confirm, e);
    StrPtr *truncate = client->GetVar("truncate");
    StrPtr *noecho = client->GetVar("noecho");
    StrPtr *noprompt = client->GetVar("noprompt");
    StrPtr *digest = client->GetVar(P4Tag::v_digest);
    StrPtr *mangle = client->GetVar("mangle");
    StrPtr *user = client->GetVar(P4Tag::v_user);
    // Errors below fatal are shown to the user, and the handler returns without confirming; a
    // fatal error is left in e for the caller.
    if (e->Test()) {
        if (e->GetSeverity() < E_FATAL) client->OutputError(e);
        return;
    }

    StrBuf prompt(*data);
    // A digest or mangle request makes the answer secret even when the prompt text does not
    // mention a password.
    bool secret = digest || mangle || PromptWantsSecret(prompt, noecho != nullptr);

    StrBuf rsp;
    if (noprompt) {
        // The remembered answer may be a password: it goes only to a
        // prompt that asks for a secret.
        if (secret) rsp.Set(client->GetPBuf());
    } else {
        // Without a callback object the prompt fails as end of input.
        if (ClientUser *ui = client->GetUi())
            ui->Prompt(prompt, rsp, noecho ? 1 : 0, e);
        else
            e->Set(MsgClient::Eof);
        // The answer is remembered even when it is empty or the prompt failed, replacing any
        // earlier one for a later noprompt request.
        client->SetPBuf(rsp);
    }
    if (e->Test()) return;

    // An empty answer is never digested or mangled; it goes back empty through the else branch.
    if (rsp.Length() && (digest || mangle)) {
        ToUtf8(client, rsp);
        if (truncate) Truncate16(rsp);
        if (digest) {
            // With digest, the answer becomes MD5(answer). From protocol 20 that is kept as the
            // secret key. It is then MD5 again with the server's digest text appended when
            // non-empty, and again with the server address from protocol 29.
            Digest(rsp, rsp);
            if (client->protocolServer > 19) client->SetSecretKey(rsp);
            if (digest->Length()) Digest(rsp, rsp, digest);
            if (StrPtr *addr = ServerAddress(client)) {
                // daddr names the address for the server, and it is sent even below protocol 29,
                // where the address is not digested.
                client->SetVar(P4Tag::v_daddr, *addr);
                if (client->protocolServer >= 29) Digest(rsp, rsp, addr);
            }
        } else {
            // The mangle key is MD5 of the mangle text, the user and, from protocol 20, the secret
            // key left by an earlier digest prompt. When data2 is present, that key is cleared
            // after this use.
            StrBuf keyText(*mangle);
            if (user) keyText << *user;
            if (client->protocolServer >= 20 && client->GetSecretKey().Length()) {
                keyText << client->GetSecretKey();
                if (client->GetVar(P4Tag::v_data2)) client->ClearSecretKey();
            }
            StrBuf key, out;
            Digest(key, keyText);
            Mangle m;
            // A mangle failure returns without confirming.
            m.In(rsp, key, out, e);
            if (e->Test()) return;
            rsp.Set(out);
        }
        // Set on the Client directly rather than through translated, because the text was already
        // converted to UTF-8 above.
        client->SetVar(P4Tag::v_data, rsp);
    } else {
        // A secret answer without digest or mangle still leaves only as MD5 of the text as typed;
        // any other answer goes in clear through translation.
        if (rsp.Length() && secret) Digest(rsp, rsp);
        client->translated->SetVar(P4Tag::v_data, rsp);
    }
    client->Confirm(confirm);
}

void clientCrypto(Client *client, Error *e)
{
    // confirm and token are required, and their texts are copied to locals before any SetVar runs.
    StrPtr *confirm = client->GetVar(P4Tag::v_confirm, e);
    StrPtr *token = client->GetVar(P4Tag::v_token, e);
    StrPtr *truncate = client->GetVar("truncate");
    StrPtr *serverAddress = client->GetVar("serverAddress");
    StrPtr *user = client->GetVar(P4Tag::v_user);
    if (e->Test()) return;

    StrBuf confirmName(*confirm), tokenText(*token);
    StrBuf userName;
    if (user) {
        userName.Set(*user);
        // On a case-insensitive server the name is lowered, matching the lowered names
        // clientSetPassword writes to the tickets file.
        if (client->protocolNocase) StrOps::Lower(userName);
    }
    // The server ID must be set before GetPassword, which looks tickets up under it first. An
    // absent serverAddress sets it empty.
    client->SetServerID(serverAddress ? *serverAddress : StrRef(""));

    StrBuf addr;
    if (StrPtr *a = ServerAddress(client)) {
        addr.Set(*a);
        client->SetVar(P4Tag::v_daddr, addr);
    }

    StrBuf pw1(client->GetPassword(user ? &userName : nullptr));
    StrBuf pw2(client->GetPassword2());
    // With no password the reply is an empty token, and the confirm function is still invoked.
    if (!pw1.Length()) {
        client->SetVar(P4Tag::v_token, StrRef(""));
        client->Invoke(confirmName.Text());
        return;
    }

    // The second slot is filled only when password2 is non-empty and differs from the first, so at
    // most token and token2 are sent.
    const StrPtr *passwords[2] = { &pw1, pw2.Length() && pw2 != pw1 ? &pw2 : nullptr };
    for (int i = 0; i < 2 && passwords[i]; ++i) {
        StrBuf pw(*passwords[i]);
        // A value IsDigest accepts is used as is. Otherwise it is converted to UTF-8 on a unicode
        // server, or else truncated to 16 bytes when asked, never both, and then digested.
        if (!StrOps::IsDigest(pw)) {
            if (client->IsUnicode())
                ToUtf8(client, pw);
            else if (truncate)
                Truncate16(pw);
            Digest(pw, pw);
        }
        StrBuf response;
        // response is MD5(token + password digest), then, from protocol 29 with a known address,
        // MD5(response + address).
        Digest(response, tokenText, &pw);
        if (client->protocolServer >= 29 && addr.Length()) Digest(response, response, &addr);
        client->SetVar(i ? "token2" : P4Tag::v_token, response);
    }
    client->Invoke(confirmName.Text());
}

void clientSetPassword(Client *client, Error *e)
{
    client->NewHandler();
    StrPtr *data = client->GetVar(P4Tag::v_data, e);
    StrPtr *serverAddress = client->GetVar("serverAddress");
    StrPtr *noprompt = client->GetVar("noprompt");
    StrPtr *user = client->GetVar(P4Tag::v_user);
    StrPtr *userChanged = client->GetVar("userChanged");
    StrPtr *data2 = client->GetVar(P4Tag::v_data2);
    StrPtr *digest = client->GetVar(P4Tag::v_digest);
    StrPtr *output = client->GetVar("output");
    if (e->Test()) return;

    // The ticket counts as the connection user's own when no user is named, when SCompare finds
    // the two names equal, or when the server sends userChanged.
    bool own = !user || !StrPtr::SCompare(user->Text(), client->GetUser().Text()) || userChanged;

    StrBuf ticket(*data);
    // A digest variable means data arrives scrambled. The key is the prompt's secret key for the
    // own user, else the MD5 of the current password. DoIt decodes the digest into plain, XOR
    // combines it with the data, and plain becomes the ticket.
    if (digest) {
        StrBuf key;
        if (own && client->GetSecretKey().Length()) {
            key.Set(client->GetSecretKey());
        } else {
            key.Set(client->GetPassword());
            if (!StrOps::IsDigest(key)) Digest(key, key);
        }
        Mangle m;
        StrBuf plain;
        m.DoIt(*digest, key, plain, 1, 1, e);
        if (!e->Test()) m.XOR(plain, ticket, e);
        if (e->Test()) return;
        ticket.Set(plain);
    }

    // The secret key is cleared after decoding, so it serves one exchange; the remembered prompt
    // answer is also cleared under noprompt.
    client->ClearSecretKey();
    if (noprompt) client->ClearPBuf();

    // With output, the ticket is only shown: nothing is stored and the password is not changed.
    if (output) {
        Error show;
        show.Set(MsgClient::LoginPrintTicket) << ticket;
        if (ClientUser *ui = client->GetUi()) ui->Message(&show);
        return;
    }

    // SetPassword also empties the ticket key and clears authenticated.
    if (own) client->SetPassword(ticket.Text());

    StrBuf userName;
    // Without a user variable, the ticket is filed under a fixed placeholder name.
    userName.Set(user ? user->Text() : "******");
    if (client->protocolNocase) StrOps::Lower(userName);

    // On login, the ticket is stored under the server address when given, else under the port.
    // That key becomes the ticket key, so GetPassword can match it against the server ID.
    if (data2 && *data2 == "login") {
        StrBuf key(serverAddress ? *serverAddress : client->GetPort());
        Error fileErr;
        UpdateTicket(client, key, userName, ticket, 0, &fileErr);
        // A failed write becomes a warning and does not fail the login; e stays clear.
        if (fileErr.Test()) TicketNotStored(client, fileErr, own, userName);
        client->SetTicketKey(&key);
    } else if (data2 && *data2 == "logout") {
        // Logout removes entries under both the server address and the port; a failure on the
        // first skips the second and is left in e.
        if (serverAddress) UpdateTicket(client, *serverAddress, userName, ticket, 1, e);
        if (!e->Test()) UpdateTicket(client, client->GetPort(), userName, ticket, 1, e);
    } else {
        // Any other data2, or none, sets the password as DefinePassword does, with any error
        // ignored.
        Error ignored;
        client->DefinePassword(ticket.Text(), &ignored);
    }
}

void clientSingleSignon(Client *client, Error *e)
{
    StrPtr *confirm = client->GetVar(P4Tag::v_confirm, e);
    if (e->Test()) {
        if (e->GetSeverity() < E_FATAL) client->OutputError(e);
        return;
    }
    StrBuf confirmName(*confirm);

    const StrPtr &sso = client->GetLoginSSO();
    // "unset" is GetLoginSSO's default, meaning no command is configured: the reply is status
    // unset with empty output.
    if (sso == "unset") {
        client->SetVar("status", "unset");
        client->SetVar("sso", StrRef(""));
        client->Confirm(&confirmName);
        return;
    }

    StrBufDict vars;
    StrRef var, val;
    // Every variable the server sent, plus P4PORT, can be expanded into the command line.
    for (int i = 0; client->GetVar(i, var, val); ++i) vars.SetVar(var, val);
    vars.SetVar("P4PORT", client->GetPort());
    StrBuf line;
    StrOps::Expand(line, sso, vars);

    // The setting is a command line split into words and run without a
    // shell, so values the server put into it stay single arguments.
    RunArgs args(line);
    RunCommandIo cmd;
    StrBuf out;
    Error runErr;
    // The command runs with empty input; a nonzero exit status or a run error marks the result as
    // fail.
    int status = cmd.Run(args, StrRef(""), out, &runErr);
    client->SetVar("status", status != 0 || runErr.Test() ? "fail" : "pass");
    // At most 131072 bytes of output are sent back; longer output is cut.
    client->SetVar("sso", StrRef(out.Text(), out.Length() > 131072 ? 131072 : out.Length()));
    client->Confirm(&confirmName);
    // The run error is handed back only after confirming, so the server still receives the fail
    // status.
    if (runErr.Test()) *e = runErr;
}
