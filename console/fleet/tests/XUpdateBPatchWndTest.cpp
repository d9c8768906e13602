// The patch run window against the fake platform: version checks, run gates, the order's
// JSON and the replies in the rows.
#include "console/fleet/XUpdateBPatchWnd.h"

#include "FleetFixture.h"

#include "common/sys/FakeClock.h"
#include "common/text/qt/QtText.h"
#include "common/ui/ModalRunner.h"
#include "common/wire/JsonText.h"
#include "console/fleet/XUpdateBPatchTaskWnd.h"
#include "console/platform/KMsgReplyHandler.h"
#include "console/platform/RMRequests.h"
#include "testpeers/FakeFleetReplies.h"

#include <QLineEdit>
#include <QTreeWidget>

#include <set>

namespace fleettest {
namespace {

using qvpeers::PatchRefreshReplyData;
using qvtext::QStringToGbk;

// The SN and JSON of a logged command 300.
std::pair<std::string, std::string> Order(const qvpeers::FakeFrameRecord& f)
{
    // The payload is read in its wire order: the SN, three integers that these tests ignore, then
    // the JSON. All three integers must be consumed, or the last ReadString would start inside
    // them.
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, f.payload.data(), static_cast<int>(f.payload.size()));
    std::string sn, json;
    std::int32_t v = 0;
    ar.ReadString(sn);
    for (int i = 0; i < 3; ++i)
        ar.ReadInt32(v);
    ar.ReadString(json);
    return {sn, json};
}

// The pointer is borrowed: the fixture owns the task manager and sets it in SetUp. Until then
// PatchTasks() returns null.
struct TPatchHost : TTestHost {
    CXUpdateBPatchTaskMgr* tasks = nullptr;
    CXUpdateBPatchTaskMgr* PatchTasks() override { return tasks; }
};

// Fixture with seven gateways and one task. SetUp installs the host before a test builds its
// window; the link stays unset until Connect(), so a test can also run the window without one.
class XUpdateBPatchWndTest : public FleetTest {
protected:
    void SetUp() override
    {
        FleetTest::SetUp();
        patchHost.tasks = &tasks;
        SetFleetHost(&patchHost);
        SetGateways({{"G1", "a", ""},
                     {"G2", "b", ""},
                     {"E_3", "c", ""},
                     {"EB_4", "d", ""},
                     {"G5", "_emb_kqz_a8", ""},
                     {"G6", "_EMB_KQZ_WIN", ""},
                     {"G7", "g", ""}});
        auto t = std::make_unique<CXUpdateBPatchTask>();
        // The quotes in the name and the URL show that the task line prints them raw while the
        // order's JSON escapes them.
        t->m_strName = "任务\"一\"";
        t->m_nKind = 2;
        t->m_strFile = "Mqtt";
        t->m_strPath = "Mqtt";
        t->m_strVer = "1.0.0.5";
        t->m_strUrl = "http://h/\"m\"";
        // The version number is derived from m_strVer, so it has to be computed again after every
        // change to that text.
        t->ComputeVersionNumber();
        tasks.Append(std::move(t));
    }
    void Connect()
    {
        // Hides the base Connect(): rm is handed to the host only once the base has connected.
        FleetTest::Connect();
        patchHost.link = rm.get();
    }
    void ChooseTask(CXUpdateBPatchWnd& wnd)
    {
        // OnChooseTask() opens a modal dialog, so the runner has to be in place first. It selects
        // the first task and returns the dialog's result; a dialog of another class makes the cast
        // throw.
        qvui::CScopedModalRunner runner([](QDialog& d) {
            auto& mgr = dynamic_cast<CXUpdateBPatchTaskMgrWnd&>(d);
            mgr.List()->topLevelItem(0)->setSelected(true);
            mgr.ChooseRow();
            mgr.OnCommand(CXUpdateBPatchTaskMgrWnd::ID_SELECT);
            return mgr.result();
        });
        wnd.OnChooseTask();
    }
    std::vector<std::string> Column(CXUpdateBPatchWnd& wnd, int col)
    {
        std::vector<std::string> out;
        for (int r = 0; r < wnd.Model().Count(); ++r)
            out.push_back(wnd.Model().Cell(r, col));
        return out;
    }
    std::vector<std::pair<std::string, std::string>> Orders(std::size_t n)
    {
        // Collects up to n orders from the start of the log, each search continuing after the last
        // frame found. If one doesn't arrive the list is shorter, so callers assert its size
        // before indexing.
        std::vector<std::pair<std::string, std::string>> out;
        std::uint64_t after = 0;
        for (std::size_t i = 0; i < n; ++i) {
            auto f = Next(RM_CMD_PATCH_TASK, after);
            if (!f)
                break;
            after = f->seq;
            out.push_back(Order(*f));
        }
        return out;
    }

    TPatchHost patchHost;
    CXUpdateBPatchTaskMgr tasks;
};

TEST_F(XUpdateBPatchWndTest, RunAllGatesOnVersionsAndSendsOneOrderEach)
{
    Connect();
    CXUpdateBPatchWnd wnd(nullptr);
    // Seven gateways give six rows: G6 is left out, while G5 with the other _emb_kqz_ text stays.
    // The row numbers used below follow from this, so G7 is row 5.
    EXPECT_EQ(Column(wnd, 1), (std::vector<std::string>{"G1", "G2", "E_3", "EB_4", "G5", "G7"}));

    qvsys::CScriptedMessageBoxes boxes({qvsys::IDYES});
    wnd.OnRunAll();
    EXPECT_EQ(boxes.LastText(), "请选择任务!");
    ChooseTask(wnd);
    EXPECT_EQ(QStringToGbk(wnd.TaskLine()->text()), "任务:任务\"一\" 类型:2 文件:Mqtt URL:http://h/\"m\"");

    // Before any version check every row is ignored.
    boxes.Reply(qvsys::IDYES);
    wnd.OnRunAll();
    for (const std::string& t : Column(wnd, 4))
        EXPECT_EQ(t, "忽略操作,设备版本未获取.");

    // Versions from the check: older (sent unless the SN or name bars it), equal, three parts.
    wnd.OnRefreshReply(Reply(6304, PatchRefreshReplyData(2, {{"g1", 0, "1.0.0.4"},
                                                    {"G2", 0, "1.0.0.5"},
                                                    {"E_3", 0, "1.0.0.1"},
                                                    {"EB_4", 0, "1.0.0.1"},
                                                    {"G5", 0, "1.0.0.1"},
                                                    {"G7", 0, "1.0.1"},
                                                    {"NOROW", 2, ""}})));
    EXPECT_EQ(Column(wnd, 5)[0], "转发驱动:1.0.0.4");
    EXPECT_EQ(Column(wnd, 6)[0], "1.0.0.4");
    boxes.Reply(qvsys::IDYES);
    // Marks the log so that the count below sees just this run's frames. Orders(1) waits for the
    // order before the counting starts.
    const std::size_t before = fake.Frames().size();
    wnd.OnRunAll();
    // A sent row keeps its text; barred rows get none.
    std::vector<std::string> expected(6, "忽略操作,设备版本未获取.");
    expected[1] = "忽略操作,任务版本等于或低于设备版本.";
    EXPECT_EQ(Column(wnd, 4), expected);
    const auto orders = Orders(1);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].first, "G1");
    const std::string& json = orders[0].second;
    // 8 is the length of "ssid":" with its quotes and colon; the id itself is 32 lower-case hex
    // digits. It differs for each order, so it is cut out and put into the expected text.
    const auto ssidAt = json.find("\"ssid\":\"") + 8;
    const std::string ssid = json.substr(ssidAt, 32);
    EXPECT_EQ(json, "{\"ver\":0,\"usp\":\"\",\"rtr\":\"\",\"sn\":\"G1\",\"ssid\":\"" + ssid +
                        "\",\"cmd\":\"download\",\"cmds\":[{\"url\":\"http://h/\\\"m\\\"\",\"fknd\":2,\"file\":\"Mqtt\","
                        "\"exadd\":1,\"path\":\"Mqtt\",\"ver\":\"1.0.0.5\",\"md5\":\"\"}]}");
    EXPECT_EQ(ssid.find_first_not_of("0123456789abcdef"), std::string::npos);
    std::size_t sent = 0;
    for (std::size_t i = before; i < fake.Frames().size(); ++i)
        sent += fake.Frames()[i].header.command == RM_CMD_PATCH_TASK ? 1 : 0;
    EXPECT_EQ(sent, 1u);

    // The barred rows pass the gates with a newer task and still get nothing; two runs give
    // two different session ids.
    tasks.m_lstTasks[0]->m_strVer = "1.0.0.9";
    tasks.m_lstTasks[0]->ComputeVersionNumber();
    ChooseTask(wnd);
    boxes.Reply(qvsys::IDYES);
    wnd.OnRunAll();
    boxes.Reply(qvsys::IDYES);
    wnd.OnRunAll();
    // Orders() starts at the beginning of the log again, so the first of these three is the G1
    // order already checked above.
    const auto more = Orders(3);
    ASSERT_EQ(more.size(), 3u);
    std::set<std::string> ssids;
    for (const auto& [sn, text] : more) {
        EXPECT_TRUE(sn == "G1" || sn == "G2") << sn;
        ssids.insert(text.substr(text.find("\"ssid\":\"") + 8, 32));
    }
    EXPECT_EQ(ssids.size(), 3u);
}

TEST_F(XUpdateBPatchWndTest, RefreshPacesOnTheClockAndRepliesFillRows)
{
    qvsys::CFakeClock& clock = testClock.Fake(1700000000);
    Connect();
    CXUpdateBPatchWnd wnd(nullptr);
    qvsys::CScriptedMessageBoxes boxes;
    wnd.OnRefreshState();
    EXPECT_EQ(boxes.LastText(), "请选择任务!");
    ChooseTask(wnd);

    wnd.OnRefreshState();
    auto first = Next(3000, 0);
    ASSERT_TRUE(first);
    auto msg = KMsgOf(*first);
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->Kind(), 6304);
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, msg->m_data.data(), static_cast<int>(msg->m_data.size()));
    // s is read twice: the first text is dropped, the second is the task's file. The count of 6
    // matches the window's rows, not the seven gateways.
    std::string s;
    std::int32_t kind = 0, count = 0;
    ar.ReadString(s);
    ar.ReadInt32(kind);
    ar.ReadString(s);
    ar.ReadInt32(count);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(s, "Mqtt");
    EXPECT_EQ(count, 6);

    clock.AdvanceSeconds(9);
    wnd.OnRefreshState();
    EXPECT_NE(QStringToGbk(wnd.StatusLine()->text()).find("两次刷新请求不能小于10秒."), std::string::npos);
    // Exactly 10 seconds after the first request is enough. The refused try at 9 seconds did not
    // move the stored time, otherwise only 1 second would have passed here.
    clock.AdvanceSeconds(1);
    wnd.OnRefreshState();
    auto second = Next(3000, first->seq);
    ASSERT_TRUE(second);
    // The clock set back: the stored time follows it, and 10 s later a refresh goes out.
    clock.SetTime64(qvsys::Time64() - 3600);
    wnd.OnRefreshState();
    clock.AdvanceSeconds(10);
    wnd.OnRefreshState();
    auto third = Next(3000, second->seq);
    ASSERT_TRUE(third);
    // Of the two refreshes after the clock change just one went out; had the earlier one been sent
    // too, a further frame would follow the third.
    EXPECT_FALSE(Next(3000, third->seq, std::chrono::milliseconds(200)));

    // States, a short reply, and the two replies to an order.
    wnd.OnRefreshReply(Reply(6304, PatchRefreshReplyData(1, {{"G1", 2, ""}, {"G2", 1, ""}, {"G7", 0, "2.0.0.0"}}, 9)));
    EXPECT_NE(QStringToGbk(wnd.StatusLine()->text()).find("服务器响应刷新请求."), std::string::npos);
    EXPECT_EQ(Column(wnd, 5)[0], "Err:2 驱动未找到.");
    EXPECT_EQ(Column(wnd, 5)[1], "Err:1 网关未找到.");
    EXPECT_EQ(Column(wnd, 5)[5], "采集驱动:2.0.0.0");
    auto refused = Reply(6304, PatchRefreshReplyData(1, {{"G1", 0, "9.0.0.0"}}));
    refused.m_nResult = 1;
    wnd.OnRefreshReply(refused);
    EXPECT_EQ(Column(wnd, 6)[0], "");

    wnd.OnPlatformReply(qvpeers::PatchTaskReplyBody("g2", -3, "收到"));
    EXPECT_EQ(Column(wnd, 4)[1], "平台响应: 收到. Err:-3");
    // Feeds one gateway reply for G7 and returns that row's text, so the checks below build on
    // each other: JSON without "cmdrs", or text that is not JSON, keeps the previous answer, while
    // an empty "cmdrs" overwrites it with an empty text and 0.
    auto gw = [&](const std::string& json) {
        wnd.OnGatewayReply(qvpeers::PatchGatewayReplyBody("G7", json));
        return Column(wnd, 4)[5];
    };
    EXPECT_EQ(gw("{\"cmdrs\":{\"rsn\":5,\"rss\":\"ok\"}}"), "网关响应: ok. Err:5");
    EXPECT_EQ(gw("{\"other\":1}"), "网关响应: ok. Err:5");
    EXPECT_EQ(gw("not json"), "网关响应: ok. Err:5");
    EXPECT_EQ(gw("{\"cmdrs\":{}}"), "网关响应: . Err:0");
}

TEST_F(XUpdateBPatchWndTest, RunSelectedSkipsTheGatesButNeedsTheLink)
{
    CXUpdateBPatchWnd wnd(nullptr);
    qvsys::CScriptedMessageBoxes boxes;
    ChooseTask(wnd);
    // Row 2 is E_3, which a run of all rows never sends to; run on the selected row it gets its
    // order, with no version check made.
    wnd.ChooseRow(2);
    wnd.OnCommand(CXUpdateBPatchWnd::ID_RUN_SELECTED);
    EXPECT_EQ(boxes.LastText(), "通讯异常!");
    // The window was built before the link existed and still sends afterwards, so it does not
    // depend on a link being there at construction.
    Connect();
    wnd.OnCommand(CXUpdateBPatchWnd::ID_RUN_SELECTED);
    const auto orders = Orders(1);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].first, "E_3");
    EXPECT_EQ(wnd.MenuEntries().size(), 8u);
    // Row -1 clears the selection, and two of the eight menu entries go with it.
    wnd.ChooseRow(-1);
    EXPECT_EQ(wnd.MenuEntries().size(), 6u);
}

} // namespace
} // namespace fleettest
