// The request senders of the link window: each writes its body into the send archive and
// queues it as one frame.
#include "console/platform/RMClientWnd.h"

#include "common/text/StringFormat.h"
#include "common/wire/KMsgEnvelope.h"
#include "common/wire/UxRecord.h"
#include "console/model/VQAppState.h"

namespace qvconsole {

// The common last step of the senders here. Each resets the shared m_sendArchive, writes its body
// and comes here at once, because the next request overwrites the same buffer. An oversized body
// is reported even when there is no connection, as the overflow test comes first.
int CRMClientWnd::QueueArchive(std::uint16_t command, std::uint16_t subCode, std::uint32_t value)
{
    if (m_sendArchive.HasOverflow()) {
        // Sending the part that fitted would hand the peer a body it misreads.
        WriteLinkLog(0, qvtext::FormatStdString("-->Send: Cmd=%d refused: body over %d bytes",
                                                command, kRMSendArchiveSize));
        m_sendArchive.Reset();
        return kRMSendTooLarge;
    }
    if (!m_pCommThread)
        return kRMSendNotConnected;
    // The body and the header words travel separately; any non-zero answer from the thread is
    // reported as kRMSendTooLarge.
    const int rc = m_pCommThread->QueueFrame(m_sendArchive.Length(), m_sendArchive.Buffer(),
                                             command, subCode, value);
    return rc == 0 ? kRMSendOk : kRMSendTooLarge;
}

int CRMClientWnd::SendHeartbeat()
{
    // QueueArchive leaves a queued body in the archive, so even a request without a body must
    // reset it, or the previous request's bytes would go out under this command.
    m_sendArchive.Reset();
    return QueueArchive(RM_CMD_HEARTBEAT, 0, 0);
}

int CRMClientWnd::RequestBoxStatus()
{
    m_sendArchive.Reset();
    m_sendArchive.WriteInt32(0);
    m_sendArchive.WriteInt32(0);
    const int rc = QueueArchive(RM_CMD_BOX_STATUS, 0, 0);
    // Logged whatever the outcome, here and in the other requests that log; only rc tells the
    // caller whether the frame was queued.
    WriteLinkLog(0, "-->Send: Request Boxes Status...");
    return rc;
}

int CRMClientWnd::RequestBoxList()
{
    m_sendArchive.Reset();
    const int rc = QueueArchive(RM_CMD_BOX_LIST, 0, 0);
    WriteLinkLog(0, "-->Send: Request BoxList...");
    return rc;
}

int CRMClientWnd::RegisterAllRT()
{
    // The command alone is the request, so the body stays empty.
    m_sendArchive.Reset();
    const int rc = QueueArchive(RM_CMD_RT_REGISTER_ALL, 0, 0);
    WriteLinkLog(0, "-->Send: Regist AllBoxRTDatas...");
    return rc;
}

int CRMClientWnd::RequestBoxDesc(const std::string& sn)
{
    m_sendArchive.Reset();
    m_sendArchive.WriteString(sn);
    return QueueArchive(RM_CMD_BOX_DESC_GET, 0, 0);
}

int CRMClientWnd::SendBoxDescUpdate(const std::string& sn, std::int32_t a, std::int32_t b,
                                    const std::string& text)
{
    m_sendArchive.Reset();
    // A count of 1 followed by one record, the same layout SendBoxDescUpdates writes for a list; a
    // and b stand where that one puts version and code.
    m_sendArchive.WriteInt32(1);
    m_sendArchive.WriteString(sn);
    m_sendArchive.WriteInt32(a);
    m_sendArchive.WriteInt32(b);
    m_sendArchive.WriteString(text);
    return QueueArchive(RM_CMD_BOX_DESC_SET, 0, 0);
}

// Puts the whole list into one frame, so it is queued or refused as a unit: if the records
// together overflow the archive, none of them is sent. An empty list still sends a count of 0.
int CRMClientWnd::SendBoxDescUpdates(const std::vector<TBoxDescSet>& sets)
{
    m_sendArchive.Reset();
    m_sendArchive.WriteInt32(static_cast<std::int32_t>(sets.size()));
    for (const TBoxDescSet& s : sets) {
        m_sendArchive.WriteString(s.sn);
        m_sendArchive.WriteInt32(s.version);
        m_sendArchive.WriteInt32(s.code);
        m_sendArchive.WriteString(s.text);
    }
    return QueueArchive(RM_CMD_BOX_DESC_SET, 0, 0);
}

int CRMClientWnd::RegisterBoxRTData(const std::string& sn, std::int32_t reg)
{
    // While the window closes nothing is queued, yet the caller gets kRMSendOk, so that result
    // does not prove a frame went out.
    if (m_bClosing)
        return kRMSendOk;
    m_sendArchive.Reset();
    m_sendArchive.WriteInt32(reg);
    m_sendArchive.WriteString(sn);
    const int rc = QueueArchive(RM_CMD_RT_REGISTER_BOX, 0, 0);
    WriteLinkLog(0, qvtext::FormatStdString("-->Send: Regist OneBoxRTDatas...Cmd:%d SN:%s", reg,
                                            sn.c_str()));
    return rc;
}

int CRMClientWnd::FetchBoxRTData(const std::string& sn)
{
    m_sendArchive.Reset();
    m_sendArchive.WriteInt32(1);
    m_sendArchive.WriteString(sn);
    m_sendArchive.WriteInt32(0);
    m_sendArchive.WriteInt32(0);
    const int rc = QueueArchive(RM_CMD_BOX_RT_DATA, 0, 0);
    WriteLinkLog(0, qvtext::FormatStdString("-->Send: Fetch %s RTDatas...", sn.c_str()));
    return rc;
}

// Writes the box's SN, the entry count and then the entries, each with its six fields in fixed
// order. The caller's list is used up by the call.
int CRMClientWnd::SendValueWrites(const std::string& sn, std::list<qvwire::TQVValueWrite>& writes)
{
    m_sendArchive.Reset();
    m_sendArchive.WriteString(sn);
    m_sendArchive.WriteInt32(static_cast<std::int32_t>(writes.size()));
    for (const qvwire::TQVValueWrite& w : writes) {
        m_sendArchive.WriteCountedStr(w.pointName);
        m_sendArchive.WriteInt32(w.param2);
        m_sendArchive.WriteInt32(w.param3);
        m_sendArchive.WriteInt32(w.valueType);
        m_sendArchive.WriteCountedStr(w.value);
        m_sendArchive.WriteBlock(w.block);
    }
    // Emptied before the result is known: a caller that wants to repeat a refused write must keep
    // its own copy.
    writes.clear();
    return QueueArchive(RM_CMD_VALUE_WRITE, 0, 0);
}

int CRMClientWnd::SendPatchTask(const std::string& sn, std::int32_t a, std::int32_t b,
                                std::int32_t c, const std::string& commandText)
{
    // Tested before the shared archive is touched, so an offline call costs no body building.
    if (!IsConnected())
        return kRMSendNotConnected;
    m_sendArchive.Reset();
    m_sendArchive.WriteString(sn);
    m_sendArchive.WriteInt32(a);
    m_sendArchive.WriteInt32(b);
    m_sendArchive.WriteInt32(c);
    m_sendArchive.WriteString(commandText);
    return QueueArchive(RM_CMD_PATCH_TASK, 0, 0);
}

namespace {

// Builds the one body that upload and sync requests share; only the command tells them apart, so a
// change here alters both. It resets the archive itself, and its callers go straight on to
// QueueArchive.
void WriteBoxFileRequest(qvwire::CBinArchive& ar, const std::string& sn, std::int32_t a,
                         std::int32_t b)
{
    ar.Reset();
    ar.WriteString(sn);
    ar.WriteInt32(0);
    ar.WriteString("");
    ar.WriteString("db.xml");
    ar.WriteInt32(a);
    ar.WriteInt32(b);
}

} // namespace

int CRMClientWnd::RequestBoxFileUpload(const std::string& sn, std::int32_t a, std::int32_t b)
{
    if (!IsConnected())
        return kRMSendNotConnected;
    WriteBoxFileRequest(m_sendArchive, sn, a, b);
    return QueueArchive(RM_CMD_BOX_FILE_UPLOAD, 0, 0);
}

int CRMClientWnd::RequestBoxFileSync(const std::string& sn, std::int32_t a, std::int32_t b)
{
    if (!IsConnected())
        return kRMSendNotConnected;
    WriteBoxFileRequest(m_sendArchive, sn, a, b);
    return QueueArchive(RM_CMD_BOX_FILE_SYNC, 0, 0);
}

int CRMClientWnd::SendBoxRestart(const std::string& sn, std::int32_t operation, std::int32_t v1,
                                 std::int32_t v2, const std::string& text, std::int32_t v3,
                                 std::int32_t dataLength, const void* data)
{
    if (!IsConnected())
        return kRMSendNotConnected;
    m_sendArchive.Reset();
    m_sendArchive.WriteString(sn);
    m_sendArchive.WriteInt32(operation);
    m_sendArchive.WriteInt32(v1);
    m_sendArchive.WriteInt32(v2);
    m_sendArchive.WriteString(text);
    m_sendArchive.WriteInt32(v3);
    // The length word must equal the number of raw bytes after it. Null data with a dataLength of
    // 50 therefore gives n = 0 and no bytes, and a negative length is treated the same way.
    const std::int32_t n = data != nullptr && dataLength > 0 ? dataLength : 0;
    m_sendArchive.WriteInt32(n);
    m_sendArchive.WriteRaw(data, n);
    // Unlike the plain requests above, this one goes out with sub-code 1.
    return QueueArchive(RM_CMD_BOX_RESTART, 1, 0);
}

int CRMClientWnd::SendKMsg(const std::string& sn, std::int32_t first, std::int32_t extValue,
                           const std::string& extText, std::int32_t kind, std::int32_t param,
                           std::int32_t third, const std::string& text, const void* data,
                           std::int32_t dataLength)
{
    if (!IsConnected())
        return kRMSendNotConnected;
    m_sendArchive.Reset();
    // The first logon value decides which envelope form is written, so it must be in place before
    // messages are sent.
    const bool extended = App().m_anLogonValues[0] > 0;
    // The writer picks the sub-code to match the form it wrote. It has to go into the frame header
    // unchanged, since the envelope's form is told by the sub-code, as OnKMsgFrame does on
    // receipt.
    const std::uint16_t subCode = qvwire::KMsgEnvelope::WriteRequest(
        m_sendArchive, sn, first, extValue, extText, kind, param, third, text,
        data, data != nullptr ? dataLength : 0, extended);
    return QueueArchive(qvwire::RM_CMD_KMSG, subCode, 0);
}

// Unpacks a received envelope and dispatches its messages in order. The form comes from the
// frame's sub-code, where every non-zero value means extended, and kRMUnpackLimit is handed to the
// reader.
void CRMClientWnd::OnKMsgFrame(const CRMFrame& frame)
{
    const bool extended = frame.SubCode() != 0;
    qvwire::KMsgReadResult read = qvwire::KMsgEnvelope::Read(
        frame.Body().data(), frame.Body().size(), extended, kRMUnpackLimit);
    // The reader ends the envelope at a block that does not inflate to its stated length.
    for (auto& msg : read.messages)
        DispatchKMsg(msg); // a message left in msg is freed with the list
}

// Wraps one operation record as the data block of a KMSG_OPLOG_WRITE message and sends it through
// SendKMsg. It needs a completed logon, not just a connection, and takes the account from the
// application state.
int CRMClientWnd::SendOperationRecord(const std::string& content, const std::string& sn,
                                      int level, const std::string& title)
{
    if (!m_bLoggedOn)
        return -1;
    const CVQAppState& app = App();
    qvwire::TUxRecord record;
    record.m_strAccount = app.m_strUser;
    record.m_nModule = 1;
    record.m_nType = 0;
    record.m_nLevel = level;
    record.m_strSN = sn;
    record.m_strTitle = title;
    record.m_strContent = content;
    // A separate archive is needed because SendKMsg resets m_sendArchive and then copies this data
    // into it. The record thus has to fit twice: in these 65536 bytes, and with its envelope in
    // the send archive.
    qvwire::CBinArchive ar(64 * 1024);
    ar.WriteInt32(1);
    record.Store(ar);
    // A record that was cut off must not be sent, so the overflow is caught before the buffer is
    // handed on.
    if (ar.HasOverflow())
        return kRMSendTooLarge;
    // The message is addressed with m_strEnt; the sn argument travels only inside the record.
    return SendKMsg(app.m_strEnt, 0, 0, {}, qvwire::KMSG_OPLOG_WRITE, 0, 0, {}, ar.Buffer(),
                    ar.Length());
}

} // namespace qvconsole
