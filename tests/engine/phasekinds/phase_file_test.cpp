// A graph of every kind, saved and reopened, keeps its parameters and results; a record of an unknown kind survives.
#include <gtest/gtest.h>

#include "engine/phases/phase.h"
#include "engine/phases/phase_records.h"
#include "engine/solve/solve_scene.h"
#include "scene/db/node.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/scene.h"
#include "scene/project/project.h"
#include "support/core/test_folders.h"
#include "support/scene/scene_snapshot.h"
#include "support/scene/scripted_scene.h"
#include "support/scene/solved_scene.h"

namespace {

TEST(PhaseFileTest, EveryKindSavesAndReopensWithItsParametersAndResults) {
  TempFolder folder;
  ScriptedScene saved;
  MrvI& scene = saved.scene;
  scene.Begin();
  MakeSolvedScene(scene, {.frames = 10, .trackers = 6});
  int previous = -1, kinds = 0;
  for (int kind = 1; kind <= kPhaseKindCount; ++kind) {
    const int phase = CreatePhase(scene, kind);
    // A number for which no phase can be made is skipped, and the chain goes on from the last one
    // that was made.
    if (phase < 0) continue;
    ++kinds;
    if (previous >= 0) ConnectPhaseInput(scene, phase, 0, GetPhaseUniqueId(scene, previous));
    previous = phase;
  }
  ASSERT_GE(kinds, 12);
  // Results in the records, and one record of a kind this program doesn't know.
  GetPhase(scene, 0)->SetObjStartFrame(0, 3);
  GetPhase(scene, 1)->SetTkError(2, 0.25);
  const int unknown = CreatePhase(scene, 1);
  // The kind is overwritten after an ordinary creation, so the record is complete except that no
  // kind has the number 77. The parameter gives it a value that could be lost on the way through
  // the file.
  scene.Put(77, PHASE, unknown, A_PHASE_KIND);
  scene.Put(1234.5, PHASE, unknown, A_PHASE_PARAM0 + 10);
  scene.Accept("Graph");
  scene.save_file = folder.File("graph.mvi");
  ASSERT_TRUE(SaveProject(scene));

  ScriptedScene opened;
  ASSERT_TRUE(LoadProject(opened.scene, folder.File("graph.mvi")));
  EXPECT_EQ(Snapshot(opened.scene.Lookup(PHASE)), Snapshot(scene.Lookup(PHASE)));
  EXPECT_EQ(GetPhaseKind(opened.scene, unknown), 77);

  opened.scene.Begin();
  // The phase is found by its unique id, taken from the saved scene, so the id has to survive the
  // file too. Solving from an unknown kind must fail and leave the phase records as they were.
  SetRootPhase(opened.scene, FindPhase(opened.scene, GetPhaseUniqueId(scene, unknown)));
  EXPECT_FALSE(SolveScene(opened.scene, SolveOptions{}));
  EXPECT_EQ(Snapshot(opened.scene.Lookup(PHASE)), Snapshot(scene.Lookup(PHASE)));
  opened.scene.Cancel();
}

}  // namespace
