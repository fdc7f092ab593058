#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/listener/window_lookup.h"
#include "core/base/files.h"
#include "core/base/strings.h"
#include "core/language/language.h"
#include "core/language/language_table.h"
#include "core/platform/ids/constraints_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ui_colors.h"
#include "core/prefs/wf_prefs.h"
#include "engine/constraints/cns_description.h"
#include "engine/mesh/mesh_access.h"
#include "scene/items/attributes/constraint.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/things/thing.h"
#include "scene/items/things/thing_kind.h"
#include "support/app/app_test.h"
#include "support/core/test_folders.h"
#include "support/scene/solved_scene.h"
#include "ui/constraints/cns_panel.h"
#include "ui/window/commands.h"
#include "ui/window/usage_events.h"
#include "ui/window/window_parts.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/lists/lister.h"

namespace {

int KindItem(std::string_view name) {
  const auto kinds = AllAdvCnsDescriptions();
  for (int i = 0; i < int(kinds.size()); ++i)
    if (kinds[i]->Name() == name) return i + 1;
  return -1;
}

/// A control of the panel, of one of its lists or areas, or of a field in an area.
HWND FindControl(HWND parent, int id) {
  if (const HWND direct = GetDlgItem(parent, id)) return direct;
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    if (const HWND found = FindControl(child, id)) return found;
  return nullptr;
}

/// The panel's own child window that holds `control`.
HWND AreaOf(HWND panel, HWND control) {
  while (control && GetParent(control) != panel) control = GetParent(control);
  return control;
}

class AdvCnsPanelTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    scene().Begin();
    MakeSolvedScene(scene(), {.trackers = 12});
    scene().Accept("Solved scene");
    scene().SyncActiveObject();
    panel = OpenPanel(PANEL_CONSTRAINTS);
    ASSERT_TRUE(panel);
    drive::Settle();
  }

  template <class Control>
  Control* Find(int id) const {
    return Widget::Find<Control>(FindControl(panel, id));
  }
  void SelectTrackers(int count) {
    scene().Begin();
    scene().ClearTkSelection();
    for (int t = 0; t < count; ++t) scene().SetTkSelected(t, true);
    scene().Accept("Select");
    scene().RedrawAll();
  }
  void Add(std::string_view kind) {
    Find<Boxer>(IDC_ADVCNS_KINDS)->SetCurrentIndex(KindItem(kind));
    drive::Settle();
  }
  std::vector<std::string> Rows(int id) const {
    std::vector<std::string> rows;
    for (const auto& item : Find<Lister>(id)->items) rows.push_back(item.text);
    return rows;
  }
  size_t TrackerCount(int c) const { return scene().List<Ruid>(ADVCNS, c, ADVCNS_TRACKERS).size(); }
  /// The name of the step that undo would take back.
  std::string LastStep() const {
    std::string name;
    scene().UndoName(name);
    return name;
  }

  HWND panel = nullptr;
};

// Docked too, the panel is as high as what it shows: the list alone, then the shown constraint's settings and lists.
TEST_F(AdvCnsPanelTest, TheDockedPanelIsAsHighAsWhatItShows) {
  const auto bottomOf = [&](int id) { return GetRectInParent(GetDlgItem(panel, id)).bottom; };
  const auto height = [&] {
    RECT frame{};
    GetWindowRect(panel, &frame);
    return int(frame.bottom - frame.top);
  };
  scene().RedrawAll();
  drive::Settle();
  EXPECT_EQ(height(), bottomOf(IDC_ADVCNS_LIST) + 5);  // the margin of U/4
  SelectTrackers(4);
  Add("FlattenPlane");
  EXPECT_GT(height(), bottomOf(IDC_ADVCNS_REPORT));
}

// Its sizes are in the interface unit U (20 at scale 1): side margins U/4, the list at least 6U high, the title and
// report at least 2U, each spinner 4U wide against the right margin.
TEST_F(AdvCnsPanelTest, ThePanelsSizesAreInTheInterfaceUnit) {
  SelectTrackers(4);
  Add("FlattenPlane");
  const int width = GetClientRect(panel).right;
  const auto rect = [&](int id) { return GetRectInParent(GetDlgItem(panel, id)); };
  EXPECT_GE(rect(IDC_ADVCNS_LIST).bottom - rect(IDC_ADVCNS_LIST).top, 120);
  for (const int id : {IDC_ADVCNS_TITLE, IDC_ADVCNS_REPORT}) EXPECT_GE(rect(id).bottom - rect(id).top, 40) << id;
  for (const int id : {IDC_ADVCNS_LIST, IDC_ADVCNS_KINDS, IDC_ADVCNS_TITLE, IDC_ADVCNS_REPORT}) {
    EXPECT_EQ(rect(id).left, 5) << id;
    EXPECT_EQ(rect(id).right, width - 5) << id;
  }
  for (const int id : {IDC_ADVCNS_OVERALL, IDC_ADVCNS_OPACITY, IDC_ADVCNS_WEIGHT}) {
    EXPECT_EQ(rect(id).right - rect(id).left, 80) << id;
    EXPECT_EQ(rect(id).right, width - 5) << id;
  }
  // Nothing overlaps what lies below it.
  EXPECT_LE(rect(IDC_ADVCNS_LIST).bottom, rect(IDC_ADVCNS_TITLE).top);
  EXPECT_LE(rect(IDC_ADVCNS_TITLE).bottom, rect(IDC_ADVCNS_ENABLE).top);
  EXPECT_LE(rect(IDC_ADVCNS_OPACITY_LABEL).right, rect(IDC_ADVCNS_OPACITY).left);
}

// Its rows lie U/4 apart below a margin of U/4, docked or floating. It is never narrower than 148 pixels at the
// interface scale, nor than what its controls ask for, and what spans it follows its width.
TEST_F(AdvCnsPanelTest, ThePanelsRowsAreAQuarterUnitApartAndItKeepsItsLeastWidth) {
  SelectTrackers(4);
  Add("FlattenPlane");
  const std::vector<std::vector<int>> rows{{IDC_ADVCNS_ENABLEALL},
                                           {IDC_ADVCNS_OVERALL_LABEL, IDC_ADVCNS_OVERALL},
                                           {IDC_ADVCNS_KINDS},
                                           {IDC_ADVCNS_LIST},
                                           {IDC_ADVCNS_TITLE},
                                           {IDC_ADVCNS_ENABLE},
                                           {IDC_ADVCNS_FREEZE, IDC_ADVCNS_COLOR},
                                           {IDC_ADVCNS_SHOW, IDC_ADVCNS_FLASH},
                                           {IDC_ADVCNS_OPACITY_LABEL, IDC_ADVCNS_OPACITY},
                                           {IDC_ADVCNS_WEIGHT_LABEL, IDC_ADVCNS_WEIGHT},
                                           {IDC_ADVCNS_REPORT}};
  // The space above each row, the first row's from the top.
  const auto gaps = [&](HWND of, bool titled) {
    std::vector<LONG> found;
    LONG bottom = 0;
    const auto rect = [&](int id) { return GetRectInParent(GetDlgItem(of, id)); };
    if (titled) found.push_back(rect(IDC_ADVCNS_GROUP).top), bottom = rect(IDC_ADVCNS_GROUP).bottom;
    for (const std::vector<int>& row : rows) {
      LONG top = rect(row[0]).top, end = rect(row[0]).bottom;
      for (const int id : row) top = std::min(top, rect(id).top), end = std::max(end, rect(id).bottom);
      found.push_back(top - bottom);
      bottom = end;
    }
    return found;
  };
  EXPECT_EQ(gaps(panel, true), std::vector<LONG>(rows.size() + 1, 5));

  // Narrowed by its host, the docked panel takes its least width back at the next refresh.
  RECT frame{};
  GetWindowRect(panel, &frame);
  SetWindowPos(panel, nullptr, 0, 0, 100, frame.bottom - frame.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  scene().RedrawAll();
  drive::Settle();
  const int width = GetClientRect(panel).right;
  const RECT kinds = GetRectInParent(GetDlgItem(panel, IDC_ADVCNS_KINDS));
  EXPECT_GE(width, 148);
  EXPECT_GE(kinds.right - kinds.left, Find<Boxer>(IDC_ADVCNS_KINDS)->SizeHint().x);
  EXPECT_EQ(kinds.right, width - 5);

  // At an interface scale of 2 the floating panel is at least 296 pixels wide, its unit 40.
  Widget* main = Widget::Find<Widget>(mainWindow());
  ASSERT_TRUE(main);
  main->SetScale(2);
  const HWND floating = CreateFloatingAdvCnsPanel(scene());
  main->SetScale(1);
  ASSERT_TRUE(floating);
  drive::Settle();
  drive::Screenshot(floating, "floating_constraints_at_scale_2");
  const int wide = GetClientRect(floating).right;
  EXPECT_GE(wide, 296);
  EXPECT_EQ(GetRectInParent(GetDlgItem(floating, IDC_ADVCNS_LIST)).right, wide - 10);
  EXPECT_EQ(gaps(floating, false), std::vector<LONG>(rows.size(), 10));
  DestroyWindow(floating);
}

// The generated-mesh controls lie U/4 apart, at the panel's margin, with "Generate" half the width.
TEST_F(AdvCnsPanelTest, TheGeneratedMeshControlsAreLaidOutInTheInterfaceUnit) {
  MoveWindow(mainWindow(), 0, 0, 1280, 1000);
  SelectTrackers(0);
  Add("Box");
  drive::Screenshot(panel, "constraints_box_options");
  const auto rect = [&](int id) {
    RECT r{};
    GetWindowRect(FindControl(panel, id), &r);
    MapWindowPoints(nullptr, panel, reinterpret_cast<POINT*>(&r), 2);
    return r;
  };
  const RECT generate = rect(IDC_ADVCNS_OPT_GENERATE), show = rect(IDC_ADVCNS_OPT_MESH_SHOW),
             name = rect(IDC_ADVCNS_OPT_MESH_NAME), select = rect(IDC_ADVCNS_OPT_MESH_SELECT),
             disassociate = rect(IDC_ADVCNS_OPT_DISASSOCIATE), placeholder = rect(IDC_ADVCNS_OPT_PLACEHOLDER);
  const int width = GetClientRect(panel).right;
  EXPECT_EQ(generate.left, 5);
  EXPECT_EQ(generate.right - generate.left, (width - 10) / 2);
  EXPECT_EQ((std::vector<long>{show.left - generate.right, name.top - generate.bottom, select.top - name.bottom,
                               disassociate.left - select.right, placeholder.top - select.bottom}),
            (std::vector<long>{5, 5, 5, 5, 5}));
  EXPECT_EQ((std::vector<long>{name.left, select.left, placeholder.left}), (std::vector<long>{5, 5, 5}));
}

TEST_F(AdvCnsPanelTest, AddingTakesTheSelectedTrackersAndIsOneUndoStep) {
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(panel, IDC_ADVCNS_TITLE)));
  SelectTrackers(4);
  Add("FlattenPlane");
  ASSERT_EQ(scene().Count(ADVCNS), 1);
  EXPECT_EQ(scene().GetS(ADVCNS, 0, ADVCNS_KIND), "FlattenPlane");
  EXPECT_EQ(TrackerCount(0), 4u);
  EXPECT_EQ(Find<Boxer>(IDC_ADVCNS_KINDS)->current, 0);
  EXPECT_EQ(AdvCnsPanel::CurrentConstraintOf(panel), 0);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(panel, IDC_ADVCNS_TITLE)));
  EXPECT_EQ(Rows(IDC_ADVCNS_TRK_LIST).size(), 4u);
  EXPECT_EQ(Rows(IDC_ADVCNS_TRK_LIST)[0], scene().GetS(TRACKER, 0, TRACKER_NAME));
  // A box takes 8: with 4 selected it is made without them, as the kind's check will say.
  Add("Box");
  ASSERT_EQ(scene().Count(ADVCNS), 2);
  EXPECT_EQ(TrackerCount(1), 4u);
  Add("Parallel");
  EXPECT_EQ(TrackerCount(2), 0u) << "a kind without trackers takes none";
  EXPECT_EQ(FindControl(panel, IDC_ADVCNS_TRK_LIST), nullptr);
  EXPECT_NE(FindControl(panel, IDC_ADVCNS_CHILD_LIST), nullptr);

  Send(IDM_EDIT_UNDO);
  Send(IDM_EDIT_UNDO);
  drive::Settle();
  EXPECT_EQ(scene().Count(ADVCNS), 1);
  EXPECT_EQ(Rows(IDC_ADVCNS_LIST).size(), 1u);
}

TEST_F(AdvCnsPanelTest, SettingsAreUndoStepsAndDeleteRemovesTheConstraint) {
  SelectTrackers(3);
  Add("Straighten");
  const int c = AdvCnsPanel::CurrentConstraintOf(panel);
  ASSERT_EQ(c, 0);
  drive::Click(GetDlgItem(panel, IDC_ADVCNS_ENABLE));
  drive::Settle();
  EXPECT_EQ(scene().Get<int>(ADVCNS, c, ADVCNS_ENABLE), 0);
  EXPECT_FALSE(Find<Lister>(IDC_ADVCNS_LIST)->items[0].enabled) << "a disabled constraint's row is dimmed";
  drive::Click(GetDlgItem(panel, IDC_ADVCNS_FREEZE));
  drive::Settle();
  EXPECT_EQ(scene().Get<int>(ADVCNS, c, ADVCNS_FREEZE), 1);

  // A typed weight is one step; a right-click resets it to 1.
  Spinner* weight = Find<Spinner>(IDC_ADVCNS_WEIGHT);
  weight->Emit(&Spinner::ValueChanged, 2.5, false);
  drive::Settle();
  EXPECT_DOUBLE_EQ(scene().Get<double>(ADVCNS, c, ADVCNS_WEIGHT), 2.5);
  weight->Emit(&Spinner::RightClicked);
  drive::Settle();
  EXPECT_DOUBLE_EQ(scene().Get<double>(ADVCNS, c, ADVCNS_WEIGHT), 1.0);
  Send(IDM_EDIT_UNDO);
  drive::Settle();
  EXPECT_DOUBLE_EQ(scene().Get<double>(ADVCNS, c, ADVCNS_WEIGHT), 2.5);

  // A drag that is cancelled leaves the value as it was; a released one is one step.
  Spinner* opacity = Find<Spinner>(IDC_ADVCNS_OPACITY);
  const double before = scene().Get<double>(ADVCNS, c, ADVCNS_OPACITY);
  opacity->Emit(&Spinner::Pressed);
  opacity->Emit(&Spinner::ValueChanged, 0.2, true);
  opacity->Emit(&Spinner::ValueChanged, 0.3, true);
  opacity->Emit(&Spinner::Cancelled);
  drive::Settle();
  EXPECT_DOUBLE_EQ(scene().Get<double>(ADVCNS, c, ADVCNS_OPACITY), before);
  opacity->Emit(&Spinner::Pressed);
  opacity->Emit(&Spinner::ValueChanged, 0.2, true);
  opacity->Emit(&Spinner::ValueChanged, 0.3, true);
  opacity->Emit(&Spinner::Released);
  drive::Settle();
  EXPECT_DOUBLE_EQ(scene().Get<double>(ADVCNS, c, ADVCNS_OPACITY), 0.3);
  Send(IDM_EDIT_UNDO);
  drive::Settle();
  EXPECT_DOUBLE_EQ(scene().Get<double>(ADVCNS, c, ADVCNS_OPACITY), before);

  Find<Lister>(IDC_ADVCNS_LIST)->Emit(&Lister::RequestDeletion, 0);
  drive::Settle();
  EXPECT_EQ(scene().Count(ADVCNS), 0);
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(panel, IDC_ADVCNS_TITLE)));
  EXPECT_EQ(FindControl(panel, IDC_ADVCNS_TRK_LIST), nullptr);
  Send(IDM_EDIT_UNDO);
  drive::Settle();
  EXPECT_EQ(scene().Count(ADVCNS), 1);
}

TEST_F(AdvCnsPanelTest, DeleteAfterAClickOnTheCurrentRowStaysInTheList) {
  // Room for the tracker list under the constraint list.
  MoveWindow(mainWindow(), 0, 0, 1920, 1080);
  drive::Settle();
  SelectTrackers(3);
  Add("Straighten");
  Add("FlattenPlane");
  ASSERT_EQ(scene().Count(ADVCNS), 2);
  const int trackers = scene().Count(TRACKER);
  // The tracker list's current row, then the constraint list's: each click lands on the row already current.
  struct Case {
    int list;
    int row;
  };
  for (const Case& step : {Case{IDC_ADVCNS_TRK_LIST, 0}, Case{IDC_ADVCNS_LIST, 1}}) {
    SCOPED_TRACE(step.list);
    SelectTrackers(3);
    Lister* list = Find<Lister>(step.list);
    ASSERT_TRUE(list);
    list->SetCurrent(step.row);
    drive::Settle();
    ASSERT_EQ(list->current, step.row);
    const size_t rows = list->items.size();
    drive::Click(list->window, {20, step.row * list->Unit() + list->Unit() / 2});
    drive::Settle();
    drive::Key(VK_DELETE);
    drive::Settle();
    EXPECT_EQ(scene().Count(TRACKER), trackers) << "the main window's Delete took the selected trackers";
    EXPECT_EQ(Find<Lister>(step.list)->items.size(), rows - 1) << "the list's own Delete took its row";
  }
}

TEST_F(AdvCnsPanelTest, AFullConstraintRefusesMoreTrackersWithoutAnUndoStep) {
  SelectTrackers(0);
  Add("Rectangular");
  SelectTrackers(3);
  drive::Screenshot(mainWindow(), "constraints_docked");
  PushButton* add = Find<PushButton>(IDC_ADVCNS_TRK_ADD);
  add->Emit(&PushButton::Clicked);
  drive::Settle();
  EXPECT_EQ(TrackerCount(0), 3u);
  SelectTrackers(5);
  const auto steps = scene().UndoCount();
  add->Emit(&PushButton::Clicked);
  drive::Settle();
  EXPECT_EQ(TrackerCount(0), 3u) << "the fifth is refused, and the fourth added with it taken back";
  EXPECT_EQ(scene().UndoCount(), steps);

  // Right-click removes them all, in one step.
  add->Emit(&PushButton::RightClicked);
  drive::Settle();
  EXPECT_EQ(TrackerCount(0), 0u);
  EXPECT_EQ(Rows(IDC_ADVCNS_TRK_LIST).size(), 0u);
}

TEST_F(AdvCnsPanelTest, ChildrenOfferOnlyWhatTheParentTakesAndADoubleClickGoesToOne) {
  SelectTrackers(3);
  Add("Straighten");
  Add("FlattenPlane");
  Add("IntersectsAtPoint");
  Add("IntersectsAtPoint");
  ASSERT_EQ(AdvCnsPanel::CurrentConstraintOf(panel), 3);
  // Entries: the prompt, the line, the plane, the other point, and the parent itself (dimmed).
  Boxer* offer = Find<Boxer>(IDC_ADVCNS_CHILD_ADD);
  ASSERT_EQ(offer->Count(), 5);
  EXPECT_TRUE(offer->items[1].enabled);
  EXPECT_FALSE(offer->items[4].enabled);
  offer->SetCurrentIndex(3);  // the other intersection
  drive::Settle();
  EXPECT_EQ(Rows(IDC_ADVCNS_CHILD_LIST).size(), 1u);

  // A double-click on a child goes to it.
  AdvCnsPanel::Of(panel)->SelectConstraint(3);
  drive::Settle();
  Find<Lister>(IDC_ADVCNS_CHILD_LIST)->Emit(&Lister::DoubleClicked, 0);
  drive::Settle();
  EXPECT_EQ(AdvCnsPanel::CurrentConstraintOf(panel), 2);
}

// Each kind with options shows its own area between its report and its tracker list; a kind without shows none.
TEST_F(AdvCnsPanelTest, EachKindShowsItsOwnOptionsAreaAboveItsLists) {
  MoveWindow(mainWindow(), 0, 0, 1920, 1080);
  drive::Settle();
  SelectTrackers(0);
  const struct {
    const char* kind;
    int control;  ///< the area's first control; 0 for none
    bool placeholder;
  } cases[] = {
      {"Box", IDC_ADVCNS_OPT_GENERATE, true},
      {"Circle", IDC_ADVCNS_OPT_GENERATE, false},
      {"Cylinder", IDC_ADVCNS_OPT_GENERATE, false},
      {"Rectangular", IDC_ADVCNS_OPT_GENERATE, false},
      {"DistanceRatio", IDC_ADVCNS_OPT_RATIO, false},
      {"EvenlySpaced", IDC_ADVCNS_OPT_PLACEHOLDER, true},
      {"FarEvenlySpaced", IDC_ADVCNS_OPT_PLACEHOLDER, true},
      {"IntersectsAtPoint", IDC_ADVCNS_OPT_OUTPUT, false},
      {"MeshLinked", IDC_ADVCNS_OPT_LINK_MESH, false},
      {"Simple 3-4 Trackers", IDC_ADVCNS_OPT_PARALLEL, false},
      {"FlattenPlane", 0, false},
      {"Parallel", 0, false},
  };
  constexpr int kAreaControls[] = {IDC_ADVCNS_OPT_GENERATE, IDC_ADVCNS_OPT_RATIO,     IDC_ADVCNS_OPT_PLACEHOLDER,
                                   IDC_ADVCNS_OPT_OUTPUT,   IDC_ADVCNS_OPT_LINK_MESH, IDC_ADVCNS_OPT_PARALLEL};
  for (const auto& step : cases) {
    SCOPED_TRACE(step.kind);
    Add(step.kind);
    for (const int id : kAreaControls) {
      const bool wanted = id == step.control || (id == IDC_ADVCNS_OPT_PLACEHOLDER && step.placeholder);
      EXPECT_EQ(FindControl(panel, id) != nullptr, wanted) << id;
    }
    if (!step.control) continue;
    const HWND area = AreaOf(panel, FindControl(panel, step.control));
    ASSERT_TRUE(area);
    EXPECT_TRUE(IsWindowVisible(area));
    EXPECT_GE(GetRectInParent(area).top, GetRectInParent(GetDlgItem(panel, IDC_ADVCNS_REPORT)).bottom);
    if (const HWND trackers = FindControl(panel, IDC_ADVCNS_TRK_LIST)) {
      EXPECT_GE(GetRectInParent(GetParent(trackers)).top, GetRectInParent(area).bottom);
    }
  }
  // Going back to a constraint of the kind shown keeps its area; another kind replaces it.
  Find<Lister>(IDC_ADVCNS_LIST)->SetCurrent(0);
  scene().RedrawAll();
  drive::Settle();
  const HWND boxArea = AreaOf(panel, FindControl(panel, IDC_ADVCNS_OPT_GENERATE));
  Find<Lister>(IDC_ADVCNS_LIST)->SetCurrent(1);
  scene().RedrawAll();
  drive::Settle();
  EXPECT_EQ(FindControl(panel, IDC_ADVCNS_OPT_PLACEHOLDER), nullptr);
  EXPECT_FALSE(IsWindow(boxArea));
}

// The options areas' captions are in the interface language.
TEST_F(AdvCnsPanelTest, TheOptionsCaptionsAreInTheInterfaceLanguage) {
  const TempFolder folder;
  LanguageTable& language = InterfaceLanguage();
  const struct English {
    ~English() { InterfaceLanguage().Clear(); }  // for the tests that follow in this process
  } english;
  language.Build();
  ASSERT_TRUE(language.WriteTemplate(folder.File("template.csv")));
  std::string texts = ReadWholeFile(folder.File("template.csv")).value_or("");
  // The generated-mesh area's tooltips are listed for translators too.
  for (const char* tip : {"When checked, a mesh will be generated or updated", "Controls the generated mesh's Show",
                          "The name of the generated mesh, for display", "Select the generated mesh in the viewports",
                          "Click this to disassociate the existing generated mesh", "Add a placeholder tracker"})
    EXPECT_NE(texts.find(tip), std::string::npos) << tip;
  ASSERT_TRUE(ReplaceAll(texts, "\"Disassociate\"", "\"Dissocier\""));
  ASSERT_TRUE(ReplaceAll(texts, "\"+Placeholder\"", "\"+Substitut\""));
  ASSERT_TRUE(WriteWholeFile(folder.File("fr.csv"), texts));
  ASSERT_TRUE(language.ReadCsv(folder.File("fr.csv"), true));
  SelectTrackers(0);
  Add("Box");
  EXPECT_EQ(GetWindowText(FindControl(panel, IDC_ADVCNS_OPT_DISASSOCIATE)), "Dissocier");
  EXPECT_EQ(GetWindowText(FindControl(panel, IDC_ADVCNS_OPT_PLACEHOLDER)), "+Substitut");
}

// Every action of an options area is one undo step, which undo takes back whole.
TEST_F(AdvCnsPanelTest, EveryOptionsEditIsOneUndoStep) {
  MoveWindow(mainWindow(), 0, 0, 1920, 1080);
  drive::Settle();
  SelectTrackers(0);
  const auto step = [&](const char* what, const std::function<void()>& act, const std::function<bool()>& changed) {
    SCOPED_TRACE(what);
    const auto steps = scene().UndoCount();
    act();
    drive::Settle();
    EXPECT_TRUE(changed());
    EXPECT_EQ(scene().UndoCount(), steps + 1);
    Send(IDM_EDIT_UNDO);
    drive::Settle();
    EXPECT_FALSE(changed());
    Send(IDM_EDIT_REDO);
    drive::Settle();
    EXPECT_TRUE(changed());
  };

  Add("Box");
  const int box = AdvCnsPanel::CurrentConstraintOf(panel);
  const int generate = scene().Get<int>(ADVCNS, box, ADVCNS_GENERATE_MESH);
  step(
      "Generate", [&] { drive::Click(FindControl(panel, IDC_ADVCNS_OPT_GENERATE)); },
      [&] { return scene().Get<int>(ADVCNS, box, ADVCNS_GENERATE_MESH) != generate; });
  const int trackers = scene().Count(TRACKER);
  step(
      "+Placeholder", [&] { drive::Click(FindControl(panel, IDC_ADVCNS_OPT_PLACEHOLDER)); },
      [&] { return scene().Count(TRACKER) == trackers + 1 && TrackerCount(box) == 1; });
  EXPECT_EQ(Rows(IDC_ADVCNS_TRK_LIST), std::vector<std::string>{"Placeholder1"});
  drive::Click(FindControl(panel, IDC_ADVCNS_OPT_PLACEHOLDER));
  drive::Settle();
  EXPECT_EQ(Rows(IDC_ADVCNS_TRK_LIST), (std::vector<std::string>{"Placeholder1", "Placeholder2"}));
  EXPECT_EQ(Find<Lister>(IDC_ADVCNS_TRK_LIST)->current, 1) << "the new placeholder is shown selected";

  Add("DistanceRatio");
  const int ratio = AdvCnsPanel::CurrentConstraintOf(panel);
  step(
      "typed ratio", [&] { Find<Spinner>(IDC_ADVCNS_OPT_RATIO)->Emit(&Spinner::ValueChanged, 4.0, false); },
      [&] { return scene().Get<double>(ADVCNS, ratio, ADVCNS_ARG) == 4.0; });
  step(
      "Invert", [&] { drive::Click(FindControl(panel, IDC_ADVCNS_OPT_INVERT)); },
      [&] { return scene().Get<double>(ADVCNS, ratio, ADVCNS_ARG) == 0.25; });
  EXPECT_DOUBLE_EQ(Find<Spinner>(IDC_ADVCNS_OPT_RATIO)->Value(), 0.25);

  Add("Simple 3-4 Trackers");
  const int simple = AdvCnsPanel::CurrentConstraintOf(panel);
  ASSERT_EQ(scene().Get<int>(ADVCNS, simple, ADVCNS_OPTIONS), 1) << "new ones start perpendicular";
  EXPECT_TRUE(Find<CheckBox>(IDC_ADVCNS_OPT_PERPENDICULAR)->IsChecked());
  step(
      "Parallel", [&] { drive::Click(FindControl(panel, IDC_ADVCNS_OPT_PARALLEL)); },
      [&] { return scene().Get<int>(ADVCNS, simple, ADVCNS_OPTIONS) == 0; });

  Add("IntersectsAtPoint");
  const int point = AdvCnsPanel::CurrentConstraintOf(panel);
  // The field's tip keeps its English text beside it, shown while Shift or Control is held.
  const WidgetToolTip tip = Find<Editor>(IDC_ADVCNS_OPT_OUTPUT)->toolTip;
  EXPECT_TRUE(tip.detail.starts_with("Optional: The tracker with this name")) << tip.detail;
  step(
      "output tracker",
      [&] { Find<Editor>(IDC_ADVCNS_OPT_OUTPUT)->Emit(&Editor::EditingFinished, std::string("Corner")); },
      [&] { return scene().GetS(ADVCNS, point, ADVCNS_ARG_STRING) == "Corner"; });
}

// The ratio's field stands above Invert. A drag is one step "Distance Ratio", and none once cancelled; a right click
// resets the ratio to 1; Invert keeps a ratio beyond what the spinner shows, which shows it clamped.
TEST_F(AdvCnsPanelTest, TheDistanceRatioDragIsOneStepAndInvertKeepsWhatTheSpinnerCannotShow) {
  MoveWindow(mainWindow(), 0, 0, 1920, 1080);
  drive::Settle();
  SelectTrackers(0);
  Add("DistanceRatio");
  const int c = AdvCnsPanel::CurrentConstraintOf(panel);
  const auto ratio = [&] { return scene().Get<double>(ADVCNS, c, ADVCNS_ARG); };
  EXPECT_DOUBLE_EQ(ratio(), 1.0);
  Spinner* spinner = Find<Spinner>(IDC_ADVCNS_OPT_RATIO);
  auto* invert = Find<PushButton>(IDC_ADVCNS_OPT_INVERT);
  ASSERT_TRUE(spinner && invert);
  EXPECT_EQ(spinner->Width(), 4 * spinner->Unit());
  EXPECT_GT(GetRectInParent(invert->window).top, GetRectInParent(GetParent(spinner->window)).top);

  const int steps = scene().UndoCount();
  const auto drag = [&](void (*end)()) {
    spinner->Emit(&Spinner::Pressed);
    spinner->Emit(&Spinner::ValueChanged, 2.0, true);
    spinner->Emit(&Spinner::ValueChanged, 3.0, true);
    spinner->Emit(end);
    drive::Settle();
  };
  drag(&Spinner::Cancelled);
  EXPECT_DOUBLE_EQ(ratio(), 1.0);
  EXPECT_EQ(scene().UndoCount(), steps);
  drag(&Spinner::Released);
  EXPECT_DOUBLE_EQ(ratio(), 3.0);
  EXPECT_EQ(scene().UndoCount(), steps + 1);
  EXPECT_EQ(LastStep(), "Distance Ratio");

  spinner->Emit(&Spinner::RightClicked);
  drive::Settle();
  EXPECT_DOUBLE_EQ(ratio(), 1.0);
  EXPECT_EQ(LastStep(), "Distance Ratio Reset");

  scene().Begin();
  scene().Put(0.005, ADVCNS, c, ADVCNS_ARG);
  scene().Accept("Tiny ratio");
  scene().RedrawAll();
  drive::Settle();
  drive::Click(invert->window);
  drive::Settle();
  EXPECT_DOUBLE_EQ(ratio(), 200.0);
  EXPECT_EQ(LastStep(), "Invert Distance Ratio");
  EXPECT_DOUBLE_EQ(spinner->Value(), 100.0);
}

// The mode's two buttons stand one above the other, a group that shows the constraint's mode; each click, also on
// the button already checked, writes its mode as a step "Set constraint mode", and an undo shows the mode before.
TEST_F(AdvCnsPanelTest, TheSimple34ModeButtonsAreAGroupAndEachClickIsAStep) {
  MoveWindow(mainWindow(), 0, 0, 1920, 1080);
  drive::Settle();
  SelectTrackers(0);
  Add("Simple 3-4 Trackers");
  const int c = AdvCnsPanel::CurrentConstraintOf(panel);
  auto* parallel = Find<RadioButton>(IDC_ADVCNS_OPT_PARALLEL);
  auto* perpendicular = Find<RadioButton>(IDC_ADVCNS_OPT_PERPENDICULAR);
  ASSERT_TRUE(parallel && perpendicular);
  EXPECT_GT(GetRectInParent(perpendicular->window).top, GetRectInParent(parallel->window).bottom - 1);
  EXPECT_EQ(GetRectInParent(perpendicular->window).left, GetRectInParent(parallel->window).left);
  EXPECT_FALSE(parallel->IsChecked());
  EXPECT_TRUE(perpendicular->IsChecked());

  const int steps = scene().UndoCount();
  drive::Click(parallel->window);
  drive::Settle();
  EXPECT_EQ(scene().Get<int>(ADVCNS, c, ADVCNS_OPTIONS), 0);
  EXPECT_TRUE(parallel->IsChecked());
  EXPECT_FALSE(perpendicular->IsChecked());
  drive::Click(parallel->window);
  drive::Settle();
  EXPECT_EQ(scene().UndoCount(), steps + 2);
  EXPECT_EQ(LastStep(), "Set constraint mode");

  Send(IDM_EDIT_UNDO);
  Send(IDM_EDIT_UNDO);
  drive::Settle();
  EXPECT_EQ(scene().Get<int>(ADVCNS, c, ADVCNS_OPTIONS), 1);
  EXPECT_TRUE(perpendicular->IsChecked());
  EXPECT_FALSE(parallel->IsChecked());
}

// The mesh controls act on the linked mesh, found by its id: renamed it stays linked, Select toggles it (clearing the
// trackers when selecting), and once cut loose or deleted the controls are off and do nothing.
TEST_F(AdvCnsPanelTest, TheMeshControlsFollowTheLinkedMeshByItsId) {
  MoveWindow(mainWindow(), 0, 0, 1920, 1080);
  drive::Settle();
  SelectTrackers(0);
  Add("Box");
  const int box = AdvCnsPanel::CurrentConstraintOf(panel);
  const auto enabled = [&](int id) { return IsWindowEnabled(FindControl(panel, id)); };
  EXPECT_FALSE(enabled(IDC_ADVCNS_OPT_MESH_SELECT)) << "no mesh is linked yet";
  scene().Begin();
  const int mesh = NewMesh(scene());
  scene().PutS("Crate", MESH, mesh, MESH_NAME);
  scene().Put(1, MESH, mesh, MESH_SHOW);
  scene().Put(scene().ItemUniqueId(MESH, mesh), ADVCNS, box, ADVCNS_MESH);
  scene().Accept("Link");
  scene().RedrawAll();
  drive::Settle();
  ASSERT_TRUE(enabled(IDC_ADVCNS_OPT_MESH_SELECT));
  EXPECT_EQ(Find<Editor>(IDC_ADVCNS_OPT_MESH_NAME)->GetText(), "Crate");
  EXPECT_TRUE(Find<CheckBox>(IDC_ADVCNS_OPT_MESH_SHOW)->IsChecked());

  drive::Click(FindControl(panel, IDC_ADVCNS_OPT_MESH_SHOW));
  drive::Settle();
  EXPECT_EQ(scene().Get<int>(MESH, mesh, MESH_SHOW), 0);
  Find<Editor>(IDC_ADVCNS_OPT_MESH_NAME)->Emit(&Editor::EditingFinished, std::string("Lid"));
  drive::Settle();
  EXPECT_EQ(scene().GetS(MESH, mesh, MESH_NAME), "Lid");
  EXPECT_EQ(scene().ConstraintMesh(box), mesh);

  SelectTrackers(2);
  drive::Click(FindControl(panel, IDC_ADVCNS_OPT_MESH_SELECT));
  drive::Settle();
  EXPECT_TRUE(IsMeshSelected(scene(), mesh));
  EXPECT_TRUE(scene().SelectedTrackers().empty());
  drive::Click(FindControl(panel, IDC_ADVCNS_OPT_MESH_SELECT));
  drive::Settle();
  EXPECT_FALSE(IsMeshSelected(scene(), mesh));

  drive::Click(FindControl(panel, IDC_ADVCNS_OPT_DISASSOCIATE));
  drive::Settle();
  EXPECT_EQ(scene().ConstraintMesh(box), -1);
  EXPECT_EQ(scene().GetS(MESH, mesh, MESH_NAME), "Lid") << "the mesh stays in the scene";
  EXPECT_FALSE(enabled(IDC_ADVCNS_OPT_MESH_SELECT));
  EXPECT_FALSE(enabled(IDC_ADVCNS_OPT_DISASSOCIATE));
  EXPECT_EQ(Find<Editor>(IDC_ADVCNS_OPT_MESH_NAME)->GetText(), "");
  EXPECT_TRUE(enabled(IDC_ADVCNS_OPT_GENERATE));
}

// The mesh-linked kind's two buttons stand one below the other. Reimport does nothing until a mesh is linked, then is
// one step; the link button then names the mesh, and its tip adds the linked mesh, its English text beside it.
TEST_F(AdvCnsPanelTest, TheMeshLinkedButtonsReimportOnlyALinkedMeshAndNameIt) {
  MoveWindow(mainWindow(), 0, 0, 1920, 1080);
  drive::Settle();
  SelectTrackers(0);
  Add("MeshLinked");
  const int c = AdvCnsPanel::CurrentConstraintOf(panel);
  auto* link = Find<PushButton>(IDC_ADVCNS_OPT_LINK_MESH);
  auto* reimport = Find<PushButton>(IDC_ADVCNS_OPT_REIMPORT);
  ASSERT_TRUE(link && reimport);
  EXPECT_GT(GetRectInParent(reimport->window).top, GetRectInParent(link->window).top);
  EXPECT_EQ(link->GetText(), "Link Mesh");
  EXPECT_TRUE(reimport->toolTip.detail.starts_with("Click this button to reimport")) << reimport->toolTip.detail;
  const int steps = scene().UndoCount();
  drive::Click(reimport->window);
  drive::Settle();
  EXPECT_EQ(scene().UndoCount(), steps) << "no mesh is linked";

  scene().Begin();
  const int mesh = NewMesh(scene());
  scene().PutS("Crate", MESH, mesh, MESH_NAME);
  scene().Put(scene().ItemUniqueId(MESH, mesh), ADVCNS, c, ADVCNS_MESH);
  if (!scene().CountOrZero(ADVCNS, c, ADVCNS_TRACKERS))
    scene().InsertTracker(c, scene().Get<Ruid>(TRACKER, 0, TRACKER_RUID), -1);
  scene().Accept("Link");
  scene().RedrawAll();
  drive::Settle();
  EXPECT_EQ(link->GetText(), "Crate");
  EXPECT_TRUE(link->toolTip.detail.ends_with("\rCurrently linked mesh: Crate")) << link->toolTip.detail;
  const int linked = scene().UndoCount();
  drive::Click(reimport->window);
  drive::Settle();
  EXPECT_EQ(scene().UndoCount(), linked + 1);
  EXPECT_EQ(scene().CountOrZero(ADVCNS, c, ADVCNS_TRACKERS), 0) << "the mesh has no linked trackers";
}

// Only the list moves its current row: a constraint picked in a view leaves the list on its row and its object.
TEST_F(AdvCnsPanelTest, AConstraintPickedInAViewLeavesTheCurrentRow) {
  SelectTrackers(0);
  Add("Straighten");
  Add("FlattenPlane");
  ASSERT_EQ(AdvCnsPanel::CurrentConstraintOf(panel), 1);
  scene().Begin();
  SelectThing(scene(), MakeThing(scene(), THING_CONSTRAINT, 0).get());
  scene().Accept("Select constraint");
  scene().RedrawAll();
  drive::Settle();
  EXPECT_EQ(AdvCnsPanel::CurrentConstraintOf(panel), 1);
  EXPECT_EQ(AdvCnsListedObject(scene()), Focus(scene()).ActiveObject());
  Find<Lister>(IDC_ADVCNS_LIST)->SetCurrent(0);
  scene().RedrawAll();
  drive::Settle();
  EXPECT_EQ(AdvCnsPanel::CurrentConstraintOf(panel), 0);
}

TEST_F(AdvCnsPanelTest, TheFloatingPanelOpensClosesAndFollowsChanges) {
  std::vector<std::string> events;
  const UsageEventWriter previous =
      SetUsageEventWriter([&](std::string_view type, const UsageEventProperties&) { events.emplace_back(type); });
  Send(IDM_LAUNCH_GEOCON);
  SetUsageEventWriter(previous);
  EXPECT_EQ(events, std::vector<std::string>{"LaunchGeometryConstraints"});
  drive::Settle();
  const HWND floating = drive::FindTopLevel("Geometry Constraints");
  ASSERT_TRUE(floating);
  EXPECT_EQ(ControlClassName(floating), "GeometryConstraints");  // as the command port and scripts see it
  SelectTrackers(4);
  Add("FlattenPlane");
  EXPECT_EQ(Widget::Find<Lister>(floating, IDC_ADVCNS_LIST)->Count(), 1);
  drive::Screenshot(floating, "floating_constraints");
  EXPECT_TRUE(IsCommandChecked(scene(), IDM_LAUNCH_GEOCON));
  // With more than one open, the command closes them all and opens none.
  const HWND second = CreateFloatingAdvCnsPanel(scene());
  ASSERT_TRUE(second);
  Send(IDM_LAUNCH_GEOCON);
  drive::Settle();
  EXPECT_FALSE(IsWindow(floating));
  EXPECT_FALSE(IsWindow(second));
  EXPECT_EQ(drive::FindTopLevel("Geometry Constraints"), nullptr);
  EXPECT_FALSE(IsCommandChecked(scene(), IDM_LAUNCH_GEOCON));
}

// The rename prompt stands over the panel it was asked from, the floating window included.
TEST_F(AdvCnsPanelTest, TheRenamePromptBelongsToThePanelsWindow) {
  SelectTrackers(4);
  Add("FlattenPlane");
  Send(IDM_LAUNCH_GEOCON);
  drive::Settle();
  const HWND floating = drive::FindTopLevel("Geometry Constraints");
  ASSERT_TRUE(floating);
  Lister* list = Widget::Find<Lister>(floating, IDC_ADVCNS_LIST);
  list->SetCurrent(0);
  HWND owner = nullptr;
  drive::WhenModal([&] {
    owner = GetWindow(GetActiveWindow(), GW_OWNER);
    drive::Screenshot(nullptr, "constraint_rename_prompt");
    drive::Type("Ground\n");
  });
  list->Emit(&Lister::DoubleClicked, 0);
  drive::Settle();
  EXPECT_EQ(owner, floating);
  EXPECT_EQ(scene().GetS(ADVCNS, 0, ADVCNS_NAME), "Ground");
  EXPECT_EQ(LastStep(), "Rename Geometry Constraint");
}

// Two drags of one row are one undo step; the Delete key takes a child off the list, and a disabled child is dimmed.
TEST_F(AdvCnsPanelTest, ChildrenReorderInOneStepAndLeaveWithTheDeleteKey) {
  SelectTrackers(3);
  Add("Straighten");
  Add("Straighten");
  Add("IntersectsAtPoint");
  const int parent = AdvCnsPanel::CurrentConstraintOf(panel);
  ASSERT_EQ(parent, 2);
  for (const int item : {1, 2}) {
    Find<Boxer>(IDC_ADVCNS_CHILD_ADD)->SetCurrentIndex(item);
    drive::Settle();
  }
  const auto children = [&] {
    const auto ids = scene().List<Ruid>(ADVCNS, parent, ADVCNS_CHILDREN);
    return std::vector<Ruid>(ids.begin(), ids.end());
  };
  const Ruid first = scene().ConstraintRuid(0), second = scene().ConstraintRuid(1);
  ASSERT_EQ(children(), (std::vector<Ruid>{first, second}));
  EXPECT_EQ(Find<Boxer>(IDC_ADVCNS_CHILD_ADD)->current, 0) << "the prompt shows again";

  const auto steps = scene().UndoCount();
  Lister* list = Find<Lister>(IDC_ADVCNS_CHILD_LIST);
  list->Emit(&Lister::Swapped, 0, 1);
  drive::Settle();
  list->Emit(&Lister::Swapped, 1, 0);
  drive::Settle();
  list->Emit(&Lister::Swapped, 0, 1);
  drive::Settle();
  EXPECT_EQ(children(), (std::vector<Ruid>{second, first}));
  EXPECT_EQ(scene().UndoCount(), steps + 1);
  Send(IDM_EDIT_UNDO);
  drive::Settle();
  EXPECT_EQ(children(), (std::vector<Ruid>{first, second}));

  scene().Begin();
  scene().Put(0, ADVCNS, 1, ADVCNS_ENABLE);
  scene().Accept("Disable");
  scene().RedrawAll();
  drive::Settle();
  ASSERT_EQ(Find<Lister>(IDC_ADVCNS_CHILD_LIST)->Count(), 2);
  EXPECT_TRUE(Find<Lister>(IDC_ADVCNS_CHILD_LIST)->items[0].enabled);
  EXPECT_FALSE(Find<Lister>(IDC_ADVCNS_CHILD_LIST)->items[1].enabled);

  Find<Lister>(IDC_ADVCNS_CHILD_LIST)->Emit(&Lister::RequestDeletion, 0);
  drive::Settle();
  EXPECT_EQ(children(), (std::vector<Ruid>{second}));
  EXPECT_EQ(Rows(IDC_ADVCNS_CHILD_LIST).size(), 1u);

  // A child listed twice: deleting its second row takes its first entry.
  scene().Begin();
  scene().Insert(2, ADVCNS, parent, ADVCNS_CHILDREN, 1);
  scene().Put(first, ADVCNS, parent, ADVCNS_CHILDREN, 1);
  scene().Put(second, ADVCNS, parent, ADVCNS_CHILDREN, 2);
  scene().Accept("Twice");
  scene().RedrawAll();
  drive::Settle();
  Find<Lister>(IDC_ADVCNS_CHILD_LIST)->Emit(&Lister::RequestDeletion, 2);
  drive::Settle();
  EXPECT_EQ(children(), (std::vector<Ruid>{first, second}));
}

// A tracker listed twice: deleting its second row takes its first entry.
TEST_F(AdvCnsPanelTest, DeletingARowTakesTheFirstEntryOfItsTracker) {
  SelectTrackers(2);
  Add("Straighten");
  const int c = AdvCnsPanel::CurrentConstraintOf(panel);
  ASSERT_GE(c, 0);
  const auto ids = [&] {
    const auto list = scene().List<Ruid>(ADVCNS, c, ADVCNS_TRACKERS);
    return std::vector<Ruid>(list.begin(), list.end());
  };
  const std::vector<Ruid> two = ids();
  ASSERT_EQ(two.size(), 2u);
  scene().Begin();
  scene().Insert(1, ADVCNS, c, ADVCNS_TRACKERS, 2);
  scene().Put(two[0], ADVCNS, c, ADVCNS_TRACKERS, 2);
  scene().Accept("Twice");
  scene().RedrawAll();
  drive::Settle();
  Find<Lister>(IDC_ADVCNS_TRK_LIST)->Emit(&Lister::RequestDeletion, 2);
  drive::Settle();
  EXPECT_EQ(ids(), (std::vector<Ruid>{two[1], two[0]}));
}

// "Select" selects exactly the constraint's trackers; "Colorize" paints them in its colour, into the alternate colour
// alone while the views show alternate colours.
TEST_F(AdvCnsPanelTest, TheTrackerButtonsSelectAndColorizeTheConstraintsTrackers) {
  SelectTrackers(3);
  Add("Straighten");
  const int c = AdvCnsPanel::CurrentConstraintOf(panel);
  ASSERT_EQ(TrackerCount(c), 3u);
  SelectTrackers(5);
  scene().Begin();
  scene().SetTkSelected(0, false);
  scene().Put(0x00123456, ADVCNS, c, ADVCNS_COLOR);
  for (int t = 0; t < 5; ++t)
    scene().Put(0x00FFFFFF, TRACKER, t, TRACKER_COLOR), scene().Put(0, TRACKER, t, TRACKER_ALTCOLOR);
  scene().Accept("Set up");
  scene().RedrawAll();
  drive::Settle();
  Find<PushButton>(IDC_ADVCNS_TRK_SELECT)->Emit(&PushButton::Clicked);
  drive::Settle();
  EXPECT_EQ(scene().SelectedTrackers(), (std::vector<int>{0, 1, 2}));

  scene().taffy_flags |= TAFFY_ALT_COLORS;
  Find<PushButton>(IDC_ADVCNS_TRK_COLORIZE)->Emit(&PushButton::Clicked);
  drive::Settle();
  EXPECT_EQ(scene().Get<int>(TRACKER, 1, TRACKER_ALTCOLOR), 0x00123456);
  EXPECT_EQ(scene().Get<int>(TRACKER, 1, TRACKER_COLOR), 0x00FFFFFF);
  scene().taffy_flags &= ~TAFFY_ALT_COLORS;
  Find<PushButton>(IDC_ADVCNS_TRK_COLORIZE)->Emit(&PushButton::Clicked);
  drive::Settle();
  for (int t = 0; t < 3; ++t) EXPECT_EQ(scene().Get<int>(TRACKER, t, TRACKER_COLOR), 0x00123456) << t;
  EXPECT_EQ(scene().Get<int>(TRACKER, 3, TRACKER_COLOR), 0x00FFFFFF) << "not one of the constraint's";
}

// Closed where it was moved to, it opens there again.
TEST_F(AdvCnsPanelTest, TheFloatingPanelReopensWhereItWasLeft) {
  Send(IDM_LAUNCH_GEOCON);
  drive::Settle();
  HWND floating = drive::FindTopLevel("Geometry Constraints");
  ASSERT_TRUE(floating);
  SetWindowPos(floating, nullptr, 213, 131, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  drive::Settle();
  RECT moved{};
  GetWindowRect(floating, &moved);
  Send(IDM_LAUNCH_GEOCON);
  drive::Settle();
  ASSERT_FALSE(IsWindow(floating));
  Send(IDM_LAUNCH_GEOCON);
  drive::Settle();
  floating = drive::FindTopLevel("Geometry Constraints");
  ASSERT_TRUE(floating);
  RECT reopened{};
  GetWindowRect(floating, &reopened);
  EXPECT_EQ(reopened.left, moved.left);
  EXPECT_EQ(reopened.top, moved.top);
  EXPECT_EQ(moved.left, 213);
  Send(IDM_LAUNCH_GEOCON);
  drive::Settle();
}

}  // namespace

TEST_F(AdvCnsPanelTest, FlashShowsOffUntilTheFirstTickOnUntilTheFourthAndEndsAtTheFifth) {
  SelectTrackers(4);
  Add("FlattenPlane");
  ASSERT_EQ(scene().Count(ADVCNS), 1);
  scene().Begin();
  scene().Put(0x123456, ADVCNS, 0, ADVCNS_COLOR);
  scene().Accept("Colour");
  const auto shown = [&] { return MakeThing(scene(), THING_CONSTRAINT, 0)->GetColor(); };
  const PackedColor on = Prefs().GetColor(UiColor::FlashOn), off = Prefs().GetColor(UiColor::FlashOff);
  ASSERT_NE(on, off);
  // The button is pressed without running the event loop, so the flash timer cannot tick on its own here.
  Find<PushButton>(IDC_ADVCNS_FLASH)->Emit(&PushButton::Clicked);
  EXPECT_EQ(shown(), off) << "before the first tick";
  drive::Screenshot(panel, "constraints_panel_flashing");
  const std::vector<PackedColor> afterTick = {on, on, on, off};
  for (size_t tick = 0; tick < afterTick.size(); ++tick) {
    FlashTick(scene());
    EXPECT_EQ(shown(), afterTick[tick]) << "after tick " << tick + 1;
  }
  FlashTick(scene());
  EXPECT_EQ(scene().flashConstraint, -1);
  EXPECT_EQ(shown(), PackedColor(0x123456));
}
