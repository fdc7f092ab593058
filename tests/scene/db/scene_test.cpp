/*
 * Exercises the scene's tables, lists and typed values, starting from one small scene that
 * SceneTest builds afresh for each of its tests. Writes belong between a Begin and the Accept or
 * Cancel that ends the change, so what Cancel or Undo brings back depends on where a test stands
 * in that order. Where nothing may be lost or altered, whole snapshots are compared rather than
 * single values. The key tests at the end put on/off keys in the same list slot and read them back
 * as signed numbers.
 */
#include "scene/db/scene.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>

#include "scene/db/bin_key.h"
#include "scene/db/node.h"
#include "support/scene/broken_rule.h"
#include "support/scene/scene_snapshot.h"

namespace {

constexpr int kValue = 0, kList = 1;

// The set-up is accepted as a change of its own and a second one is left open, so a test can write
// at once, and its Cancel returns to 7 and {10, 11, 12}.
class SceneTest : public testing::Test {
 protected:
  SceneTest() {
    scene.Begin();
    scene.NewNodeTab(SCENE);
    scene.Put(7, SCENE, kValue);
    // The -1 is the list's default: it is read past the end and fills any gap when a write lands
    // further on.
    scene.NewList(-1, SCENE, kList);
    scene.PutList(std::vector{10, 11, 12}, SCENE, kList);
    scene.Accept("Set up");
    scene.Begin();
  }

  // Copies the elements out, so the result stays valid when a later write replaces the list's
  // storage.
  std::vector<int> Elements() const {
    const auto list = scene.List<int>(SCENE, kList);
    return {list.begin(), list.end()};
  }

  Scene scene;
};

TEST_F(SceneTest, ListsReadAndGrowWithTheirDefault) {
  EXPECT_EQ(scene.Get<int>(SCENE, kList, 10), -1);
  scene.Put(5, SCENE, kList, 5);
  EXPECT_EQ(Elements(), (std::vector{10, 11, 12, -1, -1, 5}));
  // Asks for ten elements from index 4, where only two are left; the count is cut to those,
  // leaving {10, 11, 12, -1}.
  scene.Delete(10, SCENE, kList, 4);
  scene.Swap(SCENE, kList, 0);
  scene.SetListDefault(9, SCENE, kList);
  // The two new elements take the default just set, 9, while the -1 that filled a gap earlier
  // keeps its value.
  scene.Insert(2, SCENE, kList, 1);
  EXPECT_EQ(Elements(), (std::vector{11, 9, 9, 10, 12, -1}));
  // The source lies in the storage that the write replaces.
  scene.PutRun(scene.List<int>(SCENE, kList), SCENE, kList, 100);
  // The six elements were copied to 100 through 105, so 104 holds the fifth of them.
  EXPECT_EQ(scene.Get<int>(SCENE, kList, 104), 12);
  scene.Cancel();
  EXPECT_EQ(Elements(), (std::vector{10, 11, 12}));
}

TEST_F(SceneTest, AbsentValuesCanBeProbed) {
  EXPECT_EQ(scene.ProbeType(SCENE, 40), DT_NUL);
  EXPECT_EQ(scene.ProbeType(SCENE, kList), DT_LIS);
  EXPECT_EQ(scene.ProbeType(SCENE, kList, 99), DT_INT);
  EXPECT_EQ(scene.CountOrZero(MESH, 3, 2), 0);
  // The slot holds an int, so asking for a double gives the fallback instead of a refusal.
  EXPECT_EQ(scene.GetOr(2.5, SCENE, kValue), 2.5);
  EXPECT_EQ(scene.GetS(SCENE, 40), "");  // past the table's end: a text never written
  EXPECT_EQ(scene.ElemLen(SCENE, kList, 99), 4);
  EXPECT_EQ(scene.ElemLen(SCENE, kValue), 4);
  EXPECT_EQ(scene.ElemLen(SCENE), 0);
  EXPECT_EQ(scene.ElemLen(), 0);
  // Four bytes without a NUL: the text reads back one character short, as its last byte is not
  // counted as text.
  scene.PutRaw(DT_STR, "abcd", 4, {SCENE, 40});
  EXPECT_EQ(scene.GetS(SCENE, 40), "abc");
  // An array is read only as the type it was stored as.
  scene.PutArray(DT_INTARR, std::vector{4, 5}, SCENE, 41);
  EXPECT_EQ(scene.Array<int>(DT_INTARR, SCENE, 41).size(), 2u);
  EXPECT_EQ(scene.PatchArray<int>(DT_INTARR, SCENE, 41)[1], 5);
  EXPECT_TRUE(scene.Array<int>(DT_INTARR, SCENE, 40).empty());
  // The element type fits here, but the array was stored under another tag, and the tag decides.
  EXPECT_TRUE(scene.PatchArray<int>(DT_ALPHAS, SCENE, 41).empty());
  EXPECT_TRUE(scene.Array<int>(DT_INTARR, SCENE, kList).empty());
}

// Each misuse is refused by the check of the rule it breaks, and changes nothing.
TEST_F(SceneTest, MisuseIsRefusedByItsRuleAndChangesNothing) {
  const Scene::Distrust distrust;
  scene.Put(3, SCENE, 45);  // slot 44 stays empty
  const std::string before = Snapshot(scene);
  // Each call is paired with the text of the check that must stop it. The unsigned index check
  // refuses negative indexes too, as they wrap to huge values. A double read from the int slot
  // fails on length (8 against 4), while a float, equally long, gets as far as the type rule.
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[&] { scene.Get<float>(SCENE, kValue); }, "ty == dmt || ty == DT_NUL || dmt == DT_NUL"},
      {[&] { scene.Get<int>(SCENE, kValue, 0); }, "a1 == -1 && dm->Elem_Len() == len"},
      {[&] { scene.Get<int>(SCENE, kList, -2); },
       "a1 >= 0 && a2 == -1 && lh->Elem_Type() == ty && lh->Elem_Len() == len"},
      {[&] { scene.Get<int>(SCENE); }, "0"},
      {[&] { scene.Get<int>(SCENE, 44); }, "np"},
      {[&] { scene.Get<double>(SCENE, kValue); }, "a1 == -1 && dm->Elem_Len() == len"},
      {[&] { scene.Get<int>(SHOT, 0, 0); }, "(unsigned int)idx < (unsigned int)cnt"},
      {[&] { scene.Count(SCENE, kValue); }, "np->Type() == DT_NOD"},
      {[&] { scene.Count(SCENE, 44, 1); }, "a1 == -1"},
      {[&] { scene.Count(SCENE, kList, 1); }, "a1 == -1"},
      {[&] { scene.ElemLen(SHOT, 0, 0); }, "(unsigned int)idx < (unsigned int)cnt"},
      {[&] { scene.ElemLen(SCENE, 44, 1); }, "a1 == -1"},
      {[&] { scene.ElemLen(SCENE, kValue, 0); }, "a1 == -1"},
      {[&] { scene.Put(1.0, SCENE, kValue); }, "ty == datumType || ty == DT_NUL || datumType == DT_NUL"},
      {[&] { scene.Put(1, SCENE, kList); }, "!xp || (xp->Type() != DT_NOD && xp->Type() != DT_LIS)"},
      {[&] { scene.Put(1.0, SCENE, kList, 0); }, "a0 >= 0 && lh->Elem_Type() == ty && lh->Elem_Len() == len"},
      {[&] { scene.Put(1, SCENE, -3); }, "a0 >= 0"},
      {[&] { scene.Put(1, SCENE, kValue, 0); }, "0"},
      {[&] { scene.Put(1, SCENE, 44, 0); }, "np"},
      {[&] { scene.Put(1, SHOT, 0, 0); }, "(unsigned int)idx < (unsigned int)cnt"},
      {[&] { scene.Put(1, SCENE, kList, 0, 0); }, "np->Type() == DT_NOD"},
      {[&] { scene.PutRaw(DT_INT, nullptr, 4, Address()); }, "a0 != -1"},
      {[&] { scene.GetListDefault<int>(SCENE, kValue); }, "0"},
      {[&] { scene.GetListDefault<int>(SCENE, 44); }, "0"},
      {[&] { scene.GetListDefault<float>(SCENE, kList); }, "lh->Elem_Type() == ty && lh->Elem_Len() == len"},
      {[&] { scene.GetListDefault<int>(SCENE, kValue, 0); }, "np->Type() == DT_NOD"},
      {[&] { scene.GetListDefault<int>(SHOT, 0); }, "(unsigned int)idx < (unsigned int)cnt"},
      {[&] {
         scene.SetListGrowStep(8, {SCENE, kValue});
       },
       "0"},
      {[&] {
         scene.SetListGrowStep(8, {SCENE, kList, 0});
       },
       "np->Type() == DT_NOD"},
      {[&] {
         scene.GetScratchValue(1, {SCENE, 44});
       },
       "np"},
      {[&] {
         scene.FindScratch(1, {SCENE, kValue, 0});
       },
       "np && np->Type() == DT_NOD"},
      {[&] {
         scene.SetScratchValue(1, 2, {SHOT, 0});
       },
       "(unsigned int)idx < (unsigned int)cnt"},
  };
  for (const auto& [misuse, rule] : cases) {
    const std::string text = BrokenRule(misuse);
    // A bare prefix match would be too weak: "np" also begins "np->Type() == DT_NOD". Hence the
    // rule must be the whole text or be followed by a colon or " at".
    EXPECT_TRUE(text == rule || text.starts_with(rule + ":") || text.starts_with(rule + " at"))
        << rule << " / " << text;
  }
  // With three elements, index 2 has no right-hand neighbour to swap with, and index 4 lies beyond
  // the end for both calls below.
  EXPECT_THROW(scene.Swap(SCENE, kList, 2), std::runtime_error);
  EXPECT_THROW(scene.Delete(1, SCENE, kList, 4), std::runtime_error);
  EXPECT_THROW(scene.Insert(1, SCENE, kList, 4), std::runtime_error);
  // Ends the open change, so that the next write is refused for having none open.
  scene.Accept("Nothing");
  EXPECT_TRUE(BrokenRule([&] { scene.Put(1, SCENE, kValue); }).starts_with("holding"));
  // Compared once, after all the misuses: a failure here tells that one of them changed something,
  // but not which.
  EXPECT_EQ(Snapshot(scene), before);
  EXPECT_EQ(scene.UndoCount(), 2);  // the set-up and the slot 45
  EXPECT_EQ(scene.ElemLen(SCENE, 44), 0);
}

// Undoing a change whose slot or element is no longer in its container is refused by the index check.
TEST(SceneUndo, AChangeOutsideItsContainerIsNotUndone) {
  const Scene::Distrust distrust;
  for (const bool inList : {false, true}) {
    Scene scene;
    scene.Begin();
    scene.NewNodeTab(SCENE);
    scene.NewList(-1, SCENE, kList);
    scene.Accept("Set up");
    scene.Begin();
    if (inList) {
      scene.Put(2, SCENE, kList, 20);
      // Shortens the list directly through its header while the change to element 20 is still
      // pending, so Cancel has to restore an element that is gone.
      static_cast<ListHdr*>(scene.Lookup(SCENE, kList))->Truncate(3);
    } else {
      scene.Put(1, SCENE, 50);
      static_cast<NodeTab*>(scene.Lookup(SCENE))->slots.resize(40);
    }
    try {
      // Must throw; reaching the next line means that the change was undone outside its container.
      scene.Cancel();
      ADD_FAILURE() << inList;
    } catch (const std::runtime_error& error) {
      EXPECT_TRUE(std::string(error.what()).starts_with("(unsigned int)idx < (unsigned int)cnt")) << error.what();
    }
  }
}

TEST_F(SceneTest, ScratchFollowsItsNodeAndIsNotCloned) {
  scene.SetScratchValue(3, 1, {SCENE, kList});
  scene.SetScratchValue(3, 2, {SCENE, kList});
  scene.CopyNodes(1, scene, {SCENE, 2}, {SCENE, kList});
  // The copy has no record of this kind, and a missing record reads as 0.
  EXPECT_EQ(scene.GetScratchValue(3, {SCENE, 2}), 0);
  scene.Delete(1, SCENE, kList);
  scene.Cancel();
  // Both values were set inside the change just cancelled, so a 2 here shows that scratch writes
  // are not rolled back, and that the deleted list returns with its records.
  EXPECT_EQ(scene.GetScratchValue(3, {SCENE, kList}), 2);
  scene.RemoveScratch(scene.FindScratch(3, {SCENE, kList}), {SCENE, kList});
  EXPECT_EQ(scene.FindScratch(3, {SCENE, kList}), nullptr);

  // The chain runs from the newest record.
  for (const int kind : {4, 5}) scene.SetScratchValue(kind, kind * 10, {SCENE, kList});
  std::vector<std::pair<int, int>> chain;
  for (const auto& record : scene.FirstScratch({SCENE, kList})) chain.emplace_back(record->kind, record->value);
  EXPECT_EQ(chain, (std::vector<std::pair<int, int>>{{5, 50}, {4, 40}}));
  // The records belong to the list alone; the table that holds it has none.
  EXPECT_TRUE(scene.FirstScratch({SCENE}).empty());
}

TEST_F(SceneTest, OldTextsBecomeUtf8) {
  scene.PutS("caf\xE9", SCENE, 2);
  scene.PutS("plain", SCENE, 3);
  // Bytes after a text's NUL are not part of it.
  constexpr char kEnded[] = "abc\0\xE9";
  scene.PutRaw(DT_STR, kEnded, sizeof kEnded, {SCENE, 4});
  // 65001 is the code page number of UTF-8 itself, so there is nothing to convert.
  EXPECT_EQ(scene.ConvertStringsToUtf8(65001), 0);
  // Only slot 2 counts: "plain" is the same in both encodings, and slot 4 has its high byte after
  // the NUL.
  EXPECT_EQ(scene.ConvertStringsToUtf8(1252), 1);
  EXPECT_EQ(scene.GetS(SCENE, 2), "caf\xC3\xA9");
  EXPECT_EQ(scene.ElemLen(SCENE, 4), int(sizeof kEnded));
  EXPECT_EQ(std::memcmp(scene.Array<char>(DT_STR, SCENE, 4).data(), kEnded, sizeof kEnded), 0);
  // Within one table, texts elsewhere (which would be re-encoded again) are left alone.
  scene.NewNodeTab(SCENE, 5);
  scene.PutS("na\xEFve", SCENE, 5, 0);
  EXPECT_EQ(scene.ConvertStringsToUtf8(1252, static_cast<NodeTab*>(scene.Lookup(SCENE, 5))), 1);
  EXPECT_EQ(scene.GetS(SCENE, 5, 0), "na\xC3\xAFve");
  EXPECT_EQ(scene.GetS(SCENE, 2), "caf\xC3\xA9");
}

TEST_F(SceneTest, ParallelWritersLoseNoRecord) {
  constexpr int kWorkers = 4, kWrites = 5000;
  // The lists are made and accepted before any thread starts, and each worker appends to its own,
  // so the workers share the open change but no list.
  for (int worker = 0; worker < kWorkers; ++worker) scene.NewList(0, SCENE, 10 + worker);
  scene.Accept("Lists");
  const std::string before = Snapshot(scene);
  scene.Begin();
  std::vector<std::jthread> workers;
  for (int worker = 0; worker < kWorkers; ++worker) {
    workers.emplace_back([this, worker] {
      for (int i = 0; i < kWrites; ++i) scene.Append(i, SCENE, 10 + worker);
    });
  }
  // Destroying the jthreads joins them; the change must not be accepted while a worker is still
  // appending.
  workers.clear();
  scene.Accept("Fill");
  const std::string after = Snapshot(scene);
  // One Undo has to take back all 20000 appends; a lost record would leave the snapshot different
  // from the one before.
  scene.Undo();
  EXPECT_EQ(Snapshot(scene), before);
  scene.Redo();
  EXPECT_EQ(Snapshot(scene), after);
}

// Keys are written as their frame, negated (from -1 down) when off.
class BinKeyTest : public SceneTest {
 protected:
  // Replaces whatever the slot held with a new list of keys, so each call starts afresh. Frame 0
  // can only be given as on, since it has no negative.
  BinKey Make(const std::vector<int>& keys) {
    scene.NewList(EnableKey{}, SCENE, kList);
    for (const int key : keys) scene.Append(EnableKey::Make(std::abs(key), key >= 0), SCENE, kList);
    return BinKey(scene, {SCENE, kList});
  }
  std::vector<int> Keys() const {
    std::vector<int> keys;
    for (const EnableKey key : scene.List<EnableKey>(SCENE, kList))
      keys.push_back(key.IsOn() ? key.Frame() : -key.Frame());
    return keys;
  }
};

TEST_F(BinKeyTest, SettingTouchesAtMostOneKey) {
  // A key holds from its frame up to the next key or, backward, from its frame down to the one
  // before; with no key the state is off. A key goes when its neighbour already gives the wanted
  // state: in {10, -20}, setting 20 on just removes -20, as 10 reaches that far. Backward in {-9,
  // 19}, frame 15 is on because of 19, so turning it off adds -15.
  const struct {
    std::vector<int> before;
    int frame;
    bool on, backward;
    std::vector<int> after;
  } cases[] = {{{}, 10, true, false, {10}},
               {{}, 10, false, false, {}},
               {{10, -20}, 15, true, false, {10, -20}},
               {{10, -20}, 20, true, false, {10}},
               {{10, -20}, 10, false, false, {-20}},
               {{10, 20}, 20, false, false, {10, -20}},
               {{-9, 19}, 15, false, true, {-9, -15, 19}},
               {{-9, 19}, 9, true, true, {19}}};
  for (const auto& c : cases) {
    Make(c.before).SetKey(c.frame, c.on, c.backward);
    EXPECT_EQ(Keys(), c.after) << c.frame;
  }
}

TEST_F(BinKeyTest, DeletesAndReverses) {
  // Without the onward flag only a key exactly at the frame is deleted, and false reports that
  // there was none.
  EXPECT_FALSE(Make({10, -20, 30}).DeleteKeys(15, 0));
  Make({10, -20, 30}).DeleteKeys(20, kDeleteKeysOnward);
  EXPECT_EQ(Keys(), std::vector{10});
  // With the last argument true, onward runs towards lower frames, so 20 and 10 go and 30 stays.
  Make({10, -20, 30}).DeleteKeys(20, kDeleteKeysOnward, true);
  EXPECT_EQ(Keys(), std::vector{30});

  // Rewrites backward keys as forward ones with the same states: off through 9 and on through 19
  // becomes on from 10 and off from 20. The leading off needs no key.
  Make({-9, 19}).Reverse(false, 0, 99);
  EXPECT_EQ(Keys(), (std::vector{10, -20}));
  Make({0, -20}).Reverse(true, 99, 0);
  EXPECT_EQ(Keys(), std::vector{19});
  BinKey open = Make({10});
  open.Reverse(true, 99, 0);
  // The 10 had no end, so the backward form needs an on key at the last frame, 99; without it,
  // frames after 9 would read as off.
  EXPECT_EQ(Keys(), (std::vector{-9, 99}));
  // Between the two keys the direction decides: backward, 50 falls under 99, which is on; forward,
  // under 9, which is off.
  EXPECT_TRUE(open.IsOnNear(50, true));
  EXPECT_FALSE(open.IsOnNear(50, false));
}

}  // namespace
