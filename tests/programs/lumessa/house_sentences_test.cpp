// Sentences of the house rules whose words include an article of their own ("create a prepset ...") reach their
// verbs: an article written bare in a rule's pattern would stand for a value of the kind after it.
#include "engine_fixture.h"

namespace lumessa::testing {
namespace {

using HouseSentencesTest = HouseRulesTest;

TEST_F(HouseSentencesTest, SentencesWithTheirOwnArticleReachTheirVerbs) {
  // Without a program to ask, a verb that was reached says so; a sentence that matched nothing is not understood.
  for (const char* sentence : {"create a prepset for camera 1", "save a copy as `copy.mvi`"})
    EXPECT_EQ(Reply(sentence), "No Moravelle instance available") << sentence;
}

}  // namespace
}  // namespace lumessa::testing
