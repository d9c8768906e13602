// Child for the window-registry tests: registers a window under a property name and logs
// what reaches it, one line each, to OUT_DIR/log ("msg CODE WPARAM LPARAM SAME_THREAD" or
// "front SAME_THREAD"); OUT_DIR/ready holds the window id. The exit request ends it, unless
// --ignore-exit is given (a client program that does not answer it; only a signal ends it).
// Usage: sysxp_window_owner PROP_NAME OUT_DIR [--ignore-exit]
#include "common/sys/MsgTarget.h"
#include "common/sys/WindowRegistry.h"
#include "common/sys/testhelpers/HelperFiles.h"

#include <QCoreApplication>
#include <QThread>

#include <string>

namespace {

class LoggingWindow : public qvsys::CMsgTarget {
public:
    LoggingWindow(std::string logPath, bool ignoreExit) : m_logPath(std::move(logPath)), m_ignoreExit(ignoreExit) {}

    void OnMessage(std::uint32_t code, qvsys::WPARAM wParam, qvsys::LPARAM lParam) override
    {
        Log("msg " + std::to_string(code) + " " + std::to_string(wParam) + " " + std::to_string(lParam) + " " +
            SameThread());
        if (code == qvsys::WM_PATCHER_EXIT_REQUEST && !m_ignoreExit)
            QCoreApplication::quit();
    }

    void Log(const std::string& line)
    {
        m_log += line + "\n";
        sysxphelper::WriteWhole(m_logPath, m_log);
    }

    std::string SameThread() const { return QThread::currentThread() == Thread() ? "1" : "0"; }

private:
    std::string m_logPath;
    std::string m_log;
    bool m_ignoreExit;
};

} // namespace

int main(int argc, char** argv)
{
    const bool ignoreExit = argc == 4 && std::string(argv[3]) == "--ignore-exit";
    if (argc != 3 && !ignoreExit)
        return 2;
    QCoreApplication app(argc, argv);
    const std::string outDir = argv[2];
    LoggingWindow window(outDir + "/log", ignoreExit);
    qvsys::CWindowRegistry registry;
    if (!registry.Register(argv[1], window, [&window] { window.Log("front " + window.SameThread()); }))
        return 3;
    if (!sysxphelper::WriteWhole(outDir + "/ready", std::to_string(registry.Id())))
        return 4;
    return app.exec();
}
