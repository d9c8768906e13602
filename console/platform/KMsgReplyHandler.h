#pragma once
// CKMsgReplyHandler: where each received KMsg goes. Device replies are decoded into the
// gateway object and the open device window is told with WM_BOX_DATA(page code, sub-code);
// the gateway's lists are updated even while its window is closed. Administration replies
// go to their windows through IKMsgReplyPages. User-interface thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "common/wire/KMsg.h"

namespace qvconsole {

class CXBox;
class CXDb;
class IKMsgReplyPages;

// Kinds handled here beyond those common/wire names.
inline constexpr std::int32_t KMSG_HISTORY_QUERY = 2001;
inline constexpr std::int32_t KMSG_SESSION_LIST = 3003;
inline constexpr std::int32_t KMSG_TESTBOX_LIST = 3004;
inline constexpr std::int32_t KMSG_TESTBOX_ACTIVATE = 3005;
inline constexpr std::int32_t KMSG_RELOAD_EVENT_CFG = 5003;
inline constexpr std::int32_t KMSG_RXSTATUS = 6000;
inline constexpr std::int32_t KMSG_APP_EVENTS = 6001;
inline constexpr std::int32_t KMSG_ONLINE_STATS = 6004;
inline constexpr std::int32_t KMSG_BOX_STATE_CHANGE = 6100;
inline constexpr std::int32_t KMSG_BLACKLIST_LIST = 6101;
inline constexpr std::int32_t KMSG_AUTOUPG_GET = 6300;
inline constexpr std::int32_t KMSG_AUTOUPG_SET = 6301;
inline constexpr std::int32_t KMSG_AUTOUPG_REFRESH = 6302;
inline constexpr std::int32_t KMSG_AUTOUPG_SET_ALL = 6303;
inline constexpr std::int32_t KMSG_PATCH_REFRESH = 6304;
inline constexpr std::int32_t KMSG_AUTOUPG_LIST = 6305;
inline constexpr std::int32_t KMSG_BOX_INFO_LIST = 6400;
inline constexpr std::int32_t KMSG_FILE_NOTICE = 9000;
inline constexpr std::int32_t KMSG_FETCH_CHANNEL_LIST = 50004;
inline constexpr std::int32_t KMSG_FETCH_CHANNEL_MSG = 50005;
inline constexpr std::int32_t KMSG_ECATCH_CMD = 50008;
inline constexpr std::int32_t KMSG_FETCH_STATE = 50009;
inline constexpr std::int32_t KMSG_FETCH_IOIED_LIST = 50010;
inline constexpr std::int32_t KMSG_FETCH_IOIED_PARAMS = 50011;
inline constexpr std::int32_t KMSG_FETCH_VER_LIST = 50020;
inline constexpr std::int32_t KMSG_EZAPP_GET_CONFIG = 50031;
inline constexpr std::int32_t KMSG_EZAPP_SET_CONFIG = 50032;
inline constexpr std::int32_t KMSG_EZAPP_UPDATE_PARAMS = 50033;
inline constexpr std::int32_t KMSG_EZAPP_TABLES = 50035;
inline constexpr std::int32_t KMSG_EZAPP_TAG_VALUES = 50036;
inline constexpr std::int32_t KMSG_EZAPP_EVENTS = 50037;
inline constexpr std::int32_t KMSG_EZAPP_RESTART = 50040;
inline constexpr std::int32_t KMSG_EZAPP_EXTDB = 50045;
inline constexpr std::int32_t KMSG_EZAPP_MANUAL_SET = 50046;
inline constexpr std::int32_t KMSG_SHELL_NETWORK = 50052;
inline constexpr std::int32_t KMSG_SHELL_PARAMS = 50054;
inline constexpr std::int32_t KMSG_TAG_ECATCH_SET = 50055;
inline constexpr std::int32_t KMSG_FETCH_BOX_LIBRARY = 50060;
inline constexpr std::int32_t KMSG_FETCH_BOX_RTVALUE = 50061;
inline constexpr std::int32_t KMSG_FETCH_BOX_CFG = 50062;
inline constexpr std::int32_t KMSG_BOX_PAUSE = 50063;
inline constexpr std::int32_t KMSG_TAG_WRITE = 50064;
inline constexpr std::int32_t KMSG_SHELL_COMMAND = 50079;
inline constexpr std::int32_t KMSG_SHELL_SCRIPT = 50080;

// Page codes of WM_BOX_DATA (wParam) to a device window.
inline constexpr std::int32_t BOXPAGE_UDB = 1;
inline constexpr std::int32_t BOXPAGE_IOCHANNEL = 2;
inline constexpr std::int32_t BOXPAGE_RTLOG = 3;
inline constexpr std::int32_t BOXPAGE_RXREP = 4;
inline constexpr std::int32_t BOXPAGE_APE = 5;
inline constexpr std::int32_t BOXPAGE_DB = 6;
inline constexpr std::int32_t BOXPAGE_SOE = 7;
inline constexpr std::int32_t BOXPAGE_ECATCH = 8;
inline constexpr std::int32_t BOXPAGE_ECATCH_CMD = 9;
inline constexpr std::int32_t BOXPAGE_STATE = 11;
inline constexpr std::int32_t BOXPAGE_PSET = 13;
inline constexpr std::int32_t BOXPAGE_TMJITTER = 14;
inline constexpr std::int32_t BOXPAGE_MM = 15;

class CKMsgReplyHandler {
public:
    // db: the gateways (null: App().m_pXDb); pages: the shell's pages and windows (null:
    // none open). Neither is owned.
    explicit CKMsgReplyHandler(CXDb* db = nullptr, IKMsgReplyPages* pages = nullptr);

    // Handles one received message. Returns 1 when it kept the message (msg is then
    // empty), 0 when the caller frees it.
    int Dispatch(std::unique_ptr<qvwire::TKMsg>& msg);

private:
    CXBox* FindBox(const qvwire::TKMsg& msg) const;
    IKMsgReplyPages& Pages() const;
    // Step 2 of a device reply: a negative result writes the kind's error line; true then.
    static bool ReportError(const qvwire::TKMsg& msg, const char* label);

    int DispatchDevice(std::unique_ptr<qvwire::TKMsg>& msg, CXBox& box);
    int DispatchRecords(const qvwire::TKMsg& msg, CXBox& box);
    int DispatchTagDb(const qvwire::TKMsg& msg, CXBox& box);
    int DispatchPages(const qvwire::TKMsg& msg, CXBox& box);
    int DispatchAdmin(std::unique_ptr<qvwire::TKMsg>& msg);

    CXDb* m_pDb;
    IKMsgReplyPages* m_pPages;
};

} // namespace qvconsole
