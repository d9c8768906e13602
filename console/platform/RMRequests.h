#pragma once
// Command codes of the platform link (header word 0, bits 0-15) and the limits of the
// console's requests. The request bodies are written by the senders of CRMClientWnd
// (RMRequests.cpp); the replies are read by its dispatcher.
#include <cstddef>
#include <cstdint>

namespace qvconsole {

inline constexpr std::uint16_t RM_CMD_HEARTBEAT = 1;
inline constexpr std::uint16_t RM_CMD_RESULT = 3;
inline constexpr std::uint16_t RM_CMD_LOGON = 12;
inline constexpr std::uint16_t RM_CMD_BOX_STATUS = 21;
inline constexpr std::uint16_t RM_CMD_BOX_LIST = 30;
inline constexpr std::uint16_t RM_CMD_BOX_DESC_GET = 31;
inline constexpr std::uint16_t RM_CMD_BOX_DESC_SET = 32;
inline constexpr std::uint16_t RM_CMD_RT_REGISTER_ALL = 35;
inline constexpr std::uint16_t RM_CMD_RT_REGISTER_BOX = 36;
inline constexpr std::uint16_t RM_CMD_RT_VALUES = 50;
inline constexpr std::uint16_t RM_CMD_BOX_RT_DATA = 51;
inline constexpr std::uint16_t RM_CMD_RT_VALUES_ZIP = 52;
inline constexpr std::uint16_t RM_CMD_VALUE_WRITE = 200;
inline constexpr std::uint16_t RM_CMD_PATCH_TASK = 300;
inline constexpr std::uint16_t RM_CMD_PATCH_REPLY = 301;
inline constexpr std::uint16_t RM_CMD_BOX_FILE_UPLOAD = 1000;
inline constexpr std::uint16_t RM_CMD_BOX_FILE_SYNC = 1010;
inline constexpr std::uint16_t RM_CMD_BOX_RESTART = 1090;
inline constexpr std::uint16_t RM_CMD_FILE_PIECE = 2000;
inline constexpr std::uint16_t RM_CMD_FILE_PIECE_ACK = 2001;
// RM_CMD_KMSG (3000) lives with the envelope in common/wire/KMsg.h.

// Every request body is written into one archive of this size; a body that does not fit
// is refused whole (never sent cut).
inline constexpr int kRMSendArchiveSize = 0x800000;
// Largest data a received KMsg may inflate to: the frame limit of the link.
inline constexpr std::size_t kRMUnpackLimit = 0x3000000;

// Results of the senders.
inline constexpr int kRMSendOk = 0;
inline constexpr int kRMSendNotConnected = -1;
inline constexpr int kRMSendTooLarge = -2;

} // namespace qvconsole
