// What the services share: the confinement of paths the server names, the
// server's file-type codes, and the connection-level services "client-Ack"
// and "client-Ping" against the test server.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "client_util.h"
#include "p4/client/client.h"
#include "p4/client/clientservice.h"
#include "p4/sys/fileroot.h"
#include "testsupport/syscalls.h"

using clienttest::RecordingUser;

namespace {

class ConfinementTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = dir / "ws";
        mkdir(root.c_str(), 0700);
        mkdir((dir / "outside").c_str(), 0700);
        mkdir((root + "/sub").c_str(), 0700);
        symlink((dir / "outside").c_str(), (root + "/link").c_str());
        symlink(dir.Path().c_str(), (root + "/up").c_str());
        setenv("P4ENVIRO", (dir / "enviro").c_str(), 1);
        c.reset(new Client);
        c->SetTicketFile((dir / "tickets").c_str());
        c->SetTrustFile((root + "/trust").c_str());
        c->tags[c->lowerTag] = &ui;
    }

    // FileFromPath on a received "path"; true when a file object came back.
    bool Permitted(const std::string& path) {
        c->SetVar("path", path.c_str());
        c->SetVar("type", "0");
        Error e;
        c->Loopback(&e);
        EXPECT_FALSE(e.Test());
        FileSys* f = ClientSvc::FileFromPath(c.get(), "path", &e);
        EXPECT_FALSE(e.Test());
        delete f;
        return f != nullptr;
    }

    clienttest::Isolated env;
    testsupport::TempDir dir;
    std::string root;
    std::unique_ptr<Client> c;
    RecordingUser ui;
};

TEST_F(ConfinementTest, PathsOutsideTheRootsOrThroughLinksAreRefused) {
    c->SetClientPath((dir / "elsewhere;" + root).c_str());
    struct Case {
        std::string path;
        bool permitted;
    } cases[] = {
        {root + "/a.txt", true},
        {root + "/sub/b.txt", true},
        {root + "/sub/../../outside/x", false},
        {root + "/sub/..", false},
        {root + "/link/x", false},         // a link among the parents
        {root + "/up/outside/x", false},
        {dir / "outside/x", false},
        {dir / "wsx/a", false},             // shares the root's prefix only
        {root + "/trust", false},           // under the root, but the trust file
        {root + "/up", true},               // a link to a folder on the way: no service follows it
        {dir / "tickets", false},
        // A trailing "/" names a folder: a folder as such, but never a
        // link at the last name (which the "/" would follow), a protected
        // file, or a folder on the way to one (the root holds the trust
        // file).
        {root + "/", false},
        {root + "/sub/", true},
        {root + "/link/", false},
        {root + "/trust/", false},
    };
    for (const Case& k : cases)
        EXPECT_EQ(Permitted(k.path), k.permitted) << k.path;
}

TEST_F(ConfinementTest, ProtectedFilesAreRefusedByAnySpelling) {
    // No client path: everything but the protected files is permitted.
    EXPECT_TRUE(Permitted(dir / "outside/x"));
    symlink(dir.Path().c_str(), (dir / "dirlink").c_str());
    for (const std::string& p :
         {dir / "tickets", dir / "./tickets", dir.Path() + "//tickets", dir / "dirlink/tickets",
          root + "/up/tickets", root + "/trust", root + "/sub/../trust", dir / "enviro",
          dir / "outside/../enviro", dir / "tickets/", root + "/trust/."})
        EXPECT_FALSE(Permitted(p)) << p;

    // A hard link to an existing tickets file is the same file, once the
    // settings are looked up with the file there (as when a command
    // starts).
    dir.Write("tickets", "x=y:z\n");
    link((dir / "tickets").c_str(), (dir / "outside/alias").c_str());
    c->NewCall();
    c->ProtectedSettings(true);
    EXPECT_FALSE(Permitted(dir / "outside/alias"));
}

// A tickets file that is not there yet, in folders that are not there yet,
// is protected by where its setting leads: through a link that leads
// nowhere yet, with "." and "//", with and without a client path.
TEST_F(ConfinementTest, ProtectedFilesNotThereYetAreRefusedByAnySpelling) {
    symlink((root + "/future").c_str(), (dir / "ahead").c_str());  // leads nowhere yet
    symlink("ws/future", (dir / "rel").c_str());                    // the same, relative
    symlink(root.c_str(), (dir / "wslink").c_str());
    const std::string target = root + "/future/new/tickets";
    for (const char* clientPath : {"", "ws"}) {
        c->SetClientPath(*clientPath ? root.c_str() : "");
        for (const std::string& setting :
             {dir / "ahead/new/tickets", dir / "rel/./new//tickets", dir / "wslink/future/new/tickets",
              root + "/./future//new/tickets"}) {
            c->SetTicketFile(setting.c_str());
            EXPECT_FALSE(Permitted(target)) << setting << " client path " << clientPath;
            EXPECT_TRUE(Permitted(root + "/future/new/other")) << setting;
            EXPECT_TRUE(Permitted(root + "/future/tickets")) << setting;
        }
    }
}

// A file that already stands, whose last name is none of the protected
// files', costs in a new call of the server only the look at its own name
// (and, under a client path, the check of its kept folder): the protected
// files, here all there, are not looked up again for it.  So it is where
// the file has a second name, and where each setting is a link, but for
// one readlink of each link in a call that acts at the path (none in a
// transfer's open, which only prepares).
TEST_F(ConfinementTest, AnExistingFileCostsNoLookupOfTheProtectedFiles) {
    dir.Write("tickets", "x=y:z\n");
    dir.Write("ws/trust", "");
    dir.Write("enviro", "");
    const std::string file = dir.Write("ws/sub/f.txt", "f\n");
    // The calls of `fn` in a new call of the server, once the first such
    // call has warmed up whatever the process sets up lazily (a sanitizer's
    // allocator maps memory on first use).
    auto cost = [&](const std::function<void()>& fn) {
        auto inNewCall = [&] {
            c->NewCall();
            fn();
        };
        long once = testsupport::SystemCalls(inNewCall);
        long twice = testsupport::SystemCalls([&] {
            inNewCall();
            inNewCall();
        });
        return once < 0 || twice < 0 ? -1 : twice - once;
    };
    enum Shape { Files, Links, SecondName };
    for (Shape shape : {Files, SecondName, Links}) {
        SCOPED_TRACE(shape == Files ? "settings naming files" : shape == Links ? "settings that are links"
                                                                                : "a file with a second name");
        if (shape == Links) {
            symlink((dir / "tickets").c_str(), (dir / "tl").c_str());
            symlink((root + "/trust").c_str(), (dir / "rl").c_str());
            symlink((dir / "enviro").c_str(), (dir / "el").c_str());
            c->SetTicketFile((dir / "tl").c_str());
            c->SetTrustFile((dir / "rl").c_str());
            c->SetEnviroFile((dir / "el").c_str());
        }
        if (shape != Files) link(file.c_str(), (dir / "outside/f2").c_str());
        const long links = shape == Links ? 3 : 0;
        for (const char* clientPath : {"", "ws"}) {
            SCOPED_TRACE(std::string("client path ") + clientPath);
            c->SetClientPath(*clientPath ? root.c_str() : "");
            ASSERT_TRUE(Permitted(file));
            long check = cost([&] {
                if (ClientSvc::CheckPath(c.get(), StrRef(file.c_str())) != 0) _exit(3);
            });
            long prepare = cost([&] {
                if (ClientSvc::CheckPath(c.get(), StrRef(file.c_str()), nullptr, ClientSvc::PREPARES) != 0)
                    _exit(3);
            });
            if (check < 0 || prepare < 0) GTEST_SKIP() << "cannot trace a child here";
            long folder = 0;
            if (*clientPath) {
                folder = cost([&] {
                    FileDirRef d;
                    if (c->FileRootFor(root)->Folder(StrRef("sub"), false, &d) != FileRoot::WALK_OK) _exit(3);
                });
            }
            EXPECT_EQ(check, folder + 1 + links);
            EXPECT_EQ(prepare, folder + 1);
        }
    }
}

TEST_F(ConfinementTest, RefusalIsReportedAndCounted) {
    c->SetClientPath(root.c_str());
    EXPECT_FALSE(Permitted(dir / "outside/x"));
    ASSERT_EQ(ui.lines.size(), 1u) << ui.All();
    EXPECT_EQ(ui.lines[0], "error File " + (dir / "outside/x") +
                               " is not inside permitted filesystem path " + root);
    EXPECT_EQ(c->GetErrors(), 1);
}

TEST(LookupType, ServerCodesMapToFileTypes) {
    struct Case {
        const char* code;
        int type;
    } cases[] = {
        {"0", FST_TEXT},
        {"01", FST_TEXT | FST_L_LF},
        {"13", FST_BINARY | FST_L_CRLF},
        {"91", FST_RTEXT},
        {"k3", FST_UTF8 | FST_L_CRLF},
        {"K3", FST_UTF8 | FST_L_CRLF},
        {"301", FST_GUNZIP | FST_M_EXEC},
        {"111", FST_GUNZIP | FST_L_LF},
        {"g", FST_BINARY},
        {"15", FST_BINARY},
        {"6", FST_SYMLINK | FST_M_EXEC},
        {"e", FST_APPLETEXT | FST_M_EXEC},
        {"q", FST_XUTF16},
        {"", FST_TEXT},
        {"\x01", FST_BINARY},
        {"0\xff", FST_TEXT},
    };
    for (const Case& k : cases) {
        StrRef code(k.code);
        EXPECT_EQ(LookupType(&code), k.type) << k.code;
    }
    EXPECT_EQ(LookupType(nullptr), FST_TEXT);
}

TEST(ConnectionServices, AckAndPing) {
    clienttest::Isolated env;
    testsupport::TestServer server;
    ASSERT_TRUE(server.Start(R"({"calls": {"user-x": [
        {"send": "client-Ack", "vars": {"confirm": "dm-Yes", "decline": "dm-No", "handle": "h"}},
        {"expect": "dm-Yes"},
        {"send": "client-Ping", "vars": {"fileSize": "5000000", "tag": "t1", "time": "9"}},
        {"expect": "dm-Ping"},
        {"send": "client-Ping", "vars": {"fileSize": "-4"}},
        {"expect": "dm-Ping"},
        {"release": true}]}})"));
    ClientApi api;
    RecordingUser ui;
    Error e;
    clienttest::Connect(api, server, &e);
    ASSERT_FALSE(e.Test());
    api.Run("x", &ui);
    EXPECT_EQ(api.Final(&e), 0) << ui.All();
    std::string t = server.Transcript();
    EXPECT_NE(t.find("func=dm-Yes"), std::string::npos);
    EXPECT_NE(t.find("in desc=<big:1000000:"), std::string::npos);
    EXPECT_NE(t.find("fileSize=5000000 tag=t1 time=9 func=dm-Ping"), std::string::npos) << t;
    EXPECT_NE(t.find("in desc= fileSize=-4 func=dm-Ping"), std::string::npos) << t;
}

}  // namespace
