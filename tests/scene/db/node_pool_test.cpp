#include "scene/db/node_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

struct Block {
  std::byte* at;
  size_t size;
  uint8_t fill;
};

// Blocks of every size, taken on one thread and freed on another that then ends, must never overlap, must keep
// what was written into them, and must be aligned for any scene value.
TEST(NodePool, BlocksKeepTheirBytesAcrossThreadsAndThreadEnds) {
  std::mt19937 random(7);
  std::vector<Block> live;
  const auto take = [&](int count) {
    for (int i = 0; i < count; ++i) {
      const size_t size = 1 + random() % (node_pool::kLargestPooled + 64);
      const auto fill = uint8_t(random());
      auto* at = static_cast<std::byte*>(node_pool::Allocate(size));
      ASSERT_EQ(reinterpret_cast<uintptr_t>(at) % 16, 0u) << size;
      std::memset(at, fill, size);
      live.push_back({at, size, fill});
    }
  };
  const auto check = [&] {
    std::vector<Block> sorted = live;
    std::ranges::sort(sorted, {}, &Block::at);
    for (size_t i = 0; i + 1 < sorted.size(); ++i) ASSERT_LE(sorted[i].at + sorted[i].size, sorted[i + 1].at);
    for (const Block& block : live) {
      const auto kept = [&](std::byte value) { return value == std::byte{block.fill}; };
      ASSERT_TRUE(std::all_of(block.at, block.at + block.size, kept)) << block.size;
    }
  };

  take(20000);
  check();
  // Half are freed by a thread that ends, and come back to whoever asks next.
  std::vector<Block> kept;
  std::jthread([&] {
    for (size_t i = 0; i < live.size(); ++i) {
      if (i % 2)
        kept.push_back(live[i]);
      else
        node_pool::Free(live[i].at, live[i].size);
    }
  }).join();
  live = kept;
  take(20000);
  check();
  std::jthread([&] { take(5000); }).join();
  check();
  for (const Block& block : live) node_pool::Free(block.at, block.size);
}

// Workers take blocks and the main thread frees them, again and again: the pool must hand the freed blocks back to
// the workers rather than grow by each round.
TEST(NodePool, BlocksFreedOnAnotherThreadServeTheTakerAgain) {
  constexpr int kBlocks = 50000;
  std::vector<void*> first(kBlocks), second(kBlocks);
  const auto takeOnAWorker = [](std::vector<void*>& blocks) {
    std::jthread([&] {
      for (void*& block : blocks) block = node_pool::Allocate(64);
    }).join();
  };
  takeOnAWorker(first);
  for (void* block : first) node_pool::Free(block, 64);
  takeOnAWorker(second);
  std::ranges::sort(first);
  const auto reused =
      std::ranges::count_if(second, [&](void* block) { return std::ranges::binary_search(first, block); });
  EXPECT_GT(reused, kBlocks * 4 / 5);

  // And the blocks of a thread that only frees come back when it ends, however few.
  constexpr int kFew = 3000;
  std::jthread([&] {
    for (int i = 0; i < kFew; ++i) node_pool::Free(second[i], 64);
  }).join();
  std::sort(second.begin(), second.begin() + kFew);
  int again = 0;
  std::jthread([&] {
    for (int i = 0; i < kFew; ++i) {
      first[i] = node_pool::Allocate(64);
      again += std::binary_search(second.begin(), second.begin() + kFew, first[i]);
    }
  }).join();
  EXPECT_GT(again, kFew * 4 / 5);
  for (int i = 0; i < kFew; ++i) node_pool::Free(first[i], 64);
  for (int i = kFew; i < kBlocks; ++i) node_pool::Free(second[i], 64);
}

}  // namespace
