// An extra point's X in the perspective view is as large as the tracker mark size in world units in every view; an
// orthographic view sizes the tracker marks in pixels, but not the extra points.
#include "perspect_modes_fixture.h"

namespace {

TEST_F(PerspectModesTest, AnExtraPointsCrossIsTheTrackerMarkSizeInAnOrthographicViewToo) {
  const auto view = MakeView();
  view->display.orthographic = true;
  view->SetupView(0);
  const PerspEye& eye = view->Eye();
  // A mark a tenth of the view's width across each way: far larger than the tracker marks' pixels.
  const double size = eye.orthoWidth / 10;
  const Vector point = eye.worldFromEye.t - eye.worldFromEye.row[2] * 50;
  scene().Begin();
  const int extra = scene().AddExtraPoint();
  scene().Put(point, EXTRA, extra, EXTRA_POS);
  scene().Put(1, EXTRA, extra, EXTRA_SHOW);
  scene().Put(size, SCENE, SCENE_PTRKSIZ);
  scene().Accept("Point");
  // Most of the way out along an arm of the X, and just past its end.
  const Vector arm = (eye.worldFromEye.row[0] + eye.worldFromEye.row[1]) * size;
  const PickHit onArm = view->Pick(*view->ToWindow(point + arm * 0.9));
  EXPECT_EQ(onArm.kind, PickClass::Extra);
  EXPECT_EQ(onArm.item, extra);
  EXPECT_NE(view->Pick(*view->ToWindow(point + arm * 1.2)).kind, PickClass::Extra);
}

}  // namespace
