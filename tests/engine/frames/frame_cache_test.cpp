#include "engine/frames/frame_cache.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/image/placeholder_buffers.h"
#include "core/prefs/apply_preferences.h"
#include "core/prefs/ids/footage_pref_ids.h"
#include "core/prefs/prefs.h"
#include "support/core/scoped_pref.h"

namespace {

constexpr int kSide = 10;
constexpr int64_t kFrameBytes = kSide * kSide * 3;

FetchRequest Frame(int frame) {
  FetchRequest request;
  request.frame = frame;
  return request;
}

void Fill(FrameCache& cache, int first, int last) {
  for (int frame = first; frame <= last; ++frame) cache.Insert(Frame(frame), ImgBuffer::Create(kSide, kSide, kDepth8));
}

/// The shared registry with that limit, and without the pressure that a failed read elsewhere may have left.
FrameCacheRegistry& Registry(int64_t limit) {
  FrameCacheRegistry& registry = FrameCacheRegistry::Instance();
  registry.SetLimit(limit);
  while (registry.UnderPressure()) registry.PressureStep();
  return registry;
}

/// The registry is the process's: each case puts back the limit it found, so that the shots of later cases get the
/// whole budget and not the few frames a case here allowed.
class FrameCaches : public testing::Test {
 protected:
  ~FrameCaches() override { FrameCacheRegistry::Instance().SetLimit(limit_); }

 private:
  int64_t limit_ = [] {
    FrameCacheRegistry& registry = FrameCacheRegistry::Instance();
    while (registry.UnderPressure()) registry.PressureStep();
    return registry.Capacity();
  }();
};

}  // namespace

TEST_F(FrameCaches, AShotManyTimesTheBudgetStaysWithinIt) {
  Registry(20 * kFrameBytes);
  FrameCache cache;
  int64_t most = 0;
  for (int frame = 0; frame < 200; ++frame) {
    Fill(cache, frame, frame);
    most = std::max(most, FrameCacheRegistry::Instance().TotalBytes());
  }
  EXPECT_LE(most, 20 * kFrameBytes);
  // The frames kept are those just played.
  const std::vector<int> frames = cache.Frames();
  EXPECT_EQ(frames.back(), 199);
  EXPECT_GE(frames.front(), 180);
}

TEST_F(FrameCaches, TheLeastRecentlyUsedShotLosesTheEndFarthestFromWhereItWasLookedAt) {
  Registry(16 * kFrameBytes);
  FrameCache older, newer;
  Fill(older, 10, 20);  // 11 frames, the last looked at is 20
  ASSERT_TRUE(older.Lookup(Frame(12)));
  Fill(newer, 0, 4);
  // 16 frames fill the budget: the next insertion takes frame 20 of the older shot (farther from 12 than 10 is).
  Fill(newer, 5, 5);
  EXPECT_FALSE(older.Holds(Frame(20)));
  EXPECT_TRUE(older.Holds(Frame(10)));
  EXPECT_EQ(newer.Frames().size(), 6u);
}

TEST_F(FrameCaches, ShotsOfFewerThanFourFramesAreNeverRobbed) {
  Registry(2 * kFrameBytes);
  FrameCache small;
  Fill(small, 0, 2);
  EXPECT_EQ(small.Frames().size(), 3u);
  EXPECT_GT(FrameCacheRegistry::Instance().TotalBytes(), 2 * kFrameBytes);
}

TEST_F(FrameCaches, ReliefHoldsBackPartOfTheLimitUntilReadsLetItGo) {
  FrameCacheRegistry& registry = Registry(int64_t(1) << 30);
  registry.Relieve();
  EXPECT_TRUE(registry.UnderPressure());
  registry.PressureStep();
  EXPECT_EQ(registry.Capacity(), (int64_t(1) << 30) - 49152000);
  for (int read = 1; read < 16; ++read) registry.PressureStep();
  EXPECT_FALSE(registry.UnderPressure());
  EXPECT_EQ(registry.Capacity(), int64_t(1) << 30);
}

TEST_F(FrameCaches, StaleAndOutOfRangeFramesAreCountedAndDropped) {
  Registry(100 * kFrameBytes);
  FrameCache cache;
  Fill(cache, 0, 9);
  FetchRequest brighter = Frame(3);
  brighter.exposure = 1;
  EXPECT_FALSE(cache.Lookup(brighter));
  EXPECT_EQ(cache.DropIfStale(brighter, false), 1);
  EXPECT_EQ(cache.DropIfStale(Frame(4), true), 0);
  EXPECT_EQ(cache.DropOutside(2, 7, true), 4);
  EXPECT_EQ(cache.Frames().size(), 6u);
  EXPECT_TRUE(cache.TakeChange());
  EXPECT_FALSE(cache.TakeChange());
}

TEST_F(FrameCaches, PresenceFlagsFollowEveryInsertDropEvictionAndClear) {
  Registry(6 * kFrameBytes);
  FrameCache cache;
  EXPECT_TRUE(cache.CopyFlags().empty());
  Fill(cache, 2, 6);
  EXPECT_EQ(cache.CopyFlags(), (std::vector<uint8_t>{0, 0, 1, 1, 1, 1, 1}));
  // Dropping the highest frame keeps the length; a frame not cached is not dropped.
  EXPECT_TRUE(cache.DropFrame(6));
  EXPECT_FALSE(cache.DropFrame(6));
  EXPECT_FALSE(cache.DropFrame(-1));
  EXPECT_EQ(cache.CopyFlags(), (std::vector<uint8_t>{0, 0, 1, 1, 1, 1, 0}));
  // The budget holds six frames: frame 9 evicts the end farther from the frame last used (8), which is frame 2.
  Fill(cache, 8, 9);
  EXPECT_EQ(cache.CopyFlags(), (std::vector<uint8_t>{0, 0, 0, 1, 1, 1, 0, 0, 1, 1}));
  const std::vector<uint8_t> flags = cache.CopyFlags();
  EXPECT_EQ(std::count(flags.begin(), flags.end(), 1), int(cache.Frames().size()));
  cache.Clear();
  EXPECT_TRUE(cache.CopyFlags().empty());
}

TEST(FetchRequest, MatchesIgnoreWhatCannotChangeThePicture) {
  FetchRequest a = Frame(5), b = Frame(5);
  b.sourceAspect = 2;  // nothing resamples, so the aspect doesn't matter
  EXPECT_TRUE(b.Matches(a));
  b.lens.quadratic = 0.1;
  EXPECT_FALSE(b.Matches(a));
  FetchRequest even = Frame(5), odd = Frame(5), progressive = Frame(5);
  even.interlace = 1;
  odd.interlace = 2;
  EXPECT_TRUE(odd.Matches(even));
  EXPECT_TRUE(progressive.Matches(even));
  FetchRequest nan = Frame(5);
  nan.exposure = std::nan("");
  EXPECT_FALSE(nan.Matches(nan));
}

namespace {

/// A frame that counts as 64 MiB.
class HeavyFrame final : public EmptyImgBuffer {
 public:
  HeavyFrame() : EmptyImgBuffer(kSide, kSide, 0) {}
  int64_t MemoryUse() const override { return int64_t(64) << 20; }
};

// Preferences applied with a lower budget give back at once, before any frame is read, what it has no room for.
TEST_F(FrameCaches, AppliedPreferencesSetTheBudgetAtOnce) {
  Registry(int64_t(1) << 30);
  FrameCache cache;
  for (int frame = 0; frame < 6; ++frame) cache.Insert(Frame(frame), std::make_shared<HeavyFrame>());
  const int64_t before = FrameCacheRegistry::Instance().TotalBytes();
  ASSERT_EQ(before, 6 * (int64_t(64) << 20));
  const ScopedPref smallest(Pref::maxcache, 0.125);
  ApplyPreferences();
  // A shot keeps its last three frames, however small the budget.
  EXPECT_EQ(FrameCacheRegistry::Instance().TotalBytes(), 3 * (int64_t(64) << 20));
}

}  // namespace
