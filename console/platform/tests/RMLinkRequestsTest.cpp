// Request bodies as the fake platform reads them, and the KMsg envelope both ways.
#include "RMLinkFixture.h"

#include "common/wire/BinArchive.h"
#include "common/wire/KMsgEnvelope.h"

#include <functional>
#include <random>

namespace rmtest {
namespace {

// Builds an expected body by running the writer over a fresh archive and copying out its payload,
// so the result outlives the archive. The bodies are spelled out field by field, which pins the
// order and width of the fields.
std::vector<std::uint8_t> Body(const std::function<void(qvwire::CBinArchive&)>& write)
{
    qvwire::CBinArchive ar(4096);
    write(ar);
    const auto p = ar.Payload();
    return {p.begin(), p.end()};
}

// One request: the call to make on the window, and the command, sub code and body the platform
// must then receive. A send result of 0 means the request was accepted.
struct RequestCase {
    const char* name;
    std::function<int(CRMClientWnd&)> send;
    std::uint16_t command;
    std::uint16_t subCode;
    std::vector<std::uint8_t> body;
};

TEST_F(RMLinkTest, RequestBodiesReachThePlatformAsWritten)
{
    // The pacing sends a device status of its own, with the same command as the first case. It has
    // to arrive before the loop starts, or it could be taken for the requested one.
    LogonAndSettle();
    const std::vector<RequestCase> cases = {
        {"status", [](CRMClientWnd& w) { return w.RequestBoxStatus(); }, RM_CMD_BOX_STATUS, 0,
         Body([](auto& ar) { ar.WriteInt32(0); ar.WriteInt32(0); })},
        {"desc set", [](CRMClientWnd& w) { return w.SendBoxDescUpdate("网关1", 4, 6, "{\"a\":1}"); },
         RM_CMD_BOX_DESC_SET, 0,
         Body([](auto& ar) {
             // The leading 1 is not an argument of the call; the four arguments follow it in their
             // order.
             ar.WriteInt32(1); ar.WriteString("网关1"); ar.WriteInt32(4); ar.WriteInt32(6);
             ar.WriteString("{\"a\":1}");
         })},
        {"register one", [](CRMClientWnd& w) { return w.RegisterBoxRTData("SN9", 0); },
         RM_CMD_RT_REGISTER_BOX, 0, Body([](auto& ar) { ar.WriteInt32(0); ar.WriteString("SN9"); })},
        {"fetch", [](CRMClientWnd& w) { return w.FetchBoxRTData("SN9"); }, RM_CMD_BOX_RT_DATA, 0,
         Body([](auto& ar) { ar.WriteInt32(1); ar.WriteString("SN9"); ar.WriteInt32(0); ar.WriteInt32(0); })},
        {"file sync", [](CRMClientWnd& w) { return w.RequestBoxFileSync("SN9", 2, 3); },
         RM_CMD_BOX_FILE_SYNC, 0,
         Body([](auto& ar) {
             // The caller gives only the serial, 2 and 3. The request itself fills in the 0, the
             // empty string and the file name.
             ar.WriteString("SN9"); ar.WriteInt32(0); ar.WriteString(""); ar.WriteString("db.xml");
             ar.WriteInt32(2); ar.WriteInt32(3);
         })},
        {"restart", [](CRMClientWnd& w) { return w.SendBoxRestart("SN9", 1, 7, 8, "t", 9, 2, "xy"); },
         RM_CMD_BOX_RESTART, 1,
         Body([](auto& ar) {
             // The last bytes go out raw, with no length of their own; the 2 just before them,
             // passed by the caller, matches the size of "xy".
             ar.WriteString("SN9"); ar.WriteInt32(1); ar.WriteInt32(7); ar.WriteInt32(8);
             ar.WriteString("t"); ar.WriteInt32(9); ar.WriteInt32(2); ar.WriteRaw("xy", 2);
         })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Read before the send, so the wait below matches only a frame that arrives after it.
        const std::uint64_t after = fake.LastSeq();
        ASSERT_EQ(c.send(*wnd), 0);
        auto got = fake.WaitForCommand(c.command, qvtest::kWaitLimit, after);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->header.subCode, c.subCode);
        EXPECT_EQ(got->header.flags, 0u);
        EXPECT_EQ(got->header.value, 0u);
        EXPECT_EQ(got->payload, c.body);
    }
}

// A feature level above 0 selects the extended envelope; packed says whether the data is expected
// compressed or stored as it is.
struct KMsgCase {
    std::int32_t featureLevel;
    std::size_t dataLength;
    bool packed;
};

class RMLinkKMsg : public RMLinkTest, public ::testing::WithParamInterface<KMsgCase> {};

TEST_P(RMLinkKMsg, EnvelopeArrivesIntact)
{
    // SendKMsg needs a live link: while it is down the call returns kRMSendNotConnected instead of
    // queuing.
    LogonAndSettle();
    App().m_anLogonValues[0] = GetParam().featureLevel;
    // The pattern starts with a zero byte and repeats every 256 bytes. It shows that embedded
    // zeros survive, and 5000 bytes of it hold over 19 repeats, which compress well.
    std::string data(GetParam().dataLength, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    const std::uint64_t after = fake.LastSeq();
    ASSERT_EQ(wnd->SendKMsg("SN-K", 0, 42, "扩展", 50001, 5, 6, "文本", data.data(),
                            static_cast<std::int32_t>(data.size())),
              0);
    auto got = fake.WaitForCommand(qvwire::RM_CMD_KMSG, qvtest::kWaitLimit, after);
    ASSERT_TRUE(got.has_value());
    const bool extended = GetParam().featureLevel > 0;
    // The sub code announces the form of the envelope, so the reader below must be given the same
    // choice.
    EXPECT_EQ(got->header.subCode, extended ? 1 : 0);

    // The unpacked-length word tells stored from packed.
    const auto read = qvwire::KMsgEnvelope::Read(got->payload.data(), got->payload.size(), extended);
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(read.messages.size(), 1u);
    const qvwire::TKMsg& m = *read.messages[0];
    EXPECT_EQ(m.m_strSN, "SN-K");
    EXPECT_EQ(m.m_nKind, 50001);
    EXPECT_EQ(m.m_nParam, 5);
    EXPECT_EQ(m.m_nParam2, 6);
    EXPECT_EQ(m.m_strText, "文本");
    EXPECT_EQ(m.m_data, data);
    // The 42 travels only in the extended form; in the plain one the slot reads back as 0.
    EXPECT_EQ(m.m_nExt[3], extended ? 42 : 0);
    const std::size_t tail = data.size() + 8; // unpacked length, data length, stored data
    if (!GetParam().packed) {
        // The data ends the payload, behind two 4-byte words. For 200 bytes the tail is 208, so
        // the byte 208 from the end is the first of the unpacked length.
        ASSERT_GE(got->payload.size(), tail);
        EXPECT_EQ(got->payload[got->payload.size() - tail], 0); // unpacked length 0
    } else {
        EXPECT_LT(got->payload.size(), tail + 60); // packed: much shorter than stored
    }
}

// At level 1, 200 bytes stay stored and 5000 are packed, so the extended form alone does not bring
// compression.
INSTANTIATE_TEST_SUITE_P(Sizes, RMLinkKMsg,
                         ::testing::Values(KMsgCase{0, 0, false}, KMsgCase{0, 200, false},
                                           KMsgCase{1, 200, false}, KMsgCase{1, 5000, true}),
                         [](const auto& info) {
                             return "Level" + std::to_string(info.param.featureLevel) + "Data" +
                                    std::to_string(info.param.dataLength);
                         });

TEST_F(RMLinkTest, OversizeRequestIsRefusedNotCut)
{
    LogonAndSettle();
    // 9 << 20 is 9437184 bytes, above the limit of 8388608. Random bytes keep packing from
    // shrinking the data below it, and the fixed seed makes each run the same.
    std::string data(9 << 20, '\0');
    std::mt19937 rng(1);
    for (char& c : data)
        c = static_cast<char>(rng());
    EXPECT_EQ(wnd->SendKMsg("SN", 0, 0, "", 1, 0, 0, "", data.data(),
                            static_cast<std::int32_t>(data.size())),
              kRMSendTooLarge);
    EXPECT_EQ(wnd->SendBoxDescUpdate("SN", 0, 0, data), kRMSendTooLarge);
    // The marker sent by Commands() arrives with nothing before it, so no part of either refused
    // request went out.
    EXPECT_EQ(Commands(), Cmds{});
    EXPECT_EQ(LogCount("-->Send: Cmd=3000 refused: body over 8388608 bytes"), 1u);
    // The archive is usable again at once.
    EXPECT_EQ(wnd->RequestBoxDesc("SN"), 0);
    EXPECT_EQ(Commands(), Cmds{RM_CMD_BOX_DESC_GET});
}

// A received envelope: the second message inflates to fewer bytes than it states.
TEST(RMKMsgFrame, PackedDataMustInflateToItsStatedLength)
{
    std::string packed;
    const std::string plain(300, 'a');
    ASSERT_TRUE(qvwire::KMsgEnvelope::Pack(plain.data(), plain.size(), packed));
    qvwire::CBinArchive ar(4096);
    // The count must match the three messages written below.
    ar.WriteInt32(3);
    // Writes the fields that precede the two length words, in the plain layout, because the frame
    // is made with sub code 0.
    auto head = [&](const char* sn) {
        ar.WriteString(sn); ar.WriteInt32(0); ar.WriteInt32(1); ar.WriteInt32(0); ar.WriteInt32(0);
        ar.WriteString("");
    };
    head("A"); ar.WriteInt32(300); ar.WriteInt32(static_cast<std::int32_t>(packed.size()));
    ar.WriteRaw(packed.data(), static_cast<int>(packed.size()));
    // The same packed bytes as for A, which inflate to 300, but stated as 310.
    head("B"); ar.WriteInt32(310); ar.WriteInt32(static_cast<std::int32_t>(packed.size()));
    ar.WriteRaw(packed.data(), static_cast<int>(packed.size()));
    // Sound in itself: unpacked length 0 marks one stored byte. It still does not arrive, since
    // reading ends at the bad message before it.
    head("C"); ar.WriteInt32(0); ar.WriteInt32(1); ar.WriteRaw("z", 1);
    auto frame = CRMFrame::Make(qvwire::RM_CMD_KMSG, 0, 0, ar.Buffer(), ar.Length());

    // The frame is handed over directly, so the window needs neither Init nor a platform.
    CTestLinkWnd wnd;
    wnd.OnKMsgFrame(*frame);
    ASSERT_EQ(wnd.kmsgs.size(), 1u);
    EXPECT_EQ(wnd.kmsgs[0].m_strSN, "A");
    EXPECT_EQ(wnd.kmsgs[0].m_data, plain);
}

TEST(RMKMsgFrame, EveryMessageReachesTheDispatcherInOrder)
{
    std::vector<qvwire::TKMsg> sent(3);
    qvwire::CBinArchive ar(4096);
    qvwire::KMsgEnvelope::WriteCount(ar, 3);
    for (int i = 0; i < 3; ++i) {
        sent[i].m_strSN = "SN" + std::to_string(i);
        sent[i].m_nKind = 100 + i;
        sent[i].m_nResult = i;
        // True writes the extended form, which must agree with sub code 1 of the frame below.
        qvwire::KMsgEnvelope::WriteMessage(ar, sent[i], true);
    }
    auto frame = CRMFrame::Make(qvwire::RM_CMD_KMSG, 1, 0, ar.Buffer(), ar.Length());
    CTestLinkWnd wnd;
    wnd.OnKMsgFrame(*frame);
    ASSERT_EQ(wnd.kmsgs.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(wnd.kmsgs[i].m_strSN, sent[i].m_strSN);
        EXPECT_EQ(wnd.kmsgs[i].m_nKind, 100 + i);
        EXPECT_EQ(wnd.kmsgs[i].m_nResult, i);
    }
}

} // namespace
} // namespace rmtest
