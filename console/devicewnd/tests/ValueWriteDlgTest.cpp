// The value write dialog against the fake platform: "置 1" and "发送" send command 200
// with one value-write record and an operation record (KMsg 6002); refusals send nothing;
// the gateway's responses for the shown point are shown and logged.
#include "DbPageFixture.h"

#include "common/sys/ScriptedMessageBoxes.h"
#include "common/wire/BinArchive.h"
#include "common/wire/KMsgEnvelope.h"
#include "common/wire/UxRecord.h"
#include "console/devicewnd/BoxFormDb.h"
#include "console/devicewnd/BoxFormDbSensor.h"
#include "console/devicewnd/BoxTabView.h"
#include "console/devicewnd/DeviceWndHost.h"
#include "console/devicewnd/DeviceWndOpRecord.h"
#include "console/devicewnd/XTagFODDlg.h"
#include "console/model/VQAppState.h"
#include "console/platform/RMDispatcherWnd.h"
#include "console/platform/RMRequests.h"
#include "testpeers/FakeGateway.h"
#include "testpeers/FakePlatform.h"
#include "tests/support/TestSupport.h"

#include <QTableView>

namespace dbpagetest {
namespace {

// The cases open the value write dialog on points of a loaded box, press its buttons and check
// both ends: the frames a fake platform received and the texts the dialog shows. ReadValueWrite
// and ReadOpRecord decode the outgoing frames, while Response builds the records that travel the
// other way. The dialog reaches the link and the operation record writer through two global hooks
// which the fixture installs and must clear again. A case that expects a write to go out has to
// call LogOn first, because until then link is null.
struct TSentWrite {
    std::string sn;
    std::int32_t count = 0;
    qvwire::TQVValueWrite record;
    bool whole = false;   // every byte read, nothing left over
};

// Reads the fields in the order they stand in the frame: the gateway's SN, a record count, then
// one record. The order is part of what is tested, so it may change only together with the sender.
TSentWrite ReadValueWrite(const qvpeers::FakeFrameRecord& frame)
{
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, frame.payload.data(),
                           static_cast<int>(frame.payload.size()));
    TSentWrite out;
    ar.ReadString(out.sn);
    ar.ReadInt32(out.count);
    ar.ReadCountedStr(out.record.pointName);
    ar.ReadInt32(out.record.param2);
    ar.ReadInt32(out.record.param3);
    ar.ReadInt32(out.record.valueType);
    ar.ReadCountedStr(out.record.value);
    ar.ReadBlock(out.record.block);
    // Both halves are needed: a short frame sets the failure flag, and a frame with extra bytes
    // leaves some remaining.
    out.whole = !ar.HasReadFailure() && ar.Remaining() == 0;
    return out;
}

// The operation record inside a received KMsg frame.
std::optional<qvwire::TUxRecord> ReadOpRecord(const qvpeers::FakeFrameRecord& frame)
{
    auto read = qvwire::KMsgEnvelope::Read(frame.payload.data(), frame.payload.size(),
                                           frame.header.subCode != 0);
    // A frame with several messages, or with one of another kind, counts as no record, so a case
    // cannot pass on the wrong message.
    if (read.messages.size() != 1 || read.messages[0]->Kind() != qvwire::KMSG_OPLOG_WRITE)
        return std::nullopt;
    const std::string& data = read.messages[0]->m_data;
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, data.data(), static_cast<int>(data.size()));
    std::int32_t count = 0;
    ar.ReadInt32(count);
    qvwire::TUxRecord record;
    record.Load(ar);
    // Checked after the load, so a record cut off in the middle is dropped instead of being
    // returned half filled.
    if (count != 1 || ar.HasReadFailure())
        return std::nullopt;
    return record;
}

class ValueWriteDlgTest : public DbPageFixture {
protected:
    void SetUp() override
    {
        App().SetAppDir(tmp.path());
        App().m_strWorkDir.clear();
        // The application object is shared by the whole test program, so what is set on it here is
        // put back in TearDown.
        App().m_pXDb = std::make_unique<CXDb>();
        App().m_nRegistMode = 0;
        ASSERT_TRUE(fake.Start());
        wnd.Init();
        // The hook reads link at each call, so a case can change link later and the dialog sees
        // the new value.
        SetDeviceWndLinkGetter([this] { return link; });
        // What the application's WriteOperationRecord sends.
        SetDeviceWndOpRecordWriter([this](const std::string& content, const std::string& sn,
                                          int level, const std::string& title) {
            // Counted before the send, so records tells how often the writer was called even when
            // nothing could go out.
            ++records;
            qvwire::TUxRecord r;
            r.m_strAccount = "user";
            r.m_nModule = 1;
            r.m_nLevel = level;
            r.m_strSN = sn;
            r.m_strTitle = title;
            r.m_strContent = content;
            qvwire::CBinArchive ar(64 * 1024);
            // The count of records comes first; ReadOpRecord expects exactly this 1.
            ar.WriteInt32(1);
            r.Store(ar);
            // The record leaves through the same window as the value write, so the platform's
            // sequence numbers show which of the two went first.
            wnd.SendKMsg("ent", 0, 0, {}, qvwire::KMSG_OPLOG_WRITE, 0, 0, {}, ar.Buffer(), ar.Length());
        });
        LoadPoints(3, [](int i) {
            const char* names[] = {"DO1", "温度", "Mode"};
            return TPointDef{names[i], "出口阀"};
        });
        // Only the third point holds a text, for the case where "置 1" must not follow the type of
        // the current value.
        box.m_lstSensors[2]->m_value.SetString("auto");
    }
    void TearDown() override
    {
        // The dialog goes first, while the box and the hooks it was built with still stand. The
        // hooks capture this fixture and must be cleared before it is destroyed.
        dlg.reset();
        SetDeviceWndLinkGetter({});
        SetDeviceWndOpRecordWriter({});
        wnd.Shutdown();
        fake.Stop();
        App().m_pXDb.reset();
        App().m_nRegistMode = 1;
        App().m_dwRightsEx = 0;
    }

    void LogOn()
    {
        wnd.Logon("app", "user", "pw", "127.0.0.1", fake.Port());
        // Logon only starts the exchange; the right and the link are handed out once the answer
        // has been seen.
        ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.m_bLoggedOn == 1; }));
        App().m_dwRightsEx = CXTagFODDlg::kRightValueWrite;
        link = &wnd;
    }
    CXTagFODDlg& Dialog(int point)
    {
        // One dialog serves the whole case: it is built on the first request, and later calls only
        // point it at another sensor.
        if (!dlg)
            dlg = std::make_unique<CXTagFODDlg>(box, box.m_lstSensors[point]);
        dlg->ShowFor(box.m_lstSensors[point]);
        return *dlg;
    }
    // Counts what has arrived so far and does not wait, so a caller must first wait for a frame
    // sent after those it counts.
    std::size_t FramesOf(std::uint16_t command) const
    {
        std::size_t n = 0;
        for (const auto& f : fake.Frames())
            n += f.header.command == command;
        return n;
    }

    qvtest::TempDir tmp;
    qvpeers::CFakePlatform fake;
    CRMDispatcherWnd wnd;
    CRMClientWnd* link = nullptr;
    int records = 0;
    std::unique_ptr<CXTagFODDlg> dlg;
};

TEST_F(ValueWriteDlgTest, SetOneSendsCommand200AndAnOperationRecord)
{
    LogOn();
    // The point holds a text: "置 1" still writes the integer 1.
    auto& d = Dialog(2);
    d.OnSet1();
    auto frame = fake.WaitForCommand(RM_CMD_VALUE_WRITE);
    ASSERT_TRUE(frame);
    const TSentWrite sent = ReadValueWrite(*frame);
    EXPECT_TRUE(sent.whole);
    EXPECT_EQ(sent.sn, "SN-DB");
    EXPECT_EQ(sent.count, 1);
    EXPECT_EQ(sent.record.pointName.Bytes(), "Mode");
    EXPECT_EQ(sent.record.param2, 0);
    EXPECT_EQ(sent.record.param3, 1);
    EXPECT_EQ(sent.record.valueType, 1);
    EXPECT_EQ(sent.record.value.Bytes(), "1");
    EXPECT_TRUE(sent.record.block.empty());

    // Passing the write's sequence number accepts only a later frame, which proves that here the
    // record follows the write.
    auto kmsg = fake.WaitForCommand(qvwire::RM_CMD_KMSG, qvtest::kWaitLimit, frame->seq);
    ASSERT_TRUE(kmsg);
    const auto record = ReadOpRecord(*kmsg);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->m_strContent, "Sensor:Mode Value:1 (VT:1)");
    EXPECT_EQ(record->m_strSN, "SN-DB");
    EXPECT_EQ(record->m_nLevel, 1);
    EXPECT_EQ(record->m_strTitle, "下置操作");
    EXPECT_EQ(d.ControlText(CXTagFODDlg::kIdResult), "指令已经成功发送...");
}

TEST_F(ValueWriteDlgTest, SendWritesTheTypedTextWithTheChosenType)
{
    LogOn();
    auto& d = Dialog(1);
    d.SetTypeIndex(1);   // FLOAT
    // The text is no number although FLOAT is chosen; it is sent as typed, together with type 2.
    d.SetValueText("abc");
    d.OnSend();
    auto frame = fake.WaitForCommand(RM_CMD_VALUE_WRITE);
    ASSERT_TRUE(frame);
    const TSentWrite sent = ReadValueWrite(*frame);
    EXPECT_EQ(sent.record.pointName.Bytes(), "温度");
    EXPECT_EQ(sent.record.valueType, 2);
    EXPECT_EQ(sent.record.value.Bytes(), "abc");
    auto kmsg = fake.WaitForCommand(qvwire::RM_CMD_KMSG, qvtest::kWaitLimit, frame->seq);
    ASSERT_TRUE(kmsg);
    EXPECT_EQ(ReadOpRecord(*kmsg)->m_strContent, "Sensor:温度 Value:abc (VT:2)");

    // The set buttons ignore the chosen type: FLOAT is still selected, yet "0" goes out with type
    // 1.
    d.OnSet0();
    // Without the record's sequence number this wait could find the first write again.
    frame = fake.WaitForCommand(RM_CMD_VALUE_WRITE, qvtest::kWaitLimit, kmsg->seq);
    ASSERT_TRUE(frame);
    EXPECT_EQ(ReadValueWrite(*frame).record.value.Bytes(), "0");
    EXPECT_EQ(ReadValueWrite(*frame).record.valueType, 1);
}

TEST_F(ValueWriteDlgTest, RefusalsSendAndRecordNothing)
{
    qvsys::CScriptedMessageBoxes boxes;
    auto& d = Dialog(0);
    // No link window: nothing at all.
    d.OnSet1();
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_EQ(records, 0);

    // A link that is not connected.
    link = &wnd;
    d.OnSet1();
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Asked()[0].text, "网络中断!");
    EXPECT_EQ(boxes.Asked()[0].caption, "提示");
    EXPECT_EQ(records, 0);

    // Connected without the right to write values.
    LogOn();
    // LogOn grants the right, so it has to be replaced afterwards. The value 0x3 leaves other bits
    // set, which shows that holding some right is not enough.
    App().m_dwRightsEx = 0x3;
    d.OnSend();
    EXPECT_EQ(d.ControlText(CXTagFODDlg::kIdResult), "无IO操作权限,拒绝执行.");
    EXPECT_EQ(records, 0);

    // Only the later, allowed write reaches the platform.
    App().m_dwRightsEx = CXTagFODDlg::kRightValueWrite;
    d.OnSet0();
    auto frame = fake.WaitForCommand(RM_CMD_VALUE_WRITE);
    ASSERT_TRUE(frame);
    ASSERT_TRUE(fake.WaitForCommand(qvwire::RM_CMD_KMSG, qvtest::kWaitLimit, frame->seq));
    // Frames of one connection arrive in order, so a write sent by one of the refused attempts
    // would have arrived before this one and raised the count to 2.
    EXPECT_EQ(FramesOf(RM_CMD_VALUE_WRITE), 1u);
    EXPECT_EQ(records, 1);
    EXPECT_EQ(boxes.Count(), 1u);
}

// Builds a gateway's answer about a point: the response code travels in param4 and the message in
// text, wrapped as a tag value like other incoming data.
qvwire::TTagValue Response(const std::string& point, std::int32_t code, const std::string& text)
{
    qvwire::TQVValueWrite w;
    w.pointName.Assign(point);
    w.param4 = code;
    w.text.Assign(text);
    qvwire::TTagValue v;
    v.SetValueWrite(w);
    return v;
}

TEST_F(ValueWriteDlgTest, ResponsesForTheShownPointAreShownAndLogged)
{
    std::vector<std::string> logged;
    // Replaces the fixture's writer with one that only collects the contents, so this case needs
    // neither a logon nor a platform frame.
    SetDeviceWndOpRecordWriter([&](const std::string& c, const std::string&, int, const std::string&) {
        logged.push_back(c);
    });
    auto& d = Dialog(0);
    CXSensor& p = *box.m_lstSensors[0];
    EXPECT_EQ(d.TitleText(), "Tag=DO1 出口阀");
    for (int i = 1; i <= 3; ++i)
        p.AddValueRecord(Response("DO1", i, "ok" + std::to_string(i)));
    // Another point's handle is not the dialog's business.
    d.Post(WM_BOX_DATA, 12, box.m_lstSensors[1]->m_nHandle);
    // One message stands for all three waiting records. The dialog takes them in order until the
    // list is empty, which gives three log lines and leaves the last answer, ok3 with code 3, on
    // display.
    d.Post(WM_BOX_DATA, 12, p.m_nHandle);
    ASSERT_TRUE(qvtest::WaitFor([&] { return p.m_lstValues.empty(); }));
    EXPECT_EQ(logged, (std::vector<std::string>{"设备响应. Sensor:DO1  响应码:1",
                                                "设备响应. Sensor:DO1  响应码:2",
                                                "设备响应. Sensor:DO1  响应码:3"}));
    EXPECT_EQ(d.ControlText(CXTagFODDlg::kIdResult), "设备响应:ok3 响应码=3");

    // Closed: title "NULL", and a later response waits in the point's list.
    d.OnClose();
    EXPECT_EQ(d.TitleText(), "NULL");
    EXPECT_FALSE(d.isVisible());
    p.AddValueRecord(Response("DO1", 9, "late"));
    // The handler is called directly, without the message queue, so the unchanged list right after
    // it shows that a closed dialog takes nothing.
    d.OnValueWriteResponse(p.m_nHandle);
    EXPECT_EQ(p.m_lstValues.size(), 1u);
    EXPECT_EQ(logged.size(), 3u);
}

TEST_F(ValueWriteDlgTest, OpensWithTheTypeOfTheCurrentValue)
{
    // Each entry sets a current value and names the type index the dialog must open with. A double
    // gives 1 and a text 2; both empty kinds, 0 and 5, give the first entry.
    const struct { std::function<void(qvwire::TTagValue&)> set; int index; } cases[] = {
        {[](auto& v) { v.SetEmptyKind(0); }, 0},
        {[](auto& v) { v.SetDouble(2.5); }, 1},
        {[](auto& v) { v.SetString("x"); }, 2},
        {[](auto& v) { v.SetEmptyKind(5); }, 0},
    };
    for (const auto& c : cases) {
        c.set(box.m_lstSensors[0]->m_value);
        // A fresh dialog for each entry, so a type chosen for the previous value cannot carry
        // over.
        CXTagFODDlg d(box, box.m_lstSensors[0]);
        d.ShowFor(box.m_lstSensors[0]);
        EXPECT_EQ(d.TypeIndex(), c.index);
    }
}

TEST_F(ValueWriteDlgTest, ThePointListOpensTheDialogAndPassesItsResponses)
{
    std::vector<std::string> logged;
    SetDeviceWndOpRecordWriter([&](const std::string& c, const std::string&, int, const std::string&) {
        logged.push_back(c);
    });
    CBoxFormDb page(doc);
    auto& list = *page.SensorPage();
    list.List()->selectRow(1);
    // Selecting the row in the view and taking it over are separate steps here; the write command
    // comes after both.
    list.TakeSelectedRow();
    list.OnCommand(CBoxFormDbSensor::kCmdWrite);
    ASSERT_NE(list.ValueWriteDlg(), nullptr);
    EXPECT_EQ(list.ValueWriteDlg()->Sensor(), box.m_lstSensors[1]);
    EXPECT_TRUE(list.ValueWriteDlg()->isVisible());

    CXSensor& p = *box.m_lstSensors[1];
    p.AddValueRecord(Response("温度", 0, "done"));
    // The message goes to the page, not to the dialog, so the result text proves that the page
    // hands it down through the point list.
    page.Post(WM_BOX_DATA, 12, p.m_nHandle);
    ASSERT_TRUE(qvtest::WaitFor([&] { return p.m_lstValues.empty(); }));
    EXPECT_EQ(list.ValueWriteDlg()->ControlText(CXTagFODDlg::kIdResult), "设备响应:done 响应码=0");
    EXPECT_EQ(logged.size(), 1u);
}

// The whole path: the window's point list opens the dialog, "置 1" reaches the platform,
// and the gateway's answer pushed by the platform comes back into the dialog.
TEST_F(ValueWriteDlgTest, TheGatewaysAnswerPushedByThePlatformReachesTheDialog)
{
    qvpeers::FakeGateway listed;
    listed.sn = "SN-E2E";
    listed.uid = 77;
    listed.name = "三号网关";
    // The gateway list must be in place before the logon, since the box with uid 77 appears in the
    // application's data only as a result of it.
    fake.SetGateways({listed});
    fake.SetDbVersion(7);
    LogOn();
    ASSERT_TRUE(qvtest::WaitFor([] { return App().m_pXDb->FindBoxByUid(77) != nullptr; }));
    CXBox& gw = *App().m_pXDb->FindBoxByUid(77);
    LoadPointsInto(gw, 2, [](int i) { return TPointDef{i ? "K2" : "K1", "开关"}; });
    CBoxDoc* opened = tmpl.OpenBoxWindow(gw);
    ASSERT_NE(opened, nullptr);
    // The cast is to a reference, so a change in the order of the pages throws here instead of
    // using the wrong page.
    auto& list = *dynamic_cast<CBoxFormDb&>(*opened->m_pages[1]).SensorPage();
    list.List()->selectRow(1);
    list.TakeSelectedRow();
    list.OnCommand(CBoxFormDbSensor::kCmdWrite);
    CXTagFODDlg& d = *list.ValueWriteDlg();
    d.OnSet1();
    auto frame = fake.WaitForCommand(RM_CMD_VALUE_WRITE);
    ASSERT_TRUE(frame);
    EXPECT_EQ(ReadValueWrite(*frame).sn, "SN-E2E");
    EXPECT_EQ(ReadValueWrite(*frame).record.pointName.Bytes(), "K2");

    qvwire::TTagValue answer = Response("K2", 0, "OK");
    // The box id and the point's handle are the answer's address: 77 leads to the gateway's box,
    // the handle to K2 in it.
    answer.boxId = 77;
    answer.sensorId = gw.m_lstSensors[1]->m_nHandle;
    qvwire::CBinArchive ar(4096);
    // The pushed body starts with the number of values, then the value itself.
    ar.WriteInt32(1);
    answer.Serialize(ar);
    const auto body = ar.Payload();
    // Sent back on the connection the write came from, which is the one the console is logged on
    // with.
    ASSERT_TRUE(fake.Send(frame->conn, RM_CMD_RT_VALUES, {body.begin(), body.end()}));
    EXPECT_TRUE(qvtest::WaitFor(
        [&] { return d.ControlText(CXTagFODDlg::kIdResult) == "设备响应:OK 响应码=0"; }));
    EXPECT_TRUE(gw.m_lstSensors[1]->m_lstValues.empty());
    // Closed here because the window shows gw, which comes from the data that TearDown releases.
    tmpl.CloseBoxWindow(gw);
}

} // namespace
} // namespace dbpagetest
