// The perspective view's tooltips: what the item under the resting pointer says of itself.

#include <cmath>
#include <optional>
#include <string>

#include "perspect_modes_fixture.h"
#include "scene/items/attributes/light.h"
#include "scene/items/tracker_lists.h"
#include "ui/perspective/perspect_tips.h"

namespace {

TEST_F(PerspectModesTest, AMeshsTipNamesTheTrackerLinkUnderThePointerElseTheMesh) {
  const auto view = MakeView();
  scene().Begin();
  const int plane = FacingPlane();
  scene().Accept("Plane");
  view->SetupView(view->Frame());
  const IPoint centre{200, 150};
  ASSERT_EQ(view->Pick({200, 150}).item, plane);
  EXPECT_EQ(PerspectTipText(*view, centre), GetMeshTipText(scene(), plane));

  // A tracker linked to a vertex left of the centre (row 6, column 4 of 13), shown by its dot while links are placed
  // on the plane.
  scene().Begin();
  const int tracker = scene().NewTracker(0);
  scene().PutS("Corner", TRACKER, tracker, TRACKER_NAME);
  scene().Insert(1, MESH, plane, MESH_TRACKER_LINK, 0);
  scene().Put(VertexTrackerLink{0, 82, tracker}, MESH, plane, MESH_TRACKER_LINK, 0);
  scene().Accept("Link");
  const std::optional<MvPoint> seen = view->ToWindow(GetVertexWorld(scene(), plane, 82, view->Frame()));
  ASSERT_TRUE(seen);
  const IPoint dot{int(std::lround(seen->x)), int(std::lround(seen->y))};
  EXPECT_EQ(PerspectTipText(*view, dot), GetMeshTipText(scene(), plane)) << "no dots outside link placement";
  view->targetMeshId = scene().Get<Ruid>(MESH, plane, MESH_RUID);
  const PickHit onDot = view->Pick({double(dot.x), double(dot.y)});
  EXPECT_EQ(onDot.kind, PickClass::Link);
  EXPECT_EQ(onDot.item, plane);
  EXPECT_EQ(onDot.part, 0);
  EXPECT_EQ(view->linkUnderCursor, 0);
  EXPECT_EQ(PerspectTipText(*view, dot), "Corner link to " + scene().GetS(MESH, plane, MESH_NAME));
  EXPECT_EQ(PerspectTipText(*view, centre), GetMeshTipText(scene(), plane));
  EXPECT_EQ(view->linkUnderCursor, -1);

  // A tip is cut to 511 characters.
  scene().Begin();
  scene().PutS(std::string(600, 'm'), MESH, plane, MESH_NAME);
  scene().Accept("Long name");
  EXPECT_EQ(PerspectTipText(*view, dot).size(), 511u);
  // Where nothing lies there is no tip; the view's tip holder then shows none.
  EXPECT_EQ(PerspectTipText(*view, {2, 2}), "");
  PerttipHolder holder(*view);
  EXPECT_FALSE(holder.TipText(nullptr, {2, 2}));
  EXPECT_EQ(holder.TipText(nullptr, centre), GetMeshTipText(scene(), plane).substr(0, 511));

  // The right button on the dot deletes the link, as one step; elsewhere it goes on to the 2-D zoom.
  Press(*view, {double(dot.x), double(dot.y)}, 0, ToolButton::Right);
  EXPECT_EQ(UndoName(), "Delete link");
  EXPECT_EQ(scene().CountOrZero(MESH, plane, MESH_TRACKER_LINK), 0);
  EXPECT_EQ(view->Pick({double(dot.x), double(dot.y)}).kind, PickClass::Mesh);
}

// A light's tip is its name; over one of its rays, the name with the ray's number, as a press there selects the ray.
TEST_F(PerspectModesTest, ALightsRayTipsAsTheLightsRay) {
  const auto view = MakeView();
  const auto [light, ahead] = AddLightAhead(*view);
  const Vector right = view->Eye().worldFromEye.row[0], up = view->Eye().worldFromEye.row[1];
  scene().Begin();
  scene().PutS("Sun", LITE, light, LITE_NAME);
  const int from = scene().NewTracker(0), to = scene().NewTracker(0);
  scene().SetTkSolved(from, ahead + right * 12, TKSOLVE_STATIC);
  scene().SetTkSolved(to, ahead + right * 12 + up * 10, TKSOLVE_STATIC);
  // Two rays; the second runs from the light through the first tracker to the second.
  for (int ray = 0; ray < 2; ++ray) {
    scene().Insert(1, LITE, light, LITE_RAYSRC, ray);
    scene().Insert(1, LITE, light, LITE_RAYDST, ray);
    scene().Put(ray ? from : -1, LITE, light, LITE_RAYSRC, ray);
    scene().Put(ray ? to : -1, LITE, light, LITE_RAYDST, ray);
  }
  scene().Accept("Rays");
  view->SetupView(view->Frame());
  const MvPoint disc = *view->ToWindow(ahead);
  const MvPoint onRay = *view->ToWindow(ahead + right * 12 + up * 5);
  EXPECT_EQ(PerspectTipText(*view, {int(std::lround(disc.x)), int(std::lround(disc.y))}), "Sun");
  EXPECT_EQ(PerspectTipText(*view, {int(std::lround(onRay.x)), int(std::lround(onRay.y))}), "Sun.Ray2");
}

}  // namespace
