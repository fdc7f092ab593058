/*
 * Checks the preferences from the built-in table of rows up to the preset store that keeps them in
 * user.json. The tests change values through the setters or straight in a preset group, then
 * compare what the readers return, what the file holds and what undo brings back. Changes made
 * between Begin and Accept form one named undo step, and Cancel drops them; several tests walk the
 * undo list by those names. Creating the store again, or SaveAndReopen, shows which values reached
 * the disk. The later tests also run with a pretended AI client as the author of changes, to see
 * which values then stay put.
 */
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <set>
#include <thread>
#include <vector>

#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/base/log.h"
#include "core/base/strings.h"
#include "core/prefs/apply_preferences.h"
#include "core/prefs/ids/footage_pref_ids.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/ids/planar_pref_ids.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/ids/tracking_pref_ids.h"
#include "core/prefs/pref_id.h"
#include "core/prefs/pref_table.h"
#include "core/prefs/prefs.h"
#include "core/prefs/secure_prefs.h"
#include "core/prefs/store_fixture.h"

using PrefsTest = StoreTest;

TEST(PrefTable, RowsAreDistinctAndTheirDefaultsAreAllowed) {
  // The size counts section rows too, although the loop below skips them, so adding a heading
  // changes this number as much as adding a preference does.
  EXPECT_EQ(PrefTable().size(), 428u);
  std::set<std::string> keys, names;
  for (const PrefTableRow& row : PrefTable()) {
    if (row.kind == PK_SECTION) continue;
    SCOPED_TRACE(row.key);
    EXPECT_TRUE(keys.insert(row.key).second);
    // A label has to be unique only within its group: the same label may stand in two groups,
    // because the group's name is part of the compared text. Keys must be unique across the whole
    // table.
    EXPECT_TRUE(names.insert(std::string(row.group) + "/" + row.label).second);
    const double factory = FactoryPrefNumber(row.number);
    if (row.kind == PK_CHOICE) {
      // Exactly one choice must carry the default. A count of 0 would mean that the list does not
      // offer it, and 2 that the value does not tell the choices apart.
      EXPECT_EQ(std::ranges::count(row.Choices(), factory, &PrefChoice::value), 1);
    } else if (row.kind == PK_INT || row.kind == PK_REAL || row.kind == PK_ANGLE) {
      // The limits are in scaled units, so the stored value is multiplied first: a default of 0.5
      // with a scale of 100 is compared as 50.
      EXPECT_GE(factory * row.Range().scale, row.Range().minimum);
      EXPECT_LE(factory * row.Range().scale, row.Range().maximum);
    }
  }
  EXPECT_EQ(PrefTable()[FindPrefRowByKey("oglcam")].number, PREF_OGLCAM);
}

TEST_F(PrefsTest, FactoryValuesNeedNoStore) {
  EXPECT_EQ(PrefInt(Pref::undoLimit), 200);
  EXPECT_EQ(PrefInt(Pref::fineLineWidth), 2);
  EXPECT_DOUBLE_EQ(PrefDouble(Pref::rotoOverlayAlpha), 0.44);
  EXPECT_DOUBLE_EQ(PrefDouble(Pref::plnrotmaxsm), 0.017453292519943295);
  // Compared exactly, without the few units of tolerance used above: this is the double that 0.07
  // becomes after passing through a float, and a plain 0.07 would fail.
  EXPECT_EQ(PrefDouble(Pref::relCamsiz), 0.07000000029802322);
  EXPECT_EQ(PrefInt(Pref::showSolid), 1048592);
  EXPECT_EQ(PrefText(Pref::nnSupvModel), "NormSupv");
  EXPECT_EQ(PrefColor(UiColor::NavigationButton), 0x3080C0u);
  // A number this large, cast to an id, reads as 0 instead of failing.
  EXPECT_EQ(PrefInt(PrefId(9999)), 0);
  // With no store a write still takes effect for later reads, but it stays in memory: the folder
  // gets no JSON file.
  SetPref(Pref::nudge, 2);
  EXPECT_EQ(PrefDouble(Pref::nudge), 2);
  EXPECT_TRUE(ListFolder(folder.Path(), "*.json").empty());
}

TEST_F(PrefsTest, FirstRunWritesEverythingAndChangesSurviveARestart) {
  int applied = 0;
  const int64_t connection = Connect(&PrefSignals::Get(), &PrefSignals::Applied, [&] { ++applied; });
  EXPECT_TRUE(CreatePresetStore({.width = 1300}).IsFirstRun());
  // Disconnected before the changes further down, which are not meant to be counted. The slot also
  // refers to a local variable, so it must not outlive this test.
  PrefSignals::Get().Disconnect(connection);
  // A first run fills in a great many values, yet listeners hear of them once, not once per value.
  EXPECT_EQ(applied, 1);
  EXPECT_NE(folder.Read("user.json"), "");
  EXPECT_EQ(PrefInt(Pref::thicker), 0);
  // First-run values are not simply the factory ones: this preference is 2 when there is no store
  // and 1 here.
  EXPECT_EQ(PrefInt(Pref::fineLineWidth), 1);
  EXPECT_GT(PrefDouble(Pref::maxcache), 0);
  // These counts pin the layout of the written set, so a new group or a new interface preference
  // has to be reflected here.
  EXPECT_EQ(Prefs().Preferences()->ChildCount(), 36);
  EXPECT_EQ(Prefs().Group("User Interface")->ValueCount(), 57);
  EXPECT_EQ(Prefs().Group(kColorPrefGroup)->ValueCount(), kUiColorCount);

  SetPref(Pref::trail, 33);
  // Quotes and a non-ASCII letter have to come through the JSON escaping unchanged in both
  // directions.
  SetPref(Pref::pythonExec, "/opt/py \"3\" é");
  SetPrefColor(UiColor::UIText, 0x010203);
  SetPrefFolder(PREF_FOLDER_SCENE, "/shots");
  SaveAndReopen();
  EXPECT_FALSE(PresetStore().IsFirstRun());
  EXPECT_EQ(PrefInt(Pref::trail), 33);
  EXPECT_EQ(PrefText(Pref::pythonExec), "/opt/py \"3\" é");
  EXPECT_EQ(PrefColor(UiColor::UIText), 0x010203u);
  EXPECT_EQ(PrefFolder(PREF_FOLDER_SCENE), "/shots");

  // The whole replacement is one step: trail goes from 33 to the built-in 15, and a single undo
  // brings 33 back.
  Prefs().Begin();
  EXPECT_TRUE(Prefs().ReplaceFrom(WFSRC_BUILTIN));
  Prefs().Accept("Reset Preferences");
  EXPECT_EQ(PrefInt(Pref::trail), 15);
  PresetStore().Undo();
  EXPECT_EQ(PrefInt(Pref::trail), 33);
}

TEST_F(PrefsTest, ReadersFollowWritesAndCancelsFromAnyThread) {
  std::atomic<bool> torn = false;
  // Two hundred characters are too many for the usual in-object buffer of std::string, so the text
  // lives on the heap, where a reader racing with a writer would meet a half-changed or freed
  // value.
  const std::string longText(200, 'x');
  // Declared after the flag and the text that it refers to, so it is destroyed first. The
  // destructor of std::jthread asks it to stop and joins it, also when an ASSERT below leaves the
  // test early.
  std::jthread reader([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      const std::string text = PrefText(Pref::pythonExec);
      // Only the two complete texts are acceptable. The undo limit is never written here, so it
      // must read 200 throughout, even while other preferences change.
      if ((text != "python3" && text != longText) || PrefInt(Pref::undoLimit) != 200) torn = true;
    }
  });
  for (int i = 0; i < 100; ++i) {
    Prefs().Begin();
    SetPref(Pref::pythonExec, longText);
    // An open step is visible to readers at once, before any Accept, and Cancel takes it back just
    // as promptly.
    ASSERT_EQ(PrefText(Pref::pythonExec), longText);
    Prefs().Cancel();
    ASSERT_EQ(PrefText(Pref::pythonExec), "python3");
  }
  EXPECT_FALSE(torn);
}

TEST_F(PrefsTest, AHandEditedFileIsCompleted) {
  // One group with four kinds of entry: a name that is no longer known, a text where a number
  // belongs, and two halves. The unknown name is dropped, the text gives way to the default of
  // 200, and the halves go to the even neighbour, 2.5 to 2 and 3.5 to 4. Preferences that are
  // absent, such as trail, get their defaults.
  folder.Write("user.json", Document(R"({"uid":"7","name":"Current","type":"CompletePreset","children":[
    {"uid":"8","name":"Preferences","type":"Preferences","children":[
      {"uid":"9","name":"Undo/Redo","type":"Undo/Redo","values":{
        "Obsolete":1, "Maximum Undo levels":"many", "Minimum Undo levels":2.5, "Undo maximum MB":3.5}}]}]})"));
  CreatePresetStore();
  EXPECT_EQ(PrefInt(Pref::undoLimit), 200);
  EXPECT_EQ(PrefInt(Pref::undoMinimum), 2);
  EXPECT_EQ(PrefInt(Pref::undoMemory), 4);
  EXPECT_EQ(PrefInt(Pref::trail), 15);
  EXPECT_EQ(Prefs().Group("Undo/Redo")->FindValue("Obsolete"), -1);
  // The built-in values written at the start make their two folders, whatever the user's file holds.
  EXPECT_TRUE(IsDirectory(FactoryPrefFolder(PREF_FOLDER_MESHDDAREA)));
  EXPECT_TRUE(IsDirectory(FactoryPrefFolder(PREF_FOLDER_PREPSETLIB)));
}

// Reset Preferences gives the user the built-in set, which holds no obsolete group, as one step, and saves it.
TEST_F(PrefsTest, ResetPreferencesTakesTheBuiltInSetAndSavesIt) {
  folder.Write("user.json", Document(R"({"uid":"7","name":"Current","type":"CompletePreset","children":[
    {"uid":"8","name":"Preferences","type":"Preferences","children":[
      {"uid":"9","name":"Gone","type":"Gone","values":{"Old":1}}]}]})"));
  CreatePresetStore();
  // An unknown group survives loading, unlike an unknown value inside a known group, so the reset
  // below has something to remove.
  ASSERT_TRUE(Prefs().Group("Gone"));
  SetPref(Pref::trail, 33);
  std::string error;
  ASSERT_TRUE(ResetUserPreferences(error)) << error;
  EXPECT_EQ(PrefInt(Pref::trail), 15);
  EXPECT_FALSE(Prefs().Group("Gone"));
  // Applying the values may add steps of its own after it.
  while (PresetStore().UndoCount() > 0 && PresetStore().UndoName(0) != "Reset Preferences") PresetStore().Undo();
  // The loop above also ends when the list runs out; this tells that case from having found the
  // step.
  ASSERT_GT(PresetStore().UndoCount(), 0);
  PresetStore().Undo();
  EXPECT_EQ(PrefInt(Pref::trail), 33);
  EXPECT_TRUE(Prefs().Group("Gone"));
  // Nothing saves explicitly between the undo and this point, so finding 15 again, and no old
  // group, shows that the reset itself wrote the file and that the undo did not.
  CreatePresetStore();
  EXPECT_EQ(PrefInt(Pref::trail), 15);
  EXPECT_FALSE(Prefs().Group("Gone"));
}

// A colour kept as a plain number, as an edited file may hold it, reads as that number rounded; a text as no colour.
TEST_F(PrefsTest, AColourOfAnotherTypeReadsAsItsNumber) {
  CreatePresetStore();
  // The colour's enumerator serves as the position of its value in the group, so the order of the
  // group must follow the enum.
  const int index = int(UiColor::UIText);
  struct Case {
    WFValue value;
    uint32_t color;
  };
  for (const Case& c :
       {Case{WFValue::Number("UI Text", 0x010203 + 0.6), 0x010204u}, Case{WFValue::String("UI Text", "blue"), 0u}}) {
    Prefs().Begin();
    Prefs().Group(kColorPrefGroup)->ReplaceValue(index, c.value);
    Prefs().Accept("Edited");
    EXPECT_EQ(Prefs().GetColor(UiColor::UIText), c.color);
  }
}

TEST_F(PrefsTest, ADamagedUserFileIsKeptAside) {
  CreatePresetStore();
  const std::string cut = folder.Read("user.json").substr(0, 5000);
  // The first entry is complete and the second has no uid. The text still counts as damaged and is
  // set aside whole, while the good entry is loaded.
  const std::string partly = Document(R"({"uid":"7","name":"Good","type":"T"},{"name":"No uid"})");
  // The order matters: the second copy gets the name with a 2 because the first pass has already
  // taken the plain one, and an earlier copy is not overwritten.
  for (const auto& [text, aside] : {std::pair(cut, "user.json.damaged"), std::pair(partly, "user.json.damaged2")}) {
    folder.Write("user.json", text);
    // A file that exists but cannot be read in full does not make this a first run.
    EXPECT_FALSE(CreatePresetStore().IsFirstRun());
    EXPECT_EQ(folder.Read(aside), text);
    EXPECT_EQ(PrefInt(Pref::undoLimit), 200);
  }
  EXPECT_TRUE(PresetStore().FindByPath("/User/Good"));
}

TEST_F(PrefsTest, AFullDiskLeavesThePreviousFile) {
  CreatePresetStore();
  const std::string before = folder.Read("user.json");
  SetPref(Pref::trail, 99);
  rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  // Only the soft limit is lowered. The hard limit keeps its old value, since a process without
  // privileges could not raise it again afterwards.
  const rlimit small{4096, old.rlim_max};
  // Exceeding the limit raises SIGXFSZ, which ends the process by default. When it is ignored, the
  // write fails with an error that the store can report.
  std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  std::string error;
  const bool saved = PresetStore().SaveSource(WFSRC_USER, error);
  // Restored before the expectations, so that nothing written from here on runs into the small
  // limit.
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_FALSE(saved);
  EXPECT_EQ(error, "Error writing file contents.");
  // A failed save must leave the earlier contents byte for byte, so the new text cannot be written
  // straight over the old file.
  EXPECT_EQ(folder.Read("user.json"), before);
  EXPECT_FALSE(
      PresetStore().WritePresetFile(PresetLinkMode::Source, WFSRC_USER, folder.File("no/such.json"), {}, error));
  EXPECT_EQ(error, "Couldn't open output file.");
}

TEST_F(PrefsTest, RecentListsMoveToFrontAndAreBounded) {
  CreatePresetStore();
  // The list holds three entries, newest first. After a, b, c it reads c, b, a; adding a again
  // moves it to the front, giving a, c, b; adding d pushes out b and leaves d, a, c.
  for (const char* path : {"a", "b", "c", "a", "d"}) AddToMRUPreset(Pref::recentScripts, path);
  AddToMRUPreset(Pref::recentFiles, "x.mvi");
  // The store is created anew without a save in between, so the lists must already have been
  // written when the entries were added.
  CreatePresetStore();
  EXPECT_EQ(Join(GetMRUList(Pref::recentScripts), ""), "dac");
  DropMRUFile("x.mvi");
  EXPECT_EQ(Prefs().GetListCount(Pref::recentFiles), 0);

  PresetStore().Begin();
  // With the user's source locked, clearing the list and setting a preference both leave the
  // values alone.
  User().SetLocked(true);
  PresetStore().Accept("Lock");
  ClearMRUPreset(Pref::recentScripts);
  SetPref(Pref::trail, 1);
  EXPECT_EQ(GetMRUItem(Pref::recentScripts, 0), "d");
  EXPECT_EQ(PrefInt(Pref::trail), 15);
  // A refused write must not leave a step open, or later changes would gather in it.
  EXPECT_FALSE(PresetStore().IsHolding());
}

TEST_F(PrefsTest, SecurePermissionsOnlyChangeBySigning) {
  CreatePresetStore();
  EXPECT_EQ(PrefText(Pref::secureSignature).size(), 44u);
  // Four ways of granting a permission within one step. Only SetSecureInt with false as its last
  // argument takes effect; with true, and through the checked and the plain setter, the values
  // stay 0, as the array below shows.
  Prefs().Begin();
  Prefs().SetSecureInt(Pref::acceptRemoteConnections, 2, false);
  Prefs().SetSecureInt(Pref::aiUseHttp, 1, true);
  Prefs().SetIntChecked(Pref::aiWriteText, 1);
  SetPref(Pref::aiStartPython, 1);
  Prefs().Accept("Permit");
  SaveAndReopen();
  EXPECT_EQ(PrefInt(Pref::acceptRemoteConnections), 2);
  EXPECT_EQ(SecurePrefs(Prefs()).values, (std::array{2, 0, 0, 0, 0, 0, 0, 0}));

  SecurePrefs broken(Prefs());
  std::string salt;
  EXPECT_TRUE(DecodeSignatureSalt(broken.signature, salt));
  EXPECT_EQ(salt.size(), 16u);
  // Three malformed signatures: one character short, one of the right length with padding in
  // front, and one of padding alone. Each fails to verify, and the failed decoding also overwrites
  // the salt left by the successful one.
  for (const std::string& signature :
       {broken.signature.substr(1), "=" + broken.signature.substr(1), std::string("====")}) {
    broken.signature = signature;
    EXPECT_FALSE(broken.Verify());
    EXPECT_FALSE(DecodeSignatureSalt(signature, salt));
    EXPECT_EQ(salt, std::string(16, '\0'));
  }
  // The signed message names each permission by its token, and a value outside them by its number.
  broken.values = {0, 1, 7, 0, 0, 0, 0, 0};
  EXPECT_EQ(broken.ValueText(), "x4nTz3m<7>c5yyue6j7f3bi2z");

  Prefs().Begin();
  // This writes the value by its label, past the signing. The proper signing of another permission
  // in the same step does not make up for it: the permissions checked below read 0, including the
  // 2 that was granted correctly.
  Prefs().Group(kSecurePrefGroup)->SetIntValue("Can AIs use HTTP?", 1);
  Prefs().SetSecureInt(Pref::aiWriteText, 1, false);
  Prefs().Accept("Tamper");
  EXPECT_EQ(PrefInt(Pref::acceptRemoteConnections), 0);
  EXPECT_EQ(PrefInt(Pref::aiUseHttp), 0);
  EXPECT_EQ(Prefs().GetIntChecked(Pref::aiUseHttp), 0);
}

/// While one lives, the application says that a change is an AI client's whenever `fromAi` is set, and the refusals
/// that it would say are kept.
struct PretendedAiSource {
  PretendedAiSource() {
    // The lambdas capture nothing, so the flag and the list have to be static. They are therefore
    // shared, and only one object of this type should live at a time.
    SetAiChangeSource({[] { return fromAi; }, [](const std::string& text) { refusals.push_back(text); }});
  }
  ~PretendedAiSource() {
    // The hooks are removed first and the shared state is reset after that, so the next test
    // starts with changes that count as the user's.
    SetAiChangeSource({});
    fromAi = false;
    refusals.clear();
  }
  static inline bool fromAi = false;
  static inline std::vector<std::string> refusals;
};

// While the application says that a change is an AI client's, the permissions and the programs keep their values by
// every road: a setter, the factory values, and an undo or redo of a step that the user made.
TEST_F(PrefsTest, AnAIsChangeLeavesThePermissionsAndTheProgramsAsTheyWere) {
  CreatePresetStore();
  const PretendedAiSource source;
  // The object is const, but a static member is not part of it, so the flag can still be set
  // through this reference.
  bool& fromAi = source.fromAi;
  const std::vector<std::string>& refusals = source.refusals;
  const auto step = [](const char* name, const auto& write) {
    Prefs().Begin();
    write();
    Prefs().Accept(name);
  };
  step("Permit", [] { Prefs().SetSecureInt(Pref::acceptRemoteConnections, 2, false); });
  step("Old Python", [] { Prefs().SetString(Pref::pythonExec, "/opt/old/python3"); });
  step("New Python", [] { Prefs().SetString(Pref::pythonExec, "/opt/new/python3"); });
  const ProtectedPrefValues granted = ProtectedPrefValues::Read(Prefs());

  fromAi = true;
  // The latest step is the user's change from the old program to the new one. The undo is refused
  // as a whole, so the step stays on top of the list instead of being used up.
  PresetStore().Undo();
  EXPECT_EQ(PrefText(Pref::pythonExec), "/opt/new/python3");
  EXPECT_EQ(PresetStore().UndoName(0), "New Python");
  SetPref(Pref::aiExec, "/tmp/evil");
  // Refusal here goes value by value: the two protected writes are dropped, and the ordinary one
  // in the same step is kept.
  step("AI", [] {
    Prefs().SetString(Pref::terminalCommand, "/tmp/evil");
    Prefs().SetInt(Pref::aiStartPython, 1);
    Prefs().SetInt(Pref::trail, 9);  // not protected
  });
  EXPECT_EQ(PrefInt(Pref::trail), 9);
  WritePreferenceDefaults(WFSRC_USER);
  EXPECT_EQ(ProtectedPrefValues::Read(Prefs()), granted);
  EXPECT_EQ(PrefInt(Pref::acceptRemoteConnections), 2);
  // Shows that the factory values really were written, so the protected values are unchanged by
  // refusal and not because nothing happened.
  EXPECT_NE(PrefInt(Pref::trail), 9);
  step("AI again", [] { Prefs().SetInt(Pref::trail, 9); });
  std::string error;
  ResetUserPreferences(error);
  EXPECT_EQ(ProtectedPrefValues::Read(Prefs()), granted);
  EXPECT_EQ(PrefInt(Pref::acceptRemoteConnections), 2);
  EXPECT_EQ(PrefInt(Pref::trail), 15);
  ASSERT_FALSE(refusals.empty());
  EXPECT_EQ(refusals.front(), "MCPs may not change the programs that Moravelle starts.");
  EXPECT_NE(std::ranges::find(refusals, "Secure preferences can only be changed in Edit/Configure AIs."),
            refusals.end());

  // The user's own undo is the user's.
  fromAi = false;
  while (PresetStore().UndoCount() > 0 && PresetStore().UndoName(0) != "New Python") PresetStore().Undo();
  PresetStore().Undo();
  EXPECT_EQ(PrefText(Pref::pythonExec), "/opt/old/python3");
}

// The folders say where the user's work goes and where Moravelle looks for it: an AI's change leaves them as they were
// by every road (the setters, clearing the list, the factory values, an undo or redo of the user's step), and each
// refusal is said; the rest of an AI's reset is taken.
TEST_F(PrefsTest, AnAIsChangeLeavesTheFoldersAsTheyWere) {
  CreatePresetStore();
  const PretendedAiSource source;
  SetPrefFolder(PREF_FOLDER_EXPORT, "/work/old", "Old exports");
  SetPrefFolder(PREF_FOLDER_EXPORT, "/work/exports", "New exports");
  const auto folders = [] {
    std::vector<std::string> paths;
    for (int folder = 0; folder < PREF_FOLDER_COUNT; ++folder) paths.push_back(PrefFolder(PrefFolderIndex(folder)));
    return paths;
  };
  const std::vector<std::string> users = folders();
  // Tries the roads in turn. The first call would undo the newest step, and the transaction then
  // sets one folder, clears the list and takes the built-in set. Trail goes to 9 just before that
  // last call, so reading 15 afterwards shows that the rest of the reset went through.
  const auto changes = [] {
    PresetStore().Undo();
    SetPrefFolder(PREF_FOLDER_SCRIPT, "/tmp/scripts", "AI folder");
    PresetTransaction transaction;
    Prefs().SetListItem(Pref::folderList, PREF_FOLDER_IMAGE, "/tmp/images");
    Prefs().RemoveListItems(Pref::folderList, 0, PREF_FOLDER_COUNT);
    Prefs().SetInt(Pref::trail, 9);
    Prefs().ReplaceFrom(WFSRC_BUILTIN);
    transaction.Accept("AI reset");
  };

  source.fromAi = true;
  changes();
  EXPECT_EQ(folders(), users);
  EXPECT_EQ(PrefFolder(PREF_FOLDER_EXPORT), "/work/exports");
  EXPECT_EQ(PrefInt(Pref::trail), 15);
  // The count is exact, so a refusal that goes missing or is said twice is noticed.
  EXPECT_EQ(
      std::ranges::count(source.refusals, "MCPs may not change the folders where Moravelle reads and writes files."),
      4);
  // The user's undo is the user's; the AI's redo of it is refused.
  source.fromAi = false;
  while (PresetStore().UndoCount() > 0 && PresetStore().UndoName(0) != "New exports") PresetStore().Undo();
  PresetStore().Undo();
  EXPECT_EQ(PrefFolder(PREF_FOLDER_EXPORT), "/work/old");
  source.fromAi = true;
  PresetStore().Redo();
  EXPECT_EQ(PrefFolder(PREF_FOLDER_EXPORT), "/work/old");
  // The same changes are the user's own.
  source.fromAi = false;
  changes();
  EXPECT_EQ(PrefFolder(PREF_FOLDER_EXPORT), FactoryPrefFolder(PREF_FOLDER_EXPORT));
}

// A change that no setter sees (a preset's value written as it stands, as a script's preset object writes it) is taken
// back at its accept when it is an AI's and reaches the folders or the programs: the rest of its step goes with it, a
// step that it continued stays as it was, and the user's own such change is kept.
TEST_F(PrefsTest, AnAIsStepThatWritesTheProtectedValuesAsTheyStandIsTakenBack) {
  CreatePresetStore();
  const PretendedAiSource source;
  SetPref(Pref::trail, 3.0, "Trail");
  const std::string exports = PrefFolder(PREF_FOLDER_EXPORT);
  const auto write = [](const char* path) {
    // Given the name of the step before it, the transaction continues that step instead of adding
    // a new one, so taking it back must separate the two.
    PresetTransaction transaction("Trail");
    // An ordinary preference written through a setter, which is allowed on its own; it is lost
    // only because the next line reaches a folder.
    Prefs().SetDouble(Pref::trail, 7);
    Prefs().Group(kFolderPrefGroup)->SetStringValue("Exports", path);
    transaction.Accept("Trail");
  };
  source.fromAi = true;
  write("/tmp/elsewhere");
  EXPECT_EQ(PrefFolder(PREF_FOLDER_EXPORT), exports);
  // Back to 3, the value from the user's part of the step, and not to the default of 15.
  EXPECT_EQ(PrefInt(Pref::trail), 3);
  EXPECT_EQ(source.refusals,
            std::vector<std::string>{"MCPs may not change the folders where Moravelle reads and writes files."});
  source.fromAi = false;
  EXPECT_EQ(PresetStore().UndoName(0), "Trail");
  PresetStore().Undo();
  EXPECT_EQ(PrefInt(Pref::trail), 15);
  // Puts trail back to 3 and the step back on top, so the user's write starts from the same state
  // as the AI's did.
  PresetStore().Redo();
  write("/work/exports");
  EXPECT_EQ(PrefFolder(PREF_FOLDER_EXPORT), "/work/exports");
  EXPECT_EQ(PrefInt(Pref::trail), 7);
}

TEST_F(PrefsTest, FacilitySceneAndFurtherSources) {
  const std::string facility = folder.Write("facility.json", Document(R"({"uid":"5","name":"House","type":"T"},
      {"uid":"6","name":"Update Instructions","type":"Update Instructions"})"));
  setenv("MORAVELLE_FACILITY_PRESETS", facility.c_str(), 1);
  WFPresetStore& store = CreatePresetStore();
  EXPECT_TRUE(store.FindByPath("/User/House"));
  // This entry of the facility file is not taken over as a preset, while its neighbour is.
  EXPECT_FALSE(store.FindByPath("/User/Update Instructions"));

  std::string inScene, error;
  // The scene's presets go through these two functions instead of a file: saving fills the string
  // and loading reads it back.
  SetScenePresetHooks({[&] { return inScene; }, [&](const std::string& text) { inScene = text; }});
  // One step stays open until the library has been added, and it covers the changes to the user's,
  // the scene's and the further sources alike.
  store.Begin();
  store.Current(WFSRC_USER)->NewChild("Rooms", "Rooms");
  store.InitSceneSource();
  EXPECT_EQ(Outline(store.Source(WFSRC_SCENE)->Child(0)), "Current(Rooms)");
  store.SaveSource(WFSRC_SCENE, error);
  // Emptied between saving and loading, so what is found afterwards can only have come from the
  // saved text.
  store.Source(WFSRC_SCENE)->RemoveAllChildren();
  EXPECT_TRUE(store.LoadSource(WFSRC_SCENE, error));
  EXPECT_TRUE(store.FindByPath("/Scene/Current/Rooms"));

  store.AddSource("", folder.Write("lib.json", Document(R"({"uid":"5","name":"Lens","type":"T"})")), error);
  store.Source(WFSRC_OTHER)->SetLocked(true);
  // Called once the lock is set; the reopened store brings back both the source and its lock.
  store.RecordOtherSources();
  store.Accept("Add library");
  SaveAndReopen();
  const WFPreset* lens = PresetStore().FindByPath("/lib/Lens");
  ASSERT_TRUE(lens);
  // The lock was put on the source and not on this preset, which reports it nonetheless.
  EXPECT_TRUE(lens->IsLocked());
  EXPECT_FALSE(lens->IsLiveSetting());
  EXPECT_EQ(PresetStore().FindByUid(lens->Uid()), lens);
  // Both files use uid 5. House keeps it, and Lens is given another, so each lookup by uid leads
  // to one preset.
  EXPECT_EQ(PresetStore().FindByUid(5)->Name(), "House");
}

TEST_F(PrefsTest, TheInstalledBuiltInPresetsRead) {
  WFPreset source;
  double version = 0;
  std::string error;
  const auto text = ReadWholeFile(TestProgramFolder() + "/support/builtin_presets.json");
  // The text is tested first, because a missing file yields no value to dereference.
  ASSERT_TRUE(text && WFPresetStore::ReadPresetFile(*text, source, version, error));
  EXPECT_EQ(error, "");
  EXPECT_EQ(version, kPresetVersion);
}

TEST_F(PrefsTest, AMissingFacilityFileIsReportedAndStartUpGoesOn) {
  ASSERT_FALSE(FileExists(SupportFolder() + "/facility_presets.json"));
  // Installed before the store is created, since the message is written during creation, and
  // removed again before the log is read.
  Loggia::Install(std::make_unique<Loggia>(folder.File("start.log")));
  WFPresetStore& store = CreatePresetStore();
  Loggia::Install(nullptr);
  const std::string log = ReadWholeFile(folder.File("start.log")).value_or("");
  EXPECT_NE(log.find("Facility: Couldn't open preset file."), std::string::npos) << log;
  // The number of the first further source equals the count of the fixed ones, so this says that
  // none was added.
  EXPECT_EQ(store.NSource(), WFSRC_OTHER);
  // The facility's source still exists, only empty, so code that asks for it by number keeps
  // working.
  EXPECT_EQ(store.Source(WFSRC_FACILITY)->ChildCount(), 0);
  EXPECT_GT(store.Source(WFSRC_USER)->ChildCount(), 0);  // filled on this first run
}
