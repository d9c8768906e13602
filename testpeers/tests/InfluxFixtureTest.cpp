#include "testpeers/InfluxFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

using qvpeers::CInfluxFixture;

namespace {

#define SKIP_WITHOUT_INFLUXD()                                                                     \
    if (!CInfluxFixture::Available())                                                              \
    GTEST_SKIP() << CInfluxFixture::kInfluxdPath << " is not installed (Debian package influxdb)"

TEST(InfluxFixture, StartsWritesReadsBackAndStops)
{
    SKIP_WITHOUT_INFLUXD();
    std::filesystem::path folder;
    int port = 0;
    {
        CInfluxFixture influx;
        folder = influx.Folder();
        ASSERT_TRUE(influx.Start()) << influx.LastError();
        port = influx.HttpPort();
        EXPECT_EQ(influx.Get("/ping"), 204);
        ASSERT_TRUE(influx.CreateDatabase("hist db"));

        CInfluxFixture::Point p;
        p.measurement = "gw 1,x";
        p.tag = "pt=1";
        p.kind = 1;
        p.intValue = -42;
        p.timeNs = 1700000000123000000;
        CInfluxFixture::Point text = p;
        text.kind = 3;
        text.textValue = "say \"hi\"";
        text.timeNs += 1000000;
        ASSERT_TRUE(influx.WritePoints("hist db", {p, text})) << influx.LastError();

        std::string reply;
        EXPECT_EQ(influx.Post("/query?db=hist%20db", "q=SELECT%20*%20FROM%20%22gw%201%2Cx%22", &reply), 200);
        EXPECT_NE(reply.find("\"columns\":[\"time\",\"aa\",\"aq\",\"at\",\"fi\",\"fs\"]"), std::string::npos) << reply;
        EXPECT_NE(reply.find("[\"2023-11-14T22:13:20.123Z\",\"pt=1\",\"0\",\"1\",-42,null]"), std::string::npos)
            << reply;
        EXPECT_NE(reply.find("say \\\"hi\\\""), std::string::npos) << reply;

        influx.Stop();
        EXPECT_FALSE(influx.IsRunning());
        EXPECT_EQ(influx.Get("/ping"), 0); // nothing listens any more
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_GT(port, 0);
}

TEST(InfluxFixture, LineProtocolEscapes)
{
    CInfluxFixture::Point p;
    p.measurement = "a b,c";
    p.tag = "x=y z";
    p.kind = 2;
    p.quality = "1";
    p.doubleValue = 2.5;
    p.timeNs = 5;
    EXPECT_EQ(CInfluxFixture::LineOf(p), "a\\ b\\,c,aa=x\\=y\\ z at=\"2\",aq=\"1\",ff=2.5 5");
}

} // namespace
