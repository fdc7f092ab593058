// The assistant from the seed alone: a rule defined in a sentence answers, survives a restart in the world file, and
// comes back from the user's rules text when the installation changes.
#include <filesystem>

#include "engine_fixture.h"

namespace lumessa::testing {
namespace {

TEST_F(EngineTest, DefinesHelloInASentenceAndAnswersIt) {
  auto world = Start();
  EXPECT_TRUE(started);
  EXPECT_EQ(queuedFiles, 0) << "a first start has no rules texts";
  EXPECT_NE(Type(*world, "hello").find("Sorry, I don't understand."), std::string::npos);
  EXPECT_NE(Type(*world, "answer \"hello\" with \"hello there\"").find("Lumessa[2]: ok."), std::string::npos);
  EXPECT_NE(Type(*world, "hello").find("Lumessa[3]: hello there"), std::string::npos);
  // The same rule written as a definition sentence works as well.
  Type(*world, "define \"good morning\" is a sentence do `LLbsnark` created by `7` auxdata [to you too].");
  EXPECT_NE(Type(*world, "good morning").find("to you too"), std::string::npos);
}

TEST_F(EngineTest, RulesArePrintedAndDeletedBySentences) {
  auto world = Start();
  Type(*world, "answer \"hello\" with \"hello there\"");
  const std::string number = std::to_string(world->ruleBase->HighestNumber());
  EXPECT_NE(Type(*world, "print rule " + number)
                .find("rule" + number + " <a sentence> :: hello   (LLbsnark)   => hello there."),
            std::string::npos);
  EXPECT_NE(Type(*world, "about lumessa").find("lumessa version 2026.12 build 5543 with rules version 1.000"),
            std::string::npos);
  EXPECT_NE(Type(*world, "delete rule 99999").find("no such rule number"), std::string::npos);
  Type(*world, "delete rule " + number);
  EXPECT_NE(Type(*world, "hello").find("Sorry, I don't understand."), std::string::npos);
}

TEST_F(EngineTest, ARestartLoadsTheWorldFileWithoutRunningRuleText) {
  {
    auto world = Start();
    Type(*world, "answer \"hello\" with \"hello there\"");
    SaveRules(*world);
  }
  ASSERT_TRUE(std::filesystem::exists(user.File("lumessa.xml")));
  ASSERT_NE(ReadText(user.File("lumessa_my_rules.lma")).find("define \"hello\""), std::string::npos);

  auto world = Start();
  EXPECT_TRUE(started);
  EXPECT_EQ(queuedFiles, 0) << "the world file holds every rule: no rule text runs";
  EXPECT_EQ(console.Take().find("Running from file"), std::string::npos);
  EXPECT_NE(Type(*world, "hello").find("hello there"), std::string::npos);
  // The usage log's stamp is the latest rule id when loading ends; rules made afterwards come after it.
  RCLWorld loaded(WorldFolders{program.path(), user.path()});
  ASSERT_TRUE(LoadRulesAtStart(loaded));
  EXPECT_EQ(loaded.cloudLog->stamp, LastRuleId());
  Type(*world, "answer \"good night\" with \"sleep well\"");
  int64_t newest = 0;
  for (const Rule* rule : world->ruleBase->AllRules()) newest = std::max(newest, rule->ruid);
  EXPECT_GT(newest, loaded.cloudLog->stamp);
}

TEST_F(EngineTest, TouchingTheHouseRulesBacksUpTheWorldFileAndRebuilds) {
  {
    auto world = Start();
    Type(*world, "answer \"hello\" with \"hello there\"");
    SaveRules(*world);
  }
  const std::string saved = ReadText(user.File("lumessa.xml"));
  WriteText(user.File("lumessa_house_rules.lma"), "answer \"good night\" with \"sleep well\".\n");

  auto world = Start();
  EXPECT_EQ(queuedFiles, 2) << "the house rules and the user's rules run";
  EXPECT_EQ(ReadText(user.File("lumessa_backup.xml")), saved);
  EXPECT_NE(Type(*world, "hello").find("hello there"), std::string::npos);
  EXPECT_NE(Type(*world, "good night").find("sleep well"), std::string::npos);

  // Saved again, the new stamps load in one step.
  SaveRules(*world);
  world.reset();
  world = Start();
  EXPECT_EQ(queuedFiles, 0);
  EXPECT_NE(Type(*world, "good night").find("sleep well"), std::string::npos);
}

}  // namespace
}  // namespace lumessa::testing
