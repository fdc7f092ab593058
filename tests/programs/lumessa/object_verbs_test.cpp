// The active object, making an object active and the objects on a camera, against a listener of the test's own that
// plays a scene of five objects.
#include "core/base/strings.h"
#include "host_fixture.h"

namespace lumessa::testing {
namespace {

// Index i of the scene's object list has the unique id 77 + i. Indices 0 and 2 are cameras; objects 1 and 4 hang on
// camera 0, object 3 on nothing. Camera 0 claims itself as its parent, which its own list must not show.
constexpr int kParents[] = {0, 0, -1, -1, 0};
constexpr int kObjects = 5;

class ObjectVerbsTest : public HostTest {
 protected:
  std::string Answer(const std::string& line) {
    const std::string sent(Trimmed(line));
    auto ends = [&](const std::string& tail) { return sent.ends_with(tail); };
    if (ends("ACTIVEOBJ")) return std::to_string(active) + " ";
    if (ends("OBJECT COUNT1")) return std::to_string(kObjects) + " ";
    if (ends("\"Camera01\" \"CAM\" FINDIDXBYNAME2")) return "0 ";
    for (int i = 0; i < kObjects; ++i) {
      const std::string index = " " + std::to_string(i) + " \"OBJ\" GETTSLATTRvar";
      if (ends("\"uniqueID\"" + index)) return "\"STR\" \"" + std::to_string(77 + i) + "\" ";
      if (ends("\"isCamera\"" + index)) return i == 0 || i == 2 ? "\"DBL\" 1.0 " : "\"DBL\" 0.0 ";
      if (ends("\"parent\"" + index)) return "\"OBJ\" " + std::to_string(kParents[i]) + " ";
    }
    if (ends("\"OBJ\" FINDTSLBYUID2 POP1 RETRIEVE1")) {
      const size_t at = sent.rfind(" \"OBJ\" FINDTSLBYUID2");
      const size_t start = sent.rfind(' ', at - 1);
      // Unique ids go as quoted texts.
      const long id = std::atol(sent.c_str() + (start == std::string::npos ? 0 : start + 1) + 1);
      return std::to_string(id >= 77 && id < 77 + kObjects ? id - 77 : -1) + " ";
    }
    return "";
  }

  std::string Sent() {
    std::string all;
    for (const std::string& line : listener.Lines()) all += std::string(Trimmed(line)) + "\n";
    return all;
  }

  /// A verb called as a rule's procedure with these words as its arguments.
  ValuePtr Run(const char* verb, std::initializer_list<RuleAtom*> words) {
    ValuePtr call = RuleValue::List();
    for (RuleAtom* word : words) call->Push(RuleValue::Word(word));
    return world->Intern(verb, WK::Proc)->proc(nullptr, *call, nullptr, *world);
  }
  RuleAtom* Word(const char* text) { return world->Intern(text, WK::Word); }
  /// The atom of a scene item as the verbs make it, kept alive by the test.
  RuleAtom* Item(int64_t id, const char* kind) {
    RuleAtom* atom = world->dict->Intern(std::string(kind) + " " + std::to_string(id), NamespaceAtom(*world, kind));
    atom->integer = id;
    held.push_back(RuleValue::Word(atom));
    return atom;
  }

  void SetUp() override {
    HostTest::SetUp();
    UseHouseRules();  // the kinds' script type names
  }

  int active = 3;
  std::vector<ValuePtr> held;
  ScriptedListener listener{[this](const std::string& line) { return Answer(line); }};
};

TEST_F(ObjectVerbsTest, TheActiveObjectIsACameraOrAnObjectByWhatTheProgramSays) {
  Connect(listener);
  struct Case {
    int active;
    int64_t id;  // 0: the failure
    const char* kind;
  };
  for (const Case& c : {Case{3, 80, "object"}, Case{0, 77, "camera"}, Case{-1, 0, nullptr}}) {
    active = c.active;
    const ValuePtr answer = Run("OBactv", {});
    ASSERT_TRUE(answer) << c.active;
    if (!c.kind) {
      EXPECT_EQ(answer->text, "can't find this object");
      continue;
    }
    ASSERT_EQ(answer->type, ValueType::Word) << answer->text;
    EXPECT_EQ(answer->head->integer, c.id);
    EXPECT_EQ(answer->head->space, NamespaceAtom(*world, c.kind)) << c.active;
  }
  EXPECT_NE(Sent().find("LOCK ACTIVEOBJ\n"), std::string::npos) << Sent();
  EXPECT_EQ(world->session->lockState, kLocked);
}

TEST_F(ObjectVerbsTest, OnlyACameraOrAnObjectIsMadeActiveAndTheProgramReloadsAfterwards) {
  Connect(listener);
  // A tracker is refused before anything is sent.
  EXPECT_EQ(Run("OBsetactv", {Word("make"), Word("active"), Item(5, "tracker")})->text,
            "can only switch to a camera or object");
  EXPECT_TRUE(listener.Lines().empty()) << Sent();
  EXPECT_EQ(world->session->lockState, kUnlocked);

  EXPECT_EQ(Run("OBsetactv", {Word("make"), Word("active"), Item(80, "object")}), nullptr) << Sent();
  EXPECT_EQ(world->session->lockState, kTransactionReload);
  // An object the program no longer has is not found; the change before it stays in the open step.
  EXPECT_EQ(Run("OBsetactv", {Word("make"), Word("active"), Item(99, "camera")})->text, "can't find this object");
  world->session->Unlock();
  const std::string sent = Sent();
  EXPECT_NE(sent.find("LOCK BEGIN \"80\" \"OBJ\" FINDTSLBYUID2 POP1 RETRIEVE1\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find("3 SETACTIVEOBJ1 \"99\" \"OBJ\" FINDTSLBYUID2 POP1 RETRIEVE1\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find("\"Lumessa: Set active object to object 80\" ACCEPT1 RELOADALL REDRAW\n"), std::string::npos)
      << sent;
  EXPECT_EQ(sent.find("-1 SETACTIVEOBJ1"), std::string::npos) << sent;
}

TEST_F(ObjectVerbsTest, ACamerasObjectsAreThoseWhoseParentItIs) {
  Connect(listener);
  const auto objects = [&](RuleAtom* camera) {
    return Run("OBobjcam", {Word("the"), Word("objects"), Word("on"), camera});
  };
  const ValuePtr onFirst = objects(Item(77, "camera"));
  ASSERT_TRUE(onFirst);
  ASSERT_EQ(onFirst->type, ValueType::List);
  ASSERT_EQ(onFirst->Count(), 2) << Sent();
  EXPECT_EQ(onFirst->Child(0)->head->integer, 78);
  EXPECT_EQ(onFirst->Child(1)->head->integer, 81);
  EXPECT_EQ(onFirst->Child(0)->head->space, NamespaceAtom(*world, "object"));
  // The camera's own parent is never asked.
  EXPECT_EQ(Sent().find("\"parent\" 0 \"OBJ\""), std::string::npos) << Sent();

  const ValuePtr onSecond = objects(Item(79, "camera"));
  ASSERT_TRUE(onSecond);
  EXPECT_EQ(onSecond->type, ValueType::List);
  EXPECT_EQ(onSecond->Count(), 0);
  EXPECT_EQ(objects(Item(99, "camera"))->text, "base camera is not valid");
}

TEST_F(ObjectVerbsTest, TheHouseSentencesReachTheVerbsWithTheirArguments) {
  Connect(listener);
  EXPECT_EQ(Reply(*world, "make active camera 1"), "ok.");
  EXPECT_NE(Sent().find("0 SETACTIVEOBJ1 \"Lumessa: Set active object to camera                    77\" ACCEPT1 "
                        "RELOADALL REDRAW\n"),
            std::string::npos)
      << Sent();
  // The camera itself, and object 3 on no camera, are not on it.
  EXPECT_EQ(Reply(*world, "list the objects on camera 1"), "object                    78 object                    81");
}

TEST_F(ObjectVerbsTest, WithoutTheProgramNothingIsSent) {
  world = Start();
  for (const char* verb : {"OBactv", "OBsetactv", "OBobjcam"}) {
    const ValuePtr answer = Run(verb, {Word("the"), Word("objects"), Item(80, "object"), Item(77, "camera")});
    ASSERT_TRUE(answer) << verb;
    EXPECT_EQ(answer->text, "No Moravelle instance available") << verb;
  }
}

}  // namespace
}  // namespace lumessa::testing
