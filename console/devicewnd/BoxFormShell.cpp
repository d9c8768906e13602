/*
 * Runs the operations of the console page and shows what the gateway answers. An operation checks
 * the link, and before a change also the rights, then builds its body and sends it without
 * waiting. The answer arrives later in OnShellDeviceReply, which fills the interface list, the
 * debug switch or the output box by the reply's kind. An interface change also sets m_nRequery,
 * which the page timer counts down before it asks for the interfaces again, so the list shows the
 * new state. Row numbers of that list serve as indexes into m_interfaces.
 */
#include "console/devicewnd/BoxFormShell.h"

#include "common/sys/MessageBox.h"
#include "common/text/StringFormat.h"
#include "common/wire/BinArchive.h"
#include "common/wire/KMsg.h"
#include "console/devicewnd/DiagRowsModel.h"
#include "console/devicewnd/DlgIPSet.h"
#include "console/model/ConsoleHelpers.h"
#include "console/model/ConsoleServices.h"
#include "console/model/VQAppState.h"
#include "console/model/XBox.h"
#include "console/platform/KMsgReplyHandler.h"
#include "console/platform/RMClientWnd.h"
#include "console/platform/RMRequests.h"

#include <QComboBox>
#include <QDateTime>

namespace qvconsole {

namespace {

constexpr const char* kLoadFailed = "文件加载失败!";

// Formats the local time; the format must take exactly six integers, from year to second. The
// clock is read once, so date and time cannot fall on different sides of midnight.
std::string NowStamp(const char* format)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    return qvtext::FormatStdString(format, d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
}

} // namespace

CBoxFormShell::CBoxFormShell(CBoxDoc& doc, QWidget* parent) : CBoxForm(doc, parent)
{
    BuildControls();
    // The default runner shows the dialog modally; SetDialogRunner can replace it later, as
    // ModifyNetwork calls whatever is stored here.
    m_runDialog = [](CDlgIPSet& dialog) { return dialog.exec(); };
    // The timer runs for the page's whole life; its ticks do nothing visible until ModifyNetwork
    // sets m_nRequery.
    SetTimer(kTickTimer, kTickMs);
}

void CBoxFormShell::SetTickInterval(std::uint32_t ms)
{
    SetTimer(kTickTimer, ms);
}

void CBoxFormShell::OnTimer(std::uint32_t timerId)
{
    if (timerId == kTickTimer)
        OnTick();
}

// With m_nRequery at 3, the ticks leave 2, 1 and 0, and the third one queries. The next tick takes
// 0 to -1, where the counter rests until another change.
void CBoxFormShell::OnTick()
{
    if (m_nRequery < 0)
        return;
    if (m_nRequery-- != 1)
        return;
    // The query after a change: silently skipped while the link is down.
    if (CRMClientWnd* link = ConnectedLink())
        link->SendKMsg(Box().m_strSN, 0, 0, {}, KMSG_SHELL_NETWORK, 0, 0, {}, nullptr, 0);
}

// A missing link gives null without a word, while a link that is down also shows a box. Callers
// must stop on null.
CRMClientWnd* CBoxFormShell::CheckLink()
{
    CRMClientWnd* link = Link();
    if (!link)
        return nullptr;
    if (!link->IsConnected()) {
        qvsys::QvMessageBox("网络断线", "提示", qvsys::MB_OK, this);
        return nullptr;
    }
    return link;
}

bool CBoxFormShell::CheckRights(const char* refusal)
{
    // Either of the two lowest bits is enough: rights 2 pass, rights 4 are refused and the refusal
    // is both shown and logged.
    if (App().m_dwRights & 0x3)
        return true;
    SetOutput(refusal);
    Services().WriteCommLog("界面操作", refusal, true);
    return false;
}

void CBoxFormShell::ExecuteCommand()
{
    CRMClientWnd* link = CheckLink();
    if (!link)
        return;
    const std::string code = ControlText(kIdCode);
    const std::string command = ControlText(kIdCommand);
    if (code.empty() || command.empty()) {
        SetOutput("输入参数无效.");
        return;
    }
    // The buffer holds both texts plus 1024 bytes for the other fields, capped at the send limit.
    // Code and command of 6 and 20 bytes ask for 1050.
    qvwire::CBinArchive ar(static_cast<int>(std::min<std::size_t>(code.size() + command.size() + 1024,
                                                                   static_cast<std::size_t>(kRMSendArchiveSize))));
    // The gateway gets the fields in this order: a zero, the code, the command.
    ar.WriteInt32(0);
    ar.WriteString(code);
    ar.WriteString(command);
    // The body is a view into ar, so ar has to live until SendKMsg has returned.
    const std::string_view body = ar.Payload();
    // A command that does not fit the link's send buffer is refused, never sent cut.
    const int rc = ar.HasOverflow()
                       ? kRMSendTooLarge
                       : link->SendKMsg(Box().m_strSN, 0, 0, {}, KMSG_SHELL_COMMAND, m_pMode->currentIndex() == 1 ? 1 : 0,
                                        0, {}, body.data(), static_cast<std::int32_t>(body.size()));
    SetOutput(rc == kRMSendTooLarge ? kLoadFailed : "指令已发出...");
}

// Unlike a typed command, the code travels in the message's own text field and the file's bytes
// are the whole data, unchanged. Progress and refusals go to the script state line, not to the
// output box.
void CBoxFormShell::ExecuteScript()
{
    CRMClientWnd* link = CheckLink();
    if (!link)
        return;
    const std::string code = ControlText(kIdCode);
    if (code.empty()) {
        SetControlText(kIdScriptState, "请输入设备操作验证码!");
        return;
    }
    const auto path = m_chooseScript ? m_chooseScript(this) : std::nullopt;
    if (!path)
        return;
    // A script larger than the link's send buffer is refused, never sent cut.
    const auto bytes = ReadWholeFile(*path, static_cast<std::uintmax_t>(kRMSendArchiveSize));
    if (!bytes) {
        SetControlText(kIdScriptState, kLoadFailed);
        return;
    }
    // An empty file is still sent, as a null pointer with length 0.
    const int rc = link->SendKMsg(Box().m_strSN, 0, 0, {}, KMSG_SHELL_SCRIPT, 0, IsChecked(kIdBackground) ? 1 : 0,
                                  code, bytes->empty() ? nullptr : bytes->data(),
                                  static_cast<std::int32_t>(bytes->size()));
    if (rc == kRMSendTooLarge) {
        SetControlText(kIdScriptState, kLoadFailed);
        return;
    }
    const QTime t = QTime::currentTime();
    SetControlText(kIdScriptState, qvtext::FormatStdString("%02d:%02d:%02d %03d 脚本已经发出...", t.hour(), t.minute(),
                                                           t.second(), t.msec()));
}

void CBoxFormShell::SendJson(std::int32_t kind, const std::string& json)
{
    if (CRMClientWnd* link = Link())
        link->SendKMsg(Box().m_strSN, 0, 0, {}, kind, 0, 0, {}, json.data(), static_cast<std::int32_t>(json.size()));
}

void CBoxFormShell::QueryNetwork()
{
    if (CRMClientWnd* link = CheckLink())
        link->SendKMsg(Box().m_strSN, 0, 0, {}, KMSG_SHELL_NETWORK, 0, 0, {}, nullptr, 0);
}

void CBoxFormShell::ModifyNetwork()
{
    if (!CheckRights("修改网关设备IP地址需要管理员权限."))
        return;
    if (!CheckLink())
        return;
    if (m_nSelected < 0 || m_nSelected >= static_cast<int>(m_interfaces.size()))
        return;
    // The dialog works on a copy, so cancelling leaves m_interfaces as it was, and a reply that
    // replaces the list meanwhile does not disturb the edit.
    TNetInterface nic = m_interfaces[static_cast<std::size_t>(m_nSelected)];
    {
        CDlgIPSet dialog(nic, this);
        if (m_runDialog(dialog) != QDialog::Accepted)
            return;
    }
    if (qvsys::QvMessageBox("本操作将导致网关设备的IP配置改变,您确认要继续吗?", "提示", qvsys::MB_YESNO, this) !=
        qvsys::IDYES)
        return;
    SendJson(KMSG_SHELL_NETWORK, ShellChangeJson(nic));
    // Set after the send, so the gateway has a few ticks to apply the change; a second change
    // starts the count anew.
    m_nRequery = kRequeryTicks;
}

void CBoxFormShell::ReadParams()
{
    if (CheckLink())
        SendJson(KMSG_SHELL_PARAMS, ShellReadJson());
}

// The link is tested before the rights here, so with the link down the user sees only the network
// message.
void CBoxFormShell::WriteParams()
{
    if (!CheckLink())
        return;
    if (!CheckRights("修改网关设备参数需要管理员权限."))
        return;
    SendJson(KMSG_SHELL_PARAMS, ShellWriteJson(IsChecked(kIdAlmState) ? 1 : 0));
}

void CBoxFormShell::OnShellDeviceReply(const qvwire::TKMsg& reply)
{
    std::string text = qvtext::FormatStdString("设备响应>>> Err:%d ", reply.m_nResult) +
                       NowStamp("%04d-%02d-%02d %02d:%02d:%02d\r\n\r\n");
    const bool hasData = !reply.m_data.empty();
    if (reply.Kind() == KMSG_SHELL_NETWORK) {
        // A reply without data keeps the interfaces already listed; only its error code reaches
        // the output.
        if (hasData) {
            m_interfaces = ParseNetworkReply(reply.m_data);
            FillNetworkList();
        }
    } else if (reply.Kind() == KMSG_SHELL_PARAMS) {
        if (hasData) {
            int state = 0;
            bool hasState = false;
            SetControlText(kIdParamsState, ParamsReplyText(reply.m_data, state, hasState));
            // The box follows the gateway only when the reply carried a state; otherwise the
            // user's tick stays.
            if (hasState)
                SetChecked(kIdAlmState, state != 0);
        }
    } else if (hasData) {
        qvwire::CBinArchive ar(qvwire::CBinArchive::kLoad, reply.m_data.data(), reply.DataLength());
        std::string answer;
        ar.ReadString(answer);
        text += answer;
    }
    SetOutput(text);
}

// Rows keep the order of m_interfaces, since ModifyNetwork uses the row as an index. Protocols
// other than static and dhcp are shown as received.
void CBoxFormShell::FillNetworkList()
{
    std::vector<CDiagRowsModel::Row> rows;
    for (const TNetInterface& nic : m_interfaces) {
        const std::string prot = nic.prot == "static" ? std::string("静态") : nic.prot == "dhcp" ? "DHCP" : nic.prot;
        rows.push_back({nic.name, nic.device, prot, nic.ip, nic.mask, nic.gw, nic.dns1, nic.dns2});
    }
    m_pNetModel->SetRows(std::move(rows));
}

} // namespace qvconsole
