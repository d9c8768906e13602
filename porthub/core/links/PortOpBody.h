#pragma once
// PortOpBody: the request body of port operations (RM_CMD_PORT 601 to the platform,
// RT_CMD_PORT 102 to a programming server):
//
//   string gateway SN | 16 bytes channel GUID | int32 sub-command | values of the sender
//
// Each channel kind owns a block of four sub-commands: base + 0 open (test button or
// timer), base + 1 open (link came up), base + 2 close, base + 3 data.
#include "common/sys/Guid.h"

#include <cstdint>
#include <string>

namespace qvwire {
class CBinArchive;
}

namespace qvporthub {

struct TModuleParams;

inline constexpr std::uint16_t RM_CMD_PORT = 601;

inline constexpr std::int32_t PORTOP_SERIAL = 0;
inline constexpr std::int32_t PORTOP_TCPCLIENT = 10;
inline constexpr std::int32_t PORTOP_UDP = 20;
inline constexpr std::int32_t PORTOP_CAN = 30;
inline constexpr std::int32_t PORTOP_TCPCLIENT_MS = 40;
inline constexpr std::int32_t PORTOP_SERIAL_PNP = 50;
inline constexpr std::int32_t PORTOP_TCP_PNP = 60;
inline constexpr std::int32_t PORTOP_PPCLIENT = 70;
inline constexpr std::int32_t PORTOP_PNP_LINK = 100;
inline constexpr std::int32_t PORTOP_PORT_STATE = 101;
inline constexpr std::int32_t PORTOP_LINK_ECHO = 102;

// Offsets inside a kind's block.
inline constexpr std::int32_t PORTOP_OPEN_TEST = 0;
inline constexpr std::int32_t PORTOP_OPEN_LINK = 1;
inline constexpr std::int32_t PORTOP_CLOSE = 2;
inline constexpr std::int32_t PORTOP_DATA = 3;

class PortOpBody {
public:
    // Channel kind (0-7) of a block sub-command; -1 for 100-102 and anything else.
    static int KindOf(std::int32_t subCommand);
    // The head every request starts with (a close request is nothing more).
    static void WriteHead(qvwire::CBinArchive& ar, const std::string& sn, const qvsys::TGuid& guid,
                          std::int32_t subCommand);
    // Whole request bodies, one writer for the platform and the RT link alike.
    // Serial: timeout (or the platform's value), 0, speed, port, baud, data bits, stop bits, parity.
    static void WriteSerialOpen(qvwire::CBinArchive& ar, const std::string& sn, const qvsys::TGuid& guid,
                                std::int32_t subCommand, std::int32_t timeout, const TModuleParams& p);
    // TCP, UDP and the remote-programming link: two values, 0, the kind's address pair;
    // the programming link adds its text.
    static void WriteTcpOpen(qvwire::CBinArchive& ar, const std::string& sn, const qvsys::TGuid& guid,
                             std::int32_t subCommand, std::int32_t a, std::int32_t b, const TModuleParams& p);
    static void WriteUdpOpen(qvwire::CBinArchive& ar, const std::string& sn, const qvsys::TGuid& guid,
                             std::int32_t subCommand, std::int32_t flags, std::int32_t timeout,
                             const TModuleParams& p);
    static void WriteProgLinkOpen(qvwire::CBinArchive& ar, const std::string& sn, const qvsys::TGuid& guid,
                                  std::int32_t subCommand, std::int32_t b, std::int32_t c, const TModuleParams& p,
                                  const std::string& text);
    // CAN: 0, timeout, 0, the slots.
    static void WriteCanOpen(qvwire::CBinArchive& ar, const std::string& sn, const qvsys::TGuid& guid,
                             std::int32_t subCommand, std::int32_t timeout, const TModuleParams& p);
    // What goes before port data: the head, and for the multi-session TCP channel's data
    // (sub-command 43) the session uid, the close flag and two zeros.
    static void WriteDataHead(qvwire::CBinArchive& ar, const std::string& sn, const qvsys::TGuid& guid,
                              std::int32_t subCommand, std::int32_t uid, std::int32_t closeFlag);
    // Target address and port, then bind address and port.
    static void WriteAddressPair(qvwire::CBinArchive& ar, const std::string& tarAddr, std::int32_t tarPort,
                                 const std::string& bindAddr, std::int32_t bindPort);
};

} // namespace qvporthub
