// The console's dialogs in a font larger than the one their pixel sizes were measured in:
// shown as the program shows them, every control lies whole inside the dialog, at least its
// minimum height, and the dialog keeps at least the size it was given.
#include "common/ui/WindowFit.h"
#include "console/devicewnd/BoxSnapshotWnd.h"
#include "console/devicewnd/CVEventQueryDlg.h"
#include "console/devicewnd/DlgIPSet.h"
#include "console/devicewnd/NetInterface.h"
#include "console/devicewnd/SensorHDQueryDlg.h"
#include "console/devicewnd/XTagFODDlg.h"
#include "console/fleet/BoxBlackRSMgrWnd.h"
#include "console/fleet/BoxRSMgrWnd.h"
#include "console/fleet/HPConfigWnd.h"
#include "console/fleet/TestBoxMonitorWnd.h"
#include "console/fleet/XUpdateAutoWnd.h"
#include "console/model/NaviFilter.h"
#include "console/model/XBox.h"
#include "console/model/XDb.h"
#include "console/shell/AboutDlg.h"
#include "console/shell/AppExitOptDlg.h"
#include "console/shell/AppOptDlg.h"
#include "console/shell/MainPanelNaviFilterDlg.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WidgetChecks.h"

#include <QApplication>
#include <QDialog>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using namespace qvconsole;

// Builds dialogs one at a time from a table of factories and measures each after it has been
// shown. The large font is set before any factory runs, so construction, layout and display all
// happen in it. The factories borrow the test's local model objects by reference, and each dialog
// is destroyed before the next is made.
struct TDialogCase {
    const char* name;
    // Deferred, so listing a case builds nothing; the widget comes into being in the loop, owned
    // by the caller through its QWidget base.
    std::function<std::unique_ptr<QWidget>()> make;
    QSize given; // what the dialog asks for; (0, 0) where it takes its layout's size
};

TEST(DialogFitTest, EveryControlShowsWholeInALargerFont)
{
    qvui::InstallWindowFit();
    // Scoped to the test body and declared ahead of the cases, so it outlives every dialog made
    // below.
    qvtest::CScopedAppFont big(14);
    CXDb db;
    // Declared after the database it points to, so it is destroyed first.
    CXBox box(&db);
    box.m_strSN = "SN1";
    TNaviFilter filter;
    TNetInterface nic;
    const TDialogCase cases[] = {
        {"history query", [&] { return std::make_unique<CSensorHDQueryDlg>(box); }, {900, 600}},
        {"snapshot", [&] { return std::make_unique<CBoxSnapshotWnd>(box); }, {900, 500}},
        {"value write", [&] { return std::make_unique<CXTagFODDlg>(box, nullptr); }, {}},
        {"event query", [] { return std::make_unique<CCVEventQueryDlg>(); }, {}},
        {"adapter", [&] { return std::make_unique<CDlgIPSet>(nic); }, {}},
        {"state change", [] { return std::make_unique<CBoxRSMgrWnd>(nullptr); }, {}},
        {"blacklist", [] { return std::make_unique<CBoxBlackRSMgrWnd>(nullptr); }, {900, 500}},
        {"test boxes", [] { return std::make_unique<CTestBoxMonitorWnd>(nullptr); }, {900, 500}},
        {"test box server", [] { return std::make_unique<CTestBoxAxParamWnd>(nullptr); }, {}},
        {"reload", [] { return std::make_unique<CHPConfigWnd>(nullptr); }, {480, 140}},
        {"auto upgrade", [&] { return std::make_unique<CXUpdateAutoWnd>(nullptr, &box); }, {}},
        {"options", [] { return std::make_unique<CAppOptDlg>(); }, {}},
        {"exit options", [] { return std::make_unique<CAppExitOptDlg>(); }, {}},
        {"about", [] { return std::make_unique<CAboutDlg>(); }, {}},
        {"filter", [&] { return std::make_unique<CMainPanelNaviFilterDlg>(filter); }, {}},
    };
    for (const TDialogCase& c : cases) {
        std::unique_ptr<QWidget> dlg = c.make();
        dlg->show();
        // Handles the events the show has queued, so that pending layout work is done before
        // positions and sizes are read.
        QApplication::processEvents();
        // Compared with an empty list rather than tested for emptiness, so a failure prints the
        // entries found; the loop then goes on to the next dialog.
        EXPECT_EQ(qvtest::CutControls(*dlg), std::vector<std::string>{}) << c.name;
        // A case given as {} holds Qt's default QSize, -1 by -1, so any width passes; {480, 140}
        // needs at least 480 here and 140 below.
        EXPECT_GE(dlg->width(), c.given.width()) << c.name;
        EXPECT_GE(dlg->height(), c.given.height()) << c.name;
        dlg->hide();
    }
}

} // namespace
