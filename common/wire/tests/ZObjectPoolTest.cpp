/*
 * Checks who owns the values in a CZObjectPool and how they move through it. Pools built with 0 as
 * first argument take over heap values from NewValue, while the one built with 1 only borrows
 * them. Values enter through Add, and leave by RemoveFront, by a detaching GetAt, or all at once
 * by TransferTo, which the last test uses to pass them between two threads.
 */
#include "common/wire/ZObjectPool.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using qvwire::CZObjectPool;
using qvwire::TTagValue;

namespace {

TTagValue* NewValue(int n)
{
    auto* v = new TTagValue;
    v->SetInt32(n);
    return v;
}

} // namespace

TEST(ZObjectPool, SmallCapacityMeansTheDefaultAndAFullPoolStartsOver)
{
    CZObjectPool pool(0, 10);
    EXPECT_EQ(pool.Capacity(), 100000);
    EXPECT_EQ(CZObjectPool(0, 1000).Capacity(), 1000);
    for (int i = 0; i < 100000; ++i)
        pool.Add(NewValue(i), false);
    EXPECT_TRUE(pool.IsFull());
    EXPECT_TRUE(pool.IsChanged());
    // One value beyond the capacity empties the pool first, so only -1 is left, at index 0.
    pool.Add(NewValue(-1), true);
    ASSERT_EQ(pool.Count(), 1);
    EXPECT_EQ(pool.GetAt(0, false)->Int32(), -1);
}

TEST(ZObjectPool, BorrowedPoolNeverDeletesItsValues)
{
    // Values on the stack: a delete of one would abort the run.
    std::vector<TTagValue> values(5);
    {
        // The inner scope ends the pool while the values still exist, and the second round of Add
        // gives its destructor a filled pool to handle.
        CZObjectPool pool(1, 0);
        for (auto& v : values)
            pool.Add(&v, true);
        pool.RemoveFront(2);
        EXPECT_EQ(pool.Count(), 3);
        EXPECT_EQ(pool.GetAt(0, false), &values[2]);
        pool.Clear();
        for (auto& v : values)
            pool.Add(&v, false);
    }
}

TEST(ZObjectPool, DetachHandsTheValueOverAndKeepsTheCount)
{
    CZObjectPool pool(0, 0);
    for (int i = 0; i < 3; ++i)
        pool.Add(NewValue(i), true);
    // Detaching leaves a null in the slot, so later indexes don't shift, and unique_ptr now has to
    // free the value.
    std::unique_ptr<TTagValue> taken(pool.GetAt(1, true));
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->Int32(), 1);
    EXPECT_EQ(pool.Count(), 3);
    EXPECT_EQ(pool.GetAt(1, false), nullptr);
    EXPECT_EQ(pool.GetAt(3, false), nullptr);
    EXPECT_EQ(pool.GetAt(-1, false), nullptr);
    pool.Clear(); // must not delete the detached value (ASan would see a double free)
    EXPECT_EQ(taken->Int32(), 1);
}

TEST(ZObjectPool, RemoveFrontDropsAndShifts)
{
    CZObjectPool pool(0, 0);
    for (int i = 0; i < 5; ++i)
        pool.Add(NewValue(i), true);
    pool.RemoveFront(0);
    pool.RemoveFront(-3);
    EXPECT_EQ(pool.Count(), 5);
    pool.RemoveFront(2);
    ASSERT_EQ(pool.Count(), 3);
    EXPECT_EQ(pool.GetAt(0, false)->Int32(), 2);
    EXPECT_EQ(pool.GetAt(2, false)->Int32(), 4);
    pool.RemoveFront(3);
    EXPECT_EQ(pool.Count(), 0);
}

TEST(ZObjectPool, TransferMovesEverythingInOrder)
{
    CZObjectPool producer(0, 0);
    CZObjectPool consumer(0, 0);
    consumer.Add(NewValue(99), false); // stale: cleared by the transfer
    for (int i = 0; i < 4; ++i)
        producer.Add(NewValue(i), true);
    producer.TransferTo(consumer, true);
    EXPECT_EQ(producer.Count(), 0);
    EXPECT_FALSE(producer.IsChanged());
    ASSERT_EQ(consumer.Count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(consumer.GetAt(i, false)->Int32(), i);
    producer.TransferTo(producer, true); // a self-transfer keeps everything
}

TEST(ZObjectPool, ProducerAndConsumerThreadsLoseNothing)
{
    // Must stay below the pool's capacity: a full pool starts over, and values would be lost if
    // the consumer lagged.
    constexpr int kValues = 20000;
    CZObjectPool shared(0, 0);
    std::thread producer([&shared] {
        for (int i = 0; i < kValues; ++i)
            shared.Add(NewValue(i), true);
    });
    CZObjectPool mine(0, 0);
    int expected = 0;
    bool inOrder = true;
    auto drain = [&] {
        // A transfer from an empty pool must still clear the target, or old values would be
        // compared again.
        shared.TransferTo(mine, true);
        for (int i = 0; i < mine.Count(); ++i)
            inOrder = inOrder && mine.GetAt(i, false)->Int32() == expected++;
    };
    // After a mismatch the && stops expected from growing, so without the inOrder test this loop
    // would never end.
    while (expected < kValues && inOrder) {
        drain();
        std::this_thread::yield();
    }
    // Joining first means the last drain sees everything added, and a surplus value would push
    // expected past kValues.
    producer.join();
    drain();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(expected, kValues);
}
