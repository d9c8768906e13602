#pragma once
// CRTFrame: one received frame of the RT link (TCP socket or UDP tunnel): the header and an
// owned copy of the payload, whose buffer is reused when a frame object is refilled.
#include "common/wire/QVSocket.h"
#include "common/wire/RPFrame.h"

#include <cstdint>
#include <memory>

namespace qvporthub {

class CRTFrame final : public qvwire::IQVRPFrame {
public:
    CRTFrame() = default;
    ~CRTFrame() override = default;
    CRTFrame(const CRTFrame&) = delete;
    CRTFrame& operator=(const CRTFrame&) = delete;

    void SetHeader(const void* header12) override;
    // Copies the payload, growing the buffer only when it is too small; an empty or
    // missing payload leaves length 0.
    void SetBody(const void* data, int length) override;

    const qvwire::RPFrameHeader& Header() const { return m_header; }
    std::uint16_t Command() const { return m_header.command; }
    const std::uint8_t* Body() const { return m_pBody.get(); }
    int BodyLength() const { return m_nBodyLength; }
    // The int32 gateway state at the head of a reply; false for a reply without one.
    bool ReadState(std::int32_t& state) const;
    int PieceIndex() const { return m_nPieceIndex; }

private:
    qvwire::RPFrameHeader m_header;
    int m_nBodyLength = 0;
    int m_nCapacity = 0;
    std::unique_ptr<std::uint8_t[]> m_pBody;
    int m_nPieceIndex = -1;
};

} // namespace qvporthub
