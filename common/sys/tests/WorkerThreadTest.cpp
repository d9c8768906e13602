/*
 * Drives a worker thread through start, posted messages, timers, failed init, early quit and
 * shutdown, using a subclass that records what ran and on which thread. The hooks run on the
 * worker while the test thread polls, so results they share are atomics or sit behind a mutex;
 * plain settings are filled in before Start. Exit codes show which path a worker took, because the
 * exit hook shifts the result it is given.
 */
#include "common/sys/WorkerThread.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <vector>

using qvsys::CWorkerThread;

namespace {

struct Recording : CWorkerThread {
    std::mutex lock;
    std::vector<std::uint32_t> codes;
    std::vector<QThread*> threads;
    std::atomic<QThread*> initThread{nullptr};
    std::atomic<QThread*> exitThread{nullptr};
    std::atomic<int> ticks{0};
    bool initResult = true;
    std::uint32_t timerMs = 0;

    // Stops the worker while the lock and vectors its hooks use still exist. A subclass with
    // overrides of its own has to end the worker earlier, since its part is already destroyed
    // here.
    ~Recording() override { Stop(); }
    bool InitInstance() override
    {
        initThread = QThread::currentThread();
        if (timerMs)
            SetTimer(1, timerMs);
        return initResult;
    }
    int ExitInstance(int r) override
    {
        exitThread = QThread::currentThread();
        // The shift proves that the result came through here: 0 from a normal quit gives 100, -1
        // after a failed init gives 99, and 7 from Cycling::Run gives 107.
        return r + 100;
    }
    void OnMessage(std::uint32_t code, qvsys::WPARAM, qvsys::LPARAM) override
    {
        std::lock_guard g(lock);
        codes.push_back(code);
        threads.push_back(QThread::currentThread());
    }
    void OnTimer(std::uint32_t) override { ++ticks; }
    size_t Count()
    {
        std::lock_guard g(lock);
        return codes.size();
    }
};

} // namespace

TEST(WorkerThread, HandlesPostedMessagesOnItsOwnThreadThenStops)
{
    Recording w;
    ASSERT_TRUE(w.Start());
    EXPECT_FALSE(w.Start());
    for (std::uint32_t i = 0; i < 500; ++i)
        ASSERT_TRUE(qvsys::PostMsg(w.TargetId(), 0x400 + i));
    // The quit goes behind what is queued already: all 500 are handled first.
    EXPECT_TRUE(w.Stop(10000));
    EXPECT_TRUE(w.IsQuitting());
    ASSERT_EQ(w.Count(), 500u);
    for (std::uint32_t i = 0; i < 500; ++i) {
        // Checking by index catches loss, duplicates and reordering at once: entry 3 must be
        // 0x403.
        EXPECT_EQ(w.codes[i], 0x400 + i);
        EXPECT_EQ(w.threads[i], w.QtThread());
    }
    EXPECT_EQ(w.initThread.load(), w.QtThread());
    EXPECT_EQ(w.exitThread.load(), w.QtThread());
    EXPECT_EQ(w.ExitCode(), 100);
    EXPECT_NE(w.QtThread(), QThread::currentThread());
}

TEST(WorkerThread, TimersRunOnTheWorkerAndEndWithIt)
{
    Recording w;
    w.timerMs = 1;
    ASSERT_TRUE(w.Start());
    // Three ticks show that the timer repeats; one could come from a single shot.
    ASSERT_TRUE(qvtest::WaitFor([&] { return w.ticks.load() >= 3; }));
    EXPECT_TRUE(w.Stop(10000));
    EXPECT_FALSE(w.HasTimer(1));
    // Posts after the end go nowhere and cost nothing.
    const size_t before = w.Count();
    qvsys::PostMsg(w.TargetId(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.Count(), before);
}

TEST(WorkerThread, BoundedWaitReportsAWorkerThatDidNotEnd)
{
    struct Blocking : Recording {
        std::shared_future<void> release;
        std::atomic<bool> inside{false};
        void OnMessage(std::uint32_t, qvsys::WPARAM, qvsys::LPARAM) override
        {
            inside = true;
            release.wait();
        }
    } w;
    std::promise<void> gate;
    w.release = gate.get_future().share();
    ASSERT_TRUE(w.Start());
    w.Post(1);
    // Without this wait, the short Stop below could time out merely because the worker was slow to
    // reach the handler.
    ASSERT_TRUE(qvtest::WaitFor([&] { return w.inside.load(); }));
    EXPECT_FALSE(w.Stop(30)); // stuck in a handler: not ended in time
    EXPECT_TRUE(w.IsRunning());
    gate.set_value();
    // Wait alone is enough, because the quit requested by the timed-out Stop still stands once the
    // handler returns.
    EXPECT_TRUE(w.Wait(10000));
    EXPECT_FALSE(w.IsRunning());
}

TEST(WorkerThread, FailedInitSkipsTheLoop)
{
    Recording w;
    w.initResult = false;
    ASSERT_TRUE(w.Start());
    EXPECT_TRUE(w.Wait(10000)); // ends without being asked
    EXPECT_EQ(w.exitThread.load(), w.QtThread());
    EXPECT_EQ(w.ExitCode(), 99);
}

TEST(WorkerThread, QuitBeforeStartEndsAfterInit)
{
    Recording w;
    EXPECT_TRUE(w.Wait(0)); // never started: nothing to wait for
    w.PostQuit();
    ASSERT_TRUE(w.Start());
    // The quit posted before Start must be remembered, yet InitInstance still has to run.
    EXPECT_TRUE(w.Wait(10000));
    EXPECT_NE(w.initThread.load(), nullptr);
    EXPECT_EQ(w.ExitCode(), 100);
}

TEST(WorkerThread, OwnLoopProcessesMessagesUntilQuit)
{
    struct Cycling : Recording {
        std::atomic<int> cycles{0};
        // Replaces the default loop, so it must pump messages and watch for the quit itself.
        int Run() override
        {
            while (!IsQuitting()) {
                ProcessMessages();
                ++cycles;
                QThread::usleep(200);
            }
            return 7;
        }
    } w;
    ASSERT_TRUE(w.Start());
    w.Post(42);
    ASSERT_TRUE(qvtest::WaitFor([&] { return w.Count() == 1; }));
    EXPECT_EQ(w.threads[0], w.QtThread());
    EXPECT_TRUE(w.Stop(10000));
    EXPECT_GT(w.cycles.load(), 0);
    EXPECT_EQ(w.ExitCode(), 107);
}

TEST(WorkerThread, DestructorStopsARunningWorker)
{
    auto w = std::make_unique<Recording>();
    ASSERT_TRUE(w->Start());
    w->Post(1);
    w.reset(); // must not hang or crash
    SUCCEED();
}
