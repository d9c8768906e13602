// The KMsg reply handling fed replies built with the wire writers: the gateway's lists, the
// notices to its device window, the kept messages, and cut or refused replies.
#include "console/platform/KMsgReplyHandler.h"
#include "console/platform/KMsgReplyPages.h"
#include "console/platform/tests/RMDispatcherFixture.h"

#include "common/wire/AppEvent.h"
#include "common/wire/BinArchive.h"
#include "common/wire/DeviceReplyRecords.h"
#include "console/model/BoxRxStatus.h"
#include "console/model/XBox.h"

#include <functional>

namespace {

using namespace qvconsole;
using qvwire::CBinArchive;
using rmdtest::CRecServices;
using rmdtest::CRecTarget;
using rmdtest::Msg;

// Returns a copy of the payload, because the archive is local and its buffer ends with this call.
template <class F>
std::string Archived(F&& write)
{
    CBinArchive ar(1 << 16);
    write(ar);
    return std::string(ar.Payload());
}

// Fills only the two fields the tests look at; the rest keep the record's defaults.
qvwire::TSoeRecord Soe(const std::string& item, std::int32_t time)
{
    qvwire::TSoeRecord r;
    r.m_strItem = item;
    r.m_nTime = time;
    return r;
}

// Layout: an int 0, the record count, then the records. Each record is copied in the loop, so
// serializing never touches the caller's const list.
std::string SoeReply(const std::vector<qvwire::TSoeRecord>& recs)
{
    return Archived([&](CBinArchive& ar) {
        ar.WriteInt32(0);
        ar.WriteInt32(static_cast<std::int32_t>(recs.size()));
        for (auto r : recs)
            r.Serialize(ar, false);
    });
}

// Same head as SoeReply, followed by n log objects with the texts line0, line1 and so on, so a
// test can cut the payload inside a known line.
std::string LogReply(int n)
{
    return Archived([&](CBinArchive& ar) {
        ar.WriteInt32(0);
        ar.WriteInt32(n);
        for (int i = 0; i < n; ++i) {
            qvwire::CLogObject log;
            log.m_strText = "line" + std::to_string(i);
            log.Serialize(ar, false);
        }
    });
}

// Stands in for the windows the handler asks about. All target ids start at 0, which means no such
// window is open; a test opens one by storing a CRecTarget's id here.
class CRecPages : public IKMsgReplyPages {
public:
    qvsys::MsgTargetId FieldForwardingPage(const CXBox&) const override { return forwarding; }
    qvsys::MsgTargetId RSMgrWnd(bool black) const override { return black ? blackWnd : stateWnd; }
    // Takes ownership of the message. A second reply for the same slot replaces the first and
    // frees it.
    void HoldStateReply(bool black, std::unique_ptr<qvwire::TKMsg> msg) override
    {
        (black ? heldBlack : heldState) = std::move(msg);
    }
    void OnAutoUpgradeReply(CXBox&, const qvwire::TKMsg&) override { ++autoUpg; }
    void OnAutoUpgradeSetReply(const qvwire::TKMsg&) override { ++autoUpgSet; }
    // Keeps only the last call, joined into one string. A later call that should not have happened
    // would overwrite the expected text and show up.
    void OnTagECatchSet(CXBox&, const std::string& firstTag, std::int32_t rsn, const std::string& rss) override
    {
        ecatchSet = firstTag + "|" + std::to_string(rsn) + "|" + rss;
    }

    qvsys::MsgTargetId forwarding = 0, blackWnd = 0, stateWnd = 0;
    std::unique_ptr<qvwire::TKMsg> heldBlack, heldState;
    int autoUpg = 0, autoUpgSet = 0;
    std::string ecatchSet;
};

// Gives every test a database with the single gateway SN1, whose window is open and is recorded by
// wnd. Tests that need a closed window set m_hBoxWnd to 0 themselves.
class KMsgReplyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallServices(&services);
        // The gateway comes in through MergeBoxList, as a serialized list, so box is an entry the
        // database owns and FindBox can find. The fields are read by position: adding, dropping or
        // reordering one write here shifts all that follow.
        const std::string list = Archived([](CBinArchive& ar) {
            ar.WriteInt32(1);
            ar.WriteInt32(1);
            ar.WriteString("SN1");
            ar.WriteInt32(7);
            ar.WriteInt32(1);
            ar.WriteInt32(0);
            for (int i = 0; i < 9; ++i)
                ar.WriteString("");
        });
        CBinArchive ar(CBinArchive::kLoad, list.data(), static_cast<int>(list.size()));
        std::vector<std::string> sns;
        ASSERT_EQ(db.MergeBoxList(ar, sns), 0);
        box = db.FindBox("SN1");
        ASSERT_NE(box, nullptr);
        // From here on, notices for this gateway's window land in wnd.
        box->m_hBoxWnd = wnd.TargetId();
    }
    // The installed pointer refers to a fixture member, so it must be withdrawn before the fixture
    // is destroyed.
    void TearDown() override { InstallServices(nullptr); }

    // Leaves m_nResult and m_nParam at their defaults; a test for a failed call or a special
    // request sets them afterwards.
    std::unique_ptr<qvwire::TKMsg> Make(std::int32_t kind, std::string data, std::string sn = "SN1")
    {
        auto m = std::make_unique<qvwire::TKMsg>();
        m->m_strSN = std::move(sn);
        m->m_nKind = kind;
        m->m_data = std::move(data);
        return m;
    }
    // Returns what Dispatch returns: 1 when the handler kept the message, 0 when it left it here,
    // where it is freed on return. Tests that must look at the pointer afterwards use Make and
    // Dispatch directly.
    int Send(std::int32_t kind, std::string data, std::int32_t param = 0)
    {
        auto m = Make(kind, std::move(data));
        m->m_nParam = param;
        return handler.Dispatch(m);
    }

    CRecServices services;
    CRecTarget wnd;
    CRecPages pages;
    CXDb db;
    CXBox* box = nullptr;
    // Declared last because it is given the addresses of db and pages: they are built before it
    // and destroyed after it.
    CKMsgReplyHandler handler{&db, &pages};
};

// One reply kind with the state it must leave in the gateway. size is a probe and need not be a
// length: "rx status" returns the decoded value 42, and "pset list" returns 1 when the text
// matches. page and sub are the two parameters of the expected WM_BOX_DATA notice.
struct TListCase {
    const char* name;
    std::int32_t kind;
    std::function<std::string()> data;
    std::function<std::size_t(const CXBox&)> size;
    std::size_t want;
    std::int32_t page, sub;
};

// Other tests pick cases by index: 1 is app events, 4 channel list, 6 ecatch and 9 maint. Add new
// cases at the end, or correct those indexes too. The table is built on the first call and then
// shared; each payload is built anew whenever data() is called.
const std::vector<TListCase>& ListCases()
{
    static const std::vector<TListCase> cases = {
        {"rx status", KMSG_RXSTATUS,
         [] {
             TBoxRxStatus st;
             st.m_nValue0 = 42;
             return Archived([&](CBinArchive& ar) { st.Serialize(ar); });
         },
         [](const CXBox& b) { return static_cast<std::size_t>(b.m_pRxStatus->m_nValue0); }, 42, BOXPAGE_RXREP, 0},
        {"app events", KMSG_APP_EVENTS,
         [] {
             return Archived([](CBinArchive& ar) {
                 ar.WriteInt32(2);
                 for (int i = 0; i < 2; ++i) {
                     qvwire::TAppEvent e;
                     e.uid = i;
                     e.Serialize(ar);
                 }
             });
         },
         [](const CXBox& b) { return b.m_lstAppEvents.size(); }, 2, BOXPAGE_APE, 0},
        {"log", qvwire::KMSG_FETCH_LOG, [] { return LogReply(3); },
         [](const CXBox& b) { return b.m_lstLogs[0].size(); }, 3, BOXPAGE_RTLOG, 0},
        {"swr", qvwire::KMSG_FETCH_SWR_RECORD,
         [] {
             // The count is 2 and four ints follow, so one sample takes two ints. The jitter case
             // below has the same shape.
             return Archived([](CBinArchive& ar) {
                 ar.WriteInt32(0);
                 ar.WriteInt32(2);
                 for (int i = 0; i < 4; ++i)
                     ar.WriteInt32(i);
             });
         },
         [](const CXBox& b) { return b.m_lstSwrSamples.size(); }, 2, BOXPAGE_RXREP, 1},
        {"channel list", KMSG_FETCH_CHANNEL_LIST,
         [] {
             return Archived([](CBinArchive& ar) {
                 ar.WriteInt32(0);
                 ar.WriteInt32(3);
                 ar.WriteInt32(1);
                 ar.WriteString("COM1");
                 ar.WriteString("串口");
                 ar.WriteInt32(0);
                 ar.WriteString("");
                 ar.WriteInt32(0);
             });
         },
         [](const CXBox& b) { return b.m_pIoChannels->m_arrChannels.size(); }, 1, BOXPAGE_IOCHANNEL, 1},
        {"soe", qvwire::KMSG_FETCH_SOE, [] { return SoeReply({Soe("a", 1), Soe("b", 2)}); },
         [](const CXBox& b) { return b.m_lstSoe.size(); }, 2, BOXPAGE_SOE, 0},
        {"ecatch", qvwire::KMSG_FETCH_ECATCH_RECORD,
         [] {
             // The first int is the list version. 1 is accepted here; the test of refused replies
             // sends 2 and expects the old list to stay.
             return Archived([](CBinArchive& ar) {
                 ar.WriteInt32(1);
                 ar.WriteInt32(1);
                 ar.WriteInt32(1000);
                 qvwire::CCorvletECatch e;
                 e.Serialize(ar);
             });
         },
         [](const CXBox& b) { return b.m_lstECatch.size(); }, 1, BOXPAGE_ECATCH, 0},
        {"pset list", KMSG_FETCH_IOIED_LIST,
         [] {
             // Only the second string ends up in m_strPSetList; the probe would return 0 if the
             // first were stored instead.
             return Archived([](CBinArchive& ar) {
                 ar.WriteString("x");
                 ar.WriteString("参数表");
             });
         },
         [](const CXBox& b) { return static_cast<std::size_t>(b.m_strPSetList == "参数表"); }, 1, BOXPAGE_PSET, 0},
        {"jitter", qvwire::KMSG_FETCH_TIMER_JITTER,
         [] {
             return Archived([](CBinArchive& ar) {
                 ar.WriteInt32(5);
                 ar.WriteInt32(2);
                 for (int i = 0; i < 4; ++i)
                     ar.WriteInt32(i);
             });
         },
         [](const CXBox& b) { return b.m_lstJitter.size(); }, 2, BOXPAGE_TMJITTER, 0},
        {"maint", qvwire::KMSG_FETCH_MAINT_RECORD,
         [] {
             // Three ints come before the record count here, not one as in the log and SOE
             // replies.
             return Archived([](CBinArchive& ar) {
                 ar.WriteInt32(0);
                 ar.WriteInt32(0);
                 ar.WriteInt32(0);
                 ar.WriteInt32(1);
                 qvwire::TMaintRecord r;
                 r.Serialize(ar, false);
             });
         },
         [](const CXBox& b) { return b.m_lstMaint.size(); }, 1, BOXPAGE_MM, 0},
    };
    return cases;
}

TEST_F(KMsgReplyTest, EachKindFillsItsListAndTellsTheOpenWindow)
{
    // All cases run on the same gateway one after another, so each must also hold with the earlier
    // lists already filled. Draining in every pass ties the single notice to the kind just sent.
    for (const auto& c : ListCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Send(c.kind, c.data()), 0);
        EXPECT_EQ(c.size(*box), c.want);
        EXPECT_EQ(wnd.Drain(), (std::vector<Msg>{{WM_BOX_DATA, static_cast<qvsys::WPARAM>(c.page), c.sub}}));
    }
}

TEST_F(KMsgReplyTest, ClosedWindowGetsNothingButListsAreUpdated)
{
    // With no window to tell, the decoded data must still be stored, so the probes are the same as
    // in the test above and only the notices disappear.
    box->m_hBoxWnd = 0;
    for (const auto& c : ListCases()) {
        SCOPED_TRACE(c.name);
        Send(c.kind, c.data());
        EXPECT_EQ(c.size(*box), c.want);
    }
    EXPECT_TRUE(wnd.Drain().empty());
}

TEST_F(KMsgReplyTest, UnknownGatewayIsIgnored)
{
    // The payload is valid and only the serial number is wrong. Had it been matched loosely, the
    // record would appear in SN1's list.
    auto m = Make(qvwire::KMSG_FETCH_SOE, SoeReply({Soe("a", 1)}), "OTHER");
    EXPECT_EQ(handler.Dispatch(m), 0);
    EXPECT_TRUE(box->m_lstSoe.empty());
    // 6301 for an unknown SN reaches neither upgrade window.
    auto u = Make(KMSG_AUTOUPG_SET, "", "OTHER");
    EXPECT_EQ(handler.Dispatch(u), 0);
    // The counters only go up, so a sum of 0 proves that neither was called.
    EXPECT_EQ(pages.autoUpg + pages.autoUpgSet, 0);
    EXPECT_TRUE(wnd.Drain().empty());
}

TEST_F(KMsgReplyTest, NegativeResultWritesTheErrorLineOnly)
{
    // The body holds two good log lines, so the empty list below proves that a negative result
    // stops the handler before it reads the data.
    auto m = Make(qvwire::KMSG_FETCH_LOG, LogReply(2));
    m->m_nResult = -1;
    m->m_strResult = "超时";
    EXPECT_EQ(handler.Dispatch(m), 0);
    EXPECT_TRUE(box->m_lstLogs[0].empty());
    // The line carries the name of the call, the serial number and the result text; comparing the
    // whole vector also proves it is written once.
    EXPECT_EQ(services.comm, std::vector<std::string>{"远程调用|[Fetch.Log] SN:SN1 Result:超时|show"});
    EXPECT_TRUE(wnd.Drain().empty());
}

TEST_F(KMsgReplyTest, LogRepliesAppendSoeRepliesReplace)
{
    Send(qvwire::KMSG_FETCH_LOG, LogReply(2));
    Send(qvwire::KMSG_FETCH_LOG, LogReply(3));
    // 2 + 3 lines: log replies add up, while the second SOE reply below leaves just its own
    // record.
    EXPECT_EQ(box->m_lstLogs[0].size(), 5u);
    Send(qvwire::KMSG_FETCH_SOE, SoeReply({Soe("a", 1), Soe("b", 2)}));
    Send(qvwire::KMSG_FETCH_SOE, SoeReply({Soe("c", 3)}));
    ASSERT_EQ(box->m_lstSoe.size(), 1u);
    EXPECT_EQ(box->m_lstSoe[0].m_strItem, "c");
}

TEST_F(KMsgReplyTest, WideKindReadsEightByteTimes)
{
    // Written field by field, because the time takes eight bytes here and SoeReply writes the
    // ordinary form.
    const std::string data = Archived([](CBinArchive& ar) {
        ar.WriteInt32(0);
        ar.WriteInt32(1);
        ar.WriteString("item");
        ar.WriteString("");
        ar.WriteInt32(0x12345678);   // low half of the wide time
        ar.WriteInt32(1);            // high half, dropped
        ar.WriteInt16(0);
        ar.WriteInt16(0);
        ar.WriteInt32(0);
        ar.WriteInt32(0);
        for (int i = 0; i < 3; ++i)
            ar.WriteString("");
        ar.WriteInt32(0);
        ar.WriteString("end");
    });
    // The wide-time flag is combined with the ordinary SOE kind, so the reply must reach the same
    // list and the same page.
    Send(static_cast<std::int32_t>(qvwire::KMSG_KIND_WIDE_TIME | qvwire::KMSG_FETCH_SOE), data);
    ASSERT_EQ(box->m_lstSoe.size(), 1u);
    EXPECT_EQ(box->m_lstSoe[0].m_nTime, 0x12345678);
    // "end" is the last string in the record. If the reader took only four bytes for the time, the
    // high half 1 would be read as the next field and everything after it would shift, so this
    // also proves the alignment.
    EXPECT_EQ(box->m_lstSoe[0].m_strReasonText, "end");
    EXPECT_EQ(wnd.Drain().size(), 1u);
}

TEST_F(KMsgReplyTest, CutOrRefusedRepliesKeepTheLastGoodList)
{
    // Gives each list a good content first. Without it, a list that was wrongly cleared could not
    // be told from one that was never filled.
    Send(qvwire::KMSG_FETCH_SOE, SoeReply({Soe("a", 1)}));
    Send(qvwire::KMSG_FETCH_ECATCH_RECORD, ListCases()[6].data());
    Send(KMSG_FETCH_CHANNEL_LIST, ListCases()[4].data());
    Send(KMSG_APP_EVENTS, ListCases()[1].data());
    // Throws away the notices of the good replies, so the empty check further down speaks only for
    // the bad ones.
    wnd.Drain();

    const std::string soe = SoeReply({Soe("b", 2), Soe("c", 3)});
    const std::string events = ListCases()[1].data();
    const std::string channels = ListCases()[4].data();
    // Claims 0x7FFFFFFF records with just four bytes left, so the count must be checked against
    // the data and not trusted for a loop or an allocation.
    const std::string hugeCount = Archived([](CBinArchive& ar) {
        ar.WriteInt32(0);
        ar.WriteInt32(0x7FFFFFFF);
        ar.WriteInt32(1);
    });
    // Cutting three bytes damages only the last record; "b" is still whole. The old "a" must stay,
    // so a list is replaced only after the entire reply has been read.
    EXPECT_EQ(Send(qvwire::KMSG_FETCH_SOE, soe.substr(0, soe.size() - 3)), 0);
    EXPECT_EQ(Send(qvwire::KMSG_FETCH_SOE, hugeCount), 0);
    EXPECT_EQ(Send(qvwire::KMSG_FETCH_ECATCH_RECORD, Archived([](CBinArchive& ar) {
                       ar.WriteInt32(2);   // unknown list version
                       ar.WriteInt32(0);
                   })),
              0);
    // One of the two events is still whole. A handler that stored what it could read would leave 1
    // event, not the 2 checked below.
    Send(KMSG_APP_EVENTS, events.substr(0, events.size() - 1));
    Send(KMSG_FETCH_CHANNEL_LIST, channels.substr(0, channels.size() - 2));
    Send(KMSG_FETCH_CHANNEL_LIST, Archived([](CBinArchive& ar) { ar.WriteInt32(5); }));

    ASSERT_EQ(box->m_lstSoe.size(), 1u);
    EXPECT_EQ(box->m_lstSoe[0].m_strItem, "a");
    EXPECT_EQ(box->m_lstECatch.size(), 1u);
    EXPECT_EQ(box->m_lstAppEvents.size(), 2u);
    EXPECT_EQ(box->m_pIoChannels->m_arrChannels.size(), 1u);
    EXPECT_TRUE(wnd.Drain().empty());

    // A cut log reply adds its whole lines only.
    const std::string log = LogReply(2);
    // line0 is whole and line1 loses its last two bytes, so one line is added. Logs append, so a
    // partial reply costs no older lines, unlike the lists above.
    Send(qvwire::KMSG_FETCH_LOG, log.substr(0, log.size() - 2));
    EXPECT_EQ(box->m_lstLogs[0].size(), 1u);
}

TEST_F(KMsgReplyTest, RefusedMaintReplyStillTellsThePageWithAnEmptyList)
{
    Send(qvwire::KMSG_FETCH_MAINT_RECORD, ListCases()[9].data());
    ASSERT_EQ(box->m_lstMaint.size(), 1u);
    wnd.Drain();
    // Holds two ints where the good reply has four ahead of its record. Unlike the other lists,
    // this one is emptied and the page is still told, so it does not go on showing old records.
    Send(qvwire::KMSG_FETCH_MAINT_RECORD, Archived([](CBinArchive& ar) {
             ar.WriteInt32(0);
             ar.WriteInt32(3);
         }));
    EXPECT_TRUE(box->m_lstMaint.empty());
    EXPECT_EQ(wnd.Drain(), (std::vector<Msg>{{WM_BOX_DATA, BOXPAGE_MM, 0}}));
}

TEST_F(KMsgReplyTest, KeptMessagesFollowTheWindowRules)
{
    // 50009 with the window closed is freed; 50011 is kept all the same.
    box->m_hBoxWnd = 0;
    auto state = Make(KMSG_FETCH_STATE, "");
    EXPECT_EQ(handler.Dispatch(state), 0);
    // A return of 0 leaves the message with the caller, which frees it at the end of the scope.
    // With 1, as for pset below, the handler has moved it away and the pointer is null.
    EXPECT_NE(state, nullptr);
    auto pset = Make(KMSG_FETCH_IOIED_PARAMS, "");
    EXPECT_EQ(handler.Dispatch(pset), 1);
    EXPECT_EQ(pset, nullptr);
    EXPECT_EQ(box->m_lstPSetReplies.size(), 1u);

    box->m_hBoxWnd = wnd.TargetId();
    auto state2 = Make(KMSG_FETCH_STATE, "");
    EXPECT_EQ(handler.Dispatch(state2), 1);
    auto hist = Make(KMSG_HISTORY_QUERY, "rows");
    EXPECT_EQ(handler.Dispatch(hist), 1);
    // One and not two: the state reply that came while the window was closed was not stored for
    // later.
    EXPECT_EQ(box->m_lstStateReplies.size(), 1u);
    EXPECT_EQ(box->m_lstHistReplies.size(), 1u);
    // No notice for the parameter reply appears, since the window was closed when it was kept.
    EXPECT_EQ(wnd.Drain(), (std::vector<Msg>{{WM_BOX_DATA, BOXPAGE_STATE, 0}, {WM_BOX_DATA, BOXPAGE_DB, 0}}));
}

TEST_F(KMsgReplyTest, DxRepliesNotifyTheForwardingPageOnlyForItsRequests)
{
    CRecTarget forwarding;
    pages.forwarding = forwarding.TargetId();
    const std::string info = Archived([](CBinArchive& ar) {
        ar.WriteInt32(0);
        ar.WriteInt32(1);
        qvwire::TDxInfoRecord r;
        r.Serialize(ar);
    });
    // The last argument is m_nParam. 0 updates the list and tells nobody; the same data with 1
    // also notifies the forwarding page. The gateway's own window hears of neither.
    Send(qvwire::KMSG_FETCH_DX_INFO, info, 0);
    EXPECT_EQ(box->m_lstDxInfo.size(), 1u);
    EXPECT_TRUE(forwarding.Drain().empty());
    Send(qvwire::KMSG_FETCH_DX_INFO, info, 1);
    EXPECT_EQ(forwarding.Drain(), (std::vector<Msg>{{WM_BOX_DATA, 0, 0}}));
    EXPECT_TRUE(wnd.Drain().empty());
}

TEST_F(KMsgReplyTest, StateChangeRepliesAreHeldByTheirWindow)
{
    // With m_nParam 2 the handler asks for the blacklist window, whose id is still 0 here. It
    // therefore returns 0 and nothing is held.
    EXPECT_EQ(Send(KMSG_BOX_STATE_CHANGE, "", 2), 0);   // no blacklist window: freed
    CRecTarget black;
    pages.blackWnd = black.TargetId();
    auto m = Make(KMSG_BOX_STATE_CHANGE, "");
    m->m_nParam = 2;
    EXPECT_EQ(handler.Dispatch(m), 1);
    EXPECT_EQ(m, nullptr);
    ASSERT_NE(pages.heldBlack, nullptr);
    auto u = Make(KMSG_BLACKLIST_LIST, "");
    EXPECT_EQ(handler.Dispatch(u), 1);
    // The first parameter tells the two replies apart: 1 for the state change, 0 for the list.
    EXPECT_EQ(black.Drain(), (std::vector<Msg>{{WM_BOX_DATA, 1, 0}, {WM_BOX_DATA, 0, 0}}));
}

TEST_F(KMsgReplyTest, TagDatabaseReplies)
{
    // Values for another library version: reload asked, values untouched.
    box->m_pUDb->m_dwVersion = 3;
    Send(KMSG_FETCH_BOX_RTVALUE, Archived([](CBinArchive& ar) {
             ar.WriteUInt32(4);
             ar.WriteInt32(0);
         }));
    EXPECT_EQ(services.comm, std::vector<std::string>{"设备操作|重新获取设备数据库!|show"});
    EXPECT_EQ(wnd.Drain(), (std::vector<Msg>{{WM_BOX_DATA, BOXPAGE_UDB, 9}}));

    Send(KMSG_TAG_ECATCH_SET, R"({"rsn":5,"rss":"ok","firsttag":"db.a.b.c"})");
    // Here rsn is a string and not a number, and the next body is not JSON at all. Neither may
    // reach the page: had this one been accepted, the recorded text would be "x|5|ok". The single
    // notice below belongs to the first reply.
    Send(KMSG_TAG_ECATCH_SET, R"({"rsn":"5","rss":"ok","firsttag":"x"})");
    Send(KMSG_TAG_ECATCH_SET, "{not json");
    EXPECT_EQ(pages.ecatchSet, "db.a.b.c|5|ok");
    EXPECT_EQ(wnd.Drain(), (std::vector<Msg>{{WM_BOX_DATA, BOXPAGE_UDB, 6}}));
}

} // namespace
