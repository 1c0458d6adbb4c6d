// TLS credentials: the partner's certificate and its fingerprint on the
// connecting side; the server's key and certificate files on the
// accepting side.

#include "p4/net/netsslcredentials.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "p4/msgs/msgrpc.h"
#include "p4/sys/enviro.h"
#include "p4/sys/hostenv.h"
#include "p4/sys/filesys.h"
#include "p4/sys/pathsys.h"
#include "p4/sys/readlines.h"
#include "p4/support/debug.h"
#include "p4/support/error.h"

namespace {

// Owners of OpenSSL objects: each frees its object with OpenSSL's own
// free function on every way out of the scope.
struct SslFree {
    // Each overload hands its type to OpenSSL's matching free function, so one deleter serves all
    // three SslPtr types.
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
    void operator()(EVP_PKEY_CTX *p) const { EVP_PKEY_CTX_free(p); }
    void operator()(X509 *p) const { X509_free(p); }
};
template <class T>
using SslPtr = std::unique_ptr<T, SslFree>;

// Names joined to sslDir to form the key, certificate and configuration paths.
const char *const kKeyFile = "privatekey.txt";
const char *const kCertFile = "certificate.txt";
const char *const kConfigFile = "config.txt";

// The newest OpenSSL error of this thread as text (and the queue emptied).
StrBuf SslErrorText()
{
    StrBuf out;
    // The newest error is reported and the whole queue is then cleared, so a stale entry cannot
    // show up in a later step's message.
    unsigned long code = ERR_peek_last_error();
    if (code) {
        char buf[256];
        ERR_error_string_n(code, buf, sizeof(buf));
        out.Set(buf);
    } else {
        out.Set("no OpenSSL error");
    }
    ERR_clear_error();
    return out;
}

void TraceOk(const char *step)
{
    // Successes are traced at level 2 and up, failures at level 1 and up.
    if (p4debug.GetLevel(DT_SSL) >= 2) p4debug.printf("%s Successfully called.\n", step);
}

void TraceFail(const char *step, const StrPtr *why = nullptr)
{
    if (p4debug.GetLevel(DT_SSL) < 1) return;
    if (why)
        p4debug.printf("%s Failed: %s\n", step, why->Text());
    else
        p4debug.printf("%s Failed.\n", step);
}

// The failure of an OpenSSL step: its name and OpenSSL's text.
void SslStepFailed(Error *e, const char *step)
{
    // The OpenSSL text is taken, and the queue cleared, before it goes to both the trace and e.
    StrBuf why = SslErrorText();
    TraceFail(step, &why);
    e->Net(step, why);
}

// The failure of a generation step: its name and "failed".
void GenStepFailed(Error *e, const StrPtr &step)
{
    TraceFail(step.Text());
    // OpenSSL's own detail is dropped here. The error carries only the step name, "failed" and
    // SslCertGen.
    ERR_clear_error();
    e->Net(step.Text(), "failed");
    e->Set(MsgRpc::SslCertGen);
}

// stat follows symbolic links, so every check built on this one describes the link's target.
bool Stat(const StrPtr &path, struct stat &st) { return stat(path.Text(), &st) == 0; }

bool Exists(const StrPtr &path)
{
    struct stat st;
    return Stat(path, st);
}

// Reads a file of P4SSLDIR whole, as every settings file is read: only a
// regular file, never waiting on a FIFO or a device.  False when it could
// not be read: the reason is in `e`, which stays clear when nothing is
// there.
bool ReadSslDirFile(const StrPtr &path, StrBuf &text, Error *e)
{
    std::unique_ptr<FileSys> f(FileSys::Create(FST_BINARY));
    f->Set(path);
    // Any open result other than SETTINGS_OPEN fails. Errors from close go to a separate Error and
    // are ignored, so the result depends only on the open and the read.
    if (OpenSettingsFile(f.get(), e) != SETTINGS_OPEN) return false;
    f->ReadWhole(&text, e);
    Error ce;
    f->Close(&ce);
    return !e->Test();
}

// A PEM file's text as a memory stream for OpenSSL's readers.
struct MemBio {
    // BIO_new_mem_buf reads text in place, so the buffer must outlive the BIO. At the call sites
    // the temporary MemBio lives to the end of the full expression that reads from it.
    explicit MemBio(const StrBuf &text) : bio(BIO_new_mem_buf(text.Text(), (int)text.Length())) {}
    ~MemBio() { BIO_free(bio); }
    BIO *bio;
};

// A key or certificate file that could not be read: why, then which.
void CredentialFileUnread(Error *e)
{
    // When the read failed without setting e (nothing there), an ENOENT reason is supplied, so the
    // error always says why before which.
    if (!e->Test()) e->Net("fopen", strerror(ENOENT));
    e->Set(MsgRpc::SslBadKeyFile);
}

void Trim(StrBuf &s)
{
    const char *p = s.Text();
    // Leading spaces and tabs are stripped, and trailing CR and LF as well. " CN = h\r\n" split at
    // '=' trims to "CN" and "h".
    const char *q = p + s.Length();
    while (p < q && (*p == ' ' || *p == '\t')) ++p;
    while (q > p && (q[-1] == ' ' || q[-1] == '\t' || q[-1] == '\r' || q[-1] == '\n')) --q;
    StrBuf t;
    t.Set(p, (p4size_t)(q - p));
    s.Set(t);
}

// Opens path for writing, created with owner-only permission and never
// through an existing file or link, as a stdio stream.
FILE *CreatePrivate(const StrPtr &path)
{
    // O_EXCL fails when anything exists at path, and O_NOFOLLOW refuses a link there. The 0600
    // mode can only be narrowed by the umask.
    int fd = open(path.Text(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return nullptr;
    FILE *f = fdopen(fd, "w");
    // When fdopen fails, the descriptor is closed and the new empty file removed. errno is
    // restored so the caller's strerror reports fdopen's reason.
    if (!f) {
        int err = errno;
        close(fd);
        unlink(path.Text());
        errno = err;
    }
    return f;
}

int KeygenProgress(EVP_PKEY_CTX *ctx)
{
    // Returning 1 lets key generation go on. At level 2, each progress phase 0 to 3 prints its own
    // mark.
    if (p4debug.GetLevel(DT_SSL) < 2) return 1;
    static const char marks[] = ".+*\n";
    int p = EVP_PKEY_CTX_get_keygen_info(ctx, 0);
    if (p >= 0 && p <= 3) p4debug.printf("%c", marks[p]);
    return 1;
}

}  // namespace

// By default the certificate expires 730 units of 86400 seconds (730 days) after it starts, and
// starts now (0 days).
NetSslCredentials::NetSslCredentials(bool isTest)
    : privateKey(nullptr),
      certificate(nullptr),
      certC("US"),
      certST("CA"),
      certL("Alameda"),
      certO("Vorn Autogen Cert"),
      certEX(730),
      certSV(0),
      certUNITS(86400),
      ownKey(false),
      ownCert(false)
{
    // Test mode fixes the common name and the directory and reads neither the host name nor
    // P4SSLDIR.
    if (isTest) {
        certCN.Set("TestHost");
        sslDir.Set("/tmp/4kssldir");
        return;
    }
    HostEnv host;
    // An empty common name is kept when the host name cannot be read.
    if (!host.GetHost(certCN)) certCN.Clear();
    Enviro env;
    const char *dir = env.Get("P4SSLDIR");
    // An unset or empty P4SSLDIR leaves sslDir empty, which ValidateSslDir then rejects.
    if (dir && *dir) sslDir.Set(dir);
}

// The pointers start null and unowned, so the Forget calls inside Copy have nothing to free.
NetSslCredentials::NetSslCredentials(NetSslCredentials &rhs)
    : privateKey(nullptr),
      certificate(nullptr),
      certEX(0),
      certSV(0),
      certUNITS(0),
      ownKey(false),
      ownCert(false)
{
    Copy(rhs);
}

NetSslCredentials &NetSslCredentials::operator=(NetSslCredentials &rhs)
{
    if (this != &rhs) Copy(rhs);
    return *this;
}

NetSslCredentials::~NetSslCredentials()
{
    ForgetCertificate();
    ForgetKey();
}

// A copy holds references of its own, so it stays valid whichever object
// goes first.
void NetSslCredentials::Copy(const NetSslCredentials &rhs)
{
    ForgetCertificate();
    ForgetKey();
    // When taking a reference fails, the pointer stays null rather than being shared without
    // ownership.
    if (rhs.privateKey && EVP_PKEY_up_ref(rhs.privateKey)) {
        privateKey = rhs.privateKey;
        ownKey = true;
    }
    if (rhs.certificate && X509_up_ref(rhs.certificate)) {
        certificate = rhs.certificate;
        ownCert = true;
    }
    fingerprint.Set(rhs.fingerprint);
    certC.Set(rhs.certC);
    certCN.Set(rhs.certCN);
    certST.Set(rhs.certST);
    certL.Set(rhs.certL);
    certO.Set(rhs.certO);
    certEX = rhs.certEX;
    certSV = rhs.certSV;
    certUNITS = rhs.certUNITS;
    sslDir.Set(rhs.sslDir);
}

void NetSslCredentials::ForgetCertificate()
{
    // Only a pointer marked as owned is freed. The pointer and the flag are always reset together.
    if (certificate && ownCert) X509_free(certificate);
    certificate = nullptr;
    ownCert = false;
}

void NetSslCredentials::ForgetKey()
{
    if (privateKey && ownKey) EVP_PKEY_free(privateKey);
    privateKey = nullptr;
    ownKey = false;
}

void NetSslCredentials::SetSslDir(StrPtr *dir)
{
    // A null dir clears the directory, which makes the later directory checks fail.
    if (dir)
        sslDir.Set(*dir);
    else
        sslDir.Clear();
}

// ---- connecting side

void NetSslCredentials::SetCertificate(X509 *cert, Error *e)
{
    // The old certificate and fingerprint are dropped first, so any failure below leaves no
    // certificate at all.
    ForgetCertificate();
    fingerprint.Clear();
    if (!cert) {
        e->Set(MsgRpc::SslNoCredentials);
        return;
    }
    // The object takes its own reference, so the caller keeps and frees its own. When the dates or
    // the fingerprint fail, that reference is released again.
    if (!X509_up_ref(cert)) {
        e->Set(MsgRpc::SslNoCredentials);
        return;
    }
    certificate = cert;
    ownCert = true;

    ValidateCertDateRange(e);
    if (e->Test()) {
        ForgetCertificate();
        return;
    }
    GetFingerprintFromCert(e);
    if (e->Test()) {
        ForgetCertificate();
        fingerprint.Clear();
    }
}

void NetSslCredentials::ValidateCertDateRange(Error *e)
{
    const char *step = "NetSslCredentials::ValidateCertDateRange";
    if (!certificate) {
        e->Set(MsgRpc::SslNoCredentials);
        return;
    }
    // X509_cmp_current_time: -1 before now, 1 after now, 0 on error.
    int before = X509_cmp_current_time(X509_get0_notBefore(certificate));
    int after = X509_cmp_current_time(X509_get0_notAfter(certificate));
    ERR_clear_error();
    // A comparison error (0) counts as bad dates too. notBefore must be strictly in the past and
    // notAfter strictly in the future.
    if (before >= 0 || after <= 0) {
        TraceFail(step);
        e->Set(MsgRpc::SslCertBadDates);
        return;
    }
    TraceOk(step);
}

void NetSslCredentials::GetFingerprintFromCert(Error *e)
{
    const char *step = "NetSslCredentials::GetFingerprintFromCert";
    if (!certificate) {
        e->Set(MsgRpc::SslNoCredentials);
        return;
    }
    // The fingerprint covers the DER form of the public key info, not the whole certificate. The
    // first call only measures its length.
    X509_PUBKEY *spki = X509_get_X509_PUBKEY(certificate);
    int len = spki ? i2d_X509_PUBKEY(spki, nullptr) : 0;
    if (p4debug.GetLevel(DT_SSL) >= 2) p4debug.printf("pubkey len is: %d\n", len);
    // Key info over 20480 bytes, or none at all, is rejected before any memory is allocated.
    if (len < 1 || len > 20480) {
        TraceFail(step);
        ERR_clear_error();
        e->Net("GetFingerprintFromCert cert zero or too big", "failed");
        e->Set(MsgRpc::SslGetPubKey);
        return;
    }
    unsigned char *der = (unsigned char *)OPENSSL_malloc((size_t)len);
    if (!der) {
        SslStepFailed(e, "GetFingerprintFromCert BIO_new");
        e->Set(MsgRpc::SslGetPubKey);
        return;
    }
    // i2d advances p past what it wrote, so p == der + len confirms the second encoding had
    // exactly the measured length.
    unsigned char *p = der;
    int wrote = i2d_X509_PUBKEY(spki, &p);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdLen = 0;
    bool ok = wrote == len && p == der + len &&
              EVP_Digest(der, (size_t)len, md, &mdLen, EVP_sha1(), nullptr) == 1;
    OPENSSL_free(der);
    if (!ok) {
        TraceFail(step);
        ERR_clear_error();
        e->Net("GetFingerprintFromCert OVERRUN", "failed");
        e->Set(MsgRpc::SslGetPubKey);
        return;
    }
    if (p4debug.GetLevel(DT_SSL) >= 2) p4debug.printf("digest len is: %u\n", mdLen);

    // Each digest byte becomes two uppercase hex digits, with ':' between bytes. A 20-byte SHA-1
    // gives 59 characters, such as "0A:FF:...".
    static const char hex[] = "0123456789ABCDEF";
    fingerprint.Clear();
    for (unsigned int i = 0; i < mdLen; ++i) {
        char pair[3] = { hex[md[i] >> 4], hex[md[i] & 15], ':' };
        fingerprint.Append(pair, i + 1 < mdLen ? 3 : 2);
    }
    if (p4debug.GetLevel(DT_SSL) >= 2)
        p4debug.printf("GetFingerprintFromCert Fingerprint is: %s\n", fingerprint.Text());
    TraceOk(step);
}

// ---- accepting side

void NetSslCredentials::GetCredentialFilepaths(PathSys *keyFile, PathSys *certFile, Error *e)
{
    // The paths depend only on sslDir. e is not used.
    StrRef key(kKeyFile), cert(kCertFile);
    keyFile->SetLocal(sslDir, key);
    certFile->SetLocal(sslDir, cert);
    (void)e;
}

void NetSslCredentials::ValidateSslDir(Error *e)
{
    struct stat st;
    // The directory must exist, be a directory (after following links), and have mode exactly 0700
    // or 0500. Masking with 07777 makes set-id and sticky bits fail too, so 0750 or 01700 gives
    // SslBadFsSecurity.
    if (!sslDir.Length() || !Stat(sslDir, st) || !S_ISDIR(st.st_mode)) {
        TraceFail("NetSslCredentials::ValidateSslDir");
        e->Set(MsgRpc::SslBadDir);
        return;
    }
    mode_t perm = st.st_mode & 07777;
    if (perm != 0700 && perm != 0500) {
        TraceFail("NetSslCredentials::ValidateSslDir");
        e->Set(MsgRpc::SslBadFsSecurity);
        return;
    }
    CompareDirUid(e);
    if (!e->Test()) TraceOk("NetSslCredentials::ValidateSslDir");
}

void NetSslCredentials::CompareDirUid(Error *e)
{
    struct stat st;
    // A failed stat is reported as a bad owner too.
    if (!Stat(sslDir, st) || st.st_uid != geteuid()) e->Set(MsgRpc::SslCredsBadOwner);
}

void NetSslCredentials::CompareFileUids(Error *e)
{
    PathSys *keyFile = PathSys::Create();
    PathSys *certFile = PathSys::Create();
    GetCredentialFilepaths(keyFile, certFile, e);
    struct stat k, c, d;
    uid_t me = geteuid();
    // The key file, the certificate file and the directory must all belong to the effective uid.
    // Any stat failure also counts as a bad owner.
    if (!Stat(*keyFile, k) || !Stat(*certFile, c) || !Stat(sslDir, d) || k.st_uid != me ||
        c.st_uid != me || d.st_uid != me)
        e->Set(MsgRpc::SslCredsBadOwner);
    delete keyFile;
    delete certFile;
}

void NetSslCredentials::ValidateCredentialFiles(Error *e)
{
    PathSys *keyFile = PathSys::Create();
    PathSys *certFile = PathSys::Create();
    GetCredentialFilepaths(keyFile, certFile, e);
    struct stat k, c;
    // Both files must be regular files (links are followed). Ownership is checked before mode, and
    // each mode must be exactly 0600 or 0400.
    if (!Stat(*keyFile, k) || !Stat(*certFile, c) || !S_ISREG(k.st_mode) || !S_ISREG(c.st_mode)) {
        e->Set(MsgRpc::SslBadKeyFile);
    } else {
        CompareFileUids(e);
        if (!e->Test()) {
            mode_t kp = k.st_mode & 07777, cp = c.st_mode & 07777;
            if ((kp != 0600 && kp != 0400) || (cp != 0600 && cp != 0400))
                e->Set(MsgRpc::SslBadFsSecurity);
        }
    }
    if (e->Test())
        TraceFail("NetSslCredentials::ValidateCredentialFiles");
    else
        TraceOk("NetSslCredentials::ValidateCredentialFiles");
    delete keyFile;
    delete certFile;
}

void NetSslCredentials::ReadCredentials(Error *e)
{
    // Directory and file checks run before anything is read, so files with loose permissions are
    // never parsed.
    ValidateSslDir(e);
    if (e->Test()) return;
    ValidateCredentialFiles(e);
    if (e->Test()) return;

    std::unique_ptr<PathSys> keyFile(PathSys::Create());
    std::unique_ptr<PathSys> certFile(PathSys::Create());
    GetCredentialFilepaths(keyFile.get(), certFile.get(), e);

    StrBuf text;
    if (!ReadSslDirFile(*keyFile, text, e)) {
        CredentialFileUnread(e);
        return;
    }
    SslPtr<EVP_PKEY> key(PEM_read_bio_PrivateKey(MemBio(text).bio, nullptr, nullptr, (void *)""));
    if (!key) {
        SslStepFailed(e, "NetSslCredentials::ReadCredentials PEM_read_PrivateKey");
        e->Set(MsgRpc::SslBadKeyFile);
        return;
    }
    // Only RSA keys are accepted. A key of another type is freed by its SslPtr on return.
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
        e->Set(MsgRpc::SslKeyNotRSA);
        return;
    }
    if (!ReadSslDirFile(*certFile, text, e)) {
        CredentialFileUnread(e);
        return;
    }
    SslPtr<X509> cert(PEM_read_bio_X509(MemBio(text).bio, nullptr, nullptr, (void *)""));
    if (!cert) {
        SslStepFailed(e, "NetSslCredentials::ReadCredentials PEM_read_X509");
        e->Set(MsgRpc::SslBadKeyFile);
        return;
    }

    // The old credentials go, whatever the new certificate's dates say.
    ForgetCertificate();
    ForgetKey();
    // The certificate is installed before the date check because ValidateCertDateRange reads the
    // member. The key waits until the dates pass, so a date failure leaves neither.
    certificate = cert.release();
    ownCert = true;
    ValidateCertDateRange(e);
    if (e->Test()) {
        ForgetCertificate();
        return;
    }
    privateKey = key.release();
    ownKey = true;
    // A fingerprint failure leaves key and certificate set but the fingerprint empty, which
    // HaveCredentials then reports.
    GetFingerprintFromCert(e);
    if (!e->Test()) TraceOk("NetSslCredentials::ReadCredentials");
}

void NetSslCredentials::GenerateCredentials(Error *e)
{
    ValidateSslDir(e);
    if (e->Test()) return;

    PathSys *keyFile = PathSys::Create();
    PathSys *certFile = PathSys::Create();
    GetCredentialFilepaths(keyFile, certFile, e);
    // Generation never replaces either existing file. Configuration, generation and writing then
    // run in that order, and each stops the chain on error.
    if (Exists(*keyFile) || Exists(*certFile)) {
        e->Set(MsgRpc::SslDirHasCreds);
    } else {
        ParseConfig(e);
        if (!e->Test()) MakeSslCredentials(e);
        if (!e->Test()) WriteCredentials(keyFile, certFile, e);
        if (!e->Test()) TraceOk("NetSslCredentials::GenerateCredentials");
    }
    delete keyFile;
    delete certFile;
}

void NetSslCredentials::ParseConfig(Error *e)
{
    std::unique_ptr<PathSys> cfg(PathSys::Create());
    StrRef name(kConfigFile);
    cfg->SetLocal(sslDir, name);
    StrBuf text;
    Error re;
    // Any read failure, including a missing file, is treated as no configuration. Its error goes
    // to re and never reaches e.
    if (!ReadSslDirFile(*cfg, text, &re)) {
        // Unreadable (or not a regular file, which the error log names)
        // counts as absent: the defaults hold.
        if (p4debug.GetLevel(DT_SSL) >= 2)
            p4debug.printf(
                "NetSslCredentials::ParseConfig - config.txt file not found in P4SSLDIR.\n");
        return;
    }

    const char *end = text.Text() + text.Length();
    for (const char *line = text.Text(), *next; line < end; line = next) {
        // Lines are "key=value", with n counting the newline, which Trim later removes. A line
        // without '=' is skipped. A key starting with '#' makes the line a comment.
        const char *nl = (const char *)memchr(line, '\n', end - line);
        next = nl ? nl + 1 : end;
        size_t n = (size_t)(next - line);
        const char *eq = (const char *)memchr(line, '=', n);
        if (!eq) continue;
        StrBuf key, value;
        key.Set(line, (p4size_t)(eq - line));
        value.Set(eq + 1, (p4size_t)(line + n - eq - 1));
        Trim(key);
        Trim(value);
        if (key.Length() && key[0] == '#') continue;
        if (p4debug.GetLevel(DT_SSL) >= 2)
            p4debug.printf("NetSslCredentials::ParseConfig name=%s, value=%s\n", key.Text(),
                value.Text());

        if (key == "C")
            certC.Set(value);
        else if (key == "CN")
            certCN.Set(value);
        else if (key == "ST")
            certST.Set(value);
        else if (key == "L")
            certL.Set(value);
        else if (key == "O")
            certO.Set(value);
        else if (key == "EX") {
            certEX = value.Atoi();
            // A value below 1 (0 when it is not a number) stops parsing with SslCfgExpire. Fields
            // set by earlier lines keep their new values.
            if (certEX < 1) {
                e->Set(MsgRpc::SslCfgExpire) << value;
                break;
            }
        } else if (key == "SV")
            certSV = value.Atoi();
        else if (key == "UNITS") {
            // UNITS gives the seconds per EX unit. Any other word stops parsing with SslCfgUnits.
            if (value == "secs")
                certUNITS = 1;
            else if (value == "mins")
                certUNITS = 60;
            else if (value == "hours")
                certUNITS = 3600;
            else if (value == "days")
                certUNITS = 86400;
            else {
                e->Set(MsgRpc::SslCfgUnits);
                break;
            }
        } else if (p4debug.GetLevel(DT_SSL) >= 1) {
            p4debug.printf("Certificate configuration file option \"%s\" unknown.\n", key.Text());
        }
    }
    if (e->Test()) return;

    // certEX times certUNITS, in seconds, must fit in an int. The default 730 × 86400 = 63,072,000
    // fits. EX=30000 with days fails, since INT_MAX / 86400 = 24855.
    if (INT_MAX / certUNITS < certEX) e->Set(MsgRpc::SslCfgExpire) << certEX;
}

void NetSslCredentials::MakeSslCredentials(Error *e)
{
    // Existing credentials are kept and nothing is regenerated.
    if (privateKey && certificate) return;

    // Each step names itself in `step` before it runs: a failure reports
    // the step that failed.
    StrBuf step;
    SslPtr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    SslPtr<EVP_PKEY> key;
    SslPtr<X509> cert;

    struct Entry {
        const char *field;
        const StrBuf *value;
    } entries[] = { { "C", &certC }, { "ST", &certST }, { "L", &certL }, { "O", &certO },
        { "CN", &certCN } };

    step.Set("EVP_PKEY_new");
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0) {
        GenStepFailed(e, step);
        return;
    }
    step.Set("RSA_generate_key");
    EVP_PKEY_CTX_set_cb(ctx.get(), KeygenProgress);
    EVP_PKEY *made = nullptr;
    // A 2048-bit RSA key. made is handed to key even on failure, so a partly made key is freed.
    const bool generated = EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), 2048) > 0 &&
                           EVP_PKEY_keygen(ctx.get(), &made) > 0;
    key.reset(made);
    if (!generated) {
        GenStepFailed(e, step);
        return;
    }
    step.Set("X509_new");
    cert.reset(X509_new());
    if (!cert) {
        GenStepFailed(e, step);
        return;
    }

    step.Set("EVP_PKEY_assign_RSA");
    X509 *c = cert.get();
    // Version value 2 is X.509 v3, and the serial is 1. notBefore is now plus certSV days,
    // whatever UNITS says. notAfter is now plus certEX × certUNITS seconds.
    if (!X509_set_version(c, 2) || !ASN1_INTEGER_set(X509_get_serialNumber(c), 1) ||
        !X509_gmtime_adj(X509_getm_notBefore(c), (long)certSV * 86400) ||
        !X509_gmtime_adj(X509_getm_notAfter(c), (long)certEX * certUNITS) ||
        !X509_set_pubkey(c, key.get())) {
        GenStepFailed(e, step);
        return;
    }

    X509_NAME *name = X509_get_subject_name(c);
    // Subject entries are added in the order C, ST, L, O, CN. A length of -1 lets OpenSSL measure
    // each value.
    for (const Entry &en : entries) {
        step.Set("X509_NAME_add_entry_by_txt for \"");
        step << en.field << (strcmp(en.field, "CN") ? "\"" : "\": ");
        if (!strcmp(en.field, "CN") && p4debug.GetLevel(DT_SSL) >= 2)
            p4debug.printf("Setting CN to Hostname: %s\n", en.value->Text());
        if (!X509_NAME_add_entry_by_txt(name, en.field, MBSTRING_ASC,
                (const unsigned char *)en.value->Text(), -1, -1, 0)) {
            GenStepFailed(e, step);
            return;
        }
    }
    // Self-signed, with SHA-256: current libraries refuse SHA-1
    // signatures on certificates.
    step.Set("EVP_PKEY_new");
    // The issuer is set to the subject's own name, and the certificate is signed with its own key.
    if (!X509_set_issuer_name(c, name) || !X509_sign(c, key.get(), EVP_sha256())) {
        GenStepFailed(e, step);
        return;
    }

    // The new pair replaces the old only after every step has succeeded. Until then a failure
    // leaves the earlier credentials in place.
    ctx.reset();
    ForgetCertificate();
    ForgetKey();
    privateKey = key.release();
    certificate = cert.release();
    ownKey = ownCert = true;
    GetFingerprintFromCert(e);
    TraceOk("NetSslCredentials::MakeSslCredentials");
}

void NetSslCredentials::WriteCredentials(PathSys *keyFile, PathSys *certFile, Error *e)
{
    FILE *f = CreatePrivate(*keyFile);
    if (!f) {
        e->Net("fopen", strerror(errno));
        e->Set(MsgRpc::SslCertGen);
        return;
    }
    // The key is written unencrypted (no cipher). fclose's result is folded in, so a failed flush
    // also counts as a failed write, and the partial file is removed.
    bool ok = PEM_write_PrivateKey(f, privateKey, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    ok = (fclose(f) == 0) && ok;
    if (!ok) {
        unlink(keyFile->Text());
        GenStepFailed(e, StrRef("PEM_write_PrivateKey"));
        return;
    }

    f = CreatePrivate(*certFile);
    if (!f) {
        e->Net("fopen", strerror(errno));
        e->Set(MsgRpc::SslCertGen);
        return;
    }
    ok = PEM_write_X509(f, certificate) == 1;
    ok = (fclose(f) == 0) && ok;
    if (!ok) {
        unlink(certFile->Text());
        GenStepFailed(e, StrRef("PEM_write_X509"));
        return;
    }
    TraceOk("NetSslCredentials::WriteCredentials");
}

void NetSslCredentials::HaveCredentials(Error *e)
{
    // A key, a certificate and a fingerprint must all be present.
    if (!privateKey || !certificate || !fingerprint.Length()) e->Set(MsgRpc::SslNoCredentials);
}

void NetSslCredentials::GetExpiration(StrBuf &buf)
{
    buf.Clear();
    if (!certificate) return;
    BIO *mem = BIO_new(BIO_s_mem());
    if (!mem) return;
    // Memory BIO data is not NUL-terminated, so the reported length bounds the copy. buf stays
    // empty when there is no certificate or the print fails.
    if (ASN1_TIME_print(mem, X509_get0_notAfter(certificate)) == 1) {
        char *p = nullptr;
        long n = BIO_get_mem_data(mem, &p);
        if (n > 0 && p) buf.Set(p, (p4size_t)n);
    } else {
        ERR_clear_error();
    }
    BIO_free(mem);
}

// ---- utility entries

void RpcUtility::Generate(RpcUtilityType type, Error *e)
{
    // Credentials come from P4SSLDIR, not test mode. Any other type does nothing.
    NetSslCredentials cred(false);
    if (type == Generate_Credentials) {
        cred.GenerateCredentials(e);
    } else if (type == Generate_Fingerprint) {
        cred.ReadCredentials(e);
        // The fingerprint is printed only when reading and every check succeeded.
        if (!e->Test()) fprintf(stderr, "Fingerprint: %s\n", cred.GetFingerprint()->Text());
    }
}
