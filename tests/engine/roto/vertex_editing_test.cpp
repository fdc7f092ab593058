#include <gtest/gtest.h>

#include "engine/frames/matte_services.h"
#include "engine/frames/open_shot.h"
#include "engine/roto/splines.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "scene/project/upgrade.h"
#include "support/core/shot_renderer.h"
#include "support/scene/shipped_config.h"

namespace {

class VertexEditing : public testing::Test {
 protected:
  VertexEditing() {
    LoadShippedConfig();
    NewScene(scene);
    EXPECT_TRUE(
        OpenShot(scene, 0, synth::Shot({.width = 96, .height = 64, .frames = 30}).WriteSequence(folder.Path())));
    scene.Begin();
    spline = NewSpline(scene, 0, {SplineCreateRequest::Rectangle, {-0.5, -0.5}, {0.5, 0.5}});
  }

  MvPoint At(int vertex, int frame, bool raw = false) const {
    return GetSplineVertex(scene, spline, vertex, frame, raw);
  }

  TempFolder folder;
  MrvI scene;
  int spline = -1;
};

// Keys at 10 (x = 0) and 20 (x = 1): 15 lies halfway, the frames before the first key take it, past the track's end
// the last element is read. Removing every key leaves zeros.
TEST_F(VertexEditing, FramesBetweenKeysAreInterpolatedAndOutsideThemHeld) {
  UnkeyVertex(scene, spline, kSplineCentre, 0);  // the key a new spline starts with
  SetSplineVertex(scene, spline, kSplineCentre, 10, {0, 0.2});
  SetSplineVertex(scene, spline, kSplineCentre, 20, {1, 0.4});
  for (const auto& [frame, x, y] :
       {std::tuple{0, 0.0, 0.2}, {9, 0.0, 0.2}, {15, 0.5, 0.3}, {17, 0.7, 0.34}, {20, 1.0, 0.4}, {25, 1.0, 0.4}}) {
    SCOPED_TRACE(frame);
    EXPECT_NEAR(At(kSplineCentre, frame).x, x, 1e-6);
    EXPECT_NEAR(At(kSplineCentre, frame).y, y, 1e-6);
  }
  EXPECT_FALSE(IsVertexKeyed(scene, spline, kSplineCentre, 15));

  UnkeyVertex(scene, spline, kSplineCentre, 10);
  EXPECT_NEAR(At(kSplineCentre, 3).x, 1, 1e-6);  // the one key left holds the whole track
  UnkeyVertex(scene, spline, kSplineCentre, 20);
  for (const int frame : {0, 15, 20}) EXPECT_EQ(At(kSplineCentre, frame), MvPoint());
  UnkeyVertex(scene, spline, kSplineCentre, 500);  // past the track: ignored
}

// With centre c = (0.3, -0.2) and handle h = (0.5, 0.25), an outline point p = (0.9, 0.4) is stored as
// conj(h) (p - c) / |h|^2 = (0.45 + 0.15i) / 0.3125 = (1.44, 0.48), and reads back as p.
TEST_F(VertexEditing, AnOutlineKeyIsStoredInTheFrameOfCentreAndHandle) {
  KeyAllVertices(scene, spline, 5);
  SetSplineVertex(scene, spline, kSplineCentre, 5, {0.3, -0.2});
  SetSplineVertex(scene, spline, kSplineHandle, 5, {0.8, 0.05});
  SetSplineVertex(scene, spline, kFirstOutlineVertex, 5, {0.9, 0.4});
  EXPECT_NEAR(At(kSplineHandle, 5, true).x, 0.5, 1e-6);
  EXPECT_NEAR(At(kSplineHandle, 5, true).y, 0.25, 1e-6);
  EXPECT_NEAR(At(kFirstOutlineVertex, 5, true).x, 1.44, 1e-6);
  EXPECT_NEAR(At(kFirstOutlineVertex, 5, true).y, 0.48, 1e-6);
  EXPECT_NEAR(At(kFirstOutlineVertex, 5).x, 0.9, 1e-6);
  EXPECT_NEAR(At(kFirstOutlineVertex, 5).y, 0.4, 1e-6);

  // Turning the handle a quarter turn turns the outline about the centre; its stored keys stay.
  SetSplineVertex(scene, spline, kSplineHandle, 5, {0.3 - 0.25, -0.2 + 0.5});
  EXPECT_NEAR(At(kFirstOutlineVertex, 5).x, 0.3 - 0.6, 1e-6);
  EXPECT_NEAR(At(kFirstOutlineVertex, 5).y, -0.2 + 0.6, 1e-6);
  EXPECT_NEAR(At(kFirstOutlineVertex, 5, true).x, 1.44, 1e-6);
}

TEST_F(VertexEditing, VerticesAreInsertedOnTheOutlineAndOnlyOutlineVerticesDeleted) {
  for (int vertex = kFirstOutlineVertex; vertex < SplineVertexCount(scene, spline); ++vertex)
    SetSplineCorner(scene, spline, vertex, true);
  KeyAllVertices(scene, spline, 0);
  KeyAllVertices(scene, spline, 10);
  const int count = SplineVertexCount(scene, spline);
  const MvPoint oldFourth = At(4, 10), a = At(3, 10), b = At(4, 10);

  InsertSplineVertex(scene, spline, 3.5);  // halfway along the straight side from vertex 3 to vertex 4
  ASSERT_EQ(SplineVertexCount(scene, spline), count + 1);
  for (const int frame : {0, 10}) {
    EXPECT_TRUE(IsVertexKeyed(scene, spline, 4, frame));
    EXPECT_NEAR(At(4, frame).x, (a.x + b.x) / 2, 1e-4);
    EXPECT_NEAR(At(4, frame).y, (a.y + b.y) / 2, 1e-4);
  }
  EXPECT_FALSE(IsVertexKeyed(scene, spline, 4, 5));
  EXPECT_NEAR(At(5, 10).x, oldFourth.x, 1e-6);

  DeleteSplineVertex(scene, spline, kSplineCentre);
  DeleteSplineVertex(scene, spline, kSplineHandle);
  EXPECT_EQ(SplineVertexCount(scene, spline), count + 1);
  DeleteSplineVertex(scene, spline, 4);
  EXPECT_EQ(SplineVertexCount(scene, spline), count);
  EXPECT_NEAR(At(4, 10).x, oldFourth.x, 1e-6);
}

// From aspect 1.5 to 2 every keyed outline x grows by 4/3 about the image centre; the centre and handle keys stay.
TEST_F(VertexEditing, AChangeOfAspectStretchesTheOutlineKeys) {
  scene.Put(1.5, SHOT, 0, SHOT_ASPECT);
  KeyAllVertices(scene, spline, 0);
  SetSplineVertex(scene, spline, kFirstOutlineVertex, 20, {0.6, 0.1});
  const MvPoint before = At(kFirstOutlineVertex, 0), handle = At(kSplineHandle, 0, true);
  scene.Put(2.0, SHOT, 0, SHOT_ASPECT);
  FixUpAspect(scene, 0, 1.5);
  EXPECT_NEAR(At(kFirstOutlineVertex, 0).x, before.x * 4 / 3, 1e-5);
  EXPECT_NEAR(At(kFirstOutlineVertex, 0).y, before.y, 1e-5);
  EXPECT_NEAR(At(kFirstOutlineVertex, 20).x, 0.8, 1e-5);
  const double halfway = (before.x + 0.6) / 2 * 4 / 3;  // frame 10 is interpolated again between the two keys
  EXPECT_NEAR(At(kFirstOutlineVertex, 10).x, halfway, 1e-5);
  EXPECT_EQ(At(kSplineHandle, 0, true), handle);

  FixUpAspect(scene, 0, 2.0);  // no change of aspect
  EXPECT_NEAR(At(kFirstOutlineVertex, 20).x, 0.8, 1e-5);
}

// The shot is 96 by 64 pixels: aspect 1.5. The fixture's rectangle is Spline2 after the camera's full frame.
TEST_F(VertexEditing, NewSplinesOfEachKindAreNamedAndPlacedAsAsked) {
  EXPECT_EQ(scene.GetS(SPLINE, spline, SPLINE_NAME), "Spline2");
  const double a = scene.GetShotAspect(0);
  const auto corners = [&](int s) {
    std::vector<MvPoint> points;
    for (int vertex = 2; vertex < SplineVertexCount(scene, s); ++vertex)
      points.push_back(GetSplineVertex(scene, s, vertex, 0));
    return points;
  };
  const auto near = [](const std::vector<MvPoint>& got, const std::vector<MvPoint>& want) {
    if (got.size() != want.size()) return false;
    for (size_t i = 0; i < got.size(); ++i)
      if (Distance(got[i], want[i]) > 1e-6) return false;
    return true;
  };
  const int full = scene.Get<int>(SHOT, 0, SHOT_SPLINES, 0);
  EXPECT_TRUE(near(corners(full), {{a, -1}, {a, 1}, {-a, 1}, {-a, -1}}));
  // A rectangle from its corners, whatever their order; its outline vertices are corners.
  const int box = NewSpline(scene, 0, {SplineCreateRequest::Rectangle, {0.6, 0.4}, {0.2, -0.2}});
  EXPECT_TRUE(near(corners(box), {{0.2, -0.2}, {0.6, -0.2}, {0.6, 0.4}, {0.2, 0.4}}));
  EXPECT_TRUE(IsSplineCorner(scene, box, 2));
  // A circle through p0 and its quarter turns about the centre, all smooth.
  const int circle = NewSpline(scene, 0, {SplineCreateRequest::Circle, {0.5, 0}, {-0.5, 0}});
  EXPECT_TRUE(near(corners(circle), {{0.5, 0}, {0, 0.5}, {-0.5, 0}, {0, -0.5}}));
  EXPECT_FALSE(IsSplineCorner(scene, circle, 3));
  const int empty = NewSpline(scene, 0, {SplineCreateRequest::Empty});
  EXPECT_EQ(SplineVertexCount(scene, empty), 2);
  EXPECT_TRUE(Distance(GetSplineVertex(scene, empty, 1, 0), {a / 2, 0}) < 1e-6);
  EXPECT_TRUE(IsSplineEnabled(scene, box, 0));
  EXPECT_EQ(scene.GetS(SPLINE, circle, SPLINE_NAME), "Spline4");

  // An alpha sequence's layer is named from its file: no folder, extension or frame digits, at most 15 characters.
  for (const auto& [path, name] :
       {std::pair{"/mattes/hero_matte.0012.png", "hero_matte."}, std::pair{"/mattes/0001.png", "Alpha"},
        std::pair{"/mattes/a_very_long_layer_name0001.tif", "a_very_long_lay"}}) {
    const int layer = NewSpline(scene, 0, {.kind = SplineCreateRequest::AlphaFile, .path = path});
    EXPECT_EQ(scene.GetS(SPLINE, layer, SPLINE_NAME), name) << path;
    EXPECT_EQ(scene.Get<int>(SPLINE, layer, SPLINE_KIND), 2);
    EXPECT_EQ(scene.GetS(SPLINE, layer, SPLINE_IMAGEFILE), path);
  }
  EXPECT_EQ(UniqueSplineName(scene, "Alpha", false), "Alpha1");
  EXPECT_EQ(UniqueSplineName(scene, "Matte", false), "Matte");
  EXPECT_EQ(UniqueSplineName(scene, "Matte", true), "Matte1");

  // Deleting renumbers the shot's list.
  const int before = scene.Count(SPLINE);
  DeleteSpline(scene, box);
  EXPECT_EQ(scene.Count(SPLINE), before - 1);
  const auto listed = scene.List<int>(SHOT, 0, SHOT_SPLINES);
  EXPECT_EQ(std::vector<int>(listed.begin(), listed.end()), [&] {
    std::vector<int> expected;
    for (int s = 0; s < before - 1; ++s) expected.push_back(s);
    return expected;
  }());
}

// A new spline holds every attribute of the layout; an older project's spline gains, for each layout it predates, all
// the attributes that layout brought, so a record that stops inside a layout's step is rewritten for that step, and
// one that stops between steps keeps what it has.
TEST_F(VertexEditing, SplinesOfOlderProjectsGainTheAttributesOfEachLaterLayout) {
  const Address box{SPLINE, spline};
  EXPECT_EQ(scene.Count(box), SPLINE_MLPARAMS + 1);
  EXPECT_EQ(scene.Count(box, SPLINE_PTSEL), SplineVertexCount(scene, spline));
  EXPECT_EQ(scene.Count(box, SPLINE_ENA), 1);
  EXPECT_EQ(scene.Get<int>(box, SPLINE_COLOR), 0x818283);
  EXPECT_EQ(scene.Get<int>(box, SPLINE_LEVEL_HIGH), 255);
  EXPECT_NE(scene.Get<Ruid>(box, SPLINE_UID), 0);

  struct Case {
    int attributes;    ///< what the older record holds
    int lock, invert;  ///< what comes out of a record stored with lock and invert 1
  };
  for (const Case& c : {Case{5, 0, 0}, Case{9, 0, 0}, Case{10, 1, 0}, Case{12, 1, 0}, Case{13, 1, 1}}) {
    SCOPED_TRACE(c.attributes);
    const int old = CloneSpline(scene, spline);
    scene.Put(1, SPLINE, old, SPLINE_LOCK);
    scene.Put(1, SPLINE, old, SPLINE_INVERT);
    scene.Put(0x123456, SPLINE, old, SPLINE_COLOR);
    scene.Put(7, SPLINE, old, SPLINE_LEVEL_HIGH);
    scene.Delete(INT32_MAX, SPLINE, old, c.attributes);
    UpgradeItems(scene, kSceneVersionNumber);
    EXPECT_EQ(scene.Count(SPLINE, old), SPLINE_MLPARAMS + 1);
    EXPECT_EQ(scene.Get<int>(SPLINE, old, SPLINE_LOCK), c.lock);
    EXPECT_EQ(scene.Get<int>(SPLINE, old, SPLINE_INVERT), c.invert);
    EXPECT_EQ(scene.Get<int>(SPLINE, old, SPLINE_IGNORE), 0);
    EXPECT_EQ(scene.Get<int>(SPLINE, old, SPLINE_COLOR), c.attributes <= SPLINE_COLOR ? 0x818283 : 0x123456);
    EXPECT_EQ(scene.Get<int>(SPLINE, old, SPLINE_LEVEL_HIGH), 255);
    EXPECT_EQ(scene.Get<int>(SPLINE, old, SPLINE_KIND), 0);
    EXPECT_EQ(scene.Count(SPLINE, old, SPLINE_PTSEL), SplineVertexCount(scene, old));
    if (c.attributes <= SPLINE_ENA) {
      EXPECT_EQ(scene.GetS(SPLINE, old, SPLINE_NAME), "Spline" + std::to_string(old + 1));
      EXPECT_EQ(scene.Count(SPLINE, old, SPLINE_ENA), 1);
      EXPECT_TRUE(IsSplineEnabled(scene, old, 0));
    }
  }
}

}  // namespace
