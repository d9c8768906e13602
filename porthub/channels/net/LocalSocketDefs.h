#pragma once
// Messages of the local endpoints to their run window, and what each endpoint needs of it.
#include "common/sys/MsgTarget.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace qvporthub {

// wParam the socket handle, lParam FD_READ or FD_WRITE.
inline constexpr std::uint32_t WM_LOCAL_UDP_SOCKET = 0x421;
// wParam 0, lParam the client's id (CVLStreamClient::Id).
inline constexpr std::uint32_t WM_LOCAL_CLIENT_CLOSED = 0x432;

// Calls hand(piece, n) for each piece of at most `most` bytes of data, in order.
template <typename Hand>
void ForEachChunk(const std::uint8_t* data, int length, int most, Hand&& hand)
{
    if (most <= 0)
        most = length;
    for (int at = 0; at < length; at += most)
        hand(data + at, std::min(most, length - at));
}

// The run window of a channel whose local clients share it (kinds 1 and 6).
class IVLSocketOwner {
public:
    virtual ~IVLSocketOwner() = default;
    // One chunk read from a local client.
    virtual int OnLocalData(const std::uint8_t* data, int length) = 0;
    // All of one read notice, to go on in chunks of at most `most` bytes: a window that can
    // hand the link several at once does; by default they go one by one.
    virtual void OnLocalBatch(const std::uint8_t* data, int length, int most)
    {
        ForEachChunk(data, length, most, [this](const std::uint8_t* piece, int n) { OnLocalData(piece, n); });
    }
    virtual void OnLocalClientJoined() = 0;
    virtual void OnLocalClientLeft() = 0;
    virtual bool IsChannelRunning() const = 0;
    // Where WM_LOCAL_CLIENT_CLOSED goes.
    virtual qvsys::MsgTargetId LocalTarget() const = 0;
};

// The run window of the multi-session channel (kind 4).
class IVLSocketMSOwner {
public:
    virtual ~IVLSocketMSOwner() = default;
    virtual int OnVisitorData(std::int32_t uid, const std::uint8_t* data, int length) = 0;
    // As IVLSocketOwner::OnLocalBatch, for one visitor.
    virtual void OnVisitorBatch(std::int32_t uid, const std::uint8_t* data, int length, int most)
    {
        ForEachChunk(data, length, most,
                     [this, uid](const std::uint8_t* piece, int n) { OnVisitorData(uid, piece, n); });
    }
    virtual int SendSessionClose(std::int32_t uid) = 0;
    virtual void LogClientMessage(const std::string& text) = 0;
    virtual void LogDeviceMessage(const std::string& text) = 0;
    virtual bool IsChannelRunning() const = 0;
};

// The run window of a UDP or CAN channel (kinds 2 and 3).
class IVLUdpOwner {
public:
    virtual ~IVLUdpOwner() = default;
    virtual int OnLocalData(const std::uint8_t* data, int length) = 0;
    // Where WM_LOCAL_UDP_SOCKET goes.
    virtual qvsys::MsgTargetId LocalTarget() const = 0;
};

} // namespace qvporthub
