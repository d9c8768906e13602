#pragma once
// IRTPortReplyTaker: a channel that takes its own port replies off the RT link before they
// are routed (the remote-programming channel, whose relay hands them to its local client).
// It is registered once with the link's receiver (CRTPortReceiver::SetReplyTaker) and
// unregistered before it goes. ReceiveMark and TakePortReply run on the link's thread,
// TakeLentReply on the thread the link lends its reading to.
#include <cstdint>

namespace qvporthub {

class IRTPortReplyTaker {
public:
    // The channel's current local client, given to every frame as it is received (0: none).
    virtual std::uint32_t ReceiveMark() = 0;
    // A port reply at its turn, with the mark it got when it came: true when taken (it is
    // then neither read nor routed).
    virtual bool TakePortReply(std::uint16_t command, const std::uint8_t* body, int length, std::uint32_t mark) = 0;
    // A reply the lent reading cut: true when taken; anything refused goes back to the
    // link's thread with everything behind it.
    virtual bool TakeLentReply(std::uint16_t command, const std::uint8_t* body, int length) = 0;

protected:
    ~IRTPortReplyTaker() = default;
};

} // namespace qvporthub
