// The customer plug-in bridge against fake plug-ins, the replies it reads, and the kind-2
// logon dialog driving a real platform logon against the fake platform.
#include "common/text/qt/QtText.h"
#include "porthub/channels/customer/CustomerReplies.h"
#include "porthub/channels/customer/DlgBoXBoxSelect.h"
#include "porthub/channels/customer/DlgLogonKelmaro.h"
#include "porthub/channels/customer/ExStartModule.h"
#include "porthub/core/links/RMClientWnd.h"
#include "porthub/core/model/PortHubState.h"
#include "porthub/core/shell/ModalRunner.h"
#include "testpeers/FakePlatform.h"
#include "tests/support/BuiltFile.h"
#include "tests/support/TestSupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qvporthub {
namespace {

// Gives the path of a fake built beside the tests: "full" becomes fake_plugin_full.so in the test
// binary folder.
std::filesystem::path Fake(const char* name)
{
    return std::filesystem::path(QV_TEST_BINARY_DIR) / (std::string("fake_plugin_") + name + ".so");
}

// Environment of the fake plug-ins for one test.
struct TPluginEnv {
    explicit TPluginEnv(const std::filesystem::path& log)
    {
        ::setenv("FAKE_PLUGIN_LOG", log.c_str(), 1);
    }
    // Environment variables belong to the process, so they are removed here for the next test.
    // Being a destructor, it also runs when an ASSERT leaves the test early.
    ~TPluginEnv()
    {
        for (const char* name : {"FAKE_PLUGIN_LOG", "FAKE_PLUGIN_LIST", "FAKE_PLUGIN_TOKEN", "FAKE_PLUGIN_PARAMS",
                                 "FAKE_PLUGIN_FAIL", "FAKE_PLUGIN_NO_NUL"})
            ::unsetenv(name);
    }
};

TEST(ExStartModule, LoadBindsWhatTheKindNeeds)
{
    struct Case {
        const char* fake;
        int kind, result;
    };
    // The same fake gives different results by kind: "velsor" satisfies kind 1 but gives -2 as
    // kind 2, and "full" does the reverse. "full" with kind 5 gives 0, as no entry point is asked
    // for.
    for (const Case& c : {Case{"full", 2, 0}, Case{"notoken", 2, -3}, Case{"velsor", 2, -2}, Case{"velsor", 1, 0},
                          Case{"full", 1, -2}, Case{"full", 5, 0}, Case{"missing", 2, -1}}) {
        CExStartModule module;
        EXPECT_EQ(module.Load(Fake(c.fake), c.kind), c.result) << c.fake << " kind " << c.kind;
        // Only a result of 0 may leave the library loaded; after -2 or -3 it must have been
        // unloaded again.
        EXPECT_EQ(module.IsLoaded(), c.result == 0) << c.fake;
    }
}

TEST(ExStartModule, RepliesAreCopiedUpToTheirFirstNulInsideTheBuffer)
{
    qvtest::TempDir dir;
    TPluginEnv env(dir.path() / "calls.txt");
    CExStartModule velsor;
    ASSERT_EQ(velsor.Load(Fake("velsor"), 1), 0);
    ::setenv("FAKE_PLUGIN_PARAMS", "<root platver=\"1\"/>", 1);
    auto r = velsor.GetParams("SN1", 7, dir.path() / "QVPHExVelsor.xml");
    EXPECT_EQ(r.m_nResult, 0);
    EXPECT_EQ(r.m_strReply, "<root platver=\"1\"/>");
    // The logged call ends with 65535, the length word as the plug-in received it, so this checks
    // the input side of the buffer as well as the argument order.
    EXPECT_NE(qvtest::ReadFileBytes(dir.path() / "calls.txt").find("GetParams SN1 7 " + (dir.path() / "QVPHExVelsor.xml").string() + " 65535"),
              std::string::npos);
    // A plug-in that fills the whole buffer without a terminator: the text stops at its end.
    ::setenv("FAKE_PLUGIN_NO_NUL", "1", 1);
    r = velsor.GetParams("SN1", 7, "x.xml");
    // Exactly the buffer size: one more byte would mean a read past its end.
    EXPECT_EQ(r.m_strReply.size(), 65535u);
}

TEST(CustomerReplies, GatewayListAndTokenReplies)
{
    // Four elements go in and two come out: the one with an empty SN and the bare 7, which is no
    // object, are skipped without spoiling the rest.
    auto list = ParseGatewayList(R"({"__sys__":{"status":1},"SNList":[{"SN":"A1","name":"n","desc":"d"},)"
                                 R"({"SN":"","name":"x"},{"SN":12,"name":true,"desc":1.5},7]})");
    ASSERT_EQ(list.size(), 2u);
    // The key joins SN, name and description with nothing between them; the picker's filter relies
    // on this.
    EXPECT_EQ(list[0].m_strKey, "A1nd");
    EXPECT_EQ(list[0].ComboText(), "n d {A1}");
    // Values that are not strings are turned into text: 12 becomes "12", true becomes "1" and 1.5
    // becomes "1.50000".
    EXPECT_EQ(list[1].m_strSn, "12");
    EXPECT_EQ(list[1].m_strName, "1");
    EXPECT_EQ(list[1].m_strDesc, "1.50000");
    // A status must be the number 1: both 2 and the string "1" are refused. The run of open
    // brackets checks that deeply nested, broken input ends in an empty list too.
    for (const char* bad : {R"({"__sys__":{"status":2},"SNList":[{"SN":"A"}]})", "not json",
                            R"({"__sys__":{"status":"1"},"SNList":[{"SN":"A"}]})", "[[[[[[[[[[[[[[[[[[[[[[["})
        EXPECT_TRUE(ParseGatewayList(bad).empty()) << bad;

    // Nine entries leave three. "h1" takes the default port 6181, and 65535 is the highest port
    // accepted. Dropped are port 0, an empty host, 70000, a port that is no number, the bare 5 and
    // the empty string.
    auto token = ParseTokenReply(R"({"__sys__":{"status":1},"token":"T1","ServerList":)"
                                 R"(["h1","h2:7001","h3:0",":80","h4:70000","h5:x",5,"","h6:65535"]})",
                                 6181);
    ASSERT_EQ(token.m_servers.size(), 3u);
    EXPECT_EQ(token.m_servers[0].m_strHost, "h1");
    EXPECT_EQ(token.m_servers[0].m_nPort, 6181);
    EXPECT_EQ(token.m_servers[1].m_nPort, 7001);
    EXPECT_EQ(token.m_servers[2].m_strHost, "h6");
    EXPECT_EQ(token.m_strToken, "T1");
    // A server list that is no array ends the reading: no token either.
    auto noArray = ParseTokenReply(R"({"__sys__":{"status":1},"token":"T","ServerList":"h"})", 1);
    EXPECT_TRUE(noArray.m_servers.empty());
    EXPECT_EQ(noArray.m_strToken, "");
}

} // namespace
} // namespace qvporthub
