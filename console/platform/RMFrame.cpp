/*
 * Fills frames for the link. Make sets header words and copies a payload, while MakeRaw takes over
 * the bytes of a finished frame and leaves m_header at its defaults.
 */
#include "console/platform/RMFrame.h"

#include <cstring>

namespace qvconsole {

std::unique_ptr<CRMFrame> CRMFrame::Make(std::uint16_t command, std::uint16_t subCode,
                                         std::uint32_t value, const void* payload, int length)
{
    auto frame = std::make_unique<CRMFrame>();
    frame->m_header.command = command;
    frame->m_header.subCode = subCode;
    frame->m_header.value = value;
    frame->SetBody(payload, length);
    return frame;
}

std::unique_ptr<CRMFrame> CRMFrame::MakeRaw(std::vector<std::uint8_t> frameBytes)
{
    auto frame = std::make_unique<CRMFrame>();
    frame->m_body = std::move(frameBytes);
    frame->m_bRaw = true;
    return frame;
}

// Reads from a 12-byte header, which the caller must supply whole.
void CRMFrame::SetHeader(const void* header12)
{
    m_header = qvwire::RPFrameHeader::FromBytes(header12);
}

void CRMFrame::SetBody(const void* data, int length)
{
    // A null pointer or a length of 0 or less empties the body, so no earlier bytes remain.
    if (data == nullptr || length <= 0) {
        m_body.clear();
        return;
    }
    const auto* p = static_cast<const std::uint8_t*>(data);
    m_body.assign(p, p + length);
}

} // namespace qvconsole
