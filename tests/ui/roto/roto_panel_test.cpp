// The roto panel in the real window: its list and flags, its buttons arming the camera view's tools, and editing
// splines there point by point, as a whole and by keys, each edit one named undo step.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <string>

#include "../camera/cam_view_fixture.h"
#include "core/base/log.h"
#include "core/language/language.h"
#include "core/language/language_table.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/roto_control_ids.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/ui_colors.h"
#include "engine/roto/roto_layers.h"
#include "engine/roto/splines.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "support/core/scoped_pref.h"
#include "ui/camera/cam_mouse_overlay.h"
#include "ui/roto/roto_panel.h"
#include "ui/roto/roto_tools.h"
#include "ui/window/main_window.h"
#include "ui/window/panels.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/swatch.h"
#include "widgets/lists/lister.h"
#include "widgets/toolkit_host.h"
#include "widgets/widget.h"

namespace {

class RotoPanelTest : public CamViewFixture {
 protected:
  void SetUp() override {
    CamViewFixture::SetUp();
    OpenView();
    panel = OpenPanel(PANEL_ROTO);
    ASSERT_TRUE(panel);
    drive::Settle();
    view = FindCamViews(scene()).front();
    view->UpdateMapping();
    RotoArmedCreate() = RotoCreateKind::None;
  }

  POINT At(MvPoint uv) const {
    const MvPoint p = view->ToWindow(uv);
    return POINT{int(std::lround(p.x)), int(std::lround(p.y))};
  }
  /// Image units of the shot to a window point.
  POINT AtImage(MvPoint p) const { return At({p.x / scene().GetShotAspect(0), p.y}); }
  std::string LastStep() const {
    std::string name;
    scene().UndoName(name);
    return name;
  }
  int Box(MvPoint a, MvPoint b, const char* name) {
    scene().Begin();
    const int spline = NewSpline(scene(), 0, {SplineCreateRequest::Rectangle, a, b});
    scene().PutS(name, SPLINE, spline, SPLINE_NAME);
    SetSplineObject(scene(), spline, 0);
    scene().Accept("Box");
    scene().RedrawAll();
    drive::Settle();
    return spline;
  }
  /// A point of the spline's outline away from its control points.
  MvPoint OnOutline(int spline, int frame) const {
    const scene::Spline shape(scene(), spline, frame);
    const std::span<const MvPoint> outline = shape.Outline();
    return outline[outline.size() / 8];
  }
  std::vector<std::string> Rows() const {
    Lister* list = Widget::Find<Lister>(panel, IDC_ROTO_OSM);
    std::vector<std::string> rows;
    for (const auto& item : list->items) rows.push_back(item.text);
    return rows;
  }

  HWND panel = nullptr;
  CamView* view = nullptr;
};

TEST_F(RotoPanelTest, TheSquareButtonsShowIcons) {
  // Their captions don't fit: each paints an icon instead.
  for (const int id : {IDC_ROTO_CRE, IDC_ROTO_CIR, IDC_ROTO_BOX, IDC_ROTO_UP, IDC_ROTO_DN, IDC_ROTO_DEL}) {
    const PushButton* button = PushButton::Find(panel, id);
    ASSERT_TRUE(button) << id;
    EXPECT_NE(button->icon, "") << id;
  }
  EXPECT_EQ(PushButton::Find(panel, IDC_ROTO_UP)->icon, "arrow-up");
  EXPECT_EQ(PushButton::Find(panel, IDC_ROTO_DN)->icon, "arrow-down");
}

TEST_F(RotoPanelTest, TheListShowsTheFrontLayerFirstAndMovesLayers) {
  const int before = scene().CountOrZero(SHOT, 0, SHOT_SPLINES);
  const int a = Box({-0.5, -0.5}, {-0.1, -0.1}, "First");
  Box({0.1, 0.1}, {0.5, 0.5}, "Second");
  const std::vector<std::string> rows = Rows();
  ASSERT_EQ(int(rows.size()), before + 2);
  EXPECT_EQ(rows[0], "Second  + Camera01");
  EXPECT_EQ(rows[1], "First  + Camera01");

  scene().Begin();
  scene().Put(0, SPLINE, a, SPLINE_SHOW);
  scene().Put(1, SPLINE, a, SPLINE_INVERT);
  SetSplineObject(scene(), a, -1);
  scene().Accept("Flags");
  EXPECT_EQ(RotoRowText(scene(), a), "(First  - Garbage)");
  scene().Begin();
  scene().Put(1, SPLINE, a, SPLINE_IGNORE);
  scene().Accept("Ignore");
  EXPECT_EQ(RotoRowText(scene(), a), "(First  o Garbage)");

  // The second row holds "First": Move Up puts it in front, as the step "Move Down" always has.
  scene().RedrawAll();
  drive::Settle();
  Widget::Find<Lister>(panel, IDC_ROTO_OSM)->SelectAndNotify(1);
  drive::Settle();
  EXPECT_EQ(GetCurrentSpline(scene()), a);
  drive::Click(GetDlgItem(panel, IDC_ROTO_UP));
  drive::Settle();
  EXPECT_EQ(LastStep(), "Move Down");
  EXPECT_EQ(scene().GetShotSpline(0, before + 1), a);
}

TEST_F(RotoPanelTest, DeleteMakesTheNewTopLayerCurrentAndTheSwatchResetsToNoColourOfItsOwn) {
  const int before = scene().CountOrZero(SHOT, 0, SHOT_SPLINES);
  Box({-0.5, -0.5}, {-0.3, -0.3}, "First");
  const int second = Box({-0.2, -0.2}, {0, 0}, "Second");
  const int third = Box({0.1, 0.1}, {0.3, 0.3}, "Third");
  Lister* list = Widget::Find<Lister>(panel, IDC_ROTO_OSM);
  list->SelectAndNotify(0);
  drive::Settle();
  ASSERT_EQ(GetCurrentSpline(scene()), third);

  // A colour of its own, then a right click gives the layer back the colour of its object.
  scene().Begin();
  scene().Put(0x00FF00, SPLINE, third, SPLINE_COLOR);
  scene().Accept("Colour");
  SendMessage(panel, WM_COMMAND, MAKEWPARAM(IDC_ROTO_COLOR, Swatch::kRightClicked), 0);
  drive::Settle();
  EXPECT_EQ(scene().Get<int>(SPLINE, third, SPLINE_COLOR), 0x818283);
  EXPECT_EQ(LastStep(), "Spline Color");
  EXPECT_EQ(Swatch::Find(panel, IDC_ROTO_COLOR)->GetBackgroundColor().Packed(),
            PrefColor(UiColor::SplineCurrentObject));

  drive::Click(GetDlgItem(panel, IDC_ROTO_DEL));
  drive::Settle();
  EXPECT_EQ(LastStep(), "Kill spline");
  ASSERT_EQ(scene().CountOrZero(SHOT, 0, SHOT_SPLINES), before + 2);
  EXPECT_EQ(GetCurrentSpline(scene()), second) << "the layer now on the top row";
  EXPECT_EQ(Rows()[0], "Second  + Camera01");
}

TEST_F(RotoPanelTest, AClickSelectsAControlDragTurnsTheSplineAndABoxIsDraggedOut) {
  const int spline = Box({-0.5, -0.5}, {0.1, 0.1}, "Turned");
  const double aspect = scene().GetShotAspect(0);
  const auto image = [&](POINT p) {
    const MvPoint uv = view->FromWindow({double(p.x), double(p.y)});
    return MvPoint{uv.x * aspect, uv.y};
  };
  const MvPoint centre = GetSplineVertex(scene(), spline, kSplineCentre, 0, true);
  const MvPoint handle = GetSplineVertex(scene(), spline, kSplineHandle, 0);

  // Within the dead zone a press and release only selects.
  // Midway along a side of the box, away from its corner points.
  const MvPoint side = (GetSplineVertex(scene(), spline, kFirstOutlineVertex, 0) +
                        GetSplineVertex(scene(), spline, kFirstOutlineVertex + 1, 0)) *
                       0.5;
  const POINT edge = AtImage(side);
  drive::Drag(view->hwnd, edge, {edge.x + 2, edge.y + 1});
  drive::Settle();
  EXPECT_EQ(LastStep(), "Select spline");
  EXPECT_EQ(GetCurrentSpline(scene()), spline);
  EXPECT_EQ(GetSplineVertex(scene(), spline, kSplineHandle, 0), handle);

  // Control turns the offset handle about the centre by the angle the pointer swept.
  const POINT to = AtImage(centre + MvPoint{0.1, 0.45});
  drive::Drag(view->hwnd, edge, to, drive::Button::Left, drive::kControl);
  drive::Settle();
  EXPECT_EQ(LastStep(), "Rotate spline");
  const MvPoint d = image(edge) - centre, p = image(to) - centre, o = handle - centre;
  const double angle = std::atan2(p.y, p.x) - std::atan2(d.y, d.x);
  const MvPoint expected =
      centre + MvPoint{o.x * std::cos(angle) - o.y * std::sin(angle), o.x * std::sin(angle) + o.y * std::cos(angle)};
  const MvPoint turned = GetSplineVertex(scene(), spline, kSplineHandle, 0);
  // Points are stored in single precision.
  EXPECT_NEAR(turned.x, expected.x, 1e-6);
  EXPECT_NEAR(turned.y, expected.y, 1e-6);
  EXPECT_EQ(GetSplineVertex(scene(), spline, kSplineCentre, 0, true), centre) << "the centre stays";

  // Box latched: a drag from empty image makes a box between the press and the release, and the button lets go.
  const int splines = scene().CountOrZero(SHOT, 0, SHOT_SPLINES);
  drive::Click(GetDlgItem(panel, IDC_ROTO_BOX));
  drive::Settle();
  ASSERT_EQ(RotoArmedCreate(), RotoCreateKind::Box);
  const POINT from = At({0.3, 0.2}), corner = At({0.7, 0.6});
  drive::Drag(view->hwnd, from, corner);
  drive::Settle();
  EXPECT_EQ(LastStep(), "Create Spline Box");
  ASSERT_EQ(scene().CountOrZero(SHOT, 0, SHOT_SPLINES), splines + 1);
  EXPECT_EQ(RotoArmedCreate(), RotoCreateKind::None);
  drive::Screenshot(view->hwnd, "roto_dragged_box");
  const int box = GetCurrentSpline(scene());
  const scene::Spline shape(scene(), box, 0);
  double xmin = 1e9, xmax = -1e9, ymin = 1e9, ymax = -1e9;
  for (const MvPoint& q : shape.Outline()) {
    xmin = std::min(xmin, q.x), xmax = std::max(xmax, q.x);
    ymin = std::min(ymin, q.y), ymax = std::max(ymax, q.y);
  }
  const MvPoint a = image(from), b = image(corner);
  EXPECT_NEAR(xmin, a.x, 1e-6);
  EXPECT_NEAR(ymin, a.y, 1e-6);
  EXPECT_NEAR(xmax, b.x, 1e-6);
  EXPECT_NEAR(ymax, b.y, 1e-6);
}

// A drag of a control point holds the mouse, as one of the outline does; losing it takes the drag back.
TEST_F(RotoPanelTest, LosingTheMouseDuringAPointDragTakesTheDragBack) {
  const int spline = Box({-0.4, -0.4}, {0.4, 0.4}, "Box");
  const int frame = scene().CurrentFrame(), undo = scene().UndoCount();
  const MvPoint start = GetSplineVertex(scene(), spline, kFirstOutlineVertex, frame);
  drive::MouseDown(view->hwnd, AtImage(start));
  drive::MouseMove(view->hwnd, At({0.6, 0.1}));
  drive::Settle();
  EXPECT_EQ(GetCapture(), view->hwnd);
  EXPECT_NE(GetSplineVertex(scene(), spline, kFirstOutlineVertex, frame), start);
  ReleaseCapture();
  drive::Settle();
  EXPECT_FALSE(scene().IsHolding());
  drive::MouseUp(view->hwnd, At({0.6, 0.1}));
  drive::Settle();
  EXPECT_EQ(GetSplineVertex(scene(), spline, kFirstOutlineVertex, frame), start);
  EXPECT_EQ(scene().UndoCount(), undo);
}

TEST_F(RotoPanelTest, CreateArmsClicksAndTheSplineIsEditedPointByPointAndKeyed) {
  const int splines = scene().CountOrZero(SHOT, 0, SHOT_SPLINES);
  // Point by point: keys go to the points that are edited alone.
  drive::Click(GetDlgItem(panel, IDC_ROTO_KEYALL));
  drive::Click(GetDlgItem(panel, IDC_ROTO_CRE));
  drive::Settle();
  ASSERT_EQ(scene().key_all_roto, 0);
  ASSERT_EQ(RotoArmedCreate(), RotoCreateKind::Clicks);
  const MvPoint outline[] = {{-0.4, -0.4}, {0.4, -0.4}, {0.4, 0.4}, {-0.4, 0.4}};
  drive::Click(view->hwnd, At({0.05, 0.05}));
  for (const MvPoint& p : outline) {
    drive::MouseMove(view->hwnd, At(p));
    drive::Click(view->hwnd, At(p));
  }
  drive::MouseMove(view->hwnd, At({0.6, 0.6}));
  drive::Click(view->hwnd, At({0.6, 0.6}), drive::Button::Right);
  drive::Settle();
  ASSERT_EQ(scene().CountOrZero(SHOT, 0, SHOT_SPLINES), splines + 1);
  EXPECT_EQ(LastStep(), "Create spline");
  EXPECT_EQ(RotoArmedCreate(), RotoCreateKind::None);
  const int spline = GetCurrentSpline(scene());
  const int corner = kFirstOutlineVertex + 1, frame = 5;
  const double aspect = scene().GetShotAspect(0), pixel = 2.5 / 180;

  // At another frame, a drag of one point moves and keys that point alone.
  scene().SetFrame(frame);
  scene().RedrawAll();
  drive::Settle();
  const MvPoint start = GetSplineVertex(scene(), spline, corner, frame);
  const MvPoint other = GetSplineVertex(scene(), spline, corner + 1, frame);
  drive::Drag(view->hwnd, AtImage(start), At({0.5, -0.3}));
  drive::Settle();
  EXPECT_EQ(LastStep(), "Drag spline points");
  const MvPoint moved = GetSplineVertex(scene(), spline, corner, frame);
  EXPECT_NEAR(moved.x, 0.5 * aspect, pixel * aspect);
  EXPECT_NEAR(moved.y, -0.3, pixel);
  EXPECT_TRUE(IsVertexKeyed(scene(), spline, corner, frame));
  EXPECT_EQ(GetSplineVertex(scene(), spline, corner + 1, frame), other);
  // Frame 0 keeps its key where it was clicked.
  EXPECT_NEAR(GetSplineVertex(scene(), spline, corner, 0).x, start.x, 1e-6);

  // A right click on the point kills that key; the point falls back to its other keys.
  drive::Click(view->hwnd, AtImage(moved), drive::Button::Right);
  drive::Settle();
  EXPECT_EQ(LastStep(), "Kill spline key");
  EXPECT_FALSE(IsVertexKeyed(scene(), spline, corner, frame));
  EXPECT_NEAR(GetSplineVertex(scene(), spline, corner, frame).x, start.x, 1e-6);

  // A drag of the outline moves the whole spline.
  const MvPoint centre = GetSplineVertex(scene(), spline, kSplineCentre, frame);
  const MvPoint edge = OnOutline(spline, frame);
  drive::Drag(view->hwnd, AtImage(edge), AtImage(edge + MvPoint{0, 0.2}));
  drive::Settle();
  EXPECT_EQ(LastStep(), "Translate spline");
  EXPECT_NEAR(GetSplineVertex(scene(), spline, kSplineCentre, frame).y, centre.y + 0.2, 2 * pixel);

  // Shift on the outline adds a point.
  const int points = SplineVertexCount(scene(), spline);
  const MvPoint side = OnOutline(spline, frame);
  drive::Click(view->hwnd, AtImage(side), drive::Button::Left, drive::kShift);
  drive::Settle();
  EXPECT_EQ(LastStep(), "Add spline point");
  EXPECT_EQ(SplineVertexCount(scene(), spline), points + 1);

  // A double click on a point gives the selected points the other handle type, as one step; again turns it back.
  const MvPoint point = GetSplineVertex(scene(), spline, corner + 1, frame);
  const bool smooth = !IsSplineCorner(scene(), spline, corner + 1);
  const bool neighbour = IsSplineCorner(scene(), spline, corner);
  const int steps = scene().UndoCount();
  drive::DoubleClick(view->hwnd, AtImage(point));
  drive::Settle();
  EXPECT_EQ(LastStep(), "Change spline handle type");
  EXPECT_EQ(IsSplineCorner(scene(), spline, corner + 1), smooth);
  // The first click of the double click selected that point alone.
  EXPECT_EQ(IsSplineCorner(scene(), spline, corner), neighbour);
  drive::DoubleClick(view->hwnd, AtImage(point));
  drive::Settle();
  EXPECT_EQ(IsSplineCorner(scene(), spline, corner + 1), !smooth);
  EXPECT_GT(scene().UndoCount(), steps);
}

TEST_F(RotoPanelTest, ImportTrackerToCPMovesThePointOntoTheTracker) {
  const int spline = Box({-0.5, -0.5}, {0.5, 0.5}, "Follows");
  scene().Begin();
  SetCurrentSpline(scene(), spline);
  const int tracker = scene().NewTracker(0);
  scene().SetTkEnabled(tracker, 0, true);
  for (int f = 0; f < 12; ++f) scene().SetTkPos(tracker, f, TK_TRACKED | TK_ENABLED | TK_VALID, {0.02 * f, 0.1});
  scene().SetTkSelected(tracker);
  scene().Accept("Setup");
  scene().RedrawAll();
  drive::Settle();
  drive::Click(GetDlgItem(panel, IDC_ROTO_IMPORT));
  drive::Settle();
  ASSERT_EQ(RotoArmedCreate(), RotoCreateKind::ImportTracker);
  std::string asked;
  drive::WhenModal([&] {
    asked = drive::MessageBoxText();
    drive::PressMessageBoxButton("No");
  });
  const int corner = kFirstOutlineVertex;
  drive::Click(view->hwnd, AtImage(GetSplineVertex(scene(), spline, corner, 0)));
  drive::Settle();
  EXPECT_NE(asked.find("absolute position"), std::string::npos) << asked;
  EXPECT_EQ(LastStep(), "Import Tracker");
  const double aspect = scene().GetShotAspect(0);
  EXPECT_NEAR(GetSplineVertex(scene(), spline, corner, 5).x, 0.1 * aspect, 1e-5);
  EXPECT_NEAR(GetSplineVertex(scene(), spline, corner, 5).y, 0.1, 1e-5);
}

TEST_F(RotoPanelTest, ALockedSplineRefusesShapeEditsWithTheLockedWarningButNotItsFlags) {
  // A log of its own, in which nothing was written a moment ago to hold the status line.
  Loggia::Install(std::make_unique<Loggia>(folder.File("log")));
  static std::mutex mutex;
  static std::vector<std::string> statuses;
  SetStatusLineSink([](const std::string& text) {
    std::lock_guard lock(mutex);
    statuses.push_back(text);
  });
  const int spline = Box({-0.5, -0.5}, {0.5, 0.5}, "Held");
  scene().Begin();
  SetCurrentSpline(scene(), spline);
  scene().Accept("Select");
  scene().RedrawAll();
  drive::Settle();
  drive::Click(GetDlgItem(panel, IDC_ROTO_LOCK));
  drive::Settle();
  EXPECT_EQ(LastStep(), "Change spline locked");
  ASSERT_EQ(scene().Get<int>(SPLINE, spline, SPLINE_LOCK), 1);
  // The lock keeps the shape; the layer's flags and colour stay free. The panel's last control is remembered.
  drive::Click(GetDlgItem(panel, IDC_ROTO_INVERT));
  drive::Settle();
  EXPECT_EQ(scene().Get<int>(SPLINE, spline, SPLINE_INVERT), 1);
  EXPECT_EQ(LastStep(), "Change spline inverted");
  EXPECT_EQ(LastCommandId(), IDC_ROTO_INVERT);
  SendMessage(panel, WM_COMMAND, MAKEWPARAM(IDC_ROTO_COLOR, Swatch::kRightClicked), 0);
  EXPECT_EQ(scene().Get<int>(SPLINE, spline, SPLINE_COLOR), 0x818283);

  const int points = SplineVertexCount(scene(), spline);
  const MvPoint side = OnOutline(spline, 0);
  drive::Click(view->hwnd, AtImage(side), drive::Button::Left, drive::kShift);
  drive::Settle();
  EXPECT_EQ(SplineVertexCount(scene(), spline), points);
  EXPECT_TRUE(drive::WaitUntil([] {
    std::lock_guard lock(mutex);
    return std::ranges::find(statuses, "Trying to change something that is locked!") != statuses.end();
  }));
  SetStatusLineSink({});
}

// The panel's captions come in the interface language, as every dialog's do.
TEST_F(RotoPanelTest, ALanguageFileTranslatesThePanelsCaptions) {
  // Start-up enters the texts of every dialog template for translation, as here.
  const DialogTemplate* roto = DialogTemplate::Find(IDD_ROTO);
  ASSERT_TRUE(roto);
  DialogTexts texts{roto->id, roto->title, {}};
  for (const DialogItem& item : roto->items) texts.controls.push_back({item.className, item.id, item.text});
  RegisterDialogTexts(texts);
  LanguageTable& table = InterfaceLanguage();
  table.Build();
  const std::string key =
      std::to_string(IDD_ROTO) + "::Chekr::" + std::to_string(IDC_ROTO_INVERT) + "::Invert this layer";
  ASSERT_TRUE(table.ReadCsv(folder.Write("fr.csv", std::to_string(LanguageHash("dialog_translations")) + "," +
                                                       std::to_string(LanguageHash(key)) + ",Inverser ce calque\n"),
                            false));
  const ScopedPref language(Pref::ttlanguage, std::string("fr"));
  const ScopedPref dialogs(Pref::ttDialogs, 1);
  const HWND host = drive::MakeHost(300, 700);
  const HWND translated = CreateRotoPanel(scene(), host);
  ASSERT_TRUE(translated);
  EXPECT_EQ(GetWindowText(GetDlgItem(translated, IDC_ROTO_INVERT)), "Inverser ce calque");
  EXPECT_EQ(GetWindowText(GetDlgItem(panel, IDC_ROTO_INVERT)), "Invert this layer") << "opened before the language";
  drive::Screenshot(panel, "roto_panel");
  DestroyWindow(host);
  table.Clear();
}

// The panel holds the camera view's mouse through its overlay; under another panel the roto tools take no clicks.
TEST_F(RotoPanelTest, TheRotoToolsWorkWhileThePanelsOverlayIsInstalled) {
  ASSERT_TRUE(RotoOverlayInstalled(scene()));
  EXPECT_EQ(WindowState(scene()).camMouseOverlay->Name(), "RotoOverlay");
  const int splines = scene().CountOrZero(SHOT, 0, SHOT_SPLINES);
  const auto clickBox = [&] {
    RotoArmedCreate() = RotoCreateKind::Box;
    drive::Drag(view->hwnd, At({-0.6, -0.6}), At({-0.2, -0.2}));
    drive::Settle();
    RotoArmedCreate() = RotoCreateKind::None;
  };
  ASSERT_TRUE(OpenPanel(PANEL_FLEX));
  drive::Settle();
  EXPECT_FALSE(RotoOverlayInstalled(scene()));
  view->UpdateMapping();
  clickBox();
  EXPECT_EQ(scene().CountOrZero(SHOT, 0, SHOT_SPLINES), splines);

  panel = OpenPanel(PANEL_ROTO);
  ASSERT_TRUE(panel);
  drive::Settle();
  EXPECT_TRUE(RotoOverlayInstalled(scene()));
  WindowState(scene()).camMouseOverlay.reset();
  SendMessage(panel, kMsgPanelActivated);
  EXPECT_TRUE(RotoOverlayInstalled(scene())) << "becoming the current panel again installs a new overlay";
  // Entering the roto room lays its views out afresh.
  ASSERT_FALSE(FindCamViews(scene()).empty());
  view = FindCamViews(scene()).front();
  view->UpdateMapping();
  clickBox();
  EXPECT_EQ(scene().CountOrZero(SHOT, 0, SHOT_SPLINES), splines + 1);
}

// The swatch is captioned for the language files, and a chosen colour is stored with each channel truncated.
TEST_F(RotoPanelTest, TheSwatchStoresItsColourTruncated) {
  const HWND control = GetDlgItem(panel, IDC_ROTO_COLOR);
  EXPECT_EQ(GetClassNameStr(control), "Swatch");
  EXPECT_EQ(GetWindowText(control), "Color");
  const int spline = Box({-0.5, -0.5}, {-0.3, -0.3}, "Tinted");
  scene().Begin();
  SetCurrentSpline(scene(), spline);
  scene().Accept("Current");
  Swatch::Find(panel, IDC_ROTO_COLOR)->SetBackgroundColor(Color{0.5f, 0.25f, 0.999f, 1});
  SendMessage(panel, WM_COMMAND, MAKEWPARAM(IDC_ROTO_COLOR, Swatch::kColorChanged), 0);
  drive::Settle();
  EXPECT_EQ(LastStep(), "Spline Color");
  EXPECT_EQ(scene().Get<int>(SPLINE, spline, SPLINE_COLOR), 127 + 256 * 63 + 65536 * 254);
}

// Translators find the help of the mouse operations under its own key, and the panel's title and messages.
TEST(RotoPanelTexts, TheMouseHelpIsATranslatableEntryOfItsOwnKey) {
  for (const std::string_view text :
       {"Moravelle Roto Panel", "Pre-select exactly one tracker",
        "Import the tracker's relative motion (YES), or move to absolute position (NO)?"}) {
    const std::vector<const TextOwner*> owners = TextOwner::All();
    EXPECT_NE(std::ranges::find(owners, text, &TextOwner::Name), owners.end()) << text;
  }
  const std::vector<const TextOwner*> owners = TextOwner::All();
  const auto help = std::ranges::find(owners, std::string_view("roto_explain"), &TextOwner::Name);
  ASSERT_NE(help, owners.end());
  ASSERT_EQ((*help)->Texts().size(), 1u);
  EXPECT_TRUE((*help)->Texts()[0].second.starts_with("Roto Panel Mouse Operations:\r\n\r\nLeft-click:"));
  EXPECT_EQ((*help)->Texts()[0].second.size(), 415u);
}

}  // namespace
