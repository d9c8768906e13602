// The port-mapping program's dialogs in a font larger than the one their pixel sizes were
// measured in: every control lies whole inside the dialog, at least its minimum height.
#include "common/ui/WindowFit.h"
#include "porthub/channels/customer/DlgBoXBoxSelect.h"
#include "porthub/channels/monitor/PServerLoginWnd.h"
#include "porthub/channels/serial/SerialSetDlg.h"
#include "porthub/core/model/ModuleSerial.h"
#include "porthub/core/shell/CVPortKindDlg.h"
#include "porthub/core/shell/XBoxSelectDlg.h"
#include "tests/support/WidgetChecks.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace qvporthub;

TEST(DialogFitTest, EveryControlShowsWholeInALargerFont)
{
    // The fit and the larger font are both in place before any dialog is constructed, so each one
    // is built and shown under them.
    qvui::InstallWindowFit();
    qvtest::CScopedAppFont big(14);
    CModuleSerial serial(nullptr);
    const std::vector<TGatewayEntry> gateways;
    // Factories rather than finished widgets: each dialog is made inside the loop and destroyed at
    // the end of its turn. The lambdas capture the empty gateway list and the serial module by
    // reference, so both are declared first and outlive the dialogs.
    const std::pair<const char*, std::function<std::unique_ptr<QWidget>()>> cases[] = {
        {"gateway chooser", [] { return std::make_unique<CXBoxSelectDlg>(); }},
        {"customer gateway chooser", [&] { return std::make_unique<CDlgBoXBoxSelect>(gateways); }},
        {"port kind", [] { return std::make_unique<CCVPortKindDlg>(); }},
        {"server logon", [] { return std::make_unique<CPServerLoginWnd>(); }},
        {"serial channel", [&] { return std::make_unique<CSerialSetDlg>(0, &serial); }},
    };
    for (const auto& [name, make] : cases) {
        std::unique_ptr<QWidget> dlg = make();
        dlg->show();
        // Lets the events queued by show() run, so the controls are measured after them.
        QApplication::processEvents();
        // Comparing with an empty list, not just testing for emptiness, makes a failure print the
        // returned entries beside the dialog's name.
        EXPECT_EQ(qvtest::CutControls(*dlg), std::vector<std::string>{}) << name;
        dlg->hide();
    }
}
