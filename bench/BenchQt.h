#pragma once
// The Qt side of the benchmarks that drive a run window: a headless application, and the
// loop that keeps the window's thread going while the measuring threads do the I/O.
#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cstdlib>

namespace qvbench {

inline QApplication& App()
{
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication app(argc, argv);
    return app;
}

// Runs the events until something happens; a timer bounds each wait, so the caller sees
// the other threads' progress without spinning. It is slow enough not to disturb the
// window thread being measured (the measuring threads take their own times).
inline void Pump()
{
    static QTimer* tick = [] {
        auto* timer = new QTimer;
        timer->start(50);
        return timer;
    }();
    (void)tick;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

template <class Pred>
bool PumpUntil(Pred pred, std::chrono::seconds limit = std::chrono::seconds(30))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        Pump();
    }
    return true;
}

} // namespace qvbench
