/*
 * Exercises the reply table and the log and notice queues from the outside. Reply ages come from a
 * fake clock that the tests move by hand, so the 30-second limit is checked to the second without
 * waiting. The queue tests name a recorder as the window to notify, push entries and take them
 * back. Notifications reach the recorder as messages, so those tests wait for the expected number
 * before reading what was recorded.
 */
#include "common/sys/FakeClock.h"
#include "common/sys/MsgTarget.h"
#include "console/platform/ZZDefs.h"
#include "console/platform/ZZLogQueue.h"
#include "console/platform/ZZNoticeQueue.h"
#include "console/platform/ZZReplyTable.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::unique_ptr<TZZFnMsg> Reply(std::int32_t seq, std::int64_t received)
{
    auto m = std::make_unique<TZZFnMsg>();
    m->nSeq = seq;
    m->tRecv = received;
    return m;
}

struct MsgRecorder : qvsys::CMsgTarget {
    std::vector<std::pair<std::uint32_t, qvsys::LPARAM>> got;
    void OnMessage(std::uint32_t code, qvsys::WPARAM, qvsys::LPARAM l) override { got.emplace_back(code, l); }
};

} // namespace

TEST(ZZReplyTable, KeepsRepliesThirtySecondsByTheClock)
{
    qvsys::CFakeClock clock(1'000'000);
    qvsys::CScopedClock use(clock);
    TZZReplyTable t;
    t.Add(Reply(1, 1'000'000));
    t.Add(Reply(2, 1'000'000));
    t.Add(Reply(3, 1'000'000 + 3600)); // stamped in the future: counts as now

    // An age of exactly 30 s still counts as fresh; 31 s does not.
    clock.AdvanceSeconds(30);
    auto r = t.Take(2);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->nSeq, 2);
    // Take removes what it returns, so a second call for the same number finds nothing.
    EXPECT_FALSE(t.Take(2));
    EXPECT_EQ(t.Count(), 2u);

    clock.AdvanceSeconds(1); // reply 1 is now 31 s old
    EXPECT_FALSE(t.Take(1));
    EXPECT_EQ(t.Count(), 1u); // freed on the way, not returned

    t.Expire();
    EXPECT_EQ(t.Count(), 1u); // the future one is never older than 0 s
    EXPECT_TRUE(t.Take(3));
}

TEST(ZZReplyTable, ExpireFreesOnlyOldReplies)
{
    qvsys::CFakeClock clock(5000);
    qvsys::CScopedClock use(clock);
    TZZReplyTable t;
    t.Add(Reply(1, 5000 - 31));
    t.Add(Reply(2, 5000 - 30));
    t.Expire();
    EXPECT_EQ(t.Count(), 1u);
    EXPECT_TRUE(t.Take(2));
}

TEST(ZZLogQueue, KeepsTheNewestLinesAndNotifiesEachOne)
{
    MsgRecorder wnd;
    TZZLogQueue q;
    q.SetNotifyWnd(wnd.TargetId());
    // Lines "0" to "4" are pushed out by the newest ones, which leaves "5" as the oldest.
    for (int i = 0; i < 10245; ++i)
        q.Push({}, std::to_string(i));
    EXPECT_EQ(q.Count(), TZZLogQueue::kMaxLines);
    auto first = q.Take();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text, "5");
    EXPECT_TRUE(first->source.empty());
    // The five dropped lines were announced too, hence 10245 messages rather than kMaxLines.
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.got.size() == 10245; }));
    EXPECT_EQ(wnd.got.front().first, WM_ZZ_LOG);
}

TEST(ZZNoticeQueue, HandsOverInArrivalOrderWithTheModuleId)
{
    MsgRecorder wnd;
    TZZNoticeQueue q(42);
    q.SetNotifyWnd(wnd.TargetId());
    q.Push(Reply(0, 1));
    q.Push(Reply(0, 2));
    std::list<std::unique_ptr<TZZFnMsg>> list;
    // An entry already in the list shows that TakeAll appends: 1 + 2 = 3, with the newest at the
    // back.
    list.push_back(Reply(0, 0));
    q.TakeAll(list);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list.back()->tRecv, 2);
    EXPECT_EQ(q.Count(), 0u);
    ASSERT_TRUE(qvtest::WaitFor([&] { return wnd.got.size() == 2; }));
    EXPECT_EQ(wnd.got[0], std::make_pair(WM_ZZ_NOTIFY, qvsys::LPARAM(42)));
}
