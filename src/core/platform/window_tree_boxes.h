// Message boxes that a command from outside the program can reach.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/platform/types.h"

/// While one lives on the main thread, a message box is a modal dialog of this layer's window tree instead of the
/// desktop's own box. It is owned by its owner's top-level window, or by `fallbackOwner`'s when it names none, so the
/// command port, which posted the work that asks, finds it as the main window's pop-up (the main window being disabled
/// meanwhile) and answers it with its window words. Scopes nest.
class BoxesInWindowTree {
 public:
  explicit BoxesInWindowTree(HWND fallbackOwner);
  BoxesInWindowTree(const BoxesInWindowTree&) = delete;
  ~BoxesInWindowTree();

 private:
  HWND earlierOwner_;
};

struct WindowTreeBoxButton {
  std::string label;
  int result;
};

/// The class of a box's icon: its window draws the icon that the desktop's own box shows for the MB_ICON bits of its
/// style.
inline constexpr char kMessageBoxIconClass[] = "MessageBoxIcon";

/// Whether a message box shown now goes into the window tree (main thread).
bool BoxesGoToWindowTree();
/// Shows the box as a modal dialog of the window tree, laid out as the desktop's own box is: the icon of `icon`'s
/// MB_ICON bits (none without it) beside `text`, line by line, then the buttons from left to right in the order given,
/// `defaultResult`'s the default; Escape and the close box give `escapeResult`. The answer, or -1 when the dialog
/// can't be made.
int MessageBoxInWindowTree(HWND owner, std::string_view text, std::string_view caption,
                           const std::vector<WindowTreeBoxButton>& buttons, int defaultResult, int escapeResult,
                           std::optional<UINT> icon);
