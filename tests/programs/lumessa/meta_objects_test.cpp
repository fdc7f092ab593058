// Meta-objects through the port: attributes read, set and swapped, bit fields, named values, adjectives, names,
// ordinals, conditions, defined adjectives and lists, each against a scene of trackers that a fake program serves.
#include <map>
#include <mutex>
#include <regex>

#include "host_fixture.h"
#include "programs/lumessa/engine/kinds.h"
#include "programs/lumessa/engine/meta_objects.h"
#include "programs/lumessa/engine/replies.h"
#include "programs/lumessa/engine/rule.h"
#include "programs/lumessa/engine/rule_base.h"
#include "support/libs/bin_folder.h"

// What a sentence that isn't understood is answered.
const std::string kSorry = std::string(lumessa::kNotUnderstood);

namespace lumessa::testing {
namespace {

/// Trackers as the program keeps them: each attribute of tracker 1000 + index is a typed reply ("DBL" 1.5).
class FakeScene {
 public:
  FakeScene() {
    const char* names[] = {"Alpha", "Beta", "Gamma", "Delta", "Epsilon", "Zeta"};
    const double errors[] = {0.4, 1.5, 2.5, 0.9, 1.0, 3.2};
    for (int i = 0; i < kTrackers; ++i) {
      const std::string id = std::to_string(1000 + i);
      values_[{id, "nm"}] = "\"STR\" \"" + std::string(names[i]) + "\"";
      values_[{id, "errorHpix"}] = "\"DBL\" " + std::to_string(errors[i]);
      values_[{id, "weight"}] = "\"DBL\" " + std::to_string(double(i));
      values_[{id, "flags"}] = "\"DBL\" " + std::to_string(i == 1 ? 4.0 : 0.0);
      values_[{id, "shade"}] = "\"DBL\" " + std::to_string(i % 2 ? 1.0 : 2.0);
    }
  }
  static constexpr int kTrackers = 6;

  /// Runs the commands of one line as the listener's stack machine does and answers the values they read.
  std::string Answer(const std::string& line) {
    static const std::regex kToken(R"re("[^"]*"|\S+)re");
    std::lock_guard guard(lock_);
    std::vector<std::string> stack;
    std::string reply;
    auto pop = [&] {
      std::string top = stack.empty() ? "" : stack.back();
      if (!stack.empty()) stack.pop_back();
      return top;
    };
    for (auto it = std::sregex_iterator(line.begin(), line.end(), kToken); it != std::sregex_iterator(); ++it) {
      const std::string token = it->str();
      if (token.front() == '"') {
        stack.push_back(token.substr(1, token.size() - 2));
      } else if (token == "FINDTSLBYUID2") {
        pop();
        stack.push_back("object " + pop());
      } else if (token == "GETTSLATTRvar") {
        std::string object = pop();
        if (!object.starts_with("object ")) {  // "uniqueID" index type
          const std::string index = pop();
          pop();
          reply += "\"STR\" \"" + std::to_string(1000 + std::stoi(index)) + "\" ";
          continue;
        }
        const auto found = values_.find({object.substr(7), pop()});
        reply += (found == values_.end() ? std::string("\"DBL\" 0") : found->second) + " ";
      } else if (token == "SETTSLATTRvar") {
        const std::string object = pop().substr(7), name = pop(), tag = pop(), value = pop();
        values_[{object, name}] = "\"" + tag + "\" " + (tag == "STR" ? "\"" + value + "\"" : value);
        sets_.push_back(object + " " + name + " " + value);
      } else if (token == "SOFTLOCK") {
        reply += "1 ";
      } else if (std::isupper(static_cast<unsigned char>(token.front()))) {
        stack.clear();
      } else {
        stack.push_back(token);
      }
    }
    return reply;
  }

  /// The reply of an attribute: a number, or a text in backquotes as the assistant says it.
  std::string Value(int index, const std::string& name) {
    std::lock_guard guard(lock_);
    const std::string& reply = values_[{std::to_string(1000 + index), name}];
    if (reply.starts_with("\"STR\" ")) return "`" + reply.substr(7, reply.size() - 8) + "`";
    return std::to_string(std::stod(reply.substr(6)));
  }
  std::vector<std::string> Sets() {
    std::lock_guard guard(lock_);
    return sets_;
  }

 private:
  std::mutex lock_;
  std::map<std::pair<std::string, std::string>, std::string> values_;
  std::vector<std::string> sets_;
};

class MetaObjectsTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    WriteText(program.File("lumessa_house_rules.lma"), ReadText(BinFolder() + "/lumessa_house_rules.lma"));
  }

  /// Connects to the fake program and lets "all trackers" list its trackers, as the item verbs make them.
  void ConnectToScene() {
    Connect(listener);
    const AtomRef all = world->Intern("all", WK::Word), trackers = world->Intern("trackers", WK::Word);
    Rule* rule = world->ruleBase->FindMatch(Rule(nullptr, AtomList{all, trackers}, nullptr));
    ASSERT_NE(rule, nullptr);
    rule->proc.Reset(world->Wk(WK::LLgetval));
    rule->auxdata = RuleValue::List();
    for (int i = 0; i < FakeScene::kTrackers; ++i)
      rule->auxdata->Push(RuleValue::Word(world->session->MakeObject(i, "tracker")));
    for (const char* line : {
             "declare a tracker attribute \"weight\" of type a number tessel name `weight`.",
             "declare a tracker attribute \"flags\" of type a number tessel name `flags`.",
             "declare a shade named value of 1 as \"dark\".",
             "declare a shade named value of 2 as \"pale\".",
             "declare a tracker attribute \"shade\" of type a shade tessel name `shade`.",
         })
      Type(*world, line);
  }

  /// What the assistant answered last for a line: the text after the last command number.
  std::string Ask(const std::string& line) {
    const std::string said = Type(*world, line);
    const size_t reply = said.rfind("]: ");
    return reply == std::string::npos ? said : said.substr(reply + 3, said.find('\n', reply) - reply - 3);
  }

  struct Case {
    const char* line;
    const char* answer;
  };
  void ExpectAnswers(std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(Ask(c.line), c.answer) << c.line;
  }

  FakeScene scene;
  ScriptedListener listener{[this](const std::string& line) { return scene.Answer(line); }};
};

TEST_F(MetaObjectsTest, AttributesAreReadSetAndSwappedThroughThePort) {
  ConnectToScene();
  ExpectAnswers({
      {"what is the name of the 2nd tracker", "`Beta`"},
      {"what is the 3rd tracker 's name", "`Gamma`"},
      {"what is the error of the 6th tracker", "3.2 hpix"},
  });
  Type(*world, "set the weight of all trackers to 4");
  for (int i = 0; i < FakeScene::kTrackers; ++i) EXPECT_EQ(scene.Value(i, "weight"), "4.000000") << i;
  Type(*world, "set all trackers 's weight to 7");
  EXPECT_EQ(scene.Value(5, "weight"), "7.000000");
  Type(*world, "swap the name of the 2nd tracker and the 3rd tracker");
  EXPECT_EQ(scene.Value(1, "nm"), "`Gamma`");
  EXPECT_EQ(scene.Value(2, "nm"), "`Beta`");
  // Refusals, each before anything is written.
  const size_t sets = scene.Sets().size();
  ExpectAnswers({
      {"set all trackers 's error to 2", "can't find a rule for setting the object's attribute"},
      {"set all trackers 's weight to `heavy`", "value isn't the required type"},
  });
  Type(*world, "declare a hue named value of 1 as \"navy\".");
  Type(*world, "declare a tint named value of 2 as \"navy\".");
  Type(*world, "declare a tracker attribute \"locked\" of type a number bit 2 of flags.");
  Type(*world, "declare a tracker attribute \"locked\" of type a number bit 3 of flags.");
  ExpectAnswers({
      {"set all trackers 's weight to 1 and 2", "trying to assign one attribute to multiple values"},
      {"set all trackers 's shade to navy", "can't find right unambiguous value"},
      {"what is the 2nd tracker 's locked", "more than one rule for getting the object's attribute"},
      // Trackers have no solve error: the phrase has no reading.
      {"what is the solve error of the 2nd tracker", kSorry.c_str()},
  });
  EXPECT_EQ(scene.Sets().size(), sets);
}

// A question over every tracker reads the attribute of all of them in one exchange, and answers as one read each would.
TEST_F(MetaObjectsTest, QuestionsOverAllTrackersReadTheAttributeInOneExchange) {
  ConnectToScene();
  const auto readsOfError = [&] {
    size_t lines = 0, reads = 0;
    for (const std::string& line : listener.Lines()) {
      size_t found = 0;
      for (size_t at = line.find("\"errorHpix\""); at != std::string::npos; at = line.find("\"errorHpix\"", at + 1))
        ++found;
      lines += found > 0;
      reads += found;
    }
    return std::pair{lines, reads};
  };
  const auto [linesBefore, readsBefore] = readsOfError();
  ExpectAnswers({
      {"how many trackers have error over 1", "3"},
      {"what is the average error of all trackers", "1.58333 hpix"},
      {"how many trackers have error over 1 and weight under 3", "2"},
  });
  const auto [lines, reads] = readsOfError();
  EXPECT_EQ(lines - linesBefore, 3u) << "one exchange for each question's errors";
  EXPECT_EQ(reads - readsBefore, 3u * FakeScene::kTrackers) << "each tracker's error is read once a question";
}

TEST_F(MetaObjectsTest, BitFieldsReadAndWriteOneBitOfTheirBase) {
  ConnectToScene();
  Type(*world, "declare a tracker attribute \"locked\" of type a number bit 2 of flags.");
  Type(*world, "declare a tracker attribute \"marked\" of type a number readonly bit 35 of flags.");
  ExpectAnswers({
      {"what is the 2nd tracker 's locked", "1"},  // flags 4
      {"what is the 2nd tracker 's marked", "0"},  // bit 35 is bit 3
      {"what is the 1st tracker 's locked", "0"},
  });
  Type(*world, "set the 2nd tracker 's locked to 0");
  EXPECT_EQ(scene.Value(1, "flags"), "0.000000");
  Type(*world, "set the 3rd tracker 's locked to 1");
  EXPECT_EQ(scene.Value(2, "flags"), "4.000000");
  EXPECT_EQ(Ask("set all trackers 's marked to 1"), "can't find a rule for setting the object's attribute");
  // A bit typed with named values takes the value's number.
  Type(*world, "declare a toggle named value of 1 as \"on\".");
  Type(*world, "declare a toggle named value of 0 as \"off\".");
  Type(*world, "declare a tracker attribute \"glow\" of type a toggle bit 1 of flags.");
  Type(*world, "set the 3rd tracker 's glow to on");
  EXPECT_EQ(scene.Value(2, "flags"), "6.000000");
  Type(*world, "set the 2nd tracker 's glow to off");
  Type(*world, "swap the glow of the 2nd tracker and the 3rd tracker");
  EXPECT_EQ(scene.Value(1, "flags"), "2.000000");
  EXPECT_EQ(scene.Value(2, "flags"), "4.000000");
}

TEST_F(MetaObjectsTest, NamedValuesSetTheAttributeTheyBelongTo) {
  ConnectToScene();
  // Shades: trackers 0, 2, 4 are pale (2), 1, 3, 5 dark (1).
  ExpectAnswers({
      {"how many dark trackers", "3"},
      {"how many non dark trackers", "3"},
      {"how many pale trackers with error over 1", "1"},
  });
  Type(*world, "make the 1st tracker dark");
  EXPECT_EQ(scene.Value(0, "shade"), "1.000000");
  EXPECT_EQ(Ask("how many dark trackers"), "4");
  Type(*world, "make just the 3rd tracker dark and `Omega`");  // each value through its own attribute
  EXPECT_EQ(scene.Value(2, "shade"), "1.000000");
  EXPECT_EQ(scene.Value(2, "nm"), "`Omega`");
  Type(*world, "make all trackers pale");
  EXPECT_EQ(Ask("how many pale trackers"), "6");
  // A hidden attribute is not inferred from a value; it stays readable by name.
  Type(*world, "hide a tracker 's shade");
  Type(*world, "make the 2nd tracker dark");
  EXPECT_EQ(scene.Value(1, "shade"), "2.000000");
  EXPECT_EQ(Ask("what is the 2nd tracker 's shade"), "pale");
  Type(*world, "show a tracker 's shade");
  Type(*world, "make the 2nd tracker dark");
  EXPECT_EQ(scene.Value(1, "shade"), "1.000000");
  // A value that no attribute of the kind holds: the reading is dropped with a hint.
  Type(*world, "declare a fruit named value of 3 as \"ripe\".");
  EXPECT_EQ(Ask("how many ripe trackers"),
            "tracker                  1000 doesn't have an attribute with @fruit values");
  EXPECT_NE(Ask("how many trackers that are ripe").find("Possible error: _tracker has no @fruit attribute"),
            std::string::npos);
  // The check looks inside a named value that fits, down to the adjectives a rule of the user's nests in it.
  Type(*world, "define \"very a simpleadjective\" is a namedmetavalue do `LLarg2`.");
  EXPECT_NE(Ask("how many trackers that are very ripe").find("Possible error: _tracker has no @fruit attribute"),
            std::string::npos);
}

TEST_F(MetaObjectsTest, NamesOrdinalsAndSingularPhrasesPickTrackers) {
  ConnectToScene();
  // Names Alpha, Beta, Gamma, Delta, Epsilon, Zeta; errors 0.4, 1.5, 2.5, 0.9, 1.0, 3.2.
  ExpectAnswers({
      {"what is the error of tracker named `gamma`", "2.5 hpix"},
      {"what is the error of tracker named `Omega`", "could not find a _tracker named Omega"},
      {"how many trackers starting with `e`", "1"},
      {"how many trackers not starting with `e`", "5"},
      {"how many trackers ending with `TA`", "3"},
      {"how many trackers containing `l`", "3"},
      {"how many trackers not containing `a`", "1"},
      {"what is the name of third tracker", "`Gamma`"},
      {"what is the name of tenth tracker", "there isn't an nth object like that"},
      {"what is the name of tracker with error over 3", "`Zeta`"},
      {"what is the name of tracker with error over 2", "there are more than one of those"},
      {"what is the name of tracker with error over 4", "there aren't any of those"},
      {"how many second trackers with error over 1", "1"},
      {"what is the name of pale tracker with error over 2", "`Gamma`"},
      {"how many dark second trackers", "1"},  // the second tracker, then the dark ones of it
      {"how many pale second trackers", "0"},
  });
}

// A kind whose "all" rule yields no value (neither a list nor an error) is no answer in itself: the adjectives are
// asked what they make of it, and the value and comparison tests refuse it as a list.
TEST_F(MetaObjectsTest, AKindThatYieldsNoValueIsAnsweredByItsAdjectives) {
  ConnectToScene();
  const AtomRef all = world->Intern("all", WK::Word), trackers = world->Intern("trackers", WK::Word);
  Rule* rule = world->ruleBase->FindMatch(Rule(nullptr, AtomList{all, trackers}, nullptr));
  ASSERT_NE(rule, nullptr);
  rule->auxdata = nullptr;
  ExpectAnswers({
      {"how many dark trackers", "bad adjective test list"},                    // adjective, kind
      {"how many trackers with error over 1", "bad adjective test list"},       // kind, adjective
      {"how many pale trackers with error over 2", "bad adjective test list"},  // the trailing one's error
      {"what is the name of dark tracker", "bad adjective test list"},          // and one of them
      {"what is the name of tracker with error over 3", "bad adjective test list"},
      {"what is the name of pale tracker with error over 2", "bad adjective test list"},
  });
}

TEST_F(MetaObjectsTest, ConditionsAndDefinedAdjectivesAnswerYesOrNo) {
  ConnectToScene();
  ExpectAnswers({
      {"tell me whether the 2nd tracker has error over 1", "yes"},
      {"tell me whether the 1st tracker has error over 1", "no"},
      {"tell me whether the 1st tracker is not dark", "yes"},
      {"tell me whether the 2nd tracker does not have error over 1", "no"},
      {"tell me whether all trackers are dark", "no"},
      {"tell me whether trackers with error over 3 are dark", "yes"},
      {"tell me whether all trackers are not dark", "yes"},  // at least one is not
      {"tell me whether some trackers are dark", "yes"},
      {"tell me whether some trackers are not dark", "yes"},
      {"tell me whether trackers with error over 4 are dark", "there aren't any to test"},
  });
  Type(*world, "define adjective \"steady\" tracker when the tracker has error under 1.");
  Type(*world, "define adjective \"rough\" trackers to mean trackers with error over 2.");
  Type(*world, "define adjective \"flawless\" tracker when the tracker has error under 0.1.");
  ExpectAnswers({
      {"how many steady trackers", "2"},
      {"how many rough trackers", "2"},
      {"tell me whether the 6th tracker is rough", "yes"},
      {"tell me whether any trackers are steady", "yes"},
      {"tell me whether any trackers are flawless", "no"},
      {"how many flawless trackers", "0"},
      {"define adjective \"odd\" trackers to mean cameras with error over 2",
       "must be the same metaobjectname in both spots"},
  });
}

TEST_F(MetaObjectsTest, ListsJoinAndExcludeObjects) {
  ConnectToScene();
  ExpectAnswers({
      {"how many the 2nd tracker alone", "1"},
      {"how many the 2nd tracker alone and the 3rd tracker", "2"},
      {"how many all trackers and all trackers", "6"},
      {"how many all trackers except the 2nd tracker alone", "5"},
      {"how many trackers with error over 1 except trackers with error over 2", "1"},
  });
}

}  // namespace
}  // namespace lumessa::testing
