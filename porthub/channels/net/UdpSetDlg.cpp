/*
 * Moves the UDP settings between CModuleUdp and a form made with the CChannelSetDlg helpers. The
 * constructor adds the fields, fills them and names those to lock, and Store copies them back. A
 * new setting therefore needs its place in all four steps.
 */
#include "porthub/channels/net/UdpSetDlg.h"

#include "common/text/StringFormat.h"
#include "porthub/core/model/ModuleUdp.h"

namespace qvporthub {

using qvtext::FormatStdString;

CUdpSetDlg::CUdpSetDlg(int readOnly, CModuleUdp& m, QWidget* parent)
    : CChannelSetDlg(readOnly, m, kTitle, 328, parent)
{
    AddEdit(IDC_TIMEOUT, "链路超时:(秒)");
    AddCheck(IDC_HOTLINK, "虚拟链路异常自动重建");
    AddCheck(IDC_CLOSE_SAME, "关闭数据通道的相同连接");
    AddCheck(IDC_ANY_SOURCE, "接收来自任何目标IP的报文");
    AddEdit(IDC_LBIND_ADDR, "虚拟链路本机绑定IP:");
    AddEdit(IDC_LBIND_PORT, "本机端口:");
    AddEdit(IDC_LCLIENT_ADDR, "允许接入IP地址:");
    AddEdit(IDC_LCLIENT_PORT, "(指定接入端口,0为任意)");
    AddEdit(IDC_RTAR_ADDR, "目标IP地址:");
    AddEdit(IDC_RTAR_PORT, "目标端口:");
    AddEdit(IDC_RBIND_ADDR, "设备本地IP地址:");
    AddEdit(IDC_RBIND_PORT, "设备本地端口:");
    AddButtons();
    const TModuleParams& p = m.m_params;
    SetText(IDC_TIMEOUT, FormatStdString("%d", m.m_nTimeout));
    SetChecked(IDC_HOTLINK, m.m_bHotlink);
    SetChecked(IDC_CLOSE_SAME, (m.m_dwFlags & 1u) != 0);
    SetChecked(IDC_ANY_SOURCE, (m.m_dwFlags & 2u) != 0);
    SetText(IDC_LBIND_ADDR, m.m_strBindAddr);
    SetText(IDC_LBIND_PORT, FormatStdString("%d", m.m_nBindPort));
    SetText(IDC_LCLIENT_ADDR, m.m_strClientAddr);
    SetText(IDC_LCLIENT_PORT, FormatStdString("%d", m.m_nClientPort));
    SetText(IDC_RTAR_ADDR, p.m_strUdpTarAddr);
    SetText(IDC_RTAR_PORT, FormatStdString("%d", p.m_nUdpTarPort));
    SetText(IDC_RBIND_ADDR, p.m_strUdpBindAddr);
    SetText(IDC_RBIND_PORT, FormatStdString("%d", p.m_nUdpBindPort));
    // Locking goes by this list, so a field left out of it would stay editable on a running
    // channel.
    Lock({IDC_CHOOSE, IDC_TIMEOUT, IDC_HOTLINK, IDC_CLOSE_SAME, IDC_ANY_SOURCE, IDC_LBIND_ADDR, IDC_LBIND_PORT,
          IDC_LCLIENT_ADDR, IDC_LCLIENT_PORT, IDC_RTAR_ADDR, IDC_RTAR_PORT, IDC_RBIND_ADDR, IDC_RBIND_PORT});
}

// The constructor accepts only a CModuleUdp, which is what makes the downcast of m_module hold.
void CUdpSetDlg::Store()
{
    auto& m = static_cast<CModuleUdp&>(m_module);
    m.m_nTimeout = Number(IDC_TIMEOUT);
    m.m_bHotlink = Checked(IDC_HOTLINK);
    // Only the two option bits are replaced: flags 7 with both boxes clear become 4, and 4 with
    // both ticked become 7.
    m.m_dwFlags = (m.m_dwFlags & ~3u) | (Checked(IDC_CLOSE_SAME) ? 1u : 0u) | (Checked(IDC_ANY_SOURCE) ? 2u : 0u);
    m.m_strBindAddr = Trimmed(IDC_LBIND_ADDR);
    m.m_nBindPort = Number(IDC_LBIND_PORT);
    m.m_strClientAddr = Trimmed(IDC_LCLIENT_ADDR);
    // Zero is a meaningful value here: it admits any client port, and replies then go to the last
    // sender.
    m.m_nClientPort = Number(IDC_LCLIENT_PORT);
    TModuleParams& p = m.m_params;
    p.m_strUdpTarAddr = Trimmed(IDC_RTAR_ADDR);
    p.m_nUdpTarPort = Number(IDC_RTAR_PORT);
    p.m_strUdpBindAddr = Trimmed(IDC_RBIND_ADDR);
    p.m_nUdpBindPort = Number(IDC_RBIND_PORT);
}

} // namespace qvporthub
