/*
 * Checks an index of pointers to strings that the tests themselves keep, ordered by a compare
 * function. Short word lists fix how equal keys are ranked where they are allowed and refused
 * where they are not. A seeded random run then compares the positions with a sorted vector after
 * insertions and removals.
 */
#include "programs/lumessa/engine/ordered_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace lumessa {
namespace {

int CompareStrings(const void* a, const void* b) {
  return static_cast<const std::string*>(a)->compare(*static_cast<const std::string*>(b));
}

TEST(OrderedIndex, RanksOfEqualKeysAndBounds) {
  std::vector<std::string> items = {"ant", "bee", "bee", "bee", "cat"};
  OrderedIndex index(CompareStrings, false);
  for (std::string& item : items) EXPECT_TRUE(index.Insert(&item));
  EXPECT_FALSE(index.Insert(&items[1])) << "the very same item is not inserted twice";
  ASSERT_EQ(index.Count(), 5);
  // Ranks count from 0: ant 0, the bees 1 to 3, cat 4. "b" sorts before "bee", so its first not
  // less is 1; nothing follows "dog", hence -1 and null.
  const std::string bee = "bee", between = "b", after = "dog";
  EXPECT_EQ(index.RankOf(&bee, IndexMode::FirstEqual), 1);
  EXPECT_EQ(index.RankOf(&bee, IndexMode::LastEqual), 3);
  EXPECT_EQ(index.RankOf(&between, IndexMode::FirstNotLess), 1);
  EXPECT_EQ(index.RankOf(&after, IndexMode::LastNotGreater), 4);
  EXPECT_EQ(index.RankOf(&after, IndexMode::FirstNotLess), -1);
  EXPECT_EQ(index.Find(&after, IndexMode::FirstNotLess), nullptr);
}

TEST(OrderedIndex, UniqueIndexRefusesAnEqualItem) {
  std::string a = "x", b = "x";
  OrderedIndex index(CompareStrings, true);
  EXPECT_TRUE(index.Insert(&a));
  // Another object with an equal text: the refusal sets miss and leaves blocking at the node that
  // holds a.
  EXPECT_FALSE(index.Insert(&b));
  EXPECT_TRUE(index.miss);
  ASSERT_NE(index.blocking, nullptr);
  EXPECT_EQ(index.blocking->item, &a);
  EXPECT_EQ(index.Count(), 1);
}

TEST(OrderedIndex, PositionsStayExactThroughInsertionsAndRemovals) {
  std::mt19937 random(7);
  std::vector<std::string> storage;
  for (int i = 0; i < 400; ++i) storage.push_back(std::to_string(random() % 100));
  OrderedIndex index(CompareStrings, false);
  std::vector<std::string*> present;
  // Addresses are taken only once storage is full, as a growing vector would move its strings.
  for (std::string& item : storage) {
    index.Insert(&item);
    present.push_back(&item);
  }
  std::shuffle(present.begin(), present.end(), random);
  for (int i = 0; i < 250; ++i) {
    EXPECT_TRUE(index.Remove(present.back()));
    present.pop_back();
  }
  // Equal texts are expected in the order of their addresses, so the 150 items left have one exact
  // order.
  std::sort(present.begin(), present.end(), [](std::string* a, std::string* b) {
    const int c = a->compare(*b);
    return c != 0 ? c < 0 : a < b;
  });
  ASSERT_EQ(index.Count(), int(present.size()));
  for (int i = 0; i < index.Count(); ++i) EXPECT_EQ(index.ItemAt(i), present[i]) << "position " << i;
  EXPECT_EQ(index.At(index.Count()), nullptr);
}

}  // namespace
}  // namespace lumessa
