// The Track menu's tools and the active shot's tracking settings, given as the menu gives them.

#include <gtest/gtest.h>

#include "command_step_fixture.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/prefs/ids/tracking_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_geometry.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "support/core/scoped_pref.h"
#include "support/scene/solved_scene.h"
#include "ui/window/commands.h"

namespace {

// Both helpers wrap their edits in Begin and Accept, so neither may be called while a test has its
// own Begin open.
class TrackMenuTest : public CommandStepFixture {
 protected:
  void Select(std::initializer_list<int> chosen) {
    scene().Begin();
    scene().ClearTkSelection();
    for (const int tracker : chosen) scene().SetTkSelected(tracker);
    scene().Accept("Select");
  }
  int ShotValue(int attribute) const { return scene().Get<int>(SHOT, scene().ActiveShot(), attribute); }
  /// A tracker of the camera, tracked from `first` to `last`.
  int Tracked(int first, int last) {
    scene().Begin();
    const int tracker = scene().NewTracker(0);
    scene().SetTkEnabled(tracker, 0, true);
    // Both ends are included, and the position depends on the frame alone: frames 0 to 3 lie at x
    // 0.10 to 0.13 and frames 4 to 7 at 0.14 to 0.17, so two trackers made this way continue one
    // path.
    for (int frame = first; frame <= last; ++frame)
      scene().SetTkPos(tracker, frame, TK_TRACKED | TK_ENABLED | TK_VALID, {0.1 + 0.01 * frame, 0.2});
    scene().Accept("Tracked");
    return tracker;
  }
};

TEST_F(TrackMenuTest, CombineJoinsTheSelectedTrackersOrSaysWhyNot) {
  SetShotLength(8);
  // The two ranges meet without overlapping and together fill the shot's 8 frames.
  const int early = Tracked(0, 3), late = Tracked(4, 7);
  Select({early});
  std::string told;
  {
    // Answers the message box the refusal brings up, and keeps its text for the check after the
    // block.
    const drive::MessageBoxAnswerer answerer([&](const std::string& text) {
      told = text;
      return "OK";
    });
    // Counted after Select has accepted its own edit, so a difference could come only from the
    // command.
    const int steps = scene().UndoCount();
    Send(IDM_TRACK_COMBINE);
    EXPECT_EQ(scene().UndoCount(), steps);
  }
  EXPECT_EQ(told, "Select several trackers to be combined");
  EXPECT_EQ(scene().ObjTrackers(0).size(), 2u);

  Select({early, late});
  Step(IDM_TRACK_COMBINE, "Combine trackers");
  const std::vector<int> left = scene().ObjTrackers(0);
  ASSERT_EQ(left.size(), 1u);
  // The first and last frame of each range: 3 and 4 are the two sides of the join, 0 and 7 the
  // outer ends.
  for (const int frame : {0, 3, 4, 7}) EXPECT_TRUE(scene().GetTkStatus(left[0], frame) & TK_VALID) << frame;
  // The joined tracker comes out locked, and it alone stays selected.
  EXPECT_TRUE(scene().IsTkDone(left[0]));
  EXPECT_EQ(scene().SelectedTrackers(), left);
}

TEST_F(TrackMenuTest, ShotSettingsAreUndoStepsWithCheckMarks) {
  SetShotLength(4);
  struct Prediction {
    int command, mode;
    const char* name;
  };
  // Steady, whose mode is 0, comes last, so it is reached from mode 3 and has a real change to
  // make.
  const Prediction predictions[] = {{IDM_TRACK_HANDHELD_LAZY, 1, "Prediction mode: hand-held"},
                                    {IDM_TRACK_HANDHELD_PREDICT, 2, "Prediction mode: use others"},
                                    {IDM_TRACK_SAME, 3, "Prediction mode: re-track"},
                                    {IDM_TRACK_STEADY, 0, "Prediction mode: steady"}};
  for (const Prediction& p : predictions) {
    Step(p.command, p.name);
    EXPECT_EQ(ShotValue(SHOT_HANDHELD), p.mode);
    // The four modes exclude each other: after hand-held, only the command with mode 1 may carry a
    // check mark.
    for (const Prediction& other : predictions)
      EXPECT_EQ(IsCommandChecked(scene(), other.command), other.mode == p.mode) << p.name;
  }

  struct Resampling {
    int command, factor, filter;
  };
  // One command sets two attributes, and neither identifies it alone: the first and third rows
  // share factor 8, the last two share filter 0. No resampling is factor 1.
  const Resampling resamplings[] = {{IDM_TRACK_LANCZOS3_8, 8, 2},
                                    {IDM_TRACK_MITCHELL4, 4, 3},
                                    {IDM_TRACK_LINEAR8, 8, 0},
                                    {IDM_TRACK_NORESAMPLE, 1, 0}};
  for (const Resampling& r : resamplings) {
    Step(r.command, "Set supv filtering");
    EXPECT_EQ(ShotValue(SHOT_HIREZ), r.factor) << r.command;
    EXPECT_EQ(ShotValue(SHOT_SUPVFILT), r.filter) << r.command;
    EXPECT_TRUE(IsCommandChecked(scene(), r.command));
    EXPECT_FALSE(IsCommandChecked(scene(), r.command == IDM_TRACK_LINEAR4 ? IDM_TRACK_LINEAR8 : IDM_TRACK_LINEAR4));
  }

  // The starting state is read, not assumed, so the test holds for either default; the check mark
  // and the shot's attribute must both flip.
  const bool invariant = IsCommandChecked(scene(), IDM_TRACK_LITRACKING);
  Step(IDM_TRACK_LITRACKING, "Toggle Light-invariant Tracking");
  EXPECT_NE(IsCommandChecked(scene(), IDM_TRACK_LITRACKING), invariant);
  EXPECT_NE(ShotValue(SHOT_LI_TRACKING) != 0, invariant);

  EXPECT_FALSE(IsCommandChecked(scene(), IDM_TRACK_SELONLY));
  Step(IDM_TRACK_SELONLY, "Track Only Selected");
  EXPECT_TRUE(scene().GetOnlySel());
  EXPECT_TRUE(IsCommandChecked(scene(), IDM_TRACK_SELONLY));
}

TEST_F(TrackMenuTest, CrossLinkFindsNamesakesAndLeavesTheUnmatchedSelected) {
  scene().Begin();
  MakeSolvedScene(scene(), {.frames = 4, .trackers = 3, .movingObject = true});
  const std::vector<int> camera = scene().ObjTrackers(0), object = scene().ObjTrackers(1);
  // Namesakes differ in their leading L or R: LTree on the camera pairs with RTree on the moving
  // object, while LRock has no RRock to go with.
  scene().SetTkName(camera[0], "LTree");
  scene().SetTkName(camera[1], "LRock");
  scene().SetTkName(object[2], "RTree");
  scene().Accept("Named");
  scene().SetActiveObject(0);
  EXPECT_FALSE(IsCommandEnabled(scene(), IDM_TRACK_CROSSLINK));
  Select({camera[0], camera[1]});
  Step(IDM_TRACK_CROSSLINK, "Cross Link by Name");
  EXPECT_EQ(scene().Get<int>(TRACKER, camera[0], TRACKER_LINK), object[2]);
  // Of the low four bits the first three are set and the fourth is clear; the mask ignores higher
  // bits.
  EXPECT_EQ(scene().Get<int>(TRACKER, camera[0], TRACKER_AXLOCK) & 0xF, 7);
  // The linked tracker drops out of the selection, which leaves the one still in need of a
  // partner.
  EXPECT_EQ(scene().SelectedTrackers(), std::vector{camera[1]});
}

TEST_F(TrackMenuTest, DropOntoMeshSeedsTheSelectedTrackersWhereTheirRaysMeetIt) {
  scene().Begin();
  MakeSolvedScene(scene(), {.frames = 4, .trackers = 4});
  scene().Accept("Solved");
  const std::vector<int> trackers = scene().ObjTrackers(0);
  Select({trackers[1], trackers[2]});
  // Trackers are selected, but there is no mesh yet to drop them onto.
  EXPECT_FALSE(IsCommandEnabled(scene(), IDM_TRACK_DROPONMESH));
  // The ground, far wider than the points.
  scene().Begin();
  const int mesh = NewMesh(scene());
  MeshGeometry ground;
  ground.vertices = {{-1000, -1000, 0}, {1000, -1000, 0}, {1000, 1000, 0}, {-1000, 1000, 0}};
  // Two triangles that share the diagonal from vertex 0 to vertex 2 cover the whole square.
  ground.faces = {Face{kAllEdges, {0, 1, 2}}, Face{kAllEdges, {0, 2, 3}}};
  SetMeshGeometry(scene(), mesh, ground);
  scene().Put(1, MESH, mesh, MESH_SHOW);
  scene().Accept("Ground");
  Select({trackers[1], trackers[2]});
  Step(IDM_TRACK_DROPONMESH, "Drop onto mesh");
  for (const int tracker : trackers) {
    const bool dropped = tracker == trackers[1] || tracker == trackers[2];
    EXPECT_EQ(scene().Get<int>(TRACKER, tracker, TRACKER_ISSEED) != 0, dropped) << tracker;
    // For a tracker that was not selected, having no seed is all there is to check.
    if (!dropped) continue;
    // The ground lies at z = 0, so a seed at that height is on the mesh; x and y depend on the ray
    // and are left open.
    EXPECT_NEAR(scene().Get<Vector>(TRACKER, tracker, TRACKER_SEED).z, 0, 1e-6);
    EXPECT_EQ(scene().Get<int>(TRACKER, tracker, TRACKER_AXLOCK) & 0xF, 7);
  }
}

TEST_F(TrackMenuTest, AutoGenerateKeysTheSelectedTrackersAtTheirSpacing) {
  scene().Begin();
  MakeSolvedScene(scene(), {.frames = 13, .trackers = 3});
  const std::vector<int> trackers = scene().ObjTrackers(0);
  for (const int tracker : trackers) {
    // A spacing of 4 between the keys at 0 and 12 leaves room for new ones, such as at 4 and 8.
    // With no more than 4 frames between them, there would be nothing to generate.
    scene().Put(4, TRACKER, tracker, TRACKER_AUTOKEY);
    // Each key is set at the position the tracker already has there, so keying does not bend the
    // solved path.
    for (const int frame : {0, 12}) scene().SetTkKey(tracker, frame, scene().GetTkUV(tracker, frame));
  }
  scene().Accept("Keyed");
  const auto keys = [&](int tracker) { return scene().CountOrZero(TRACKER, tracker, TRACKER_KEY); };
  EXPECT_FALSE(IsCommandEnabled(scene(), IDM_TRACK_GENNOW));
  Select({trackers[0]});
  Step(IDM_TRACK_GENNOW, "Generate autokeys");
  // Any key beyond the two set by hand will do; the exact frames are not fixed here. The
  // unselected tracker must keep just its two.
  EXPECT_GT(keys(trackers[0]), 2);
  EXPECT_EQ(keys(trackers[1]), 2);
}

// The auto-key mode and smoothing after keying are preferences: a scene made after the choice starts with it.
TEST_F(TrackMenuTest, TheAutoKeyModeAndSmoothingAreKeptAsPreferences) {
  const ScopedPref autogen(Pref::autogen, 0), autosmooth(Pref::autosmooth, 0);
  // The scene holds its own copies of both settings, so they are reset along with the preferences.
  scene().autogen_mode = 0;
  scene().autosmooth = 0;
  // The mode 0 command runs last, coming from mode 1, so it too has to change both the preference
  // and the scene.
  for (const auto& [id, mode] : {std::pair{IDM_TRACK_GENALL, 2}, {IDM_TRACK_GENZWT, 1}, {IDM_TRACK_GENNONE, 0}}) {
    Send(id);
    EXPECT_EQ(PrefInt(Pref::autogen), mode);
    EXPECT_EQ(scene().autogen_mode, mode);
    EXPECT_TRUE(IsCommandChecked(scene(), id));
  }
  Send(IDM_TRACK_AUTOSMOOTH);
  EXPECT_TRUE(PrefBool(Pref::autosmooth));
  EXPECT_TRUE(IsCommandChecked(scene(), IDM_TRACK_AUTOSMOOTH));
  // The same command again switches smoothing back off.
  Send(IDM_TRACK_AUTOSMOOTH);
  EXPECT_FALSE(PrefBool(Pref::autosmooth));
}

}  // namespace
