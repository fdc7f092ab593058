#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/strings.h"
#include "core/language/language.h"
#include "core/language/language_table.h"
#include "core/os/assertion.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/lens_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "engine/solve/lineup.h"
#include "engine/solve/spinal.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/interface_state.h"
#include "scene/items/lens_types.h"
#include "scene/items/shot_images.h"
#include "scene/items/things/thing.h"
#include "scene/items/things/thing_kind.h"
#include "support/app/app_test.h"
#include "support/core/test_folders.h"
#include "support/scene/redraw_counter.h"
#include "support/scene/solved_scene.h"
#include "ui/lens/lens_panel.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/paint/painter.h"
#include "widgets/panels/host_panel.h"
#include "widgets/toolkit_host.h"

namespace {

class LensPanelTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    SetShotLength(20);
    scene().SetFrame(5);
    panel = OpenPanel(PANEL_LENS);
    ASSERT_TRUE(panel);
    drive::Settle();
  }

  int Camera() const { return scene().GetObjCamera(scene().GetWorkingObject()); }
  /// Scrolls the panel so that the control can be clicked.
  HWND Reveal(int id) {
    const HWND control = GetDlgItem(panel, id);
    if (auto* host = Widget::Find<HostPanel>(GetParent(panel))) host->ScrollTo(GetRectInParent(control).top - 20);
    drive::Settle();
    return control;
  }

  /// Spinal editing on, solving, with the camera refined and zooming, as one step.
  void SpinalSolveOnAZoomingCamera() {
    scene().Begin();
    SetSpinalMode(scene(), SpinalMode::Solve);
    scene().Put(SOLVEMD_REFINE, OBJECT, Camera(), OBJ_SOLVEMD);
    scene().Put(LENSMODE_ZOOMING, OBJECT, Camera(), OBJ_LENSMODE);
    scene().Accept("Spinal");
  }

  HWND panel = nullptr;
};

// The panel tells the command port that it opened, and paints itself in the interface colours.
TEST_F(LensPanelTest, ThePanelReportsItsOpeningAndTakesTheInterfaceColours) {
  const HDC dc = GetDC(panel);
  EXPECT_EQ(SendMessage(panel, WM_ERASEBKGND, WPARAM(dc), 0), 1);
  EXPECT_EQ(SendMessage(panel, WM_CTLCOLORSTATIC, WPARAM(dc), 0), LRESULT(GetPrefBrush(UiColor::UIBackground)));
  ReleaseDC(panel, dc);

  const auto saved = TheToolkitHost().uiEvent;
  std::vector<std::pair<int, HWND>> opened;
  TheToolkitHost().uiEvent = [&](int id, HWND from, UIEventType type, const std::string&) {
    if (type == UIEventType::DialogOpened) opened.emplace_back(id, from);
  };
  const HWND another = CreateLensPanel(scene(), mainWindow());
  TheToolkitHost().uiEvent = saved;
  ASSERT_TRUE(another);
  EXPECT_EQ(opened, (std::vector<std::pair<int, HWND>>{{IDD_LENS_PANEL, another}}));
  DestroyWindow(another);
  drive::Settle();
}

TEST_F(LensPanelTest, TheLensModeRadiosSetTheModeAsOneUndoStep) {
  drive::Screenshot(GetParent(panel), "lens_panel");
  drive::Screenshot(nullptr, "lens_room");
  Reveal(IDC_LENS_CKSWAP);
  drive::Screenshot(GetParent(panel), "lens_panel_lines");
  const int before = scene().Get<int>(OBJECT, Camera(), OBJ_LENSMODE);
  drive::Click(GetDlgItem(panel, IDC_LENS_ZOOM));
  drive::Settle();
  EXPECT_EQ(scene().Get<int>(OBJECT, Camera(), OBJ_LENSMODE), LENSMODE_ZOOMING);
  EXPECT_TRUE(Widget::Find<CheckBox>(panel, IDC_LENS_ZOOM)->IsChecked());
  Send(IDM_EDIT_UNDO);
  drive::Settle();
  EXPECT_EQ(scene().Get<int>(OBJECT, Camera(), OBJ_LENSMODE), before);
  // A command the panel is sent becomes the last one used.
  SetLastCommandId(0);
  SendMessage(panel, WM_COMMAND, MAKEWPARAM(IDC_LENS_FIXED, BN_CLICKED), 0);
  drive::Settle();
  EXPECT_EQ(scene().Get<int>(OBJECT, Camera(), OBJ_LENSMODE), LENSMODE_FIXED);
  EXPECT_EQ(LastCommandId(), IDC_LENS_FIXED);
}

TEST_F(LensPanelTest, AFieldOfViewStepKeysTheSeedAndTheFocalLengthFollows) {
  Spinner* fov = Spinner::Find(panel, IDC_LENS_SPNFOV);
  const double start = fov->Value();
  const RECT box = GetClientRect(fov->window);
  drive::Click(fov->window, {box.right - 3, box.bottom / 2});
  drive::Settle();
  const FOVKey key = scene().GetObjFOVKey(Camera(), 5, PATH_SEED);
  EXPECT_EQ(key.status, KEY_KEYED);
  EXPECT_GT(key.fov, start);
  const double plate = scene().GetShotBackPlateWidth(scene().GetObjShot(Camera()));
  EXPECT_NEAR(Spinner::Find(panel, IDC_LENS_SPNFL)->Value(), 0.5 * plate / std::tan(0.5 * key.fov), 1e-6);
  // The key glyph shows the key; clicking it turns the key back into a plain value.
  PushButton* makeKey = PushButton::Find(panel, IDC_LENS_MAKEKEY);
  EXPECT_EQ(makeKey->icon, "key-on");
  drive::Click(makeKey->window);
  drive::Settle();
  EXPECT_EQ(scene().GetObjFOVKey(Camera(), 5, PATH_SEED).status, KEY_VALID);
  EXPECT_EQ(makeKey->icon, "key");
  drive::Click(makeKey->window);
  drive::Settle();
  EXPECT_EQ(scene().GetObjFOVKey(Camera(), 5, PATH_SEED).status, KEY_KEYED);
}

// With spinal editing on, a typed field of view is a whole spinal edit: begun, changed and ended in its one step.
TEST_F(LensPanelTest, ATypedFieldOfViewRunsASpinalEdit) {
  SpinalSolveOnAZoomingCamera();
  static std::vector<bool> highlights;
  highlights.clear();
  SpinalDisplay& hooks = SpinalDisplayHooks();
  const SpinalDisplay saved = hooks;
  hooks.highlight = [](MrvI&, bool editing) { highlights.push_back(editing); };
  Spinner* fov = Spinner::Find(panel, IDC_LENS_SPNFOV);
  const int steps = scene().UndoCount();
  fov->MakeInputOverlay();
  drive::Settle();
  drive::Type("50\n");
  drive::Settle();
  hooks = saved;
  EXPECT_EQ(highlights, (std::vector<bool>{true, false}));
  EXPECT_FALSE(SpinalEditing(scene()));
  EXPECT_EQ(scene().UndoCount(), steps + 1);
  EXPECT_NEAR(scene().GetObjFOVKey(Camera(), 5, PATH_SEED).fov, 50 * M_PI / 180, 1e-6);
}

// A drag on the field of view with spinal editing on keys the field of view where it starts, and the views show
// that key as the drag begins, before any value changes.
TEST_F(LensPanelTest, ADragOnTheFieldOfViewRedrawsTheViewsAsItBegins) {
  SpinalSolveOnAZoomingCamera();
  ASSERT_NE(scene().GetObjFOVKey(Camera(), 5, PATH_SEED).status, KEY_KEYED);
  Spinner* fov = Spinner::Find(panel, IDC_LENS_SPNFOV);
  const POINT middle = drive::CenterOf(fov->window);
  drive::MouseDown(fov->window, middle);
  drive::Settle();
  int redraws = 0;
  {
    RedrawCounter counter;
    // Past the drag threshold but short of a step: the drag begins and the value stays.
    drive::MouseMove(fov->window, {middle.x, middle.y + 6});
    drive::Settle();
    redraws = counter.redraws;
  }
  EXPECT_TRUE(SpinalEditing(scene()));
  EXPECT_EQ(scene().GetObjFOVKey(Camera(), 5, PATH_SEED).status, KEY_KEYED);
  EXPECT_GT(redraws, 0);
  drive::MouseUp(fov->window, {middle.x, middle.y + 6});
  drive::Settle();
  EXPECT_FALSE(SpinalEditing(scene()));
}

// On a solved camera the panel shows the solved field of view, and a typed value goes onto that track.
TEST_F(LensPanelTest, OnASolvedCameraATypedFieldOfViewKeysTheSolvedTrackItShows) {
  scene().Begin();
  scene().NewList(FOVKey{}, OBJECT, Camera(), OBJ_FOVHIST);
  for (int f = 0; f < 20; ++f) scene().Put(FOVKey{0.8, KEY_VALID, KEY_SMOOTH}, OBJECT, Camera(), OBJ_FOVHIST, f);
  scene().Accept("Solved");
  UiState(scene()).show_seed_keys = 1;
  UiState(scene()).SeedPathEditing = 0;
  Spinner* fov = Spinner::Find(panel, IDC_LENS_SPNFOV);
  fov->MakeInputOverlay();
  drive::Settle();
  drive::Type("50\n");
  drive::Settle();
  EXPECT_NEAR(scene().GetObjFOVKey(Camera(), 5, PATH_SOLVED).fov, 50 * M_PI / 180, 1e-6);
  EXPECT_NEAR(fov->Value(), 50 * M_PI / 180, 1e-6);  // an angle spinner holds radians
}

// A right click on the keyed field of view deletes its keys: Control every one, Shift those from the frame on, both
// or neither only the frame's own.
TEST_F(LensPanelTest, ARightClickOnTheKeyedFieldOfViewDeletesKeysAsTheModifiersSay) {
  Spinner* fov = Spinner::Find(panel, IDC_LENS_SPNFOV);
  const struct {
    int modifiers;
    std::vector<int> left;
  } cases[] = {{0, {2, 8}}, {drive::kShift, {2}}, {drive::kControl, {}}, {drive::kShift | drive::kControl, {2, 8}}};
  for (const auto& c : cases) {
    scene().Begin();
    for (const int f : {2, 5, 8}) scene().SetObjSeedFOV(Camera(), f, 0.8 + 0.01 * f, KEY_KEYED);
    scene().Accept("Keys");
    scene().RedrawAll();
    drive::Settle();
    ASSERT_TRUE(fov->keyed);
    drive::Click(fov->window, drive::CenterOf(fov->window), drive::Button::Right, c.modifiers);
    drive::Settle();
    std::vector<int> left;
    for (int f = 1; f < 20; ++f)  // frame 0 holds the track's first key
      if (scene().GetObjSeedFOVStatus(Camera(), f) == KEY_KEYED) left.push_back(f);
    EXPECT_EQ(left, c.left) << c.modifiers;
  }
}

// The distortion spinner takes the range of the camera's lens type however the type changed: here from the scene,
// as a script or the advanced lens window changes it, and back by undo.
TEST_F(LensPanelTest, TheDistortionRangeFollowsALensTypeChangedOutsideThePanel) {
  Spinner* distortion = Spinner::Find(panel, IDC_LENS_SPNLD);
  scene().Begin();
  scene().SetObjAdvLensType(Camera(), kLensClassic);
  scene().Accept("Classic lens");
  scene().RedrawAll();
  drive::Settle();
  ASSERT_EQ(distortion->maximum, 1);
  scene().Begin();
  scene().SetObjAdvLensType(Camera(), kLensRadial4);
  scene().SetObjAdvParmKey(0, Camera(), 5, 3.5);
  scene().Accept("Advanced lens");
  scene().RedrawAll();
  drive::Settle();
  EXPECT_EQ(distortion->maximum, 25);
  EXPECT_EQ(distortion->minimum, -25);
  EXPECT_EQ(distortion->Value(), 3.5) << "an advanced coefficient is shown whole, not clamped to the Classic range";
  Send(IDM_EDIT_UNDO);
  drive::Settle();
  ASSERT_EQ(scene().GetObjAdvLensType(Camera()), kLensClassic);
  EXPECT_EQ(distortion->maximum, 1);
  EXPECT_EQ(distortion->decimals, 5);
}

// On an advanced lens the distortion's keys go by the same keys, except that Control wins over Shift.
TEST_F(LensPanelTest, ARightClickOnTheKeyedDistortionDeletesItsKeysAsTheModifiersSay) {
  scene().Begin();
  scene().SetObjAdvLensType(Camera(), 2);
  scene().SetObjAdvParmMode(0, Camera(), 2);
  scene().Accept("Advanced lens");
  Spinner* distortion = Spinner::Find(panel, IDC_LENS_SPNLD);
  const struct {
    int modifiers;
    std::vector<int> left;
  } cases[] = {{0, {2, 8}}, {drive::kShift, {2}}, {drive::kControl, {}}, {drive::kShift | drive::kControl, {}}};
  for (const auto& c : cases) {
    scene().Begin();
    for (const int f : {2, 5, 8}) scene().SetObjAdvParmKey(0, Camera(), f, 0.01 * f);
    scene().Accept("Keys");
    scene().RedrawAll();
    drive::Settle();
    ASSERT_TRUE(distortion->keyed);
    drive::Click(Reveal(IDC_LENS_SPNLD), drive::CenterOf(distortion->window), drive::Button::Right, c.modifiers);
    drive::Settle();
    std::vector<int> left;
    for (int f = 1; f < 20; ++f)
      if (scene().FindObjAdvParmKey(0, Camera(), f) >= 0) left.push_back(f);
    EXPECT_EQ(left, c.left) << c.modifiers;
  }
}

// Asked whether to keep the solved history as the known seed, the answer decides what "Known" does.
TEST_F(LensPanelTest, KnownOnASolvedCameraAsksWhatBecomesOfTheSolvedHistory) {
  const struct {
    const char* answer;
    int mode;
    int solvedFrames;
    double seed;
  } cases[] = {{"Cancel", LENSMODE_ZOOMING, 20, 0.7}, {"No", LENSMODE_KNOWN, 0, 0.7}, {"Yes", LENSMODE_KNOWN, 0, 0.8}};
  for (const auto& c : cases) {
    scene().Begin();
    scene().Put(LENSMODE_ZOOMING, OBJECT, Camera(), OBJ_LENSMODE);
    scene().SetObjSeedFOV(Camera(), 5, 0.7, KEY_KEYED);
    scene().NewList(FOVKey{}, OBJECT, Camera(), OBJ_FOVHIST);
    for (int f = 0; f < 20; ++f) scene().Put(FOVKey{0.8, KEY_KEYED, KEY_SMOOTH}, OBJECT, Camera(), OBJ_FOVHIST, f);
    scene().Accept("Solved");
    std::string asked;
    const drive::MessageBoxAnswerer answer([&](const std::string& text) {
      asked = text;
      return c.answer;
    });
    SendMessage(panel, WM_COMMAND, MAKEWPARAM(IDC_LENS_KNOWN, BN_CLICKED), 0);
    drive::Settle();
    EXPECT_EQ(asked, "Copy solved FOV history to be the known seed FOV?");
    EXPECT_EQ(scene().Get<int>(OBJECT, Camera(), OBJ_LENSMODE), c.mode) << c.answer;
    EXPECT_EQ(scene().CountOrZero(OBJECT, Camera(), OBJ_FOVHIST), c.solvedFrames) << c.answer;
    EXPECT_NEAR(scene().GetObjFOVKey(Camera(), 5, PATH_SEED).fov, c.seed, 1e-9) << c.answer;
  }
}

/// A shot's source of a given size, for what reads only its description.
class SizedSource : public ShotImages {
 public:
  SizedSource(int width, int height) : width_(width), height_(height) {}
  std::optional<Source> DescribeSource() const override { return Source{width_, height_, 20}; }
  std::string SourceFileName(int) const override { return {}; }
  std::string SourceAlphaFileName(int) const override { return {}; }
  ShotImageSize ProcessedSize() const override { return {width_, height_}; }
  std::shared_ptr<const ImgBuffer> ProcessedImage(int) override { return nullptr; }

 private:
  int width_, height_;
};

// The sensor button's tip is made when it is asked for, from the shot as it is then.
TEST_F(LensPanelTest, TheSensorTipDescribesTheShotWhenItIsAsked) {
  const auto ask = [&](int id) {
    NMTTDISPINFO request{.hdr = {GetDlgItem(panel, id), UINT_PTR(GetDlgItem(panel, id)), TTN_GETDISPINFO}};
    SendMessage(panel, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&request));
    return std::string(request.lpszText ? request.lpszText : "");
  };
  const int shot = scene().GetObjShot(scene().GetWorkingObject());
  scene().Begin();
  scene().Put(30.0, SHOT, shot, SHOT_PLATEW);
  scene().Accept("Plate");
  const std::string tip = ask(IDC_LENS_SENSOR);
  EXPECT_EQ(tip.rfind("Sensor size: 30.000 x ", 0), 0u) << tip;
  EXPECT_TRUE(tip.ends_with("Click this button to open the 'Shot/Edit Shot' settings.")) << tip;

  // The raw image line gives the source's size as its reader does, and its pixel aspect from the reference aspect;
  // a source 0 wide has none.
  scene().Begin();
  scene().Put(1.5, SHOT, shot, SHOT_REFASP);
  scene().Accept("Aspect");
  const auto saved = scene().shotCaches;
  struct Case {
    int width, height;
    const char* line;
  } cases[] = {{2000, 1000, "Raw image: 2000 x 1000, pixel aspect 0.75"},
               {1920, 1080, "Raw image: 1920 x 1080, pixel aspect 0.844"},
               {0, 480, "Raw image: 0 x 480, pixel aspect 0"}};
  for (const Case& c : cases) {
    scene().shotCaches.assign(shot + 1, nullptr);
    scene().shotCaches[shot] = std::make_shared<SizedSource>(c.width, c.height);
    const std::vector<std::string> lines = Split(ask(IDC_LENS_SENSOR), '\r');
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], c.line);
  }
  scene().shotCaches = saved;
  EXPECT_EQ(ask(IDC_LENS_MAKEKEY), "tooltip???");
}

// Each line of the sensor tip is laid out by a pattern of the interface language.
// The sensor button opens the shot's settings within its click; the line-type list's tip is the panel table's.
TEST_F(LensPanelTest, TheSensorButtonOpensTheShotSettingsWithinItsClick) {
  bool returned = false, openedWithin = false;
  drive::WhenModal([&] {
    openedWithin = !returned;
    drive::CloseModal();
  });
  SendMessage(panel, WM_COMMAND, IDC_LENS_SENSOR, 0);
  returned = true;
  drive::Settle();
  EXPECT_TRUE(openedWithin);

  const ControlTipTable* tips = nullptr;
  for (const TextOwner* owner : TextOwner::All())
    if (owner->Name() == "lenspan") tips = dynamic_cast<const ControlTipTable*>(owner);
  ASSERT_TRUE(tips);
  EXPECT_EQ(tips->Find(IDC_LENS_CKTYPE)->english,
            "Alignment specific"
            "ations for selected line");
}

TEST_F(LensPanelTest, TheSensorTipSpeaksTheInterfaceLanguageLineByLine) {
  TempFolder words;
  LanguageTable& table = InterfaceLanguage();
  table.Build();
  ASSERT_TRUE(table.WriteTemplate(words.File("t.csv")));
  std::string text = words.Read("t.csv");
  for (const auto& [from, to] : {std::pair("Sensor size: %", "Sensorgröße: %"),
                                 {"Raw image: %", "Rohbild: %"},
                                 {"Preprocessed image: %", "Vorverarbeitet: %"},
                                 {"Full sensor size: %", "Ganzer Sensor: %"}})
    ReplaceAll(text, from, to);
  ASSERT_TRUE(table.ReadCsv(words.Write("de.csv", text), true));
  NMTTDISPINFO request{
      .hdr = {GetDlgItem(panel, IDC_LENS_SENSOR), UINT_PTR(GetDlgItem(panel, IDC_LENS_SENSOR)), TTN_GETDISPINFO}};
  SendMessage(panel, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&request));
  std::string tip = request.lpszText ? request.lpszText : "";
  InterfaceLanguage().Clear();
  // A translated line ends as the language file's line breaks do.
  ReplaceAll(tip, "\r\n", "\r");
  const std::vector<std::string> lines = Split(tip, '\r');
  ASSERT_EQ(lines.size(), 6u) << tip;
  for (const auto& [line, start] : {std::pair(0, "Sensorgröße: "),
                                    {1, "Rohbild: "},
                                    {2, "Anamorphic squeeze: "},
                                    {3, "Vorverarbeitet: "},
                                    {4, "Ganzer Sensor: "}})
    EXPECT_TRUE(lines[line].starts_with(start)) << lines[line];
}

// The refresh shows each of the four lens modes by its radio; any other mode is a fault.
TEST_F(LensPanelTest, EachLensModeShowsItsRadioAndAnUnknownModeIsAFault) {
  const int camera = Camera();
  const auto show = [&](int mode) {
    scene().Begin();
    scene().Put(mode, OBJECT, camera, OBJ_LENSMODE);
    scene().Accept("Mode");
    scene().RedrawAll();
    drive::Settle();
  };
  for (const auto& [mode, radio] :
       {std::pair(0, IDC_LENS_KNOWN), {1, IDC_LENS_FIXED}, {2, IDC_LENS_ZOOM}, {3, IDC_LENS_GUESS}}) {
    show(mode);
    EXPECT_EQ(IsDlgButtonChecked(panel, radio), BST_CHECKED) << mode;
  }
  scene().Begin();
  scene().Put(4, OBJECT, camera, OBJ_LENSMODE);
  scene().Accept("Mode");
  EXPECT_DEATH(
      {
        SetAssertHandler(nullptr);
        SendMessage(panel, kMsgRefresh, 0, 0);
      },
      "lens mode 4");
  Send(IDM_EDIT_UNDO);
}

TEST_F(LensPanelTest, TheSelectedLineShowsItsOrientationAndRemoveAllClearsTheLines) {
  MrvI& s = scene();
  const int object = s.GetWorkingObject();
  s.Begin();
  s.Put(1, SCENE, SCENE_AXES);
  for (const int code : {1, 770, 769}) {
    const int line = s.AddCheckLine(object);
    s.Put(MvPoint{-0.5, 0.1 * line}, OBJECT, object, OBJ_CKLINE, 2 * line);
    s.Put(MvPoint{0.5, 0.1 * line}, OBJECT, object, OBJ_CKLINE, 2 * line + 1);
    s.Put(code, OBJECT, object, OBJ_CKLTYPE, line);
  }
  s.Put(0, OBJECT, object, OBJ_CKLFRM);
  const ThingPtr line = MakeThing(s, THING_CHECKLINE, PackChecklineIndex(object, 1));
  SelectThing(s, line.get());
  s.Accept("lines");
  s.RedrawAll();
  drive::Settle();

  // With Y up, a line on Y with its length is shown on Z.
  const Boxer* types = Boxer::Find(panel, IDC_LENS_CKTYPE);
  EXPECT_EQ(types->CurrentItemText(), "On Z Axis, with length");
  EXPECT_TRUE(Spinner::Find(panel, IDC_LENS_CKLENGSPN)->IsEnabled());
  char frame[32];
  std::snprintf(frame, sizeof frame, "At %df", s.GetFrameUIOffset(s.GetObjShot(object)));
  EXPECT_EQ(PushButton::Find(panel, IDC_LENS_CKFRAME)->caption, frame);

  // Change direction swaps the ends.
  drive::Click(Reveal(IDC_LENS_CKSWAP));
  drive::Settle();
  EXPECT_NEAR(s.Get<MvPoint>(OBJECT, object, OBJ_CKLINE, 2).x, 0.5, 1e-9);

  std::string question;
  drive::WhenModal([&] {
    question = drive::MessageBoxText();
    drive::PressMessageBoxButton("OK");
  });
  const HWND remove = Reveal(IDC_LENS_KILLCKL);
  drive::Click(remove, drive::CenterOf(remove), drive::Button::Left, drive::kControl);
  ASSERT_TRUE(drive::WaitUntil([&] { return !question.empty(); }));
  drive::Settle();
  EXPECT_EQ(question, "Delete all alignment lines?");
  EXPECT_EQ(s.CountOrZero(OBJECT, object, OBJ_CKLINE), 0);
  EXPECT_EQ(s.Get<int>(OBJECT, object, OBJ_CKLFRM), -1);
  EXPECT_EQ(PushButton::Find(panel, IDC_LENS_CKFRAME)->caption, "(not set)");

  // With no line selected the orientation, Remove and the length are greyed; Change direction stays enabled and a
  // click on it changes nothing.
  EXPECT_FALSE(types->IsEnabled());
  EXPECT_EQ(types->current, -1);
  EXPECT_FALSE(IsWindowEnabled(remove));
  EXPECT_FALSE(Spinner::Find(panel, IDC_LENS_CKLENGSPN)->IsEnabled());
  const HWND swap = Reveal(IDC_LENS_CKSWAP);
  EXPECT_TRUE(IsWindowEnabled(swap));
  drive::Screenshot(GetParent(panel), "lens_lines_none_selected");
  const std::string before = UndoName(0);
  drive::Click(swap);
  drive::Settle();
  EXPECT_EQ(UndoName(0), before);
}

// Without Control the best placement is applied at once: the camera returns to where its lines were drawn from.
TEST_F(LensPanelTest, AlignPlacesTheCameraFromItsLinesAsOneUndoStep) {
  MrvI& s = scene();
  const int camera = Camera();
  constexpr int kFrame = 5;
  s.Begin();
  MakeSolvedScene(s, {.frames = 20, .trackers = 0});
  s.Put(LENSMODE_KNOWN, OBJECT, camera, OBJ_LENSMODE);
  const Transform truth = s.GetObjTransformValue(camera, kFrame);
  const auto add = [&](const Vector& a, const Vector& b, int type) {
    const int line = s.AddCheckLine(camera);
    s.Put(*s.ProjectToImage(camera, kFrame, a), OBJECT, camera, OBJ_CKLINE, 2 * line);
    s.Put(*s.ProjectToImage(camera, kFrame, b), OBJECT, camera, OBJ_CKLINE, 2 * line + 1);
    s.Put(type, OBJECT, camera, OBJ_CKLTYPE, line);
  };
  add({0, 0, 0}, {20, 0, 0}, LINE_ON_AXIS | LINE_WITH_LENGTH | 1);
  s.Put(20.0, OBJECT, camera, OBJ_CKLLENGTH);
  add({0, 0, 0}, {0, 20, 0}, LINE_ON_AXIS | 2);
  add({0, 0, 0}, {0, 0, 15}, LINE_ON_AXIS | 3);
  add({10, 10, 0}, {10, 10, 15}, 3);
  s.Put(kFrame, OBJECT, camera, OBJ_CKLFRM);
  s.SetObjTransform(camera, kFrame, {Transform::Translation({40, 30, 20}), KEY_KEYED}, PATH_SOLVED);
  s.Accept("lines");
  s.RedrawAll();
  drive::Settle();

  drive::Click(Reveal(IDC_LENS_CKALIGN));
  drive::Settle();
  EXPECT_EQ(UndoName(0), "Align Scene");
  const Transform placed = s.GetObjTransformValue(camera, kFrame);
  // The minimiser stops within hundredths of a pixel, which a 20-unit line seen from 120 units away turns into a
  // few tenths of a percent of the distance.
  EXPECT_LT(Distance(placed.t, truth.t), 3e-3 * Length(truth.t));
  for (int r = 0; r < 3; ++r) EXPECT_LT(Distance(placed.row[r], truth.row[r]), 1e-3);
}

}  // namespace
