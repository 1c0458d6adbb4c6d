// A connection in translation: arguments leave in UTF-8, output and
// messages arrive in the output charset ("?" where a message character has
// no place in it), and the environment names the content charset.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client_util.h"
#include "p4/i18n/i18n.h"
#include "p4/msgs/msgclient.h"
#include "p4/sys/filesys.h"

using clienttest::RecordingUser;

namespace {

TEST(ClientTranslation, Latin1ConnectionTalksUtf8ToTheServer) {
    clienttest::Isolated env;
    testsupport::TestServer server;
    ASSERT_TRUE(server.Start(R"({"protocol": [["server2", "41"], ["unicode", ""]],
        "calls": {"user-files": [
            {"send": "client-OutputInfo", "vars": {"data": "na\u00efve"}},
            {"send": "client-Message", "vars": [)" +
                             clienttest::MessageVars(MsgClient::NoSuchFile, {"x\u20acy"}) +
                             R"(]},
            {"release": true}]}})"));
    ClientApi api;
    api.SetPort(server.Address().c_str());
    api.SetTrans(CharSetApi::ISO8859_1, -2, -2, -2);
    api.SetClient("ws");
    Error e;
    api.Init(&e);
    ASSERT_FALSE(e.Test());

    const char* argv[] = {"caf\xe9"};
    api.SetArgv(1, argv);
    RecordingUser ui;
    api.Run("files", &ui);
    api.Final(&e);

    std::string t = server.Transcript();
    EXPECT_NE(t.find(" =caf%C3%A9 "), std::string::npos) << t;
    EXPECT_NE(t.find(" unicode= charset=2 "), std::string::npos) << t;
    EXPECT_EQ(t.find("func=user-discover"), std::string::npos);
    ASSERT_EQ(ui.lines.size(), 2u) << ui.All();
    EXPECT_EQ(ui.lines[0], "info 0 na\xefve");
    EXPECT_NE(ui.lines[1].find("x?y"), std::string::npos) << ui.lines[1];
}

TEST(ClientTranslation, ContentCharsetTravelsApartFromTheOutputCharset) {
    clienttest::Isolated env;
    Client c;
    c.SetTrans(CharSetApi::UTF_8, CharSetApi::EUCJP, -2, -2);
    EXPECT_EQ(c.IsUnicode(), 1);
    EXPECT_EQ(c.ContentCharset(), CharSetApi::EUCJP);
    EXPECT_NE(c.translated, static_cast<StrDict*>(&c));
    c.GetEnv();
    Error e;
    c.Loopback(&e);
    EXPECT_STREQ(c.GetVar("charset")->Text(), "5");
    // A call that names its own charset overrides the connection's.
    c.SetVar("charset", "8");
    c.Loopback(&e);
    EXPECT_EQ(c.ContentCharset(), 8);
    c.SetVar("other", "x");
    c.Loopback(&e);
    EXPECT_EQ(c.ContentCharset(), CharSetApi::EUCJP);

    c.SetTrans(0, -2, -2, -2);
    EXPECT_EQ(c.IsUnicode(), 0);
    EXPECT_EQ(c.translated, static_cast<StrDict*>(&c));
    EXPECT_EQ(c.transfname, static_cast<StrDict*>(&c));
    EXPECT_EQ(GlobalCharSet::Get(), 0);
}

// Charset numbers that name no charset (from a caller, or a setting read
// as a number) are checked as numbers: nothing is translated, and the
// user name, the path folding and the content check go on untranslated.
TEST(ClientTranslation, CharsetNumbersOutsideTheKnownOnesTranslateNothing) {
    clienttest::Isolated env;
    for (int cs : {-70, 38, 1000}) {
        SCOPED_TRACE(cs);
        Client c;
        c.SetTrans(cs, cs, cs, cs);
        EXPECT_EQ(c.translated, static_cast<StrDict*>(&c));
        EXPECT_EQ(c.transfname, static_cast<StrDict*>(&c));
        c.SetUser("Bob");
        c.GetPassword();
        std::unique_ptr<FileSys> f(FileSys::Create(FST_TEXT));
        f->Set("A/B");
        f->LowerCasePath();
        EXPECT_STREQ(f->Name(), "a/b");
        c.SetTrans(0, -2, -2, -2);
    }
}

}  // namespace
