/*
 * Lays out the CAN channel's settings, fills them from the module and its parameters, and writes
 * the edited values back in Store. The constructor and Store mirror one another, so a new field
 * needs its line in both, and an entry in the Lock list to be fixed while the channel runs. The
 * filter values pass through Hex on the way back.
 */
#include "porthub/channels/net/CanSetDlg.h"

#include "common/text/StringFormat.h"
#include "common/text/TextCase.h"
#include "common/text/qt/QtText.h"
#include "porthub/core/model/ModuleCan.h"

#include <QComboBox>

#include <cstdio>

namespace qvporthub {

using qvtext::FormatStdString;

CCanSetDlg::CCanSetDlg(int readOnly, CModuleCan& m, QWidget* parent) : CChannelSetDlg(readOnly, m, kTitle, 329, parent)
{
    AddEdit(IDC_TIMEOUT, "链路超时:(秒)");
    AddCheck(IDC_HOTLINK, "虚拟链路异常自动重建");
    AddEdit(IDC_LBIND_ADDR, "本地网卡:");
    AddEdit(IDC_LBIND_PORT, "本地端口:");
    AddEdit(IDC_LCLIENT_ADDR, "接入地址:");
    AddEdit(IDC_LCLIENT_PORT, "接入端口:");
    AddEdit(IDC_RPORT, "端口:");
    AddEdit(IDC_RTQ, "速率:");
    AddEdit(IDC_FILTER_ID, "过滤ID:");
    AddEdit(IDC_FILTER_MASK, "过滤掩码:");
    QComboBox* speed = AddCombo(IDC_SPEED, "速度:");
    // The speed code is kept as item data, so selecting and storing go by value, not by position
    // in the list.
    for (const TCanSpeed& s : kCanSpeeds)
        speed->addItem(qvtext::GbkToQString(s.text), s.value);
    AddButtons();
    const TModuleParams& p = m.m_params;
    SetText(IDC_TIMEOUT, FormatStdString("%d", m.m_nTimeout));
    SetChecked(IDC_HOTLINK, m.m_bHotlink);
    SetText(IDC_LBIND_ADDR, m.m_strBindAddr);
    SetText(IDC_LBIND_PORT, FormatStdString("%d", m.m_nBindPort));
    SetText(IDC_LCLIENT_ADDR, m.m_strClientAddr);
    SetText(IDC_LCLIENT_PORT, FormatStdString("%d", m.m_nClientPort));
    SetText(IDC_RPORT, FormatStdString("%d", p.m_nCanPort));
    SetText(IDC_RTQ, FormatStdString("%d", p.m_nCanTq));
    // The cast shows a negative value by its bit pattern: -1 appears as FFFFFFFF, and Hex turns
    // that back into -1.
    SetText(IDC_FILTER_ID, FormatStdString("%X", static_cast<unsigned>(p.m_nCanFilterId)));
    SetText(IDC_FILTER_MASK, FormatStdString("%X", static_cast<unsigned>(p.m_nCanFilterMask)));
    speed->setCurrentIndex(speed->findData(p.m_nCanSpeed));
    Lock({IDC_CHOOSE, IDC_TIMEOUT, IDC_HOTLINK, IDC_LBIND_ADDR, IDC_LBIND_PORT, IDC_LCLIENT_ADDR, IDC_LCLIENT_PORT,
          IDC_RPORT, IDC_RTQ, IDC_FILTER_ID, IDC_FILTER_MASK, IDC_SPEED});
}

// sscanf stops after eight characters or at the first one that does not fit: "12G" gives 0x12, and
// "1FFFFFFFF" gives 0x1FFFFFFF.
std::int32_t CCanSetDlg::Hex(const std::string& text)
{
    unsigned value = 0;
    if (std::sscanf(text.c_str(), "%8x", &value) != 1)
        return 0;
    return static_cast<std::int32_t>(value);
}

void CCanSetDlg::Store()
{
    auto& m = static_cast<CModuleCan&>(m_module);
    TModuleParams& p = m.m_params;
    m.m_nTimeout = Number(IDC_TIMEOUT);
    m.m_bHotlink = Checked(IDC_HOTLINK);
    m.m_strBindAddr = Trimmed(IDC_LBIND_ADDR);
    m.m_nBindPort = Number(IDC_LBIND_PORT);
    m.m_strClientAddr = Trimmed(IDC_LCLIENT_ADDR);
    m.m_nClientPort = Number(IDC_LCLIENT_PORT);
    p.m_nCanPort = Number(IDC_RPORT);
    p.m_nCanTq = Number(IDC_RTQ);
    // An empty filter field keeps its value.
    if (const std::string id = Trimmed(IDC_FILTER_ID); !id.empty())
        p.m_nCanFilterId = Hex(id);
    // Text that is not empty but not hexadecimal is stored as 0, since Hex returns that.
    if (const std::string mask = Trimmed(IDC_FILTER_MASK); !mask.empty())
        p.m_nCanFilterMask = Hex(mask);
    // With nothing selected, as for a stored code outside the list, the old speed stays.
    if (auto* speed = Ctl<QComboBox>(IDC_SPEED); speed && speed->currentIndex() >= 0)
        p.m_nCanSpeed = speed->currentData().toInt();
}

} // namespace qvporthub
