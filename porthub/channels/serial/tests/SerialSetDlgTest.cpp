// The serial settings dialogs: what they show of a channel, what OK stores, the blank SN,
// the read-only mode and the gateway chooser.
#include "porthub/channels/serial/SerialSetDlg.h"

#include "common/sys/ScriptedMessageBoxes.h"
#include "common/text/qt/QtText.h"
#include "porthub/core/model/ModuleSerial.h"
#include "porthub/core/shell/ModalRunner.h"
#include "porthub/core/shell/XBoxSelectDlg.h"
#include "tests/support/DialogKeys.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace qvporthub {
namespace {

// Reads a line edit's text or a combo's current entry, converted the same way, so the tests can
// compare either with a plain literal.
std::string Text(QWidget* w)
{
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return qvtext::QStringToGbk(edit->text());
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return combo->currentIndex() < 0 ? std::string("<none>") : qvtext::QStringToGbk(combo->currentText());
    // A null pointer fails both casts too and ends here as an empty string, so a missing control
    // shows up as a failed comparison.
    return {};
}

// The common starting point: a channel whose values all have an entry in the kind-0 dialog's
// lists. Tests change single fields afterwards to leave that ground.
void FillChannel(CModuleSerial& m)
{
    m.m_strBoxSn = "QV1001";
    m.m_strBoxName = "泵站";
    m.m_strBoxDesc = "一号";
    // Lower case on purpose: the dialog has to select its "COM5" entry for it.
    m.m_strLocalPort = "com5";
    m.m_params.m_nPort = 3;
    m.m_params.m_nBaud = 19200;
    m.m_params.m_nDataBits = 7;
    // Parity and stop bits are codes, not the shown values: parity 2 appears as "偶" and stop bits
    // 1 as "1.5".
    m.m_params.m_nParity = 2;
    m.m_params.m_nStopBits = 1;
    m.m_params.m_nSpeed = 50;
    m.m_nTimeout = 45;
    m.m_bHotlink = false;
}

// Checks both directions of the dialog: channel to controls on construction, then controls to
// channel on accept(). Some controls are changed in between; the baud is left alone and must come
// back as it was.
TEST(SerialSetDlgTest, ShowsTheStoredValuesAndOkStoresTheShownOnes)
{
    CModuleSerial channel(nullptr);
    FillChannel(channel);
    CSerialSetDlg dlg(0, &channel);
    EXPECT_EQ(qvtext::QStringToGbk(dlg.windowTitle()), "虚拟串口映射参数");
    EXPECT_EQ(Text(dlg.Control(CSerialSetDlg::kIdSn)), "QV1001");
    EXPECT_EQ(Text(dlg.Control(CSerialSetDlg::kIdName)), "泵站");
    EXPECT_EQ(Text(dlg.Control(CSerialSetDlg::kIdLocalPort)), "COM5");
    EXPECT_EQ(dlg.Combo(CSerialSetDlg::kIdLocalPort)->count(), 23);
    EXPECT_EQ(Text(dlg.Control(CSerialSetDlg::kIdGatewayPort)), "COM3");
    EXPECT_EQ(dlg.Combo(CSerialSetDlg::kIdGatewayPort)->count(), 17);
    EXPECT_EQ(Text(dlg.Control(CSerialSetDlg::kIdBaud)), "19200");
    EXPECT_EQ(dlg.Combo(CSerialSetDlg::kIdBaud)->count(), 17);
    EXPECT_EQ(Text(dlg.Control(CSerialSetDlg::kIdDataBits)), "7");
    EXPECT_EQ(Text(dlg.Control(CSerialSetDlg::kIdParity)), "偶");
    EXPECT_EQ(Text(dlg.Control(CSerialSetDlg::kIdStopBits)), "1.5");
    EXPECT_EQ(Text(dlg.Control(CSerialSetDlg::kIdSpeed)), "低速");
    EXPECT_EQ(Text(dlg.Control(CSerialSetDlg::kIdTimeout)), "45");
    EXPECT_FALSE(static_cast<QCheckBox*>(dlg.Control(CSerialSetDlg::kIdHotlink))->isChecked());

    // The first local port entry is COM3, not COM1, so index 0 stores "COM3".
    dlg.Combo(CSerialSetDlg::kIdLocalPort)->setCurrentIndex(0);
    // The gateway port is stored as a number one above the index: the last of the 17 entries,
    // index 16, gives 17.
    dlg.Combo(CSerialSetDlg::kIdGatewayPort)->setCurrentIndex(16);
    dlg.Combo(CSerialSetDlg::kIdSpeed)->setCurrentIndex(1);
    // The blanks around the timeout and the SN must be dropped on OK: " 90 " is stored as 90 and "
    // QV2002 " as "QV2002".
    static_cast<QLineEdit*>(dlg.Control(CSerialSetDlg::kIdTimeout))->setText(" 90 ");
    static_cast<QLineEdit*>(dlg.Control(CSerialSetDlg::kIdSn))->setText(" QV2002 ");
    static_cast<QCheckBox*>(dlg.Control(CSerialSetDlg::kIdHotlink))->setChecked(true);
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(channel.m_strBoxSn, "QV2002");
    EXPECT_EQ(channel.m_strLocalPort, "COM3");
    EXPECT_EQ(channel.m_params.m_nPort, 17);
    EXPECT_EQ(channel.m_params.m_nSpeed, 10);
    EXPECT_EQ(channel.m_params.m_nBaud, 19200);
    EXPECT_EQ(channel.m_nTimeout, 90);
    EXPECT_TRUE(channel.m_bHotlink);
}

// A value with no list entry leaves its combo unselected, and OK then replaces it instead of
// keeping it: baud 12345 becomes -1. The local port becomes empty and the gateway port 0, which
// fits index plus one for index -1.
TEST(SerialSetDlgTest, ValuesOutsideTheListsStayUnselectedAndStoreTheirNoneValues)
{
    CModuleSerial channel(nullptr);
    FillChannel(channel);
    channel.m_strLocalPort = "ttyS0";
    channel.m_params.m_nPort = 0;
    channel.m_params.m_nBaud = 12345;
    channel.m_params.m_nDataBits = 9;
    channel.m_params.m_nParity = 7;
    channel.m_params.m_nStopBits = 5;
    channel.m_params.m_nSpeed = 200;  // a kind-5 speed in the kind-0 dialog
    CSerialSetDlg dlg(0, &channel);
    for (int id : {CSerialSetDlg::kIdLocalPort, CSerialSetDlg::kIdGatewayPort, CSerialSetDlg::kIdBaud,
                   CSerialSetDlg::kIdDataBits, CSerialSetDlg::kIdParity, CSerialSetDlg::kIdStopBits,
                   CSerialSetDlg::kIdSpeed})
        EXPECT_EQ(Text(dlg.Control(id)), "<none>") << id;
    // The SN is still filled in, so OK goes through although seven combos have no selection.
    dlg.accept();
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(channel.m_strLocalPort, "");
    EXPECT_EQ(channel.m_params.m_nPort, 0);
    EXPECT_EQ(channel.m_params.m_nBaud, -1);
    EXPECT_EQ(channel.m_params.m_nDataBits, -1);
    EXPECT_EQ(channel.m_params.m_nParity, -1);
    EXPECT_EQ(channel.m_params.m_nStopBits, -1);
    EXPECT_EQ(channel.m_params.m_nSpeed, -1);

    // The kind-5 dialog has the other speed list.
    CModuleSerialPnP pnp(nullptr);
    // The PnP channel takes the same values; only the speed is then set to one that the kind-0
    // dialog could not show.
    FillChannel(pnp);
    pnp.m_params.m_nSpeed = 200;
    CSerialSetPnPDlg pnpDlg(0, &pnp);
    QComboBox* speed = pnpDlg.Combo(CSerialSetDlg::kIdSpeed);
    ASSERT_EQ(speed->count(), 3);
    // The number behind an entry is its item data. The label "低速" stands for 200 here but for 50
    // in the kind-0 dialog, so a label alone does not tell the stored speed.
    EXPECT_EQ(speed->itemData(1).toInt(), 50);
    EXPECT_EQ(Text(speed), "低速");
}

// An SN of blanks only counts as empty: OK asks for a device and stores nothing.
TEST(SerialSetDlgTest, BlankSnKeepsTheDialogAndTheChannel)
{
    qvsys::CScriptedMessageBoxes boxes;
    CModuleSerial channel(nullptr);
    FillChannel(channel);
    CSerialSetDlg dlg(0, &channel);
    static_cast<QLineEdit*>(dlg.Control(CSerialSetDlg::kIdSn))->setText("   ");
    // A valid change beside the blank SN shows that the refusal comes before any field is stored:
    // the channel keeps 45, not 7.
    static_cast<QLineEdit*>(dlg.Control(CSerialSetDlg::kIdTimeout))->setText("7");
    dlg.accept();
    // An unfinished QDialog already reports 0, the value of Rejected, so this only proves that OK
    // was not accepted.
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Asked()[0].text, "请选择设备!");
    EXPECT_EQ(boxes.Asked()[0].caption, "提示");
    EXPECT_EQ(channel.m_strBoxSn, "QV1001");
    EXPECT_EQ(channel.m_nTimeout, 45);
}

// With 1 as the first constructor argument the inputs are disabled, and accept() ends as Rejected
// without touching the channel.
TEST(SerialSetDlgTest, ReadOnlyShowsAndWritesNothingBack)
{
    CModuleSerial channel(nullptr);
    FillChannel(channel);
    CSerialSetDlg dlg(1, &channel);
    for (int id : {CSerialSetDlg::kIdChoose, CSerialSetDlg::kIdLocalPort, CSerialSetDlg::kIdGatewayPort,
                   CSerialSetDlg::kIdBaud, CSerialSetDlg::kIdDataBits, CSerialSetDlg::kIdStopBits,
                   CSerialSetDlg::kIdParity, CSerialSetDlg::kIdSpeed, CSerialSetDlg::kIdTimeout,
                   CSerialSetDlg::kIdHotlink, CSerialSetDlg::kIdStart})
        EXPECT_FALSE(dlg.Control(id)->isEnabled()) << id;
    EXPECT_EQ(Text(dlg.Control(CSerialSetDlg::kIdTimeout)), "45");
    // setText works whatever the user may edit, so the control now differs from the channel and a
    // write-back would be noticed.
    static_cast<QLineEdit*>(dlg.Control(CSerialSetDlg::kIdName))->setText("changed");
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(channel.m_nTimeout, 45);
    EXPECT_EQ(channel.m_strBoxName, "泵站");
}

TEST(SerialSetDlgTest, TheChooserFillsTheGatewayAndIsLockedForKindZeroWhenUnattended)
{
    CModuleSerial channel(nullptr);
    CSerialSetDlg dlg(0, &channel);
    {
        // Stands in for the modal loop: the handler receives the dialog about to be shown, and its
        // return value is the dialog's result. The block ends the replacement before the second
        // half of the test.
        CScopedModalRunner runner([](QDialog& shown) {
            auto* chooser = dynamic_cast<CXBoxSelectDlg*>(&shown);
            // Any other dialog is cancelled, which leaves the SN unfilled and fails the checks
            // below.
            if (!chooser)
                return static_cast<int>(QDialog::Rejected);
            chooser->m_strSN = "QV3003";
            chooser->m_strName = "网关";
            chooser->m_strDesc = "三号";
            return static_cast<int>(QDialog::Accepted);
        });
        dlg.OnChoose();
    }
    EXPECT_EQ(Text(dlg.Control(CSerialSetDlg::kIdSn)), "QV3003");
    EXPECT_EQ(Text(dlg.Control(CSerialSetDlg::kIdName)), "网关");
    EXPECT_EQ(Text(dlg.Control(CSerialSetDlg::kIdDesc)), "三号");

    CPortHubState& app = PortHubApp();
    ASSERT_TRUE(app.m_pAutoRun);
    // The state is global, so it is set only while the two dialogs are built and put back to 0
    // before the checks. The chooser button keeps the state it got during construction; only the
    // kind-0 dialog locks it.
    app.m_pAutoRun->m_nPlatVer = 1;
    CSerialSetDlg locked(0, &channel);
    CModuleSerialPnP pnp(nullptr);
    CSerialSetPnPDlg open(0, &pnp);
    app.m_pAutoRun->m_nPlatVer = 0;
    EXPECT_FALSE(locked.Control(CSerialSetDlg::kIdChoose)->isEnabled());
    EXPECT_TRUE(open.Control(CSerialSetDlg::kIdChoose)->isEnabled());
}

// Return presses OK from the first field (not the gateway chooser beside it); Escape cancels.
TEST(SerialSetDlgTest, ReturnPressesOkEscapeCancels)
{
    qvsys::CScriptedMessageBoxes boxes;
    // Cancels any modal dialog that a key press might open, so a wrongly triggered chooser cannot
    // block the test.
    CScopedModalRunner runner([](QDialog&) { return static_cast<int>(QDialog::Rejected); });
    CModuleSerial channel(nullptr);
    // Both channels need a filled SN, or Return would meet the blank-SN refusal instead of closing
    // the dialog.
    FillChannel(channel);
    CModuleSerialPnP pnp(nullptr);
    FillChannel(pnp);
    // Each case carries a factory rather than a dialog. The lambdas hold references to the
    // channels, which therefore have to outlive the loop.
    const std::vector<qvtest::TDialogKeysCase> cases = {
        {"serial", [&] { return std::make_unique<CSerialSetDlg>(0, &channel); }, qvtest::StandardOkCaption()},
        {"serial PnP", [&] { return std::make_unique<CSerialSetPnPDlg>(0, &pnp); }, qvtest::StandardOkCaption()},
    };
    for (const auto& c : cases)
        qvtest::ExpectDialogKeys(c);
}

} // namespace
} // namespace qvporthub
