// Sentences that drive the main program through the host verbs, against a listener of the test's own.
#include "host_fixture.h"

namespace lumessa::testing {
namespace {

class HostVerbsTest : public HostTest {
 protected:
  /// The rules a camera needs: its script type, its lookup by number and two attributes.
  void DeclareCameras() {
    for (const char* rule : {
             "define \"the tessel string for a camera\" is a string do `LLgetval` auxdata `OBJ`.",
             "define \"camera a number\" is a camera do `CMbynum`.",
             "define \"declare a nonterminal attribute a qphrase of type a nonterminal tessel name a string\" is a "
             "sentence do `MRatrdef`.",
             "define \"declare a nonterminal attribute a qphrase of type a nonterminal is readonly tessel name a "
             "string\" is a sentence do `MRatrdef`.",
             "declare a camera attribute \"solve error\" of type a number is readonly tessel name `rmserr`.",
             "declare a camera attribute \"name\" of type a string tessel name `nm`.",
             "define \"what is a number\" is a sentence do `LLarg3`.",
             "define \"a string\" is a metavalue do `LLarg1`.",
             "define \"delete a camera\" is a sentence do `OBdelete`.",
         })
      ASSERT_EQ(Type(*world, rule).find("understand"), std::string::npos) << rule;
  }

  static std::string Answer(const std::string& line) { return AnswerOneCamera(line); }

  std::string AllLines(ScriptedListener& listener) {
    std::string all;
    for (const std::string& line : listener.Lines()) all += line + "\n";
    return all;
  }
};

TEST_F(HostVerbsTest, APlaybackQuestionWhoseProgramQuitsInTheMiddleIsNoAnswer) {
  // The program goes away instead of answering: the question fails rather than answering 0.
  for (const char* proc : {"FRMstopped", "FRMplaying", "FRMplayrate", "FRMcur"}) {
    ScriptedListener listener([](const std::string&) { return std::string(ScriptedListener::kHangUp); });
    Connect(listener);
    ValuePtr none = RuleValue::List();
    ValuePtr answer = world->Intern(proc, WK::Proc)->proc(nullptr, *none, nullptr, *world);
    ASSERT_TRUE(answer) << proc;
    EXPECT_EQ(answer->type, ValueType::Error) << proc;
    EXPECT_EQ(answer->text, "No Moravelle instance available") << proc;
  }
}

TEST_F(HostVerbsTest, DeclaredCallsRunTheirMethodOnTheObjectAndNameTheUndoStep) {
  UseHouseRules();
  ScriptedListener listener([](const std::string& line) {
    std::string reply = AnswerOneCamera(line);
    if (line.find("\"NTracker\"") != std::string::npos) reply += "\"DBL\" 3.0 ";
    return reply;
  });
  Connect(listener);
  EXPECT_EQ(Reply(*world, "what is the tracker count of camera 1"), "3");
  std::string lines = AllLines(listener);
  EXPECT_NE(lines.find("\"NTracker\" \"77\" \"OBJ\" FINDTSLBYUID2 CALLTSLvar"), std::string::npos) << lines;

  EXPECT_EQ(Type(*world, "clear the seed path of camera 1").find("understand"), std::string::npos);
  lines = AllLines(listener);
  EXPECT_NE(lines.find("\"Lumessa: Call camera                    77.ClearSeedTrans\" ACCEPT1"), std::string::npos)
      << lines;

  // A call with a further thing sends it and their count first; a call without a thing in it has no object.
  for (const char* rule :
       {"declare \"align a camera to a camera\" method `Align`.", "declare \"align everything\" method `AlignAll`."})
    ASSERT_EQ(Type(*world, rule).find("understand"), std::string::npos) << rule;
  Type(*world, "align camera 1 to camera 1");
  lines = AllLines(listener);
  EXPECT_NE(lines.find("1 \"Align\" \"77\" \"OBJ\" FINDTSLBYUID2 CALLTSLvararg1"), std::string::npos) << lines;
  EXPECT_EQ(Reply(*world, "align everything"), "call couldn't find the object argument");
}

TEST_F(HostVerbsTest, ADeclaredCallWithoutTheProgramFails) {
  world = Start();
  RuleAtom* spin = world->Intern("spin", WK::Word);
  ValuePtr declaration = RuleValue::List();
  ValuePtr pattern = RuleValue::List();
  pattern->Push(RuleValue::Word(spin));
  pattern->Push(RuleValue::Word(NonterminalAtom(*world, "camera")));
  declaration->Push(RuleValue::Word(world->Intern("declare", WK::Word)));
  declaration->Push(std::move(pattern));
  declaration->Push(RuleValue::Word(world->Intern("method", WK::Word)));
  declaration->Push(RuleValue::Word(world->Intern("Spin", WK::String)));
  ValuePtr name = world->Intern("MRcalldef", WK::Proc)->proc(nullptr, *declaration, nullptr, *world);
  ASSERT_TRUE(name && name->head);
  Rule* call = world->ruleBase->FindByName(name->head.get());
  ASSERT_TRUE(call);
  // A thing that needs no lookup: the call itself is what can't be made.
  ValuePtr words = RuleValue::List();
  words->Push(RuleValue::Word(spin));
  words->Push(RuleValue::Word(world->Intern("Camera01", WK::String)));
  ValuePtr result = call->proc->proc(call, *words, nullptr, *world);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "No Moravelle instance available");
}

TEST_F(HostVerbsTest, AMeaningOfTheCurrentFrameKeepsTheFrameItWasDefinedAt) {
  UseHouseRules();
  std::atomic<int> frame = 12;
  ScriptedListener listener([&frame](const std::string& line) {
    // A move answers the frame moved to; a question, the frame the program stands at.
    if (line.find("SETFRAME1") != std::string::npos) return std::to_string(std::atoi(line.c_str())) + " ";
    return line.find("FRAME") != std::string::npos ? std::to_string(frame.load()) + " " : std::string();
  });
  Connect(listener);
  // The frame is read once, when the meaning is given.
  EXPECT_EQ(Type(*world, "let \"back\" mean go to the current frame").find("understand"), std::string::npos);
  frame = 30;
  EXPECT_EQ(Reply(*world, "back"), "ok.");
  const std::vector<std::string> lines = listener.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().find("12 SETFRAME1"), 0u) << AllLines(listener);
}

TEST_F(HostVerbsTest, AnAttributeIsSetWithTheTypeTheObjectsOwnKindDeclares) {
  ScriptedListener listener(Answer);
  Connect(listener);
  for (const char* rule : {
           "define \"declare a nonterminal attribute a qphrase of type a nonterminal tessel name a string\" is a "
           "sentence do `MRatrdef`.",
           "declare a object attribute \"label\" of type a string tessel name `lb`.",
           "declare a camera attribute \"label\" of type a number tessel name `lb`.",
       })
    ASSERT_EQ(Type(*world, rule).find("understand"), std::string::npos) << rule;
  auto word = [&](const char* text) { return world->Intern(text, WK::Word); };
  Rule* setter = world->ruleBase->FindMatch(
      Rule(nullptr,
           AtomList{word("set"), NonterminalAtom(*world, "object"), world->Wk(WK::Apostrophe), world->Wk(WK::s),
                    word("label"), word("to"), world->Wk(WK::ntMetavalue)},
           nullptr));
  ASSERT_TRUE(setter);
  // A camera reached through the setter of its parent kind: the camera's own declaration decides the type.
  const AtomRef camera(world->dict->Intern("Camera01", NamespaceAtom(*world, "camera")));
  ValuePtr call = RuleValue::List();
  for (RuleAtom* atom : {word("set"), camera.get(), world->Wk(WK::Apostrophe), world->Wk(WK::s), word("label"),
                         word("to"), world->Intern("Hero", WK::String)})
    call->Push(RuleValue::Word(atom));
  ValuePtr result = setter->proc->proc(setter, *call, nullptr, *world);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "value isn't the required type");
}

TEST_F(HostVerbsTest, ASentenceReadsAnAttributeOfACameraFoundByNumber) {
  ScriptedListener listener(Answer);
  Connect(listener);
  DeclareCameras();
  const std::string said = Type(*world, "what is the value of camera 1 's solve error");
  EXPECT_NE(said.find("2.5000000000000000e-01"), std::string::npos) << said;
  const std::string lines = AllLines(listener);
  EXPECT_NE(lines.find("LOCK \"Camera01\" \"CAM\" FINDIDXBYNAME2"), std::string::npos) << lines;
  EXPECT_NE(lines.find("UNLOCK"), std::string::npos) << lines;  // the program is free again after the input
  EXPECT_EQ(world->session->lockState, kUnlocked);
}

TEST_F(HostVerbsTest, EditsOfOneInputBecomeOneNamedUndoStep) {
  ScriptedListener listener(Answer);
  Connect(listener);
  DeclareCameras();
  const std::string set = Type(*world, "set camera 1 's name to `Hero`");
  EXPECT_EQ(set.find("understand"), std::string::npos) << set;
  std::string lines = AllLines(listener);
  EXPECT_NE(lines.find("BEGIN \"Hero\" \"STR\" \"nm\" \"77\" \"OBJ\" FINDTSLBYUID2 SETTSLATTRvar"), std::string::npos)
      << lines;
  EXPECT_NE(lines.find("\"Lumessa: Set camera                    77.nm\" ACCEPT1 REDRAW"), std::string::npos) << lines;

  // A deletion makes the program reload when its step ends; a read-only attribute has no setter.
  Type(*world, "delete camera 1");
  lines = AllLines(listener);
  EXPECT_NE(lines.find("\"77\" \"OBJ\" FINDTSLBYUID2 DELETETSL2"), std::string::npos) << lines;
  EXPECT_NE(lines.find("\"Lumessa: Deleted camera                    77\" ACCEPT1 RELOADALL REDRAW"), std::string::npos)
      << lines;
  const std::string refused = Type(*world, "set camera 1 's solve error to 3");
  EXPECT_EQ(refused.find("ok"), std::string::npos) << refused;
}

// Preferences go through the preference list object, in a transaction of their own, and are typed strictly.
TEST_F(HostVerbsTest, AnAttributeWithoutATesselNameFailsWithTheProgramHeld) {
  ScriptedListener listener([](const std::string&) -> std::string { return ""; });
  Connect(listener);
  AtomList pattern;
  for (const char* word : {"the", "weight", "of", "camera"}) pattern.Append(world->Intern(word, WK::Word));
  Rule getter(NonterminalAtom(*world, "number"), pattern, world->Intern("MRgetatr", WK::Proc));
  ValuePtr call = RuleValue::List();
  for (const char* word : {"the", "weight", "of"}) call->Push(RuleValue::Word(world->Intern(word, WK::Word)));
  ASSERT_EQ(world->session->lockState, kUnlocked);
  ValuePtr result = world->Intern("MRgetatr", WK::Proc)->proc(&getter, *call, nullptr, *world);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "No tessel string for this attribute");
  EXPECT_EQ(world->session->lockState, kLocked);
}

TEST_F(HostVerbsTest, PreferencesAreReadAndChangedThroughThePreferenceList) {
  ScriptedListener listener([](const std::string& line) -> std::string {
    return line.find("\"autoSave\" \"PREF\" GETTSLATTRvar") != std::string::npos ? "\"DBL\" 4.0 " : "";
  });
  Connect(listener);
  for (const char* rule : {
           "define \"declare preference a qphrase of type a nonterminal tessel name a string\" is a sentence do "
           "`MRprefdef`.",
           "define \"declare preference a qphrase of type a nonterminal is readonly tessel name a string\" is a "
           "sentence do `MRprefdef`.",
           "declare preference \"save interval\" of type a number tessel name `autoSave`.",
           "declare preference \"cache size\" of type a number is readonly tessel name `cacheMB`.",
           "define \"what is a number\" is a sentence do `LLarg3`.",
           "define \"a number\" is a metavalue do `LLarg1`.",
           "define \"a string\" is a metavalue do `LLarg1`.",
       })
    ASSERT_EQ(Type(*world, rule).find("understand"), std::string::npos) << rule;

  const std::string read = Type(*world, "what is the value of the save interval preference");
  EXPECT_NE(read.find("4.0000000000000000e+00"), std::string::npos) << read << AllLines(listener);
  EXPECT_NE(AllLines(listener).find("LOCK \"autoSave\" \"PREF\" GETTSLATTRvar"), std::string::npos);

  // A value of another kind is refused before anything is sent, so no preference transaction opens.
  const std::string refused = Type(*world, "set the save interval preference to `soon`");
  EXPECT_NE(refused.find("value isn't the required type"), std::string::npos) << refused;
  EXPECT_EQ(AllLines(listener).find("BEGINP"), std::string::npos) << AllLines(listener);

  Type(*world, "set the save interval preference to 12");
  const std::string lines = AllLines(listener);
  EXPECT_NE(lines.find("BEGINP 1.200000000000000e+01 \"DBL\" \"autoSave\" \"PREF\" SETTSLATTRvar"), std::string::npos)
      << lines;
  EXPECT_NE(lines.find("ACCEPTP REDRAW"), std::string::npos) << lines;

  // A read-only preference has a getter and no setter.
  EXPECT_EQ(Type(*world, "what is the value of the cache size preference").find("understand"), std::string::npos);
  const std::string readonly = Type(*world, "set the cache size preference to 3");
  EXPECT_EQ(AllLines(listener).find("\"cacheMB\" \"PREF\" SETTSLATTRvar"), std::string::npos) << readonly;
}

// The program's recent-file list, most recent first, answered entry by entry.
std::string AnswerRecentFiles(const std::string& line) {
  static const char* const kRecent[] = {"/shots/Shot_Final.MVI", "/shots/shotinal.mvi", "/shots/take.0001",
                                        "/shots/shot_v2.mvi2"};
  const size_t at = line.find(" GETMRUFILE1");
  if (at == std::string::npos) return "";
  const size_t start = line.rfind(' ', at - 1);
  const int n = std::stoi(line.substr(start == std::string::npos ? 0 : start + 1, at));
  return "\"" + std::string(n >= 0 && n < int(std::size(kRecent)) ? kRecent[n] : "") + "\" ";
}

TEST_F(HostVerbsTest, RecentFilesAreFoundByPositionAndByPattern) {
  ScriptedListener listener(AnswerRecentFiles);
  Connect(listener);
  for (const char* rule : {
           "define \"recent like a string\" is a sentence do `MVFmrum`.",
           "define \"a number most recent file\" is a sentence do `MVFmru`.",
           "define \"the recent file\" is a sentence do `MVFmru`.",
           "define \"all recent files\" is a sentence do `MVFmruf`.",
       })
    ASSERT_EQ(Type(*world, rule).find("understand"), std::string::npos) << rule;

  // Start and end of a pattern part may touch but not overlap; letter case is ignored; digits after a dot make no
  // extension; a part without a star need only begin the text.
  struct Case {
    const char* pattern;
    const char* found;  // nullptr: none matches
    bool several;
  };
  const Case cases[] = {
      {"shot*final", "/shots/Shot_Final.MVI", false},
      {"*.mvi", "/shots/Shot_Final.MVI", true},
      {"shot", "/shots/Shot_Final.MVI", true},
      {"take", "/shots/take.0001", false},
      {"take.0*", nullptr, false},
      {"*.mvi2", "/shots/shot_v2.mvi2", false},
      {"*inal.m*i", "/shots/Shot_Final.MVI", true},
      {"clip*", nullptr, false},
  };
  for (const Case& c : cases) {
    const std::string said = Reply(*world, std::string("recent like `") + c.pattern + "`");
    if (!c.found) {
      EXPECT_NE(said.find("no such recent files"), std::string::npos) << c.pattern << ": " << said;
      continue;
    }
    EXPECT_NE(said.find(c.found), std::string::npos) << c.pattern << ": " << said;
    EXPECT_EQ(said.find("more than one such recent file") != std::string::npos, c.several) << c.pattern << said;
  }

  EXPECT_NE(Reply(*world, "2 most recent file").find("/shots/shotinal.mvi"), std::string::npos);
  EXPECT_NE(Reply(*world, "0 most recent file").find("no recent file like that available"), std::string::npos);
  EXPECT_NE(Reply(*world, "the recent file").find("/shots/Shot_Final.MVI"), std::string::npos);
  const std::string all = Reply(*world, "all recent files");
  EXPECT_NE(all.find("/shots/take.0001"), std::string::npos) << all;
  EXPECT_NE(all.find("/shots/shot_v2.mvi2"), std::string::npos) << all;
}

// Object 1 (index 5) owns mesh 11 and tracker 12; mesh 13 belongs to object index 6; mesh 14 is gone.
std::string AnswerOwners(const std::string& line) {
  if (line.find("\"1\" \"OBJ\" FINDTSLBYUID2 POP1 RETRIEVE1") != std::string::npos) return "5 ";
  for (const auto& [item, reply] :
       {std::pair{"\"11\" \"MESH\"", "\"OBJ\" 5 "}, std::pair{"\"12\" \"TRK\"", "\"OBJ\" 5 "},
        std::pair{"\"13\" \"MESH\"", "\"OBJ\" 6 "}, std::pair{"\"14\" \"MESH\"", "\"NULL\" -1 "}})
    if (line.find(std::string("\"obj\" ") + item + " FINDTSLBYUID2 GETTSLATTRvar") != std::string::npos) return reply;
  return "";
}

TEST_F(HostVerbsTest, MeshesAndTrackersAreKeptByTheirOwningObject) {
  ScriptedListener listener(AnswerOwners);
  Connect(listener);
  const auto item = [&](const char* kind, int64_t id) {
    RuleAtom* atom = world->dict->Intern(std::string(kind) + " " + std::to_string(id), NamespaceAtom(*world, kind));
    atom->integer = id;
    return atom;
  };
  RuleAtom* object = item("object", 1);
  RuleAtom* const items[] = {item("tracker", 12), item("mesh", 13), item("light", 15), item("mesh", 14),
                             item("mesh", 11)};
  ValuePtr call = RuleValue::List();
  ValuePtr list = RuleValue::List();
  for (RuleAtom* atom : items) list->Push(RuleValue::Word(atom));
  call->Push(std::move(list));
  call->Push(RuleValue::Word(world->Intern("of", WK::Word)));
  call->Push(RuleValue::Word(object));
  const ValuePtr kept = world->Intern("MEmshobj", WK::Proc)->proc(nullptr, *call, nullptr, *world);
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->children.size(), 2u) << AllLines(listener);
  EXPECT_EQ(kept->children[0]->head.get(), items[0]);  // the same atoms, in list order
  EXPECT_EQ(kept->children[1]->head.get(), items[4]);
  EXPECT_EQ(AllLines(listener).find("\"15\""), std::string::npos);  // nothing is asked about the light
  EXPECT_NE(world->session->lockState, kUnlocked);
}

// The active object has trackers 7 to 10 (unique ids 1007 to 1010), whose isZWT are 0.5, 1, -2 and 1e400, a reply
// beyond every integer.
std::string AnswerActiveTrackers(const std::string& line) {
  std::vector<std::string> words;
  for (size_t at = 0; at < line.size();) {
    const size_t end = std::min(line.find(' ', at), line.size());
    if (end > at) words.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  const size_t n = words.size();
  if (n >= 1 && words[n - 1] == "NUMTRACKER") return "4 ";
  if (n >= 2 && words[n - 1] == "NTHTRACKER1") return std::to_string(std::stoi(words[n - 2]) + 7) + " ";
  if (n >= 4 && words[n - 1] == "GETTSLATTRvar") {
    const int tracker = std::stoi(words[n - 3]);
    if (words[n - 4] == "\"isZWT\"")
      return tracker == 7   ? "\"DBL\" 0.5 "
             : tracker == 8 ? "\"DBL\" 1.0 "
             : tracker == 9 ? "\"DBL\" -2.0 "
                            : "\"DBL\" 1e400 ";
    if (words[n - 4] == "\"uniqueID\"") return "\"STR\" \"" + std::to_string(1000 + tracker) + "\" ";
  }
  return "";
}

TEST_F(HostVerbsTest, ZeroWeightedTrackersAreFoundAndFlashedInOneLine) {
  ScriptedListener listener(AnswerActiveTrackers);
  Connect(listener);
  ValuePtr none = RuleValue::List();
  const ValuePtr zwt = world->Intern("TKallzwt", WK::Proc)->proc(nullptr, *none, nullptr, *world);
  ASSERT_TRUE(zwt);
  ASSERT_EQ(zwt->children.size(), 3u) << AllLines(listener);  // 0.5 has no integer part
  EXPECT_EQ(zwt->children[0]->head->integer, 1008);
  EXPECT_EQ(zwt->children[1]->head->integer, 1009);
  EXPECT_EQ(zwt->children[2]->head->integer, 1010);
  zwt->children.pop_back();

  ValuePtr call = RuleValue::List();
  call->Push(RuleValue::Word(world->Intern("flash", WK::Word)));
  call->Push(zwt->Copy());
  world->Intern("TKflash2", WK::Proc)->proc(nullptr, *call, nullptr, *world);
  const std::vector<std::string> lines = listener.Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2],
            "-1 FLASHTRACKER1 \"1008\" \"TRK\" FINDTSLBYUID2 POP1 FLASHTRACKER1 \"1009\" \"TRK\" FINDTSLBYUID2 POP1 "
            "FLASHTRACKER1 FLASHTRACKERS REDRAW ");
  EXPECT_EQ(lines.back(), "UNLOCK ");
  EXPECT_EQ(world->session->lockState, kUnlocked);
}

// Camera 1 (index 3) films shot 0; camera 2 is gone. Of the four stored preprocessor sets, set 0 belongs to shot 1
// and sets 1 to 3 to shot 0, with active values 0.5, 1.5 and 1; set i has the unique id 500 + i.
std::string AnswerPrepsets(const std::string& line) {
  const auto has = [&](const std::string& text) { return line.find(text) != std::string::npos; };
  if (has("\"1\" \"OBJ\" FINDTSLBYUID2 POP1 RETRIEVE1")) return "3 ";
  if (has("\"2\" \"OBJ\" FINDTSLBYUID2 POP1 RETRIEVE1")) return "-1 ";
  if (has("\"shot\" 3 \"OBJ\" GETTSLATTRvar")) return "\"SHOT\" 0 ";
  if (has("PREPSET COUNT1")) return "4 ";
  for (int i = 0; i < 4; ++i) {
    const std::string set = " " + std::to_string(i) + " \"STOREPREP\" GETTSLATTRvar";
    if (has("\"shot\"" + set)) return i == 0 ? "\"SHOT\" 1 " : "\"SHOT\" 0 ";
    if (has("\"active\"" + set)) return i == 1 ? "\"DBL\" 0.5 " : i == 2 ? "\"DBL\" 1.5 " : "\"DBL\" 1.0 ";
    if (has("\"uniqueID\" " + std::to_string(i) + " ")) return "\"STR\" \"" + std::to_string(500 + i) + "\" ";
  }
  return "";
}

TEST_F(HostVerbsTest, AShotsStoredPreprocessorSetsAndItsActiveOneAreFound) {
  ScriptedListener listener(AnswerPrepsets);
  Connect(listener);
  const auto camera = [&](int64_t id) {
    RuleAtom* atom = world->dict->Intern("camera " + std::to_string(id), NamespaceAtom(*world, "camera"));
    atom->integer = id;
    ValuePtr call = RuleValue::List();
    call->Push(RuleValue::Word(atom));
    return call;
  };
  const auto run = [&](const char* verb, ValuePtr call) {
    return world->Intern(verb, WK::Proc)->proc(nullptr, *call, nullptr, *world);
  };
  const ValuePtr sets = run("PSshotpreps", camera(1));
  ASSERT_TRUE(sets);
  ASSERT_EQ(sets->children.size(), 3u) << AllLines(listener);  // set 0 is of another shot
  EXPECT_EQ(sets->children[0]->head->integer, 501);
  EXPECT_EQ(sets->children[2]->head->integer, 503);
  // 0.5 rounds to 0, so the first active set is set 2.
  const ValuePtr active = run("PSactive", camera(1));
  ASSERT_TRUE(active && active->head);
  EXPECT_EQ(active->head->integer, 502);

  // A camera that is gone cancels the transaction that the creation opened.
  const ValuePtr refused = run("PScreate", camera(2));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->text, "base camera is not valid");
  const std::string lines = AllLines(listener);
  EXPECT_NE(lines.find("CANCEL"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("CREATENEWTSLvar"), std::string::npos) << lines;
}

// A transform is sent in row order (rows 1 to 3 the 3x3 part, row 4 the translation, for row vectors); "to" sends
// its inverse, worked by hand here, and apply mode 1.
TEST_F(HostVerbsTest, AnObjectIsTransformedByATransformOrItsInverse) {
  ScriptedListener listener([](const std::string& line) -> std::string {
    if (line.find("\"1\" \"OBJ\" FINDTSLBYUID2 POP1 RETRIEVE1") != std::string::npos) return "5 ";
    return line.find("CALLTSLvararg1") != std::string::npos ? "\"DBL\" 1.0 " : "";
  });
  Connect(listener);
  RuleAtom* object = world->dict->Intern("object 1", NamespaceAtom(*world, "object"));
  object->integer = 1;
  const ValuePtr held = RuleValue::Word(object);  // keeps the atom across the calls
  // The numbers of the method call's line: scale, the twelve of the transform, mesh flag and apply mode.
  const auto apply = [&](bool inverse, const char* transform) {
    AtomList pattern{world->Intern("apply", WK::Word), NonterminalAtom(*world, "transform"),
                     world->Intern(inverse ? "to" : "on", WK::Word), NonterminalAtom(*world, "object")};
    Rule rule(nullptr, pattern, nullptr);
    ValuePtr call = RuleValue::List();
    call->Push(RuleValue::Word(pattern[0]));
    call->Push(RuleValue::Word(world->dict->Intern(transform, NamespaceAtom(*world, "transform"))));
    call->Push(RuleValue::Word(pattern[2]));
    call->Push(RuleValue::Word(object));
    EXPECT_EQ(world->Intern("OBapplyxf", WK::Proc)->proc(&rule, *call, nullptr, *world), nullptr);
    const std::string line = listener.Lines().back();
    EXPECT_NE(line.find("\"DBL\" 4 \"ApplyTransform\" 5 \"OBJ\" CALLTSLvararg1"), std::string::npos) << line;
    std::vector<double> numbers;
    for (const char* p = line.c_str(); *p;) {
      char* end = nullptr;
      const double x = std::strtod(p, &end);
      if (end != p && (*end == ' ' || !*end) && std::string_view(p, end).find('.') != std::string_view::npos)
        numbers.push_back(x);
      p = end != p ? end : p + 1;
    }
    return numbers;
  };
  using V = std::vector<double>;
  const char* scaleAndShift = "[[2,0,0], [0,4,0], [0,0,1], [1,2,3]]";
  EXPECT_EQ(apply(false, scaleAndShift), (V{1, 2, 0, 0, 0, 4, 0, 0, 0, 1, 1, 2, 3, 0, 0}));
  EXPECT_EQ(apply(true, scaleAndShift), (V{1, 0.5, 0, 0, 0, 0.25, 0, 0, 0, 1, -0.5, -0.5, -3, 0, 1}));
  // A quarter turn about z with a shift: the inverse turns back and undoes the shift (-t times the transpose).
  EXPECT_EQ(apply(true, "[[0,1,0], [-1,0,0], [0,0,1], [4,5,6]]"), (V{1, 0, -1, 0, 1, 0, 0, 0, 0, 1, -5, 4, -6, 0, 1}));
  // A singular 3x3 part has no inverse: twelve zeros.
  EXPECT_EQ(apply(true, "[[1,2,3], [2,4,6], [0,0,1], [1,1,1]]"), (V{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
  // A text that stops early leaves the rest zero.
  EXPECT_EQ(apply(false, "[[1,0,0], [0,1,0]]"), (V{1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// A changed scene "/a/take.mvi" whose saves fail; the question about unsaved changes is answered by `keep`.
struct ProjectAnswers {
  std::string operator()(const std::string& line) const {
    if (line.ends_with("HASCHANGED ")) return "1 ";
    if (line.ends_with("MVIFILENAME ")) return "\"/a/take.mvi\" ";
    if (line.ends_with("SAVEIFCHANGED ")) return keep->load() ? "1 " : "0 ";
    if (line.ends_with("SAVEFILENOW ") || line.ends_with("OPENMVI1 ") || line.ends_with("MERGEMVI2 ")) return "0 ";
    return "";
  }
  std::shared_ptr<std::atomic<bool>> keep = std::make_shared<std::atomic<bool>>(true);
};

TEST_F(HostVerbsTest, ProjectFilesAreSavedAsACopyAndOpenedOrMerged) {
  ProjectAnswers answers;
  ScriptedListener listener(answers);
  Connect(listener);
  for (const char* rule : {
           "define \"save copy as a string\" is a sentence do `MVFsavefn`.",
           "define \"merge a string\" is a sentence do `MVFopen`.",
           "define \"open a string\" is a sentence do `MVFopen`.",
       })
    ASSERT_EQ(Type(*world, rule).find("understand"), std::string::npos) << rule;

  // A failed save of a copy still gives the scene its own name back and marks it changed again.
  EXPECT_NE(Reply(*world, "save copy as `/b/copy.mvi`").find("couldn't write the file"), std::string::npos);
  std::string lines = AllLines(listener);
  EXPECT_NE(lines.find("\"/b/copy.mvi\" SETMVIFILENAME1 SAVEFILENOW \n\"/a/take.mvi\" SETMVIFILENAME1 MARKCHANGED "),
            std::string::npos)
      << lines;

  // The mode word chooses merging or opening; a refused save question opens nothing.
  EXPECT_NE(Reply(*world, "merge `/c/other.mvi`").find("couldn't open or merge the file"), std::string::npos);
  EXPECT_NE(AllLines(listener).find("\"/c/other.mvi\" 1 MERGEMVI2"), std::string::npos);
  Reply(*world, "open `/c/other.mvi`");
  EXPECT_NE(AllLines(listener).find("\"/c/other.mvi\" OPENMVI1"), std::string::npos);
  answers.keep->store(false);
  const size_t before = listener.Lines().size();
  EXPECT_NE(Reply(*world, "open `/d/new.mvi`").find("operation canceled"), std::string::npos);
  for (size_t i = before; i < listener.Lines().size(); ++i)
    EXPECT_EQ(listener.Lines()[i].find("/d/new.mvi"), std::string::npos) << listener.Lines()[i];
}

// Trackers 1 and 2 exist, at indices 0 and 1 (unique ids 100 and 101); camera Camera07 is at index 4.
std::string AnswerItemNames(const std::string& line) {
  std::string reply;
  for (const auto& [name, index] : {std::pair{"\"Tracker1\" \"TRK\"", "0 "}, std::pair{"\"Tracker2\" \"TRK\"", "1 "},
                                    std::pair{"\"Camera07\" \"CAM\"", "4 "}})
    if (line.find(std::string(name) + " FINDIDXBYNAME2") != std::string::npos) reply += index;
  if (line.find("FINDIDXBYNAME2") != std::string::npos && reply.empty()) reply = "-1 ";
  const size_t id = line.find("\"uniqueID\" ");
  if (id != std::string::npos) reply += "\"STR\" \"" + std::to_string(100 + line[id + 11] - '0') + "\" ";
  return reply;
}

TEST_F(HostVerbsTest, ItemsAreFoundByNumberAndByListsOfNumbers) {
  ScriptedListener listener(AnswerItemNames);
  Connect(listener);
  const auto run = [&](const char* verb, std::initializer_list<double> numbers, bool asList = true) {
    ValuePtr call = RuleValue::List();
    call->Push(RuleValue::Word(world->Intern("number", WK::Word)));
    ValuePtr list = RuleValue::List();
    for (double x : numbers) list->Push(RuleValue::Word(NumberAtom(*world, x)));
    call->Push(asList ? std::move(list) : RuleValue::Word(NumberAtom(*world, *numbers.begin())));
    world->warnings.Clear();
    return world->Intern(verb, WK::Proc)->proc(nullptr, *call, nullptr, *world);
  };
  // A fraction is refused before anything is sent; whole numbers are padded as the pattern says.
  const size_t before = listener.Lines().size();
  EXPECT_EQ(run("CMbynum", {2.5}, false)->text, "camera number must be an integer");
  EXPECT_EQ(listener.Lines().size(), before);
  EXPECT_EQ(run("CMbynum", {7}, false)->type, ValueType::Word);
  EXPECT_EQ(run("CMbynum", {-1}, false)->text, "can't find a camera with this number");
  EXPECT_NE(AllLines(listener).find("\"Camera-1\" \"CAM\" FINDIDXBYNAME2"), std::string::npos);

  // In a list, a fraction is cut and used, and each bad number leaves its remark.
  const ValuePtr found = run("TKnumlis", {1, 2.7, 99});
  ASSERT_EQ(found->Count(), 2) << AllLines(listener);
  EXPECT_EQ(found->Child(0)->head->integer, 100);
  EXPECT_EQ(found->Child(1)->head->integer, 101);
  EXPECT_TRUE(world->warnings.Contains("tracker numbers must be integers"));
  EXPECT_TRUE(world->warnings.Contains("couldn't find a tracker by numbers"));
  EXPECT_EQ(run("TKnumlis", {})->Count(), 0);
  // One number where a list is read is no list: nothing is looked up.
  const size_t beforeLone = listener.Lines().size();
  EXPECT_EQ(run("TKnumlis", {2}, false)->Count(), 0);
  EXPECT_EQ(listener.Lines().size(), beforeLone);

  // A word is no number: by number it is refused unsent, and in a list it leaves the remark and counts as 0.
  const auto runWord = [&](const char* verb, bool asList) {
    ValuePtr call = RuleValue::List();
    call->Push(RuleValue::Word(world->Intern("number", WK::Word)));
    ValuePtr word = RuleValue::Word(world->Intern("seven", WK::Word));
    if (asList) {
      ValuePtr list = RuleValue::List();
      list->Push(std::move(word));
      call->Push(std::move(list));
    } else {
      call->Push(std::move(word));
    }
    world->warnings.Clear();
    return world->Intern(verb, WK::Proc)->proc(nullptr, *call, nullptr, *world);
  };
  const size_t beforeWord = listener.Lines().size();
  EXPECT_EQ(runWord("CMbynum", false)->text, "camera number must be an integer");
  EXPECT_EQ(listener.Lines().size(), beforeWord);
  EXPECT_EQ(runWord("TKnumlis", true)->Count(), 0);
  EXPECT_TRUE(world->warnings.Contains("tracker numbers must be integers"));
  EXPECT_NE(AllLines(listener).find("\"Tracker0\" \"TRK\" FINDIDXBYNAME2"), std::string::npos);
  const size_t beforeLoneWord = listener.Lines().size();
  EXPECT_EQ(runWord("TKnumlis", false)->Count(), 0);
  EXPECT_EQ(listener.Lines().size(), beforeLoneWord);
}

TEST_F(HostVerbsTest, WithoutTheProgramTheVerbsSaySo) {
  world = Start();
  Type(*world, "define \"camera a number\" is a camera do `CMbynum`.");
  Type(*world, "define \"say a camera\" is a sentence do `MVsayany`.");
  EXPECT_NE(Type(*world, "say camera 1").find("No Moravelle instance available"), std::string::npos);
  // The phase-graph sentences fail on their own terms, with or without the program.
  Type(*world, "define \"connect phase any_string to any_string\" is a sentence do `PHconnct`.");
  EXPECT_NE(Type(*world, "connect phase `A` to `B`").find("Sorry, not implemented"), std::string::npos);
}

// A scene saved beside an export from before: the export asks first, "no" keeps the file and "yes" in the next
// sentence writes it; a "yes" that comes later replaces nothing, nor does one after a save.
TEST_F(HostVerbsTest, AnExportAsksBeforeItReplacesAFile) {
  ScratchFolder folder;
  const std::string scene = folder.File("take.mvi"), fbx = folder.File("take.fbx");
  WriteText(fbx, "old");
  ScriptedListener listener([scene, fbx](const std::string& line) -> std::string {
    if (line.ends_with("MVIFILENAME ")) return "\"" + scene + "\" ";
    if (line.find("RUNEXPORTER3") != std::string::npos) WriteText(fbx, "new");
    if (line.ends_with("SAVEFILENOW ")) return "1 ";
    return "";
  });
  UseHouseRules();
  Connect(listener);
  const std::string asked = Reply(*world, "export the scene to FBX");
  EXPECT_EQ(asked, "take.fbx already exists. Do you want to replace it? Say yes to replace it, or no to keep it.");
  EXPECT_EQ(Reply(*world, "no"), "kept " + fbx + " as it was");
  EXPECT_EQ(ReadText(fbx), "old");
  EXPECT_EQ(AllLines(listener).find("RUNEXPORTER3"), std::string::npos);

  Reply(*world, "export to fbx");
  EXPECT_EQ(Reply(*world, "yes"), "exported to " + fbx);
  EXPECT_EQ(ReadText(fbx), "new");

  WriteText(fbx, "old");
  Reply(*world, "export as fbx");
  Reply(*world, "what can i say");
  EXPECT_EQ(Reply(*world, "yes"), "There is nothing to replace.");
  EXPECT_EQ(ReadText(fbx), "old");

  // A save over another file is sent at once: the main program decides about the file.
  const std::string other = folder.File("other.mvi");
  WriteText(other, "x");
  Reply(*world, "save as `" + other + "`");
  EXPECT_NE(AllLines(listener).find("\"" + other + "\" SETMVIFILENAME1 SAVEFILENOW"), std::string::npos);
  EXPECT_EQ(Reply(*world, "yes"), "There is nothing to replace.");
}

// A main program that goes away in the middle of a save has not written the file.
TEST_F(HostVerbsTest, ASaveWhoseLinkIsLostHasFailed) {
  ScriptedListener listener([](const std::string& line) -> std::string {
    return line.ends_with("SAVEFILENOW ") ? ScriptedListener::kHangUp : "";
  });
  UseHouseRules();
  Connect(listener);
  EXPECT_EQ(Reply(*world, "save as `/nowhere/take.mvi`"), "couldn't write the file");
}

}  // namespace
}  // namespace lumessa::testing
