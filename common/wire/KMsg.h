#pragma once
// One KMsg: a message for a gateway or a platform service, carried inside the
// payload of RM_CMD_KMSG frames (see KMsgEnvelope.h for the bytes).
#include <cstddef>
#include <cstdint>
#include <string>

namespace qvwire {

constexpr std::uint16_t RM_CMD_KMSG = 3000;

// Bit 31 of a kind word: the records of the reply carry 8-byte times.
constexpr std::uint32_t KMSG_KIND_WIDE_TIME = 0x80000000u;

// Kinds of the operation record exchange.
constexpr std::int32_t KMSG_OPLOG_WRITE = 6002;
constexpr std::int32_t KMSG_OPLOG_QUERY = 6003;

// Device reply kinds whose data holds the records of DeviceReplyRecords.h.
constexpr std::int32_t KMSG_FETCH_LOG = 50001;
constexpr std::int32_t KMSG_FETCH_SWR_RECORD = 50003;
constexpr std::int32_t KMSG_FETCH_SOE = 50006;
constexpr std::int32_t KMSG_FETCH_ECATCH_RECORD = 50007;
constexpr std::int32_t KMSG_FETCH_TIMER_JITTER = 50013;
constexpr std::int32_t KMSG_FETCH_MAINT_RECORD = 50014;
constexpr std::int32_t KMSG_FETCH_DX_INFO = 50021;
constexpr std::int32_t KMSG_FETCH_DX_DIAG = 50022;
constexpr std::int32_t KMSG_EZAPP_LIST = 50030;

// The kind compared by every dispatcher: bit 31 masked off.
constexpr std::int32_t KMsgKind(std::int32_t kindWord) { return kindWord & 0x7FFFFFFF; }
constexpr bool KMsgWideTime(std::int32_t kindWord)
{
    return (static_cast<std::uint32_t>(kindWord) & KMSG_KIND_WIDE_TIME) != 0;
}

// One received (or to-be-sent) message. Texts hold GBK bytes.
struct TKMsg {
    std::string m_strSN;         // target: gateway SN, or empty / a group name for platform kinds
    // Extended values: [0], [2] and [3] travel in the extended header; [1] lives in memory
    // only and stays 0. The console puts its extended value in [3].
    std::int32_t m_nExt[4] = {0, 0, 0, 0};
    std::string m_strExt;        // extended text
    std::int32_t m_nKind = 0;    // raw kind word, KMSG_KIND_WIDE_TIME included
    std::int32_t m_nParam = 0;
    std::int32_t m_nParam2 = 0;  // third value
    std::string m_strText;
    // The data, already unpacked. std::string keeps a zero byte after the last one,
    // so text replies can be read in place.
    std::string m_data;
    std::int32_t m_nResult = 0;  // from the extended header; 0 without it
    std::string m_strResult;
    std::int32_t m_nFirst = 0;   // first value
    std::string m_spare;         // spare buffer; nothing fills it on reading

    std::int32_t DataLength() const { return static_cast<std::int32_t>(m_data.size()); }
    const std::uint8_t* DataBytes() const
    {
        return reinterpret_cast<const std::uint8_t*>(m_data.c_str());
    }
    std::int32_t Kind() const { return KMsgKind(m_nKind); }
    bool WideTime() const { return KMsgWideTime(m_nKind); }

    // Frees data and spare buffer, empties the texts, zeroes the lengths.
    void Clear()
    {
        std::string().swap(m_data);
        std::string().swap(m_spare);
        m_strSN.clear();
        m_strExt.clear();
        m_strText.clear();
        m_strResult.clear();
    }
    // Clears and frees a heap record (the readers hand out std::unique_ptr; this is for
    // code that took ownership with release()).
    static void Delete(TKMsg* msg)
    {
        if (msg) {
            msg->Clear();
            delete msg;
        }
    }
};

} // namespace qvwire
