// Capture files (".pkt"): the record form byte for byte, live recording and its 30-minute
// end on the clock, saving, and paths that cannot be opened.
#include "console/devicewnd/tests/ChannelMonitorFixture.h"

#include "console/devicewnd/ChannelCaptureWriter.h"

#include "common/sys/FakeClock.h"
#include "common/text/StringFormat.h"

namespace {

using namespace chanmontest;

// One record as the file holds it, written out from its four-line layout.
std::string Record(const std::string& channel, const char* word, const std::string& time,
                   const std::string& text, const std::string& dump)
{
    return "\xCD\xA8\xB5\xC0:" + channel + " - " + word + "\t\xCA\xB1\xBC\xE4:" + time + "\r\n" +
           "\xC3\xE8\xCA\xF6:" + text + "\r\n" + "\xD0\xC5\xCF\xA2:" + dump + "\r\n\r\n";
}

std::string HexWithBlanks(const std::vector<std::uint8_t>& bytes)
{
    std::string s;
    for (auto b : bytes)
        s += qvtext::FormatStdString("%02X ", b);
    return s;
}

TEST(ChannelCaptureWriter, RecordFormByteForByte)
{
    // GBK bytes of the words, so the check does not lean on the literals of the code.
    const char* kRecv = "\xBD\xD3\xCA\xD5"; // 接收
    const char* kSend = "\xB7\xA2\xCB\xCD"; // 发送
    const std::int32_t t = LocalSeconds(2024, 3, 5, 8, 9, 10);
    qvtest::TempDir dir;
    const auto path = dir.path() / "cap.pkt";
    {
        CChannelCaptureWriter w(path);
        ASSERT_TRUE(w.IsOpen());
        w.WriteMessage("COM1", Packet(0, "rd", {1, 3, 10}, t, 7), "2024-03-05 08:09:10 007", "01 03 0A ");
        w.WriteMessage("COM1", Packet(2, "info", {}, t, 7), "2024-03-05 08:09:10 007", "");
    }
    EXPECT_EQ(ReadFile(path), Record("COM1", kRecv, "2024-03-05 08:09:10 007", "rd", "01 03 0A ") +
                                  Record("COM1", kSend, "2024-03-05 08:09:10 007", "info", ""));
    // Writing again cuts the file.
    { CChannelCaptureWriter w(path); }
    EXPECT_EQ(ReadFile(path), "");
    CChannelCaptureWriter bad(dir.path() / "no" / "such" / "x.pkt");
    EXPECT_FALSE(bad.IsOpen());
    bad.WriteMessage("COM1", Packet(0, "rd", {1}), "t", "01");
}

TEST_F(ChannelMonitorTest, RecordingWritesShownPacketsUntilStopped)
{
    qvtest::TempDir dir;
    const auto path = dir.path() / "live.pkt";
    auto page = OpenPage();
    std::string proposed = "unset";
    page->SetPathChooser([&](QWidget*, const std::string& name) -> std::optional<std::filesystem::path> {
        proposed = name;
        return path;
    });
    LoadChannels(*page);
    page->SelectComboItem(1);
    page->SetChecked(CBoxFormIoChannel::kIdBlank, true);
    Deliver(*page, 0, "COM1", {Packet(0, "before", {0x01})}); // not recording yet

    page->OnRecord();
    ASSERT_TRUE(page->IsRecording());
    EXPECT_EQ(page->ControlText(CBoxFormIoChannel::kIdRecord), "停止记录");
    EXPECT_EQ(proposed.find(box->m_strName + "[" + kSn + "]"), 0u);
    EXPECT_TRUE(page->HasTimer(CBoxFormIoChannel::kRecordTimer));

    const std::int32_t t = LocalSeconds(2024, 3, 5, 8, 9, 10);
    const auto big = Seq(600);
    Deliver(*page, 0, "COM1", {Packet(0, "big", big, t, 7), Packet(2, "note", {0x55}, t, 8)});
    // A filtered-out packet is neither shown nor recorded; re-display records nothing.
    page->SetControlText(CBoxFormIoChannel::kIdFilterText, "AA");
    page->OnApplyFilter();
    Deliver(*page, 0, "COM1", {Packet(0, "hidden", {0x01}, t, 9)});
    page->SetChecked(CBoxFormIoChannel::kIdFilterCheck, false);
    page->OnFilterCheck();

    page->OnRecord();
    EXPECT_FALSE(page->IsRecording());
    EXPECT_EQ(page->ControlText(CBoxFormIoChannel::kIdRecord), "开始记录");
    EXPECT_FALSE(page->HasTimer(CBoxFormIoChannel::kRecordTimer));
    // The 600-byte packet goes whole into the file (the row stops at 512).
    EXPECT_EQ(ReadFile(path), Record("COM1", "\xBD\xD3\xCA\xD5", "2024-03-05 08:09:10 007", "big", HexWithBlanks(big)) +
                                  Record("COM1", "\xB7\xA2\xCB\xCD", "2024-03-05 08:09:10 008", "note", "55 "));
    Deliver(*page, 0, "COM1", {Packet(0, "after", {0x01})});
    EXPECT_EQ(ReadFile(path).find("after"), std::string::npos);
}

TEST_F(ChannelMonitorTest, RecordingEndsAfterThirtyMinutesOfClock)
{
    qvsys::CFakeClock& clock = testClock.Fake(1700000000);
    qvtest::TempDir dir;
    auto page = OpenPage();
    page->SetPathChooser([&](QWidget*, const std::string&) { return std::optional(dir.path() / "a.pkt"); });
    page->OnRecord();
    ASSERT_TRUE(page->IsRecording());
    clock.AdvanceSeconds(1799);
    page->OnTimer(CBoxFormIoChannel::kRecordTimer);
    EXPECT_EQ(page->RecordTicks(), 1799u);
    EXPECT_TRUE(page->IsRecording());
    // The page's own timer sees the 1800th second.
    clock.AdvanceSeconds(1);
    ASSERT_TRUE(qvtest::WaitFor([&] { return !page->IsRecording(); }));
    EXPECT_EQ(page->ControlText(CBoxFormIoChannel::kIdRecord), "开始记录");
    EXPECT_FALSE(page->HasTimer(CBoxFormIoChannel::kRecordTimer));

    // A new recording counts from zero.
    page->OnRecord();
    ASSERT_TRUE(page->IsRecording());
    EXPECT_EQ(page->RecordTicks(), 0u);
    clock.AdvanceSeconds(1000);
    page->OnTimer(CBoxFormIoChannel::kRecordTimer);
    EXPECT_TRUE(page->IsRecording());
}

TEST_F(ChannelMonitorTest, UnopenableCaptureShowsErrorAndStaysIdle)
{
    qvsys::CScriptedMessageBoxes boxes;
    qvtest::TempDir dir;
    const auto bad = dir.path() / "missing" / "x.pkt";
    auto page = OpenPage();
    LoadChannels(*page);
    page->SelectComboItem(1);
    page->SetPathChooser([&](QWidget*, const std::string&) { return std::optional(bad); });
    page->OnRecord();
    EXPECT_FALSE(page->IsRecording());
    EXPECT_EQ(page->ControlText(CBoxFormIoChannel::kIdRecord), "开始记录");
    EXPECT_FALSE(page->HasTimer(CBoxFormIoChannel::kRecordTimer));
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Asked()[0].text.rfind("无法创建记录文件", 0), 0u);
    EXPECT_EQ(boxes.Asked()[0].caption, "错误");
    page->SaveMessages();
    EXPECT_EQ(boxes.Count(), 2u);
    EXPECT_FALSE(std::filesystem::exists(bad));

    // A cancelled dialog starts nothing and says nothing.
    page->SetPathChooser([](QWidget*, const std::string&) { return std::optional<std::filesystem::path>(); });
    page->OnRecord();
    page->SaveMessages();
    EXPECT_FALSE(page->IsRecording());
    EXPECT_EQ(boxes.Count(), 2u);
}

// Saving writes every kept message that passes the filter, under the current channel's name.
TEST_F(ChannelMonitorTest, SaveWritesKeptMessagesUnderTheCurrentChannel)
{
    qvtest::TempDir dir;
    const auto path = dir.path() / "saved.pkt";
    auto page = OpenPage();
    page->SetPathChooser([&](QWidget*, const std::string& name) {
        EXPECT_EQ(name, "");
        return std::optional(path);
    });
    LoadChannels(*page);
    page->SelectComboItem(1);
    const std::int32_t t = LocalSeconds(2024, 3, 5, 8, 9, 10);
    Deliver(*page, 0, "COM1", {Packet(0, "a", {0x0A}, t, 1), Packet(1, "b", {0x0B}, t, 2), Packet(0, "z", {}, t, 3)});
    page->SelectComboItem(2);
    page->SetControlText(CBoxFormIoChannel::kIdFilterText, "0B");
    page->OnApplyFilter();
    page->SaveMessages();
    EXPECT_EQ(ReadFile(path), Record("UP1", "\xB7\xA2\xCB\xCD", "2024-03-05 08:09:10 002", "b", "0B"));
}

TEST(ChannelMonitorNames, ProposedFileName)
{
    qvsys::SYSTEMTIME at;
    at.wYear = 2024;
    at.wMonth = 3;
    at.wDay = 5;
    at.wHour = 8;
    at.wMinute = 9;
    at.wSecond = 10;
    const struct {
        std::string name, sn, want;
    } cases[] = {
        {"Pump[2]", "X1", "Pump[2][X1]20240305_080910"},
        {"A/B", "X1", ""},
        {"A", "X:1", ""},
        {"q?", "X1", ""},
        {"a|b", "X1", ""},
        // The second byte of a GBK pair may be 0x5C: it is no backslash.
        {"\x9C\x5C", "X1", "\x9C\x5C[X1]20240305_080910"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CBoxFormIoChannel::ProposedFileName(c.name, c.sn, at), c.want) << c.name;
}

} // namespace
