// The platform command dispatcher: frames built with the wire writers, handled in order.
#include "RMDispatcherFixture.h"

#include "common/wire/BoxEventMsg.h"
#include "common/wire/QVValueWrite.h"
#include "common/wire/TagValue.h"
#include "console/model/ConsoleHelpers.h"
#include "console/model/ReplyBody.h"
#include "console/platform/RMDispatcherLogon.h"
#include "console/platform/ZTDbClient.h"

#include <filesystem>

namespace rmdtest {
namespace {

namespace fs = std::filesystem;

// Writes a logon reply in the order the dispatcher reads it. The sub code decides the tail: from 1
// on two extra words follow, from 2 on the firmware string as well. The caller gives the same sub
// code to Frame when the tail is meant to be read.
std::vector<std::uint8_t> LogonBody(std::int32_t error, const std::string& reason,
                                    const std::string& xml, int subCode)
{
    return Body([&](qvwire::CBinArchive& ar) {
        ar.WriteInt32(error);
        ar.WriteString(reason);
        ar.WriteInt32(2);      // feature level
        ar.WriteString(xml);
        ar.WriteInt32(0x4);    // rights ex
        ar.WriteInt32(0x3);    // rights
        ar.WriteInt32(99);     // ignored
        ar.WriteInt32(8);
        ar.WriteInt32(0x2);    // third rights word
        ar.WriteInt32(10);
        if (subCode >= 1) {
            ar.WriteInt32(111);
            ar.WriteInt32(222);
        }
        if (subCode >= 2)
            ar.WriteString("3.1.2.9");
    });
}

// Every attribute has a value of its own, so a mix-up between two of them fails a check: ip
// becomes the host, pt the port, inm the database name and flg the flag, while hdsf and cfgflg sit
// on the root.
const std::string kTdbXml =
    "<root hdsf=\"1\" cfgflg=\"4\"><tdb ip=\"10.0.0.5\" pt=\"8086\" inm=\"历史库\" flg=\"3\"/></root>";

TEST_F(RMDispatcherTest, LogonReplyFillsAppStateAndStartsTheSession)
{
    CZTDbClient history;
    // Attached before the frame is dispatched, because the logon handler passes the tdb settings
    // on to the history client while it handles the reply.
    disp.SetHistoryClient(&history);
    seams.dialogOpen = true;
    Dispatch(Frame(RM_CMD_LOGON, LogonBody(0, "", kTdbXml, 2), 2, 0));

    CVQAppState& app = App();
    EXPECT_EQ(AppFeatureLevel(app), 2);
    EXPECT_EQ(app.m_dwRightsEx, 0x4u);
    EXPECT_EQ(app.m_dwRights, 0x3u);
    EXPECT_EQ(AppRightsWord3(app), 2);
    EXPECT_EQ(AppLogonWord8(app), 8);
    EXPECT_EQ(AppLogonWord10(app), 10);
    EXPECT_EQ(AppLogonExtWords(app)[0], 111);
    EXPECT_EQ(AppLogonExtWords(app)[1], 222);
    EXPECT_EQ(AppHdsFlags(app), 1);
    EXPECT_EQ(AppCfgFlags(app), 4);
    EXPECT_EQ(app.m_strTsdbHost, "10.0.0.5");
    EXPECT_EQ(app.m_nTsdbPort, 8086);
    EXPECT_EQ(app.m_strTsdbName, "历史库");
    EXPECT_EQ(app.m_nTsdbFlag, 3);
    EXPECT_EQ(history.Host(), "10.0.0.5");
    EXPECT_EQ(history.Port(), 8086);
    EXPECT_EQ(history.DbName(), "历史库");
    EXPECT_EQ(Db().m_strPlatformFw, "3.1.2.9");
    EXPECT_NE(Db().m_nPlatformFw, 0);

    // The working folder is data root / host / group / account, made on disk.
    const fs::path work = app.m_strDataRoot / "127.0.0.1" / fs::path(u8"应用组") / "user";
    // The group name is written as a u8 literal so that the path is built from UTF-8 whatever the
    // narrow encoding of the system is.
    EXPECT_EQ(app.m_strWorkDir, work);
    EXPECT_TRUE(fs::is_directory(work));

    EXPECT_EQ(link.loggedOn, 1);
    EXPECT_EQ(link.registerPending, 1);
    EXPECT_FALSE(link.timerStopped);
    ASSERT_EQ(seams.results.size(), 1u);
    EXPECT_EQ(seams.results[0], std::make_pair(0, std::string("登录成功!")));
    EXPECT_TRUE(Logged("登录成功!"));
    ASSERT_EQ(link.queued.size(), 1u); // an empty heartbeat at once
    EXPECT_EQ(link.queued[0], std::make_tuple(RM_CMD_HEARTBEAT, std::uint16_t(0), 0u, 0));
    EXPECT_EQ(navi.Drain(), (std::vector<Msg>{{WM_BOX_DATA, 0, 0}}));
}

// A refused logon still overwrites the rights and the feature level, but makes no working folder
// and leaves the session off. Whether a dialog is waiting changes just two things: the stopped
// timer and the reported result.
TEST_F(RMDispatcherTest, RefusedLogonReportsReasonAndStillStoresValues)
{
    for (bool dialog : {true, false}) {
        SCOPED_TRACE(dialog);
        // Fresh recorders per round, since the counts of 1 below would otherwise include what the
        // first round left.
        seams = CRecSeams{};
        seams.dialogOpen = dialog;
        link = CRecLink{};
        // Cleared so that 0x3 afterwards proves this round's reply was stored, not the previous
        // one.
        App().m_dwRights = 0;
        Dispatch(Frame(RM_CMD_LOGON, LogonBody(5, "密码错误", kTdbXml, 0), 0, 0));

        const std::string text = "登录失败! 原因:密码错误[5]";
        EXPECT_TRUE(Logged(text));
        EXPECT_EQ(link.loggedOn, 0);
        EXPECT_EQ(App().m_dwRights, 0x3u);   // replaced even on failure
        EXPECT_EQ(AppFeatureLevel(App()), 2);
        // Only a waiting dialog stops the automatic logon and hears the result.
        EXPECT_EQ(link.timerStopped, dialog);
        EXPECT_EQ(seams.results.size(), dialog ? 1u : 0u);
        if (dialog) {
            EXPECT_EQ(seams.results[0], std::make_pair(5, text));
        }
        EXPECT_TRUE(App().m_strWorkDir.empty());
        EXPECT_EQ(link.queued.size(), 1u);  // the heartbeat goes out all the same
    }
    // Checked after both rounds: a refusal sends the tree no message, unlike the WM_BOX_DATA of a
    // successful logon.
    EXPECT_TRUE(navi.Drain().empty());
}

// Three logons on one state. The first sets the history server; the second is valid XML without a
// tdb element, so the root flags change and the server stays; the third is cut before its closing
// bracket. Its hdsf of 1 would show if a broken document were read in part, but the flag stays 0.
TEST_F(RMDispatcherTest, LogonConfigWithoutTdbOrBrokenKeepsHistorySettings)
{
    Dispatch(Frame(RM_CMD_LOGON, LogonBody(0, "", kTdbXml, 0)));
    Dispatch(Frame(RM_CMD_LOGON, LogonBody(0, "", "<root hdsf=\"0\" cfgflg=\"1\"/>", 0)));
    EXPECT_EQ(App().m_strTsdbHost, "10.0.0.5");
    EXPECT_EQ(AppHdsFlags(App()), 0);
    EXPECT_EQ(AppCfgFlags(App()), 1);
    Dispatch(Frame(RM_CMD_LOGON, LogonBody(0, "", "<root hdsf=\"1\"", 0)));
    EXPECT_EQ(AppHdsFlags(App()), 0);   // not XML: nothing changes
    EXPECT_EQ(App().m_strTsdbHost, "10.0.0.5");
}

// Host, group and account become folder names, so an account that climbs up with ".." or holds
// either kind of slash could lead out of the data root. Such a logon gets no folder at all.
TEST_F(RMDispatcherTest, LogonWithUnsafeNamesGetsNoWorkingFolder)
{
    for (const char* account : {"..", "a/b", "a\\b"}) {
        link.identity.account = account;
        // A leftover path, to show that the handler clears the old folder instead of keeping it.
        App().m_strWorkDir = "/somewhere";
        Dispatch(Frame(RM_CMD_LOGON, LogonBody(0, "", kTdbXml, 0)));
        EXPECT_TRUE(App().m_strWorkDir.empty()) << account;
    }
}

TEST_F(RMDispatcherTest, TooShortLogonReplyIsIgnored)
{
    // Two bytes cannot hold even the leading 32-bit error code, so the handler stops before it
    // changes the state or logs a result.
    Dispatch(Frame(RM_CMD_LOGON, {0, 0}));
    EXPECT_EQ(link.loggedOn, 0);
    EXPECT_TRUE(link.logs.empty());
}

// The parameter says whether the body is packed; both forms must lead to the same end state.
class RMDispatcherBoxList : public RMDispatcherTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RMDispatcherBoxList, DeviceListFillsBoxListAndWritesFile)
{
    // The list file goes into the working folder, which a logon would normally have made; here the
    // test has to do it first.
    App().m_strWorkDir = tmp.path() / "work";
    fs::create_directories(App().m_strWorkDir);
    link.versionsDiffer = 1;
    auto body = qvpeers::BuildBoxListBody(7, TwoGateways());
    // Flag 1 in the frame head marks a packed body. It has to change together with the body, as
    // the cases of the next test show what a mismatch or damage leads to.
    const std::uint32_t flags = GetParam() ? 1 : 0;
    if (GetParam())
        body = qvpeers::PackPlatformBody(body);
    Dispatch(Frame(RM_CMD_BOX_LIST, body, 0, 7, flags));

    ASSERT_EQ(Db().Boxes().size(), 2u);
    ASSERT_NE(Db().FindBox("SN-A"), nullptr);
    EXPECT_EQ(Db().FindBox("SN-A")->m_strName, "一号网关");
    EXPECT_EQ(Db().FindBoxByUid(12), Db().FindBox("SN-B"));
    EXPECT_EQ(Db().m_nVer, 7);
    const auto file = ReadWholeFile(App().m_strWorkDir / "_boxlist.xml");
    ASSERT_TRUE(file.has_value());
    EXPECT_NE(file->find("SN-B"), std::string::npos);
    EXPECT_EQ(link.versionsDiffer, 0);
    // A new list means the gateways must be registered again, so the handler raises the mark and
    // clears the stamp of the last registration.
    EXPECT_EQ(link.registerPending, 1);
    EXPECT_TRUE(link.registerStampCleared);
    // After the list SN-A still needs its description fetched, while SN-B does not. A description
    // reply for SN-A empties this list, as the description test shows.
    EXPECT_EQ(disp.StaleDescriptions(), std::vector<std::string>{"SN-A"});
    EXPECT_TRUE(Logged("-->Resp: BoxList Request OK!"));
    EXPECT_EQ(services.output, (std::vector<std::string>{"0|Auto|开始更新设备清单...",
                                                         "0|Auto|更新设备清单...数据同步完成!"}));
}

INSTANTIATE_TEST_SUITE_P(PlainAndPacked, RMDispatcherBoxList, ::testing::Bool());

// A device list replaces the old one, so it may be applied only when it was read to its end. The
// bodies here would leave just SN-A; had one been applied, SN-B would be gone and the size would
// not be 2.
TEST_F(RMDispatcherTest, CutOrCorruptDeviceListRemovesNothing)
{
    LoadList(TwoGateways());
    const auto good = qvpeers::BuildBoxListBody(8, {TwoGateways()[0]});
    auto cut = good;
    cut.resize(cut.size() - 3);
    auto packedShort = qvpeers::PackPlatformBody(good);   // inflates to fewer bytes than claimed
    // The packed form starts with the unpacked length, low byte first. One more in byte 0 claims
    // one byte too many; 0x40 in byte 3 claims at least 0x40000000 bytes, 1 GiB.
    packedShort[0] = static_cast<std::uint8_t>(packedShort[0] + 1);
    auto packedHuge = qvpeers::PackPlatformBody(good);    // claims more than a frame may carry
    packedHuge[3] = 0x40;
    auto packedDamaged = qvpeers::PackPlatformBody(good);
    // Byte 8 lies behind the length word, so this damages the compressed stream and not the
    // claimed length.
    packedDamaged[8] ^= 0xFF;
    // The last case, two bytes marked as packed, is too short to hold the length word itself.
    const std::vector<std::pair<std::vector<std::uint8_t>, std::uint32_t>> cases = {
        {cut, 0}, {packedShort, 1}, {packedHuge, 1}, {packedDamaged, 1}, {{1, 2}, 1}};
    for (const auto& [body, flags] : cases) {
        // Set to 1 and expected to stay so: a list that failed must leave the mark standing, so
        // that the list still counts as out of date. The register mark must not be raised either.
        link.versionsDiffer = 1;
        link.registerPending = 0;
        Dispatch(Frame(RM_CMD_BOX_LIST, body, 0, 8, flags));
        EXPECT_EQ(Db().Boxes().size(), 2u);
        EXPECT_EQ(Db().m_nVer, 7);
        EXPECT_EQ(link.versionsDiffer, 1);
        EXPECT_EQ(link.registerPending, 0);
    }
}

// With sub code 1 the handler returns before it logs, so there is no response line and no version
// mark, although the body itself is a good list.
TEST_F(RMDispatcherTest, BoxListWithSubCodeIsIgnoredEntirely)
{
    Dispatch(Frame(RM_CMD_BOX_LIST, qvpeers::BuildBoxListBody(7, TwoGateways()), 1, 7));
    EXPECT_TRUE(Db().Boxes().empty());
    EXPECT_TRUE(link.logs.empty());
    EXPECT_EQ(link.versionsDiffer, 0);
}

TEST_F(RMDispatcherTest, StatusReplyReachesKnownGatewaysAndNotifiesTree)
{
    LoadList(TwoGateways());
    const auto body = Body([](qvwire::CBinArchive& ar) {
        ar.WriteInt32(0);
        // The count promises three entries, yet the body ends after the uid of the third. The
        // reader must apply the complete ones and stop.
        ar.WriteInt32(3);
        for (std::int32_t uid : {12, 99}) {   // a known and an unknown uid
            // An entry is six words: the uid first, the state third and the address sixth. SN-B
            // has uid 12, so it gets state 0x5 and address 0x0A000001.
            ar.WriteInt32(uid);
            ar.WriteInt32(0);
            ar.WriteInt32(0x5);
            ar.WriteInt32(0);
            ar.WriteInt32(0);
            ar.WriteInt32(0x0A000001);
        }
        ar.WriteInt32(11);   // the third entry is cut short
    });
    Dispatch(Frame(RM_CMD_BOX_STATUS, body, 0, 7));
    CXBox* b = Db().FindBox("SN-B");
    EXPECT_EQ(b->m_dwState, 0x5u);
    EXPECT_EQ(b->m_dwAddress, 0x0A000001u);
    // SN-A is the entry cut after its uid 11, so it keeps the state it had from the list.
    EXPECT_EQ(Db().FindBox("SN-A")->m_dwState, 1u);
    // One message for the one known gateway; uid 99 matches nothing and stays silent.
    EXPECT_EQ(navi.Drain(), (std::vector<Msg>{{WM_BOX_WINDOW, 0, static_cast<qvsys::LPARAM>(b->BoxId())}}));
    EXPECT_TRUE(Logged("-->Resp: Boxes Status Request OK!"));
}

TEST_F(RMDispatcherTest, DescriptionReachesGatewayAndItsOpenWindowOnly)
{
    App().m_strWorkDir = tmp.path() / "work";
    LoadList(TwoGateways());
    CRecTarget boxWnd;
    CXBox* a = Db().FindBox("SN-A");
    const std::string json = "{\"sn\":\"SN-A\",\"devices\":[]}";
    // Makes a description reply: serial, result, description version 2 and the JSON text. A result
    // other than 0, like the 1 used below, means there is nothing to store.
    auto desc = [&](const std::string& sn, std::int32_t result) {
        return Frame(RM_CMD_BOX_DESC_GET, Body([&](qvwire::CBinArchive& ar) {
                         ar.WriteString(sn);
                         ar.WriteInt32(result);
                         ar.WriteInt32(2);
                         ar.WriteString(json);
                     }));
    };
    Dispatch(desc("SN-A", 0));   // window closed: the tree hears, no device window
    EXPECT_EQ(a->m_nLver, 2);
    EXPECT_EQ(a->m_strDescJson, json);
    EXPECT_TRUE(fs::exists(App().m_strWorkDir / "SN-A" / "_box.xml"));
    EXPECT_TRUE(disp.StaleDescriptions().empty());
    EXPECT_EQ(navi.Drain(), (std::vector<Msg>{{WM_BOX_WINDOW, 0, static_cast<qvsys::LPARAM>(a->BoxId())}}));

    // From here on the gateway has an open window, so the same reply that went just to the tree
    // before now reaches this window too.
    a->m_hBoxWnd = boxWnd.TargetId();
    Dispatch(desc("SN-A", 0));
    EXPECT_EQ(boxWnd.Drain(), (std::vector<Msg>{{WM_BOX_DATA, 0, 0}}));
    Dispatch(desc("SN-A", 1));   // not stored: no notice
    Dispatch(desc("SN-X", 0));   // unknown gateway
    EXPECT_TRUE(boxWnd.Drain().empty());
    // Discards what the later replies sent to the tree; this test checks the tree for the first
    // reply alone.
    navi.Drain();
}

// Three entries, three outcomes: SN-B has result 0 and is stored, SN-A has result -1 and is not,
// and the body ends right after the serial SN-X. The single tree message shows that just SN-B
// changed.
TEST_F(RMDispatcherTest, DescriptionSetStoresSettingsOfKnownGateways)
{
    LoadList(TwoGateways());
    // Cleared after the list is loaded, so that the 1 below comes from storing the settings.
    Db().m_bDirty = 0;
    const auto body = Body([](qvwire::CBinArchive& ar) {
        ar.WriteInt32(3);
        ar.WriteString("SN-B");
        ar.WriteInt32(0);
        ar.WriteString("{\"rx\":{\"flg\":1},\"redesc\":\"别名\"}");
        ar.WriteString("SN-A");
        ar.WriteInt32(-1);
        ar.WriteString("{}");
        ar.WriteString("SN-X");
    });
    Dispatch(Frame(RM_CMD_BOX_DESC_SET, body));
    CXBox* b = Db().FindBox("SN-B");
    EXPECT_EQ(b->m_pCfgParam->m_dwRxFlags, 1u);
    EXPECT_EQ(b->m_pCfgParam->m_strAlias, "别名");
    EXPECT_EQ(Db().m_bDirty, 1);
    // The first message parameter is 1 for changed settings, where status and description replies
    // send 0.
    EXPECT_EQ(navi.Drain(), (std::vector<Msg>{{WM_BOX_WINDOW, 1, static_cast<qvsys::LPARAM>(b->BoxId())}}));
}

// A point with this handle and name on the gateway.
CXSensor& AddPoint(CXBox& box, std::int32_t handle, const std::string& name)
{
    auto point = std::make_unique<CXSensor>(&box);
    point->m_strName = name;
    point->m_nHandle = handle;
    // Taken before the move below empties the pointer. The name map owns the point and the handle
    // map merely refers to it, so a name should be used once per gateway: a second point of the
    // same name would destroy the first and leave its handle dangling.
    CXSensor& ref = *point;
    box.m_mapHandles[handle] = &ref;
    box.m_mapSensors[name] = std::move(point);
    return ref;
}

// The count can be made larger than the values that follow, to play a body that promises more than
// it holds.
std::vector<std::uint8_t> ValuesBody(std::vector<qvwire::TTagValue> values, int extraCount = 0)
{
    return Body([&](qvwire::CBinArchive& ar) {
        ar.WriteInt32(static_cast<std::int32_t>(values.size()) + extraCount);
        for (auto& v : values)
            v.Serialize(ar);
    });
}

qvwire::TTagValue IntValue(std::int32_t uid, std::int32_t handle, std::int32_t v)
{
    qvwire::TTagValue value;
    value.SetInt32(v);
    value.boxId = uid;
    value.sensorId = handle;
    return value;
}

TEST_F(RMDispatcherTest, PushedValuesReachTheirPointsPlainAndPacked)
{
    LoadList(TwoGateways());
    CXSensor& p = AddPoint(*Db().FindBox("SN-A"), 5, "Temp");
    // Uid 11 is SN-A and handle 5 the point added above, so 42 arrives. Handle 6 and uid 99 lead
    // nowhere and must not disturb the rest.
    Dispatch(Frame(RM_CMD_RT_VALUES, ValuesBody({IntValue(11, 5, 42), IntValue(11, 6, 1), IntValue(99, 5, 2)}), 0, 7));
    EXPECT_EQ(p.m_value.Int32(), 42);
    Dispatch(Frame(RM_CMD_RT_VALUES_ZIP, qvpeers::PackPlatformBody(ValuesBody({IntValue(11, 5, 43)})), 0, 7, 1));
    EXPECT_EQ(p.m_value.Int32(), 43);
    // The count claims more than the body holds: what came before the cut is applied.
    Dispatch(Frame(RM_CMD_RT_VALUES, ValuesBody({IntValue(11, 5, 44)}, 1000000000), 0, 7));
    EXPECT_EQ(p.m_value.Int32(), 44);
}

TEST_F(RMDispatcherTest, ValueWriteResponsesAreKeptCappedAndAnnounced)
{
    LoadList(TwoGateways());
    CXBox* a = Db().FindBox("SN-A");
    CRecTarget boxWnd;
    a->m_hBoxWnd = boxWnd.TargetId();
    CXSensor& p = AddPoint(*a, 5, "Temp");
    // Fills the list to its limit, so the response that follows must push out a record to fit in.
    // The size stays the same and the new record is the last.
    for (std::size_t i = 0; i < CXSensor::kMaxValueRecords; ++i)
        p.m_lstValues.emplace_back();
    qvwire::TQVValueWrite write;
    // The case differs from the point's "Temp" on purpose: the names are compared without regard
    // to case.
    write.pointName = qvwire::TCountedStr("tEMP");
    write.param1 = 77;
    qvwire::TTagValue value;
    value.SetValueWrite(write);
    value.boxId = 11;
    value.sensorId = 5;
    EXPECT_EQ(disp.ApplyTagValue(value), 1);
    ASSERT_EQ(p.m_lstValues.size(), CXSensor::kMaxValueRecords);
    ASSERT_NE(p.m_lstValues.back().ValueWrite(), nullptr);
    EXPECT_EQ(p.m_lstValues.back().ValueWrite()->param1, 77);
    // The message carries the page and the handle, so an open window can tell which point got a
    // response.
    EXPECT_EQ(boxWnd.Drain(), (std::vector<Msg>{{WM_BOX_DATA, CRMDispatcher::kPageValueWrite, 5}}));

    write.pointName = qvwire::TCountedStr("Other");
    value.SetValueWrite(write);
    // Both ids are filled in again after the new content, so the checks below do not depend on
    // whether SetValueWrite keeps them.
    value.boxId = 11;
    value.sensorId = 5;
    // The three codes also show the order of the checks. The wrong name gives -3; with handle 6 as
    // well the answer is -2, and with uid 99 on top it is -1. So the gateway is looked up first,
    // then the handle, then the name.
    EXPECT_EQ(disp.ApplyTagValue(value), -3);
    value.sensorId = 6;
    EXPECT_EQ(disp.ApplyTagValue(value), -2);
    value.boxId = 99;
    EXPECT_EQ(disp.ApplyTagValue(value), -1);
    EXPECT_TRUE(boxWnd.Drain().empty());
}

// Makes a notice that carries the serial inside its message and leaves the ids of the value alone,
// since the gateway is found by serial here.
qvwire::TTagValue Notice(std::int32_t code, const std::string& sn)
{
    qvwire::TBoxEventMsg msg;
    msg.code = code;
    msg.boxSn = qvwire::TCountedStr(sn);
    msg.state = 3;
    msg.address = 0x0A0A0A0A;
    msg.content = qvwire::TCountedStr("上线");
    qvwire::TTagValue value;
    value.SetEventMsg(msg);
    return value;
}

TEST_F(RMDispatcherTest, DeviceNoticesChangeStateOrLogEvents)
{
    LoadList(TwoGateways());
    CXBox* b = Db().FindBox("SN-B");
    // Code 2 sets the state and address of a known gateway, and code 1 writes an event to both
    // logs. The two notices for the unknown SN-X leave no trace. The frame's version 7 equals the
    // loaded one, so no version line joins the exact log compared below.
    Dispatch(Frame(RM_CMD_RT_VALUES, ValuesBody({Notice(2, "SN-B"), Notice(2, "SN-X"), Notice(1, "SN-B"),
                                                 Notice(3, "SN-X")}), 0, 7));
    EXPECT_EQ(b->m_dwState, 3u);
    EXPECT_EQ(b->m_dwAddress, 0x0A0A0A0Au);
    EXPECT_EQ(navi.Drain(), (std::vector<Msg>{{WM_BOX_WINDOW, 0, static_cast<qvsys::LPARAM>(b->BoxId())}}));
    EXPECT_EQ(link.logs, std::vector<std::string>{"事件>>> SN:SN-B 内容:上线"});
    EXPECT_EQ(seams.syncLogs, std::vector<std::string>{"SN-B|上线||0"});
    qvwire::TTagValue empty;
    // A value of the notice kind with no message in it must be turned down with -9, not read.
    empty.SetEmptyKind(qvwire::TTagValue::kEventMsg);
    EXPECT_EQ(disp.ApplyBoxNotice(empty), -9);
}

// The list version in the frame head is compared with Db().m_nVer whatever the body holds, so
// empty bodies do here. Version 0 gives the line but no mark; 9 against 7 gives both.
TEST_F(RMDispatcherTest, VersionCheckLines)
{
    Db().m_nVer = 7;
    Dispatch(Frame(RM_CMD_HEARTBEAT, {}, 0, 7));   // equal: nothing
    EXPECT_TRUE(link.logs.empty());
    Dispatch(Frame(RM_CMD_HEARTBEAT, {}, 0, 0));   // 0: the line, no mark
    EXPECT_EQ(link.logs, std::vector<std::string>{"-->Recv: Heart LDbVer=7 RDbVer=0"});
    EXPECT_EQ(link.versionsDiffer, 0);
    Dispatch(Frame(RM_CMD_RT_VALUES_ZIP, {}, 0, 9));
    // Pushed values may come often, so a version already reported must not fill the log again.
    Dispatch(Frame(RM_CMD_RT_VALUES_ZIP, {}, 0, 9));   // same new version: logged once
    EXPECT_EQ(link.versionsDiffer, 1);
    EXPECT_EQ(std::count(link.logs.begin(), link.logs.end(), "-->Recv: RTValuesZip LDbVer=7 RDbVer=9"), 1);
}

TEST_F(RMDispatcherTest, RepliesReachTheirHandlersAndSeams)
{
    LoadList(TwoGateways());
    const auto result = Body([](qvwire::CBinArchive& ar) {
        ar.WriteInt32(-4);
        ar.WriteString("拒绝");
    });
    // Both commands share one reply form, a code and a text, and end in the same line, hence two
    // equal entries.
    Dispatch(Frame(RM_CMD_RESULT, result));
    Dispatch(Frame(RM_CMD_VALUE_WRITE, result));
    EXPECT_EQ(services.comm, (std::vector<std::string>(2, "远程操作|拒绝 Err=-4|show")));

    const auto file = Body([](qvwire::CBinArchive& ar) {
        ar.WriteString("SN-A");
        ar.WriteInt32(6);
        ar.WriteString("ok");
        ar.WriteString("prj.zip");
    });
    Dispatch(Frame(RM_CMD_BOX_FILE_SYNC, file));
    EXPECT_EQ(seams.syncLogs, std::vector<std::string>{"SN-A|平台响应:确认接收设备文件同步指令 File=prj.zip|ok|6"});

    // Registration reply of one gateway: the command it answers, the serial, the result and a
    // text. They appear in this order in the log and in the output pane.
    const auto reg = Body([](qvwire::CBinArchive& ar) {
        ar.WriteInt32(36);
        ar.WriteString("SN-A");
        ar.WriteInt32(0);
        ar.WriteString("离线");
    });
    Dispatch(Frame(RM_CMD_RT_REGISTER_BOX, reg));
    EXPECT_TRUE(Logged("设备:SN-A注册. Cmd:36 Result:0 Inf:离线"));
    EXPECT_EQ(services.output.back(), "0|Auto|设备:SN-A注册. Cmd:36 Result:0 Inf:离线");

    link.registerPending = 1;
    Dispatch(Frame(RM_CMD_RT_REGISTER_ALL, {}, 0, 7));
    // The reply to the registration of the whole list is what ends the pending state. The tree is
    // told with a 1, where a logon sends 0.
    EXPECT_EQ(link.registerPending, 0);
    EXPECT_EQ(navi.Drain(), (std::vector<Msg>{{WM_BOX_DATA, 1, 0}}));

    Dispatch(Frame(RM_CMD_PATCH_TASK, {1}));
    Dispatch(Frame(RM_CMD_PATCH_REPLY, {1}));
    Dispatch(Frame(RM_CMD_FILE_PIECE, {1}));
    Dispatch(Frame(RM_CMD_FILE_PIECE_ACK, {1}));
    Dispatch(Frame(RM_CMD_FILE_PIECE, {}));   // empty: nothing
    // Message frames go to the link untouched, so even this one-byte body, which holds no
    // envelope, is passed on. The empty file piece before it is dropped, which keeps pieces at 1.
    Dispatch(Frame(qvwire::RM_CMD_KMSG, {1}, 0, 7));
    EXPECT_EQ(seams.patchTask, 1);
    EXPECT_EQ(seams.patchReply, 1);
    EXPECT_EQ(link.pieces, 1);
    EXPECT_EQ(link.acks, 1);
    EXPECT_EQ(link.kmsgFrames, std::vector<std::uint16_t>{qvwire::RM_CMD_KMSG});
}

} // namespace
} // namespace rmdtest
