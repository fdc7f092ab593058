// The user's rules survive a world file cut short and a disk that fills during a save.
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>

#include "engine_fixture.h"

namespace lumessa::testing {
namespace {

class WorldFileSafety : public EngineTest {
 protected:
  /// A world with two rules of the user's, saved.
  void SaveUsersRules() {
    auto world = Start();
    Type(*world, "answer \"hello\" with \"hello there\"");
    Type(*world, "answer \"good night\" with \"sleep well\"");
    SaveRules(*world);
  }
  void ExpectUsersRules(RCLWorld& world) {
    EXPECT_NE(Type(world, "hello").find("hello there"), std::string::npos);
    EXPECT_NE(Type(world, "good night").find("sleep well"), std::string::npos);
  }
};

TEST_F(WorldFileSafety, AWorldFileCutAnywhereLosesNoRule) {
  SaveUsersRules();
  const std::string whole = ReadText(user.File("lumessa.xml"));
  const std::string myRules = ReadText(user.File("lumessa_my_rules.lma"));
  ASSERT_GT(whole.size(), 1000u);
  for (int cut = 0; cut < 20; ++cut) {
    const size_t length = cut == 0 ? 0 : whole.size() * cut / 20 - 1;
    SCOPED_TRACE("world file cut to " + std::to_string(length) + " of " + std::to_string(whole.size()) + " bytes");
    WriteText(user.File("lumessa.xml"), whole.substr(0, length));
    auto world = Start();
    ExpectUsersRules(*world);
    // The next save writes them again, and the start after it loads them in one step.
    SaveRules(*world);
    EXPECT_EQ(ReadText(user.File("lumessa_my_rules.lma")), myRules);
    world.reset();
    world = Start();
    EXPECT_EQ(queuedFiles, 0);
    ExpectUsersRules(*world);
    WriteText(user.File("lumessa.xml"), whole);
  }
}

TEST_F(WorldFileSafety, AFullDiskDuringASaveLosesNoRule) {
  SaveUsersRules();
  const std::string myRules = ReadText(user.File("lumessa_my_rules.lma"));
  {
    auto world = Start();
    Type(*world, "answer \"good morning\" with \"morning\"");
    // Files can't grow past a few hundred bytes: both writes of the save fail part way.
    signal(SIGXFSZ, SIG_IGN);
    rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 300;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    SaveRules(*world);
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(ReadText(user.File("lumessa_my_rules.lma")), myRules) << "the user's rules text is whole";
  }
  // Neither file was replaced by a torn one; the start rebuilds and has every rule saved before.
  auto world = Start();
  ExpectUsersRules(*world);
  for (const auto& entry : std::filesystem::directory_iterator(user.path()))
    EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos)
        << "a temporary file was left: " << entry.path();
}

TEST_F(WorldFileSafety, ARuleThatNoLongerReadsBackCostsOnlyItself) {
  SaveUsersRules();
  // Rebuilt from the rules text, with a sentence between the two rules that fails.
  std::string text = ReadText(user.File("lumessa_my_rules.lma"));
  const size_t second = text.find("define", 1);
  ASSERT_NE(second, std::string::npos);
  text.insert(second, "define \"broken\" is a sentence do `noSuchProcedure` created by `1`. \n");
  WriteText(user.File("lumessa_my_rules.lma"), text);
  std::filesystem::remove(user.File("lumessa.xml"));
  auto world = Start();
  EXPECT_NE(console.Take().find("unknown procedure name"), std::string::npos);
  ExpectUsersRules(*world);
}

}  // namespace
}  // namespace lumessa::testing

namespace lumessa::testing {
namespace {

TEST_F(EngineTest, TheHouseRulesAreNotSavedAsTheUsersOwnSoANewerHouseFileAddsNoCopies) {
  WriteText(program.File("lumessa_house_rules.lma"), "define \"good day\" is a sentence do `LLarg1`.\n");
  auto world = Start();
  Type(*world, "define \"good night\" is a sentence do `LLarg1`.");
  SaveRules(*world);
  const std::string mine = ReadText(user.File("lumessa_my_rules.lma"));
  EXPECT_NE(mine.find("good night"), std::string::npos) << mine;
  EXPECT_EQ(mine.find("good day"), std::string::npos) << mine;
  // A changed house file rebuilds the world from the texts: each rule once, so nothing reads two ways.
  const std::string house = program.File("lumessa_house_rules.lma");
  WriteText(house, "define \"good day\" is a sentence do `LLarg1`.\n\n");
  std::filesystem::last_write_time(house, std::filesystem::last_write_time(house) + std::chrono::seconds(10));
  world = Start();
  EXPECT_EQ(Type(*world, "good day").find("several different ways"), std::string::npos);
  EXPECT_EQ(Type(*world, "good night").find("several different ways"), std::string::npos);
}

}  // namespace
}  // namespace lumessa::testing
