// The "history" scene of the screenshot tool: the console logged on to a demo platform that
// serves the demo points' history (qv_fakeplatform --influx), a gateway's first point
// queried over the last day from its platform data page, and a picture of the dialog.
#include "console/devicewnd/BoxDoc.h"
#include "console/devicewnd/BoxFormDb.h"
#include "console/devicewnd/BoxFormDbSensor.h"
#include "console/devicewnd/BoxTabView.h"
#include "console/devicewnd/DbPointModel.h"
#include "console/devicewnd/ModuleMultiDocTemplate.h"
#include "console/devicewnd/SensorHDQueryDlg.h"
#include "console/model/VQAppState.h"
#include "console/model/XBox.h"
#include "console/model/XDb.h"
#include "console/shell/MainFrame.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTabWidget>
#include <QTableView>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>

namespace {

using namespace qvconsole;

// Runs the event loop until done() or the time-out passes.
bool Pump(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

} // namespace

int ShotHistory(CMainFrame& frame, const std::filesystem::path& out)
{
    CXBox* box = App().m_pXDb ? App().m_pXDb->FindBox("QV10010001") : nullptr;
    if (!box) {
        std::fprintf(stderr, "history: the demo gateway is not listed\n");
        return 1;
    }
    CBoxDoc* doc = frame.DocTemplate()->OpenBoxWindow(*box);
    auto* db = dynamic_cast<CBoxFormDb*>(doc->m_pTabView->Page(CBoxTabView::kTabDb));
    if (!db || !Pump([&] { return db->SensorPage()->Model().rowCount() > 0; }, 15000)) {
        std::fprintf(stderr, "history: the gateway's points did not arrive\n");
        return 1;
    }
    doc->m_pTabView->Tabs()->setCurrentWidget(db);
    CBoxFormDbSensor* points = db->SensorPage();
    points->List()->selectRow(0);
    points->SetSelectedRow(0); // as the right click on it sets it
    points->OnCommand(CBoxFormDbSensor::kCmdQuery);
    auto* dlg = points->findChild<CSensorHDQueryDlg*>(QString(), Qt::FindDirectChildrenOnly);
    if (!dlg) {
        std::fprintf(stderr, "history: the query dialog did not open\n");
        return 1;
    }
    const std::int64_t now = std::time(nullptr);
    dlg->SetRange(now - 86400, now);
    dlg->resize(1000, 620);
    dlg->OnQuery();
    if (!Pump([&] { return !dlg->IsPending(); }, 40000) || dlg->Result().rows.empty()) {
        std::fprintf(stderr, "history: the query brought no rows (result %d)\n", dlg->Result().result);
        return 1;
    }
    Pump([] { return false; }, 300); // let the chart paint
    return dlg->grab().save(QString::fromStdString(out.string()), "PNG") ? 0 : 1;
}
