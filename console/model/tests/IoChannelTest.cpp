/*
 * Checks the list of IO channels and the packets gathered on them, from reply bytes to formatted
 * text. Helpers write archive bytes in the order the classes read them, and the tests feed these
 * replies in whole or cut short. The manager's Serialize rebuilds the channel list, while
 * ReadMessages appends packets to a single channel. The reader of a packet reply then queues the
 * channel in m_lstPending, from which TakeMonitored fetches it before TakeMessages empties it. The
 * queue holds plain pointers to channels that the list owns, so both have to be cleared together.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text/TimeText.h"
#include "common/wire/BinArchive.h"
#include "console/model/XBoxIoChannelMgr.h"

using qvwire::CBinArchive;

namespace qvconsole::test {
namespace {

// The order of these four writes is the wire order of a channel; changing it here without changing
// the reader breaks the list tests.
void WriteChannel(CBinArchive& ar, const char* name, const char* desc, int param, const char* info)
{
    ar.WriteString(name);
    ar.WriteString(desc);
    ar.WriteInt32(param);
    ar.WriteString(info);
}

// After result and version come two counted lists. A channel's kind is not in the bytes: it
// follows from the list it stands in, 0 for the first and 1 for the second. Both channels share
// the name COM1, so a lookup by name alone could not tell them apart.
std::string ChannelListReply()
{
    CBinArchive ar(4096);
    ar.WriteInt32(0);   // result
    ar.WriteInt32(7);   // version
    ar.WriteInt32(1);
    WriteChannel(ar, "COM1", "serial", 9600, "8N1");
    ar.WriteInt32(1);
    WriteChannel(ar, "COM1", "upstream", 2, "tcp");
    return std::string(ar.Payload());
}

CXBoxIoChannelMsg Packet(int dir, std::vector<std::uint8_t> data, const char* text = "pkt")
{
    CXBoxIoChannelMsg m;
    m.m_nQ = 11;
    m.m_nA = 12;
    m.m_tmTime = 1709626150;
    m.m_wMs = 7;
    m.m_wReserved = 3;
    m.m_nParam = 13;
    m.m_nDir = dir;
    m.m_nParam2 = 14;
    m.m_strText = text;
    // The length must be taken before the data is moved out on the next line; afterwards the
    // vector could already be empty.
    m.m_nLength = static_cast<int>(data.size());
    m.m_pData = std::move(data);
    return m;
}

// Two leading numbers, then the packet count, then the packets in narrow form. Serialize both
// writes and fills a packet, depending on the archive, so it runs on a copy.
std::string PacketReply(const std::vector<CXBoxIoChannelMsg>& msgs)
{
    CBinArchive ar(4096);
    ar.WriteInt32(0);
    ar.WriteInt32(0);
    ar.WriteInt32(static_cast<int>(msgs.size()));
    for (auto m : msgs)
        m.Serialize(ar, false);
    return std::string(ar.Payload());
}

void LoadIoBytes(CXBoxIoChannelMgr& mgr, const std::string& bytes)
{
    CBinArchive ar(CBinArchive::kLoad, bytes.data(), static_cast<int>(bytes.size()));
    mgr.Serialize(ar);
}

TEST(IoChannelMgr, ListReplyGivesAcquisitionThenForwardingChannels)
{
    CXBoxIoChannelMgr mgr;
    LoadIoBytes(mgr, ChannelListReply());
    ASSERT_EQ(mgr.m_arrChannels.size(), 2u);
    EXPECT_EQ(mgr.m_nVersion, 7);
    EXPECT_EQ(mgr.m_arrChannels[0]->m_nKind, 0);
    EXPECT_EQ(mgr.m_arrChannels[0]->m_strDesc, "serial");
    EXPECT_EQ(mgr.m_arrChannels[0]->m_nParam, 9600);
    EXPECT_EQ(mgr.m_arrChannels[0]->m_strInfo, "8N1");
    EXPECT_EQ(mgr.m_arrChannels[1]->m_nKind, 1);
    EXPECT_EQ(mgr.m_arrChannels[1]->m_strDesc, "upstream");

    // Same name, the kind decides; the name ignores case.
    EXPECT_EQ(mgr.FindChannel(0, "com1"), mgr.m_arrChannels[0].get());
    EXPECT_EQ(mgr.FindChannel(1, "COM1"), mgr.m_arrChannels[1].get());
    EXPECT_EQ(mgr.FindChannel(1, "COM2"), nullptr);
}

TEST(IoChannelMgr, NonZeroResultLeavesListEmptyAndVersionAsItWas)
{
    CXBoxIoChannelMgr mgr;
    LoadIoBytes(mgr, ChannelListReply());
    // This pointer refers to a channel that the next reply destroys. Were the queue not cleared
    // with the list, it would be left dangling.
    mgr.m_lstPending.push_back(mgr.m_arrChannels[0].get());
    CBinArchive ar(64);
    // 5 is a non-zero result, and the 99 after it stands where the version goes; it must not
    // replace the 7 from the first reply.
    ar.WriteInt32(5);
    ar.WriteInt32(99);
    LoadIoBytes(mgr, std::string(ar.Payload()));
    EXPECT_TRUE(mgr.m_arrChannels.empty());
    EXPECT_TRUE(mgr.m_lstPending.empty());
    EXPECT_EQ(mgr.m_nVersion, 7);
}

TEST(IoChannelMgr, TruncatedListKeepsOnlyWholeChannels)
{
    const std::string full = ChannelListReply();
    // Tries every shorter length, from no bytes to one byte missing. The second channel is
    // therefore never complete, and the first may appear only once its last field is whole.
    for (std::size_t cut = 0; cut < full.size(); ++cut) {
        CXBoxIoChannelMgr mgr;
        LoadIoBytes(mgr, full.substr(0, cut));
        for (const auto& ch : mgr.m_arrChannels)
            EXPECT_EQ(ch->m_strName, "COM1") << "cut " << cut;
        EXPECT_LT(mgr.m_arrChannels.size(), 2u) << "cut " << cut;
        if (!mgr.m_arrChannels.empty()) {
            EXPECT_EQ(mgr.m_arrChannels[0]->m_strInfo, "8N1") << "cut " << cut;
        }
    }
}

TEST(IoChannelMgr, TwoRepliesBeforeThePageReactsAreTakenTogether)
{
    CXBoxIoChannelMgr mgr;
    LoadIoBytes(mgr, ChannelListReply());
    CXBoxIoChannel* ch = mgr.FindChannel(0, "COM1");
    ASSERT_NE(ch, nullptr);
    for (int reply = 0; reply < 2; ++reply) {
        // Each reply brings two packets and queues the channel once more, so after two rounds four
        // packets wait on a channel that is queued twice.
        const std::string bytes = PacketReply({Packet(0, {1, 2}), Packet(1, {3})});
        CBinArchive ar(CBinArchive::kLoad, bytes.data(), static_cast<int>(bytes.size()));
        EXPECT_EQ(ch->ReadMessages(ar, false), 2);
        mgr.m_lstPending.push_back(ch);
    }
    EXPECT_EQ(mgr.m_lstPending.size(), 2u);
    EXPECT_EQ(mgr.TakeMonitored(1, "COM1"), nullptr);
    // Takes one entry out of the queue, not every entry for the channel. As TakeMessages then
    // hands over all four packets, the entry left behind points to a channel with nothing to show.
    ASSERT_EQ(mgr.TakeMonitored(0, "com1"), ch);
    EXPECT_EQ(mgr.m_lstPending.size(), 1u);
    const auto taken = ch->TakeMessages();
    EXPECT_EQ(taken.size(), 4u);
    EXPECT_TRUE(ch->m_lstMsgs.empty());
}

TEST(IoChannelMgr, CopyFromCopiesChannelsWithoutPackets)
{
    CXBoxIoChannelMgr src;
    LoadIoBytes(src, ChannelListReply());
    // Gives the source a packet, so that a copy that carried packets along would be noticed.
    src.m_arrChannels[0]->m_lstMsgs.push_back(std::make_unique<CXBoxIoChannelMsg>());
    CXBoxIoChannelMgr copy;
    copy.CopyFrom(src);
    ASSERT_EQ(copy.m_arrChannels.size(), 2u);
    EXPECT_EQ(copy.m_arrChannels[1]->m_nKind, 1);
    EXPECT_EQ(copy.m_arrChannels[1]->m_strInfo, "tcp");
    EXPECT_TRUE(copy.m_arrChannels[0]->m_lstMsgs.empty());
    // Copying onto itself must not clear the list before reading from it.
    copy.CopyFrom(copy);
    EXPECT_EQ(copy.m_arrChannels.size(), 2u);
}

TEST(IoChannelMsg, RoundTripAndWideTime)
{
    const CXBoxIoChannelMsg out = Packet(1, {0xAB, 0x01, 0xFF});
    CBinArchive ar(256);
    CXBoxIoChannelMsg copy = out;
    copy.Serialize(ar, false);
    CBinArchive in(CBinArchive::kLoad, ar.Buffer(), ar.Length());
    CXBoxIoChannelMsg back;
    // Five stale bytes, more than the three to be loaded: reading has to replace the data, not
    // append to it or leave a tail.
    back.m_pData = {9, 9, 9, 9, 9};
    back.Serialize(in, false);
    ASSERT_FALSE(in.HasReadFailure());
    EXPECT_EQ(in.Remaining(), 0);
    EXPECT_EQ(back.m_tmTime, out.m_tmTime);
    EXPECT_EQ(back.m_wMs, 7);
    EXPECT_EQ(back.m_wReserved, 3);
    EXPECT_EQ(back.m_nParam2, 14);
    EXPECT_EQ(back.m_pData, out.m_pData);

    // Wide time: 8 bytes of which the low 4 count.
    CBinArchive wide(256);
    wide.WriteInt32(1);
    wide.WriteInt32(2);
    // The high half 0x77 must be dropped, leaving 0x65E6D226. The true passed to Serialize below
    // selects this 8-byte time; with false the time takes 4 bytes.
    wide.WriteInt64(0x7700000000LL | 0x65E6D226);
    wide.WriteInt16(5);
    wide.WriteInt16(0);
    for (int i = 0; i < 3; ++i)
        wide.WriteInt32(0);
    wide.WriteString("w");
    wide.WriteInt32(0);
    CBinArchive win(CBinArchive::kLoad, wide.Buffer(), wide.Length());
    CXBoxIoChannelMsg w;
    w.Serialize(win, true);
    EXPECT_FALSE(win.HasReadFailure());
    EXPECT_EQ(w.m_tmTime, 0x65E6D226);
    EXPECT_EQ(w.m_strText, "w");
    EXPECT_TRUE(w.m_pData.empty());
}

TEST(IoChannelMsg, DataLengthBeyondTheReplyIsRefusedBeforeAllocating)
{
    // Pairs the length a packet claims with the bytes that really follow. A claim of 5 with 4
    // present marks the archive as failed and keeps no partial data, whereas a negative length
    // counts as no data and is no failure.
    struct Case {
        std::int32_t length;
        int present;
        bool fails;
        std::size_t dataBytes;
    };
    const Case cases[] = {
        {0x7FFFFFFF, 4, true, 0},   // a length no reply can hold
        {5, 4, true, 0},            // one byte short
        {-5, 0, false, 0},          // negative: no data
        {4, 4, false, 4},
    };
    for (const auto& c : cases) {
        CBinArchive ar(256);
        // Everything in front of the length is zero or empty, so the outcome depends on the length
        // and the data bytes alone.
        for (int i = 0; i < 2; ++i)
            ar.WriteInt32(0);
        ar.WriteInt32(0);
        ar.WriteInt16(0);
        ar.WriteInt16(0);
        for (int i = 0; i < 3; ++i)
            ar.WriteInt32(0);
        ar.WriteString("");
        ar.WriteInt32(c.length);
        for (int i = 0; i < c.present; ++i)
            ar.WriteByte(0x5A);
        CBinArchive in(CBinArchive::kLoad, ar.Buffer(), ar.Length());
        CXBoxIoChannelMsg m;
        m.Serialize(in, false);
        EXPECT_EQ(in.HasReadFailure(), c.fails) << c.length;
        EXPECT_EQ(m.m_pData.size(), c.dataBytes) << c.length;
    }
}

TEST(IoChannel, CutPacketReplyKeepsOnlyWholePackets)
{
    const std::string full = PacketReply({Packet(0, {1, 2, 3}), Packet(1, {4, 5})});
    CBinArchive in0(CBinArchive::kLoad, full.data(), static_cast<int>(full.size()));
    CXBoxIoChannel whole;
    ASSERT_EQ(whole.ReadMessages(in0, false), 2);
    for (std::size_t cut = 0; cut < full.size(); ++cut) {
        CXBoxIoChannel ch;
        CBinArchive in(CBinArchive::kLoad, full.data(), static_cast<int>(cut));
        const int n = ch.ReadMessages(in, false);
        EXPECT_LT(n, 2);
        // The return value is the number of packets appended, so a packet cut in the middle
        // appears neither in the count nor in the list.
        EXPECT_EQ(ch.m_lstMsgs.size(), static_cast<std::size_t>(n));
        if (n == 1) {
            EXPECT_EQ(ch.m_lstMsgs[0]->m_pData, (std::vector<std::uint8_t>{1, 2, 3}));
        }
    }
    // A huge count over a short body appends what is there and stops.
    CBinArchive huge(256);
    huge.WriteInt32(0);
    huge.WriteInt32(0);
    huge.WriteInt32(0x7FFFFFFF);
    CXBoxIoChannel ch;
    CBinArchive in(CBinArchive::kLoad, huge.Buffer(), huge.Length());
    EXPECT_EQ(ch.ReadMessages(in, false), 0);
}

TEST(IoChannelMsg, FormatLine)
{
    // Built with a call to the time formatter, so the expected lines hold in whatever time zone
    // the test runs.
    const std::string stamp = qvtext::TimeToTextMs(1709626150, 7) + " ";
    struct Case {
        int dir;
        std::vector<std::uint8_t> data;
        std::string expected;
    };
    // Direction 0 and 1 have their own words and other values show dashes. Each byte becomes two
    // upper-case hex digits and a blank, so the line keeps a blank before its CR LF.
    const Case cases[] = {
        {0, {0x01, 0x03, 0x0A}, stamp + "接收 pkt  01 03 0A \r\n"},
        {1, {0xFF}, stamp + "发送 pkt  FF \r\n"},
        {2, {}, stamp + "--- pkt  \r\n"},
    };
    for (const auto& c : cases) {
        // Format has to replace this text, not append to it.
        std::string line = "old";
        Packet(c.dir, c.data).Format(line);
        EXPECT_EQ(line, c.expected) << c.dir;
    }
}

} // namespace
} // namespace qvconsole::test
