// The demo answers move with the clock, and requests the demo cannot read get no answer.
#include "testpeers/FakeDemoTools.h"
#include "testpeers/FakeFleetReplies.h"
#include "testpeers/FakeTagDb.h"

#include "common/wire/BinArchive.h"
#include "common/wire/KMsg.h"
#include "common/wire/UxRecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

namespace {

using qvwire::TKMsg;

// A fixed Unix time in seconds keeps the expected values independent of when the tests run. It
// falls at 05:46:40 UTC, so the second sample 1200 seconds later, at 06:06:40, is still on the
// same UTC day.
constexpr std::int64_t kT = 1765000000;

// The texts become the request body, written one after another in the given order, while text
// travels outside the body in m_strText. The serial and m_nParam are the same in every request, so
// the tests can check that a reply echoes them.
TKMsg Request(std::int32_t kind, std::vector<std::string> texts, std::int32_t param2 = 0, std::string text = {})
{
    qvwire::CBinArchive ar(4096);
    for (const auto& s : texts)
        ar.WriteString(s);
    TKMsg m;
    m.m_strSN = "QV10010001";
    m.m_nKind = kind;
    m.m_nParam = 1;
    m.m_nParam2 = param2;
    m.m_strText = std::move(text);
    // The string takes its own copy of the payload, so the message stays valid once the archive is
    // destroyed on return.
    m.m_data = std::string(ar.Payload());
    return m;
}

TEST(FakeDemo, FieldTagValuesMoveWithTheClock)
{
    const auto base = qvpeers::DemoTags("QV10010001");
    const auto a = qvpeers::DemoTagsAt("QV10010001", kT);
    const auto b = qvpeers::DemoTagsAt("QV10010001", kT + 1200);
    // The loop indexes all three lists by the length of base, so a shorter list must stop the test
    // here before it is read past its end.
    ASSERT_EQ(a.size(), base.size());
    ASSERT_EQ(b.size(), base.size());
    for (std::size_t i = 0; i < base.size(); ++i) {
        EXPECT_EQ(a[i].number, base[i].number);
        // A base of 200 may drift by at most 10.01. The extra 0.01 keeps the bound usable when the
        // base is zero or very small.
        if (base[i].type == 1) { // measured: moves, within 5 % of its base
            EXPECT_NE(a[i].value, b[i].value) << base[i].name;
            EXPECT_LE(std::fabs(a[i].value - base[i].value), base[i].value * 0.05 + 0.01) << base[i].name;
        } else if (base[i].type == 4) {
            EXPECT_GT(b[i].value, a[i].value); // same day: the count only grows
        } else {
            EXPECT_TRUE(a[i].value == 0 || a[i].value == 1) << base[i].name;
        }
    }
    // A serial the demo does not know gives an empty list, not a default set of tags.
    EXPECT_TRUE(qvpeers::DemoTagsAt("QV99999999", kT).empty());
}

TEST(FakeDemo, ToolPageRepliesMoveWithTheClock)
{
    // Each request carries the strings its kind needs to be answered. Kind 50005 is the odd one:
    // its channel is named by m_nParam2 and m_strText, and its body stays empty.
    const TKMsg requests[] = {
        Request(6000, {}),                                                   // access statistics
        Request(50011, {"IED1"}),                                            // parameters
        Request(50022, {}),                                                  // forwarding state
        Request(50005, {}, 0, "COM1"),                                       // channel packets
        Request(50036, {"{g}", "PumpCtl", "qv.pumpctl", "Main"}),            // app values
        Request(50037, {"{g}", "PumpCtl", "qv.pumpctl"}),                    // app events
    };
    for (const auto& req : requests) {
        const auto a = qvpeers::DemoToolPageReply(req, kT);
        const auto b = qvpeers::DemoToolPageReply(req, kT + 1200);
        // Both replies are dereferenced below, so an unanswered kind has to end the test here,
        // with the kind in the message.
        ASSERT_TRUE(a && b) << req.m_nKind;
        EXPECT_EQ(a->m_nKind, req.m_nKind);
        EXPECT_EQ(a->m_nParam, 1);
        EXPECT_EQ(a->m_strSN, "QV10010001");
        EXPECT_NE(a->m_data, b->m_data) << req.m_nKind;
    }
    // The channel's answer names it as the request did.
    const auto packets = qvpeers::DemoToolPageReply(Request(50005, {}, 1, "UP1"), kT);
    ASSERT_TRUE(packets);
    EXPECT_EQ(packets->m_nParam2, 1);
    EXPECT_EQ(packets->m_strText, "UP1");
}

TEST(FakeDemo, UnreadableOrUnknownRequestsGetNoToolAnswer)
{
    // Most of these are accepted requests with a string taken away: 50011 is answered above with
    // one string and 50036 with four. Kind 50038 has the same three strings that 50037 accepts, so
    // there it is the kind that goes unanswered.
    const TKMsg requests[] = {
        Request(50011, {}),                                  // no device name
        Request(50035, {"{g}", "PumpCtl"}),                  // head cut short
        Request(50036, {"{g}", "PumpCtl", "qv.pumpctl"}),    // no table name
        Request(50038, {"{g}", "PumpCtl", "qv.pumpctl"}),    // a kind the demo leaves alone
        Request(12345, {}),
    };
    for (const auto& req : requests)
        EXPECT_FALSE(qvpeers::DemoToolPageReply(req, kT)) << req.m_nKind;
}

} // namespace

// The audit trail: the demo's records, then what a program wrote (time 0, as the programs send
// it), stamped on arrival, in the asked range or all.
TEST(FakeDemo, OperationRecordsAnswerTheirQueryWithWhatWasWritten)
{
    // One script object takes the write and all the later queries, so a written record has to
    // outlast the call that delivered it.
    const auto script = qvpeers::FleetDemoScript(nullptr);
    qvwire::TUxRecord written;
    written.m_strAccount = "admin";
    written.m_strContent = "写入数据点";
    TKMsg write;
    write.m_nKind = qvwire::KMSG_OPLOG_WRITE;
    write.m_data = qvwire::BuildOplogWriteData(written);
    // The script stamps the record from the real clock, so the exact second is unknown; readings
    // before and after the call bracket it.
    const auto before = static_cast<std::int32_t>(std::time(nullptr));
    EXPECT_FALSE(script(1, write)); // logged, not answered
    const auto after = static_cast<std::int32_t>(std::time(nullptr));

    // The two arguments travel as m_nParam and m_nParam2. The checks inside are EXPECT because a
    // fatal ASSERT cannot be used in a lambda that returns a value; a bad reply therefore yields
    // an empty list.
    const auto query = [&](std::int32_t from, std::int32_t to) {
        TKMsg q;
        q.m_strSN = "Root";
        q.m_nKind = qvwire::KMSG_OPLOG_QUERY;
        q.m_nParam = from;
        q.m_nParam2 = to;
        const auto replies = script(1, q);
        std::vector<qvwire::TUxRecord> got;
        EXPECT_TRUE(replies && replies->size() == 1);
        if (replies && replies->size() == 1) {
            const std::string& data = (*replies)[0].m_data;
            EXPECT_TRUE(qvwire::ReadUxRecordList(data.data(), data.size(), got)) << data.size();
        }
        return got;
    };
    const auto all = query(0, 0);
    // Two records come from the demo and the third is the one just written.
    ASSERT_EQ(3u, all.size());
    EXPECT_EQ("QV10010001", all[1].m_strSN);
    EXPECT_GE(all[2].m_nTime, before);
    EXPECT_LE(all[2].m_nTime, after);
    // Once the arrival stamp is copied over, comparing whole records shows that the script changed
    // nothing but the time.
    written.m_nTime = all[2].m_nTime;
    EXPECT_EQ(written, all[2]);
    // With 0 first, the second number is not an end time, since no record stamped now lies between
    // 0 and 1. It picks the order: 0 puts the written record last, 1 puts it first.
    EXPECT_EQ(written, query(0, 1).front()); // newest first
    // The window spans a minute either side of the stamp, which leaves the demo's own two records
    // outside it.
    const auto lastMinute = query(written.m_nTime - 60, written.m_nTime + 60);
    EXPECT_EQ(std::vector<qvwire::TUxRecord>{written}, lastMinute);
}
