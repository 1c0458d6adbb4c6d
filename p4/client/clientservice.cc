#include "p4/client/clientservice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <typeinfo>

#include "p4/client/client.h"
#include "p4/client/clientauth.h"
#include "p4/client/clientfile.h"
#include "p4/client/clientguard.h"
#include "p4/client/clientmsg.h"
#include "p4/client/clientparallel.h"
#include "p4/client/clientprogress.h"
#include "p4/client/clientreconcile.h"
#include "p4/client/clientresolve.h"
#include "p4/client/clientsend.h"
#include "p4/client/clientuser.h"
#include "p4/i18n/charcvt.h"
#include "p4/msgs/msgclient.h"
#include "p4/msgs/p4tag.h"
#include "p4/support/error.h"
#include "p4/sys/fileroot.h"
#include "p4/sys/filesys.h"

// Connection-level services.

void clientProtocol(Client *client, Error *e)
{
    StrPtr *s;
    if ((s = client->GetVar(P4Tag::v_xfiles))) client->protocolXfiles = s->Atoi();
    if ((s = client->GetVar(P4Tag::v_server2)) || (s = client->GetVar(P4Tag::v_server)))
        client->protocolServer = s->Atoi();
    if ((s = client->GetVar(P4Tag::v_security))) client->protocolSecurity = s->Atoi();
    client->protocolNocase = client->GetVar(P4Tag::v_nocase) ? 1 : 0;
    client->protocolUnicode = client->GetVar(P4Tag::v_unicode) ? 1 : 0;
}

void clientFatalError(Client *client, Error *e)
{
    e->Set(MsgClient::Fatal);
    client->SetError();
    client->SetFatal();
    if (ClientUser *ui = client->GetUi()) ui->HandleError(e);
    client->ClearSecretKey();
    client->ClearPBuf();
    client->endDispatch = 1;
}

void clientAck(Client *client, Error *e)
{
    StrPtr *confirm = client->GetVar(P4Tag::v_confirm, e);
    StrPtr *decline = client->GetVar(P4Tag::v_decline);
    StrPtr *handle = client->GetVar(P4Tag::v_handle);
    if (e->Test()) return;

    const StrPtr *reply = confirm;
    if (handle && client->handles.AnyErrors(handle))
        reply = decline;
    else if (client->GetSyncTime())
        client->SetVar("syncTime", client->GetSyncTime());
    client->SetSyncTime(0);
    if (reply) client->Confirm(reply);
}

void clientPing(Client *client, Error *)
{
    static const char *const echoed[] = { "fileSize", "value", "blockCount", "token", "tag",
        "time" };
    StrBufDict got;
    for (const char *name : echoed) {
        if (StrPtr *v = client->GetVar(name)) got.SetVar(name, *v);
    }
    if (StrPtr *size = got.GetVar("fileSize")) {
        long long n = size->Atoi64();
        if (n > 1000000) n = 1000000;
        if (n < 0) n = 0;
        StrBuf *desc = client->MakeVar("desc");
        memset(desc->Alloc(static_cast<p4size_t>(n)), 'b', static_cast<size_t>(n));
    }
    for (const char *name : echoed) {
        if (StrPtr *v = got.GetVar(name)) client->SetVar(name, *v);
    }
    client->Invoke("dm-Ping");
}

// File objects and their confinement.

namespace {

// A path that is refused whatever the roots: one of this process's
// temporaries of a transfer under way (no workspace file), or a protected
// file or the way to one.
bool Refused(Client *client, const ProtectedFiles::Target &t)
{
    if (t.st &&
        FileSys::IsLiveTemp((unsigned long long)t.st->st_dev, (unsigned long long)t.st->st_ino))
        return true;
    client->ProtectedSettings();
    return client->protectedFiles.Refuses(t);
}

bool HasDotDot(const std::string &path)
{
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (path.compare(start, end - start, "..") == 0 && end - start == 2) return true;
        start = end + 1;
    }
    return false;
}

// The absolute path in normal form: empty and "." components go, so
// "//", "/./" and a trailing "/" or "/." are gone ("/" stays).  ".." is
// kept as it is (a path holding it is refused).
std::string Absolute(const StrPtr &p)
{
    std::string s(p.Text(), p.Length());
    if (s.empty() || s[0] != '/') {
        char buf[PATH_MAX];
        s = std::string(getcwd(buf, sizeof(buf)) ? buf : "/") + "/" + s;
    }
    std::string out;
    size_t start = 0;
    while (start < s.size()) {
        size_t end = s.find('/', start);
        if (end == std::string::npos) end = s.size();
        size_t n = end - start;
        if (n && !(n == 1 && s[start] == '.')) out.append("/").append(s, start, n);
        start = end + 1;
    }
    return out.empty() ? "/" : out;
}

}  // namespace

int ClientSvc::CheckPath(Client *client, const StrPtr &path)
{
    return CheckPath(client, path, nullptr);
}

int ClientSvc::CheckPath(Client *client, const StrPtr &path, FileSys *f, Use use)
{
    if (CheckOne(client, path, f, use)) return 1;
    if (!f || !(f->GetType() & FST_M_APPLE)) return 0;
    return CheckHeader(client, path, use);
}

int ClientSvc::CheckHeader(Client *client, const StrPtr &path, Use use)
{
    if (NamesFolder(path)) return 0;
    const char *text = path.Text();
    const char *slash = strrchr(text, '/');
    const char *last = slash ? slash + 1 : text;
    StrBuf header;
    header.Set(text, static_cast<p4size_t>(last - text));
    header << "%" << last;
    StrBuf absent(client->absentPath);
    int refused = CheckOne(client, header, nullptr, use);
    client->absentPath.Set(absent);
    return refused;
}

int ClientSvc::CheckOne(Client *client, const StrPtr &path, FileSys *f, Use use)
{
    client->absentPath.Clear();
    std::string p = Absolute(path);
    if (HasDotDot(p)) return 1;
    // A path that ends in "/" names a folder: a file operation on it acts
    // on that folder or fails ("Not a directory"), never on a file of that
    // name, so its last "/" stays below the root; and every operation
    // follows a link there.
    bool namesFolder = ClientSvc::NamesFolder(path);

    // The name's own status first: when it is not a link it is what a
    // stat would answer, and when nothing is there at all the file
    // object's status need not ask again (`absentPath`).  The protected
    // files are compared by the last name in its folder, also for a path
    // that names a folder.
    struct stat ps;
    ProtectedFiles::Target t = { &p, nullptr, false, nullptr, nullptr, use != PREPARES,
        use == LISTS };

    const StrPtr &roots = client->GetClientPath();
    if (!roots.Length()) {
        // No client path: every path but the protected files and the way
        // to them, used as it stands.
        if (lstat(p.c_str(), &ps) == 0) {
            t.link = S_ISLNK(ps.st_mode) && !namesFolder;
            // A link the "/" follows may lead to a folder of the way made
            // since the settings were looked up: they are, in this call.
            if (S_ISLNK(ps.st_mode) && namesFolder) client->ProtectedSettings(true);
            if (!S_ISLNK(ps.st_mode) || stat(p.c_str(), &ps) == 0) t.st = &ps;
        } else if (errno == ENOENT) {
            client->absentPath.Set(path);
        }
        return Refused(client, t) ? 1 : 0;
    }

    // Under a root, the folders between it and the file are walked from
    // the root's descriptor, never through a link; the file object then
    // acts in the descriptor of its folder (FileSys::Beneath), so what was
    // checked is what is used.
    const char *r = roots.Text();
    const char *end = r + roots.Length();
    while (r < end) {
        const char *semi = static_cast<const char *>(memchr(r, ';', end - r));
        const char *stop = semi ? semi : end;
        std::string root(r, stop);
        r = stop + 1;
        if (root.empty()) continue;
        StrBuf rootBuf;
        rootBuf.Set(root.c_str());
        std::string absRoot = Absolute(rootBuf);
        bool under = p.compare(0, absRoot.size(), absRoot) == 0 &&
                     (p.size() == absRoot.size() || p[absRoot.size()] == '/' || absRoot == "/");
        if (!under) continue;

        std::shared_ptr<FileRoot> fr = client->FileRootFor(absRoot);
        std::string rel = p.substr(absRoot == "/" ? 1 : absRoot.size());
        // The walk counts in the normal form of the folder: no leading "/".
        size_t lead = !rel.empty() && rel[0] == '/' ? 1 : 0;
        size_t whole = rel.size();
        FileDirRef dir;
        // A folder named as such is walked into: a link there (which the
        // "/" would follow) is refused like one on the way.
        if (namesFolder && whole > lead &&
            fr->Folder(rel.c_str(), whole, false, &dir) == FileRoot::WALK_ESCAPES)
            continue;
        size_t slash = rel.rfind('/');
        size_t dirLen = slash == std::string::npos ? 0 : slash;
        const char *name = rel.c_str() + (slash == std::string::npos ? 0 : slash + 1);
        if (!*name) name = ".";
        size_t reached = 0;
        FileRoot::Walk w = fr->Folder(rel.c_str(), dirLen, false, &dir, &reached);
        if (w == FileRoot::WALK_ESCAPES) continue;  // a link below this root
        // The names from the folder reached to the target: the last one
        // where the folder stands, else all from the first missing one.
        std::string rest = w == FileRoot::WALK_OK ? std::string(name)
                                                  : rel.substr(std::min(lead + reached, whole),
                                                        whole - std::min(lead + reached, whole));
        if (w == FileRoot::WALK_OK && fstatat(dir->Fd(), name, &ps, AT_SYMLINK_NOFOLLOW) == 0) {
            t.link = S_ISLNK(ps.st_mode);
            if (!t.link || fstatat(dir->Fd(), name, &ps, 0) == 0) t.st = &ps;
        } else if (errno == ENOENT) {
            client->absentPath.Set(path);
        }
        t.dir = dir.get();
        t.rest = rest.c_str();
        if (Refused(client, t)) return 1;
        if (namesFolder && whole > lead) rel += '/';
        if (f) f->Beneath(fr, StrRef(rel.c_str(), static_cast<p4size_t>(rel.size())));
        return 0;
    }
    return 1;
}

bool ClientSvc::CarriesProtected(Client *client, FileSys *f)
{
    int at;
    const char *name;
    struct stat st;
    int r = f->At(&at, &name) ? fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) : lstat(f->Name(), &st);
    if (r != 0 || !S_ISDIR(st.st_mode)) return false;
    return client->protectedFiles.Carries((unsigned long long)st.st_dev,
        (unsigned long long)st.st_ino);
}

FileSys *ClientSvc::File(Client *client, Error *e, Use use)
{
    return FileFromPath(client, "path", e, use);
}

FileSys *ClientSvc::FileFromPath(Client *client, const char *vName, Error *e, Use use)
{
    StrPtr *path = client->transfname->GetVar(vName, e);
    StrPtr *type = client->GetVar(P4Tag::v_type);
    if (e->Test()) return nullptr;

    ClientUser *ui = client->GetUi();
    FileSysType t = LookupType(type);
    FileSys *f = ui ? ui->File(t) : FileSys::Create(t);
    f->SetContentCharSetPriv(client->ContentCharset());
    f->Set(*path, e);
    if (e->Test()) {
        delete f;
        client->OutputError(e);
        return nullptr;
    }

    if (CheckPath(client, *f->Path(), f, use)) {
        client->absentPath.Clear();
        e->Set(MsgClient::NotUnderPath) << *f->Path() << client->GetClientPath();
        client->OutputError(e);
        delete f;
        return nullptr;
    }
    // An absent name answers the file object's status only for the classes
    // whose status is that of the one name: not the Apple pair, not the
    // empty file, not a class of the caller's own.
    if (client->absentPath.Length()) {
        int kind = t & (FST_MASK | FST_M_APPLE);
        bool plain = kind != FST_EMPTY && !(t & FST_M_APPLE);
        if (plain && ui) {
            FileSys *probe = FileSys::Create(t);
            plain = probe && typeid(*probe) == typeid(*f);
            delete probe;
        }
        if (!plain) client->absentPath.Clear();
    }
    // The confinement looks at the folders on the way; the file itself is
    // never read through a link.
    f->NoFollow();
    return f;
}

CharSetCvt *ClientSvc::XCharset(Client *client, XDir dir)
{
    // The number may be the server's: one outside the known charsets has
    // no converter.
    CharSetApi::CharSet content = CharSetApi::FromNumber(client->ContentCharset());
    if (content == CharSetApi::CSLOOKUP_ERROR) return nullptr;
    if (dir == FromServer) return CharSetCvt::FindCachedCvt(CharSetApi::UTF_8, content);
    if (dir == FromClient) return CharSetCvt::FindCachedCvt(content, CharSetApi::UTF_8);
    return nullptr;
}

// Server file-type codes.

static int TypeDigit(const StrPtr *type, int i)
{
    if (!type || static_cast<int>(type->Length()) <= i) return 0;
    int c = static_cast<unsigned char>(type->Text()[i]);
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 58 && c <= 96) return c - 55;
    if (c >= 97) return c - 87;
    return -1;
}

FileSysType LookupType(const StrPtr *type)
{
    static const struct {
        int key;
        int type;
    } types[] = {
        { 0, FST_TEXT },
        { 1, FST_BINARY },
        { 2, FST_XTEXT },
        { 3, FST_XBINARY },
        { 4, FST_SYMLINK },
        { 5, FST_RESOURCE },
        { 6, FST_SYMLINK | FST_M_EXEC },
        { 7, FST_RESOURCE | FST_M_EXEC },
        { 8, FST_UNICODE },
        { 9, FST_RTEXT },
        { 10, FST_XUNICODE },
        { 11, FST_RXTEXT },
        { 12, FST_APPLETEXT },
        { 13, FST_APPLEFILE },
        { 14, FST_APPLETEXT | FST_M_EXEC },
        { 15, FST_XAPPLEFILE },
        { 20, FST_UTF8 },
        { 22, FST_XUTF8 },
        { 24, FST_UTF16 },
        { 26, FST_XUTF16 },
        { 257, FST_GUNZIP },
        { 259, FST_GUNZIP | FST_M_EXEC },
    };
    if (!type) return FST_TEXT;

    int kind = TypeDigit(type, 0);
    int lineEnd = TypeDigit(type, 1);
    int modifier = TypeDigit(type, 2);
    int key = modifier * 256 + kind;

    int t = FST_BINARY;
    if (kind >= 0 && modifier >= 0) {
        for (const auto &row : types) {
            if (row.key == key) {
                t = row.type;
                break;
            }
        }
    }
    if (!(t & FST_L_MASK)) {
        static const int endings[] = { 0, FST_L_LF, FST_L_CR, FST_L_CRLF, FST_L_LFCRLF };
        if (lineEnd >= 1 && lineEnd <= 4) t |= endings[lineEnd];
    }
    return static_cast<FileSysType>(t);
}

// Progress.

ProgressHandle::~ProgressHandle() { delete progress; }

void ClientProgressReport::DoReport(int flag)
{
    if (!cp) return;
    if (fieldChanged & (PROG_DESCRIPTION | PROG_UNITS)) cp->Description(&description, units);
    if (fieldChanged & PROG_TOTAL) cp->Total(static_cast<long>(total));
    if (fieldChanged & PROG_POSITION) cp->Update(static_cast<long>(position));
    fieldChanged = 0;
    if (flag == PROG_DONE || flag == PROG_FAILDONE) {
        cp->Done(flag == PROG_DONE ? CPP_DONE : CPP_FAILDONE);
        needfinal = 0;
    }
}

namespace {

// Every call of the server starts here: the folders kept beneath the
// client path's roots are checked again before they serve it.
template <void (*F)(Client *, Error *)>
void ClientCall(Rpc *rpc, Error *e)
{
    Client *client = static_cast<Client *>(rpc);
    client->NewCall();
    F(client, e);
}

}  // namespace

// The table.  Rows of a service area sit together; the file, upload,
// merge and resolve, parallel-transfer and reconcile services add theirs
// in their places.  Calls (and the fuzz seeds) find their row by name, so
// rows may move.
const RpcDispatch clientDispatch[] = {
    // Messages and output.
    { P4Tag::c_Progress, ClientCall<clientProgress> },
    { P4Tag::c_ErrorPause, ClientCall<clientErrorPause> },
    { P4Tag::c_HandleError, ClientCall<clientHandleError> },
    { P4Tag::c_Message, ClientCall<clientMessage> },
    { P4Tag::c_OutputError, ClientCall<clientOutputError> },
    { P4Tag::c_OutputInfo, ClientCall<clientOutputInfo> },
    { P4Tag::c_OutputData, ClientCall<clientOutputInfo> },
    { P4Tag::c_OutputText, ClientCall<clientOutputText> },
    { P4Tag::c_OutputBinary, ClientCall<clientOutputBinary> },
    { P4Tag::c_FstatInfo, ClientCall<clientFstatInfo> },

    // The connection.
    { P4Tag::c_Ack, ClientCall<clientAck> },
    { P4Tag::c_Ping, ClientCall<clientPing> },

    // Authentication.
    { P4Tag::c_Prompt, ClientCall<clientPrompt> },
    { P4Tag::c_Crypto, ClientCall<clientCrypto> },
    { P4Tag::c_SetPassword, ClientCall<clientSetPassword> },
    { P4Tag::c_SSO, ClientCall<clientSingleSignon> },

    { P4Tag::p_protocol, ClientCall<clientProtocol> },
    { P4Tag::p_errorHandler, ClientCall<clientFatalError> },

    // Workspace files.  The reconcile match variants sit with the reconcile
    // services at the end.
    { P4Tag::c_OpenFile, ClientCall<clientOpenFile> },
    { P4Tag::c_OpenDiff, ClientCall<clientOpenFile> },
    { P4Tag::c_WriteFile, ClientCall<clientWriteFile> },
    { P4Tag::c_WriteDiff, ClientCall<clientWriteFile> },
    { P4Tag::c_CloseFile, ClientCall<clientCloseFile> },
    { P4Tag::c_CloseDiff, ClientCall<clientCloseFile> },
    { P4Tag::c_DeleteFile, ClientCall<clientDeleteFile> },
    { P4Tag::c_ChmodFile, ClientCall<clientChmodFile> },
    { P4Tag::c_CheckFile, ClientCall<clientCheckFile> },
    { P4Tag::c_ConvertFile, ClientCall<clientConvertFile> },
    { P4Tag::c_MoveFile, ClientCall<clientMoveFile> },

    // Upload and data.
    { P4Tag::c_SendFile, ClientCall<clientSendFile> },
    { P4Tag::c_EditData, ClientCall<clientEditData> },
    { P4Tag::c_InputData, ClientCall<clientInputData> },

    // Parallel transfer.
    { P4Tag::c_ReceiveFiles, ClientCall<clientReceiveFiles> },

    // Reconcile.
    { P4Tag::c_ReconcileEdit, ClientCall<clientReconcileEdit> },
    { P4Tag::c_ReconcileFlush, ClientCall<clientReconcileFlush> },
    { P4Tag::c_ExactMatch, ClientCall<clientExactMatch> },

    // Merge and resolve.
    { P4Tag::c_OpenMerge2, ClientCall<clientOpenMerge> },
    { P4Tag::c_OpenMerge3, ClientCall<clientOpenMerge> },
    { P4Tag::c_WriteMerge, ClientCall<clientWriteMerge> },
    { P4Tag::c_CloseMerge, ClientCall<clientCloseMerge> },
    { P4Tag::c_ActionResolve, ClientCall<clientActionResolve> },

    // Reconcile: the add scan and the content match (the match variants of
    // the file services hand over to it).
    { P4Tag::c_ReconcileAdd, ClientCall<clientReconcileAdd> },
    { P4Tag::c_OpenMatch, ClientCall<clientOpenFile> },
    { P4Tag::c_WriteMatch, ClientCall<clientWriteFile> },
    { P4Tag::c_CloseMatch, ClientCall<clientCloseFile> },
    { P4Tag::c_AckMatch, ClientCall<clientAckMatch> },
    { nullptr, nullptr },
};

bool ClientSvc::NamesFolder(const StrPtr &path)
{
    const char *s = path.Text();
    size_t n = path.Length();
    bool folder = false;
    while (n > 1 && (s[n - 1] == '/' || (s[n - 1] == '.' && s[n - 2] == '/'))) {
        folder = true;
        --n;
    }
    return folder && !(n == 1 && (s[0] == '/' || s[0] == '.'));
}
