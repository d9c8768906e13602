/*
 * Checks the bounded log queue and its items: the oldest item gives way once the cap is passed,
 * pushes from several threads lose nothing, and an item formats to one fixed line.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "common/sys/LogMgr.h"

using namespace qvsys;

TEST(QVLogMgr, DropsTheOldestAboveTheCap)
{
    CQVLogMgr mgr;
    EXPECT_EQ(nullptr, mgr.Pop());   // empty: null at once
    // The bound is inclusive, so kMaxItems + 1 items go in and exactly one must go.
    for (int i = 0; i <= static_cast<int>(CQVLogMgr::kMaxItems); ++i) {
        auto item = std::make_unique<TLogItem>();
        item->m_nValue1 = i;
        mgr.Push(std::move(item));
    }
    EXPECT_EQ(CQVLogMgr::kMaxItems, mgr.Count());
    auto first = mgr.Pop();
    ASSERT_TRUE(first);
    EXPECT_EQ(1, first->m_nValue1);   // only item 0 was dropped
    mgr.Push(nullptr);
    // One item left with the Pop, so a count still at kMaxItems - 1 shows that the null was not
    // queued.
    EXPECT_EQ(CQVLogMgr::kMaxItems - 1, mgr.Count());
}

TEST(QVLogMgr, PushFromManyThreadsKeepsEveryItem)
{
    CQVLogMgr mgr;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&mgr] {
            for (int i = 0; i < 1000; ++i)
                mgr.Push(TLogItem::Make("src", "text"));
        });
    for (auto& t : threads)
        t.join();
    // 4 threads times 1000 items; this needs kMaxItems to be at least 4000, or old items would be
    // dropped.
    EXPECT_EQ(4000u, mgr.Count());
}

TEST(TLogItem, LineFormat)
{
    TLogItem item;
    item.m_nYear = 2024;
    item.m_nMonth = 3;
    item.m_nDay = 7;
    item.m_nHour = 9;
    item.m_nMinute = 5;
    item.m_nSecond = 1;
    item.m_nMilliseconds = 42;
    item.m_strSource = "映射服务";
    item.m_strText = "端口操作";
    EXPECT_EQ("2024-03-07 09:05:01 042 映射服务 端口操作", item.FormatLine());
    auto made = TLogItem::Make("s", "t", 3);
    EXPECT_EQ(3, made->m_nValue2);
    EXPECT_GE(made->m_nYear, 2024);
}
