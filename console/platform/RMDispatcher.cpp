/*
 * Routes each received frame by its command code to a handler that updates the application state
 * or the box database, posts window notices and writes log lines. Handlers read their fields
 * through one shared archive that Attach points at the current body, after ReplyBody has unpacked
 * it where the reply may be packed. The version carried in many frames drives a cycle: a
 * difference sets a mark on the link, a merged box list clears it and arms a new registration for
 * real-time data, and the reply to that registration ends the cycle. A successful logon prepares
 * the working folder before the stored box list is loaded.
 */
#include "console/platform/RMDispatcher.h"

#include <cstring>

#include "common/sys/MsgTarget.h"
#include "common/sys/PlainName.h"
#include "common/text/StringFormat.h"
#include "common/wire/KMsg.h"
#include "console/model/ConsoleHelpers.h"
#include "console/model/ConsoleServices.h"
#include "console/model/ReplyBody.h"
#include "console/model/VQAppState.h"
#include "console/model/XDb.h"
#include "console/platform/RMDispatcherLink.h"
#include "console/platform/RMDispatcherLogon.h"
#include "console/platform/RMDispatcherSeams.h"
#include "console/platform/RMFrame.h"
#include "console/platform/RMRequests.h"
#include "console/platform/ZTDbClient.h"

namespace qvconsole {

namespace {

// Used when no seams are set, so handlers can call through Seams() without a null test.
IRMDispatcherSeams g_noSeams;

// The view borrows the frame's bytes without copying them, so it must not outlive the frame.
std::string_view Payload(const CRMFrame& frame)
{
    const auto& body = frame.Body();
    return {reinterpret_cast<const char*>(body.data()), body.size()};
}

// The output pane's first tab, as the link writes its progress there.
void OutputLine(const std::string& line)
{
    Services().WriteOutputLine(0, "Auto", line);
}

} // namespace

CRMDispatcher::CRMDispatcher(IRMDispatcherLink& link) : m_link(link) {}

// The pointer is kept, not owned: it must stay valid until it is replaced or set to null.
void CRMDispatcher::SetSeams(IRMDispatcherSeams* seams)
{
    m_pSeams = seams;
}

IRMDispatcherSeams& CRMDispatcher::Seams() const
{
    return m_pSeams ? *m_pSeams : g_noSeams;
}

// There is one archive for all handlers, so attaching a second body ends the reading of the first.
// A handler has to finish with one body before it attaches another.
qvwire::CBinArchive& CRMDispatcher::Attach(std::string_view body)
{
    m_ar.Attach(body.data(), static_cast<int>(body.size()), qvwire::CBinArchive::kLoad);
    return m_ar;
}

std::optional<std::string> CRMDispatcher::ReplyBody(const CRMFrame& frame)
{
    const int mark = static_cast<int>(frame.Header().PackedMark());
    const std::string_view payload = Payload(frame);
    // Mark 0 means a plain body, which is returned as a copy, even when it is empty.
    if (mark == 0)
        return std::string(payload);
    // A packed body starts with its unpacked length in four bytes; with three bytes or fewer there
    // is no length to read.
    if (payload.size() < 4)
        return std::nullopt;
    std::uint32_t claimed = 0;
    std::memcpy(&claimed, payload.data(), 4);
    // The peer's length decides the buffer: never beyond what one frame of the link may
    // carry, and a stream that yields another length is damaged.
    if (claimed > kRMUnpackLimit)
        return std::nullopt;
    // The whole payload goes in, length prefix included. If the prefix claims 100 bytes and 96
    // come out, the reply is dropped rather than read as a cut body.
    auto body = UnpackReplyBody(mark, payload);
    if (!body || body->size() != claimed)
        return std::nullopt;
    return body;
}

// The header value is the platform's database version for the commands that compare it below. A
// command without a case is ignored.
void CRMDispatcher::DispatchFrame(const CRMFrame& frame)
{
    const std::uint32_t rver = frame.Value();
    switch (frame.Command()) {
    case RM_CMD_HEARTBEAT:
        CheckDbVersion(rver, "Heart");
        break;
    case RM_CMD_RESULT:
    case RM_CMD_VALUE_WRITE:
        OnResult(frame);
        break;
    case RM_CMD_LOGON:
        // The reply goes first because a successful logon loads the box list, and the version
        // check should see the database as it is after that load.
        OnLogonReply(frame);
        CheckDbVersion(rver, "Notify");
        // False leaves the time of the last request alone, so the registration keeps its normal
        // pace instead of going out at the next tick.
        m_link.ArmRegisterAll(false);
        m_link.QueueReply(RM_CMD_HEARTBEAT, 0, 0, nullptr, 0);
        break;
    case RM_CMD_BOX_STATUS:
        OnBoxStatusReply(frame);
        CheckDbVersion(rver, "BoxStatus");
        break;
    case RM_CMD_BOX_LIST:
        if (frame.SubCode() != 0)
            break;
        OnBoxListReply(frame);
        // Checked after the merge: OnBoxListReply has just cleared the differ mark, and this sets
        // it again if the merged database still has another version than the frame.
        CheckDbVersion(rver, "BoxList");
        break;
    case RM_CMD_BOX_DESC_GET:
        OnBoxDescReply(frame);
        break;
    case RM_CMD_BOX_DESC_SET:
        OnBoxDescSetReply(frame);
        break;
    case RM_CMD_RT_REGISTER_ALL:
        if (frame.SubCode() != 0)
            break;
        // The body is not read, but a packed one must still inflate.
        if (ReplyBody(frame))
            OnRegisterAllReply();
        CheckDbVersion(rver, "BoxRegist");
        break;
    case RM_CMD_RT_REGISTER_BOX:
        if (frame.SubCode() == 0)
            OnRegisterBoxReply(frame);
        break;
    case RM_CMD_RT_VALUES:
        CheckDbVersion(rver, "RTValues");
        OnRTValues(Payload(frame));
        break;
    case RM_CMD_BOX_RT_DATA:
        CheckDbVersion(rver, "BoxRTData");
        OnBoxRTData(frame);
        break;
    case RM_CMD_RT_VALUES_ZIP:
        CheckZipDbVersion(rver);
        if (const auto body = ReplyBody(frame))
            OnRTValues(*body);
        break;
    case RM_CMD_PATCH_TASK:
        Seams().OnPatchPlatformReply(frame);
        break;
    case RM_CMD_PATCH_REPLY:
        Seams().OnPatchGatewayReply(frame);
        break;
    case RM_CMD_BOX_FILE_UPLOAD:
        OnBoxFileReply(frame, "平台响应:确认接收设备文件上载指令 File=%s");
        break;
    case RM_CMD_BOX_FILE_SYNC:
        OnBoxFileReply(frame, "平台响应:确认接收设备文件同步指令 File=%s");
        break;
    case RM_CMD_FILE_PIECE:
        if (!frame.Body().empty())
            m_link.HandleFilePiece(frame);
        break;
    case RM_CMD_FILE_PIECE_ACK:
        if (!frame.Body().empty())
            m_link.HandleFilePieceAck(frame);
        break;
    case qvwire::RM_CMD_KMSG:
        CheckDbVersion(rver, "KMsg");
        m_link.ReadKMsgFrame(frame);
        break;
    default:
        break;
    }
}

// Equal versions return without clearing the mark; only a merged box list clears it. With local 7,
// remote 9 sets the mark and logs, while remote 0 is logged only.
void CRMDispatcher::CheckDbVersion(std::uint32_t remote, const char* what)
{
    // Without a database the local version counts as 0, so a nonzero remote version asks for a
    // list.
    const std::int32_t local = App().m_pXDb ? App().m_pXDb->m_nVer : 0;
    const auto rver = static_cast<std::int32_t>(remote);
    if (local == rver)
        return;
    if (rver != 0)
        m_link.SetVersionsDiffer(1);
    m_link.LinkLog(qvtext::FormatStdStringAny("-->Recv: %s LDbVer=%d RDbVer=%d", what, local, rver));
}

void CRMDispatcher::CheckZipDbVersion(std::uint32_t remote)
{
    // Values arrive many times a second: the line is written once per new remote version.
    const std::int32_t local = App().m_pXDb ? App().m_pXDb->m_nVer : 0;
    const auto rver = static_cast<std::int32_t>(remote);
    if (local == rver)
        return;
    // Set before the repeat test below, so every differing frame renews the mark even when its log
    // line is suppressed.
    if (rver != 0)
        m_link.SetVersionsDiffer(1);
    // The member starts without a value, so the first difference is logged even for remote 0. With
    // local 7, the remote versions 9, 9, 8, 9 give three lines: for 9, for 8 and for 9 again.
    if (m_lastZipDbVer == remote)
        return;
    m_lastZipDbVer = remote;
    m_link.LinkLog(qvtext::FormatStdStringAny("-->Recv: RTValuesZip LDbVer=%d RDbVer=%d", local, rver));
}

void CRMDispatcher::OnResult(const CRMFrame& frame)
{
    auto& ar = Attach(Payload(frame));
    std::int32_t error = 0;
    std::string text;
    ar.ReadInt32(error);
    ar.ReadString(text);
    Services().WriteCommLog("远程操作", qvtext::FormatStdStringAny("%s Err=%d", text.c_str(), error), true);
}

void CRMDispatcher::OnLogonReply(const CRMFrame& frame)
{
    // Too short to hold even the error code: no outcome can be read, so none is assumed.
    if (frame.Body().size() < 4)
        return;
    TRMLogonReply reply;
    reply.Read(Attach(Payload(frame)), frame.SubCode());
    CVQAppState& app = App();
    reply.StoreValues(app, frame.SubCode());
    // The firmware text is there only from sub-code 2 on; an older form of the reply leaves the
    // known version untouched.
    if (reply.firmware && app.m_pXDb)
        app.m_pXDb->SetPlatformFw(*reply.firmware);

    IRMDispatcherSeams& seams = Seams();
    if (reply.error != 0) {
        const std::string text = qvtext::FormatStdStringAny("登录失败! 原因:%s[%d]",
                                                            reply.reason.c_str(), reply.error);
        // With the dialog open the automatic attempts stop, so the user can read the reason and
        // correct the entries. Without it the timer keeps running and only the log tells of the
        // failure.
        if (seams.IsLogonDialogOpen()) {
            m_link.StopLogonTimer();
            seams.OnLogonResult(reply.error, text);
        }
        m_link.LinkLog(text);
        return;
    }

    m_link.OnLogonSucceeded();
    const std::string text = "登录成功!";
    if (seams.IsLogonDialogOpen())
        seams.OnLogonResult(0, text);
    SetWorkDir();

    // A configuration that does not parse does not undo the logon: the former flags and history
    // server simply stay in use.
    if (const auto cfg = TRMLogonConfig::Parse(reply.configXml)) {
        cfg->Store(app);
        if (cfg->hasTdb && m_pHistory)
            m_pHistory->SetServer(cfg->tdbHost, cfg->tdbPort, cfg->tdbName);
    }
    if (app.m_pXDb)
        app.m_pXDb->LoadBoxList();
    // Posted rather than called, so the pane refreshes after this frame has been handled.
    if (app.m_hNaviWnd)
        qvsys::PostMsg(app.m_hNaviWnd, WM_BOX_DATA, 0, 0);
    m_link.LinkLog(text);
}

void CRMDispatcher::SetWorkDir()
{
    CVQAppState& app = App();
    const TRMLogonIdentity who = m_link.LogonIdentity();
    // Host, group and account each name one folder below the data root; a name that would
    // lead elsewhere gives no working folder (nothing of this logon is cached on disk).
    std::optional<std::filesystem::path> dir = app.m_strDataRoot;
    // The path grows one folder per name: root, then host, group and account, as in root/h/g/a.
    // The first refused name empties dir, and the names after it are skipped.
    for (const std::string* part : {&who.host, &who.application, &who.account})
        if (dir)
            dir = qvsys::JoinPlainGbkName(*dir, *part);
    if (!dir || app.m_strDataRoot.empty()) {
        // Cleared, not left as it was, so that this logon cannot go on using the folder of the one
        // before.
        app.m_strWorkDir.clear();
        return;
    }
    app.m_strWorkDir = *dir;
    CreateDirPath(app.m_strWorkDir);
}

void CRMDispatcher::OnBoxStatusReply(const CRMFrame& frame)
{
    const auto body = ReplyBody(frame);
    if (!body)
        return;
    auto& ar = Attach(*body);
    std::int32_t result = 0;
    std::int32_t count = 0;
    ar.ReadInt32(result);
    if (result != 0)
        return;
    ar.ReadInt32(count);
    CXDb* db = App().m_pXDb.get();
    // The count comes from the peer and is bounded by the read test below, not by a limit. A count
    // of 1000 over a body holding two records updates two boxes and stops at the third; a negative
    // count does nothing.
    for (std::int32_t i = 0; i < count; ++i) {
        // One record is six int32: word 0 is the uid, word 2 the state and word 5 the address. The
        // others are read only to reach the next record.
        std::int32_t f[6] = {0, 0, 0, 0, 0, 0};
        for (auto& v : f)
            ar.ReadInt32(v);
        // Tested before the words are used, so a half-read record never reaches a box.
        if (ar.HasReadFailure())
            break;
        CXBox* box = db ? db->FindBoxByUid(f[0]) : nullptr;
        // An unknown uid is skipped after its six words were consumed, which keeps the following
        // records aligned.
        if (!box)
            continue;
        box->m_dwState = static_cast<std::uint32_t>(f[2]);
        box->m_dwAddress = static_cast<std::uint32_t>(f[5]);
        if (App().m_hNaviWnd)
            qvsys::PostMsg(App().m_hNaviWnd, WM_BOX_WINDOW, 0,
                           static_cast<qvsys::LPARAM>(box->BoxId()));
    }
    m_link.LinkLog("-->Resp: Boxes Status Request OK!");
}

void CRMDispatcher::OnBoxListReply(const CRMFrame& frame)
{
    const auto body = ReplyBody(frame);
    CXDb* db = App().m_pXDb.get();
    // Leaves before the wait cursor is shown, so each show below is paired with its hide.
    if (!body || !db)
        return;
    OutputLine("开始更新设备清单...");
    Seams().ShowWaitCursor(true);
    std::vector<std::string> stale;
    const int merged = db->MergeBoxList(Attach(*body), stale);
    Seams().ShowWaitCursor(false);
    if (merged != 0) {
        // A cut or damaged list changed nothing; the versions still differ, so the window
        // asks again at its pace.
        m_link.LinkLog("-->Resp: BoxList Request Failed!");
        return;
    }
    db->SaveBoxList();
    // Replaced only after a successful merge; a failed one keeps the earlier list of stale
    // descriptions.
    m_staleDesc = std::move(stale);
    OutputLine("更新设备清单...数据同步完成!");
    m_link.SetVersionsDiffer(0);
    // True clears the time of the last request, so registration for the new set of boxes goes out
    // at the next tick.
    m_link.ArmRegisterAll(true);
    m_link.LinkLog("-->Resp: BoxList Request OK!");
}

void CRMDispatcher::OnRegisterAllReply()
{
    OutputLine("注册设备实时数据完成!");
    m_link.OnRegisteredAll();
    // The first parameter is 1 here and 0 after a logon, which lets the pane tell the two notices
    // apart.
    if (App().m_hNaviWnd)
        qvsys::PostMsg(App().m_hNaviWnd, WM_BOX_DATA, 1, 0);
    m_link.LinkLog("-->Resp: BoxRTDatas Regist OK!");
}

void CRMDispatcher::OnRegisterBoxReply(const CRMFrame& frame)
{
    const auto body = ReplyBody(frame);
    if (!body)
        return;
    auto& ar = Attach(*body);
    std::int32_t echo = 0;
    std::int32_t result = 0;
    std::string sn;
    std::string info;
    ar.ReadInt32(echo);
    ar.ReadString(sn);
    ar.ReadInt32(result);
    ar.ReadString(info);
    const std::string line = qvtext::FormatStdStringAny("设备:%s注册. Cmd:%d Result:%d Inf:%s",
                                                        sn.c_str(), echo, result, info.c_str());
    // Only result 1 counts as success. Other results also appear in the output pane, while the
    // link log gets the line either way.
    if (result != 1)
        OutputLine(line);
    m_link.LinkLog(line);
}

// Shared by the upload and sync replies, which differ only in format. The format must hold exactly
// one %s, filled with the file name.
void CRMDispatcher::OnBoxFileReply(const CRMFrame& frame, const char* format)
{
    if (frame.Body().empty())
        return;
    auto& ar = Attach(Payload(frame));
    std::string sn, text, file;
    std::int32_t param = 0;
    ar.ReadString(sn);
    ar.ReadInt32(param);
    ar.ReadString(text);
    ar.ReadString(file);
    // The status is logged against a box, so a serial number the database does not know drops the
    // reply silently.
    CXBox* box = App().m_pXDb ? App().m_pXDb->FindBox(sn) : nullptr;
    if (box)
        Seams().LogTransferStatus(*box, qvtext::FormatStdStringAny(format, file.c_str()), text, param);
}

} // namespace qvconsole
