/*
 * Exercises the preset store end to end: transactions and undo history, links, the JSON document
 * format, the upgrade steps that WFUpdater runs, and the checks that stop misuse. Tests that edit
 * the shared store do so between Begin and Accept or Cancel, or under a PresetTransaction, which
 * takes its edits back when it goes out of scope unaccepted. Results are mostly compared as text:
 * Outline prints a tree as name(children)[values], and WritePresetsText gives a whole state. Where
 * a failed check is expected, a ChecksThrow object turns it into an exception for as long as it
 * lives.
 */
#include <atomic>
#include <climits>
#include <functional>
#include <random>
#include <thread>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/preset_updater.h"
#include "core/prefs/store_fixture.h"
#include "support/core/damaged_files.h"

namespace {

using PresetsTest = StoreTest;

// Makes one whole undo step whose name equals the new preset name, so a test can tell from
// UndoName which rename is on top of the history.
void Rename(WFPreset& preset, const std::string& name) {
  PresetStore().Begin();
  preset.SetName(name);
  PresetStore().Accept(name);
}

// Makes one random edit somewhere in the tree under `top`. The caller must hold a transaction. The
// candidates are collected anew on each call, because earlier edits, undos and redos add and
// remove presets and would leave old pointers dangling.
void EditAtRandom(WFPreset& top, std::mt19937& random) {
  // Gives 0 to n - 1. It needs n above zero, since a remainder by zero is undefined, so the calls
  // below are guarded by the list sizes.
  const auto below = [&](int n) { return int(random() % n); };
  std::vector<WFPreset*> all;
  top.CollectOfType("T", all);
  WFPreset& preset = *all[below(int(all.size()))];
  const std::string name(1, char('a' + below(5)));
  const int kids = preset.ChildCount();
  constexpr size_t kLargestTree = 25;
  // Keeps the tree, and so the text compared after each step, small. With more than 25 presets
  // collected, `top` must have a child to remove.
  if (all.size() > kLargestTree) return top.RemoveChild(below(top.ChildCount()));
  // Cases 5 to 8 are drawn only when the preset has children, because 5, 6 and 7 call below(kids).
  // A childless preset draws from 0 to 4.
  switch (below(kids ? 9 : 5)) {
    case 0:
    case 1: preset.AddChild(std::make_unique<WFPreset>(name, "T"), below(kids + 1)); break;
    case 2: preset.SetIntValue(name, below(100)); break;
    case 3: preset.SetDescription(name); break;
    // The target is drawn from the same list, so a preset may be linked to itself, or several may
    // form a ring.
    case 4: preset.SetLink(all[below(int(all.size()))]); break;
    case 5: preset.RemoveChild(below(kids)); break;
    // The target is a gap, not an index, hence kids + 1 choices: the last one moves the child to
    // the end.
    case 6: preset.MoveChild(below(kids), below(kids + 1)); break;
    case 7: preset.ReplaceChild(below(kids), preset.Child(below(kids)).Clone()); break;
    default: preset.DeleteAllValues();
  }
}

}  // namespace

// Checks undo, redo, cancel and continued steps against a plain model: states[n] is the text of
// the tree when the undo count is n. After each action the tree must read exactly as it did when
// the history last had that length.
TEST_F(PresetsTest, RandomHistoryRevisitsTheSameStates) {
  WFPresetStore& store = PresetStore();
  store.Begin();
  WFPreset& top = User().NewChild("top", "T");
  // Must exceed the 2000 steps below. If the history were trimmed, the undo count would no longer
  // be the right index into `states`.
  SetPref(Pref::undoLimit, 100000);
  store.Accept("Set up");
  // Drops the set-up step, so the undo count is 0 when the first state is stored at index 0.
  store.FlushUndo();
  const int64_t uid[] = {top.Uid()};
  const auto state = [&] { return store.WritePresetsText(PresetLinkMode::Clipboard, -1, uid, true); };
  std::vector<std::string> states{state()};
  // The seed is fixed, so a failure comes back at the same step number on the next run.
  std::mt19937 random(1);
  for (int step = 0; step < 2000; ++step) {
    // Of the eight draws, 0 and 1 undo, 2 redoes, 3 edits and then cancels, and 4 to 7 edit and
    // accept. Undo and redo are also drawn when there is nothing left to undo or redo, and must
    // then change nothing.
    const int action = random() % 8;
    if (action < 2) {
      store.Undo();
    } else if (action == 2) {
      store.Redo();
    } else {
      random() % 4 == 0 ? store.Continue("Edit") : store.Begin();
      for (int edits = 1 + random() % 3; edits > 0; --edits) EditAtRandom(top, random);
      if (action == 3) {
        store.Cancel();
      } else {
        // The random edits may record nothing, and an accept without a record makes no step. The
        // step number is a new value each time, so there is always a change to accept.
        top.SetIntValue("step", step);
        store.Accept("Edit");
        // Forgets the states that the new step replaced. From a count of 5, a new step gives 6:
        // indexes 0 to 5 stay and the new state goes to 6. A step joined to the last one leaves 5:
        // the old state 5 is dropped and the new one takes its place.
        states.resize(store.UndoCount());
        states.push_back(state());
      }
    }
    ASSERT_EQ(state(), states[store.UndoCount()]) << step;
  }
}

// A cancelled dialog must restore both the name and the history, even when undo inside the dialog
// went back past the dialog's start. The second pass also relies on the first one's cancel having
// restored everything.
TEST_F(PresetsTest, CancellingADialogReturnsToItsStart) {
  WFPresetStore& store = PresetStore();
  WFPreset& preset = *store.Current(WFSRC_SCENE);
  for (const char* name : {"a", "b", "c"}) Rename(preset, name);
  for (const bool edit : {false, true}) {
    store.DialogStart();
    store.Undo();
    // Without edits the names run c, b, a and then the name before the test. With them they run c,
    // b, x, b, a, y. Here "x" is accepted after "c" was undone, so the cancel has to bring back a
    // step that is no longer on the undo side.
    if (edit) Rename(preset, "x");
    store.Undo();
    store.Undo();
    if (edit) Rename(preset, "y");
    store.DialogCancel();
    EXPECT_EQ(preset.Name(), "c");
    EXPECT_EQ(store.UndoCount(), 3);
    // UndoName counts back from the newest step: 0 is "c", 1 is "b".
    EXPECT_EQ(store.UndoName(1), "b");
  }
}

TEST_F(PresetsTest, ACancelledDialogCannotBeRedone) {
  WFPresetStore& store = PresetStore();
  WFPreset& preset = *store.Current(WFSRC_SCENE);
  Rename(preset, "a");
  store.DialogStart();
  Rename(preset, "b");
  store.DialogCancel();
  EXPECT_EQ(store.RedoCount(), 0);
  // A redo with nothing to redo must do nothing. If the cancelled rename were still kept, the name
  // would become "b" here.
  store.Redo();
  EXPECT_EQ(preset.Name(), "a");
}

// What a command port client's script changes within a dialog span that was open before it began would go with the
// span's Cancel: it is taken back at its accept, on the windows' thread and on any other, and the script is told. A
// step that changes nothing is no change, and a span that the script opens itself is its own.
TEST_F(PresetsTest, AClientScriptsChangeWithinADialogOpenBeforeItIsTakenBack) {
  WFPresetStore& store = PresetStore();
  store.RefuseWaitsOn(std::this_thread::get_id());
  WFPreset& preset = *store.Current(WFSRC_SCENE);
  Rename(preset, "a");
  store.DialogStart();
  // TakenBack has to be asked while the ClientScript object still lives and after the accept
  // inside Rename, as that accept is where the change is taken back.
  const auto scriptRenames = [&](const char* name) {
    const WFPUndoBase::ClientScript script(store);
    Rename(preset, name);
    return script.TakenBack();
  };
  EXPECT_TRUE(scriptRenames("b"));
  bool takenBackThere = false;
  // The temporary thread is joined within this statement, so the plain bool is read below without
  // a race.
  std::jthread([&] { takenBackThere = scriptRenames("c"); }).join();
  EXPECT_TRUE(takenBackThere);
  EXPECT_EQ(preset.Name(), "a");
  // Only the rename to "a" counts: both script renames left no step behind.
  EXPECT_EQ(store.UndoCount(), 1);
  {
    const WFPUndoBase::ClientScript script(store);
    store.Begin();
    store.Accept("Nothing");
    EXPECT_FALSE(script.TakenBack());
  }
  // Outside any ClientScript the same rename is accepted within the open dialog, and goes only
  // with the dialog's cancel.
  Rename(preset, "d");
  store.DialogCancel();
  EXPECT_EQ(preset.Name(), "a");
  {
    // The script object exists before the dialog starts, so the span is the script's own and its
    // rename stays.
    const WFPUndoBase::ClientScript script(store);
    store.DialogStart();
    Rename(preset, "e");
    store.DialogEnd("Done");
    EXPECT_FALSE(script.TakenBack());
  }
  EXPECT_EQ(preset.Name(), "e");
  EXPECT_FALSE(scriptRenames("f"));
  EXPECT_EQ(preset.Name(), "f");
}

TEST_F(PresetsTest, HistoryIsTrimmedAndListenersAreTold) {
  WFPresetStore& store = PresetStore();
  std::vector<PresetChange> heard;
  Connect(&store, &WFPresetStore::Modified,
          [&](const WFPresetStore::Modification& change) { heard.push_back(change.kind); });
  // Setting the limit is itself an undoable preset change, the first step in this history. The
  // undo below takes the limit back and the redo sets it to 2 again, so the limit is in force for
  // the rest of the test.
  SetPref(Pref::undoLimit, 2);
  EXPECT_EQ(store.UndoName(), "Preset values changed");
  store.Undo();
  store.Redo();
  EXPECT_EQ(heard, (std::vector{PresetChange::ValuesChanged, PresetChange::Undone, PresetChange::Redone}));
  store.DialogStart();
  for (int i = 0; i < 3; ++i) SetPref(Pref::trail, i);
  // One step for the limit and three for the trail make 4, twice the limit: nothing is trimmed
  // while a dialog is open, since its cancel may still need the older steps.
  EXPECT_EQ(store.UndoCount(), 4);
  store.DialogEnd("Done");
  SetPref(Pref::trail, 9);
  EXPECT_EQ(store.UndoCount(), 2);
}

// The fixture leaves no store, so both threads also race to open it.
TEST_F(PresetsTest, TransactionsOfSeveralThreadsTakeTurns) {
  // Atomic because each thread writes its slot on its own. The two pointers show whether both
  // threads got the same store.
  std::atomic<WFPresetStore*> seen[2] = {nullptr, nullptr};
  const auto count = [&](int thread) {
    seen[thread] = &PresetStore();
    for (int i = 0; i < 50; ++i) {
      // Held across the read and the write, so no count is lost between threads. It is made anew
      // in each round, which lets the other thread in between rounds.
      PresetTransaction transaction;
      User().SetIntValue("n", User().GetIntValue("n").value_or(0) + 1);
      transaction.Accept("Count");
    }
  };
  { const std::jthread first(count, 0), second(count, 1); }
  // The closing brace above joins both threads, so 2 times 50 rounds are complete here.
  EXPECT_EQ(seen[0].load(), seen[1].load());
  EXPECT_EQ(User().GetIntValue("n"), 100);
}

// A link scores its own target strongly by uid, wherever the target has moved to; the link itself matches at most by
// name.
TEST_F(PresetsTest, ALinkMatchesItsTargetByUidAfterARename) {
  // Never accepted, so the three presets are gone again when the test ends.
  const PresetTransaction transaction;
  WFPreset& target = User().NewChild("t", "T");
  WFPreset& other = User().NewChild("t2", "T");
  WFPreset& link = User().NewChild("links", "F").AddChild(WFPreset::MakeLink(target));
  target.SetName("moved");
  EXPECT_EQ(link.LinkMatch(&target), LinkMatchKind::Strong);
  EXPECT_NE(link.LinkMatch(&link), LinkMatchKind::Strong);
  EXPECT_EQ(link.LinkMatch(&other), LinkMatchKind::None);
  EXPECT_EQ(link.ResolveLink(), &target);
}

TEST_F(PresetsTest, LinksResolveAndSurvivePasting) {
  WFPresetStore& store = PresetStore();
  const PresetTransaction transaction;
  WFPreset& target = User().NewChild("a/b", "T");
  target.SetIntValue("v", 1);
  // A slash within a name is escaped in the path, so that it isn't taken for a separator. Reading
  // a path skips empty parts, which is why the doubled and trailing slashes below still find the
  // preset.
  EXPECT_EQ(target.GetPath(), "/User/a\\/b");
  EXPECT_EQ(store.FindByPath("//User//a\\/b/"), &target);
  WFPreset& link = User().NewChild("links", "F").AddChild(WFPreset::MakeLink(target));

  const int64_t uids[] = {target.Uid(), link.Uid()};
  // Pastes the target and its link together, in two ways. With false the pasted link stays a link
  // and points at the pasted target by its uid. With true it becomes a copy of the target: no link
  // id, and the one value "v" of its own.
  for (const bool useCopies : {false, true}) {
    WFPresetList pasted;
    double version = kPresetVersion;
    std::string error;
    ASSERT_TRUE(
        store.ReadPresetsText(store.WritePresetsText(PresetLinkMode::Clipboard, -1, uids), pasted, version, error));
    EXPECT_EQ(store.ReidentifyPresets(pasted, useCopies), 2);
    EXPECT_EQ(pasted[1]->Link().linkID, useCopies ? 0 : pasted[0]->Uid());
    EXPECT_EQ(pasted[1]->ValueCount(), useCopies ? 1 : 0);
    EXPECT_NE(pasted[0]->Uid(), pasted[1]->Uid());
  }

  // From here `target` names the preset that was replaced, so the link is compared with whatever
  // now stands at the path.
  User().ReplaceChild(target.IndexInParent(), target.Clone());
  EXPECT_EQ(link.ResolveLink(), store.FindByPath("/User/a\\/b"));
  User().RemoveChild(User().FindChildByName("a/b"));
  WFPreset& weak = link.Parent()->NewChild("a/b", "T");
  // The link's own name is changed, so the match by name has to come from what the link remembers
  // of its target.
  link.SetName("renamed");
  EXPECT_EQ(link.ResolveLink(), &weak);
  // Closes a ring: the link resolves to `weak`, which links back to it. A clone that follows links
  // must come to an end and then still be a link.
  weak.SetLink(&link);
  EXPECT_TRUE(link.Clone(CloneMode::FollowLinks)->IsLink());
  // With a second preset of the same name and type in another source, the link resolves to neither
  // of them rather than picking one.
  store.Current(WFSRC_SCENE)->NewChild("a/b", "T");
  EXPECT_EQ(link.ResolveLink(), nullptr);
}

TEST_F(PresetsTest, EveryValueTypeSurvivesADocument) {
  const PresetTransaction transaction;
  WFPreset& preset = User().NewChild("values", "T");
  for (uint32_t type = WFVT_null; type <= WFVT_xform; ++type) {
    // The integer is -(2^53 + 1), which a double can't hold, so it survives only if the 64-bit
    // value never passes through one. Types with components get three numbers, whatever count they
    // take.
    const char* text = WFComponentCount(WFValueType(type)) ? "[300, -5, 127.5]"
                       : type == WFVT_i64                  ? "-9007199254740993"
                                                           : "1.5";
    preset.AddValue(WFValue::InitFromText("v", text, WFValueType(type)));
  }
  // Added last on purpose. It is the one value that isn't read back, and being last it leaves the
  // indexes of the others equal in both presets.
  preset.AddValue(WFValue::InitFromText("window", "0x1f", WFVT_hwnd));
  WFPreset copy;
  double version = 0;
  std::string error;
  ASSERT_TRUE(WFPresetStore::ReadPresetFile(UserText(), copy, version, error));
  const WFPreset& read = copy.Child(copy.FindChildByName("values"));
  ASSERT_EQ(read.ValueCount(), preset.ValueCount() - 1);
  for (int i = 0; i < read.ValueCount(); ++i) EXPECT_TRUE(read.Value(i).SameContent(preset.Value(i))) << i;
  // One value was added for each type in order, so a type's value is at its number minus one. The
  // components are clamped and rounded to bytes: 300 gives 255, -5 gives 0 and 127.5 gives 128,
  // with red in the lowest byte, hence 0x8000FF.
  EXPECT_EQ(read.Value(WFVT_rgb - 1).AsColor(), 0x8000FFu);
  // The fourth component wasn't in the text and is filled with 0.
  EXPECT_EQ(read.Value(WFVT_rect - 1).FormatText(WFVT_rect), "[300, -5, 127.5, 0]");
  // A string value isn't converted to a number, even when its text is one.
  EXPECT_EQ(read.Value(WFVT_str - 1).AsInt(), std::nullopt);
}

TEST(WFValueText, AValueIsFormattedOnlyAsItsOwnType) {
  const damage::ChecksThrow checksThrow;
  const WFValue point = WFValue::Point("p", {1, 2.5});
  EXPECT_EQ(point.FormatText(WFVT_pnt), "[1, 2.5]");
  EXPECT_EQ(damage::FailedCheckText([&] { point.FormatText(WFVT_str); }), "valuetype == strty");
  // A type one past WFVT_hwnd. It is formatted as its own type, so it passes the first check and
  // reaches the one for unknown types.
  const WFValue stray = WFValue::InitFromText("s", "1", WFValueType(WFVT_hwnd + 1));
  EXPECT_EQ(damage::FailedCheckText([&] { stray.FormatText(stray.Type()); }), "unknown valuetype");
}

// A stored rectangle is read as whole pixels, each side to the nearest one: left of the main display too.
TEST(WFValueText, ARectangleIsReadToTheNearestPixels) {
  // The negative sides tell rounding from truncation: cutting off the fraction would give -3 and 0
  // instead of -4 and -1.
  const double sides[] = {-3.7, -0.6, 10.2, 10.4};
  EXPECT_EQ(WFValue::FromComponents("placement", WFVT_rect, sides).AsRect(), (MvRect{-4, -1, 10, 10}));
}

// A stored number read as an integer is rounded to the nearest one, halves to the even one, and never ends the program.
TEST(WFValueText, AStoredFractionReadAsAnIntegerIsRounded) {
  const damage::ChecksThrow checksThrow;
  // 2.5 and 3.5 separate halves-to-even from halves-up, which would give 3 for the first. The two
  // values of 1e12 lie beyond an int and stop at its ends.
  const struct {
    const char* text;
    int expected;
  } cases[] = {{"2.6", 3}, {"2.5", 2}, {"3.5", 4}, {"-2.6", -3}, {"1e12", INT_MAX}, {"-1e12", INT_MIN}, {"7", 7}};
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(WFValue::InitFromText("v", text, WFVT_dbl).AsInt(), expected) << text;
}

TEST_F(PresetsTest, BadDocumentsSayWhatIsWrong) {
  // Puts the value into preset "a" and lets a sound preset "b" follow, so the number of presets
  // read shows how much of the document is kept after the bad value.
  const auto with = [](const std::string& value) {
    return Document(R"({"uid":"1","name":"a","type":"T","values":{"v":)" + value +
                    R"(}},{"uid":"2","name":"b","type":"T"})");
  };
  // A document can be read and still set an error text, and can be refused with an empty one, as
  // the row with version 1.0 shows. A caller has to look at the result and the text separately.
  // The row of 100000 brackets must be refused without exhausting the stack.
  const struct {
    std::string text;
    int presets;  // -1: refused
    const char* error;
  } cases[] = {
      {"{", -1, "Couldn't decode the JSON data"},
      {std::string(100000, '['), -1, "Couldn't decode the JSON data"},
      {"{}", -1, "Not a Moravelle preset file"},
      {R"({"MoravellePresetType":"","Presets":{}})", -1, "No preset list in file"},
      {Document("", "1.0"), -1, ""},
      {Document(R"({"uid":"1","name":3})"), 0, "Not a preset in preset file (no name)."},
      {with("true"), 1, "Unexpected JSON type in preset (bool)."},
      {with("[1,2]"), 1, "No array type"},
      {with(R"({"type":"vec","value":[1,2]})"), 1, "Invalid type or count for JSON number array."},
      {with(R"({"type":"vec","value":"x"})"), 1, "Invalid type for JSON type/value pair."},
      {with(R"({"type":"pnt","value":[1,"x"]})"), 2, "Non-number in number array"},
  };
  for (const auto& test : cases) {
    WFPresetList presets;
    double version = kPresetVersion;
    std::string error;
    const bool read = WFPresetStore::ReadPresetsText(test.text, presets, version, error);
    EXPECT_EQ(read ? int(presets.size()) : -1, test.presets) << test.error;
    EXPECT_EQ(error, test.error);
  }

  // A message already in the error text fails even a sound document; a source's reload starts afresh and adds its
  // own messages to those of earlier ones.
  const std::string sound = Document(R"({"uid":"1","name":"a","type":"T"})");
  WFPresetList presets;
  double version = kPresetVersion;
  std::string error = "earlier";
  EXPECT_FALSE(WFPresetStore::ReadPresetsText(sound, presets, version, error));
  EXPECT_EQ(error, "Couldn't decode the JSON data");
  EXPECT_TRUE(presets.empty());
  ASSERT_TRUE(WriteWholeFile(folder.File("user_presets.json"), sound));
  error = "Other: earlier\n";
  // Not accepted, so the imported presets leave the user source again at the end of the test.
  const PresetTransaction imported;
  ASSERT_TRUE(PresetStore().ImportUserPresets(folder.Path(), error));
  EXPECT_EQ(error, "Other: earlier\n");
  EXPECT_GE(User().FindChildByName("a"), 0);
}

TEST_F(PresetsTest, UpgradeInstructions) {
  const char* unchanged = "r(p(a b)[x=1 y=old7] q)";
  // Patterns use regular expressions and $ groups: "p/(.)" with "$1$1" turns a into aa and b into
  // bb. In the ModifyStrValues row the instruction's child supplies the pair k and l, so "old7"
  // becomes "new7", while the integer x is left alone. Counts beyond the values present, such as 9
  // or 5, stop at the last value.
  const struct {
    const char *operation, *parameters, *expected;
  } cases[] = {
      {"RenamePreset", R"j("global_pattern":"p/(.)","argument_pattern":"$1$1")j", "r(p(aa bb)[x=1 y=old7] q)"},
      {"RenamePreset", R"("global_pattern":".*","has_value":"x","argument_literal":"z")", "r(z(a b)[x=1 y=old7] q)"},
      {"DeletePresets", R"("global_pattern":"p/.*")", "r(p[x=1 y=old7] q)"},
      {"DeletePresets", R"("global_literal":"/p","child_type":"T")", "r(p[x=1 y=old7] q)"},
      {"InsertPresetsBefore", R"("global_literal":"p","child_type":"T")",
       "r(p(n[k=old(\\d+) l=new$1] a n[k=old(\\d+) l=new$1] b)[x=1 y=old7] q)"},
      {"MovePreset", R"("global_literal":"p","child_pattern":".","global_destination":"q")", "r(p[x=1 y=old7] q(a b))"},
      {"MovePreset", R"("global_literal":"p","child_index":0,"global_destination":"p")", "r(p(b a)[x=1 y=old7] q)"},
      {"CopyValue", R"("global_literal":"p","value_index":0,"argument_count":9,"global_destination":"q")",
       "r(p(a b)[x=1 y=old7] q[x=1 y=old7])"},
      {"RenameValue", R"j("global_literal":"p","value_pattern":"(y)","argument_pattern":"$0_$1")j",
       "r(p(a b)[x=1 y_y=old7] q)"},
      {"ReplaceValues", R"("global_literal":"p","value_literal":"y")", "r(p(a b)[x=1 k=old(\\d+) l=new$1] q)"},
      {"ModifyStrValues", R"("global_literal":"p","value_pattern":".")", "r(p(a b)[x=1 y=new7] q)"},
      {"DeleteValue", R"("global_literal":"p","value_literal":"x","argument_count":5)", "r(p(a b) q)"},
      {"DeleteValue", R"("global_literal":"p","value_pattern":".","argument_count":0)", unchanged},
      {"DeleteValue", R"("global_literal":"p","value_literal":3)", unchanged},
      {"DeletePresets", R"("global_literal":"p","sources":"Scene")", unchanged},
      {"DeletePresets", R"("global_literal":"p","versionsBefore":1.25)", unchanged},
      {"DeletePresets", R"("global_pattern":"(")", unchanged},
      {"Misspelt", R"("global_literal":"p")", unchanged},
  };
  for (const auto& test : cases) {
    // Built anew for each row, as the steps change the tree in place.
    WFPreset root("r"), instructions;
    WFPreset& p = root.NewChild("p", "P");
    root.NewChild("q", "P");
    p.NewChild("a", "T");
    p.NewChild("b", "T");
    p.SetIntValue("x", 1);
    p.SetStringValue("y", "old7");
    double version = kPresetVersion;
    std::string error;
    // The row's parameters come before the versionsBefore of 1.5 that is added to each step. The
    // row with 1.25 therefore carries that key twice, and its own, the first, has to count for the
    // step to be skipped.
    ASSERT_TRUE(WFPresetStore::ReadPresetFile(
        Document(
            R"({"uid":"1","type":"I","name":")" + std::string(test.operation) + R"(","values":{)" + test.parameters +
            R"j(,"versionsBefore":1.5},"children":[{"uid":"2","name":"n","type":"T","values":{"k":"old(\\d+)","l":"new$1"}}]})j"),
        instructions, version, error));
    WFUpdater::Run(root, WFSRC_USER, &instructions, 1.5);
    EXPECT_EQ(Outline(root), test.expected) << test.operation << " " << test.parameters;
  }
}

TEST_F(PresetsTest, ModifyValuesUsesOnlyTheFirstMatchingPair) {
  WFPreset root("r"), instructions;
  root.SetIntValue("x", 1);
  WFPreset& step = instructions.NewChild("ModifyValues", "I");
  step.SetDoubleValue("versionsBefore", 1.5);
  step.SetStringValue("global_literal", "");
  step.SetStringValue("value_pattern", ".*");
  WFPreset& pairs = step.NewChild("pairs", "");
  // The four operands form the pairs 1 to 2 and 2 to 3. The value 1 becomes 2 and must stop there:
  // applying the second pair to the result would give 3.
  for (int number : {1, 2, 2, 3}) pairs.AddValue(WFValue::Number("operand", number));
  // Run returns the number of steps carried out. A step applies to versions up to and including
  // its versionsBefore, so nothing runs for the current version and one step runs for 1.5.
  EXPECT_EQ(WFUpdater::Run(root, WFSRC_USER, &instructions, kPresetVersion), 0);
  EXPECT_EQ(WFUpdater::Run(root, WFSRC_USER, &instructions, 1.5), 1);
  EXPECT_EQ(Outline(root), "r[x=2]");
}

// The upgrade sets a tooltip on the value itself, outside the change records, while a renamed value is an ordinary
// change that an undo takes back.
TEST_F(PresetsTest, AnUpgradedTooltipIsNotTakenBackWithTheOtherChanges) {
  {
    PresetTransaction made;
    User().NewChild("p", "P").SetIntValue("x", 1);
    made.Accept("p");
  }
  WFPreset instructions;
  // The order matters: both steps look the value up as "x", so the tooltip has to be set before
  // the rename.
  for (const auto& [operation, argument] : {std::pair{"SetTooltip", "tip"}, std::pair{"RenameValue", "z"}}) {
    WFPreset& step = instructions.NewChild(operation, "I");
    step.SetDoubleValue("versionsBefore", 1.5);
    step.SetStringValue("global_literal", "p");
    step.SetStringValue("value_literal", "x");
    step.SetStringValue("argument_literal", argument);
  }
  const WFPreset& p = User().Child(User().FindChildByName("p"));
  {
    // Leaving this block cancels the transaction, which is what undoes the rename.
    const PresetTransaction cancelled;
    WFUpdater::Run(User(), WFSRC_USER, &instructions, 1.5);
    EXPECT_EQ(p.Value(0).name, "z");
    EXPECT_EQ(p.Value(0).tooltip, "tip");
  }
  EXPECT_EQ(p.Value(0).name, "x");
  EXPECT_EQ(p.Value(0).tooltip, "tip");
}

// Each diagnostic is one quiet log line that names the step's position and name.
TEST_F(PresetsTest, UpgradeStepsSayWhatTheyLack) {
  Loggia::Install(std::make_unique<Loggia>(folder.File("log")));
  const struct {
    const char* operation;
    std::vector<std::pair<const char*, const char*>> texts;
    int operands;
    const char* message;
  } cases[] = {
      {"CopyPreset", {{"global_literal", "p"}}, 0, "No child named for CopyPreset"},
      {"MovePreset", {{"global_literal", "p"}}, 0, "No child named for MovePreset"},
      {"CopyValue", {{"global_literal", "p"}}, 0, "No value named for CopyValue"},
      {"MoveValue", {{"global_literal", "p"}}, 0, "No value named for MoveValue"},
      {"CopyValue", {{"global_literal", "p"}, {"value_literal", "x"}}, 0, "No destination given"},
      {"CopyPreset",
       {{"global_literal", "p"}, {"child_literal", "a"}, {"global_destination", "/zz"}},
       0,
       "No destination /zz"},
      {"ModifyValues",
       {{"global_literal", "p"}, {"value_literal", "x"}},
       3,
       "ModifyValues should have an even number of arguments"},
      {"ModifyStrValues",
       {{"global_literal", "p"}, {"value_literal", "x"}},
       1,
       "ModifyStrValues should have an even number of arguments"},
      {"DeletePresets", {{"global_literal", "p"}, {"child_literal", "zz"}}, 0, "Couldn't find child named p"},
      {"RenamePreset", {{"global_literal", "p"}}, 0, "No preset argument"},
      {"RenamePresets", {{"global_literal", "p"}}, 0, "Couldn't find operation RenamePresets for step RenamePresets\n"},
  };
  for (const auto& test : cases) {
    WFPreset root("r"), instructions;
    WFPreset& p = root.NewChild("p", "P");
    p.NewChild("a", "T");
    p.SetStringValue("x", "1");
    // Takes position 1, so the step under test is number 2 in the log, which counts from 1.
    instructions.NewChild("earlier", "I");
    WFPreset& step = instructions.NewChild(test.operation, "I");
    step.SetDoubleValue("versionsBefore", 1.5);
    for (const auto& [name, text] : test.texts) step.SetStringValue(name, text);
    WFPreset& operands = step.NewChild("operands", "");
    // 3 or 1 operands can't be split into pairs. The other rows leave the child empty.
    for (int i = 0; i < test.operands; ++i) operands.AddValue(WFValue::String("operand", "1"));
    const std::string before = Outline(root);
    WFUpdater::Run(root, WFSRC_USER, &instructions, 1.5);
    EXPECT_EQ(Outline(root), before) << test.message;
  }
  // Lets go of the log before its file is read back.
  Loggia::Install(nullptr);
  const std::string log = ReadWholeFile(folder.File("log")).value_or("");
  for (const auto& test : cases) {
    const std::string line = StringPrintf("Updater step 2 (%s): %s", test.operation, test.message);
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

TEST_F(PresetsTest, EditsFollowTheirHandWorkedOrderAndUndoExactly) {
  WFPresetStore& store = PresetStore();
  store.Begin();
  WFPreset& list = User().NewChild("a/b", "T");
  store.Accept("Set up");
  EXPECT_EQ(list.GetPath(), "/User/a\\/b");
  EXPECT_EQ(SplitPresetPath(list.GetPath()), (std::vector<std::string>{"User", "a/b"}));
  EXPECT_EQ(SplitPresetPath("//User//x/"), (std::vector<std::string>{"User", "x"}));
  // A backslash is an escape only before a slash. Elsewhere, and at the very end, it is an
  // ordinary character.
  EXPECT_EQ(SplitPresetPath("a\\b\\"), (std::vector<std::string>{"a\\b\\"}));

  const auto order = [&] {
    std::string names;
    for (const auto& kid : list.Children()) names += kid->Name();
    return names;
  };
  // Gap positions: the child lands before the one that was at `to`.
  const struct {
    int from, to;
    const char* moved;
  } moves[] = {{0, 2, "LKMN"}, {3, 1, "KNLM"}, {1, 4, "KMNL"}};
  for (const auto& [from, to, moved] : moves) {
    store.Begin();
    list.RemoveAllChildren();
    for (const char* name : {"K", "L", "M", "N"}) list.NewChild(name, "T");
    store.Accept("Fill");
    store.Begin();
    list.MoveChild(from, to);
    store.Accept("Move");
    EXPECT_EQ(order(), moved) << from << " to " << to;
    store.Undo();
    EXPECT_EQ(order(), "KLMN") << from << " to " << to;
    store.Redo();
    EXPECT_EQ(order(), moved) << from << " to " << to;
  }

  store.Begin();
  list.RemoveAllChildren();
  for (const char* name : {"K", "L", "M"}) list.NewChild(name, "T");
  store.Accept("Fill");
  const int undoCount = store.UndoCount();
  store.Begin();
  // Removing an index out of range, and moving a child to the gap where it already stands, are
  // quietly ignored. ReplaceChild, by contrast, fails a check for -1.
  list.RemoveChild(-1);
  list.RemoveChild(3);
  list.MoveChild(2, 2);
  store.Accept("Nothing");
  EXPECT_EQ(store.UndoCount(), undoCount) << "no record, so no step";
  EXPECT_EQ(order(), "KLM");
  const int64_t removed = list.Child(1).Uid();
  store.Begin();
  list.RemoveChild(1);
  store.Accept("Remove");
  EXPECT_EQ(store.FindByUid(removed), nullptr);
  store.Undo();
  EXPECT_EQ(order(), "KLM");
  // Undo must also restore the lookup by uid, not just the child's place in the list.
  EXPECT_EQ(store.FindByUid(removed), &list.Child(1));
  store.Redo();
  EXPECT_EQ(order(), "KM");

  // The first of two values of one name is the one replaced, in its place.
  store.Begin();
  list.SetIntValue("x", 1);
  // AddValue appends even if the name is taken, while SetIntValue replaces. This is how two values
  // named "x" come about.
  list.AddValue(WFValue(list.Value(0)));
  list.SetIntValue("y", 2);
  store.Accept("Values");
  store.Begin();
  list.SetIntValue("x", 3);
  store.Accept("Replace");
  EXPECT_EQ(Outline(list), "a/b(K M)[x=3 x=1 y=2]");
  store.Undo();
  EXPECT_EQ(Outline(list), "a/b(K M)[x=1 x=1 y=2]");
}

TEST_F(PresetsTest, LiveSettingsAreTheCurrentPresetsOfTheFirstFourSources) {
  WFPresetStore& store = PresetStore();
  store.Begin();
  WFPreset& current = *store.Current(WFSRC_USER);
  WFPreset& group = current.NewChild("Looks", kPreferencesPresetType);
  // NewChild returns the new child, so this is "Deeper", two levels below the group.
  WFPreset& inGroup = group.NewChild("Grey", "T").NewChild("Deeper", "T");
  WFPreset& folder = current.NewChild("Folder", "T");
  WFPreset& inFolder = folder.NewChild("Leaf", "T");
  WFPreset& elsewhere = User().NewChild("Kept", kCompletePresetType);
  store.Accept("Set up");
  ASSERT_EQ(current.Name(), kCurrentPresetName);
  ASSERT_EQ(current.Type(), kCompletePresetType);
  // The current preset and its direct children are live. Below them, only a group of the
  // preferences type passes this on, at any depth tried here: "Deeper" is live, but "Leaf" in a
  // plain folder is not. The source and the root above count as live too.
  const std::pair<const WFPreset*, bool> cases[] = {{&current, true}, {&group, true},       {&inGroup, true},
                                                    {&folder, true},  {&inFolder, false},   {&elsewhere, false},
                                                    {&User(), true},  {&store.Root(), true}};
  for (const auto& [preset, live] : cases) EXPECT_EQ(preset->IsLiveSetting(), live) << preset->GetPath();
}

// Its sources and everything in them go before the root is let go, and the checks of what is left pass.
TEST_F(PresetsTest, AStoreLetsGoOfEverySourceWhenDestroyed) {
  const damage::ChecksThrow checksThrow;
  // A store of its own, as the shared one from PresetStore can't be destroyed by the test.
  auto store = std::make_unique<WFPresetStore>();
  store->Begin();
  for (const char* name : {"First", "Second"}) store->Root().NewChild(name, "Source").NewChild("Inside", "T");
  store->Accept("Set up");
  store->Begin();
  // The removed source now lives on only in the undo history, so destruction has to let go of one
  // source in the tree and one in the history.
  store->Root().RemoveChild(0);
  store->Accept("Take one out");
  EXPECT_NO_THROW(store.reset());
}

// Each misuse of the preset and value operations stops at a check that names what was wrong.
TEST_F(PresetsTest, MisusedEditsFailTheirNamedChecks) {
  const damage::ChecksThrow checksThrow;
  WFPresetStore& store = PresetStore();
  store.Begin();
  WFPreset& stored = User().NewChild("Stored", "T");
  stored.SetIntValue("x", 1);
  store.Accept("Set up");
  // Belongs to no store and so may be edited without a transaction. Its misuses therefore get past
  // "holding" and reach the checks of their own arguments.
  WFPreset detached("Detached", "T");
  const double three[] = {1, 2, 3};
  const struct {
    const char* check;
    std::function<void()> misuse;
  } cases[] = {
      {"cnt == vcnt", [&] { WFValue::FromComponents("p", WFVT_pnt, three); }},
      {"holding", [&] { stored.SetName("Renamed"); }},
      {"holding", [&] { stored.SetIntValue("x", 2); }},
      {"kid", [&] { detached.AddChild(nullptr); }},
      {"idxFrom >= 0", [&] { detached.ReplaceChild(-1, std::make_unique<WFPreset>("New", "T")); }},
      {"vidx >= 0", [&] { detached.InsertValue(-1, WFValue::Number("n", 1)); }},
      {"vidx >= 0 && vidx < value.Count()", [&] { detached.ReplaceValue(0, WFValue::Number("n", 1)); }},
      {"depth >= 2", [&] { (void)detached.IsLiveSetting(); }},
  };
  for (const auto& [check, misuse] : cases) {
    try {
      misuse();
      ADD_FAILURE() << "no check failed; expected " << check;
    } catch (const damage::FailedCheck& failed) {
      // The message must start with the check's full text and then a space and a carriage return.
      // Without that ending, "vidx >= 0" would also accept the longer check that begins the same
      // way.
      EXPECT_EQ(std::string(failed.what()).rfind(std::string(check) + " \r", 0), 0) << failed.what();
    }
  }
  // The checks must fail before anything is changed, in the stored preset as in the detached one.
  EXPECT_EQ(stored.Name(), "Stored");
  EXPECT_EQ(Outline(stored), "Stored[x=1]");
  EXPECT_EQ(Outline(detached), "Detached");
}

namespace {

/// A change that changes nothing.
struct NoChange : IUndo {
  void Undo() override {}
  void Redo() override {}
  std::string Description() const override { return "nothing"; }
  int64_t MemoryUse() const override { return 0; }
};

}  // namespace

TEST_F(PresetsTest, MisusedTransactionsFailTheirChecksByName) {
  const damage::ChecksThrow checksThrow;
  WFPresetStore& store = PresetStore();
  // Calls that need an open transaction, made without one.
  const std::pair<const char*, std::function<void()>> outside[] = {
      {"holding", [&] { store.AddUndo(std::make_unique<NoChange>()); }},
      {"holding", [&] { store.SubStart(); }},
      {"holding == 1", [&] { store.Accept("x"); }},
      {"holding", [&] { store.Cancel(); }},
  };
  for (const auto& [text, run] : outside) EXPECT_EQ(damage::FailedCheckText(run), text);

  store.Begin();
  // Calls made while a transaction is open. SubCancel fails because no SubStart came before it,
  // the others because they need the transaction closed first.
  const std::pair<const char*, std::function<void()>> inside[] = {
      {"substart >= 0", [&] { store.SubCancel(); }}, {"!holding", [&] { store.Begin(); }},
      {"!holding", [&] { store.DialogStart(); }},    {"!holding && dlgstart >= 0", [&] { store.DialogEnd("x"); }},
      {"!holding", [&] { store.DialogCancel(); }},   {"!holding", [&] { store.FlushUndo(); }},
  };
  for (const auto& [text, run] : inside) EXPECT_EQ(damage::FailedCheckText(run), text);
  // One Cancel must be enough: the failed Begin above may not have left the store held a second
  // time.
  store.Cancel();
  EXPECT_FALSE(store.IsHolding());
}
