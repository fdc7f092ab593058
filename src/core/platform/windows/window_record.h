// The record behind a window handle. For the window layer's own use.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/platform/window.h"

class RefusedAction;

namespace platform {

struct NativeWindow;

inline constexpr int kScrollBarSize = 15;
inline constexpr int kMenuBarHeight = 26;

/// Held by shared pointer, so that code which sends a message can still look at a record whose
/// window the handler destroyed; `alive` then is false.
struct MacWindow {
  HWND handle = nullptr;
  HWND parent = nullptr;  ///< The owner, for a top-level window.
  std::vector<HWND> children;
  bool topLevel = false;
  bool destroying = false;
  bool alive = true;
  bool modified = false;
  DWORD style = 0, exStyle = 0;
  WNDCLASS description;
  std::string className, text;
  HINSTANCE instance = nullptr;
  int id = 0;
  LONG_PTR userData = 0, controlData = 0;
  std::vector<BYTE> extraBytes;
  std::map<std::string, void*, std::less<>> properties;
  RECT frame{}, client{};  ///< In the parent's client coordinates; on the screen for a top-level window.
  RECT restoreRect{};      ///< The frame before the window was last minimised or maximised.
  HMENU menu = nullptr;
  HWND lastFocus = nullptr;     ///< Of a top-level window: where its keys go.
  std::shared_ptr<void> state;  ///< Private to a built-in class.
  std::shared_ptr<NativeWindow> native;

  bool HasCaption() const { return (style & WS_CAPTION) == WS_CAPTION; }
  /// Drop-down lists and tooltips: they never become the desktop's active window.
  bool IsTransientPopup() const { return topLevel && !HasCaption() && (parent || (exStyle & WS_EX_NOACTIVATE)); }
};
using WindowPtr = std::shared_ptr<MacWindow>;

WindowPtr Find(HWND handle);
MacWindow& Desktop();
WindowPtr NewWindow();
void ReleaseWindow(MacWindow& window);
/// The list that holds the window: its parent's children, or the desktop's.
std::vector<HWND>& SiblingsOf(const MacWindow& window);
bool IsWithin(HWND ancestor, HWND window);
bool OnMainThread();
/// Whether a message sent from here must be carried to the main thread: the calling thread is not the one that runs
/// the windows, and that one is known.
bool OffMainThread();
bool SameName(std::string_view a, std::string_view b);
/// Copies what fits, with a terminating zero; answers the bytes copied before it.
int CopyText(std::string_view text, char* buffer, size_t size);
inline std::string_view TextOf(LPARAM pointer) { return TextArg(reinterpret_cast<const char*>(pointer)); }

/// Recomputes the client area for a new frame, asking the window procedure with the new and old window rectangles,
/// the old client rectangle and the placement being made (one made up of the frame when none is given).
void SetFrame(MacWindow& window, const RECT& frame, const WINDOWPOS* placement = nullptr);
/// The same at creation, with the window rectangle alone; false when the procedure refuses it (-1).
bool SetCreationFrame(MacWindow& window);
/// The user moved or sized a top-level window.
void FrameChangedByDesktop(HWND handle, const RECT& frame);
void ActivationChanged(HWND handle, bool byClick, bool requested = false);
/// How far ahead of the others a top-level window stays: pop-ups 101, topmost windows 25, tool windows and owned
/// captioned windows 3, other captioned windows 0.
int LevelOf(const MacWindow& window);
/// Puts a top-level window ahead of every other of its level or lower, behind those of a higher one.
void BringForward(MacWindow& window);
/// Forgets the active window when it is `window`, sending nothing.
void ForgetActive(HWND window);
/// Records the focus and sends its messages, without touching the desktop's.
void ChangeFocus(HWND handle);
bool OfferKeyToShortcuts(HWND handle, UINT message, WPARAM wParam, LPARAM lParam);
/// Ends an action that was refused inside the handler the user's input reached, and says why in the status line.
void ReportRefusedAction(const RefusedAction& refusal);
/// How many actions this thread has seen refused so far.
int RefusedActionCount();
/// Tab and Escape, for a window that did not take them itself.
void HandleDialogKey(HWND handle, int key);
/// Presses the default button of the focus window's dialog, when that is what Return means there.
bool PressDefaultButton(HWND focus);

/// Marks a modal loop. Without a window it stands for one of the desktop's own dialogs.
class ModalScope {
 public:
  explicit ModalScope(HWND window);
  ModalScope(const ModalScope&) = delete;
  ~ModalScope();

  HWND window;
  HWND newestAtStart;
  bool ended = false;
};
int ModalDepth();
/// The window of the newest modal loop still showing; null when there is none.
HWND NewestModalWindow();
/// The modal window that keeps input from this window; null when it may take input.
HWND BlockingModalWindow(HWND handle);

void RegisterBuiltInClass(const char* name, WNDPROC procedure, UINT style = 0, HBRUSH background = nullptr);
void RegisterDialogClass();
void RegisterListBoxClass();

}  // namespace platform
