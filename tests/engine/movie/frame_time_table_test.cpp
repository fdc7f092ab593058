/*
 * Inserts shuffled, duplicated times into a FrameTimeTable and checks its count, order, lookup and
 * clearing. A second test checks the pixel format chosen from a movie's path.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "engine/movie/frame_time_table.h"
#include "engine/movie/image_generator.h"

namespace {

TEST(FrameTimeTable, KeepsTimesSortedAndDropsRepeatsAcrossBlocks) {
  // Three and a half blocks, every time given twice, once in another scale, in shuffled order.
  constexpr int kCount = 3 * FrameTimeTable::kBlockSize + 60;
  // Both forms are the same instant: for i = 250, 250250/30000 equals 500500/60000, so only one
  // insert of the pair may count.
  std::vector<MediaTime> given;
  for (int i = 0; i < kCount; ++i) given.insert(given.end(), {MediaTime{i * 1001, 30000}, {i * 2002, 60000}});
  std::shuffle(given.begin(), given.end(), std::mt19937(7));
  FrameTimeTable table;
  int added = 0;
  for (const MediaTime& time : given) added += table.Insert(time);
  EXPECT_EQ(added, kCount);
  ASSERT_EQ(table.Count(), kCount);
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(CompareTimes(table[i], {i * 1001, 30000}), 0) << i;
  EXPECT_EQ(table.Find({250 * 2002, 60000}), 250);
  // 1/30000 falls between the first two entries, so a search that settled for a neighbour would
  // fail here.
  EXPECT_EQ(table.Find({1, 30000}), -1);
  EXPECT_EQ(table.Times().size(), size_t(kCount));
  table.Clear();
  EXPECT_EQ(table.Count(), 0);
  EXPECT_TRUE(table.Insert({5, 1}));
}

TEST(FrameTimeTable, TheTrackReaderAsksForItsFormatByTheMoviesExtension) {
  // Case doesn't matter, and only the file name's last extension counts.
  for (const auto& [path, format] : {std::pair{"/shots/a.mp4", kPixels420v},
                                     {"/shots/A.MP4", kPixels420v},
                                     {"/shots/a.mov", kPixels2vuy},
                                     {"/shots/a.mp4.avi", kPixels2vuy},
                                     {"/shots.mp4/take", kPixels2vuy}})
    EXPECT_EQ(TrackReaderPixelFormat(path), format) << path;
}

}  // namespace
