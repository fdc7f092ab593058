#include "core/base/shared_frame_memory.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/base/frame_host_wire.h"

using Blocks = std::vector<int32_t>;

TEST(SharedFrameMemory, HandsOutTheMostRecentlyFreedBlocks) {
  SharedFrameMemory pool(1024, 4);
  Blocks got;
  ASSERT_TRUE(pool.TryAllocateBlocks(3, got));
  EXPECT_EQ(got, (Blocks{1, 2, 3}));
  EXPECT_EQ(pool.FreeCount(), 1);
  Blocks untouched = {9};
  EXPECT_TRUE(pool.AllocateBlocks(0, untouched));
  EXPECT_EQ(untouched, Blocks{9});
  EXPECT_TRUE(pool.ReleaseBlocks(Blocks{3, 1}));
  ASSERT_TRUE(pool.TryAllocateBlocks(2, got));
  EXPECT_EQ(got, (Blocks{3, 1}));
}

// Blocks that lie outside the pool or are free already are refused, and nothing of that return is taken.
TEST(SharedFrameMemory, RefusesBlocksItDidNotHandOut) {
  SharedFrameMemory pool(1024, 4);
  Blocks got;
  ASSERT_TRUE(pool.TryAllocateBlocks(2, got));  // 2 and 3
  EXPECT_FALSE(pool.ReleaseBlocks(Blocks{2, 4}));
  EXPECT_FALSE(pool.ReleaseBlocks(Blocks{2, 2}));
  EXPECT_FALSE(pool.ReleaseBlocks(Blocks{0}));
  EXPECT_FALSE(pool.ReleaseBlocks(Blocks{-1}));
  EXPECT_EQ(pool.FreeCount(), 2);
  EXPECT_TRUE(pool.ReleaseBlocks(Blocks{2, 3}));
  EXPECT_EQ(pool.FreeCount(), 4);
}

// Waiting requests are served in arrival order: a smaller later one does not overtake a larger earlier one.
TEST(SharedFrameMemory, ServesWaitersInArrivalOrder) {
  SharedFrameMemory pool(1024, 4);
  Blocks held;
  ASSERT_TRUE(pool.TryAllocateBlocks(4, held));
  Blocks big, small;
  auto first = std::async(std::launch::async, [&] { return pool.AllocateBlocks(3, big); });
  while (pool.WaitingCount() < 1) std::this_thread::yield();
  auto second = std::async(std::launch::async, [&] { return pool.AllocateBlocks(1, small); });
  while (pool.WaitingCount() < 2) std::this_thread::yield();
  ASSERT_TRUE(pool.ReleaseBlocks(Blocks{held[0]}));
  EXPECT_FALSE(pool.TryAllocateBlocks(1, small));  // one is free, but requests wait
  ASSERT_TRUE(pool.ReleaseBlocks(Blocks{held[1], held[2]}));
  EXPECT_TRUE(first.get());
  EXPECT_EQ(big.size(), 3u);
  ASSERT_TRUE(pool.ReleaseBlocks(Blocks{held[3]}));
  EXPECT_TRUE(second.get());
  EXPECT_EQ(small, Blocks{held[3]});
}

// A sender waits as long as the pool lasts; closing it lets every waiter go at once.
TEST(SharedFrameMemory, WaitsEndWhenThePoolCloses) {
  SharedFrameMemory pool(1024, 2);
  Blocks held, wanted;
  ASSERT_TRUE(pool.TryAllocateBlocks(2, held));
  EXPECT_FALSE(pool.AllocateBlocks(3, wanted));  // more than the pool: never served
  auto waiter = std::async(std::launch::async, [&] { return pool.AllocateBlocks(2, wanted); });
  while (pool.WaitingCount() < 1) std::this_thread::yield();
  pool.Close();
  EXPECT_FALSE(waiter.get());
  EXPECT_TRUE(wanted.empty());
  EXPECT_FALSE(pool.AllocateBlocks(1, wanted));
}

// A sender finds enough free blocks and takes them at once, even while a larger earlier request waits; only blocks
// that come back are handed out in arrival order.
TEST(SharedFrameMemory, TakesFreeBlocksAtOnceWhateverWaits) {
  SharedFrameMemory pool(1024, 4);
  Blocks held, big, now;
  ASSERT_TRUE(pool.TryAllocateBlocks(2, held));  // 2 and 3; 0 and 1 stay free
  auto waiter = std::async(std::launch::async, [&] { return pool.AllocateBlocks(3, big); });
  while (pool.WaitingCount() < 1) std::this_thread::yield();
  ASSERT_TRUE(pool.AllocateBlocks(2, now));
  EXPECT_EQ(now, (Blocks{0, 1}));
  EXPECT_EQ(pool.WaitingCount(), 1);
  ASSERT_TRUE(pool.ReleaseBlocks(held));
  ASSERT_TRUE(pool.ReleaseBlocks(Blocks{now[0]}));
  EXPECT_TRUE(waiter.get());
  EXPECT_EQ(big.size(), 3u);
}

TEST(FrameWire, RowsNeverStraddleBlocks) {
  // 1 MiB blocks and float rows 4096 wide: 21 rows a block, 103 blocks for 2160 rows.
  auto layout = framewire::LayoutInBlocks(4096, 2160, 12, false, 1 << 20, 200);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->colourRowsPerBlock, 21);
  EXPECT_EQ(layout->Total(), 103);
  EXPECT_FALSE(framewire::LayoutInBlocks(4096, 2160, 12, false, 1 << 20, 102));  // more than the pool
  EXPECT_FALSE(framewire::LayoutInBlocks(100000, 1, 12, false, 1 << 20, 200));   // a row larger than a block
  // 8-bit with alpha: the alpha rows start in a block of their own.
  layout = framewire::LayoutInBlocks(100, 50, 3, true, 1000, 100);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->colourBlocks, 17);
  EXPECT_EQ(layout->alphaRowsPerBlock, 10);
  EXPECT_EQ(layout->alphaBlocks, 5);
}
