/*
 * Carries out the trust command against the trust file. It parses the command's own arguments, has
 * the client check the server's TLS fingerprint with CheckKnownHost, and from that result and the
 * flags it lists, installs, asks about or deletes an entry. Entries are tickets keyed by the peer
 * address and one of two fixed user strings: one for the trusted key and one chosen by -r for the
 * replacement key. Output goes through the client's ClientUser when there is one. A refusal marks
 * the command failed with SetError and leaves e clear.
 */
#include "p4/client/clienttrust.h"

#include <strings.h>

#include <cctype>
#include <vector>

#include "p4/client/client.h"
#include "p4/client/clientuser.h"
#include "p4/msgs/msgrpc.h"
#include "p4/msgs/msgsupp.h"
#include "p4/support/error.h"
#include "p4/support/options.h"
#include "p4/sys/errorlog.h"
#include "p4/sys/ticket.h"

namespace {

// Usage text returned with E_FAILED when the options fail to parse or clash.
const ErrorId TrustUsage = { ErrorOf(0, 0, E_FAILED, GEN_USAGE, 0),
    "p4 [ -p port ] trust [ -y -n -d -l -f -r -i <fingerprint> ]\n"
    "\tOnly one of -y -n -d -l -i is allowed.\n"
    "\tUse p4 trust -h for detailed help." };

const ErrorId TrustHelp = { ErrorOf(0, 0, E_INFO, GEN_NONE, 0),
    "trust -- Establish trust of an SSL connection\n"
    "\n"
    "    p4 trust [ -l -y -n -d -f -r -i <fingerprint> ]\n"
    "\n"
    "\tShows whether the fingerprint of the key of the server named by\n"
    "\tP4PORT is known, and asks whether to trust it when it is not.\n"
    "\n"
    "\tThe -y (--yes) flag accepts the question without asking.\n"
    "\n"
    "\tThe -n (--no) flag refuses the question without asking.\n"
    "\n"
    "\tThe -d (--delete) flag removes the server's entry.\n"
    "\n"
    "\tThe -f (--force) flag allows replacing a mismatched key.\n"
    "\n"
    "\tThe -l (--status) flag lists the entries.\n"
    "\n"
    "\tThe -r (--replacement) flag works on the replacement entry, a key\n"
    "\texpected after a planned key change, instead of the trusted one.\n"
    "\n"
    "\tThe -i (--value) flag installs the given fingerprint." };

const ErrorId TrustNotSsl = { ErrorOf(0, 0, E_INFO, GEN_NONE, 0),
    "Only SSL connections require trust" };

// Long-option ids handed to ParseLong together with the short letters; the list ends with 0.
const int trustLong[] = { Options::Yes, Options::No, Options::Delete, Options::Force,
    Options::Status, Options::Replacement, Options::InputValue, 0 };

// With no ClientUser attached, the text is dropped.
void Text(Client *client, const StrPtr &s)
{
    if (ClientUser *ui = client->GetUi())
        ui->OutputText(const_cast<char *>(s.Text()), static_cast<int>(s.Length()));
}

void Text(Client *client, const char *s) { Text(client, StrRef(s)); }

void Message(Client *client, Error *e)
{
    if (ClientUser *ui = client->GetUi()) ui->Message(e);
}

// Prints one line: what, then name, then a newline.
void Said(Client *client, const char *what, const StrPtr &name)
{
    StrBuf line;
    line << what << name << "\n";
    Text(client, line);
}

// Pairs of hexadecimal digits separated by ':'.
bool FingerprintForm(const StrPtr &v)
{
    // The length must be 3k-1 with hex digits everywhere except each third place, which must be
    // ':'. "ab:cd" passes (length 5, ':' at index 2); "abc" and "a:bc" fail.
    const char *t = v.Text();
    int n = static_cast<int>(v.Length());
    if (n < 2 || (n + 1) % 3) return false;
    for (int i = 0; i < n; ++i) {
        bool hex = isxdigit(static_cast<unsigned char>(t[i]));
        if (i % 3 == 2 ? t[i] != ':' : !hex) return false;
    }
    return true;
}

bool SameFingerprint(const StrPtr &a, const StrPtr &b)
{
    // Equal lengths compared without regard to case, so "AB:cd" matches "ab:CD".
    return a.Length() == b.Length() && !strncasecmp(a.Text(), b.Text(), a.Length());
}

}  // namespace

void InstallTrust(Client *client, StrPtr *peer, StrPtr &user, StrPtr &key, Error *e)
{
    // Remove flag 0 adds the entry for peer and user, or replaces its value.
    Ticket t(&client->GetTrustFile());
    t.UpdateTicket(*peer, user, key, 0, e);
}

void DeleteTrust(Client *client, StrPtr *peer, StrPtr &user, Error *e)
{
    Ticket t(&client->GetTrustFile());
    // Remove flag 1 deletes the entry; the empty value is not written.
    StrRef none("");
    t.UpdateTicket(*peer, user, none, 1, e);
}

void ReportPeerKey(Client *client, StrPtr *name, StrPtr *key)
{
    StrBuf s;
    s << "The fingerprint of the server of your P4PORT setting\n"
      << *name << " is not known.\n"
      << "That fingerprint is " << *key << "\n";
    Text(client, s);
}

void clientTrustHelp(Error *e)
{
    // Prints the help through a local ClientUser rather than a client's, then clears e so the
    // caller sees success.
    ClientUser ui(0);
    Error help;
    help.Set(TrustHelp);
    ui.Message(&help);
    e->Clear();
}

void clientTrust(Client *client, Error *e)
{
    AssertLog.SetTag("trust");

    // The command's arguments, as received.
    std::vector<StrRef> words;
    // Arguments are collected until GetArgi returns null. argv points into words, so words must
    // outlive the parsing.
    for (int i = 0; StrPtr *a = client->GetArgi(i); ++i) words.emplace_back(a->Text(), a->Length());
    int argc = static_cast<int>(words.size());
    StrPtr *argv = words.data();
    Options opts;
    opts.ParseLong(argc, argv, "hyndflri:", trustLong, Options::NONE, TrustUsage, e);
    if (e->Test()) return;

    // -h, -y, -n, -d and -l exclude one another and -i. For example, "-y -n" counts 2 and is
    // refused with TooMany followed by the usage text.
    int exclusive = (opts['h'] ? 1 : 0) + (opts['y'] ? 1 : 0) + (opts['n'] ? 1 : 0) +
                    (opts['d'] ? 1 : 0) + (opts['l'] ? 1 : 0);
    StrPtr *value = opts['i'];
    if (exclusive > 1 || (exclusive && value)) {
        e->Set(MsgSupp::TooMany);
        e->Set(TrustUsage);
        return;
    }
    if (opts['h']) {
        Error help;
        help.Set(TrustHelp);
        Message(client, &help);
        return;
    }

    StrBuf address;
    if (StrPtr *peer = client->GetPeerAddress(2)) address.Set(peer);
    StrBuf name;
    name << "'" << client->GetPort() << "' (" << address << ")";
    StrBuf fingerprint;
    client->GetPeerFingerprint(fingerprint);
    // Only a TLS connection has a fingerprint, so an empty one ends the command with an
    // informational message and no failure.
    if (!fingerprint.Length()) {
        Error notSsl;
        notSsl.Set(TrustNotSsl);
        Message(client, &notSsl);
        return;
    }

    // -r selects the replacement entry's key string instead of the trusted entry's.
    StrRef user(opts['r'] ? "++++++" : "**++**");

    if (opts['l']) {
        StrBuf list;
        Ticket t(&client->GetTrustFile());
        t.ListUser(user, list);
        if (list.Length()) Text(client, list);
        return;
    }

    Error check;
    // check is set only when the stored entry is missing or differs; HostKeyUnknown and
    // HostKeyMismatch tell those cases apart, and any other error there is also treated as
    // untrusted.
    client->CheckKnownHost(&check,
        StrRef(client->GetTrustFile().Text(), client->GetTrustFile().Length()));
    bool unknown = check.CheckId(MsgRpc::HostKeyUnknown);
    bool changed = check.CheckId(MsgRpc::HostKeyMismatch);

    if (value) {
        // The trusted entry takes only the key this server showed; a
        // replacement entry takes a planned key, but only in fingerprint
        // form, so nothing else reaches the file's lines.
        if (!FingerprintForm(*value) || (!opts['r'] && !SameFingerprint(*value, fingerprint))) {
            Text(client, "The fingerprint given is not the key of this server.\n");
            client->SetError();
            return;
        }
        // The current status is shown before the given value is installed.
        if (unknown)
            ReportPeerKey(client, &name, &fingerprint);
        else if (check.Test())
            Message(client, &check);
        InstallTrust(client, &address, user, *value, e);
        if (!e->Test()) Said(client, "Added trust for P4PORT ", name);
        return;
    }

    // Below this point the key is not yet trusted: the status is reported, then -d, -n, the -f
    // requirement for a changed key, and the prompt are handled in that order.
    if (check.Test()) {
        if (unknown)
            ReportPeerKey(client, &name, &fingerprint);
        else
            Message(client, &check);
        if (opts['d']) {
            DeleteTrust(client, &address, user, e);
            if (!e->Test()) Said(client, "Removed trust for P4PORT ", name);
            return;
        }
        if (opts['n']) {
            client->SetError();
            return;
        }
        if (changed && !opts['f']) {
            Text(client, "Can't trust mismatched P4PORT key without the '-f' force option.\n");
            client->SetError();
            return;
        }
        // -y skips the question. Otherwise only "y" or "yes" accepts it; a failed prompt, or no
        // ClientUser to ask, counts as a refusal.
        if (!opts['y']) {
            StrBuf answer;
            Error pe;
            if (ClientUser *ui = client->GetUi())
                ui->Prompt(StrRef("Are you sure you want to establish trust (yes/no)? "), answer, 0,
                    &pe);
            else
                pe.Set(MsgSupp::NoParm) << "prompt";
            if (pe.Test() || !(answer == "y" || answer == "yes")) {
                client->SetError();
                return;
            }
        }
        // Only the key this connection was shown is installed.
        InstallTrust(client, &address, user, fingerprint, e);
        if (!e->Test())
            Said(client, "Added trust for P4PORT ", name);
        else
            client->SetError();
        return;
    }

    // Here the key is already trusted: only -d acts, and -y, -n and -f do nothing.
    if (opts['d']) {
        DeleteTrust(client, &address, user, e);
        if (!e->Test()) Said(client, "Removed trust for P4PORT ", name);
        return;
    }
    Text(client, "Trust already established.\n");
}
