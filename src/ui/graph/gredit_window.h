// The window of class "Gredit": a pane of a viewport layout (view index 0) or a floating "Graph Editor" (view
// indexes 1 to 60). It lays out and paints its Gredit, hands it the mouse, and carries out its commands.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/platform/types.h"
#include "widgets/menus/menu_item.h"

class MrvI;
class Gredit;
class GLIconBar;
class ViewCanvas;
class ChannelNode;
struct KeyAction;

inline constexpr char kGreditClass[] = "Gredit";

/// Registers the window class; again changes nothing.
void RegisterGreditClass();

/// Opens a floating editor with the lowest free view index, or closes the open one when only one is wanted.
void LaunchGredit(MrvI& scene);
/// The editor of a "Gredit" window, or null.
Gredit* GreditOf(HWND window);
/// Creates an editor window as a child of `parent` (a pane) or, without one, a floating window.
HWND CreateGreditWindow(MrvI& scene, int viewIndex, HWND parent, const RECT& rect);

/// The node of the list row at client y, with sub the row's sub-channel or -1 for the node's own row; null below
/// the rows. Sets the editor's list origin to the row's indentation.
ChannelNode* ChannelRowAt(Gredit& editor, ChannelNode& root, int y, int& sub);

/// The list column at client x of the row ChannelRowAt last found: 16 pixels each from the row's origin; -1 left
/// of the origin (the row's indentation), where no column takes the pointer.
int ListColumnAt(const Gredit& editor, int x);

/// One complete picture, in client pixels with y down.
void DrawEditor(Gredit& editor, ChannelNode& root, ViewCanvas& canvas);

/// A mouse message in client coordinates; true when the message was taken (a cursor set).
bool DispatchMouse(Gredit& editor, UINT message, WPARAM wParam, int x, int y);
/// The wheel: `delta` 120 a notch, at a client point.
void WheelStep(Gredit& editor, int delta, int x, int y, bool shift);
/// Runs one of the editor's commands; `right` for a toolbar button clicked with the right button. With the
/// preference "menughost", the window is repainted kMenuGhostDelayMs after it, which clears what a closing menu may
/// leave on the view.
bool RunGraphCommand(Gredit& editor, int command, bool right = false);
bool IsGraphCommand(int command);
inline constexpr UINT_PTR kMenuGhostTimer = 26;
inline constexpr UINT kMenuGhostDelayMs = 300;
/// The editor's commands under their "Gred/" names, for the keyboard map and the command port.
std::vector<KeyAction> GraphKeyActions();
void RegisterGraphKeyActions();
/// Shows each item's key in the editor's key context, or else in the main window's.
void ShowGraphKeysInMenu(HMENU menu);
/// The context menu of the list (`canvas` false) or of the canvas, at a client point.
/// Its items, for the list row at the editor's menu point; each runs its command under the command's id.
MenuItems GraphMenuItems(Gredit& editor, bool canvas);

/// A button of the editor's toolbars: its command, its short label and its tooltip.
class TipRecord;

/// The cell of the toolbar sheet shown over a button while it is on; -1 for none.
int GraphButtonExtraIcon(int command);

struct GraphButton {
  int command;
  const char* label;
  const TipRecord* tip;
  /// The label while the button's state is not 0; null for a button without states.
  const char* stateLabel = nullptr;
  /// For a button of more than two states: the label of each state, ending in null.
  const char* const* stateLabels = nullptr;

  const char* LabelFor(int state) const {
    if (stateLabels) {
      for (int i = 0; stateLabels[i]; ++i)
        if (i == state) return stateLabels[i];
      return label;
    }
    return state != 0 && stateLabel ? stateLabel : label;
  }
};
/// The left, middle and right toolbars of the editor's mode.
std::vector<GraphButton> GraphToolbar(const Gredit& editor, int bar);
/// Sets each toolbar button's pressed look (`on`) and state (`overlayIndex`) from the editor's modes and settings;
/// a button that the mode leaves alone keeps what it showed.
void UpdateGraphToolbarStates(Gredit& editor);
/// The bar's buttons of GraphToolbar placed over its rectangle, 32 pixels a button, in window pixels (y down). A press
/// in progress survives as long as the bar holds the same buttons.
GLIconBar& SyncGraphToolbar(Gredit& editor, int bar);
/// Asks for a value for the selected keys (all set to it, or all shifted by the change of the first), as one undo
/// step "Set Key value(s)".
void OpenSetKeyValues(Gredit& editor);
/// The same for one sub-channel at a frame, keyed when it has no key there: "Set Key value".
void OpenSetKeyValue(Gredit& editor, int serial, int sub, int frame);

/// The tooltip at a client point: the channel values under the pointer on the canvas, a column's help in the list.
std::string GraphTipText(Gredit& editor, int x, int y);
/// The help of a list-column handler, or of the time-bar or toolbox button, by the handler's name: in the interface
/// language, in English while Shift or Control is held. Empty for a name it doesn't know.
std::string HandlerTipText(std::string_view handler);

/// The status-line text for the current frame while scrubbing.
std::string FrameStatusText(const Gredit& editor);
/// Puts that text in the status line.
void ShowFrameStatus(const Gredit& editor);
