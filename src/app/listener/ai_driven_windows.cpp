#include "app/listener/ai_driven_windows.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/platform/window.h"
#include "core/prefs/secure_prefs.h"
#include "scene/items/interface_state.h"
#include "ui/window/main_window.h"
#include "ui/window/scene_window.h"

namespace {

std::thread::id mainThread;

// The word that this reader thread runs for its client.
thread_local bool readerWordFromAi = false;
thread_local std::string* readerRefusals = nullptr;

void Note(std::string& said, const std::string& text) {
  if (said.find(text) == std::string::npos) said += (said.empty() ? "" : "\n") + text;
}

/// The dialogs that an AI client drove, while they live.
std::vector<HWND>& Driven() {
  static std::vector<HWND> windows;
  return windows;
}

void ForgetClosed() {
  std::erase_if(Driven(), [](HWND window) { return !IsWindow(window); });
}

/// The top-level window below the main window that holds `control`; null for the main window's own controls.
HWND DialogOf(HWND control, HWND main) {
  constexpr int kMaxDepth = 64;
  HWND dialog = nullptr;
  for (int depth = 0; control && depth < kMaxDepth; ++depth, control = GetParent(control)) {
    if (control == main) return dialog;
    if (!GetParent(control) || GetParent(control) == main) dialog = control;
  }
  return dialog;
}

bool FromAi() {
  if (std::this_thread::get_id() != mainThread) return readerWordFromAi;
  MrvI* scene = AppScene();
  if (!scene) return false;
  if (UiState(*scene).aiRequest) return true;
  ForgetClosed();
  return std::ranges::any_of(Driven(), [](HWND window) { return IsWindowVisible(window); });
}

/// A refusal inside a client's command is its answer; otherwise the log's line, in the status line, says it.
void Refused(const std::string& text) {
  if (std::this_thread::get_id() != mainThread) {
    if (readerRefusals) Note(*readerRefusals, text);
    return;
  }
  MrvI* scene = AppScene();
  if (!scene) return;
  InterfaceState& ui = UiState(*scene);
  if (ui.recordErrors) Note(ui.errorText, text);
}

}  // namespace

void NoteAiDriven(MrvI& scene, HWND control) {
  // Only a modal dialog, which disables the main window, is noted: a floating view the AI clicked in stays open while
  // the user goes on to the settings.
  const HWND main = MainWindowOf(scene);
  const HWND dialog = DialogOf(control, main);
  if (!dialog || !main || IsWindowEnabled(main) || !IsWindowEnabled(dialog)) return;
  ForgetClosed();
  if (std::ranges::find(Driven(), dialog) == Driven().end()) Driven().push_back(dialog);
}

ReaderWord::ReaderWord(bool fromAi)
    : savedAi_(std::exchange(readerWordFromAi, fromAi)), savedRefusals_(std::exchange(readerRefusals, &refusals_)) {}

ReaderWord::~ReaderWord() {
  readerWordFromAi = savedAi_;
  readerRefusals = savedRefusals_;
}

void InstallAiChangeSource() {
  static std::once_flag once;
  std::call_once(once, [] {
    mainThread = std::this_thread::get_id();
    SetAiChangeSource({FromAi, Refused});
  });
}
