// The perspective view in its own window, driven with the mouse and read back from the screen.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "core/base/log.h"
#include "core/image/img_buffer.h"
#include "core/math/color.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/ids/perspective_control_ids.h"
#include "core/platform/ids/shot_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/wf_value.h"
#include "engine/formats/image_file.h"
#include "engine/formats/movie_output.h"
#include "engine/frames/open_shot.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_geometry.h"
#include "engine/roto/flexes.h"
#include "perspect_test_meshes.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/note.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/lens_types.h"
#include "scene/items/mrvi.h"
#include "scene/items/object_access.h"
#include "scene/items/things/thing.h"
#include "scene/project/project.h"
#include "script/objects/scene_interp.h"
#include "support/app/app_test.h"
#include "support/core/media_tools.h"
#include "support/core/scoped_pref.h"
#include "support/core/test_folders.h"
#include "support/scene/solved_scene.h"
#include "support/script/run_tessel.h"
#include "support/windows/floating_perspective.h"
#include "ui/gl/icon_sheet.h"
#include "ui/gl/selection_text.h"
#include "ui/gl/view_surface.h"
#include "ui/perspective/manipulator_panel.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_drawing.h"
#include "ui/perspective/perspect_menu.h"
#include "ui/perspective/perspect_modes.h"
#include "ui/perspective/perspect_preview.h"
#include "ui/perspective/perspect_toolbars.h"
#include "ui/window/commands.h"
#include "ui/window/key_map.h"
#include "ui/window/view_state.h"
#include "ui/window/window_hooks.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/push_button.h"
#include "widgets/tooltip.h"

namespace {

constexpr int kWidth = 640, kHeight = 360, kFrames = 10;
constexpr COLORREF kFootageDot = RGB(0, 255, 0), kMarkColor = RGB(255, 0, 0);

/// A picture of a window's client area, read back from the screen.
struct ClientPicture {
  ImgPtr image;
  POINT origin{};  ///< where the client's corner lies in it

  COLORREF At(int x, int y) const {
    x += origin.x, y += origin.y;
    if (x < 0 || y < 0 || x >= image->Width() || y >= image->Height()) return 0;
    uint8_t rgb[3];
    image->GetRow8(x, y, 1, rgb);
    return RGB(rgb[2], rgb[1], rgb[0]);  // the buffer holds blue first
  }
  /// The mean of the pixels of one colour within `reach` of a point, or nothing.
  std::optional<MvPoint> Centroid(COLORREF color, MvPoint near, int reach) const {
    double sx = 0, sy = 0;
    int count = 0;
    for (int y = int(near.y) - reach; y <= int(near.y) + reach; ++y)
      for (int x = int(near.x) - reach; x <= int(near.x) + reach; ++x)
        if (At(x, y) == color) sx += x, sy += y, ++count;
    if (!count) return std::nullopt;
    return MvPoint{sx / count, sy / count};
  }
};

class PerspectWindowTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // Choosing the mode that is on again keeps it, without asking.
    SetPref(Pref::perModeToggleMode, 0);
  }

  /// Opens a floating view with a client area of that size.
  HWND OpenView(int width, int height) {
    Send(IDM_LAUNCH_PERSP);
    return PlaceFloatingPerspective(width, height);
  }

  /// Opens a 640 x 400 floating view; its toolbars, or null.
  MovableToolbarSet* ViewWithToolbars(HWND& window) {
    window = OpenView(640, 400);
    Perspect* view = window ? Perspect::Of(window) : nullptr;
    return view && view->toolbars ? &view->toolbars->set : nullptr;
  }

  ClientPicture Read(HWND window, const char* name) {
    const std::string path = folder.File(std::string(name) + ".png");
    EXPECT_TRUE(drive::SaveScreenshot(window, path));
    drive::Screenshot(window, name);
    ClientPicture picture{ReadImageFile(path)};
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    RECT frame{};
    GetWindowRect(window, &frame);
    picture.origin = {origin.x - frame.left, origin.y - frame.top};
    // A grab of the client area alone starts at its corner.
    if (picture.image && picture.image->Width() == ClientWidth(window)) picture.origin = {0, 0};
    return picture;
  }

  /// Opens a view locked to the camera that shows its footage, without grid or horizon; null when it failed.
  Perspect* OpenLockedFootageView(HWND& window) {
    window = OpenView(kWidth, kHeight + 40);
    if (!window) return nullptr;
    Perspect& view = *Perspect::Of(window);
    SendMessage(window, WM_COMMAND, IDM_PERSP_LOCK, 0);
    view.display.showImage = true;
    view.display.showGrid = false;
    view.display.horizon = false;
    return &view;
  }

  static int ClientWidth(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    return client.right;
  }
};

/// Footage of black frames with a green dot at each tracker's track, as the solved scene of the same options tracks.
std::string WriteDotFootage(const TempFolder& folder, const SolvedSceneOptions& options) {
  MrvI tracks;
  NewScene(tracks);
  tracks.Begin();
  tracks.Put(double(kWidth) / kHeight, SHOT, 0, SHOT_ASPECT);
  MakeSolvedScene(tracks, options);
  tracks.Accept("Tracks");
  std::string first;
  for (int frame = 0; frame < kFrames; ++frame) {
    const ImgPtr image = ImgBuffer::Create(kWidth, kHeight, kDepth8);
    std::vector<uint8_t> row(kWidth * 3, 0);
    for (int y = 0; y < kHeight; ++y) image->PutRow8(0, y, kWidth, row.data());
    for (int tracker = 0; tracker < tracks.Count(TRACKER); ++tracker) {
      MvPoint uv;
      if (!(tracks.GetTkPos(tracker, frame, uv) & TK_VALID)) continue;
      const int cx = int(std::lround((uv.x + 1) / 2 * kWidth - 0.5)),
                cy = int(std::lround((uv.y + 1) / 2 * kHeight - 0.5));
      const uint8_t green[3] = {0, 255, 0};
      for (int y = cy - 1; y <= cy + 1; ++y)
        for (int x = cx - 1; x <= cx + 1; ++x)
          if (x >= 0 && y >= 0 && x < kWidth && y < kHeight) image->PutRow8(x, y, 1, green);
    }
    char name[32];
    std::snprintf(name, sizeof name, "dots.%04d.png", frame);
    EXPECT_TRUE(SaveImageFile(folder.File(name), *image));
    if (frame == 0) first = folder.File(name);
  }
  return first;
}

/// The solved scene over its dot footage.
bool OpenSolvedFootage(MrvI& scene, const TempFolder& folder) {
  const SolvedSceneOptions options{.frames = kFrames, .trackers = 14};
  if (!OpenShot(scene, 0, WriteDotFootage(folder, options))) return false;
  scene.Begin();
  MakeSolvedScene(scene, options);
  scene.Accept("Solved");
  return true;
}

/// The solved scene over its dot footage, its camera's lens bending, so that the footage goes on the projection
/// screen; inside a transaction that the caller accepts.
bool BeginBentFootage(MrvI& scene, const TempFolder& folder) {
  const SolvedSceneOptions options{.frames = kFrames, .trackers = 14};
  if (!OpenShot(scene, 0, WriteDotFootage(folder, options))) return false;
  scene.Begin();
  MakeSolvedScene(scene, options);
  scene.Put(kLensClassic, OBJECT, 0, OBJ_LENSTYPE);
  scene.Put(0.08, OBJECT, 0, OBJ_DISTORT);
  scene.Put(1, OBJECT, 0, OBJ_PSCN_MODE);
  scene.Put(32, OBJECT, 0, OBJ_PSCN_HGRID);
  scene.Put(18, OBJECT, 0, OBJ_PSCN_VGRID);
  return true;
}

TEST_F(PerspectWindowTest, LockedToTheSolvedCameraMarksLieOnTheirTracksInTheFootage) {
  const SolvedSceneOptions options{.frames = kFrames, .trackers = 14};
  ASSERT_TRUE(OpenShot(scene(), 0, WriteDotFootage(folder, options)));
  scene().Begin();
  MakeSolvedScene(scene(), options);
  for (int tracker = 0; tracker < scene().Count(TRACKER); ++tracker) {
    scene().Put(int(kMarkColor), TRACKER, tracker, TRACKER_COLOR);
    // A third are left unsolved: the view shows their 2-D tracks over the image instead.
    if (tracker % 3 == 0) scene().Put(TKSOLVE_NONE, TRACKER, tracker, TRACKER_ISSOLVED);
  }
  scene().Put(0.0, SCENE, SCENE_PTRKSIZ);
  scene().Accept("Solved");
  const ScopedPref crosses(Pref::trackersAsX, 1);
  scene().view_flags |= VIEW_POINTS;
  // Names would be read as marks; the marks are crosses.
  scene().taffy_flags &= ~(TAFFY_ALL_NAMES | TAFFY_SUPERVISED_NAMES | TAFFY_SELECTED_NAMES | TAFFY_PERSPECTIVE_DOTS);
  const HWND window = OpenView(kWidth, kHeight + 40);
  ASSERT_TRUE(window);
  Perspect& view = *Perspect::Of(window);
  SendMessage(window, WM_COMMAND, IDM_PERSP_LOCK, 0);
  view.display.showImage = true;
  view.display.showGrid = false;
  view.display.handles = ManipulatorMode::None;
  // Crosses of ten pixels or so at the points' distance.
  scene().Begin();
  scene().Put(0.02 * scene().GetObjWorldSize(0), SCENE, SCENE_PTRKSIZ);
  scene().Accept("Mark size");
  ASSERT_TRUE(view.IsLocked());

  int compared = 0;
  double worst = 0;
  for (const int frame : {0, 4, 9}) {
    scene().SetFrame(frame);
    // The footage alone: every tracker hidden.
    scene().taffy_flags |= TAFFY_ONLY_SELECTED;
    Redraw(window);
    const ClientPicture footage = Read(window, ("perspect_footage_" + std::to_string(frame)).c_str());
    scene().taffy_flags &= ~TAFFY_ONLY_SELECTED;
    Redraw(window);
    const ClientPicture marks = Read(window, ("perspect_marks_" + std::to_string(frame)).c_str());
    ASSERT_TRUE(footage.image && marks.image);
    const MvRectD image = view.ImageRect();
    for (int tracker = 0; tracker < scene().Count(TRACKER); ++tracker) {
      MvPoint uv;
      if (!(scene().GetTkPos(tracker, frame, uv) & TK_VALID)) continue;
      const MvPoint expected{image.left + (uv.x + 1) / 2 * image.Width() - 0.5,
                             image.top + (uv.y + 1) / 2 * image.Height() - 0.5};
      if (expected.x < 15 || expected.y < image.top + 15 || expected.x > kWidth - 15 || expected.y > image.bottom - 15)
        continue;
      // Trackers whose marks would overlap another's are left out.
      bool crowded = false;
      for (int other = 0; other < scene().Count(TRACKER); ++other) {
        MvPoint there;
        if (other != tracker && (scene().GetTkPos(other, frame, there) & TK_VALID) &&
            Length(MvPoint{(there.x - uv.x) * image.Width() / 2, (there.y - uv.y) * image.Height() / 2}) < 30)
          crowded = true;
      }
      if (crowded) continue;
      const std::optional<MvPoint> dot = footage.Centroid(kFootageDot, expected, 4);
      const std::optional<MvPoint> mark = marks.Centroid(kMarkColor, expected, 12);
      ASSERT_TRUE(dot) << "frame " << frame << " tracker " << tracker;
      ASSERT_TRUE(mark) << "frame " << frame << " tracker " << tracker;
      EXPECT_NEAR(mark->x, dot->x, 1) << "frame " << frame << " tracker " << tracker;
      EXPECT_NEAR(mark->y, dot->y, 1) << "frame " << frame << " tracker " << tracker;
      worst = std::max({worst, std::abs(mark->x - dot->x), std::abs(mark->y - dot->y)});
      ++compared;
    }
  }
  EXPECT_GE(compared, 12);
  std::printf("%d marks compared, the farthest %.2f pixels from its track\n", compared, worst);
}

}  // namespace

namespace {

// Looking through the camera, a click on a planar tracker's drawn outline selects the tracker.
// The view's menu locks to a camera rolled 150 degrees and frees it again: the free view stands upright where the
// camera stood, looking where it looked (along +Y, 40 degrees down), the floor grid below the horizon.
TEST_F(PerspectWindowTest, UnlockingFromARolledCameraByTheMenuLeavesTheViewUpright) {
  scene().Begin();
  MakeSolvedScene(scene(), {.frames = kFrames, .trackers = 14});
  const double p = 40 * kPi / 180, c = std::cos(p), s = std::sin(p), r = 150 * kPi / 180;
  const Transform upright = Transform::FromRows({1, 0, 0}, {0, s, c}, {0, -c, s}, {0, -30, 25});
  Transform rolled = upright;
  rolled.row[0] = upright.row[0] * std::cos(r) + upright.row[1] * std::sin(r);
  rolled.row[1] = upright.row[1] * std::cos(r) - upright.row[0] * std::sin(r);
  for (int frame = 0; frame < kFrames; ++frame) scene().SetObjTransform(0, frame, {rolled, KEY_KEYED}, PATH_SOLVED);
  scene().Accept("Rolled");
  const HWND window = OpenView(kWidth, kHeight + 40);
  ASSERT_TRUE(window);
  Perspect& view = *Perspect::Of(window);
  for (const bool locked : {true, false}) {
    bool chosen = false;
    drive::WhenModal([&] { chosen = drive::ChooseMenuItem(nullptr, {"Lock to Current Cam."}); });
    drive::Click(window, {kWidth / 2, kHeight / 2}, drive::Button::Right);
    drive::Settle();
    ASSERT_TRUE(chosen);
    ASSERT_EQ(view.IsLocked(), locked);
  }
  for (int i = 0; i < 4; ++i) EXPECT_LT(Distance(view.viewTransform[i], upright[i]), 1e-9) << i;
  Redraw(window);
  drive::Screenshot(window, "perspect_unlocked_upright");
}

TEST_F(PerspectWindowTest, AClickOnAPlanarTrackersOutlineInTheLockedViewSelectsIt) {
  const int frame = 2;
  scene().Begin();
  MakeSolvedScene(scene(), {.frames = kFrames, .trackers = 6});
  const int planar = scene().NewTracker(0);
  scene().Put(TKTYPE_PLANAR, TRACKER, planar, TRACKER_TYPE);
  for (int corner = 0; corner < 4; ++corner)
    scene().Put(Vector(corner & 1 ? 0.5 : -0.5, corner & 2 ? 0.25 : -0.25, 1), TRACKER, planar,
                TRACKER_PLANAR_CORNERS + corner, frame);
  scene().SetTkEnabled(planar, frame, true);
  scene().SetTkPos(planar, frame, TK_VALID | TK_ENABLED, {0, 0});
  for (int tracker = 0; tracker < scene().Count(TRACKER); ++tracker) scene().SetTkSelected(tracker, false);
  scene().Accept("Planar");
  scene().SetFrame(frame);
  const HWND window = OpenView(kWidth, kHeight + 40);
  ASSERT_TRUE(window);
  Perspect& view = *Perspect::Of(window);
  SendMessage(window, WM_COMMAND, IDM_PERSP_LOCK, 0);
  ASSERT_TRUE(view.IsLocked());
  Redraw(window);
  Read(window, "perspect_planar_outline");
  std::optional<PerspectTrack> outline;
  for (const PerspectTrack& track : PerspectLockedTracks(view, frame))
    if (track.tracker == planar) outline = track;
  ASSERT_TRUE(outline && outline->corners.size() == 4u);
  const MvPoint rightEdge = (outline->corners[1] + outline->corners[3]) / 2;
  drive::Click(window, {int(std::lround(rightEdge.x)), int(std::lround(rightEdge.y))});
  drive::Settle();
  EXPECT_TRUE(scene().IsTkSelected(planar));
}

TEST_F(PerspectWindowTest, ABendingLensPutsTheFootageOnTheProjectionScreenStraightenedUnderTheTracks) {
  ASSERT_TRUE(BeginBentFootage(scene(), folder));
  for (int tracker = 0; tracker < scene().Count(TRACKER); ++tracker) {
    scene().Put(int(kMarkColor), TRACKER, tracker, TRACKER_COLOR);
    scene().Put(TKSOLVE_NONE, TRACKER, tracker, TRACKER_ISSOLVED);
  }
  scene().Accept("Bent");
  scene().taffy_flags &= ~(TAFFY_ALL_NAMES | TAFFY_SUPERVISED_NAMES | TAFFY_SELECTED_NAMES);
  HWND window = nullptr;
  Perspect* const opened = OpenLockedFootageView(window);
  ASSERT_TRUE(opened);
  Perspect& view = *opened;
  int compared = 0;
  scene().taffy_flags |= TAFFY_ONLY_SELECTED;
  Redraw(window);
  const ClientPicture footage = Read(window, "perspect_bent_footage");
  scene().taffy_flags &= ~TAFFY_ONLY_SELECTED;
  Redraw(window);
  const ClientPicture marks = Read(window, "perspect_bent_marks");
  double moved = 0;
  const MvRectD image = view.ImageRect();
  for (const PerspectTrack& track : PerspectLockedTracks(view, 0)) {
    MvPoint uv;
    scene().GetTkPos(track.tracker, 0, uv);
    const MvPoint raw{image.left + (uv.x + 1) / 2 * image.Width() - 0.5,
                      image.top + (uv.y + 1) / 2 * image.Height() - 0.5};
    moved = std::max(moved, Length(raw - track.at));
    const std::optional<MvPoint> dot = footage.Centroid(kFootageDot, track.at, 5);
    const std::optional<MvPoint> mark = marks.Centroid(kMarkColor, track.at, 6);
    if (!dot || !mark || track.at.x < 15 || track.at.x > kWidth - 15) continue;
    // The mark's pixels lie evenly about its track, and the straightened footage's dot within a pixel of it.
    EXPECT_NEAR(mark->x, track.at.x, 0.5) << track.tracker;
    EXPECT_NEAR(mark->y, track.at.y, 0.5) << track.tracker;
    EXPECT_NEAR(dot->x, track.at.x, 1.0) << track.tracker;
    EXPECT_NEAR(dot->y, track.at.y, 1.0) << track.tracker;
    ++compared;
  }
  EXPECT_GE(compared, 6);
  // The lens moved the tracks, and the footage with them.
  EXPECT_GT(moved, 2);
}

// A motion-blur sample part of the way to the next frame sees the locked camera's screen where the camera is then:
// the footage stays on the same pixels of the view while the camera moves under it.
TEST_F(PerspectWindowTest, AMotionBlurSampleCarriesTheLockedCamerasScreenWithTheCamera) {
  ASSERT_TRUE(BeginBentFootage(scene(), folder));
  scene().Accept("Bent");
  scene().taffy_flags |= TAFFY_ONLY_SELECTED;
  HWND window = nullptr;
  Perspect* const opened = OpenLockedFootageView(window);
  ASSERT_TRUE(opened);
  Perspect& view = *opened;
  scene().SetFrame(3);
  Redraw(window);
  const ClientPicture whole = Read(window, "perspect_screen_whole_frame");
  view.subFrame = 0.5;
  Redraw(window);
  const ClientPicture sample = Read(window, "perspect_screen_half_frame");
  view.subFrame = 0;
  // The camera does move between the frames: its tracks lie apart.
  double moved = 0;
  int compared = 0;
  for (int tracker = 0; tracker < scene().Count(TRACKER); ++tracker) {
    MvPoint at3, at4;
    if (!(scene().GetTkPos(tracker, 3, at3) & TK_VALID) || !(scene().GetTkPos(tracker, 4, at4) & TK_VALID)) continue;
    moved = std::max(moved, Length(at4 - at3) * kWidth / 2);
  }
  for (int y = 4; y < kHeight - 4; y += 2)
    for (int x = 15; x < kWidth - 15; x += 2) {
      if (whole.At(x, y) != kFootageDot) continue;
      const std::optional<MvPoint> dot = whole.Centroid(kFootageDot, {double(x), double(y)}, 3);
      const std::optional<MvPoint> there = sample.Centroid(kFootageDot, *dot, 3);
      ASSERT_TRUE(there) << x << " " << y;
      EXPECT_NEAR(there->x, dot->x, 1.0) << x << " " << y;
      EXPECT_NEAR(there->y, dot->y, 1.0) << x << " " << y;
      ++compared;
    }
  EXPECT_GT(moved, 4);
  EXPECT_GE(compared, 6);
}

// The locked camera's screen hides what stands beyond it, and what stands nearer is drawn over it.
TEST_F(PerspectWindowTest, TheLockedCamerasScreenHidesWhatLiesBeyondIt) {
  ASSERT_TRUE(BeginBentFootage(scene(), folder));
  scene().Accept("Bent");
  scene().taffy_flags |= TAFFY_ONLY_SELECTED;
  const double distance = Objects(scene()).GetObjPScnDistance(0, 0);
  ASSERT_GT(distance, 0);
  const Transform camera = Objects(scene()).GetObjTransformValue(0, 0);
  const double halfWidth = std::tan(Objects(scene()).GetObjFOV(0, 0) / 2);
  HWND window = nullptr;
  Perspect* const opened = OpenLockedFootageView(window);
  ASSERT_TRUE(opened);
  Perspect& view = *opened;
  view.display.solid = true;
  view.SetupView(0);
  // Which way the camera looks: the point ahead of it falls in the middle of the view.
  double ahead = 0;
  for (const double sign : {-1.0, 1.0}) {
    const std::optional<MvPoint> at = view.ToWindow(TransformPoint({0, 0, sign * distance}, camera));
    if (at && std::abs(at->x - kWidth / 2.0) < 20) ahead = sign;
  }
  ASSERT_NE(ahead, 0);
  // A square at a depth, over a stretch of the view's width (in fractions of its half width, left to right or
  // right to left as the camera's axes lie).
  // Answers where the square falls in the view.
  const auto square = [&](double depth, double from, double to, PackedColor color) {
    const double w = halfWidth * depth;
    std::vector<Vector> corners;
    MvRectD seen{1e9, 1e9, -1e9, -1e9};
    for (const auto& [x, y] : {std::pair{from, -0.3}, std::pair{to, -0.3}, std::pair{to, 0.3}, std::pair{from, 0.3}}) {
      corners.push_back(TransformPoint({x * w, y * w, ahead * depth}, camera));
      const MvPoint at = view.ToWindow(corners.back()).value_or(MvPoint{});
      seen = {std::min(seen.left, at.x), std::min(seen.top, at.y), std::max(seen.right, at.x),
              std::max(seen.bottom, at.y)};
    }
    AddShownMesh(scene(), corners, {Face{kAllEdges, {0, 1, 2}}, Face{kAllEdges, {0, 2, 3}}}, true, int(color));
    return seen;
  };
  const MvRectD near = square(0.6 * distance, -0.6, -0.1, PackColor(255, 0, 255));
  const MvRectD far = square(1.5 * distance, 0.1, 0.6, PackColor(0, 0, 255));
  Redraw(window);
  const ClientPicture picture = Read(window, "perspect_screen_hides_beyond");
  int nearer = 0, beyond = 0;
  for (int y = int(std::min(near.top, far.top)) + 2; y < int(std::max(near.bottom, far.bottom)) - 2; ++y)
    for (int x = int(std::min(near.left, far.left)) + 2; x < int(std::max(near.right, far.right)) - 2; ++x) {
      const COLORREF c = picture.At(x, y);
      if (GetBValue(c) > 120 && GetRValue(c) > 120 && GetGValue(c) < 60) ++nearer;
      if (GetBValue(c) > 120 && GetRValue(c) < 60 && GetGValue(c) < 60) ++beyond;
    }
  EXPECT_GT(nearer, 500);
  EXPECT_EQ(beyond, 0);
}

// A keyed shot's screen carries the key as its alpha: clear where the footage is the screen's green, opaque elsewhere,
// its colours in red, green, blue order.
TEST_F(PerspectWindowTest, AKeyedShotsScreenIsClearWhereTheFootageIsGreen) {
  const int width = 64, height = 36;
  for (int frame = 0; frame < 2; ++frame) {
    const ImgPtr image = ImgBuffer::Create(width, height, kDepth8);
    std::vector<uint8_t> row(width * 3);
    for (int x = 0; x < width; ++x) {
      const uint8_t bgr[3] = {uint8_t(x < width / 2 ? 0 : 40), uint8_t(x < width / 2 ? 255 : 30),
                              uint8_t(x < width / 2 ? 0 : 200)};
      std::copy_n(bgr, 3, &row[3 * x]);
    }
    for (int y = 0; y < height; ++y) image->PutRow8(0, y, width, row.data());
    char name[32];
    std::snprintf(name, sizeof name, "keyed.%04d.png", frame);
    ASSERT_TRUE(SaveImageFile(folder.File(name), *image));
  }
  ASSERT_TRUE(OpenShot(scene(), 0, folder.File("keyed.0000.png")));
  scene().Begin();
  scene().Put(1, SHOT, 0, SHOT_SCNENA);
  scene().Accept("Key");
  const HWND window = OpenView(320, 220);
  ASSERT_TRUE(window);
  const ScreenTexture texture = MakeProjectionScreenTexture(*Perspect::Of(window), 0, 0);
  ASSERT_EQ(texture.width, width);
  ASSERT_EQ(texture.height, height);
  EXPECT_TRUE(texture.hasAlpha);
  const auto pixel = [&](int x, int y) { return &texture.pixels[size_t(y * width + x) * 4]; };
  for (const int y : {0, height / 2, height - 1}) {
    EXPECT_EQ(pixel(3, y)[3], 0) << y;
    const uint8_t* red = pixel(width - 3, y);
    EXPECT_EQ(red[3], 255) << y;
    EXPECT_EQ(red[0], 200) << y;
    EXPECT_EQ(red[1], 30) << y;
    EXPECT_EQ(red[2], 40) << y;
  }
}

TEST_F(PerspectWindowTest, FootageShownSmallerThanItsPixelsIsDrawnUnfilteredBehindTheScene) {
  // Footage of one-pixel columns, one white and two black in turn, twice the view's width.
  const int width = 640, height = 360;
  std::vector<uint8_t> row(width * 3);
  for (int x = 0; x < width; ++x) std::fill_n(&row[3 * x], 3, uint8_t(x % 3 ? 0 : 255));
  for (int frame = 0; frame < 2; ++frame) {
    const ImgPtr image = ImgBuffer::Create(width, height, kDepth8);
    for (int y = 0; y < height; ++y) image->PutRow8(0, y, width, row.data());
    char name[32];
    std::snprintf(name, sizeof name, "columns.%04d.png", frame);
    ASSERT_TRUE(SaveImageFile(folder.File(name), *image));
  }
  ASSERT_TRUE(OpenShot(scene(), 0, folder.File("columns.0000.png")));
  const HWND window = OpenView(320, 220);
  ASSERT_TRUE(window);
  Perspect& view = *Perspect::Of(window);
  SendMessage(window, WM_COMMAND, IDM_PERSP_LOCK, 0);
  ASSERT_TRUE(view.IsLocked());
  view.display.showImage = true;
  view.display.showGrid = false;
  view.display.horizon = false;
  view.display.handles = ManipulatorMode::None;
  Redraw(window);
  const ClientPicture picture = Read(window, "perspect_columns_background");
  const MvRectD image = view.ImageRect();
  ASSERT_LT(image.Width(), width);
  // Each pixel of the view is one of the footage's pixels, white or black; filtered, they would come out grey.
  int white = 0, black = 0, grey = 0;
  const int y = int(std::lround((image.top + image.bottom) / 2));
  for (int x = int(image.left) + 10; x < int(image.right) - 10; ++x) {
    const int green = GetGValue(picture.At(x, y));
    (green > 215 ? white : green < 40 ? black : grey)++;
  }
  EXPECT_GT(white, 20);
  EXPECT_GT(black, 20);
  EXPECT_LE(grey, 2);
}

TEST_F(PerspectWindowTest, TheManipulatorsXHandleMovesTheSelectedMeshAlongXOnlyAndOneUndoRestoresIt) {
  const ScopedPref handleSize(Pref::manipulatorSize, 120);
  scene().Begin();
  const int mesh = NewMesh(scene());
  MeshGeometry geometry;
  geometry.vertices = {{-20, 0, -10}, {20, 0, -10}, {0, 0, 20}};
  geometry.faces = {Face{kAllEdges, {0, 1, 2}}};
  SetMeshGeometry(scene(), mesh, geometry);
  scene().Put(1, MESH, mesh, MESH_SHOW);
  scene().Put(1, MESH, mesh, MESH_BACKF);
  scene().Put(1, MESH, mesh, MESH_SHOW_VERTICES);
  scene().Accept("Triangle");
  const HWND window = OpenView(640, 400);
  ASSERT_TRUE(window);
  Perspect& view = *Perspect::Of(window);
  view.display.solid = true;
  view.display.handles = ManipulatorMode::Position;
  view.SetupView(view.Frame());
  const Transform before = GetMeshTransform(scene(), mesh, 0);

  // A click on a vertex's projection selects the mesh; beyond its reach the click selects nothing.
  const MvPoint top = *view.ToWindow({0, 0, 20});
  ASSERT_EQ(view.Pick({std::round(top.x), std::round(top.y)}).item, mesh);
  drive::Click(window, {int(std::lround(top.x)), int(std::lround(top.y))});
  ASSERT_TRUE(IsMeshSelected(scene(), mesh));
  std::string undoName;
  scene().UndoName(undoName);
  EXPECT_EQ(undoName, "Select Mesh");
  drive::Click(window, {int(std::lround(top.x)), int(std::lround(top.y)) - 12});
  EXPECT_FALSE(IsMeshSelected(scene(), mesh));
  drive::Click(window, {int(std::lround(top.x)), int(std::lround(top.y))});
  ASSERT_TRUE(IsMeshSelected(scene(), mesh));
  Redraw(window);
  drive::Screenshot(window, "perspect_manipulator");

  // Halfway along the X arrow, then 60 pixels right and 25 down.
  const MvPoint centre = *view.ToWindow(before.t);
  const MvPoint tip = *view.ToWindow(before.t + Vector(1, 0, 0) * (view.ManipEye().pixelSize * 120));
  const MvPoint press = (centre + tip) / 2;
  ASSERT_EQ(view.HandleAt(press), ManipulatorComponent::PositionX);
  const POINT from{int(std::lround(press.x)), int(std::lround(press.y))};
  drive::Drag(window, from, {from.x + 60, from.y + 25});
  const Transform after = GetMeshTransform(scene(), mesh, 0);
  EXPECT_GT(after.t.x - before.t.x, 1);
  EXPECT_EQ(after.t.y, before.t.y);
  EXPECT_EQ(after.t.z, before.t.z);
  EXPECT_EQ(after.row[0], before.row[0]);
  undoName.clear();
  scene().UndoName(undoName);
  EXPECT_EQ(undoName, "3D X Position Edit");
  scene().Undo();
  EXPECT_EQ(GetMeshTransform(scene(), mesh, 0), before);
  EXPECT_TRUE(IsMeshSelected(scene(), mesh));

  // A right press on a handle opens the manipulator's panel; with its grid snapping on, a move lands the mesh on a
  // multiple of a tenth of the world size.
  drive::Click(window, from, drive::Button::Right);
  ASSERT_TRUE(view.manipulatorPanel);
  const HWND panel = view.manipulatorPanel->window;
  drive::Screenshot(panel, "perspect_manipulator_panel");
  drive::Click(view.manipulatorPanel->snapToGrid->control->window);
  EXPECT_EQ(scene().positionSnappingMode, 1);
  RECT panelFrame{};
  GetWindowRect(panel, &panelFrame);
  MoveWindow(panel, 1200, 600, panelFrame.right - panelFrame.left, panelFrame.bottom - panelFrame.top, true);
  drive::Settle();
  drive::Drag(window, from, {from.x + 180, from.y});
  const double step = view.worldSize / 10, snapped = GetMeshTransform(scene(), mesh, 0).t.x;
  EXPECT_GT(std::abs(snapped - before.t.x), 0);
  EXPECT_NEAR(std::remainder(snapped, step), 0, 1e-9);
  scene().Undo();
  scene().positionSnappingMode = 0;
  // The view answers the panel: "Reset pivot" puts the selected mesh's pivot back as one step, and click-centred mode
  // on ends pivot editing and shows rotation handles.
  ASSERT_TRUE(view.manipulatorPanel);
  EXPECT_EQ(view.manipulatorPanel->window, panel);
  scene().Begin();
  scene().Put(Vector(3, 4, 5), MESH, mesh, MESH_PIVOT_OFFSET);
  scene().Accept("Pivot");
  drive::Click(view.manipulatorPanel->resetPivot->control->window);
  EXPECT_EQ(scene().Get<Vector>(MESH, mesh, MESH_PIVOT_OFFSET), Vector(0, 0, 0));
  undoName.clear();
  scene().UndoName(undoName);
  EXPECT_EQ(undoName, "Reset pivot");
  scene().Undo();
  scene().Undo();
  scene().edit_pivots = 1;
  const HWND clickCentred = view.manipulatorPanel->clickCentred->control->window;
  drive::Click(clickCentred);
  EXPECT_EQ(scene().click_centered_rotation, 1);
  EXPECT_EQ(scene().edit_pivots, 0);
  EXPECT_EQ(view.display.handles, ManipulatorMode::Rotation);
  drive::Click(clickCentred);
  EXPECT_EQ(scene().click_centered_rotation, 0);
  view.display.handles = ManipulatorMode::Position;
  CloseManipulatorPanels(scene());
  EXPECT_FALSE(view.manipulatorPanel);
  EXPECT_FALSE(IsWindow(panel));
  EXPECT_EQ(view.ConnectPanelClosed(nullptr, [] {}), 0);

  // Escape during a drag leaves no step behind.
  drive::MouseDown(window, from);
  drive::MouseMove(window, {from.x + 30, from.y});
  drive::Key(VK_ESCAPE);
  drive::MouseUp(window, {from.x + 30, from.y});
  EXPECT_EQ(GetMeshTransform(scene(), mesh, 0), before);
}

// A free view previews from its own viewpoint: its copy stays free and renders the active camera's shot. An object
// given locks the copy to it.
TEST_F(PerspectWindowTest, AFreeViewPreviewsFromItsOwnViewpointAndAGivenObjectLocksTheCopy) {
  ASSERT_TRUE(OpenSolvedFootage(scene(), folder));
  const HWND window = OpenView(480, 300);
  ASSERT_TRUE(window);
  Perspect& view = *Perspect::Of(window);
  ASSERT_FALSE(view.IsLocked());
  PreviewOptions preview;
  preview.openWhenDone = false;
  std::string error;
  for (const int object : {-1, 0}) {
    preview.fileName = folder.File("preview" + std::to_string(object + 1) + ".0000.png");
    const std::unique_ptr<Perspect> copy = StartPreviewCopy(view, object, preview, error);
    ASSERT_TRUE(copy) << error;
    EXPECT_EQ(copy->IsLocked(), object == 0);
    EXPECT_FALSE(copy->lockToHost);
    while (copy->RenderPreviewFrames(std::numeric_limits<double>::infinity()) >= 0) {
    }
    EXPECT_TRUE(copy->EndPreviewMovie(error)) << error;
    EXPECT_TRUE(ReadImageFile(folder.File("preview" + std::to_string(object + 1) + ".0009.png")));
  }
}

// A movie of all items shows the view's toolbars as they stand in the view; with wide pixels their icons are twice
// the size, and the manipulators' 40-pixel pictures take 40 pixels and the padding of 16.
TEST_F(PerspectWindowTest, APreviewOfAllItemsShowsTheViewsToolbarsAtTheMoviesScale) {
  ASSERT_TRUE(OpenSolvedFootage(scene(), folder));
  const HWND window = OpenView(480, 300);
  ASSERT_TRUE(window);
  Perspect& view = *Perspect::Of(window);
  ASSERT_TRUE(view.toolbars);
  MovableToolbarSet& bars = view.toolbars->set;
  ASSERT_TRUE(bars.LoadToolbarsFromXml(TestSourceFolder() + "/resources/pertool14.xml", "Per"));
  bars.Resize({480, 300});
  const auto barNamed = [](MovableToolbarSet& set, std::string_view name) -> MovableToolbar* {
    for (MovableToolbar& bar : set.bars)
      if (bar.name == name) return &bar;
    return nullptr;
  };
  ASSERT_TRUE(barNamed(bars, "Manipulator"));
  barNamed(bars, "Manipulator")->visible = true;
  barNamed(bars, "View")->visible = false;

  PreviewOptions preview;
  preview.openWhenDone = false;
  preview.allItems = true;
  std::string error;
  const auto render = [&](const std::string& name) -> ImgPtr {
    preview.fileName = folder.File(name + ".0000.png");
    const std::unique_ptr<Perspect> copy = StartPreviewCopy(view, -1, preview, error);
    EXPECT_TRUE(copy) << error;
    if (!copy) return nullptr;
    while (copy->RenderPreviewFrames(std::numeric_limits<double>::infinity()) >= 0) {
    }
    EXPECT_TRUE(copy->EndPreviewMovie(error)) << error;
    return ReadImageFile(folder.File(name + ".0000.png"));
  };

  // The copy's bars stand as the view's do, and are drawn into the movie.
  {
    preview.fileName = folder.File("bars.0000.png");
    const std::unique_ptr<Perspect> copy = StartPreviewCopy(view, -1, preview, error);
    ASSERT_TRUE(copy) << error;
    ASSERT_TRUE(copy->toolbars);
    MovableToolbarSet& copied = copy->toolbars->set;
    EXPECT_EQ(copied.iconZoom, (MvPoint{1, 1}));
    ASSERT_EQ(copied.bars.size(), bars.bars.size());
    for (size_t i = 0; i < bars.bars.size(); ++i) {
      EXPECT_EQ(copied.bars[i].name, bars.bars[i].name);
      EXPECT_EQ(copied.bars[i].visible, bars.bars[i].visible) << bars.bars[i].name;
    }
    preview.allItems = false;
    preview.fileName = folder.File("plain.0000.png");
    EXPECT_FALSE(StartPreviewCopy(view, -1, preview, error)->toolbars) << "only a movie of all items has toolbars";
    preview.allItems = true;
  }
  const ImgPtr without = [&] {
    barNamed(bars, "Manipulator")->visible = false;
    ImgPtr image = render("without");
    barNamed(bars, "Manipulator")->visible = true;
    return image;
  }();
  const ImgPtr with = render("with");
  ASSERT_TRUE(without && with);
  MvRect where;
  {
    preview.fileName = folder.File("where.0000.png");
    const std::unique_ptr<Perspect> copy = StartPreviewCopy(view, -1, preview, error);
    ASSERT_TRUE(copy && copy->toolbars);
    where = barNamed(copy->toolbars->set, "Manipulator")->barRect;
  }
  int differing = 0;
  std::vector<uint8_t> a(size_t(with->Width()) * 3), b(a.size());
  for (int y = std::max(int(where.top), 0); y < std::min(int(where.bottom), with->Height()); ++y) {
    with->GetRow8(0, y, with->Width(), a.data());
    without->GetRow8(0, y, without->Width(), b.data());
    for (int x = std::max(int(where.left), 0); x < std::min(int(where.right), with->Width()); ++x)
      differing += std::memcmp(&a[size_t(x) * 3], &b[size_t(x) * 3], 3) != 0;
  }
  EXPECT_GT(differing, 100) << "the Manipulator bar is in the movie";

  // Wide pixels: the shot's pixels twice as wide as high, kept in the movie.
  scene().Begin();
  scene().Put(2.0 * kWidth / kHeight, SHOT, 0, SHOT_ASPECT);
  scene().Accept("Wide pixels");
  preview.squarePixels = false;
  preview.fileName = folder.File("wide.0000.png");
  const std::unique_ptr<Perspect> copy = StartPreviewCopy(view, -1, preview, error);
  ASSERT_TRUE(copy && copy->toolbars) << error;
  EXPECT_DOUBLE_EQ(copy->pixelAspect, 2);
  EXPECT_EQ(copy->toolbars->set.iconZoom, (MvPoint{1, 2}));
  const MovableToolbar& manipulator = *barNamed(copy->toolbars->set, "Manipulator");
  ASSERT_FALSE(manipulator.buttons.empty());
  // The strip's pictures are 40 x 40 sheet pixels of double density: 20 wide as the views draw them, so the cell keeps
  // its label's width, and twice 20 tall on this sheet, with the row's 4 pixels of room.
  const MovableButton& first = manipulator.buttons[0];
  EXPECT_EQ(first.rect.right - first.rect.left,
            int(std::ceil(copy->toolbars->set.Surface().MeasureText(first.name).x)) + 16);
  EXPECT_EQ(first.rect.bottom - first.rect.top, 40 + 4);
}

// A preview of the scene alone shows the meshes as they will look, without the outlines that the view draws over its
// solid meshes for editing; a preview of all items keeps them, as the view shows them.
TEST_F(PerspectWindowTest, APreviewOfTheSceneAloneLeavesTheViewsMeshOutlinesOut) {
  ASSERT_TRUE(OpenSolvedFootage(scene(), folder));
  const HWND window = OpenView(480, 300);
  ASSERT_TRUE(window);
  Perspect& view = *Perspect::Of(window);
  AddShownMesh(scene(), {{-40, -40, 0}, {40, -40, 0}, {40, 40, 0}, {-40, 40, 0}},
               {Face{kAllEdges, {0, 1, 2}}, Face{kAllEdges, {0, 2, 3}}});
  view.display.solid = true;
  PreviewOptions preview;
  preview.openWhenDone = false;
  std::string error;
  const auto render = [&](const std::string& name, bool outlined, bool allItems) -> ImgPtr {
    view.display.outlineSolid = outlined;
    preview.allItems = allItems;
    preview.fileName = folder.File(name + ".0000.png");
    const std::unique_ptr<Perspect> copy = StartPreviewCopy(view, 0, preview, error);
    EXPECT_TRUE(copy) << error;
    if (!copy) return nullptr;
    while (copy->RenderPreviewFrames(std::numeric_limits<double>::infinity()) >= 0) {
    }
    EXPECT_TRUE(copy->EndPreviewMovie(error)) << error;
    return ReadImageFile(folder.File(name + ".0000.png"));
  };
  const auto differing = [](const ImgPtr& one, const ImgPtr& other) {
    int count = 0;
    std::vector<uint8_t> a(size_t(one->Width()) * 3), b(a.size());
    for (int y = 0; y < one->Height(); ++y) {
      one->GetRow8(0, y, one->Width(), a.data());
      other->GetRow8(0, y, other->Width(), b.data());
      for (int x = 0; x < one->Width(); ++x) count += std::memcmp(&a[size_t(x) * 3], &b[size_t(x) * 3], 3) != 0;
    }
    return count;
  };
  const ImgPtr plain = render("plain", false, false), outlined = render("outlined", true, false);
  const ImgPtr allPlain = render("all_plain", false, true), allOutlined = render("all_outlined", true, true);
  ASSERT_TRUE(plain && outlined && allPlain && allOutlined);
  EXPECT_GT(differing(allPlain, allOutlined), 20) << "the view's outlines show in a preview of all items";
  EXPECT_EQ(differing(plain, outlined), 0);
  EXPECT_TRUE(view.display.outlineSolid) << "the view keeps its outlines";
}

TEST_F(PerspectWindowTest, APreviewMovieOfTheLockedViewPlaysAndOneWithoutANameIsRefused) {
  const SolvedSceneOptions options{.frames = kFrames, .trackers = 14};
  ASSERT_TRUE(OpenShot(scene(), 0, WriteDotFootage(folder, options)));
  scene().Begin();
  MakeSolvedScene(scene(), options);
  scene().Accept("Solved");
  const HWND window = OpenView(480, 300);
  ASSERT_TRUE(window);
  Perspect& view = *Perspect::Of(window);
  SendMessage(window, WM_COMMAND, IDM_PERSP_LOCK, 0);
  view.display.showImage = true;

  PreviewOptions preview;
  preview.openWhenDone = false;
  std::string error;
  EXPECT_FALSE(RenderPreview(view, -1, preview, error));
  EXPECT_EQ(error, "No file name present");

  preview.fileName = folder.File("preview.mp4");
  preview.antiAliasing = 1;
  ASSERT_TRUE(RenderPreview(view, -1, preview, error)) << error;
  const std::string probed = RunTool(folder.Path(),
                                     "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                     "stream=width,height,nb_read_frames -of csv=p=0 preview.mp4");
  EXPECT_EQ(probed, "640,360,10\n");
  RunTool(folder.Path(), "ffmpeg -v error -i preview.mp4 -f null -");
  // The view itself is as it was: still locked, at the scene's frame.
  EXPECT_TRUE(view.IsLocked());
  EXPECT_EQ(view.frozenFrame, -1);

  // An image sequence gets one file a frame.
  preview.fileName = folder.File("preview.0000.png");
  ASSERT_TRUE(RenderPreview(view, -1, preview, error)) << error;
  const ImgPtr last = ReadImageFile(folder.File("preview.0009.png"));
  ASSERT_TRUE(last);
  EXPECT_EQ(last->Width(), 640);
  // With motion blur the moving camera smears the picture: a frame differs from the same frame drawn still with the
  // same sub-pixel samples.
  preview.fileName = folder.File("still.0000.png");
  preview.antiAliasing = 2;
  ASSERT_TRUE(RenderPreview(view, -1, preview, error)) << error;
  preview.fileName = folder.File("blurred.0000.png");
  preview.antiAliasing = 4;
  ASSERT_TRUE(RenderPreview(view, -1, preview, error)) << error;
  preview.antiAliasing = 1;
  const ImgPtr still = ReadImageFile(folder.File("still.0005.png")),
               blurred = ReadImageFile(folder.File("blurred.0005.png"));
  ASSERT_TRUE(still && blurred);
  int differing = 0;
  for (int y = 0; y < still->Height(); y += 2) {
    std::vector<uint8_t> a(still->Width() * 3), b(still->Width() * 3);
    still->GetRow8(0, y, still->Width(), a.data());
    blurred->GetRow8(0, y, blurred->Width(), b.data());
    for (size_t i = 0; i < a.size(); ++i) differing += std::abs(int(a[i]) - int(b[i])) > 8;
  }
  EXPECT_GT(differing, 50);
  EXPECT_EQ(view.subFrame, 0);

  // A script renders the camera's preview as the shot's stored options say.
  preview.fileName = folder.File("script.mp4");
  StorePreviewOptions(scene(), 0, preview);
  {
    SceneInterp interp(&scene());
    EXPECT_EQ(RunTessel(interp, "Obj[1].RenderPreview(0)"), "1");
  }
  EXPECT_EQ(RunTool(folder.Path(),
                    "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                    "stream=nb_read_frames -of csv=p=0 script.mp4"),
            "10\n");

  // The preview file that a sent project names is its sender's: a script's render waits in the dialog for the user,
  // where it was overwritten at once.
  const std::string victim = folder.Write("victim.mp4", "precious");
  preview.fileName = victim;
  StorePreviewOptions(scene(), 0, preview);
  UiState(scene()).sentOutputFiles = {victim};
  bool waited = false;
  drive::WhenShown("Preview Movie", [&](HWND dialog) {
    waited = !drive::WaitUntil([&] { return !IsWindow(dialog); }, 1000);
    SendMessage(dialog, WM_COMMAND, IDCANCEL);
  });
  {
    SceneInterp interp(&scene());
    EXPECT_EQ(RunTessel(interp, "Obj[1].RenderPreview(0)"), "0");
  }
  drive::ForgetPendingWaits();
  UiState(scene()).sentOutputFiles.clear();
  EXPECT_TRUE(waited);
  EXPECT_TRUE(folder.Read("victim.mp4") == "precious") << "the sender's file was overwritten";

  // A frame that can't be written ends the render as a failure, and says which.
  preview.fileName = folder.File("no such folder/preview.0000.png");
  EXPECT_FALSE(RenderPreview(view, -1, preview, error));
  EXPECT_TRUE(error.starts_with("ERROR: Couldn't write frame 0 to ")) << error;
}

}  // namespace

namespace {

TEST_F(PerspectWindowTest, AKeyGivenAToolbarOnlyCommandSendsItToTheViewWithTheFocus) {
  ShowViewLayout(scene(), "Perspective");
  drive::Settle();
  const std::vector<Perspect*> views = OpenPerspectViews(scene());
  ASSERT_FALSE(views.empty());
  Perspect& view = *views.front();
  ASSERT_TRUE(view.window);
  // Pan 2D has no menu item: only its toolbar button and a key of the perspective view's keys send it.
  ASSERT_TRUE(KeyboardMap::Instance().AssignKey(kKeyShift | 'J', "Persp/Pan 2D Button"));
  view.navigationButton = 0;
  SetFocus(view.window);
  drive::Key('J', drive::kShift);
  drive::Settle();
  EXPECT_TRUE(view.navigationButton & kNavForce2D);
  // The manipulator panel's click-centred switch has a key name of the view's too.
  ASSERT_TRUE(KeyboardMap::Instance().AssignKey(kKeyShift | 'K', "Persp/Click-centered mode"));
  const bool centred = scene().click_centered_rotation != 0;
  drive::Key('K', drive::kShift);
  drive::Settle();
  EXPECT_NE(scene().click_centered_rotation != 0, centred);
  KeyboardMap::Instance().ResetToFactory();
}

// A bar defined in icon mode, and one switched to it by saved settings, show a button for every command: an icon
// where the command has one, else its label.
TEST_F(PerspectWindowTest, BarsInIconModeShowTheirButtons) {
  HWND window = nullptr;
  MovableToolbarSet* toolbars = ViewWithToolbars(window);
  ASSERT_TRUE(toolbars);
  MovableToolbarSet& set = *toolbars;
  const std::string xml = folder.Write("icons.xml", R"(<Toolbars nominal="640,400">
  <Toolbar name="Icons" location="20,200" text="0">
    <Text name="Frame All" id="IDM_PERSP_FRAMEALL" tip="Show the whole scene"/>
    <Text name="Navigate" id="IDM_PERSP_NAVIG" tip="Navigate"/>
  </Toolbar>
  <Toolbar name="Saved" location="20,300">
    <Text name="Lock" id="IDM_PERSP_LOCK" tip="Lock"/>
  </Toolbar>
</Toolbars>
)");
  ASSERT_TRUE(set.LoadToolbarsFromXml(xml, "Per"));
  WFPreset settings("Movable Toolbar Settings", "Movable Toolbar Settings");
  settings.SetIntValue("nomwid", 640);
  settings.SetIntValue("nomhei", 400);
  settings.NewChild("Saved", "Movable Toolbar Setting").SetIntValue("txtonly", 0);
  set.ApplyToolbarSettings(settings);
  set.Resize({640, 400});
  Redraw(window);
  const ClientPicture picture = Read(window, "perspect_icon_bars");
  ASSERT_EQ(set.bars.size(), 2u);
  // The icons are drawn in a light grey ink; the labels in white-ish text.
  const auto lit = [&](const MvRect& rect) {
    int count = 0;
    for (int y = int(rect.top) + 2; y < int(rect.bottom) - 2; ++y)
      for (int x = int(rect.left) + 2; x < int(rect.right) - 2; ++x) {
        const COLORREF c = picture.At(x, y);
        count += GetRValue(c) > 180 && GetGValue(c) > 180 && GetBValue(c) > 180;
      }
    return count;
  };
  for (const MovableToolbar& bar : set.bars) {
    EXPECT_FALSE(bar.textMode) << bar.name;
    for (const MovableButton& button : bar.buttons) EXPECT_GT(lit(button.rect), 10) << bar.name << " " << button.name;
  }
  EXPECT_GE(set.bars[0].buttons[0].normalIcon, 0) << "Frame All has an icon";
  EXPECT_LT(set.bars[0].buttons[1].normalIcon, 0) << "Navigate keeps its label";
  EXPECT_GT(set.bars[0].buttons[1].rect.right - set.bars[0].buttons[1].rect.left, set.bars[0].iconCell);
  EXPECT_GE(set.bars[1].buttons[0].normalIcon, 0) << "Lock has an icon";
}

// The manipulator buttons show the pictures of the view's button strip, in a text bar too, where the other buttons
// keep their labels; a 40-pixel picture of double density is drawn at 20 pixels in its label's cell (the label's width
// and the padding of 16), so every button, None too, stands where the labels alone put it (a press aimed at None must
// not land on the bar's close cross). The strip outlives a rebuilt set.
TEST_F(PerspectWindowTest, TheManipulatorButtonsShowTheStripsPicturesInTextBars) {
  HWND window = nullptr;
  MovableToolbarSet* toolbars = ViewWithToolbars(window);
  ASSERT_TRUE(toolbars);
  Perspect& view = *Perspect::Of(window);
  ASSERT_TRUE(view.buttonStrip);
  const std::shared_ptr<const ButtonStrip> strip = view.buttonStrip;
  const std::vector<int> manipulators = {IDM_PERSP_3DEDIT_POSBUT, IDM_PERSP_3DEDIT_ROTBUT, IDM_PERSP_3DEDIT_SCLBUT,
                                         IDM_PERSP_3DEDIT_ALLBUT};
  for (size_t k = 0; k < manipulators.size(); ++k) EXPECT_EQ(strip->SlotOf(manipulators[k]), int(k));
  EXPECT_EQ(strip->SlotOf(IDM_PERSP_3DEDIT_NOBUT), -1);

  MovableToolbarSet& set = *toolbars;
  ASSERT_TRUE(set.LoadToolbarsFromXml(TestSourceFolder() + "/resources/pertool14.xml", "Per"));
  set.Resize({640, 400});
  MovableToolbar* bar = nullptr;
  for (MovableToolbar& each : set.bars)
    if (each.name == "Manipulator") bar = &each;
  ASSERT_TRUE(bar);
  ASSERT_TRUE(bar->textMode);
  bar->visible = true;
  Redraw(window);
  const ClientPicture withStrip = Read(window, "perspect_manipulator_strip");
  // The same bar with labels only, for comparison.
  const std::vector<MovableButton> pictured = bar->buttons;
  set.strip = nullptr;
  for (MovableButton& button : bar->buttons) button.stripIcon = -1;
  bar->Layout();
  Redraw(window);
  const ClientPicture labelled = Read(window, "perspect_manipulator_labels");
  const auto differing = [&](const MvRect& rect) {
    int count = 0;
    for (int y = int(rect.top) + 1; y < int(rect.bottom) - 1; ++y)
      for (int x = int(rect.left) + 1; x < int(rect.right) - 1; ++x) count += withStrip.At(x, y) != labelled.At(x, y);
    return count;
  };
  ASSERT_EQ(pictured.size(), 5u);
  for (const MovableButton& button : pictured) {
    const bool manipulator = std::ranges::find(manipulators, button.id) != manipulators.end();
    EXPECT_EQ(button.stripIcon >= 0, manipulator) << button.name;
    EXPECT_EQ(button.rect.right - button.rect.left, int(std::ceil(set.Surface().MeasureText(button.name).x)) + 16)
        << button.name;
    if (!manipulator) continue;
    EXPECT_GT(differing(button.rect), 20) << button.name << " shows its picture, not its label";
  }
  for (size_t k = 0; k < pictured.size(); ++k) {
    EXPECT_EQ(pictured[k].rect.left, bar->buttons[k].rect.left) << pictured[k].name;
    EXPECT_EQ(pictured[k].rect.right, bar->buttons[k].rect.right) << pictured[k].name;
  }

  // Rebuilt from the arrangement, the new set is handed the same strip.
  set.strip = strip;
  view.RestoreToolbarsToDefaults();
  ASSERT_TRUE(view.toolbars);
  EXPECT_EQ(view.buttonStrip, strip);
  EXPECT_EQ(view.toolbars->set.strip, strip);
}

TEST_F(PerspectWindowTest, ToolbarButtonsSwitchTheViewAndShowHowItStands) {
  const HWND window = OpenView(640, 400);
  ASSERT_TRUE(window);
  Perspect& view = *Perspect::Of(window);
  ASSERT_TRUE(view.toolbars);
  MovableToolbarSet& set = view.toolbars->set;
  ASSERT_TRUE(set.LoadToolbarsFromXml(TestSourceFolder() + "/resources/pertool14.xml", "Per"));
  set.Resize({640, 400});
  Redraw(window);
  drive::Screenshot(window, "perspect_toolbars");
  // The text bars show their labels, each button its label's width and 16 more. A stack is as wide as its plain title
  // with the 24 of its close box, or its widest label.
  for (MovableToolbar& bar : set.bars) {
    if (bar.name != "View") continue;
    for (const MovableButton& b : bar.buttons)
      EXPECT_EQ(b.rect.right - b.rect.left, int(std::ceil(set.Surface().MeasureText(b.name).x)) + 16) << b.name;
    bar.stacked = true;
    bar.Layout();
    int widest = int(std::ceil(set.Surface().MeasureText(bar.name).x)) + 24;
    for (const MovableButton& b : bar.buttons) widest = std::max(widest, int(std::ceil(bar.MeasureLabel(b).Width())));
    EXPECT_EQ(bar.barRect.right - bar.barRect.left, widest + 16);
    bar.stacked = false;
    bar.Layout();
  }
  const auto button = [&](std::string_view bar, std::string_view name) -> POINT {
    for (const MovableToolbar& each : set.bars)
      if (each.name == bar)
        for (const MovableButton& b : each.buttons)
          if (b.name == name) return {(b.rect.left + b.rect.right) / 2, (b.rect.top + b.rect.bottom) / 2};
    ADD_FAILURE() << bar << " " << name;
    return {0, 0};
  };
  const bool solid = view.display.solid;
  drive::Click(window, button("View", "Solid"));
  EXPECT_NE(view.display.solid, solid);
  EXPECT_EQ(view.toolbars->Query(IDM_VIEW_SOLID).checked, view.display.solid);
  drive::Click(window, button("Manipulator", "Rotate"));
  EXPECT_EQ(view.display.handles, ManipulatorMode::Rotation);
  EXPECT_TRUE(*view.toolbars->Query(IDM_PERSP_3DEDIT_ROTBUT).checked);
  EXPECT_FALSE(*view.toolbars->Query(IDM_PERSP_3DEDIT_POSBUT).checked);
  // A right click without a drag opens the view's menu, whose items run the view's commands.
  bool chosen = false;
  drive::WhenModal([&] {
    drive::SaveScreenshot(nullptr, folder.File("menu.png"));
    drive::Screenshot(nullptr, "perspect_menu");
    chosen = drive::ChooseMenuItem(nullptr, {"View", "Orthographic"});
  });
  drive::Click(window, {400, 300}, drive::Button::Right);
  drive::Settle();
  EXPECT_TRUE(chosen);
  EXPECT_TRUE(view.display.orthographic);
  SendMessage(window, WM_COMMAND, IDM_PERSP_ORTHOGRAPHIC, 0);
  EXPECT_FALSE(view.display.orthographic);
  // The infinite grid from the menu's command, seen over the floor to the horizon.
  SendMessage(window, WM_COMMAND, IDM_PERSP_INFGRID, 0);
  EXPECT_TRUE(view.display.infiniteGrid);
  Redraw(window);
  drive::Screenshot(window, "perspect_infinite_grid");
  // A click on a bar's button takes nothing else: the scene's selection stays as it was.
  EXPECT_EQ(scene().Get<int>(SCENE, SCENE_SELECTEDKIND), -1);
}

// A button of a command that the view doesn't answer for, here the main menu's "Show as Dots in Perspective", keeps
// whatever it shows: the main menu checking the command doesn't press it, and unchecking it doesn't let it up.
TEST_F(PerspectWindowTest, AButtonTheViewDoesNotAnswerForKeepsItsState) {
  HWND window = nullptr;
  MovableToolbarSet* set = ViewWithToolbars(window);
  ASSERT_TRUE(set && set->LoadToolbarsFromXml(TestSourceFolder() + "/resources/pertool14.xml", "Per"));
  set->Resize({640, 400});
  PerspectToolbars& toolbars = *Perspect::Of(window)->toolbars;
  const auto bar = std::ranges::find(set->bars, std::string("View"), &MovableToolbar::name);
  ASSERT_NE(bar, set->bars.end());
  bar->stacked = false;
  bar->buttons.push_back({.id = IDM_VIEW_DOTSPER, .name = "Dots"});
  bar->Layout();
  Redraw(window);
  const auto dots = [&]() -> MovableButton& { return bar->buttons.back(); };
  const MvRect at = dots().rect;
  drive::Click(window, {(at.left + at.right) / 2, (at.top + at.bottom) / 2});
  ASSERT_TRUE(UiState(scene()).taffy_flags & TAFFY_PERSPECTIVE_DOTS) << "the click ran the main menu's command";
  ASSERT_TRUE(IsCommandChecked(scene(), IDM_VIEW_DOTSPER));
  Redraw(window);
  drive::Screenshot(window, "perspect_unanswered_button");
  EXPECT_FALSE(dots().checked);
  EXPECT_FALSE(toolbars.Query(IDM_VIEW_DOTSPER).checked);
  dots().checked = true;
  Send(IDM_VIEW_DOTSPER);
  ASSERT_FALSE(IsCommandChecked(scene(), IDM_VIEW_DOTSPER));
  Redraw(window);
  EXPECT_TRUE(dots().checked);
}

}  // namespace

namespace {

/// The tooltip pop-up that is up, or null.
HWND ShownTooltip() {
  for (HWND window = GetWindow(GetDesktopWindow(), GW_CHILD); window; window = GetWindow(window, GW_HWNDNEXT))
    if (IsWindowVisible(window) && Widget::Find<TooltipWidget>(window)) return window;
  return nullptr;
}

// Resting the pointer on a bar's button brings up its tip after most of a second; moving on takes it away.
TEST_F(PerspectWindowTest, APointerRestingOnAToolbarButtonShowsItsTipUntilItMovesOn) {
  HWND window = nullptr;
  MovableToolbarSet* set = ViewWithToolbars(window);
  ASSERT_TRUE(set);
  ASSERT_TRUE(set->LoadToolbarsFromXml(TestSourceFolder() + "/resources/pertool14.xml", "Per"));
  set->Resize({640, 400});
  Redraw(window);
  std::optional<POINT> on;
  for (const MovableToolbar& bar : set->bars)
    for (const MovableButton& b : bar.buttons)
      if (bar.visible && bar.name == "View" && b.name == "Solid")
        on = POINT{(b.rect.left + b.rect.right) / 2, (b.rect.top + b.rect.bottom) / 2};
  ASSERT_TRUE(on);
  ASSERT_FALSE(PerspectTipText(*Perspect::Of(window), {int(on->x), int(on->y)}).empty());
  POINT screen = *on;
  ClientToScreen(window, &screen);
  SetCursorPos(screen.x, screen.y);
  drive::MouseMove(window, *on);
  ASSERT_TRUE(drive::WaitUntil([] { return ShownTooltip() != nullptr; }, 5000));
  drive::Screenshot(nullptr, "perspect_toolbar_tip");
  const POINT away{on->x + 40, on->y + 60};
  screen = away;
  ClientToScreen(window, &screen);
  SetCursorPos(screen.x, screen.y);
  EXPECT_TRUE(drive::WaitUntil([] { return ShownTooltip() == nullptr; }, 1000));
}

TEST_F(PerspectWindowTest, ThePreviewerRefusesToStartWithoutANameAndRendersWithOne) {
  const SolvedSceneOptions options{.frames = kFrames, .trackers = 8};
  ASSERT_TRUE(OpenShot(scene(), 0, WriteDotFootage(folder, options)));
  scene().Begin();
  MakeSolvedScene(scene(), options);
  scene().Accept("Solved");
  const HWND window = OpenView(480, 300);
  ASSERT_TRUE(window);
  SendMessage(window, WM_COMMAND, IDM_PERSP_LOCK, 0);
  std::string refusal;
  bool clicked = false;
  const std::string movie = folder.File("previewer.0000.png");
  drive::WhenShown("Preview Movie", [&](HWND dialog) {
    drive::Screenshot(dialog, "perspect_previewer");
    drive::WhenModal([&] {
      refusal = drive::MessageBoxText();
      drive::PressMessageBoxButton("OK");
    });
    drive::Click(GetDlgItem(dialog, IDOK));
    SetDlgItemStr(dialog, IDC_PREVIEW_NAME, movie);
    drive::Click(GetDlgItem(dialog, IDOK));
    clicked = true;
  });
  SendMessage(window, WM_COMMAND, IDM_PERSP_PREVIEW, 0);
  drive::Settle();
  EXPECT_TRUE(clicked);
  EXPECT_EQ(refusal, "No file name present");
  EXPECT_TRUE(ReadImageFile(folder.File("previewer.0009.png")));
  // The choice stays with the shot.
  EXPECT_EQ(scene().GetS(SHOT, 0, SHOT_PREVIEW_FILE), movie);
}

}  // namespace

namespace {

TEST_F(PerspectWindowTest, FloatingPerspectiveOpensAnotherWindowOrWithOneAllowedClosesIt) {
  {
    const ScopedPref many(Pref::only1CamPer, 0);
    Send(IDM_LAUNCH_PERSP);
    Send(IDM_LAUNCH_PERSP);
    const HWND first = drive::FindTopLevel("Perspective Window");
    ASSERT_TRUE(first);
    EXPECT_TRUE(Perspect::Of(first)->floating);
    int open = 0;
    for (HWND window = GetWindow(GetDesktopWindow(), GW_CHILD); window; window = GetWindow(window, GW_HWNDNEXT))
      open += IsWindowVisible(window) && Perspect::Of(window) != nullptr;
    EXPECT_EQ(open, 2);
  }
  const ScopedPref one(Pref::only1CamPer, 1);
  Send(IDM_LAUNCH_PERSP);
  drive::Settle();
  int open = 0;
  for (HWND window = GetWindow(GetDesktopWindow(), GW_CHILD); window; window = GetWindow(window, GW_HWNDNEXT))
    open += IsWindowVisible(window) && Perspect::Of(window) != nullptr;
  EXPECT_EQ(open, 1);
}

TEST_F(PerspectWindowTest, AFloatingViewOpensAtItsStoredPlacementSizedFromTheEdgesAsStored) {
  // Edges kept at a fractional dpi scale. Sized from the stored edges the window is 300 x 250; rounding the edges first
  // would give 301 x 249.
  const double stored[] = {100.4, 50.6, 400.6, 300.4};
  {
    ViewStateEdit edit;
    VuCache::OpenView(edit, kPerspectMenuId, PerspectInstanceOfKind(kFirstFloatingPerspect), false, nullptr);
    edit.Set(WFValue::FromComponents("placement", WFVT_rect, stored));
  }
  Send(IDM_LAUNCH_PERSP);
  const HWND window = drive::FindTopLevel("Perspective Window");
  ASSERT_TRUE(window);
  RECT frame{};
  GetWindowRect(window, &frame);
  EXPECT_EQ(frame.left, 100);
  EXPECT_EQ(frame.top, 51);
  EXPECT_EQ(frame.right - frame.left, 300);
  EXPECT_EQ(frame.bottom - frame.top, 250);
}

}  // namespace

namespace {

TEST_F(PerspectWindowTest, FlexesAndNotesAreDrawnInTheViewAndAClickSelectsAFlexOrItsControlPoint) {
  // Sharp lines keep the curve's own colour; anti-aliased ones (as flexes are drawn with "aapersp") blend its edges.
  const ScopedPref sharp(Pref::aapersp, 0);
  const HWND window = OpenView(kWidth, kHeight);
  ASSERT_TRUE(window);
  Perspect& view = *Perspect::Of(window);
  constexpr PackedColor kFlexColor = PackColor(255, 0, 255);
  const Vector seeds[] = {{-20, 0, -10}, {0, 0, 10}, {20, 0, -10}};
  scene().Begin();
  scene().view_flags |= VIEW_FLEXES | VIEW_NOTES;
  // The camera at the origin stays out of the way of the clicks.
  scene().Put(0, OBJECT, 0, OBJ_SHOW);
  const int flex = NewFlex(scene());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(SetFlexSeedPoint(scene(), flex, i, seeds[i]));
  scene().Put(int(kFlexColor), FLEX, flex, FLEX_COLOR);
  scene().Put(1, FLEX, flex, FLEX_SHOW);
  const int note = scene().AddNote();
  scene().PutS("Check the flex", NOTE, note, NOTE_TEXT);
  scene().Put(1, NOTE, note, NOTE_STATIONARY);
  scene().Put(MvPoint{-0.5, -0.5}, NOTE, note, NOTE_POS);
  scene().Put(0, NOTE, note, NOTE_START);
  scene().Put(1000, NOTE, note, NOTE_END);
  scene().Put(1, NOTE, note, NOTE_SHOW);
  scene().Put(0x818283, NOTE, note, NOTE_COLOR);
  scene().Accept("Flex and note");
  view.FrameAll();
  Redraw(window);

  // The curve passes through its middle seed point, in its own colour.
  const std::optional<MvPoint> middle = view.ToWindow(seeds[1]);
  ASSERT_TRUE(middle);
  const ClientPicture drawn = Read(window, "perspect_flex_and_note");
  EXPECT_TRUE(drawn.Centroid(COLORREF(kFlexColor), *middle, 3)) << middle->x << "," << middle->y;
  // A stationary note at a quarter of the window opens to the right and downwards from there.
  const COLORREF background = COLORREF(PrefColor(UiColor::NoteDefaultBackground));
  EXPECT_EQ(drawn.At(164, 94), background);
  EXPECT_NE(drawn.At(156, 86), background);

  // A click on the curve selects the flex (away from the camera at the origin); a click on a control point of the
  // selected flex selects that point.
  const std::optional<MvPoint> along = view.ToWindow(NewFlexSpline(scene(), flex, view.Frame()).At(0.75));
  ASSERT_TRUE(along);
  drive::Click(window, {int(std::lround(along->x)), int(std::lround(along->y))});
  ThingPtr selection = MakeSelectionThing(scene());
  ASSERT_TRUE(selection);
  EXPECT_EQ(selection->Kind(), THING_FLEX);
  EXPECT_EQ(selection->FlexIndex(), flex);
  EXPECT_EQ(selection->PartIndex(), -1);
  Redraw(window);
  const ClientPicture selected = Read(window, "perspect_flex_selected");
  EXPECT_FALSE(selected.Centroid(COLORREF(kFlexColor), *middle, 3));
  const std::optional<MvPoint> first = view.ToWindow(seeds[0]);
  ASSERT_TRUE(first);
  drive::Click(window, {int(std::lround(first->x)), int(std::lround(first->y))});
  selection = MakeSelectionThing(scene());
  ASSERT_TRUE(selection);
  EXPECT_EQ(selection->Kind(), THING_FLEX);
  EXPECT_EQ(selection->PartIndex(), 0);
  scene().Undo();
  selection = MakeSelectionThing(scene());
  ASSERT_TRUE(selection);
  EXPECT_EQ(selection->PartIndex(), -1);
}

}  // namespace

namespace {

TEST_F(PerspectWindowTest, ThePointerShowsTheGridPointUnderItAndTheModeInTheStatusLine) {
  const HWND window = OpenView(400, 300);
  ASSERT_TRUE(window);
  Perspect& view = *Perspect::Of(window);
  // The lowest row in the middle that sees the floor.
  std::optional<Vector> floor;
  POINT at{200, 299};
  for (; at.y > 0 && !(floor = view.GridPointAt({double(at.x), double(at.y)})); at.y -= 10) {
  }
  ASSERT_TRUE(floor);
  Loggia::Install(std::make_unique<Loggia>(folder.File("log")));
  std::string shown;
  SetStatusLineSink([&](const std::string& text) { shown = text; });
  drive::MouseMove(window, at);
  const bool seen = drive::WaitUntil([&] { return shown.find("X: ") == 0; });
  SetStatusLineSink(nullptr);
  Loggia::Install(nullptr);
  ASSERT_TRUE(seen) << shown;
  double x = 0, y = 0, z = 0;
  ASSERT_EQ(std::sscanf(shown.c_str(), "X: %lf\tY: %lf\tZ: %lf", &x, &y, &z), 3) << shown;
  EXPECT_NEAR(x, floor->x, 2e-3);
  EXPECT_NEAR(y, floor->y, 2e-3);
  EXPECT_NEAR(z, floor->z, 2e-3);
  EXPECT_NE(shown.find("\tSel: " + DescribeSelection(scene()) + "\tMode: " + view.activeMode.name + " ("),
            std::string::npos)
      << shown;
}

}  // namespace
