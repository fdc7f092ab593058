#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/base/files.h"
#include "core/language/language.h"
#include "core/language/language_table.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/lens_control_ids.h"
#include "core/platform/ids/preprocess_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "engine/lens/lens_param_fields.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/lens_types.h"
#include "script/driver/run_script.h"
#include "support/app/app_test.h"
#include "support/core/test_folders.h"
#include "ui/camera/cam_view.h"
#include "ui/lens/advanced_lens.h"
#include "ui/window/main_window.h"
#include "ui/window/panels.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip_provider.h"

namespace {

constexpr double kDegree = 0.017453292519943295;

class AdvancedLensTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    SetShotLength(20);
    scene().SetFrame(5);
    SetType(kLensClassic);
  }

  int Camera() const { return scene().GetObjCamera(scene().GetWorkingObject()); }

  void SetType(int type) {
    scene().Begin();
    scene().SetObjAdvLensType(Camera(), type);
    scene().Accept("type");
  }
  void Put(int attribute, double value) {
    scene().Begin();
    scene().Put(value, OBJECT, Camera(), attribute);
    scene().Accept("value");
  }
  int CalcBits() const { return scene().Get<int>(OBJECT, Camera(), OBJ_CALCLD); }

  HWND Open() {
    Send(IDM_LAUNCH_ADVLENS);
    drive::Settle();
    return AdvLensDialog(scene());
  }
  /// Clicks a control and answers the message box that it raises; the box's text.
  std::string ClickAnswering(HWND dialog, int id) {
    std::string message;
    drive::WhenModal([&] {
      message = drive::MessageBoxText();
      drive::PressMessageBoxButton("OK");
    });
    Click(dialog, id);
    EXPECT_TRUE(drive::WaitUntil([&] { return !message.empty(); }));
    return message;
  }
  void Click(HWND dialog, int id) {
    drive::Click(GetDlgItem(dialog, id));
    drive::Settle();
  }
  /// Types a value into a field, as the user would after clicking its number.
  void Type(HWND dialog, int id, const std::string& text) {
    Spinner* field = Spinner::Find(dialog, id);
    field->MakeInputOverlay();
    drive::Settle();
    drive::Type(text + "\n");
    drive::Settle();
  }
};

TEST_F(AdvancedLensTest, TheControlsCheckWhatASolveNeedsBeforeCalculating) {
  HWND dialog = Open();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(GetWindowText(dialog), "Advanced Lens Controls");
  drive::Screenshot(dialog, "advanced_lens_controls");

  // Eccentricity needs some distortion, the squash FOV a slope other than 1.
  struct Case {
    int box, bit, attribute;
    double refused, accepted;
    const char* start;
  };
  for (const Case& c : {Case{IDC_ADL_CALCECC, LENSCALC_ECCENTRICITY, OBJ_DISTORT, 0, 0.01, "The quadratic"},
                        Case{IDC_ADL_CALCFOV, LENSCALC_SQUASH_FOV, OBJ_SQUASH_SLOPE, 1, 1.001, "The squash slope"}}) {
    Put(c.attribute, c.refused);
    EXPECT_EQ(ClickAnswering(dialog, c.box).rfind(c.start, 0), 0u) << c.box;
    EXPECT_FALSE(CalcBits() & c.bit);
    Put(c.attribute, c.accepted);
    Click(dialog, c.box);
    EXPECT_TRUE(CalcBits() & c.bit);
  }
  // Both refusals are listed for translators.
  TempFolder words;
  LanguageTable& table = InterfaceLanguage();
  table.Build();
  ASSERT_TRUE(table.WriteTemplate(words.File("t.csv")));
  const std::string listed = words.Read("t.csv");
  for (const char* text : {"before initiating a solve with Calculate Eccentricity turned on",
                           "when initiating a solve with Calculate Squash Reference FOV turned on"})
    EXPECT_NE(listed.find(text), std::string::npos) << text;
  // With the squash FOV already on, other boxes turn on whatever the slope.
  Put(OBJ_SQUASH_SLOPE, 1);
  Click(dialog, IDC_ADL_CALCCUBIC);
  EXPECT_TRUE(CalcBits() & LENSCALC_CUBIC);

  // The rolling shutter field follows the shot's own setting.
  EXPECT_TRUE(Spinner::Find(dialog, IDC_ADL_SHUTTER)->IsEnabled());

  // Reset turns the calculations off and puts back the nominal values, which are not all zero.
  Click(dialog, IDC_ADL_RESET);
  EXPECT_EQ(CalcBits() & 0x1FF, 0);
  EXPECT_EQ(scene().Get<double>(OBJECT, Camera(), OBJ_ECCENTRICITY), 1.0);
  EXPECT_EQ(scene().Get<double>(OBJECT, Camera(), OBJ_SQUASH_SLOPE), 1.0);

  // The launcher closes what it opened.
  Send(IDM_LAUNCH_ADVLENS);
  drive::Settle();
  EXPECT_FALSE(AdvLensDialog(scene()));
  EXPECT_FALSE(IsWindow(dialog));
}

// Whoever hears that an advanced lens window opened finds it shown, with its tips, listed and showing the camera.
TEST_F(AdvancedLensTest, AWindowIsWholeWhenItReportsItsOpening) {
  struct Case {
    int type, dialogId, field, tipped;
    double value;
  };
  for (const Case& c : {Case{kLensClassic, IDD_ADVLENS, IDC_ADL_QUADRATIC, IDC_ADL_CALCQUADRATIC, 0.0375},
                        Case{5, IDD_ADVLENSA6MRG, IDC_PREP_ALPSPN0, IDC_ADL_RESET, 0.0625}}) {
    SetType(c.type);
    scene().Begin();
    if (c.type == kLensClassic)
      scene().Put(c.value, OBJECT, Camera(), OBJ_DISTORT);
    else
      scene().SetObjAdvParmKey(0, Camera(), 5, c.value);
    scene().Accept("value");
    bool heard = false, visible = false, listed = false;
    std::string tip;
    double shown = -1;
    const auto saved = TheToolkitHost().uiEvent;
    TheToolkitHost().uiEvent = [&](int id, HWND window, UIEventType type, const std::string&) {
      if (id != c.dialogId || type != UIEventType::DialogOpened) return;
      heard = true;
      visible = IsWindowVisible(window);
      listed = std::ranges::count(WindowState(scene()).floatingWindows, window) == 1;
      tip = AttachedToolTip(GetDlgItem(window, c.tipped)).text;
      if (const Spinner* field = Spinner::Find(window, c.field)) shown = field->Value();
    };
    const HWND window = Open();
    TheToolkitHost().uiEvent = saved;
    ASSERT_TRUE(window) << c.type;
    EXPECT_TRUE(heard && visible && listed) << c.type;
    EXPECT_FALSE(tip.empty()) << c.type;
    EXPECT_NEAR(shown, c.value, 1e-9) << c.type;
    Send(IDM_LAUNCH_ADVLENS);
    drive::Settle();
  }
}

TEST_F(AdvancedLensTest, ZoomingDistortionStoresValuesForTheFieldOfViewAtTheFrame) {
  HWND dialog = Open();
  ASSERT_TRUE(dialog);
  drive::Click(GetDlgItem(dialog, IDC_ADL_ZOOMDIST));
  drive::Settle();
  ASSERT_TRUE(CalcBits() & LENSCALC_ZOOM_AFFECTS);
  for (const auto& [fov, stored] : {std::pair{90.0, 0.05}, std::pair{60.0, 0.15}}) {
    scene().Begin();
    scene().SetObjFOV(Camera(), 5, fov * kDegree, KEY_KEYED);
    scene().Accept("fov");
    scene().RedrawAll();
    drive::Settle();
    Type(dialog, IDC_ADL_QUADRATIC, "0.05");
    EXPECT_NEAR(scene().Get<double>(OBJECT, Camera(), OBJ_DISTORT), stored, 1e-6) << fov;
    EXPECT_NEAR(Spinner::Find(dialog, IDC_ADL_QUADRATIC)->Value(), 0.05, 1e-6);
  }
}

TEST_F(AdvancedLensTest, TheWindowFollowsTheLensTypeThroughUndoAndRedo) {
  HWND dialog = Open();
  ASSERT_TRUE(dialog);
  Boxer* types = Boxer::Find(dialog, IDC_PREP_LENSTYPE);
  types->SetCurrent(LensTypePosition(kLensFisheyeEquisolid));
  SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDC_PREP_LENSTYPE, CBN_SELCHANGE), LPARAM(types->window));
  drive::Settle();
  EXPECT_EQ(scene().GetObjAdvLensType(Camera()), kLensFisheyeEquisolid);
  ASSERT_TRUE(AdvLensDialog(scene()));
  EXPECT_EQ(GetWindowText(AdvLensDialog(scene())), "Equisolid Fisheye Solver Controls");
  drive::Screenshot(AdvLensDialog(scene()), "fisheye_solver_controls");

  Send(IDM_EDIT_UNDO);
  drive::Settle();
  EXPECT_EQ(scene().GetObjAdvLensType(Camera()), kLensClassic);
  EXPECT_EQ(GetWindowText(AdvLensDialog(scene())), "Advanced Lens Controls");
  Send(IDM_EDIT_REDO);
  drive::Settle();
  EXPECT_EQ(GetWindowText(AdvLensDialog(scene())), "Equisolid Fisheye Solver Controls");

  // Choosing the type that is already set records nothing.
  const int steps = scene().UndoCount();
  ChangeCameraLensType(scene(), LensTypePosition(kLensFisheyeEquisolid));
  EXPECT_EQ(scene().UndoCount(), steps);
  // A row past the list is the Classic type.
  EXPECT_EQ(LensTypeAtPosition(12), kLensClassic);
}

TEST_F(AdvancedLensTest, AScriptsLensTypeChangeRemakesTheOpenWindowAndUndoesWithIt) {
  ASSERT_TRUE(Open());
  const TempFolder folder;
  const std::string path = folder.Path() + "/lens_type.tsl";
  ASSERT_TRUE(WriteWholeFile(path, "Cam[1].lensType = " + std::to_string(kLensFisheyeEquisolid)));
  ASSERT_TRUE(RunScriptFile(scene(), path));
  drive::Settle();
  EXPECT_EQ(scene().GetObjAdvLensType(Camera()), kLensFisheyeEquisolid);
  ASSERT_TRUE(AdvLensDialog(scene()));
  EXPECT_EQ(GetWindowText(AdvLensDialog(scene())), "Equisolid Fisheye Solver Controls");

  Send(IDM_EDIT_UNDO);
  drive::Settle();
  EXPECT_EQ(scene().GetObjAdvLensType(Camera()), kLensClassic);
  EXPECT_EQ(GetWindowText(AdvLensDialog(scene())), "Advanced Lens Controls");
}

class LensSolverPanelTest : public AdvancedLensTest {
 protected:
  void SetUp() override {
    AdvancedLensTest::SetUp();
    SetType(5);
    panel = Open();
    ASSERT_TRUE(panel);
  }
  // The page shown is kept for the life of the program: put back the first, where the next test expects to start.
  void TearDown() override {
    if (panel && IsWindow(panel)) Page(0);
    AdvancedLensTest::TearDown();
  }
  int Mode(int n) const { return scene().GetObjAdvParmMode(n, Camera()); }
  void Page(int page) {
    drive::Click(GetDlgItem(panel, IDC_PREP_ANA6S1 + page));
    drive::Settle();
  }
  HWND panel = nullptr;
};

TEST_F(LensSolverPanelTest, SetMostToAnimatesWhatMayBeAnimatedAndCalculatesTheRest) {
  EXPECT_EQ(GetWindowText(panel), "Anamorphic-6th-Merged Solver Controls");
  drive::Screenshot(panel, "merged_anamorphic_solver_controls");
  Boxer* most = Boxer::Find(panel, IDC_ADL_SHRMODE);
  const auto choose = [&](int entry) {
    most->SetCurrent(entry);
    SendMessage(panel, WM_COMMAND, MAKEWPARAM(IDC_ADL_SHRMODE, CBN_SELCHANGE), LPARAM(most->window));
    drive::Settle();
  };
  choose(4);
  for (int n = 0; n < LensParamCount(5); ++n) EXPECT_EQ(Mode(n), IsStaticLensParam(5, n) ? 1 : 3) << n;
  EXPECT_EQ(Mode(9), 1);
  EXPECT_EQ(most->current, 0);
  choose(1);
  for (int n = 0; n < LensParamCount(5); ++n) EXPECT_EQ(Mode(n), 0) << n;

  // A right click steps back from Manual: to Animate by frame, or for a centre parameter to Calculate. The listener
  // hears the command with its notification code in the high word, at its start and at its end.
  std::vector<std::pair<int, UIEventType>> events;
  const auto saved = TheToolkitHost().uiEvent;
  TheToolkitHost().uiEvent = [&](int id, HWND window, UIEventType type, const std::string&) {
    if (window == panel) events.emplace_back(id, type);
  };
  drive::Click(GetDlgItem(panel, IDC_ADL_MODE0), drive::CenterOf(GetDlgItem(panel, IDC_ADL_MODE0)),
               drive::Button::Right);
  drive::Settle();
  TheToolkitHost().uiEvent = saved;
  EXPECT_EQ(Mode(0), 3);
  const std::vector<std::pair<int, UIEventType>> expected = {{2479 | 0x10000, UIEventType::Started},
                                                             {2479 | 0x10000, UIEventType::Done}};
  EXPECT_EQ(events, expected);
  Page(1);
  drive::Screenshot(panel, "merged_anamorphic_page_two");
  drive::Click(GetDlgItem(panel, IDC_ADL_MODE0), drive::CenterOf(GetDlgItem(panel, IDC_ADL_MODE0)),
               drive::Button::Right);
  drive::Settle();
  EXPECT_EQ(Mode(9), 1);
  // The rolling shutter's button toggles its bit.
  drive::Click(GetDlgItem(panel, IDC_ADL_MODE0 + 6));
  drive::Settle();
  EXPECT_TRUE(CalcBits() & LENSCALC_ROLLING);
  Page(0);
}

// The last page's fields: the coefficients are plain numbers, the rotation an angle and the anamorphic distance a
// real number without natural bounds.
TEST_F(LensSolverPanelTest, EachFieldOfTheLastPageShowsItsOwnKindOfValue) {
  Page(1);
  const auto kindAt = [&](int row) { return Spinner::Find(panel, IDC_PREP_ALPSPN0 + row)->kind; };
  EXPECT_EQ(GetDlgItemStr(panel, IDC_PREP_ALPLAB0 + 5), "Anam.Distance");
  EXPECT_EQ(kindAt(5), Spinner::eReal);
  EXPECT_EQ(kindAt(4), Spinner::eAngle);
  EXPECT_EQ(kindAt(0), Spinner::eFloat);
  EXPECT_EQ(kindAt(6), Spinner::eFloat);
}

TEST_F(LensSolverPanelTest, ADragIsOneKeyedStepAndKeysAreFoundAndTrimmed) {
  Page(1);
  // Row 2 of the second page is HSCL.
  ASSERT_STREQ(LensParamName(5, 11), "HSCL");
  HWND field = GetDlgItem(panel, IDC_PREP_ALPSPN0 + 2);
  const int steps = scene().UndoCount();
  const POINT middle = drive::CenterOf(field);
  drive::Drag(field, middle, {middle.x + 40, middle.y});
  drive::Settle();
  EXPECT_EQ(scene().UndoCount(), steps + 1);
  std::string name;
  scene().UndoName(name);
  EXPECT_EQ(name, "Set lens HSCL (solver)");
  EXPECT_EQ(scene().CountObjAdvParmKeys(11, Camera()), 1);
  EXPECT_GE(scene().FindObjAdvParmKey(11, Camera(), 5), 0);

  // Keys at 2 and 12: the key buttons, which show the key glyphs, stop on them and then at the shot's ends.
  EXPECT_EQ(PushButton::Find(panel, IDC_ADL_BWDKEY)->icon, "previous-key");
  EXPECT_EQ(PushButton::Find(panel, IDC_ADL_FWDKEY)->icon, "next-key");
  scene().Begin();
  scene().SetObjAdvParmKey(11, Camera(), 2, 1.1);
  scene().SetObjAdvParmKey(11, Camera(), 12, 1.2);
  scene().Accept("keys");
  for (const auto& [button, expected] :
       {std::pair{IDC_ADL_FWDKEY, 12}, std::pair{IDC_ADL_FWDKEY, 19}, std::pair{IDC_ADL_BWDKEY, 12},
        std::pair{IDC_ADL_BWDKEY, 5}, std::pair{IDC_ADL_BWDKEY, 2}, std::pair{IDC_ADL_BWDKEY, 0}}) {
    drive::Click(GetDlgItem(panel, button));
    drive::Settle();
    EXPECT_EQ(scene().CurrentFrame(), expected);
  }
  // Reset with Shift at frame 5 trims every parameter's keys from there on.
  scene().SetFrame(5);
  drive::Click(GetDlgItem(panel, IDC_ADL_RESET), drive::CenterOf(GetDlgItem(panel, IDC_ADL_RESET)), drive::Button::Left,
               drive::kShift);
  drive::Settle();
  EXPECT_GE(scene().FindObjAdvParmKey(11, Camera(), 2), 0);
  EXPECT_LT(scene().FindObjAdvParmKey(11, Camera(), 12), 0);
}

// The key buttons change the frame; a camera view that doesn't follow the selection keeps its pan.
TEST_F(LensSolverPanelTest, TheKeyButtonsLeaveAViewThatDoesNotFollowTheSelectionWhereItIs) {
  OpenPanel(PANEL_FEATURES);
  drive::Settle();
  const std::vector<CamView*> views = FindCamViews(scene());
  ASSERT_FALSE(views.empty());
  CamView& view = *views.front();
  scene().Begin();
  const int tracker = CreateTrackerAt(view, {0.6, 0.5});
  for (int f = 0; f < 20; ++f) scene().SetTkPos(tracker, f, TK_TRACKED | TK_ENABLED | TK_VALID, {0.6, 0.5});
  scene().ClearTkSelection();
  scene().SetTkSelected(tracker, true);
  scene().SetObjAdvParmKey(0, Camera(), 12, 1.1);
  scene().Accept("Tracker and key");
  UiState(scene()).panToFollow = 0;
  ASSERT_FALSE(view.IsFollowing());
  const double panX = view.panX, panY = view.panY;
  drive::Click(GetDlgItem(panel, IDC_ADL_FWDKEY));
  drive::Settle();
  ASSERT_EQ(scene().CurrentFrame(), 12);
  EXPECT_EQ(view.panX, panX);
  EXPECT_EQ(view.panY, panY);
}

// The five panels' tooltips are among the interface texts from the start, before any of them has opened.
TEST(LensSolverPanelTips, AreKnownBeforeAnyPanelOpens) {
  const auto owners = TextOwner::All();
  for (const char* key : {"advrad4lens", "advmodlens", "advana6lens", "advana6Mlens", "advfishlens"})
    EXPECT_TRUE(std::ranges::any_of(owners, [&](const TextOwner* owner) { return owner->Name() == key; })) << key;
}

TEST_F(LensSolverPanelTest, PlusKeysKeysTheParametersAnimatedAtKeys) {
  scene().Begin();
  scene().SetObjAdvParmMode(0, Camera(), 2);
  scene().SetObjAdvParmMode(1, Camera(), 3);
  scene().Accept("modes");
  drive::Click(GetDlgItem(panel, IDC_ADL_ADDKEYS));
  drive::Settle();
  EXPECT_GE(scene().FindObjAdvParmKey(0, Camera(), 5), 0);
  EXPECT_LT(scene().FindObjAdvParmKey(1, Camera(), 5), 0);
  std::string name;
  scene().UndoName(name);
  EXPECT_EQ(name, "Add keys on at-keys parameters");
  // The key shows as the field's key mark.
  EXPECT_TRUE(Spinner::Find(panel, IDC_PREP_ALPSPN0)->keyed);
}

}  // namespace
