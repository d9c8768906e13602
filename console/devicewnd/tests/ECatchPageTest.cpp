// The exception capture page: its query at the fake platform, rows built from copies of the
// gateway's records and capped at 1024, the detail text, and the context menu.
#include "testpeers/FakeDemo.h"
#include "testpeers/FakeToolReplies.h"
#include "console/devicewnd/BoxFormECatch.h"
#include "console/devicewnd/CVECatchDetailTxtWnd.h"
#include "console/devicewnd/ECatchDetail.h"
#include "console/devicewnd/KeyedRowsModel.h"
#include "console/devicewnd/tests/DiagPagesFixture.h"

#include "common/text/StringFormat.h"
#include "common/text/TimeText.h"
#include "common/wire/CorvletECatch.h"
#include "console/model/XBoxIoChannelMsg.h"

#include <QAction>
#include <QMenu>

namespace {

using namespace diagtest;
using qvwire::CCorvletECatch;

// Exercises the exception capture page along two routes. In the first, a query goes over the link
// to the fake platform and its reply comes back as rows; in the second, records are put straight
// into the gateway's list and the page is notified through OnBoxData. Both routes end in the same
// grid model, with copies of the records kept beside it for the detail window. The builders here
// produce the wire bytes those records carry, and the last test feeds such bytes directly to the
// detail formatter, without a page.
CCorvletECatch Capture(std::int32_t time, std::int32_t type, const std::string& info, std::string data = {})
{
    CCorvletECatch rec;
    rec.m_nTime = time;
    rec.m_nType = type;
    rec.m_strInfo = info;
    rec.m_strExtra = "x-" + info;
    rec.m_data.assign(data.begin(), data.end());
    return rec;
}

// 50007 data, list version 1: every record led by its time.
std::string ECatchReplyData(std::vector<CCorvletECatch> recs)
{
    return qvpeers::ECatchReplyData(std::move(recs));
}

struct TPkt {
    std::int32_t dir;
    std::string text;
    std::vector<std::uint8_t> bytes;
    std::int32_t time;
    std::int16_t ms;
};

// Capture data: tag, value, count word, then the packets written field by field.
std::string CaptureData(const std::string& tag, double value, std::uint32_t countWord,
                        const std::vector<TPkt>& pkts)
{
    // The top bit of the count word selects the wide time layout. The word is also written whole
    // above the packets, so the flag the reader sees always agrees with the layout used:
    // 0x80000003 means three packets with wide times.
    const bool wide = (countWord & 0x80000000u) != 0;
    return Bytes([&](CBinArchive& ar) {
        ar.WriteString(tag);
        ar.WriteDouble(value);
        ar.WriteUInt32(countWord);
        for (const auto& p : pkts)
            qvpeers::WriteChannelPacket(ar, {0, 0, p.time, p.ms, p.dir, p.text, p.bytes}, wide);
    });
}

// One packet's line of the detail, from its layout: time, direction, text, hex, CR LF.
std::string PacketLine(const TPkt& p)
{
    // Each byte adds two digits and a space, so {0x01, 0x03, 0x0A} becomes "01 03 0A " with the
    // trailing space kept. A packet without bytes leaves only the two spaces that follow its text.
    std::string hex;
    for (auto b : p.bytes)
        hex += qvtext::FormatStdString("%02X ", b);
    // Direction 0 reads as received and any other value as sent. A packet with direction 2 shows
    // "---" instead, so its case below spells the line out by hand.
    return qvtext::TimeToTextMs(p.time, p.ms) + " " + (p.dir == 0 ? "接收" : "发送") + " " + p.text + "  " + hex +
           "\r\n";
}

using ECatchPageTest = DiagPagesTest;

TEST_F(ECatchPageTest, QueryReachesTheFakeAndRowsFollowTheReply)
{
    qvsys::CScriptedMessageBoxes boxes;
    CBoxFormECatch page(*doc);
    box->m_hBoxWnd = page.TargetId();
    // This first query runs before any link exists and the second after a disconnect; each gives
    // its own message box. Of the three queries in this test only the last may reach the fake,
    // which the request count further down checks.
    page.Query();
    Disconnected();
    page.Query();
    ASSERT_EQ(boxes.Count(), 2u);
    EXPECT_EQ(boxes.Asked()[0].text, "通讯异常!");
    EXPECT_EQ(boxes.Asked()[1].text, "通讯中断!");
    EXPECT_EQ(boxes.Asked()[1].caption, "提示");

    Connect();
    const std::int32_t t = 1709626150;
    // The answer is registered before the query is made, so the request finds it waiting.
    fake.SetKMsgReply(qvwire::KMSG_FETCH_ECATCH_RECORD,
                      {Reply(0, 0, ECatchReplyData({Capture(0, 3, "r0"), Capture(t, -1, "r1")}))});
    page.Query();
    // The reply comes back asynchronously, so the rows are waited for and not read straight after
    // Query.
    ASSERT_TRUE(qvtest::WaitFor([&] { return page.Model().Count() == 2; }));
    const auto sent = SentOfKind(qvwire::KMSG_FETCH_ECATCH_RECORD);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].m_strSN, kSn);
    EXPECT_EQ(sent[0].m_nParam, 0);
    EXPECT_EQ(sent[0].m_nParam2, 0);
    EXPECT_EQ(sent[0].m_nFirst, 0);
    EXPECT_TRUE(sent[0].m_strText.empty());
    EXPECT_TRUE(sent[0].m_strExt.empty());
    EXPECT_TRUE(sent[0].m_data.empty());

    const std::vector<std::vector<std::string>> want = {
        {qvtext::TimeToTextMs(0, 0), "3", "r0", "x-r0"}, {qvtext::TimeToTextMs(t, 0), "-1", "r1", "x-r1"}};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(page.Model().Cell(r, c), want[r][c]) << r << "," << c;
    // The first 19 characters are date and time down to the second; the milliseconds follow after
    // a space. These records carry no milliseconds, hence " 000".
    EXPECT_EQ(page.Model().Cell(0, 0).substr(19), " 000");

    // The exception-capture command notice is not for this page; "清空" leaves the gateway.
    page.OnBoxData(BOXPAGE_ECATCH_CMD, 0);
    EXPECT_EQ(page.Model().Count(), 2);
    page.ClearRows();
    EXPECT_EQ(page.Model().Count(), 0);
    EXPECT_EQ(page.CopyCount(), 0u);
    EXPECT_EQ(box->m_lstECatch.size(), 2u);
}

// The demo platform answers the query with its two captures.
TEST_F(ECatchPageTest, DemoPlatformAnswersTheQuery)
{
    Connect();
    fake.SetKMsgScript(qvpeers::DemoPageScript(nullptr));
    CBoxFormECatch page(*doc);
    box->m_hBoxWnd = page.TargetId();
    page.Query();
    ASSERT_TRUE(qvtest::WaitFor([&] { return page.Model().Count() == 2; }));
    EXPECT_EQ(page.Model().Cell(0, 2), "PT101 通讯超时");
    EXPECT_EQ(page.Model().Cell(1, 2), "FT101 数据越界");
}

// 1100 records: the last 1024 rows, the last 1034 copies, each row reaching its own copy.
TEST_F(ECatchPageTest, RowsCapAt1024AndDetailStillWorks)
{
    CBoxFormECatch page(*doc);
    // Data without packets keeps the detail text to its two heading lines, the same for every
    // record.
    const std::string data = CaptureData("T", 1.0, 0, {});
    for (int i = 0; i < 1100; ++i)
        box->m_lstECatch.push_back(std::make_unique<CCorvletECatch>(Capture(i, 0, "r" + std::to_string(i), data)));
    page.OnBoxData(BOXPAGE_ECATCH, 0);
    ASSERT_EQ(page.Model().Count(), CBoxFormECatch::kMaxRows);
    EXPECT_EQ(page.CopyCount(), CBoxFormECatch::kMaxCopies);
    // 1100 - 1024 = 76, so the first row shows record 76 and the last one record 1099. The copies
    // start earlier, at 1100 - 1034 = 66, which puts row 0 at copy 10: a row number is not an
    // index into the copies.
    EXPECT_EQ(page.Model().Cell(0, 2), "r76");
    EXPECT_EQ(page.Model().Cell(1023, 2), "r1099");

    // The page shows copies: the gateway's list may go.
    box->ClearECatch();
    for (int row : {0, 1023}) {
        page.SelectRow(row);
        // The order is that of a user: select a row, open the menu, then choose the command, which
        // works from the remembered row.
        std::unique_ptr<QMenu> menu(page.BuildContextMenu());
        page.OnCommand(CBoxFormECatch::kIdDetail);
        EXPECT_EQ(page.DetailWnd().Text(), "异常标签:T 异常数据:1.00 \r\n报文数量:0 \r\n") << row;
        EXPECT_TRUE(page.DetailWnd().isVisible());
    }
    // A second reply replaces every row.
    box->m_lstECatch.push_back(std::make_unique<CCorvletECatch>(Capture(1, 0, "only")));
    page.OnBoxData(BOXPAGE_ECATCH, 0);
    EXPECT_EQ(page.Model().Count(), 1);
    EXPECT_EQ(page.CopyCount(), 1u);
}

TEST_F(ECatchPageTest, ContextMenuFollowsSelection)
{
    CBoxFormECatch page(*doc);
    // Lists the menu as command ids with 0 for a separator, so one comparison checks both the
    // entries and their grouping. The menu belongs to the caller and is deleted on return.
    auto ids = [&] {
        std::unique_ptr<QMenu> menu(page.BuildContextMenu());
        std::vector<int> out;
        for (QAction* a : menu->actions())
            out.push_back(a->isSeparator() ? 0 : a->data().toInt());
        return out;
    };
    EXPECT_EQ(ids(), (std::vector<int>{40000, 0, 40001}));
    EXPECT_EQ(page.m_nSelected, -1);
    page.OnCommand(CBoxFormECatch::kIdDetail); // nothing remembered: nothing shown
    EXPECT_FALSE(page.DetailWnd().isVisible());
    box->m_lstECatch.push_back(std::make_unique<CCorvletECatch>(Capture(1, 0, "a")));
    page.OnBoxData(BOXPAGE_ECATCH, 0);
    page.SelectRow(0);
    // A selected row adds 40004 with a separator of its own; the other two entries are there with
    // or without a selection.
    EXPECT_EQ(ids(), (std::vector<int>{40000, 0, 40004, 0, 40001}));
    EXPECT_EQ(page.m_nSelected, 0);
}

TEST(ECatchDetail, TextOfTheCaptureData)
{
    const std::int32_t t = 1709626150;
    const TPkt p1{0, "rd", {0x01, 0x03, 0x0A}, t, 7};
    const TPkt p2{1, "wr", {0xFF}, t + 1, 999};
    const TPkt p3{2, "note", {}, t + 2, 0};
    // The count in the heading is the one declared in the data, not the number of packets read.
    // The cut case therefore shares this heading although only one packet follows it.
    const std::string head2 = "异常标签:T1 异常数据:12.50 \r\n报文数量:2 \r\n";
    // Each case compares the whole text, line ends included. The flag bit is taken off before the
    // count is shown, so 0x80000003 prints 3. The value is printed with two decimals: the double
    // nearest to -0.005 lies slightly beyond the half, which gives -0.01. In the packet cut, 77
    // bytes end inside the second packet, and that packet is dropped whole instead of being shown
    // in part.
    const struct {
        const char* what;
        std::string data;
        std::string want;
    } cases[] = {
        {"two packets", CaptureData("T1", 12.5, 2, {p1, p2}), head2 + PacketLine(p1) + "\r\n" + PacketLine(p2) + "\r\n"},
        {"wide times", CaptureData("W", -0.005, 0x80000003u, {p1, p2, p1}),
         "异常标签:W 异常数据:-0.01 \r\n报文数量:3 \r\n" + PacketLine(p1) + "\r\n" + PacketLine(p2) + "\r\n" +
             PacketLine(p1) + "\r\n"},
        {"information packet", CaptureData("I", 0, 1, {p3}),
         "异常标签:I 异常数据:0.00 \r\n报文数量:1 \r\n" + qvtext::TimeToTextMs(t + 2, 0) + " --- note  \r\n\r\n"},
        // A count the data cannot hold stops at the end of the data.
        {"count past the data", CaptureData("T1", 12.5, 0x7FFFFFFF, {p1}),
         "异常标签:T1 异常数据:12.50 \r\n报文数量:2147483647 \r\n" + PacketLine(p1) + "\r\n"},
        {"cut inside a packet", CaptureData("T1", 12.5, 2, {p1, p2}).substr(0, 20 + 44 + 3 + 10),
         head2 + PacketLine(p1) + "\r\n"},
        // Fields the data does not reach stay zero or empty.
        {"cut in the value", CaptureData("T1", 12.5, 2, {}).substr(0, 10), "异常标签:T1 异常数据:0.00 \r\n报文数量:0 \r\n"},
        {"no data", "", "解析错误"},
    };
    for (const auto& c : cases) {
        CCorvletECatch rec;
        rec.m_data.assign(c.data.begin(), c.data.end());
        EXPECT_EQ(FormatECatchDetail(rec), c.want) << c.what;
    }
}

} // namespace
