/*
 * Checks how TBoxRxStatus reads a status reply, writes it back and treats replies that are cut or
 * carry a non-zero result. Reply builds the bytes field by field, and LoadStatusBytes feeds them
 * to Serialize through a loading archive. Two tests load twice into one object to see what the
 * second reply replaces.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/wire/BinArchive.h"
#include "console/model/BoxRxStatus.h"

using qvwire::CBinArchive;

namespace qvconsole::test {
namespace {

std::string Reply(int version, int result, int samples)
{
    CBinArchive ar(4096);
    ar.WriteInt32(version);
    ar.WriteInt32(2024);
    ar.WriteInt32(3);
    ar.WriteInt32(-4);
    ar.WriteUInt32(2048);
    ar.WriteUInt32(0xFFFFFFFFu);
    // Version 0 has neither the 16 counters nor the three texts, so the result directly follows
    // the header numbers.
    if (version > 0) {
        for (int i = 0; i < 16; ++i)
            ar.WriteInt32(100 + i);
        ar.WriteString("a");
        ar.WriteString("b");
        ar.WriteString("c");
    }
    ar.WriteInt32(result);
    ar.WriteInt32(samples);
    // A sample takes 12 bytes: 4 for the time, 2 for each short value and 4 for the last value.
    for (int i = 0; i < samples; ++i) {
        ar.WriteInt32(1000 + i);
        ar.WriteInt16(static_cast<std::int16_t>(i));
        ar.WriteInt16(-1);
        ar.WriteInt32(7 * i);
    }
    return std::string(ar.Payload());
}

void LoadStatusBytes(TBoxRxStatus& st, const std::string& bytes)
{
    CBinArchive ar(CBinArchive::kLoad, bytes.data(), static_cast<int>(bytes.size()));
    st.Serialize(ar);
}

TEST(BoxRxStatus, ReadsHeaderCountersTextsAndSamples)
{
    TBoxRxStatus st;
    LoadStatusBytes(st, Reply(1, 0, 3));
    EXPECT_EQ(st.m_nValue0, -4);
    EXPECT_EQ(st.m_dwUpBytes, 2048u);
    EXPECT_EQ(st.m_dwDownBytes, 0xFFFFFFFFu);
    EXPECT_EQ(st.CounterAt(TBoxRxStatus::kPacketsSent), 100);
    EXPECT_EQ(st.CounterAt(TBoxRxStatus::kRevFnCall), 106);
    EXPECT_EQ(st.CounterAt(15), 115);
    EXPECT_EQ(st.m_strText[2], "c");
    ASSERT_EQ(st.m_lstRecs.size(), 3u);
    EXPECT_EQ(st.m_lstRecs[2]->m_tmTime, 1002);
    EXPECT_EQ(st.m_lstRecs[2]->m_wValue1, 2);
    EXPECT_EQ(st.m_lstRecs[2]->m_wValue2, -1);
    EXPECT_EQ(st.m_lstRecs[2]->m_nValue, 14);

    // Written back: version 1, result 0, the samples, the same bytes after year and month.
    CBinArchive out(4096);
    st.Serialize(out);
    const std::string again(out.Payload());
    const std::string orig = Reply(1, 0, 3);
    ASSERT_EQ(again.size(), orig.size());
    // Version, year and month take four bytes each, so the comparison starts at byte 12.
    EXPECT_EQ(again.substr(12), orig.substr(12));
    EXPECT_EQ(again.substr(0, 4), orig.substr(0, 4));
}

TEST(BoxRxStatus, VersionZeroHasNoCountersOrTextsButKeepsSamples)
{
    TBoxRxStatus st;
    LoadStatusBytes(st, Reply(0, 0, 2));
    EXPECT_EQ(st.CounterAt(0), 0);
    EXPECT_EQ(st.m_strText[0], "");
    EXPECT_EQ(st.m_dwUpBytes, 2048u);
    EXPECT_EQ(st.m_lstRecs.size(), 2u);
}

TEST(BoxRxStatus, NonZeroResultStoresHeaderWithoutSamples)
{
    TBoxRxStatus st;
    LoadStatusBytes(st, Reply(1, 0, 2));
    // The reply still carries two samples, but result 3 keeps them out and also clears the two
    // from the first load.
    LoadStatusBytes(st, Reply(1, 3, 2));
    EXPECT_EQ(st.m_nValue0, -4);
    EXPECT_TRUE(st.m_lstRecs.empty());
}

TEST(BoxRxStatus, CutReplyChangesNothingOrKeepsWholeSamples)
{
    const std::string full = Reply(1, 0, 3);
    // Subtracts three samples and the count, leaving everything up to and including the result.
    const std::size_t headerBytes = full.size() - 3 * 12 - 4;  // before the count
    for (std::size_t cut = 0; cut < full.size(); ++cut) {
        TBoxRxStatus st;
        // Five samples and a zero counter mark the old state, which differs from what the full
        // reply would store.
        LoadStatusBytes(st, Reply(0, 0, 5));
        LoadStatusBytes(st, full.substr(0, cut));
        if (cut < headerBytes) {
            EXPECT_EQ(st.m_lstRecs.size(), 5u) << cut;
            EXPECT_EQ(st.CounterAt(0), 0) << cut;
        } else {
            // A cut 30 bytes past the count keeps 30 / 12 = 2 samples and drops the 6 bytes left
            // over.
            EXPECT_EQ(st.m_lstRecs.size(), cut < headerBytes + 4 ? 0u : (cut - headerBytes - 4) / 12) << cut;
            EXPECT_EQ(st.CounterAt(0), 100) << cut;
        }
    }
}

} // namespace
} // namespace qvconsole::test
