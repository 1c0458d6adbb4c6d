// TLS credentials, transport and endpoint against real peers: keys and
// certificates made by the openssl tool, `openssl s_server` and
// `s_client`, Python TLS peers (one that speaks only TLS 1.0), a silent
// listener and plain-text services on a TLS port.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "p4/msgs/msgrpc.h"
#include "p4/net/netbuffer.h"
#include "p4/net/netendpoint.h"
#include "p4/net/netsslcredentials.h"
#include "p4/net/netsslendpoint.h"
#include "p4/net/netssltransport.h"
#include "p4/support/error.h"
#include "peer_util.h"
#include "testsupport/fifo.h"
#include "testsupport/tempdir.h"
#include "testsupport/tlsfiles.h"

namespace {

using nettest::NowMs;
using nettest::PyPeer;
using nettest::Text;
using nettest::TunableGuard;
using testsupport::TempDir;

// Runs the TLS credentials, transport and endpoint against real files and peers. Certificates come
// from the openssl tool or from MakeDatedCert with chosen validity dates, SslDir lays them out as
// a credentials directory with set modes, and SServer or Python peers play the far side. Client
// tests use ConnectTo, whose transport has not yet run its handshake, then drive DoHandshake,
// Receive, Send and SendOrReceive against each peer behaviour. Wait bounds come from tunables held
// by TunableGuard or from SetDefaultMaxWait, reset to 0 at scope end, and timing and CPU checks
// show that waits end and do not spin.
std::string S(const StrPtr& s) { return std::string(s.Text(), s.Length()); }

// Returns null when the file cannot be opened or holds no PEM certificate; the caller owns the
// result and frees it.
X509* ReadCert(const std::string& path)
{
    FILE* f = fopen(path.c_str(), "r");
    if (!f) return nullptr;
    X509* c = PEM_read_X509(f, nullptr, nullptr, nullptr);
    fclose(f);
    return c;
}

// A certificate for a fresh P-256 (or RSA) key, valid from now + fromSecs
// to now + toSecs, written as <base>.pem and <base>.key.
void MakeDatedCert(const TempDir& dir, const std::string& base, long fromSecs, long toSecs, bool rsa = false)
{
    // The certificate is self-signed: the issuer copies the subject and the same key signs it with
    // SHA-256.
    EVP_PKEY* key = rsa ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256");
    X509* c = X509_new();
    // The version field is zero-based, so 2 means X.509 version 3.
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), 7);
    // Offsets are seconds from now, so negative values date into the past.
    X509_gmtime_adj(X509_getm_notBefore(c), fromSecs);
    X509_gmtime_adj(X509_getm_notAfter(c), toSecs);
    X509_set_pubkey(c, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(c), "CN", MBSTRING_ASC, (const unsigned char*)"dated",
                               -1, -1, 0);
    X509_set_issuer_name(c, X509_get_subject_name(c));
    X509_sign(c, key, EVP_sha256());
    FILE* f = fopen((dir / (base + ".pem")).c_str(), "w");
    PEM_write_X509(f, c);
    fclose(f);
    f = fopen((dir / (base + ".key")).c_str(), "w");
    PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    fclose(f);
    X509_free(c);
    EVP_PKEY_free(key);
}

// `openssl s_server` serving one connection on a free loopback port.
// What it receives ends up in Output().
class SServer {
  public:
    SServer(const std::string& cert, const std::string& key, const std::vector<std::string>& extra = {})
    {
        int in[2];
        // Without the pipe no child starts and Port stays -1, which the tests assert against.
        if (pipe(in) < 0) return;
        std::vector<std::string> args = {"openssl", "s_server", "-accept", "127.0.0.1:0", "-naccept", "1",
                                         "-cert", cert, "-key", key};
        args.insert(args.end(), extra.begin(), extra.end());
        pid = fork();
        if (pid == 0) {
            // Its input stays open (a closed input ends the session).
            dup2(in[0], 0);
            // Output and errors share one file that the parent reads to find the port and what the
            // server received.
            int out = open(out_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            dup2(out, 2);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            // _exit with 127 if openssl cannot be run, so the child skips the parent's exit
            // handlers.
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        input = in[1];
        long long end = NowMs() + 10000;
        while (NowMs() < end) {
            std::string o = Output();
            size_t p = o.find("ACCEPT 127.0.0.1:");
            if (p != std::string::npos && o.find('\n', p) != std::string::npos) {
                port = std::stoi(o.substr(p + 17));
                break;
            }
            usleep(20000);
        }
    }
    // Closes the server's input, asks it to stop, and kills it if it has not exited within three
    // seconds.
    ~SServer()
    {
        if (input >= 0) close(input);
        if (pid > 0) {
            kill(pid, SIGTERM);
            if (!testsupport::WaitChild(pid, 3000)) {
                kill(pid, SIGKILL);
                testsupport::WaitChild(pid, 3000);
            }
        }
    }
    int Port() const { return port; }
    std::string Output() const { return TempDir::Read(out_path()); }
    // Waits until the output holds text.
    bool WaitFor(const std::string& text) const
    {
        for (long long end = NowMs() + 5000; NowMs() < end; usleep(20000))
            if (Output().find(text) != std::string::npos) return true;
        return false;
    }

  private:
    std::string out_path() const { return dir / "out.txt"; }
    TempDir dir;
    pid_t pid = -1;
    // Write end of the server's input, kept open for the server's lifetime; port stays -1 until
    // the ACCEPT line appears.
    int input = -1;
    int port = -1;
};

// Connects a TLS transport to the port; the handshake is still to run.
std::unique_ptr<NetSslTransport> ConnectTo(const std::string& port, Error& e)
{
    // The endpoint is destroyed on return while the transport lives on. The result is null when
    // Connect fails or the transport is not a TLS one.
    std::unique_ptr<NetEndPoint> ep(NetEndPoint::Create(port.c_str(), &e));
    NetTransport* t = ep->Connect(&e);
    return std::unique_ptr<NetSslTransport>(dynamic_cast<NetSslTransport*>(t));
}

// ---- credentials

TEST(NetSslCredentials, FingerprintIsTheToolsAndFollowsTheKey)
{
    TempDir d;
    ASSERT_TRUE(testsupport::MakeCertificate(d, "a"));
    ASSERT_TRUE(testsupport::MakeCertificate(d, "b", d / "a.key"));  // same key, new certificate
    ASSERT_TRUE(testsupport::MakeCertificate(d, "c"));

    std::string fp[3];
    const char* names[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) {
        X509* cert = ReadCert(d / (std::string(names[i]) + ".pem"));
        ASSERT_NE(cert, nullptr);
        NetSslCredentials cred;
        Error e;
        cred.SetCertificate(cert, &e);
        X509_free(cert);
        ASSERT_FALSE(e.Test()) << Text(e);
        fp[i] = S(*cred.GetFingerprint());
        EXPECT_EQ(fp[i], testsupport::OpensslFingerprint(d / (std::string(names[i]) + ".pem")));
        // 59 characters is twenty bytes written as hex pairs joined by colons.
        EXPECT_EQ(fp[i].size(), 59u);
    }
    // a and b share a key, so their equal fingerprints show the fingerprint follows the key; c's
    // fresh key gives a different one.
    EXPECT_EQ(fp[0], fp[1]);
    EXPECT_NE(fp[0], fp[2]);
}

TEST(NetSslCredentials, CertificateDatesDecide)
{
    TempDir d;
    struct {
        const char* name;
        long from, to;
        bool ok;
    } cases[] = {{"current", -3600, 3600, true}, {"expired", -7200, -3600, false}, {"future", 3600, 7200, false}};
    // Validity from an hour ago to an hour ahead is accepted. Ranges wholly in the past or the
    // future fail and leave neither a fingerprint nor a certificate.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeDatedCert(d, c.name, c.from, c.to);
        X509* cert = ReadCert(d / (std::string(c.name) + ".pem"));
        NetSslCredentials cred;
        Error e;
        cred.SetCertificate(cert, &e);
        X509_free(cert);
        if (c.ok) {
            EXPECT_FALSE(e.Test()) << Text(e);
            EXPECT_EQ(S(*cred.GetFingerprint()), testsupport::OpensslFingerprint(d / (std::string(c.name) + ".pem")));
        } else {
            EXPECT_EQ(Text(e), "Certificate date range invalid.");
            EXPECT_EQ(cred.GetFingerprint()->Length(), 0u);
            EXPECT_EQ(cred.GetCertificate(), nullptr);
        }
    }
    NetSslCredentials none;
    Error e;
    // A null certificate is its own error.
    none.SetCertificate(nullptr, &e);
    EXPECT_EQ(Text(e), "SSL credentials do not exist.");
}

// The credentials hold their own reference: the caller's certificate and
// the original object may go first.
TEST(NetSslCredentials, CertificateLivesAsLongAsTheCredentials)
{
    TempDir d;
    ASSERT_TRUE(testsupport::MakeCertificate(d, "a"));
    std::unique_ptr<NetSslCredentials> copy;
    {
        NetSslCredentials cred;
        X509* cert = ReadCert(d / "a.pem");
        Error e;
        cred.SetCertificate(cert, &e);
        X509_free(cert);
        copy.reset(new NetSslCredentials(cred));
    }
    ASSERT_NE(copy->GetCertificate(), nullptr);
    Error e;
    // Recomputes the fingerprint from the copy's certificate after the original object and the
    // caller's reference are gone.
    copy->GetFingerprintFromCert(&e);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(S(*copy->GetFingerprint()), testsupport::OpensslFingerprint(d / "a.pem"));
    StrBuf when;
    // Expiration text is expected to be in GMT.
    copy->GetExpiration(when);
    EXPECT_NE(S(when).find("GMT"), std::string::npos) << S(when);
}

// A credentials directory laid out as asked: its mode, and key and
// certificate files (copied from src) with their mode, when given.
std::string SslDir(const TempDir& d, const std::string& name, mode_t dirMode, const std::string& src = "",
                   mode_t fileMode = 0600)
{
    std::string dir = d / name;
    // The directory is made 0700 first so the files can be written; the requested mode is applied
    // last, so even 0500 directories get their files.
    mkdir(dir.c_str(), 0700);
    if (!src.empty()) {
        // src is a file base: src.key becomes privatekey.txt and src.pem becomes certificate.txt,
        // each given fileMode.
        for (auto& f : {std::pair<std::string, std::string>{src + ".key", "privatekey.txt"},
                        {src + ".pem", "certificate.txt"}}) {
            std::string to = dir + "/" + f.second;
            d.Write(name + "/" + f.second, TempDir::Read(f.first));
            chmod(to.c_str(), fileMode);
        }
    }
    chmod(dir.c_str(), dirMode);
    return dir;
}

TEST(NetSslCredentials, ServerFilesMustBeOwnerOnly)
{
    TempDir d;
    ASSERT_TRUE(testsupport::MakeCertificate(d, "rsa"));
    MakeDatedCert(d, "ec", -60, 3600);
    MakeDatedCert(d, "old", -7200, -3600, true);
    // Each junk pair puts a good file beside an unreadable one, so only one read step fails.
    d.Write("junkkey.key", "not a key\n");
    d.Write("junkkey.pem", TempDir::Read(d / "rsa.pem"));
    d.Write("junkcert.key", TempDir::Read(d / "rsa.key"));
    d.Write("junkcert.pem", "not a certificate\n");
    struct {
        std::string dir;
        const char* text;
    } cases[] = {
        {"", "P4SSLDIR not defined or does not reference a valid directory."},
        {d / "missing", "P4SSLDIR not defined or does not reference a valid directory."},
        {SslDir(d, "open", 0755, d / "rsa"), "P4SSLDIR directory or key and certificate files not secure."},
        {SslDir(d, "empty", 0700), "Either privatekey.txt or certificate.txt files do not exist."},
        {SslDir(d, "readable", 0700, d / "rsa", 0644), "P4SSLDIR directory or key and certificate files not secure."},
        {SslDir(d, "ec", 0500, d / "ec", 0400), "Fail load key, not of type RSA."},
        {SslDir(d, "old", 0700, d / "old"), "Certificate date range invalid."},
        // Unreadable files: the message, then the failed step with OpenSSL's text.
        {SslDir(d, "junkkey", 0700, d / "junkkey"),
         "Either privatekey.txt or certificate.txt files do not exist.\n"
         "NetSslCredentials::ReadCredentials PEM_read_PrivateKey: "},
        {SslDir(d, "junkcert", 0700, d / "junkcert"),
         "Either privatekey.txt or certificate.txt files do not exist.\n"
         "NetSslCredentials::ReadCredentials PEM_read_X509: "},
        {SslDir(d, "good", 0700, d / "rsa"), ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.dir);
        // Owner-only modes pass the security check even when read-only, as with the ec case's 0500
        // directory and 0400 files; that EC key then fails as not RSA.
        NetSslCredentials cred;
        StrBuf dir(c.dir.c_str());
        cred.SetSslDir(&dir);
        Error e;
        cred.ReadCredentials(&e);
        std::string text = Text(e);
        const size_t n = strlen(c.text);
        // An expected text ending in a space is only a prefix, because OpenSSL's own reason
        // follows it.
        if (n && c.text[n - 1] == ' ')  // a prefix
            EXPECT_EQ(text.substr(0, n), c.text);
        else
            EXPECT_EQ(text, c.text);
        // HaveCredentials must fail exactly when reading failed, and the good directory must yield
        // its certificate's fingerprint.
        Error have;
        cred.HaveCredentials(&have);
        EXPECT_EQ(have.Test() != 0, *c.text != 0);
        if (!*c.text) {
            EXPECT_EQ(S(*cred.GetFingerprint()), testsupport::OpensslFingerprint(d / "rsa.pem"));
        }
    }
}

TEST(NetSslCredentials, GeneratedCredentialsAreOwnerOnlyAndSignedWithSha256)
{
    TempDir d;
    std::string dir = SslDir(d, "ssl", 0700);
    // The config mixes a comment, a CRLF line, spaces around a key and a junk line. The subject
    // checked below shows C and CN taken from it while the other fields keep their defaults.
    d.Write("ssl/config.txt", "# CN=ignored\r\n C = NZ \nCN=gen-host\nnonsense line\nEX=2\nUNITS=hours\n");
    StrBuf sdir(dir.c_str());
    NetSslCredentials gen;
    gen.SetSslDir(&sdir);
    Error e;
    gen.GenerateCredentials(&e);
    ASSERT_FALSE(e.Test()) << Text(e);

    for (const char* f : {"privatekey.txt", "certificate.txt"}) {
        struct stat st;
        ASSERT_EQ(stat((dir + "/" + f).c_str(), &st), 0);
        // Masking with 07777 keeps file-type bits out of the comparison.
        EXPECT_EQ(st.st_mode & 07777, 0600u) << f;
    }
    std::string text = testsupport::Shell("openssl x509 -in '" + dir + "/certificate.txt' -noout -text");
    EXPECT_NE(text.find("sha256WithRSAEncryption"), std::string::npos);
    EXPECT_NE(text.find("C = NZ, ST = CA, L = Alameda, O = Vorn Autogen Cert, CN = gen-host"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Public-Key: (2048 bit)"), std::string::npos);

    // A fresh object reading the generated files must find the same fingerprint the generator
    // computed.
    NetSslCredentials read;
    read.SetSslDir(&sdir);
    read.ReadCredentials(&e);
    ASSERT_FALSE(e.Test()) << Text(e);
    EXPECT_EQ(S(*read.GetFingerprint()), S(*gen.GetFingerprint()));
    EXPECT_EQ(S(*read.GetFingerprint()), testsupport::OpensslFingerprint(dir + "/certificate.txt"));

    // A second generation refuses to replace what is there.
    std::string before = TempDir::Read(dir + "/certificate.txt");
    NetSslCredentials again;
    again.SetSslDir(&sdir);
    Error e2;
    again.GenerateCredentials(&e2);
    EXPECT_EQ(Text(e2), "P4SSLDIR contains credentials, please remove key and certificate files.");
    EXPECT_EQ(TempDir::Read(dir + "/certificate.txt"), before);
}

TEST(NetSslCredentials, BadConfigurationGeneratesNothing)
{
    struct {
        const char* config;
        const char* text;
    } cases[] = {
        {"EX=25000\n", "Certificate config.txt: invalid EX value \"25000\", must be number > 0 and <= 24855 days."},
        {"EX=0\n", "Certificate config.txt: invalid EX value \"0\", must be number > 0 and <= 24855 days."},
        {"UNITS=weeks\n", "Certificate config.txt: invalid UNITS value, must be either secs, mins, hours, or days."},
    };
    // EX must lie between 1 and 24855 days, and UNITS must be one of the four named units. Each
    // bad value stops generation, so the key file reads as empty.
    for (auto& c : cases) {
        SCOPED_TRACE(c.config);
        TempDir d;
        std::string dir = SslDir(d, "ssl", 0700);
        d.Write("ssl/config.txt", c.config);
        StrBuf sdir(dir.c_str());
        NetSslCredentials gen;
        gen.SetSslDir(&sdir);
        Error e;
        gen.GenerateCredentials(&e);
        EXPECT_EQ(Text(e), c.text);
        EXPECT_EQ(TempDir::Read(dir + "/privatekey.txt"), "");
    }
}

// A configuration file that is a FIFO is never waited on: it counts as
// absent (the error log names it) and the defaults make the credentials.
TEST(NetSslCredentials, ConfigurationThatIsNotAFileIsNeverWaitedOn)
{
    TempDir d;
    std::string dir = SslDir(d, "ssl", 0700);
    // The watchdog fires if opening the FIFO blocks, since no writer ever opens it.
    testsupport::FifoWatchdog fifo(dir + "/config.txt");
    ASSERT_TRUE(fifo.Made());
    StrBuf sdir(dir.c_str());
    NetSslCredentials gen;
    gen.SetSslDir(&sdir);
    Error e;
    // Stderr is captured so the exact warning line can be checked.
    testing::internal::CaptureStderr();
    gen.GenerateCredentials(&e);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(fifo.Fired()) << "the configuration's open waited on the FIFO";
    ASSERT_FALSE(e.Test()) << Text(e);
    EXPECT_EQ(log, dir + "/config.txt is a FIFO, not a regular file; it is left unread.\n");
    // A subject made from the defaults shows the credentials were generated without the
    // configuration.
    std::string text = testsupport::Shell("openssl x509 -in '" + dir + "/certificate.txt' -noout -subject");
    EXPECT_NE(text.find("O = Vorn Autogen Cert"), std::string::npos) << text;
}

TEST(NetSslTransport, VersionTextReadsBothNumberings)
{
    struct {
        unsigned long v;
        const char* text;
    } cases[] = {{0x30000130UL, "3.0.19"}, {0x30200010UL, "3.2.1"}, {0x1010117fUL, "1.1.1"}, {0x1000105fUL, "1.0.1"}};
    // 3.x values carry major, minor and patch in separate fields (0x30000130 reads 3.0.19). 1.x
    // values yield only three numbers, with the trailing patch-letter and status parts dropped
    // (0x1010117f reads 1.1.1).
    for (auto& c : cases) {
        StrBuf out;
        NetSslTransport::GetVersionString(out, c.v);
        EXPECT_EQ(S(out), c.text);
    }
}

// ---- transport

TEST(NetSslTransport, KeyIsKnownAfterTheHandshakeBeforeAnythingIsSent)
{
    TempDir d;
    ASSERT_TRUE(testsupport::MakeCertificate(d, "srv"));
    SServer server(d / "srv.pem", d / "srv.key");
    ASSERT_GT(server.Port(), 0);
    std::string port = "ssl:127.0.0.1:" + std::to_string(server.Port());

    Error e;
    // Before the handshake the encryption type already reads "encrypted", but no peer fingerprint
    // is known yet.
    auto t = ConnectTo(port, e);
    ASSERT_TRUE(t) << Text(e);
    ASSERT_FALSE(e.Test()) << Text(e);
    StrBuf fp, enc;
    t->GetPeerFingerprint(fp);
    t->GetEncryptionType(enc);
    EXPECT_EQ(fp.Length(), 0u);
    EXPECT_EQ(S(enc), "encrypted");

    // After DoHandshake the server's fingerprint matches the tool's for its certificate, and a
    // second call adds no error.
    t->DoHandshake(&e);
    ASSERT_FALSE(e.Test()) << Text(e);
    t->GetPeerFingerprint(fp);
    EXPECT_EQ(S(fp), testsupport::OpensslFingerprint(d / "srv.pem"));
    t->DoHandshake(&e);  // once only
    EXPECT_FALSE(e.Test());
    EXPECT_TRUE(server.WaitFor("CIPHER is"));
    // The server has negotiated a cipher but received no data yet, so the key was known before
    // anything was sent.
    EXPECT_EQ(server.Output().find("over tls"), std::string::npos);

    t->Send("hello over tls\n", 15, &e);
    EXPECT_FALSE(e.Test()) << Text(e);
    EXPECT_TRUE(server.WaitFor("hello over tls")) << server.Output();
    // TLS 1.3 (its suite names begin "TLS_").
    EXPECT_NE(server.Output().find("CIPHER is TLS_"), std::string::npos) << server.Output();
}

TEST(NetSslTransport, ServerWithAnExpiredCertificateIsRefused)
{
    TempDir d;
    MakeDatedCert(d, "old", -7200, -3600);
    SServer server(d / "old.pem", d / "old.key");
    ASSERT_GT(server.Port(), 0);
    Error e;
    auto t = ConnectTo("ssl:127.0.0.1:" + std::to_string(server.Port()), e);
    ASSERT_TRUE(t);
    // The client rejects the server's expired certificate during the handshake and keeps no
    // fingerprint.
    t->DoHandshake(&e);
    EXPECT_EQ(Text(e), "Certificate date range invalid.");
    StrBuf fp;
    t->GetPeerFingerprint(fp);
    EXPECT_EQ(fp.Length(), 0u);
}

TEST(NetSslTransport, ServerOfferingOnlyTls10IsRefusedAsTooOld)
{
    TempDir d;
    ASSERT_TRUE(testsupport::MakeCertificate(d, "srv"));
    PyPeer peer("tls10", "127.0.0.1", {"--cert", d / "srv.pem", "--key", d / "srv.key", "--timeout", "5"});
    ASSERT_TRUE(peer.Ok());
    std::string port = "ssl:" + peer.Address();
    Error e;
    auto t = ConnectTo(port, e);
    ASSERT_TRUE(t);
    t->DoHandshake(&e);
    // The refusal, then OpenSSL's own reason; no system error text, since
    // no system call failed.
    std::string text = Text(e);
    const std::string head = "SSL connect to " + port +
                             " failed: the server's TLS version is too old (TLS 1.2 or later is "
                             "required).\nssl handshake: error:";
    // After the header comes a single line of OpenSSL's reason: no further newline and no errno
    // text.
    EXPECT_EQ(text.substr(0, head.size()), head) << text;
    EXPECT_EQ(text.find(": Success"), std::string::npos) << text;
    EXPECT_EQ(text.find('\n', head.size()), std::string::npos) << text;
}

// Whatever the peer does, the handshake ends within its limit, and the
// close that follows waits no longer than a TCP close.
TEST(NetSslTransport, HandshakeLimitHoldsOnEveryWaitPath)
{
    // The peer stays silent, sends a plain-text banner, sends a single byte, or closes. Each limit
    // is one second, so the three-second check leaves room to spare.
    struct {
        const char* mode;
        const char* payload;
        const char* tunable;
    } cases[] = {
        {"silent", "", "ssl.client.timeout=1"},
        {"silent", "", "net.maxwait=1"},
        {"sendhold", "220 plain service ready\r\n", "ssl.client.timeout=1"},
        {"sendhold", "x", "ssl.client.timeout=1"},  // too short to be a record
        {"close", "", "ssl.client.timeout=1"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.payload + c.tunable);
        TunableGuard limit(c.tunable);
        // Also bounds the close after a failed handshake, which is checked against 2.5 seconds.
        TunableGuard closeWait("net.maxwait=1");
        PyPeer peer(c.mode, "127.0.0.1", {"--payload", c.payload, "--timeout", "8"});
        ASSERT_TRUE(peer.Ok());
        std::string port = "ssl:" + peer.Address();
        Error e;
        auto t = ConnectTo(port, e);
        ASSERT_TRUE(t);
        long long t0 = NowMs();
        t->DoHandshake(&e);
        long long took = NowMs() - t0;
        EXPECT_LT(took, 3000);
        EXPECT_NE(Text(e).find("SSL connect to " + port + " failed"), std::string::npos) << Text(e);
        t0 = NowMs();
        t->Close();
        EXPECT_LT(NowMs() - t0, 2500);
    }
}

TEST(NetSslTransport, EndOfStreamWithAndWithoutCloseNotification)
{
    TempDir d;
    ASSERT_TRUE(testsupport::MakeCertificate(d, "srv"));
    struct {
        const char* mode;
        const char* text;
    } cases[] = {{"tlsnotify", ""},
                 {"tlsabort", "SSL receive failed.\nread: SSL_read encountered an EOF.: Success"}};
    // A read that waits for what the library already holds fails here.
    TunableGuard limit("net.maxwait=5");
    for (auto& c : cases) {
        SCOPED_TRACE(c.mode);
        PyPeer peer(c.mode, "127.0.0.1", {"--cert", d / "srv.pem", "--key", d / "srv.key", "--payload", "data"});
        ASSERT_TRUE(peer.Ok());
        Error e;
        auto t = ConnectTo("ssl:" + peer.Address(), e);
        ASSERT_TRUE(t);
        // Reads until Receive returns 0 or less. A peer that sends close_notify ends the stream
        // with no error; one that drops the connection ends it with an EOF error.
        std::string got;
        char buf[64];
        int n;
        while ((n = t->Receive(buf, sizeof(buf), &e)) > 0) got.append(buf, n);
        EXPECT_EQ(got, "data");
        std::string text = Text(e);
        // Only the first 40 characters are compared: the failure line and the start of the read
        // reason.
        if (*c.text)
            EXPECT_EQ(text.substr(0, 40), std::string(c.text).substr(0, 40)) << text;
        else
            EXPECT_EQ(text, "");
        // Closed: nothing more happens.
        Error again;
        EXPECT_EQ(t->Receive(buf, sizeof(buf), &again), 0);
    }
}

// TLS 1.3 servers send session tickets after the handshake; a read that
// finds only those must not keep our request from going out while the
// server waits for it.
TEST(NetSslTransport, RequestGoesOutWhileAReadWaitsForMore)
{
    TempDir d;
    ASSERT_TRUE(testsupport::MakeCertificate(d, "srv"));
    PyPeer peer("tlsecho", "127.0.0.1", {"--cert", d / "srv.pem", "--key", d / "srv.key"});
    ASSERT_TRUE(peer.Ok());
    TunableGuard limit("net.maxwait=2");
    Error e;
    auto t = ConnectTo("ssl:" + peer.Address(), e);
    t->DoHandshake(&e);
    ASSERT_FALSE(e.Test()) << Text(e);
    usleep(300000);  // the tickets are in our socket now

    const char ping[] = "ping";
    char buf[16];
    // sendPtr and recvPtr advance as bytes move; the loop runs until the first echoed byte lands
    // or SendOrReceive returns 0.
    NetIoPtrs io;
    io.sendPtr = ping;
    io.sendEnd = ping + 4;
    io.recvPtr = buf;
    io.recvEnd = buf + sizeof(buf);
    Error se, re;
    while (io.recvPtr == buf && t->SendOrReceive(io, &se, &re)) {
    }
    EXPECT_FALSE(se.Test() || re.Test()) << Text(se) << Text(re);
    // The echo peer answers only after it gets ping, so an echoed ping proves the request went
    // out.
    EXPECT_EQ(std::string(buf, io.recvPtr - buf), "ping");
}

// Without a net.maxwait of the user's, the application's default bound ends
// a wait on a silent server; the user's bound wins; a server that keeps
// sending outlasts the default bound many times over.
TEST(NetSslTransport, DefaultBoundEndsOnlySilence)
{
    // The default bound of 1 holds for the whole test, and 0 is restored on every exit path, even
    // a failed assertion.
    struct DefaultBound {
        DefaultBound() { NetTransport::SetDefaultMaxWait(1); }
        ~DefaultBound() { NetTransport::SetDefaultMaxWait(0); }
    } bound;
    TempDir d;
    ASSERT_TRUE(testsupport::MakeCertificate(d, "srv"));
    const std::vector<std::string> cert = {"--cert", d / "srv.pem", "--key", d / "srv.key"};

    // Connects to a peer of the given mode and reads until the stream
    // ends or fails.
    auto readAll = [](const char* mode, const std::vector<std::string>& args, Error& e,
                      std::string& got) {
        PyPeer peer(mode, "127.0.0.1", args);
        ASSERT_TRUE(peer.Ok());
        auto t = ConnectTo("ssl:" + peer.Address(), e);
        ASSERT_TRUE(t);
        t->DoHandshake(&e);
        ASSERT_FALSE(e.Test()) << Text(e);
        char buf[16];
        // The loop stops at 0 or an error, and the error text tells which bound ended the wait.
        for (int n; (n = t->Receive(buf, sizeof(buf), &e)) > 0;) got.append(buf, n);
    };

    struct {
        const char* user;
        const char* want;
    } cases[] = {{nullptr, "TCP receive exceeded maximum configured duration of 1 seconds."},
                 {"net.maxwait=2", "TCP receive exceeded maximum configured duration of 2 seconds."}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.user ? c.user : "default");
        std::unique_ptr<TunableGuard> g(c.user ? new TunableGuard(c.user) : nullptr);
        Error e;
        std::string got;
        // The echo peer sends nothing unasked, so the read waits in silence until a bound ends it:
        // one second by default, two when the user sets net.maxwait=2.
        readAll("tlsecho", cert, e, got);
        EXPECT_EQ(Text(e), c.want);
    }

    std::vector<std::string> args = cert;
    args.insert(args.end(), {"--payload", "0123456789"});
    Error e;
    std::string got;
    // All ten trickled bytes arrive and the stream ends without error.
    readAll("tlstrickle", args, e, got);
    EXPECT_FALSE(e.Test()) << Text(e);
    EXPECT_EQ(got, "0123456789");
}

// CPU seconds this thread has used.
double ThreadCpuSeconds()
{
    // Sums user and system time; RUSAGE_THREAD limits the count to the calling thread's own work.
    rusage r;
    getrusage(RUSAGE_THREAD, &r);
    return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// A large send to a peer that never reads and never closes ends at the
// default bound, over TLS and plain TCP alike, without spinning: bytes the
// peer sends while our write waits (or more than our receive area holds)
// keep the socket readable, and that readiness must neither restart the
// bound nor turn the wait into a busy loop.  The peer's small window and
// our small send buffer make a record go out in parts, so that our write
// is left waiting in the middle of one when the peer's bytes arrive.
TEST(NetSslTransport, DefaultBoundEndsASendThePeerNeverReads)
{
    struct DefaultBound {
        DefaultBound() { NetTransport::SetDefaultMaxWait(2); }
        ~DefaultBound() { NetTransport::SetDefaultMaxWait(0); }
    } bound;
    TempDir d;
    ASSERT_TRUE(testsupport::MakeCertificate(d, "srv"));
    const std::string hundred(100, 'h');
    // want is the direction named in the expected timeout message for each peer behaviour.
    struct {
        const char* mode;
        const char* prefix;
        std::vector<std::string> args;
        const char* want;
    } cases[] = {
        // 100 bytes that arrive once our side is stuck.
        {"tlsstall", "ssl:", {"--delay", "1", "--payload", hundred}, "receive"},
        {"stall", "", {"--delay", "1", "--payload", hundred}, "receive"},
        // More than our receive area takes.
        {"tlsstall", "ssl:", {"--bytes", "1048576"}, "send"},
        {"stall", "", {"--bytes", "1048576"}, "send"},
    };
    // 64 << 20 bytes (64 MiB) is far more than the small buffers and the peer's window can take,
    // so the send must block.
    const std::string data(64 << 20, 'v');
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.args[0]);
        std::vector<std::string> args = c.args;
        // The peer goes away only after this, far beyond the bound.
        args.insert(args.end(), {"--timeout", "40", "--rcvbuf", "4096", "--cert", d / "srv.pem", "--key",
                                 d / "srv.key"});
        PyPeer peer(c.mode, "127.0.0.1", args);
        ASSERT_TRUE(peer.Ok());
        Error e;
        std::unique_ptr<NetEndPoint> ep(NetEndPoint::Create((c.prefix + peer.Address()).c_str(), &e));
        NetTransport* t = ep->Connect(&e);
        ASSERT_NE(t, nullptr) << Text(e);
        int small = 4096;
        ASSERT_EQ(setsockopt(t->GetFd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof(small)), 0);
        NetBuffer buf(t);

        Error re, se;
        long long t0 = NowMs();
        double cpu0 = ThreadCpuSeconds();
        // NetBuffer queues the data and Flush pushes the rest. The timeout lands in only one of
        // the two errors, so their joined text is compared whole.
        buf.Send(data.data(), (int)data.size(), &re, &se);
        buf.Flush(&re, &se);
        double cpu = ThreadCpuSeconds() - cpu0;
        long long took = NowMs() - t0;

        EXPECT_EQ(Text(se) + Text(re),
                  std::string("TCP ") + c.want + " exceeded maximum configured duration of 2 seconds.");
        // At least 1.9 s shows the peer's bytes did not end the wait early, and under one CPU
        // second shows the wait did not spin.
        EXPECT_GE(took, 1900);
        EXPECT_LT(took, 20000);
        EXPECT_LT(cpu, 1.0);
    }
}

// ---- the serving side, with `openssl s_client` and a plain client

TEST(NetSslEndPoint, ServesTlsAndTellsAPlainClient)
{
    TempDir d;
    ASSERT_TRUE(testsupport::MakeCertificate(d, "srv"));
    std::string dir = SslDir(d, "ssl", 0700, d / "srv");
    // P4SSLDIR is set only around Listen, which reads the credentials then.
    setenv("P4SSLDIR", dir.c_str(), 1);
    Error e;
    std::unique_ptr<NetEndPoint> ep(NetEndPoint::Create("ssl:127.0.0.1:0", &e));
    ep->Listen(&e);
    unsetenv("P4SSLDIR");
    ASSERT_FALSE(e.Test()) << Text(e);
    StrBuf mine, expires;
    ep->GetMyFingerprint(mine);
    ep->GetExpiration(expires);
    EXPECT_EQ(S(mine), testsupport::OpensslFingerprint(d / "srv.pem"));
    EXPECT_NE(expires.Length(), 0u);
    std::string addr = S(*ep->GetListenAddress(2));

    // A TLS client.
    TunableGuard bound("net.maxwait=20");
    // The shell pipes ping into s_client and saves what it prints, so the pong sent back can be
    // checked in the file.
    std::string cmd = "echo ping | timeout 30 openssl s_client -connect " + addr + " -quiet > '" + d / "client.txt" +
                      "' 2>&1";
    pid_t client = fork();
    if (client == 0) {
        execl("/bin/sh", "sh", "-c", cmd.c_str(), (char*)nullptr);
        _exit(127);
    }
    // Waits up to 30 seconds for a pending connection, so Accept has a client ready.
    pollfd ready = {ep->GetFd(), POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 30000), 1) << "no TLS client";
    NetTransport* t = ep->Accept(nullptr, &e);
    ASSERT_NE(t, nullptr) << Text(e);
    // A TLS client passes the mismatch check.
    t->ClientMismatch(&e);
    EXPECT_FALSE(e.Test()) << Text(e);
    t->DoHandshake(&e);
    ASSERT_FALSE(e.Test()) << Text(e);
    char buf[16];
    int n = t->Receive(buf, sizeof(buf), &e);
    EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "ping\n");
    t->Send("pong\n", 5, &e);
    delete t;
    testsupport::WaitChild(client, testsupport::kFailureWaitMs);
    EXPECT_NE(TempDir::Read(d / "client.txt").find("pong"), std::string::npos);

    // A client that speaks plain text to the TLS port hears why, in plain
    // text.
    int plain = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)std::stoi(addr.substr(addr.rfind(':') + 1)));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(plain, (sockaddr*)&sa, sizeof(sa)), 0);
    // Writing before Accept leaves plain bytes waiting for ClientMismatch to see.
    ASSERT_EQ(write(plain, "hello", 5), 5);
    Error e2;
    t = ep->Accept(nullptr, &e2);
    ASSERT_NE(t, nullptr);
    t->ClientMismatch(&e2);
    EXPECT_EQ(Text(e2), "Failed client connect, server using SSL.\nClient must add SSL protocol prefix to P4PORT.");
    NetIoPtrs io;
    const char msg[] = "plain answer";
    io.sendPtr = msg;
    io.sendEnd = msg + sizeof(msg) - 1;
    Error se, re;
    // The explanation still goes out over the raw socket: SendOrReceive returns 1 and the client
    // reads it unencrypted.
    EXPECT_EQ(t->SendOrReceive(io, &se, &re), 1);
    delete t;
    char got[32];
    ssize_t n2 = read(plain, got, sizeof(got));
    EXPECT_EQ(std::string(got, n2 > 0 ? n2 : 0), "plain answer");
    close(plain);
}

TEST(NetSslEndPoint, NothingListeningIsTheConnectErrorAlone)
{
    int p = nettest::RefusedPort();
    Error e;
    std::unique_ptr<NetEndPoint> ep(NetEndPoint::Create(("ssl:127.0.0.1:" + std::to_string(p)).c_str(), &e));
    // With nothing listening, the error is just the connect failure, with no SSL heading.
    EXPECT_EQ(ep->Connect(&e), nullptr);
    EXPECT_EQ(Text(e), "connect: 127.0.0.1:" + std::to_string(p) + ": Connection refused");
    Error e2;
    // ListenCheck is refused on a TLS endpoint, and the message names the port.
    ep->ListenCheck(&e2);
    EXPECT_EQ(Text(e2), "Invalid operation for SSL on ssl:127.0.0.1:" + std::to_string(p) + ".");
}

}  // namespace
