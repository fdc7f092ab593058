/*
 * Runs short Tessel scripts against the preset store and checks the text they print, with direct
 * C++ calls to set up and verify what the scripts leave behind. The scripts and the C++ checks
 * work on the same store, which outlives each script and each test, so a test has to take back
 * what it changes outside "Work". One fixture supplies a fresh "Work" preset and runs without a
 * scene. The other passes a scene to the interpreter, because the flag that marks a run as made
 * for an AI client is set there.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/os/file_system.h"
#include "core/prefs/preset_store.h"
#include "script/objects/dialog_object.h"
#include "script/objects/preset_things.h"
#include "script/objects/scene_interp.h"
#include "support/core/test_folders.h"
#include "support/scene/test_scene.h"
#include "support/script/run_tessel.h"

namespace {

// `output` need only occur somewhere in what the script prints. Printed values follow each other
// with no separator, so a value type of dbl and then a value of 5 are expected as "dbl5".
struct Case {
  const char* script;
  const char* output;
};

/// Each test works on a child "Work" of the user source, which the script reaches as `w`.
class PresetThingsTest : public ::testing::Test {
 protected:
  PresetThingsTest() { MakeWork(); }
  // The destructor runs after a failed ASSERT as well, so "Work" does not stay in the shared store
  // for the next test.
  ~PresetThingsTest() override { RemoveWork(); }

  void MakeWork() {
    PresetTransaction edit;
    WFPreset& user = *PresetStore().Source(WFSRC_USER);
    // A child of a locked preset reads as locked too, so a lock on the user source would make
    // "Work" refuse the scripts' changes.
    user.SetLocked(false);
    // The ID is kept rather than a pointer, so that later lookups can tell when the preset is
    // gone.
    work_ = user.NewChild("Work", "Bench").Uid();
    edit.Accept("test");
  }
  void RemoveWork() {
    PresetTransaction edit;
    // A preset is removed through its parent, by position. If "Work" no longer exists the lookup
    // gives null and nothing is removed.
    if (WFPreset* work = PresetStore().FindByUid(work_)) work->Parent()->RemoveChild(work->IndexInParent());
    edit.Accept("test");
  }

  std::string Run(const std::string& script) {
    SceneInterp interp(nullptr);
    return RunTessel(interp, "w = WFPreset.user.child[\"Work\"]\n" + script);
  }
  /// Each case starts from an empty "Work" unless `keep`.
  void ExpectAll(std::span<const Case> cases, bool keep = false) {
    for (const Case& c : cases) {
      if (!keep) {
        // Rebuilding "Work" gives `work_` a new value, so a reference taken from `Work()` must not
        // be held from one case to the next.
        RemoveWork();
        MakeWork();
      }
      const std::string output = Run(c.script);
      // Searching for the text instead of comparing the whole output lets a case name just an
      // error's message, without the "Run-time error" and position around it.
      EXPECT_NE(output.find(c.output), std::string::npos) << c.script << " gave " << output;
    }
  }
  // "Work" must exist when this is called, as the result of the lookup is dereferenced unchecked.
  WFPreset& Work() { return *PresetStore().FindByUid(work_); }

  int64_t work_ = 0;
};

// A read of a script's presets makes nothing; a call that makes the script's own node makes the levels above it
// where missing. The stored preset that a run was started for is its settings while it exists.
TEST_F(PresetThingsTest, AScriptsPresetsAreMadeLevelByLevelAndItsStoredPresetComesFirst) {
  SceneInterp interp(nullptr);
  // The script's name becomes the name of its own node, and its category gives both the name and
  // the type of the level above. The node made below therefore sits at user source, current
  // preset, "Exporters", "Cube".
  interp.scriptName = "Cube";
  interp.scriptCategory = "Exporters";
  WFPresetStore& store = PresetStore();
  PresetTransaction edit;
  WFPreset* source = store.Source(WFSRC_USER);
  // Counts a preset together with everything below it: one child that has two children of its own
  // gives 1 + 1 + 2 = 4. Equal counts before and after a read show that no level was added at any
  // depth.
  const std::function<int(const WFPreset&)> count = [&](const WFPreset& preset) {
    int all = 1;
    for (const auto& child : preset.Children()) all += count(*child);
    return all;
  };
  const int before = count(*source);
  EXPECT_EQ(interp.FindDialogPreset(WFSRC_USER, false), nullptr);
  EXPECT_EQ(count(*source), before);

  WFPreset* current = store.FindChild(source, kCurrentPresetName, kCompletePresetType);
  ASSERT_TRUE(current);
  // With a last argument of true this lookup only finds. Asked again after the read below, it
  // still gives null, so neither the lookup nor the read has made the category.
  EXPECT_FALSE(store.FindChildOfType(current, "Exporters", "Exporters", true));
  EXPECT_EQ(interp.FindDialogPreset(WFSRC_USER, false), nullptr);
  EXPECT_FALSE(store.FindChildOfType(current, "Exporters", "Exporters", true));
  WFPreset* made = interp.FindDialogPreset(WFSRC_USER, true);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->Name(), "Cube");
  WFPreset* category = store.FindChildOfType(current, "Exporters", "Exporters", true);
  ASSERT_TRUE(category);
  EXPECT_EQ(category->Children().size(), 1u);
  EXPECT_EQ(interp.FindDialogPreset(WFSRC_USER, false), made);

  // Null here means just that the script's own node is missing. Unlike `FindDialogPreset` with
  // false, this call is followed by checks that the two levels above the node do exist.
  EXPECT_EQ(ScriptRecentValues(interp, false), nullptr);
  WFPreset* recent = store.FindChildOfType(store.Source(WFSRC_USER), "Most Recently Used", "MostRecentlyUsed", true);
  ASSERT_TRUE(recent);
  EXPECT_TRUE(store.FindChildOfType(recent, "Exporters", "Exporters", true));
  EXPECT_TRUE(ScriptRecentValues(interp, true));

  // The stored preset is returned itself, even though the scene source is asked for and "Work"
  // lies under the user source.
  interp.presetUid = Work().Uid();
  EXPECT_EQ(interp.FindDialogPreset(WFSRC_SCENE, false), &Work());
  interp.presetUid = work_ + 1000000;  // no such preset: the scene's own settings
  EXPECT_NE(interp.FindDialogPreset(WFSRC_SCENE, false), &Work());
}

// The store's TaskPreset with the find-only flag makes the levels above the script's node but not the node itself.
TEST_F(PresetThingsTest, AFindOnlyTaskPresetMakesOnlyTheLevelsAbove) {
  SceneInterp interp(nullptr);
  interp.scriptName = "Sweep";
  interp.scriptCategory = "Tools";
  WFPresetStore& store = PresetStore();
  // Looks the category up anew on each call and only finds, so that checking for the level cannot
  // be what makes it. It gives null as well when the current preset is missing.
  const auto category = [&] {
    WFPreset* current = store.FindChild(store.Source(WFSRC_USER), kCurrentPresetName, kCompletePresetType, true);
    return current ? store.FindChildOfType(current, "Tools", "Tools", true) : nullptr;
  };
  ASSERT_FALSE(category());
  EXPECT_EQ(TaskPreset(interp, WFSRC_USER, true), nullptr);
  ASSERT_TRUE(category());
  EXPECT_TRUE(category()->Children().empty());
  WFPreset* made = TaskPreset(interp, WFSRC_USER, false);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->Name(), "Sweep");
  EXPECT_EQ(TaskPreset(interp, WFSRC_USER, true), made);
}

TEST_F(PresetThingsTest, TheStoreNamesAndResolvesItsSources) {
  // Source numbers run from 1 to `NSource()`, and names match by exact case: "user" gives 0 and
  // "Scene" gives 4, hence "04". The text "1111.8125" is three flags of 1 followed by the version
  // 1.8125. A preset is found by the ID as the script received it; the same ID multiplied by 1
  // finds nothing.
  const Case cases[] = {
      {"WFPreset.NSource(1, 2, 3) == WFPreset.NSource(); WFPreset.SourceName(3); s = WFPreset.SourcePreset(2.6) s.nm",
       "1User"},
      {"WFPreset.SourcePreset(0)", "Source index out of range"},
      {"WFPreset.SourcePreset(WFPreset.NSource() + 1)", "Source index out of range"},
      {"WFPreset.SourcePreset(\"user\")", "Couldn't find source by name"},
      {"WFPreset.FindSourceIndex(\"user\"); WFPreset.FindSourceIndex(\"Scene\")", "04"},
      {"WFPreset.SourcePreset([1])", "Must specify source by index or name"},
      {"WFPreset.DeleteSource(4)", "Only user-added sources can be deleted"},
      {"WFPreset.DeleteSource(\"Scene\")", "Only user-added sources can be deleted"},
      {"WFPreset.builtin.isLocked; WFPreset.user.isSource; WFPreset.root.isRoot; WFPreset.current_preset_version",
       "1111.8125"},
      {"WFPreset.nosuch", "Unrecognized attribute"},
      {"typeof(WFPreset.NoSuchMember(1)); typeof(WFPreset.SaveSourceList(1)); typeof(WFPreset)", "nullnullWFStore"},
      {"typeof(WFPreset.FindPresetByUID(1 * w.uniqueID)); p = WFPreset.FindPresetByUID(w.uniqueID) p.nm", "nullWork"},
      {"p = WFPreset.FindByFullPathName(\"/User/Work\") p.presetType; w.fullPathName; w.source", "Bench/User/WorkUser"},
  };
  ExpectAll(cases);
}

TEST_F(PresetThingsTest, UserSourcesAreAddedLoadedAndDeleted) {
  const std::string script =
      "r = WFPreset.AddSource(\"/nonexistent/extra.json\") r[1]; WFPreset.SourceName(r[1]); r[2]\n"
      "n = WFPreset.NSource() WFPreset.DeleteSource(5) WFPreset.NSource() == n - 1";
  const std::string output = Run(script);
  // A source is added even when its file cannot be read. The first 11 characters are its number 5,
  // its name "extra" taken from the file name, and the start of a message that begins with that
  // name again: 1 + 5 + 5.
  EXPECT_EQ(output.substr(0, 11), "5extraextra") << output;
  EXPECT_NE(output.find(": "), std::string::npos) << output;
  EXPECT_EQ(output.back(), '1') << output;
  EXPECT_EQ(PresetStore().NSource(), WFSRC_OTHER);
}

TEST_F(PresetThingsTest, HandlesReadAndWriteTheirPreset) {
  // An "rgb" list packs into one number with red lowest: [1, 2, 3] gives 1 + 512 + 196608 =
  // 197121. Parts are rounded and held to 0 to 255, so [300, -5, 10.4] packs as 255, 0, 10.
  // `AddValue` does not replace a value of the same name: adding "x" twice leaves two, and lookups
  // by name find the first, hence "211". `SetValue` keeps the type of an existing number, so the
  // text "2.5" becomes 2.5 in "d" but is stored as text under the new name "e".
  const Case cases[] = {
      {"w.x = 5 w.ValueType(\"x\"); w.x", "dbl5"},
      {"w.v = [1, 2, 3] w.ValueType(\"v\"); w.v.y", "vec2"},
      {"w.AddValue(\"c\", [1, 2, 3], \"rgb\") w.c == 1 + 2 * 256 + 3 * 65536; w.ValueString(\"c\")", "1"},
      {"w.AddValue(\"c\", [300, -5, 10.4], \"rgb\") w.c == 255 + 10 * 65536", "1"},
      {"w.bad = [1, 2, \"x\"]", "List must contain only numbers"},
      {"w.value.n = 2 w.value[1]; #w.value; w.value[\"n\"]", "212"},
      {"w.value[3]", "child preset index out of range"},
      {"w.AddValue(\"x\", 1) w.AddValue(\"x\", 2) w.NValue(); w.Value(\"x\"); w.ValueIndex(\"x\")", "211"},
      {"w.AddValue(\"s\", \"2.5\") w.SetValue(\"s\", 7) w.ValueType(\"s\")", "Unusable Tessel type for double preset"},
      {"w.AddValue(\"d\", 1) w.SetValue(\"d\", \"2.5\") w.d; w.SetValue(\"e\", \"2.5\") w.ValueType(\"e\")", "2.5str"},
      {"w.DeleteValue(\"nobody\") w.NValue(); w.DeleteValue(0)", "0Run-time error, test.tsl::2, invalid delete-value"},
      {"w.DeleteValue([1])", "Need index value or name string"},
      {"w.AddValueBeforeIndex(1, \"a\", 1)", "invalid add-value index"},
      {"w.ValueName(1)", "Name index out of range"},
      {"w.ValueString(\"zz\")", "Value name not found"},
      {"typeof(w.zz); w.AddValue(\"a\", 1) w.SetValueDescription(\"a\", \"tip\") w.ValueDescription(1)", "nulltip"},
      {"w.SetValueDescription(\"zz\", \"tip\")", "invalid set-value-description name"},
      // A value set in place of another takes none of the old one's description.
      {"w.AddValue(\"a\", 1) w.SetValueDescription(\"a\", \"tip\") w.SetValue(\"a\", 2) w.a; "
       "w.ValueDescription(1) == \"\"",
       "21"},
      {"w.AddChild(\"a\")", "Call, but not a function, or no member functions"},
      {"w.Frobnicate()", "Call, but not a function, or no member functions"},
      // A null value fits no row of the value writers: nothing is stored.
      {"w.AddValue(\"n\", null)", "Call, but not a function, or no member functions"},
      {"w.AddValue(\"a\", 1) w.AddValueBeforeIndex(1, \"n\", null)",
       "Call, but not a function, or no member functions"},
      {"w.AddValue(\"a\", 1) w.SetValue(\"a\", null)", "Call, but not a function, or no member functions"},
      {"w.AddValue(\"a\", 1) w.ReplaceNameValue(1, \"n\", null)", "Call, but not a function, or no member functions"},
      {"w.AddValue(\"n\", 1, null)", "Call, but not a function, or no member functions"},
  };
  ExpectAll(cases);
}

TEST_F(PresetThingsTest, ChildrenAreFoundCopiedMovedAndRemoved) {
  // Names may repeat among children. With a, b, a of types T, U, T, the search by type gives the
  // last match, 3, and the search by name the first, 1. Inserting before index 0 appends, while
  // index 1 puts the child in front. `Duplicate` copies the children too unless told "shallow".
  // After `Transfer` the old handle is invalid and the returned one must be used. `FindOrCreate`
  // matches by type and uses the name just for a new child, so asking for "g" of type F returns
  // "f".
  const Case cases[] = {
      {"x = w.AddChild(\"a\", \"T\") x = w.AddChild(\"b\", \"U\") x = w.AddChild(\"a\", \"T\") "
       "w.ChildIndexByType(\"T\"); "
       "w.ChildIndexByName(\"a\"); typeof(w.ChildByIndex(0)); typeof(w.ChildByIndex(4)); #w.child",
       "31nullnull3"},
      {"w.child[0]", "child preset index out of range"},
      {"x = w.AddChild(\"a\", \"T\") z = w.AddChildBeforeIndex(0, \"z\", \"T\") z.nm; c = w.child c[2].nm; "
       "y = w.AddChildBeforeIndex(1, \"y\", \"T\") c[1].nm",
       "zzy"},
      {"w.AddChildBeforeIndex(\"1\", 2, \"T\")", "Args must go index/name/type"},
      {"a = w.AddChild(\"a\", \"T\") k = a.AddChild(\"k\", \"K\") s = w.Duplicate(a, \"shallow\") s.NChild(); "
       "d = w.Duplicate(a) d.NChild(); d.uniqueID != a.uniqueID",
       "011"},
      {"a = w.AddChild(\"a\", \"T\") k = a.AddChild(\"k\", \"K\") d = w.Duplicate(a, \"Deep\")",
       "clone type must be shallow/deep/self"},
      {"a = w.AddChild(\"a\", \"T\") b = w.AddChild(\"b\", \"T\") k = a.AddChild(\"k\", \"K\") m = b.Transfer(k) "
       "k.isValid; m.isValid; a.NChild(); b.NChild(); m.nm",
       "0101k"},
      {"a = w.AddChild(\"a\", \"T\") k = a.AddChild(\"k\", \"K\") w.RemoveChild(k)",
       "attempt to remove preset from non-parent"},
      {"a = w.AddChild(\"a\", \"T\") k = a.AddChild(\"k\", \"K\") k.PathNameRelativeTo(w); k.PathNameRelativeTo(k); "
       "f = w.FindByPathName(\"a/k\") f.nm",
       "a/kk"},
      {"f = w.FindOrCreate(\"f\", \"F\") f.nm; g = w.FindOrCreate(\"g\", \"F\") g.nm; w.NChild(); "
       "typeof(w.FindNamedOrCreate(\"h\", \"F\", 1))",
       "ff1null"},
      {"w.RemoveChildByIndex(1)", "index to remove preset out of range"},
      {"typeof(w.UpdateEngine(null, null, null)); w.SaveToString() != \"\"", "Double1"},
      {"w.SaveToString(null)", "Call, but not a function, or no member functions"},
      {"typeof(w.FindNamedOrCreate(\"h\", \"F\", \"1\")); w.NChild()", "null0"},
      {"w.LoadWindowStateFromPreset() 1", "1"},
      {"w.SaveWindowStateToPreset(1, 2, 3, 4, 5, 6) 1", "1"},
      // The sources stay below the master root, where their fixed numbers find them.
      {"x = w.Transfer(WFPreset.SourcePreset(\"Scene\"))", "attempt to adopt deleted preset"},
      // An object that is no preset handle fits none of the rows that take one.
      {"w.ChildIndexOf(MockPreset(\"m\"))", "Call, but not a function, or no member functions"},
      {"w.PathNameRelativeTo(MockPreset(\"m\"))", "Call, but not a function, or no member functions"},
      {"w.IsMatchToLinkFrom(MockPreset(\"m\"))", "Call, but not a function, or no member functions"},
  };
  ExpectAll(cases);
  // The refused transfer of "Scene" must leave the source list as it was, in number and in
  // position.
  EXPECT_EQ(PresetStore().NSource(), WFSRC_OTHER);
  EXPECT_EQ(PresetStore().Source(WFSRC_SCENE)->Name(), "Scene");
}

TEST_F(PresetThingsTest, LocksRefuseChangesButNotReading) {
  // The child is added before the lock is set, since `AddChild` is refused afterwards. The lock is
  // stored in the preset and so still holds in the later scripts.
  Run("k = w.AddChild(\"kid\", \"K\") w.isLocked = 1");
  ASSERT_TRUE(Work().HasOwnLock());
  // On a locked preset the lock is reported before an unknown member or an unsuitable argument is.
  // `FindOrCreate` gives null without an error when it would have to create, and the child reads
  // as locked through its parent.
  const Case cases[] = {
      {"w.isLocked; w.NChild(); typeof(w.FindOrCreate(\"new\", \"N\")); c = w.child c[1].isLocked", "11null1"},
      {"x = w.AddChild(\"a\", \"b\")", "Attempting to change an isLocked preset"},
      {"w.Frobnicate()", "Attempting to change an isLocked preset"},
      {"w.ChildIndexOf(MockPreset(\"m\"))", "Attempting to change an isLocked preset"},
      {"w.AddValue(\"n\", null)", "Attempting to change an isLocked preset"},
      {"c = w.child w.ChildIndexOf(c[1])", "1"},
      {"w.nm = \"Other\"", "Attempting to change an isLocked preset"},
      {"w.value.q = 1", "Attempting to change an isLocked preset"},
      {"w.value[\"q\"] = 1 w.q", "1"},
  };
  // "Work" is kept between these cases, because rebuilding it would lose both the lock and the
  // child.
  ExpectAll(cases, true);
  // Clearing the lock is accepted while it is set, and has to come before the rename.
  Run("w.isLocked = 0 w.nm = \"Renamed\"");
  EXPECT_EQ(Work().Name(), "Renamed");
}

// A script run for an AI client writes preset files under the same permissions as its other files: a preset saved
// to a file, and a source whose file the script named, are written only where the client may write.
class PresetAiWritesTest : public SceneTest {
 protected:
  std::string Run(const std::string& script) {
    SceneInterp interp(&scene);
    return RunTessel(interp, script);
  }
};

TEST_F(PresetAiWritesTest, PresetFilesObeyTheAiWritePermissions) {
  TempFolder folder;
  const std::string shell = folder.File("extra.sh");
  // Adding the source does not write its file, so the file's absence below shows that each save
  // was refused. The answer "5" also relies on no added source being left over from another test.
  ASSERT_EQ(Run("r = WFPreset.AddSource(\"" + shell + "\") r[1]"), "5");
  scene.aiRequest = true;
  // Four routes lead to the same file: saving a preset directly, saving the source by number, by
  // name, and along with all unlocked sources. Each must be refused on its own.
  for (const std::string& script :
       {"WFPreset.user.SaveToFile(\"" + shell + "\")", std::string("WFPreset.SaveSource(5)"),
        std::string("WFPreset.SaveSource(\"extra\")"), std::string("WFPreset.SaveUnlockedSources(0)")}) {
    const std::string out = Run(script);
    EXPECT_NE(out.find("MCPs may not write .sh files."), std::string::npos) << script << ": " << out;
    EXPECT_EQ(GetFileAttributes(shell), INVALID_FILE_ATTRIBUTES) << script;
  }
  const std::string json = folder.File("user.json");
  EXPECT_EQ(Run("WFPreset.user.SaveToFile(\"" + json + "\")"), "");
  EXPECT_NE(GetFileAttributes(json), INVALID_FILE_ATTRIBUTES);
  scene.aiRequest = false;
  // With the flag cleared, the same source saves to the same path, so the refusals came from the
  // AI permissions and not from the path.
  EXPECT_EQ(Run("WFPreset.SaveSource(5)"), "");
  EXPECT_NE(GetFileAttributes(shell), INVALID_FILE_ATTRIBUTES);
  Run("WFPreset.DeleteSource(5)");
  EXPECT_EQ(PresetStore().NSource(), WFSRC_OTHER);
}

// The master root's own lock holds for the root alone: locked, it refuses changes through its handle, its value list
// and its changing members, but not reads, and the sources below it stay as their own locks make them.
TEST_F(PresetThingsTest, ALockedMasterRootRefusesChangesToItselfAlone) {
  WFPreset& root = PresetStore().Root();
  // The root is shared by all tests, so its lock is noted here and put back at the end.
  const bool wasLocked = root.HasOwnLock();
  const auto rootValues = [&] { return root.ValueCount(); };
  const int values = rootValues();
  const Case cases[] = {
      {"r = WFPreset.root r.isLocked = 1 r.isLocked; r.zz = 3", "1Run-time error"},
      {"r = WFPreset.root r.zz = 3", "Attempting to change an isLocked preset"},
      {"r = WFPreset.root r.value.zz = 3", "Attempting to change an isLocked preset"},
      {"r = WFPreset.root r.AddValue(\"zz\", 3)", "Attempting to change an isLocked preset"},
      {"r = WFPreset.root x = r.AddChild(\"a\", \"b\")", "Attempting to change an isLocked preset"},
      {"r = WFPreset.root r.NChild() == WFPreset.NSource(); r.isLocked; WFPreset.user.isLocked; w.isLocked", "1100"},
  };
  Run("r = WFPreset.root r.isLocked = 1");
  for (const Case& c : cases) {
    const std::string output = Run(c.script);
    EXPECT_NE(output.find(c.output), std::string::npos) << c.script << " gave " << output;
    EXPECT_EQ(rootValues(), values) << c.script;
  }
  EXPECT_TRUE(root.HasOwnLock());
  // Unlocking takes effect within the same script, so the write that follows succeeds. The value
  // is deleted again to bring the count back to where it began.
  EXPECT_EQ(Run("r = WFPreset.root r.isLocked = 0 r.isLocked; r.zz = 3 r.zz; r.DeleteValue(\"zz\")"), "03");
  EXPECT_EQ(rootValues(), values);
  PresetTransaction edit;
  root.SetLocked(wasLocked);
  edit.Accept("test");
}

// A handle describes itself by its kind and its preset's ID; like any object it has no text of its own.
TEST_F(PresetThingsTest, AHandleIsDescribedByItsPresetsID) {
  SceneInterp interp(nullptr);
  const std::string id = std::to_string(work_);
  const TslPtr things[] = {new WFPresetThing(interp, work_, 0), new WFPresetListThing(interp, work_, 0),
                           new WFValueListThing(interp, work_, 0)};
  EXPECT_EQ(things[0]->Description(), "WFPreset " + id);
  EXPECT_EQ(things[1]->Description(), "WFPresetList " + id);
  EXPECT_EQ(things[2]->Description(), "WFValueList " + id);
  // `rfind` with position 0 can match only at the start, which makes this a test of how the first
  // line begins.
  EXPECT_EQ(DumpLines(*things[0]).front().rfind("WFPreset " + id + " [", 0), 0u);
  EXPECT_NE(Run("w").find("can not convert to string"), std::string::npos);
}

TEST_F(PresetThingsTest, HandlesOfDeletedPresetsReportAndRecover) {
  Run("k = w.AddChild(\"kid\", \"K\")");
  // Children count from 0 here and from 1 in scripts, so this is the preset that the scripts reach
  // as `w.child[1]`.
  const int64_t kid = Work().Child(0).Uid();
  const std::string find = "typeof(WFPreset.FindPresetByUID(\"" + std::to_string(kid) + "\"))";
  // A handle outlives its preset. `isValid` then answers 0 without an error, whereas reading
  // another member such as `nm` stops the script.
  EXPECT_EQ(Run(find + "; h = w.child[1] w.RemoveChildByIndex(1) h.isValid; " + find), "WFPreset0null");
  EXPECT_NE(Run("x = w.AddChild(\"x\", \"X\") h = w.child[1] w.RemoveChildByIndex(1) h.nm")
                .find("Attempting access to deleted preset"),
            std::string::npos);
  // Two handles obtained in different ways compare equal when they stand for the same preset.
  EXPECT_EQ(Run("a = w.AddChild(\"a\", \"T\") b = w.child[\"a\"] a == b; typeof(a); a.presetType"), "1WFPresetT");
  Run("a = w.child[\"a\"] w.RemoveChild(a)");
  // The removal is the latest change to the store at this point, so undoing it brings "a" back,
  // and a new script finds it valid.
  PresetStore().Undo();
  EXPECT_EQ(Run("w.child[\"a\"].isValid"), "1");
}

}  // namespace
