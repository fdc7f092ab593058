// The preferences panel: its controls record edits that OK writes, its buttons act at once.
#include "ui/window/preferences_panel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/os/assertion.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/ids/footage_pref_ids.h"
#include "core/prefs/ids/planar_pref_ids.h"
#include "core/prefs/ids/solver_pref_ids.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/interface_language.h"
#include "core/prefs/pref_table.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_preset.h"
#include "scene/items/attributes/shot.h"
#include "support/app/app_test.h"
#include "support/core/scoped_language.h"
#include "support/core/scoped_pref.h"
#include "ui/window/color_list_view.h"
#include "ui/window/language_dialog.h"
#include "ui/window/view_state.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/label.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/dialogs/message.h"

namespace {

// The tests share one order of calls. drive::WhenShown first registers what to do in the panel,
// then Send(IDM_EDIT_PREFS) opens it and comes back after the panel has closed. Results that
// depend on live widgets are therefore copied into locals inside the callback and compared after
// Send.
class PreferencesPanelTest : public AppTest {};

// Searches depth first: each child window is tested before its own descendants, and siblings
// follow in window order. The first match wins, and null means there was none. T can't be deduced
// from a lambda, so callers have to name it.
template <class T>
T* FindWidget(HWND window, const std::function<bool(T&)>& wanted) {
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (T* widget = Widget::Find<T>(child); widget && wanted(*widget)) return widget;
    if (T* inner = FindWidget<T>(child, wanted)) return inner;
  }
  return nullptr;
}

Editor* SearchBox(HWND preferences) {
  return FindWidget<Editor>(preferences,
                            [](Editor& editor) { return editor.toolTip.text.starts_with("Look for the given text"); });
}

/// Shows only the preferences whose name or description holds `text`.
void Search(HWND preferences, const std::string& text) {
  // The ASSERT returns from this helper alone, so a caller carries on after a failure here and
  // needs its own check on whatever it looks for next.
  Editor* search = SearchBox(preferences);
  ASSERT_TRUE(search);
  drive::Click(search->window);
  // Ctrl+A selects the previous search, so the typed text replaces it instead of being added to
  // it.
  drive::Key('A', drive::kControl);
  drive::Type(text);
  drive::Settle();
}

void EnterNumber(Spinner& spinner, double value) {
  // The message carries the address of a local variable. That works because SendMessage returns
  // after the spinner has handled it; a posted message would read the value too late. The number
  // is in the units the spinner shows, such as degrees.
  SendMessage(spinner.window, kMsgSpinnerEnter, reinterpret_cast<WPARAM>(&value), 0);
  drive::Settle();
}

/// Closes the panel when a case gives up early, so that a failure can't leave it waiting.
struct CloseUnlessDone {
  HWND window;
  // The destructor also runs when an ASSERT returns from the callback early, which is why the
  // guard is declared first there. A panel that OK or Escape has already closed or hidden is left
  // alone.
  ~CloseUnlessDone() {
    if (IsWindow(window) && IsWindowVisible(window)) drive::CloseWindow(window);
  }
};

void PressOk(HWND preferences) {
  PushButton* ok = FindWidget<PushButton>(preferences, [](PushButton& b) { return b.caption == "OK"; });
  ASSERT_TRUE(ok);
  drive::Click(ok->window);
}

/// The first spinner of the page, which is the only one a narrow search shows.
Spinner* OnlySpinner(HWND preferences) {
  // Any spinner is accepted, so a Search that narrows the page to one setting has to come first;
  // otherwise this returns whichever spinner comes first in window order.
  return FindWidget<Spinner>(preferences, [](Spinner&) { return true; });
}

TEST_F(PreferencesPanelTest, TheSceneWindowSettingsBecomeThePreferencesAndAreRemovedAgain) {
  // A missing holder counts as zero, so removing the holder and emptying it look the same to this
  // test.
  const auto keptCount = [] {
    const WFPreset* kept = VuCache::Holder(WFSRC_USER);
    return kept ? kept->ChildCount() : 0;
  };
  // A value of -1 means the callback never got as far as counting. Zero would not do as a start,
  // because it is the expected result after the removal.
  int afterSet = -1, afterRemove = -1;
  drive::WhenShown("Preferences", [&](HWND preferences) {
    const CloseUnlessDone guard{preferences};
    Editor* search = FindWidget<Editor>(
        preferences, [](Editor& editor) { return editor.toolTip.text.starts_with("Look for the given text"); });
    ASSERT_TRUE(search);
    // The button's own caption is the search text, which brings the button onto the page before it
    // is looked up and clicked.
    const auto press = [&](const std::string& caption) {
      drive::Click(search->window);
      drive::Key('A', drive::kControl);
      drive::Type(caption);
      drive::Settle();
      PushButton* button = FindWidget<PushButton>(preferences, [&](PushButton& b) { return b.caption == caption; });
      ASSERT_TRUE(button) << caption;
      drive::Click(button->window);
      drive::Settle();
    };
    // Each copy is a step the panel begins, named for what it kept.
    const auto begunHere = [] {
      const std::vector<std::string> trail = CrashBreadcrumbs();
      // The trail is read from its end, so the latest Begin() decides. An earlier step begun by
      // the panel can't hide one that was begun elsewhere.
      const auto begun = std::ranges::find_if(trail.rbegin(), trail.rend(),
                                              [](const std::string& line) { return line.starts_with("Begin() at "); });
      return begun != trail.rend() && begun->find("preferences_panel.cpp:") != std::string::npos;
    };
    press("Placements as Preferences");
    EXPECT_EQ(PresetStore().UndoName(), "Save placements to preferences");
    EXPECT_TRUE(begunHere());
    press("Set Scene as Preferences");
    EXPECT_EQ(PresetStore().UndoName(), "Window settings to preferences");
    EXPECT_TRUE(begunHere());
    drive::Screenshot(preferences, "preferences_window_settings");
    afterSet = keptCount();
    press("Remove these preferences");
    afterRemove = keptCount();
    // Escape cancels the panel; the steps made by the buttons have to survive that.
    drive::Key(VK_ESCAPE);
  });
  Send(IDM_EDIT_PREFS);
  EXPECT_GT(afterSet, 0);
  EXPECT_EQ(afterRemove, 0);
  // Each is a step of the preferences of its own, kept though the panel was cancelled.
  EXPECT_EQ(keptCount(), 0);
}

// Set Scene TO Preferences empties and refills the scene's windows from the preferences, except under "Never load",
// where it does nothing.
TEST_F(PreferencesPanelTest, SetSceneToPreferencesRefillsTheSceneWindowsUnlessTheyAreNeverLoaded) {
  // Takes the source as a parameter because this test compares the user's windows with the
  // scene's; a missing holder again counts as zero.
  const auto count = [](int source) {
    const WFPreset* holder = VuCache::Holder(source);
    return holder ? holder->ChildCount() : 0;
  };
  // Mode 0 is "Never load", where the scene must stay empty. Under 1 and 3 it must be refilled,
  // and under 3 the result must also match the user's count.
  for (const int mode : {0, 1, 3}) {
    const ScopedPref load(Pref::vucacheMode, mode);
    int userBefore = -1, sceneAfterEmptying = -1, sceneAfter = -1;
    drive::WhenShown("Preferences", [&](HWND preferences) {
      const CloseUnlessDone guard{preferences};
      const auto press = [&](const std::string& caption) {
        Search(preferences, caption);
        PushButton* button = FindWidget<PushButton>(preferences, [&](PushButton& b) { return b.caption == caption; });
        ASSERT_TRUE(button) << caption;
        drive::Click(button->window);
        drive::Settle();
      };
      press("Set Scene as Preferences");
      userBefore = count(WFSRC_USER);
      {
        // The transaction has a block of its own, so it is over before the next button begins a
        // step from the panel.
        PresetTransaction transaction;
        if (WFPreset* scene = VuCache::Holder(WFSRC_SCENE)) scene->RemoveAllChildren();
        transaction.Accept("Empty the scene's windows");
      }
      // Counted between emptying and refilling: without this, windows that had never gone away
      // would pass for a refill.
      sceneAfterEmptying = count(WFSRC_SCENE);
      press("Set Scene TO Preferences");
      sceneAfter = count(WFSRC_SCENE);
      // Clears the user's windows again, so that in the next mode userBefore counts what that pass
      // itself has set.
      press("Remove these preferences");
      drive::Key(VK_ESCAPE);
    });
    Send(IDM_EDIT_PREFS);
    EXPECT_GT(userBefore, 0) << mode;
    EXPECT_EQ(sceneAfterEmptying, 0) << mode;
    if (mode == 0) {
      EXPECT_EQ(sceneAfter, 0);
    } else {
      EXPECT_GT(sceneAfter, 0) << mode;
    }
    // Always loaded, the scene's windows are the user's preferences again.
    if (mode == 3) {
      // If the user's preferences hold 4 windows, for example, the scene must end with 4 as well,
      // not merely with some.
      EXPECT_EQ(sceneAfter, userBefore);
    }
  }
}

TEST_F(PreferencesPanelTest, RemovingWindowPreferencesThatAreNotThereMakesNone) {
  // Counts children by name: each comparison adds 1 for a "Viewport Settings" entry and 0 for any
  // other. A missing preset gives zero.
  const auto holders = [] {
    int count = 0;
    if (const WFPreset* current = PresetStore().Current(WFSRC_USER, true))
      for (const auto& kid : current->Children()) count += kid->Name() == "Viewport Settings";
    return count;
  };
  {
    PresetTransaction transaction;
    // Goes from the last child to the first because a removal shifts the later ones down. With
    // matches at 2 and 3, a forward loop would remove 2, find the old 3 now at 2, and step past
    // it.
    if (WFPreset* current = PresetStore().Current(WFSRC_USER, true))
      for (int index = current->ChildCount() - 1; index >= 0; --index)
        if (current->Child(index).Name() == "Viewport Settings") current->RemoveChild(index);
    transaction.Accept("Test set-up");
  }
  // The test is meaningful only from a start with no such entry, so it stops here if the set-up
  // left one.
  ASSERT_EQ(holders(), 0);
  drive::WhenShown("Preferences", [&](HWND preferences) {
    const CloseUnlessDone guard{preferences};
    Search(preferences, "Remove these preferences");
    PushButton* button =
        FindWidget<PushButton>(preferences, [](PushButton& b) { return b.caption == "Remove these preferences"; });
    ASSERT_TRUE(button);
    drive::Click(button->window);
    drive::Settle();
    drive::Key(VK_ESCAPE);
  });
  Send(IDM_EDIT_PREFS);
  // Pressing the button with nothing to remove must not create an empty holder on the way.
  EXPECT_EQ(holders(), 0);
}

TEST_F(PreferencesPanelTest, NumbersAreStoredInTheirOwnUnitsWhateverTheyAreShownIn) {
  // An angle is shown in degrees and kept in radians; a sensor width shown in inches is kept in millimetres, and
  // switching the units alone changes only the units.
  drive::WhenShown("Preferences", [&](HWND preferences) {
    const CloseUnlessDone guard{preferences};
    Search(preferences, "Smooth max rot chg");
    Spinner* angle = OnlySpinner(preferences);
    ASSERT_TRUE(angle);
    // Entered as 2 degrees, which the check after OK expects as 2 * pi / 180, about 0.0349
    // radians.
    EnterNumber(*angle, 2);
    Search(preferences, "Default sensor width");
    // The sensor width has a widget of its own that pairs a spinner with a unit button, so the
    // search is for that type and not for a bare spinner.
    auto* sensor = FindWidget<SensorSizeWidget>(preferences, [](SensorSizeWidget&) { return true; });
    ASSERT_TRUE(sensor);
    drive::Click(sensor->unitButton->window);
    drive::Settle();
    // Item 1 of the unit button is inches, so the 1.0 entered next means one inch.
    EXPECT_EQ(sensor->unitButton->currentItem, 1);
    EnterNumber(*sensor->spinner, 1.0);
    drive::Screenshot(preferences, "preferences_sensor_inches");
    PressOk(preferences);
  });
  Send(IDM_EDIT_PREFS);
  EXPECT_NEAR(PrefDouble(Pref::plnrotmaxsm), 2 * std::numbers::pi / 180, 1e-9);
  // The units preference holds the millimetres in one shown unit: 25.4 for inches and 1.0 for
  // millimetres. One inch is thus kept as a width of 1.0 * 25.4 = 25.4.
  EXPECT_DOUBLE_EQ(PrefDouble(Pref::defaultPlateWidthUnits), 25.4);
  EXPECT_DOUBLE_EQ(PrefDouble(Pref::defaultPlateWidth), 25.4);
  EXPECT_EQ(PresetStore().UndoName().value_or(""), "Change Preferences");

  // The kept width is read before the second visit, in which just the unit button is clicked.
  const double width = PrefDouble(Pref::defaultPlateWidth);
  drive::WhenShown("Preferences", [&](HWND preferences) {
    const CloseUnlessDone guard{preferences};
    Search(preferences, "Default sensor width");
    auto* sensor = FindWidget<SensorSizeWidget>(preferences, [](SensorSizeWidget&) { return true; });
    ASSERT_TRUE(sensor);
    // The kept 25.4 mm divided by 25.4 mm per unit shows as 1.0.
    EXPECT_NEAR(sensor->spinner->Value(), 1.0, 1e-9);  // shown in the kept units
    drive::Click(sensor->unitButton->window);
    drive::Settle();
    PressOk(preferences);
  });
  Send(IDM_EDIT_PREFS);
  // The second click returns the units to millimetres, so the factor is 1.0 again while the width
  // stays at 25.4: the shown number is converted, not the stored one.
  EXPECT_DOUBLE_EQ(PrefDouble(Pref::defaultPlateWidthUnits), 1.0);
  EXPECT_DOUBLE_EQ(PrefDouble(Pref::defaultPlateWidth), width);
}

TEST_F(PreferencesPanelTest, TheFolderPageKeepsEachKindsPathUntilOk) {
  // The stored path is remembered so that the test can tell a pending edit from a written one.
  const std::string before = PrefFolder(PREF_FOLDER_SCRIPT);
  drive::WhenShown("Preferences", [&](HWND preferences) {
    const CloseUnlessDone guard{preferences};
    Search(preferences, "");
    // The page list is recognised by an entry it holds, as other lists may be showing at the same
    // time.
    Boxer* pages = FindWidget<Boxer>(preferences, [](Boxer& box) { return box.FindText("Folder presets") >= 0; });
    ASSERT_TRUE(pages);
    pages->SetCurrentIndex(pages->FindText("Folder presets"));
    drive::Settle();
    Boxer* kinds = FindWidget<Boxer>(preferences, [](Boxer& box) { return box.FindText("Phase Library") >= 0; });
    ASSERT_TRUE(kinds);
    // The list keeps the order of the PREF_FOLDER_ constants, so a constant serves directly as the
    // index.
    kinds->SetCurrentIndex(PREF_FOLDER_SCRIPT);
    drive::Settle();
    // The search box is an Editor too and has to be ruled out by address; otherwise it could be
    // the first match.
    Editor* path = FindWidget<Editor>(preferences, [&](Editor& editor) { return &editor != SearchBox(preferences); });
    ASSERT_TRUE(path);
    EXPECT_EQ(path->GetText(), before);
    drive::Click(path->window);
    drive::Key('A', drive::kControl);
    // The tab at the end leaves the field, as a user would after typing a path.
    drive::Type("/my/scripts\t");
    drive::Settle();
    // Another kind shows its own path, and coming back shows the pending one.
    kinds->SetCurrentIndex(PREF_FOLDER_EXPORT);
    drive::Settle();
    EXPECT_EQ(path->GetText(), PrefFolder(PREF_FOLDER_EXPORT));
    kinds->SetCurrentIndex(PREF_FOLDER_SCRIPT);
    drive::Settle();
    EXPECT_EQ(path->GetText(), "/my/scripts");
    // The field shows the new path, but the preference still has the old one, because nothing is
    // written before OK.
    EXPECT_EQ(PrefFolder(PREF_FOLDER_SCRIPT), before);
    drive::Screenshot(preferences, "preferences_folders");
    PressOk(preferences);
  });
  Send(IDM_EDIT_PREFS);
  EXPECT_EQ(PrefFolder(PREF_FOLDER_SCRIPT), "/my/scripts");
  EXPECT_EQ(PresetStore().UndoName().value_or(""), "Typing in folder prefs");
}

TEST_F(PreferencesPanelTest, TheSoundChooserStartsAmongTheProgramsSoundsAndKeepsTheFullPath) {
  // The sound is never played, so a few bytes are enough; what counts is that the file exists and
  // can be chosen.
  const std::string sound = folder.Write("fanfare.wav", "RIFF");
  std::string shownFolder, caption;
  drive::WhenShown("Preferences", [&](HWND preferences) {
    const CloseUnlessDone guard{preferences};
    Search(preferences, "Post-solve sound");
    PushButton* button = FindWidget<PushButton>(preferences, [](PushButton& b) { return b.caption == "hurrah"; });
    ASSERT_TRUE(button);
    // Registered before the click, because the chooser is modal and the click is not finished
    // until the chooser has been answered.
    drive::WhenModal([&] {
      shownFolder = drive::ChooserFolder();
      drive::ChooseFile(sound);
    });
    drive::Click(button->window);
    drive::Settle();
    // Copied while the panel is still open, since the button goes away with it.
    caption = button->caption;
    PressOk(preferences);
  });
  Send(IDM_EDIT_PREFS);
  EXPECT_EQ(shownFolder, SupportFolder());
  // The button shows the bare name, without folder or extension, while the preference keeps the
  // full path.
  EXPECT_EQ(caption, "fanfare");
  EXPECT_EQ(PrefText(Pref::doneSound), sound);
}

TEST_F(PreferencesPanelTest, SolverCalibrationAsksAndStartsOnceThePanelHasClosed) {
  std::vector<std::string> messages;
  bool panelOpen = false;
  std::vector<bool> whileOpen;
  // Two routes fill the same lists. Plain message boxes come through this answerer, and the
  // panel's own question is read in the WhenModal callback below. Both push one entry to each
  // list, so entries with the same index belong together.
  const drive::MessageBoxAnswerer answerer([&](const std::string& text) {
    messages.push_back(text);
    whileOpen.push_back(panelOpen);
    return "OK";
  });
  drive::WhenShown("Preferences", [&](HWND preferences) {
    const CloseUnlessDone guard{preferences};
    panelOpen = true;
    Search(preferences, "Solver Calibration");
    PushButton* button =
        FindWidget<PushButton>(preferences, [](PushButton& b) { return b.caption == "Solver Calibration"; });
    ASSERT_TRUE(button);
    // The question is the program's own box, with the question icon, OK and Cancel, and no default button: Return
    // leaves it open.
    drive::WhenModal([&] {
      Message* box = Widget::Find<Message>(GetActiveWindow());
      // If something other than a Message is active, Escape closes it so that the test fails on
      // its checks instead of hanging.
      if (!box) return drive::Key(VK_ESCAPE);
      messages.push_back(box->text);
      whileOpen.push_back(panelOpen);
      EXPECT_EQ(box->captions, (std::vector<std::string>{"OK", "Cancel"}));
      EXPECT_TRUE(box->icon && box->icon.bitmap == Message::IconFor(MessageIconKind::Question).bitmap);
      drive::Screenshot(nullptr, "calibration_question");
      drive::Key(VK_RETURN);
      // kNoChoice shows that Return picked no button. The box is still open at this point, and the
      // click on its first button, OK, answers it.
      EXPECT_EQ(box->result, Message::kNoChoice) << "Return chose a button";
      if (!box->buttons.empty()) drive::Click(box->buttons.front()->window);
    });
    drive::Click(button->window);
    drive::Settle();
    PressOk(preferences);
    // Cleared right after OK is pressed, so a message that arrives from here on is recorded as
    // coming after the panel.
    panelOpen = false;
  });
  Send(IDM_EDIT_PREFS);
  // The start may come a little after Send returns, so the loop runs until both messages are in.
  // If the wait gives up, the comparison below reports what is missing.
  drive::WaitUntil([&] { return messages.size() >= 2; });
  // The question while the panel is up; the start (here: no calibration script installed) after it has closed.
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "Calibration will begin as soon as you close the overall Preferences Settings dialog.",
                          "The Solver Calibration script is not installed."}));
  EXPECT_EQ(whileOpen, (std::vector<bool>{true, false}));
}

TEST_F(PreferencesPanelTest, ALanguageIsChosenByItsShownNameAndKeptByItsEnglishOne) {
  // Clears the language files on both sides of the test: German.csv is the one file added on top
  // of a cleared list, and no later test finds it. Being declared first, the object is destroyed
  // last, also when an ASSERT ends the test early.
  struct ForgetLanguages {
    ForgetLanguages() { ClearLanguageFiles(); }
    ~ForgetLanguages() { ClearLanguageFiles(); }
  } const forget;
  // The language takes its name from the file, so German.csv becomes "German".
  ASSERT_TRUE(AddLanguageFile(folder.Write("German.csv", "0,0,\"header\"\n")));
  // Each call opens the panel, picks the language by the name shown in the list and closes with
  // OK, so each choice is stored before the next one starts.
  const auto choose = [&](const std::string& shown) {
    drive::WhenShown("Preferences", [&](HWND preferences) {
      const CloseUnlessDone guard{preferences};
      Search(preferences, "Tooltip language");
      Boxer* box = FindWidget<Boxer>(preferences, [](Boxer& b) { return b.FindText("English") >= 0; });
      ASSERT_TRUE(box);
      box->SetCurrentIndex(box->FindText(shown));
      drive::Settle();
      PressOk(preferences);
    });
    Send(IDM_EDIT_PREFS);
  };
  std::vector<std::string> notes;
  const drive::MessageBoxAnswerer answerer([&](const std::string& text) {
    notes.push_back(text);
    return "OK";
  });
  // The list is searched for the display name, but the preference must hold "German", the English
  // name.
  choose(LanguageDisplayName("German"));
  EXPECT_EQ(PrefText(Pref::ttlanguage), "German");
  choose("English");
  EXPECT_EQ(PrefText(Pref::ttlanguage), "");
  // Each change is told to take effect at the next start.
  EXPECT_EQ(notes,
            std::vector<std::string>(2, "Language changes will not take effect until the next time Moravelle starts."));
}

TEST_F(PreferencesPanelTest, AChangedMatchFrameNumbersDefaultIsOfferedToTheShot) {
  SetShotLength(10);
  const int shot = scene().ActiveShot();
  ASSERT_GE(shot, 0);
  // The setting is 0 or 1, so 1 - before is its opposite: a shot that starts at 1 must end at 0.
  const int before = scene().Get<int>(SHOT, shot, SHOT_MATCH_FRAME_NUMBERS);
  std::vector<std::string> questions;
  const drive::MessageBoxAnswerer answerer([&](const std::string& text) {
    questions.push_back(text);
    // Answering Yes makes the panel carry the new default over to the shot as well.
    return "Yes";
  });
  drive::WhenShown("Preferences", [&](HWND preferences) {
    const CloseUnlessDone guard{preferences};
    Search(preferences, "Match frame numbers");
    // After the narrow search the first check box found is the setting itself, so any one is
    // accepted.
    CheckBox* box = FindWidget<CheckBox>(preferences, [](CheckBox&) { return true; });
    ASSERT_TRUE(box);
    drive::Click(box->window);
    drive::Settle();
    PressOk(preferences);
  });
  Send(IDM_EDIT_PREFS);
  EXPECT_EQ(PrefInt(Pref::matchFNO), 1 - before);
  // Comparing the whole list also proves that the question came exactly once.
  EXPECT_EQ(questions, std::vector<std::string>{"The Match Frame Numbers setting is different than this shot's "
                                                "setting. Update the scene to match?"});
  EXPECT_EQ(scene().Get<int>(SHOT, shot, SHOT_MATCH_FRAME_NUMBERS), 1 - before);
  // The change to the shot is a step in the scene's own undo list, apart from the preferences.
  EXPECT_EQ(UndoName(), "Set match-frame status");
}

// On the Colors page a double-click on a colour's name or a click on its swatch opens the chooser; a click on the name
// or a middle press on the swatch does not. A right press on the swatch puts the factory colour back, which OK writes.
TEST_F(PreferencesPanelTest, TheColourListChoosesOnASwatchClickOrADoubleClickAndARightPressRestoresTheFactoryColour) {
  const ColorPrefEntry& first = ColorPrefTable()[0];
  // The exclusive or flips one bit in each of the three low bytes, so the colour surely differs
  // from the factory one: a byte of 0xFF becomes 0xBF, and 0x20 becomes 0x60. Without a
  // difference, the right press would have nothing to restore.
  SetPrefColor(first.color, first.defaultColor ^ 0x00404040);
  std::vector<std::string> opened;
  std::string pressing;
  uint32_t shownAfterReset = 0;
  drive::WhenShown("Preferences", [&](HWND preferences) {
    const CloseUnlessDone guard{preferences};
    Search(preferences, "");
    Boxer* pages = FindWidget<Boxer>(preferences, [](Boxer& box) { return box.FindText(kColorPrefGroup) >= 0; });
    ASSERT_TRUE(pages);
    pages->SetCurrentIndex(pages->FindText(kColorPrefGroup));
    drive::Settle();
    ColorListView* list = FindWidget<ColorListView>(preferences, [](ColorListView&) { return true; });
    ASSERT_TRUE(list);
    // One row for each entry of the table, in the same order, so row 0 belongs to the entry
    // changed above.
    ASSERT_EQ(list->Count(), int(ColorPrefTable().size()));
    EXPECT_FALSE(list->framed);
    EXPECT_EQ(list->current, 0);
    drive::Screenshot(preferences, "preferences_colours");
    EXPECT_EQ(list->items[0].text, first.name);
    const int h = list->Unit(), width = list->Size().x;
    // Every name is drawn alike in the pen's colour, white as a painter starts, the current row too: its brightest
    // pixel, in the full stroke of a letter, is white in the first row as in the second.
    const auto brightest = [&](int row) {
      // Collects the points of one row, leaving out 2 pixels at the top and bottom and 2 * h on
      // the right, where the swatch is. With h = 16, row 1 covers y from 18 to 29.
      std::vector<POINT> points;
      for (int y = row * h + 2; y < row * h + h - 2; ++y)
        for (int x = 1; x < width - 2 * h; ++x) points.push_back({x, y});
      COLORREF most = 0;
      // Brightness is the sum of the three channels, and the search starts from black.
      for (const COLORREF pixel : drive::PixelsAt(list->window, points))
        if (GetRValue(pixel) + GetGValue(pixel) + GetBValue(pixel) >
            GetRValue(most) + GetGValue(most) + GetBValue(most))
          most = pixel;
      return most;
    };
    EXPECT_EQ(brightest(0), RGB(255, 255, 255));
    EXPECT_EQ(brightest(1), RGB(255, 255, 255));
    // Both points lie halfway down row 0. The swatch is hit three quarters of a row height inside
    // the right margin, which for h = 16 is 4 + 8 = 12 pixels.
    const POINT onName{4, h / 2}, onSwatch{width - ColorListView::kRightMargin - h / 4 - h / 2, h / 2};
    // One wait for each chooser: it tells which press opened it.
    const auto expectChooser = [&opened, &pressing] {
      // The callback holds references to the test's own strings, so it can run long after
      // expectChooser has returned. It reads the press in progress when the chooser opens, which
      // is why pressing is set before each press.
      drive::WhenModal([&opened, &pressing] {
        opened.push_back(pressing);
        drive::Key(VK_ESCAPE);
      });
    };
    // This one wait spans the name click, the middle press and the double-click. If either of the
    // first two opened the chooser, its name would be logged in place of the double-click's.
    expectChooser();
    pressing = "click on the name";
    drive::Click(list->window, onName);
    drive::Settle();
    pressing = "middle press on the swatch";
    drive::Click(list->window, onSwatch, drive::Button::Middle);
    drive::Settle();
    pressing = "double-click on the name";
    drive::DoubleClick(list->window, onName);
    drive::Settle();
    // The first wait was used up by the double-click, so the swatch click needs a new one.
    expectChooser();
    pressing = "click on the swatch";
    drive::Click(list->window, onSwatch);
    drive::Settle();
    drive::Click(list->window, onSwatch, drive::Button::Right);
    drive::Settle();
    // Read before OK, while the list still exists: the swatch must show the factory colour at
    // once, ahead of the preference being written.
    shownAfterReset = list->items[0].background.Packed();
    PressOk(preferences);
  });
  Send(IDM_EDIT_PREFS);
  EXPECT_EQ(opened, (std::vector<std::string>{"double-click on the name", "click on the swatch"}));
  EXPECT_EQ(shownAfterReset, first.defaultColor);
  EXPECT_EQ(PrefColor(first.color), first.defaultColor);
}

// The colours' names are preference labels: translators get them with the others, and the list shows them through
// the same lookup.
TEST_F(PreferencesPanelTest, TheColourNamesAreAmongThePreferenceLabels) {
  const std::string path = folder.File("template.csv");
  ASSERT_TRUE(WriteTranslationTemplate(path));
  const std::string text = ReadWholeFile(path).value_or("");
  for (const ColorPrefEntry& entry : ColorPrefTable()) {
    // The quotes are part of the search, so a name has to be a whole entry and can't pass as a
    // piece of a longer one.
    EXPECT_NE(text.find(std::string("\"") + entry.name + "\""), std::string::npos) << entry.name;
    // This test loads no translation, so the lookup must return the name unchanged.
    EXPECT_EQ(ColorPrefLabel(entry), entry.name);
  }
}

TEST_F(PreferencesPanelTest, TheShownPageAndSearchComeBackNextTime) {
  drive::WhenShown("Preferences", [&](HWND preferences) {
    const CloseUnlessDone guard{preferences};
    Search(preferences, "sensor");
    // The panel is cancelled, which shows that the search is remembered without OK.
    drive::Key(VK_ESCAPE);
  });
  Send(IDM_EDIT_PREFS);
  std::string search;
  drive::WhenShown("Preferences", [&](HWND preferences) {
    const CloseUnlessDone guard{preferences};
    search = SearchBox(preferences)->GetText();
    drive::Key(VK_ESCAPE);
  });
  Send(IDM_EDIT_PREFS);
  EXPECT_EQ(search, "sensor");
}

// Under a translation the folder page and the default exporter's "None" show translated, while what is kept stays
// English: the page comes back by its English name, also once the translation is gone, and "None" is stored as "None".
TEST_F(PreferencesPanelTest, TranslatedPageNamesAndChoicesKeepTheirEnglishValues) {
  ScopedLanguage german;
  // The quotes belong to the texts themselves, the same quoted form that the template test
  // searches for.
  ASSERT_TRUE(german.Translate({{"\"Folder presets\"", "\"Ordnervorgaben\""}, {"\"None\"", "\"Keine\""}}));
  // Starts from a different exporter, so the "None" found at the end must come from the choice
  // made in the panel.
  const ScopedPref exporter(Pref::defaultExport, std::string("Somewhere else"));
  // Looks the page list up by the Colors page, whose name is not among the translated texts, so it
  // works with the translation and without it.
  const auto pages = [](HWND preferences) {
    return FindWidget<Boxer>(preferences, [](Boxer& box) { return box.FindText(kColorPrefGroup) >= 0; });
  };
  drive::WhenShown("Preferences", [&](HWND preferences) {
    const CloseUnlessDone guard{preferences};
    Boxer* groups = pages(preferences);
    ASSERT_TRUE(groups);
    // The English name must be gone from the list, or the German one below would not prove that
    // the entry was translated.
    EXPECT_LT(groups->FindText("Folder presets"), 0);
    groups->SetCurrentIndex(groups->FindText("Ordnervorgaben"));
    drive::Settle();
    EXPECT_TRUE(FindWidget<Boxer>(preferences, [](Boxer& box) { return box.FindText("Phase Library") >= 0; }));
    Search(preferences, "Default export type");
    Boxer* choices = FindWidget<Boxer>(preferences, [](Boxer& box) { return box.FindText("Keine") >= 0; });
    ASSERT_TRUE(choices);
    EXPECT_LT(choices->FindText("None"), 0);
    choices->SetCurrentIndex(choices->FindText("Keine"));
    drive::Settle();
    Search(preferences, "");
    PressOk(preferences);
  });
  Send(IDM_EDIT_PREFS);
  // "Keine" was picked, but the stored value is the English word.
  EXPECT_EQ(PrefText(Pref::defaultExport), "None");
  for (const char* shown : {"Ordnervorgaben", "Folder presets"}) {
    // The first pass reopens the panel under the translation; the second drops the translation
    // first. The same remembered page must then appear under its German and its English name in
    // turn, so the order of the two passes matters.
    if (std::string_view(shown) == "Folder presets") InterfaceLanguage().Clear();
    std::string page;
    drive::WhenShown("Preferences", [&](HWND preferences) {
      const CloseUnlessDone guard{preferences};
      if (Boxer* groups = pages(preferences)) page = groups->CurrentItemText();
      drive::Key(VK_ESCAPE);
    });
    Send(IDM_EDIT_PREFS);
    EXPECT_EQ(page, shown);
  }
}

// A choice shows the value its preference holds, also one given by the program rather than the panel: AUTO's question
// answered Yes sets "Autoplace after solving" to Yes, and the panel shows Yes.
TEST_F(PreferencesPanelTest, AChoiceSetByTheProgramShowsItsValue) {
  // The value -1 for "Ask" can't be a position in the list, so the panel has to find the entry by
  // its value.
  for (const auto& [value, text] : {std::pair{1, "Yes"}, std::pair{0, "No"}, std::pair{-1, "Ask"}}) {
    SCOPED_TRACE(text);
    const ScopedPref autoplace(Pref::autoplace, double(value));
    // This is the program's side of the change: the preference is set while no panel is open.
    SetPref(Pref::autoplace, value, "Autoplace setting");
    // Matches none of the three expected texts, so a list that isn't found fails the check with a
    // clear reading.
    std::string shown = "(none)";
    drive::WhenShown("Preferences", [&](HWND preferences) {
      const CloseUnlessDone guard{preferences};
      Search(preferences, "Autoplace after solving");
      // "Ask" identifies the list, since a plain Yes and No list would not have it.
      if (Boxer* box = FindWidget<Boxer>(preferences, [](Boxer& b) { return b.FindText("Ask") >= 0; }))
        shown = box->CurrentItemText();
      drive::Key(VK_ESCAPE);
    });
    Send(IDM_EDIT_PREFS);
    EXPECT_EQ(shown, text);
  }
}

TEST_F(PreferencesPanelTest, WriterSettingsNeedAWriterWithSettings) {
  // Without a save-sequence extension there is nothing to set; the button keeps its caption.
  std::string message, caption;
  std::vector<std::string> captions;
  bool logo = false;
  // Counts the settings dialogs and must end at exactly 1: the refusal doesn't count.
  int dialogs = 0;
  drive::WhenShown("Preferences", [&](HWND preferences) {
    const CloseUnlessDone guard{preferences};
    Search(preferences, "SaveSeq");
    Editor* extension =
        FindWidget<Editor>(preferences, [&](Editor& editor) { return &editor != SearchBox(preferences); });
    ASSERT_TRUE(extension);
    drive::Click(extension->window);
    drive::Key('A', drive::kControl);
    // Selecting everything and deleting it leaves the extension empty, whatever the preference
    // held before.
    drive::Key(VK_DELETE);
    drive::Settle();
    // Found by its caption once; the same button is then used for both clicks, and its caption is
    // read again after the refusal.
    PushButton* button = FindWidget<PushButton>(preferences, [](PushButton& b) { return b.caption == "Choose"; });
    ASSERT_TRUE(button);
    // The refusal is the program's own box, with its logo and OK alone.
    drive::WhenModal([&] {
      Message* box = Widget::Find<Message>(GetActiveWindow());
      if (!box) return drive::Key(VK_ESCAPE);
      // Everything needed from the box is copied out before its button is clicked, because the box
      // closes with that click.
      message = box->text;
      captions = box->captions;
      logo = box->icon && box->icon.bitmap == Message::IconFor(MessageIconKind::Logo).bitmap;
      if (!box->buttons.empty()) drive::Click(box->buttons.front()->window);
    });
    drive::Click(button->window);
    drive::Settle();
    caption = button->caption;
    // Once an extension with settings is typed, the same button opens its settings, before OK.
    drive::Click(extension->window);
    // The extension is typed but not confirmed with OK, so the button must be reading the field
    // and not the stored preference.
    drive::Type("exr");
    drive::Settle();
    drive::WhenModal([&] {
      if (drive::MessageBoxText().empty()) ++dialogs;  // the settings dialog, not the refusal
      drive::Key(VK_ESCAPE);
    });
    drive::Click(button->window);
    drive::Settle();
    // The Escape in the callback closed the settings dialog; this one closes the panel, without
    // which Send would not return.
    drive::Key(VK_ESCAPE);
  });
  Send(IDM_EDIT_PREFS);
  EXPECT_TRUE(message.starts_with("No settings for this file type")) << message;
  EXPECT_EQ(captions, std::vector<std::string>{"OK"});
  EXPECT_TRUE(logo);
  EXPECT_EQ(dialogs, 1);
  // The refusal must also name the setting it is about, not just the general reason.
  EXPECT_NE(message.find("save sequence"), std::string::npos) << message;
  EXPECT_EQ(caption, "Choose");
}

}  // namespace
