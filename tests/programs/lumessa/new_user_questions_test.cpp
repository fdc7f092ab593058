// The questions a new user asks first, answered by the house rules with the figures of a solved scene that the port
// serves: how to do a thing, why the error is high, whether the solve is good, what hpix means, the worst trackers,
// the focal length in pixels and the camera's height.
#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <regex>
#include <variant>

#include "host_fixture.h"
#include "support/libs/bin_folder.h"

namespace lumessa::testing {
namespace {

/// A solved shot of 1920 x 1080 pixels with one camera and six trackers, the fourth of them selected.
struct SolvedScene {
  static constexpr double kWidth = 1920, kFov = 60.4, kSolveError = 0.684, kHeight = 1.62;
  static constexpr int kFrame = 12;
  static constexpr double kErrors[] = {0.4, 1.5, 2.5, 0.9, 1.0, 3.2};
  static constexpr int kSelected = 3;

  using Value = std::variant<double, std::string>;

  /// The reply to one line of words: each word takes its arguments from the values before it, as the port does.
  static std::string Answer(const std::string& line) {
    static const std::regex kToken(R"re("[^"]*"|\S+)re");
    std::vector<Value> stack;
    std::string reply;
    const auto pop = [&]() -> Value {
      if (stack.empty()) return 0.0;
      Value v = stack.back();
      stack.pop_back();
      return v;
    };
    for (auto it = std::sregex_iterator(line.begin(), line.end(), kToken); it != std::sregex_iterator(); ++it) {
      const std::string token = it->str();
      if (token.front() == '"') {
        stack.push_back(token.substr(1, token.size() - 2));
      } else if (std::isdigit(static_cast<unsigned char>(token.front())) || token.front() == '-') {
        stack.push_back(std::stod(token));
      } else if (token == "TRACKER" || token == "SHOT" || token == "MESH") {
        stack.push_back(token);
      } else if (token == "COUNT1") {
        const Value kind = pop();
        const std::string name = std::holds_alternative<std::string>(kind) ? std::get<std::string>(kind) : "";
        reply += std::to_string(name == "TRACKER" ? std::size(kErrors) : name == "SHOT" ? 1 : 0) + " ";
      } else if (token == "SETTSLFRAME1") {
        pop();
      } else if (token == "ACTIVEOBJ") {
        reply += "0 ";
      } else if (token == "FRAME") {
        reply += std::to_string(kFrame) + " ";
      } else if (token == "GETTSLATTRvar") {
        const Value type = pop(), index = pop(), name = pop();
        const auto text = [](const Value& v) {
          return std::holds_alternative<std::string>(v) ? std::get<std::string>(v)
                                                        : std::to_string(std::get<double>(v));
        };
        reply += Attribute(text(name), int(std::stod("0" + text(index))), text(type)) + " ";
      }
    }
    return reply;
  }

  static std::string Number(double value) { return "\"DBL\" " + std::to_string(value); }

  static std::string Attribute(const std::string& name, int index, const std::string& type) {
    if (type == "TRK") {
      if (name == "errorHpix") return Number(kErrors[index]);
      if (name == "nm") return "\"STR\" \"T" + std::to_string(index + 1) + "\"";
      if (name == "isSelected") return Number(index == kSelected);
      if (name == "isSolved") return Number(1);
    } else if (type == "OBJ") {
      if (name == "nm") return "\"STR\" \"Camera01\"";
      if (name == "isSolved") return Number(1);
      if (name == "rmserr") return Number(kSolveError);
      if (name == "fov") return Number(kFov);
      if (name == "Z") return Number(kHeight);
    } else if (type == "SHOT") {
      if (name == "width") return Number(kWidth);
    }
    return "\"NULL\"";
  }
};

class NewUserQuestionsTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    UseHouseRules();
  }
  std::string Ask(const std::string& question) { return Reply(*world, question); }
};

TEST_F(NewUserQuestionsTest, PlainQuestionsAreAnsweredWithTheScenesFigures) {
  ScriptedListener listener(SolvedScene::Answer);
  Connect(listener);
  const std::string focal =
      StringPrintf("%.6g pixels", SolvedScene::kWidth / 2 / std::tan(SolvedScene::kFov * std::numbers::pi / 360));
  // Each answer must hold every one of its texts, and none may speak of errors in plain pixels.
  struct Case {
    const char* question;
    std::vector<std::string> holds;
  } cases[] = {
      {"how do I make a planar tracker", {"Planar tab", "Create", "four corners"}},
      {"how do I add a planar tracker", {"Planar tab"}},
      {"how do I set a ground plane", {"Coords", "the origin", "auto-place"}},
      {"How do I set up the coordinate system?", {"Coords"}},
      {"how do I export to Blender", {"Blender (Python)", "blender --python"}},
      {"how can I export the camera to blender", {"Blender (Python)"}},
      {"why is my error high", {"Camera01: 0.684 hpix", "T6 3.2 hpix, T3 2.5 hpix, T2 1.5 hpix", "solve again"}},
      {"why is the solve error so high?", {"0.684 hpix", "T6 3.2 hpix"}},
      {"why does this tracker jump", {"T4: 0.9 hpix", "against 0.684 hpix for the solve", "slips"}},
      {"is my solve good", {"Camera01: 0.684 hpix, good", "T6 3.2 hpix"}},
      {"is the solve good enough?", {"good"}},
      {"what does hpix mean", {"horizontal pixels", "1920 pixels wide"}},
      {"which trackers are worst", {"T6 3.2 hpix, T3 2.5 hpix, T2 1.5 hpix, T5 1 hpix, T4 0.9 hpix"}},
      {"which trackers are the worst", {"T6 3.2 hpix, T3 2.5 hpix"}},
      {"which tracker is worst", {"T6: 3.2 hpix"}},
      {"what is the focal length in pixels", {"Camera01: " + focal, "1920 pixels width"}},
      {"how high is the camera", {"Camera01 is 1.62 units above the ground plane at frame 12"}},
      {"what is the height of the camera", {"1.62 units above"}},
      {"what is the error of tracker 3", {"hpix"}},
      {"what is the mean tracker error", {"hpix"}},
  };
  static const std::regex kPlainPixelError(R"(\d pixels?\b(?! wide| width))");
  for (const Case& c : cases) {
    const std::string said = Ask(c.question);
    for (const std::string& text : c.holds) {
      EXPECT_NE(said.find(text), std::string::npos) << c.question << ": " << said;
    }
    if (std::string(c.question).find("focal") == std::string::npos) {
      EXPECT_FALSE(std::regex_search(said, kPlainPixelError)) << c.question << ": " << said;
    }
  }
}

TEST_F(NewUserQuestionsTest, WithoutTheProgramTheHowToAndTheUnitAreStillAnswered) {
  world = Start();
  EXPECT_NE(Ask("how do I make a planar tracker").find("Planar tab"), std::string::npos);
  const std::string hpix = Ask("what does hpix mean");
  EXPECT_NE(hpix.find("horizontal pixels"), std::string::npos) << hpix;
  EXPECT_EQ(hpix.find("wide"), std::string::npos) << hpix;
  EXPECT_EQ(Ask("is my solve good"), "No Moravelle instance available");
  // An order is still the export, not the question how to do it.
  EXPECT_EQ(Ask("export to Blender"), "No Moravelle instance available");
}

// Every phrasing of these questions in the house rules reaches its own answer alone: a phrasing that another rule also
// matches is asked back as several interpretations, and one whose words the input substitutions change is not
// understood at all.
TEST_F(NewUserQuestionsTest, EveryPhrasingReachesItsOwnAnswer) {
  world = Start();
  std::ifstream rules(BinFolder() + "/lumessa_house_rules.lma");
  static const std::regex kRule(
      R"re(^define "([^"]*)" is a sentence do `(MVhowto|MVhpix|OBwhyerr|TKjump|OBjudge|TKworstmany|LNflpix|OBheight)`(?: auxdata `(\w+)`)?)re");
  // Without the program the how-tos and the unit still answer; the others say that the program is missing.
  const std::map<std::string, std::string> kAnswers = {
      {"planar", "Planar tab"}, {"ground", "Coords"}, {"blender", "Blender (Python)"}, {"MVhpix", "horizontal pixels"}};
  int phrasings = 0;
  for (std::string line; std::getline(rules, line);) {
    std::smatch rule;
    if (!std::regex_search(line, rule, kRule)) continue;
    ++phrasings;
    const std::string question = std::regex_replace(std::regex_replace(rule[1].str(), std::regex("`([^`]*)`"), "$1"),
                                                    std::regex("a shotword"), "the shot");
    const std::string said = Ask(question);
    const auto answer = kAnswers.find(rule[2] == "MVhowto" ? rule[3].str() : rule[2].str());
    if (answer != kAnswers.end())
      EXPECT_NE(said.find(answer->second), std::string::npos) << question << ": " << said;
    else
      EXPECT_EQ(said, "No Moravelle instance available") << question;
  }
  EXPECT_GT(phrasings, 100);
}

}  // namespace
}  // namespace lumessa::testing
