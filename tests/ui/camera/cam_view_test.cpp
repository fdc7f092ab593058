#include <gtest/gtest.h>

#include <cmath>

#include "core/image/img_buffer.h"
#include "core/platform/ids/camera_command_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_preset.h"
#include "engine/autotrack/blips/blip_filters.h"
#include "engine/autotrack/screen/green_screen.h"
#include "engine/frames/open_shot.h"
#include "engine/frames/shot_cache.h"
#include "engine/mesh/mesh_access.h"
#include "engine/raster/map3d.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "scene/items/object_access.h"
#include "scene/items/script_graphics.h"
#include "scene/items/things/thing.h"
#include "script/objects/script_camera.h"
#include "support/app/app_test.h"
#include "support/core/shot_renderer.h"
#include "support/core/test_folders.h"
#include "support/scene/scoped_pref.h"
#include "ui/camera/cam_color_modes.h"
#include "ui/camera/cam_drawing.h"
#include "ui/camera/cam_picking.h"
#include "ui/camera/cam_toolbars.h"
#include "ui/camera/cam_view.h"
#include "ui/tracking/green_screen_panel.h"
#include "ui/viewports/safe_areas.h"
#include "ui/window/commands.h"
#include "ui/window/main_window.h"
#include "ui/window/pane_area.h"
#include "ui/window/panels.h"
#include "ui/window/rooms.h"
#include "ui/window/window_hooks.h"
#include "widgets/cursors.h"

namespace {

constexpr COLORREF kMarkColor = 0x00FF00FF;  // magenta, which the test footage never holds

class CamViewTest : public AppTest {
 protected:
  /// Opens test footage and shows the camera layout; returns its view.
  CamView& OpenShotInView(bool openGL, int width = 320, int height = 180, int frames = 12) {
    synth::ShotOptions options;
    options.width = width;
    options.height = height;
    options.frames = frames;
    options.move = synth::Move::Dolly;
    const synth::Shot shot(options);
    EXPECT_TRUE(OpenShot(scene(), 0, shot.WriteSequence(folder.Path())));
    scene().openGLCameraView = openGL;
    ConfigureUI(scene());
    drive::Settle();
    const std::vector<CamView*> views = FindCamViews(scene());
    EXPECT_FALSE(views.empty());
    return *views.front();
  }

  int AddTracker(CamView& view, const MvPoint& uv) {
    scene().Begin();
    const int tracker = CreateTrackerAt(view, uv);
    scene().Accept("Create Tracker");
    scene().RedrawAll();
    drive::Settle();
    return tracker;
  }

  void Repaint(CamView& view) {
    view.UpdateMapping();
    RedrawWindow(view.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    drive::Settle();
  }

  static POINT Floor(const MvPoint& p) { return {int(std::floor(p.x)), int(std::floor(p.y))}; }

  /// Where the view shows a world point on the current frame.
  MvPoint WindowPointOf(const CamView& view, const Vector& world) {
    Map3DCamView map(scene(), view.objectIndex, {view.panX, view.panY},
                     {view.ImageSize().x * view.scaleX, view.ImageSize().y * view.scaleY});
    map.Setup();
    return map.Project(world).position;
  }
};

// Marks are looked for in a row or column around where they belong; the pixel found must hold the true position or
// touch it.
struct MarkSearch {
  HWND window;
  bool Found(POINT at) const { return drive::PixelAt(window, at) == kMarkColor; }
  /// The column of the nearest marked pixel in the row, within `reach` of `x`.
  std::optional<int> ColumnNear(double x, int y, int reach = 4) const {
    for (int d = 0; d <= reach; ++d)
      for (const int column : {int(std::floor(x)) - d, int(std::floor(x)) + d})
        if (Found({column, y})) return column;
    return std::nullopt;
  }
  std::optional<int> RowNear(int x, double y, int reach = 4) const {
    for (int d = 0; d <= reach; ++d)
      for (const int row : {int(std::floor(y)) - d, int(std::floor(y)) + d})
        if (Found({x, row})) return row;
    return std::nullopt;
  }
};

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
                                    {0.43, MvPoint{137.5, 71.25}}}) {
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
    // The centre dot covers the pixel that holds the position.
    EXPECT_TRUE(marks.Found(Floor(center))) << center.x << ", " << center.y;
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
  view.ZoomPreset(1);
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
  view.ZoomPreset(1);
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
  state.flashTrackers.clear();
}

TEST_P(CamViewDrawingTest, ASelectedTrackerShowsItsReferenceCrosshairAndBarsWhereItsOffsetHasAKey) {
  CamView& view = OpenShotInView(GetParam());
  view.ZoomPreset(1);
  scene().view_flags = (scene().view_flags & ~(VIEW_IMAGE | VIEW_TRAILS)) | VIEW_TRACKERS;
  const MvPoint uv{-0.2, 0.1}, reach{0.3, 0};
  const int tracker = AddTracker(view, uv);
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
      if (drive::PixelAt(view.hwnd, {p.x, p.y + dy}) == selected) return true;
    return false;
  };
  // Halfway along the crosshair's arm, and at its mirrored end, only while "Show Reference Crosshairs" is on.
  const MvPoint along = view.ToWindow(uv + reach * 0.5), mirrored = view.ToWindow(uv - reach);
  for (const bool shown : {false, true}) {
    scene().taffy_flags = shown ? scene().taffy_flags | TAFFY_CROSSHAIRS : scene().taffy_flags & ~TAFFY_CROSSHAIRS;
    Repaint(view);
    EXPECT_EQ(marked(along), shown);
    EXPECT_EQ(marked(mirrored), shown);
  }
  // An active offset with a key on this frame: bars at the ends of the offset crosshair's horizontal arms.
  const MvPoint offset{0, -0.4};
  scene().Begin();
  scene().SetTkOffsetActive(tracker, frame, true);
  scene().SetTkOffsetKey(tracker, frame, offset);
  scene().Accept("Offset");
  Repaint(view);
  drive::Screenshot(view.hwnd, std::string("reference_crosshair_") + (GetParam() ? "gl" : "dc"));
  const MvPoint shownAt = CanvasPixel(view.ToWindow(uv + offset));
  const auto bar = [&] { return drive::PixelAt(view.hwnd, {int(shownAt.x) + 8, int(shownAt.y) + 3}) == selected; };
  EXPECT_TRUE(bar());
  scene().Begin();
  scene().DeleteTkOffsetKeys(tracker, frame, 0);
  scene().SetTkOffsetKey(tracker, frame + 1, offset);
  scene().Accept("Offset elsewhere");
  Repaint(view);
  EXPECT_FALSE(bar());
}

TEST_P(CamViewDrawingTest, TheScreenCameraViewTypeCheckersTheKeyedScreenOverTheFrame) {
  CamView& view = OpenShotInView(GetParam(), 480, 270, 4);
  view.ZoomPreset(1);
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

// The blip-filter types show the frame as auto-tracking's small and big filters see it, pixel for pixel at 1:1. The
// filtered picture is made once for a frame: a repaint with nothing changed reuses it, however slow the machine.
TEST_P(CamViewDrawingTest, TheBlipFilterTypesShowTheFilteredFrameAndKeepItBetweenPaints) {
  CamView& view = OpenShotInView(GetParam(), 480, 270, 4);
  view.ZoomPreset(1);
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

// The tile types show the trackers' tiles from the top left in place of the frame, which leaves the rest of the view.
TEST_P(CamViewDrawingTest, TheTileTypesShowTheTrackersTilesInPlaceOfTheFrame) {
  CamView& view = OpenShotInView(GetParam(), 480, 270, 4);
  view.ZoomPreset(1);
  scene().view_flags = (scene().view_flags | VIEW_IMAGE) & ~VIEW_TRACKERS;
  SCOPED_TRACE(GetParam() ? "with OpenGL" : "without OpenGL");
  scene().Begin();
  const int tracker = scene().NewTracker(0);
  scene().SetTkEnabled(tracker, view.Frame(), true);
  scene().SetTkPos(tracker, view.Frame(), TK_TRACKED | TK_VALID, {0.3, -0.2}, false, 1);
  scene().Accept("Tracker");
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
  const std::vector<COLORREF> plain = sample(0);
  for (const int type : {5, 6}) {
    const std::vector<COLORREF> tiles = sample(type);
    drive::Screenshot(view.hwnd, "camera_view_type_tiles_" + std::to_string(type));
    ASSERT_EQ(tiles.size(), plain.size());
    size_t changed = 0;
    for (size_t i = 0; i < plain.size(); ++i) changed += plain[i] != tiles[i];
    // Without the frame behind, almost every sample differs; the one tile and its name are at the top left.
    EXPECT_GT(changed, plain.size() * 8 / 10) << type;
  }
  EXPECT_EQ(sample(0), plain);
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
  view.ZoomSteps(at, 360);
  EXPECT_NEAR(view.zoom, std::pow(2.0, 1.5), 1e-9);
  const MvPoint after = view.FromWindow(at);
  EXPECT_NEAR(after.x, before.x, 1e-9);
  EXPECT_NEAR(after.y, before.y, 1e-9);
  for (int i = 0; i < 40; ++i) view.ZoomSteps(at, 120);
  EXPECT_EQ(view.zoom, 64);
  for (int i = 0; i < 80; ++i) view.ZoomSteps(at, -120);
  EXPECT_EQ(view.zoom, 0.05);
}

}  // namespace

namespace {

class CamViewMouseTest : public CamViewTest {
 protected:
  /// A 960-pixel-wide shot at one window pixel per image pixel, with one tracker, selected, in the middle.
  CamView& OneTrackerAtScaleOne(int& tracker) {
    CamView& view = OpenShotInView(false, 960, 540, 4);
    view.ZoomPreset(1);
    tracker = AddTracker(view, {0.05, 0.1});
    Repaint(view);
    return view;
  }
  static POINT At(const MvPoint& p) { return {int(std::lround(p.x)), int(std::lround(p.y))}; }
  std::string TopUndo() const {
    std::string name;
    scene().UndoName(name);
    return name;
  }
};

TEST_F(CamViewMouseTest, DraggingThePatternHandleResizesByThreeTenthsOfTheMovement) {
  int tracker = -1;
  CamView& view = OneTrackerAtScaleOne(tracker);
  ASSERT_DOUBLE_EQ(view.scaleX, 1);
  const int frame = scene().CurrentFrame();
  const MvPoint before = scene().GetTkPatternSize(tracker, frame);
  const POINT handle = At(view.ToWindow(MvPoint{0.05, 0.1} + before) - MvPoint{0.5, 0.5});
  drive::Drag(view.hwnd, handle, {handle.x + 100, handle.y});
  const MvPoint after = scene().GetTkPatternSize(tracker, frame);
  // A hundred pixels are 2 * 100 / 960 in normalized units, of which three tenths go to the size.
  EXPECT_NEAR(after.x - before.x, 0.3 * 200 / 960, 1e-9);
  EXPECT_NEAR(after.y, before.y, 1e-9);
  EXPECT_EQ(TopUndo(), "Resize Tracker");
}

TEST_F(CamViewMouseTest, AClickWithinTheDeadZoneSelectsWithoutMoving) {
  int tracker = -1;
  CamView& view = OneTrackerAtScaleOne(tracker);
  const int frame = scene().CurrentFrame();
  scene().Begin();
  scene().ClearTkSelection();
  scene().Accept("Clear");
  const MvPoint key = scene().GetTkUV(tracker, frame);
  const POINT center = At(view.ToWindow(key) - MvPoint{0.5, 0.5});
  drive::Drag(view.hwnd, center, {center.x + 3, center.y - 3});
  EXPECT_TRUE(scene().IsTkSelected(tracker));
  EXPECT_EQ(TopUndo(), "Select Tracker");
  EXPECT_EQ(scene().GetTkUV(tracker, frame), key);
}

TEST_F(CamViewMouseTest, ALassoSelectsWhatItEnclosesAndTwoSamplesSelectNothing) {
  int tracker = -1;
  CamView& view = OneTrackerAtScaleOne(tracker);
  scene().Begin();
  const int outside = CreateTrackerAt(view, {0.6, 0.1});
  scene().Accept("Create Tracker");
  const MvPoint inside = view.ToWindow({0.05, 0.1});
  // Two samples only: a click on empty image clears the selection.
  drive::Click(view.hwnd, At(inside + MvPoint{-120, -90}));
  EXPECT_TRUE(scene().SelectedTrackers().empty());
  EXPECT_EQ(TopUndo(), "Clear Selection");
  // A triangle round the first tracker.
  const POINT a = At(inside + MvPoint{-80, -60}), b = At(inside + MvPoint{80, -60}), c = At(inside + MvPoint{0, 90});
  drive::MouseDown(view.hwnd, a);
  for (const POINT p : {b, c, a}) drive::MouseMove(view.hwnd, p, 0);
  drive::MouseUp(view.hwnd, a);
  EXPECT_EQ(scene().SelectedTrackers(), std::vector<int>{tracker});
  EXPECT_FALSE(scene().IsTkSelected(outside));
  EXPECT_EQ(TopUndo(), "Lasso Selection");
}

TEST(LassoRectangle, TwoOrFivePointsBecomeTheRectangleTheySpan) {
  std::vector<MvPoint> points{{-0.5, -0.5}, {0.5, 0.5}};
  MakeLassoRectangle(points, 0);
  EXPECT_EQ(points.size(), 2u);
  MakeLassoRectangle(points, 1);
  EXPECT_EQ(points, (std::vector<MvPoint>{{-0.5, -0.5}, {-0.5, 0.5}, {0.5, 0.5}, {0.5, -0.5}}));
  points.push_back({0.2, 0.9});
  MakeLassoRectangle(points, 1);
  EXPECT_EQ(points, (std::vector<MvPoint>{{-0.5, -0.5}, {-0.5, 0.9}, {0.2, 0.9}, {0.2, -0.5}}));
  // Three points are a free lasso, which stays as it is.
  std::vector<MvPoint> free{{0, 0}, {0.1, 0.3}, {0.4, 0.1}};
  MakeLassoRectangle(free, 1);
  EXPECT_EQ(free.size(), 3u);
}

}  // namespace

namespace {

TEST(CamColorModes, AChannelBecomesGreyAndGammaAndExposureFollowTheirCurve) {
  // Two pixels of a 24-bit row (blue, green, red), padded to eight bytes, and the same as 32-bit red-first.
  std::vector<uint8_t> bgr{10, 20, 30, 40, 50, 60, 0, 0};
  ApplyChannel(bgr, 2, 1, 24, kChannelRed);
  EXPECT_EQ(bgr, (std::vector<uint8_t>{30, 30, 30, 60, 60, 60, 0, 0}));
  std::vector<uint8_t> rgba{10, 20, 30, 99, 40, 50, 60, 77};
  ApplyChannel(rgba, 2, 1, 32, kChannelBlue);
  EXPECT_EQ(rgba, (std::vector<uint8_t>{30, 30, 30, 99, 60, 60, 60, 77}));

  for (const auto& [gamma, exposure, in, out] : {std::tuple{1.0, 2.0, 100, 200},
                                                 {1.0, 2.0, 200, 255},
                                                 {2.0, 0.0, 64, 128},
                                                 {0.5, 0.0, 128, 64},
                                                 {1.0, -2.0, 255, 128},
                                                 {3.0, 1.0, 0, 0}}) {
    std::vector<uint8_t> row{uint8_t(in), uint8_t(in), uint8_t(in), 0};
    ApplyGamma8(row, 1, 1, 24, gamma, exposure);
    EXPECT_NEAR(row[0], out, 1) << "gamma " << gamma << ", exposure " << exposure << ", " << in;
    EXPECT_EQ(row[3], 0);
  }
}

TEST(CamColorModes, DeepFramesTakeGammaAndExposureAtTheirFullDepth) {
  // Two rows of three pixels, red, grey and blue over black; the bitmap holds the bottom row first.
  const ImgPtr deep = ImgBuffer::Create(3, 2, kDepth16);
  const uint16_t top[12] = {65535, 0, 0, 0, 32768, 32768, 32768, 0, 0, 0, 65535, 0}, bottom[12] = {};
  deep->PutRow16(0, 0, 3, top);
  deep->PutRow16(0, 1, 3, bottom);
  std::vector<uint8_t> pixels;
  // Two half stops down halve the brightness.
  ApplyGamma16(*deep, pixels, 1, -2);
  ASSERT_EQ(pixels.size(), 3u * 2 * 4);
  const std::vector<uint8_t> black{0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  EXPECT_EQ(std::vector(pixels.begin(), pixels.begin() + 12), black);
  const std::vector<int> shown(pixels.begin() + 12, pixels.end());
  for (const auto& [at, expected] : {std::pair{0, 128}, {1, 0}, {4, 64}, {5, 64}, {8, 0}, {10, 128}, {11, 255}})
    EXPECT_NEAR(shown[at], expected, 1) << at;

  // Above white, a float frame keeps its detail as the exposure goes down: 1, 1.5 and 2 stay apart.
  const ImgPtr bright = ImgBuffer::Create(3, 1, kDepthFloat);
  const float values[9] = {1, 1, 1, 1.5f, 1.5f, 1.5f, 2, 2, 2};
  bright->PutRowFloat(0, 0, 3, values);
  ApplyGammaFloat(*bright, pixels, 1, -2);
  for (const auto& [at, expected] : {std::pair{0, 128}, {4, 191}, {8, 255}}) EXPECT_NEAR(pixels[at], expected, 1) << at;
  // A gamma of 2 lifts the middle: 0.25 of white shows as half.
  ApplyGammaFloat(*bright, pixels, 2, 0);
  EXPECT_EQ(pixels[0], 255);
  const float quarter[9] = {0.25f, 0.25f, 0.25f, 0, 0, 0, 4, 4, 4};
  bright->PutRowFloat(0, 0, 3, quarter);
  ApplyGammaFloat(*bright, pixels, 2, 0);
  EXPECT_NEAR(pixels[0], 128, 1);
  EXPECT_EQ(pixels[4], 0);
  EXPECT_EQ(pixels[8], 255);
}

}  // namespace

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
  OpenFloatingCamView(scene());
  EXPECT_EQ(count(), 0);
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

namespace {

TEST_F(CamViewMouseTest, EscapeOrARightClickDuringADragPutsTheTrackerBack) {
  int tracker = -1;
  CamView& view = OneTrackerAtScaleOne(tracker);
  const int frame = scene().CurrentFrame();
  const MvPoint key = scene().GetTkUV(tracker, frame);
  const std::string before = TopUndo();
  const POINT center = At(view.ToWindow(key) - MvPoint{0.5, 0.5});
  for (const bool escape : {true, false}) {
    drive::MouseDown(view.hwnd, center);
    drive::MouseMove(view.hwnd, {center.x + 40, center.y + 20}, 0);
    EXPECT_NE(scene().GetTkUV(tracker, frame), key);
    escape ? drive::Key(VK_ESCAPE) : drive::Click(view.hwnd, {center.x + 40, center.y + 20}, drive::Button::Right);
    drive::MouseUp(view.hwnd, {center.x + 40, center.y + 20});
    EXPECT_EQ(scene().GetTkUV(tracker, frame), key) << (escape ? "Escape" : "right click");
    EXPECT_EQ(TopUndo(), before);
    EXPECT_FALSE(view.tools.Holding());
  }
}

TEST_F(CamViewMouseTest, DraggingWithTheRightButtonZoomsAndAClickOpensTheMenu) {
  int tracker = -1;
  CamView& view = OneTrackerAtScaleOne(tracker);
  const double zoom = view.zoom;
  const POINT from{300, 250};
  drive::MouseDown(view.hwnd, from, drive::Button::Right);
  for (int y = from.y - 20; y >= from.y - 240; y -= 20) drive::MouseMove(view.hwnd, {from.x, y}, 0);
  drive::MouseUp(view.hwnd, {from.x, from.y - 240}, drive::Button::Right);
  // 240 pixels up double the zoom.
  EXPECT_NEAR(view.zoom, zoom * 2, 1e-9);
  bool menu = false;
  drive::WhenModal([&] {
    menu = true;
    drive::Screenshot(nullptr, "camera_view_menu");
    drive::Key(VK_ESCAPE);
  });
  drive::Click(view.hwnd, from, drive::Button::Right);
  drive::Settle();
  EXPECT_TRUE(menu);
  EXPECT_NEAR(view.zoom, zoom * 2, 1e-9);
}

}  // namespace

namespace {

TEST_F(CamViewMouseTest, InCreateModeAClickOnEmptyImagePlacesATracker) {
  int tracker = -1;
  CamView& view = OneTrackerAtScaleOne(tracker);
  const bool ownCommand = !IsCommandEnabled(scene(), IDM_TRK_CREATE);
  if (!ownCommand) GTEST_SKIP() << "the tracker panel's create button serves";
  view.OnCommand(IDM_TRK_CREATE, 0);
  EXPECT_TRUE(scene().create_trk_mode);
  const int before = scene().Count(TRACKER);
  const MvPoint at = view.ToWindow({-0.5, -0.4});
  drive::Click(view.hwnd, At(at));
  EXPECT_EQ(scene().Count(TRACKER), before + 1);
  EXPECT_EQ(TopUndo(), "Create Tracker");
  const MvPoint placed = scene().GetTkUV(scene().Count(TRACKER) - 1, scene().CurrentFrame());
  EXPECT_NEAR(placed.x, -0.5, 2.0 / view.imageWidth);
  EXPECT_NEAR(placed.y, -0.4, 2.0 / view.imageHeight);
  view.OnCommand(IDM_TRK_CREATE, 0);
  EXPECT_FALSE(scene().create_trk_mode);
}

TEST_F(CamViewMouseTest, TheKeyingPanelShowsItsMaskAndItsEyedropperPicksTheKeyColour) {
  CamView& view = OpenShotInView(false, 480, 270, 4);
  view.ZoomPreset(1);
  ToggleGreenScreenPanel(scene());
  drive::Settle();
  const HWND panel = GreenScreenPanel();
  ASSERT_TRUE(panel);
  ASSERT_TRUE(scene().Get<int>(SHOT, 0, SHOT_SCNENA));
  const auto command = [&](int id) {
    SendMessage(panel, WM_COMMAND, id, 0);
    Repaint(view);
  };
  // Show mask: the image becomes white on black (but for the blend of neighbours where the image is filtered).
  command(IDC_GSCN_MASK);
  ASSERT_TRUE(GreenScreenMaskShown());
  int samples = 0, black = 0, white = 0;
  for (int y = view.visTop + 3; y < view.visBottom - 3; y += 11)
    for (int x = view.visLeft + 3; x < view.visRight - 3; x += 13, ++samples) {
      const COLORREF pixel = drive::PixelAt(view.hwnd, {x, y});
      black += pixel == 0;
      white += pixel == 0xFFFFFF;
    }
  drive::Screenshot(mainWindow(), "camera_view_keying_mask");
  EXPECT_GT(black, samples / 10);
  EXPECT_GT(white, samples / 10);
  EXPECT_GT(black + white, samples * 9 / 10);
  command(IDC_GSCN_MASK);
  EXPECT_FALSE(GreenScreenMaskShown());

  // The eyedropper: one click sets the key from the colour there, in one undo step, and turns itself off.
  command(IDC_GSCN_EYEDROP);
  ASSERT_TRUE(GreenScreenEyedropperOn());
  const MvPoint uv{0.3, -0.2};
  RGBImage image;
  GetShotCache(scene(), 0).GetRGBImage(scene().CurrentFrame(), std::nullopt, image);
  const auto sampled = SampleImageAt(image, uv.x, uv.y);
  ASSERT_TRUE(sampled);
  const int trackers = scene().Count(TRACKER);
  drive::Click(view.hwnd, At(view.ToWindow(uv)));
  EXPECT_EQ(TopUndo(), "Set screen matte color");
  EXPECT_FALSE(GreenScreenEyedropperOn());
  EXPECT_EQ(scene().Count(TRACKER), trackers);
  const GreenScreenKey key(scene(), 0, GreenScreenKey::kRange8);
  EXPECT_TRUE(key.IsKeyed(float((*sampled)[0] * 255), float((*sampled)[1] * 255), float((*sampled)[2] * 255)));
  DestroyWindow(panel);
  drive::Settle();
}

TEST(SampleImageAt, AveragesACosineWeightedWindowClippedByTheImage) {
  // Black, with everything from column 8 and row 8 on white: a corner sample sees only the black 8 by 8 pixels.
  RGBImage image;
  image.Resize({0, 0, 20, 20});
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x)
      for (int c = 0; c < 3; ++c) image.Row(y)[x * 3 + c] = x >= 8 || y >= 8 ? 255 : 0;
  const auto corner = SampleImageAt(image, -1, -1);
  ASSERT_TRUE(corner);
  EXPECT_EQ((*corner)[1], 0);
  // In the middle both halves count, the nearer pixels more.
  const auto middle = SampleImageAt(image, -0.2, -0.2);
  ASSERT_TRUE(middle);
  EXPECT_GT((*middle)[1], 0.3);
  EXPECT_LT((*middle)[1], 0.99);

  RGBImage one;
  one.Resize({0, 0, 1, 1});
  one.Row(0)[0] = 51, one.Row(0)[1] = 102, one.Row(0)[2] = 255;  // blue, green, red
  const auto single = SampleImageAt(one, 0.1, 0.1);
  ASSERT_TRUE(single);
  EXPECT_DOUBLE_EQ((*single)[0], 1);
  EXPECT_DOUBLE_EQ((*single)[2], 0.2);
  EXPECT_FALSE(SampleImageAt(one, 40, 40));
}

TEST_F(CamViewTest, AMovingObjectIsAWireIconThatAClickOnItsEdgesHits) {
  CamView& view = OpenShotInView(false, 480, 270, 4);
  view.ZoomPreset(1);
  scene().view_flags &= ~VIEW_IMAGE;
  scene().view_flags |= VIEW_MESHES;
  const int camera = view.objectIndex, frame = scene().CurrentFrame();
  scene().Begin();
  Transform still;
  scene().SetObjTransform(camera, frame, {still}, PATH_SOLVED);
  const int object = scene().NewObject();
  Transform ahead;
  ahead.t = Vector(0, 0, -10);
  scene().SetObjTransform(object, frame, {ahead}, PATH_SOLVED);
  scene().Put(2.0, SCENE, SCENE_POBJSIZ);
  scene().Put(int(kMarkColor), OBJECT, object, OBJ_COLOR);
  scene().Put(1, OBJECT, object, OBJ_SHOW);
  scene().Accept("Object");
  Repaint(view);
  drive::Screenshot(mainWindow(), "camera_view_object_icon");
  ASSERT_EQ(scene().Get<int>(OBJECT, object, OBJ_PARENT), camera);

  Map3DCamView map(scene(), camera, {view.panX, view.panY},
                   {view.ImageSize().x * view.scaleX, view.ImageSize().y * view.scaleY});
  map.Setup();
  const MvPoint center = map.Project(ahead.t).position, tip = map.Project(Vector(1, 0, -10)).position;
  ASSERT_GT(tip.x - center.x, 5);
  // The spoke along x, half-way to the tip, is drawn and hit; a point well off the figure is neither.
  const MvPoint onEdge{(center.x + tip.x) / 2, center.y}, off{center.x, center.y - 3 * (tip.x - center.x)};
  const MarkSearch marks{view.hwnd};
  EXPECT_TRUE(marks.RowNear(int(onEdge.x), onEdge.y, 1)) << onEdge.x << ", " << onEdge.y;
  EXPECT_FALSE(marks.Found(Floor(off)));
  EXPECT_TRUE(HitTestObjectIcons(view, object, onEdge));
  EXPECT_FALSE(HitTestObjectIcons(view, object, off));
  // A camera has no icon.
  EXPECT_FALSE(HitTestObjectIcons(view, camera, center));
  // A click on the icon selects the object.
  drive::Click(view.hwnd, Floor(onEdge));
  const ThingPtr selected = MakeSelectionThing(scene());
  ASSERT_TRUE(selected);
  EXPECT_EQ(selected->ObjectIndex(), object);
}

TEST_F(CamViewTest, SolidMeshesDrawTheOpaqueOnesFirstThenTheTransparentOnesFarthestFirst) {
  CamView& view = OpenShotInView(false, 480, 270, 4);
  view.ZoomPreset(1);
  scene().view_flags &= ~VIEW_IMAGE;
  const int camera = view.objectIndex, frame = scene().CurrentFrame();
  scene().Begin();
  Transform still;
  scene().SetObjTransform(camera, frame, {still}, PATH_SOLVED);
  // By index: a near transparent box, an opaque one off to the side, a far transparent one behind the first.
  const auto box = [&](const Vector& at, double opacity, PackedColor color) {
    const int mesh = NewShapeMesh(scene(), MeshKind::Box);
    Transform placement;
    placement.t = at;
    SetMeshTransform(scene(), mesh, frame, placement);
    scene().Put(opacity, MESH, mesh, MESH_OPACITY);
    scene().Put(int(color), MESH, mesh, MESH_COLOR);
    return mesh;
  };
  const int nearBox = box({0, 0, -6}, 0.5, 0x0000FF), opaque = box({3, 0, -8}, 1.0, 0x00FF00),
            farBox = box({0, 0, -12}, 0.7, 0xFF0000);
  scene().Accept("Boxes");
  EXPECT_EQ(SolidMeshOrder(view), (std::vector<int>{opaque, farBox, nearBox}));
  EXPECT_EQ(SolidMeshOrder(view, false), (std::vector<int>{farBox, opaque, nearBox}));
  for (const auto& [a, b, expected] : {std::tuple{1.0, 2.0, 1}, {2.0, 1.0, -1}, {1.5, 1.5, 0}})
    EXPECT_EQ(CompareMeshDistance({0, a}, {1, b}), expected) << a << " against " << b;

  // Painted solid without a depth buffer, the near box covers the far one where they overlap, whether it is
  // transparent or opaque. Without outlines, whose edges may pass through the pixel looked at.
  scene().view_flags = (scene().view_flags & ~(VIEW_IMAGE | VIEW_OUTLINED)) | VIEW_MESHES | VIEW_SOLID;
  Repaint(view);
  drive::Screenshot(mainWindow(), "camera_view_solid_meshes");
  const MvPoint middle = WindowPointOf(view, {0, 0, -6});
  const COLORREF pixel = drive::PixelAt(view.hwnd, Floor(middle));
  // The near box's shade: its own colour's channel outweighs the far box's.
  const bool nearIsRed = Color::FromPacked(0x0000FF).r > Color::FromPacked(0x0000FF).b;
  EXPECT_GT(nearIsRed ? GetRValue(pixel) : GetBValue(pixel), nearIsRed ? GetBValue(pixel) : GetRValue(pixel))
      << std::hex << pixel;
  // Made opaque, the same box shows its full shade: half opacity let the far box and the background through.
  scene().Begin();
  scene().Put(1.0, MESH, nearBox, MESH_OPACITY);
  scene().Accept("Opacity");
  Repaint(view);
  const COLORREF solid = drive::PixelAt(view.hwnd, Floor(middle));
  EXPECT_GT(nearIsRed ? GetRValue(solid) : GetBValue(solid), (nearIsRed ? GetRValue(pixel) : GetBValue(pixel)) + 40)
      << std::hex << solid << " against " << pixel;
}

TEST_F(CamViewTest, WithOpenGLATransparentSolidMeshShowsTheOpaqueOneBehindIt) {
  CamView& view = OpenShotInView(true, 480, 270, 4);
  ASSERT_TRUE(view.DrawsWithOpenGL());
  view.ZoomPreset(1);
  const int camera = view.objectIndex, frame = scene().CurrentFrame();
  scene().Begin();
  Transform still;
  scene().SetObjTransform(camera, frame, {still}, PATH_SOLVED);
  // By index the transparent one comes first; the opaque one behind it is drawn anyway.
  for (const auto& [z, opacity, color] : {std::tuple{-6.0, 0.5, PackedColor(0x0000FF)}, {-12.0, 1.0, 0x00FF00}}) {
    const int mesh = NewShapeMesh(scene(), MeshKind::Box);
    Transform placement;
    placement.t = {0, 0, z};
    SetMeshTransform(scene(), mesh, frame, placement);
    scene().Put(opacity, MESH, mesh, MESH_OPACITY);
    scene().Put(int(color), MESH, mesh, MESH_COLOR);
  }
  scene().Accept("Boxes");
  scene().view_flags = (scene().view_flags & ~(VIEW_IMAGE | VIEW_OUTLINED)) | VIEW_MESHES | VIEW_SOLID;
  Repaint(view);
  drive::Screenshot(mainWindow(), "camera_view_transparent_mesh_gl");
  // Beside the middle, off the edges between faces.
  const MvPoint middle = WindowPointOf(view, {0, 0, -6}) + MvPoint{5.5, 3.5};
  const COLORREF pixel = drive::PixelAt(view.hwnd, Floor(middle));
  EXPECT_GT(GetRValue(pixel), 60) << std::hex << pixel;
  EXPECT_GT(GetGValue(pixel), 60) << std::hex << pixel;
}

TEST_F(CamViewMouseTest, AScriptsPickTakesTheLeftButtonUntilItsFunctionSaysItIsDone) {
  CamView& view = OpenShotInView(false, 480, 270, 4);
  view.ZoomPreset(1);
  Repaint(view);
  ScriptCameraState& state = ScriptCamera(scene());
  std::vector<ScriptPickResult> picks;
  int cancels = 0, wanted = 1;
  const auto ask = [&](ScriptPickKind kind) {
    state.pick = std::make_shared<ScriptPick>(ScriptPick{kind, nullptr,
                                                         [&](const ScriptPickResult& result) {
                                                           picks.push_back(result);
                                                           return --wanted > 0;
                                                         },
                                                         [&] { ++cancels; }});
  };
  const int trackers = scene().Count(TRACKER);
  // A rectangle dragged from lower right to upper left arrives least corner first.
  ask(ScriptPickKind::Rectangle);
  drive::Drag(view.hwnd, At(view.ToWindow({0.4, 0.3})), At(view.ToWindow({-0.2, -0.1})));
  ASSERT_EQ(picks.size(), 1u);
  EXPECT_NEAR(picks[0].first.x, -0.2, 0.01);
  EXPECT_NEAR(picks[0].first.y, -0.1, 0.01);
  EXPECT_NEAR(picks[0].second.x, 0.4, 0.01);
  EXPECT_NEAR(picks[0].second.y, 0.3, 0.01);
  EXPECT_FALSE(state.pick);
  EXPECT_FALSE(view.tools.Holding());

  // A point pick whose function asks for more keeps picking; a right click then ends it as cancelled.
  picks.clear();
  wanted = 3;
  ask(ScriptPickKind::Point);
  drive::Click(view.hwnd, At(view.ToWindow({0.1, 0.2})));
  drive::Click(view.hwnd, At(view.ToWindow({-0.3, 0.0})));
  ASSERT_EQ(picks.size(), 2u);
  EXPECT_NEAR(picks[1].first.x, -0.3, 0.01);
  EXPECT_TRUE(state.pick);
  // While the button is held the move cursor shows, and the one before comes back after.
  const auto shownCursor = [] {
    const HCURSOR shown = SetCursor(nullptr);
    SetCursor(shown);
    return shown;
  };
  const HCURSOR before = LoadAppCursor(IDC_ARROW);
  SetCursor(before);
  SendMessage(view.hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200, 120));
  EXPECT_EQ(shownCursor(), LoadAppCursor(kCursorMove));
  SendMessage(view.hwnd, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(200, 120));
  EXPECT_EQ(shownCursor(), before);
  EXPECT_EQ(cancels, 1);
  EXPECT_FALSE(state.pick);
  EXPECT_FALSE(view.tools.Holding());
  SendMessage(view.hwnd, WM_RBUTTONUP, 0, MAKELPARAM(200, 120));

  // A graphic pick names the group under the click and ignores a miss.
  picks.clear();
  wanted = 1;
  ScriptGraphics& graphics = scene().Attached<ScriptGraphics>();
  graphics.AddGroup("tool", "road", 0xFFFFFF);
  graphics.AddGroupLine("tool", "road", {-0.5, 0.25}, {0.5, 0.25});
  ask(ScriptPickKind::Graphic);
  drive::Click(view.hwnd, At(view.ToWindow({0, -0.6})));
  EXPECT_TRUE(picks.empty());
  drive::Click(view.hwnd, At(view.ToWindow({0, 0.25})));
  ASSERT_EQ(picks.size(), 1u);
  EXPECT_EQ(picks[0].group, "road");
  EXPECT_FALSE(state.pick);
  EXPECT_EQ(scene().Count(TRACKER), trackers);
  graphics.RemoveGroup("tool", "road");
}

}  // namespace

namespace {

// Held during a press, C opens the tracker room: its panels at once, so that the drag places the new tracker in the
// view that has the press, and the room's layout and time bar once the drag ends.
TEST_F(CamViewMouseTest, TheCKeyCreatesATrackerThenAppliesTheTrackerRoomsLayout) {
  int tracker = -1;
  OneTrackerAtScaleOne(tracker);
  RoomManager::ChangeRoomById(scene(), PANEL_SUMMARY);
  // A layout and time bar of the user's own, which the tracker room's replace.
  ShowViewLayout(scene(), "Quad");
  ShowTimeBar(scene(), false);
  drive::Settle();
  ASSERT_EQ(WindowState(scene()).panelWindows[PANEL_TRACKER], nullptr);
  ASSERT_FALSE(FindCamViews(scene()).empty());
  RoomManager rooms(&scene());
  const RoomSpec room = rooms.GetRoom(rooms.FindRoomByPanel(PANEL_TRACKER));
  CamView& view = *FindCamViews(scene()).front();
  const int trackers = scene().Count(TRACKER);
  SetFocus(view.hwnd);
  drive::HoldKey('C', true);
  const POINT from = At(view.ToWindow({-0.3, 0.2}));
  drive::Drag(view.hwnd, from, {from.x + 12, from.y + 7});
  drive::HoldKey('C', false);
  drive::Settle();
  EXPECT_EQ(scene().Count(TRACKER), trackers + 1);
  std::string step;
  ASSERT_TRUE(scene().UndoName(step));
  EXPECT_EQ(step, "Create Tracker");
  EXPECT_NE(WindowState(scene()).panelWindows[PANEL_TRACKER], nullptr);
  ASSERT_FALSE(room.viewconfig.empty());
  EXPECT_EQ(scene().current_view_name, room.viewconfig);
  EXPECT_EQ(WindowState(scene()).timeBarWindow != nullptr, !(room.flags & kRoomHidesTimeBar));
  EXPECT_EQ(scene().currentRoom, rooms.FindRoomByPanel(PANEL_TRACKER));
}

TEST_F(CamViewMouseTest, TheTrackerRoomOpensUnderAPressWithoutAStepOrANewView) {
  int tracker = -1;
  OneTrackerAtScaleOne(tracker);
  RoomManager::ChangeRoomById(scene(), PANEL_SUMMARY);
  drive::Settle();
  // That room lays the views out anew.
  ASSERT_FALSE(FindCamViews(scene()).empty());
  CamView& view = *FindCamViews(scene()).front();
  const int steps = scene().UndoCount();
  // As the C key opens it: only the room's panels, so the view that has the press stays.
  RoomManager::ChangeRoomById(scene(), PANEL_TRACKER, true);
  drive::Settle();
  EXPECT_NE(WindowState(scene()).panelWindows[PANEL_TRACKER], nullptr);
  EXPECT_EQ(FindCamViews(scene()).front(), &view);
  EXPECT_EQ(scene().UndoCount(), steps);
}

}  // namespace
