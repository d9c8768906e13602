/*
 * Fills the TCP channels' settings dialogs from the module and writes the edits back. The base
 * constructor adds and loads the shared fields, then each derived one adds its own check box and
 * the buttons. On Store the derived class hands StoreCommon its listen port and a callback for
 * that box, so the shared fields are written in one place.
 */
#include "porthub/channels/net/TCPClientSetDlg.h"

#include "common/text/StringFormat.h"
#include "porthub/core/model/ModuleTCPClient.h"
#include "porthub/core/model/ModuleTCPClientMS.h"

#include <functional>

namespace qvporthub {

using qvtext::FormatStdString;

CTCPSetDlgBase::CTCPSetDlgBase(int readOnly, CModule& module, int templateId, std::int32_t listenPort, QWidget* parent)
    : CChannelSetDlg(readOnly, module, kTitle, templateId, parent)
{
    AddEdit(IDC_TCP_LISTEN_PORT, "本地监听端口:");
    AddEdit(IDC_TCP_TARGET_ADDR, "目标IP地址:");
    AddEdit(IDC_TCP_TARGET_PORT, "目标IP端口:");
    AddEdit(IDC_TCP_BIND_ADDR, "设备本地绑定IP地址:");
    AddEdit(IDC_TCP_TIMEOUT, "链路超时:(秒)");
    AddCheck(IDC_TCP_HOTLINK, "虚拟链路异常自动重建");
    const TModuleParams& p = module.m_params;
    SetText(IDC_TCP_LISTEN_PORT, FormatStdString("%d", listenPort));
    SetText(IDC_TCP_TARGET_ADDR, p.m_strTcpTarAddr);
    SetText(IDC_TCP_TARGET_PORT, FormatStdString("%d", p.m_nTcpTarPort));
    SetText(IDC_TCP_BIND_ADDR, p.m_strTcpBindAddr);
    SetText(IDC_TCP_TIMEOUT, FormatStdString("%d", module.m_nTimeout));
    SetChecked(IDC_TCP_HOTLINK, module.m_bHotlink);
}

// listenPort refers to the field of the concrete module, which the base CModule type does not
// offer here. kindCheck is called at once and exactly once, so it may capture the caller's locals
// by reference.
void CTCPSetDlgBase::StoreCommon(std::int32_t& listenPort, const std::function<void()>& kindCheck)
{
    m_module.m_nTimeout = Number(IDC_TCP_TIMEOUT);
    m_module.m_bHotlink = Checked(IDC_TCP_HOTLINK);
    kindCheck();
    listenPort = Number(IDC_TCP_LISTEN_PORT);
    TModuleParams& p = m_module.m_params;
    p.m_strTcpTarAddr = Text(IDC_TCP_TARGET_ADDR);
    p.m_nTcpTarPort = Number(IDC_TCP_TARGET_PORT);
    p.m_strTcpBindAddr = Text(IDC_TCP_BIND_ADDR);
}

CTCPClientSetDlg::CTCPClientSetDlg(int readOnly, CModuleTCPClient& module, QWidget* parent)
    : CTCPSetDlgBase(readOnly, module, 327, module.m_nListenPort, parent)
{
    AddCheck(IDC_TCP_CLOSE_SAME, "关闭数据通道的相同连接");
    SetChecked(IDC_TCP_CLOSE_SAME, (module.m_nConflict & 1) != 0);
    AddButtons();
}

void CTCPClientSetDlg::Store()
{
    auto& tcp = static_cast<CModuleTCPClient&>(m_module);
    StoreCommon(tcp.m_nListenPort, [&] {
        // Replaces bit 0 alone, because the run window keeps its client and activation bits in the
        // same field: 7 becomes 6 when unticked, and 6 becomes 7 when ticked.
        tcp.m_nConflict = (tcp.m_nConflict & ~1) | (Checked(IDC_TCP_CLOSE_SAME) ? 1 : 0);
    });
}

CTCPClientMSSetDlg::CTCPClientMSSetDlg(int readOnly, CModuleTCPClientMS& module, QWidget* parent)
    : CTCPSetDlgBase(readOnly, module, 330, module.m_nListenPort, parent)
{
    AddCheck(IDC_TCP_WEBREQ, "网页请求按路由链路重构");
    SetChecked(IDC_TCP_WEBREQ, module.m_nWebReqRebuild != 0);
    AddButtons();
    Lock({IDC_CHOOSE, IDC_TCP_LISTEN_PORT, IDC_TCP_TARGET_ADDR, IDC_TCP_TARGET_PORT, IDC_TCP_BIND_ADDR,
          IDC_TCP_TIMEOUT, IDC_TCP_HOTLINK, IDC_TCP_WEBREQ});
}

void CTCPClientMSSetDlg::Store()
{
    auto& ms = static_cast<CModuleTCPClientMS&>(m_module);
    // Stored as 1 or 0, while the constructor shows any non-zero value as ticked.
    StoreCommon(ms.m_nListenPort, [&] { ms.m_nWebReqRebuild = Checked(IDC_TCP_WEBREQ) ? 1 : 0; });
}

} // namespace qvporthub
