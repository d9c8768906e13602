// qv_demoaccounts LIBRARY: a small host program of the account library for the demo run. It
// serves a simulated account server on loopback in this process, loads LIBRARY
// (QVAccounts.so) and offers one button per dialog of the library, each opened against that
// server: registration, the settings of account "operator" and the administration of the
// users as "admin". The server answers every request with success.
#include "accounts/QVAccounts.h"
#include "common/sys/SharedLib.h"
#include "common/ui/ProgramMain.h"
#include "testpeers/FakeAccountServer.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

namespace {

constexpr const char* kServer = "127.0.0.1";

void ScriptServer(qvpeers::CFakeAccountServer& server)
{
    constexpr std::uint32_t kGetInfo = 3;
    qvpeers::FakeAccountReply info;
    info.payloadJson = std::string("{\"ubcode\":\"QV-DEMO-0001;QV-DEMO-0002\",\"udesc\":\"演示帐号 一号线\"}\n");
    server.SetReply(kGetInfo, info);
    server.SetUsers(qvpeers::DemoAccountUsers());
}

} // namespace

int main(int argc, char** argv)
{
    qvui::PrepareQtPlatform();
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: qv_demoaccounts LIBRARY\n");
        return 2;
    }
    qvsys::CSharedLib lib;
    if (!lib.Load(argv[1])) {
        std::fprintf(stderr, "qv_demoaccounts: %s\n", lib.ErrorText().c_str());
        return 1;
    }
    auto regist = lib.Function<QVAccounts_DoUserRegistFn>("QVAccounts_DoUserRegist");
    auto config = lib.Function<QVAccounts_DoUserConfigFn>("QVAccounts_DoUserConfig");
    auto admin = lib.Function<QVAccounts_DoUserMgrFn>("QVAccounts_DoUserMgr");
    if (!regist || !config || !admin) {
        std::fprintf(stderr, "qv_demoaccounts: %s lacks an export\n", argv[1]);
        return 1;
    }
    qvpeers::CFakeAccountServer server;
    ScriptServer(server);
    if (!server.Start()) {
        std::fprintf(stderr, "qv_demoaccounts: the account server did not start\n");
        return 1;
    }
    const int port = server.Port();
    std::fprintf(stderr, "qv_demoaccounts: account server on %s:%d\n", kServer, port);

    QWidget window;
    window.setWindowTitle(QStringLiteral("QVAccounts 演示"));
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("模拟帐号服务器 %1:%2").arg(QLatin1String(kServer)).arg(port)));
    auto add = [&](const QString& text, auto call) {
        auto* button = new QPushButton(text);
        QObject::connect(button, &QPushButton::clicked, &window, [call, &window] {
            const int rc = call(&window);
            std::fprintf(stderr, "qv_demoaccounts: the dialog returned %d\n", rc);
        });
        layout->addWidget(button);
    };
    add(QStringLiteral("帐号注册"), [&](QWidget* w) { return regist(kServer, port, w); });
    add(QStringLiteral("帐号设置 (operator)"), [&](QWidget* w) { return config(kServer, port, "operator", "demo", 0, w); });
    add(QStringLiteral("用户管理 (admin)"), [&](QWidget* w) { return admin(kServer, port, "admin", "demo", 0, w); });
    window.show();
    const int rc = QApplication::exec();
    server.Stop();
    return rc;
}
