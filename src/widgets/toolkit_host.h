// What the toolkit needs of the layers above it, and its reports of user actions to the command port.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/math/rect.h"
#include "core/platform/types.h"

class ImgBuffer;
class Widget;

enum class UIEventType { Started = 1, Done = 2, DialogOpened = 4, DialogClosed = 5 };

/// Each service is filled in by its owner at start-up; the toolkit does without those left empty.
struct ToolkitHost {
  /// Queues a user-interface event for the command port's clients.
  std::function<void(int id, HWND window, UIEventType type, const std::string& text)> uiEvent;
  /// Opens a dialog's entry in the viewport settings and gives the frame rectangle stored there.
  std::function<std::optional<MvRect>(HWND window, int placementId)> openPlacement;
  std::function<void(HWND window)> closePlacement;
  /// The key assigned to a command in a keyboard context, or empty.
  std::function<std::string(int commandId, int context)> shortcutText;
  /// The keyboard context of a control panel's window.
  std::function<std::optional<int>(HWND dialog)> panelContext;
  /// The window of the current primary control panel, or null.
  std::function<HWND()> primaryPanelWindow;
  /// Expands placeholders such as "<SCENEDIR>" in a folder preference.
  std::function<std::string(const std::string& folder)> resolveFolder;
  /// True while a background job changes the scene, when OpenGL widgets must not read it.
  std::function<bool()> sceneBusy;
  /// The shared image of an interface icon file, by its name without the extension; null when there is none.
  std::function<std::shared_ptr<const ImgBuffer>(const std::string& name)> findIcon;
  /// Leaves a crash-report breadcrumb for a mouse or key message.
  std::function<void(UINT message, HWND window, int dragState)> traceMouse;
  /// Sees every mouse message before a widget does and may change it; false drops it.
  std::function<bool(HWND window, UINT& message, WPARAM& wParam, LPARAM lParam)> filterMouse;
  /// Reports an OpenGL error found after a widget's OpenGL paint, with where it was found; without it the log hears.
  std::function<void(unsigned code, const std::string& where)> glError;
};

ToolkitHost& TheToolkitHost();

void ReportUIEvent(int id, HWND window, UIEventType type, const std::string& text = {});

/// The latest command that the user gave, which the keyboard manager offers for assignment.
int LastCommandId();
/// Ignores the keyboard manager's own command.
void SetLastCommandId(int id);

/// Reports the start of an action and, however the scope ends, its end.
class UIEventScope {
 public:
  /// A control's action, where `code` is its notification code; -1 reports nothing.
  UIEventScope(const Widget& control, int code);
  /// A command of a menu or a template dialog.
  UIEventScope(int commandId, HWND window);
  UIEventScope(const UIEventScope&) = delete;
  ~UIEventScope();

 private:
  std::optional<int> id_;
  HWND window_ = nullptr;
  std::string text_;
};

/// Around the action of a chosen menu item, whose start and end the menu reports itself: reports the end when the
/// action leaves by an exception, which then goes on.
class MenuCommandGuard {
 public:
  MenuCommandGuard(int commandId, HWND window);
  MenuCommandGuard(const MenuCommandGuard&) = delete;
  ~MenuCommandGuard();

 private:
  int id_;
  HWND window_;
  int exceptions_;
};

/// Reports that a dialog is open for the length of the scope.
class DialogEventScope {
 public:
  explicit DialogEventScope(const Widget& dialog);
  DialogEventScope(const DialogEventScope&) = delete;
  ~DialogEventScope();

 private:
  int id_;
  HWND window_;
  std::string text_;
};
