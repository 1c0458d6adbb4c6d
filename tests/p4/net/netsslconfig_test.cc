// TLS set up after a digest: the digests start libcrypto without its
// configuration file, and TLS must still get the file as the library would
// load it.  In its own program, so that nothing else starts the library
// first.  The file limits the TLS 1.3 suites to ChaCha20; `openssl
// s_server` reports the suite agreed.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "p4/net/netendpoint.h"
#include "p4/net/netssltransport.h"
#include "p4/support/error.h"
#include "p4/support/md5.h"
#include "peer_util.h"
#include "testsupport/tempdir.h"
#include "testsupport/tlsfiles.h"

namespace {

using nettest::NowMs;
using nettest::Text;
using testsupport::TempDir;

TEST(NetSslConfig, TlsAfterADigestStillReadsTheConfigurationFile)
{
    TempDir d;
    ASSERT_TRUE(testsupport::MakeCertificate(d, "srv"));
    std::string out = d / "server.txt";
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);  // its input stays open: a closed input ends the session
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(o, 1);
        dup2(o, 2);
        execlp("openssl", "openssl", "s_server", "-accept", "127.0.0.1:0", "-naccept", "1", "-cert",
               (d / "srv.pem").c_str(), "-key", (d / "srv.key").c_str(), (char*)nullptr);
        _exit(127);
    }
    close(in[0]);
    int port = -1;
    for (long long end = NowMs() + 60000; port < 0 && NowMs() < end; usleep(20000)) {
        std::string o = TempDir::Read(out);
        size_t p = o.find("ACCEPT 127.0.0.1:");
        if (p != std::string::npos && o.find('\n', p) != std::string::npos) port = std::stoi(o.substr(p + 17));
    }
    ASSERT_GT(port, 0) << TempDir::Read(out);

    std::ofstream(d / "openssl.cnf") << "openssl_conf = init\n[init]\nssl_conf = ssl\n[ssl]\n"
                                        "system_default = tls\n[tls]\n"
                                        "Ciphersuites = TLS_CHACHA20_POLY1305_SHA256\n";
    setenv("OPENSSL_CONF", (d / "openssl.cnf").c_str(), 1);

    MD5 md5;
    md5.Update("abc", 3);
    StrBuf sum;
    md5.Final(sum);
    EXPECT_STREQ(sum.Text(), "900150983CD24FB0D6963F7D28E17F72");

    Error e;
    std::unique_ptr<NetEndPoint> ep(NetEndPoint::Create(("ssl:127.0.0.1:" + std::to_string(port)).c_str(), &e));
    std::unique_ptr<NetTransport> t(ep->Connect(&e));
    ASSERT_TRUE(t) << Text(e);
    t->DoHandshake(&e);
    EXPECT_FALSE(e.Test()) << Text(e);
    std::string o;
    for (long long end = NowMs() + 60000; NowMs() < end; usleep(20000))
        if ((o = TempDir::Read(out)).find("CIPHER is") != std::string::npos) break;
    EXPECT_NE(o.find("CIPHER is TLS_CHACHA20_POLY1305_SHA256"), std::string::npos) << o;

    t.reset();
    close(in[1]);
    kill(pid, SIGTERM);
    testsupport::WaitChild(pid, 60000);
}

}  // namespace
