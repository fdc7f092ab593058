#pragma once

#include <memory>
#include <optional>

#include "widgets/widget.h"

class PushButton;

/// A modal message loop: Run returns once Stop is called.
class IModalSupport {
 public:
  virtual ~IModalSupport() = default;
  virtual void Run() = 0;
  virtual void Stop() = 0;
};

/// The modal message loop of a widget's top-level window.
class ModalSupport final : public IModalSupport {
 public:
  explicit ModalSupport(Widget* widget) : widget_(widget) {}
  void Run() override;
  void Stop() override;

 private:
  Widget* widget_;
  bool running_ = false;
};

/// A dialog, usually on the stack: build its contents, call Exec, read the results. To keep one open beside the main
/// window instead, make it with new, set `deleteWithWindow` and call SetVisible.
class ModalWindow : public Widget {
 public:
  /// With a size the window is fixed and centred.
  explicit ModalWindow(IPoint size = kKeep);
  explicit ModalWindow(std::string_view title, IPoint size = kKeep);
  /// Owned by that window instead of the main window; null stands for the main window.
  ModalWindow(std::string_view title, HWND owner);
  ~ModalWindow() override;

  /// Shows the window and disables the application's others until Close. A window that has no size yet is first fitted
  /// to its layout and centred. A kind of window may run its own Exec around this one.
  void Exec();
  /// Ends Exec; outside Exec, destroys the window.
  virtual void Close();
  /// Sets `accepted` and closes.
  virtual void Accept();
  /// Moves the window to where the last one with this id was, and has this one remembered.
  void RestorePlacement(int placementId, bool withSize);
  /// Removes the sizing edge.
  void FixSize(IPoint size);
  /// For a window with a GridLayout: adds a rule and the OK and Cancel buttons, and makes OK the default.
  void AddOkCancel();

  void KeyPressEvent(KeyEvent& event) override;
  void CloseEvent(Event& event) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  PushButton* defaultButton = nullptr;  ///< clicked by Return
  bool accepted = false;

 private:
  void StorePlacement();

  std::unique_ptr<IModalSupport> support_;  ///< set exactly while Exec runs
  std::optional<int> placementId_;
  bool placed_ = false;
};
