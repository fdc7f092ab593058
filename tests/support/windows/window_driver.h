// Drives real windows as a user would. Events enter where the desktop's own do, so they pass
// through hit testing, capture, focus and modality. Points are client coordinates of the window
// named; the event goes to whatever is on top there.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/platform/controls.h"
#include "core/platform/input.h"

/// Connects to the display, and destroys the windows that a case leaves behind.
class WindowTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

namespace drive {

enum class Button { Left, Right, Middle };
inline constexpr int kShift = 1, kControl = 2, kAlt = 4;

/// A visible, active top-level window in the interface's background colour, to hold controls.
HWND MakeHost(int width = 400, int height = 300, WNDPROC procedure = DefWindowProc);
/// Handles all that is pending, painting included.
void Settle();
/// Runs the loop until the condition holds; false after the time limit.
bool WaitUntil(const std::function<bool()>& condition, int milliseconds = 20000);
/// Runs the loop until the display shows the window's top-level window: until then a repaint is put off, however long
/// the loop runs. False after the time limit.
bool WaitUntilExposed(HWND window, int milliseconds = 20000);
/// Notes whether a state that lasts only a while (a flash, a phase of an animation) has held since it was made: the
/// condition is asked before every event the loop delivers, so a loop that handles several timer ticks in one turn
/// can't step over the state, nor can a wait that starts after it.
class Watch {
 public:
  explicit Watch(std::function<bool()> condition);
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;
  ~Watch();
  /// Runs the loop until the condition has held; false after the time limit.
  bool WaitUntilSeen(int milliseconds = 20000);

 private:
  struct Filter;
  std::unique_ptr<Filter> filter_;
};
/// Runs `action` from inside the next modal loop or pop-up menu: call it before opening that.
void WhenModal(std::function<void()> action);
/// Runs `action` once, from whatever loop is running, when a visible top-level window whose title holds `title`
/// shows up.
void WhenShown(const std::string& title, std::function<void(HWND)> action);
/// Closes each visible top-level window whose title holds `title` as it shows up, one after another, and counts them in
/// `count`, until ForgetPendingWaits.
void CloseEachShown(const std::string& title, int& count);
/// Ends the waits of WhenModal and WhenShown that have not fired, so that none answers a later test's window.
void ForgetPendingWaits();

POINT CenterOf(HWND window);
void MouseMove(HWND window, POINT at, int modifiers = 0);
void MouseDown(HWND window, POINT at, Button button = Button::Left, int modifiers = 0);
void MouseUp(HWND window, POINT at, Button button = Button::Left, int modifiers = 0);
void Click(HWND window, POINT at, Button button = Button::Left, int modifiers = 0);
/// Lets go of every button a case left pressed, where it was pressed, so that the next case starts with none held.
void ReleaseHeldButtons();
void Click(HWND window);
void DoubleClick(HWND window, POINT at, Button button = Button::Left);
void Drag(HWND window, POINT from, POINT to, Button button = Button::Left, int modifiers = 0);
void Wheel(HWND window, POINT at, int notches, int modifiers = 0);
/// Presses and releases a virtual key.
void Key(int key, int modifiers = 0);
/// Presses a virtual key, or lets it go, alone: for a key held during a drag.
void HoldKey(int key, bool down);
/// Types UTF-8 text; '\n' is Return and '\t' is Tab.
void Type(std::string_view text);
void DropFile(HWND window, const std::string& path);
/// As the close box of the title bar.
void CloseWindow(HWND window);
/// Tells the window's top-level window, as the desktop does, that it went over to another display; handles nothing.
void MoveToAnotherDisplay(HWND window);

/// Clicks through the menu bar of `window`, or (null) through the open pop-up menu, by labels.
bool ChooseMenuItem(HWND window, const std::vector<std::string>& labels);
/// The items of the open pop-up menu as it shows them: the label, then a tab and the key when the item has one.
std::vector<std::string> OpenMenuTexts();
/// The text of the open MessageBox; empty without one.
std::string MessageBoxText();
bool PressMessageBoxButton(const std::string& label);
/// The labels of the open MessageBox's buttons, from left to right as it shows them; empty without one.
std::vector<std::string> MessageBoxButtons();
/// Gives the open file chooser a path and accepts it.
bool ChooseFile(const std::string& path);
/// The name in the open file chooser's name field; empty when none is open.
std::string ChooserFileName();
/// Cancels the open file chooser.
bool DismissFileChooser();
/// The width in pixels of the modal dialog that is up, or 0.
int ModalWidth();
/// The title of the window that the modal dialog that is up stands over; empty when it has none.
std::string ModalOwnerTitle();
/// The frame of the modal dialog up, in screen coordinates; empty without one.
RECT ModalFrame();
/// Closes the modal dialog that is up as its close box would; false when none is up.
bool CloseModal();
/// A flag that turns true as the modal dialog that is up now is destroyed, told as anyone connected to it is told.
std::shared_ptr<bool> NoteWhenModalGoes();
/// The texts of the labels of the modal dialog that is up.
std::vector<std::string> ModalLabels();
/// Has the open colour chooser show a colour; false when none is open.
bool SetChooserColour(COLORREF colour);
/// Sets one of the open colour chooser's custom colours as the user would, and answers what it was before; black
/// when no chooser is open.
COLORREF ReplaceChooserCustomColour(int index, COLORREF colour);
/// The folder that the open file chooser shows; empty when none is open.
std::string ChooserFolder();
/// The file types the open file chooser offers, as it lists them ("PNG Image (*.png)"); empty when none is open.
std::vector<std::string> ChooserFileTypes();
/// The visible top-level window with this title; null when there is none.
HWND FindTopLevel(std::string_view title);
/// The first window of this class below `parent`, depth first; null when there is none.
HWND FindDescendant(HWND parent, std::string_view className);

COLORREF PixelAt(HWND window, POINT at);
/// The alpha that the window's OpenGL view last drew at a point, read from its framebuffer (the picture on screen is
/// opaque); -1 without a view.
int GLViewAlphaAt(HWND window, POINT at);
/// The colours at several points of a window, from one picture of its top-level window.
std::vector<COLORREF> PixelsAt(HWND window, const std::vector<POINT>& points);
/// The cursor that the window shows while the pointer is over it: the colour of its picture at a pixel, and its hot
/// spot in points. Black and (-1, -1) without a picture.
COLORREF ShownCursorPixel(HWND window, POINT at);
POINT ShownCursorHotSpot(HWND window);
/// Writes a PNG of the window, or (null) of the whole screen with its pop-ups.
bool SaveScreenshot(HWND window, const std::string& path);
/// While one lives, every modal loop and pop-up menu that opens is dismissed as Escape would, and counted; a dialog
/// that ignores Escape is closed through its close box.
class ModalDismisser {
 public:
  ModalDismisser();
  ModalDismisser(const ModalDismisser&) = delete;
  ~ModalDismisser();
  int Dismissed() const { return *dismissed_; }

 private:
  std::shared_ptr<int> dismissed_ = std::make_shared<int>(0);
  void* timer_;
};

/// While one lives, every message box that shows is answered with the button that `choose` names for its text; an
/// empty name leaves the box open.
class MessageBoxAnswerer {
 public:
  explicit MessageBoxAnswerer(std::function<std::string(const std::string& text)> choose);
  MessageBoxAnswerer(const MessageBoxAnswerer&) = delete;
  ~MessageBoxAnswerer();

 private:
  void* timer_;
};

/// Saves NAME.png into the folder that MORAVELLE_SCREENSHOTS names, when it is set.
/// QT_SCALE_FACTOR=2 gives pictures at scale 2.
void Screenshot(HWND window, const std::string& name);

}  // namespace drive
