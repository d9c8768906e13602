// The device administration bodies and replies, without windows: what the windows send and
// how they read what the platform answers, cut or whole.
#include "console/fleet/FleetListModel.h"
#include "console/fleet/FleetReplies.h"
#include "console/model/CsvExport.h"
#include "testpeers/FakeFleetReplies.h"
#include "FleetFixture.h"

#include <fstream>
#include <iterator>

using namespace fleettest;
using namespace qvpeers;

namespace {

std::string Bytes(std::initializer_list<std::uint8_t> b)
{
    return std::string(b.begin(), b.end());
}

TEST(FleetRepliesTest, DeviceInfoRequestCarriesFourZeroWordsTwoEmptyTextsCountAndSns)
{
    const std::string data = DeviceInfoRequest({"A1", "B"});
    const std::string expected = std::string(16, '\0') + std::string(8, '\0') +
                                 Bytes({2, 0, 0, 0, 2, 0, 0, 0}) + "A1" + Bytes({1, 0, 0, 0}) + "B";
    EXPECT_EQ(data, expected);
    EXPECT_EQ(OnlineStatsRequest({}), Bytes({0, 0, 0, 0}));
}

TEST(FleetRepliesTest, DeviceInfoReplyAbsentMarkPackedWordAndShortCount)
{
    SetGateways({{"SN1", "n1", "d1"}, {"SN2", "n2", "d2"}, {"SN3", "n3", "d3"}});
    CXDb& db = *App().m_pXDb;
    const auto data = DeviceInfoReplyData(
        "1.3.0.22",
        {{"SN1", 5, "", "", "", ""},  // only SN and mark: the next entry starts right after
         {"SN2", 0, "1.3.0.20", "IMEI2", "CCID2", "linkA", 0xFFFFFFFFu},
         {"UNKNOWN", 0, "9.9.9.9", "x", "y", "a,b,c"},
         {"SN3", 0, "1.2.3.4", "I3", "C3", "l1,l2,day,extra", (7u) | (5u << 8) | (2u << 26)}},
        9); // claims more than follow
    const auto listed = ApplyDeviceInfoReply(Reply(6400, data), db);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(db.m_strPlatformFw, "1.3.0.22");
    const CXBox& b2 = *listed[0];
    EXPECT_EQ(b2.m_strSN, "SN2");
    EXPECT_EQ(b2.m_nOsk, 63);
    EXPECT_EQ(b2.m_dwState & 1, 1u);
    EXPECT_EQ(b2.m_nPointCount, 262143);
    EXPECT_EQ(b2.m_nCsq, 63);
    EXPECT_EQ(b2.m_nFwVer, 103000020);
    // No comma: link text 1 alone; the Linking cell then ends in ";".
    EXPECT_EQ(b2.m_strLink1, "linkA");
    EXPECT_EQ(b2.m_strDayRx, "");
    EXPECT_EQ(DeviceInfoCells(1, b2, false)[12], "linkA;");
    const CXBox& b3 = *listed[1];
    EXPECT_EQ(b3.m_nOsk, 7);
    EXPECT_EQ(b3.m_dwState & 1, 0u);
    EXPECT_EQ(b3.m_nPointCount, 5);
    EXPECT_EQ(b3.m_nCsq, 2);
    EXPECT_EQ(b3.m_strLink2, "l2");
    EXPECT_EQ(b3.m_strDayRx, "day");
}

// A reply that ends inside an entry: the entry counts, its missing items empty or 0. For a
// gateway the console knows that clears its online bit and its firmware text.
TEST(FleetRepliesTest, DeviceInfoReplyCutInsideAnEntryAppliesItWithEmptyItems)
{
    SetGateways({{"SN1", "n1", "d1"}, {"SN2", "n2", "d2"}});
    CXDb& db = *App().m_pXDb;
    const auto whole = DeviceInfoReplyData(
        "1.3.0.22", {{"SN1", 0, "1.0.0.1", "I1", "C1", "a,b,c", 0x40u | 3u},
                     {"SN2", 0, "1.3.0.20", "IMEI2", "CCID2", "x,y,z", 0x40u | (9u << 8)}});
    ASSERT_EQ(ApplyDeviceInfoReply(Reply(6400, whole), db).size(), 2u);
    CXBox& b2 = *db.FindBox("SN2");
    ASSERT_EQ(b2.m_dwState & 1, 1u);
    // Cut two bytes into SN2's packed word: firmware read, the rest missing.
    const std::size_t packedAt = whole.find("1.3.0.20") + 8;
    auto listed = ApplyDeviceInfoReply(Reply(6400, whole.substr(0, packedAt + 2)), db);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1], &b2);
    EXPECT_EQ(b2.m_strFwVer, "1.3.0.20");
    EXPECT_EQ(b2.m_dwState & 1, 0u);
    EXPECT_EQ(b2.m_nPointCount, 0);
    EXPECT_EQ(b2.m_strImei, "");
    EXPECT_EQ(b2.m_strLink1, "");
    // Cut right after SN2's absent mark: the firmware text is cleared too.
    b2.m_dwState |= 1;
    const std::size_t markEnd = whole.find("SN2") + 3 + 4;
    listed = ApplyDeviceInfoReply(Reply(6400, whole.substr(0, markEnd)), db);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(b2.m_strFwVer, "");
    EXPECT_EQ(b2.m_nFwVer, 0);
    EXPECT_EQ(b2.m_dwState & 1, 0u);
    EXPECT_EQ(db.FindBox("SN1")->m_strFwVer, "1.0.0.1");
    // Cut inside SN2's SN: nothing of it is read, SN1 alone.
    EXPECT_EQ(ApplyDeviceInfoReply(Reply(6400, whole.substr(0, whole.find("SN2") + 1)), db).size(), 1u);
}

TEST(FleetRepliesTest, DeviceListCsvByteForByte)
{
    const std::vector<std::vector<std::string>> rows = {
        {"1", "SN1", " 名 ", " d,x ", "3", "1.3.0.20", " IM ", " CC ", "1", " 100 ", "", " 5M ", "a;b"},
        {"2", "SN2", "n", "d", "0", "", "", "", "", "0", " 24 ", "", ";"}};
    const std::string expected =
        "序号,SN,IMEI,CCID,名称,描述,OSK,固件版本,上传点数,日收数据,CSQ\r\n"
        "1,SN1,IM,CC,名,d,x,3,1.3.0.20,100,5M,0\r\n"
        "2,SN2,,,n,d,0,,0,,24\r\n";
    EXPECT_EQ(DeviceListCsv(rows), expected);
}

TEST(FleetRepliesTest, OnlineStatsAbsentByteUnsignedCountsAndCsvBeforeQuery)
{
    const auto data = OnlineStatsReplyData(
        {{"A", 1}, {"B", 0, 100, 65535, 7}, {"C", 0, 5, 1, 1}}, 5);
    auto stats = ReadOnlineStatsReply(Reply(6004, data));
    ASSERT_EQ(stats.size(), 2u);
    EXPECT_EQ(stats[0].sn, "B");
    EXPECT_EQ(stats[0].online, 65535);
    EXPECT_EQ(stats[0].offline, 7);
    EXPECT_EQ(stats[0].start, 100);
    // Cut inside an entry: only whole entries.
    auto cut = data.substr(0, data.size() - 3);
    EXPECT_EQ(ReadOnlineStatsReply(Reply(6004, cut)).size(), 1u);

    EXPECT_EQ(OnlineStatisticsCsv({{"1", "SN", "", "", "", "名", "描 :别"}}),
              "序号,SN,上线次数,离线次数,统计起点时间,名称,描述\r\n1,SN,,,,名,描 :别\r\n");
}

TEST(FleetRepliesTest, CountsBeyondTheDataMakeNoEntriesAndACutEntryKeepsWhatWasRead)
{
    EXPECT_EQ(ReadBlacklistReply(Reply(6101, BlacklistReplyData({{"S", "n", "d", 1}}, 1000))).size(), 1u);
    EXPECT_TRUE(ReadBlacklistReply(Reply(6101, BlacklistReplyData({}, 0))).empty());
    // Cut inside the second entry's description: kept with the name, the rest empty or 0
    // (never the cut text's bytes read as the time).
    const auto two = BlacklistReplyData({{"S1", "n1", "d1", 7}, {"S2", "n2", "description", 9}});
    auto black = ReadBlacklistReply(Reply(6101, two.substr(0, two.find("description") + 4)));
    ASSERT_EQ(black.size(), 2u);
    EXPECT_EQ(black[0].time, 7);
    EXPECT_EQ(black[1].sn, "S2");
    EXPECT_EQ(black[1].name, "n2");
    EXPECT_EQ(black[1].desc, "");
    EXPECT_EQ(black[1].time, 0);
    // Cut inside the second SN: the first entry alone.
    EXPECT_EQ(ReadBlacklistReply(Reply(6101, two.substr(0, two.find("S2") + 1))).size(), 1u);
    const auto sessions = SessionListReplyData({{"1.2.3.4", 80, "g", "a", 1, 2, 0, 3000000000u, 1}}, {});
    auto list = ReadSessionListReply(Reply(3003, sessions));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].rx, 3000000000u);
    // Ends before the count of removed clients: the logged-on ones stay.
    EXPECT_EQ(ReadSessionListReply(Reply(3003, sessions.substr(0, sessions.size() - 4))).size(), 1u);
}

TEST(FleetRepliesTest, TestBoxReplyTemperatureAndDuplicates)
{
    SetGateways({});
    CXDb& db = *App().m_pXDb;
    int decoded = 0;
    EXPECT_FALSE(ApplyTestBoxListReply(Reply(3004, ""), db, decoded));
    const auto data = TestBoxListReplyData({{"T1", 0, 4000000000u, -1, 21.5f}, {"T1", 9, 1, 1, 0}}, true);
    ASSERT_TRUE(ApplyTestBoxListReply(Reply(3004, data, 1), db, decoded));
    EXPECT_EQ(decoded, 2);
    ASSERT_EQ(db.m_mapTestBoxes.size(), 1u);
    EXPECT_FLOAT_EQ(db.m_mapTestBoxes["T1"]->m_fTemperature, 21.5f);
    EXPECT_EQ(db.m_mapTestBoxes["T1"]->m_nCounter, 4000000000u);
    // Without temperatures 4 bytes fewer per box.
    ASSERT_TRUE(ApplyTestBoxListReply(Reply(3004, TestBoxListReplyData({{"T2"}, {"T3"}}, false), 0), db, decoded));
    EXPECT_EQ(decoded, 2);
    EXPECT_EQ(db.m_mapTestBoxes.count("T1"), 0u);
}

TEST(FleetRepliesTest, ReloadReplyTextVersionAndSign)
{
    const std::string text = ReloadReplyText(Reply(5003, ReloadReplyData(0, -3, "bad", 0)));
    EXPECT_NE(text.find(" Code:-3 Inf:bad"), std::string::npos) << text;
    EXPECT_TRUE(ReloadReplyText(Reply(5003, ReloadReplyData(1, 0, "x", 0))).empty());
    EXPECT_TRUE(ReloadReplyText(Reply(5003, "")).empty());
    ::setenv("TZ", "Asia/Shanghai", 1);
    ::tzset();
    EXPECT_EQ(GetTime64Year(0), 1970);
    ::unsetenv("TZ");
    ::tzset();
}

TEST(FleetRepliesTest, CsvPathGetsOneExtensionAndTheFileItsBytes)
{
    EXPECT_EQ(CsvExportPath("/t/a"), std::filesystem::path("/t/a.csv"));
    EXPECT_EQ(CsvExportPath("/t/a.CsV"), std::filesystem::path("/t/a.CsV"));
    EXPECT_EQ(CsvExportPath("/t/a.csv.txt"), std::filesystem::path("/t/a.csv.txt.csv"));
    qvtest::TempDir dir;
    ASSERT_TRUE(WriteCsvFile(dir.path() / "x.csv", "a,b\r\n"));
    std::ifstream in(dir.path() / "x.csv", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "a,b\r\n");
    EXPECT_FALSE(WriteCsvFile(dir.path() / "no" / "x.csv", "a"));
}

TEST(FleetRepliesTest, SnLookupFindsTheFirstRowWhateverTheHint)
{
    CFleetListModel model({{"n", 10}, {"SN", 10}}, 1);
    model.SetRows({{"1", "AB"}, {"2", "cd"}, {"3", "ab"}});
    EXPECT_EQ(model.FindSn("aB", 2), 0); // two rows differ in case only: the first
    EXPECT_EQ(model.FindSn("CD", 0), 1);
    model.SetRows({{"1", "AB"}, {"2", "cd"}});
    EXPECT_EQ(model.FindSn("Cd", 1), 1);
    EXPECT_EQ(model.FindSn("x", 1), -1);
}

} // namespace
