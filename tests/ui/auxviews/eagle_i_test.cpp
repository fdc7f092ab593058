#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/os/assertion.h"
#include "core/platform/ids/gallery_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "core/platform/windows/window_record.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/ui_colors.h"
#include "engine/frames/open_shot.h"
#include "engine/frames/shot_cache.h"
#include "engine/frames/shot_reload.h"
#include "engine/planar/planar_image.h"
#include "engine/tracking/track_match.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/tracker_access.h"
#include "support/app/app_test.h"
#include "support/core/damaged_files.h"
#include "support/core/scoped_pref.h"
#include "support/core/shot_renderer.h"
#include "support/scene/test_scene.h"
#include "ui/auxviews/eagle_i.h"
#include "ui/auxviews/eagle_i_view.h"
#include "ui/auxviews/tile_fetcher.h"
#include "ui/auxviews/tile_image.h"
#include "ui/gl/icon_sheet.h"
#include "ui/gl/picture_texture.h"
#include "ui/window/action_ids.h"
#include "ui/window/key_map.h"
#include "ui/window/pane_kinds.h"
#include "ui/window/time_bar.h"
#include "widgets/tooltip.h"

namespace {

/// A tracker valid over `frames`, keyed at those in `keys`.
int AddTrack(MrvI& scene, const MvPoint& uv, int frames, std::initializer_list<int> keys) {
  const int tracker = scene.NewTracker(scene.ActiveObject());
  scene.SetTkEnabled(tracker, 0, true);
  for (int frame = 0; frame < frames; ++frame) {
    const bool key = std::find(keys.begin(), keys.end(), frame) != keys.end();
    scene.SetTkPos(tracker, frame, TK_ENABLED | TK_VALID | (key ? TK_KEYED : 0), uv, true);
    if (key) scene.SetTkKey(tracker, frame, uv, true);
  }
  return tracker;
}

class TileFramesTest : public SceneTest {};

TEST(PlanarTile, TheWeightBlendsTheLevelledPlaneOverTheCheckerboard) {
  const uint32_t light = 0x00FF0000, dark = 0x000000FF;  // 0x00BBGGRR: a blue and a red square
  const auto bgr = [](const TileImage& tile, int x, int y) {
    const uint8_t* p = tile.bgra.data() + (size_t(y) * tile.width + x) * 4;
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  PlanarImage grey(16, 16, 2);
  grey.Row(0, 0)[0] = 1, grey.Row(1, 0)[0] = 0.5f;  // opaque mid grey: 127.5 rounds up
  grey.Row(0, 0)[2] = 0.5f, grey.Row(1, 0)[2] = 1;  // half weight white: 128 + 127.5 x k / 255
  TileImage tile = ComposePlanarTile(grey, 0, 1, light, dark);
  ASSERT_EQ(tile.content, TileContent::Image);
  ASSERT_EQ(tile.width, 16);
  EXPECT_EQ(bgr(tile, 0, 0), (std::vector<int>{128, 128, 128, 255}));
  EXPECT_EQ(bgr(tile, 1, 0), (std::vector<int>{255, 0, 0, 255})) << "no weight: the light square";
  EXPECT_EQ(bgr(tile, 8, 0), (std::vector<int>{0, 0, 255, 255})) << "the next square is dark";
  EXPECT_EQ(bgr(tile, 8, 8), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(bgr(tile, 2, 0), (std::vector<int>{255, 128, 128, 255}));
  // Half weight at twice the white level over the light square: blue 255 + 127.5 is held at 255 (not 126).
  grey.Row(0, 0)[3] = 0.5f, grey.Row(1, 0)[3] = 2;
  EXPECT_EQ(bgr(ComposePlanarTile(grey, 0, 1, light, dark), 3, 0), (std::vector<int>{255, 255, 255, 255}));

  PlanarImage colour(16, 16, 4);
  colour.scale = 2;  // values are twice the 8-bit scale
  colour.Row(0, 3)[5] = 1, colour.Row(1, 3)[5] = 2, colour.Row(2, 3)[5] = 1, colour.Row(3, 3)[5] = 0;
  tile = ComposePlanarTile(colour, 0.25, 0.5, light, dark);
  // Red (1 - 0.25) / 0.5 = 1.5 is held at 255, green 0.5 gives 128, blue -0.5 gives 0.
  EXPECT_EQ(bgr(tile, 5, 3), (std::vector<int>{0, 128, 255, 255}));

  // Planes other than weight and grey or weight and colour are a failed check.
  const damage::ChecksThrow checksThrow;
  EXPECT_NE(damage::FailedCheckText([&] { ComposePlanarTile(PlanarImage(4, 4, 3), 0, 1, light, dark); }), "");
}

TEST_F(TileFramesTest, KeysExpandToTheirTrackedRunAndTheCurrentFrameJoins) {
  SetShotLength(0, 12);
  const int tracker = AddTrack(scene, {0, 0}, 12, {0, 5, 9});
  // Frames 7 and 8 lose their position.
  for (const int frame : {7, 8}) scene.SetTkPos(tracker, frame, TK_ENABLED, {0, 0}, true);
  struct Case {
    int expand0, expand5, current;
    std::vector<int> frames;
  };
  for (const Case& c : {Case{0, 0, 0, {0, 5, 9}}, Case{0, 0, 3, {0, 3, 5, 9}}, Case{127, 0, 0, {0, 1, 2, 3, 4, 5, 9}},
                        Case{2, 0, 0, {0, 1, 2, 5, 9}}, Case{0, 127, 0, {0, 5, 6, 9}}, Case{0, 0, 7, {0, 5, 9}}}) {
    SetTileByte(scene, kExpandScratch, tracker, 0, c.expand0);
    SetTileByte(scene, kExpandScratch, tracker, 5, c.expand5);
    EXPECT_EQ(TileFrames(scene, tracker, 0, 11, c.current), c.frames)
        << c.expand0 << " " << c.expand5 << " " << c.current;
  }
  EXPECT_EQ(NextKeyFrame(scene, tracker, 0, 11), 5);
  EXPECT_EQ(NextKeyFrame(scene, tracker, 5, 11), 6) << "the run ends before the gap";
  EXPECT_EQ(NextKeyFrame(scene, tracker, 11, 11), 11);
  EXPECT_EQ(CurrentFrameSlot({0, 5, 9}, 6), 1);
  EXPECT_EQ(CurrentFrameSlot({4, 5, 9}, 2), 0);
}

// The curve starts at the tile's own frame whatever its state there; later frames, and the curve's scale, only where
// the frame is valid and, unless the tracker is done, enabled.
TEST_F(TileFramesTest, TheFigureOfMeritCurveStartsAtTheTilesOwnFrame) {
  SetShotLength(0, 4);
  const int tracker = AddTrack(scene, {0, 0}, 4, {0});
  scene.SetTkPos(tracker, 1, TK_ENABLED, {0, 0}, true, 0.75);  // lost its position
  scene.SetTkPos(tracker, 2, TK_ENABLED | TK_VALID, {0, 0}, true, 0.5);
  scene.SetTkPos(tracker, 3, TK_ENABLED | TK_VALID, {0, 0}, true, 0.25);
  scene.SetTkEnabled(tracker, 2, false);
  scene.SetTkEnabled(tracker, 3, true);
  using Sample = std::optional<std::pair<double, bool>>;
  const struct {
    int frame;
    bool first, done;
    Sample sample;
  } kCases[] = {{1, true, false, std::pair{0.75, false}}, {1, false, false, std::nullopt},
                {1, false, true, std::nullopt},           {2, true, false, std::pair{0.5, false}},
                {2, false, false, std::nullopt},          {2, false, true, std::pair{0.5, true}},
                {3, false, false, std::pair{0.25, true}}, {3, true, false, std::pair{0.25, true}}};
  for (const auto& c : kCases) {
    const std::optional<CurveSample> got = FomCurveSample(scene, tracker, c.frame, c.first, c.done);
    EXPECT_EQ(got ? Sample(std::pair{got->value, got->scales}) : std::nullopt, c.sample)
        << c.frame << " " << c.first << " " << c.done;
  }
}

TEST_F(TileFramesTest, BytesGrowAndClampAndLayoutsFollowTheCount) {
  const int tracker = AddTrack(scene, {0, 0}, 2, {0});
  EXPECT_EQ(GetTileByte(scene, kStrobeScratch, tracker, 3), 0);
  SetTileByte(scene, kStrobeScratch, tracker, 700, 300);
  EXPECT_EQ(GetTileByte(scene, kStrobeScratch, tracker, 700), 127);
  EXPECT_EQ(GetTileByte(scene, kExpandScratch, tracker, 700), 0);
  TileGrid grid;
  grid.clientWidth = 8 * grid.cellWidth + 8, grid.clientHeight = 3 * grid.cellHeight + 5;
  EXPECT_EQ(grid.Columns(), 8);
  EXPECT_EQ(grid.LayoutMode(0, false), 0);
  EXPECT_EQ(grid.LayoutMode(1, false), 0);
  EXPECT_EQ(grid.LayoutMode(3, false), 1);
  EXPECT_EQ(grid.LayoutMode(4, false), 2);
  EXPECT_EQ(grid.LayoutMode(4, true), 1);
  grid.clientWidth = 20;
  EXPECT_EQ(grid.Columns(), 1) << "a narrow view keeps one column";
}

// A zero-weighted tracker is keyed once and then up to 50 times more, until its projection stands still.
TEST(ExactKey, KeysAgainUntilTheProjectionStandsStillOrFiftyMoreTimes) {
  struct Case {
    int repeats;
    std::vector<double> steps;  // how far each keying moves the projection; the last repeats
    int keyings;
  };
  for (const Case& c : {Case{50, {1e-3}, 51}, Case{0, {1e-3}, 1}, Case{50, {1e-2, 1e-4, 5e-7}, 3}, Case{50, {-1}, 1},
                        Case{50, {1e-3, 1e-3, -1}, 3}}) {
    int call = 0;
    const int keyings = KeyUntilSettled({0.25, -0.5}, c.repeats, [&](MvPoint at) -> std::optional<MvPoint> {
      const double step = c.steps[std::min(size_t(call++), c.steps.size() - 1)];
      if (step < 0) return std::nullopt;  // the point no longer projects
      return MvPoint{at.x + step * 0.6, at.y - step * 0.8};
    });
    EXPECT_EQ(keyings, c.keyings) << c.repeats << " " << c.steps.size();
    EXPECT_EQ(call, c.keyings);
  }
}

// The picture's corners in the tile are rounded half to even. A 256 x 144 shot at its own pixels, a tracker at the
// centre with a pattern of 0.125 each way and a 32 x 16 tile: the crop is columns 112-144, whose centres fall at x =
// ((k + 0.5) * 2 / 256 - 1) * 16 / 0.125 + 16 = 0.5 and 32.5, to 0 and 32 (halves away from zero would give 1 and 33),
// and rows 62-80, whose centres fall at y = ((k + 0.5) * 2 / 144 - 1) * 8 / 0.125 + 8 = -0.44 and 15.56.
class TileRectTest : public AppTest {};

TEST_F(TileRectTest, ThePicturesCornersRoundHalfToEven) {
  ASSERT_TRUE(
      OpenShot(scene(), 0,
               synth::Shot(synth::ShotOptions{.width = 256, .height = 144, .frames = 2}).WriteSequence(folder.Path())));
  scene().SyncActiveObject();
  scene().Begin();
  // The shot's own pixels, not magnified for tracking.
  scene().Put(1, SHOT, 0, SHOT_HIREZ);
  const int tracker = AddTrack(scene(), {0, 0}, 2, {0});
  Trackers(scene()).SetTkPatternSizeKey(tracker, 0, {0.125, 0.125});
  scene().Accept("Tracker");
  ASSERT_EQ(Trackers(scene()).GetTkPatternSize(tracker, 0).x, 0.125);
  ASSERT_EQ(Trackers(scene()).GetTkPatternSize(tracker, 0).y, 0.125);
  // The corners are placed before the frame is read: a frame not yet in memory has them too.
  const TileImage tile = BuildTileImage(scene(), tracker, 0, {32, 16}, true);
  ASSERT_TRUE(tile.content == TileContent::Image || tile.content == TileContent::NotCached);
  EXPECT_EQ(tile.at.left, 0);
  EXPECT_EQ(tile.at.top, 0);
  EXPECT_EQ(tile.at.right, 32);
  EXPECT_EQ(tile.at.bottom, 16);
}

class EagleITest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ASSERT_TRUE(OpenShot(
        scene(), 0,
        synth::Shot(synth::ShotOptions{.width = 320, .height = 180, .frames = 6}).WriteSequence(folder.Path())));
    scene().SyncActiveObject();
    scene().Begin();
    for (const MvPoint uv : {MvPoint{-0.5, -0.4}, MvPoint{0.1, 0.2}, MvPoint{0.6, -0.3}})
      trackers.push_back(AddTrack(scene(), uv, 6, {0, 3}));
    for (const int tracker : trackers) scene().SetTkSelected(tracker);
    scene().Accept("Trackers");
    scene().RedrawAll();
    Send(IDM_LAUNCH_EAGLEI);
    drive::Settle();
    const HWND window = drive::FindTopLevel("VovedIzove");
    ASSERT_TRUE(window);
    view = EagleIOfWindow(window);
    ASSERT_TRUE(view);
  }
  /// Waits until every tile's frame has reached the shot cache and the view has painted it.
  void WaitForFrames() {
    ASSERT_TRUE(drive::WaitUntil([&] {
      drive::Settle();
      return view->pendingTiles == 0 && GetShotCache(scene(), 0).IsFrameCached(scene().CurrentFrame());
    }));
    view->Repaint();
    drive::Settle();
  }

  /// Another floating tile view, as the launch command opens it while more than one is allowed.
  EagleI* LaunchAnother() {
    Send(IDM_LAUNCH_EAGLEI);
    drive::Settle();
    for (const HWND window : state().floatingWindows)
      if (EagleI* found = EagleIOfWindow(window); found && found != view) return found;
    return nullptr;
  }

  std::vector<int> trackers;
  EagleI* view = nullptr;
};

TEST_F(EagleITest, AMissingFrameFillsEveryFreeSlotOfTheViewsReader) {
  // A reader of its own, posting to the main window.
  ShotCache& cache = GetShotCache(scene(), 0);
  {
    TileFetcher fetcher(mainWindow(), WM_NULL);
    ASSERT_TRUE(fetcher.Request(scene().shotCaches[0], 1));
    // The thread may have taken the first slot already; the others hold the frame, and a second frame finds a slot
    // only when the reader has emptied one.
    EXPECT_GE(fetcher.Waiting(), 3);
    ASSERT_TRUE(drive::WaitUntil([&] { return fetcher.Waiting() == 0; }));
    EXPECT_TRUE(cache.IsFrameCached(1));
    ASSERT_TRUE(fetcher.Request(scene().shotCaches[0], 2));
    ASSERT_TRUE(drive::WaitUntil([&] { return fetcher.Waiting() == 0; }));
    EXPECT_TRUE(cache.IsFrameCached(2));
  }
  TileFetcher idle(mainWindow(), WM_NULL);
  EXPECT_FALSE(idle.Request(nullptr, 2));
  EXPECT_FALSE(idle.Request(scene().shotCaches[0], -1));
}

TEST_F(EagleITest, EveryTrackerShowsItsPatchAtTheCurrentFrameInGridMode) {
  view->forceRow = false;
  view->Resize({3 * view->grid.cellWidth + kTileScrollWidth, view->grid.cellHeight});
  WaitForFrames();
  view->RebuildTrackerList();
  ASSERT_EQ(view->layoutMode, 2);
  const IPoint tileSize{view->grid.tileWidth, view->grid.tileHeight};
  const std::vector<POINT> probes = [&] {
    std::vector<POINT> points;
    for (int slot = 0; slot < 3; ++slot)
      points.push_back({LONG(slot * view->grid.cellWidth + tileSize.x / 4), LONG(tileSize.y / 3)});
    return points;
  }();
  const std::vector<COLORREF> shown = drive::PixelsAt(view->window, probes);
  for (int slot = 0; slot < 3; ++slot) {
    const TileImage tile = BuildTileImage(scene(), trackers[size_t(slot)], scene().CurrentFrame(), tileSize, true);
    ASSERT_EQ(tile.content, TileContent::Image) << slot;
    // The probe's pixel of the crop, where the tile's picture puts it.
    const double fx = (tileSize.x / 4 - tile.at.left) / (tile.at.right - tile.at.left) * (tile.width - 1);
    const double fy = (tileSize.y / 3 - tile.at.top) / (tile.at.bottom - tile.at.top) * (tile.height - 1);
    const int px = std::clamp(int(std::lround(fx)), 0, tile.width - 1),
              py = std::clamp(int(std::lround(fy)), 0, tile.height - 1);
    const uint8_t* bgra = tile.bgra.data() + (size_t(py) * tile.width + px) * 4;
    const COLORREF pixel = shown[size_t(slot)];
    EXPECT_NEAR(GetRValue(pixel), bgra[2], 40) << slot;
    EXPECT_NEAR(GetGValue(pixel), bgra[1], 40) << slot;
    EXPECT_NEAR(GetBValue(pixel), bgra[0], 40) << slot;
  }
  drive::Screenshot(view->window, "tile_view_grid");
}

// A strobing tile shows another frame than its own, which the match marker reads: the view's reader fetches that frame
// too, and the marker comes once it is in memory.
TEST_F(EagleITest, AStrobingTilesMatchMarkerComesOnceItsOwnFrameIsRead) {
  scene().Begin();
  for (const int tracker : {trackers[1], trackers[2]}) scene().SetTkSelected(tracker, false);
  // One that snaps, onto a spot that lies inside the tile, so that it has a marker.
  scene().Put(TKTYPE_WHITE_SPOT, TRACKER, trackers[0], TRACKER_TYPE);
  scene().Accept("Select");
  scene().SetFrame(5);
  view->forceRow = false;
  view->Resize({3 * view->grid.cellWidth + kTileScrollWidth, 2 * view->grid.cellHeight});
  WaitForFrames();
  view->RebuildTrackerList();
  ASSERT_EQ(view->layoutMode, 0);
  ASSERT_EQ(view->TileFrames(trackers[0]), (std::vector<int>{0, 3, 5}));
  // The key at frame 3, the second tile, flashes on to frame 5, which the camera view shows as well.
  constexpr int kFrame = 3, kSlot = 1;
  view->SetStrobe(trackers[0], kFrame, 3);
  ++scene().Attached<PrefetchPauses>().prefetch_disable_count;
  FlushShot(scene(), 0);
  ASSERT_FALSE(GetShotCache(scene(), 0).IsFrameCached(kFrame));
  view->Repaint();
  // Held at its third step, which shows frame 5, so that the tile never shows (nor reads) its own frame.
  EXPECT_TRUE(drive::WaitUntil([&] {
    view->SetStrobe(trackers[0], kFrame, 3);
    return GetShotCache(scene(), 0).IsFrameCached(kFrame) && view->pendingTiles == 0;
  }));
  view->SetStrobe(trackers[0], kFrame, 3);
  view->Repaint();
  drive::Settle();
  --scene().Attached<PrefetchPauses>().prefetch_disable_count;
  // Where the marker's lower right arm stands for the match at the tile's frame.
  MvPoint uv;
  ASSERT_TRUE(scene().GetTkPos(trackers[0], kFrame, uv, nullptr, true) & TK_VALID);
  const PatternMatch match = MatchTrackerAtFrame(scene(), trackers[0], kFrame, uv, 3);
  ASSERT_TRUE(match);
  const MvPoint pattern = scene().GetTkPatternSize(trackers[0], kFrame);
  const int hx = view->grid.tileWidth / 2, hy = view->grid.tileHeight / 2;
  const int mx = int(std::lround((match.position.x - uv.x) * hx / pattern.x + hx)),
            my = int(std::lround((match.position.y - uv.y) * hy / pattern.y + hy));
  ASSERT_TRUE(mx >= 0 && mx < view->grid.tileWidth && my >= 0 && my < view->grid.tileHeight) << mx << " " << my;
  EXPECT_EQ(drive::PixelAt(view->window, {kSlot * view->grid.cellWidth + mx + 6, my + 6}),
            PrefColor(UiColor::RiderUdaOverlay));
  drive::Screenshot(view->window, "tile_view_strobe_marker");
}

// While a background job writes the scene the view reads nothing of it, not even the selection: only its
// background shows.
TEST_F(EagleITest, WhileABackgroundJobWritesTheSceneOnlyTheBackgroundShows) {
  view->Resize({3 * view->grid.cellWidth + kTileScrollWidth, view->grid.cellHeight});
  WaitForFrames();
  const COLORREF background = PrefColor(UiColor::RiderUdaBackground);
  const POINT tile{view->grid.tileWidth / 4, view->grid.tileHeight / 3};
  EXPECT_NE(drive::PixelAt(view->window, tile), background);
  state().sceneBusy = true;
  scene().Begin();
  scene().SetTkSelected(trackers[0], false);
  scene().Accept("Select");
  RedrawWindow(view->window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  drive::Settle();
  const size_t listed = view->trackers.size();
  const COLORREF busy = drive::PixelAt(view->window, tile);
  state().sceneBusy = false;
  EXPECT_EQ(listed, trackers.size()) << "the list of tiles was not rebuilt from the scene";
  EXPECT_EQ(busy, background);
  // The list is rebuilt as the view paints.
  RedrawWindow(view->window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_TRUE(drive::WaitUntil([&] { return view->trackers.size() == trackers.size() - 1; }))
      << view->trackers.size() << " tiles";
}

TEST_F(EagleITest, ClickingATilesNameSelectsThatTrackerAlone) {
  view->Resize({3 * view->grid.cellWidth + kTileScrollWidth, view->grid.cellHeight});
  WaitForFrames();
  const POINT name{LONG(view->grid.cellWidth + view->grid.tileWidth / 2), LONG(view->grid.tileHeight - 6)};
  drive::Click(view->window, name);
  drive::Settle();
  EXPECT_EQ(scene().SelectedTrackers(), std::vector<int>{trackers[1]});
  std::string undo;
  scene().UndoName(undo);
  EXPECT_EQ(undo, "Select tracker");
  // One tracker: its keys, and the current frame, fill the view.
  view->RebuildTrackerList();
  EXPECT_EQ(view->layoutMode, 0);
  EXPECT_EQ(view->TileFrames(trackers[1]), (std::vector<int>{0, 3}));
  drive::Screenshot(view->window, "tile_view_one_tracker");
}

TEST_F(EagleITest, RowModeScrollsAndTheMenuTogglesItsSettings) {
  view->Resize({8 * view->grid.cellWidth + kTileScrollWidth, 6 * view->grid.cellHeight});
  drive::Settle();
  view->RebuildTrackerList();
  EXPECT_EQ(view->layoutMode, 1);
  view->menuAt = {10, 10};
  SendMessage(view->window, WM_COMMAND, IDM_EAGLEI_SHOW_FOM, 0);
  SendMessage(view->window, WM_COMMAND, IDM_EAGLEI_BIGTILES, 0);
  EXPECT_FALSE(view->showFom);
  EXPECT_TRUE(view->bigTiles);
  EXPECT_EQ(view->grid.tileWidth, 144);
  SendMessage(view->window, WM_COMMAND, IDM_EAGLEI_STROBE_ALL_TRK, 0);
  EXPECT_EQ(GetTileByte(scene(), kStrobeScratch, trackers[2], 0), 1);
  view->Repaint();
  drive::Settle();
  EXPECT_GT(view->strobingTiles, 0);
  SendMessage(view->window, WM_COMMAND, IDM_EAGLEI_LOCKALL, 0);
  for (const int tracker : trackers) EXPECT_TRUE(scene().IsTkDone(tracker));
  Send(IDM_EDIT_UNDO);
  for (const int tracker : trackers) EXPECT_FALSE(scene().IsTkDone(tracker));
}

// Auto-track deletes the automatic tracker listed first and adds its own; the user's open and strobing tiles stay
// on their own trackers through the step, its undo and its redo.
TEST_F(EagleITest, OpenAndStrobingTilesStayOnTheirTrackersThroughAutoTrackAndItsUndo) {
  scene().Begin();
  scene().Put(0, TRACKER, trackers[0], TRACKER_BLIP);
  scene().Accept("Automatic");
  view->forceRow = true;
  view->ToggleExpansion(trackers[1], 0);
  view->SetStrobe(trackers[2], 3, 1);
  view->RebuildTrackerList();
  const std::vector<int> open = view->TileFrames(trackers[1]), shut = view->TileFrames(trackers[2]);
  ASSERT_EQ(open, (std::vector<int>{0, 1, 2, 3}));
  ASSERT_EQ(shut, (std::vector<int>{0, 3}));
  const std::string automatic = scene().GetTkName(trackers[0]), openName = scene().GetTkName(trackers[1]),
                    strobedName = scene().GetTkName(trackers[2]);
  const auto named = [&](const std::string& name) {
    for (int tracker = 0; tracker < scene().Count(TRACKER); ++tracker)
      if (scene().GetTkName(tracker) == name) return tracker;
    return -1;
  };
  const auto expectKept = [&](const char* when) {
    SCOPED_TRACE(when);
    scene().SetFrame(0);
    const int opened = named(openName), strobed = named(strobedName);
    ASSERT_GE(opened, 0);
    ASSERT_GE(strobed, 0);
    EXPECT_EQ(view->TileFrames(opened), open);
    EXPECT_EQ(view->TileFrames(strobed), shut);
    EXPECT_NE(view->GetStrobe(strobed, 3), 0);
    EXPECT_EQ(view->GetStrobe(opened, 3), 0);
  };
  Send(IDK_CORE_AUTOTRACK);
  drive::Settle();
  EXPECT_EQ(named(automatic), -1) << "the automatic tracker is gone";
  expectKept("tracked");
  Send(IDM_EDIT_UNDO);
  ASSERT_EQ(named(automatic), trackers[0]);
  expectKept("undone");
  // The three trackers are listed again, as the user left them: one strobing tile among them.
  view->RebuildTrackerList();
  EXPECT_EQ(view->trackers, trackers);
  view->Repaint();
  drive::Settle();
  EXPECT_EQ(view->strobingTiles, 1);
  drive::Screenshot(view->window, "tile_view_after_auto_track_undone");
  Send(IDM_EDIT_REDO);
  EXPECT_EQ(named(automatic), -1);
  expectKept("redone");
}

// Panned right in row mode, the tiles of earlier frames stand left of the current frame's column and are hit there.
TEST_F(EagleITest, InRowModeTheTilesLeftOfTheCurrentFramesColumnAreHit) {
  view->forceRow = true;
  view->Resize({8 * view->grid.cellWidth + kTileScrollWidth, 6 * view->grid.cellHeight});
  scene().Begin();
  SetTileByte(scene(), kExpandScratch, trackers[0], 0, 127);
  scene().Accept("Expand");
  scene().SetFrame(3);
  drive::Settle();
  view->RebuildTrackerList();
  ASSERT_EQ(view->layoutMode, 1);
  ASSERT_EQ(view->TileFrames(trackers[0]), (std::vector<int>{0, 1, 2, 3}));
  ASSERT_EQ(view->CurrentFrameSlot(trackers[0]), 3);
  view->xOffset = 2 * view->grid.cellWidth;
  int trackerSlot = -1, frameSlot = 0;
  EXPECT_TRUE(view->HitTest({10, 10}, trackerSlot, frameSlot));
  EXPECT_EQ(trackerSlot, 0);
  EXPECT_EQ(frameSlot, -2);
  const EagleI::Hit hit = view->Resolve({10, 10});
  EXPECT_EQ(hit.tracker, trackers[0]);
  EXPECT_EQ(hit.frame, 1) << "two cells left of frame 3's column is the tile of frame slot 1";
  EXPECT_EQ(view->Resolve({view->grid.cellWidth + 10, 10}).frame, 2);
  EXPECT_EQ(view->Resolve({2 * view->grid.cellWidth + 10, 10}).frame, 3);
  // The mouse reaches that tile too: a Shift+right click there keys frame 1.
  view->Repaint();
  drive::Settle();
  drive::Screenshot(view->window, "tile_view_row_panned");
  drive::MouseDown(view->window, {10, 10}, drive::Button::Right, drive::kShift);
  drive::MouseUp(view->window, {10, 10}, drive::Button::Right, drive::kShift);
  drive::Settle();
  EXPECT_GE(scene().FindTkKey(trackers[0], 1), 0);
  std::string undo;
  scene().UndoName(undo);
  EXPECT_EQ(undo, "Set Key");
  view->xOffset = 2 * view->grid.cellWidth;
  // Left of the first tile frame nothing is hit, though the point is in the tracker's row.
  view->xOffset = 5 * view->grid.cellWidth;
  EXPECT_EQ(view->Resolve({10, 10}).frame, -1);
  view->xOffset = 0;
  // Above the rows is no hit.
  EXPECT_FALSE(view->HitTest({10, -5}, trackerSlot, frameSlot));
}

// The same colour is the trackers' own colour attribute, also while the alternate colours are shown.
TEST_F(EagleITest, SelectingTheSameColourComparesTheTrackersOwnColours) {
  view->Resize({3 * view->grid.cellWidth + kTileScrollWidth, view->grid.cellHeight});
  scene().Begin();
  for (const auto& [tracker, color, alternate] :
       {std::tuple{trackers[0], 0x0000ffu, 0x00ff00u}, std::tuple{trackers[1], 0x0000ffu, 0xff0000u},
        std::tuple{trackers[2], 0x00ffffu, 0x00ff00u}}) {
    scene().Put(color, TRACKER, tracker, TRACKER_COLOR);
    scene().Put(alternate, TRACKER, tracker, TRACKER_ALTCOLOR);
  }
  scene().Accept("Colours");
  scene().taffy_flags |= TAFFY_ALT_COLORS;
  drive::Settle();
  view->RebuildTrackerList();
  ASSERT_EQ(view->layoutMode, 2);
  view->menuAt = {10, 10};
  SendMessage(view->window, WM_COMMAND, IDM_EAGLEI_SELCOLR, 0);
  scene().taffy_flags &= ~TAFFY_ALT_COLORS;
  EXPECT_EQ(scene().SelectedTrackers(), (std::vector<int>{trackers[0], trackers[1]}));
  std::string undo;
  scene().UndoName(undo);
  EXPECT_EQ(undo, "Select by color");
}

// Row mode bands the current frame's column whether or not any tracker is listed.
TEST_F(EagleITest, RowModeBandsTheCurrentFramesColumnAlsoWithoutTrackers) {
  view->forceRow = true;
  view->Resize({3 * view->grid.cellWidth + kTileScrollWidth, view->grid.cellHeight});
  scene().Begin();
  scene().ClearTkSelection();
  scene().Accept("Select none");
  view->xOffset = view->grid.cellWidth;
  view->Repaint();
  drive::Settle();
  ASSERT_TRUE(view->trackers.empty());
  ASSERT_EQ(view->layoutMode, 1);
  const int x = view->xOffset, right = x + view->grid.tileWidth;
  const std::vector<COLORREF> shown = drive::PixelsAt(view->window, {{x - 14, 20}, {right + 14, 20}, {x - 20, 20}});
  EXPECT_EQ(shown[0], PrefColor(UiColor::RiderUdaFrameBackground));
  EXPECT_EQ(shown[1], PrefColor(UiColor::RiderUdaFrameBackground));
  EXPECT_EQ(shown[2], PrefColor(UiColor::RiderUdaBackground));
}

// With one tracker the current frame's tile is banded only while that tile is in the view: scrolled just below the
// bottom edge, its band does not reach into the gutter under the row above.
TEST_F(EagleITest, TheCurrentFramesBandComesOnlyWithItsTile) {
  scene().Begin();
  for (const int tracker : {trackers[1], trackers[2]}) scene().SetTkSelected(tracker, false);
  scene().Accept("Select");
  scene().SetFrame(5);
  view->forceRow = false;
  // One column of two rows: frames 0, 3 and 5 in rows 0, 1 and 2.
  view->Resize({view->grid.cellWidth + kTileScrollWidth, 2 * view->grid.cellHeight});
  view->RebuildTrackerList();
  ASSERT_EQ(view->layoutMode, 0);
  ASSERT_EQ(view->TileFrames(trackers[0]), (std::vector<int>{0, 3, 5}));
  ASSERT_LT(view->grid.cellHeight - view->grid.tileHeight, 16) << "the band would reach past the gutter";
  // In the gutters right of and under the second row's tile, where the third row's band lies when it is shown.
  const POINT probe{LONG(view->grid.tileWidth + 3), LONG(2 * view->grid.cellHeight - 1)};
  for (const auto& [yOffset, banded] : {std::pair{0, false}, std::pair{view->grid.cellHeight, true}}) {
    view->yOffset = yOffset;
    view->Repaint();
    drive::Settle();
    ASSERT_EQ(view->yOffset, yOffset);
    EXPECT_EQ(drive::PixelsAt(view->window, {probe})[0],
              PrefColor(banded ? UiColor::RiderUdaFrameBackground : UiColor::RiderUdaBackground))
        << "scrolled by " << yOffset;
  }
}

// A name wider than its cell: the next tile's label box lies under the name, not over it.
TEST_F(EagleITest, ANameWiderThanItsCellStaysOverTheNextTilesLabelBox) {
  scene().Begin();
  scene().SetTkName(trackers[0], "A tracker whose name is far wider than its tile");
  scene().ClearTkSelection();
  scene().SetTkSelected(trackers[0]);
  scene().Accept("One long name");
  const TileGrid& grid = view->grid;
  const MvPoint nameSize = view->TextSize(view->NameLabel(trackers[0]));
  ASSERT_GT(nameSize.x, grid.cellWidth + grid.tileWidth / 2);
  // Under tile 0's name, where tile 1's name box reaches left of tile 1's name when it stands beside it.
  const int nextName = grid.cellWidth + grid.tileWidth / 2 - int(nameSize.x) / 2;
  std::vector<POINT> band;
  for (int y = grid.tileHeight - int(nameSize.y) - 4; y < grid.tileHeight - 1; ++y)
    for (const int x : {nextName - 3, nextName - 2}) band.push_back({x, y});
  const auto shownWith = [&](int columns) {
    view->Resize({columns * grid.cellWidth + kTileScrollWidth, grid.cellHeight});
    WaitForFrames();
    view->RebuildTrackerList();
    EXPECT_EQ(view->layoutMode, 0);
    EXPECT_EQ(view->TileFrames(trackers[0]), (std::vector<int>{0, 3}));
    return drive::PixelsAt(view->window, band);
  };
  // One column puts tile 1 below tile 0; three put it beside.
  const std::vector<COLORREF> alone = shownWith(1), beside = shownWith(3);
  drive::Screenshot(view->window, "tile_view_long_names");
  const COLORREF text = PrefColor(UiColor::RiderUdaText);
  int textPixels = 0;
  for (size_t i = 0; i < band.size(); ++i) {
    if (alone[i] != text) continue;
    ++textPixels;
    EXPECT_EQ(beside[i], text) << band[i].x << "," << band[i].y;
  }
  EXPECT_GT(textPixels, 2);
}

TEST_F(EagleITest, DraggingInATileMovesItsTrackerAndARightClickTakesItBack) {
  view->Resize({3 * view->grid.cellWidth + kTileScrollWidth, view->grid.cellHeight});
  WaitForFrames();
  const int tracker = trackers[0], frame = scene().CurrentFrame();
  const MvPoint before = scene().GetTkUV(tracker, frame, true);
  const POINT from{LONG(view->grid.tileWidth / 2 + 10), LONG(view->grid.tileHeight / 2 + 10)};
  drive::MouseDown(view->window, from);
  drive::MouseMove(view->window, {from.x + 10, from.y});
  drive::MouseMove(view->window, {from.x + 20, from.y});
  drive::Settle();
  const MvPoint moved = scene().GetTkUV(tracker, frame, true);
  // The image follows the mouse under a fixed tracker: dragging right moves the tracker left in the image.
  EXPECT_LT(moved.x, before.x);
  // The crash report has the press and the drag's moves in this view.
  char window[40];
  std::snprintf(window, sizeof window, "HWND 0x%p ", static_cast<void*>(view->window));
  const std::vector<std::string> crumbs = CrashBreadcrumbs();
  for (const char* message : {"WM_LBUTTONDOWN ", "WM_MOUSEMOVE "})
    EXPECT_TRUE(std::ranges::any_of(crumbs, [&](const std::string& c) {
      return c.starts_with(std::string(message) + window);
    })) << message;
  drive::MouseDown(view->window, {from.x + 20, from.y}, drive::Button::Right);
  drive::Settle();
  drive::MouseUp(view->window, {from.x + 20, from.y}, drive::Button::Right);
  drive::MouseUp(view->window, {from.x + 20, from.y});
  drive::Settle();
  EXPECT_NEAR(scene().GetTkUV(tracker, frame, true).x, before.x, 1e-12) << "the cancelled drag changed nothing";
  drive::MouseDown(view->window, from);
  drive::MouseMove(view->window, {from.x + 20, from.y});
  drive::MouseUp(view->window, {from.x + 20, from.y});
  drive::Settle();
  std::string undo;
  scene().UndoName(undo);
  EXPECT_EQ(undo, "Move Tracker");
  // Another window taking the mouse mid-drag cancels the drag: the tracker goes back and nothing is recorded.
  const MvPoint accepted = scene().GetTkUV(tracker, frame, true);
  drive::MouseDown(view->window, from);
  drive::MouseMove(view->window, {from.x + 20, from.y});
  drive::Settle();
  ASSERT_GT(std::abs(scene().GetTkUV(tracker, frame, true).x - accepted.x), 1e-9);
  SetCapture(mainWindow());
  drive::Settle();
  EXPECT_NEAR(scene().GetTkUV(tracker, frame, true).x, accepted.x, 1e-12);
  ReleaseCapture();
  drive::MouseUp(view->window, {from.x + 20, from.y});
  drive::Settle();
  EXPECT_NEAR(scene().GetTkUV(tracker, frame, true).x, accepted.x, 1e-12) << "the release after the loss ended no drag";
  Send(IDM_EDIT_UNDO);
  EXPECT_NEAR(scene().GetTkUV(tracker, frame, true).x, before.x, 1e-12) << "the cancelled drag left no undo step";
}

// The view's own scroll bar: a right click there scrolls back to the top and opens no menu, and the thumb lit under the
// cursor goes dark once the cursor has left it, even when it left the window without a move inside it.
TEST_F(EagleITest, TheScrollBarsRightClickGoesToTheTopAndItsThumbDimsOnceTheCursorLeaves) {
  // One column, one row: the three trackers scroll.
  view->Resize({view->grid.cellWidth + kTileScrollWidth, view->grid.cellHeight});
  drive::Settle();
  view->yOffset = view->grid.cellHeight;
  view->Repaint();
  drive::Settle();
  ASSERT_EQ(view->yOffset, view->grid.cellHeight);
  const int bar = view->Size().x - kTileScrollWidth / 2;
  view->menuAt = {-1, -1};
  drive::Click(view->window, {bar, 5}, drive::Button::Right);
  drive::Settle();
  EXPECT_EQ(view->yOffset, 0);
  EXPECT_EQ(view->menuAt.x, -1) << "no menu was opened";

  view->Repaint();
  drive::Settle();
  const MvRect thumb = view->thumbRect;
  ASSERT_LT(thumb.left, thumb.right);
  const IPoint on{(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2};
  const IPoint screen = view->ToScreen(on);
  SetCursorPos(screen.x, screen.y);
  drive::MouseMove(view->window, {on.x, on.y});
  drive::Settle();
  EXPECT_TRUE(view->thumbHot);
  const IPoint away = view->ToScreen({-200, -200});
  SetCursorPos(away.x, away.y);
  EXPECT_TRUE(drive::WaitUntil(
      [&] {
        drive::Settle();
        return !view->thumbHot;
      },
      2000));
}

// The wheel's part steps are one count for every tile view: three turns of a third of a step, spread over two views,
// move the frame once.
TEST_F(EagleITest, PartWheelTurnsAddUpAcrossTileViews) {
  ScopedPref many(Pref::only1Misc, 0);
  EagleI* other = LaunchAnother();
  ASSERT_TRUE(other);
  const int frame = scene().CurrentFrame();
  for (EagleI* turned : {view, other, view}) {
    Widget::WheelEvent turn;
    turn.delta = 40;
    turn.pos = {5, 5};
    turned->MouseWheelEvent(turn);
    if (turned == other) {
      EXPECT_EQ(scene().CurrentFrame(), frame) << "two thirds of a step";
    }
  }
  EXPECT_EQ(scene().CurrentFrame(), frame + 1);
}

// A Shift-drag of a tracker whose offset is on keeps the offset point where it is and moves the tracked point alone.
TEST_F(EagleITest, AShiftDragMovesTheTrackedPointAndKeepsTheOffsetPoint) {
  view->Resize({3 * view->grid.cellWidth + kTileScrollWidth, view->grid.cellHeight});
  WaitForFrames();
  const int tracker = trackers[0], frame = scene().CurrentFrame();
  const MvPoint offset{0.01, -0.02};
  scene().Begin();
  scene().Put(TKTYPE_MATCH, TRACKER, tracker, TRACKER_TYPE);  // no snapping to the pattern
  scene().SetTkOffsetActive(tracker, frame, true);
  scene().SetTkOffsetKey(tracker, frame, offset);
  scene().Accept("Offset");
  const MvPoint raw = scene().GetTkUV(tracker, frame, true), kept = raw + offset;
  const MvPoint pattern = scene().GetTkPatternSize(tracker, frame);
  const double perPoint = pattern.x / (view->grid.tileWidth / 2);
  // Away from the offset marker, which lies right of and above the centre here.
  const POINT from{LONG(view->grid.tileWidth / 2 - 15), LONG(view->grid.tileHeight / 2 + 15)};
  // Positions are kept in single precision.
  for (const int dx : {0, 12}) {
    drive::MouseDown(view->window, from, drive::Button::Left, drive::kShift);
    drive::MouseMove(view->window, {from.x + dx, from.y}, drive::kShift);
    drive::Settle();
    const MvPoint now = scene().GetTkUV(tracker, frame, true), nowOffset = scene().GetTkOffset(tracker, frame);
    EXPECT_NEAR(now.x, raw.x - dx * perPoint, 1e-6) << dx;
    EXPECT_NEAR(now.y, raw.y, 1e-6) << dx;
    EXPECT_NEAR(now.x + nowOffset.x, kept.x, 1e-6) << dx << ": the offset point stays";
    EXPECT_NEAR(now.y + nowOffset.y, kept.y, 1e-6) << dx;
    drive::MouseDown(view->window, {from.x + dx, from.y}, drive::Button::Right);
    drive::MouseUp(view->window, {from.x + dx, from.y}, drive::Button::Right);
    drive::MouseUp(view->window, {from.x + dx, from.y});
    drive::Settle();
  }
}

// The frame number's band ends the font's descent above the text's measured bottom; a tracker that is off at a frame
// shows so before showing that it has no position there.
// The frame number and the "S" stand with their baselines an ascent and 2 below the tile's top, the name with its
// baseline an ascent less 3 below the top of its own height above the tile's bottom: texts without descenders end
// in ink on the row just above that baseline and leave the baseline's row bare.
TEST_F(EagleITest, TheLabelsStandOnTheirBaselines) {
  scene().Begin();
  scene().SetTkName(trackers[0], "HEN");
  scene().ClearTkSelection();
  scene().SetTkSelected(trackers[0]);
  scene().Accept("Plain name");
  const TileGrid& grid = view->grid;
  view->Resize({grid.cellWidth + kTileScrollWidth, grid.cellHeight});
  WaitForFrames();
  view->RebuildTrackerList();
  ASSERT_EQ(view->layoutMode, 0);
  drive::Screenshot(view->window, "tile_view_label_baselines");
  const int ascent = int(std::lround(view->TextAscent()));
  const COLORREF text = PrefColor(UiColor::RiderUdaText);
  const auto inked = [&](COLORREF c) {
    return std::abs(int(GetRValue(c)) - int(GetRValue(text))) < 48 &&
           std::abs(int(GetGValue(c)) - int(GetGValue(text))) < 48 &&
           std::abs(int(GetBValue(c)) - int(GetBValue(text))) < 48;
  };
  // The lowest row of ink between the columns left and right and the rows top and bottom.
  const auto lowestInk = [&](int left, int right, int top, int bottom) {
    std::vector<POINT> points;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) points.push_back({x, y});
    const std::vector<COLORREF> pixels = drive::PixelsAt(view->window, points);
    int lowest = -1;
    for (size_t i = 0; i < points.size(); ++i)
      if (inked(pixels[i])) lowest = std::max(lowest, int(points[i].y));
    return lowest;
  };
  const MvPoint frameSize = view->TextSize(std::to_string(scene().CurrentFrame() + view->frameUIOffset));
  const MvPoint sSize = view->TextSize("S"), nameSize = view->TextSize("HEN");
  const int top = ascent + 2;
  EXPECT_EQ(lowestInk(4, 4 + int(frameSize.x), 0, grid.tileHeight / 2), top - 1);
  EXPECT_EQ(lowestInk(grid.tileWidth - int(sSize.x) - 4, grid.tileWidth - 4, 0, grid.tileHeight / 2), top - 1);
  const int nameLeft = grid.tileWidth / 2 - int(nameSize.x) / 2;
  EXPECT_EQ(lowestInk(nameLeft, nameLeft + int(nameSize.x), grid.tileHeight / 2, grid.tileHeight),
            grid.tileHeight - int(nameSize.y) + ascent - 3 - 1);
}

TEST_F(EagleITest, LabelBandsEndAboveTheDescentAndAnOffTrackerShowsItIsOff) {
  view->forceRow = true;
  view->Resize({3 * view->grid.cellWidth + kTileScrollWidth, view->grid.cellHeight});
  WaitForFrames();
  const int tracker = trackers[0], frame = scene().CurrentFrame();
  view->RebuildTrackerList();
  const MvPoint frameSize = view->TextSize(std::to_string(frame + view->frameUIOffset));
  const int band = view->LabelBandBottom(frameSize);
  EXPECT_LT(band, int(frameSize.y) + 4) << "the band is the text's height less the descent, and 4";
  EXPECT_EQ(view->TilePart(tracker, frame, {2, band}), EagleI::kFrameLabel);
  EXPECT_EQ(view->TilePart(tracker, frame, {2, band + 1}), EagleI::kTileBody);

  const IPoint tileSize{view->grid.tileWidth, view->grid.tileHeight};
  scene().Begin();
  scene().SetTkPos(tracker, 1, TK_ENABLED, {}, true);
  scene().SetTkPos(tracker, 2, 0, {}, true);
  scene().Accept("Lose the position");
  EXPECT_EQ(BuildTileImage(scene(), tracker, 1, tileSize, true).content, TileContent::NoPosition);
  scene().Begin();
  scene().SetTkEnabled(tracker, 1, false);
  scene().Accept("Turn it off");
  const TileImage off = BuildTileImage(scene(), tracker, 1, tileSize, true);
  EXPECT_EQ(off.content, TileContent::NotEnabled);
  // The stand-in covers the drawing rectangle of a tracker at the image's centre: the tile, to a point.
  EXPECT_GE(off.at.left, -1);
  EXPECT_GE(off.at.top, -1);
  EXPECT_LE(off.at.right, tileSize.x + 1);
  EXPECT_LE(off.at.bottom, tileSize.y + 1);
  EXPECT_GT(off.at.right - off.at.left, tileSize.x / 2);

  // A tracker whose crop lies wholly outside the image gets no picture at all, not a stand-in.
  scene().Begin();
  scene().SetTkPos(tracker, 3, TK_ENABLED | TK_VALID, {5, 5}, true);
  scene().SetTkEnabled(tracker, 3, true);
  scene().Accept("Far outside");
  EXPECT_EQ(BuildTileImage(scene(), tracker, 3, tileSize, false).content, TileContent::Nothing);
}

// A gain above 1 widens the levels' range, so the tile comes out dimmer than at gain 1.
TEST_F(EagleITest, AGainAboveOneDimsTheTile) {
  view->Resize({3 * view->grid.cellWidth + kTileScrollWidth, view->grid.cellHeight});
  WaitForFrames();
  const int tracker = trackers[0], frame = scene().CurrentFrame();
  const IPoint tileSize{view->grid.tileWidth, view->grid.tileHeight};
  const auto brightest = [&](double gain) {
    scene().Begin();
    scene().Put(gain, TRACKER, tracker, TRACKER_GAIN);
    scene().Accept("Gain");
    const TileImage tile = BuildTileImage(scene(), tracker, frame, tileSize, true);
    EXPECT_EQ(tile.content, TileContent::Image);
    int most = 0;
    for (size_t i = 0; i < tile.bgra.size(); i += 4) most = std::max<int>(most, tile.bgra[i + 1]);
    return most;
  };
  const int atOne = brightest(1), atFour = brightest(4);
  EXPECT_GT(atOne, 0);
  EXPECT_NEAR(atFour, atOne / 4, 2);
}

// The menu shows each command's key as the keyboard map has it for this view when the menu opens.
TEST_F(EagleITest, TheMenuShowsTheKeysOfTheViewsActions) {
  ASSERT_TRUE(KeyboardMap::Instance().AssignKey('H', "Simul/Home"));
  const MenuItems items = view->GetActions({5, 5});
  const MenuItem* home = FindMenuAction(items, IDM_EAGLEI_TOHOME);
  ASSERT_TRUE(home);
  EXPECT_EQ(home->shortcut, 'H');
  KeyboardMap::Instance().ResetToFactory();
  EXPECT_EQ(FindMenuAction(view->GetActions({5, 5}), IDM_EAGLEI_TOHOME)->shortcut,
            GetShortcutKey(IDM_EAGLEI_TOHOME, kKeysTiles));
}

// The tip message answers for the tile under the pointer and nothing over the scroll bar; a wheel the main window
// passes on moves the frame as a wheel over the view does.
TEST_F(EagleITest, TheTipMessageAndTheRoutedWheel) {
  view->Resize({3 * view->grid.cellWidth + kTileScrollWidth, view->grid.cellHeight});
  WaitForFrames();
  const IPoint onTile = view->ToScreen({view->grid.tileWidth / 2, view->grid.tileHeight / 2});
  SetCursorPos(onTile.x, onTile.y);
  std::string text;
  EXPECT_EQ(SendMessage(view->window, kMsgTipText, WPARAM(&text), 0), 1);
  EXPECT_EQ(text.rfind(scene().GetTkName(trackers[0]), 0), 0u) << text;
  const std::optional<std::string> tip = view->TipText({view->grid.tileWidth / 2, view->grid.tileHeight / 2});
  ASSERT_TRUE(tip);
  EXPECT_EQ(*tip, text);
  // The view's own hover tip shows that text once the pointer has rested there.
  const LPARAM atTile = LPARAM((view->grid.tileHeight / 2) << 16 | (view->grid.tileWidth / 2));
  SendMessage(view->window, WM_MOUSEMOVE, 0, atTile);
  for (int tick = 0; tick < OGLTip::kRestTicks; ++tick) SendMessage(view->window, WM_TIMER, OGLTip::kTimerId, 0);
  ASSERT_EQ(view->Tip().TipState(), OGLTip::State::Showing);
  EXPECT_EQ(view->Tip().ShownText(), text);
  ASSERT_TRUE(view->Tip().ShownWidget());
  drive::Screenshot(view->Tip().ShownWidget()->window, "eagle_i_hover_tip");
  SendMessage(view->window, WM_KEYDOWN, VK_SHIFT, 0);
  EXPECT_EQ(view->Tip().TipState(), OGLTip::State::Idle);
  const IPoint onBar = view->ToScreen({view->Size().x - 2, 5});
  SetCursorPos(onBar.x, onBar.y);
  EXPECT_EQ(SendMessage(view->window, kMsgTipText, WPARAM(&text), 0), 0);

  const int frame = scene().CurrentFrame();
  SendMessage(view->window, WM_VIEWWHEEL, WPARAM(120 << 16), LPARAM(5 << 16 | 5));
  EXPECT_EQ(scene().CurrentFrame(), std::min(frame + 1, 5));
}

// The grid maps a point to a tracker slot; a layout the view does not know is a failed check, not a guess.
TEST_F(EagleITest, HitTestingAnUnknownLayoutIsAFailedCheck) {
  damage::ChecksThrow checks;
  int trackerSlot = -1, frameSlot = -1;
  view->layoutMode = 2;
  EXPECT_TRUE(view->HitTest({view->grid.cellWidth + 2, 2}, trackerSlot, frameSlot));
  EXPECT_EQ(trackerSlot, 1);
  EXPECT_EQ(frameSlot, 0);
  view->layoutMode = 3;
  EXPECT_EQ(damage::FailedCheckText([&] { view->HitTest({2, 2}, trackerSlot, frameSlot); }), "layoutMode");
  view->layoutMode = 2;
}

// The view's menu and keys send only its own commands; any other that reaches it is a failed check.
TEST_F(EagleITest, ACommandTheViewDoesNotKnowIsAFailedCheck) {
  damage::ChecksThrow checks;
  EXPECT_EQ(damage::FailedCheckText([&] { SendMessage(view->window, WM_COMMAND, IDM_FILE_SAVE, 0); }),
            "a command of the tracker tile view");
  EXPECT_EQ(damage::FailedCheckText([&] { SendMessage(view->window, WM_COMMAND, IDM_EAGLEI_SHOW_ERR, 0); }), "");
}

// Only an object with a partner on the other eye shows the other eye's trackers: the camera of a stereo pair does,
// as its shot's eye and the spouses setting say, while a moving object without a partner keeps its own.
TEST_F(EagleITest, TheOtherEyesTrackersStandInOnlyForAnObjectWithAPartner) {
  MrvI& s = scene();
  s.Begin();
  const int right = s.NewCamera(), rightShot = s.GetObjShot(right);
  s.SetShotFrameCount(rightShot, 6);
  s.SetShotStart(rightShot, s.GetShotStart(0));
  s.SetShotEnd(rightShot, s.GetShotEnd(0));
  s.Put(STEREO_LEFT, SHOT, 0, SHOT_STEREO);
  s.Put(STEREO_RIGHT, SHOT, rightShot, SHOT_STEREO);
  std::vector<int> partners;
  for (const int left : {trackers[2], trackers[0]}) {
    partners.push_back(s.NewTracker(right));
    s.Put(left, TRACKER, partners.back(), TRACKER_LINK);
    s.Put(TKLOCK_ANY, TRACKER, partners.back(), TRACKER_AXLOCK);
  }
  const int moving = s.NewObject();
  const std::vector<int> own{s.NewTracker(moving), s.NewTracker(moving)};
  for (const int tracker : own) s.SetTkSelected(tracker);
  s.Accept("Stereo pair");
  ASSERT_GE(s.GetObjOpposite(0), 0);
  ASSERT_LT(s.GetObjOpposite(moving), 0);

  struct Case {
    int object, spouses;
    bool otherEye;
  };
  for (const Case& c : {Case{0, 0, false}, Case{0, 1, true}, Case{0, 2, false}, Case{0, 3, true},
                        Case{moving, 1, false}, Case{moving, 3, false}}) {
    s.SetActiveObject(c.object);
    view->spouses = 0;
    view->RebuildTrackerList();
    std::vector<int> expected = view->trackers;
    ASSERT_EQ(expected.size(), c.object == moving ? 2u : 3u);
    // In the order of their own eye's trackers, those without a partner dropped.
    if (c.otherEye) {
      std::erase(expected, trackers[1]);
      for (int& tracker : expected) tracker = partners[tracker == trackers[2] ? 0 : 1];
    }
    view->spouses = c.spouses;
    view->RebuildTrackerList();
    EXPECT_EQ(view->trackers, expected) << c.object << " " << c.spouses;
    EXPECT_EQ(view->shot, c.otherEye ? rightShot : 0) << c.object << " " << c.spouses;
  }
  view->spouses = 0;
  s.SetActiveObject(0);
}

// With OpenGL the tile pictures share one texture: 256 across when the view opens, then the smallest power of two
// from 64 on that holds a larger picture, kept for any that fits.
TEST_F(EagleITest, TilePicturesShareOneTextureGrownInPowersOfTwo) {
  for (const auto& [request, side] :
       {std::pair(1, 64), {64, 64}, {65, 128}, {1 << 23, 1 << 23}, {(1 << 23) + 1, 1 << 24}})
    EXPECT_EQ(PictureTextureSide(request), side) << request;
  ASSERT_EQ(view->tileTexture != 0, scene().openGLCameraView);
  if (!scene().openGLCameraView) return;
  EXPECT_EQ(IPoint(view->textureWidth, view->textureHeight), IPoint(256, 256));
  const unsigned first = view->tileTexture;
  view->EnsureTexture(96, 96);
  EXPECT_EQ(view->tileTexture, first);
  for (const auto& [request, size] : {std::pair(IPoint{300, 100}, IPoint{512, 128}), {{100, 100}, {512, 128}}}) {
    view->EnsureTexture(request.x, request.y);
    EXPECT_EQ(IPoint(view->textureWidth, view->textureHeight), size) << request.x;
  }
}

// Views without a stored place open where windows without a place of their own go: each one step further down the
// cascade, not all at the display's centre.
TEST_F(EagleITest, ViewsWithoutAStoredPlaceCascade) {
  ScopedPref many(Pref::only1Misc, 0);
  const MvRect first = view->Bounds();
  EagleI* other = LaunchAnother();
  ASSERT_TRUE(other);
  const MvRect second = other->Bounds();
  EXPECT_EQ(second.Width(), first.Width());
  EXPECT_NE(second.left, first.left);
  EXPECT_EQ(second.left - first.left, second.top - first.top) << "one step down and to the right";
}

TEST_F(EagleITest, WithoutTheSingleViewPreferenceEachLaunchOpensAnotherView) {
  ScopedPref many(Pref::only1Misc, 0);
  Send(IDM_LAUNCH_EAGLEI);
  drive::Settle();
  std::vector<EagleI*> views;
  for (const HWND window : state().floatingWindows)
    if (EagleI* found = EagleIOfWindow(window)) views.push_back(found);
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0]->instance, 4);
  EXPECT_EQ(views[1]->instance, 5);
  const HWND first = views[0]->window, second = views[1]->window;
  // With the preference on, each launch closes the first open one.
  ScopedPref one(Pref::only1Misc, 1);
  Send(IDM_LAUNCH_EAGLEI);
  drive::Settle();
  EXPECT_FALSE(IsWindow(first));
  EXPECT_TRUE(IsWindow(second));
  Send(IDM_LAUNCH_EAGLEI);
  drive::Settle();
  EXPECT_FALSE(IsWindow(second));
}

}  // namespace

namespace {

// Dragging the floating view's right edge leaves whole cells and the scroll bar; the left edge and the height stay.
TEST_F(EagleITest, SizingByTheRightEdgeSnapsToWholeCells) {
  const int cell = 96 + 12;  // the default tile and gutter widths
  RECT frame{};
  GetWindowRect(view->window, &frame);
  RECT border{};
  AdjustWindowRectEx(&border, DWORD(GetWindowLong(view->window, GWL_STYLE)), false,
                     DWORD(GetWindowLong(view->window, GWL_EXSTYLE)));
  const int extra = border.right - border.left;
  for (const int wanted : {4 * cell + 50, 5 * cell - 40, 3 * cell + 8}) {
    RECT dragged = frame;
    dragged.right = frame.left + extra + wanted;
    dragged.bottom = frame.bottom + 7;
    platform::FrameChangedByDesktop(view->window, dragged);
    drive::Settle();
    RECT now{};
    GetWindowRect(view->window, &now);
    const int cells = int(std::lround(double(wanted - kTileScrollWidth) / cell));
    EXPECT_EQ(now.left, frame.left);
    EXPECT_EQ(now.right - now.left, extra + cells * cell + kTileScrollWidth) << wanted;
    EXPECT_EQ(now.bottom, frame.bottom + 7);
  }
}

}  // namespace
