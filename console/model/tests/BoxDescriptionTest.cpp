// A gateway's description, its real-time value block, the point search and its settings JSON.
#include <gtest/gtest.h>

#include "common/wire/BinArchive.h"
#include "console/model/XBox.h"
#include "console/model/XDb.h"

namespace qvconsole::test {
namespace {

using qvwire::CBinArchive;
using qvwire::TTagValue;

// Gives each test a fresh gateway with the SN "GW01"; a description is accepted only when its "sn"
// matches that.
class BoxDescriptionTest : public ::testing::Test {
protected:
    BoxDescriptionTest() : box(&db) { box.m_strSN = "GW01"; }

    // Puts the JSON straight into the gateway and parses it, returning the loader's result: 0 when
    // accepted, negative when refused.
    int Load(const std::string& json)
    {
        box.m_strDescJson = json;
        return box.LoadDescription();
    }

    // Declared before box, whose constructor takes its address, so it is built first and destroyed
    // last.
    CXDb db;
    CXBox box;
};

// The description most tests start from, with edge cases built in: an SN in lower case, trailing
// letters after a number, a numeric "val", handle 0 on p2 and a last sensor without a name.
const char* const kFirst = R"({"devices":[{"sn":"gw01","ver":4,"name":"泵房","desc":"d","binding":"B",
 "pos":"P","coor":"C",
 "_attrs":[{"name":"Temp","vt":2,"val":"12.5","tss":100,"tsm":7},{"name":"temp","vt":3,"val":"abc"},
           {"name":"n","vt":1,"val":"42x"},{"name":"num","vt":3,"val":5},{"desc":"no name"}],
 "sensors":[{"name":"p1","handle":11,"desc":"Pressure","enb":1,"dom":3,"_attrs":[{"name":"a","vt":1,"val":"7"}]},
            {"name":"p2","handle":0,"dom":21},
            {"name":"p3","handle":13,"desc":"Flow"},
            {"handle":99}]}]})";

TEST_F(BoxDescriptionTest, DescriptionBuildsPointsAndAttributes)
{
    ASSERT_EQ(0, Load(kFirst));   // the SN compares without case
    EXPECT_EQ(4, box.m_nPver);
    EXPECT_EQ(4, box.m_nLver);
    EXPECT_EQ("泵房", box.m_strName);
    EXPECT_EQ("B", box.m_strBcode);
    EXPECT_EQ("P", box.m_strMount);

    // Case matters for attribute names; "val" converts by the value type; a numeric "val"
    // is not taken; an entry without a name is skipped.
    ASSERT_EQ(4u, box.m_mapAttrs.size());
    const CXObjectAttr* real = box.FindAttr("Temp");
    EXPECT_EQ(TTagValue::kDouble, real->m_value.GetKind());
    EXPECT_DOUBLE_EQ(12.5, real->m_value.Double());
    EXPECT_EQ(100, real->m_value.timeSec);
    EXPECT_EQ(7, real->m_value.timeMs);
    EXPECT_EQ("abc", std::string(box.FindAttr("temp")->m_value.Text()->Bytes()));
    // The text "42x" converts by its leading digits.
    EXPECT_EQ(42, box.FindAttr("n")->m_value.Int32());
    EXPECT_EQ(TTagValue::kNone, box.FindAttr("num")->m_value.GetKind());

    // Four sensors are listed but the nameless one builds no point.
    ASSERT_EQ(3u, box.m_lstSensors.size());
    const CXSensor* p1 = box.FindSensor("p1");
    EXPECT_EQ("GW01\\p1", p1->m_strPath);
    // Positions count from 1 in description order, so p1 has 1 and p3 has 3.
    EXPECT_EQ(1u, p1->m_dwIndex);
    EXPECT_EQ(11, p1->m_nHandle);
    EXPECT_EQ(1, p1->m_nEnable);
    // A point attribute always holds text.
    EXPECT_EQ(TTagValue::kText, p1->FindAttr("a")->m_value.GetKind());
    // Handle 0 in the description means no handle: the point keeps its initial -1 and gets no
    // entry in the handle map, which holds just 11 and 13.
    EXPECT_EQ(-1, box.FindSensor("p2")->m_nHandle);
    EXPECT_EQ(3u, box.FindSensor("p3")->m_dwIndex);
    EXPECT_EQ(2u, box.m_mapHandles.size());
}

TEST_F(BoxDescriptionTest, OmittedObjectsStayMarkedStale)
{
    ASSERT_EQ(0, Load(kFirst));
    // Set between the two loads to show that a point keeps its last value when it goes stale.
    box.FindSensor("p3")->m_value.SetInt32(5);
    ASSERT_EQ(0, Load(R"({"devices":[{"sn":"GW01","_attrs":[{"name":"n"}],
        "sensors":[{"name":"p1","handle":0},{"name":"p4"},{"name":"p1"}]}]})"));
    EXPECT_EQ(4, box.m_nLver);   // no "ver": the versions stay
    EXPECT_EQ(0, box.FindAttr("n")->m_bStale);
    EXPECT_EQ(1, box.FindAttr("Temp")->m_bStale);

    const CXSensor* p3 = box.FindSensor("p3");
    // The index was 3 and is now the stale bit alone, so the old position is gone and Position()
    // would give 0.
    EXPECT_EQ(CXSensor::kStaleBit, p3->m_dwIndex);
    EXPECT_EQ(5, p3->m_value.Int32());
    // p2 and p3 are no longer in m_lstSensors, yet FindSensor still reaches them.
    EXPECT_EQ(2u, box.FindSensor("p2")->m_dwIndex);   // type 21 keeps its index
    // Listed twice: stands twice and keeps the second position; its handle stays.
    ASSERT_EQ(3u, box.m_lstSensors.size());
    EXPECT_EQ(box.m_lstSensors[0], box.m_lstSensors[2]);
    EXPECT_EQ(3u, box.FindSensor("p1")->m_dwIndex);
    // The second description gives p1 handle 0, which does not replace the 11 it already had.
    EXPECT_EQ(11, box.FindSensor("p1")->m_nHandle);
    // The second description lists p1 without "_attrs", so the attribute "a" from the first load
    // is dropped.
    EXPECT_TRUE(box.FindSensor("p1")->m_mapAttrs.empty());
}

TEST_F(BoxDescriptionTest, RejectedDescriptionChangesNothing)
{
    ASSERT_EQ(0, Load(kFirst));
    const struct {
        const char* json;
        int result;
    } cases[] = {
        {"not json", -1},
        {"[1,2]", -1},
        {R"({"x":1})", -2},
        {R"({"devices":[]})", -1},
        {R"({"devices":"a"})", -1},
        {R"({"devices":[{"ver":9}]})", -1},
        {R"({"devices":[{"sn":"GW02","ver":9}]})", -1},
        {R"({"devices":[{"sn":5,"ver":9}]})", -1},
    };
    // The cases run one after another on the same gateway, so damage done by one would also show
    // in those after it. The "ver" of 9 in some of them would appear in m_nLver if it were taken
    // before the SN is checked.
    for (const auto& c : cases) {
        EXPECT_EQ(c.result, Load(c.json)) << c.json;
        EXPECT_EQ(4, box.m_nLver);
        EXPECT_EQ(3u, box.m_lstSensors.size());
        EXPECT_EQ(0, box.FindAttr("Temp")->m_bStale);
    }
}

// Builds a real-time block in the order ReadRealtimeValues reads it: version, count, then for each
// value its handle, one byte and the serialized value.
std::string ValueBlock(std::int32_t version, const std::vector<std::pair<std::int32_t, TTagValue>>& values)
{
    CBinArchive ar(4096);
    ar.WriteInt32(version);
    ar.WriteInt32(static_cast<std::int32_t>(values.size()));
    for (auto [handle, value] : values) {
        ar.WriteInt32(handle);
        ar.WriteByte(1);
        value.Serialize(ar);
    }
    return std::string(ar.Payload());
}

// The time goes into timeSec, from which the gateway's newest value time is taken.
TTagValue IntValue(std::int32_t v, std::int32_t time)
{
    TTagValue t;
    t.SetInt32(v);
    t.timeSec = time;
    return t;
}

TEST_F(BoxDescriptionTest, DeeplyNestedDescriptionIsRefused)
{
    // The brackets balance, so this is well-formed JSON nested 5000 levels deep; the load must
    // return -1 rather than exhaust the stack.
    const std::string deep = "{\"devices\":" + std::string(5000, '[') + std::string(5000, ']') + "}";
    EXPECT_EQ(-1, Load(deep));
}

// Depends on kFirst having set the description version to 4, since a block is applied only when
// its version agrees.
TEST_F(BoxDescriptionTest, RealtimeValuesReachPointsByHandle)
{
    ASSERT_EQ(0, Load(kFirst));
    // Handle 12 is unknown: its value is read and dropped, the next one stays aligned.
    const std::string block = ValueBlock(4, {{11, IntValue(1, 500)}, {12, IntValue(2, 900)}, {13, IntValue(3, 600)}});
    CBinArchive ar(CBinArchive::kLoad, block.data(), static_cast<int>(block.size()));
    box.ReadRealtimeValues(ar);
    EXPECT_FALSE(ar.HasReadFailure());
    EXPECT_EQ(1, box.FindSensor("p1")->m_value.Int32());
    EXPECT_EQ(3, box.FindSensor("p3")->m_value.Int32());
    // The newest time is 600, from handle 13; the later 900 came with the unknown handle 12 and
    // does not count.
    EXPECT_EQ(600, box.m_tmNewestValue);

    // Another version is ignored whole; a block cut inside a value changes no point.
    const std::string other = ValueBlock(5, {{11, IntValue(8, 700)}});
    CBinArchive ar2(CBinArchive::kLoad, other.data(), static_cast<int>(other.size()));
    box.ReadRealtimeValues(ar2);
    const std::string cut = ValueBlock(4, {{11, IntValue(9, 800)}});
    // Tries each length from 0 to one byte short of the whole block. The value 9 and the time 800
    // would show up below if a cut block were applied.
    for (std::size_t n = 0; n < cut.size(); ++n) {
        CBinArchive ar3(CBinArchive::kLoad, cut.data(), static_cast<int>(n));
        box.ReadRealtimeValues(ar3);
    }
    EXPECT_EQ(1, box.FindSensor("p1")->m_value.Int32());
    EXPECT_EQ(600, box.m_tmNewestValue);
}

TEST_F(BoxDescriptionTest, FindSensorsByNameOrDescription)
{
    ASSERT_EQ(0, Load(kFirst));
    // Mode 0 searches names without regard to case, so "P" finds p1, p2 and p3.
    box.FindSensors("P", 0);
    EXPECT_EQ(3u, box.m_lstFound.size());
    // Mode 1 searches descriptions, where only p3's "Flow" matches; the new result replaces the
    // three points found before.
    box.FindSensors("FLOW", 1);
    ASSERT_EQ(1u, box.m_lstFound.size());
    EXPECT_EQ("p3", box.m_lstFound[0]->m_strName);
}

TEST(BoxCfgParamTest, JsonFormAndParsing)
{
    TBoxCfgParam p;
    p.m_strAlias = "别名\"q";
    std::string out;
    // The flags written are the first argument, not a member of p; the alias comes from p and has
    // its quote escaped.
    TBoxCfgParam::ToJson(5, p, out);
    EXPECT_EQ("{\"rx\":{\"flg\":5},\"redesc\":\"别名\\\"q\"}", out);

    TBoxCfgParam back;
    bool changed = false;
    TBoxCfgParam::FromJson(changed, out, back);
    // The flag reports a changed alias only: in the cases below, new flags alone leave it false.
    EXPECT_TRUE(changed);
    EXPECT_EQ(p.m_strAlias, back.m_strAlias);
    EXPECT_EQ(5u, back.m_dwRxFlags);

    const struct {
        const char* json;
        std::uint32_t flags;
        bool changed;
    } cases[] = {
        {"{}", 5, false},
        {"broken", 5, false},
        {R"({"rx":{"flg":"3"}})", 3, false},
        {R"({"rx":{"flg":true}})", 1, false},
        {R"({"rx":{"flg":2.9}})", 2, false},
        {R"({"redesc":"new"})", 5, true},
    };
    for (const auto& c : cases) {
        // Each case starts from a copy with flags 5, so a missing or broken setting shows as 5.
        // Text is converted, true becomes 1 and 2.9 is cut to 2.
        TBoxCfgParam r = back;
        bool ch = false;
        TBoxCfgParam::FromJson(ch, c.json, r);
        EXPECT_EQ(c.flags, r.m_dwRxFlags) << c.json;
        EXPECT_EQ(c.changed, ch) << c.json;
    }
}

} // namespace
} // namespace qvconsole::test
