// Opening and adding shots and stereo pairs, changing a shot's aspect and importing meshes, against a listener of the
// test's own.
#include "core/base/strings.h"
#include "host_fixture.h"

namespace lumessa::testing {
namespace {

// Camera 77 films shot 2; camera 78 has no shot. Meshes read from files are made at index `madeMesh` (unique id 900
// + index); mesh 900 was read from "/m/old.obj", mesh 901 from no file.
class ImportVerbsTest : public HostTest {
 protected:
  // Plays the program's side of the dialogue. A line is recognized by how it ends, so the operands
  // in front of a command don't matter here; the tests check those through `Sent`. The checks run
  // from top to bottom and the first match answers.
  std::string Answer(const std::string& line) {
    const std::string sent(Trimmed(line));
    auto ends = [&](const std::string& tail) { return sent.ends_with(tail); };
    if (ends("SAVEIFCHANGED")) return keep ? "1 " : "0 ";
    for (const char* open : {"NEWSHOT2", "ADDSHOT2", "NEWSTEREO3", "ADDSTEREO3"})
      if (ends(open)) return opened ? "1 " : "0 ";
    // The chain from "camera 1" to a shot runs through these replies: name "Camera01" gives index
    // 0, index 0 gives unique id "77", and id "77" gives shot 2.
    if (ends("\"shot\" \"77\" \"OBJ\" FINDTSLBYUID2 GETTSLATTRvar")) return "\"SHOT\" 2 ";
    // Camera 1 is camera 77, at index 0.
    if (ends("\"Camera01\" \"CAM\" FINDIDXBYNAME2")) return "0 ";
    if (ends("\"uniqueID\" 0 \"OBJ\" GETTSLATTRvar")) return "\"STR\" \"77\" ";
    if (ends("\"isCamera\" 0 \"OBJ\" GETTSLATTRvar")) return "\"DBL\" 1.0 ";
    // The number -1 stands for a camera without a shot; the aspect test relies on it for its
    // refusal.
    if (ends("\"shot\" \"78\" \"OBJ\" FINDTSLBYUID2 GETTSLATTRvar")) return "\"SHOT\" -1 ";
    for (const char* read : {"READDXF2", "READOBJ2", "READXYZ2"})
      if (ends(read)) return std::to_string(madeMesh) + " ";
    if (ends("\"file\" \"900\" \"MESH\" FINDTSLBYUID2 GETTSLATTRvar")) return "\"STR\" \"/m/old.obj\" ";
    if (ends("\"file\" \"901\" \"MESH\" FINDTSLBYUID2 GETTSLATTRvar")) return "\"STR\" \"\" ";
    // Id to index, the reverse of the `uniqueID` replies below: 900 is at 0 and 901 at 1. The two
    // must stay in step.
    if (ends("\"900\" \"MESH\" FINDTSLBYUID2 POP1 RETRIEVE1")) return "0 ";
    if (ends("\"901\" \"MESH\" FINDTSLBYUID2 POP1 RETRIEVE1")) return "1 ";
    // Index to id for indexes 0 to 9, so `madeMesh` has to stay in that range for a new mesh to
    // get an id: 3 gives "903".
    for (int i = 0; i < 10; ++i)
      if (ends("\"uniqueID\" " + std::to_string(i) + " \"MESH\" GETTSLATTRvar"))
        return "\"STR\" \"" + std::to_string(900 + i) + "\" ";
    // Lines that expect no particular value, such as ADDSHOT2's neighbours SETSHOTASPECT2 and
    // ACCEPT1, get an empty reply.
    return "";
  }

  // Joins the lines received from index `from` on, trimmed and each ended by a newline. Taking
  // `listener.Lines().size()` before an action and passing it here gives what that action sent; if
  // it sent nothing, the result is empty.
  std::string Sent(size_t from = 0) {
    std::string all;
    const std::vector<std::string> lines = listener.Lines();
    for (size_t i = from; i < lines.size(); ++i) all += std::string(Trimmed(lines[i])) + "\n";
    return all;
  }

  RuleAtom* Word(const char* text) { return world->Intern(text, WK::Word); }
  RuleAtom* Text(const std::string& text) { return world->Intern(text, WK::String); }
  // Makes the word for a numbered thing, for example "camera 77" in the namespace of `camera` with
  // the integer 77. A value of it goes into `held`, which lasts as long as the fixture.
  RuleAtom* Item(int64_t id, const char* kind) {
    RuleAtom* atom = world->dict->Intern(std::string(kind) + " " + std::to_string(id), NamespaceAtom(*world, kind));
    atom->integer = id;
    held.push_back(RuleValue::Word(atom));
    return atom;
  }
  /// A verb called as the procedure of a rule of this pattern, with these values as its arguments.
  ValuePtr Run(const char* verb, const AtomList& pattern, std::vector<ValuePtr> arguments) {
    // The rule lives on the stack for this one call and carries nothing but its pattern. No
    // sentence is parsed, so the caller has to line up pattern and arguments itself.
    Rule rule(nullptr, pattern, nullptr);
    ValuePtr call = RuleValue::List();
    for (ValuePtr& argument : arguments) call->Push(std::move(argument));
    return world->Intern(verb, WK::Proc)->proc(&rule, *call, nullptr, *world);
  }
  // Shorthand in which the same words serve as pattern and as arguments. A test that needs a
  // nonterminal such as `number` in the pattern has to build both lists by hand.
  ValuePtr Run(const char* verb, std::initializer_list<RuleAtom*> words) {
    AtomList pattern;
    std::vector<ValuePtr> arguments;
    for (RuleAtom* word : words) {
      pattern.Append(word);
      arguments.push_back(RuleValue::Word(word));
    }
    return Run(verb, pattern, std::move(arguments));
  }

  void SetUp() override {
    HostTest::SetUp();
    UseHouseRules();
  }

  // `Answer` reads these when a line arrives, so a test may change them between two calls.
  bool keep = true, opened = true;
  // The index that a mesh read replies with; -1 plays a read that failed.
  int madeMesh = 3;
  std::vector<ValuePtr> held;
  // Declared last, after the fields its callback reads: it is built after them and destroyed
  // before them.
  ScriptedListener listener{[this](const std::string& line) { return Answer(line); }};
};

TEST_F(ImportVerbsTest, ShotsAndStereoPairsAreOpenedOrAddedWithTheAspectOfTheRule) {
  Connect(listener);
  const AtomRef preset(NonterminalAtom(*world, "aspectpreset"));
  // Runs one opening or adding verb and returns its answer together with the lines it sent. A null
  // answer, which is success for these verbs, becomes "(none)" so that it can't be confused with
  // an empty text.
  const auto shot = [&](const char* first, bool stereo, int presets) {
    // "<first> the shot [<aspect>] [<aspect>] <path or pair>": the aspects 1.5 and then 2.
    AtomList pattern{Word(first), Word("the"), Word("shot")};
    std::vector<ValuePtr> arguments;
    for (RuleAtom* word : pattern) arguments.push_back(RuleValue::Word(word));
    // With two aspects the values are 1.5 and then 2, and the expected lines carry 2: the last one
    // counts. Without any, the verb sends 0.
    for (int k = 0; k < presets; ++k) {
      pattern.Append(preset);
      arguments.push_back(RuleValue::Word(NumberAtom(*world, k == 0 ? 1.5 : 2)));
    }
    pattern.Append(stereo ? NonterminalAtom(*world, "pair") : world->Wk(WK::AnyString));
    if (stereo) {
      // The pair is a single argument, a list of two texts, the same shape that `MVFpair` returns.
      ValuePtr pair = RuleValue::List();
      pair->Push(RuleValue::Word(Text("/s/left.mov")));
      pair->Push(RuleValue::Word(Text("/s/right.mov")));
      arguments.push_back(std::move(pair));
    } else {
      arguments.push_back(RuleValue::Word(Text("/s/take.mov")));
    }
    const size_t before = listener.Lines().size();
    const ValuePtr answer = Run(stereo ? "MVFaddstereo" : "MVFaddshot", pattern, std::move(arguments));
    return std::pair{answer ? answer->text : std::string("(none)"), Sent(before)};
  };
  struct Case {
    const char* first;
    bool stereo;
    int presets;
    bool keep, opened;
    const char* answer;
    const char* sent;
  };
  // The "Add" row shows that the first word is compared with its case: the capital makes it ask
  // and open with NEWSHOT2. In the rows with `keep` false the dialogue ends at SAVEIFCHANGED and
  // no shot command follows.
  const Case cases[] = {
      // "add" adds without asking about the scene's changes; any other first word asks first.
      {"add", false, 0, true, true, "(none)", "\"/s/take.mov\" 0.000000000000000e+00 ADDSHOT2\n"},
      {"open", false, 1, true, true, "(none)", "SAVEIFCHANGED\n\"/s/take.mov\" 1.500000000000000e+00 NEWSHOT2\n"},
      {"Add", false, 2, true, true, "(none)", "SAVEIFCHANGED\n\"/s/take.mov\" 2.000000000000000e+00 NEWSHOT2\n"},
      {"open", false, 0, false, true, "operation canceled", "SAVEIFCHANGED\n"},
      {"add", false, 0, true, false, "couldn't open the shot", "\"/s/take.mov\" 0.000000000000000e+00 ADDSHOT2\n"},
      {"add", true, 2, true, true, "(none)", "\"/s/left.mov\" \"/s/right.mov\" 2.000000000000000e+00 ADDSTEREO3\n"},
      {"open", true, 0, true, false, "couldn't open the shots",
       "SAVEIFCHANGED\n\"/s/left.mov\" \"/s/right.mov\" 0.000000000000000e+00 NEWSTEREO3\n"},
      {"open", true, 0, false, true, "operation canceled", "SAVEIFCHANGED\n"},
  };
  for (const Case& c : cases) {
    keep = c.keep;
    opened = c.opened;
    const auto [answer, sent] = shot(c.first, c.stereo, c.presets);
    EXPECT_EQ(answer, c.answer) << c.first << " " << c.stereo << " " << c.presets;
    EXPECT_EQ(sent, c.sent) << c.first << " " << c.stereo << " " << c.presets;
    // These verbs leave no step open, whether they succeed, fail or are canceled.
    EXPECT_EQ(world->session->lockState, kUnlocked);
  }
}

TEST_F(ImportVerbsTest, AStereoPairIsSaidAsTwoTextsJoinedByAnd) {
  Connect(listener);
  EXPECT_EQ(Reply(*world, "add the stereo shots `/s/l.mov` and `/s/r.mov`"), "ok.");
  EXPECT_NE(Sent().find("\"/s/l.mov\" \"/s/r.mov\" 0.000000000000000e+00 ADDSTEREO3\n"), std::string::npos) << Sent();
  EXPECT_EQ(Sent().find("SAVEIFCHANGED"), std::string::npos) << Sent();

  // The pair is the first and the last argument, copied; with one argument both are it. It needs no program.
  const size_t before = listener.Lines().size();
  const ValuePtr one = Run("MVFpair", {Text("/s/only.mov")});
  ASSERT_TRUE(one);
  ASSERT_EQ(one->Count(), 2);
  EXPECT_EQ(one->Child(0)->head->name, "/s/only.mov");
  EXPECT_EQ(one->Child(1)->head->name, "/s/only.mov");
  const ValuePtr two = Run("MVFpair", {Text("/s/a.mov"), Word("and"), Text("/s/b.mov")});
  // Three arguments still give two children: the "and" between them is dropped.
  ASSERT_EQ(two->Count(), 2);
  EXPECT_EQ(two->Child(0)->head->name, "/s/a.mov");
  EXPECT_EQ(two->Child(1)->head->name, "/s/b.mov");
  EXPECT_EQ(listener.Lines().size(), before);
}

TEST_F(ImportVerbsTest, AShotsAspectIsChangedWithItsShotValidatedOnceAroundTheStep) {
  Connect(listener);
  RuleAtom* camera = Item(77, "camera");
  // Pattern and arguments have five places each. The literal words are shared, while the places of
  // `camera` and `number` are filled with the values given.
  const auto change = [&](RuleAtom* of, ValuePtr aspect) {
    AtomList pattern{Word("change"), NonterminalAtom(*world, "camera"), Word("aspect"), Word("to"),
                     NonterminalAtom(*world, "number")};
    std::vector<ValuePtr> arguments;
    arguments.push_back(RuleValue::Word(pattern[0]));
    arguments.push_back(RuleValue::Word(of));
    arguments.push_back(RuleValue::Word(pattern[2]));
    arguments.push_back(RuleValue::Word(pattern[3]));
    arguments.push_back(std::move(aspect));
    return Run("MVFchgasp", pattern, std::move(arguments));
  };
  // There is no `Unlock` between these calls, so both changes belong to one open step.
  EXPECT_EQ(change(camera, RuleValue::Word(NumberAtom(*world, 1.5))), nullptr);
  EXPECT_EQ(change(camera, RuleValue::Word(NumberAtom(*world, 2))), nullptr);
  // A list of numbers is no aspect: refused after the step began and the shot was registered.
  ValuePtr numbers = RuleValue::List();
  numbers->Push(RuleValue::Word(NumberAtom(*world, 16)));
  numbers->Push(RuleValue::Word(NumberAtom(*world, 9)));
  const ValuePtr refused = change(camera, std::move(numbers));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->text, "not a single aspect ratio?");
  // A refusal doesn't close the step; `Unlock` does, and that sends the closing validation and
  // ACCEPT1 with the two changes made before.
  EXPECT_EQ(world->session->lockState, kTransactionOpen);
  world->session->Unlock();
  const std::string sent = Sent();
  // LOCK BEGIN travels in front of the first query on the same line, and PREVALIDATE1 comes before
  // the first change.
  EXPECT_NE(sent.find("LOCK BEGIN \"shot\" \"77\" \"OBJ\" FINDTSLBYUID2 GETTSLATTRvar\n2 PREVALIDATE1 \"shot\""),
            std::string::npos)
      << sent;
  EXPECT_NE(sent.find("2 1.500000000000000e+00 SETSHOTASPECT2\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find("2 2.000000000000000e+00 SETSHOTASPECT2\n"), std::string::npos) << sent;
  // First and last occurrence agree, so there is exactly one, though the shot was used three
  // times; that it occurs at all was checked above.
  EXPECT_EQ(sent.find("PREVALIDATE1"), sent.rfind("PREVALIDATE1")) << sent;
  // 1.6e+01 would be the 16 of the refused list.
  EXPECT_EQ(sent.find(" 1.600000000000000e+01 SETSHOTASPECT2"), std::string::npos) << sent;
  EXPECT_NE(sent.find("2 POSTVALIDATE1 2 VALIDATE1 \"Lumessa: 2 operations\" ACCEPT1 REDRAW\n"), std::string::npos)
      << sent;

  // A camera without a shot is refused and sends no validation for it.
  const size_t before = listener.Lines().size();
  EXPECT_EQ(change(Item(78, "camera"), RuleValue::Word(NumberAtom(*world, 1.5)))->text, "bad shot to change aspect of");
  world->session->Unlock();
  // Looked at after `Unlock`, so validation sent on closing would show too. The text is also the
  // tail of PREVALIDATE1 and POSTVALIDATE1, so this one search covers all three.
  EXPECT_EQ(Sent(before).find("VALIDATE1"), std::string::npos) << Sent(before);
  EXPECT_EQ(Sent(before).find("SETSHOTASPECT2"), std::string::npos) << Sent(before);
}

TEST_F(ImportVerbsTest, AMeshFileIsReadByItsExtensionAndTheNewMeshIsRemembered) {
  Connect(listener);
  struct Case {
    const char* path;
    const char* read;  // nullptr: refused
    const char* kind;
  };
  // The extension is matched without regard to case. In "/m.obj/noext" the dot belongs to the
  // directory, so the file has no extension and is refused.
  const Case cases[] = {
      {"/m/a.OBJ", "READOBJ2", "mesh"}, {"/m/b.dxf", "READDXF2", "mesh"},   {"/m/c.XYZ", "READXYZ2", "lidar"},
      {"/m/d.fbx", nullptr, nullptr},   {"/m.obj/noext", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const size_t before = listener.Lines().size();
    const ValuePtr answer = Run("MVFimmsh", {Word("import"), Word("the"), Word("mesh"), Text(c.path)});
    if (!c.read) {
      ASSERT_TRUE(answer) << c.path;
      EXPECT_EQ(answer->text, "unknown import type") << c.path;
      EXPECT_EQ(listener.Lines().size(), before) << c.path;  // neither LOCK nor BEGIN
      continue;
    }
    EXPECT_EQ(answer, nullptr) << c.path;
    // A new mesh is read at index -1; reading again passes the index of the existing mesh instead.
    EXPECT_NE(Sent(before).find("\"" + std::string(c.path) + "\" -1 " + c.read + "\n"), std::string::npos)
        << Sent(before);
    const ValuePtr remembered = world->resolver->Lookup(NonterminalAtom(*world, c.kind), nullptr, 0);
    ASSERT_TRUE(remembered && remembered->head) << c.path;
    // The reply was index 3, and the verb turned it into the unique id: 900 + 3 = 903.
    EXPECT_EQ(remembered->head->integer, 903) << c.path;
    EXPECT_EQ(remembered->head->space, NamespaceAtom(*world, c.kind)) << c.path;
  }
  // A second mesh replaces the first as the remembered one.
  madeMesh = 4;
  Run("MVFimmsh", {Word("import"), Text("/m/e.obj")});
  EXPECT_EQ(world->resolver->Lookup(NonterminalAtom(*world, "mesh"), nullptr, 0)->head->integer, 904);
  int remembered = 0;
  for (const Resolver::Entry& entry : world->resolver->Entries())
    remembered += entry.key.get() == NonterminalAtom(*world, "mesh");
  // Entries are counted by key, since a lookup alone wouldn't reveal an older entry left behind.
  EXPECT_EQ(remembered, 1);
  // A mesh that can't be made records no operation.
  madeMesh = -1;
  EXPECT_EQ(Run("MVFimmsh", {Word("import"), Text("/m/f.obj")})->text, "couldn't create mesh");
  world->session->Unlock();
  // The step stayed open through the whole test. Its four operations are a.OBJ, b.dxf, c.XYZ and
  // e.obj; the two refused files and the failed read add nothing.
  EXPECT_NE(Sent().find("\"Lumessa: 4 operations\" ACCEPT1 REDRAW\n"), std::string::npos) << Sent();
}

TEST_F(ImportVerbsTest, AMeshIsReadAgainFromItsOwnFileOrAnother) {
  Connect(listener);
  madeMesh = 0;
  EXPECT_EQ(Run("MVFrimmsh", {Word("reimport"), Item(900, "mesh")}), nullptr);
  world->session->Unlock();
  // The stored file name is asked for first, then the mesh's index, and the file is read into that
  // index, 0. A step with one operation is closed under that operation's own title instead of a
  // count.
  EXPECT_NE(Sent().find("LOCK BEGIN \"file\" \"900\" \"MESH\" FINDTSLBYUID2 GETTSLATTRvar\n\"900\" \"MESH\" "
                        "FINDTSLBYUID2 POP1 RETRIEVE1\n\"/m/old.obj\" 0 READOBJ2\n\"Lumessa: reimport mesh\" ACCEPT1"),
            std::string::npos)
      << Sent();

  // A file named in the sentence is read without asking for the mesh's own.
  size_t before = listener.Lines().size();
  madeMesh = 1;
  EXPECT_EQ(Run("MVFrimmsh", {Word("reimport"), Item(901, "mesh"), Word("from"), Text("/m/new.DXF")}), nullptr);
  EXPECT_EQ(Sent(before).find("\"file\""), std::string::npos) << Sent(before);
  EXPECT_NE(Sent(before).find("\"/m/new.DXF\" 1 READDXF2\n"), std::string::npos) << Sent(before);

  // The failures leave the step open: a mesh without a file, a file of another kind, a mesh not made again.
  EXPECT_EQ(Run("MVFrimmsh", {Word("reimport"), Item(901, "mesh")})->text, "no existing mesh file name");
  EXPECT_EQ(Run("MVFrimmsh", {Word("reimport"), Item(900, "mesh"), Word("from"), Text("/m/x.abc")})->text,
            "unknown import type");
  madeMesh = -1;
  EXPECT_EQ(Run("MVFrimmsh", {Word("reimport"), Item(900, "mesh")})->text, "couldn't create mesh");
  EXPECT_EQ(world->session->lockState, kTransactionOpen);
  // The first mesh's step was closed by `Unlock`, so the count starts with the read of new.DXF.
  // The three failures together add one more, unlike import, where a failed read adds none.
  EXPECT_EQ(world->session->operations.size(), 2u);  // the one before and the failed one
}

TEST_F(ImportVerbsTest, TheHouseSentencesChangeAnAspectAndImportAMeshAsOneStepEach) {
  Connect(listener);
  // Said as a sentence, the verb's step is closed by the time the reply comes: the test calls no
  // `Unlock`, yet ACCEPT1 has been sent.
  EXPECT_EQ(Reply(*world, "change camera 1 aspect to 1.5"), "ok.");
  EXPECT_NE(Sent().find("2 1.500000000000000e+00 SETSHOTASPECT2\n"), std::string::npos) << Sent();
  EXPECT_NE(Sent().find("2 POSTVALIDATE1 2 VALIDATE1 \"Lumessa: Change aspect ratio\" ACCEPT1 REDRAW\n"),
            std::string::npos)
      << Sent();
  EXPECT_EQ(Reply(*world, "import the mesh `/m/a.obj`"), "ok.");
  EXPECT_NE(Sent().find("\"/m/a.obj\" -1 READOBJ2\n"), std::string::npos) << Sent();
  EXPECT_NE(Sent().find("\"Lumessa: import mesh\" ACCEPT1 REDRAW\n"), std::string::npos) << Sent();
  // The refusal is searched for within the reply, not compared with the whole of it.
  EXPECT_NE(Reply(*world, "import the mesh `/m/a.fbx`").find("unknown import type"), std::string::npos);
}

TEST_F(ImportVerbsTest, WithoutTheProgramNothingIsSent) {
  // Replaces the world with a new one that is not connected to `listener`.
  world = Start();
  for (const char* verb : {"MVFaddshot", "MVFaddstereo", "MVFchgasp", "MVFimmsh", "MVFrimmsh"}) {
    // The same three arguments go to each verb, though they don't suit them all: the missing
    // program is reported before their shape matters.
    const ValuePtr answer = Run(verb, {Word("add"), Item(77, "camera"), Text("/m/a.obj")});
    ASSERT_TRUE(answer) << verb;
    EXPECT_EQ(answer->text, "No Moravelle instance available") << verb;
  }
  // `MVFpair` just builds a list, so it works without a program; its one text fills both places.
  EXPECT_EQ(Run("MVFpair", {Text("/s/a.mov")})->Count(), 2);
}

}  // namespace
}  // namespace lumessa::testing
