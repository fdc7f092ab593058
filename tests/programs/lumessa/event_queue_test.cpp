#include "programs/lumessa/shell/event_queue.h"

#include <gtest/gtest.h>

#include <thread>

#include "engine_fixture.h"
#include "fake_listener.h"
#include "programs/lumessa/shell/engine_thread.h"

namespace lumessa {
namespace {

TEST(EventQueue, TicksCoalesceAndComeAfterQueuedEvents) {
  EventQueue queue;
  queue.Post("a", kEventInput);
  queue.RequestTick();
  queue.RequestTick();
  queue.Post("b", kEventInput);
  EXPECT_EQ(*queue.Take(0)->name, "a");
  EXPECT_EQ(*queue.Take(0)->name, "b");
  EXPECT_EQ(queue.Take(0)->type, kEventTick);
  EXPECT_EQ(queue.Take(0), nullptr) << "two tick requests give one tick";
}

TEST(EventQueue, AUniquePostReplacesTheOldestEqualEvent) {
  EventQueue queue;
  queue.PostUnique(kEventMoved, "w", 1, "old", true);
  queue.PostUnique(kEventMoved, "w", 2, nullptr, true);
  queue.PostUnique(kEventMoved, "w", 1, "new", true);
  ASSERT_EQ(queue.Count(), 2u);
  EXPECT_EQ(queue.Take(0)->value, 2);
  EXPECT_EQ(*queue.Take(0)->text, "new");
}

TEST(EventQueue, ALongBurstOfPostsAllArriveInOrder) {
  // A poster that outruns the engine by far: none of its events is refused or lost, and a closed queue is the only
  // one that refuses.
  EventQueue queue;
  constexpr int kBurst = 10000;
  std::thread poster([&] {
    for (int i = 0; i < kBurst; ++i) ASSERT_TRUE(queue.Post(std::to_string(i).c_str(), kEventInput));
    ASSERT_TRUE(queue.PostUnique(kEventInput, "exit", 0, nullptr, false));
  });
  poster.join();
  EXPECT_EQ(queue.Count(), size_t(kBurst) + 1);
  for (int i = 0; i < kBurst; ++i) {
    EventPtr event = queue.Take(0);
    ASSERT_NE(event, nullptr) << i;
    ASSERT_EQ(*event->name, std::to_string(i));
  }
  EXPECT_EQ(*queue.Take(0)->name, "exit");
  queue.Close();
  EXPECT_FALSE(queue.Post("late", kEventInput));
  EXPECT_EQ(queue.Take(0), nullptr);
}

TEST(EventQueue, ATakerWaitingOnAnEmptyQueueWakesForAPost) {
  EventQueue queue;
  std::thread poster([&] { queue.Post("late", kEventInput); });
  EventPtr event = queue.Take(60000);
  poster.join();
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(*event->name, "late");
}

TEST(EventQueue, SplittingTheTextOfAControlEvent) {
  EngineEvent event;
  std::string a, b, c;
  event.SplitText(a, b, c);
  EXPECT_EQ(a, "");
  event.text = "one|two";
  event.SplitText(a, b, c);
  EXPECT_EQ(a, "one");
  EXPECT_EQ(b, "two");
  event.text = "w|x|y|z";
  event.SplitText(a, b, c);
  EXPECT_EQ(a, "w");
  EXPECT_EQ(b, "x|y");
  EXPECT_EQ(c, "z");
}

TEST(EngineThread, StopsWhileTheEngineWaitsOnAnEmptyQueue) {
  testing::ScratchFolder folder;
  RCLWorld world(WorldFolders{folder.path(), folder.path()});
  EngineThread engine(world);
  EXPECT_TRUE(engine.Stop(60000));
  EXPECT_TRUE(engine.Finished());
}

}  // namespace
}  // namespace lumessa

namespace lumessa {
namespace {

TEST(EngineThread, StopsWithinItsLimitWhileTheMainProgramIsSilent) {
  std::atomic<bool> release = false;
  FakeListener listener([&](int socket) {
    AnswerHandshake(socket);
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  });
  testing::ScratchFolder folder;
  RCLWorld world(WorldFolders{folder.path(), folder.path()});
  world.session->link = std::make_unique<LumessaLink>();
  world.session->link->SetCancelFlag(&world.stopping);
  ASSERT_EQ(LumessaConnect(*world.session->link, listener.port(), ""), 1);
  EngineThread engine(world);
  // The console asks to be placed: the engine sends the request and waits for a reply that never comes.
  world.queue->Post(nullptr, kEventPlaceMe);
  while (world.queue->Count() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(engine.Stop(60000));
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 30);
  release = true;
}

}  // namespace
}  // namespace lumessa
