#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fieldgate/bridge/SearchDeviceList.h"
#include "fieldgate/bridge/SearchFrame.h"
#include "testpeers/FakeSearchResponder.h"
#include "tests/support/TestSupport.h"

using namespace qvfieldgate;

TEST(SearchFrame, MatchesTheGatewaysFramingAndRefusesBrokenOnes)
{
    const std::vector<std::uint8_t> payload = {0, 0, 0, 0};
    const auto f = BuildSearchFrame(SEARCH_CMD_STATUS, payload.data(), payload.size());
    ASSERT_EQ(42u, f.size());
    auto theirs = qvpeers::CFakeSearchResponder::Build(SEARCH_CMD_STATUS, 0, payload);
    // Same bytes as an independent writer, but for the four words the bridge leaves 0.
    std::fill(theirs.begin() + 16, theirs.begin() + 32, 0);
    EXPECT_EQ(std::vector<std::uint8_t>(f.begin(), f.begin() + 36), std::vector<std::uint8_t>(theirs.begin(), theirs.begin() + 36));

    const auto reply = qvpeers::CFakeSearchResponder::Build(SEARCH_CMD_FOUND, 3, {9, 8});
    const auto parsed = ParseSearchFrame(reply.data(), reply.size());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(SEARCH_CMD_FOUND, parsed->command);
    EXPECT_EQ(3u, parsed->state);
    EXPECT_EQ((std::vector<std::uint8_t>{9, 8}), parsed->payload);

    for (std::size_t at : {0u, 9u, 33u, 34u, 35u, 39u}) {
        auto bad = reply;
        bad[at] ^= 0x40;
        EXPECT_FALSE(ParseSearchFrame(bad.data(), bad.size())) << at;
    }
    EXPECT_FALSE(ParseSearchFrame(reply.data(), reply.size() - 1));
    for (std::uint32_t length : {0u, 23u, 0xFFFFFFF8u}) {
        auto bad = reply;
        for (int i = 0; i < 4; ++i)
            bad[4 + i] = static_cast<std::uint8_t>(length >> (8 * i));
        EXPECT_FALSE(ParseSearchFrame(bad.data(), bad.size())) << length;
    }
}

TEST(SearchDeviceList, SavesByteForByteAndReadsBack)
{
    qvtest::TempDir dir;
    CSearchDeviceList list;
    list.tarnet = "192.168.3.255";
    list.bcodeall = "B-77";
    auto d = std::make_unique<CSearchDevice>();
    d->ip = "192.168.3.20";
    d->name = "plc1";
    d->desc = "二号车间";
    d->bcode = "X&1";
    list.Add(std::move(d));
    auto e = std::make_unique<CSearchDevice>();
    e->ip = "192.168.3.21";
    e->autoActive = 0;
    list.Add(std::move(e));
    list.changed = true;
    const auto file = dir.path() / "search.xml";
    ASSERT_TRUE(list.Save(file));
    EXPECT_FALSE(list.changed);

    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(std::string("<?xml version=\"1.0\" encoding=\"GB2312\"?> \r\n"
                          "<root tarnet=\"192.168.3.255\" bcodeall=\"B-77\">\n"
                          "\t<device ip=\"192.168.3.20\" autoactive=\"1\" name=\"plc1\" desc=\"二号车间\" bcode=\"X&amp;1\" extend=\"\" />\n"
                          "\t<device ip=\"192.168.3.21\" autoactive=\"0\" name=\"\" desc=\"\" bcode=\"\" extend=\"\" />\n"
                          "</root>\n"),
              text.str());

    CSearchDeviceList back;
    ASSERT_EQ(0, back.Load(file));
    ASSERT_EQ(2u, back.Count());
    EXPECT_EQ("二号车间", back.At(0)->desc);
    EXPECT_EQ("X&1", back.At(0)->bcode);
    EXPECT_EQ(0, back.At(1)->autoActive);
    EXPECT_EQ("B-77", back.bcodeall);
    EXPECT_EQ(back.At(1), back.Find("192.168.3.21"));
    EXPECT_EQ(nullptr, back.Find("192.168.3.21", back.At(1)));
}

TEST(SearchDeviceList, ShortTarnetDefaultsAndBrokenFileIsKeptAside)
{
    qvtest::TempDir dir;
    const auto file = dir.path() / "search.xml";
    std::ofstream(file) << "<root tarnet=\"1.2.3\" bcodeall=\"\"><device ip=\"10.0.0.1\" autoactive=\"x\"/></root>";
    CSearchDeviceList list;
    ASSERT_EQ(0, list.Load(file));
    EXPECT_EQ("192.168.0.255", list.tarnet);
    EXPECT_EQ(0, list.At(0)->autoActive);

    std::ofstream(file, std::ios::trunc) << "<root tarnet=\"10.0.0.255\"><device";
    CSearchDeviceList broken;
    EXPECT_EQ(-1, broken.Load(file));
    EXPECT_EQ(0u, broken.Count());
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "search.xml.bad"));
    EXPECT_EQ(-1, CSearchDeviceList().Load(dir.path() / "none.xml"));
}

TEST(SearchDeviceList, TakesNoDevicePastTheCap)
{
    CSearchDeviceList list;
    for (std::size_t i = 0; i < CSearchDeviceList::kMaxDevices; ++i)
        ASSERT_NE(nullptr, list.Add(std::make_unique<CSearchDevice>()));
    EXPECT_EQ(nullptr, list.Add(std::make_unique<CSearchDevice>()));
    EXPECT_EQ(CSearchDeviceList::kMaxDevices, list.Count());
}
