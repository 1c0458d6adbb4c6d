// The server key trust check: the decision over real trust files, and a
// real TLS connection to the test server that is stopped before anything
// is sent when its key is not trusted.
#include <gtest/gtest.h>

#include <string>

#include "p4/rpc/rpc.h"
#include "p4/rpc/rpcservice.h"
#include "p4/support/error.h"
#include "rpctest_util.h"
#include "testsupport/tempdir.h"
#include "testsupport/testserver.h"
#include "testsupport/tlsfiles.h"

namespace {

using testsupport::TempDir;

using rpctest::Fmt;
// The address every entry is written for unless a case names another, and the address the check is
// asked about.
const std::string kAddr = "127.0.0.1:1666";
// The fingerprint presented in every decision case; it appears at the end of both expected
// messages.
const std::string kKey = "0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9:0A:1B:2C:3D";
// A fingerprint of the same form that never equals kKey, used for entries that must not match.
const std::string kOther = "FF:EE:DD:CC:BB:AA:99:88:77:66:55:44:33:22:11:00:FF:EE:DD:CC";

// Expected text when the file holds no entry for kAddr; it ends with the presented key.
std::string Unknown() {
    return "The authenticity of '" + kAddr +
           "' can't be established,\nthis may be your first attempt to connect to this P4PORT.\n"
           "The fingerprint for the key sent to your client is\n" + kKey;
}

// Expected text when an entry for kAddr holds a different key; it ends with the presented key, not
// the stored one.
std::string Mismatch() {
    return "******* WARNING P4PORT IDENTIFICATION HAS CHANGED! *******\n"
           "It is possible that someone is intercepting your connection\n"
           "to the Vorn P4PORT '" + kAddr + "'\n"
           "If this is not a scheduled key change, then you should contact\n"
           "your Vorn administrator.\n"
           "The fingerprint for the mismatched key sent to your client is\n" + kKey;
}

std::string Line(const std::string& user, const std::string& value, const std::string& addr = kAddr) {
    return addr + "=" + user + ":" + value + "\n";
}

std::string Lower(std::string s) {
    // The cast to unsigned char keeps tolower defined for bytes above 127.
    for (char& c : s) c = (char)tolower((unsigned char)c);
    return s;
}

// Each case writes a trust file, runs the check for kAddr with kKey, and compares both the
// formatted error and the file's bytes afterwards. A matching entry under the first name is
// accepted as it stands. A matching entry under the second name is rewritten as a first-name line
// carrying kKey. A non-matching entry under either name gives the mismatch message.
TEST(RpcTrust, DecisionOverTrustFiles) {
    // The three user names the cases are built from, each named by the part it plays in the table.
    const std::string trusted = "**++**", replacement = "++++++", any = "******";
    struct {
        const char* name;
        std::string file;
        std::string error;  // empty: trusted
        std::string after;  // the file afterwards
    } cases[] = {
        {"no entries", "", Unknown(), ""},
        {"other address only", Line(trusted, kKey, "127.0.0.1:1667"), Unknown(),
         Line(trusted, kKey, "127.0.0.1:1667")},
        {"match", Line(trusted, kKey) + Line(replacement, kOther), "",
         Line(trusted, kKey) + Line(replacement, kOther)},
        {"mismatch", Line(trusted, kOther), Mismatch(), Line(trusted, kOther)},
        {"letter case differs", Line(trusted, Lower(kKey)), Mismatch(), Line(trusted, Lower(kKey))},
        {"replacement promoted", Line(trusted, kOther) + Line(replacement, kKey), "", Line(trusted, kKey)},
        {"announced in advance", Line(replacement, kKey), "", Line(trusted, kKey)},
        {"other replacement", Line(trusted, kOther) + Line(replacement, kOther), Mismatch(),
         Line(trusted, kOther) + Line(replacement, kOther)},
        {"any-user entry matches", Line(any, kKey), "", Line(any, kKey)},
        {"any-user entry differs", Line(any, kOther), Mismatch(), Line(any, kOther)},
        {"CRLF lines", kAddr + "=" + trusted + ":" + kKey + "\r\n", "", kAddr + "=" + trusted + ":" + kKey + "\r\n"},
    };
    for (auto& c : cases) {
        // Labels any failure with the case name.
        SCOPED_TRACE(c.name);
        // A fresh directory per case keeps one case's rewrite out of the next.
        TempDir d;
        std::string path = d.Write("trust", c.file);
        Error e;
        // This overload takes the file, address and key directly, so no connection is needed.
        Rpc::CheckKnownHost(&e, StrRef(path.c_str()), StrRef(kAddr.c_str()), StrRef(kKey.c_str()));
        EXPECT_EQ(Fmt(e), c.error);
        // In the two promotion cases the second-name line is gone and the first-name line now
        // holds kKey; in every other case the bytes are unchanged, CRLF endings included.
        EXPECT_EQ(TempDir::Read(path), c.after);
    }

    // A missing trust file reads as empty.
    TempDir d;
    Error e;
    // Even the parent directory is absent, and the result is the same message as for an empty
    // file.
    Rpc::CheckKnownHost(&e, StrRef((d / "none/trust").c_str()), StrRef(kAddr.c_str()), StrRef(kKey.c_str()));
    EXPECT_EQ(Fmt(e), Unknown());
}

// Starts the test server over TLS with a newly made certificate and keeps the service and Rpc
// alive between Check calls, so the test can go on using the connection.
class RpcTrustTls : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::MakeCertificate(dir, "srv"));
        ASSERT_TRUE(server.Start(R"({"calls": {"user-x": [{"release": true}]}})",
                                 {"--tls-cert", dir / "srv.pem", "--tls-key", dir / "srv.key"}));
        // The fingerprint comes from openssl reading the same certificate, apart from the code
        // under test, so the check's message can be compared with it.
        fingerprint = testsupport::OpensslFingerprint(dir / "srv.pem");
        trust = dir / "trust";
    }
    void TearDown() override { server.Stop(); }

    // Connects and runs the trust check.
    Error Check(const std::string& prefix) {
        // Replacing both objects drops the previous connection's service and Rpc before new ones
        // are made.
        service.reset(new rpctest::OwnedService);
        Error e;
        service->SetEndpoint((prefix + server.Address()).c_str(), &e);
        rpc.reset(new Rpc(service.get()));
        rpc->Connect(&e);
        // The check runs only after a successful connect; this overload takes the address and key
        // from the live connection.
        if (!e.Test()) rpc->CheckKnownHost(&e, StrRef(trust.c_str()));
        return e;
    }

    TempDir dir;
    testsupport::TestServer server;
    std::string fingerprint;
    std::string trust;
    std::unique_ptr<rpctest::OwnedService> service;
    std::unique_ptr<Rpc> rpc;
};

TEST_F(RpcTrustTls, UnknownKeyStopsTheConnectionBeforeAnythingIsSent) {
    Error e = Check("ssl:");
    std::string text = Fmt(e);
    // The message must name the server's own address and the openssl fingerprint, so the key came
    // from the real handshake.
    EXPECT_NE(text.find("The authenticity of '" + server.Address() + "' can't be established"), std::string::npos)
        << text;
    EXPECT_NE(text.find(fingerprint), std::string::npos) << text;
    rpc->Disconnect();
    // The server saw the connection end without one message.
    ASSERT_TRUE(server.WaitFor("event close")) << server.Transcript();
    std::string t = server.Transcript();
    // Received messages appear in the transcript as lines beginning "in ", so none may be present.
    EXPECT_EQ(t.find("in "), std::string::npos) << t;

    // Once trusted, calls go through over TLS.
    dir.Write("trust", server.Address() + "=**++**:" + fingerprint + "\n");
    e = Check("ssl:");
    ASSERT_FALSE(e.Test()) << Fmt(e);
    rpc->Invoke("user-x");
    // Reads the reply; any receive error is left in rpc->re.
    rpc->Dispatch(DfComplete, service->GetDispatcher());
    EXPECT_FALSE(rpc->re.Test()) << Fmt(rpc->re);
    EXPECT_EQ(rpc->protocolServer, 41);
    EXPECT_TRUE(server.WaitFor("in func=user-x")) << server.Transcript();
    // The server goes first, so the close does not wait for it.
    server.Stop();
    rpc->Disconnect();
}

// Plain TCP has no key: the check passes whatever the file says.
TEST(RpcTrust, PlainConnectionsPassWithoutAKey) {
    testsupport::TestServer server;
    ASSERT_TRUE(server.Start("{}"));
    TempDir d;
    // An entry for this very address with a non-matching key, which over TLS would be a mismatch.
    std::string trust = d.Write("trust", Line("**++**", kOther, server.Address()));
    RpcService service;
    Error e;
    // No prefix, so the endpoint is plain TCP.
    service.SetEndpoint(server.Address().c_str(), &e);
    Rpc rpc(&service);
    rpc.Connect(&e);
    ASSERT_FALSE(e.Test()) << Fmt(e);
    // No key was exchanged, so the entry is never compared.
    rpc.CheckKnownHost(&e, StrRef(trust.c_str()));
    EXPECT_FALSE(e.Test()) << Fmt(e);
    rpc.Disconnect();
    server.Stop();
}

}  // namespace
