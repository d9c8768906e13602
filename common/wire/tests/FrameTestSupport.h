#pragma once
// Test owner and raw frame builders for the assembler tests.
#include "common/wire/Crc.h"
#include "common/wire/QVSocket.h"
#include "common/wire/RPFrame.h"
#include "common/wire/RPFrameAssembler.h"
#include "common/wire/RPReaderConfig.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace qvwiretest {

using Bytes = std::vector<std::uint8_t>;

class TestFrame final : public qvwire::IQVRPFrame {
public:
    ~TestFrame() override = default;
    void SetHeader(const void* header12) override { std::memcpy(header, header12, 12); }
    void SetBody(const void* data, int length) override
    {
        if (!data || length <= 0)
            body.clear();
        else
            body.assign(static_cast<const std::uint8_t*>(data),
                        static_cast<const std::uint8_t*>(data) + length);
    }
    std::uint8_t header[12] = {};
    Bytes body;
};

// What a frame looks like once received: length word, header bytes, payload.
struct Seen {
    std::uint32_t lengthWord;
    Bytes header;
    Bytes body;
    friend bool operator==(const Seen&, const Seen&) = default;
};

class RecordingSocket final : public qvwire::IQVSocket {
public:
    ~RecordingSocket() override = default;
    qvwire::IQVRPFrame* CreateFrame() override
    {
        ++created;
        return new TestFrame;
    }
    void ReleaseFrame(qvwire::IQVRPFrame* f) override
    {
        ++released;
        delete static_cast<TestFrame*>(f);
    }
    void OnParseResult(int code) override { events.push_back(code); }

    // Takes every queued frame, as an owner does after a feed.
    void Drain(qvwire::CRPFrameAssembler& a)
    {
        while (auto* f = static_cast<TestFrame*>(a.TakeFrame())) {
            frames.push_back(Seen{f->LengthWord(), Bytes(f->header, f->header + 12), f->body});
            delete f;
        }
        a.ClearFramesReady();
    }
    // The events other than NO_HEAD, whose count depends on how the bytes were cut.
    std::vector<int> FaultEvents() const
    {
        std::vector<int> out;
        for (int e : events)
            if (e != qvwire::RP_PARSE_NO_HEAD && e != qvwire::RP_PARSE_FRAME)
                out.push_back(e);
        return out;
    }

    int created = 0;
    int released = 0;
    std::vector<int> events;
    std::vector<Seen> frames;
};

inline void PutLe32(Bytes& v, std::uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(std::uint8_t(x >> (8 * i)));
}

// A frame with a chosen length word; CRC and tail can be spoiled on purpose.
inline Bytes RawFrame(const qvwire::RPMarkers& m, std::uint32_t lengthWord, const Bytes& payload,
                      std::uint32_t command = 7, bool badCrc = false, bool badTail = false)
{
    Bytes f;
    PutLe32(f, m.head);
    PutLe32(f, lengthWord);
    PutLe32(f, command);
    PutLe32(f, 0);
    PutLe32(f, 0x55);
    f.insert(f.end(), payload.begin(), payload.end());
    PutLe32(f, qvwire::Crc32Ieee(f.data() + 4, f.size() - 4) ^ (badCrc ? 1u : 0u));
    PutLe32(f, badTail ? ~m.tail : m.tail);
    return f;
}

inline Bytes Frame(const qvwire::RPMarkers& m, const Bytes& payload, std::uint32_t command = 7)
{
    return RawFrame(m, static_cast<std::uint32_t>(12 + payload.size()), payload, command);
}

inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline void Append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

// Every ready configuration of the system, named for test output.
inline std::vector<std::pair<std::string, qvwire::RPReaderConfig>> AllReaders()
{
    using namespace qvwire;
    return {{"ConsolePlatform", ConsolePlatformReader()},
            {"ConsoleZZ", ConsoleZZReader()},
            {"PortHubV1", PortHubReader(RP_MARKERS_V1)},
            {"PortHubV2", PortHubReader(RP_MARKERS_V2)},
            {"PortHubRT", PortHubReader(RP_MARKERS_RT)},
            {"BridgeV1", BridgeReader(RP_MARKERS_V1)},
            {"BridgeV2", BridgeReader(RP_MARKERS_V2)},
            {"Account", AccountReader()},
            {"UpdaterStore", UpdaterStoreReader()}};
}

} // namespace qvwiretest
