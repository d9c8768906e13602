/*
 * Runs the window of a CAN channel on top of the shared datagram window: it adds a frame converter
 * and the speed choice, supplies the endpoint, and sends the CAN open and close requests. The
 * speed lives both in the module and in a list; SelectSpeed copies the stored code to the window
 * and OnStarted copies the chosen one back. The converter stands apart from this: it works on its
 * four edit fields alone and sends nothing.
 */
#include "porthub/channels/net/CanRunWnd.h"

#include "common/sys/MessageBox.h"
#include "common/text/StringFormat.h"
#include "common/text/TextCase.h"
#include "porthub/channels/net/CanSetDlg.h"
#include "porthub/channels/net/VLUdpSocket.h"
#include "porthub/core/links/PortOpBody.h"
#include "porthub/core/links/RTClientWnd.h"
#include "porthub/core/model/ModuleCan.h"
#include "porthub/core/shell/ModalRunner.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>

#include <cstdlib>

namespace qvporthub {

using qvtext::FormatStdString;

namespace {

TRTKindTraits Kind3Traits()
{
    TRTKindTraits t;
    t.kind = kModuleCan;
    t.templateId = 318;
    for (const TCanSpeed& s : kCanSpeeds)
        t.speeds.push_back({s.text, s.value});
    t.rebuildOnLinkLoss = false;
    return t;
}

} // namespace

CCanRunWnd::CCanRunWnd(CModuleCan& module) : CDatagramRunWnd(module, Kind3Traits()) {}

CCanRunWnd::~CCanRunWnd() = default;

// Null until OpenEndpoint has succeeded and again after CloseEndpoint. The cast holds because
// OpenEndpoint hands OpenDatagram no other type of socket.
CVLCanUdpSocket* CCanRunWnd::Socket() const { return static_cast<CVLCanUdpSocket*>(m_pSocket.get()); }

CModuleCan& CCanRunWnd::Can() const { return static_cast<CModuleCan&>(m_module); }

void CCanRunWnd::BuildControls()
{
    CRTRunWnd::BuildControls();
    QFormLayout* form = SettingsForm();
    AddEdit(form, IDC_CAN_ID, "ID:");
    AddEdit(form, IDC_CAN_LEN, "Len:");
    AddEdit(form, IDC_CAN_DATA, "Data:");
    AddEdit(form, IDC_CAN_CODE, "Code:");
    auto* row = new QHBoxLayout;
    AddButton(row, IDC_CONVERT_SPACED, "转换1");
    AddButton(row, IDC_CONVERT_PLAIN, "转换2");
    form->addRow(row);
}

void CCanRunWnd::SelectSpeed()
{
    // findData gives -1 for a code that is not in the list, which leaves nothing selected;
    // OnStarted then keeps the stored code. Code 10 selects "中速".
    if (auto* speed = Ctl<QComboBox>(IDC_SPEED))
        speed->setCurrentIndex(speed->findData(m_module.m_params.m_nCanSpeed));
}

void CCanRunWnd::OnInitDialog()
{
    CRTRunWnd::OnInitDialog();
    SelectSpeed();
    EnableControl(IDC_STOP, true);
    EnableControl(IDC_TEST, true);
}

bool CCanRunWnd::OpenEndpoint()
{
    CModuleCan& m = Can();
    return OpenDatagram(
        std::make_unique<CVLCanUdpSocket>(m.m_strBindAddr, m.m_nBindPort, m.m_strClientAddr, m.m_nClientPort, *this));
}

void CCanRunWnd::OnStarted()
{
    // The speed list carries the CAN speed codes.
    if (auto* speed = Ctl<QComboBox>(IDC_SPEED); speed && speed->currentIndex() >= 0)
        m_module.m_params.m_nCanSpeed = speed->currentData().toInt();
}

void CCanRunWnd::SendOpenRequest(std::int32_t subCommand)
{
    m_pRTClient->RequestCanOpen(m_module.m_strBoxSn, m_module.m_guid, subCommand, m_module.m_nTimeout, m_module.m_params);
}

void CCanRunWnd::SendCloseRequest()
{
    m_pRTClient->RequestCanClose(m_module.m_strBoxSn, m_module.m_guid, Base() + PORTOP_CLOSE);
}

void CCanRunWnd::OnSettings()
{
    const bool running = IsRunning();
    CCanSetDlg dlg(running ? 1 : 0, Can(), this);
    // While the channel runs the dialog is opened read-only, so even an accepted one changes
    // nothing here.
    if (RunModal(dlg) != QDialog::Accepted || running)
        return;
    AfterSettingsChanged();
    // Start reads the timeout and the speed from the window: it shows what the dialog stored.
    SetControlText(IDC_TIMEOUT, FormatStdString("%d", m_module.m_nTimeout));
    SelectSpeed();
}

// Clears the result first, so refused input leaves field 1061 empty instead of showing an earlier
// frame. ID 123, length 2 and data "11 22 00 00 00 00 00 00" give, spaced, "FE FE 00 02 23 01 00
// 00 11 22 00 00 00 00 00 00".
void CCanRunWnd::Convert(bool spaced)
{
    SetControlText(IDC_CAN_CODE, {});
    TCanFrame frame{};
    frame[0] = frame[1] = 0xFE;
    const std::string idText = qvtext::TrimStdString(ControlText(IDC_CAN_ID));
    const auto id = static_cast<std::uint32_t>(std::strtoul(idText.c_str(), nullptr, 16));
    const long length = std::strtol(ControlText(IDC_CAN_LEN).c_str(), nullptr, 10);
    if (length < 0 || length > 8) {
        qvsys::QvMessageBox("转换错误! 数据长度在0-8之间", "提示", qvsys::MB_OK, this);
        return;
    }
    const std::string data = ControlText(IDC_CAN_DATA);
    // Eight two-digit bytes with seven separators make 8 * 2 + 7 = 23 characters. They are needed
    // in full even when the length is below 8.
    if (data.size() != 23) {
        qvsys::QvMessageBox("转换错误! 数据区内容应该为16个字符,即8字节数据的十六进制表达方式\r\n字节之间空格隔开", "提示",
                            qvsys::MB_OK, this);
        return;
    }
    frame[3] = static_cast<std::uint8_t>(length);
    for (int i = 0; i < 4; ++i)
        frame[4 + i] = static_cast<std::uint8_t>(id >> (8 * i));
    // Byte i starts at character 3 * i, so byte 2 comes from characters 6 and 7. The separators
    // are skipped, not checked, and a pair that is not hexadecimal gives 0.
    for (std::size_t i = 0; i < 8; ++i)
        frame[8 + i] = static_cast<std::uint8_t>(std::strtoul(data.substr(3 * i, 2).c_str(), nullptr, 16));
    std::string code;
    for (std::size_t i = 0; i < frame.size(); ++i)
        code += FormatStdString(spaced && i > 0 ? " %02X" : "%02X", frame[i]);
    SetControlText(IDC_CAN_CODE, code);
}

void CCanRunWnd::OnCommand(int id)
{
    if (id == IDC_CONVERT_SPACED || id == IDC_CONVERT_PLAIN) {
        Convert(id == IDC_CONVERT_SPACED);
        return;
    }
    CRTRunWnd::OnCommand(id);
}

} // namespace qvporthub
