// CKMsgReplyHandler: the tag database replies, the replies handed to pages, and the
// administration replies.
#include "console/platform/KMsgReplyHandler.h"
#include "common/wire/JsonText.h"

#include "common/sys/MsgTarget.h"
#include "common/wire/BinArchive.h"
#include "console/model/ConsoleServices.h"
#include "console/model/UDb.h"
#include "console/model/XBox.h"
#include "console/model/XDb.h"
#include "console/platform/KMsgReplyDecode.h"
#include "console/platform/KMsgReplyPages.h"

#include <json/json.h>

#include <memory>

namespace qvconsole {

using qvwire::TKMsg;
using namespace kmsgreply;

namespace {

// Each call starts again at the first byte of the data, which lets one message be read twice: once
// on trial and once for real.
qvwire::CBinArchive PageLoader(const TKMsg& msg)
{
    return qvwire::CBinArchive(qvwire::CBinArchive::kLoad, msg.DataBytes(), msg.DataLength());
}

// "rsn" (a whole number), "rss" and "firsttag" (texts); false for anything else.
bool ParseECatchSet(const std::string& text, std::string& firstTag, std::int32_t& rsn, std::string& rss)
{
    // Up to the first zero byte, as the text is read in place.
    const std::size_t end = text.find('\0');
    // A text of 20 bytes with a zero byte at index 15 is parsed as its first 15 bytes. Without a
    // zero byte the whole string counts.
    const std::size_t len = end == std::string::npos ? text.size() : end;
    const auto parsed = qvwire::ParseJsonText(std::string_view(text.data(), len));
    if (!parsed || !parsed->isObject())
        return false;
    const Json::Value& root = *parsed;
    const Json::Value& n = root["rsn"];
    const Json::Value& s = root["rss"];
    const Json::Value& t = root["firsttag"];
    // A missing key yields a null value, which fails these tests like a wrong type does. Testing
    // all three before the first assignment leaves the outputs untouched on false, and isInt also
    // rejects numbers that asInt could not return.
    if (!n.isInt() || !s.isString() || !t.isString())
        return false;
    rsn = n.asInt();
    rss = s.asString();
    firstTag = t.asString();
    return true;
}

} // namespace

int CKMsgReplyHandler::DispatchTagDb(const TKMsg& msg, CXBox& box)
{
    const bool open = box.m_hBoxWnd != 0;
    const bool hasData = !msg.m_data.empty();
    // Created on first use, before the kind is known, so the cases below can rely on udb. A
    // database that has loaded no library yet is thus a normal state here.
    if (!box.m_pUDb)
        box.m_pUDb = std::make_unique<CUDb>(&box);
    CUDb& udb = *box.m_pUDb;
    // The sub-code posted with BOXPAGE_UDB says what changed: 1 library, 2 values, 3 group states,
    // 4 pause, 5 tag write, 6 the catch setting. 9 reports that the reply does not fit the loaded
    // library.
    switch (msg.Kind()) {
    case KMSG_TAG_ECATCH_SET: {
        std::string firstTag, rss;
        std::int32_t rsn = 0;
        // With the window closed the setting is dropped, as the page is its sole receiver.
        if (!hasData || !ParseECatchSet(msg.m_data, firstTag, rsn, rss) || !open)
            return 0;
        Pages().OnTagECatchSet(box, firstTag, rsn, rss);
        PostBoxData(box, BOXPAGE_UDB, 6);
        return 0;
    }
    case KMSG_FETCH_BOX_LIBRARY: {
        if (ReportError(msg, "[Fetch.BoxCfg]") || !hasData)
            return 0;
        {
            // A cut library would replace the loaded one with a part of it: try it first.
            auto trial = PageLoader(msg);
            // The probe is thrown away at the end of this block; udb is changed after the whole
            // reply has proved readable.
            CUDb probe;
            if (probe.Serialize(trial) != UDB_OK || trial.HasReadFailure())
                return 0;
        }
        // Done before Clear, while the old tags still exist, so that the report need not refer to
        // entries that are gone.
        if (open)
            Pages().ResetTagReport(box);
        udb.Clear();
        // A fresh archive is needed because the trial one has been read to its end.
        auto ar = PageLoader(msg);
        udb.Serialize(ar);
        // Taken after Serialize, so the pages get the version of the new library and not of the
        // one just cleared.
        Pages().SetLibraryVersion(box.m_strSN, udb.m_dwVersion);
        PostBoxData(box, BOXPAGE_UDB, 1);
        return 0;
    }
    case KMSG_FETCH_BOX_RTVALUE: {
        // Writes its own line instead of using ReportError, because a nonzero m_nParam adds the
        // note about a failed object lookup.
        if (msg.m_nResult < 0) {
            const std::string middle = msg.m_nParam != 0 ? " 对象定位错误! Result:" : " Result:";
            Services().WriteCommLog("远程调用", "[Fetch.BoxRTValue] SN:" + msg.m_strSN + middle + msg.m_strResult,
                                    true);
            return 0;
        }
        if (!hasData)
            return 0;
        auto ar = PageLoader(msg);
        std::uint32_t version = 0;
        ar.ReadUInt32(version);
        if (ar.HasReadFailure())
            return 0;
        // Values make sense just with the library they were produced from. If version 7 is loaded
        // and the reply says 8, no value is read and the page gets sub-code 9.
        if (version != udb.m_dwVersion) {
            PostBoxData(box, BOXPAGE_UDB, 9);
            Services().WriteCommLog("设备操作", "重新获取设备数据库!", true);
            return 0;
        }
        // Continues in the same archive, right behind the four version bytes.
        udb.ReadTagValues(ar, msg.WideTime());
        PostBoxData(box, BOXPAGE_UDB, 2);
        return 0;
    }
    case KMSG_FETCH_BOX_CFG: {
        if (ReportError(msg, "[Fetch.BoxCfg]") || !hasData || !open)
            return 0;
        auto ar = PageLoader(msg);
        if (udb.ReadGroupStates(ar) == UDB_OK) {
            // Kept to 16 bits: 65535 + 1 = 65536 becomes 0. Compare counts for a difference, not
            // for which is larger.
            udb.m_wRefreshCount = (udb.m_wRefreshCount + 1) & 0xFFFFu;
            PostBoxData(box, BOXPAGE_UDB, 3);
        } else {
            PostBoxData(box, BOXPAGE_UDB, 9);
        }
        return 0;
    }
    case KMSG_BOX_PAUSE:
        // Logged here because this line holds the numeric result as well as the text, while
        // ReportError writes the text alone.
        if (msg.m_nResult < 0) {
            Services().WriteCommLog("远程调用",
                                    "[Fetch.BoxCfg] SN:" + msg.m_strSN + " Result:" + std::to_string(msg.m_nResult) +
                                        " Err:" + msg.m_strResult,
                                    true);
            return 0;
        }
        if (open)
            PostBoxData(box, BOXPAGE_UDB, 4);
        return 0;
    case KMSG_TAG_WRITE: {
        if (!hasData)
            return 0;
        auto ar = PageLoader(msg);
        std::int32_t unused = 0;
        std::string text;
        // Read to step over the leading number; the text behind it is what the page needs.
        ar.ReadInt32(unused);
        ar.ReadStdString(text);
        if (ar.HasReadFailure() || !open)
            return 0;
        // A negative result is not filtered out before this point: the page receives the code and
        // its text and can show the failure.
        Pages().OnTagWriteReply(box, text, msg.m_nResult, msg.m_strResult);
        PostBoxData(box, BOXPAGE_UDB, 5);
        return 0;
    }
    default:
        return 0;
    }
}

int CKMsgReplyHandler::DispatchPages(const TKMsg& msg, CXBox& box)
{
    IKMsgReplyPages& pages = Pages();
    const std::int32_t kind = msg.Kind();
    switch (kind) {
    case KMSG_FETCH_VER_LIST:
        // The window is tested first, so an error is not logged when nobody has the sync window
        // open.
        if (!pages.HasProjectSyncWnd(box) || ReportError(msg, "[Fetch.VerList]"))
            return 0;
        pages.OnVerListReply(box, msg);
        return 0;
    case KMSG_FILE_NOTICE:
        if (pages.HasProjectSyncWnd(box))
            pages.OnFileSyncReply(box, msg);
        return 0;
    case KMSG_EZAPP_UPDATE_PARAMS:
        // Needs no data: the result travels in the message itself as lParam, with wParam 1 to tell
        // it from the list notice, which uses 0.
        if (const auto page = pages.EzAppPage(box))
            qvsys::PostMsg(page, WM_BOX_DATA, 1, msg.m_nResult);
        return 0;
    case KMSG_SHELL_NETWORK:
    case KMSG_SHELL_PARAMS:
    case KMSG_SHELL_COMMAND:
    case KMSG_SHELL_SCRIPT:
        if (box.m_hBoxWnd != 0)
            pages.OnShellDeviceReply(box, msg);
        return 0;
    default:
        break;
    }
    // The edge-app page's own replies.
    if (msg.m_data.empty() || pages.EzAppPage(box) == 0)
        return 0;
    switch (kind) {
    case KMSG_EZAPP_GET_CONFIG: pages.OnAppConfigReply(box, msg); break;
    case KMSG_EZAPP_SET_CONFIG: pages.OnAppConfigSetReply(box, msg); break;
    case KMSG_EZAPP_TABLES: pages.OnAppTablesReply(box, msg); break;
    case KMSG_EZAPP_TAG_VALUES: pages.OnAppTagValuesReply(box, msg); break;
    case KMSG_EZAPP_EVENTS: pages.OnAppEventsReply(box, msg); break;
    case KMSG_EZAPP_RESTART: pages.OnAppOperationReply(box, msg); break;
    case KMSG_EZAPP_EXTDB: pages.OnAppExtDbReply(box, msg); break;
    case KMSG_EZAPP_MANUAL_SET: pages.OnAppManualSetReply(box, msg); break;
    default: break;
    }
    return 0;
}

int CKMsgReplyHandler::DispatchAdmin(std::unique_ptr<TKMsg>& msg)
{
    IKMsgReplyPages& pages = Pages();
    // Valid just as long as msg owns the message. The state replies below move it away, so
    // whatever they need from m is read before that.
    const TKMsg& m = *msg;
    switch (m.Kind()) {
    case KMSG_SESSION_LIST: pages.OnSessionListReply(m); return 0;
    case KMSG_TESTBOX_LIST:
    case KMSG_TESTBOX_ACTIVATE: pages.OnTestBoxListReply(m); return 0;
    case KMSG_RELOAD_EVENT_CFG: pages.OnReloadReply(m); return 0;
    case KMSG_ONLINE_STATS: pages.OnStatisticsReply(m); return 0;
    case KMSG_AUTOUPG_REFRESH:
    case KMSG_AUTOUPG_SET_ALL: pages.OnAutoUpgradeSetReply(m); return 0;
    case KMSG_PATCH_REFRESH: pages.OnPatchRefreshReply(m); return 0;
    case KMSG_AUTOUPG_LIST: pages.OnAutoUpgradeListReply(m); return 0;
    case KMSG_BOX_INFO_LIST: pages.OnDeviceInfoReply(m); return 0;
    case KMSG_AUTOUPG_GET:
    case KMSG_AUTOUPG_SET: {
        // These two concern one gateway, which Dispatch has not looked up. For an unknown serial
        // number neither page call is made.
        CXBox* box = FindBox(m);
        if (!box)
            return 0;
        pages.OnAutoUpgradeReply(*box, m);
        // A set reply has two receivers: the gateway's own handling above and the same one that
        // serves the refresh and set-all replies.
        if (m.Kind() == KMSG_AUTOUPG_SET)
            pages.OnAutoUpgradeSetReply(m);
        return 0;
    }
    case qvwire::KMSG_OPLOG_QUERY: {
        const auto wnd = pages.UxRecordsWnd();
        std::deque<qvwire::TUxRecord> records;
        // The window is tested first, which saves decoding the records when nobody would show
        // them.
        if (wnd == 0 || m.m_data.empty() || !ReadUxRecords(m, records))
            return 0;
        // Handed over before the post, so the window finds the records when the notice arrives.
        pages.SetUxRecords(std::move(records));
        qvsys::PostMsg(wnd, WM_BOX_DATA, 0, 0);
        return 0;
    }
    case KMSG_BOX_STATE_CHANGE:
    case KMSG_BLACKLIST_LIST: {
        const bool list = m.Kind() == KMSG_BLACKLIST_LIST;
        // A blacklist reply goes to the black window as page 0. A state change with m_nParam 2
        // goes there too, but as page 1; with another value it goes to the other window as page 0.
        const bool black = list || m.m_nParam == 2;
        const auto wnd = pages.RSMgrWnd(black);
        if (wnd == 0)
            return 0;
        const qvsys::WPARAM page = (black && !list) ? 1 : 0;
        // Reached when the window exists, so a reply without one stays with the caller. From here
        // on the pages hold the message, and 1 reports that.
        pages.HoldStateReply(black, std::move(msg));
        qvsys::PostMsg(wnd, WM_BOX_DATA, page, 0);
        return 1;
    }
    default:
        return 0;
    }
}

} // namespace qvconsole
