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

// Calls hand(piece, n) for each piece of at most `most` bytes of data, in order, until one
// returns false.
template <typename Hand>
void ForEachChunk(const std::uint8_t* data, int length, int most, Hand&& hand)
{
    if (most <= 0)
        most = length;
    for (int at = 0; at < length; at += most)
        if (!hand(data + at, std::min(most, length - at)))
            return;
}

// The run window of a channel whose local clients share it (kinds 1 and 6).
class IVLSocketOwner {
public:
    virtual ~IVLSocketOwner() = default;
    // One chunk read from a local client.
    virtual int OnLocalData(const std::uint8_t* data, int length) = 0;
    // All of one read notice, to go on in chunks of at most `most` bytes: a window that can
    // hand the link several at once does; by default they go one by one, and a refused one
    // (-1: the lost handler has run) ends the batch, as the rest would follow a gap.
    virtual void OnLocalBatch(const std::uint8_t* data, int length, int most)
    {
        ForEachChunk(data, length, most, [this](const std::uint8_t* piece, int n) { return OnLocalData(piece, n) >= 0; });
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
    // One chunk of a visitor: its length, or -1 when it was not sent (stopped, or refused:
    // then the lost handler has run, or the platform's refusal ended this visitor; either
    // way the visitor may be gone).
    virtual int OnVisitorData(std::int32_t uid, const std::uint8_t* data, int length) = 0;
    // As IVLSocketOwner::OnLocalBatch, for one visitor: the first refusal ends the batch.
    virtual void OnVisitorBatch(std::int32_t uid, const std::uint8_t* data, int length, int most)
    {
        ForEachChunk(data, length, most,
                     [this, uid](const std::uint8_t* piece, int n) { return OnVisitorData(uid, piece, n) >= 0; });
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
