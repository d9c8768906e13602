/*
 * Checks messages posted to a target by its id: they arrive in posting order on the thread the
 * target was moved to, and are dropped once the target is deleted. Numbered timers reach the same
 * kind of target through OnTimer. Recorder notes the code and thread of each delivery for the
 * tests to compare.
 */
#include "common/sys/MsgTarget.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

namespace {

struct Recorder : qvsys::CMsgTarget {
    std::mutex lock;
    std::vector<std::uint32_t> codes;
    std::vector<QThread*> threads;
    void OnMessage(std::uint32_t code, qvsys::WPARAM, qvsys::LPARAM) override
    {
        std::lock_guard g(lock);
        codes.push_back(code);
        threads.push_back(QThread::currentThread());
    }
    // Locked because the test thread polls this while the worker may still be appending.
    size_t Count()
    {
        std::lock_guard g(lock);
        return codes.size();
    }
};

} // namespace

TEST(MsgTarget, DeliversInOrderOnTargetThread)
{
    QThread worker;
    worker.start();
    Recorder r;
    r.MoveToThread(&worker);
    for (std::uint32_t i = 0; i < 1000; ++i)
        ASSERT_TRUE(qvsys::PostMsg(r.TargetId(), i, i, -static_cast<qvsys::LPARAM>(i)));
    ASSERT_TRUE(qvtest::WaitFor([&] { return r.Count() == 1000; }));
    for (std::uint32_t i = 0; i < 1000; ++i) {
        // The vectors are read without the lock: all 1000 deliveries have been counted under it
        // and nothing more is posted, so the worker no longer writes.
        EXPECT_EQ(r.codes[i], i);
        EXPECT_EQ(r.threads[i], &worker);
    }
    // The thread must have ended before worker goes out of scope, since destroying a running
    // QThread aborts the program.
    worker.quit();
    worker.wait();
}

TEST(MsgTarget, MessagesToDeletedTargetAreDropped)
{
    auto r = std::make_unique<Recorder>();
    const auto id = r->TargetId();
    ASSERT_TRUE(qvsys::PostMsg(id, 1));
    r.reset(); // queued message goes with it
    EXPECT_FALSE(qvsys::IsTarget(id));
    EXPECT_FALSE(qvsys::PostMsg(id, 2));
    QCoreApplication::processEvents(); // nothing left to deliver, no crash
    EXPECT_FALSE(qvsys::PostMsg(0, 1));
}

TEST(MsgTarget, NumberedTimers)
{
    struct Ticker : Recorder {
        std::vector<std::uint32_t> ticks;
        void OnTimer(std::uint32_t id) override
        {
            ticks.push_back(id);
            // The timer is killed from inside its own third tick, so the wait below ends with
            // exactly three entries.
            if (ticks.size() == 3)
                KillTimer(id);
        }
    } t;
    t.SetTimer(7, 1);
    EXPECT_TRUE(t.HasTimer(7));
    ASSERT_TRUE(qvtest::WaitFor([&] { return !t.HasTimer(7); }));
    EXPECT_EQ(t.ticks, (std::vector<std::uint32_t>{7, 7, 7}));
}
