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
  EXPECT_TRUE(pool.AllocateBlocks(0, untouched, 0));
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
  auto first = std::async(std::launch::async, [&] { return pool.AllocateBlocks(3, big, 60000); });
  while (pool.WaitingCount() < 1) std::this_thread::yield();
  auto second = std::async(std::launch::async, [&] { return pool.AllocateBlocks(1, small, 60000); });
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

// A sender gives up after its time limit, and closing the pool lets every waiter go at once.
TEST(SharedFrameMemory, WaitsAreLimitedAndEndWhenThePoolCloses) {
  SharedFrameMemory pool(1024, 2);
  Blocks held, wanted;
  ASSERT_TRUE(pool.TryAllocateBlocks(2, held));
  EXPECT_FALSE(pool.AllocateBlocks(1, wanted, 20));
  EXPECT_FALSE(pool.AllocateBlocks(3, wanted, 60000));  // more than the pool: never served
  auto waiter = std::async(std::launch::async, [&] { return pool.AllocateBlocks(2, wanted, 600000); });
  pool.Close();
  EXPECT_FALSE(waiter.get());
  EXPECT_TRUE(wanted.empty());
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
