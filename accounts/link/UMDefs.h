#pragma once
// The account server's vocabulary: commands, sub-commands and the link's message codes.
#include <cstdint>

namespace qvaccounts {

// Commands (low 16 bits of the first header word).
inline constexpr std::uint16_t UM_CMD_ACCOUNT = 9000;
inline constexpr std::uint16_t UM_CMD_USER_ADMIN = 9001;
inline constexpr std::uint16_t UM_CMD_FETCH_ONLINE = 9010;

// Sub-commands of UM_CMD_ACCOUNT (third header word, and "uoflg" of the request).
inline constexpr std::uint32_t UM_OP_CHECK_NAME = 1;
inline constexpr std::uint32_t UM_OP_REGISTER = 2;
inline constexpr std::uint32_t UM_OP_GET_INFO = 3;
inline constexpr std::uint32_t UM_OP_CHANGE_PASSWORD = 4;
inline constexpr std::uint32_t UM_OP_SET_BIND_CODES = 5;

// Sub-commands of UM_CMD_USER_ADMIN.
inline constexpr std::uint32_t UM_ADMIN_LIST_USERS = 100;
inline constexpr std::uint32_t UM_ADMIN_MODIFY_USER = 101;

// Socket events to the dialog: wParam the socket's id, lParam the event in the low word
// and the error code in the high word.
inline constexpr std::uint32_t WM_UM_SOCKET = 0x502;

// Levels of IUMWndEcho::Echo.
inline constexpr int kEchoInfo = 0;
inline constexpr int kEchoLinkLost = -2;
inline constexpr int kEchoFault = -9;

} // namespace qvaccounts
