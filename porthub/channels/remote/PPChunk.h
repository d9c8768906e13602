#pragma once
// What the remote-programming channel's threads hand over: a chunk of relayed bytes, and
// the run window's side of the relay.
#include "common/sys/MsgTarget.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvporthub {

inline constexpr std::uint32_t WM_PP_LOCAL_DATA = 0x432;
inline constexpr std::uint32_t WM_PP_PING_RESULT = 0x433;
inline constexpr std::uint32_t WM_PP_CLIENT_JOINED = 0x435;
inline constexpr std::uint32_t WM_PP_RELAY_DRAINED = 0x439;
inline constexpr std::uint32_t WM_PP_CLIENT_LEFT = 0x436;
inline constexpr std::uint32_t WM_PP_ACCEPT_SHORTAGE = 0x43A;
inline constexpr std::uint32_t WM_PP_AUTOSTART = 0x7E6;

struct TPPChunk {
    std::vector<std::uint8_t> m_bytes;
    // Above 0: the bytes are still packed and unpack to this many (the relay worker unpacks).
    std::int32_t m_nPackedRaw = 0;
    std::int32_t Length() const { return static_cast<std::int32_t>(m_bytes.size()); }
};

// The run window as the adapter relay sees it (called from the listener thread).
class IPPRelayOwner {
public:
    // Takes a chunk from the local client and posts WM_PP_LOCAL_DATA to the window.
    virtual void QueueLocalChunk(std::unique_ptr<TPPChunk> chunk) = 0;
    // Whether the RT link's tunnel refuses sends now (read without a lock).
    virtual bool IsTunnelBusy() const = 0;
    // Whether the RT link's queue is above its high-water mark: the client is not read then.
    virtual bool IsLinkHeld() const { return false; }
    // The window that hears WM_PP_CLIENT_JOINED, WM_PP_CLIENT_LEFT and WM_PP_ACCEPT_SHORTAGE.
    virtual qvsys::MsgTargetId RelayTarget() const = 0;

protected:
    ~IPPRelayOwner() = default;
};

// The run window as the gateway ping sees it (called from the ping thread).
class IPPPingOwner {
public:
    // kind: 0 no answer, 1 answered, 5 the Siemens service was started again.
    virtual void QueuePingResult(std::int32_t kind, const std::string& text) = 0;

protected:
    ~IPPPingOwner() = default;
};

} // namespace qvporthub
