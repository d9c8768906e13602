// The tag write and exception-capture windows: the exact request data at the platform,
// corrections of the hold times, the right to write and the link checks.
#include "UDbPageFixture.h"

#include "common/text/TimeText.h"
#include "console/devicewnd/BoxFormUDbTagReport.h"
#include "console/devicewnd/UDbTagExceptionWnd.h"
#include "console/devicewnd/UDbTagFODWnd.h"
#include "common/wire/UxRecord.h"

namespace udbtest {
namespace {

// The cases work the tag write window and the exception-capture window through their controls,
// press send and compare what arrives as a request with an exact expected body. ReadWrite turns a
// binary write body back into a WriteBody, so one equality covers all its fields; the capture
// request is compared as literal JSON. The fixture loads the library and grants the write right
// before each case. Refusal cases then take away the right, the link or the tag name, and check
// the message shown and, where they use a fence, that no request came in.
struct WriteBody {
    std::uint32_t version = 0;
    std::string tag;
    // The -1 start values differ from what the cases expect, so a field that was never filled
    // cannot pass for a real 0.
    std::int32_t io = -1, hold = -1, type = -1;
    std::string value;
    bool operator==(const WriteBody&) const = default;
};

WriteBody ReadWrite(const std::string& data)
{
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, data.data(), static_cast<int>(data.size()));
    WriteBody b;
    ar.ReadUInt32(b.version);
    ar.ReadStdString(b.tag);
    ar.ReadInt32(b.io);
    ar.ReadInt32(b.hold);
    ar.ReadInt32(b.type);
    ar.ReadStdString(b.value);
    EXPECT_FALSE(ar.HasReadFailure());
    // The failure flag was still clear above, so only this extra read can set it; a body with one
    // more field would let the read succeed.
    std::uint8_t extra = 0;
    ar.ReadByte(extra);
    EXPECT_TRUE(ar.HasReadFailure()) << "bytes after the value";
    return b;
}

class TagWndTest : public UDbPageTest {
protected:
    void SetUp() override
    {
        UDbPageTest::SetUp();
        LoadLibrary(*box->m_pUDb);
        App().m_dwRightsEx = CUDbTagFODWnd::kRightTagWrite;
    }
    CUDbTagFODWnd& Fod() { return *Page().FODWnd(); }
    CUDbTagExceptionWnd& Exc() { return *Page().ExceptionWnd(); }
};

TEST_F(TagWndTest, ManualWriteSendsNegativeHoldAsZeroAndRecordsIt)
{
    CUDbTagFODWnd& w = Fod();
    EXPECT_TRUE(w.IsChecked(CUDbTagFODWnd::kIdIoOut));
    EXPECT_FALSE(w.IsControlEnabled(CUDbTagFODWnd::kIdHold));
    EXPECT_EQ(w.ControlText(CUDbTagFODWnd::kIdHold), "60");
    // The spaces around the path are deliberate: the request carries the trimmed path, while the
    // value "12.5 " typed below keeps its trailing space.
    w.ShowForTag("  db.C1.D1.T1 ", "温度", box);
    w.SetChecked(CUDbTagFODWnd::kIdIoOut, false);
    EXPECT_TRUE(w.IsControlEnabled(CUDbTagFODWnd::kIdHold));
    // The list index is not the number sent: index 1 goes out as type 2.
    w.SetTypeIndex(1);
    w.SetControlText(CUDbTagFODWnd::kIdValue, "12.5 ");
    w.SetControlText(CUDbTagFODWnd::kIdHold, "-30");
    w.OnSend();

    auto req = WaitRequest(KMSG_TAG_WRITE);
    ASSERT_TRUE(req);
    EXPECT_EQ(req->m_strSN, kSN);
    EXPECT_EQ(req->m_nParam, 0);
    EXPECT_EQ(ReadWrite(req->m_data), (WriteBody{kLibVersion, "db.C1.D1.T1", 0, 0, 2, "12.5 "}));
    EXPECT_EQ(w.ControlText(CUDbTagFODWnd::kIdHold), "0");
    EXPECT_EQ(w.ControlText(CUDbTagWnd::kIdStatus),
              qvtext::TimeToText(1700000000) + " 指令发出. Tag:db.C1.D1.T1 Value:12.5 ");
    // The operation record went first, to the account's group.
    auto rec = WaitRequest(qvwire::KMSG_OPLOG_WRITE);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->m_strSN, "Root");
    // The two spaces before "(VT:2)" are right: one ends the value "12.5 ", the other belongs to
    // the record's format.
    EXPECT_NE(rec->m_data.find("Tag:db.C1.D1.T1 Value:12.5  (VT:2) IoFlag:0 ManuKeep:0"), std::string::npos);
    EXPECT_NE(rec->m_data.find("下置操作"), std::string::npos);
}

TEST_F(TagWndTest, IoWriteKeepsHoldTypedThoughDisabled)
{
    CUDbTagFODWnd& w = Fod();
    w.ShowForTag("db.C1.D1.T2", "开关", box);
    // The I/O box is off just long enough to type a hold time. Checking it again disables the
    // field but does not reset it, so 90 is sent along with I/O flag 1.
    w.SetChecked(CUDbTagFODWnd::kIdIoOut, false);
    w.SetControlText(CUDbTagFODWnd::kIdHold, "90");
    w.SetChecked(CUDbTagFODWnd::kIdIoOut, true);
    w.SetControlText(CUDbTagFODWnd::kIdValue, "1");
    w.OnSend();
    auto req = WaitRequest(KMSG_TAG_WRITE);
    ASSERT_TRUE(req);
    EXPECT_EQ(ReadWrite(req->m_data), (WriteBody{kLibVersion, "db.C1.D1.T2", 1, 90, 1, "1"}));
}

TEST_F(TagWndTest, WithoutTheRightNothingIsSentOrRecorded)
{
    App().m_dwRightsEx = 0;
    CUDbTagFODWnd& w = Fod();
    w.ShowForTag("db.C1.D1.T1", "温度", box);
    w.SetControlText(CUDbTagFODWnd::kIdValue, "1");
    // This first call uses up the requests from the set-up, so the second one reports only what
    // OnSend caused.
    KindsUntilFence();
    w.OnSend();
    EXPECT_EQ(w.ControlText(CUDbTagWnd::kIdStatus), "无IO操作权限,拒绝执行.");
    EXPECT_TRUE(KindsUntilFence().empty());
}

TEST_F(TagWndTest, LinkAndTagChecksSendNothing)
{
    qvsys::CScriptedMessageBoxes boxes;
    KindsUntilFence();
    // The casts give the list one element type; two different derived pointers would not deduce.
    for (CUDbTagWnd* w : {static_cast<CUDbTagWnd*>(&Fod()), static_cast<CUDbTagWnd*>(&Exc())}) {
        w->ShowForTag("  ", "", box);
        w->SetControlText(CUDbTagWnd::kIdStatus, "old");
        w->OnSend();
        EXPECT_EQ(boxes.LastText(), "请选择变量");
        w->ShowForTag("db.C1.D1.T1", "", box);
        linkPresent = false;
        w->OnSend();
        linkPresent = true;
        EXPECT_EQ(boxes.LastText(), "网络异常");
        EXPECT_EQ(boxes.Asked().back().caption, "提示");
        EXPECT_EQ(w->ControlText(CUDbTagWnd::kIdStatus), "");
    }
    EXPECT_TRUE(KindsUntilFence().empty());
}

TEST_F(TagWndTest, BrokenLinkIsReportedAsInterrupted)
{
    qvsys::CScriptedMessageBoxes boxes;
    // The link window still exists but is no longer connected, which gives "网络中断"; a link that is
    // absent altogether gives "网络异常" in the case above.
    wnd.Shutdown();
    ASSERT_FALSE(wnd.IsConnected());
    Fod().ShowForTag("db.C1.D1.T1", "", box);
    Fod().SetControlText(CUDbTagWnd::kIdStatus, "old");
    Fod().OnSend();
    EXPECT_EQ(boxes.LastText(), "网络中断");
    EXPECT_EQ(Fod().ControlText(CUDbTagWnd::kIdStatus), "");
    Page().CurrentReport()->OnCommand(CBoxFormUDbTagReport::kCmdRefresh);
    EXPECT_EQ(boxes.Count(), 2u);
    EXPECT_EQ(boxes.LastText(), "网络中断");
}

TEST_F(TagWndTest, ECatchJsonHasFixedOrderAndEscapedTexts)
{
    CUDbTagExceptionWnd& w = Exc();
    EXPECT_EQ(w.ControlText(CUDbTagExceptionWnd::kIdKeep), "168");
    EXPECT_FALSE(w.IsControlEnabled(CUDbTagExceptionWnd::kIdLow));
    w.ShowForTag(" db.C1.D1.T\"1\\ ", "", box);
    w.SetChecked(CUDbTagExceptionWnd::kIdSwitch, true);
    EXPECT_TRUE(w.IsControlEnabled(CUDbTagExceptionWnd::kIdKeep));
    w.SetControlText(CUDbTagExceptionWnd::kIdLow, " -1\"0 ");
    w.SetControlText(CUDbTagExceptionWnd::kIdHigh, "9\\9");
    w.SetChecked(CUDbTagExceptionWnd::kIdThrow, true);
    // The field counts hours and the request seconds: 0 is raised to 1, shown as "1" and sent as 1
    // * 3600 = 3600.
    w.SetControlText(CUDbTagExceptionWnd::kIdKeep, "0");
    w.OnSend();
    auto req = WaitRequest(KMSG_TAG_ECATCH_SET);
    ASSERT_TRUE(req);
    EXPECT_EQ(req->m_data, "{\"cmd\":\"write\",\"dbver\":5,\"tags\":[{\"name\":\"db.C1.D1.T\\\"1\\\\\",\"switch\":1,"
                           "\"vlo\":\"-1\\\"0\",\"vhi\":\"9\\\\9\",\"throw\":1,\"keep\":3600}]}");
    EXPECT_EQ(w.ControlText(CUDbTagExceptionWnd::kIdKeep), "1");
    EXPECT_EQ(w.ControlText(CUDbTagWnd::kIdStatus), qvtext::TimeToText(1700000000) + " 指令发出. Tag:db.C1.D1.T\"1\\");

    // Off: only the name and the switch; the hold is still corrected.
    w.SetChecked(CUDbTagExceptionWnd::kIdSwitch, false);
    w.SetControlText(CUDbTagExceptionWnd::kIdKeep, "-2");
    w.SetControlText(CUDbTagWnd::kIdName, "db.通道.设备 ");
    w.OnSend();
    // The first capture request has already been seen, so the second of this kind is asked for.
    req = WaitRequest(KMSG_TAG_ECATCH_SET, 2);
    ASSERT_TRUE(req);
    EXPECT_EQ(req->m_data, "{\"cmd\":\"write\",\"dbver\":5,\"tags\":[{\"name\":\"db.通道.设备\",\"switch\":0}]}");
    EXPECT_EQ(w.ControlText(CUDbTagExceptionWnd::kIdKeep), "1");
}

TEST(UDbTagExceptionWnd, BuildRequestEscapesControlsAndKeepsLargeHolds)
{
    CUDbTagExceptionWnd::TRequest r;
    // This version does not fit a signed 32-bit integer and would print as a negative number if it
    // passed through one.
    r.version = 4000000000u;
    r.name = "a\tb";
    r.on = true;
    r.low = "\x01";
    // The LL suffix makes the product 64 bits wide; 2147483647 * 3600 = 7730941129200 would
    // overflow an int.
    r.keepSeconds = 2147483647LL * 3600;
    EXPECT_EQ(CUDbTagExceptionWnd::BuildRequest(r),
              "{\"cmd\":\"write\",\"dbver\":4000000000,\"tags\":[{\"name\":\"a\\tb\",\"switch\":1,"
              "\"vlo\":\"\\u0001\",\"vhi\":\"\",\"throw\":0,\"keep\":7730941129200}]}");
}

} // namespace
} // namespace udbtest
