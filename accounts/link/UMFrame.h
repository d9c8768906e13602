#pragma once
// CUMFrame: one frame received from the account server.
#include "common/wire/QVSocket.h"

#include <cstdint>
#include <vector>

namespace qvaccounts {

class CUMFrame final : public qvwire::IQVRPFrame {
public:
    CUMFrame() = default;
    ~CUMFrame() override = default;

    void SetHeader(const void* header12) override;
    void SetBody(const void* data, int length) override;

    std::uint16_t Command() const { return static_cast<std::uint16_t>(m_header[0] & 0xFFFF); }
    std::uint32_t Word(int i) const { return m_header[i]; }
    std::uint32_t SubCommand() const { return m_header[2]; }
    const std::uint8_t* Body() const { return m_body.data(); }
    int BodyLength() const { return m_nBodyLength; }

private:
    std::uint32_t m_header[3] = {0, 0, 0}; // command word, flags word, sub-command word
    int m_nBodyLength = 0;
    std::vector<std::uint8_t> m_body; // grows only: a shorter body reuses it
};

} // namespace qvaccounts
