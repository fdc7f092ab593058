// The perspective view's tooltips: what the item under the resting pointer says of itself.

#include <string>

#include "perspect_modes_fixture.h"
#include "scene/items/tracker_lists.h"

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

  // A tracker linked to one of its vertices, and the view's link under the cursor on it.
  scene().Begin();
  const int tracker = scene().NewTracker(0);
  scene().PutS("Corner", TRACKER, tracker, TRACKER_NAME);
  scene().Insert(1, MESH, plane, MESH_TRACKER_LINK, 0);
  scene().Put(VertexTrackerLink{0, 3, tracker}, MESH, plane, MESH_TRACKER_LINK, 0);
  scene().Accept("Link");
  view->linkUnderCursor = 0;
  EXPECT_EQ(PerspectTipText(*view, centre), "Corner link to " + scene().GetS(MESH, plane, MESH_NAME));
  view->linkUnderCursor = 1;
  EXPECT_EQ(PerspectTipText(*view, centre), GetMeshTipText(scene(), plane));

  // A tip is cut to 511 characters.
  scene().Begin();
  scene().PutS(std::string(600, 'm'), MESH, plane, MESH_NAME);
  scene().Accept("Long name");
  view->linkUnderCursor = 0;
  EXPECT_EQ(PerspectTipText(*view, centre).size(), 511u);
  // Where nothing lies there is no tip.
  EXPECT_EQ(PerspectTipText(*view, {2, 2}), "");
}

}  // namespace
