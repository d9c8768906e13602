/*
 * Routes each received message by its kind. Dispatch sends administration kinds to DispatchAdmin
 * without needing a gateway; for the others it finds the gateway by serial number and passes it to
 * DispatchDevice, which queues whole messages or hands on to the tag database, page or record
 * handlers. The record handlers store the decoded data in the gateway first and post the notice
 * afterwards, so the window finds the new data when it handles it. The return value tells who owns
 * the message: 1 means it was moved away, 0 that the caller still has it.
 */
#include "console/platform/KMsgReplyHandler.h"

#include "common/sys/MsgTarget.h"
#include "common/wire/BinArchive.h"
#include "common/wire/DeviceReplyRecords.h"
#include "console/model/ConsoleServices.h"
#include "console/model/VQAppState.h"
#include "console/model/XBox.h"
#include "console/model/XDb.h"
#include "console/platform/KMsgReplyDecode.h"
#include "console/platform/KMsgReplyPages.h"

#include <iterator>

namespace qvconsole {

using qvwire::ReplyStatus;
using qvwire::TKMsg;
using namespace kmsgreply;

namespace {

IKMsgReplyPages g_noPages;

// Replaces a list with a reply's records. A refused or cut reply changes nothing: the
// page keeps showing the last good list rather than an empty or half-read one.
template <class List, class T>
bool ReplaceWith(List& list, qvwire::TReplyList<T>& reply)
{
    // The status is tested before the list is touched. False also tells the caller to skip the
    // notice.
    if (reply.status != ReplyStatus::Ok)
        return false;
    // Moved element by element, so the target may be another container type than the reply's. The
    // reply's records are spent afterwards.
    list.assign(std::make_move_iterator(reply.records.begin()),
                std::make_move_iterator(reply.records.end()));
    return true;
}

} // namespace

CKMsgReplyHandler::CKMsgReplyHandler(CXDb* db, IKMsgReplyPages* pages) : m_pDb(db), m_pPages(pages) {}

IKMsgReplyPages& CKMsgReplyHandler::Pages() const
{
    return m_pPages ? *m_pPages : g_noPages;
}

CXBox* CKMsgReplyHandler::FindBox(const TKMsg& msg) const
{
    // Looked up for each message, so a handler built without a database follows whatever the
    // application holds at that moment. The result is null when there is no database or no such
    // gateway.
    CXDb* db = m_pDb ? m_pDb : App().m_pXDb.get();
    return db ? db->FindBox(msg.m_strSN) : nullptr;
}

bool CKMsgReplyHandler::ReportError(const TKMsg& msg, const char* label)
{
    // Zero and positive results are no error. True means the line is written and the caller should
    // drop the reply.
    if (msg.m_nResult >= 0)
        return false;
    // Joined, never formatted: SN and result text come from the peer.
    Services().WriteCommLog("远程调用", std::string(label) + " SN:" + msg.m_strSN + " Result:" + msg.m_strResult,
                            true);
    return true;
}

int CKMsgReplyHandler::Dispatch(std::unique_ptr<TKMsg>& msg)
{
    if (!msg)
        return 0;
    // These kinds go first because most concern no single gateway; behind the FindBox check below
    // they would be dropped for lack of one. The two that need a gateway look it up in
    // DispatchAdmin. A new administration kind must be added here as well as there.
    switch (msg->Kind()) {
    case KMSG_SESSION_LIST:
    case KMSG_TESTBOX_LIST:
    case KMSG_TESTBOX_ACTIVATE:
    case KMSG_RELOAD_EVENT_CFG:
    case qvwire::KMSG_OPLOG_QUERY:
    case KMSG_ONLINE_STATS:
    case KMSG_BOX_STATE_CHANGE:
    case KMSG_BLACKLIST_LIST:
    case KMSG_AUTOUPG_GET:
    case KMSG_AUTOUPG_SET:
    case KMSG_AUTOUPG_REFRESH:
    case KMSG_AUTOUPG_SET_ALL:
    case KMSG_PATCH_REFRESH:
    case KMSG_AUTOUPG_LIST:
    case KMSG_BOX_INFO_LIST:
        return DispatchAdmin(msg);
    default:
        break;
    }
    CXBox* box = FindBox(*msg);
    // A reply from a gateway that is not in the database is dropped without a log line.
    if (!box)
        return 0;
    return DispatchDevice(msg, *box);
}

// Kinds whose whole message is kept on the gateway for the page that reads it.
int CKMsgReplyHandler::DispatchDevice(std::unique_ptr<TKMsg>& msg, CXBox& box)
{
    // Read once up front: history and state replies are kept just while the window is open, since
    // its pages are what consumes them.
    const bool open = box.m_hBoxWnd != 0;
    switch (msg->Kind()) {
    case KMSG_HISTORY_QUERY:
        if (msg->m_data.empty() || !open)
            return 0;
        // After the move msg is null, so nothing below may read it. Returning 1 tells the caller
        // the same.
        box.m_lstHistReplies.push_back(std::move(msg));
        PostBoxData(box, BOXPAGE_DB, 0);
        return 1;
    case KMSG_FETCH_STATE:
        if (ReportError(*msg, "[Fetch.State]") || !open)
            return 0;
        box.m_lstStateReplies.push_back(std::move(msg));
        PostBoxData(box, BOXPAGE_STATE, 0);
        return 1;
    case KMSG_FETCH_IOIED_PARAMS:
        // The open test is absent here: the parameters are queued with the window closed too, and
        // PostBoxData then posts nothing.
        if (ReportError(*msg, "[Fetch.IoIEDList]"))
            return 0;
        box.m_lstPSetReplies.push_back(std::move(msg));
        PostBoxData(box, BOXPAGE_PSET, 1);
        return 1;
    case KMSG_FETCH_BOX_LIBRARY:
    case KMSG_FETCH_BOX_RTVALUE:
    case KMSG_FETCH_BOX_CFG:
    case KMSG_BOX_PAUSE:
    case KMSG_TAG_WRITE:
    case KMSG_TAG_ECATCH_SET:
        return DispatchTagDb(*msg, box);
    case KMSG_FETCH_VER_LIST:
    case KMSG_FILE_NOTICE:
    case KMSG_EZAPP_UPDATE_PARAMS:
    case KMSG_EZAPP_GET_CONFIG:
    case KMSG_EZAPP_SET_CONFIG:
    case KMSG_EZAPP_TABLES:
    case KMSG_EZAPP_TAG_VALUES:
    case KMSG_EZAPP_EVENTS:
    case KMSG_EZAPP_RESTART:
    case KMSG_EZAPP_EXTDB:
    case KMSG_EZAPP_MANUAL_SET:
    case KMSG_SHELL_NETWORK:
    case KMSG_SHELL_PARAMS:
    case KMSG_SHELL_COMMAND:
    case KMSG_SHELL_SCRIPT:
        return DispatchPages(*msg, box);
    default:
        // Kinds not named above end here, and DispatchRecords ignores those it does not know.
        return DispatchRecords(*msg, box);
    }
}

// Replies decoded into the gateway's record lists.
int CKMsgReplyHandler::DispatchRecords(const TKMsg& msg, CXBox& box)
{
    const bool hasData = !msg.m_data.empty();
    const auto* data = msg.DataBytes();
    const std::size_t len = msg.m_data.size();
    switch (msg.Kind()) {
    case KMSG_RXSTATUS: {
        if (!hasData)
            return 0;
        if (!box.m_pRxStatus)
            box.m_pRxStatus = std::make_unique<TBoxRxStatus>();
        qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, data, static_cast<int>(len));
        box.m_pRxStatus->Serialize(ar);
        PostBoxData(box, BOXPAGE_RXREP, 0);
        return 0;
    }
    case KMSG_APP_EVENTS: {
        if (!hasData)
            return 0;
        // Decoded into a local list and swapped in once complete, so a cut reply leaves the shown
        // events alone.
        std::deque<qvwire::TAppEvent> events;
        if (!ReadAppEvents(msg, events))
            return 0;
        box.m_lstAppEvents.swap(events);
        PostBoxData(box, BOXPAGE_APE, 0);
        return 0;
    }
    case qvwire::KMSG_FETCH_LOG: {
        if (ReportError(msg, "[Fetch.Log]"))
            return 0;
        // A reply without data is still a good answer: the page is told, though no line is added.
        if (hasData) {
            // Unlike the replies that replace a list, a Short one is used here. With five records
            // read, the last may be half filled, so four are added.
            auto reply = qvwire::ReadLogReply(data, len, msg.WideTime());
            if (reply.status == ReplyStatus::Refused)
                return 0;
            // The log is appended to, so a cut reply adds its whole lines only.
            if (reply.status == ReplyStatus::Short && !reply.records.empty())
                reply.records.pop_back();
            for (auto& rec : reply.records)
                box.m_lstLogs[0].push_back(std::make_unique<qvwire::CLogObject>(std::move(rec)));
        }
        PostBoxData(box, BOXPAGE_RTLOG, 0);
        return 0;
    }
    case qvwire::KMSG_FETCH_SWR_RECORD: {
        if (ReportError(msg, "[Fetch.SWRRecord]"))
            return 0;
        if (hasData) {
            auto reply = qvwire::ReadSwrReply(data, len);
            // Failing here returns before the notice, while an empty reply skips the block and
            // does notify, with the old samples kept.
            if (!ReplaceWith(box.m_lstSwrSamples, reply))
                return 0;
        }
        PostBoxData(box, BOXPAGE_RXREP, 1);
        return 0;
    }
    case KMSG_FETCH_CHANNEL_LIST:
        if (ReportError(msg, "[Fetch.ChannelList]"))
            return 0;
        // LoadChannelList tries the reply on a probe first, so a failure leaves the current
        // channels in place.
        if (hasData && !LoadChannelList(msg, box))
            return 0;
        PostBoxData(box, BOXPAGE_IOCHANNEL, 1);
        return 0;
    case KMSG_FETCH_CHANNEL_MSG: {
        // Messages belong to a channel, so the channel list must have been loaded before. Without
        // it the reply has nowhere to go.
        if (ReportError(msg, "[Fetch.ChannelMsg]") || !hasData || !box.m_pIoChannels)
            return 0;
        CXBoxIoChannel* channel = box.m_pIoChannels->FindChannel(msg.m_nParam2, msg.m_strText);
        if (!channel)
            return 0;
        qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, data, static_cast<int>(len));
        channel->ReadMessages(ar, msg.WideTime());
        // Queued before the notice goes out, so the page can tell which channel has new messages.
        box.m_pIoChannels->m_lstPending.push_back(channel);
        PostBoxData(box, BOXPAGE_IOCHANNEL, 2);
        return 0;
    }
    case qvwire::KMSG_FETCH_SOE: {
        if (ReportError(msg, "[Fetch.SOE]") || !hasData)
            return 0;
        auto reply = qvwire::ReadSoeReply(data, len, msg.WideTime());
        if (!ReplaceWith(box.m_lstSoe, reply))
            return 0;
        PostBoxData(box, BOXPAGE_SOE, 0);
        return 0;
    }
    case qvwire::KMSG_FETCH_ECATCH_RECORD: {
        if (ReportError(msg, "[Fetch.ECatchRecord]") || !hasData)
            return 0;
        auto reply = qvwire::ReadECatchReply(data, len);
        // Tested before ClearECatch, since the old records are gone after that call. ReplaceWith
        // does not fit because this list holds separately allocated objects.
        if (reply.status != ReplyStatus::Ok)
            return 0;
        box.ClearECatch();
        for (auto& rec : reply.records)
            box.m_lstECatch.push_back(std::make_unique<qvwire::CCorvletECatch>(std::move(rec)));
        PostBoxData(box, BOXPAGE_ECATCH, 0);
        return 0;
    }
    // Carries nothing to store; success is passed on as a bare notice.
    case KMSG_ECATCH_CMD:
        if (!ReportError(msg, "[Fetch.ECatchCmd]"))
            PostBoxData(box, BOXPAGE_ECATCH_CMD, 0);
        return 0;
    case KMSG_FETCH_IOIED_LIST:
        if (ReportError(msg, "[Fetch.IoIEDList]"))
            return 0;
        if (hasData) {
            qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, data, static_cast<int>(len));
            // The first string is read just to reach the second. The list is taken over after both
            // reads succeeded.
            std::string skipped, list;
            ar.ReadStdString(skipped);
            ar.ReadStdString(list);
            if (ar.HasReadFailure())
                return 0;
            box.m_strPSetList = std::move(list);
        }
        PostBoxData(box, BOXPAGE_PSET, 0);
        return 0;
    case qvwire::KMSG_FETCH_TIMER_JITTER: {
        if (ReportError(msg, "[Fetch.TimerJitter]") || !hasData)
            return 0;
        auto reply = qvwire::ReadJitterReply(data, len, msg.WideTime());
        if (!ReplaceWith(box.m_lstJitter, reply))
            return 0;
        PostBoxData(box, BOXPAGE_TMJITTER, 0);
        return 0;
    }
    case qvwire::KMSG_FETCH_MAINT_RECORD: {
        if (ReportError(msg, "[Fetch.TimerJitter]") || !hasData)
            return 0;
        auto reply = qvwire::ReadMaintReply(data, len, msg.WideTime());
        if (reply.status == ReplyStatus::Short)
            return 0;
        // A refusal from the gateway still tells the page, with the list emptied.
        box.ClearMaintRecords();
        // For a refused reply this does nothing and the list stays empty as cleared above, so its
        // result is not needed.
        ReplaceWith(box.m_lstMaint, reply);
        PostBoxData(box, BOXPAGE_MM, 0);
        return 0;
    }
    case qvwire::KMSG_FETCH_DX_INFO:
    case qvwire::KMSG_FETCH_DX_DIAG: {
        if (!hasData)
            return 0;
        // Both kinds share the checks and differ in reader, target list and the code posted: 1 for
        // diagnostics, 0 for information.
        const bool diag = msg.Kind() == qvwire::KMSG_FETCH_DX_DIAG;
        if (diag) {
            auto reply = qvwire::ReadDxDiagReply(data, len);
            if (!ReplaceWith(box.m_lstDxDiag, reply))
                return 0;
        } else {
            auto reply = qvwire::ReadDxInfoReply(data, len);
            if (!ReplaceWith(box.m_lstDxInfo, reply))
                return 0;
        }
        // The list is already updated here whatever m_nParam says; the value decides whether the
        // page is told. The notice goes straight to that page, not through the device window.
        if (msg.m_nParam == 1 && box.m_hBoxWnd != 0) {
            if (const auto page = Pages().FieldForwardingPage(box))
                qvsys::PostMsg(page, WM_BOX_DATA, diag ? 1 : 0, 0);
        }
        return 0;
    }
    case qvwire::KMSG_EZAPP_LIST: {
        if (!hasData)
            return 0;
        auto reply = qvwire::ReadEzAppListReply(data, len);
        if (!ReplaceWith(box.m_lstEzApps, reply))
            return 0;
        // The applications are stored even when their page is not open, so it can show them later.
        if (const auto page = Pages().EzAppPage(box))
            qvsys::PostMsg(page, WM_BOX_DATA, 0, 0);
        return 0;
    }
    default:
        return 0;
    }
}

} // namespace qvconsole
