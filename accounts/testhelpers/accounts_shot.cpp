// accounts_shot QVAccounts.so FILE.png: loads the library as a host does, opens its user
// administration dialog against the fake account server (in this process, with the demo's
// users) and saves a picture of it once the list is shown.
// Run under Xvfb by scripts/screenshots.sh; the README shows the picture.
#include "accounts/QVAccounts.h"
#include "common/sys/SharedLib.h"
#include "testpeers/FakeAccountServer.h"

#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: accounts_shot QVAccounts.so FILE.png\n");
        return 2;
    }
    QApplication app(argc, argv);
    qvsys::CSharedLib lib;
    if (!lib.Load(argv[1])) {
        std::fprintf(stderr, "%s\n", lib.ErrorText().c_str());
        return 2;
    }
    auto mgr = lib.Function<QVAccounts_DoUserMgrFn>("QVAccounts_DoUserMgr");
    qvpeers::CFakeAccountServer server;
    if (mgr == nullptr || !server.Start())
        return 2;
    server.SetUsers(qvpeers::DemoAccountUsers());

    // Waits (at most 20 s) for the rows, lets them paint, then saves and closes.
    const QString out = QString::fromLocal8Bit(argv[2]);
    int rc = 1;
    int ticks = 0;
    int shown = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget* dlg = QApplication::activeModalWidget();
        auto* list = dlg ? dlg->findChild<QTreeWidget*>(QStringLiteral("4007")) : nullptr;
        if (list && list->topLevelItemCount() > 0 && ++shown > 5) {
            rc = dlg->grab().save(out, "PNG") ? 0 : 1;
            dlg->close();
            timer.stop();
        } else if (++ticks > 200) {
            if (dlg)
                dlg->close();
            timer.stop();
        }
    });
    timer.start(100);
    mgr("127.0.0.1", server.Port(), "admin", "admin", 0, nullptr);
    if (rc != 0)
        std::fprintf(stderr, "accounts_shot: the list was not shown or %s was not written\n", argv[2]);
    return rc;
}
