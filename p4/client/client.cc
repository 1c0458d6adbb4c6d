/*
 * Implements the client connection. The constructor wires the dispatch table and protocol levels.
 * Init connects, handshakes and, when no charset is set, asks the server with "discover" and
 * learns unicode from its protocol reply. RunTag sends each command into a four-slot ring of
 * callback objects between lowerTag and upperTag, and WaitTag dispatches the server's calls until
 * the oldest commands complete and retires their slots. SetTrans and CleanupTrans swap the
 * translated and transfname dictionaries between the client itself and owned TransDict converters.
 * File roots and protected files are reset as commands and calls begin.
 */
#include "p4/client/client.h"

#include <cstring>

#include "p4/client/clientservice.h"
#include "p4/client/clienttrust.h"
#include "p4/client/clientuser.h"
#include "p4/i18n/charcvt.h"
#include "p4/i18n/i18n.h"
#include "p4/i18n/transdict.h"
#include "p4/msgs/msgclient.h"
#include "p4/msgs/msgrpc.h"
#include "p4/msgs/msgserver.h"
#include "p4/msgs/p4tag.h"
#include "p4/support/error.h"
#include "p4/sys/enviro.h"
#include "p4/sys/fileroot.h"
#include "p4/sys/ignore.h"

// Kept as buildInfo and sent as the program name during Init's discover when no program name was
// set.
static const char buildId[] = "VORNAPI/LINUX26X86_64/2016.1/1396108";

// The base is built on `service` before the member exists; it only keeps
// the pointer until a connection is made.
Client::Client(Enviro *e)
    : Rpc(&service),
      fromTransDialog(nullptr),
      toTransDialog(nullptr),
      translated(this),
      transfname(this),
      unknownUnicode(1),
      content_charset(0),
      output_charset(0),
      protocolXfiles(-1),
      protocolNocase(0),
      protocolSecurity(0),
      protocolUnicode(0),
      tags{ nullptr, nullptr, nullptr, nullptr },
      lowerTag(0),
      upperTag(0),
      closure(nullptr),
      authenticated(0),
      pubKeyChecked(0),
      errors(0),
      fatals(0),
      buildInfo(buildId),
      enviro(e),
      ignore(new Ignore),
      ignoreList(0),
      is_unicode(0),
      hostprotoset(0),
      syncTime(0),
      calls(1),
      ownEnviro(0),
      ownCwd(1)
{
    // Without a caller's Enviro one is created and owned; only then does the destructor delete it.
    if (!enviro) {
        enviro = new Enviro;
        ownEnviro = 1;
    }
    enviro->Config(GetCwd());
    // The workspace holding the ignore files the server could have put
    // there: the client path, as it stands when a file is read.
    ignore->SetRoots([this] { return StrBuf(GetClientPath()); });
    service.Dispatcher(clientDispatch);
    service.SetProtocol(P4Tag::v_cmpfile);
    service.SetProtocol(P4Tag::v_client, P4Tag::l_client);
}

// The connection must close while `service` still exists.
Client::~Client()
{
    // Must come before deleting enviro, because CleanupTrans calls enviro->SetCharSet(0) whenever
    // enviro is non-null.
    CleanupTrans();
    if (ownEnviro) delete enviro;
    delete ignore;
    Disconnect();
}

void Client::Init(Error *e)
{
    // Per-connection state is reset, so a reconnect sends host and port again and checks the
    // server key again.
    errors = 0;
    hostprotoset = 0;
    pubKeyChecked = 0;

    // A charset setting goes through LateUnicodeSetup, which clears unknownUnicode, so the
    // discover step below is skipped.
    if (unknownUnicode) SetupUnicode(e);
    if (!e->Test()) service.SetEndpoint(GetPort().Text(), e);
    if (!e->Test()) Connect(e);
    // A failure in setup, endpoint or connect gets MsgClient::Connect, and no handshake is tried.
    if (e->Test()) {
        e->Set(MsgClient::Connect);
        return;
    }

    DoHandshake(e);
    if (e->Test()) return;

    if (unknownUnicode) {
        ClientUserNULL silent(e);
        if (!programName.Length()) SetVar(P4Tag::v_prog, buildInfo);
        Run("discover", &silent);
        // A server that does not know "discover" answers BadCommand; that is forgiven, and
        // LearnUnicode runs on whatever protocolUnicode holds.
        if (e->CheckId(MsgServer::BadCommand)) {
            e->Clear();
            errors = 0;
        }
        // An untrusted host key ends Init quietly; unknownUnicode stays 1, so the next Init tries
        // discover again.
        if (e->CheckId(MsgRpc::HostKeyMismatch) || e->CheckId(MsgRpc::HostKeyUnknown)) {
            e->Clear();
            errors = 0;
            return;
        }
        if (!e->Test()) LearnUnicode(e);
    }
    // Any remaining failure closes the connection through Final.
    if (e->Test()) Final(e);
}

void Client::SetupUnicode(Error *e)
{
    if (GetCharset().Length()) LateUnicodeSetup(GetCharset().Text(), e);
}

void Client::LearnUnicode(Error *e)
{
    const char *value = protocolUnicode ? "auto" : "none";
    charset.Set(value);
    if (charsetVar.Length()) WriteSetting(charsetVar.Text(), value, e);
    // The result of writing the setting is discarded, so learning the charset cannot fail Init.
    e->Clear();
    errors = 0;
    LateUnicodeSetup(value, e);
}

void Client::LateUnicodeSetup(const char *value, Error *e)
{
    unknownUnicode = 0;
    // Lookup is negative for an unknown name; otherwise -2 makes content, file names and dialog
    // follow output. e may be null.
    int cs = CharSetApi::Lookup(value);
    if (cs >= 0)
        SetTrans(cs, -2, -2, -2);
    else if (e)
        e->Set(MsgClient::UnknownCharset) << value;
}

void Client::Run(const char *func, ClientUser *u)
{
    // WaitTag with no callback waits until every outstanding command has completed.
    RunTag(func, u);
    WaitTag();
}

void Client::RunTag(const char *func, ClientUser *u)
{
    // Host and port go to the server once per connection; host is left out when an init root is
    // set.
    if (!hostprotoset) {
        hostprotoset = 1;
        if (!GetInitRoot().Length())
            SetProtocolDynamic(P4Tag::v_host, StrRef(GetHost().Text(), GetHost().Length()));
        SetProtocolDynamic(P4Tag::v_port, StrRef(GetPort().Text(), GetPort().Length()));
    }

    fileRoots.clear();
    // The new command takes the slot at upperTag.
    tags[upperTag] = u;
    if (u) {
        u->varList = this;
        u->enviro = enviro;
        if (output_charset) u->SetOutputCharset(output_charset);
    }

    // "trust" is carried out here, with the arguments as the received
    // variables; nothing goes to the server.
    if (func && !strcmp(func, "trust")) {
        Error e;
        Loopback(&e);
        if (!e.Test()) clientTrust(this, &e);
        if (e.Test()) {
            ++errors;
            if (u) u->Message(&e);
        }
        if (u) u->Finished();
        // The slot is emptied and upperTag is not advanced, so trust never occupies the ring.
        tags[upperTag] = nullptr;
        return;
    }

    // A TLS server's key must be trusted before anything is sent to it.
    if (!pubKeyChecked) {
        Error trust;
        CheckKnownHost(&trust, StrRef(GetTrustFile().Text(), GetTrustFile().Length()));
        if (trust.Test()) {
            if (u) {
                // "p4 trust" is added to the message as an argument.
                trust << "p4 trust";
                u->Message(&trust);
            }
            ++errors;
            Clear();
            return;
        }
        // Checked once per connection until Init resets the flag.
        pubKeyChecked = 1;
    }

    // What the running commands know of the protected files is kept; a
    // command that starts alone starts afresh.  Either way the settings
    // are looked up now, before the server can move anything.
    if (upperTag == lowerTag) protectedFiles.Clear();
    protectedFiles.NewCall(++calls);
    ProtectedSettings(true);

    if (programName.Length()) SetVar(P4Tag::v_prog, programName);

    StrBuf name;
    // A null func sends "user-help".
    name << "user-" << (func ? func : "help");
    GetEnv();
    Invoke(name.Text());

    // If the next slot is lowerTag, the ring is full. Example: lowerTag 0, upperTag 3; next is 0,
    // so the command in slot 0 is waited on and retired first, and upperTag then becomes 0.
    int next = (upperTag + 1) % 4;
    if (next == lowerTag) WaitTag(tags[next]);
    upperTag = next;

    // Until some command has completed, every command is waited on before RunTag returns.
    if (!authenticated) WaitTag();
}

void Client::WaitTag(ClientUser *u)
{
    while (upperTag != lowerTag) {
        // Dispatches the server's calls until the oldest command is released.
        Dispatch(DfComplete, service.GetDispatcher());
        authenticated = 1;
        ClientUser *tag = tags[lowerTag];

        if (Dropped()) {
            Error dropped;
            dropped = *DroppedError();
            // A drop caused by Break is not reported to the callback.
            if (!dropped.CheckId(MsgRpc::Break) && tag) tag->Message(&dropped);
        }
        // The command is over (released, or its connection gone): an
        // exchange the server left open ends as a failure, its temporary
        // files removed, and the next command starts with no handles.
        handles.EndAll();
        fileRoots.clear();
        if (tag) tag->Finished();
        lowerTag = (lowerTag + 1) % 4;
        // The protected files' knowledge is dropped once no command is outstanding.
        if (lowerTag == upperTag) protectedFiles.Clear();
        // With u given, waiting stops after u's command; with null u, it continues until the ring
        // is empty.
        if (tag == u && u) break;
    }
}

int Client::Final(Error *e)
{
    // A server whose key was never trusted hears nothing, not even the
    // protocol message that "release2" would carry first.
    if (pubKeyChecked || PeerTrusted()) ReleaseFinal();
    Disconnect();
    // e's own failure wins; otherwise the send error, then the receive error, is copied into it.
    if (!e->Test()) {
        if (se.Test())
            *e = se;
        else if (re.Test())
            *e = re;
    }
    // Also returns 1 when commands counted errors while e is empty.
    return e->Test() || errors ? 1 : 0;
}

bool Client::PeerTrusted()
{
    Error trust;
    // The same check RunTag makes, but it does not set pubKeyChecked.
    CheckKnownHost(&trust, StrRef(GetTrustFile().Text(), GetTrustFile().Length()));
    return !trust.Test();
}

std::shared_ptr<FileRoot> Client::FileRootFor(const std::string &root)
{
    // Linear search by exact spelling. The first request for a root creates and keeps a FileRoot
    // until fileRoots is next cleared.
    for (auto &r : fileRoots)
        if (r.first == root) return r.second;
    StrBuf spelled;
    spelled.Set(root.c_str());
    fileRoots.emplace_back(root, std::make_shared<FileRoot>(spelled));
    return fileRoots.back().second;
}

void Client::NewCall()
{
    for (auto &r : fileRoots) r.second->NewCall();
    protectedFiles.NewCall(++calls);
    absentPath.Clear();
}

void Client::ProtectedSettings(bool all)
{
    // In the order tickets, trust, enviro.
    const StrPtr *values[ProtectedFiles::kSettings] = { &GetTicketFile(), &GetTrustFile(),
        GetEnviroFile() };
    protectedFiles.Settings(values, all);
}

void Client::Confirm(const StrPtr *confirm)
{
    // Servers at protocol 5 or below are sent the environment again with each confirm.
    if (protocolServer <= 5) GetEnv();
    CopyVars();
    Invoke(confirm->Text());
}

void Client::GetEnv()
{
    // Values set through translated are converted when translation is on; host, os and the numbers
    // are set directly.
    translated->SetVar(P4Tag::v_client, GetClient());
    translated->SetVar(P4Tag::v_cwd, GetCwd());
    if (GetInitRoot().Length())
        translated->SetVar("initroot", GetInitRoot());
    else
        SetVar(P4Tag::v_host, GetHost());
    if (GetLanguage().Length()) translated->SetVar("language", GetLanguage());
    SetVar(P4Tag::v_os, GetOs());
    translated->SetVar(P4Tag::v_user, GetUser());
    // A unicode client sends its content charset; otherwise the charset guessed from LANG is sent
    // if it is nonzero.
    if (is_unicode) {
        SetVar(P4Tag::v_unicode);
        SetVar(P4Tag::v_charset, content_charset);
    } else if (int guess = GuessCharset()) {
        SetVar(P4Tag::v_charset, guess);
    }
    SetVar(P4Tag::v_clientCase, static_cast<int>(StrPtr::CaseUsage()));
    // The progress indicator is asked of the oldest outstanding command's callback.
    if (ClientUser *ui = tags[lowerTag]) {
        if (int progress = ui->ProgressIndicator()) SetVar("progress", progress);
    }
}

void Client::NewHandler()
{
    // Only separate TransDicts are cleared, and a transfname shared with translated is cleared
    // once.
    if (translated != this) translated->Clear();
    if (transfname != this && transfname != translated) transfname->Clear();
}

void Client::SetArgv(int argc, char *const *argv)
{
    // Each argument is set under an empty name.
    for (int i = 0; i < argc; ++i) translated->SetVar(StrRef(""), StrRef(argv[i]));
}

void Client::VSetVar(const StrPtr &var, const StrPtr &val)
{
    // The name is removed from the translating dictionary before the value is set on the client
    // itself.
    if (translated != this) translated->RemoveVar(var);
    Rpc::VSetVar(var, val);
}

void Client::SetVersion(const char *version) { SetVar("version", version); }

void Client::SetVersion(const StrPtr *version) { SetVar("version", version); }

StrPtr *Client::GetProtocol(const StrPtr &name)
{
    int value;
    // An unset nocase reads as absent, while security and unicode read as 0. The returned buffer
    // is reused by the next call.
    if (name == "server2" || name == "server")
        value = protocolServer;
    else if (name == "nocase") {
        if (!protocolNocase) return nullptr;
        value = protocolNocase;
    } else if (name == "security")
        value = protocolSecurity;
    else if (name == "unicode")
        value = protocolUnicode;
    else
        return nullptr;
    protocolBuf.Set(value);
    return &protocolBuf;
}

void Client::SetEnviroFile(const char *path)
{
    enviro->SetEnviroFile(path);
    enviro->Reload();
}

const StrPtr *Client::GetEnviroFile() { return enviro->GetEnviroFile(); }

void Client::OutputError(Error *e)
{
    // An empty error is ignored and not counted.
    if (!e->Test()) return;
    ++errors;
    if (ClientUser *ui = GetUi()) ui->HandleError(e);
    e->Clear();
    pBuf.Clear();
}

// Character sets.

void Client::SetTrans(int output, int content, int fnames, int dialog)
{
    // Order matters: dialog and content take output first, then fnames takes the resolved content.
    // SetTrans(a, b) gives content b, fnames b, dialog a.
    if (dialog == -2) dialog = output;
    if (content == -2) content = output;
    if (fnames == -2) fnames = content;
    unknownUnicode = 0;
    // Converters from an earlier setup are freed first.
    if (is_unicode) CleanupTrans();
    // All zeros turn translation off and leave the dictionaries as the client itself.
    if (!output && !content && !fnames && !dialog) {
        content_charset = 0;
        GlobalCharSet::Set(0);
        return;
    }
    is_unicode = 1;
    enviro->SetCharSet(output);
    content_charset = content;
    output_charset = output;
    GlobalCharSet::Set(fnames);
    // An owned cwd is dropped so GetCwd works it out again under the new charset before the config
    // is re-read.
    if (ownCwd) cwd.Clear();
    enviro->Config(GetCwd());

    if (output) {
        // FindCvt yields null when no converter exists; translated then stays the client.
        if (CharSetCvt *cvt = CharSetCvt::FindCvt(CharSetApi::UTF_8,
                CharSetApi::FromNumber(output))) {
            translated = new TransDict(this, cvt);
            // When fnames equals output, one dictionary serves both; CleanupTrans deletes it only
            // once.
            if (fnames == output) transfname = translated;
        }
    }
    if (fnames && fnames != output) {
        if (CharSetCvt *cvt = CharSetCvt::FindCvt(CharSetApi::UTF_8,
                CharSetApi::FromNumber(fnames)))
            transfname = new TransDict(this, cvt);
    }
    if (dialog) {
        fromTransDialog = CharSetCvt::FindCvt(CharSetApi::UTF_8, CharSetApi::FromNumber(dialog));
        if (fromTransDialog) toTransDialog = fromTransDialog->ReverseCvt();
    }
}

void Client::CleanupTrans()
{
    // transfname is deleted only when it is neither the client nor translated.
    if (transfname != this && transfname != translated) delete transfname;
    if (translated != this) delete translated;
    translated = transfname = this;
    delete fromTransDialog;
    delete toTransDialog;
    fromTransDialog = toTransDialog = nullptr;
    is_unicode = 0;
    content_charset = 0;
    output_charset = 0;
    if (enviro) enviro->SetCharSet(0);
}

int Client::ContentCharset()
{
    // A charset variable received for this call takes precedence over content_charset.
    if (StrPtr *cs = GetVar(P4Tag::v_charset)) return cs->Atoi();
    return content_charset;
}

// LANG from the environment, or null when there is no Enviro, is passed to CharSetApi::Discover.
int Client::GuessCharset() { return CharSetApi::Discover(enviro ? enviro->Get("LANG") : nullptr); }
