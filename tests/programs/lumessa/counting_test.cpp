// Counting questions over the port: the objects of a kind, narrowed by attribute comparisons read from the program.
#include <regex>

#include "host_fixture.h"
#include "programs/lumessa/engine/meta_objects.h"
#include "programs/lumessa/engine/rule.h"
#include "support/libs/bin_folder.h"

namespace lumessa::testing {
namespace {

// The trackers of a scene as the program would serve them: the error of each, by unique id 1000 + index.
const std::vector<double> kErrors = {0.4, 1.5, 2.5, 0.9, 1.0, 3.2};

std::string AnswerScene(const std::string& line) {
  static const std::regex kUniqueId(R"re("uniqueID" (\d+) "TRK")re");
  static const std::regex kError(R"re("errorHpix" "(\d+)")re");
  std::smatch match;
  if (std::regex_search(line, match, kUniqueId))
    return "\"STR\" \"" + std::to_string(1000 + std::stoi(match[1])) + "\"";
  if (std::regex_search(line, match, kError)) {
    const size_t index = std::stoul(match[1]) - 1000;
    return index < kErrors.size() ? "\"DBL\" " + std::to_string(kErrors[index]) : "\"DBL\" 0";
  }
  return "";
}

class CountingTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    WriteText(program.File("lumessa_house_rules.lma"), ReadText(BinFolder() + "/lumessa_house_rules.lma"));
  }
  /// Gives the rule "all trackers" the scene's trackers, made as the program's item verbs make them.
  void ListTrackers() {
    Type(*world, "define \"the tessel string for a tracker\" is a string do `LLgetval` auxdata `TRK`.");
    Type(*world, "define \"all trackers\" is a trackers do `LLgetval`.");
    const AtomRef all = world->Intern("all", WK::Word), trackers = world->Intern("trackers", WK::Word);
    Rule* rule = world->ruleBase->FindMatch(Rule(nullptr, AtomList{all, trackers}, nullptr));
    ASSERT_NE(rule, nullptr);
    rule->auxdata = RuleValue::List();
    for (size_t i = 0; i < kErrors.size(); ++i)
      rule->auxdata->Push(RuleValue::Word(world->session->MakeObject(int32_t(i), "tracker")));
  }
};

TEST_F(CountingTest, HowManyTrackersHaveErrorAboveOnePixelMatchesTheScene) {
  ScriptedListener listener(AnswerScene);
  Connect(listener);
  ListTrackers();
  // Each question against the same count made from the scene the port serves.
  struct Case {
    const char* question;
    bool (*passes)(double error);
  } cases[] = {
      {"how many trackers have error above 1 pixel", [](double e) { return e > 1; }},
      {"how many trackers have error over 1.2", [](double e) { return e > 1.2; }},
      {"how many trackers have error over 2 pixels", [](double e) { return e > 2; }},
      {"how many trackers have error not under 1", [](double e) { return e >= 1; }},
      {"how many trackers with error below 1 or error over 3 are there", [](double e) { return e < 1 || e > 3; }},
      {"how many trackers have error over 0.5 and error under 3", [](double e) { return e > 0.5 && e < 3; }},
  };
  for (const Case& c : cases) {
    const std::string said = Type(*world, c.question);
    const size_t reply = said.rfind("]: ");
    ASSERT_NE(reply, std::string::npos) << said;
    EXPECT_EQ(std::stod(said.substr(reply + 3)), std::count_if(kErrors.begin(), kErrors.end(), c.passes))
        << c.question << ": " << said;
  }
}

TEST_F(CountingTest, TheNthAndTheLastTrackerAreReadThroughThePort) {
  ScriptedListener listener(AnswerScene);
  Connect(listener);
  ListTrackers();
  // "the last tracker" is first: after another sentence it means the tracker that one named.
  struct Case {
    const char* question;
    double error;
  } cases[] = {
      {"what is the value of the last tracker 's error", kErrors.back()},
      {"what is the value of the 2nd tracker 's error", kErrors[1]},
      {"what is the value of the 3rd tracker from the end 's error", kErrors[kErrors.size() - 3]},
  };
  for (const Case& c : cases) {
    const std::string said = Type(*world, c.question);
    const size_t reply = said.rfind("]: ");
    ASSERT_NE(reply, std::string::npos) << said;
    EXPECT_NEAR(std::stod(said.substr(reply + 3)), c.error, 1e-6) << c.question << ": " << said;
  }
  EXPECT_NE(Type(*world, "what is the value of the 7th tracker 's error").find("there aren't that many."),
            std::string::npos);
}

TEST_F(CountingTest, RankingsAndSummariesOfTrackersMatchTheScene) {
  ScriptedListener listener(AnswerScene);
  Connect(listener);
  ListTrackers();
  // Errors 0.4, 1.5, 2.5, 0.9, 1.0, 3.2. The fixture's "all trackers" stands beside the house rules' one, so the
  // questions name the trackers through a phrase that runs only the newer.
  struct Case {
    const char* question;
    double answer;
  } cases[] = {
      {"what is the average error of trackers with error over 0", (0.4 + 1.5 + 2.5 + 0.9 + 1.0 + 3.2) / 6},
      {"what is the median error of trackers with error over 0", 1.5},  // the upper of the two middle values
      {"what is the minimum error of trackers with error over 1", 1.5},
      {"what is the maximum error of first 2 trackers", 1.5},
      {"what is the minimum error of last 2 trackers", 1.0},
      {"what is the average error of the 2 trackers with the largest error", (3.2 + 2.5) / 2},
      {"what is the maximum error of the 3 trackers with the smallest error", 1.0},
      {"what is the value of the tracker with the largest error 's error", 3.2},
      {"what is the value of the tracker with the smallest error 's error", 0.4},
      {"what is the 2nd tracker 's average error over frames 1 to 3", 1.5},  // read at each of the three frames
      {"what is the average error of the 0 trackers with the largest error", 0},
  };
  for (const Case& c : cases) {
    const std::string said = Type(*world, c.question);
    const size_t reply = said.rfind("]: ");
    ASSERT_NE(reply, std::string::npos) << said;
    EXPECT_NEAR(std::strtod(said.c_str() + reply + 3, nullptr), c.answer, 1e-5) << c.question << ": " << said;
  }
}

// Readings that are not numbers (NaN) sort after every number for the median and are passed over by the minimum and
// maximum.
TEST_F(CountingTest, SummariesOrderReadingsThatAreNotNumbersLast) {
  ScriptedListener listener([](const std::string& line) {
    const std::string answer = AnswerScene(line);
    static const std::regex kGap(R"re("errorHpix" "100[24]")re");
    return std::regex_search(line, kGap) ? std::string("\"DBL\" -nan") : answer;
  });
  Connect(listener);
  ListTrackers();
  // Errors 0.4, 1.5, NaN, 0.9, NaN, 3.2: in order 0.4, 0.9, 1.5, 3.2, NaN, NaN.
  const std::pair<const char*, double> cases[] = {{"what is the median error of first 6 trackers", 3.2},
                                                  {"what is the minimum error of first 6 trackers", 0.4},
                                                  {"what is the maximum error of first 6 trackers", 3.2}};
  for (const auto& [question, answer] : cases) {
    const std::string said = Type(*world, question);
    const size_t reply = said.rfind("]: ");
    ASSERT_NE(reply, std::string::npos) << said;
    EXPECT_NEAR(std::strtod(said.c_str() + reply + 3, nullptr), answer, 1e-5) << question << ": " << said;
  }
}

TEST_F(CountingTest, SummariesAreSaidWithTheUnitTheirAttributeDeclares) {
  ScriptedListener listener(AnswerScene);
  Connect(listener);
  ListTrackers();
  // "spread" reads the same numbers as "error" but declares no unit.
  Type(*world, "declare a tracker attribute \"spread\" of type a number is readonly tessel name `errorHpix`.");
  const std::string mean = StringPrintf("%g", (0.4 + 1.5 + 2.5 + 0.9 + 1.0 + 3.2) / 6);
  struct Case {
    const char* question;
    std::string answer;
  } cases[] = {
      {"what is the average error of trackers with error over 0", mean + " hpix"},
      {"what is the maximum error of first 2 trackers", "1.5 hpix"},
      {"what is the 2nd tracker 's average error over frames 1 to 3", "1.5 hpix"},
      {"what is the average spread of trackers with error over 0", mean},
      // A summary inside a sentence is still the number it computes with.
      {"how many trackers have error over the average error of trackers with error over 0", "2"},
  };
  for (const Case& c : cases) {
    const std::string said = Type(*world, c.question);
    const size_t reply = said.rfind("]: ");
    ASSERT_NE(reply, std::string::npos) << said;
    EXPECT_EQ(said.substr(reply + 3, said.find_first_of("\r\n", reply) - reply - 3), c.answer) << c.question;
  }
}

TEST_F(CountingTest, CountingSayingAndListingEveryOneOfAKindMatchTheScene) {
  ScriptedListener listener(AnswerScene);
  Connect(listener);
  ListTrackers();
  // Errors 0.4, 1.5, 2.5, 0.9, 1.0, 3.2: "count" says its number, "all the trackers" is every tracker of the scene.
  struct Case {
    const char* sentence;
    std::string answer;
  } cases[] = {
      {"count the trackers with error over 1", "3"},
      {"count the trackers with error over 5", "0"},
      {"count the all the trackers", "6"},
      {"what is the average error of all the trackers", StringPrintf("%g hpix", 9.5 / 6)},
      {"what is the maximum error of all the trackers", "3.2 hpix"},
      {"echo hello", "hello"},
  };
  for (const Case& c : cases) {
    const std::string said = Type(*world, c.sentence);
    const size_t reply = said.rfind("]: ");
    ASSERT_NE(reply, std::string::npos) << c.sentence << ": " << said;
    EXPECT_EQ(said.substr(reply + 3, said.find_first_of("\r\n", reply) - reply - 3), c.answer) << c.sentence;
  }
}

TEST_F(CountingTest, TheMinimumOfLargeValuesIsTheSmallestOfThem) {
  // Every tracker's error is 3e10 but the first one's, 2e10.
  ScriptedListener listener([](const std::string& line) -> std::string {
    static const std::regex kError(R"re("errorHpix" "(\d+)")re");
    std::smatch match;
    if (std::regex_search(line, match, kError))
      return match[1] == "1000" ? "\"DBL\" 20000000000.0" : "\"DBL\" 30000000000.0";
    return AnswerScene(line);
  });
  Connect(listener);
  ListTrackers();
  const std::string said = Type(*world, "what is the minimum error of trackers with error over 0");
  const size_t reply = said.rfind("]: ");
  ASSERT_NE(reply, std::string::npos) << said;
  EXPECT_DOUBLE_EQ(std::strtod(said.c_str() + reply + 3, nullptr), 2e10) << said;
}

TEST_F(CountingTest, ComparisonsOfAtoms) {
  world = Start();
  RCLWorld& w = *world;
  RuleAtom* one = NumberAtom(w, 1);
  RuleAtom* two = NumberAtom(w, 2);
  RuleAtom* apple = StringAtom(w, "apple");
  RuleAtom* pear = StringAtom(w, "pear");
  RuleAtom* word = w.Intern("red", WK::Word);
  auto said = [&](RuleAtom* x, RuleAtom* y, int kind) {
    const ValuePtr v = CompareAtoms(w, x, y, kind);
    return v->type == ValueType::Error ? v->text : v->head->name;
  };
  EXPECT_EQ(said(one, two, 2), "yes");
  EXPECT_EQ(said(two, one, 5), "yes");
  EXPECT_EQ(said(one, one, 0), "yes");
  EXPECT_EQ(said(one, two, 1), "yes");
  EXPECT_EQ(said(apple, pear, 2), "yes");
  EXPECT_EQ(said(apple, pear, 5), "no");
  EXPECT_EQ(said(apple, one, 2), "relative value comparisons type mismatch");
  EXPECT_EQ(said(word, word, 3), "relative value comparisons must involve numbers or strings");
  EXPECT_EQ(said(one, two, 6), "unknown compare type");
  EXPECT_EQ(said(word, one, 0), "compare type mismatch");
}

}  // namespace
}  // namespace lumessa::testing
