#include "common/sys/WorkerThread.h"

#include "common/sys/QueuedCall.h"
#include "common/sys/TsanMarks.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <QThread>

namespace qvsys {

class CWorkerThread::WorkerQThread : public QThread {
public:
    explicit WorkerQThread(CWorkerThread* owner) : m_owner(owner) {}
    int Loop() { return exec(); }

protected:
    // QThread starts and joins its thread with locks of its own.
    void run() override
    {
        MarkAcquired(this);
        m_owner->ThreadMain();
        MarkReleased(this);
    }

private:
    CWorkerThread* m_owner;
};

CWorkerThread::CWorkerThread() : m_thread(std::make_unique<WorkerQThread>(this)), m_agent(new QObject) {}

CWorkerThread::~CWorkerThread()
{
    if (m_started.load() && !m_thread->isFinished()) {
        PostQuit();
        m_thread->wait();
    }
    MarkAcquired(m_thread.get());
    delete m_agent; // never started: still ours; else it was detached from the worker
}

bool CWorkerThread::Start()
{
    if (m_started.exchange(true))
        return false;
    m_quitBeforeStart = m_quitting.load();
    MoveToThread(m_thread.get());
    m_agent->moveToThread(m_thread.get());
    MarkReleased(m_thread.get());
    m_thread->start();
    return true;
}

void CWorkerThread::PostQuit(int exitCode)
{
    m_quitting.store(true);
    if (!m_started.load())
        return;
    WorkerQThread* t = m_thread.get();
    // Queued behind the messages already posted, as a posted quit message is.
    QueueCall(m_agent, [t, exitCode] { t->exit(exitCode); });
}

bool CWorkerThread::Wait(std::uint32_t timeoutMs)
{
    if (!m_started.load())
        return true;
    if (IsCurrentThread())
        return false;
    if (!m_thread->wait(QDeadlineTimer(static_cast<qint64>(timeoutMs))))
        return false;
    MarkAcquired(m_thread.get());
    return true;
}

bool CWorkerThread::Stop(std::uint32_t timeoutMs)
{
    PostQuit();
    return Wait(timeoutMs);
}

bool CWorkerThread::IsRunning() const
{
    return m_thread->isRunning();
}

bool CWorkerThread::IsCurrentThread() const
{
    return QThread::currentThread() == m_thread.get();
}

QThread* CWorkerThread::QtThread() const
{
    return m_thread.get();
}

int CWorkerThread::Run()
{
    return m_thread->Loop();
}

void CWorkerThread::ProcessMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void CWorkerThread::ThreadMain()
{
    int result = -1;
    if (InitInstance())
        result = m_quitBeforeStart ? 0 : Run();
    result = ExitInstance(result);
    m_exitCode.store(result);
    // Nothing of this target runs once the worker is gone: its timers stop here, on
    // their own thread, and later posts wait in a queue that is dropped with it.
    KillAllTimers();
    MoveToThread(nullptr);
    m_agent->moveToThread(nullptr);
}

} // namespace qvsys
