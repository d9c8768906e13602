#pragma once
// The reply bodies of a device window's tool pages (edge applications, channel monitor,
// field forwarding, parameter sets, the console page, access statistics), laid out as the
// gateway writes them: what the demo answers and what the page tests send.
#include "common/wire/DxRecords.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qvwire {
class CBinArchive;
}

namespace qvpeers {

// --- access statistics (6000) ---------------------------------------------------------
struct RxStatusSample {
    std::int32_t time = 0;
    std::int16_t value1 = 0;
    std::int16_t value2 = 0;
    std::int32_t value = 0;
};
// Version 1, the year and month, traffic in bytes, 16 counters (missing ones 0), three
// empty texts, the result, then the status samples.
std::string RxStatusReplyData(std::uint32_t upBytes, std::uint32_t downBytes, std::int32_t result,
                              const std::vector<std::int32_t>& counters,
                              const std::vector<RxStatusSample>& samples);

// --- parameter sets (50010, 50011) --------------------------------------------------
// Both replies are two texts: a name (ignored in the list reply) and a JSON document.
std::string TwoTextsData(const std::string& first, const std::string& second);

// --- field forwarding (50021, 50022) ------------------------------------------------
std::string DxInfoReplyData(std::vector<qvwire::TDxInfoRecord> records);
std::string DxDiagReplyData(std::vector<qvwire::TDxDiagRecord> records);

// --- channel monitor (50004, 50005) -------------------------------------------------
struct ChannelName {
    std::string name, desc;
};
// Result 0, version 1, the acquisition channels, then the forwarding channels.
std::string ChannelListReplyData(const std::vector<ChannelName>& acquisition,
                                 const std::vector<ChannelName>& forwarding);
struct ChannelPacket {
    std::int32_t q = 0, a = 0;
    std::int32_t time = 0;
    std::int16_t ms = 0;
    std::int32_t dir = 0;            // 0 received, 1 sent, others an event line
    std::string text;
    std::vector<std::uint8_t> data;
};
// Two zero words, the count, the packets with 4-byte times.
std::string ChannelPacketsReplyData(const std::vector<ChannelPacket>& packets);
// One packet as the gateway writes it (wideTime: an 8-byte time), as in exception captures.
void WriteChannelPacket(qvwire::CBinArchive& ar, const ChannelPacket& packet, bool wideTime);

// --- edge applications (50030-50046) ------------------------------------------------
struct EzAppItem {
    std::string name;
    std::int32_t flags = 1;          // bit 0: enabled
    std::string desc, aid;
};
// Lead byte 0, the count, the applications.
std::string EzAppListReplyData(const std::vector<EzAppItem>& apps);
// Every other edge-application body: GUID, name and AID, then these texts.
std::string EzAppReplyData(const std::string& guid, const std::string& name, const std::string& aid,
                           const std::vector<std::string>& texts = {});

// One text: the console page's command and script replies.
std::string OneTextData(const std::string& text);

} // namespace qvpeers
