#include <gtest/gtest.h>

#include "cam_view_fixture.h"
#include "core/platform/ids/camera_command_ids.h"
#include "core/platform/messages.h"
#include "core/platform/window.h"
#include "core/prefs/prefs.h"
#include "engine/raster/map3d.h"
#include "scene/items/attributes/extra.h"
#include "scene/items/mrvi.h"
#include "scene/items/things/thing.h"

namespace {

class CamFollowTest : public CamViewFixture {
 protected:
  /// Paints the view, which is where it follows. A floating view's window reaches the display a while after it is
  /// made, and is painted only from then on.
  void Repaint(CamView& view) {
    EXPECT_TRUE(drive::WaitUntilExposed(view.hwnd));
    RedrawWindow(view.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    drive::Settle();
  }
  MvPoint Center(const CamView& view) const { return {double(view.clientWidth / 2), double(view.clientHeight / 2)}; }
};

// While the view pans to follow in 2-D, a drag that asks for it moves its point against the mouse; a fine drag that
// changes its keys half-way carries on from where the point is.
TEST_F(CamFollowTest, AFineDragTurnsRoundWhileTheViewFollowsIn2D) {
  CamView& view = OpenView();
  view.ZoomPreset(5);
  const MvPoint size = view.ImageSize();
  const double unit = 2 / (size.x * view.scaleX), unitY = 2 / (size.y * view.scaleY);  // normalized units a pixel
  for (const int follow : {0, 1, 2}) {
    scene().panToFollow = follow;
    BeginFineDrag(view, {100, 100});
    view.dragStartU = view.dragStartV = 0;
    const LPARAM at = PackWindowPoint({140, 100});
    const MvPoint moved = view.ScaledDragPoint(0, at, true);
    EXPECT_NEAR(moved.x, (follow == 1 ? -0.25 : 0.25) * 40 * unit, 1e-12) << follow;
    EXPECT_NEAR(view.ScaledDragPoint(MK_SHIFT, at, true).x, moved.x, 1e-12) << follow;
    EXPECT_NEAR(view.ScaledDragPoint(0, at, false).x, moved.x, 1e-12) << follow;
    // From there on the mouse's travel counts at the new gain.
    EXPECT_NEAR(view.ScaledDragPoint(MK_CONTROL, PackWindowPoint({140, 150}), false).y, 0.25 * 50 * unitY, 1e-12);
    EXPECT_NEAR(view.ScaledDragPoint(MK_CONTROL, PackWindowPoint({140, 200}), false).y,
                (0.25 + 0.019999999552965164) * 50 * unitY, 1e-12);
  }
  scene().panToFollow = 0;
}

TEST_F(CamFollowTest, PanToFollowKeepsTheSelectedTrackerAtTheCentrePlusThePannedOffset) {
  CamView& view = OpenView();
  view.ZoomPreset(5);
  scene().Begin();
  const int tracker = CreateTrackerAt(view, {0.4, 0.3});
  scene().Accept("Create Tracker");
  scene().panToFollow = 1;
  Repaint(view);
  const auto shown = [&] { return view.ToWindow(scene().GetTkUV(tracker, scene().CurrentFrame())); };
  EXPECT_NEAR(shown().x, Center(view).x, 1);
  EXPECT_NEAR(shown().y, Center(view).y, 1);
  const COLORREF warning = PrefColor(UiColor::ViewportLabelWarn);
  const POINT edge{view.clientWidth / 2, view.clientHeight - 2};
  EXPECT_NE(drive::PixelAt(view.hwnd, edge), warning);

  // A middle-button pan while following moves the tracker off the centre by the drag, and it stays there.
  drive::Drag(view.hwnd, {100, 100}, {130, 90}, drive::Button::Middle);
  Repaint(view);
  EXPECT_NEAR(shown().x, Center(view).x + 30, 1);
  EXPECT_NEAR(shown().y, Center(view).y - 10, 1);
  // Following off the centre, the view has a border in the warning colour.
  drive::Screenshot(view.hwnd, "camera_view_follow_offset");
  EXPECT_EQ(drive::PixelAt(view.hwnd, edge), warning);
  EXPECT_EQ(drive::PixelAt(view.hwnd, {1, view.clientHeight / 2}), warning);

  // A zoom preset ends following.
  view.OnCommand(IDM_CAM_FILL100, 0);
  EXPECT_EQ(scene().panToFollow, 0);
}

// The follow offset is the scene's: a pan in one view of the active object moves the selection off the centre in
// every view of it, and each of them shows the warning border.
TEST_F(CamFollowTest, APanWhileFollowingMovesEveryViewOfTheActiveObjectAndBordersEach) {
  CamView& pane = OpenView();
  pane.ZoomPreset(5);
  scene().Begin();
  const int tracker = CreateTrackerAt(pane, {0.4, 0.3});
  scene().Accept("Create Tracker");
  OpenFloatingCamView(scene());
  drive::Settle();
  CamView* floating = nullptr;
  for (CamView* view : FindCamViews(scene()))
    if (view->floating) floating = view;
  ASSERT_TRUE(floating);
  ASSERT_EQ(floating->objectIndex, pane.objectIndex);
  floating->ZoomPreset(5);
  scene().panToFollow = 1;
  const auto shown = [&](const CamView& view) {
    return view.ToWindow(scene().GetTkUV(tracker, scene().CurrentFrame()));
  };
  const COLORREF warning = PrefColor(UiColor::ViewportLabelWarn);
  const auto bordered = [&](const CamView& view) {
    return drive::PixelAt(view.hwnd, {view.clientWidth / 2, view.clientHeight - 2}) == warning &&
           drive::PixelAt(view.hwnd, {1, view.clientHeight / 2}) == warning;
  };
  for (CamView* view : {&pane, floating}) {
    Repaint(*view);
    EXPECT_NEAR(shown(*view).x, Center(*view).x, 1);
    EXPECT_FALSE(bordered(*view));
  }

  drive::Drag(pane.hwnd, {100, 100}, {125, 85}, drive::Button::Middle);
  EXPECT_EQ(UiState(scene()).followOffset, (MvPoint{25, -15}));
  for (CamView* view : {&pane, floating}) {
    Repaint(*view);
    EXPECT_NEAR(shown(*view).x, Center(*view).x + 25, 1);
    EXPECT_NEAR(shown(*view).y, Center(*view).y - 15, 1);
    EXPECT_TRUE(bordered(*view));
  }
  drive::Screenshot(pane.hwnd, "camera_view_follow_offset_panned");
  drive::Screenshot(floating->hwnd, "camera_view_follow_offset_other_view");

  // Panned back to the centre in the other view, neither has the border.
  drive::Drag(floating->hwnd, {100, 100}, {75, 115}, drive::Button::Middle);
  EXPECT_EQ(UiState(scene()).followOffset, MvPoint{});
  for (CamView* view : {&pane, floating}) {
    Repaint(*view);
    EXPECT_FALSE(bordered(*view));
  }
  scene().panToFollow = 0;
  DestroyWindow(floating->hwnd);
}

// With no tracker selected, following in 3-D keeps the selected extra point at the centre; plain following does not.
TEST_F(CamFollowTest, PanToFollow3DCentresTheSelectedExtraPointWhenNoTrackerIsSelected) {
  CamView& view = OpenView();
  view.ZoomPreset(5);
  scene().Begin();
  const int extra = scene().AddExtraPoint();
  scene().Put(Vector(0, 0, 0), EXTRA, extra, EXTRA_POS);
  SelectThing(scene(), MakeThing(scene(), THING_EXTRA, extra).get());
  scene().Accept("Point");
  ASSERT_TRUE(scene().SelectedTrackers().empty());
  const auto shown = [&] {
    Map3DCamView map(scene(), view.objectIndex, {view.panX, view.panY}, view.ImageSize(), {view.scaleX, view.scaleY});
    map.Setup();
    const Projected projected = map.Project(scene().Get<Vector>(EXTRA, extra, EXTRA_POS));
    EXPECT_TRUE(projected.inFront);
    return projected.position;
  };
  view.PanBy({40, 25});
  const MvPoint before = shown();
  scene().panToFollow = 1;
  Repaint(view);
  EXPECT_NEAR(shown().x, before.x, 1e-6);
  EXPECT_NEAR(shown().y, before.y, 1e-6);
  scene().panToFollow = 2;
  Repaint(view);
  EXPECT_NEAR(shown().x, Center(view).x, 1);
  EXPECT_NEAR(shown().y, Center(view).y, 1);
}

}  // namespace
