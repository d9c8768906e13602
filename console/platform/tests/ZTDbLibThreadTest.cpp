/*
 * Exercises the worker thread that runs database queries and the bounded queue that carries
 * finished tasks back. A query enters through PostQuery together with a result queue, and the
 * finished task leaves through PopTask with its result filled in. The tests follow that path
 * through its edges: a full queue, a query posted after Stop or before Start, a result queue
 * released early, and a stop in the middle of a name lookup.
 */
#include "console/platform/ZTDbClient.h"
#include "console/platform/ZTLibThread.h"
#include "testpeers/CannedHttpServer.h"
#include "tests/support/HeldNames.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

class CountingWindow : public qvsys::CMsgTarget {
public:
    void OnMessage(std::uint32_t code, qvsys::WPARAM, qvsys::LPARAM) override
    {
        if (code == WM_ZTDB_DONE)
            ++done;
    }
    int done = 0;
};

std::unique_ptr<TZTQueryTask> Task(int id)
{
    auto t = std::make_unique<TZTQueryTask>();
    t->queryId = id;
    t->rows.resize(3);
    return t;
}

TEST(ZTLibTaskMgr, KeepsTheNewestTenAndNotifiesEachPush)
{
    CountingWindow window;
    CZTLibTaskMgr queue(window.TargetId());
    // Eleven pushes meet ten places: task 1 is dropped and 2 to 11 stay, oldest first, yet the
    // window still gets 11 notices.
    for (int id = 1; id <= 11; ++id)
        queue.Push(Task(id));
    EXPECT_EQ(queue.Count(), 10u);
    EXPECT_TRUE(qvtest::WaitFor([&] { return window.done == 11; }));
    for (int id = 2; id <= 11; ++id) {
        auto t = queue.PopTask();
        ASSERT_TRUE(t);
        EXPECT_EQ(t->queryId, id);
    }
    EXPECT_EQ(queue.PopTask(), nullptr);
}

TEST(ZTLibThread, RefusesQueriesOnceQuitting)
{
    CZTLibThread thread;
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(thread.Stop(5000));
    auto queue = std::make_shared<CZTLibTaskMgr>();
    EXPECT_EQ(thread.PostQuery(1, "q=x", 30, queue), nullptr);
    EXPECT_EQ(thread.PendingCount(), 0u);
}

TEST(ZTLibThread, WithoutClientTheTaskComesBackNotSetUp)
{
    CZTLibThread thread;
    auto queue = std::make_shared<CZTLibTaskMgr>();
    TZTQueryTask* posted = thread.PostQuery(7, "q=x", 30, queue); // queued before the start
    ASSERT_NE(posted, nullptr);
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(qvtest::WaitFor([&] { return queue->Count() == 1; }));
    auto task = queue->PopTask();
    // The bare pointer from PostQuery owns nothing; ownership comes with PopTask. Comparing the
    // two is valid here because the task is still alive.
    EXPECT_EQ(task.get(), posted);
    EXPECT_EQ(task->result, ZTDB_NOT_SET_UP);
    EXPECT_EQ(task->timeoutSec, 30);
    EXPECT_EQ(task->query, "q=x");
    EXPECT_GT(task->tmStart, 0);
}

// A dialog that goes away while its query runs: the finished task is dropped, not pushed
// into a freed queue.
TEST(ZTLibThread, ResultQueueGoneBeforeTheAnswer)
{
    qvpeers::CCannedHttpServer server;
    ASSERT_TRUE(server.Start());
    server.SetReply(200, "{}");
    CZTDbClient client;
    client.SetServer("127.0.0.1", server.Port(), "hist");
    CZTLibThread thread;
    thread.SetClient(&client);
    ASSERT_TRUE(thread.Start());
    {
        // This block holds the test's only reference to the first queue, so leaving it gives the
        // queue up while query 1 may still be waiting or running.
        auto queue = std::make_shared<CZTLibTaskMgr>();
        ASSERT_NE(thread.PostQuery(1, "q=x", 30, queue), nullptr);
    }
    auto later = std::make_shared<CZTLibTaskMgr>();
    // Query 2 acts as a marker: once it is back, the count of 2 requests shows that query 1 was
    // sent too, although its answer had nowhere to go.
    ASSERT_NE(thread.PostQuery(2, "q=x", 30, later), nullptr);
    ASSERT_TRUE(qvtest::WaitFor([&] { return later->Count() == 1; }));
    EXPECT_EQ(later->PopTask()->queryId, 2);
    EXPECT_EQ(server.RequestCount(), 2);
    EXPECT_TRUE(thread.Stop(30000));
}

// The name service holds the database server's name: the stop ends the query and lets the
// lookup run out on its own.
TEST(ZTLibThread, AStopWhileTheServersNameIsLookedUpWaitsForNothing)
{
    qvtest::CHeldNames names({{"tdb.plant", "127.0.0.1"}}, true);
    CZTDbClient client;
    client.SetServer("tdb.plant", 8086, "hist");
    CZTLibThread thread;
    thread.SetClient(&client);
    ASSERT_TRUE(thread.Start());
    auto queue = std::make_shared<CZTLibTaskMgr>();
    ASSERT_NE(thread.PostQuery(1, "q=x", 30, queue), nullptr);
    // Stop must meet a query that is inside the lookup, not one still queued, so the test waits
    // until the lookup is held.
    ASSERT_TRUE(qvtest::WaitFor([&] { return names.Waiting() == 1; }));
    EXPECT_TRUE(thread.Stop(static_cast<std::uint32_t>(qvtest::PatientMs(10000))));
    // The lookup is still held after Stop has succeeded, which proves that Stop did not wait for
    // it.
    EXPECT_EQ(names.Waiting(), 1);
}

} // namespace
