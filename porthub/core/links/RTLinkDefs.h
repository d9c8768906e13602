#pragma once
// Message codes and RT command codes of the port-mapping program's RT link, tunnel and hub
// sockets. The values are those the run windows and the programming servers rely on.
#include <cstdint>

namespace qvporthub {

// Window messages.
inline constexpr std::uint32_t WM_RP_SOCKET = 0x500;      // socket notice (wParam handle, lParam event)
inline constexpr std::uint32_t WM_CHANNEL_NOTIFY = 0x40A; // to the run window
inline constexpr std::uint32_t WM_HUB_SOCKET = 0x430;     // hub socket notice
inline constexpr std::uint32_t WM_RT_FRAMES = 0x431;
inline constexpr std::uint32_t WM_RT_LOG = 0x432;
inline constexpr std::uint32_t WM_RT_FLOW = 0x433;        // the tunnel's queue fell below its low mark
inline constexpr std::uint32_t WM_RT_PACKED = 0x434;      // packed port data waits to be sent
inline constexpr std::uint32_t WM_RT_DIRECT = 0x435;      // a frame sent from another thread was cut short
inline constexpr std::uint32_t WM_RT_UNPACKED = 0x437;    // a port reply was unpacked ahead
inline constexpr std::uint32_t WM_RT_LENT_BACK = 0x438;    // lent reading waits to be taken back
inline constexpr std::uintptr_t CHANNEL_NOTIFY_LOG = 1;
inline constexpr std::uintptr_t CHANNEL_NOTIFY_LINK = 2;
// The link can carry port data (1: logged in or handshaken) or not (0: lost, refused, not yet
// answered); the same in both modes. Unlike CHANNEL_NOTIFY_LINK it says nothing of the gateway.
inline constexpr std::uintptr_t CHANNEL_NOTIFY_TRANSPORT = 3;

// RPFrameHeader commands of the RT link.
inline constexpr std::uint16_t RT_CMD_KEEPALIVE = 11;
inline constexpr std::uint16_t RT_CMD_GW_HEARTBEAT = 22;
inline constexpr std::uint16_t RT_CMD_GW_HANDSHAKE = 33;
inline constexpr std::uint16_t RT_CMD_HANDSHAKE = 55;
inline constexpr std::uint16_t RT_CMD_HEARTBEAT = 100;
inline constexpr std::uint16_t RT_CMD_LOGIN = 101;
inline constexpr std::uint16_t RT_CMD_PORT = 102;
inline constexpr std::uint16_t RT_CMD_TUNNEL_PORT = 202;

// The tunnel's wire: KCP conversation and segment size limit.
inline constexpr std::uint32_t kTunnelConv = 0x51900001u;
inline constexpr int kTunnelMtu = 1350;
inline constexpr int kTunnelWindow = 1024;
// TUNNEL_PROBE: three datagrams of these four bytes, sent when the tunnel socket opens.
inline constexpr std::uint8_t kTunnelProbe[4] = {0xAA, 0xBB, 0xCC, 0xDD};

} // namespace qvporthub
