// The camera view's drawing: tracker marks, radars, rings, reference crosshairs, screens, blip filters and tiles,
// safe areas, toolbars and zoom.

#include "ui/camera/cam_view.h"
#include "cam_view_window_fixture.h"
#include "core/platform/ids/camera_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "engine/autotrack/blips/blips.h"
#include "engine/formats/movie_output.h"
#include "scene/items/attributes/light.h"
#include "scene/items/other_access.h"
#include "scene/items/shot_access.h"
#include "ui/camera/cam_gl_tip.h"
#include "ui/camera/cam_overlays.h"
#include "ui/camera/cam_toolbars.h"
#include "ui/gl/gl_palette.h"
#include "ui/gl/icon_sheet.h"
#include "ui/gl/light_drawing.h"
#include "ui/tracking/advanced_features.h"
#include "ui/window/action_ids.h"
#include "ui/window/scene_window.h"
#include "ui/window/window_hooks.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/push_button.h"

namespace {

/// A shown light, locked at (0, 5, -10), with a ray for each pair of source and target trackers. Inside a Begin.
int AddLightWithRays(MrvI& scene, const std::vector<std::pair<int, int>>& rays) {
  const int light = scene.NewLight();
  scene.Put(Vector{0, 5, -10}, LITE, light, LITE_POS);
  scene.Put(LITE_TIMODE_LOCK, LITE, light, LITE_TIMODE);
  scene.Put(1, LITE, light, LITE_SHOW);
  for (const auto& [source, target] : rays) {
    const int ray = scene.CountOrZero(LITE, light, LITE_RAYSRC);
    for (const int list : {LITE_RAYSRC, LITE_RAYDST}) scene.Insert(1, LITE, light, list, ray);
    scene.Put(source, LITE, light, LITE_RAYSRC, ray);
    scene.Put(target, LITE, light, LITE_RAYDST, ray);
  }
  return light;
}

class CamViewDrawingTest : public CamViewTest, public testing::WithParamInterface<bool> {};

TEST_P(CamViewDrawingTest, TrackerMarksLieWithinAPixelOfTheirPositionsAtAnyZoom) {
  const ScopedPref thin(Pref::thicker, 0);
  CamView& view = OpenShotInView(GetParam());
  ASSERT_EQ(view.DrawsWithOpenGL(), GetParam());
  scene().view_flags &= ~(VIEW_IMAGE | VIEW_TRAILS);
  const MvPoint uv{0.137, -0.211};
  const int tracker = AddTracker(view, uv);
  scene().Begin();
  scene().SetTkColor(tracker, kMarkColor);
  scene().ClearTkSelection();
  scene().Accept("Colour");
  const MvPoint pattern = scene().GetTkPatternSize(tracker, scene().CurrentFrame());
  const MarkSearch marks{view.hwnd};
  // Zooms, and where in the window the tracker is put, off the pixel grid.
  for (const auto& [zoom, place] : {std::pair{1.0, MvPoint{0, 0}},
                                    {2.7, MvPoint{171.3, 111.6}},
                                    {7.9, MvPoint{301.45, 150.2}},
                                    {0.43, MvPoint{137.6, 71.25}}}) {
    view.zoom = zoom;
    view.UpdateMapping();
    if (zoom != 1) {
      const MvPoint at = view.ToWindow(uv);
      view.panX += place.x - at.x;
      view.panY += place.y - at.y;
    }
    Repaint(view);
    SCOPED_TRACE(testing::Message() << "zoom " << zoom << (GetParam() ? " with OpenGL" : " without OpenGL"));
    const MvPoint center = view.ToWindow(uv);
    const MvPoint topLeft = view.ToWindow(uv - pattern), bottomRight = view.ToWindow(uv + pattern);
    // The centre dot covers the pixel that holds the position, or on a device context the nearest whole point.
    EXPECT_TRUE(marks.Found(MarkPixel(center, GetParam()))) << center.x << ", " << center.y;
    // Each edge of the pattern box, across its middle.
    const int middleRow = int(std::floor(center.y)), middleColumn = int(std::floor(center.x));
    for (const auto& [found, truth] : {std::pair{marks.ColumnNear(topLeft.x, middleRow), topLeft.x},
                                       {marks.ColumnNear(bottomRight.x, middleRow), bottomRight.x},
                                       {marks.RowNear(middleColumn, topLeft.y), topLeft.y},
                                       {marks.RowNear(middleColumn, bottomRight.y), bottomRight.y}}) {
      ASSERT_TRUE(found) << truth;
      EXPECT_LE(std::abs(*found + 0.5 - truth), 1.0) << *found << " for " << truth;
    }
  }
}

// Close up, each trail vertex gets a mark, the current frame's own too: with OpenGL a point five pixels across, ahead
// and behind alike; on a device context a square of the handle size.
TEST_P(CamViewDrawingTest, CloseUpTrailVerticesGetHandleSquares) {
  const ScopedPref size(Pref::handleSize, 3), length(Pref::trail, 3);
  CamView& view = OpenShotInView(GetParam());
  scene().view_flags = (scene().view_flags & ~VIEW_IMAGE) | VIEW_TRACKERS | VIEW_TRAILS;
  scene().SetFrame(5);
  const int frame = scene().CurrentFrame();
  const MvPoint uv{0, 0}, step{0.02, 0.01};
  const int tracker = AddTracker(view, uv);
  scene().Begin();
  for (int k : {-1, 1}) scene().SetTkPos(tracker, frame + k, TK_VALID | TK_ENABLED, uv + step * k);
  // Made on this frame, the tracker is enabled from it on; the frame before takes an enable of its own.
  scene().SetTkEnabled(tracker, frame - 1, true);
  scene().ClearTkSelection();
  scene().Accept("Path");
  view.zoom = 6;
  view.UpdateMapping();
  const MvPoint at = view.ToWindow(uv);
  view.panX += 160 - at.x;
  view.panY += 90 - at.y;
  Repaint(view);
  drive::Screenshot(view.hwnd, std::string("camera_view_trail_points_") + (GetParam() ? "gl" : "dc"));
  SCOPED_TRACE(GetParam() ? "with OpenGL" : "without OpenGL");
  const auto square = [&](int k) { return MarkPixel(view.ToWindow(uv + step * k), GetParam()); };
  const POINT ahead = square(1);
  // The squares' outermost columns, which the lines don't reach, on a row near the vertex (rounding may put it a row
  // or two off).
  const auto reaches = [&](POINT p, int dx, UiColor color) {
    for (int dy = -2; dy <= 2; ++dy)
      if (drive::PixelAt(view.hwnd, {p.x + dx, p.y + dy}) == PrefColor(color)) return true;
    return false;
  };
  const POINT behind = square(-1);
  if (GetParam()) {
    // Two pixels each side of the vertex, whatever the handle size.
    for (const int dx : {2, -2}) {
      EXPECT_TRUE(reaches(ahead, dx, UiColor::CamVuFutureBlipPath)) << dx;
      EXPECT_TRUE(reaches(behind, dx, UiColor::CamVuPriorBlipPath)) << dx;
    }
    for (const int dx : {3, -3}) {
      EXPECT_FALSE(reaches(ahead, dx, UiColor::CamVuFutureBlipPath)) << dx;
      EXPECT_FALSE(reaches(behind, dx, UiColor::CamVuPriorBlipPath)) << dx;
    }
    // The path behind starts again from the tracker, its point over the line ahead, where no line behind goes.
    EXPECT_TRUE(reaches(square(0), 2, UiColor::CamVuPriorBlipPath));
    return;
  }
  EXPECT_TRUE(reaches(ahead, 3, UiColor::CamVuFutureBlipPath));
  EXPECT_FALSE(reaches(ahead, 4, UiColor::CamVuFutureBlipPath));
  // The squares behind stand one pixel up and to the left.
  EXPECT_TRUE(reaches(behind, -4, UiColor::CamVuPriorBlipPath));
  EXPECT_FALSE(reaches(behind, -5, UiColor::CamVuPriorBlipPath));
  // A device context squares the current frame's vertex too, once for each direction.
  if (!GetParam()) {
    EXPECT_TRUE(reaches(square(0), 3, UiColor::CamVuFutureBlipPath));
    EXPECT_TRUE(reaches(square(0), -4, UiColor::CamVuPriorBlipPath));
  }
}

TEST_P(CamViewDrawingTest, ALockedTrackerShowsItsAxisMarkerAndALinkedOneALineToItsTarget) {
  CamView& view = OpenShotInView(GetParam());
  scene().view_flags = (scene().view_flags & ~(VIEW_IMAGE | VIEW_TRAILS)) | VIEW_TRACKERS | VIEW_SEEDS;
  const MvPoint lockedAt{-0.5, -0.4}, from{0.1, 0.3}, to{0.6, 0.3};
  const int locked = AddTracker(view, lockedAt), linked = AddTracker(view, from), target = AddTracker(view, to);
  scene().Begin();
  scene().Put(TKLOCK_XYZ, TRACKER, locked, TRACKER_AXLOCK);
  scene().Put(target, TRACKER, linked, TRACKER_LINK);
  scene().ClearTkSelection();
  scene().Accept("Lock and link");
  Repaint(view);
  SCOPED_TRACE(GetParam() ? "with OpenGL" : "without OpenGL");
  const auto near = [&](const MvPoint& at, UiColor color) {
    const COLORREF wanted = PrefColor(color);
    const POINT p = Floor(at);
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (drive::PixelAt(view.hwnd, {p.x + dx, p.y + dy}) == wanted) return true;
    return false;
  };
  // The marker's diagonal arm, past the pattern box's corner, and the middle of the link line.
  const MvPoint marker = view.ToWindow(lockedAt);
  EXPECT_TRUE(near(marker + MvPoint{5, -5}, UiColor::TrackerCoordinateAxis));
  EXPECT_TRUE(near((view.ToWindow(from) + view.ToWindow(to)) / 2, UiColor::TrackerLinkedTargetTracker));
  // Without "Show 3-D Seeds" the marker goes.
  scene().view_flags &= ~VIEW_SEEDS;
  Repaint(view);
  EXPECT_FALSE(near(marker + MvPoint{5, -5}, UiColor::TrackerCoordinateAxis));
}

TEST_P(CamViewDrawingTest, TheRadarOfASolvedTrackerGrowsWithItsErrorAgainstItsObjects) {
  CamView& view = OpenShotInView(GetParam());
  view.ZoomPreset(3);
  scene().view_flags = (scene().view_flags & ~(VIEW_IMAGE | VIEW_TRAILS)) | VIEW_TRACKERS;
  scene().taffy_flags |= TAFFY_RADAR;
  const int camera = view.objectIndex, frame = scene().CurrentFrame();
  scene().Begin();
  scene().SetObjTransform(camera, frame, {Transform()}, PATH_SOLVED);
  scene().Accept("Still camera");
  // Measured a twentieth of the image's half width off where its solved point appears.
  const int tracker = AddTracker(view, {0.05, 0});
  scene().Begin();
  scene().SetTkSolved(tracker, {0, 0, -10}, TKSOLVE_STATIC);
  scene().Put(1.0, OBJECT, camera, OBJ_SCNERR);
  scene().ClearTkSelection();
  scene().Accept("Solved");
  Repaint(view);
  SCOPED_TRACE(GetParam() ? "with OpenGL" : "without OpenGL");
  const MvPoint center = WindowPointOf(view, {0, 0, -10});
  const double radius = std::round(view.imageWidth * 4 * 0.05);
  const auto onRing = [&](double x) {
    for (int dx = -1; dx <= 1; ++dx)
      if (drive::PixelAt(view.hwnd, Floor({center.x + x + dx, center.y})) == PrefColor(UiColor::CamVuRadarOutline))
        return true;
    return false;
  };
  EXPECT_TRUE(onRing(-radius));
  EXPECT_FALSE(onRing(-radius / 2));
  // Twice the object's error halves the circle.
  scene().Begin();
  scene().Put(2.0, OBJECT, camera, OBJ_SCNERR);
  scene().Accept("Error");
  Repaint(view);
  EXPECT_TRUE(onRing(-radius / 2));
}

TEST_P(CamViewDrawingTest, AFlashingTrackerGetsARingInBothPhasesAndTheOthersNone) {
  CamView& view = OpenShotInView(GetParam());
  view.ZoomPreset(3);
  scene().view_flags = (scene().view_flags & ~(VIEW_IMAGE | VIEW_TRAILS)) | VIEW_TRACKERS;
  const MvPoint flashedAt{-0.4, 0}, plainAt{0.4, 0};
  const int flashed = AddTracker(view, flashedAt);
  AddTracker(view, plainAt);
  scene().Begin();
  scene().ClearTkSelection();
  scene().Accept("Deselect");
  MainWindowState& state = WindowState(scene());
  state.flashTrackers = {flashed};
  SCOPED_TRACE(GetParam() ? "with OpenGL" : "without OpenGL");
  const auto ringAround = [&](const MvPoint& uv) {
    const MvPoint center = view.ToWindow(uv);
    for (int dx = -2; dx <= 2; ++dx)
      if (drive::PixelAt(view.hwnd, Floor({center.x - 20 + dx, center.y})) == PrefColor(UiColor::FlashOutline))
        return true;
    return false;
  };
  for (const int phase : {1, 0}) {
    state.flashState = phase;
    Repaint(view);
    EXPECT_TRUE(ringAround(flashedAt)) << "phase " << phase;
    EXPECT_FALSE(ringAround(plainAt)) << "phase " << phase;
  }
  state.flashState = -1;
  Repaint(view);
  EXPECT_FALSE(ringAround(flashedAt));
  // The tracker's name, a dozen pixels below it, crosses the ring's sides: the ring lies over it there.
  scene().taffy_flags |= TAFFY_ALL_NAMES;
  const MvPoint center = view.ToWindow(flashedAt);
  const COLORREF background = drive::PixelAt(view.hwnd, {2, 2});
  const auto at = [&](int dx, int dy) { return drive::PixelAt(view.hwnd, Floor({center.x + dx, center.y + dy})); };
  Repaint(view);
  int lettered = 0;
  for (int dx = -20; dx <= 20; ++dx)
    for (int dy = 10; dy <= 14; ++dy) lettered += at(dx, dy) != background;
  EXPECT_GT(lettered, 20);
  state.flashState = 1;
  Repaint(view);
  for (const int side : {-1, 1})
    for (int dx = 15; dx <= 16; ++dx)
      for (int dy = 11; dy <= 12; ++dy)
        EXPECT_EQ(at(side * dx, dy), PrefColor(UiColor::FlashOutline)) << side * dx << ", " << dy;
  state.flashState = -1;
  state.flashTrackers.clear();
}

// Every active supervised tracker shows its dot at its tracked point, another object's too, without "With Central
// Dot".
TEST_P(CamViewDrawingTest, AnotherObjectsActiveTrackerShowsItsDot) {
  CamView& view = OpenShotInView(GetParam());
  view.ZoomPreset(3);
  scene().view_flags = (scene().view_flags & ~(VIEW_IMAGE | VIEW_TRAILS)) | VIEW_TRACKERS;
  scene().view_flags &= ~VIEW_ONLY_THIS_OBJECT;
  scene().taffy_flags &= ~(TAFFY_CENTRAL_DOT | TAFFY_ONLY_SELECTED);
  const COLORREF before = PrefColor(UiColor::CamVuOtherTrackers);
  SetViewColor(UiColor::CamVuOtherTrackers, kMarkColor);
  const MvPoint uv{0.137, -0.211};
  const int frame = scene().CurrentFrame();
  scene().Begin();
  const int other = scene().NewObject();
  const int tracker = scene().NewTracker(other);
  scene().Put(-1, TRACKER, tracker, TRACKER_BLIP);
  scene().SetTkPatternSizeKey(tracker, frame, {0.05, 0.05});
  scene().SetTkPos(tracker, frame, TK_TRACKED | TK_ENABLED | TK_VALID, uv, true);
  scene().SetTkEnabled(tracker, frame, true);
  scene().Accept("Tracker");
  ASSERT_EQ(scene().GetTkShot(tracker), view.shotIndex);
  Repaint(view);
  EXPECT_TRUE(MarkSearch{view.hwnd}.Found(Floor(view.ToWindow(uv))));
  SetViewColor(UiColor::CamVuOtherTrackers, before);
}

TEST_P(CamViewDrawingTest, ASelectedTrackerShowsItsReferenceCrosshairAndBarsWhereItsOffsetHasAKey) {
  CamView* view = &OpenShotInView(GetParam());
  view->ZoomPreset(3);
  scene().view_flags = (scene().view_flags & ~(VIEW_IMAGE | VIEW_TRAILS)) | VIEW_TRACKERS;
  const MvPoint uv{-0.2, 0.1}, reach{0.3, 0};
  const int tracker = AddTracker(*view, uv);
  ASSERT_TRUE(scene().IsTkSelected(tracker));
  const int frame = scene().CurrentFrame();
  scene().Begin();
  scene().SetTkCrosshairKey(0, tracker, frame, reach);
  scene().Accept("Crosshair");
  SCOPED_TRACE(GetParam() ? "with OpenGL" : "without OpenGL");
  const COLORREF selected = PrefColor(UiColor::CamVuSelectedTrackers);
  const auto marked = [&](const MvPoint& at) {
    const POINT p = Floor(at);
    for (int dy = -1; dy <= 1; ++dy)
      if (drive::PixelAt(view->hwnd, {p.x, p.y + dy}) == selected) return true;
    return false;
  };
  // The handles, and the crosshairs with them, show only while the tracker panel is open.
  scene().taffy_flags |= TAFFY_CROSSHAIRS;
  Repaint(*view);
  EXPECT_FALSE(marked(view->ToWindow(uv + reach * 0.5)));
  Action(scene(), IDC_TB_TRACKER);
  drive::Settle();
  ASSERT_TRUE(WindowState(scene()).panelWindows[PANEL_TRACKER]);
  view = FindCamViews(scene()).front();
  view->ZoomPreset(3);
  Repaint(*view);
  const MvPoint along = view->ToWindow(uv + reach * 0.5), mirrored = view->ToWindow(uv - reach);
  for (const bool shown : {false, true}) {
    scene().taffy_flags = shown ? scene().taffy_flags | TAFFY_CROSSHAIRS : scene().taffy_flags & ~TAFFY_CROSSHAIRS;
    Repaint(*view);
    EXPECT_EQ(marked(along), shown);
    EXPECT_EQ(marked(mirrored), shown);
  }
  // Only the edit mode for trackers offers the handles, and the crosshair with them.
  UiState(scene()).editMode = 0;
  Repaint(*view);
  EXPECT_FALSE(marked(along));
  UiState(scene()).editMode = 1;
  Repaint(*view);
  // The handles at the ends of a point keyed on this frame are larger each way than those of the other point, by two
  // pixels through OpenGL and by one through the device context: measured across each point's line, the first
  // horizontal, the second vertical.
  const auto run = [&](POINT at, int dx, int dy) {
    int length = 1;
    for (const int side : {1, -1})
      for (int k = 1; k < 20 && drive::PixelAt(view->hwnd, {at.x + side * k * dx, at.y + side * k * dy}) == selected;
           ++k)
        ++length;
    return length;
  };
  const MvPoint other = scene().GetTkCrosshair(1, tracker, frame);
  const int keyedSpan = run(Floor(mirrored), 0, 1), plainSpan = run(Floor(view->ToWindow(uv - other)), 1, 0);
  EXPECT_EQ(keyedSpan, plainSpan + (GetParam() ? 4 : 2)) << keyedSpan << " " << plainSpan;
  // With OpenGL a handle is a square from r pixels left and above its point to r right and below: 2r pixels across.
  if (GetParam()) {
    EXPECT_EQ(plainSpan, 2 * PrefInt(Pref::handleSize));
  }
  // An active offset with a key on this frame: bars at the ends of the offset crosshair's horizontal arms.
  const MvPoint offset{0, -0.4};
  scene().Begin();
  scene().SetTkOffsetActive(tracker, frame, true);
  scene().SetTkOffsetKey(tracker, frame, offset);
  scene().Accept("Offset");
  Repaint(*view);
  drive::Screenshot(view->hwnd, std::string("reference_crosshair_") + (GetParam() ? "gl" : "dc"));
  const MvPoint shownAt = CanvasPixel(view->ToWindow(uv + offset));
  const auto bar = [&] { return drive::PixelAt(view->hwnd, {int(shownAt.x) + 8, int(shownAt.y) + 3}) == selected; };
  EXPECT_TRUE(bar());
  scene().Begin();
  scene().DeleteTkOffsetKeys(tracker, frame, 0);
  scene().SetTkOffsetKey(tracker, frame + 1, offset);
  scene().Accept("Offset elsewhere");
  Repaint(*view);
  EXPECT_FALSE(bar());
}

TEST_P(CamViewDrawingTest, TheScreenCameraViewTypeCheckersTheKeyedScreenOverTheFrame) {
  CamView& view = OpenShotInView(GetParam(), 480, 270, 4);
  view.ZoomPreset(3);
  scene().view_flags = (scene().view_flags | VIEW_IMAGE) & ~VIEW_TRACKERS;
  SetUpGreenScreen(scene());
  SCOPED_TRACE(GetParam() ? "with OpenGL" : "without OpenGL");
  const auto sample = [&](int type) {
    scene().Begin();
    scene().Put(type, SCENE, SCENE_CAMVUTYPE);
    scene().Accept("Camera view type");
    Repaint(view);
    std::vector<COLORREF> pixels;
    for (int y = view.visTop + 3; y < view.visBottom - 3; y += 23)
      for (int x = view.visLeft + 3; x < view.visRight - 3; x += 29)
        pixels.push_back(drive::PixelAt(view.hwnd, {x, y}));
    return pixels;
  };
  const std::vector<COLORREF> plain = sample(0), screen = sample(4);
  drive::Screenshot(view.hwnd, std::string("camera_view_type_screen_") + (GetParam() ? "gl" : "dc"));
  ASSERT_EQ(plain.size(), screen.size());
  size_t changed = 0;
  for (size_t i = 0; i < plain.size(); ++i) changed += plain[i] != screen[i];
  // The key covers part of the frame, not all of it; the normal type brings the frame back.
  EXPECT_GT(changed, plain.size() / 10);
  EXPECT_LT(changed, plain.size() * 9 / 10);
  EXPECT_EQ(sample(0), plain);
}

// The display choices go matte, roto alpha, the frame's alpha, then the screen: with the "B/G Screen" type the alpha
// channel shows the frame's alpha (a frame without one as it is), and under the roto overlay the object's matte. Gamma
// and a single channel change only the plain picture, not the screen display.
TEST_P(CamViewDrawingTest, TheAlphaChannelComesBeforeTheScreenAndTheColourModesOnlyChangeThePlainPicture) {
  CamView& view = OpenShotInView(GetParam(), 480, 270, 4);
  view.ZoomPreset(3);
  scene().view_flags = (scene().view_flags | VIEW_IMAGE) & ~(VIEW_TRACKERS | VIEW_SPLINES);
  SetUpGreenScreen(scene());
  SCOPED_TRACE(GetParam() ? "with OpenGL" : "without OpenGL");
  const auto sample = [&](int type) {
    scene().Begin();
    scene().Put(type, SCENE, SCENE_CAMVUTYPE);
    scene().Accept("Camera view type");
    Repaint(view);
    std::vector<COLORREF> pixels;
    for (int y = view.visTop + 3; y < view.visBottom - 3; y += 23)
      for (int x = view.visLeft + 3; x < view.visRight - 3; x += 29)
        pixels.push_back(drive::PixelAt(view.hwnd, {x, y}));
    return pixels;
  };
  const std::vector<COLORREF> plain = sample(0), screen = sample(4);
  ASSERT_NE(plain, screen);
  // Gamma brightens the plain picture and leaves the screen display; so does a single channel.
  view.gamma = 2;
  EXPECT_NE(sample(0), plain);
  EXPECT_EQ(sample(4), screen);
  view.gamma = 1;
  view.channel = kChannelRed;
  EXPECT_EQ(sample(4), screen);
  // The test footage has no alpha plane: its alpha channel shows the frame as it is.
  view.channel = kChannelAlpha;
  EXPECT_EQ(sample(4), plain);
  // Under the roto overlay, the object's matte with the screen keyed out of it: grey, in place of the checkers.
  view.rotoOverlay = 1;
  const std::vector<COLORREF> matte = sample(4);
  drive::Screenshot(view.hwnd, std::string("camera_view_roto_alpha_over_screen_") + (GetParam() ? "gl" : "dc"));
  EXPECT_NE(matte, screen);
  for (const COLORREF pixel : matte)
    ASSERT_TRUE(GetRValue(pixel) == GetGValue(pixel) && GetGValue(pixel) == GetBValue(pixel)) << std::hex << pixel;
  view.rotoOverlay = 0;
  view.channel = kChannelAll;
}

// The blip-filter types show the frame as auto-tracking's small and big filters see it, pixel for pixel at 1:1. The
// filtered picture is made once for a frame: a repaint with nothing changed reuses it, however slow the machine.
TEST_P(CamViewDrawingTest, TheBlipFilterTypesShowTheFilteredFrameAndKeepItBetweenPaints) {
  CamView& view = OpenShotInView(GetParam(), 480, 270, 4);
  view.ZoomPreset(3);
  scene().view_flags = (scene().view_flags | VIEW_IMAGE) & ~VIEW_TRACKERS;
  SCOPED_TRACE(GetParam() ? "with OpenGL" : "without OpenGL");
  const auto setType = [&](int type) {
    scene().Begin();
    scene().Put(type, SCENE, SCENE_CAMVUTYPE);
    scene().Accept("Camera view type");
    Repaint(view);
  };
  scene().Begin();
  scene().Put(15, SHOT, 0, SHOT_BLIPAR, SHOT_BLIPAR_BIGSIZE);
  scene().Accept("Big blips");
  BWImage grey;
  GetShotCache(scene(), 0).GetBWImage(view.Frame(), grey);
  const auto samples = [&] {
    std::vector<std::pair<POINT, POINT>> points;  // window pixel, image pixel
    for (int y = view.visTop + 8; y < view.visBottom - 8; y += 19)
      for (int x = view.visLeft + 8; x < view.visRight - 8; x += 23)
        points.push_back({{x, y}, {view.visFirstX + (x - view.visLeft), view.visFirstY + (y - view.visTop)}});
    return points;
  };
  ASSERT_EQ(view.visRight - view.visLeft, view.visEndX - view.visFirstX) << "not shown at 1:1";
  std::vector<COLORREF> shown[3];
  for (const int type : {1, 2}) {
    setType(type);
    const int size = type == 1 ? scene().GetShotSmallBlipSize(0) : scene().GetShotBigBlipSize(0);
    BlurWorkspace workspace;
    const Image16& filtered = BlurImage16(grey, GetBlipFilterSize(scene(), 0, size), workspace);
    int off = 0;
    for (const auto& [window, pixel] : samples()) {
      const COLORREF color = drive::PixelAt(view.hwnd, window);
      shown[type].push_back(color);
      // Within the values of the pixel and its neighbours, since either painter may place the frame half a pixel off.
      int low = 255, high = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int value = filtered.Row(pixel.y + dy)[pixel.x + dx] >> 8;
          low = std::min(low, value);
          high = std::max(high, value);
        }
      const int red = GetRValue(color);
      off += red != GetGValue(color) || red != GetBValue(color) || red < low - 1 || red > high + 1;
    }
    EXPECT_EQ(off, 0) << "type " << type;
    const auto* made = view.internalPicture.get();
    Repaint(view);
    EXPECT_EQ(view.internalPicture.get(), made) << "filtered again for an unchanged frame";
  }
  drive::Screenshot(view.hwnd, std::string("camera_view_type_blips_") + (GetParam() ? "gl" : "dc"));
  EXPECT_NE(shown[1], shown[2]);
  setType(0);
  for (const auto& [window, pixel] : samples()) shown[0].push_back(drive::PixelAt(view.hwnd, window));
  EXPECT_NE(shown[0], shown[1]);
}

// The edge types, chosen with the wheel in the Advanced Feature Control dialog, show the edge detector's pictures of
// a white rectangle on black at 1:1. By hand: "Edges" colours each pixel by its gradient's direction at full
// brightness past the saturation (0.244 of full scale): rightward red, downward (0.75 of the first hue segment)
// (128, 221, 0), leftward (0, 180, 180), upward (128, 0, 221); flat pixels, the rectangle's inside too, are black.
// "Corners" draws the traced edges on black and the four corners in (240, 240, 240).
TEST_P(CamViewDrawingTest, TheEdgeTypesShowTheEdgeDetectorsPictures) {
  constexpr int kWidth = 320, kHeight = 180, kLeft = 100, kTop = 50, kRight = 220, kBottom = 130;
  const ImgPtr image = ImgBuffer::Create(kWidth, kHeight, kDepth8);
  std::vector<uint8_t> row(3 * kWidth);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x)
      std::fill_n(&row[3 * x], 3, uint8_t(x >= kLeft && x < kRight && y >= kTop && y < kBottom ? 255 : 0));
    image->PutRow8(0, y, kWidth, row.data());
  }
  ASSERT_TRUE(SaveImageFile(folder.Path() + "/box.png", *image));
  ASSERT_TRUE(OpenShot(scene(), 0, folder.Path() + "/box.png"));
  scene().openGLCameraView = GetParam();
  const HWND panel = OpenPanel(PANEL_FEATURES);
  ASSERT_TRUE(panel);
  drive::Settle();
  drive::Click(PushButton::Find(panel, IDC_FEAT_ADVANCED)->window);
  drive::Settle();
  const HWND advanced = AdvancedFeaturesDialog();
  ASSERT_TRUE(advanced);
  Boxer* types = Boxer::Find(advanced, IDC_FEAT_CVUTYP);
  ASSERT_TRUE(types);
  const std::vector<CamView*> views = FindCamViews(scene());
  ASSERT_FALSE(views.empty());
  CamView& view = *views.front();
  view.ZoomPreset(3);
  scene().view_flags = (scene().view_flags | VIEW_IMAGE) & ~VIEW_TRACKERS;
  SCOPED_TRACE(GetParam() ? "with OpenGL" : "without OpenGL");
  // A click opens the list, a click on a row chooses it.
  const auto choose = [&](int entry) {
    drive::Click(types->window);
    const HWND list = GetCapture();
    ASSERT_TRUE(list);
    const RECT rows = GetClientRect(list);
    const int rowHeight = (rows.bottom - rows.top) / types->Count();
    drive::Click(list, {(rows.right - rows.left) / 2, rows.top + entry * rowHeight + rowHeight / 2});
    drive::Settle();
    Repaint(view);
  };
  ASSERT_EQ(view.visRight - view.visLeft, view.visEndX - view.visFirstX) << "not shown at 1:1";
  const auto shown = [&](int x, int y) {
    return drive::PixelAt(view.hwnd, {view.visLeft + x - view.visFirstX, view.visTop + y - view.visFirstY});
  };
  // Whether a pixel within one of the image pixel shows the colour, since either painter may place it half off.
  const auto near = [&](int x, int y, COLORREF color, int reach = 1) {
    for (int dy = -reach; dy <= reach; ++dy)
      for (int dx = -reach; dx <= reach; ++dx)
        if (shown(x + dx, y + dy) == color) return true;
    return false;
  };
  const int middleX = (kLeft + kRight) / 2, middleY = (kTop + kBottom) / 2;

  choose(5);
  EXPECT_EQ(types->CurrentItemText(), "Edges");
  EXPECT_EQ(scene().Get<int>(SCENE, SCENE_CAMVUTYPE), 5);
  drive::Screenshot(view.hwnd, std::string("camera_view_type_edges_") + (GetParam() ? "gl" : "dc"));
  EXPECT_TRUE(near(kLeft, middleY, RGB(255, 0, 0)));
  EXPECT_TRUE(near(middleX, kTop, RGB(128, 221, 0)));
  EXPECT_TRUE(near(kRight, middleY, RGB(0, 180, 180)));
  EXPECT_TRUE(near(middleX, kBottom, RGB(128, 0, 221)));
  EXPECT_EQ(shown(middleX, middleY), RGB(0, 0, 0)) << "inside";
  EXPECT_EQ(shown(30, 20), RGB(0, 0, 0)) << "outside";

  choose(6);
  EXPECT_EQ(types->CurrentItemText(), "Corners");
  drive::Screenshot(view.hwnd, std::string("camera_view_type_corners_") + (GetParam() ? "gl" : "dc"));
  for (const auto& [x, y] : {std::pair{kLeft, kTop}, {kRight, kTop}, {kLeft, kBottom}, {kRight, kBottom}})
    EXPECT_TRUE(near(x, y, RGB(240, 240, 240), 3)) << x << " " << y;
  EXPECT_NE(shown(kLeft, middleY), RGB(0, 0, 0)) << "the left edge is traced";
  EXPECT_EQ(shown(middleX, middleY), RGB(0, 0, 0)) << "inside";

  choose(0);
  EXPECT_EQ(types->CurrentItemText(), "Normal");
  EXPECT_EQ(shown(middleX, middleY), RGB(255, 255, 255)) << "the frame again";
}

// While a background job writes the scene the view draws nothing of the scene: the OpenGL view only its cleared
// background, the view without OpenGL the background kept for a disabled image display.
TEST_P(CamViewDrawingTest, ASuspendedViewShowsOnlyItsBackground) {
  CamView& view = OpenShotInView(GetParam());
  SetViewColor(UiColor::CamVuCameraViewBackground, 0x102030);
  SetViewColor(UiColor::CamVuBkdWImageDisabled, 0x204060);
  scene().view_flags |= VIEW_IMAGE;
  const POINT middle{view.clientWidth / 2, view.clientHeight / 2};
  Repaint(view);
  EXPECT_NE(drive::PixelAt(view.hwnd, middle), 0x204060u);
  state().sceneBusy = true;
  Repaint(view);
  const COLORREF suspended = drive::PixelAt(view.hwnd, middle), corner = drive::PixelAt(view.hwnd, {2, 2});
  state().sceneBusy = false;
  const COLORREF expected = view.DrawsWithOpenGL() ? 0x102030u : 0x204060u;
  EXPECT_EQ(suspended, expected);
  EXPECT_EQ(corner, expected);
}

// On a skipped frame the OpenGL painter shows the blips' squares of the nearest usable frame, here the next with none
// before; the painter without OpenGL keeps those of the current frame, which has none.
TEST_P(CamViewDrawingTest, ASkippedFrameShowsItsNeighboursBlipsWithOpenGLOnly) {
  CamView& view = OpenShotInView(GetParam());
  const ScopedPref size(Pref::handleSize, 3), trails(Pref::showbliptrails, 0);
  SetViewColor(UiColor::CamVuPositiveBlip, 0xFF00FF);
  scene().view_flags &= ~(VIEW_IMAGE | VIEW_TRACKERS);
  scene().primaryPanel = PANEL_FEATURES;
  const int frame = scene().CurrentFrame();
  Blip blip;
  blip.u = 0.3f, blip.v = -0.3f, blip.type = kBlipBright, blip.trk = -1, blip.previous = -1, blip.following = -1;
  scene().Begin();
  PutFrameBlips(scene(), 0, frame + 1, std::span(&blip, 1));
  scene().Put(char(1), SHOT, 0, SHOT_SKIPFRAME, frame);
  scene().Accept("Blips");
  Repaint(view);
  const MvPoint p = CanvasPixel(view.ToWindow({0.3, -0.3}));
  EXPECT_EQ(drive::PixelAt(view.hwnd, {int(p.x), int(p.y)}) == 0xFF00FF, view.DrawsWithOpenGL());
}

// With the image hidden, both painters show the camera view's background; the colour for images disabled is not it.
TEST_P(CamViewDrawingTest, AHiddenImageLeavesTheViewsBackground) {
  CamView& view = OpenShotInView(GetParam());
  SetViewColor(UiColor::CamVuCameraViewBackground, 0x204060);
  SetViewColor(UiColor::CamVuBkdWImageDisabled, 0x604020);
  scene().view_flags &= ~(VIEW_IMAGE | VIEW_TRAILS | VIEW_TRACKERS);
  Repaint(view);
  const COLORREF shown = drive::PixelAt(view.hwnd, {view.clientWidth - 3, view.clientHeight / 2});
  scene().view_flags |= VIEW_IMAGE | VIEW_TRACKERS;
  EXPECT_EQ(shown, 0x204060u);
}

// "Anti-alias camera view" draws the smoothed overlays, such as a light's ring, with "Anti-aliased line width".
TEST_P(CamViewDrawingTest, TheAntiAliasPreferencesWidenTheLightsRing) {
  CamView& view = OpenShotInView(GetParam());
  view.ZoomPreset(3);
  scene().view_flags &= ~(VIEW_IMAGE | VIEW_TRAILS | VIEW_TRACKERS);
  SetViewColor(UiColor::CamVuRay, 0xFF00FF);
  SetViewColor(UiColor::CamVuSelectedRay, 0xFF00FF);
  scene().Begin();
  scene().SetObjTransform(view.objectIndex, scene().CurrentFrame(), {Transform()}, PATH_SOLVED);
  const int light = scene().NewLight();
  scene().Put(Vector{0, 0, -10}, LITE, light, LITE_POS);
  scene().Put(LITE_TIMODE_LOCK, LITE, light, LITE_TIMODE);
  scene().Put(1, LITE, light, LITE_SHOW);
  scene().Accept("Light");
  const MvPoint centre = WindowPointOf(view, {0, 0, -10});
  // Just outside a one-pixel ring of radius 8.
  const POINT beside = Floor({centre.x + 10, centre.y});
  {
    const ScopedPref smooth(Pref::aacamvu, 1), wide(Pref::aalinewidth, 6.0);
    Repaint(view);
    drive::Screenshot(view.hwnd, GetParam() ? "light_ring_gl" : "light_ring_gdi");
    EXPECT_EQ(drive::PixelAt(view.hwnd, Floor({centre.x + 8, centre.y})), 0xFF00FFu);
    EXPECT_NE(drive::PixelAt(view.hwnd, beside), PrefColor(UiColor::CamVuCameraViewBackground));
  }
  const ScopedPref sharp(Pref::aacamvu, 0), wide(Pref::aalinewidth, 6.0);
  Repaint(view);
  EXPECT_EQ(drive::PixelAt(view.hwnd, beside), drive::PixelAt(view.hwnd, Floor({centre.x + 20, centre.y})));
}

// The painter without OpenGL draws the blips' trails with plain one-pixel pens, however wide "Anti-aliased line
// width" makes the smoothed overlays: a level trail fills its own row with its pen's colour and leaves the rows beside
// it.
TEST_F(CamViewTest, WithoutOpenGLTheBlipTrailsAreOnePixelAndPlain) {
  CamView& view = OpenShotInView(false);
  view.ZoomPreset(3);
  const ScopedPref smooth(Pref::aacamvu, 1), wide(Pref::aalinewidth, 6.0), trails(Pref::showbliptrails, 1);
  const ScopedPref length(Pref::trail, 10), enforce(Pref::enforceBlipTrail, 0), size(Pref::handleSize, 2);
  SetViewColor(UiColor::CamVuFutureBlipPath, 0xFF00FF);
  SetViewColor(UiColor::CamVuPriorBlipPath, 0xFF00FF);
  scene().view_flags &= ~(VIEW_IMAGE | VIEW_TRAILS | VIEW_TRACKERS);
  scene().primaryPanel = PANEL_FEATURES;
  const int frame = scene().CurrentFrame();
  const MvPoint from = CanvasPixel(view.ToWindow({-0.4, 0.2}));
  // The next frame's blip on the same row of pixels, a little to the right.
  const MvPoint toWindow = view.ToWindow({0.4, 0.2});
  scene().Begin();
  for (const int f : {frame, frame + 1}) {
    Blip blip;
    blip.u = f == frame ? -0.4f : 0.4f, blip.v = 0.2f, blip.type = kBlipBright, blip.trk = -1;
    blip.previous = f == frame ? -1 : 0, blip.following = f == frame ? 0 : -1;
    PutFrameBlips(scene(), 0, f, std::span(&blip, 1));
  }
  scene().Accept("Blips");
  ASSERT_NEAR(CanvasPixel(toWindow).y, from.y, 0.01);
  Repaint(view);
  const int x = int(std::floor((from.x + CanvasPixel(toWindow).x) / 2)), y = int(std::floor(from.y));
  EXPECT_EQ(drive::PixelAt(view.hwnd, {x, y}), 0xFF00FFu);
  const COLORREF background = PrefColor(UiColor::CamVuCameraViewBackground);
  for (const int off : {-2, -1, 1, 2}) EXPECT_EQ(drive::PixelAt(view.hwnd, {x, y + off}), background) << off;
}

// The motion-estimate diagnostic draws, while its switch is on, where the object's estimate moves the image centre.
TEST_P(CamViewDrawingTest, TheMotionEstimateShowsOnlyWhileItsSwitchIsOn) {
  CamView& view = OpenShotInView(GetParam());
  view.ZoomPreset(3);
  scene().view_flags &= ~(VIEW_IMAGE | VIEW_TRAILS | VIEW_TRACKERS);
  SetViewColor(UiColor::MotionEstimate, 0x00FF80);
  CoarseCoef estimate;
  estimate.kind = CoarseCoef::kTranslation;
  estimate.a[0] = 0.5;
  scene().Begin();
  scene().Put(estimate, OBJECT, view.objectIndex, OBJ_MOTEST, scene().CurrentFrame());
  scene().Accept("Estimate");
  const MvPoint along = CanvasPixel(view.ToWindow({0.25, 0}));
  MotionEstimateShown() = true;
  Repaint(view);
  const COLORREF shown = drive::PixelAt(view.hwnd, Floor(along));
  MotionEstimateShown() = false;
  Repaint(view);
  EXPECT_EQ(shown, 0x00FF80u);
  EXPECT_NE(drive::PixelAt(view.hwnd, Floor(along)), 0x00FF80u);
}

/// Shows the motion estimate's cells in 0x00FF80 and the average velocity in 0xFF00FF, on nothing else.
void ShowOnlyTheAreaMap(CamView& view) {
  view.ZoomPreset(3);
  view.scene.view_flags &= ~(VIEW_IMAGE | VIEW_TRAILS | VIEW_TRACKERS | VIEW_POINTS | VIEW_SEEDS);
  SetViewColor(UiColor::MotionEstimate, 0x00FF80);
  SetViewColor(UiColor::ButtonCheckedMiddle, 0xFF00FF);
}

/// One cell at (0.2, 0.3) that moves up by 0.6.
ArealMap OneCellMap(int frame) {
  ArealMap areal;
  areal.frame = frame;
  areal.rows = areal.columns = 1;
  areal.originU = 0.2f;
  areal.originV = 0.3f;
  areal.cells[0] = {0, -0.6f};
  return areal;
}

// Each cell of the area map is a line along its motion: OpenGL ends it in an arrow mark and draws the average velocity
// over the cells, the window painter ends it in a tick across it and draws the velocity under them.
TEST_P(CamViewDrawingTest, TheAreaMapsCellsEndInTheirMarks) {
  const bool openGL = GetParam();
  CamView& view = OpenShotInView(openGL);
  ShowOnlyTheAreaMap(view);
  const int frame = scene().CurrentFrame();
  // One cell crosses the average velocity, which runs right from the centre.
  const ArealMap areal = OneCellMap(frame);
  scene().Begin();
  scene().Put(areal, SHOT, view.shotIndex, SHOT_AREALMAP, frame);
  scene().Put(areal, SHOT, view.shotIndex, SHOT_CROSSMAP, frame);
  scene().Put(MvPoint{0.4, 0}, SHOT, view.shotIndex, SHOT_AVGVEL, frame);
  scene().Accept("Area map");
  const POINT end = Floor(CanvasPixel(view.ToWindow({0.2, -0.3})));
  const POINT crossing = Floor(CanvasPixel(view.ToWindow({0.2, 0}))),
              along = Floor(CanvasPixel(view.ToWindow({0.1, 0})));
  MotionEstimateShown() = true;
  Repaint(view);
  const auto at = [&](POINT p, int dx, int dy) { return drive::PixelAt(view.hwnd, {p.x + dx, p.y + dy}); };
  const COLORREF arrowBase = at(end, -2, 3), tickLeft = at(end, -2, 0), tickRight = at(end, 2, 0);
  const COLORREF farLeft = at(end, -3, 0), farRight = at(end, 3, 0), over = at(crossing, 0, 0);
  const COLORREF aboveVelocity = at(along, 0, -1), belowVelocity = at(along, 0, 1);
  drive::Screenshot(view.hwnd, openGL ? "area_map_gl" : "area_map_gdi");
  MotionEstimateShown() = false;
  Repaint(view);
  EXPECT_EQ(at(along, 0, 0), PrefColor(UiColor::CamVuCameraViewBackground));
  if (openGL) {
    EXPECT_EQ(arrowBase, 0x00FF80u);
    EXPECT_NE(farLeft, 0x00FF80u) << "no tick";
    EXPECT_NE(farRight, 0x00FF80u) << "no tick";
    EXPECT_EQ(over, 0xFF00FFu) << "the velocity is drawn last";
    EXPECT_NE(aboveVelocity, 0xFF00FFu) << "a plain line";
    EXPECT_NE(belowVelocity, 0xFF00FFu) << "a plain line";
  } else {
    EXPECT_NE(arrowBase, 0x00FF80u);
    EXPECT_EQ(tickLeft, 0x00FF80u);
    EXPECT_EQ(tickRight, 0x00FF80u);
    EXPECT_EQ(over, 0x00FF80u) << "the cells are drawn over the velocity";
    EXPECT_TRUE(aboveVelocity == 0xFF00FFu || belowVelocity == 0xFF00FFu) << "two pixels wide";
  }
}

// Through OpenGL the left shot of a stereo pair shows its own area map, not the map across to the right shot, and the
// average velocity shows with no valid map at all.
TEST_F(CamViewTest, OpenGLShowsTheLeftEyesAreaMapAndTheVelocityWithoutOne) {
  CamView& view = OpenShotInView(true);
  ShowOnlyTheAreaMap(view);
  const int frame = scene().CurrentFrame();
  const ArealMap areal = OneCellMap(frame);
  scene().Begin();
  const int right = scene().NewCamera();
  scene().Put(STEREO_LEFT, SHOT, view.shotIndex, SHOT_STEREO);
  scene().Put(STEREO_RIGHT, SHOT, scene().GetObjShot(right), SHOT_STEREO);
  scene().Put(areal, SHOT, view.shotIndex, SHOT_AREALMAP, frame);
  scene().Put(MvPoint{0.4, 0}, SHOT, view.shotIndex, SHOT_AVGVEL, frame);
  scene().Accept("Stereo area map");
  ASSERT_EQ(Shots(scene()).GetStereoLeft(view.shotIndex), view.shotIndex);
  const POINT end = Floor(CanvasPixel(view.ToWindow({0.2, -0.3})));
  const POINT along = Floor(CanvasPixel(view.ToWindow({0.1, 0})));
  MotionEstimateShown() = true;
  Repaint(view);
  const COLORREF arrowBase = drive::PixelAt(view.hwnd, {end.x - 2, end.y + 3});
  const COLORREF velocity = drive::PixelAt(view.hwnd, along);
  scene().Begin();
  scene().Put(ArealMap(), SHOT, view.shotIndex, SHOT_AREALMAP, frame);
  scene().Accept("No area map");
  Repaint(view);
  const COLORREF velocityAlone = drive::PixelAt(view.hwnd, along);
  const COLORREF noCell = drive::PixelAt(view.hwnd, {end.x - 2, end.y + 3});
  MotionEstimateShown() = false;
  EXPECT_EQ(arrowBase, 0x00FF80u) << "the left shot's own map";
  EXPECT_EQ(velocity, 0xFF00FFu);
  EXPECT_EQ(velocityAlone, 0xFF00FFu) << "the velocity needs no map";
  EXPECT_NE(noCell, 0x00FF80u);
}

// A ray goes between the solved points of its trackers wherever they project, behind the camera too; a ray with an
// unsolved end is not drawn. Its head is placed in whole pixels as the shaft's 30/70 point and a 7-pixel side.
TEST_F(CamViewTest, ALightsRaysNeedSolvedEndsButNotVisibleOnes) {
  CamView& view = OpenShotInView(false);
  view.ZoomPreset(3);
  const int frame = scene().CurrentFrame();
  const int from = AddTracker(view, {-0.2, 0}), to = AddTracker(view, {0.2, 0}), unsolved = AddTracker(view, {0, 0.2});
  scene().Begin();
  scene().SetObjTransform(view.objectIndex, frame, {Transform()}, PATH_SOLVED);
  scene().SetTkSolved(from, {-1, 0, -10}, TKSOLVE_STATIC);
  scene().SetTkSolved(to, {1, 1, -10}, TKSOLVE_STATIC);
  const int light = AddLightWithRays(scene(), {{from, to}, {from, unsolved}});
  scene().Accept("Light with rays");
  Map3DCamView map(scene(), view.objectIndex, {view.panX, view.panY}, view.ImageSize(), {view.scaleX, view.scaleY});
  map.Setup();
  const IPoint a = map.Project({-1, 0, -10}).Pixel(), b = map.Project({1, 1, -10}).Pixel();
  const IPoint d{b.x - a.x, b.y - a.y};
  const IPoint start{a.x - int(std::lround(0.2 * d.x)), a.y - int(std::lround(0.2 * d.y))};
  const IPoint tip{int(std::lround(0.3 * start.x)) + int(std::lround(0.7 * b.x)),
                   int(std::lround(0.3 * start.y)) + int(std::lround(0.7 * b.y))};
  const double c = 7 / std::hypot(double(d.x), double(d.y));
  const int i = int(std::lround(c * d.y)), j = int(std::lround(c * d.x));
  EXPECT_EQ(HitTestLight(scene(), {tip.x - (j + i), tip.y + (j - i)}, light, frame, map), 0);
  EXPECT_EQ(HitTestLight(scene(), {tip.x - (j - i), tip.y - (j + i)}, light, frame, map), 0);
  EXPECT_EQ(HitTestLight(scene(), start, light, frame, map), 0);
  // The unsolved tracker's ray would run from the same source straight down.
  const IPoint below{a.x + 1, a.y + 30};
  EXPECT_EQ(HitTestLight(scene(), below, light, frame, map), std::nullopt);

  // The target moves behind the camera: the ray still runs through its source.
  scene().Begin();
  scene().SetTkSolved(to, {1, 1, 10}, TKSOLVE_STATIC);
  scene().Accept("Behind");
  EXPECT_FALSE(map.Project({1, 1, 10}).visible);
  EXPECT_EQ(HitTestLight(scene(), a, light, frame, map), 0);
}

// A light selected as a whole shows every ray in the selected colour through OpenGL, and only its circle so through a
// device context; a selected ray is the only one so drawn.
TEST_P(CamViewDrawingTest, ALightSelectedWholeHighlightsAllItsRays) {
  CamView& view = OpenShotInView(GetParam());
  view.ZoomPreset(3);
  scene().view_flags &= ~(VIEW_IMAGE | VIEW_TRAILS | VIEW_TRACKERS | VIEW_POINTS | VIEW_SEEDS);
  SetViewColor(UiColor::CamVuRay, 0x00FF00);
  SetViewColor(UiColor::CamVuSelectedRay, 0xFF00FF);
  const int frame = scene().CurrentFrame();
  const int a = AddTracker(view, {-0.5, -0.3}), b = AddTracker(view, {0.5, -0.3});
  const int c = AddTracker(view, {-0.5, 0.3}), d = AddTracker(view, {0.5, 0.3});
  scene().Begin();
  scene().SetObjTransform(view.objectIndex, frame, {Transform()}, PATH_SOLVED);
  // Two level rays, one above the other.
  for (const auto& [tracker, at] :
       {std::pair{a, Vector{-3, 1, -10}}, {b, Vector{3, 1, -10}}, {c, Vector{-3, -1, -10}}, {d, Vector{3, -1, -10}}})
    scene().SetTkSolved(tracker, at, TKSOLVE_STATIC);
  const int light = AddLightWithRays(scene(), {{a, b}, {c, d}});
  scene().Accept("Light with rays");
  SCOPED_TRACE(GetParam() ? "with OpenGL" : "without OpenGL");
  // A quarter of the way along each ray, clear of its head; the row nearest the shaft, give or take one.
  const auto colourOf = [&](const Vector& from, const Vector& to) {
    const MvPoint p = (WindowPointOf(view, from) * 3 + WindowPointOf(view, to)) / 4;
    for (int dy = -1; dy <= 1; ++dy)
      if (const COLORREF colour = drive::PixelAt(view.hwnd, Floor({p.x, p.y + dy}));
          colour == 0x00FF00u || colour == 0xFF00FFu)
        return colour;
    return COLORREF(0);
  };
  const auto select = [&](int part) {
    scene().Begin();
    scene().SelectSingleItem(THING_LIGHT, PackThingIndex(light, part));
    scene().Accept("Select");
    Repaint(view);
    return std::pair{colourOf({-3, 1, -10}, {3, 1, -10}), colourOf({-3, -1, -10}, {3, -1, -10})};
  };
  const COLORREF whole = view.DrawsWithOpenGL() ? 0xFF00FF : 0x00FF00;
  EXPECT_EQ(select(-1), std::pair(whole, whole));
  EXPECT_EQ(select(1), std::pair(COLORREF(0x00FF00), COLORREF(0xFF00FF)));
}

// The OpenGL camera view holds an icon sheet: its strip of 18 icons, 21 x 32 points, which are 42 x 64 pixels of the
// sheet's main picture (756 x 64 cut into 42 x 64); with large icons twice that each way.
TEST_F(CamViewTest, TheOpenGLViewHoldsItsIconSheet) {
  CamView& view = OpenShotInView(true);
  ASSERT_TRUE(view.DrawsWithOpenGL());
  ASSERT_TRUE(view.glIcons);
  EXPECT_EQ(view.glIcons->Count(), 18);
  EXPECT_EQ(view.glIcons->IconSize(), (MvPoint{21, 32}));
  EXPECT_EQ(view.glIcons->HotSpot(), (MvPoint{11, 16}));  // 10.5 away from zero
  const std::unique_ptr<GLIconSheet> large = MakeCamIconSheet(1);
  ASSERT_TRUE(large);
  EXPECT_EQ(large->IconSize(), (MvPoint{42, 64}));
}

// A picture of half the image's size, such as a detector's, is mapped for its own size: its whole pixels in the window
// and the window rectangle they cover, worked by hand for a 640 x 360 window at zoom 2, four window pixels a picture
// pixel.
TEST_F(CamViewTest, APictureOfAnotherSizeIsMappedForItsOwnPixels) {
  CamView& view = OpenShotInView(true);
  view.clientWidth = 640, view.clientHeight = 360;
  view.aspect = 16.0 / 9, view.zoom = 2, view.panX = -101, view.panY = -51;
  const MvPoint scale = view.ScaleFor(320, 180);
  EXPECT_NEAR(scale.x, 4, 1e-9);
  EXPECT_NEAR(scale.y, 4, 1e-9);
  const CamView::PictureRange part = view.VisiblePart(320, 180);
  // Columns from ceil(101 / 4) to floor(741 / 4), rows from ceil(51 / 4) to floor(411 / 4).
  EXPECT_EQ(part.source, (MvRect{26, 13, 185, 102}));
  EXPECT_EQ(part.target, (MvRect{3, 1, 639, 357}));
}

// With OpenGL, "Anti-alias camera view" draws a tracker's trail smoothed at its line width; without it the trail is one
// pixel.
TEST_F(CamViewTest, ATrailIsDrawnAtTheAntiAliasingWidth) {
  CamView& view = OpenShotInView(true);
  view.ZoomPreset(3);
  scene().view_flags = (scene().view_flags | VIEW_TRAILS) & ~(VIEW_IMAGE | VIEW_TRACKERS | VIEW_SEEDS | VIEW_POINTS);
  SetViewColor(UiColor::CamVuFutureBlipPath, 0x00FF00);
  const int frame = scene().CurrentFrame();
  ASSERT_GE(Shots(scene()).GetShotEnd(view.shotIndex), frame + 2);
  const int tracker = AddTracker(view, {-0.4, 0.2});
  scene().Begin();
  for (int k = 0; k <= 2; ++k)
    scene().SetTkPos(tracker, frame + k, TK_TRACKED | TK_ENABLED | TK_VALID, {-0.4 + 0.4 * k, 0.2}, true);
  scene().Accept("Trail");
  const MvPoint along = CanvasPixel(view.ToWindow({-0.2, 0.2}));
  const POINT beside = Floor({along.x, along.y + 2});
  {
    const ScopedPref smooth(Pref::aacamvu, 1), wide(Pref::aalinewidth, 6.0);
    Repaint(view);
    EXPECT_NE(drive::PixelAt(view.hwnd, beside), PrefColor(UiColor::CamVuCameraViewBackground));
  }
  const ScopedPref sharp(Pref::aacamvu, 0), wide(Pref::aalinewidth, 6.0);
  Repaint(view);
  EXPECT_EQ(drive::PixelAt(view.hwnd, Floor(along)), 0x00FF00u);
  EXPECT_EQ(drive::PixelAt(view.hwnd, beside), PrefColor(UiColor::CamVuCameraViewBackground));
}

// Each tracker's trail goes right under that tracker, so the trail of a tracker drawn later crosses the box of one
// drawn before it.
TEST_F(CamViewTest, ALaterTrackersTrailCrossesAnEarlierTrackersBox) {
  CamView& view = OpenShotInView(false);
  view.ZoomPreset(3);
  scene().view_flags = (scene().view_flags | VIEW_TRAILS | VIEW_TRACKERS) & ~(VIEW_IMAGE | VIEW_SEEDS | VIEW_POINTS);
  SetViewColor(UiColor::CamVuFutureBlipPath, 0x00FF00);
  const int frame = scene().CurrentFrame();
  ASSERT_GE(Shots(scene()).GetShotEnd(view.shotIndex), frame + 2);
  const int boxed = AddTracker(view, {0, 0.2}), crossing = AddTracker(view, {-0.4, 0.2});
  scene().Begin();
  Trackers(scene()).ClearTkSelection();
  for (int k = 0; k <= 2; ++k)
    scene().SetTkPos(crossing, frame + k, TK_TRACKED | TK_ENABLED | TK_VALID, {-0.4 + 0.4 * k, 0.2}, true);
  scene().Accept("Trail");
  const MvPoint half = Trackers(scene()).GetTkPatternSize(boxed, frame);
  const POINT edge = Floor(CanvasPixel(view.ToWindow({-half.x, 0.2})));
  const POINT side = Floor(CanvasPixel(view.ToWindow({-half.x, 0.2 + half.y / 2})));
  Repaint(view);
  ASSERT_NE(drive::PixelAt(view.hwnd, side), PrefColor(UiColor::CamVuCameraViewBackground)) << "the box's edge";
  EXPECT_EQ(drive::PixelAt(view.hwnd, edge), 0x00FF00u);
}

// The dot at a tracker's position is a tick down to the pixel below; with thick lines it starts a pixel above.
TEST_F(CamViewTest, AnOwnTrackersDotIsBigOnlyWithThickLines) {
  CamView& view = OpenShotInView(false);
  view.ZoomPreset(3);
  scene().view_flags = (scene().view_flags | VIEW_TRACKERS) & ~(VIEW_IMAGE | VIEW_TRAILS | VIEW_SEEDS | VIEW_POINTS);
  const int tracker = AddTracker(view, {0, 0});
  scene().Begin();
  Trackers(scene()).SetTkPatternSizeKey(tracker, scene().CurrentFrame(), {0.3, 0.3});
  scene().Accept("Size");
  const POINT center = MarkPixel(view.ToWindow({0, 0}), false);
  for (const int thick : {2, 0}) {
    const ScopedPref width(Pref::thicker, thick);
    Repaint(view);
    const COLORREF background = drive::PixelAt(view.hwnd, {2, 2});
    const COLORREF dot = drive::PixelAt(view.hwnd, center);
    ASSERT_NE(dot, background) << thick;
    EXPECT_EQ(drive::PixelAt(view.hwnd, {center.x, center.y + 1}), dot) << thick;
    EXPECT_EQ(drive::PixelAt(view.hwnd, {center.x, center.y - 1}), thick ? dot : background) << thick;
    if (!thick) {
      EXPECT_EQ(drive::PixelAt(view.hwnd, {center.x, center.y + 2}), background);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Painters, CamViewDrawingTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "OpenGL" : "DeviceContext"; });

TEST_F(CamViewTest, TheCameraLayoutShowsTheShotsFrame) {
  CamView& view = OpenShotInView(false);
  EXPECT_EQ(view.imageWidth, 320);
  EXPECT_EQ(view.imageHeight, 180);
  // The frame fills the view in one direction, centred in the other.
  const RECT client = GetClientRect(view.hwnd);
  EXPECT_NEAR(view.ImageSize().x * view.scaleX, std::min<double>(client.right, client.bottom * 16.0 / 9), 1);
  drive::Screenshot(mainWindow(), "camera_view_shot");
  // Somewhere in the middle the picture is not the background.
  const COLORREF background = drive::PixelAt(view.hwnd, {2, 2});
  int differing = 0;
  for (int x = view.visLeft + 5; x < view.visRight - 5; x += 17)
    differing += drive::PixelAt(view.hwnd, {x, (view.visTop + view.visBottom) / 2}) != background;
  EXPECT_GT(differing, 3);
}

// With OpenGL the whole image pixels in view are written straight to the window: each window pixel shows the image
// pixel under it, and the sliver of a pixel that the window's edge cuts is left as background.
TEST_F(CamViewTest, AZoomedOpenGLFrameShowsTheWholeImagePixelsInView) {
  CamView& view = OpenShotInView(true);
  ASSERT_TRUE(view.DrawsWithOpenGL());
  scene().view_flags = (scene().view_flags | VIEW_IMAGE) & ~(VIEW_TRACKERS | VIEW_TRAILS | VIEW_SEEDS | VIEW_POINTS);
  view.fitted = false;
  view.zoom = 4;
  view.UpdateMapping();
  view.panX = -4.5 * view.scaleX - 0.5, view.panY = -3.25 * view.scaleY;
  Repaint(view);
  ASSERT_GT(view.scaleX, 3);
  ASSERT_GT(view.visLeft, 0);
  // The frame left its size, scale and anti-aliasing width for the overlays.
  EXPECT_EQ(view.glWidth, view.clientWidth);
  EXPECT_EQ(view.glHeight, view.clientHeight);
  EXPECT_EQ(view.backingScale, 1);
  EXPECT_EQ(view.lineWidth, CamSmoothWidth());
  const ImgPtr image = GetShotCache(scene(), view.shotIndex).GetImage(scene().CurrentFrame());
  ASSERT_TRUE(image);
  int compared = 0;
  // Clear of the labels along the top and bottom.
  for (int y = std::max(view.visTop + 1, 40); y < std::min(view.visBottom, view.clientHeight - 40); y += 23) {
    for (int x = view.visLeft + 1; x < view.visRight - 1; x += 17) {
      const double u = (x + 0.5 - view.panX) / view.scaleX, v = (y + 0.5 - view.panY) / view.scaleY;
      // Away from the edges of image pixels, where a half-pixel placement may fall either way.
      const double margin = 1.5 / view.scaleX;
      if (u - std::floor(u) < margin || std::ceil(u) - u < margin || v - std::floor(v) < margin ||
          std::ceil(v) - v < margin)
        continue;
      uint8_t rgb[3];
      image->GetRow8(int(u), int(v), 1, rgb);
      const COLORREF shown = drive::PixelAt(view.hwnd, {x, y});
      // The picture's rows hold blue, green, red, as the window's pixels read back.
      for (int channel = 0; channel < 3; ++channel)
        EXPECT_NEAR(int(shown >> (8 * channel) & 255), rgb[2 - channel], 2) << x << ", " << y;
      ++compared;
    }
  }
  EXPECT_GT(compared, 30);
  // Left of the first whole pixel in view lies the background.
  EXPECT_EQ(drive::PixelAt(view.hwnd, {view.visLeft - 1, (view.visTop + view.visBottom) / 2}),
            PrefColor(UiColor::CamVuCameraViewBackground));
}

TEST_F(CamViewTest, DoubleBufferedOrDrawnStraightOnTheWindowThePictureIsTheSame) {
  CamView& view = OpenShotInView(false);
  std::vector<POINT> points;
  for (int y = 3; y < view.clientHeight - 3; y += 7)
    for (int x = 3; x < view.clientWidth - 3; x += 5) points.push_back({x, y});
  const auto sample = [&] {
    Repaint(view);
    return drive::PixelsAt(view.hwnd, points);
  };
  // Lines may be rasterised a pixel apart in the two surfaces; the frame and everything else are alike.
  const auto alike = [](const std::vector<COLORREF>& a, const std::vector<COLORREF>& b) {
    size_t differing = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) differing += a[i] != b[i];
    return a.size() == b.size() && differing < a.size() / 100;
  };
  const bool before = IsCommandChecked(scene(), IDM_VIEW_DOUBLEBUFFER);
  const std::vector<COLORREF> first = sample();
  Send(IDM_VIEW_DOUBLEBUFFER);
  EXPECT_NE(IsCommandChecked(scene(), IDM_VIEW_DOUBLEBUFFER), before);
  EXPECT_TRUE(alike(sample(), first));
  Send(IDM_VIEW_DOUBLEBUFFER);
  EXPECT_TRUE(alike(sample(), first));
}

TEST_F(CamViewTest, TheSafeAreasWhoseBitsAreSetAreOutlinedInPercentOfTheImage) {
  CamView& view = OpenShotInView(false);
  scene().view_flags &= ~(VIEW_IMAGE | VIEW_TRACKERS | VIEW_TRAILS);
  {
    PresetTransaction transaction;
    WFPresetStore& store = PresetStore();
    WFPreset* areas = store.FindChildOfType(store.Current(WFSRC_SCENE), "Safe Areas", "Safe Areas");
    WFPreset& wide = areas->NewChild("Action", "Safe Area");
    for (const auto& [name, value] : {std::pair{"x0", 10.0}, {"y0", 20.0}, {"x1", 90.0}, {"y1", 80.0}})
      wide.SetDoubleValue(name, value);
    // Without its bottom, which reads as far above the image.
    WFPreset& open = areas->NewChild("Title", "Safe Area");
    for (const auto& [name, value] : {std::pair{"x0", 30.0}, {"y0", 40.0}, {"x1", 70.0}})
      open.SetDoubleValue(name, value);
    transaction.Accept("Safe areas");
  }
  SafeAreaList list;
  list.OpenCurrent();
  MvRectD rect;
  for (const auto& [index, found, expected] :
       {std::tuple{0, 1, MvRectD{10, 20, 90, 80}}, {1, 1, {30, 40, 70, -1e30}}, {2, 0, {1e30, 1e30, -1e30, -1e30}}}) {
    EXPECT_EQ(list.GetArea(index, rect), found) << index;
    EXPECT_EQ(std::tuple(rect.left, rect.top, rect.right, rect.bottom),
              std::tuple(expected.left, expected.top, expected.right, expected.bottom))
        << index;
  }
  const COLORREF outline = PrefColor(UiColor::CamVuSafeArea);
  // Whether the outline crosses the pixel at the normalized point, or a neighbour of it.
  const auto outlined = [&](const MvPoint& uv) {
    const POINT at = Floor(view.ToWindow(uv));
    for (const int d : {0, -1, 1})
      for (const POINT p : {POINT{at.x + d, at.y}, POINT{at.x, at.y + d}})
        if (drive::PixelAt(view.hwnd, p) == outline) return true;
    return false;
  };
  // The first area's top and left edges, and the second's left edge, below its top and above it; mask bits past the
  // areas there are draw nothing.
  const MvPoint firstTop{0, -0.6}, firstLeft{-0.8, 0}, secondLeftBelow{-0.4, -0.1}, secondLeftAbove{-0.4, -0.5};
  for (const auto& [mask, expected] : {std::pair{int64_t(0), std::array{false, false, false, false}},
                                       {int64_t(1) | int64_t(1) << 5, std::array{true, true, false, false}},
                                       {int64_t(2), std::array{false, false, false, true}}}) {
    scene().safe_mask = mask;
    Repaint(view);
    const std::array found{outlined(firstTop), outlined(firstLeft), outlined(secondLeftBelow),
                           outlined(secondLeftAbove)};
    EXPECT_EQ(found, expected) << "mask " << mask;
  }
  scene().safe_mask = 0;
}

TEST_F(CamViewTest, TheShippedToolbarsFloatOverTheViewAndTheirButtonsSetTheDisplay) {
  CamView& view = OpenShotInView(false, 640, 360, 4);
  ASSERT_TRUE(view.toolbars);
  MovableToolbarSet& set = view.toolbars->set;
  ASSERT_TRUE(set.LoadToolbarsFromXml(TestSourceFolder() + "/resources/camtool14.xml", "Cam"));
  view.toolbars->AttachDragModes();
  set.Resize({view.clientWidth, view.clientHeight});
  Repaint(view);
  drive::Screenshot(mainWindow(), "camera_view_toolbars");
  const auto button = [&](std::string_view name) -> const MovableButton& {
    for (const MovableToolbar& bar : set.bars)
      for (const MovableButton& b : bar.buttons)
        if (b.name == name) return b;
    throw std::runtime_error("no button " + std::string(name));
  };
  const auto center = [&](std::string_view name) {
    const MvRect& rect = button(name).rect;
    return POINT{rect.CenterX(), rect.CenterY()};
  };
  ASSERT_EQ(set.bars.size(), 3u);
  EXPECT_FALSE(set.bars[2].visible);
  // Every visible bar lies inside the view.
  for (const MovableToolbar& bar : set.bars) {
    if (!bar.visible) continue;
    EXPECT_TRUE(bar.barRect.left >= 0 && bar.barRect.top >= 0 && bar.barRect.right <= view.clientWidth &&
                bar.barRect.bottom <= view.clientHeight)
        << bar.name;
  }

  // A channel button shows the channel, and shows itself checked; a second click goes back to all channels.
  drive::Click(view.hwnd, center("R"));
  drive::Settle();
  EXPECT_EQ(view.channel, 2);
  EXPECT_TRUE(button("R").checked);
  EXPECT_FALSE(button("RGB").checked);
  drive::Click(view.hwnd, center("R"));
  drive::Settle();
  EXPECT_EQ(view.channel, 0);

  // Dragging the gamma button right raises the gamma by 0.002 a pixel; a right click puts it back.
  const POINT gamma = center("Gamma");
  drive::Drag(view.hwnd, gamma, {gamma.x + 100, gamma.y});
  drive::Settle();
  EXPECT_NEAR(view.gamma, 1.2, 0.01);
  drive::Click(view.hwnd, gamma, drive::Button::Right);
  drive::Settle();
  EXPECT_EQ(view.gamma, 1);
}

TEST_F(CamViewTest, ZoomKeepsThePointUnderTheMouseAndStaysInItsRange) {
  CamView& view = OpenShotInView(false);
  const MvPoint at{140, 90};
  const MvPoint before = view.FromWindow(at);
  view.ZoomAt(360, at.x, at.y);
  EXPECT_NEAR(view.zoom, std::pow(2.0, 1.5), 1e-9);
  const MvPoint after = view.FromWindow(at);
  EXPECT_NEAR(after.x, before.x, 1e-9);
  EXPECT_NEAR(after.y, before.y, 1e-9);
  for (int i = 0; i < 40; ++i) view.ZoomAt(120, at.x, at.y);
  EXPECT_EQ(view.zoom, 64);
  for (int i = 0; i < 80; ++i) view.ZoomAt(-120, at.x, at.y);
  EXPECT_EQ(view.zoom, 0.05);
}

// "Fill All" and "Fill Viewport" cover the camera view with the image; the play bar's fill button and a room's views
// show the whole image fitted and centred; plain "Reset Zoom" shows it at zoom 1 from the window's top-left, with
// Control centred, and with Shift alone one image pixel a window pixel.
TEST_F(CamViewTest, FillCommandsAndResetZoomGiveTheirPresets) {
  CamView& view = OpenShotInView(false);
  SetFocus(view.hwnd);
  enum class Shown { TopLeft, Centred, OneToOne, Covered };
  struct Case {
    int command;
    std::vector<int> keys;
    Shown shown;
  };
  for (const Case& c : {Case{int(IDK_FILL_ALL), {}, Shown::Covered},
                        {int(IDK_FILL_VIEWPORT), {}, Shown::Covered},
                        {IDC_PB_FILLWIN, {}, Shown::Centred},
                        {IDC_PB_FILLWIN, {VK_SHIFT}, Shown::OneToOne},
                        {IDM_CAM_RESETZOOM, {}, Shown::TopLeft},
                        {IDM_CAM_RESETZOOM, {VK_CONTROL}, Shown::Centred},
                        {IDM_CAM_RESETZOOM, {VK_SHIFT}, Shown::OneToOne},
                        {IDM_CAM_RESETZOOM, {VK_SHIFT, VK_CONTROL}, Shown::Centred},
                        {0, {}, Shown::Centred}}) {
    SCOPED_TRACE(testing::Message() << c.command << " with " << c.keys.size() << " keys");
    view.ZoomAt(360, 140, 90);
    if (c.command == IDK_FILL_VIEWPORT) SetFocus(view.hwnd);
    for (const int key : c.keys) drive::HoldKey(key, true);
    if (c.command == 0)
      CallHook(WindowHooks().zoomCamViews, scene(), 2);
    else
      Action(scene(), c.command);
    for (const int key : c.keys) drive::HoldKey(key, false);
    drive::Settle();
    EXPECT_EQ(view.fitted, c.shown == Shown::Centred);
    switch (c.shown) {
      case Shown::TopLeft:
        EXPECT_EQ(view.zoom, 1);
        EXPECT_EQ(view.panX, 0);
        EXPECT_EQ(view.panY, 0);
        break;
      case Shown::Centred: {
        EXPECT_EQ(view.zoom, 1);
        const double shownWidth = view.ImageSize().x * view.scaleX, shownHeight = view.ImageSize().y * view.scaleY;
        EXPECT_NEAR(view.panX, std::round((view.clientWidth - shownWidth) / 2), 0.5);
        EXPECT_NEAR(view.panY, std::round((view.clientHeight - shownHeight) / 2), 0.5);
        EXPECT_GE(std::min(view.panX, view.panY), 0);
        break;
      }
      case Shown::OneToOne: EXPECT_NEAR(view.scaleX, 1, 1e-9); break;
      case Shown::Covered: {
        const double shownWidth = view.ImageSize().x * view.scaleX, shownHeight = view.ImageSize().y * view.scaleY;
        EXPECT_LE(view.panX, 0.5);
        EXPECT_LE(view.panY, 0.5);
        EXPECT_GE(view.panX + shownWidth, view.clientWidth - 0.5);
        EXPECT_GE(view.panY + shownHeight, view.clientHeight - 0.5);
        EXPECT_NEAR(view.panX + shownWidth / 2, view.clientWidth / 2.0, 1);
        EXPECT_NEAR(view.panY + shownHeight / 2, view.clientHeight / 2.0, 1);
        break;
      }
    }
  }
}

// A zoom preset ends following in a view of the active object; "Fill 200%" zooms by the side that decides the fit.
TEST_F(CamViewTest, ZoomPresetsEndFollowingAndZoomByTheDecidingSide) {
  CamView& view = OpenShotInView(false, 1920, 1080, 2);
  scene().panToFollow = 1;
  view.ZoomPreset(5);
  EXPECT_EQ(scene().panToFollow, 0);
  const bool heightDecides = double(view.clientWidth) / view.clientHeight >= view.aspect;
  const double n = heightDecides ? 1080 : 1920, m = heightDecides ? view.clientHeight : view.clientWidth;
  EXPECT_NEAR(view.zoom, 2 * n / m, 1e-9);
  EXPECT_NEAR(view.scaleX, 2, 1e-9);
}

// The pointer's client position is packed as a mouse message's, with signed fields left of and above the window; a
// fine drag anchored there starts from the image point under it.
TEST_F(CamViewTest, TheCursorsClientPositionIsPackedSignedAndAnchorsADragAtItsImagePoint) {
  CamView& view = OpenShotInView(false);
  POINT origin{0, 0};
  ClientToScreen(view.hwnd, &origin);
  ASSERT_GT(std::min(origin.x, origin.y), 10);
  SetCursorPos(origin.x - 7, origin.y - 3);
  LPARAM point = CursorClientLParam(view.hwnd);
  EXPECT_EQ(GET_X_LPARAM(point), -7);
  EXPECT_EQ(GET_Y_LPARAM(point), -3);
  SetCursorPos(origin.x + 50, origin.y + 40);
  point = CursorClientLParam(view.hwnd);
  EXPECT_EQ(point, MAKELPARAM(50, 40));
  for (const int follow : {0, 1}) {
    scene().panToFollow = follow;
    const MvPoint uv = view.AnchorMouse(point);
    EXPECT_NEAR(view.ToWindow(uv).x, 50, 1e-9);
    EXPECT_NEAR(view.ToWindow(uv).y, 40, 1e-9);
    EXPECT_EQ((MvPoint{view.dragStartU, view.dragStartV}), uv);
    EXPECT_EQ(view.dragGain, follow == 1 ? -0.25 : 0.25);
  }
  scene().panToFollow = 0;
}

// The view's "zoom 1" key puts the fitted image at the window's top-left; "Fill 100%" asked twice does so too
// when the image at one window pixel a pixel is smaller than the window.
TEST_F(CamViewTest, ZoomOneAndASecondFillOfASmallImageGoToTheTopLeft) {
  CamView& view = OpenShotInView(false, 64, 36);
  ASSERT_GT(view.clientHeight, 36);
  view.ZoomAt(360, 140, 90);
  SetFocus(view.hwnd);
  SendMessage(view.hwnd, WM_COMMAND, IDK_RESET_ZOOM);
  EXPECT_EQ(view.zoom, 1);
  EXPECT_EQ(view.panX, 0);
  EXPECT_EQ(view.panY, 0);
  EXPECT_FALSE(view.fitted);

  view.ZoomAt(360, 140, 90);
  const MvPoint center{view.clientWidth / 2.0, view.clientHeight / 2.0};
  const MvPoint before = view.FromWindow(center);
  SetFocus(view.hwnd);
  SendMessage(view.hwnd, WM_COMMAND, IDM_CAM_FILL100);
  EXPECT_NEAR(view.scaleX, 1, 1e-9);
  EXPECT_LT(view.zoom, 1);
  // The first keeps the image point at the window centre.
  EXPECT_NEAR(view.FromWindow(center).x, before.x, 1e-9);
  EXPECT_NEAR(view.FromWindow(center).y, before.y, 1e-9);
  SendMessage(view.hwnd, WM_COMMAND, IDM_CAM_FILL100);
  EXPECT_NEAR(view.scaleX, 1, 1e-9);
  EXPECT_EQ(view.panX, 0);
  EXPECT_EQ(view.panY, 0);
}

}  // namespace

namespace {

// The OpenGL camera view's set-up makes its view, font and tooltip holder and rebuilds the palette from the colour
// preferences; a colour changed later reaches the palette at the next set-up. The holder has no text where the view
// has no tip.
TEST_F(CamViewTest, TheOpenGLViewsSetUpMakesItsObjectsAndRebuildsThePalette) {
  const uint32_t old = PrefColor(UiColor::CamVuCameraViewBackground);
  SetPrefColor(UiColor::CamVuCameraViewBackground, 0x0033CCFF);
  CamView& view = OpenShotInView(true);
  ASSERT_TRUE(view.DrawsWithOpenGL());
  EXPECT_NE(view.glView, nullptr);
  EXPECT_NE(view.glFont, nullptr);
  ASSERT_NE(view.glTip, nullptr);
  const float* rgb = TheGLPalette()[UiColor::CamVuCameraViewBackground];
  EXPECT_FLOAT_EQ(rgb[0], 255 * (1.0f / 255));
  EXPECT_FLOAT_EQ(rgb[1], 0xCC * (1.0f / 255));
  EXPECT_FLOAT_EQ(rgb[2], 0x33 * (1.0f / 255));
  SetPrefColor(UiColor::CamVuCameraViewBackground, old);
  EXPECT_FLOAT_EQ(TheGLPalette()[UiColor::CamVuCameraViewBackground][2], 0x33 * (1.0f / 255));
  EXPECT_EQ(view.glTip->TipText(view.hwnd, {2, 2}), std::nullopt);
  EXPECT_EQ(view.glTip->tipKind, 73);

  // Without OpenGL the view has none of them.
  CamView& plain = OpenShotInView(false);
  EXPECT_FALSE(plain.DrawsWithOpenGL());
  EXPECT_EQ(plain.glView, nullptr);
  EXPECT_EQ(plain.glTip, nullptr);
  EXPECT_EQ(plain.glIcons, nullptr);
}

// The keys that pan and zoom are the focused view's own; as actions of the main window they only redraw.
TEST_F(CamViewTest, PanAndZoomKeysMoveTheFocusedViewAndNothingAsMainWindowActions) {
  CamView& view = OpenShotInView(false, 64, 36);
  view.ZoomAt(360, 140, 90);
  const auto where = [&] { return std::tuple{view.zoom, view.panX, view.panY}; };
  for (const int id : {IDK_PAN_LEFT, IDK_PAN_RIGHT, IDK_PAN_UP, IDK_PAN_DOWN, IDK_RESET_ZOOM, IDK_ZOOM_IN, IDK_ZOOM_OUT,
                       IDK_PAN_TO_SELECTED}) {
    SCOPED_TRACE(id);
    const auto before = where();
    Action(scene(), id);
    SendMessage(MainWindowOf(scene()), WM_COMMAND, WPARAM(id));
    EXPECT_EQ(where(), before);
  }
  for (const int id : {IDK_PAN_LEFT, IDK_PAN_DOWN, IDK_ZOOM_IN, IDK_RESET_ZOOM}) {
    SCOPED_TRACE(id);
    const auto before = where();
    SetFocus(view.hwnd);
    SendMessage(view.hwnd, WM_COMMAND, WPARAM(id));
    EXPECT_NE(where(), before);
  }
}

}  // namespace
