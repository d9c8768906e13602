// Return, keypad Enter and Escape in the device window's dialogs, pressed as keys: Return presses
// the dialog's OK (确定), Escape cancels.
#include "console/devicewnd/BoxEzAppTagSetWnd.h"
#include "console/devicewnd/BoxFindSensorWnd.h"
#include "console/devicewnd/CVEventQueryDlg.h"
#include "console/devicewnd/DlgIPSet.h"
#include "console/devicewnd/NetInterface.h"

#include "common/sys/ScriptedMessageBoxes.h"
#include "common/text/qt/QtText.h"
#include "tests/support/DialogKeys.h"

#include <gtest/gtest.h>

namespace qvconsole {
namespace {

TEST(DeviceDialogKeysTest, ReturnPressesOkEscapeCancels)
{
    qvsys::CScriptedMessageBoxes boxes;
    TNetInterface nic;
    const QString ok = qvtext::GbkToQString("确定");
    const std::vector<qvtest::TDialogKeysCase> cases = {
        {"address settings", [&] { return std::make_unique<CDlgIPSet>(nic); }, ok},
        {"manual value", [] { return std::make_unique<CBoxEzAppTagSetWnd>("t1", "m1"); }, qvtest::StandardOkCaption()},
        {"point search", [] { return std::make_unique<CBoxFindSensorWnd>([](const std::string&) {}); }, ok},
        {"event range", [] { return std::make_unique<CCVEventQueryDlg>(); }, ok},
    };
    for (const auto& c : cases)
        qvtest::ExpectDialogKeys(c);
}

} // namespace
} // namespace qvconsole
