/*
 * Drives the scene settings dialog through its real controls and checks what reaches the scene,
 * the preferences and the undo history. A fixture prepares a scene of known size and notes the
 * undo state, and each dialog test passes RunDialog a callback that works the controls and closes
 * the dialog with OK or Cancel. Checks inside the callback see the edits while the dialog is open;
 * those after it see what closing kept or took back. One further test needs no dialog and reads
 * the language tables directly.
 */
#include "ui/window/scene_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/language/language.h"
#include "core/os/assertion.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "support/app/app_test.h"
#include "support/core/scoped_pref.h"
#include "ui/window/main_window.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/spinner.h"
#include "widgets/controls/swatch.h"
#include "widgets/toolkit_host.h"

namespace {

constexpr char kTitle[] = "Scene Settings";

/// An empty scene whose camera has a world size of 100.
class SceneSettingsTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    scene().Begin();
    scene().Put(100.0, OBJECT, 0, OBJ_WLDSZ);
    // A near plane of 0 stands for automatic: the dialog then shows a size worked out from the
    // world size instead of a stored number.
    scene().Put(0.0, SCENE, SCENE_PNEAR);
    scene().Accept("World size");
    // Taken after Accept, so the step made here belongs to the baseline and tests count just what
    // the dialog adds.
    undoBefore = UndoName();
    undoCount = scene().UndoCount();
  }

  /// Edit > Scene Settings, with `inside` run on the dialog.
  void RunDialog(const std::function<void(HWND)>& inside) {
    // The command opens a modal dialog, so the callback has to close it as its last act. Results
    // needed afterwards are copied to variables outside the callback, since the controls are gone
    // by then.
    InModal(
        kTitle, [&] { Send(IDM_EDIT_SETTINGS); }, inside);
  }
  static void Click(HWND dialog, int id) {
    drive::Click(GetDlgItem(dialog, id));
    drive::Settle();
  }
  static Spinner* SpinnerOf(HWND dialog, int id) { return Spinner::Find(dialog, id); }
  static void Enter(HWND dialog, int id, double value) {
    // The message carries the address of the local parameter. That works because SendMessage
    // returns only after the message is handled; a posted message would arrive with a dangling
    // pointer.
    SendMessage(GetDlgItem(dialog, id), kMsgSpinnerEnter, reinterpret_cast<WPARAM>(&value));
    drive::Settle();
  }
  static void Choose(HWND dialog, int id, int entry) {
    Boxer::Find(dialog, id)->SetCurrentIndex(entry);
    drive::Settle();
  }
  double SceneValue(int attribute) const { return scene().Get<double>(SCENE, attribute); }

  std::string undoBefore;
  int undoCount = 0;
};

TEST_F(SceneSettingsTest, AnAutomaticSizeShowsTheRelativeSizeUntilSetAndReturnsToIt) {
  // The preference is a fraction of the world size, and 100 is the world size stored by SetUp.
  const double relative = PrefDouble(Pref::relNearClip) * 100;
  RunDialog([&](HWND dialog) {
    drive::Screenshot(dialog, "scene_settings");
    Spinner* nearClip = SpinnerOf(dialog, IDC_SET_NEARSPN);
    EXPECT_NEAR(nearClip->Value(), relative, 1e-9);
    // The keyed flag tells a set value from an automatic one, which the displayed number alone
    // can't do.
    EXPECT_FALSE(nearClip->keyed);
    Enter(dialog, IDC_SET_NEARSPN, 2.5);
    EXPECT_DOUBLE_EQ(SceneValue(SCENE_PNEAR), 2.5);
    EXPECT_TRUE(nearClip->keyed);
    EXPECT_EQ(UndoName(), "Perspective Near Plane");
    // A right click on a set value returns it to automatic.
    drive::Click(GetDlgItem(dialog, IDC_SET_NEARSPN), drive::CenterOf(GetDlgItem(dialog, IDC_SET_NEARSPN)),
                 drive::Button::Right);
    drive::Settle();
    EXPECT_EQ(SceneValue(SCENE_PNEAR), 0);
    EXPECT_FALSE(nearClip->keyed);
    EXPECT_NEAR(nearClip->Value(), relative, 1e-9);
    Enter(dialog, IDC_SET_FARSPN, 900);
    Click(dialog, IDOK);
  });
  EXPECT_EQ(UndoName(), "Scene settings dialog");
  // Setting the near plane, returning it to automatic and setting the far plane are three edits,
  // yet OK leaves one step under the dialog's own name.
  EXPECT_EQ(scene().UndoCount(), undoCount + 1);
  EXPECT_EQ(SceneValue(SCENE_PFAR), 900);
}

TEST_F(SceneSettingsTest, ADragIsOneStepHoldingItsLastValue) {
  double dragged = 0;
  int steps = 0;
  std::string name;
  RunDialog([&](HWND dialog) {
    const HWND spinner = GetDlgItem(dialog, IDC_SET_TRKSIZSPN);
    const POINT center = drive::CenterOf(spinner);
    // Counted with the dialog already open, so the difference covers the drag alone.
    const int stepsBefore = scene().UndoCount();
    drive::Drag(spinner, center, {center.x + 60, center.y});
    drive::Settle();
    dragged = SpinnerOf(dialog, IDC_SET_TRKSIZSPN)->Value();
    steps = scene().UndoCount() - stepsBefore;
    name = UndoName();
    Click(dialog, IDCANCEL);
  });
  EXPECT_GT(dragged, 0);
  EXPECT_EQ(steps, 1);
  EXPECT_EQ(name, "Perspective Tracker Size");
  // Cancel takes the drag back.
  EXPECT_EQ(SceneValue(SCENE_PTRKSIZ), 0);
  EXPECT_EQ(UndoName(), undoBefore);
}

TEST_F(SceneSettingsTest, ListsAndSwatchesWriteTheSceneAndCancelTakesEverythingBack) {
  const ScopedPref units(Pref::units, 6);
  const ScopedPref stereo(Pref::perStereoMode, 49);
  // The starting values are needed twice: to pick an axes entry that is a real change, and to
  // check that Cancel restores both.
  const int unitsBefore = scene().Get<int>(SCENE, SCENE_UNITS), axesBefore = scene().Get<int>(SCENE, SCENE_AXES);
  std::string meters, glasses;
  int storedUnits = -1, storedAxes = -1, ambient = -1;
  RunDialog([&](HWND dialog) {
    meters = Boxer::Find(dialog, IDC_SET_UNITS)->items[6].text;
    glasses = Boxer::Find(dialog, IDC_SET_STEREOMODE)->CurrentItemText();
    Choose(dialog, IDC_SET_UNITS, 1);
    storedUnits = scene().Get<int>(SCENE, SCENE_UNITS);
    Choose(dialog, IDC_PREF_AXES, axesBefore == 1 ? 2 : 1);
    storedAxes = scene().Get<int>(SCENE, SCENE_AXES);
    Swatch::Find(dialog, IDC_SET_SWATCH)->SetBackgroundColor({1, 0.5f, 0, 1});
    // The notification is sent by hand in the form of a control's command: the id in the low word,
    // the code in the high word and the control's window as LPARAM.
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDC_SET_SWATCH, Swatch::kColorChanged),
                LPARAM(GetDlgItem(dialog, IDC_SET_SWATCH)));
    ambient = scene().Get<int>(SCENE, SCENE_AMBIENT_COLOR);
    Choose(dialog, IDC_SET_STEREOMODE, 10);
    Click(dialog, IDCANCEL);
  });
  EXPECT_EQ(meters, "*Meters");
  EXPECT_EQ(glasses, "L-Cyan, R-Red");
  EXPECT_EQ(storedUnits, 1);
  // Choosing entry 1 changed the scene's units and left the preference at 6.
  EXPECT_EQ(PrefInt(Pref::units), 6);
  EXPECT_EQ(storedAxes, axesBefore == 1 ? 2 : 1);
  // Red is in the lowest byte: 1 gives 0xFF, green 0.5 x 255 = 127.5 is cut to 0x7F, and blue 0
  // adds nothing. Rounding up would give 0x80FF.
  EXPECT_EQ(ambient, 0x7FFF);
  // The scene is as it was; the glasses, a preference, stay.
  EXPECT_EQ(scene().Get<int>(SCENE, SCENE_UNITS), unitsBefore);
  EXPECT_EQ(scene().Get<int>(SCENE, SCENE_AXES), axesBefore);
  EXPECT_EQ(UndoName(), undoBefore);
  // The stored number is not the list position: entry 10 is kept as 14.
  EXPECT_EQ(PrefInt(Pref::perStereoMode), 14);
}

// A command is reported with its notification code; a value from a spinner the dialog doesn't have is a fault.
TEST_F(SceneSettingsTest, CommandsAreReportedWithTheirCodeAndAStrangeSpinnerIsAFault) {
  std::vector<int> started;
  // The host outlives this test, and the replacement refers to the local vector, so the old
  // handler must be put back before the test returns.
  const auto saved = TheToolkitHost().uiEvent;
  TheToolkitHost().uiEvent = [&](int id, HWND, UIEventType type, const std::string&) {
    if (type == UIEventType::Started) started.push_back(id);
  };
  RunDialog([&](HWND dialog) {
    Choose(dialog, IDC_SET_UNITS, 1);
    // The reported id holds the notification code in its high word, so comparing with the bare
    // control id would not match.
    EXPECT_NE(std::ranges::find(started, int(MAKELONG(IDC_SET_UNITS, CBN_SELCHANGE))), started.end());
    // The statement runs in a child process, so neither the cleared handler nor the failed check
    // disturbs the dialog open here. The units control is a list, which makes its id a wrong
    // sender for a spinner message.
    EXPECT_DEATH(
        {
          SetAssertHandler(nullptr);
          SendMessage(dialog, WM_SPINNER_NOTIFY, WPARAM(IDC_SET_UNITS) | kSpinChange, 0);
        },
        "Check failed: 0");
    // Other phases of such a control are let pass.
    SendMessage(dialog, WM_SPINNER_NOTIFY, WPARAM(IDC_SET_UNITS) | kSpinStart, 0);
    Click(dialog, IDCANCEL);
  });
  TheToolkitHost().uiEvent = saved;
}

TEST(SceneSettingsTextsTest, TheQuestionIsInItsLanguageTable) {
  const auto owners = TextOwner::All();
  const auto table =
      std::ranges::find_if(owners, [](const TextOwner* owner) { return owner->Name() == "scenesettings"; });
  // Must stop the test here, because the next line dereferences the iterator.
  ASSERT_NE(table, owners.end());
  const auto texts = (*table)->Texts();
  EXPECT_NE(std::ranges::find_if(
                texts, [](const auto& text) { return text.second == "Save scene settings as permanent preferences?"; }),
            texts.end());
}

TEST_F(SceneSettingsTest, PreferencesLoadSaveAndReset) {
  // The save button overwrites this preference, so it is put back by hand once the dialog has
  // closed.
  const double savedTracker = PrefDouble(Pref::trksiz);
  RunDialog([&](HWND dialog) {
    Enter(dialog, IDC_SET_TRKSIZSPN, 7);
    Enter(dialog, IDC_SET_BIGSIZSPN, 0);
    // Declining the question saves nothing.
    {
      const drive::MessageBoxAnswerer answer([](const std::string&) { return "Cancel"; });
      Click(dialog, IDC_SET_SAVE2PREF);
    }
    EXPECT_EQ(PrefDouble(Pref::trksiz), savedTracker);
    {
      // OK is given just for this exact question; a box with other wording doesn't get it.
      const drive::MessageBoxAnswerer answer(
          [](const std::string& text) { return text == "Save scene settings as permanent preferences?" ? "OK" : ""; });
      Click(dialog, IDC_SET_SAVE2PREF);
    }
    EXPECT_EQ(PrefDouble(Pref::trksiz), 7);
    EXPECT_EQ(PrefDouble(Pref::bigVertexSize), 5);  // a big vertex size of 0 is saved as 5
    Click(dialog, IDC_SET_DEFAULTS);
    EXPECT_EQ(UndoName(), "Set scene back to defaults");
    // Defaults return the tracker to automatic, stored as 0, while the eye distance gets a number
    // of its own.
    EXPECT_EQ(SceneValue(SCENE_PTRKSIZ), 0);
    EXPECT_EQ(SceneValue(SCENE_INTER_OCULAR), 0.2);
    Click(dialog, IDC_SET_LOADFPREF);
    EXPECT_EQ(UndoName(), "Set scene back to preferences");
    // Loading brings back the 7 saved above, which the reset had cleared from the scene.
    EXPECT_EQ(SceneValue(SCENE_PTRKSIZ), 7);
    EXPECT_DOUBLE_EQ(SpinnerOf(dialog, IDC_SET_TRKSIZSPN)->Value(), 7);
    Click(dialog, IDOK);
  });
  SetPref(Pref::trksiz, savedTracker);
  EXPECT_EQ(UndoName(), "Scene settings dialog");
  EXPECT_EQ(SceneValue(SCENE_PTRKSIZ), 7);
}

// "Load from prefs" and "Reset to defaults" show the new values in the controls before the views are drawn: what
// the tracker-size spinner showed, and whether it was marked set, at each redraw.
TEST_F(SceneSettingsTest, TheLoadAndResetButtonsShowTheirValuesBeforeTheViewsAreDrawn) {
  // With 7 entered below, the three states show 7, 2 and 3.5, so a control that lags behind can't
  // pass for an updated one.
  const ScopedPref tracker(Pref::trksiz, 3.5), relative(Pref::relTrksiz, 0.02);
  struct Shown {
    double value;
    bool set;
  };
  std::vector<Shown> reset, loaded;
  RunDialog([&](HWND dialog) {
    Enter(dialog, IDC_SET_TRKSIZSPN, 7);
    std::vector<Shown> redrawn;
    // Connected after the 7 is entered, so that edit's redraws aren't recorded. The callback
    // refers to the dialog and a local vector, so it is disconnected before the dialog closes.
    const int64_t watch = Connect(&state(), &MainWindowState::Redrawing, [&] {
      const Spinner* spinner = SpinnerOf(dialog, IDC_SET_TRKSIZSPN);
      redrawn.push_back({spinner->Value(), spinner->keyed});
    });
    Click(dialog, IDC_SET_DEFAULTS);
    drive::Screenshot(dialog, "scene_settings_reset");
    // Taking the list also empties it, which keeps the reset's redraws apart from those of the
    // load.
    reset = std::exchange(redrawn, {});
    Click(dialog, IDC_SET_LOADFPREF);
    drive::Screenshot(dialog, "scene_settings_loaded");
    loaded = std::exchange(redrawn, {});
    state().Disconnect(watch);
    Click(dialog, IDCANCEL);
  });
  // Reset: automatic, so 0.02 x the world size of 100; loaded: the preference's 3.5, set.
  ASSERT_FALSE(reset.empty());
  // Each redraw is checked, not just the last: one that came before the control was refreshed
  // would still hold 7, marked set.
  for (const Shown& shown : reset) {
    EXPECT_NEAR(shown.value, 2, 1e-9);
    EXPECT_FALSE(shown.set);
  }
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(loaded.empty());
  for (const Shown& shown : loaded) {
    EXPECT_DOUBLE_EQ(shown.value, 3.5);
    EXPECT_TRUE(shown.set);
  }
}

}  // namespace
