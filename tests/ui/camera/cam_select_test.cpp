#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "cam_view_fixture.h"
#include "core/base/log.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/roto/splines.h"
#include "scene/items/attributes/note.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "scene/items/things/thing.h"
#include "script/objects/script_camera.h"
#include "support/core/scoped_pref.h"
#include "ui/camera/cam_drawing.h"
#include "ui/camera/cam_overlays.h"
#include "ui/camera/cam_picking.h"
#include "ui/gl/selection_text.h"
#include "ui/window/notes_editor.h"
#include "widgets/controls/spinner.h"
#include "widgets/controls/swatch.h"

namespace {

class CamSelectTest : public CamViewFixture {
 protected:
  std::string LastUndo() const {
    std::string name;
    scene().UndoName(name);
    return name;
  }
  POINT At(const CamView& view, const MvPoint& uv) const {
    const MvPoint p = view.ToWindow(uv);
    return {int(p.x), int(p.y)};
  }
  MvPoint End(int object, int entry) const { return scene().Get<MvPoint>(OBJECT, object, OBJ_CKLINE, entry); }
};

TEST_F(CamSelectTest, ChecklinesAreDrawnTypedAndDraggedWhileTheLensPanelIsCurrent) {
  CamView& view = OpenView();
  const int object = view.objectIndex;
  const int lines = scene().CountOrZero(OBJECT, object, OBJ_CKLINE) / 2;
  ASSERT_EQ(scene().Get<int>(SCENE, SCENE_AXES), 0);

  // Drawn in add-checkline mode, the new line's type is asked for where the mouse is released.
  scene().create_ckl_mode = 1;
  bool asked = false;
  drive::WhenModal([&] {
    asked = drive::ChooseMenuItem(nullptr, {"Parallel to Y Axis"});
    if (!asked) drive::Key(VK_ESCAPE);
  });
  drive::Drag(view.hwnd, At(view, {-0.5, 0.2}), At(view, {0.3, 0.4}));
  drive::Settle();
  scene().create_ckl_mode = 0;
  ASSERT_EQ(scene().CountOrZero(OBJECT, object, OBJ_CKLINE) / 2, lines + 1);
  EXPECT_NEAR(End(object, 2 * lines).x, -0.5, 0.02);
  EXPECT_NEAR(End(object, 2 * lines + 1).y, 0.4, 0.02);
  EXPECT_TRUE(asked);
  EXPECT_EQ(scene().Get<int>(OBJECT, object, OBJ_CKLTYPE, lines), 2);

  // With the lens panel current, its second end follows the mouse; a click on it only selects it.
  scene().primaryPanel = PANEL_LENS;
  view.UpdateMapping();
  drive::Drag(view.hwnd, At(view, {0.3, 0.4}), At(view, {0.5, 0.1}));
  EXPECT_EQ(LastUndo(), "Move checkline");
  EXPECT_NEAR(End(object, 2 * lines + 1).x, 0.5, 0.02);
  EXPECT_NEAR(End(object, 2 * lines).x, -0.5, 0.02);
  drive::Click(view.hwnd, At(view, {0.5, 0.1}));
  EXPECT_EQ(LastUndo(), "Select checkline");
  const ThingPtr selected = MakeSelectionThing(scene());
  ASSERT_TRUE(selected);
  EXPECT_EQ(selected->Kind(), THING_CHECKLINE);
  // Its tip names it.
  std::string tip;
  EXPECT_TRUE(view.TipAt(view.ToWindow({0.5, 0.1}), tip));
  EXPECT_EQ(tip, selected->GetName());
}

TEST_F(CamSelectTest, ANoteIsDraggedByItsBoxInOneStep) {
  CamView& view = OpenView();
  view.ZoomPreset(2);
  scene().Begin();
  const int note = scene().AddNote();
  scene().PutS("Hello", NOTE, note, NOTE_TEXT);
  scene().SetNotePos(note, {0, 0});
  scene().Accept("Add note");
  scene().RedrawAll();
  drive::Settle();
  // A box lies somewhere around its note's position: find a point inside it.
  const auto pointOn = [&](int which, const MvPoint& position) {
    POINT inside{-1, -1};
    for (int dy = -20; dy <= 20 && inside.x < 0; dy += 2)
      for (int dx = -40; dx <= 40 && inside.x < 0; dx += 2) {
        const POINT p{At(view, position).x + dx, At(view, position).y + dy};
        if (NoteAt(view, {double(p.x), double(p.y)}, view.Frame()) == which) inside = p;
      }
    return inside;
  };
  const POINT inside = pointOn(note, {0, 0});
  ASSERT_GE(inside.x, 0);
  const MvPoint before = scene().GetNotePos(note);
  drive::Drag(view.hwnd, inside, {inside.x + 40, inside.y + 20});
  EXPECT_EQ(LastUndo(), "Moved note");
  const MvPoint moved = scene().GetNotePos(note) - before;
  EXPECT_NEAR(moved.x, view.FromWindow({40, 0}).x - view.FromWindow({0, 0}).x, 0.01);
  EXPECT_NEAR(moved.y, view.FromWindow({0, 20}).y - view.FromWindow({0, 0}).y, 0.01);
  // A double click on it opens the notes editor on that note; a press on another then turns the editor to it.
  scene().Begin();
  const int other = scene().AddNote();
  scene().PutS("Other", NOTE, other, NOTE_TEXT);
  scene().SetNotePos(other, {0.5, 0.5});
  scene().Accept("Another note");
  drive::DoubleClick(view.hwnd, {inside.x + 40, inside.y + 20});
  drive::Settle();
  ASSERT_TRUE(NotesEditor());
  EXPECT_EQ(EditedNoteIndex(scene()), note);
  EXPECT_EQ(GetWindowText(GetDlgItem(NotesEditor(), IDC_NOTE_TEXT)), "Hello");
  scene().RedrawAll();
  drive::Settle();
  const POINT onOther = pointOn(other, {0.5, 0.5});
  ASSERT_GE(onOther.x, 0);
  drive::Click(view.hwnd, onOther);
  drive::Settle();
  EXPECT_EQ(EditedNoteIndex(scene()), other);
  EXPECT_EQ(GetWindowText(GetDlgItem(NotesEditor(), IDC_NOTE_TEXT)), "Other");
}

TEST_F(CamSelectTest, AClickOnEmptyImageClearsTheSelectionAsOneStep) {
  CamView& view = OpenView();
  scene().Begin();
  const int tracker = CreateTrackerAt(view, {0.2, 0.2});
  scene().Accept("Create Tracker");
  ASSERT_TRUE(scene().IsTkSelected(tracker));
  EXPECT_EQ(ThingAt(view, view.ToWindow({-0.6, -0.6})), nullptr);
  drive::Click(view.hwnd, At(view, {-0.6, -0.6}));
  EXPECT_FALSE(scene().IsTkSelected(tracker));
  EXPECT_EQ(LastUndo(), "Clear Selection");
  const ThingPtr hit = ThingAt(view, view.ToWindow({0.2, 0.2}));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->Kind(), THING_TRACKER);
}

}  // namespace

namespace {

// Selecting is undone step by step, but quitting after only that asks nothing.
TEST_F(CamSelectTest, ClicksThatOnlySelectLeaveNothingToSave) {
  CamView& view = OpenView();
  scene().Begin();
  const int tracker = CreateTrackerAt(view, {0.2, 0.2});
  scene().Accept("Create Tracker");
  scene().SetChangeCount(0);
  const int steps = scene().UndoCount();
  drive::Click(view.hwnd, At(view, {-0.6, -0.6}));
  ASSERT_FALSE(scene().IsTkSelected(tracker));
  drive::Click(view.hwnd, At(view, {0.2, 0.2}));
  ASSERT_TRUE(scene().IsTkSelected(tracker));
  EXPECT_EQ(scene().UndoCount(), steps + 2);
  EXPECT_EQ(scene().ChangeCount(), 0);
  scene().Undo();
  EXPECT_FALSE(scene().IsTkSelected(tracker));
  EXPECT_EQ(scene().ChangeCount(), 0);
  // Moving it is a change.
  drive::Drag(view.hwnd, At(view, {0.2, 0.2}), At(view, {0.3, 0.3}));
  EXPECT_GT(scene().ChangeCount(), 0);
}

TEST_F(CamSelectTest, SelectAllNamesTheNewSelectionInTheReadoutWithoutAMove) {
  CamView& view = OpenView();
  scene().Begin();
  const int first = CreateTrackerAt(view, {0.2, 0.2});
  const int second = CreateTrackerAt(view, {-0.3, 0.1});
  scene().Accept("Create Trackers");
  // A log of its own, in which nothing was written a moment ago to hold the status line.
  Loggia::Install(std::make_unique<Loggia>(folder.File("log")));
  std::string shown;
  SetStatusLineSink([&](const std::string& text) { shown = text; });
  drive::Click(view.hwnd, At(view, {-0.6, -0.6}));
  drive::Settle();
  const std::string none = DescribeSelection(scene());
  EXPECT_NE(shown.find("Sel: " + none), std::string::npos) << shown;
  // The selection lock names itself in place of "Sel".
  scene().should_lock = 1;
  view.ShowReadout(view.ToWindow({-0.6, -0.6}));
  EXPECT_NE(shown.find("Lock: " + none), std::string::npos) << shown;
  scene().should_lock = 0;
  Send(IDM_EDIT_SELALL);
  drive::Settle();
  SetStatusLineSink(nullptr);
  Loggia::Install(nullptr);
  ASSERT_TRUE(scene().IsTkSelected(first) && scene().IsTkSelected(second));
  const std::string both = DescribeSelection(scene());
  ASSERT_NE(both, none);
  EXPECT_NE(shown.find("Sel: " + both), std::string::npos) << shown;
}

TEST_F(CamSelectTest, ANewTrackerTakesTheTrackerPanelsSettings) {
  OpenView();
  const HWND panel = OpenPanel(PANEL_TRACKER);
  ASSERT_TRUE(panel);
  // The panel's room lays the views out anew.
  ASSERT_FALSE(FindCamViews(scene()).empty());
  CamView& view = *FindCamViews(scene()).front();
  scene().SetFrame(4);
  drive::Settle();
  Spinner* size = Widget::Find<Spinner>(panel, IDC_TRK_SPNSZ);
  Spinner* weight = Widget::Find<Spinner>(panel, IDC_TRK_SPNWEI);
  ASSERT_TRUE(size && weight);
  size->SetValue(0.05);
  weight->SetValue(0.5);
  Spinner* gain = Widget::Find<Spinner>(panel, IDC_TRK_SPNGAIN);
  if (gain) gain->SetValue(1);
  scene().Begin();
  const int tracker = CreateTrackerAt(view, {0.1, 0.1});
  scene().Accept("Create Tracker");
  const int frame = scene().CurrentFrame();
  EXPECT_NEAR(scene().GetTkSize(tracker, frame), 0.05, 1e-9);
  EXPECT_DOUBLE_EQ(scene().GetTkWeight(tracker, frame), 0.5);
  // The weight is keyed at frame 0, not where the tracker was made.
  scene().Begin();
  EXPECT_FALSE(scene().DeleteTkWeightKeys(tracker, frame, 0));
  EXPECT_TRUE(scene().DeleteTkWeightKeys(tracker, 0, 0));
  scene().Cancel();
  // One stop of gain halves it.
  if (gain) {
    EXPECT_DOUBLE_EQ(scene().Get<double>(TRACKER, tracker, TRACKER_GAIN), 0.5);
  }
  EXPECT_TRUE(scene().IsTkSelected(tracker));
}

// A locked tracker refuses the panel's mix and direction and takes its other values.
TEST_F(CamSelectTest, ALockedTrackerTakesOnlyThePanelsUnlockedValues) {
  OpenView();
  const HWND panel = OpenPanel(PANEL_TRACKER);
  ASSERT_TRUE(panel);
  CamView& view = *FindCamViews(scene()).front();
  scene().Begin();
  const int tracker = CreateTrackerAt(view, {0.1, 0.1});
  scene().Put(7, TRACKER, tracker, TRACKER_MIX);
  scene().Put(1, TRACKER, tracker, TRACKER_DONE);
  scene().Accept("Lock");
  ASSERT_TRUE(scene().IsTkDone(tracker));
  Spinner* mix = Widget::Find<Spinner>(panel, IDC_TRK_SPNMIX);
  Spinner* brightness = Widget::Find<Spinner>(panel, IDC_TRK_SPNBRITE);
  ASSERT_TRUE(mix && brightness);
  mix->SetValue(3);
  brightness->SetValue(0.25);
  scene().Begin();
  ApplyTrackerPanelSettings(scene(), tracker, scene().CurrentFrame());
  scene().Accept("Apply");
  EXPECT_EQ(scene().Get<int>(TRACKER, tracker, TRACKER_MIX), 7);
  EXPECT_DOUBLE_EQ(scene().Get<double>(TRACKER, tracker, TRACKER_BRITE), 0.25);
  // Unlocked, the mix is written.
  scene().Begin();
  scene().Put(0, TRACKER, tracker, TRACKER_DONE);
  ApplyTrackerPanelSettings(scene(), tracker, scene().CurrentFrame());
  scene().Accept("Apply");
  EXPECT_EQ(scene().Get<int>(TRACKER, tracker, TRACKER_MIX), 3);
}

// The panel's colour goes to the new tracker with each channel times 255 truncated, and a colour that truncates to a
// default leaves the tracker following the defaults.
TEST_F(CamSelectTest, ThePanelsColourIsTruncatedToBytes) {
  OpenView();
  const HWND panel = OpenPanel(PANEL_TRACKER);
  ASSERT_TRUE(panel);
  Swatch* swatch = Widget::Find<Swatch>(panel, IDC_TRK_COLOR);
  ASSERT_TRUE(swatch);
  CamView& view = *FindCamViews(scene()).front();
  scene().Begin();
  const int tracker = CreateTrackerAt(view, {0.1, 0.1});
  scene().Accept("Create");
  const PackedColor unset = scene().GetTkOwnColor(tracker);
  const auto apply = [&](const Color& color) {
    swatch->SetBackgroundColor(color);
    scene().Begin();
    ApplyTrackerPanelSettings(scene(), tracker, scene().CurrentFrame());
    scene().Accept("Apply");
    return scene().GetTkOwnColor(tracker);
  };
  // 0.5 x 255 = 127.5, 0.25 x 255 = 63.75, 0.999 x 255 = 254.745: bytes 0x7F, 0x3F, 0xFE as 0x00BBGGRR.
  EXPECT_EQ(apply({0.5f, 0.25f, 0.999f, 1}), 0xFE3F7Fu);
  // Just above the default's bytes (rounding would give the next byte up in each channel).
  scene().Begin();
  scene().SetTkColor(tracker, unset);
  scene().Accept("Reset");
  const Color nearDefault = Color::FromPacked(PrefColor(UiColor::CamVuTrackers));
  const float up = 0.6f / 255;
  EXPECT_EQ(apply({std::min(nearDefault.r + up, 1.0f), std::min(nearDefault.g + up, 1.0f),
                   std::min(nearDefault.b + up, 1.0f), 1}),
            unset);
}

TEST_F(CamSelectTest, EveryCameraViewMapsANewAspectAnew) {
  CamView& view = OpenView();
  ASSERT_NEAR(view.aspect, 320.0 / 180, 1e-9);
  // Without a paint, the views map the new aspect only when told to.
  scene().Begin();
  scene().Put(2.0, SHOT, view.shotIndex, SHOT_ASPECT);
  UpdateAllCamViewMappings(scene());
  scene().Accept("Aspect");
  EXPECT_DOUBLE_EQ(view.aspect, 2.0);
}

// A panel that has shown no tracker yet holds zeros: the new tracker keeps its own sizes, and so can track.
TEST_F(CamSelectTest, ANewTrackerKeepsItsSizesWhereThePanelHoldsNone) {
  OpenView();
  const HWND panel = OpenPanel(PANEL_TRACKER);
  ASSERT_TRUE(panel);
  // The panel's room lays the views out anew.
  ASSERT_FALSE(FindCamViews(scene()).empty());
  CamView& view = *FindCamViews(scene()).front();
  for (const int id : {IDC_TRK_SPNSZ, IDC_TRK_SPNASP, IDC_TRK_SPNSRX, IDC_TRK_SPNSRY, IDC_TRK_SPNWEI})
    if (Spinner* spinner = Widget::Find<Spinner>(panel, id)) spinner->SetValue(0);
  scene().Begin();
  const int tracker = CreateTrackerAt(view, {0.1, 0.1});
  scene().Accept("Create Tracker");
  const int frame = scene().CurrentFrame();
  EXPECT_GT(scene().GetTkSize(tracker, frame), 0);
  EXPECT_GT(scene().GetTkSearchSize(tracker, frame).x, 0);
  EXPECT_GT(scene().GetTkSearchSize(tracker, frame).y, 0);
  // A weight of 0 is the user's: the tracker counts for nothing in the solve.
  EXPECT_EQ(scene().GetTkWeight(tracker, frame), 0);
}

}  // namespace

namespace {

TEST_F(CamSelectTest, TheOffsetHandleDragsTheOffsetOrWithShiftTheTrackedPointUnderIt) {
  CamView& view = OpenView();
  scene().primaryPanel = PANEL_TRACKER;
  view.ZoomPreset(5);
  const int frame = scene().CurrentFrame();
  scene().Begin();
  const int tracker = CreateTrackerAt(view, {0.1, 0.1});
  scene().SetTkOffsetActive(tracker, frame, true);
  scene().SetTkOffsetKey(tracker, frame, {0.2, 0});
  scene().Accept("Offset");
  const auto handle = [&] {
    const MvPoint shown = view.ToWindow(scene().GetTkUV(tracker, frame));
    return POINT{int(std::lround(shown.x)) + 6, int(std::lround(shown.y))};
  };
  const MvPoint raw = scene().GetTkUV(tracker, frame, true), shown = scene().GetTkUV(tracker, frame);
  const double travel = view.FromWindow({40, 0}).x - view.FromWindow({0, 0}).x;

  drive::Drag(view.hwnd, handle(), {handle().x + 40, handle().y});
  EXPECT_EQ(LastUndo(), "Change offset channel");
  EXPECT_NEAR(scene().GetTkOffset(tracker, frame).x, 0.2 + 0.3 * travel, 1e-3);
  EXPECT_NEAR(scene().GetTkUV(tracker, frame, true).x, raw.x, 1e-9);
  scene().Undo();

  // With Shift, by the handle or by the tracker's body.
  const POINT body = At(view, raw);
  for (const POINT from : {handle(), body}) {
    drive::Drag(view.hwnd, from, {from.x + 40, from.y}, drive::Button::Left, drive::kShift);
    EXPECT_EQ(LastUndo(), "Drag tracker, not offset");
    EXPECT_NEAR(scene().GetTkUV(tracker, frame).x, shown.x, 1e-3);
    EXPECT_GT(scene().GetTkUV(tracker, frame, true).x, raw.x + 0.2 * travel);
    EXPECT_TRUE(scene().IsTkSelected(tracker));
    scene().Undo();
  }
}

TEST_F(CamSelectTest, TheSelectionLockKeepsTheSelectionUntilATrackerIsCreated) {
  CamView& view = OpenView();
  view.ZoomPreset(5);
  scene().Begin();
  const int other = CreateTrackerAt(view, {-0.3, 0.1});
  const int tracker = CreateTrackerAt(view, {0.3, 0.1});
  scene().Accept("Create Trackers");
  const int frame = scene().CurrentFrame();
  scene().should_lock = 1;
  // Neither a plain click nor Shift reaches another tracker; the selected one still moves.
  for (const int keys : {0, drive::kShift}) {
    drive::Click(view.hwnd, At(view, scene().GetTkUV(other, frame)), drive::Button::Left, keys);
    EXPECT_EQ(LastUndo(), "Create Trackers") << keys;
    EXPECT_EQ(scene().SelectedTrackers(), std::vector<int>{tracker}) << keys;
  }
  const POINT from = At(view, scene().GetTkUV(tracker, frame));
  drive::Drag(view.hwnd, from, {from.x + 30, from.y});
  EXPECT_EQ(LastUndo(), "Move Tracker");
  // Making a tracker lets the selection go.
  scene().create_trk_mode = 1;
  drive::Click(view.hwnd, At(view, {0, -0.5}));
  scene().create_trk_mode = 0;
  EXPECT_EQ(LastUndo(), "Create Tracker");
  EXPECT_EQ(scene().should_lock, 0);
}

}  // namespace

namespace {

// A pick that a script waits for has the press before the open panel's own tools: with the roto panel current, a
// click on a spline's corner gives the script its point and leaves the spline alone.
TEST_F(CamSelectTest, AScriptsPickComesBeforeTheRotoPanelsEdits) {
  CamView& view = OpenView();
  scene().Begin();
  const int spline = NewSpline(scene(), view.shotIndex,
                               {.kind = SplineCreateRequest::Rectangle, .p0 = {-0.5, -0.5}, .p1 = {0.5, 0.5}});
  SetCurrentSpline(scene(), spline);
  scene().Accept("Spline");
  scene().primaryPanel = PANEL_ROTO;
  const int frame = scene().CurrentFrame();
  const MvPoint corner = GetSplineVertex(scene(), spline, kFirstOutlineVertex, frame);
  std::vector<ScriptPickResult> picks;
  ScriptCamera(scene()).pick = std::make_shared<ScriptPick>(ScriptPick{ScriptPickKind::Point, nullptr,
                                                                       [&](const ScriptPickResult& result) {
                                                                         picks.push_back(result);
                                                                         return false;
                                                                       },
                                                                       [] {}});
  const int steps = scene().UndoCount();
  drive::Click(view.hwnd, At(view, {corner.x / GetSplineAspect(scene(), spline), corner.y}));
  ASSERT_EQ(picks.size(), 1u);
  EXPECT_FALSE(ScriptCamera(scene()).pick);
  EXPECT_EQ(GetSplineVertex(scene(), spline, kFirstOutlineVertex, frame), corner);
  EXPECT_FALSE(IsVertexSelected(scene(), spline, kFirstOutlineVertex));
  EXPECT_EQ(scene().UndoCount(), steps);
}

TEST_F(CamSelectTest, WithTheRotoPanelCurrentALassoSelectsTheCurrentSplinesPoints) {
  CamView& view = OpenView();
  scene().Begin();
  const int spline = NewSpline(scene(), view.shotIndex,
                               {.kind = SplineCreateRequest::Rectangle, .p0 = {-0.5, -0.5}, .p1 = {0.5, 0.5}});
  SetCurrentSpline(scene(), spline);
  scene().Accept("Spline");
  scene().primaryPanel = PANEL_ROTO;
  const int frame = scene().CurrentFrame();
  const auto selected = [&] {
    std::vector<int> points;
    for (int vertex = kFirstOutlineVertex; vertex < SplineVertexCount(scene(), spline); ++vertex)
      if (IsVertexSelected(scene(), spline, vertex)) points.push_back(vertex);
    return points;
  };
  // The left half of the image holds the rectangle's two left corners.
  const auto lassoLeftHalf = [&](int modifiers) {
    const std::vector<MvPoint> corners = {{-0.9, -0.9}, {-0.1, -0.9}, {-0.1, 0.9}, {-0.9, 0.9}, {-0.9, -0.85}};
    std::vector<POINT> path;
    for (const MvPoint& uv : corners) path.push_back(At(view, uv));
    drive::MouseDown(view.hwnd, path[0], drive::Button::Left, modifiers);
    for (const POINT& p : path) drive::MouseMove(view.hwnd, p, modifiers);
    drive::MouseUp(view.hwnd, path.back(), drive::Button::Left, modifiers);
  };
  lassoLeftHalf(0);
  const std::vector<int> left = selected();
  ASSERT_EQ(left.size(), 2u);
  for (const int vertex : left) EXPECT_LT(GetSplineVertex(scene(), spline, vertex, frame).x, 0);
  EXPECT_EQ(LastUndo(), "Lasso Selection");
  // Control takes them off again.
  lassoLeftHalf(drive::kControl);
  EXPECT_TRUE(selected().empty());

  // The tips name the spline's points, and the spline alone along its outline; it belongs to no object yet.
  scene().view_flags |= VIEW_SPLINES;
  const std::string name = scene().GetS(SPLINE, spline, SPLINE_NAME);
  std::string tip;
  // Splines keep their horizontal positions scaled by the image's aspect.
  const double aspect = GetSplineAspect(scene(), spline);
  const auto image = [&](int vertex) {
    const MvPoint p = GetSplineVertex(scene(), spline, vertex, frame);
    return MvPoint{p.x / aspect, p.y};
  };
  const MvPoint corner = image(kFirstOutlineVertex);
  ASSERT_TRUE(view.TipAt(view.ToWindow(corner), tip));
  EXPECT_EQ(tip, name + " Point 1 (Garbage)");
  const MvPoint next = image(kFirstOutlineVertex + 1);
  ASSERT_TRUE(view.TipAt(view.ToWindow((corner + next) * 0.5), tip));
  EXPECT_EQ(tip, name + " (Garbage)");
}

TEST_F(CamSelectTest, ARotoOutlineGivesTheWayAlongItsEdgeAsThePointersDistanceFromTheEdgesStart) {
  CamView& view = OpenView();
  scene().Begin();
  const int spline = NewSpline(scene(), view.shotIndex,
                               {.kind = SplineCreateRequest::Rectangle, .p0 = {-0.5, -0.5}, .p1 = {0.5, 0.5}});
  scene().Accept("Spline");
  const int frame = scene().CurrentFrame();
  const double aspect = GetSplineAspect(scene(), spline);
  const auto window = [&](int vertex) {
    const MvPoint p = GetSplineVertex(scene(), spline, vertex, frame);
    return CanvasPixel(view.ToWindow({p.x / aspect, p.y}));
  };
  // In the pixels that picking measures in. The straight edge from the rectangle's second corner to its third.
  const int from = kFirstOutlineVertex + 1;
  const MvPoint start = window(from), end = window(from + 1), edge = end - start;
  const double length = std::hypot(edge.x, edge.y);
  const MvPoint across{-edge.y / length, edge.x / length};
  struct Case {
    double share, off;
  };
  for (const Case c : {Case{0.5, 0}, Case{0.25, 3}, Case{0.75, -3}}) {
    SCOPED_TRACE(c.share);
    int vertex = 7;
    double parameter = -1;
    const MvPoint pointer = start + edge * c.share + across * c.off;
    EXPECT_EQ(HitTestRotoSpline(view, pointer, &vertex, &parameter), spline);
    EXPECT_EQ(vertex, -1);
    // Off the edge, the pointer is further from the start than the point of the edge nearest it.
    EXPECT_NEAR(parameter, from + std::hypot(c.share * length, c.off) / length, 1e-9);
  }
}

// A spline whose controls all lie on one point has an outline of no length: the pointer within the line tolerance
// of that point meets it at parameter 0, one further out misses. Locked, it is picked by its outline alone.
TEST_F(CamSelectTest, ARotoOutlineOfNoLengthIsMetAtItsPointWithParameterZero) {
  const ScopedPref tolerance(Pref::hitlineTOL, 4);
  CamView& view = OpenView();
  scene().Begin();
  const int spline = NewSpline(scene(), view.shotIndex,
                               {.kind = SplineCreateRequest::Rectangle, .p0 = {-0.5, -0.5}, .p1 = {0.5, 0.5}});
  const int frame = scene().CurrentFrame();
  const MvPoint shared = GetSplineVertex(scene(), spline, kFirstOutlineVertex, frame, true);
  for (int vertex = kFirstOutlineVertex + 1; vertex < SplineVertexCount(scene(), spline); ++vertex)
    SetSplineVertex(scene(), spline, vertex, frame, shared, true, true);
  scene().Put(1, SPLINE, spline, SPLINE_LOCK);
  scene().Accept("Spline");
  const double aspect = GetSplineAspect(scene(), spline);
  const MvPoint image = GetSplineVertex(scene(), spline, kFirstOutlineVertex, frame);
  const MvPoint point = CanvasPixel(view.ToWindow({image.x / aspect, image.y}));
  struct Case {
    MvPoint off;
    int answer;
  };
  for (const Case c :
       {Case{{0, 0}, spline}, Case{{3, 0}, spline}, Case{{2, -3}, spline}, Case{{0, 4}, -1}, Case{{3, 3}, -1}}) {
    SCOPED_TRACE(testing::Message() << c.off.x << "," << c.off.y);
    int vertex = 7;
    double parameter = -1;
    EXPECT_EQ(HitTestRotoSpline(view, point + c.off, &vertex, &parameter), c.answer);
    EXPECT_EQ(vertex, -1);
    if (c.answer >= 0) {
      EXPECT_EQ(parameter, 0);
    }
  }
}

}  // namespace

namespace {

// Command (the Alt key here) links; Control leaves a press on a tracker to its move, which Control makes finer.
TEST_F(CamSelectTest, ACommandClickLinksTheSelectedTrackerWithTheOneClicked) {
  CamView& view = OpenView();
  view.ZoomPreset(5);
  scene().Begin();
  const int target = CreateTrackerAt(view, {-0.3, 0.1});
  const int tracker = CreateTrackerAt(view, {0.3, 0.1});
  scene().Accept("Create Trackers");
  ASSERT_EQ(scene().SelectedTrackers(), std::vector<int>{tracker});
  const int frame = scene().CurrentFrame();
  const POINT from = At(view, scene().GetTkUV(tracker, frame));
  drive::Drag(view.hwnd, from, {from.x + 30, from.y}, drive::Button::Left, drive::kControl);
  EXPECT_EQ(LastUndo(), "Move Tracker");
  EXPECT_EQ(scene().Get<int>(TRACKER, tracker, TRACKER_LINK), -1);
  drive::Click(view.hwnd, At(view, scene().GetTkUV(target, frame)), drive::Button::Left, drive::kAlt);
  EXPECT_EQ(LastUndo(), "Set linked tracker");
  EXPECT_EQ(scene().Get<int>(TRACKER, tracker, TRACKER_LINK), target);
  // The views ring the selected tracker for a moment.
  EXPECT_EQ(WindowState(scene()).flashTrackers, std::vector<int>{tracker});
}

}  // namespace
