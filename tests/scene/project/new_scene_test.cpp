/*
 * Clears a scene while several view preferences hold unusual values and compares the result,
 * attribute by attribute, with tables of expected defaults, then does the same for the first shot
 * added to it. The second test follows the list of shot caches through adding a shot and undoing
 * it. Both start from a ScriptedScene that already holds one shot: the first test clears it away,
 * so its new shot gets index 0, while the second keeps it and gets index 1.
 */
#include <gtest/gtest.h>

#include "core/prefs/ids/perspective_pref_ids.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/project/project.h"
#include "support/core/scoped_pref.h"
#include "support/scene/scripted_scene.h"

namespace {

// The values a fresh scene and its first shot start with, as the file format defines them.
TEST(NewSceneTest, AFreshSceneAndItsFirstShotHoldTheirDefaults) {
  ScriptedScene fresh;
  MrvI& scene = fresh.scene;
  // Whatever the user's view preferences, a fresh scene's view sizes follow them and its stereo view is the factory's.
  const ScopedPref nearClip(Pref::nearClip, 7.5), orbit(Pref::orbdis, 3.0), eyes(Pref::perInterocular, 0.7),
      vergence(Pref::perVergence, 4.0);
  ClearScene(scene);
  ASSERT_EQ(scene.Count(Address()), 17);
  // With 17 entries in the root the last kind is 16. Each table must exist and be empty; the
  // scene's own attributes lie outside this range and are checked below.
  for (int kind = SHOT; kind < 17; ++kind) EXPECT_EQ(scene.Count(kind), 0) << kind;

  const std::pair<int, int> sceneInts[] = {{SCENE_NEXT_TRACKER, 1},
                                           {SCENE_ONLYSEL, 0},
                                           {SCENE_SELECTEDKIND, -1},
                                           {SCENE_SELECTEDTHING, -1},
                                           {SCENE_SELSPLINE, -1},
                                           {SCENE_MEDIT, -1},
                                           {SCENE_HOLD_MODE, 2},
                                           {28, 1},
                                           {29, 1},
                                           {30, 6},
                                           {31, 3},
                                           {32, 0},
                                           {SCENE_SPLCHG, 0},
                                           {SCENE_RUNTEXTURE, 0},
                                           {SCENE_ANIMS, -1},
                                           {67, -1},
                                           {70, -1},
                                           {75, 9},
                                           {79, -1},
                                           {80, 1},
                                           {96, -1},
                                           {82, 0}};
  for (const auto& [attribute, value] : sceneInts) EXPECT_EQ(scene.Get<int>(SCENE, attribute), value) << attribute;
  // SCENE_INTER_OCULAR must read 0.2 although perInterocular was set to 0.7 above, so a clear that
  // took over that preference would fail here.
  const std::pair<int, double> sceneReals[] = {{33, 0.3}, {SCENE_INTER_OCULAR, 0.2}, {61, 10.0}, {14, 0.0}, {21, 0.0}};
  for (const auto& [attribute, value] : sceneReals) EXPECT_EQ(scene.Get<double>(SCENE, attribute), value) << attribute;
  EXPECT_EQ(scene.GetS(SCENE, SCENE_LIVEVIEW), "Quad");
  EXPECT_EQ(scene.GetS(SCENE, SCENE_EXPFIL), "");
  EXPECT_NE(scene.Get<Ruid>(SCENE, 71), 0);
  // Creation and last-written times: local, then UTC in parentheses.
  const std::string created = scene.GetS(SCENE, 36);
  // The 44 characters are 19 of local time and 25 more, of which " (" takes two and "GMT)" four.
  // The size is asserted first because substr throws when it starts beyond the end.
  ASSERT_EQ(created.size(), 19u + 25u) << created;
  EXPECT_EQ(created.substr(19, 2), " (");
  EXPECT_EQ(created.substr(created.size() - 4), "GMT)");

  scene.Begin();
  ASSERT_EQ(scene.NewShot(), 0);
  scene.Accept("Shot");
  // The end frame is inclusive: start 0 and end 9 make the 10 frames of SHOT_FRAMECNT.
  const std::pair<int, int> shotInts[] = {{SHOT_START, 0},
                                          {SHOT_END, 9},
                                          {SHOT_FRAMECNT, 10},
                                          {SHOT_QLEN, 10},
                                          {SHOT_HIREZ, 4},
                                          {SHOT_INTLC, 0},
                                          {SHOT_16BITOUT, -1},
                                          {115, 4},
                                          {122, 1},
                                          {106, 0},
                                          {139, 0}};
  for (const auto& [attribute, value] : shotInts) EXPECT_EQ(scene.Get<int>(SHOT, 0, attribute), value) << attribute;
  // The comparison is exact, so the aspect has to be the quotient 16.0 / 9 itself; a rounded
  // 1.7778 would fail.
  const std::pair<int, double> shotReals[] = {{SHOT_ASPECT, 16.0 / 9},
                                              {SHOT_SRCASP, 16.0 / 9},
                                              {SHOT_RATE, 30.0},
                                              {SHOT_SQEZ, 1.0},
                                              {SHOT_BIASTIME, 0.0},
                                              {39, 0.375},
                                              {40, 0.25},
                                              {41, -135.0},
                                              {SHOT_SCNCOV, 75.0}};
  for (const auto& [attribute, value] : shotReals) EXPECT_EQ(scene.Get<double>(SHOT, 0, attribute), value) << attribute;
  EXPECT_EQ(scene.Count(SHOT, 0, SHOT_SPLINES), 0);
  EXPECT_NE(scene.Get<Ruid>(SHOT, 0, 105), 0);
}

TEST(NewSceneTest, UndoingANewShotRemovesItAndItsCaches) {
  ScriptedScene fresh;
  MrvI& scene = fresh.scene;
  scene.Begin();
  EXPECT_EQ(scene.NewShot(), 1);
  scene.Accept("Shot");
  // The scene keeps one cache for each shot, so the undo has to shorten this list together with
  // the shot table: two and two, then one and one.
  EXPECT_EQ(scene.shotCaches.size(), 2u);
  scene.Undo();
  EXPECT_EQ(scene.Count(SHOT), 1);
  EXPECT_EQ(scene.shotCaches.size(), 1u);
}

}  // namespace
