/*
 * Checks that threads queued on a FrameTurns are served by lowest frame, not by arrival.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/movie/qt_reader.h"

TEST(FrameTurns, WaitingThreadsGoEarliestFrameFirst) {
  FrameTurns turns;
  std::vector<int> served;
  std::vector<std::jthread> readers;
  {
    // Holding a turn keeps all four readers queued until the last has arrived.
    const FrameTurns::Turn held(turns, 0);
    for (const int frame : {5, 3, 4, 3})
      readers.emplace_back([&turns, &served, frame] {
        const FrameTurns::Turn turn(turns, frame);
        served.push_back(frame);
      });
    while (turns.Waiting() < readers.size()) std::this_thread::yield();
  }
  readers.clear();
  EXPECT_EQ(served, (std::vector<int>{3, 3, 4, 5}));
}
