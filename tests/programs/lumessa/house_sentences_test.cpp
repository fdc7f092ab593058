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

TEST_F(HouseSentencesTest, KindsAreSaidWithTheirArticleAndDescribedByTheirAttributes) {
  for (const char* line : {"declare the metaobject kind a fruit plural a fruits.",
                           "define \"all fruits\" is a fruits do `LLgetval` auxdata [{`apple` `fruit`} {`pear` "
                           "`fruit`}]."})
    Type(*world, line);
  const struct {
    const char* line;
    const char* reply;
  } cases[] = {
      {"say the plural of frame 3", "some frames"},
      {"say a frame", "a frame"},
      {"describe a tracker", "error   (a number) readonly\nname   (a string)"},
      {"describe a fruit", "No attributes, not a metaobject"},
      {"say all fruits", "apple pear"},
  };
  for (const auto& c : cases) EXPECT_EQ(Reply(c.line), c.reply) << c.line;
}

TEST_F(HouseSentencesTest, AnAmbiguousNameIsSaidByTheWordsOfItsRule) {
  // "valid" already names a value of another kind: asked for, it is read through one rule for both.
  Type(*world, "declare a checkedornot named value of 1 as \"valid\".");
  EXPECT_EQ(Reply("what is valid"), "valid");
  Type(*world, "define \"ghost\" is a ambiguous do `LLgetval` auxdata `nosuchrule`.");
  EXPECT_EQ(Reply("say ghost"), "unknown ambiguous named value");
}

TEST_F(HouseSentencesTest, AFrameIsNamedByItsNumberInEachWayOfSayingIt) {
  for (const char* line : {"say frame 12", "say the frame 12", "say frame number 12"})
    EXPECT_EQ(Reply(line), "frame 12") << line;
}

}  // namespace
}  // namespace lumessa::testing
