// The "history" scene of the screenshot tool: a real influxd with two hours of one point's
// history, the history query dialog querying it through the query thread, and a picture
// of the dialog with its trend curve.
#include "common/sys/Clock.h"
#include "console/devicewnd/DeviceWndHost.h"
#include "console/devicewnd/HistoryQueryHost.h"
#include "console/devicewnd/KVCurveCtrl.h"
#include "console/devicewnd/SensorHDQueryDlg.h"
#include "console/model/VQAppState.h"
#include "console/model/XBox.h"
#include "console/model/XDb.h"
#include "console/model/XSensor.h"
#include "console/platform/RMClientWnd.h"
#include "console/platform/RMDispatcherLogon.h"
#include "console/platform/ZTDbClient.h"
#include "console/platform/ZTLibThread.h"
#include "testpeers/FakePlatform.h"
#include "testpeers/InfluxFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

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

int ShotHistory(const std::filesystem::path& out)
{
    qvpeers::CInfluxFixture influx;
    if (!qvpeers::CInfluxFixture::Available() || !influx.Start() || !influx.CreateDatabase("hist")) {
        std::fprintf(stderr, "history: influxd did not start: %s\n", influx.LastError().c_str());
        return 1;
    }
    // Two hours of a tank level every 30 s, ending now; a few samples of bad quality.
    const std::int64_t now = qvsys::Time64();
    const std::int64_t start = now - 7200;
    std::vector<qvpeers::CInfluxFixture::Point> points;
    for (int i = 0; i < 240; ++i) {
        qvpeers::CInfluxFixture::Point p;
        p.measurement = "gw01";
        p.tag = "level";
        p.kind = 2;
        p.quality = i % 37 == 36 ? "1" : "0";
        p.doubleValue = 52 + 18 * std::sin(i / 24.0) + 4 * std::sin(i / 5.0);
        p.timeNs = (start + i * 30) * 1000000000LL;
        points.push_back(p);
    }
    if (!influx.WritePoints("hist", points)) {
        std::fprintf(stderr, "history: writing rows failed: %s\n", influx.LastError().c_str());
        return 1;
    }

    // The dialog checks the platform link before it queries: a simulated platform.
    qvpeers::CFakePlatform fake;
    fake.SetRequireLogon(false);
    if (!fake.Start(0))
        return 1;
    CRMClientWnd link;
    link.Init();
    link.Logon("Root", "admin", "shot", "127.0.0.1", fake.Port());
    if (!Pump([&] { return link.IsConnected() != 0; }, 10000)) {
        std::fprintf(stderr, "history: no link to the simulated platform\n");
        return 1;
    }
    SetDeviceWndLinkGetter([&link] { return &link; });

    CZTDbClient client;
    client.SetServer(influx.Host(), influx.HttpPort(), "hist");
    CZTLibThread thread;
    thread.SetClient(&client);
    thread.Start();
    SetHistoryQueryThreadGetter([&thread] { return &thread; });
    AppHdsFlags(App()) = 1;

    int rc = 0;
    {
        CXDb db;
        CXBox box(&db);
        box.m_strSN = "QV10020001";
        box.m_strName = "GW01";
        CXSensor point(&box);
        point.m_strName = "Level";
        point.m_strDesc = "1号罐液位";

        CSensorHDQueryDlg dlg(box);
        dlg.SetSensor(&point);
        dlg.Chart()->SetCaption("Level 1号罐液位");
        dlg.SetRange(start - 60, now + 60);
        dlg.resize(1000, 620);
        dlg.show();
        dlg.OnQuery();
        if (!Pump([&] { return !dlg.IsPending(); }, 40000) || dlg.Result().rows.empty()) {
            std::fprintf(stderr, "history: the query brought no rows (result %d)\n", dlg.Result().result);
            rc = 1;
        } else {
            Pump([] { return false; }, 300); // let the chart paint
            if (!dlg.grab().save(QString::fromStdString(out.string()), "PNG"))
                rc = 1;
        }
    }
    SetHistoryQueryThreadGetter({});
    SetDeviceWndLinkGetter({});
    thread.Stop(30000);
    link.Shutdown();
    fake.Stop();
    AppHdsFlags(App()) = 0;
    return rc;
}
