// The phase panel in the real window: each parameter of the selected phase is a control of its own. A kind's "Flash
// trackers" button has the camera view flash the phase's stored trackers, and the flash ends by itself; a number typed
// into a parameter's spinner is one undo step.
#include <gtest/gtest.h>

#include "widgets/toolkit_host.h"

#include <functional>
#include <numbers>
#include <string_view>
#include <vector>

#include "../camera/cam_view_fixture.h"
#include "core/base/files.h"
#include "core/base/strings.h"
#include "core/language/language.h"
#include "core/language/language_table.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/phases_control_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/prefs/prefs.h"
#include "engine/mesh/mesh_access.h"
#include "engine/phasekinds/phase_kind_numbers.h"
#include "engine/phasekinds/zuvedariz_phase.h"
#include "engine/phases/phase.h"
#include "engine/phases/phase_records.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/interface_state.h"
#include "support/core/test_folders.h"
#include "support/windows/window_driver.h"
#include "ui/window/panels.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/controls/swatch.h"
#include "widgets/paint/painter.h"
#include "widgets/panels/gui_area.h"
#include "widgets/tooltip_provider.h"
#include "widgets/widget.h"

namespace {

class PhasePanelTest : public CamViewFixture {
 protected:
  /// The floating panel, on a new phase of the kind that is selected and done; `before` edits the scene first, in the
  /// same step.
  HWND PanelOnNewPhase(int kind, int& phase, const std::function<void()>& before = {}) {
    OpenView();
    scene().Begin();
    if (before) before();
    phase = CreatePhase(scene(), kind);
    SetPhaseSelected(scene(), phase, true);
    SetPhaseDone(scene(), phase, true);
    scene().Accept("Phase");
    SetFloatMode(scene(), FLOAT_MANY);
    const HWND panel = OpenPanel(PANEL_PHASE);
    line = panel ? GetRectInParent(GetDlgItem(panel, IDC_PHZ_NAME)).Height() : 0;
    return panel;
  }
  /// The control of parameter row n.
  static HWND Row(HWND panel, int n) { return GetDlgItem(panel, kFirstParamId + n); }
  static GuiArea& Area(HWND panel) { return *GuiArea::Find(panel, IDC_GUIAREA); }
  static constexpr int kFirstParamId = 10000;

  int line = 0;
};

TEST_F(PhasePanelTest, TheFlashButtonFlashesTheStoredTrackersInTheCameraView) {
  CamView& view = OpenView();
  view.ZoomPreset(3);
  scene().view_flags = (scene().view_flags & ~(VIEW_IMAGE | VIEW_TRAILS)) | VIEW_TRACKERS;
  const MvPoint storedAt{-0.4, 0}, plainAt{0.4, 0};
  scene().Begin();
  const int stored = CreateTrackerAt(view, storedAt);
  CreateTrackerAt(view, plainAt);
  scene().ClearTkSelection();
  scene().SetTkSelected(stored, true);
  const int phase = CreatePhase(scene(), kKindTrackerSelect);
  SetPhaseSelected(scene(), phase, true);
  scene().Accept("Trackers and phase");
  GetPhase(scene(), phase)->DoAction(0);
  ASSERT_EQ(GetPhase(scene(), phase)->ParamTkSelCount(), 1);
  scene().Begin();
  scene().ClearTkSelection();
  scene().Accept("Deselect");

  // Floating, the panel leaves the camera layout as it is.
  SetFloatMode(scene(), FLOAT_MANY);
  const HWND panel = OpenPanel(PANEL_PHASE);
  ASSERT_TRUE(panel);
  ASSERT_EQ(FindCamViews(scene()).front(), &view);
  int row = -1;
  const auto table = GetPhase(scene(), phase)->ParamTable(0);
  for (size_t n = 0; n < table.size(); ++n)
    if (table[n].key == std::string_view("flash")) row = int(n);
  ASSERT_GE(row, 0);

  const auto ringAround = [&](const MvPoint& uv) {
    view.UpdateMapping();
    RedrawWindow(view.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    const MvPoint center = view.ToWindow(uv);
    for (int dx = -2; dx <= 2; ++dx)
      if (drive::PixelAt(view.hwnd, {int(center.x) - 20 + dx, int(center.y)}) == PrefColor(UiColor::FlashOutline))
        return true;
    return false;
  };
  EXPECT_FALSE(ringAround(storedAt));
  drive::Screenshot(view.hwnd, "phase_flash_before");
  const int steps = scene().UndoCount();
  ASSERT_TRUE(Widget::Find<PushButton>(Row(panel, row)));
  SetLastCommandId(0);
  drive::Click(Row(panel, row));
  EXPECT_EQ(LastCommandId(), kFirstParamId + row) << "the button is the last command used";
  EXPECT_EQ(WindowState(scene()).flashTrackers, std::vector<int>{stored});
  EXPECT_TRUE(drive::WaitUntil([&] { return ringAround(storedAt); }));
  drive::Screenshot(view.hwnd, "phase_flash_during");
  EXPECT_FALSE(ringAround(plainAt));
  EXPECT_TRUE(drive::WaitUntil([&] { return WindowState(scene()).flashState == -1; }));
  EXPECT_FALSE(ringAround(storedAt));
  EXPECT_EQ(scene().UndoCount(), steps);
}

// A parameter's tooltip is listed for translators under its kind's table, and shown in the interface language.
TEST_F(PhasePanelTest, AParametersTooltipIsShownInTheInterfaceLanguage) {
  const TempFolder folder;
  LanguageTable& language = InterfaceLanguage();
  const struct English {
    ~English() { InterfaceLanguage().Clear(); }
  } english;
  language.Build();
  ASSERT_TRUE(language.WriteTemplate(folder.File("template.csv")));
  std::string texts = ReadWholeFile(folder.File("template.csv")).value_or("");
  const std::string line =
      StringPrintf("%d,9,\"Solver (seed) Options for this object\"", LanguageHash("solveropt_phase"));
  ASSERT_NE(texts.find(line), std::string::npos);
  ReplaceAll(texts, "Solver (seed) Options for this object", "Options d'amorce de cet objet");
  // The panel's own controls take theirs from its table "phasepan".
  const std::string selector =
      StringPrintf("%d,%d,\"Selector, name of the selected phase\"", LanguageHash("phasepan"), IDC_PHZ_NAME);
  ASSERT_NE(texts.find(selector), std::string::npos);
  ReplaceAll(texts, "Selector, name of the selected phase", "Choix et nom de la phase choisie");
  ASSERT_TRUE(WriteWholeFile(folder.File("fr.csv"), texts));
  ASSERT_TRUE(language.ReadCsv(folder.File("fr.csv"), true));

  int phase = -1;
  const HWND panel = PanelOnNewPhase(kKindSolverSeeding, phase);
  ASSERT_TRUE(panel);
  const auto table = GetPhase(scene(), phase)->ParamTable(0);
  const auto object = std::ranges::find(table, std::string_view("object"), &PhaseParamDesc::key);
  ASSERT_NE(object, table.end());
  const HWND chooser = Row(panel, int(object - table.begin()));
  ASSERT_TRUE(chooser);
  EXPECT_EQ(AttachedToolTip(chooser).text, "Options d'amorce de cet objet");
  EXPECT_EQ(AttachedToolTip(chooser).detail, "Solver (seed) Options for this object");
  EXPECT_EQ(AttachedToolTip(GetDlgItem(panel, IDC_PHZ_NAME)).text, "Choix et nom de la phase choisie");
  EXPECT_EQ(AttachedToolTip(GetDlgItem(panel, IDC_PHZ_NAME)).detail, "Selector, name of the selected phase");
}

/// A row's name as the panel shows it: its label, or its key when it has none.
std::string LabelOfRow(const PhaseParamDesc& row) { return std::string(row.label.empty() ? row.key : row.label); }

TEST_F(PhasePanelTest, ANumberTypedIntoAParameterIsOneUndoStep) {
  int phase = -1;
  const HWND panel = PanelOnNewPhase(kKindDistanceToTracker, phase);
  ASSERT_TRUE(panel);
  const auto table = GetPhase(scene(), phase)->ParamTable(0);
  const auto rowOf = [&](std::string_view key) {
    for (size_t n = 0; n < table.size(); ++n)
      if (table[n].key == key) return int(n);
    return -1;
  };
  const auto type = [&](std::string_view key, std::string_view text) {
    ASSERT_TRUE(Widget::Find<Spinner>(Row(panel, rowOf(key)))) << key;
    drive::Click(Row(panel, rowOf(key)));
    drive::Settle();
    drive::Type(text);
    drive::Screenshot(panel, "phase_panel_typing");
    drive::Key(VK_RETURN);
    drive::Settle();
  };
  const double before = GetPhase(scene(), phase)->GetParamDouble(1);
  const int steps = scene().UndoCount();
  // An expression of the present value: "@" is 10.
  type("dist", "@/4+0.25");
  EXPECT_DOUBLE_EQ(GetPhase(scene(), phase)->GetParamDouble(1), 2.75);
  EXPECT_EQ(scene().UndoCount(), steps + 1);
  EXPECT_FALSE(IsPhaseDone(scene(), phase));
  // Whole numbers are rounded, and text that is no number changes nothing.
  type("frame", "4.6");
  EXPECT_EQ(GetPhase(scene(), phase)->GetParamInt(0), 5);
  type("dist", "far");
  EXPECT_DOUBLE_EQ(GetPhase(scene(), phase)->GetParamDouble(1), 2.75);
  EXPECT_EQ(scene().UndoCount(), steps + 2);
  scene().Undo();
  scene().Undo();
  EXPECT_DOUBLE_EQ(GetPhase(scene(), phase)->GetParamDouble(1), before);
  EXPECT_TRUE(IsPhaseDone(scene(), phase));

  // A drag writes the values it passes as it goes, and the whole drag is one step under the row's name.
  Spinner* dist = Widget::Find<Spinner>(Row(panel, rowOf("dist")));
  const WPARAM id = kFirstParamId + rowOf("dist");
  const auto notify = [&](WPARAM flags) { SendMessage(panel, WM_SPINNER_NOTIFY, id | flags, dist->window); };
  notify(kSpinStart);
  for (const double value : {4.0, 5.0, 6.5}) {
    dist->SetValue(value);
    notify(kSpinChange);
    EXPECT_DOUBLE_EQ(GetPhase(scene(), phase)->GetParamDouble(1), value);
    EXPECT_FALSE(IsPhaseDone(scene(), phase));
  }
  notify(kSpinCommit);
  drive::Settle();
  EXPECT_EQ(scene().UndoCount(), steps + 1);
  std::string name;
  ASSERT_TRUE(scene().UndoName(name, 0));
  EXPECT_EQ(name, LabelOfRow(table[size_t(rowOf("dist"))]));
  scene().Undo();
  EXPECT_DOUBLE_EQ(GetPhase(scene(), phase)->GetParamDouble(1), before);
}

// A row of mesh names is a text field: the names typed are written as one step under the row's name when the typing
// ends, and the field shows the stored names.
TEST_F(PhasePanelTest, TheMeshNamesOfAPhaseAreTypedIntoTheirRow) {
  int phase = -1;
  const HWND panel = PanelOnNewPhase(kKindZuveDariz, phase);
  ASSERT_TRUE(panel);
  const auto table = GetPhase(scene(), phase)->ParamTable(0);
  int row = -1;
  for (size_t n = 0; n < table.size() && row < 0; ++n)
    if (table[n].key == "remmesh") row = int(n);
  ASSERT_GE(row, 0);
  Editor* field = Widget::Find<Editor>(Row(panel, row));
  ASSERT_TRUE(field);
  const int steps = scene().UndoCount();
  drive::Click(field->window);
  drive::Type("Crate,Barrel\n");
  drive::Settle();
  EXPECT_EQ(GetPhase(scene(), phase)->GetParamString(kZdRemovalMeshes), "Crate,Barrel");
  EXPECT_EQ(scene().UndoCount(), steps + 1);
  std::string name;
  ASSERT_TRUE(scene().UndoName(name, 0));
  EXPECT_EQ(name, "Remove");
  EXPECT_FALSE(IsPhaseDone(scene(), phase));
  scene().Undo();
  SetFocus(panel);
  scene().RedrawAll();
  drive::Settle();
  EXPECT_EQ(field->GetText(), "");
  drive::Screenshot(panel, "phase_panel_mesh_names");
}

// The panel stands as its 108 x 395 dialog-unit layout: the name box across the top, the swatch and the kind text
// below it, and the parameter rows one every 15 units down the area from 5, 30, each reaching its right edge.
TEST_F(PhasePanelTest, TheControlsStandAtTheirPlacesInDialogUnits) {
  int phase = -1;
  const HWND panel = PanelOnNewPhase(kKindSlideIntoPosition, phase);
  ASSERT_TRUE(panel);
  const auto pixels = [&](RECT units) {
    MapDialogRect(panel, &units);
    return units;
  };
  const struct {
    int id;
    RECT units;
  } kPlaces[] = {
      {IDC_PHZ_NAME, {5, 0, 105, 12}},
      {IDC_PHZ_COLOR, {5, 15, 17, 27}},
      {IDC_PHZ_KIND, {20, 15, 105, 27}},
  };
  for (const auto& place : kPlaces) EXPECT_EQ(GetRectInParent(GetDlgItem(panel, place.id)), pixels(place.units));
  const RECT area = pixels({5, 30, 105, 395});
  EXPECT_EQ(GetRectInParent(GetDlgItem(panel, IDC_GUIAREA)), area);
  int placed = 0;
  for (size_t n = 0; n < GetPhase(scene(), phase)->ParamTable(0).size(); ++n) {
    const HWND control = Row(panel, int(n));
    if (!control) continue;
    const RECT at = GetRectInParent(control);
    EXPECT_EQ(at.top, area.top + pixels({0, 0, 0, int(n) * 15}).bottom) << n;
    EXPECT_EQ(at.Height(), pixels({0, 0, 0, 12}).bottom) << n;
    EXPECT_LE(at.right, area.right) << n;
    EXPECT_GE(at.left, area.left) << n;
    // A labelled control takes the right of the row, its label the left.
    if (const HWND label = Area(panel).controls[n].textWindow) {
      EXPECT_EQ(at.right, area.right) << n;
      EXPECT_EQ(GetRectInParent(label).left, area.left) << n;
    }
    ++placed;
  }
  EXPECT_GT(placed, 3);
  drive::Screenshot(panel, "phase_panel_layout");
}

TEST_F(PhasePanelTest, AYUpSceneShowsTheHeightAsY) {
  int phase = -1;
  const HWND panel = PanelOnNewPhase(kKindSlideIntoPosition, phase, [&] { scene().Put(1, SCENE, SCENE_AXES); });
  ASSERT_TRUE(panel);
  const auto table = GetPhase(scene(), phase)->ParamTable(1);
  const auto type = [&](std::string_view label, std::string_view text) {
    for (size_t n = 0; n < table.size(); ++n) {
      if (table[n].label != label) continue;
      drive::Click(Row(panel, int(n)));
      drive::Settle();
      drive::Type(text);
      drive::Key(VK_RETURN);
      drive::Settle();
    }
  };
  // "Wanted Y" is the scene's height; "Wanted Z" its Y, shown negated.
  type("Wanted Y", "3");
  type("Wanted Z", "2");
  drive::Screenshot(panel, "phase_panel_y_up");
  EXPECT_DOUBLE_EQ(GetPhase(scene(), phase)->GetParamDouble(2), 3);
  EXPECT_DOUBLE_EQ(GetPhase(scene(), phase)->GetParamDouble(1), -2);
}

TEST_F(PhasePanelTest, AYUpSceneLocksTheHeightWithTheYAxisBox) {
  int phase = -1;
  const HWND panel = PanelOnNewPhase(kKindPathLock, phase, [&] { scene().Put(1, SCENE, SCENE_AXES); });
  ASSERT_TRUE(panel);
  const auto table = GetPhase(scene(), phase)->ParamTable(1);
  // A new phase has X, Y and Z checked; the box labelled Y is the scene's Z, parameter 3.
  for (size_t n = 0; n < table.size(); ++n) {
    if (table[n].label != "Y Axis") continue;
    drive::Click(Row(panel, int(n)));
    drive::Settle();
  }
  drive::Screenshot(panel, "phase_panel_y_up_locks");
  EXPECT_EQ(GetPhase(scene(), phase)->GetParamInt(3), 0);
  EXPECT_EQ(GetPhase(scene(), phase)->GetParamInt(2), 1);
}

// An angle is typed in degrees and kept in radians.
TEST_F(PhasePanelTest, AnAngleIsTypedInDegrees) {
  int phase = -1;
  const HWND panel = PanelOnNewPhase(kKindSetHeading, phase);
  ASSERT_TRUE(panel);
  const auto table = GetPhase(scene(), phase)->ParamTable(0);
  int row = -1;
  for (size_t n = 0; n < table.size(); ++n)
    if (table[n].key == std::string_view("heading")) row = int(n);
  ASSERT_GE(row, 0);
  Spinner* heading = Widget::Find<Spinner>(Row(panel, row));
  ASSERT_TRUE(heading);
  drive::Click(heading->window);
  drive::Settle();
  drive::Type("90");
  drive::Key(VK_RETURN);
  drive::Settle();
  const int n = table[size_t(row)].attribute - A_PHASE_PARAM0;
  EXPECT_NEAR(GetPhase(scene(), phase)->GetParamAt(n, scene().CurrentFrame()), std::numbers::pi / 2, 1e-9);
  EXPECT_EQ(heading->FormatValue().substr(0, 2), "90");
}

TEST_F(PhasePanelTest, AChoiceLabelWithoutAValueTakesTheOneAfterTheLabelBefore) {
  struct Case {
    int kind;
    std::string_view key;
    std::vector<int> values;
  };
  const Case cases[] = {
      {kKindTrackerModes, "isSeed", {-1, 0, 1, 2}},         // -1=Unchanged|No|Yes|Main
      {kKindTrackerSolveStatus, "mode", {-1, 0, 1, 2, 3}},  // -1=Unchanged|Un-solve|...|Seed@Solve
      {kKindTrackerConstraints, "xpol", {-1, 0, 1, 2, 3}},  // -1=Unchanged|None|X>0|X<0|Main
      {kKindSolverSeeding, "stauto", {0, 1, 2, 3}},         // Unchanged|Automatic|Given|Main
      {kKindSolverSeeding, "nfc", {-1, 0, 1, 2, 3, -2}},    // every label with its own value
  };
  // One phase of each case; the panel follows the one selected.
  std::vector<int> phases;
  int last = -1;
  const HWND panel = PanelOnNewPhase(kKindSolve, last, [&] {
    for (const Case& c : cases) phases.push_back(CreatePhase(scene(), c.kind));
  });
  ASSERT_TRUE(panel);
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.key);
    const int phase = phases[k];
    scene().Begin();
    ClearPhaseSelection(scene());
    SetPhaseSelected(scene(), phase, true);
    scene().Accept("Select phase");
    scene().RedrawAll();
    drive::Settle();
    const auto table = GetPhase(scene(), phase)->ParamTable(0);
    size_t row = 0;
    while (row < table.size() && table[row].key != c.key) ++row;
    ASSERT_LT(row, table.size());
    Boxer* choice = Widget::Find<Boxer>(Row(panel, int(row)));
    ASSERT_TRUE(choice);
    ASSERT_EQ(size_t(choice->Count()), c.values.size());
    const GuiAreaControl& control = Area(panel).controls[row];
    ASSERT_EQ(control.values.size(), c.values.size());
    for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(control.values[i], c.values[i]) << control.texts[i];
    // A new phase leaves things as they are.
    EXPECT_EQ(choice->CurrentItemText(), "Unchanged");
    // Picking the last label stores its value, not its place in the list.
    choice->SetCurrentIndex(choice->Count() - 1);
    drive::Settle();
    EXPECT_EQ(GetPhase(scene(), phase)->GetParamInt(table[row].attribute - A_PHASE_PARAM0), c.values.back());
  }
}

TEST_F(PhasePanelTest, AChooserRowOffersTheMeshesOfTheScene) {
  int phase = -1, mesh = -1;
  const HWND panel = PanelOnNewPhase(kKindDropOnMesh, phase, [&] {
    mesh = NewMesh(scene());
    scene().PutS("Ground", MESH, mesh, MESH_NAME);
  });
  ASSERT_TRUE(panel);
  EXPECT_EQ(GetPhase(scene(), phase)->GetParamMesh(0), -1);
  Boxer* chooser = Widget::Find<Boxer>(Row(panel, 0));  // "Mesh"
  ASSERT_TRUE(chooser);
  ASSERT_EQ(chooser->Count(), 1);
  EXPECT_EQ(chooser->current, -1) << "no mesh is chosen yet";
  EXPECT_EQ(chooser->items[0].text, "Ground");
  // The list drops down under a click; the arrow key moves to the mesh and Return takes it.
  drive::Click(chooser->window);
  drive::Settle();
  drive::Screenshot(nullptr, "phase_panel_mesh_menu");
  drive::Key(VK_DOWN);
  drive::Key(VK_RETURN);
  drive::Settle();
  EXPECT_EQ(chooser->CurrentItemText(), "Ground");
  EXPECT_EQ(GetPhase(scene(), phase)->GetParamMesh(0), mesh);
  EXPECT_FALSE(IsPhaseDone(scene(), phase));
  std::string step;
  scene().UndoName(step);
  EXPECT_EQ(step, "Mesh") << "the step is named after the row";
  scene().Undo();
  EXPECT_EQ(GetPhase(scene(), phase)->GetParamMesh(0), -1);
}

// The area shows the single selected phase: another phase of the same kind keeps the controls and shows its own
// values, a phase of another kind gets the controls of its kind, and with no phase selected the area is empty.
TEST_F(PhasePanelTest, TheAreaFollowsTheSelectionAndKeepsItsControlsWithinAKind) {
  int first = -1, second = -1, other = -1;
  const HWND panel = PanelOnNewPhase(kKindDistanceToTracker, first, [&] {
    second = CreatePhase(scene(), kKindDistanceToTracker);
    GetPhase(scene(), second)->SetParamDouble(1, 7);
    other = CreatePhase(scene(), kKindSetHeading);
  });
  ASSERT_TRUE(panel);
  const auto select = [&](std::vector<int> phases) {
    scene().Begin();
    ClearPhaseSelection(scene());
    for (const int phase : phases) SetPhaseSelected(scene(), phase, true);
    scene().Accept("Select phase");
    scene().RedrawAll();
    drive::Settle();
  };
  const auto rowOf = [&](int phase, std::string_view key) {
    const auto table = GetPhase(scene(), phase)->ParamTable(0);
    return int(std::ranges::find(table, key, &PhaseParamDesc::key) - table.begin());
  };
  const HWND dist = Row(panel, rowOf(first, "dist"));
  ASSERT_TRUE(Spinner::Find(dist));
  EXPECT_DOUBLE_EQ(Spinner::Find(dist)->Value(), GetPhase(scene(), first)->GetParamDouble(1));

  select({second});
  EXPECT_EQ(Row(panel, rowOf(second, "dist")), dist) << "the same kind keeps its controls";
  EXPECT_DOUBLE_EQ(Spinner::Find(dist)->Value(), 7);

  select({other});
  const auto table = GetPhase(scene(), other)->ParamTable(0);
  ASSERT_EQ(Area(panel).controls.size(), table.size());
  for (size_t n = 0; n < table.size(); ++n) EXPECT_EQ(Area(panel).controls[n].item.key, table[n].key) << n;
  // The text of the stored trackers is shown as it stands.
  const auto stored = std::ranges::find(table, PhaseControl::TrackerChooser, &PhaseParamDesc::control);
  ASSERT_NE(stored, table.end());
  EXPECT_EQ(GetWindowText(Row(panel, int(stored - table.begin()))),
            GetPhase(scene(), other)->GetParamString(stored->attribute - A_PHASE_PARAM0));
  EXPECT_FALSE(GetWindowText(Row(panel, int(stored - table.begin()))).empty());

  select({});
  EXPECT_TRUE(Area(panel).controls.empty());
  EXPECT_EQ(Row(panel, 0), nullptr);
  EXPECT_EQ(GetWindowText(GetDlgItem(panel, IDC_PHZ_KIND)), "");
  EXPECT_EQ(Boxer::Find(panel, IDC_PHZ_NAME)->CurrentItemText(), "(no phases)");
  EXPECT_EQ(Swatch::Find(panel, IDC_PHZ_COLOR)->GetBackgroundColor(), Color::FromPacked(PackColor(128, 128, 128)));
}

TEST_F(PhasePanelTest, TheNameBoxSelectsAndRenamesAndTheSwatchShowsTheColour) {
  int phase = -1;
  const HWND panel = PanelOnNewPhase(kKindSolve, phase, [&] {
    CreatePhase(scene(), kKindCleanStart);
    CreatePhase(scene(), kKindCleanStart);
    for (const int p : {0, 1}) SetPhaseSelected(scene(), p, true);
  });
  ASSERT_TRUE(panel);
  Boxer* names = Boxer::Find(panel, IDC_PHZ_NAME);
  Swatch* swatch = Swatch::Find(panel, IDC_PHZ_COLOR);
  ASSERT_TRUE(names && swatch);
  // Three selected phases of the default colour; no one kind to show.
  EXPECT_EQ(GetWindowText(GetDlgItem(panel, IDC_PHZ_KIND)), "");
  ASSERT_EQ(names->Count(), 4);
  EXPECT_EQ(names->items[0].text, "(3 phases)");
  EXPECT_EQ(names->current, 0);
  EXPECT_EQ(swatch->GetBackgroundColor(), ThemeColor(UiColor::PhaseNormalRim));
  scene().Begin();
  scene().Put(0x00FF00, PHASE, 1, A_PHASE_COLOR);
  scene().Accept("Green");
  scene().RedrawAll();
  drive::Settle();
  EXPECT_EQ(swatch->GetBackgroundColor(), Color::FromPacked(PackColor(128, 128, 128)));

  // Row 1 is the first phase, after the summary.
  names->SetCurrentIndex(1);
  drive::Settle();
  EXPECT_EQ(SelectedPhaseCount(scene()), 1);
  EXPECT_TRUE(IsPhaseSelected(scene(), 0));
  std::string step;
  scene().UndoName(step);
  EXPECT_EQ(step, "Select phase");
  EXPECT_EQ(names->Count(), 3);
  EXPECT_EQ(GetWindowText(GetDlgItem(panel, IDC_PHZ_KIND)), GetPhase(scene(), 0)->KindName());

  const int steps = scene().UndoCount();
  drive::WhenModal([] {
    drive::Key(VK_BACK);
    drive::Type("Hero\n");
  });
  drive::Click(names->window, {8, line / 2});  // a click on the name renames
  drive::Settle();
  drive::Screenshot(panel, "phase_panel_named");
  EXPECT_EQ(GetPhaseName(scene(), 0), "Hero");
  EXPECT_EQ(scene().UndoCount(), steps + 1);
  step.clear();
  scene().UndoName(step);
  EXPECT_EQ(step, "Change Name");
  // Renaming on at once is the same step, which one undo takes back whole.
  drive::WhenModal([] {
    drive::Key(VK_END);
    drive::Type("ic\n");
  });
  drive::Click(names->window, {8, line / 2});
  drive::Settle();
  EXPECT_EQ(GetPhaseName(scene(), 0), "Heroic");
  EXPECT_EQ(scene().UndoCount(), steps + 1);
}

}  // namespace
