// The platform session's frame handlers: logon replies, gateway lists, status, value
// pushes and port replies.
#include "porthub/core/links/RMClientWnd.h"

#include "porthub/core/links/PlatformSessionLogon.h"
#include "porthub/core/links/PortOpBody.h"
#include "porthub/core/links/PortOpData.h"
#include "porthub/core/links/PortOpReply.h"
#include "porthub/core/links/PortOpRouter.h"
#include "porthub/core/links/RMClientSocket.h"
#include "porthub/core/model/PortHubState.h"

#include "common/sys/Clock.h"
#include "common/text/StringFormat.h"
#include "common/wire/BoxEventMsg.h"
#include "common/wire/TagValue.h"

#include <zlib.h>

#include <climits>
#include <string_view>

namespace qvporthub {

namespace {

std::string_view KeyText(const std::vector<std::uint8_t>& key)
{
    return std::string_view(reinterpret_cast<const char*>(key.data()), key.size());
}

} // namespace

void CRMClientWnd::OnFrameReady()
{
    if (!m_pSocket)
        return;
    qvwire::CRPFrameAssembler& assembler = m_pSocket->Assembler();
    while (m_pSocket) {
        qvwire::IQVRPFrame* raw = assembler.TakeFrame();
        if (raw == nullptr)
            break;
        std::unique_ptr<qvwire::CRPFrame> frame(static_cast<qvwire::CRPFrame*>(raw));
        Dispatch(frame->Header(), frame->Body().data(), frame->Body().size());
    }
}

void CRMClientWnd::Dispatch(const qvwire::RPFrameHeader& header, const std::uint8_t* p,
                            std::size_t n)
{
    m_tmLastReceive = qvsys::Time64();
    if (m_nPlatGen == 0) {
        switch (header.command) {
        case RM_CMD_LOGON:
            OnLogonReply(header, p, n);
            CheckListVersion(header.value);
            break;
        case RM_CMD_BOX_STATUS:
            OnBoxStatus(header, p, n);
            break;
        case RM_CMD_BOX_LIST:
            OnBoxList(header, p, n);
            break;
        case RM_CMD_RT_VALUES:
            CheckListVersion(header.value);
            OnValuePush(p, n);
            break;
        case RM_CMD_PORT:
            OnPortReply(p, n);
            break;
        default:
            break;
        }
        return;
    }
    switch (header.command) {
    case RM_CMD_LOGON_V2:
        if (n > 0) {
            OnLogonReply(header, p, n);
            m_bNeedList = true;
            m_tmLastHeartbeat = 0;
        }
        break;
    case RM_CMD_BOX_LIST_V2:
        if (header.subCode == 0 && n > 0)
            OnBoxList(header, p, n);
        break;
    case RM_CMD_PORT:
        OnPortReply(p, n);
        break;
    default:
        break;
    }
}

void CRMClientWnd::CheckListVersion(std::uint32_t platformVersion)
{
    const CXDb* db = PortHubApp().m_pXDb.get();
    if (db && static_cast<std::uint32_t>(db->m_nVersion) != platformVersion)
        m_bNeedList = true;
}

void CRMClientWnd::OnLogonReply(const qvwire::RPFrameHeader&, const std::uint8_t* p, std::size_t n)
{
    if (n > INT_MAX)
        return;
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, p, static_cast<int>(n));
    std::int32_t result = 0, level = 0, unused = 0;
    std::string reason, xml, unusedText;
    ar.ReadInt32(result);
    ar.ReadString(reason);
    if (m_nPlatGen == 0) {
        ar.ReadInt32(level);
        ar.ReadString(xml);
    } else {
        ar.ReadInt32(unused);
        ar.ReadString(unusedText);
        ar.ReadString(xml);
    }
    // A reply cut before its result is no answer at all: wait for the next one.
    if (ar.HasReadFailure() && ar.Position() < 4)
        return;

    if (result != 0) {
        const std::string text =
            qvtext::FormatStdString("登录失败! 原因:%s[%d]", reason.c_str(), result);
        ReportToObservers(result, text, LogonOutcome::Refused);
        WriteLog(0, 0, text);
        return;
    }
    m_bLoggedOn = true;
    CPortHubState& app = PortHubApp();
    if (m_nPlatGen == 0) {
        app.m_nKMsgHeaderLevel = level;
        PlatformSessionLogon::ReadProgServers(xml, app.m_progServers);
        ReportToObservers(0, "登录成功!", LogonOutcome::Accepted);
        WriteLog(0, 0, "登录成功!");
    } else {
        ReportToObservers(0, "登录成功!", LogonOutcome::Accepted);
        PlatformSessionLogon::ReadProgServers(xml, app.m_progServers);
        WriteLog(0, 0, qvtext::FormatStdString("登录成功! 用户:%s", m_strUser.c_str()));
    }
}

bool CRMClientWnd::Unpack(const qvwire::RPFrameHeader& header, const std::uint8_t* p,
                          std::size_t n, std::vector<std::uint8_t>& out)
{
    out.clear();
    if (header.PackedMark() == 0) {
        out.assign(p, p + n);
        return true;
    }
    if (n < 4)
        return false;
    const std::uint32_t rawLength = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                                    std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    // The stated length is the peer's word: never inflate past what one frame may carry.
    if (rawLength > PortDataBody::kMaxRawLength)
        return false;
    std::string inflated;
    if (PortDataBody::Inflate(p + 4, n - 4, rawLength + 64, inflated) != Z_OK)
        return false;
    out.assign(inflated.begin(), inflated.end());
    return true;
}

void CRMClientWnd::OnBoxList(const qvwire::RPFrameHeader& header, const std::uint8_t* p,
                             std::size_t n)
{
    std::vector<std::uint8_t> body;
    if (!Unpack(header, p, n, body) || body.size() > INT_MAX)
        return;
    CXDb* db = PortHubApp().m_pXDb.get();
    if (db == nullptr)
        return;
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, body.data(), static_cast<int>(body.size()));
    const int rc = m_nPlatGen == 0 ? db->MergeBoxList(ar) : db->MergeBoxListV2(ar);
    // A cut list is asked for again at the next list time; a whole one ends the asking.
    if (rc == 0)
        m_bNeedList = false;
    m_tmLastList = 0;
}

void CRMClientWnd::OnBoxStatus(const qvwire::RPFrameHeader& header, const std::uint8_t* p,
                               std::size_t n)
{
    std::vector<std::uint8_t> body;
    if (!Unpack(header, p, n, body) || body.size() > INT_MAX)
        return;
    CXDb* db = PortHubApp().m_pXDb.get();
    if (db == nullptr)
        return;
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, body.data(), static_cast<int>(body.size()));
    std::int32_t result = -1, count = 0;
    ar.ReadInt32(result);
    if (ar.HasReadFailure() || result != 0)
        return;
    ar.ReadInt32(count);
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t uid = 0, v = 0, state = 0;
        ar.ReadInt32(uid);
        ar.ReadInt32(v);
        ar.ReadInt32(state);
        ar.ReadInt32(v);
        ar.ReadInt32(v);
        ar.ReadInt32(v);
        // Stop at the first entry the body does not hold whole.
        if (ar.HasReadFailure())
            break;
        if (CXBox* box = db->FindBoxByUid(uid))
            box->m_nState = state;
    }
}

void CRMClientWnd::OnValuePush(const std::uint8_t* p, std::size_t n)
{
    if (n > INT_MAX)
        return;
    CXDb* db = PortHubApp().m_pXDb.get();
    qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, p, static_cast<int>(n));
    std::int32_t count = 0;
    ar.ReadInt32(count);
    for (std::int32_t i = 0; i < count && !ar.HasReadFailure(); ++i) {
        qvwire::TTagValue value;
        value.Serialize(ar);
        if (ar.HasReadFailure())
            break;
        const qvwire::TBoxEventMsg* event = value.EventMsg();
        if (value.GetKind() == qvwire::TTagValue::kEventMsg && event &&
            event->code == qvwire::TBoxEventMsg::kCodeStateChange && db) {
            if (CXBox* box = db->FindBox(std::string(event->boxSn.Bytes())))
                box->m_nState = event->state;
            WriteLog(0, 0, "设备状态变化帧.");
        }
    }
}

void CRMClientWnd::OnPortReply(const std::uint8_t* p, std::size_t n)
{
    CPortHubState& app = PortHubApp();
    TPortReply reply;
    const PortReplyStatus status = PortReplyBody::Read(p, n, KeyText(app.m_scrambleKey),
                                                       PortReplyBody::kPlatformSlack, reply);
    if (status != PortReplyStatus::Ok)
        return;
    PortOpRouter::Route(app.m_pModuleMgr.get(), PortOpRouter::Link::Platform, reply);
}

} // namespace qvporthub
