// The batch firmware auto-upgrade window against the fake platform: which gateways it
// lists, the requests it sends, the version and state replies in the rows and the device
// model, the CSV export and the per-gateway window behind a double click.
#include "console/fleet/XUpdateAPatchWnd.h"

#include "FleetFixture.h"

#include "common/text/StringFormat.h"
#include "common/text/VersionText.h"
#include "common/text/qt/QtText.h"
#include "console/fleet/AutoUpgradeReplies.h"
#include "console/fleet/XUpdateAutoWnd.h"
#include "console/model/BoxCfgParam.h"
#include "testpeers/FakeFleetReplies.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTableView>

namespace fleettest {
namespace {

using qvpeers::FakeAutoUpgradeState;
using qvtext::QStringToGbk;

// A state record with the packed word; the texts empty unless given.
FakeAutoUpgradeState State(const std::string& sn, std::uint32_t word, const std::string& fw,
                           const std::string& file = "f", std::int32_t done = 0, std::int32_t total = 0)
{
    // The error code, the info and error texts and the two times keep the defaults of the record
    // type; a test that needs one of them sets it on the returned record, as is done for G3's
    // error code.
    FakeAutoUpgradeState s;
    s.sn = sn;
    s.firmware = fw;
    s.word = word;
    s.file = file;
    s.done = done;
    s.total = total;
    return s;
}

// Fixture with six gateways that between them meet the different listing rules, so that a change
// to one rule shows up as an SN more or less in a column check. Windows are built inside the
// tests, after SetUp has filled the device model, because the constructor already fills the rows.
class XUpdateAPatchWndTest : public FleetTest {
protected:
    void SetUp() override
    {
        FleetTest::SetUp();
        // Each entry is SN, name and description. The gateways must be set first, since the lines
        // below look them up by SN and use the result without a null check.
        SetGateways({{"G1", "网关一", "d1"},
                     {"G2", "b", "d2"},
                     {"G3", "c", "d3"},
                     {"G4", "_EMB_KQZ_WIN", "d4"},
                     {"G5", "e", "d5"},
                     {"X6", "f", "d6"}});
        CXDb& db = *App().m_pXDb;
        db.SetPlatformFw("2.0.0.0");
        SetFw("G1", "1.0.0.1");
        // Equal to the platform's version, so the version test drops it: a gateway has to be
        // strictly older to be listed.
        SetFw("G3", "2.0.0.0");
        // The alias sits in a parameter object that has to be created before it can be written.
        // The other gateways get no alias, so their description column stays plain.
        db.FindBox("G3")->m_pCfgParam = std::make_unique<TBoxCfgParam>();
        db.FindBox("G3")->m_pCfgParam->m_strAlias = "别名";
        db.FindBox("G5")->m_bAbsent = 1;
        // The navigation pane shows SNs containing "g".
        filter.m_bEnabled = 1;
        // The lower-case text still lets "G1" to "G5" through, so the match ignores case; "X6" has
        // no g and falls out.
        filter.m_nField = TNaviFilter::kFieldSN;
        filter.m_strText = "g";
        host.filter = &filter;
    }
    static void SetFw(const char* sn, const char* fw)
    {
        // The SN must be one given to SetGateways, as the result is used unchecked. Text and
        // number are set together because the rows show the text while the version test compares
        // the number.
        CXBox* box = App().m_pXDb->FindBox(sn);
        box->m_strFwVer = fw;
        box->m_nFwVer = qvtext::VersionToInt(fw);
    }
    static std::vector<std::string> Column(const CXUpdateAPatchWnd& wnd, int col)
    {
        // Reads the cells from the model row by row, so the result has the order of the rows and
        // its size is the row count.
        std::vector<std::string> out;
        for (int r = 0; r < wnd.Model().Count(); ++r)
            out.push_back(wnd.Model().Cell(r, col));
        return out;
    }
    // Every gateway the filter passes, whatever its version.
    static void ListAll(CXUpdateAPatchWnd& wnd)
    {
        // The box is cleared before the click so that the list is refilled without the version
        // test. With a link the same button also sends a 6305 request, so call this before Connect
        // if the test counts messages from the start.
        wnd.UpgradeOnlyCheck()->setChecked(false);
        wnd.findChild<QPushButton*>("1117")->click();
    }
    // The next KMsg the platform received after `after`.
    std::unique_ptr<qvwire::TKMsg> NextKMsg(std::uint64_t& after,
                                            std::chrono::milliseconds t = std::chrono::seconds(10))
    {
        // Waits for a 3000 frame with a sequence number above `after`; a null result means that
        // none came within the time.
        auto f = Next(3000, after, t);
        if (!f)
            return nullptr;
        // Moved on only when a frame came, so that the next call sees the following message and a
        // timeout leaves the position as it was.
        after = f->seq;
        return KMsgOf(*f);
    }
    // Unpacks a request body: leading words, leading texts, then a count and that many SNs. The
    // 6305 request has four words and two texts in front (4, 2), while 6302 and 6303 start with
    // the count (0, 0).
    static std::vector<std::string> SnList(const qvwire::TKMsg& m, int skipWords, int skipTexts)
    {
        qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, m.m_data.data(), m.DataLength());
        std::int32_t v = 0, count = 0;
        std::string s;
        for (int i = 0; i < skipWords; ++i) {
            ar.ReadInt32(v);
            // The leading words must all be zero and the leading texts empty, so they are checked
            // here and not just skipped.
            EXPECT_EQ(v, 0);
        }
        for (int i = 0; i < skipTexts; ++i) {
            ar.ReadString(s);
            EXPECT_EQ(s, "");
        }
        ar.ReadInt32(count);
        std::vector<std::string> sns(static_cast<std::size_t>(count));
        for (auto& sn : sns)
            ar.ReadString(sn);
        // No failed read and nothing left over together prove that the count matches the SNs in
        // the body exactly.
        EXPECT_FALSE(ar.HasReadFailure());
        EXPECT_EQ(ar.Remaining(), 0);
        return sns;
    }

    TNaviFilter filter;
};

TEST_F(XUpdateAPatchWndTest, ListsFollowedGatewaysOlderThanThePlatformsFirmware)
{
    // The constructor fills the list itself, with the version test switched on.
    CXUpdateAPatchWnd wnd(nullptr);
    EXPECT_TRUE(wnd.UpgradeOnlyCheck()->isChecked());
    EXPECT_EQ(QStringToGbk(wnd.windowTitle()), "设备固件自动升级 批量设定 服务器固件版本:2.0.0.0");
    // G3 runs the platform's version, G4's name is barred in any case, G5 is absent, X6
    // filtered out; G2 without a version (number 0) is older.
    EXPECT_EQ(Column(wnd, 1), (std::vector<std::string>{"G1", "G2"}));
    // The nine columns are number, SN, name, description, allowed or not, firmware version, state,
    // info and error. The upgrade columns stay empty until a state reply arrives.
    EXPECT_EQ(wnd.Model().Rows()[0],
              (std::vector<std::string>{"1", "G1", "网关一", "d1", "", "1.0.0.1", "", "", ""}));

    ListAll(wnd);
    // Clearing the box lifts only the version test, so G3 joins; G4, G5 and X6 stay out by the
    // other rules.
    EXPECT_EQ(Column(wnd, 1), (std::vector<std::string>{"G1", "G2", "G3"}));
    EXPECT_EQ(Column(wnd, 3)[2], "d3 :别名");

    // The version test compares unsigned: a "negative" number is newer than any.
    App().m_pXDb->SetPlatformFw("3000.0.0.0");
    // G2 still has number 0. Compared as signed values, the platform's negative number would lie
    // below that 0 and G2 would drop out; as unsigned it is at least 2^31 and lies above all three
    // gateways.
    SetFw("G1", "1.0.0.0");
    wnd.UpgradeOnlyCheck()->setChecked(true);
    // The versions were changed directly in the device model, so the rows have to be rebuilt by an
    // explicit call.
    wnd.FillDeviceList();
    EXPECT_LT(App().m_pXDb->m_nPlatformFw, 0);
    EXPECT_EQ(Column(wnd, 1), (std::vector<std::string>{"G1", "G2", "G3"}));
}

TEST_F(XUpdateAPatchWndTest, VersionListGoesToThePlatformAndItsReplyRebuildsTheRows)
{
    Connect();
    CXUpdateAPatchWnd wnd(nullptr);
    wnd.findChild<QPushButton*>("1117")->click();
    // Zero starts the search at the first message the platform got, so a stray earlier request
    // would be caught here.
    std::uint64_t after = 0;
    auto m = NextKMsg(after);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Kind(), 6305);
    // The SN of the message stays empty, because the gateways asked about are named in the body.
    EXPECT_EQ(m->m_strSN, "");
    // Not the version test: every followed gateway the filter passes.
    EXPECT_EQ(SnList(*m, 4, 2), (std::vector<std::string>{"G1", "G2", "G3"}));
    // Sending the request leaves the rows alone; they still follow the version test until the
    // reply comes.
    EXPECT_EQ(Column(wnd, 1), (std::vector<std::string>{"G1", "G2"}));

    // A list reply replaces the platform's version text but not its number, unlike a state reply,
    // which sets both. The number is kept here to compare with afterwards.
    const std::int32_t numberBefore = App().m_pXDb->m_nPlatformFw;
    // Each entry is SN, error code and version. The new rows follow the order of the reply, not
    // that of the device model, and are numbered from 1 again, so G3 comes first.
    wnd.OnAutoUpgradeListReply(Reply(6305, qvpeers::AutoUpgradeListReplyData("3.0.0.0", {{"G3", 0, "2.5.0.1"},
                                                                                      {"G1", 5, ""},
                                                                                      {"NOPE", 0, "9.9.9.9"},
                                                                                      {"G2", 0, "1.9.0.0"}})));
    // Error codes and unknown gateways give no row; the description comes without the alias.
    EXPECT_EQ(wnd.Model().Rows(),
              (std::vector<std::vector<std::string>>{{"1", "G3", "c", "d3", "", "2.5.0.1", "", "", ""},
                                                     {"2", "G2", "b", "d2", "", "1.9.0.0", "", "", ""}}));
    // The reply also writes the version into the device model, as text and as number, so later
    // version tests use it.
    EXPECT_EQ(App().m_pXDb->FindBox("G3")->m_nFwVer, qvtext::VersionToInt("2.5.0.1"));
    EXPECT_EQ(App().m_pXDb->m_strPlatformFw, "3.0.0.0");
    EXPECT_EQ(App().m_pXDb->m_nPlatformFw, numberBefore);
    EXPECT_EQ(QStringToGbk(wnd.windowTitle()), "设备固件自动升级 批量设定 服务器固件版本:3.0.0.0");

    // A count far above the entries, and a last entry cut short: the whole entries only.
    std::string cut = qvpeers::AutoUpgradeListReplyData("3.0.0.0", {{"G1", 0, "1.1.0.0"}, {"G2", 0, "1.2.0.0"}},
                                                        1000000);
    // Takes three bytes off the end, so G2's entry cannot be read whole. Reading has to stop at
    // that failure and not run on to the claimed count of 1000000.
    cut.resize(cut.size() - 3);
    wnd.OnAutoUpgradeListReply(Reply(6305, cut));
    EXPECT_EQ(Column(wnd, 1), (std::vector<std::string>{"G1"}));
    // The value from the previous reply: the broken entry did not reach the device model either.
    EXPECT_EQ(App().m_pXDb->FindBox("G2")->m_strFwVer, "1.9.0.0");
}

// The packed word holds the state in its low 16 bits, read as signed, and the permission in its
// high 16 bits, where only 1 allows. For example 0x0001FFFF is allowed with state -1, an error,
// and 0x00000001 is forbidden with state 1, running.
TEST_F(XUpdateAPatchWndTest, StateRepliesFillTheModelAndTheRows)
{
    CXUpdateAPatchWnd wnd(nullptr);
    ListAll(wnd);
    CXDb& db = *App().m_pXDb;
    FakeAutoUpgradeState g1{"G1", 0, "1.0.0.7", 0x0001FFFF, "a.bin", 1, 2, "信息", "错误", 0, 60};
    // G4 is known but has no row, NOPE is unknown: both are read over, and G2 after them
    // still gets its state.
    FakeAutoUpgradeState g4{"G4", 0, "1.0.0.2", 0x00010002, "x", 0, 0, "", "", -5, 7};
    FakeAutoUpgradeState nope{"NOPE", 0, "9", 1, "y", 1, 1, "i", "e", 1, 1};
    // Running with 50 of 200 done, which the state column shows as 25.00%.
    FakeAutoUpgradeState g2 = State("G2", 0x00000001, "1.2.0.0", "fw.bin", 50, 200);
    FakeAutoUpgradeState g3 = State("G3", 0, "");
    // A nonzero error code makes the window pass over the whole record, so G3's row keeps its
    // empty upgrade columns.
    g3.error = 7;
    wnd.OnAutoUpgradeSetReply(
        Reply(6303, qvpeers::AutoUpgradeStateReplyData("2.1.0.0", {g1, g4, nope, g2, g3})));
    EXPECT_EQ(db.m_strPlatformFw, "2.1.0.0");
    // Here the number follows the text, so the next version test runs against 2.1.0.0.
    EXPECT_EQ(db.m_nPlatformFw, qvtext::VersionToInt("2.1.0.0"));
    EXPECT_EQ(wnd.Model().Rows()[0],
              (std::vector<std::string>{"1", "G1", "网关一", "d1", "允许", "1.0.0.7", "任务出错", "信息", "错误"}));
    EXPECT_EQ(wnd.Model().Rows()[1],
              (std::vector<std::string>{"2", "G2", "b", "d2", "*禁止*", "1.2.0.0", "文件:fw.bin 进度:25.00%", "", ""}));
    EXPECT_EQ(Column(wnd, 4)[2], ""); // an error code changes nothing
    const CXBox& b1 = *db.FindBox("G1");
    // The low half 0xFFFF has to be sign-extended: taken as unsigned it would be 65535 and would
    // count as finished instead of failed.
    EXPECT_EQ(b1.m_nAutoUpgState, -1);
    EXPECT_EQ(b1.m_nAutoUpgAllow, 1);
    EXPECT_EQ(b1.m_nFwVer, qvtext::VersionToInt("1.0.0.7"));
    EXPECT_EQ(b1.m_tAutoUpgReply, 60);
    const CXBox& b4 = *db.FindBox("G4");
    // A gateway without a row still gets its state, version and times stored in the device model;
    // only the table update is left out.
    EXPECT_EQ(b4.m_nAutoUpgState, 2);
    EXPECT_EQ(b4.m_nAutoUpgAllow, 1);
    EXPECT_EQ(b4.m_strFwVer, "1.0.0.2");
    EXPECT_EQ(b4.m_tAutoUpgPush, -5);

    struct Case {
        std::uint32_t word;
        std::int32_t done, total;
        const char* allow;
        const char* state;
    };
    // Edges of the packed word. A high half of 2 or 0xFFFF is not 1 and so forbids. The low half
    // 0xFFFD is -3 and means an error, while 0x7FFF is 32767 and counts as finished like 2. A
    // total of 0 gives 0.00% and no division.
    const Case cases[] = {{0x00000002, 0, 0, "*禁止*", "更新完成"},
                          {0x00010000, 0, 0, "允许", "任务停止"},
                          {0x00010001, 9, 0, "允许", "文件:f 进度:0.00%"},
                          {0x0002FFFD, 0, 0, "*禁止*", "任务出错"},
                          {0xFFFF7FFF, 0, 0, "*禁止*", "更新完成"}};
    for (const Case& c : cases) {
        // Each reply overwrites the same G3 row, so a case does not depend on the one before it.
        // Kind 6302 is handled like 6303 above.
        wnd.OnAutoUpgradeSetReply(Reply(
            6302, qvpeers::AutoUpgradeStateReplyData("2.1.0.0", {State("G3", c.word, "1", "f", c.done, c.total)})));
        EXPECT_EQ(Column(wnd, 4)[2], c.allow) << std::hex << c.word;
        EXPECT_EQ(Column(wnd, 6)[2], c.state) << std::hex << c.word;
    }

    // Ignored: an error result, no data, and replies to 6301.
    const auto before = wnd.Model().Rows();
    auto failed = Reply(6302, qvpeers::AutoUpgradeStateReplyData("9", {g2}));
    // The g2 record repeats what its row already shows, so it is the platform version "9" that
    // would give away a reply that was wrongly taken.
    failed.m_nResult = 1;
    wnd.OnAutoUpgradeSetReply(failed);
    wnd.OnAutoUpgradeSetReply(Reply(6302, ""));
    wnd.OnAutoUpgradeSetReply(Reply(6301, qvpeers::AutoUpgradeStateReplyData("9", {g2})));
    EXPECT_EQ(wnd.Model().Rows(), before);
    EXPECT_EQ(db.m_strPlatformFw, "2.1.0.0");

    // A count above the entries and a record cut short: G1 is taken, G2 keeps its state.
    FakeAutoUpgradeState g1b = g1;
    g1b.word = 0x00000000;
    std::string cut = qvpeers::AutoUpgradeStateReplyData("2.1.0.0", {g1b, State("G2", 0x00010002, "5.0.0.0")}, 1 << 30);
    cut.resize(cut.size() - 10);
    wnd.OnAutoUpgradeSetReply(Reply(6302, cut));
    EXPECT_EQ(Column(wnd, 6)[0], "任务停止");
    EXPECT_EQ(Column(wnd, 5)[1], "1.2.0.0");
    // State 1 is left from the first reply of this test.
    EXPECT_EQ(db.FindBox("G2")->m_nAutoUpgState, 1);
}

TEST_F(XUpdateAPatchWndTest, SettingAndRefreshRequests)
{
    CXUpdateAPatchWnd wnd(nullptr);
    // Done before Connect, so that no 6305 request goes out and the refresh below is the first
    // message.
    ListAll(wnd);
    // Records the message boxes and answers them from a queue, so it has to exist before a command
    // can open one.
    qvsys::CScriptedMessageBoxes boxes;
    // No link: the refresh says nothing, a gateway's setting tells.
    wnd.OnCommand(CXUpdateAPatchWnd::ID_REFRESH);
    EXPECT_EQ(boxes.Count(), 0u);
    // Row 1 is G2. With a chosen row the menu has nine entries, without one it has six.
    wnd.ChooseRow(1);
    wnd.OnCommand(CXUpdateAPatchWnd::ID_SET_SELECTED);
    EXPECT_EQ(boxes.LastText(), "通讯异常!");
    EXPECT_EQ(wnd.MenuEntries().size(), 9u);

    Connect();
    std::uint64_t after = 0;
    wnd.OnCommand(CXUpdateAPatchWnd::ID_REFRESH);
    auto m = NextKMsg(after);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Kind(), 6302);
    EXPECT_EQ(m->m_nParam, 0);
    EXPECT_EQ(SnList(*m, 0, 0), (std::vector<std::string>{"G1", "G2", "G3"}));

    struct Case {
        int command;
        int answer; // to the confirmation, 0: none asked
        std::int32_t kind, param;
        const char* sn;
    };
    // A setting for one gateway carries the SN in the message and no body; one for all leaves the
    // SN empty and lists the gateways in the body. The parameter is 1 to allow and 0 to clear, and
    // only the commands for all ask first.
    const Case cases[] = {{CXUpdateAPatchWnd::ID_SET_SELECTED, 0, 6301, 1, "G2"},
                          {CXUpdateAPatchWnd::ID_CLEAR_SELECTED, 0, 6301, 0, "G2"},
                          {CXUpdateAPatchWnd::ID_SET_ALL, qvsys::IDYES, 6303, 1, ""},
                          {CXUpdateAPatchWnd::ID_CLEAR_ALL, qvsys::IDYES, 6303, 0, ""}};
    for (const Case& c : cases) {
        // The answer is queued before the command, because the confirmation is asked while
        // OnCommand runs.
        if (c.answer)
            boxes.Reply(c.answer);
        wnd.OnCommand(c.command);
        // As `after` moves on by one message each time, a command that sent two would make the
        // next case fail.
        m = NextKMsg(after);
        ASSERT_TRUE(m) << c.command;
        EXPECT_EQ(m->Kind(), c.kind);
        EXPECT_EQ(m->m_nParam, c.param);
        EXPECT_EQ(m->m_strSN, c.sn);
        if (c.kind == 6303)
            EXPECT_EQ(SnList(*m, 0, 0), (std::vector<std::string>{"G1", "G2", "G3"}));
        else
            EXPECT_TRUE(m->m_data.empty());
    }
    // "No" to the confirmation, or no chosen row: nothing goes out.
    boxes.Reply(qvsys::IDNO);
    wnd.OnCommand(CXUpdateAPatchWnd::ID_SET_ALL);
    EXPECT_EQ(boxes.LastText(), "您确认要进行该操作吗?");
    wnd.ChooseRow(-1);
    EXPECT_EQ(wnd.MenuEntries().size(), 6u);
    wnd.OnCommand(CXUpdateAPatchWnd::ID_SET_SELECTED);
    // One short wait covers both commands above. The default of ten seconds would be spent in
    // full, since no message is expected.
    EXPECT_FALSE(NextKMsg(after, std::chrono::milliseconds(300)));

    rm->Shutdown();
    // A link that was shut down gives a different text from one that was never made.
    wnd.ChooseRow(0);
    wnd.OnCommand(CXUpdateAPatchWnd::ID_CLEAR_SELECTED);
    EXPECT_EQ(boxes.LastText(), "通讯中断!");
}

TEST_F(XUpdateAPatchWndTest, ListsAndAsksForAtMost4097Gateways)
{
    std::vector<TGw> gws;
    // None of these has a version, so each counts as number 0 and passes the version test; three
    // more than the limit are made.
    for (int i = 0; i < 4100; ++i)
        gws.push_back({"G" + std::to_string(i), "n", ""});
    SetGateways(gws);
    App().m_pXDb->SetPlatformFw("2.0.0.0");
    Connect();
    CXUpdateAPatchWnd wnd(nullptr);
    EXPECT_EQ(wnd.Model().Count(), 4097);
    std::uint64_t after = 0;
    wnd.findChild<QPushButton*>("1117")->click();
    auto m = NextKMsg(after);
    ASSERT_TRUE(m);
    const auto sns = SnList(*m, 4, 2);
    ASSERT_EQ(sns.size(), 4097u);
    // The indexes run from 0 to 4096, so the first 4097 gateways are kept in order and G4097 to
    // G4099 are left out.
    EXPECT_EQ(sns.back(), "G4096");

    std::vector<qvpeers::FakeFirmwareVersion> versions;
    for (const TGw& g : gws)
        versions.push_back({g.sn, 0, "1.0.0.0"});
    // The limit also holds for rows built from a reply, though this one names all 4100 gateways.
    wnd.OnAutoUpgradeListReply(Reply(6305, qvpeers::AutoUpgradeListReplyData("2.0.0.0", versions)));
    EXPECT_EQ(wnd.Model().Count(), 4097);
}

TEST(AutoUpgradeBodies, AreRefusedWholePastTheirLimit)
{
    // Count and one SN: 4 + 4 + 2 bytes; the list request adds four words and two texts.
    EXPECT_EQ(AutoUpgradeSnList({"G1"}, 10), std::string("\x01\0\0\0\x02\0\0\0G1", 10));
    // One byte too few gives an empty string, not a shortened list, so the caller can tell that
    // nothing should be sent.
    EXPECT_TRUE(AutoUpgradeSnList({"G1"}, 9).empty());
    // 34 is the 10 bytes of the list, 16 for four words and 8 for the lengths of two empty texts.
    EXPECT_EQ(AutoUpgradeListRequest({"G1"}, 34).size(), 34u);
    EXPECT_TRUE(AutoUpgradeListRequest({"G1"}, 33).empty());
}

TEST(AutoUpgradeStateText, ProgressRoundsAsPrintfDoes)
{
    CXBox box(nullptr);
    // State 1 is running, the state whose text shows file and progress.
    box.m_nAutoUpgState = 1;
    // The length 11 keeps the zero byte inside the string. The text must end at it, as with %s, so
    // "tail" never shows.
    box.m_strAutoUpgFile = std::string("fw.bin\0tail", 11);
    // 1 of 800 is 0.125%, between 0.12 and 0.13; 0 of -5 is a negative zero; INT32_MAX times 100
    // does not fit into 32 bits, so the sum has to be done in double.
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {1, 800}, {1, 3}, {2, 3}, {-1, 7}, {0, -5}, {INT32_MAX, 1}, {INT32_MIN, 3}, {5, 0}, {1, 1}, {7, 4096}};
    for (const auto& [done, total] : cases) {
        box.m_nAutoUpgDone = done;
        box.m_nAutoUpgTotal = total;
        const double pct = total == 0 ? 0.0 : static_cast<double>(done) / total * 100.0;
        EXPECT_EQ(AutoUpgradeStateText(box), qvtext::FormatStdStringAny("文件:%s 进度:%.2f%%", "fw.bin", pct))
            << done << "/" << total;
    }
    // Checked against a literal, so this result does not rest on the formula used in the loop.
    box.m_nAutoUpgTotal = 0;
    EXPECT_EQ(AutoUpgradeStateText(box), "文件:fw.bin 进度:0.00%");
}

TEST_F(XUpdateAPatchWndTest, ExportsFirmwareVersionsAsCsv)
{
    qvtest::TempDir dir;
    TScriptedChooser chooser;
    CXUpdateAPatchWnd wnd(nullptr);
    ListAll(wnd);
    // The export takes the version from the row and not from the device model, and writes the
    // blanks as they are.
    wnd.Model().MutableCell(2, 5) = " 2.0.0.0 ";
    // One answer for each export below; the empty one stands for a cancelled dialog.
    chooser.answers = {dir.path() / "a.CSV", dir.path() / "b", std::nullopt};
    wnd.OnCommand(CXUpdateAPatchWnd::ID_EXPORT);
    EXPECT_EQ(chooser.asked.at(0).filter, "网关固件版本(*.csv)|*.csv|");
    // The columns are fewer and in another order than in the window: the version moves in front of
    // the name, and the upgrade state is left out. G2's unknown version stays an empty field.
    const std::string expected = "序号,SN,固件版本,名称,描述\r\n"
                                 "1,G1,1.0.0.1,网关一,d1\r\n"
                                 "2,G2,,b,d2\r\n"
                                 "3,G3, 2.0.0.0 ,c,d3 :别名\r\n";
    // The ending is recognised in any case, so "a.CSV" is kept, while "b" below gets ".csv" added.
    EXPECT_EQ(qvtest::ReadFileBytes(dir.path() / "a.CSV"), expected);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "a.CSV.csv"));

    wnd.Model().Clear();
    wnd.OnCommand(CXUpdateAPatchWnd::ID_EXPORT);
    // With no rows the file is still written, with the heading line alone.
    EXPECT_EQ(qvtest::ReadFileBytes(dir.path() / "b.csv"), "序号,SN,固件版本,名称,描述\r\n");
    wnd.OnCommand(CXUpdateAPatchWnd::ID_EXPORT); // cancelled
    // Two files after three exports: the cancelled one wrote nothing.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST_F(XUpdateAPatchWndTest, DoubleClickOpensTheGatewaysOwnWindow)
{
    CXUpdateAPatchWnd wnd(nullptr);
    wnd.ChooseRow(1);
    // Emits the view's signal directly, so the test needs no mouse position or visible table.
    emit wnd.View()->doubleClicked(wnd.Model().index(1, 0));
    CXBox* box = App().m_pXDb->FindBox("G2");
    // The device model's gateway holds the window, not the batch window, which is why a second
    // double click can find it again.
    auto* own = dynamic_cast<CXUpdateAutoWnd*>(box->m_pAutoUpgWnd.get());
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(own->isVisible());
    EXPECT_EQ(QStringToGbk(own->windowTitle()), "设备自动升级 b d2 [G2]");
    // The same window again.
    emit wnd.View()->doubleClicked(wnd.Model().index(1, 0));
    EXPECT_EQ(box->m_pAutoUpgWnd.get(), own);
}

} // namespace
} // namespace fleettest
