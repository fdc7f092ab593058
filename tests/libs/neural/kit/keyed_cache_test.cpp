// A model's one-slot working state and the plug-in stage shown while it is made.
#include "neural/kit/keyed_cache.h"
#include "libs/neural/kit/test_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Stages = std::vector<ML::Plugin::PluginStage>;

TEST(KeyedCache, BuildsOnceForAKeyAndAnewOnEveryChange) {
  test_host::Host host;
  test_host::Request request;
  ML::KeyedCache<int> cache;
  int built = 0;
  // Each built value is the number of its build, so the value shows which build it came from.
  const auto make = [&] { return std::make_shared<int>(++built); };
  const auto first = cache.getOrCreate("8x8x2x1", host, &request, make);
  EXPECT_EQ(cache.getOrCreate("8x8x2x1", host, &request, make), first);
  EXPECT_EQ(built, 1);
  // Two calls but only one pair of stages: the second call found its key.
  EXPECT_EQ(request.stages, (Stages{ML::Plugin::PREPARING, ML::Plugin::NORMAL})) << "a hit shows no stage";
  // The slot holds "8x8x2x1" at this point, so each of the three keys differs from the one before
  // it and the count goes from 1 to 4.
  for (const char* key : {"8x8x2x2", "8x8x2x1", "8x8x2x2"}) cache.getOrCreate(key, host, &request, make);
  EXPECT_EQ(built, 4) << "alternating keys build every time";
  EXPECT_EQ(*first, 1) << "a holder keeps the replaced state";
}

TEST(KeyedCache, AFailedBuildKeepsTheOldStateAndEndsTheStage) {
  test_host::Host host;
  test_host::Request request;
  ML::KeyedCache<int> cache;
  const auto kept = cache.getOrCreate("a", host, &request, [] { return std::make_shared<int>(7); });
  // Forgets the stages of the first build, so the check below sees only those of the failing one.
  request.stages.clear();
  EXPECT_THROW(cache.getOrCreate("b", host, &request,
                                 []() -> std::shared_ptr<int> { throw std::runtime_error("out of memory"); }),
               std::runtime_error);
  EXPECT_EQ(request.stages, (Stages{ML::Plugin::PREPARING, ML::Plugin::NORMAL}));
  EXPECT_EQ(cache.key, "a");
  EXPECT_EQ(cache.value, kept);
  int calls = 0;
  // The comma expression counts the call before it builds. A hit must not run it.
  EXPECT_EQ(cache.getOrCreate("a", host, &request, [&] { return ++calls, std::make_shared<int>(0); }), kept);
  EXPECT_EQ(calls, 0);
}

TEST(KeyedCache, AStagedCallGivesItsResultAndRestoresTheStageOnThrow) {
  test_host::Host host;
  test_host::Request request;
  EXPECT_EQ(ML::withPluginStage(host, &request, ML::Plugin::PREPARING, [] { return 42; }), 42);
  EXPECT_THROW(
      ML::withPluginStage(host, &request, ML::Plugin::FETCHING_ARTIFACT, []() -> int { throw std::logic_error("no"); }),
      std::logic_error);
  // NORMAL follows both calls, the one that returned and the one that threw.
  EXPECT_EQ(request.stages,
            (Stages{ML::Plugin::PREPARING, ML::Plugin::NORMAL, ML::Plugin::FETCHING_ARTIFACT, ML::Plugin::NORMAL}));
}

}  // namespace
