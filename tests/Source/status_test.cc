// Errors to status items, the status texts of a command, and the server
// setting made from the host's value.
#include <gtest/gtest.h>

#include "Source/P4Command.h"
#include "Source/P4ConfigCommand.h"
#include "Source/P4Task.h"
#include "p4/msgs/msgclient.h"
#include "p4/msgs/msgrpc.h"
#include "p4/net/nettransport.h"
#include "p4/support/error.h"
#include "p4/support/tunable.h"

namespace {

VCSStatus Status(ErrorSeverity severity, const std::vector<const char*>& messages) {
    Error e;
    for (const char* m : messages) e.Set(severity, m);
    return errorToVCSStatus(e);
}

TEST(ErrorToVCSStatus, SeverityAndText) {
    Error empty;
    EXPECT_TRUE(errorToVCSStatus(empty).empty());

    VCSStatus warn = Status(E_WARN, {"careful"});
    ASSERT_EQ(1u, warn.size());
    EXPECT_EQ(VCSSEV_Warn, warn.begin()->severity);
    EXPECT_EQ("careful\n", warn.begin()->message);

    EXPECT_EQ(VCSSEV_Info, Status(E_INFO, {"fyi"}).begin()->severity);
    EXPECT_EQ(VCSSEV_Error, Status(E_FAILED, {"no"}).begin()->severity);
    EXPECT_EQ(VCSSEV_Error, Status(E_FATAL, {"no"}).begin()->severity);
}

TEST(ErrorToVCSStatus, ClobberIsAnErrorWhateverItsSeverity) {
    Error e;
    e.Set(MsgClient::ClobberFile) << "/w/a.txt";
    VCSStatus s = errorToVCSStatus(e);
    ASSERT_EQ(1u, s.size());
    EXPECT_EQ(VCSSEV_Error, s.begin()->severity);
}

TEST(ErrorToVCSStatus, RewordsSubmitAndMergeMessages) {
    // Fmt writes the newest message first.
    VCSStatus merge = Status(E_FAILED, {"second line", "Merges still pending -- use 'resolve' to merge files."});
    ASSERT_EQ(1u, merge.size());
    EXPECT_EQ("Merges still pending. Please resolve and resubmit.second line\n",
              merge.begin()->message);

    VCSStatus submit = Status(E_FAILED, {"Submit aborted -- fix problems then use 'p4 submit -c 3'."});
    ASSERT_EQ(1u, submit.size());
    EXPECT_EQ("", submit.begin()->message);
    EXPECT_EQ(VCSSEV_Error, submit.begin()->severity);
}

// The plugin bounds a wait on a silent server at a minute unless the user
// set net.maxwait; only when its own bound ran out does the status add the
// line that names the setting, after the library's message as it stands.
TEST(ErrorToVCSStatus, SilentServerHintOnlyForTheDefaultBound) {
    {
        P4Task task;
        EXPECT_EQ(60, P4Task::kServerWaitSeconds);
        EXPECT_EQ(60, NetTransport::GetDefaultMaxWait());
        EXPECT_EQ(60, NetTransport::MaxWait());
    }
    const std::string library = "TCP receive exceeded maximum configured duration of 60 seconds.\n";
    Error e;
    e.Set(MsgRpc::MaxWait) << "receive" << 60;
    VCSStatus s = errorToVCSStatus(e);
    ASSERT_EQ(2u, s.size());
    EXPECT_EQ(VCSSEV_Error, s.begin()->severity);
    EXPECT_EQ(library, s.begin()->message);
    EXPECT_EQ(VCSSEV_Warn, s.rbegin()->severity);
    EXPECT_EQ("The Vorn server sent nothing for 60 seconds; if it is only slow, set net.maxwait "
              "to the seconds to wait (0 for no limit) in a P4CONFIG or P4ENVIRO file.",
              s.rbegin()->message);

    // A bound the user chose (a config line "net.maxwait=60") gets no hint.
    p4tunable.Set("net.maxwait=60");
    s = errorToVCSStatus(e);
    p4tunable.Unset("net.maxwait");
    ASSERT_EQ(1u, s.size());
    EXPECT_EQ(library, s.begin()->message);
    NetTransport::SetDefaultMaxWait(0);
}

class TestCommand : public P4Command {
  public:
    TestCommand() : P4Command("_status_test") {}
    bool Run(P4Task&, const CommandArgs&) override { return true; }
};

TEST(P4Command, StatusMessageAndErrors) {
    static TestCommand cmd;
    EXPECT_EQ(&cmd, LookupCommand("_status_test"));
    EXPECT_EQ(nullptr, LookupCommand("no such word"));
    EXPECT_FALSE(cmd.HasErrors());
    cmd.GetStatus().insert(VCSStatusItem(VCSSEV_Warn, "b\n"));
    EXPECT_FALSE(cmd.HasErrors());
    cmd.GetStatus().insert(VCSStatusItem(VCSSEV_Error, "a\n"));
    EXPECT_TRUE(cmd.HasErrors());
    EXPECT_EQ("Error: a\n\nWarn: b\n", cmd.GetStatusMessage());

    // A run's result is that run's own: errors left from before do not count.
    cmd.BeginRun();
    EXPECT_FALSE(cmd.RunFailed());
    cmd.GetStatus().insert(VCSStatusItem(VCSSEV_Error, "c\n"));
    EXPECT_TRUE(cmd.RunFailed());
    cmd.ClearStatus();
    EXPECT_EQ("", cmd.GetStatusMessage());
}

TEST(ServerSetting, NormalisesTheHostsValue) {
    struct Row {
        const char *value, *port;
    } rows[] = {
        {"", "localhost:1666"},           {"myhost", "myhost:1666"},
        {"myhost:1777", "myhost:1777"},   {":1777", "localhost:1777"},
        {"myhost:", "myhost:1666"},       {"1666", "1666:1666"},
        {"ssl:myhost", "ssl:myhost:1666"}, {"ssl:", "ssl:localhost:1666"},
        {"tcp6:[::1]", "tcp6:[::1]:1666"}, {"[::1]:1777", "[::1]:1777"},
        {"fe80::1", "fe80::1"},           {"tcp", "tcp:1666"},
        {"sslhost", "sslhost:1666"},      {"ssl64:h:9", "ssl64:h:9"},
    };
    for (const Row& r : rows) EXPECT_EQ(r.port, NormalizeServerAddress(r.value)) << r.value;
    std::string description;
    NormalizeServerAddress("h", &description);
    EXPECT_EQ("### P4Address Value:'h' Output:'h:1666' Protocol:'' AddressPort:'h:1666' "
              "Address:'h' Port:'1666' ###",
              description);
}

}  // namespace
