/*
 * Opens small made-up image sequences and works the simplified and the full shot settings dialogs,
 * reached through File > New or the command that edits a shot. Both dialogs run their own loops,
 * so a test registers its timers and modal handlers first and sends the command last. A handler
 * finds its dialog by title, presses buttons and sets a flag; the test waits for that flag before
 * it checks the scene. Controls without a named id are addressed by number.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <cmath>
#include <filesystem>

#include "core/base/files.h"
#include "core/language/language.h"
#include "core/language/language_table.h"
#include "core/platform/ids/presets_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/preset_store.h"
#include "engine/frames/frame_fetcher.h"
#include "engine/frames/open_shot.h"
#include "engine/frames/shot_cache.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/scene_focus.h"
#include "script/driver/run_script.h"
#include "support/app/app_test.h"
#include "support/core/shot_renderer.h"
#include "support/core/test_folders.h"
#include "ui/presets/preset_dialogs.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/label.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/lists/table_widget.h"
#include "widgets/timer.h"

namespace {

/// A short sequence on disk, opened through File > New as a user would.
class ShotDialogTest : public AppTest {
 protected:
  // Writes twelve frames of 320x180 and returns the path to open. Frames count from 0, so the
  // opened shot ends at 11.
  std::string WriteFootage() {
    synth::ShotOptions options;
    options.width = 320;
    options.height = 180;
    options.frames = 12;
    return synth::Shot(options).WriteSequence(folder.Path());
  }

  /// The visible top-level window whose title holds `part` and not `unless`.
  static HWND FindDialog(const std::string& part, const std::string& unless) {
    // The desktop's children are the top-level windows. They are visited from the top of the
    // stacking order down, and the first match wins; an empty exclusion text excludes nothing.
    for (HWND window = GetWindow(GetDesktopWindow(), GW_CHILD); window; window = GetWindow(window, GW_HWNDNEXT)) {
      const std::string title = GetWindowText(window);
      if (IsWindowVisible(window) && title.find(part) != std::string::npos &&
          (unless.empty() || title.find(unless) == std::string::npos))
        return window;
    }
    return nullptr;
  }

  /// Runs `action` once, from whatever loop is running, when a window whose title holds `suffix` (and not `unless`)
  /// shows up.
  void WhenShown(const std::string& suffix, std::function<void(HWND)> action, const std::string& unless = {}) {
    auto& timer = timers_.emplace_back(std::make_unique<Timer>());
    // The plain pointer stays valid when the vector grows, which happens when an action registers
    // a further handler. The reference above it would not.
    Timer* self = timer.get();
    Connect(self, &Timer::Timeout, [self, suffix, unless, action] {
      const HWND window = FindDialog(suffix, unless);
      if (!window) return;
      // Stopped before settling and before the action, as both can run the message loop: a timer
      // still ticking would find the same window and start the action again.
      self->Stop();
      drive::Settle();
      action(window);
    });
    self->Start(10);
  }

  // Keeps the polling timers until the test ends. A timer can't be destroyed from within its own
  // callback's run here, and those that have fired merely stay stopped.
  std::vector<std::unique_ptr<Timer>> timers_;
};

TEST_F(ShotDialogTest, NewShotGoesThroughTheSimpleAndTheFullDialog) {
  const std::string path = WriteFootage();
  bool sawSimple = false, sawFull = false;
  // The file chooser is the first thing the command shows, so its answer is registered before
  // anything else.
  drive::WhenModal([&] { EXPECT_TRUE(drive::ChooseFile(path)); });
  WhenShown("Simplified Settings", [&](HWND simple) {
    sawSimple = true;
    drive::Screenshot(simple, "shot_dialog_simple");
    // The description is at least 14 units wide and stretches across its cell.
    const auto* description = Widget::Find<StaticTableWidget>(simple, 1197);
    ASSERT_TRUE(description);
    EXPECT_GE(description->minSize.x, 14 * description->Unit());
    EXPECT_GT(description->Size().x, 14 * description->Unit());
    Boxer* rates = Boxer::Find(simple, 2335);
    ASSERT_TRUE(rates);
    // The rate is chosen in the simple dialog but checked in the scene at the end, so it has to
    // survive the change to the full dialog.
    rates->SetCurrentIndex(rates->FindText("25 fps"));
    // Registered before the click that opens the full dialog. Leaving out titles with "Simplified"
    // keeps the simple dialog from being taken for the full one.
    WhenShown(
        " Settings (",
        [&](HWND full) {
          sawFull = true;
          drive::Screenshot(full, "shot_dialog_full");
          // "16:9" sets the aspect without a squeeze.
          drive::Click(PushButton::Find(full, 1016)->window);
          drive::Settle();
          drive::Click(PushButton::Find(full, IDOK)->window);
        },
        "Simplified");
    drive::Click(PushButton::Find(simple, 2336)->window);
  });
  Send(IDM_FILE_NEW);
  ASSERT_TRUE(drive::WaitUntil([&] { return sawFull; }, 20000));
  drive::Settle();
  EXPECT_TRUE(sawSimple);
  ASSERT_EQ(scene().Count(SHOT), 1);
  EXPECT_DOUBLE_EQ(scene().GetShotRate(0), 25.0);
  EXPECT_NEAR(scene().Get<double>(SHOT, 0, SHOT_REFASP), 16.0 / 9, 1e-9);
  EXPECT_EQ(scene().GetShotEnd(0), 11);
}

TEST_F(ShotDialogTest, CancellingTheSimpleDialogOpensNothing) {
  const std::string path = WriteFootage();
  bool cancelled = false;
  drive::WhenModal([&] { EXPECT_TRUE(drive::ChooseFile(path)); });
  WhenShown("Simplified Settings", [&](HWND simple) {
    drive::Click(PushButton::Find(simple, IDCANCEL)->window);
    cancelled = true;
  });
  Send(IDM_FILE_NEW);
  ASSERT_TRUE(drive::WaitUntil([&] { return cancelled; }, 20000));
  drive::Settle();
  EXPECT_TRUE(scene().GetS(SHOT, 0, SHOT_NAME).empty());
}

TEST_F(ShotDialogTest, CancellingTheSettingsOfANewShotKeepsTheOpenProject) {
  ASSERT_TRUE(OpenShot(scene(), 0, WriteFootage()));
  scene().SyncActiveObject();
  const std::string openName = scene().GetS(SHOT, 0, SHOT_NAME);
  ASSERT_FALSE(openName.empty());
  const int openEnd = scene().GetShotEnd(0);
  // A save path and a change count of 0 stand for a project without unsaved changes. Both must
  // come through the cancelled command, which would otherwise have touched the open project.
  scene().save_file = folder.Path() + "/open.mvi";
  scene().SetChangeCount(0);
  // The second sequence differs in size and length: its 5 frames end at 4, not 11, so a shot
  // replaced in spite of the cancel would show in the end frame as well as in the name.
  synth::ShotOptions other;
  other.width = 160;
  other.height = 90;
  other.frames = 5;
  std::filesystem::create_directories(folder.Path() + "/other");
  const std::string otherPath = synth::Shot(other).WriteSequence(folder.Path() + "/other");
  bool cancelled = false;
  drive::WhenModal([&] { EXPECT_TRUE(drive::ChooseFile(otherPath)); });
  WhenShown("Simplified Settings", [&](HWND simple) {
    drive::Click(PushButton::Find(simple, IDCANCEL)->window);
    cancelled = true;
  });
  Send(IDM_FILE_NEW);
  ASSERT_TRUE(drive::WaitUntil([&] { return cancelled; }, 20000));
  drive::Settle();
  EXPECT_EQ(scene().GetS(SHOT, 0, SHOT_NAME), openName);
  EXPECT_EQ(scene().GetShotEnd(0), openEnd);
  EXPECT_EQ(scene().save_file, folder.Path() + "/open.mvi");
  EXPECT_EQ(scene().ChangeCount(), 0);
}

TEST_F(ShotDialogTest, EditShotGoesStraightToTheFullDialogAndIsOneUndoStep) {
  ASSERT_TRUE(OpenShot(scene(), 0, WriteFootage()));
  scene().SyncActiveObject();
  const double rate = scene().GetShotRate(0);
  // The button pressed below sets 25, so a shot that already ran at 25 would prove nothing.
  ASSERT_NE(rate, 25.0);
  bool edited = false;
  WhenShown(
      " Settings (",
      [&](HWND full) {
        drive::Click(PushButton::Find(full, 1009)->window);  // "PAL"
        drive::Settle();
        drive::Click(PushButton::Find(full, IDOK)->window);
        edited = true;
      },
      "Simplified");
  Send(IDM_SHOT_EDIT);
  ASSERT_TRUE(drive::WaitUntil([&] { return edited; }, 20000));
  drive::Settle();
  EXPECT_DOUBLE_EQ(scene().GetShotRate(0), 25.0);
  // A single undo has to bring the old rate back, so the button's change and the OK together must
  // make up one step.
  Send(IDM_EDIT_UNDO);
  EXPECT_DOUBLE_EQ(scene().GetShotRate(0), rate);
}

// A squeeze of 0 stored by a script is shown as stored, clamped by each spinner: the squeeze at its least, 0.1; the
// sensor aspect A / 0 at its most, 20; the plate height P / (A / 0) at its least, 0.001; the prepared height 0.
TEST_F(ShotDialogTest, AStoredSqueezeOfZeroIsShownClampedBySpinners) {
  ASSERT_TRUE(OpenShot(scene(), 0, WriteFootage()));
  scene().SyncActiveObject();
  // Hides the fixture's folder for the rest of the test; the footage was written to the fixture's
  // one before this line.
  const TempFolder folder;
  const std::string path = folder.Path() + "/squeeze.tsl";
  ASSERT_TRUE(WriteWholeFile(path, "Shot[1].squeeze = 0"));
  ASSERT_TRUE(RunScriptFile(scene(), path));
  // The scene holds a true 0, so the limits seen in the dialog come from the spinners and not from
  // the script's assignment.
  ASSERT_EQ(Db(scene()).Get<double>(SHOT, 0, SHOT_SQEZ), 0.0);
  // None of the expected values is -1, so a value that was never read can't pass.
  double squeeze = -1, sensorAspect = -1, plateHeight = -1;
  bool done = false;
  WhenShown(
      " Settings (",
      [&](HWND full) {
        drive::Screenshot(full, "shot_settings_squeeze_zero");
        squeeze = Spinner::Find(full, 1146)->Value();
        sensorAspect = Spinner::Find(full, 1152)->Value();
        plateHeight = Spinner::Find(full, 1142)->Value();
        drive::Click(PushButton::Find(full, IDCANCEL)->window);
        done = true;
      },
      "Simplified");
  Send(IDM_SHOT_EDIT);
  ASSERT_TRUE(drive::WaitUntil([&] { return done; }, 20000));
  EXPECT_DOUBLE_EQ(squeeze, 0.1);
  EXPECT_DOUBLE_EQ(sensorAspect, 20);
  EXPECT_DOUBLE_EQ(plateHeight, 0.001);
}

// A new exposure lets go of the current frame's cached image; an unchanged one keeps it.
TEST_F(ShotDialogTest, ChangingTheExposureDropsTheCachedCurrentFrame) {
  ASSERT_TRUE(OpenShot(scene(), 0, WriteFootage()));
  scene().SyncActiveObject();
  Focus(scene()).SetFrame(5);
  ShotCache& cache = GetShotCache(scene(), 0);
  // Both frames are loaded beforehand. Frame 5 is the current one and should be dropped; frame 6
  // shows that the rest of the cache is left alone.
  ASSERT_TRUE(cache.GetImage(5));
  ASSERT_TRUE(cache.GetImage(6));
  // Looks through the cache's own list of frames. Asking with GetImage would load a missing frame
  // and so hide that it had been dropped.
  const auto cached = [&](int frame) {
    const std::vector<int> frames = cache.Fetcher()->Cache().Frames();
    return std::find(frames.begin(), frames.end(), frame) != frames.end();
  };
  bool keptWhenSame = false, droppedWhenChanged = false, otherKept = false, done = false;
  WhenShown(
      " Settings (",
      [&](HWND full) {
        Spinner* exposure = Spinner::Find(full, 1027);
        // A step of 0 goes through the spinner's stepping with the value unchanged, which must
        // keep the image; the step of 0.1 further down is a real change.
        exposure->Step(0);
        keptWhenSame = cached(5);
        exposure->Step(0.1);
        droppedWhenChanged = !cached(5);
        otherKept = cached(6);
        drive::Click(PushButton::Find(full, IDCANCEL)->window);
        done = true;
      },
      "Simplified");
  Send(IDM_SHOT_EDIT);
  ASSERT_TRUE(drive::WaitUntil([&] { return done; }, 20000));
  EXPECT_TRUE(keptWhenSame);
  EXPECT_TRUE(droppedWhenChanged);
  EXPECT_TRUE(otherKept);
}

// The full dialog's group headings are bold in the usual text colour, and its +Alpha button asks in a file chooser that
// belongs to the dialog.
TEST_F(ShotDialogTest, TheFullDialogsHeadingsAreBoldAndItsAlphaChooserBelongsToIt) {
  ASSERT_TRUE(OpenShot(scene(), 0, WriteFootage()));
  scene().SyncActiveObject();
  ShotHooks& hooks = GetShotHooks();
  // Keeps the application's chooser, so that it can be put back once the test's own has answered.
  const auto chooser = hooks.chooseFile;
  HWND asked = nullptr, dialog = nullptr;
  std::vector<const Label*> headings;
  bool done = false;
  WhenShown(
      " Settings (",
      [&](HWND full) {
        dialog = full;
        // Held in a std::function so that it can call itself: the headings may lie in nested
        // windows, not just among the dialog's direct children.
        const std::function<void(HWND)> walk = [&](HWND parent) {
          for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            // The cast gives null for widgets of other classes and for a null widget, so only
            // labels get as far as the text comparison.
            if (const auto* label = dynamic_cast<const Label*>(Widget::FromWindow(child));
                label && (label->text == "Input Values" || label->text == "Result"))
              headings.push_back(label);
            walk(child);
          }
        };
        walk(full);
        ASSERT_EQ(headings.size(), 2u);
        for (const Label* heading : headings) {
          EXPECT_TRUE(heading->Font().flags & FontSpec::kBold) << heading->text;
          EXPECT_FALSE(GetWindowLongPtr(heading->window, GWL_STYLE) & Label::kHighlight) << heading->text;
        }
        hooks.chooseFile = [&](MrvI&, const ShotFileQuestion& question) -> std::optional<std::string> {
          // The owner travels as a std::any. The pointer form of any_cast gives null for another
          // type instead of throwing, which would leave asked null and fail the comparison at the
          // end.
          if (const HWND* owner = std::any_cast<HWND>(&question.owner)) asked = *owner;
          // Answers as a user who picks no file, so the shot gets no alpha images.
          return std::nullopt;
        };
        drive::Click(PushButton::Find(full, 2306)->window);  // "+Alpha"
        drive::Settle();
        hooks.chooseFile = chooser;
        drive::Screenshot(full, "full_shot_dialog");
        drive::Click(PushButton::Find(full, IDCANCEL)->window);
        done = true;
      },
      "Simplified");
  Send(IDM_SHOT_EDIT);
  ASSERT_TRUE(drive::WaitUntil([&] { return done; }, 20000));
  hooks.chooseFile = chooser;
  // Without this check two null handles would count as equal, and the test would pass without the
  // dialog ever having been seen.
  EXPECT_TRUE(dialog);
  EXPECT_EQ(asked, dialog);
}

TEST_F(ShotDialogTest, APresetSavedFromTheFullDialogLoadsBack) {
  // The preset commands work in the shot setups of the user's current presets.
  WFPresetStore& store = PresetStore();
  store.Begin();
  ASSERT_TRUE(store.FindChildOfType(store.Current(WFSRC_USER), "Shot Setups", "Shot Setups"));
  store.Accept("Shot setups");
  ASSERT_TRUE(OpenShot(scene(), 0, WriteFootage()));
  scene().SyncActiveObject();
  const double rate = scene().GetShotRate(0);
  ASSERT_NE(rate, 25.0);
  bool done = false;
  WhenShown(
      " Settings (",
      [&](HWND full) {
        Boxer* presets = Boxer::Find(full, 1327);
        ASSERT_TRUE(presets);
        const int count = presets->Count();
        ASSERT_GE(count, 3);
        // The three commands stand at the end of the list, after whatever presets it holds, so
        // they are addressed from the back: with 3 entries they are 0, 1 and 2, with 5 entries 2,
        // 3 and 4.
        EXPECT_EQ(presets->items[size_t(count - 3)].text, "Load preset");
        EXPECT_EQ(presets->items[size_t(count - 2)].text, "Update preset");
        EXPECT_EQ(presets->items[size_t(count - 1)].text, "Save As preset");
        // Save As asks where: the shot setups folder, under a new name.
        drive::WhenModal([] {
          const HWND dialog = drive::FindTopLevel("Save Preset");
          ASSERT_TRUE(dialog);
          const SaveCandidates candidates = CollectSaveCandidates("Shot Setups", "Shot setup", nullptr);
          ASSERT_FALSE(candidates.folders.empty());
          // The list box row is the folder's position among the listed candidates. If the folder
          // weren't listed, this would be one past the last row.
          const auto row = std::ranges::find(candidates.listed, candidates.folders.front()) - candidates.listed.begin();
          SendDlgItemMessage(dialog, IDC_WFS_PRESETS, LB_SETCURSEL, WPARAM(row));
          // LB_SETCURSEL sends no notification of its own, so the change of selection is announced
          // by hand, with the id in the low word and the code in the high word.
          SendMessage(dialog, WM_COMMAND, WPARAM(IDC_WFS_PRESETS | LBN_SELCHANGE << 16));
          SetDlgItemStr(dialog, IDC_WFS_NAME, "Test footage");
          SendMessage(dialog, WM_COMMAND, WPARAM(IDOK));
        });
        // Picking the entry runs the command at once and brings up the Save Preset dialog, so the
        // handler that answers it has to be in place already.
        presets->SetCurrentIndex(count - 1);
        drive::Settle();
        drive::Click(PushButton::Find(full, 1009)->window);  // "PAL"
        drive::Settle();
        EXPECT_DOUBLE_EQ(scene().GetShotRate(0), 25.0);
        // Load puts the saved rate back.
        ASSERT_EQ(WFLoadDialog().CollectCandidates("Shot setup", nullptr, nullptr), 1);
        drive::WhenModal([] {
          const HWND dialog = drive::FindTopLevel("Load from an Existing Preset?");
          ASSERT_TRUE(dialog);
          // Exactly one candidate was counted just before, so row 0 is the preset saved above.
          SendDlgItemMessage(dialog, IDC_WFL_PRESETS, LB_SETCURSEL, 0);
          SendMessage(dialog, WM_COMMAND, WPARAM(IDOK));
        });
        // The count is taken afresh because the list may have grown by the saved preset; an index
        // from the earlier count could then miss the Load entry.
        presets->SetCurrentIndex(presets->Count() - 3);
        drive::Settle();
        EXPECT_DOUBLE_EQ(scene().GetShotRate(0), rate);
        drive::Click(PushButton::Find(full, IDOK)->window);
        done = true;
      },
      "Simplified");
  Send(IDM_SHOT_EDIT);
  ASSERT_TRUE(drive::WaitUntil([&] { return done; }, 20000));
  drive::Settle();
  // The shot remembers which preset it was loaded from. The expected id is read from the store by
  // collecting the candidates again, of which there is just one.
  EXPECT_EQ(scene().Get<Ruid>(SHOT, 0, SHOT_ORIGINAL_PRESET_ID), [] {
    WFLoadDialog load;
    load.CollectCandidates("Shot setup", nullptr, nullptr);
    return Ruid(load.candidates.presets.front()->Uid());
  }());
}

}  // namespace

// The shot dialogs' captions, tooltips, list items, group titles and row labels are registered for translation at
// start-up, and the dialogs show them in the interface language.
TEST_F(ShotDialogTest, TheShotDialogsTextsAreRegisteredAndTranslated) {
  // Taken before this test opens any shot dialog, since the texts have to be registered without
  // waiting for a dialog to be shown.
  const std::vector<const TextOwner*> owners = TextOwner::All();
  const auto registered = [&](std::string_view text) {
    return std::any_of(owners.begin(), owners.end(), [&](const TextOwner* owner) { return owner->Name() == text; });
  };
  for (const char* text :
       {"Browse the camera database", "Open the image preprocessor to modify the images",
        "Select millimeters or inches for sensor (plate) size", "Interlacing", "Present", "Disk cache",
        "Standard film rate. Beware of near-film rates from digital cameras, see "
        "~Film button"})
    EXPECT_TRUE(registered(text)) << text;

  // Clears the shared table even when an ASSERT leaves the test early, so that later tests don't
  // meet translated captions.
  struct ForgetLanguage {
    ~ForgetLanguage() { InterfaceLanguage().Clear(); }
  } forget;
  // This row is keyed by the hash of the caption itself, with 0 in the second column, so the
  // button's text is translated wherever it stands and not for one dialog only.
  ASSERT_TRUE(InterfaceLanguage().ReadCsv(
      folder.Write("fr.csv", "0,0,\"header\"\n" + std::to_string(LanguageHash("PAL")) + ",0,\"SECAM\"\n"), false));
  ASSERT_TRUE(OpenShot(scene(), 0, WriteFootage()));
  scene().SyncActiveObject();
  std::string caption;
  bool done = false;
  WhenShown(
      " Settings (",
      [&](HWND full) {
        // This is the button that the other tests press as "PAL", so a caption of "SECAM" can only
        // come from the table.
        caption = PushButton::Find(full, 1009)->caption;
        drive::Click(PushButton::Find(full, IDCANCEL)->window);
        done = true;
      },
      "Simplified");
  Send(IDM_SHOT_EDIT);
  ASSERT_TRUE(drive::WaitUntil([&] { return done; }, 20000));
  EXPECT_EQ(caption, "SECAM");
}
