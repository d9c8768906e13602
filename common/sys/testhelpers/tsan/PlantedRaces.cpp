// sysxp_tsan_planted SHAPE (ThreadSanitizer build only): one real race of our own, which the
// sanitizer must report with the project's suppressions in force. A worker hands something
// to the main thread the way SHAPE names and then writes g_plantedRace; the main thread reads
// it in the handler the hand-over reaches:
//   queued-lambda  a function queued with QueueCall
//   queued-slot    a member function on a queued connection
//   timer-event    timerEvent of a timer that a queued function starts
//   delete-later   the destructor that deleteLater runs
//   event-filter   an application event filter, on the event the worker posted
//   message        OnMessage of a message target (PostMsg)
// Each hand-over is marked as our own code marks it, so the planted race is the only report.
// Exit code: 0 when nothing was reported, the sanitizer's on a report, 2 for a wrong call.
#include "common/sys/MsgTarget.h"
#include "common/sys/QueuedCall.h"
#include "common/sys/TsanMarks.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QString>
#include <QTimerEvent>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

namespace {

int g_plantedRace = 0;
volatile int g_seen = 0; // main thread only: volatile keeps the planted read

// Apart, so that the report names them.
__attribute__((noinline)) void WritePlanted()
{
    g_plantedRace = 1;
}

__attribute__((noinline)) void ReadPlanted()
{
    g_seen = g_plantedRace;
    QCoreApplication::quit();
}

class CReader : public QObject {
public:
    void Take() { ReadPlanted(); }

protected:
    void timerEvent(QTimerEvent* event) override
    {
        killTimer(event->timerId());
        ReadPlanted();
    }
};

class CDoomed : public QObject {
public:
    ~CDoomed() override
    {
        qvsys::MarkAcquired(this);
        ReadPlanted();
    }
};

const QEvent::Type kHandedType = static_cast<QEvent::Type>(QEvent::registerEventType());

class CFilter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        qvsys::MarkAcquired(event);
        if (event->type() == kHandedType)
            ReadPlanted();
        return QObject::eventFilter(watched, event);
    }
};

class CTarget : public qvsys::CMsgTarget {
public:
    void OnMessage(std::uint32_t, qvsys::WPARAM, qvsys::LPARAM) override { ReadPlanted(); }
};

// What the main thread sets up before the worker starts, and what the worker hands over.
struct Shape {
    const char* name;
    std::function<void()> setup;
    std::function<void()> worker;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    CReader reader;
    QObject sender;
    CDoomed* doomed = nullptr;
    CFilter filter;
    CTarget target;
    const auto none = [] {};
    const Shape shapes[] = {
        {"queued-lambda", none, [&] { qvsys::QueueCall(&reader, [&] { reader.Take(); }); }},
        {"queued-slot",
         [&] { QObject::connect(&sender, &QObject::objectNameChanged, &reader, &CReader::Take, Qt::QueuedConnection); },
         [&] { sender.setObjectName(QStringLiteral("handed")); }},
        {"timer-event", none, [&] { qvsys::QueueCall(&reader, [&] { reader.startTimer(0); }); }},
        {"delete-later", [&] { doomed = new CDoomed; },
         [&] {
             qvsys::MarkReleased(doomed);
             doomed->deleteLater();
         }},
        {"event-filter", [&] { app.installEventFilter(&filter); },
         [&] {
             auto* event = new QEvent(kHandedType);
             qvsys::MarkReleased(event);
             QCoreApplication::postEvent(&reader, event);
         }},
        {"message", none, [&] { target.Post(1); }},
    };
    const Shape* shape = nullptr;
    for (const Shape& s : shapes)
        if (argc == 2 && std::strcmp(argv[1], s.name) == 0)
            shape = &s;
    if (!shape) {
        std::fprintf(stderr, "usage: sysxp_tsan_planted SHAPE (");
        for (const Shape& s : shapes)
            std::fprintf(stderr, " %s", s.name);
        std::fprintf(stderr, " )\n");
        return 2;
    }
    shape->setup();
    std::thread worker([shape] {
        shape->worker();
        WritePlanted();
    });
    app.exec();
    worker.join();
    return 0;
}
