#pragma once
// Codes and limits of the ZZ administration link: its two frame commands, its thread and
// window messages, and the request codes the administration dialogs put in a call.
#include <cstddef>
#include <cstdint>

// Frame commands (header word 0, sub-code 0).
inline constexpr std::uint16_t ZZ_CMD_KEEPALIVE = 9100;
inline constexpr std::uint16_t ZZ_CMD_CALL = 9101;

// To the log queue's window after each queued log line (wParam 0, lParam 0).
inline constexpr std::uint32_t WM_ZZ_LOG = 0x7E9;
// To the module's notify window after each queued unsolicited message (lParam: module id).
inline constexpr std::uint32_t WM_ZZ_NOTIFY = 0x7E8;
// Thread messages of the link's worker.
inline constexpr std::uint32_t WM_ZZ_FRAMES = 0xBBA;
inline constexpr std::uint32_t WM_ZZ_SEND = 0xBBB;

// Flags word of a call frame: bit 0 set for a packed body; any of the low 4 bits marks
// a received body as packed.
inline constexpr std::uint32_t kZZPackedFlag = 1;
inline constexpr std::uint32_t kZZPackedMask = 0xF;
// Bodies of this many bytes or more go packed.
inline constexpr std::size_t kZZPackThreshold = 64;
// The link's reader refuses frames longer than this; no body inflates beyond it either.
inline constexpr std::uint32_t kZZMaxLength = 0x1000000;

// Results of CZZModule calls besides 0.
inline constexpr int ZZ_ERR_NO_THREAD = -1;
inline constexpr int ZZ_ERR_NOT_CONNECTED = -2;
inline constexpr int ZZ_ERR_BUILD = -3; // the body could not be written (absurd sizes)
inline constexpr int ZZ_ERR_TIMEOUT = -9;

// Request codes (the link treats every code alike).
enum : std::int32_t {
    ZZ_REQ_BINDING_CODE = 1,
    ZZ_REQ_CHECK_APP_NAME = 2,
    ZZ_REQ_OPLOG_QUERY = 80,
    ZZ_REQ_PLATFORM_OPTION_SET = 90,
    ZZ_REQ_APP_LIST = 100,
    ZZ_REQ_APP_CREATE = 101,
    ZZ_REQ_APP_DELETE = 102,
    ZZ_REQ_APP_CFG_GET = 103,
    ZZ_REQ_APP_CFG_SET = 104,
    ZZ_REQ_USER_LIST = 200,
    ZZ_REQ_USER_CREATE = 201,
    ZZ_REQ_USER_DELETE = 202,
    ZZ_REQ_USER_CFG_SET = 203,
    ZZ_REQ_USER_PSW_CHANGE = 203, // the account dialog's name for 203: it sends the password change
    ZZ_REQ_USER_RESET_PSW = 204,
    ZZ_REQ_USER_SELF_SET = 205,
    ZZ_REQ_USER_CFG_GET = 206,
    ZZ_REQ_USER_ADMIN_SET = 207,
    ZZ_REQ_USER_BOXES = 208,
    ZZ_REQ_USER_T3_INFO = 209,
    ZZ_REQ_ROOT_ASSIGNED_LIST = 300,
    ZZ_REQ_ROOT_ASSIGN = 301,
    ZZ_REQ_ROOT_CANCEL_SHARE = 302,
    ZZ_REQ_ROOT_CLEAR = 303,
    ZZ_REQ_SHARE_LIST = 350,
    ZZ_REQ_SHARE_ADD = 351,
    ZZ_REQ_SHARE_REMOVE = 352,
};
