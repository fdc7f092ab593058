// Floating and full-screen camera views.

#include "cam_view_window_fixture.h"
#include "ui/camera/cam_gl_tip.h"
#include "ui/window/main_window.h"

namespace {

TEST_F(CamViewTest, EightFloatingViewsAtMostAndAClosedOnesInstanceIsUsedAgain) {
  const ScopedPref several(Pref::only1CamPer, 0);
  OpenShotInView(false);
  auto floating = [&] {
    std::vector<int> instances;
    for (CamView* view : FindCamViews(scene()))
      if (view->floating) instances.push_back(view->instance);
    std::ranges::sort(instances);
    return instances;
  };
  for (int i = 0; i < 9; ++i) OpenFloatingCamView(scene());
  drive::Settle();
  EXPECT_EQ(floating(), (std::vector<int>{4, 5, 6, 7, 8, 9, 10, 11}));
  for (CamView* view : FindCamViews(scene()))
    if (view->instance == 6) DestroyWindow(view->hwnd);
  EXPECT_EQ(floating().size(), 7u);
  OpenFloatingCamView(scene());
  EXPECT_EQ(floating(), (std::vector<int>{4, 5, 6, 7, 8, 9, 10, 11}));
  for (CamView* view : FindCamViews(scene()))
    if (view->floating) DestroyWindow(view->hwnd);
}

TEST_F(CamViewTest, OnlyOneFloatingViewTogglesOpenAndClosed) {
  const ScopedPref one(Pref::only1CamPer, 1);
  OpenShotInView(false);
  auto count = [&] { return std::ranges::count_if(FindCamViews(scene()), [](CamView* v) { return v->floating; }); };
  OpenFloatingCamView(scene());
  EXPECT_EQ(count(), 1);
  // An operation that must keep the window keeps it: the command closes the view as its close box does.
  UiState(scene()).closeGuard = 1;
  OpenFloatingCamView(scene());
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(UiState(scene()).closeGuard, 2);
  UiState(scene()).closeGuard = 0;
  OpenFloatingCamView(scene());
  EXPECT_EQ(count(), 0);
}

// The views the view commands reach are the view area's panes in their window order, then the floating views in the
// floating list's order; a camera window put anywhere else is not one of them.
TEST_F(CamViewTest, TheViewsListedAreTheViewAreasThenTheFloatingOnes) {
  const ScopedPref several(Pref::only1CamPer, 0);
  CamView& pane = OpenShotInView(false);
  ASSERT_EQ(GetParent(pane.hwnd), WindowState(scene()).contentWindow);
  CamViewCreateParams params{&scene(), 1};
  const HWND stray = CreateWindowEx(0, kCamViewClass, "Camera View", WS_CHILD | WS_VISIBLE, 0, 0, 160, 90, mainWindow(),
                                    nullptr, nullptr, &params);
  ASSERT_TRUE(CamView::Of(stray));
  OpenFloatingCamView(scene());
  OpenFloatingCamView(scene());
  drive::Settle();
  const std::vector<HWND>& floating = WindowState(scene()).floatingWindows;
  ASSERT_EQ(floating.size(), 2u);
  std::vector<HWND> listed;
  for (const CamView* view : FindCamViews(scene())) listed.push_back(view->hwnd);
  EXPECT_EQ(listed, (std::vector<HWND>{pane.hwnd, floating[0], floating[1]}));
  // "Fill 200%": one image pixel over two window pixels; the stray window keeps its zoom.
  const double strayZoom = CamView::Of(stray)->zoom, paneZoom = pane.zoom;
  ZoomPresetAllCamViews(scene(), 5);
  EXPECT_NE(pane.zoom, paneZoom);
  EXPECT_EQ(CamView::Of(stray)->zoom, strayZoom);
  for (const HWND window : std::vector<HWND>(floating)) DestroyWindow(window);
  DestroyWindow(stray);
}

// A floating view is listed with the floating windows while it is open, and opens again where it was closed.
TEST_F(CamViewTest, AFloatingViewIsListedAndReopensWhereItWas) {
  const ScopedPref several(Pref::only1CamPer, 0);
  OpenShotInView(false);
  const auto floatingView = [&]() -> CamView* {
    for (CamView* view : FindCamViews(scene()))
      if (view->floating) return view;
    return nullptr;
  };
  const auto listed = [&](HWND window) { return std::ranges::count(WindowState(scene()).floatingWindows, window); };
  OpenFloatingCamView(scene());
  drive::Settle();
  CamView* view = floatingView();
  ASSERT_TRUE(view);
  const HWND first = view->hwnd;
  EXPECT_EQ(listed(first), 1);
  SetWindowPos(first, nullptr, 130, 90, 520, 330, SWP_NOZORDER | SWP_NOACTIVATE);
  drive::Settle();
  DestroyWindow(first);
  drive::Settle();
  EXPECT_EQ(listed(first), 0);

  OpenFloatingCamView(scene());
  drive::Settle();
  view = floatingView();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->instance, 4);
  RECT at{};
  GetWindowRect(view->hwnd, &at);
  EXPECT_EQ(at.left, 130);
  EXPECT_EQ(at.top, 90);
  EXPECT_EQ(at.right - at.left, 520);
  EXPECT_EQ(at.bottom - at.top, 330);
  DestroyWindow(view->hwnd);
}

// A resize of a floating view keeps the image point at the window's centre there, and the view's tooltips learn the
// new size.
TEST_F(CamViewTest, AResizedFloatingViewKeepsItsCentreAndTellsItsTooltips) {
  const ScopedPref one(Pref::only1CamPer, 1);
  OpenShotInView(true);
  OpenFloatingCamView(scene());
  drive::Settle();
  CamView* view = nullptr;
  for (CamView* each : FindCamViews(scene()))
    if (each->floating) view = each;
  ASSERT_TRUE(view);

  for (const IPoint size : {IPoint{600, 500}, IPoint{900, 300}}) {
    SCOPED_TRACE(testing::Message() << size.x << "x" << size.y);
    const MvPoint before = view->FromWindow({view->clientWidth / 2.0, view->clientHeight / 2.0});
    SetWindowPos(view->hwnd, nullptr, 0, 0, size.x, size.y, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    drive::Settle();
    const MvPoint after = view->FromWindow({view->clientWidth / 2.0, view->clientHeight / 2.0});
    EXPECT_NEAR(after.x, before.x, 1e-9);
    EXPECT_NEAR(after.y, before.y, 1e-9);
    EXPECT_EQ(view->zoom, 1);
    ASSERT_TRUE(view->glTip);
    EXPECT_EQ(view->glTip->clientSize, (IPoint{view->clientWidth, view->clientHeight}));
  }
  DestroyWindow(view->hwnd);
}

TEST_F(CamViewTest, AFullScreenViewWithTrackersLooksRight) {
  CamView& view = OpenShotInView(true, 640, 360, 6);
  ShowWindow(mainWindow(), SW_MAXIMIZE);
  drive::Settle();
  scene().Begin();
  for (const MvPoint uv : {MvPoint{-0.6, -0.3}, {-0.2, 0.1}, {0.3, -0.5}, {0.5, 0.4}, {0.05, 0.6}})
    CreateTrackerAt(view, uv);
  scene().Accept("Create Tracker");
  scene().RedrawAll();
  drive::Settle();
  drive::Screenshot(mainWindow(), "camera_view_trackers_1920");
  // The last one made is selected and drawn in the selection colour.
  EXPECT_EQ(scene().SelectedTrackers().size(), 1u);
}

}  // namespace
