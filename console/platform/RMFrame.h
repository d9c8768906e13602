#pragma once
// CRMFrame: one frame on its way through the platform link, in either direction. Outgoing
// frames carry the three header words and a payload copy, or, when raw, the bytes of a
// whole prebuilt frame (file pieces) that the socket sends unchanged.
#include "common/wire/QVSocket.h"
#include "common/wire/RPFrame.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qvconsole {

class CRMFrame final : public qvwire::IQVRPFrame {
public:
    CRMFrame() = default;
    ~CRMFrame() override = default;

    // An outgoing frame: word 0 = command | sub-code << 16, word 1 = 0, word 2 = value;
    // the payload is copied when length > 0.
    static std::unique_ptr<CRMFrame> Make(std::uint16_t command, std::uint16_t subCode,
                                          std::uint32_t value, const void* payload, int length);
    // An outgoing prebuilt frame, sent byte for byte.
    static std::unique_ptr<CRMFrame> MakeRaw(std::vector<std::uint8_t> frameBytes);

    void SetHeader(const void* header12) override;
    void SetBody(const void* data, int length) override;

    const qvwire::RPFrameHeader& Header() const { return m_header; }
    qvwire::RPFrameHeader& Header() { return m_header; }
    const std::vector<std::uint8_t>& Body() const { return m_body; }
    std::uint16_t Command() const { return m_header.command; }
    std::uint16_t SubCode() const { return m_header.subCode; }
    std::uint32_t Value() const { return m_header.value; }
    bool IsRaw() const { return m_bRaw; }

    // The file piece a raw frame carries (file transfers); -1 for every other frame.
    std::int32_t m_nPieceIndex = -1;

private:
    qvwire::RPFrameHeader m_header;
    std::vector<std::uint8_t> m_body; // the payload, or the whole frame when raw
    bool m_bRaw = false;
};

} // namespace qvconsole
