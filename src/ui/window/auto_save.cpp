// Auto-save: the open project is saved every few minutes while it has unsaved changes.

#include <atomic>
#include <chrono>
#include <cstdio>

#include "core/base/folders.h"
#include "core/base/log.h"
#include "core/language/language.h"
#include "core/os/runtime_helpers.h"
#include "core/platform/application.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/wf_prefs.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "ui/window/commands.h"
#include "ui/window/main_window.h"
#include "ui/window/scene_window.h"
#include "ui/window/window_parts.h"

namespace {

enum AutoSaveChoice { kNever = 0, kWhenDue = 1, kAsk = 2 };
enum UntitledChoice { kDontSave = 0, kAskForName = 1, kSaveAsUntitled = 2 };

constexpr char kQuestion[] =
    "Do you want to use auto-save (like a phone app)? If not, the file is saved only upon your request. Either way, "
    "see Auto-Save in the manual and the large Save/Export area of Edit/Preferences";
const TipTable kAutoSaveTexts{kQuestion};

std::atomic<int> g_busy = 0;

// A question or a file chooser that comes unasked waits until the keyboard and the mouse have been left alone this
// long, so that it takes no key or click meant for another window.
constexpr double kQuietSeconds = 3;

bool UserIsBusy(MrvI& scene) {
  const HWND focus = GetFocus();
  const std::string focusClass = focus ? GetClassNameStr(focus) : std::string();
  return !IsWindowEnabled(MainWindowOf(scene)) || IsModalSessionActive() || Db(scene).IsHolding() || GetCapture() ||
         WindowState(scene).playState != PlayState::Stopped || _stricmp(focusClass.c_str(), "REdit") == 0 ||
         _stricmp(focusClass.c_str(), "EDIT") == 0;
}

// The question is up: it blocks nothing, and the ticks wait for its answer.
bool g_asking = false;

/// The save itself, once it is due and wanted; `answered`: it follows the user's Yes to the question just asked.
void Save(MrvI& scene, bool answered) {
  InterfaceState& uiState = UiState(scene);
  const bool untitled = !Focus(scene).ProjectPath();
  const int whenUntitled = untitled ? Prefs().GetIntChecked(Pref::autosaveAsk) : kDontSave;
  ShowStatus("Auto-save beginning");
  if (untitled) {
    if (whenUntitled == kDontSave) return;
    // The chooser for a name opens only as the answer to the question just asked: unasked, it would open in the
    // middle of the user's work and take the keys typed there as the name.
    if (whenUntitled == kAskForName && !answered) {
      ShowStatus("Auto-save waits for a file name: use File > Save");
      return;
    }
    if (whenUntitled == kSaveAsUntitled) {
      uiState.save_file = ApplicationFolder() + "/untitled.mvi";
      UpdateMainWindowTitle(scene);
    } else {
      MessageBeep();
    }
  }
  const auto started = std::chrono::steady_clock::now();
  DoMenuCommand(scene, IDM_FILE_SAVE, 0);
  char text[64];
  std::snprintf(text, sizeof text, "Auto-save completed, %.3lf sec",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  ShowStatus(text);
  uiState.lastSaveTime = std::chrono::steady_clock::now();
}

void Answered(MrvI& scene, int answer) {
  g_asking = false;
  if (answer == IDNO) SetPref(Pref::autosaveEnable, kNever, "Auto-save preset");
  if (answer != IDYES) {
    UiState(scene).lastSaveTime = std::chrono::steady_clock::now();
    return;
  }
  SetPref(Pref::autosaveEnable, kWhenDue, "Auto-save preset");
  // The answer's click is a pause of its own; the save waits only for what would make it unsafe.
  if (Db(scene).ChangeCount() == 0 || Db(scene).IsHolding()) return;
  if (++g_busy == 1) Save(scene, true);
  --g_busy;
}

void Tick(MrvI& scene) {
  InterfaceState& uiState = UiState(scene);
  const int enabled = Prefs().GetIntChecked(Pref::autosaveEnable);
  if (enabled == kNever || g_asking) return;
  const int minutes = std::max(1, Prefs().GetIntChecked(Pref::autosave));
  const auto now = std::chrono::steady_clock::now();
  if (now - uiState.lastSaveTime < std::chrono::minutes(minutes)) return;
  if (Db(scene).ChangeCount() == 0) {
    uiState.lastSaveTime = now;
    return;
  }
  if (UserIsBusy(scene)) return;
  const bool untitled = !Focus(scene).ProjectPath();
  const int whenUntitled = untitled ? Prefs().GetIntChecked(Pref::autosaveAsk) : kDontSave;
  // What would interrupt the user waits for a pause in the typing and pointing.
  const bool interrupts = enabled == kAsk || whenUntitled == kAskForName;
  if (interrupts && SecondsSinceLastInput() < kQuietSeconds) return;
  if (enabled != kAsk) return Save(scene, false);
  // Undecided, the first due save asks; without a Yes or a No it asks again an interval later. The question blocks
  // no window and takes no key: a click meant for another window as it comes still takes there, and only a click on
  // one of its buttons answers it.
  g_asking = true;
  AskWithoutBlocking(MainWindowOf(scene), kAutoSaveTexts.Lookup(kQuestion), "Moravelle",
                     MB_YESNOCANCEL | MB_ICONQUESTION, [&scene](int answer) { Answered(scene, answer); });
}

}  // namespace

void AutoSaveTick(MrvI& scene) {
  // The save's own dialogs let the timer fire again inside it.
  if (++g_busy == 1) Tick(scene);
  --g_busy;
}
