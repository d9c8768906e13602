// The parameter set page: the IED list and parameter requests at the fake platform, the
// replies shown from the gateway model, and JSON that is not what the page expects.
#include "console/devicewnd/BoxFormPSet.h"
#include "console/devicewnd/DiagRowsModel.h"
#include "console/devicewnd/tests/DiagPagesFixture.h"

#include "common/text/TimeText.h"
#include "common/text/qt/QtText.h"
#include "testpeers/FakeDemo.h"
#include "testpeers/FakeToolReplies.h"

#include <QComboBox>

namespace {

using namespace diagtest;
using Row = CDiagRowsModel::Row;

// Pairs two texts in the order the page's replies use: a name first, then the JSON.
std::string TwoStrings(const std::string& a, const std::string& b)
{
    return qvpeers::TwoTextsData(a, b);
}

// The bare 3 is not an object and is skipped, so this list gives two IEDs, not three.
const char* kIedList = R"({"iedlist":[{"name":"IED1","desc":"电表"},3,{"name":"IED2","desc":"d2"}]})";

// Builds a reply as the gateway queues it, so a test can push it into m_lstPSetReplies without a
// connection.
std::unique_ptr<TKMsg> ParamReply(const std::string& name, const std::string& json)
{
    return std::make_unique<TKMsg>(Reply(KMSG_FETCH_IOIED_PARAMS, 0, TwoStrings(name, json)));
}

TEST_F(DiagPagesTest, PSetListThenParametersThroughTheFake)
{
    Connect();
    CBoxFormPSet page(*doc);
    box->m_hBoxWnd = page.TargetId();
    // The first text plays no part in a list reply; the IEDs come from the second.
    fake.SetKMsgReply(KMSG_FETCH_IOIED_LIST, {Reply(0, 0, TwoStrings("ignored", kIedList))});
    page.RefreshIedList();
    ASSERT_TRUE(qvtest::WaitFor([&] { return page.IedCombo()->count() == 2; }));
    EXPECT_EQ(qvtext::QStringToGbk(page.IedCombo()->itemText(0)), "IED1 电表");
    EXPECT_EQ(qvtext::QStringToGbk(page.IedCombo()->itemText(1)), "IED2 d2");
    // The first IED is selected as soon as the list is filled, which is why QueryParams can be
    // called below without choosing one.
    EXPECT_EQ(page.IedCombo()->currentIndex(), 0);
    auto list = SentOfKind(KMSG_FETCH_IOIED_LIST);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].m_data, std::string(4, '\0'));

    const std::string json = R"({"pslist":[{"tag":"Ua","dsc":"电压","val":"220.1","vq":"3","ts":1700000000},)"
                             R"({"tag":"Ub"},"x"]})";
    // The reply says "ied1" while the list says "IED1"; the rows still appear, so names are
    // matched without regard to case.
    fake.SetKMsgReply(KMSG_FETCH_IOIED_PARAMS, {Reply(0, 0, TwoStrings("ied1", json))});
    page.QueryParams();
    ASSERT_TRUE(qvtest::WaitFor([&] { return page.Model().rowCount() == 2; }));
    EXPECT_EQ(page.Model().Rows()[0], (Row{"Ua", "电压", "220.1", "3", qvtext::TimeToTextMs(1700000000, 0)}));
    // Absent fields fall back to empty text, except quality and time, which are shown as zero
    // values. The third entry, "x", is not an object and adds no row.
    EXPECT_EQ(page.Model().Rows()[1], (Row{"Ub", "", "", "0", qvtext::TimeToTextMs(0, 0)}));
    const auto params = SentOfKind(KMSG_FETCH_IOIED_PARAMS);
    ASSERT_EQ(params.size(), 1u);
    // The request carries the bare name, not the combo text "IED1 电表".
    EXPECT_EQ(params[0].m_data, Bytes([](CBinArchive& ar) { ar.WriteString("IED1"); }));
    EXPECT_EQ(params[0].m_nParam, 0);
    EXPECT_TRUE(box->m_lstPSetReplies.empty());
}

// The demo platform lists its devices and answers each one's parameters.
TEST_F(DiagPagesTest, DemoPlatformAnswersTheParameterSetPage)
{
    Connect();
    fake.SetKMsgScript(qvpeers::DemoPageScript(nullptr));
    CBoxFormPSet page(*doc);
    box->m_hBoxWnd = page.TargetId();
    page.RefreshIedList();
    ASSERT_TRUE(qvtest::WaitFor([&] { return page.IedCombo()->count() == 2; }));
    EXPECT_EQ(qvtext::QStringToGbk(page.IedCombo()->itemText(0)), "IED1 进线电表");
    page.QueryParams();
    ASSERT_TRUE(qvtest::WaitFor([&] { return page.Model().rowCount() == 4; }));
    EXPECT_EQ(page.Model().Rows()[0][0], "Ua");
    EXPECT_FALSE(page.Model().Rows()[0][2].empty());
    EXPECT_NE(page.Model().Rows()[0][4], qvtext::TimeToTextMs(0, 0));
    page.IedCombo()->setCurrentIndex(1);
    page.OnIedChange();
    page.QueryParams();
    // The second device has three parameters against the first one's four, so the count tells the
    // new reply from the old rows.
    ASSERT_TRUE(qvtest::WaitFor([&] { return page.Model().rowCount() == 3; }));
    EXPECT_EQ(page.Model().Rows()[0][1], "设定频率");
}

// Sub-code 0 rebuilds the IEDs from m_strPSetList, and sub-code 1 empties the reply queue into
// them. The last queued reply decides whether the rows are redrawn: here it is for ied2 while IED1
// is selected, so both are stored and the view stays empty.
TEST_F(DiagPagesTest, PSetQueuedRepliesAreAllStoredAndShownForTheSelection)
{
    CBoxFormPSet page(*doc);
    box->m_strPSetList = kIedList;
    page.OnBoxData(BOXPAGE_PSET, 0);
    ASSERT_EQ(page.Ieds().size(), 2u);
    const std::string one = R"({"pslist":[{"tag":"A"}]})";
    const std::string two = R"({"pslist":[{"tag":"B"},{"tag":"C"}]})";
    // The last reply is not for the selected IED: both stored, nothing drawn.
    box->m_lstPSetReplies.push_back(ParamReply("IED1", one));
    box->m_lstPSetReplies.push_back(ParamReply("ied2", two));
    page.OnBoxData(BOXPAGE_PSET, 1);
    EXPECT_EQ(page.Model().rowCount(), 0);
    EXPECT_EQ(page.Ieds()[0].params.size(), 1u);
    EXPECT_EQ(page.Ieds()[1].params.size(), 2u);
    EXPECT_TRUE(box->m_lstPSetReplies.empty());
    // A reply for an unknown name is dropped; it leaves no IED to draw.
    box->m_lstPSetReplies.push_back(ParamReply("IED1", one));
    box->m_lstPSetReplies.push_back(ParamReply("nobody", two));
    page.OnBoxData(BOXPAGE_PSET, 1);
    EXPECT_EQ(page.Model().rowCount(), 0);
    // Draws from the parameters stored earlier, with no new request: IED1 still holds its one tag,
    // "A".
    page.OnIedChange();
    EXPECT_EQ(page.Model().Rows(), (std::vector<Row>{{"A", "", "", "0", qvtext::TimeToTextMs(0, 0)}}));

    // A new list keeps the rows until the selection changes; broken JSON gives no IEDs.
    const std::string deep = R"({"iedlist":)" + std::string(5000, '[');
    // In turn: empty text, an unclosed object, a list of the wrong type, an array as root, text
    // after a valid object, and 5000 unclosed brackets. Each must end with no IEDs.
    for (const std::string bad : {"", "{", R"({"iedlist":{}})", R"([1,2])", R"({"iedlist":[]} x)", deep.c_str()}) {
        box->m_strPSetList = bad;
        page.OnBoxData(BOXPAGE_PSET, 0);
        EXPECT_TRUE(page.Ieds().empty()) << bad.substr(0, 20);
        EXPECT_EQ(page.IedCombo()->count(), 0);
    }
    EXPECT_EQ(page.Model().rowCount(), 1);
    // Other codes and sub-codes do nothing; a reply with broken JSON leaves no parameters.
    box->m_strPSetList = kIedList;
    // A valid list is already waiting in the gateway, so the IEDs staying empty shows that neither
    // notice read it.
    page.OnBoxData(12, 0);
    page.OnBoxData(BOXPAGE_PSET, 2);
    EXPECT_TRUE(page.Ieds().empty());
    page.OnBoxData(BOXPAGE_PSET, 0);
    box->m_lstPSetReplies.push_back(ParamReply("IED1", R"({"pslist":"no"})"));
    page.OnBoxData(BOXPAGE_PSET, 1);
    // The row "A" was still on view, so zero rows means the broken reply for the selected IED was
    // drawn as an empty set.
    EXPECT_EQ(page.Model().rowCount(), 0);
}

// Walks through three refusals in order: no connection yet, connected with no IED selected, and a
// connection that has dropped. The first and last use different texts, so the order of the steps
// matters.
TEST_F(DiagPagesTest, PSetChecksBeforeSending)
{
    qvsys::CScriptedMessageBoxes boxes;
    CBoxFormPSet page(*doc);
    page.RefreshIedList();
    Connect();
    page.QueryParams(); // no IED selected
    link->Shutdown();
    // The shutdown may not show at once, and a refresh made while the link still counts as
    // connected would not take the dropped-link path.
    ASSERT_TRUE(qvtest::WaitFor([&] { return link->IsConnected() == 0; }));
    page.RefreshIedList();
    std::vector<std::string> texts;
    for (const auto& r : boxes.Asked()) {
        texts.push_back(r.text);
        EXPECT_EQ(r.caption, "提示");
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"通讯异常!", "请选择设备!", "通讯中断!"}));
    EXPECT_TRUE(SentOfKind(KMSG_FETCH_IOIED_LIST).empty());
    EXPECT_TRUE(SentOfKind(KMSG_FETCH_IOIED_PARAMS).empty());
}

} // namespace
