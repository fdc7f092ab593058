#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "cam_view_fixture.h"

#include "core/math/transform.h"
#include "core/platform/gdi.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/ids/tracking_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/autotrack/blips/blips.h"
#include "engine/frames/open_shot.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/primitives.h"
#include "engine/planar/planar_keys.h"
#include "engine/raster/map3d.h"
#include "engine/roto/curves.h"
#include "engine/roto/flexes.h"
#include "engine/roto/splines.h"
#include "scene/items/attributes/extra.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/attributes/note.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "scene/items/script_graphics.h"
#include "scene/items/things/thing.h"
#include "scene/items/things/thing_kind.h"
#include "support/app/app_test.h"
#include "support/core/scoped_pref.h"
#include "support/core/shot_renderer.h"
#include "ui/camera/cam_drawing.h"
#include "ui/camera/cam_overlays.h"
#include "ui/camera/cam_picking.h"
#include "ui/camera/cam_view.h"
#include "ui/gl/view_canvas.h"
#include "ui/gl/view_surface.h"
#include "ui/window/commands.h"
#include "widgets/paint/font.h"
#include "widgets/tooltip_provider.h"

namespace {

class CamOverlayTest : public CamViewFixture {
 protected:
  /// A trail of one blip a frame over `frames`, each linked to its neighbours, as the only blips of those frames.
  void AddTrail(std::vector<int> frames, MvPoint at, int type = kBlipBright, Ruid tracker = -1) {
    scene().Begin();
    for (size_t i = 0; i < frames.size(); ++i) {
      Blip blip;
      blip.u = float(at.x);
      blip.v = float(at.y);
      blip.type = int16_t(type);
      blip.trk = tracker;
      blip.previous = i > 0 ? 0 : -1;
      blip.following = i + 1 < frames.size() ? 0 : -1;
      PutFrameBlips(scene(), 0, frames[i], std::span(&blip, 1));
    }
    scene().Accept("Blips");
  }

  MvPoint PixelOf(const CamView& view, const MvPoint& uv) { return CanvasPixel(view.ToWindow(uv)); }

  /// The lens panel current with its grid shown, over no image and no trackers.
  void ShowLensGrid() {
    scene().view_flags = (scene().view_flags | VIEW_LENS_GRID) & ~(VIEW_IMAGE | VIEW_TRACKERS);
    scene().primaryPanel = PANEL_LENS;
  }
};

TEST_F(CamOverlayTest, ATrailIsMeasuredOverItsUsableFramesAndTestedAgainstALimit) {
  OpenView();
  AddTrail({3, 4, 5, 6, 7}, {0.1, 0.1});
  struct Case {
    int frame, limit, answer;
  } cases[] = {
      {5, -1, 5},  // measured from its middle, its own frame included
      {3, -1, 5}, {7, -1, 5}, {5, 5, 1}, {5, 6, 0}, {3, 5, 1}, {7, 6, 0}, {5, 1, 1},  // a limit below 2 is met at once
  };
  for (const Case& c : cases)
    EXPECT_EQ(BlipTrailLength(scene(), 0, c.frame, 0, c.limit), c.answer) << c.frame << " limit " << c.limit;
  // A skipped frame is passed over and not counted.
  scene().Begin();
  scene().Put(char(1), SHOT, 0, SHOT_SKIPFRAME, 6);
  scene().Accept("Skip");
  EXPECT_EQ(BlipTrailLength(scene(), 0, 5, 0, -1), 4);
  // A link to a slot that the next frame doesn't have ends the trail there.
  EXPECT_EQ(BlipTrailLength(scene(), 0, 5, 3, -1), 0);
}

TEST_F(CamOverlayTest, ATrailBeginningBeforeTheShotStartCountsEveryFrameForwardButNotBackward) {
  OpenView();
  AddTrail({3, 4, 5, 6, 7}, {0.1, 0.1});
  scene().Begin();
  scene().Put(5, SHOT, 0, SHOT_START);
  scene().Accept("Start");
  // From its first frame, 3, ahead of the start at 5: frames 3, 4, 5, 6 and 7.
  EXPECT_EQ(BlipTrailLength(scene(), 0, 3, 0, -1), 5);
  // From its last frame the backward walk stops at the start: frames 7, 6 and 5.
  EXPECT_EQ(BlipTrailLength(scene(), 0, 7, 0, -1), 3);
}

TEST_F(CamOverlayTest, BlipsArePickedWithinTheHandleAndBigOnesTwoPixelsFarther) {
  CamView& view = OpenView();
  const ScopedPref size(Pref::handleSize, 3), slop(Pref::handleSlop, 1), unassigned(Pref::onlyunass, 0);
  const ScopedPref enforce(Pref::enforceBlipTrail, 1), shortest(Pref::minbliptrail, 3);
  const int frame = scene().CurrentFrame();
  AddTrail({frame, frame + 1, frame + 2}, {-0.5, 0.2}, kBlipBright | kBlipBig);
  const MvPoint window = view.ToWindow({-0.5, 0.2}), p{std::nearbyint(window.x), std::nearbyint(window.y)};
  EXPECT_EQ(BlipAt(view, p, 0, frame), 0);
  EXPECT_EQ(BlipAt(view, p + MvPoint{6, -6}, 0, frame), 0);
  EXPECT_EQ(BlipAt(view, p + MvPoint{7, 0}, 0, frame), -1);
  // A trail shorter than the enforced shortest can't be picked.
  const ScopedPref longer(Pref::minbliptrail, 4);
  EXPECT_EQ(BlipAt(view, p, 0, frame), -1);
  // Only unassigned blips: one made into a tracker is passed over.
  const ScopedPref shorter(Pref::minbliptrail, 3), only(Pref::onlyunass, 1);
  EXPECT_EQ(BlipAt(view, p, 0, frame), 0);
  AddTrail({frame, frame + 1, frame + 2}, {-0.5, 0.2}, kBlipBright | kBlipBig, Ruid{0x1234} << 32);
  EXPECT_EQ(BlipAt(view, p, 0, frame), -1);
}

TEST_F(CamOverlayTest, ABlipIsPickedAndDrawnAboutItsWindowPointTakenToTheNearestPixel) {
  CamView& view = OpenView();
  ASSERT_FALSE(view.DrawsWithOpenGL());
  const ScopedPref size(Pref::handleSize, 3), slop(Pref::handleSlop, 1), unassigned(Pref::onlyunass, 0);
  const ScopedPref enforce(Pref::enforceBlipTrail, 0), trails(Pref::showbliptrails, 0);
  SetPrefColor(UiColor::CamVuPositiveBlip, 0xFF00FF);
  scene().view_flags &= ~(VIEW_IMAGE | VIEW_TRACKERS);
  scene().primaryPanel = PANEL_FEATURES;
  const int frame = scene().CurrentFrame();
  // The blip shows at window (100.7, 60.7), which rounds to (101, 61); the pick reaches 4 pixels about that.
  const MvPoint uv = view.FromWindow({100.7, 60.7});
  AddTrail({frame}, uv);
  const struct {
    MvPoint at;
    int blip;
  } picks[] = {{{105, 65}, 0}, {{97, 57}, 0}, {{96.9, 61}, -1}, {{101, 56.9}, -1}, {{105.1, 61}, -1}};
  for (const auto& pick : picks)
    EXPECT_EQ(BlipAt(view, pick.at, 0, frame), pick.blip) << pick.at.x << ", " << pick.at.y;
  // The square of half-size 3 is painted from pixel (98, 58) to (103, 63), about (101, 61), where the device
  // context's tracker mark goes; about (100, 60) it would reach pixel 97 and stop at 102.
  RedrawWindow(view.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  drive::Settle();
  drive::Screenshot(view.hwnd, "camera_view_blip_rounded");
  const auto blipAt = [&](int x, int y) { return drive::PixelAt(view.hwnd, {x, y}) == 0xFF00FF; };
  EXPECT_TRUE(blipAt(101, 61));
  EXPECT_TRUE(blipAt(103, 63));
  EXPECT_TRUE(blipAt(98, 58));
  EXPECT_FALSE(blipAt(97, 61));
  EXPECT_FALSE(blipAt(101, 57));
}

TEST_F(CamOverlayTest, BlipsShowOnlyWhileTheFeaturePanelIsCurrent) {
  CamView& view = OpenView();
  const ScopedPref size(Pref::handleSize, 3), trails(Pref::showbliptrails, 0);
  SetPrefColor(UiColor::CamVuPositiveBlip, 0xFF00FF);
  const int frame = scene().CurrentFrame();
  AddTrail({frame}, {0.3, -0.3});
  scene().view_flags &= ~(VIEW_IMAGE | VIEW_TRACKERS);
  const MvPoint p = PixelOf(view, {0.3, -0.3});
  const auto painted = [&] {
    RedrawWindow(view.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    drive::Settle();
    return drive::PixelAt(view.hwnd, {int(p.x), int(p.y)}) == 0xFF00FF;
  };
  scene().primaryPanel = PANEL_TRACKER;
  EXPECT_FALSE(painted());
  scene().primaryPanel = PANEL_FEATURES;
  EXPECT_TRUE(painted());

  // On a skipped frame the OpenGL painter shows the squares of the nearest usable frame, here the next with none
  // before; the painter without OpenGL keeps the current frame's.
  scene().Begin();
  PutFrameBlips(scene(), 0, frame, {});
  scene().Accept("No blips here");
  AddTrail({frame + 1}, {0.3, -0.3});
  EXPECT_FALSE(painted());
  scene().Begin();
  scene().Put(char(1), SHOT, 0, SHOT_SKIPFRAME, frame);
  scene().Accept("Skip");
  EXPECT_EQ(painted(), view.DrawsWithOpenGL());
}

TEST_F(CamOverlayTest, NotesArePickedInsideTheirBoxesTheLastDrawnFirst) {
  CamView& view = OpenView();
  const int frame = scene().CurrentFrame();
  scene().view_flags |= VIEW_NOTES;
  scene().Begin();
  for (int i = 0; i < 3; ++i) {
    const int note = scene().AddNote();
    scene().SetNotePos(note, {-0.5, -0.5});
    scene().Put(frame, NOTE, note, NOTE_START);
    scene().Put(frame + (i == 2 ? -1 : 5), NOTE, note, NOTE_END);  // the last ends before this frame
    scene().PutS("A note", NOTE, note, NOTE_TEXT);
  }
  scene().Accept("Notes");
  const MvPoint anchor = PixelOf(view, {-0.5, -0.5});
  // Above and left of the centre: the box opens right and down from the anchor.
  EXPECT_EQ(NoteAt(view, anchor + MvPoint{3, 3}, frame), 1);
  EXPECT_EQ(NoteAt(view, anchor + MvPoint{-1, 3}, frame), -1);
  EXPECT_EQ(NoteAt(view, anchor + MvPoint{3, 3}, frame + 6), -1);
  // On the window's centre pixel itself: left and up.
  view.UpdateMapping();
  const MvPoint center{double(view.clientWidth / 2), double(view.clientHeight / 2)};
  const MvPoint onCenter = view.FromWindow(center + MvPoint{0.5, 0.5});
  scene().Begin();
  scene().SetNotePos(1, onCenter);
  scene().Accept("Move");
  const MvPoint at = PixelOf(view, onCenter);
  EXPECT_EQ(NoteAt(view, at + MvPoint{-3, -3}, frame), 1) << center.x;
  EXPECT_EQ(NoteAt(view, at + MvPoint{3, 3}, frame), -1);
}

// In a double-size view the painter without OpenGL writes notes in the large font; the box that is filled and picked
// is measured in it, the text's size and the padding of 6 on each side.
TEST_F(CamOverlayTest, ADoubleSizeViewsNoteBoxFitsTheLargeText) {
  CamView& view = OpenView();
  ASSERT_FALSE(view.DrawsWithOpenGL());
  const int frame = scene().CurrentFrame();
  scene().view_flags |= VIEW_NOTES;
  scene().view_flags &= ~(VIEW_IMAGE | VIEW_TRACKERS);
  SetPrefColor(UiColor::NoteDefaultBackground, 0x00FFFF);
  SetPrefColor(UiColor::NoteText, 0xFF0000);
  const std::string text = "A note that is long enough to tell the fonts apart";
  scene().Begin();
  const int note = scene().AddNote();
  scene().SetNotePos(note, {-0.9, -0.9});
  scene().Put(frame, NOTE, note, NOTE_START);
  scene().Put(frame + 5, NOTE, note, NOTE_END);
  scene().PutS(text, NOTE, note, NOTE_TEXT);
  scene().Accept("Note");
  const SIZE large = MeasureText(GetPreferenceFont(PreferenceFont::Large), text),
             normal = MeasureText(GetPreferenceFont(PreferenceFont::Dialog), text);
  ASSERT_GT(large.cx, normal.cx);
  view.largeIcons = 1;
  const MvPoint anchor = view.ToWindow({-0.9, -0.9});
  const int left = int(std::round(anchor.x)), top = int(std::round(anchor.y)), right = left + large.cx + 12,
            bottom = top + large.cy + 12;
  EXPECT_EQ(NoteAt(view, {right - 0.5, bottom - 0.5}, frame), note);
  EXPECT_EQ(NoteAt(view, {right + 0.5, top + 3.0}, frame), -1);
  EXPECT_EQ(NoteAt(view, {left + 3.0, bottom + 0.5}, frame), -1);
  RedrawWindow(view.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  drive::Settle();
  const auto inNote = [&](int x, int y) {
    const COLORREF pixel = drive::PixelAt(view.hwnd, {x, y});
    return pixel == 0x00FFFF || pixel == 0xFF0000;
  };
  EXPECT_TRUE(inNote(right - 1, bottom - 1));
  EXPECT_FALSE(inNote(right + 1, top + 3));
  EXPECT_FALSE(inNote(left + 3, bottom + 1));
  view.largeIcons = 0;
}

// A note's corner mark lies one pixel inside the box's left or top edge and two inside its right or bottom edge on a
// device context; with OpenGL two inside the left or top edge, two inside the right and one inside the bottom.
class NoteMarkTest : public CamOverlayTest, public testing::WithParamInterface<bool> {};

TEST_P(NoteMarkTest, ANotesCornerMarkLiesWhereItsBoxOpens) {
  SetPrefColor(UiColor::NoteDefaultBackground, 0x00FFFF);
  SetPrefColor(UiColor::NoteText, 0xFF0000);
  CamView& view = OpenView(GetParam());
  ASSERT_EQ(view.Surface().IsOpenGL(), GetParam());
  const int frame = scene().CurrentFrame();
  scene().view_flags |= VIEW_NOTES;
  scene().view_flags &= ~(VIEW_IMAGE | VIEW_TRACKERS);
  const auto inNote = [&](POINT at) {
    const COLORREF pixel = drive::PixelAt(view.hwnd, at);
    return pixel == 0x00FFFF || pixel == 0xFF0000;
  };
  struct Case {
    MvPoint anchor;
    int step;                 ///< from the anchor into the box, on both axes
    int markColumn, markRow;  ///< counted from the box's edge at the anchor, 0 on the edge
  };
  const std::vector<Case> cases = GetParam() ? std::vector{Case{{-0.5, -0.5}, 1, 2, 2}, Case{{0.5, 0.5}, -1, 1, 0}}
                                             : std::vector{Case{{-0.5, -0.5}, 1, 1, 1}, Case{{0.5, 0.5}, -1, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    scene().Begin();
    const int note = scene().AddNote();
    scene().SetNotePos(note, c.anchor);
    scene().Put(frame, NOTE, note, NOTE_START);
    scene().Put(frame + 5, NOTE, note, NOTE_END);
    scene().PutS("A note", NOTE, note, NOTE_TEXT);
    scene().Accept("Note");
    RedrawWindow(view.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    drive::Settle();
    const MvPoint anchor = PixelOf(view, c.anchor);
    // The box's edge column and row at the anchor, found from outside it, 4 pixels into it past the text's padding.
    const int row = int(anchor.y) + 4 * c.step, column = int(anchor.x) + 4 * c.step;
    int edgeColumn = int(anchor.x) - 4 * c.step, edgeRow = int(anchor.y) - 4 * c.step;
    while (edgeColumn != int(anchor.x) + 4 * c.step && !inNote({edgeColumn, row})) edgeColumn += c.step;
    while (edgeRow != int(anchor.y) + 4 * c.step && !inNote({column, edgeRow})) edgeRow += c.step;
    ASSERT_TRUE(inNote({edgeColumn, row}) && inNote({column, edgeRow}));
    for (int k = 0; k <= c.markColumn + 1; ++k)
      EXPECT_EQ(drive::PixelAt(view.hwnd, {edgeColumn + k * c.step, row}), k == c.markColumn ? 0xFF0000u : 0x00FFFFu)
          << "column " << k;
    for (int k = 0; k <= c.markRow + 1; ++k)
      EXPECT_EQ(drive::PixelAt(view.hwnd, {column, edgeRow + k * c.step}), k == c.markRow ? 0xFF0000u : 0x00FFFFu)
          << "row " << k;
    scene().Undo();
  }
}

INSTANTIATE_TEST_SUITE_P(DeviceContextAndOpenGL, NoteMarkTest, testing::Bool());

TEST_F(CamOverlayTest, ScriptLinesArePickedByTheirSegmentsOnTheActiveShot) {
  CamView& view = OpenView();
  auto& graphics = scene().Attached<ScriptGraphics>();
  graphics.AddGroup("test", "a", 0x0000FF);
  graphics.AddGroupLine("test", "a", {-0.5, 0}, {0.5, 0});
  graphics.AddGroup("test", "b", 0x00FF00);
  graphics.AddGroupLine("test", "b", {0, -0.5}, {0, 0.5});
  const MvPoint crossing = PixelOf(view, {0, 0});
  EXPECT_EQ(LineOverlayAt(view, crossing), 1);  // drawn last, on top
  EXPECT_EQ(LineOverlayAt(view, PixelOf(view, {-0.4, 0})), 0);
  EXPECT_EQ(LineOverlayAt(view, PixelOf(view, {-0.4, -0.4})), -1);
}

// Without OpenGL, "Anti-alias camera view" leaves the script lines and the lasso alone: the lines take the tracker
// pen, the double-size one in a double-size view, and the lasso's ants one pixel, neither smoothed.
TEST_F(CamOverlayTest, WithoutOpenGLScriptLinesTakeTheTrackerPenAndTheLassoOnePixelUnderAntiAliasing) {
  CamView& view = OpenView();
  const ScopedPref smooth(Pref::aacamvu, 1.0), smoothWidth(Pref::aalinewidth, 3.0), thicker(Pref::thicker, 3.0),
      fine(Pref::fineLineWidth, 2.0);
  scene().view_flags &= ~(VIEW_IMAGE | VIEW_TRACKERS);
  constexpr COLORREF kBackground = 0x208040, kLine = 0x0000FF;
  SetPrefColor(UiColor::CamVuCameraViewBackground, kBackground);
  const auto paint = [&] {
    RedrawWindow(view.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    drive::Settle();
  };
  // The pixels of the column through `at`, from 8 above it to 8 below it.
  const auto column = [&](const MvPoint& at) {
    std::vector<POINT> points;
    for (int dy = -8; dy <= 8; ++dy) points.push_back({int(at.x), int(at.y) + dy});
    return drive::PixelsAt(view.hwnd, points);
  };

  auto& graphics = scene().Attached<ScriptGraphics>();
  graphics.AddGroup("test", "lines", kLine);
  graphics.AddGroupLine("test", "lines", {-0.5, 0}, {0.5, 0});
  for (const auto& [largeIcons, width] : {std::pair{0, 3}, {1, 2}}) {
    view.largeIcons = largeIcons;
    paint();
    int covered = 0;
    for (const COLORREF pixel : column(PixelOf(view, {0.1, 0}))) {
      EXPECT_TRUE(pixel == kLine || pixel == kBackground) << std::hex << pixel;
      covered += pixel == kLine;
    }
    EXPECT_EQ(covered, width) << largeIcons;
  }
  view.largeIcons = 0;
  graphics.RemoveGroup("test", "lines");

  DrawnLasso(scene()) = {{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}};
  DrawnLassoObject(scene()) = view.objectIndex;
  paint();
  int ants = 0;
  for (const COLORREF pixel : column(PixelOf(view, {0.1, -0.5}))) {
    EXPECT_TRUE(pixel == 0xFFFFFF || pixel == 0 || pixel == kBackground) << std::hex << pixel;
    ants += pixel != kBackground;
  }
  EXPECT_EQ(ants, 1);
  drive::Screenshot(view.hwnd, "camera_view_lasso_and_lines");
  DrawnLasso(scene()).clear();
  DrawnLassoObject(scene()) = -1;
}

TEST_F(CamOverlayTest, CheckLinesAnswerTheirEndsBeforeTheirLine) {
  CamView& view = OpenView();
  const int object = view.objectIndex;
  scene().Begin();
  scene().AddCheckLine(object);  // from (-0.2, 0.5) to (0.2, 0.5)
  scene().AddCheckLine(object);
  scene().Put(MvPoint{-0.2, -0.5}, OBJECT, object, OBJ_CKLINE, 2);
  scene().Put(MvPoint{0.2, -0.5}, OBJECT, object, OBJ_CKLINE, 3);
  scene().Accept("Check lines");
  int code = -1;
  struct Case {
    MvPoint uv;
    int code;
  } cases[] = {{{-0.2, 0.5}, 1}, {{0.2, 0.5}, 2}, {{0, 0.5}, 0}, {{-0.2, -0.5}, 5}, {{0.05, -0.5}, 4}};
  for (const Case& c : cases) {
    EXPECT_TRUE(ChecklineAt(view, PixelOf(view, c.uv), object, code)) << c.uv.x << ", " << c.uv.y;
    EXPECT_EQ(code, c.code);
  }
  EXPECT_FALSE(ChecklineAt(view, PixelOf(view, {0, 0}), object, code));
  // On the lens panel they are drawn, the first one selected, with the lens grid.
  SetPrefColor(UiColor::CamVuLensGrid, 0xFF00FF);
  scene().Begin();
  scene().SelectSingleItem(THING_CHECKLINE, PackChecklineIndex(object, 0));
  scene().Accept("Select");
  scene().primaryPanel = PANEL_LENS;
  scene().view_flags = (scene().view_flags | VIEW_LENS_GRID) & ~VIEW_IMAGE;
  RedrawWindow(view.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  drive::Settle();
  // The grid's middle column, between the check lines and clear of what the scene draws at the world's origin.
  const MvPoint onGrid = PixelOf(view, {0, -0.3});
  EXPECT_EQ(drive::PixelAt(view.hwnd, {int(onGrid.x), int(onGrid.y)}), 0xFF00FFu);
}

/// One line, its first end selected, as the image preprocessor would offer for shot 0 while its dialog runs.
std::optional<CamChecklineSet> PreprocessorLines(MrvI& scene, int object) {
  if (scene.GetObjShot(object) != 0) return std::nullopt;
  return CamChecklineSet{{CamCheckline{{{-0.5, 0.2}, {0.5, 0.2}}, 0}}, 4 * 0 + 1};
}

TEST_F(CamOverlayTest, WhileThePreprocessorEditsTheLinesTheViewShowsAndPicksItsOwn) {
  CamView& view = OpenView();
  const int object = view.objectIndex;
  ASSERT_EQ(view.shotIndex, 0);
  scene().Begin();
  scene().AddCheckLine(object);  // the object's own, from (-0.2, 0.5) to (0.2, 0.5)
  scene().SelectSingleItem(THING_CHECKLINE, PackChecklineIndex(object, 0));
  scene().Accept("Check line");
  SetEditedChecklines(PreprocessorLines);
  int code = -1;
  const bool onItsEnd = ChecklineAt(view, PixelOf(view, {0.5, 0.2}), object, code);
  const int endCode = code;
  const bool onItsLine = ChecklineAt(view, PixelOf(view, {0, 0.2}), object, code);
  const int lineCode = code;
  const bool onTheObjects = ChecklineAt(view, PixelOf(view, {0, 0.5}), object, code);
  // Its selection, not the scene's, picks the end drawn in the selection's colour.
  scene().view_flags &= ~(VIEW_IMAGE | VIEW_LENS_GRID);
  const COLORREF selectedColour = PrefColor(UiColor::CamVuSelectedTrackers) & 0xFFFFFF,
                 endColour = PrefColor(UiColor::CamVuChecklineEndpoint) & 0xFFFFFF;
  ASSERT_NE(selectedColour, endColour);
  RedrawWindow(view.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  drive::Settle();
  // Inside an end's box, above the line that starts at its centre.
  const int reach = PrefInt(Pref::handleSize);
  ASSERT_GE(reach, 2);
  const auto colourAt = [&](MvPoint uv) {
    const MvPoint p = PixelOf(view, uv);
    return drive::PixelAt(view.hwnd, {int(p.x), int(p.y) - reach + 1});
  };
  // Like the object's own, they show only while the lens panel is current.
  scene().primaryPanel = PANEL_LENS;
  RedrawWindow(view.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  drive::Settle();
  const COLORREF first = colourAt({-0.5, 0.2}), second = colourAt({0.5, 0.2}), objects = colourAt({-0.2, 0.5});
  // The line is drawn over its ends' boxes: its first end's centre, where its first dash starts, is the line's.
  const auto centreAt = [&](MvPoint uv) {
    const MvPoint p = PixelOf(view, uv);
    return drive::PixelAt(view.hwnd, {int(p.x), int(p.y)});
  };
  const COLORREF firstCentre = centreAt({-0.5, 0.2}), lineColour = PrefColor(UiColor::CamVuCheckline) & 0xFFFFFF;
  scene().primaryPanel = PANEL_TRACKER;
  RedrawWindow(view.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  drive::Settle();
  const COLORREF otherPanel = colourAt({-0.5, 0.2});
  SetEditedChecklines(nullptr);
  EXPECT_NE(otherPanel, selectedColour);
  EXPECT_TRUE(onItsEnd);
  EXPECT_EQ(endCode, 2);
  EXPECT_TRUE(onItsLine);
  EXPECT_EQ(lineCode, 0);
  EXPECT_FALSE(onTheObjects);
  EXPECT_EQ(first, selectedColour);
  EXPECT_EQ(second, endColour);
  ASSERT_NE(lineColour, selectedColour);
  EXPECT_EQ(firstCentre, lineColour);
  EXPECT_NE(objects, selectedColour) << "the object's own line, selected in the scene, is not shown meanwhile";
}

/// Three solid lines: a horizontal one, a vertical one through its right end, and one that starts at its middle.
std::optional<CamChecklineSet> CrossingLines(MrvI& scene, int object) {
  if (scene.GetObjShot(object) != 0) return std::nullopt;
  constexpr int kDirected = 0x100;
  return CamChecklineSet{
      {CamCheckline{{{-0.5, 0}, {0.5, 0}}, kDirected | 1}, CamCheckline{{{0.5, -0.5}, {0.5, 0.5}}, kDirected | 3},
       CamCheckline{{{0, 0}, {0, 0.5}}, kDirected}},
      -1};
}

TEST_F(CamOverlayTest, EachCheckLineIsDrawnOverItsOwnEndsAndEarlierLinesAndUnderLaterLinesEnds) {
  CamView& view = OpenView();
  ASSERT_EQ(view.shotIndex, 0);
  const ScopedPref handle(Pref::handleSize, 5), thin(Pref::thicker, 0);
  SetEditedChecklines(CrossingLines);
  scene().view_flags &= ~(VIEW_IMAGE | VIEW_LENS_GRID | VIEW_TRACKERS);
  scene().primaryPanel = PANEL_LENS;
  RedrawWindow(view.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  drive::Settle();
  drive::Screenshot(mainWindow(), "camera_view_check_lines_over_their_ends");
  // Each line's colour away from every box; then the ends and the crossings.
  const std::vector<std::pair<MvPoint, POINT>> probes{
      {{-0.25, 0}, {0, 0}}, {{0.5, -0.25}, {0, 0}}, {{0, 0.25}, {0, 0}},  // the three lines
      {{-0.5, 0}, {0, 0}},  {{-0.5, 0}, {0, 3}},                          // the first line's start and its box
      {{0.5, 0}, {0, 3}},   {{0.5, 0}, {0, 0}},                           // the second line over the first's end
      {{0, 0}, {3, 0}},     {{0, 0}, {0, 3}}};                            // the third line's start box on the first
  std::vector<POINT> points;
  for (const auto& [uv, offset] : probes) {
    const MvPoint p = PixelOf(view, uv);
    points.push_back({int(p.x) + offset.x, int(p.y) + offset.y});
  }
  const std::vector<COLORREF> got = drive::PixelsAt(view.hwnd, points);
  SetEditedChecklines(nullptr);
  const COLORREF first = got[0], second = got[1], third = got[2],
                 endColour = PrefColor(UiColor::CamVuChecklineEndpoint) & 0xFFFFFF;
  ASSERT_NE(first, second);
  ASSERT_NE(first, endColour);
  ASSERT_NE(second, endColour);
  ASSERT_NE(third, endColour);
  // The first line's start, over its own box; beside it, the box.
  EXPECT_EQ(got[3], first);
  EXPECT_EQ(got[4], endColour);
  // The second line crosses the first's end box and the first line's end, over them.
  EXPECT_EQ(got[5], second);
  EXPECT_EQ(got[6], second);
  // The third line's start box covers the first line there, and the third line runs over its box.
  EXPECT_EQ(got[7], endColour);
  EXPECT_EQ(got[8], third);
}

/// The crossing lines with the second line's second end selected.
std::optional<CamChecklineSet> CrossingLinesWithAnEndSelected(MrvI& scene, int object) {
  std::optional<CamChecklineSet> lines = CrossingLines(scene, object);
  if (lines) lines->selected = 4 * 1 + 2;
  return lines;
}

/// A canvas taken for OpenGL's (it has no device context) that keeps the colour of every point it is given, in order.
class ColourRecorder final : public ViewCanvas {
 public:
  ColourRecorder() : ViewCanvas({640, 480}, 1) {}
  MvPoint MeasureText(std::string_view text, int) const override { return {8.0 * text.size(), 12}; }
  std::vector<Color> colours;

 protected:
  void DrawBatch(Batch, std::span<const MvPoint>, std::span<const Color> colors) override {
    colours.insert(colours.end(), colors.begin(), colors.end());
  }
  void DrawPicture(const PixelView&, const MvRectD&, bool, float) override {}
  void DrawString(IPoint, std::string_view, int) override {}
};

// With OpenGL every end box is filled after all the lines, on top of them: the selected end's box in the selection's
// colour and the other five in the end points' colour, each box as many points as another.
TEST_F(CamOverlayTest, WithOpenGLTheCheckLinesEndBoxesLieOverAllTheLines) {
  CamView& view = OpenView();
  const ScopedPref handle(Pref::handleSize, 5), thin(Pref::thicker, 0);
  SetEditedChecklines(CrossingLinesWithAnEndSelected);
  scene().view_flags &= ~VIEW_LENS_GRID;
  scene().primaryPanel = PANEL_LENS;
  ColourRecorder canvas;
  ASSERT_TRUE(canvas.IsOpenGL());
  DrawCamLensOverlays(canvas, view);
  canvas.Flush();
  SetEditedChecklines(nullptr);
  const Color endColour = canvas.ColorOf(UiColor::CamVuChecklineEndpoint),
              selectedColour = canvas.ColorOf(UiColor::CamVuSelectedTrackers);
  ASSERT_FALSE(endColour == selectedColour);
  const auto isBox = [&](const Color& c) { return c == endColour || c == selectedColour; };
  const auto firstBox = std::find_if(canvas.colours.begin(), canvas.colours.end(), isBox);
  ASSERT_NE(firstBox, canvas.colours.begin()) << "the lines come first";
  EXPECT_TRUE(std::all_of(firstBox, canvas.colours.end(), isBox)) << "nothing but boxes after the first box";
  const auto ends = std::count(firstBox, canvas.colours.end(), endColour),
             selected = std::count(firstBox, canvas.colours.end(), selectedColour);
  EXPECT_GT(selected, 0);
  EXPECT_EQ(ends, 5 * selected);
}

/// A directed line above a dashed one, both level and clear of each other's ends.
std::optional<CamChecklineSet> DirectedAndDashedLines(MrvI& scene, int object) {
  if (scene.GetObjShot(object) != 0) return std::nullopt;
  return CamChecklineSet{
      {CamCheckline{{{-0.5, -0.3}, {0.5, -0.3}}, 0x100 | 1}, CamCheckline{{{-0.5, 0.3}, {0.5, 0.3}}, 1}}, -1};
}

TEST_F(CamOverlayTest, ThePainterDrawsDirectedCheckLinesAtTheTrackerWidthAndDashedOnesOnePixelWide) {
  CamView& view = OpenView();
  ASSERT_FALSE(view.DrawsWithOpenGL());
  SetEditedChecklines(DirectedAndDashedLines);
  scene().view_flags &= ~(VIEW_IMAGE | VIEW_LENS_GRID | VIEW_TRACKERS);
  scene().primaryPanel = PANEL_LENS;
  // The widest run of painted pixels across the line at v, over 24 columns about the middle (a dash's length and more).
  const auto thickness = [&](double v) {
    const MvPoint c = PixelOf(view, {0, v});
    std::vector<POINT> points{{int(c.x), int(c.y) + 20}};
    for (int dx = -12; dx < 12; ++dx)
      for (int dy = -8; dy <= 8; ++dy) points.push_back({int(c.x) + dx, int(c.y) + dy});
    const std::vector<COLORREF> got = drive::PixelsAt(view.hwnd, points);
    int widest = 0;
    for (int column = 0; column < 24; ++column)
      widest = std::max<int>(widest, std::count_if(got.begin() + 1 + 17 * column, got.begin() + 1 + 17 * (column + 1),
                                                   [&](COLORREF pixel) { return pixel != got[0]; }));
    return widest;
  };
  struct Case {
    double smooth, smoothWidth, thicker;
    int directed, dashed;
  };
  // The anti-aliasing settings change neither width; a line width of 0 draws the directed line one pixel wide too.
  for (const Case c : {Case{1, 3.0, 5, 5, 1}, Case{0, 1.0, 3, 3, 1}, Case{1, 1.0, 0, 1, 1}}) {
    const ScopedPref smooth(Pref::aacamvu, c.smooth), wide(Pref::aalinewidth, c.smoothWidth),
        thicker(Pref::thicker, c.thicker);
    RedrawWindow(view.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    drive::Settle();
    if (c.thicker == 5) drive::Screenshot(mainWindow(), "camera_view_check_line_widths");
    EXPECT_EQ(thickness(-0.3), c.directed) << c.smooth << " " << c.smoothWidth << " " << c.thicker;
    EXPECT_EQ(thickness(0.3), c.dashed) << c.smooth << " " << c.smoothWidth << " " << c.thicker;
  }
  SetEditedChecklines(nullptr);
}

/// The lens centre's X reaches 8 pixels from the centre along each diagonal, and no further.
TEST_F(CamOverlayTest, TheLensCentresXCoversEightPixelsOutEachWay) {
  CamView& view = OpenView();
  const int object = view.objectIndex;
  ShowLensGrid();
  scene().Begin();
  scene().Put(1, OBJECT, object, OBJ_LENSTYPE);
  scene().Put(MvPoint{0.3, 0.3}, OBJECT, object, OBJ_LENS_CENTER);
  scene().Accept("Lens centre");
  RedrawWindow(view.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  drive::Settle();
  drive::Screenshot(mainWindow(), "camera_view_lens_centre");
  // The grid is laid about the lens centre: its middle lines cross there, and the next ones lie well clear of the X.
  const MvPoint c = PixelOf(view, {0.3, 0.3});
  ASSERT_GT(PixelOf(view, {1 / 6.0, 0}).x - PixelOf(view, {0, 0}).x, 20);
  ASSERT_GT(PixelOf(view, {0, 0.2}).y - PixelOf(view, {0, 0}).y, 20);
  std::vector<POINT> points{{int(c.x) + 4, int(c.y) + 12}};
  const POINT corners[] = {{-1, -1}, {1, 1}, {1, -1}, {-1, 1}};
  for (const POINT corner : corners)
    for (int reach : {8, 9}) points.push_back({int(c.x) + reach * corner.x, int(c.y) + reach * corner.y});
  const std::vector<COLORREF> got = drive::PixelsAt(view.hwnd, points);
  const COLORREF grid = PrefColor(UiColor::CamVuLensGrid) & 0xFFFFFF, background = got[0];
  ASSERT_NE(grid, background);
  // A slanted line's edge pixels may be blended with what lies under them: painted is nearer the grid's colour.
  const auto distance = [](COLORREF a, COLORREF b) {
    return std::abs(GetRValue(a) - GetRValue(b)) + std::abs(GetGValue(a) - GetGValue(b)) +
           std::abs(GetBValue(a) - GetBValue(b));
  };
  const auto painted = [&](COLORREF pixel) { return distance(pixel, grid) < distance(pixel, background); };
  for (size_t k = 0; k < std::size(corners); ++k) {
    EXPECT_TRUE(painted(got[1 + 2 * k])) << corners[k].x << ", " << corners[k].y;
    EXPECT_FALSE(painted(got[2 + 2 * k])) << corners[k].x << ", " << corners[k].y;
  }
}

/// Whether a pixel within one of `at` is nearer `colour` than the view's background there is.
bool PaintedNear(HWND window, const MvPoint& at, COLORREF colour, COLORREF background) {
  const auto distance = [](COLORREF a, COLORREF b) {
    return std::abs(GetRValue(a) - GetRValue(b)) + std::abs(GetGValue(a) - GetGValue(b)) +
           std::abs(GetBValue(a) - GetBValue(b));
  };
  std::vector<POINT> points;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) points.push_back({int(std::lround(at.x)) + dx, int(std::lround(at.y)) + dy});
  for (const COLORREF pixel : drive::PixelsAt(window, points))
    if (distance(pixel & 0xFFFFFF, colour) < distance(pixel & 0xFFFFFF, background)) return true;
  return false;
}

/// One directed line of no axis, from (-0.6, 0.5) to (0.6, 0.5) as stored (in the distorted image).
std::optional<CamChecklineSet> OneLevelLine(MrvI&, int) {
  return CamChecklineSet{{CamCheckline{{{-0.6, 0.5}, {0.6, 0.5}}, 0x100}}, -1};
}

// The lens bends the grid and the check lines by the object's field of view, which is kept in radians. A classic lens
// whose distortion follows the zoom, quadratic 1, in a 16:9 shot (aspect a = 16/9) at a field of view of
// 2 atan(1/2) (0.9273 radians; 1 / tan(fov / 2) = 2): the lens takes an undistorted (u, v) to (u, v) (1 + r2 / 4), with
// r2 = a^2 u^2 + v^2.
TEST_F(CamOverlayTest, AZoomingLensBendsTheGridAndCheckLinesByItsFieldOfViewInRadians) {
  CamView& view = OpenView();
  const int object = view.objectIndex;
  ShowLensGrid();
  scene().Begin();
  scene().Put(1, OBJECT, object, OBJ_LENSTYPE);
  scene().Put(1.0, OBJECT, object, OBJ_DISTORT);
  scene().Put(scene().Get<int>(OBJECT, object, OBJ_CALCLD) | LENSCALC_ZOOM_AFFECTS, OBJECT, object, OBJ_CALCLD);
  scene().SetObjFOV(object, view.Frame(), 2 * std::atan(0.5), KEY_KEYED);
  scene().Accept("Zooming lens");
  SetPrefColor(UiColor::CamVuLensGrid, 0xFF00FF);
  SetPrefColor(UiColor::CamVuCheckline, 0x00FFFF);
  RedrawWindow(view.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  drive::Settle();
  drive::Screenshot(mainWindow(), "camera_view_zooming_lens_grid");
  const COLORREF background = drive::PixelAt(view.hwnd, {2, 2}) & 0xFFFFFF;
  ASSERT_NE(background, 0xFF00FFu);
  // The grid point (0.56, 0.4): r2 = 3.16049 x 0.3136 + 0.16 = 1.15113, so it is drawn at 1.28778 times itself,
  // (0.72116, 0.51511); the undistorted place lies clear of every bent grid line.
  EXPECT_TRUE(PaintedNear(view.hwnd, PixelOf(view, {0.72116, 0.51511}), 0xFF00FF, background));
  EXPECT_FALSE(PaintedNear(view.hwnd, PixelOf(view, {0.56, 0.4}), 0xFF00FF, background));

  // A check line's ends map back to (+-0.48800, 0.40667) (0.48800 x (1 + (3.16049 + 0.69444) 0.23814 / 4) = 0.6), so
  // the line is straight at v = 0.40667 undistorted and its middle is drawn at 0.40667 x (1 + 0.16538 / 4) = 0.42348,
  // not on the straight stored chord at v = 0.5.
  scene().view_flags &= ~VIEW_LENS_GRID;
  SetEditedChecklines(OneLevelLine);
  RedrawWindow(view.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  drive::Settle();
  drive::Screenshot(mainWindow(), "camera_view_zooming_lens_check_line");
  EXPECT_TRUE(PaintedNear(view.hwnd, PixelOf(view, {0, 0.42348}), 0x00FFFF, background));
  EXPECT_FALSE(PaintedNear(view.hwnd, PixelOf(view, {0, 0.5}), 0x00FFFF, background));
  SetEditedChecklines(nullptr);
}

TEST_F(CamOverlayTest, TheSelectedCheckLineTakesItsTypeWithYAndZExchangedForYUp) {
  CamView& view = OpenView();
  const int object = view.objectIndex;
  scene().Begin();
  scene().AddCheckLine(object);
  const int line = scene().AddCheckLine(object);
  scene().SelectSingleItem(THING_CHECKLINE, PackChecklineIndex(object, line));
  scene().Accept("Check lines");
  SetChecklineType(scene(), 0x102);
  EXPECT_EQ(scene().GetCheckLineType(object, line), 0x102);
  EXPECT_EQ(scene().GetCheckLineType(object, 0), 0);
  scene().Begin();
  scene().Put(1, SCENE, SCENE_AXES);
  scene().Accept("Y up");
  SetChecklineType(scene(), 0x102);
  EXPECT_EQ(scene().GetCheckLineType(object, line), 0x103);
  SetChecklineType(scene(), 1);
  EXPECT_EQ(scene().GetCheckLineType(object, line), 1);
}

TEST_F(CamOverlayTest, TheTipNamesTheNoteTheTrackerOrInPeelModeTheTrail) {
  CamView& view = OpenView();
  // Before any tip is asked the view answers the "other" kind, 73.
  EXPECT_EQ(view.TipKind(), 73);
  EXPECT_EQ(MakeCamViewTip(view)->TipCode(), 73);
  const int frame = scene().CurrentFrame();
  std::string tip;
  scene().view_flags |= VIEW_NOTES;
  scene().Begin();
  const int note = scene().AddNote();
  scene().SetNotePos(note, {-0.8, -0.8});
  scene().Put(frame + 5, NOTE, note, NOTE_END);
  const int tracker = CreateTrackerAt(view, {0.4, 0.4});
  scene().Accept("Note and tracker");
  ASSERT_TRUE(view.TipAt(PixelOf(view, {-0.8, -0.8}) + MvPoint{3, 3}, tip));
  EXPECT_EQ(tip, "Note" + std::to_string(scene().Get<int>(NOTE, note, NOTE_NUMBER)) + ", all cameras");
  ASSERT_TRUE(view.TipAt(PixelOf(view, {0.4, 0.4}), tip));
  EXPECT_NE(tip.find(scene().GetTkName(tracker)), std::string::npos) << tip;
  EXPECT_EQ(view.TipKind(), CamView::kTipTracker);
  // The window's tip holder answers the same kind to whoever asks it.
  EXPECT_EQ(MakeCamViewTip(view)->TipCode(), CamView::kTipTracker);
  AddTrail({frame, frame + 1, frame + 2}, {-0.3, 0.5});
  EXPECT_FALSE(view.TipAt(PixelOf(view, {-0.3, 0.5}), tip));
  scene().peel_mode = 1;
  ASSERT_TRUE(view.TipAt(PixelOf(view, {-0.3, 0.5}), tip));
  EXPECT_EQ(tip, "Trail of 3 frames");
  EXPECT_EQ(view.TipKind(), CamView::kTipOther);
  EXPECT_EQ(MakeCamViewTip(view)->TipCode(), CamView::kTipOther);
}

TEST_F(CamOverlayTest, AClickMadeTevraTrackerStartsAsItsPatternBoxAroundTheClick) {
  CamView& view = OpenView();
  const int frame = scene().CurrentFrame();
  const MvPoint click{0.2, -0.1};
  for (const int type : {TKTYPE_MATCH, TKTYPE_TEVRA}) {
    const ScopedPref kind(Pref::defaultTrackerType, type);
    scene().Begin();
    const int tracker = CreateTrackerAt(view, click);
    scene().Accept("Tracker");
    EXPECT_EQ(scene().Get<int>(TRACKER, tracker, TRACKER_TYPE), type);
    EXPECT_EQ(IsCornerKeyed(scene(), 0, tracker, frame), type == TKTYPE_TEVRA) << type;
    if (type != TKTYPE_TEVRA) continue;
    const MvPoint half = scene().GetTkPatternSize(tracker, frame);
    ASSERT_GT(half.x, 0);
    const MvPoint corners[] = {{click.x - half.x, click.y - half.y},
                               {click.x + half.x, click.y - half.y},
                               {click.x - half.x, click.y + half.y},
                               {click.x + half.x, click.y + half.y}};
    for (int corner = 0; corner < 4; ++corner) {
      EXPECT_NEAR(GetCornerKey(scene(), corner, tracker, frame).x, corners[corner].x, 1e-9) << corner;
      EXPECT_NEAR(GetCornerKey(scene(), corner, tracker, frame).y, corners[corner].y, 1e-9) << corner;
    }
    EXPECT_EQ(PlanarRefKey(scene(), tracker, frame), frame);
  }
}

TEST_F(CamOverlayTest, OnASurveyShotAClickMadeTrackerIsEnabledAtItsFrameOnly) {
  CamView& view = OpenView();
  scene().SetFrame(3);
  for (const int survey : {0, 1}) {
    scene().Begin();
    scene().Put(survey, SHOT, view.shotIndex, SHOT_IS_SURVEY);
    const int tracker = CreateTrackerAt(view, {0.1, 0.1});
    scene().Accept("Tracker");
    EXPECT_TRUE(scene().TkEnabled(tracker, 3)) << survey;
    EXPECT_EQ(scene().TkEnabled(tracker, 4), !survey) << survey;
    EXPECT_EQ(scene().TkEnabled(tracker, 8), !survey) << survey;
  }
}

TEST_F(CamOverlayTest, SplinesAndExtraPointsAreDrawnWhereTheyLie) {
  CamView& view = OpenView();
  SetPrefColor(UiColor::SplineGarbage, 0xFF00FF);
  SetPrefColor(UiColor::SplineDisabledIgnored, 0xFF00FF);
  scene().Begin();
  const int spline = NewSpline(scene(), 0, {SplineCreateRequest::Rectangle, {-0.5, -0.5}, {0.5, 0.5}});
  const int extra = scene().AddExtraPoint();
  scene().Put(0x00FFFF, EXTRA, extra, EXTRA_COLOR);
  scene().Put(1, EXTRA, extra, EXTRA_SHOW);
  scene().Accept("Spline and point");
  scene().view_flags = (scene().view_flags | VIEW_SPLINES) & ~(VIEW_IMAGE | VIEW_ONLY_SELECTED_SPLINES);
  const auto colorAt = [&](const MvPoint& uv) {
    RedrawWindow(view.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    drive::Settle();
    const MvPoint p = PixelOf(view, uv);
    return drive::PixelAt(view.hwnd, {int(p.x), int(p.y)});
  };
  // The rectangle's left edge, halfway down; the outline's u is divided by the shot's aspect.
  const double aspect = GetSplineAspect(scene(), spline);
  const MvPoint corner = GetSplineVertex(scene(), spline, kFirstOutlineVertex, scene().CurrentFrame());
  EXPECT_EQ(colorAt({corner.x / aspect, 0}), 0xFF00FFu);
  // Nothing of the outline crosses the middle.
  EXPECT_NE(colorAt({0, 0}), 0xFF00FFu);
  scene().view_flags &= ~VIEW_SPLINES;
  EXPECT_NE(colorAt({corner.x / aspect, 0}), 0xFF00FFu);
  // The extra point at the origin of the world: its X is centred where the origin projects.
  Map3DCamView map(scene(), view.objectIndex, {view.panX, view.panY}, view.ImageSize(), {view.scaleX, view.scaleY});
  map.Setup();
  const MvPoint at = CanvasPixel(map.Project(scene().Get<Vector>(EXTRA, extra, EXTRA_POS)).position);
  const ScopedPref thin(Pref::thicker, 0);
  RedrawWindow(view.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  drive::Settle();
  EXPECT_EQ(drive::PixelAt(view.hwnd, {int(at.x) + 2, int(at.y) + 2}), 0x00FFFFu);
  EXPECT_EQ(drive::PixelAt(view.hwnd, {int(at.x) + 4, int(at.y) + 4}), 0x00FFFFu);
  // A thin X reaches a fifth pixel down and out only when painted without OpenGL.
  EXPECT_EQ(drive::PixelAt(view.hwnd, {int(at.x) + 5, int(at.y) + 5}) == 0x00FFFFu, !view.DrawsWithOpenGL());
}

// A point behind the camera is drawn mirrored into the image; a click on its X picks it as one in front would.
TEST_F(CamOverlayTest, AnExtraPointBehindTheCameraIsPickedWhereItsXIsDrawn) {
  CamView& view = OpenView();
  Map3DCamView map(scene(), view.objectIndex, {view.panX, view.panY}, view.ImageSize(), {view.scaleX, view.scaleY});
  map.Setup();
  // The world's origin turned through the camera: as far behind it as the origin lies in front.
  const Vector behind = TransformPoint(-1 * map.ToCamera(Vector(0, 0, 0)), Transform::Invert(map.ModelToCamera()));
  scene().Begin();
  const int extra = scene().AddExtraPoint();
  scene().Put(behind, EXTRA, extra, EXTRA_POS);
  scene().Put(1, EXTRA, extra, EXTRA_SHOW);
  scene().Accept("Point");
  const Projected projected = map.Project(behind);
  ASSERT_FALSE(projected.inFront);
  const MvPoint at = CanvasPixel(projected.position);
  const ThingPtr picked = ThingAt(view, at + MvPoint{2, 2});
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->Kind(), THING_EXTRA);
  EXPECT_EQ(picked->Index(), extra);
  scene().Begin();
  scene().Put(0, EXTRA, extra, EXTRA_SHOW);
  scene().Accept("Hide point");
  EXPECT_FALSE(ThingAt(view, at + MvPoint{2, 2}));
}

TEST_F(CamOverlayTest, TwoDCurvesShowWhileTheirDisplayIsOnAndTheSelectedOneShowsItsPoints) {
  CamView& view = OpenView();
  SetPrefColor(UiColor::FlexCurve, 0xFF00FF);
  SetPrefColor(UiColor::FlexCurveSelected, 0x00FFFF);
  SetPrefColor(UiColor::FlexCurvePoint, 0xFFFF00);
  const int frame = scene().CurrentFrame();
  scene().Begin();
  const int curve = NewCurve(scene(), -1, scene().GetObjCamera(view.objectIndex));
  for (const MvPoint& at : {MvPoint{-0.5, 0.2}, MvPoint{0.5, 0.2}})
    SetCurvePointKey(scene(), curve, AddCurvePoint(scene(), curve), frame, at);
  scene().Accept("Curve");
  scene().view_flags &= ~(VIEW_IMAGE | VIEW_CURVES);
  const auto colorAt = [&](const MvPoint& uv) {
    RedrawWindow(view.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    drive::Settle();
    const MvPoint p = PixelOf(view, uv);
    return drive::PixelAt(view.hwnd, {int(p.x), int(p.y)});
  };
  const MvPoint middle{0, 0.2}, end{-0.5, 0.2};
  EXPECT_NE(colorAt(middle), 0xFF00FFu);
  // The flex panel alone does not show them.
  scene().primaryPanel = PANEL_FLEX;
  EXPECT_NE(colorAt(middle), 0xFF00FFu);
  scene().primaryPanel = PANEL_TRACKER;
  scene().view_flags |= VIEW_CURVES;
  EXPECT_EQ(colorAt(middle), 0xFF00FFu);
  EXPECT_EQ(colorAt(end), 0xFF00FFu);  // no point boxes on a curve that isn't selected

  const ThingPtr thing = MakeThing(scene(), THING_CURVE, PackThingIndex(curve));
  scene().Begin();
  SelectThing(scene(), thing.get());
  scene().Accept("Select");
  drive::Screenshot(view.hwnd, "camera_view_curve_selected");
  EXPECT_EQ(colorAt(middle), 0x00FFFFu);
  EXPECT_EQ(colorAt(end), 0xFFFF00u);

  // A click finds the curve on its line, and the selected curve's control points.
  const ThingPtr onLine = ThingAt(view, PixelOf(view, middle) + MvPoint{0, 2});
  ASSERT_TRUE(onLine);
  EXPECT_EQ(onLine->Kind(), THING_CURVE);
  EXPECT_EQ(onLine->CurveIndex(), curve);
  EXPECT_LT(onLine->PartIndex(), 0);
  // The position along the curve is the middle of the first of its 48 chords within reach.
  double along = -1;
  ASSERT_TRUE(HitTestCurve(view, PixelOf(view, middle) + MvPoint{0, 2}, &along));
  EXPECT_NEAR(along, 0.5, 2.0 / 48);
  EXPECT_DOUBLE_EQ(along * 48 + 0.5, std::round(along * 48 + 0.5));
  const ThingPtr onPoint = ThingAt(view, PixelOf(view, end) + MvPoint{1, 1});
  ASSERT_TRUE(onPoint);
  EXPECT_EQ(onPoint->PartIndex(), 0);
  EXPECT_FALSE(ThingAt(view, PixelOf(view, {0, -0.5})));

  // Disabled at the frame: not drawn.
  scene().Begin();
  SetCurveEnabled(scene(), curve, frame, false);
  scene().Accept("Disable");
  EXPECT_NE(colorAt(middle), 0x00FFFFu);
  EXPECT_FALSE(ThingAt(view, PixelOf(view, middle)));
}

TEST_F(CamOverlayTest, SolidMeshesFillWithoutTheSoftwareRendererAsMuchAsWithIt) {
  // Measured on sharp lines.
  const ScopedPref sharp(Pref::aacamvu, 0);
  CamView& view = OpenView();
  scene().Begin();
  NewShapeMesh(scene(), MeshKind::Box);
  scene().Accept("Box");
  scene().view_flags = (scene().view_flags | VIEW_MESHES | VIEW_SOLID) & ~(VIEW_IMAGE | VIEW_TRACKERS | VIEW_SPLINES);
  const auto covered = [&](bool software) {
    scene().softwareMeshRender = software;
    RedrawWindow(view.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    drive::Settle();
    const COLORREF background = drive::PixelAt(view.hwnd, {1, view.clientHeight - 2});
    // The box stands at the world's origin: the pixels around where that projects.
    Map3DCamView map(scene(), view.objectIndex, {view.panX, view.panY}, view.ImageSize(), {view.scaleX, view.scaleY});
    map.Setup();
    const MvPoint at = CanvasPixel(map.Project(Vector{}).position);
    int count = 0;
    for (int y = -12; y <= 12; y += 2)
      for (int x = -12; x <= 12; x += 2)
        count += drive::PixelAt(view.hwnd, {int(at.x) + x, int(at.y) + y}) != background;
    return count;
  };
  const int painted = covered(false), rendered = covered(true);
  EXPECT_GT(rendered, 10);
  // The two fill the edge pixels by their own rules.
  EXPECT_NEAR(painted, rendered, rendered * 0.2);
}

}  // namespace

namespace {

TEST_F(CamOverlayTest, InPeelModeAClickOnAFeatureMakesATrackerOfItsTrail) {
  CamView& view = OpenView();
  const int frame = scene().CurrentFrame();
  AddTrail({frame, frame + 1, frame + 2}, {-0.3, 0.5});
  scene().peel_mode = 1;
  const int trackers = scene().Count(TRACKER);
  const MvPoint at = PixelOf(view, {-0.3, 0.5});
  drive::Click(view.hwnd, {int(at.x), int(at.y)});
  ASSERT_EQ(scene().Count(TRACKER), trackers + 1);
  std::string name;
  scene().UndoName(name);
  EXPECT_EQ(name, "Peel blip to tracker");
  EXPECT_TRUE(scene().GetTkValidUV(trackers, frame + 2));
}

// The radar's error: a distance in a flat image, an angle over pi in a 360 degree one, where the two ends of a row
// look the same way.
TEST(CamRadarTest, TheDeviationIsADistanceInAFlatImageAndAnAngleInA360DegreeOne) {
  struct Case {
    MvPoint tracked, solved;
    bool panoramic;
    double deviation;
  };
  const Case cases[] = {
      {{0, 0}, {0.3, 0.8}, false, 0.5},                                 // v counts half at an aspect of 2
      {{-1, 0}, {1, 0}, false, 2},      {{0, 0}, {0.5, 0}, true, 0.5},  // a quarter turn to the right
      {{0, 0}, {0, 1}, true, 0.5},                                      // straight up
      {{0, 0}, {1, 0}, true, 1},                                        // straight behind
      {{-1, 0}, {1, 0}, true, 0},                                       // across the seam
      {{0.25, 1}, {-0.75, 1}, true, 0},                                 // at the pole all longitudes meet
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(RadarDeviation(c.tracked, c.solved, c.panoramic, 2), c.deviation, 1e-6)
        << c.tracked.x << "," << c.tracked.y << " to " << c.solved.x << "," << c.solved.y;
  }
}

// A shown flex is drawn through the view's projection in its own colour; a click on it selects it, and then its
// unsolved control points show and are picked before the curve.
TEST_F(CamOverlayTest, FlexesAreDrawnAndPickedOnTheirCurveControlPointsAndAnchors) {
  // Measured on sharp lines.
  const ScopedPref sharp(Pref::aacamvu, 0);
  CamView& view = OpenView();
  constexpr PackedColor kFlexColor = 0xFF00FF;
  const Vector seeds[] = {{-8, 0, 0}, {0, 0, 4}, {8, 0, 0}};
  scene().Begin();
  scene().view_flags = (scene().view_flags | VIEW_FLEXES) & ~(VIEW_IMAGE | VIEW_MESHES);
  const int flex = NewFlex(scene());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(SetFlexSeedPoint(scene(), flex, i, seeds[i]));
  scene().Put(int(kFlexColor), FLEX, flex, FLEX_COLOR);
  scene().Put(1, FLEX, flex, FLEX_SHOW);
  scene().Put(Vector(8, 0, -3), FLEX, flex, FLEX_END);
  scene().Put(1, FLEX, flex, FLEX_HAS_END);
  scene().Accept("Flex");
  Map3DCamView map(scene(), view.objectIndex, {view.panX, view.panY}, view.ImageSize(), {view.scaleX, view.scaleY});
  map.Setup();
  const auto pixel = [&](const Vector& world) {
    const Projected p = map.Project(world);
    EXPECT_TRUE(p.visible);
    return CanvasPixel(p.position);
  };
  const auto colorAt = [&](const MvPoint& p) {
    RedrawWindow(view.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    drive::Settle();
    return drive::PixelAt(view.hwnd, {int(p.x), int(p.y)});
  };
  const MvPoint middle = pixel(seeds[1]), first = pixel(seeds[0]);
  ASSERT_GT(std::abs(middle.y - first.y), 10) << "the seeds should stand apart in the view";
  EXPECT_EQ(colorAt(middle), kFlexColor);
  {
    // Through the device context the curve stays one pixel wide, whatever the anti-aliased width.
    const ScopedPref smooth(Pref::aacamvu, 1), wide(Pref::aalinewidth, 6.0);
    ASSERT_FALSE(view.DrawsWithOpenGL());
    EXPECT_EQ(colorAt(middle), kFlexColor);
    EXPECT_NE(colorAt(middle + MvPoint{0, 2}), kFlexColor);
    EXPECT_NE(colorAt(middle - MvPoint{0, 2}), kFlexColor);
  }
  scene().view_flags &= ~VIEW_FLEXES;
  EXPECT_NE(colorAt(middle), kFlexColor);
  EXPECT_FALSE(ThingAt(view, middle));
  scene().view_flags |= VIEW_FLEXES;

  // Unselected, the end anchor (off the curve) shows and is picked; the control points are neither.
  const COLORREF point = PrefColor(UiColor::FlexCurvePoint);
  EXPECT_EQ(colorAt(first), COLORREF(kFlexColor));
  const MvPoint anchor = pixel({8, 0, -3});
  EXPECT_EQ(colorAt(anchor), point);
  ThingPtr hit = ThingAt(view, anchor);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->Kind(), THING_FLEX);
  EXPECT_EQ(hit->PartIndex(), -3);
  hit = ThingAt(view, middle);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->Kind(), THING_FLEX);
  EXPECT_EQ(hit->FlexIndex(), flex);
  EXPECT_EQ(hit->PartIndex(), -1);
  // Half-way along the symmetric flex, in the middle of one of its 72 chords.
  double along = -1;
  ASSERT_TRUE(HitTestFlex(view, middle, &along));
  EXPECT_NEAR(along, 0.5, 0.1);
  EXPECT_DOUBLE_EQ(along * 72 + 0.5, std::round(along * 72 + 0.5));

  // Selected, its control points show and win over the curve; solved, they go.
  scene().Begin();
  SelectThing(scene(), hit.get());
  scene().Accept("Select");
  EXPECT_EQ(colorAt(first), point);
  hit = ThingAt(view, middle);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->PartIndex(), 1);
  scene().Begin();
  if (!scene().Has(FLEX, flex, FLEX_WAY)) scene().NewList(Vector{}, FLEX, flex, FLEX_WAY);
  for (int i = 0; i < 3; ++i) scene().Put(seeds[i], FLEX, flex, FLEX_WAY, i);
  scene().Accept("Solved");
  EXPECT_NE(colorAt(first), point);
  hit = ThingAt(view, middle);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->PartIndex(), -1);
}

}  // namespace

TEST_F(CamOverlayTest, AFinishedTrackerIsBoxedAtItsOffsetPointAndAKeyMarksTheSelectedTrackersCorner) {
  OpenView();
  const int frame = scene().CurrentFrame();
  scene().Begin();
  const int tracker = scene().NewTracker(0);
  scene().Put(0xFF00FF, TRACKER, tracker, TRACKER_COLOR);
  scene().Put(-1, TRACKER, tracker, TRACKER_BLIP);
  scene().SetTkPatternSizeKey(tracker, frame, {0.1, 0.1});
  scene().SetTkPos(tracker, frame, TK_TRACKED | TK_ENABLED | TK_VALID, {0, 0}, true);
  scene().SetTkOffsetActive(tracker, frame, true);
  scene().SetTkOffsetKey(tracker, frame, {0.4, 0});
  scene().SetTkEnabled(tracker, frame, true);
  scene().Put(1, TRACKER, tracker, TRACKER_DONE);
  scene().Accept("Tracker");
  scene().view_flags = (scene().view_flags | VIEW_TRACKERS) & ~(VIEW_IMAGE | VIEW_TRAILS | VIEW_SEEDS | VIEW_POINTS);
  // Opening the tracker panel makes the camera view anew and deletes the one that OpenView gave: no reference to a
  // view is kept, it is looked up each time.
  const auto shown = [&]() -> CamView& { return *FindCamViews(scene()).front(); };
  const auto colorAt = [&](const MvPoint& p) {
    RedrawWindow(shown().hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    drive::Settle();
    return drive::PixelAt(shown().hwnd, {int(p.x), int(p.y)});
  };
  const MvPoint half = scene().GetTkPatternSize(tracker, frame);
  // The box's left edge, halfway down: about the offset point, not the tracked one.
  EXPECT_EQ(colorAt(PixelOf(shown(), {0.4 - half.x, 0})), 0xFF00FFu);
  EXPECT_NE(colorAt(PixelOf(shown(), {-half.x, 0})), 0xFF00FFu);

  // Active and selected, without an offset, with the tracker panel open: a key on the frame strokes across the box's
  // first corner.
  Action(scene(), IDC_TB_TRACKER);
  drive::Settle();
  ASSERT_TRUE(WindowState(scene()).panelWindows[PANEL_TRACKER]);
  ASSERT_FALSE(FindCamViews(scene()).empty());
  scene().Begin();
  scene().Put(0, TRACKER, tracker, TRACKER_DONE);
  scene().SetTkOffsetActive(tracker, frame, false);
  scene().SetTkSelected(tracker);
  scene().Accept("Reopen");
  SetPrefColor(UiColor::CamVuSelectedTrackers, 0x00FFFF);
  const MvPoint corner = PixelOf(shown(), {-half.x, -half.y});
  const MvPoint acrossCorner = corner + MvPoint{4, 4};
  scene().Begin();
  scene().SetTkPos(tracker, frame, TK_TRACKED | TK_ENABLED | TK_VALID, {0, 0}, true);
  scene().Accept("Tracked");
  EXPECT_NE(colorAt(acrossCorner), 0x00FFFFu);
  scene().Begin();
  scene().SetTkPos(tracker, frame, TK_TRACKED | TK_ENABLED | TK_VALID | TK_KEYED, {0, 0}, true);
  scene().Accept("Keyed");
  EXPECT_EQ(colorAt(acrossCorner), 0x00FFFFu);
}

namespace {

/// Keeps what the canvas sends, in order: each batch of lines or triangles and each smooth point, by its points.
class DrawingRecorder final : public ViewCanvas {
 public:
  explicit DrawingRecorder(IPoint size) : ViewCanvas(size, 1) {}
  MvPoint MeasureText(std::string_view text, int) const override { return {7.0 * double(text.size()), 16}; }

  enum Kind { kLines, kTriangles, kPoint };
  struct Sent {
    Kind kind;
    std::vector<MvPoint> points;
  };
  std::vector<Sent> sent;

  /// The first thing sent of `kind` that reaches the back end's `at`: a line end or point within 1.5 pixels of it, a
  /// triangle that covers it; -1 when none.
  int FirstNear(Kind kind, const MvPoint& at) const {
    const auto near = [&](const MvPoint& p) { return std::abs(p.x - at.x) <= 1.5 && std::abs(p.y - at.y) <= 1.5; };
    for (size_t i = 0; i < sent.size(); ++i) {
      if (sent[i].kind != kind) continue;
      const std::vector<MvPoint>& p = sent[i].points;
      if (kind != kTriangles && std::ranges::any_of(p, near)) return int(i);
      for (size_t t = 0; kind == kTriangles && t + 2 < p.size(); t += 3)
        if (std::min({p[t].x, p[t + 1].x, p[t + 2].x}) <= at.x && at.x <= std::max({p[t].x, p[t + 1].x, p[t + 2].x}) &&
            std::min({p[t].y, p[t + 1].y, p[t + 2].y}) <= at.y && at.y <= std::max({p[t].y, p[t + 1].y, p[t + 2].y}))
          return int(i);
    }
    return -1;
  }

 protected:
  void DrawBatch(Batch batch, std::span<const MvPoint> points, std::span<const Color>) override {
    sent.push_back({batch == Batch::Lines ? kLines : kTriangles, {points.begin(), points.end()}});
  }
  bool DrawSmoothPoint(const MvPoint& center, double, const Color&) override {
    sent.push_back({kPoint, {center}});
    return true;
  }
  void DrawPicture(const PixelView&, const MvRectD&, bool, float) override {}
  void DrawString(IPoint, std::string_view, int) override {}
};

}  // namespace

// A selected tracker under edit draws its lines, then its dot over them, then its handles; each reference crosshair's
// handles go over its own line and under the next crosshair's line.
TEST_F(CamOverlayTest, ATrackersDotAndHandlesAreDrawnWhereTheyFallAmongItsLines) {
  OpenView();
  Action(scene(), IDC_TB_TRACKER);
  drive::Settle();
  ASSERT_TRUE(WindowState(scene()).panelWindows[PANEL_TRACKER]);
  const int frame = scene().CurrentFrame();
  scene().Begin();
  const int tracker = scene().NewTracker(0);
  scene().Put(-1, TRACKER, tracker, TRACKER_BLIP);
  scene().SetTkPatternSizeKey(tracker, frame, {0.1, 0.1});
  scene().SetTkPos(tracker, frame, TK_TRACKED | TK_ENABLED | TK_VALID | TK_KEYED, {0, 0}, true);
  scene().SetTkEnabled(tracker, frame, true);
  scene().SetTkCrosshairKey(0, tracker, frame, {0.3, 0});
  scene().SetTkCrosshairKey(1, tracker, frame, {0, 0.3});
  scene().SetTkSelected(tracker);
  scene().Accept("Tracker");
  scene().editMode = 1;
  scene().view_flags = (scene().view_flags | VIEW_TRACKERS) & ~(VIEW_IMAGE | VIEW_TRAILS | VIEW_SEEDS | VIEW_POINTS);
  scene().taffy_flags |= TAFFY_CROSSHAIRS;
  // One-pixel lines, which the canvas sends as lines rather than as filled strips.
  const ScopedPref thin(Pref::thicker, 0);
  CamView& view = *FindCamViews(scene()).front();
  DrawingRecorder canvas({view.clientWidth, view.clientHeight});
  DrawCamTrackers(canvas, view);
  canvas.Flush();
  RedrawWindow(view.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  drive::Settle();
  drive::Screenshot(view.hwnd, "camera_view_tracker_handles");
  scene().taffy_flags &= ~TAFFY_CROSSHAIRS;

  // The back end counts from the window's corner: a pixel's centre is half a pixel in.
  const auto at = [&](const MvPoint& uv) { return PixelOf(view, uv) + MvPoint{0.5, 0.5}; };
  const MvPoint half = scene().GetTkPatternSize(tracker, frame);
  const int box = canvas.FirstNear(DrawingRecorder::kLines, at({-half.x, -half.y}));
  const int dot = std::max(canvas.FirstNear(DrawingRecorder::kPoint, at({0, 0})),
                           canvas.FirstNear(DrawingRecorder::kTriangles, at({0, 0})));
  const int handle = canvas.FirstNear(DrawingRecorder::kTriangles, at({half.x, half.y}));
  const int line0 = canvas.FirstNear(DrawingRecorder::kLines, at({0.3, 0}));
  const int ends0 = canvas.FirstNear(DrawingRecorder::kTriangles, at({0.3, 0}));
  const int line1 = canvas.FirstNear(DrawingRecorder::kLines, at({0, 0.3}));
  const int ends1 = canvas.FirstNear(DrawingRecorder::kTriangles, at({0, 0.3}));
  for (const int found : {box, dot, handle, line0, ends0, line1, ends1}) ASSERT_GE(found, 0);
  EXPECT_LT(box, dot);
  EXPECT_LE(dot, handle);
  EXPECT_LT(handle, line0);
  EXPECT_LT(line0, ends0);
  EXPECT_LT(ends0, line1);
  EXPECT_LT(line1, ends1);
}
