// The graph editor's commands, as they come from its context menus, toolbars and key actions, with the menus and the
// toolbars that send them.
#include <algorithm>
#include <functional>
#include <optional>

#include "core/base/log.h"
#include "core/base/strings.h"
#include "core/language/language.h"
#include "core/platform/ids/graph_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/tracking/tracking_commands.h"
#include "scene/items/delete_items.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/tracker_access.h"
#include "scene/items/user_interface.h"
#include "ui/graph/gredit.h"
#include "ui/graph/gredit_window.h"
#include "ui/graph/key_dialogs.h"
#include "ui/graph/key_sets.h"
#include "widgets/dialogs/multi_input_dialog.h"
#include "widgets/menus/popup_menu.h"

namespace {

// Paints the whole window and its child windows before returning, so the screen shows the new
// settings when the command is over. An editor without a window skips it, which lets the commands
// run in tests.
void Repaint(Gredit& editor) {
  if (editor.hwnd) RedrawWindow(editor.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

// Sets the tool of the mode the editor is in and leaves the other mode's tool alone, so each mode
// keeps its own choice across a switch. A negative number means that the mode has no such tool.
// SetTool(editor, 1, -1) selects the values tool in graphs mode and does nothing in tracks mode.
void SetTool(Gredit& editor, int graphs, int tracks) {
  if (editor.graff && graphs >= 0) editor.canvas_mode = graphs;
  if (!editor.graff && tracks >= 0) editor.yard_mode = tracks;
}

// Adds the active object's trackers to the selection, in one transaction. Trackers of other
// objects are not touched, so any of them already selected stay selected.
void SelectAllTrackers(Gredit& editor) {
  MrvI& scene = editor.scene;
  Db(scene).Begin();
  for (const int t : Trackers(scene).ObjTrackers(Focus(scene).ActiveObject())) Trackers(scene).SetTkSelected(t, true);
  Db(scene).Accept("Select All");
  Windows(scene).RedrawAll();
}

/// Opens a transaction around an edit of the tree and accepts it under the name.
void Edit(Gredit& editor, const char* name, const std::function<void(ChannelNode&)>& edit) {
  // The transaction is accepted whatever the callback did, even when it found nothing to change. A
  // command that must be able to cancel, such as Exactify, opens its own transaction instead.
  MrvI& scene = editor.scene;
  Db(scene).Begin();
  {
    // The tree lives only for this block and is destroyed before the transaction is accepted. A
    // callback must not keep a node pointer for use after it returns; Paste, for example, carries
    // out just a bool.
    std::unique_ptr<ChannelRoot> root = editor.MakeRoot();
    edit(*root);
  }
  Db(scene).Accept(name);
  Windows(scene).RedrawAll();
}

/// The node and sub-channel of the list row at the last menu point.
ChannelNode* NodeAtMenu(Gredit& editor, ChannelNode& root, int& sub);

// Orders are 0 by time, 1 by lifetime, 2 by name and 3 by error, the numbering that the toolbar
// labels, the menu checks and TrackerSort share. With `mirror` the order is also written to the
// scene's interface state, and every window is redrawn rather than this one alone.
void SetSort(Gredit& editor, int order, bool mirror) {
  editor.sort_alpha = order;
  if (mirror) UiState(editor.scene).sort_alpha = order;
  Windows(editor.scene).RedrawAll();
}

/// What follows a command: the editor's window repainted at once, or nothing more (the command redrew what it changed).
enum class Then { Repaint, Done };

/// One command of the editor's menus, toolbars and keys. `command` tells rows that share a handler apart; `right` is a
/// right click on the toolbar button.
struct GraphCommand {
  // The id is what RunGraphCommand looks up, and it is passed back to the handler so that several
  // rows can name the same function.
  int command;
  Then (*run)(Gredit& editor, int command, bool right);
};

// Sorting and what is listed.

Then SortCommand(Gredit& editor, int command, bool) {
  // Choosing name or error order a second time goes back to time order: with sort_alpha at 2,
  // IDM_VIEW_ALPHA gives 0. Time and lifetime order do not toggle. The default case is
  // IDM_VIEW_BYLIFE, the one remaining row that names this handler.
  switch (command) {
    case IDM_VIEW_ALPHA: SetSort(editor, editor.sort_alpha == 2 ? 0 : 2, true); break;
    case IDM_VIEW_BY_ERROR: SetSort(editor, editor.sort_alpha == 3 ? 0 : 3, true); break;
    case IDM_VIEW_BYTIME: SetSort(editor, 0, true); break;
    default: SetSort(editor, 1, true); break;
  }
  return Then::Done;
}

// Steps the order forwards, or backwards on a right click. Adding 3 modulo 4 is the same as
// subtracting 1 without going negative: from 0 a right click gives 3, and from 3 a left click
// gives 0. Unlike the sort commands of the menu, this changes the editor's own order and not the
// interface state's.
Then CycleSort(Gredit& editor, int, bool right) {
  editor.sort_alpha = (editor.sort_alpha + (right ? 3 : 1)) % 4;
  Windows(editor.scene).RedrawAll();
  return Then::Done;
}

// The setting is kept twice, in the editor and in the scene's interface state, and the two are
// made equal here before the redraw.
Then ToggleOnlySelected(Gredit& editor, int, bool) {
  editor.only_selected = !editor.only_selected;
  UiState(editor.scene).only_selected = editor.only_selected;
  Windows(editor.scene).RedrawAll();
  return Then::Done;
}

Then ToggleShowSelectedNodes(Gredit& editor, int, bool) {
  editor.show_selected_nodes = !editor.show_selected_nodes;
  Windows(editor.scene).RedrawAll();
  return Then::Done;
}

// Flips the flag and nothing else. The time mapping itself is exchanged with the main time bar by
// the window around each message it handles.
Then ToggleLockToMain(Gredit& editor, int, bool) {
  editor.lockToMain = !editor.lockToMain;
  Windows(editor.scene).RedrawAll();
  return Then::Done;
}

Then StepTracker(Gredit& editor, int command, bool) {
  // Stepping follows the order in which the editor sorts its trackers, so next and previous match
  // the list. The clamp keeps the value within the four orders before it is cast to the enum. Any
  // command other than IDM_GRH_NXT_TRK steps backwards.
  SelectAdjacentTracker(editor.scene, command == IDM_GRH_NXT_TRK, TrackerSort(std::clamp(editor.sort_alpha, 0, 3)));
  Windows(editor.scene).RedrawAll();
  return Then::Done;
}

Then ChooseTimeRangeMode(Gredit& editor, int command, bool) {
  // The comparison gives 1 for the merged range of all shots and 0 for the active shot's range,
  // the same values that the menu tests for its check marks.
  editor.timerange_mode = command == IDM_GRED_TRNGMERGE;
  Windows(editor.scene).RedrawAll();
  return Then::Done;
}

// Keys.

Then DeleteKeys(Gredit& editor, int command, bool) {
  // Both delete commands come here; the flag is true for the one that the menu calls "Whole
  // Groups".
  Edit(editor, "Delete selected keys",
       [&](ChannelNode& root) { DeleteSelectedKeys(editor, root, command == IDM_GRC_DELALLSELK); });
  return Then::Done;
}

Then SetKeyKind(Gredit& editor, int command, bool) {
  const bool linear = command == IDM_GRC_LINEAR;
  // The transaction's name follows the chosen kind, and the kind is passed on as 1 for linear and
  // 0 for smooth.
  Edit(editor, linear ? "Set linear keys" : "Set smooth keys",
       [&](ChannelNode& root) { SetSelectedKeyKind(editor, root, linear ? 1 : 0); });
  return Then::Done;
}

Then ApproximateKeys(Gredit& editor, int, bool) {
  RunApproximateKeysDialog(editor);
  return Then::Done;
}

// The exactify command's messages, in the interface language.
const TipTable kExactifyTexts{"Can only exactify trackers, no action taken.", "Moravelle Exactify"};

// Works on the selected keys inside its own transaction because the outcome decides how it ends. A
// count above zero accepts it; otherwise it is cancelled, so nothing is recorded, and a message
// tells the user why. The cancel comes before the message, so that no transaction is open while
// the message is shown.
Then Exactify(Gredit& editor, int, bool) {
  MrvI& scene = editor.scene;
  Db(scene).Begin();
  if (ExactifySelectedKeys(editor) > 0) {
    Db(scene).Accept("Exactify trackers");
  } else {
    Db(scene).Cancel();
    Windows(scene).UserInterface().ShowMessage(kExactifyTexts.Lookup("Can only exactify trackers, no action taken."),
                                               kExactifyTexts.Lookup("Moravelle Exactify"));
  }
  Windows(scene).RedrawAll();
  return Then::Done;
}

Then CopyOrCut(Gredit& editor, int command, bool) {
  // CopyKeys serves both commands; the flag is true for Cut. Both run inside Edit, so a plain copy
  // also passes through a transaction and a full redraw.
  Edit(editor, "Edit/Cut", [&](ChannelNode& root) { CopyKeys(editor, root, command == IDM_GRED_CUT); });
  return Then::Done;
}

Then Paste(Gredit& editor, int, bool) {
  // Nothing at the menu point: nothing to do. A channel that refuses the keys sounds the alert.
  bool refused = false;
  // The target is looked up again in this command's own tree from the stored menu point, since the
  // tree that the menu was built from is gone by now. `refused` stays false when no row lies
  // there, so that case is silent.
  Edit(editor, "Edit/Paste", [&](ChannelNode& root) {
    int sub;
    if (ChannelNode* node = NodeAtMenu(editor, root, sub)) refused = !PasteKeys(editor, *node, sub, true);
  });
  // The alert waits until Edit has closed the transaction and redrawn the windows.
  if (refused) Windows(editor.scene).UserInterface().PlayAlert();
  return Then::Done;
}

// The mouse tools of the two modes: the graphs' canvas mode and the tracks' yard mode (-1 leaves it).

Then ChooseTool(Gredit& editor, int command, bool) {
  // Each case names the graphs tool and then the tracks tool. Tracks numbers start at 10, so Add
  // Keys is 3 in graphs mode and 12 in tracks mode. The values tool has no tracks counterpart. The
  // default case is IDM_GRC_DELETE.
  switch (command) {
    case IDM_GRC_SELECT: SetTool(editor, 0, 10); break;
    case IDM_GRC_VALUE: SetTool(editor, 1, -1); break;
    case IDM_GRC_TIME: SetTool(editor, 2, 11); break;
    case IDM_GRC_ADDKEY: SetTool(editor, 3, 12); break;
    default: SetTool(editor, 4, 13); break;
  }
  return Then::Repaint;
}

/// A right click on Isolate or Deglitch selects every tracker instead. Tracks mode has neither tool: there they
/// change nothing.
Then ChooseCurveTool(Gredit& editor, int command, bool right) {
  if (!editor.graff) return Then::Done;
  if (right) {
    SelectAllTrackers(editor);
    // SelectAllTrackers has already redrawn every window, so no further repaint is asked for. The
    // current tool stays as it was.
    return Then::Done;
  }
  SetTool(editor, command == IDM_GRC_ISOLATE ? 5 : 7, -1);
  return Then::Repaint;
}

/// A right click on Zoom resets the zooms instead. Tracks mode has no zoom tool: there it changes nothing.
Then ChooseZoomTool(Gredit& editor, int, bool right) {
  if (!editor.graff) return Then::Done;
  if (right) {
    // The right click resets both axes, the channels' vertical zooms and the time zoom, the latter
    // without asking for all shots. The tool in use is not changed, so the user can reset in the
    // middle of other work.
    ResetChannelZooms(editor);
    ResetTimeZoom(editor, false);
  } else {
    SetTool(editor, 6, -1);
  }
  return Then::Repaint;
}

Then ResetZoom(Gredit& editor, int, bool) {
  ResetChannelZooms(editor);
  return Then::Repaint;
}

Then ResetTime(Gredit& editor, int, bool right) {
  // A left click fits the editor's current time range. A right click passes true for `allShots`,
  // which fits the merged range this once and leaves timerange_mode alone.
  ResetTimeZoom(editor, right);
  return Then::Repaint;
}

Then ToggleSnap(Gredit& editor, int, bool) {
  editor.snap_grid = !editor.snap_grid;
  // Nothing on screen depends on this at once; the setting is read by later offset drags, so no
  // repaint is requested.
  return Then::Done;
}

// The list of nodes.

Then ShowNodeAtMenu(Gredit& editor, int command, bool) {
  // No transaction is opened here, because hiding curves and opening or closing rows changes what
  // the editor shows and not the scene's animation. The tree is fresh, and the node is found from
  // the last menu point; where no row lies the command ends without a redraw.
  std::unique_ptr<ChannelRoot> root = editor.MakeRoot();
  int sub;
  ChannelNode* node = NodeAtMenu(editor, *root, sub);
  if (!node) return Then::Done;
  const int view = editor.viewIndex;
  if (command == IDM_GRH_HIDECH) node->SetAllDrawn(view, false);
  if (command == IDM_GRH_OPNREC) node->SetExposedAll(view, true);
  if (command == IDM_GRH_CLSREC) node->SetExposedAll(view, false);
  if (command == IDM_GRH_CLOSEBUT) {
    // Everything is closed first, and then the node and each of its parents up to the root are
    // opened again. The other order would close them too. For a node C inside B inside A, the rows
    // C, B and A end up open, as does the root, while their siblings stay closed.
    root->SetExposedAll(view, false);
    for (ChannelNode* up = node; up; up = up->parent) up->SetExposed(view, true);
  }
  Windows(editor.scene).RedrawAll();
  return Then::Done;
}

Then CloseAll(Gredit& editor, int, bool) {
  editor.MakeRoot()->SetExposedAll(editor.viewIndex, false);
  // The list goes back to its top, since closing the rows can leave it far shorter than the old
  // scroll position.
  editor.yOffset = 0;
  Windows(editor.scene).RedrawAll();
  return Then::Done;
}

Then ExposeSelected(Gredit& editor, int command, bool) {
  // One call serves both commands: true opens the way to what is selected, false closes it.
  editor.MakeRoot()->ExposeSelected(editor.viewIndex, command == IDM_GRH_EXPSEL);
  Windows(editor.scene).RedrawAll();
  return Then::Done;
}

Then DeleteNodeAtMenu(Gredit& editor, int, bool) {
  MrvI& scene = editor.scene;
  Db(scene).Begin();
  {
    // The tree is destroyed at the end of this block, before the active object is synchronised, so
    // no node is still pointing at the deleted item when that happens. The synchronisation is part
    // of the same transaction as the deletion.
    std::unique_ptr<ChannelRoot> root = editor.MakeRoot();
    int sub;
    if (ChannelNode* node = NodeAtMenu(editor, *root, sub)) node->DeleteItem();
  }
  Focus(scene).SyncActiveObject();
  Db(scene).Accept("Delete node");
  Windows(scene).RedrawAll();
  return Then::Done;
}

Then DeleteSelectedTrackers(Gredit& editor, int, bool) {
  MrvI& scene = editor.scene;
  Db(scene).Begin();
  // The list of selected trackers is fetched before any of them is deleted. The key selections are
  // then cleared within the same transaction, so that deletion and clearing are accepted as one
  // step.
  DeleteTrackers(scene, Trackers(scene).SelectedTrackers());
  SceneWide(scene).ClearKeySels();
  Db(scene).Accept("Delete Trackers");
  Windows(scene).RedrawAll();
  return Then::Done;
}

Then ToggleNumberZone(Gredit& editor, int, bool) {
  editor.show_number_zone = !editor.show_number_zone;
  // The gutter moves by the zone's width plus 6 pixels, in the direction of the flag just flipped.
  // With the defaults, hiding the zone moves it from 306 to 200 and showing the zone moves it back
  // to 306. The flag has to change first, or the gutter would go the wrong way.
  editor.gutterX += (editor.show_number_zone ? 1 : -1) * (editor.numZoneWid + 6);
  Windows(editor.scene).RedrawAll();
  return Then::Done;
}

Then ScrollHome(Gredit& editor, int, bool) {
  editor.xOffset = editor.yOffset = 0;
  Windows(editor.scene).RedrawAll();
  return Then::Done;
}

Then ScrollEnd(Gredit& editor, int, bool) {
  const int rows = editor.MakeRoot()->endRow;
  // Scrolls so that the last rows fill the view; yOffset is zero or negative. With 50 rows and a
  // view 360 pixels high, 20 rows fit, and the offset becomes -18 × 30 = -540. If all rows fit,
  // the max gives 0 and the list stays at its top.
  editor.yOffset = -kRowHeight * std::max(0, rows - editor.scrollRect.Height() / kRowHeight);
  return Then::Repaint;
}

// Graphs or tracks, and how tracks are drawn.

Then ChooseMode(Gredit& editor, int command, bool) {
  // IDM_GRH_CHGMODE flips the mode, while the other two commands set it outright, so repeating one
  // of those changes nothing.
  editor.graff = command == IDM_GRH_CHGMODE ? !editor.graff : command == IDM_GRH_GRAFFMODE ? 1 : 0;
  // The buttons of the second and third toolbars depend on the mode, so the bars are rebuilt after
  // it has been set and before the repaint.
  editor.BuildToolbars();
  return Then::Repaint;
}

/// Squish cycles through off, on and keys only (backwards with a right click); the menu sets one of them.
Then Squish(Gredit& editor, int command, bool right) {
  // The toolbar button steps 0, 1, 2, 0 with a left click and 0, 2, 1, 0 with a right click, where
  // adding 2 modulo 3 is one step back. Entering either squished state also resets the time zoom;
  // turning squish off leaves the zoom as it is.
  switch (command) {
    case IDM_GRY_SQUISH:
      editor.squish = right ? (editor.squish + 2) % 3 : (editor.squish + 1) % 3;
      if (editor.squish) ResetTimeZoom(editor, false);
      break;
    case IDM_GRY_SQUISH_OFF: editor.squish = 0; break;
    default:
      editor.squish = command == IDM_GRY_SQUISH_ON ? 1 : 2;
      ResetTimeZoom(editor, false);
      break;
  }
  return Then::Repaint;
}

Then ToggleColorBackground(Gredit& editor, int, bool) {
  editor.color_bkg = !editor.color_bkg;
  return Then::Repaint;
}

Then ToggleMenuGhosts(Gredit& editor, int, bool) {
  editor.killMenuGhosts = !editor.killMenuGhosts;
  // The new value goes into the preferences as well, from which editors made later take their
  // starting value. Editors already open keep their own.
  SetPref(Pref::menughost, editor.killMenuGhosts, "Menu ghosting setting");
  return Then::Done;
}

// The one list of commands that IsGraphCommand and RunGraphCommand both search. A new command
// needs a row here, or RunGraphCommand returns false for it. The search takes the first match, so
// each id should have one row.
const GraphCommand kGraphCommands[] = {
    {IDM_VIEW_ALPHA, SortCommand},
    {IDM_VIEW_BY_ERROR, SortCommand},
    {IDM_VIEW_BYTIME, SortCommand},
    {IDM_VIEW_BYLIFE, SortCommand},
    {IDM_GRH_CHGSORT, CycleSort},
    {IDM_VIEW_BGSEL, ToggleOnlySelected},
    {IDM_GRH_SHOWSEL, ToggleShowSelectedNodes},
    {IDM_GRH_LOCKMAIN, ToggleLockToMain},
    {IDM_GRH_NXT_TRK, StepTracker},
    {IDM_GRH_PRV_TRK, StepTracker},
    {IDM_GRED_TRNGACTIVE, ChooseTimeRangeMode},
    {IDM_GRED_TRNGMERGE, ChooseTimeRangeMode},

    {IDM_GRC_DELSELK, DeleteKeys},
    {IDM_GRC_DELALLSELK, DeleteKeys},
    {IDM_GRC_LINEAR, SetKeyKind},
    {IDM_GRC_SMOOTH, SetKeyKind},
    {IDM_GRC_APPROXIMATE, ApproximateKeys},
    {IDM_GRY_EXACTIFY, Exactify},
    {IDM_GRED_COPY, CopyOrCut},
    {IDM_GRED_CUT, CopyOrCut},
    {IDM_GRED_PASTE, Paste},

    {IDM_GRC_SELECT, ChooseTool},
    {IDM_GRC_VALUE, ChooseTool},
    {IDM_GRC_TIME, ChooseTool},
    {IDM_GRC_ADDKEY, ChooseTool},
    {IDM_GRC_DELETE, ChooseTool},
    {IDM_GRC_ISOLATE, ChooseCurveTool},
    {IDM_GRC_DEGLITCH, ChooseCurveTool},
    {IDM_GRC_ZOOM, ChooseZoomTool},
    {IDM_GRC_RESETZOOM, ResetZoom},
    {IDM_GRC_RESETIME, ResetTime},
    {IDM_GRH_SNAP, ToggleSnap},

    {IDM_GRH_HIDECH, ShowNodeAtMenu},
    {IDM_GRH_OPNREC, ShowNodeAtMenu},
    {IDM_GRH_CLSREC, ShowNodeAtMenu},
    {IDM_GRH_CLOSEBUT, ShowNodeAtMenu},
    {IDM_GRH_CLOSE, CloseAll},
    {IDM_GRH_EXPSEL, ExposeSelected},
    {IDM_GRH_CLSSEL, ExposeSelected},
    {IDM_GRH_DELTHIS, DeleteNodeAtMenu},
    {IDM_GRC_DELSELNODE, DeleteSelectedTrackers},
    {IDM_GRH_NUMZONE, ToggleNumberZone},
    {IDM_GRH_HOME, ScrollHome},
    {IDM_GRH_END, ScrollEnd},

    {IDM_GRH_CHGMODE, ChooseMode},
    {IDM_GRH_GRAFFMODE, ChooseMode},
    {IDM_GRH_TRAXMODE, ChooseMode},
    {IDM_GRY_SQUISH, Squish},
    {IDM_GRY_SQUISH_ON, Squish},
    {IDM_GRY_SQUISH_NK, Squish},
    {IDM_GRY_SQUISH_OFF, Squish},
    {IDM_GRY_COLORBKG, ToggleColorBackground},
    {IDM_GRH_KILLMENUGHOST, ToggleMenuGhosts},
};

}  // namespace

// Tells whether an id belongs to the graph editor without running it, so a caller can decide where
// to send a command.
bool IsGraphCommand(int command) {
  return std::ranges::any_of(kGraphCommands, [command](const GraphCommand& row) { return row.command == command; });
}

// Looks the id up in the table, runs its handler and repaints if the handler asks for it. Returns
// false, with nothing changed, when the id is not in the table. True means that a handler ran, not
// that it found something to change.
bool RunGraphCommand(Gredit& editor, int command, bool right) {
  const auto row = std::ranges::find(kGraphCommands, command, &GraphCommand::command);
  if (row == std::end(kGraphCommands)) return false;
  if (row->run(editor, command, right) == Then::Repaint) Repaint(editor);
  // The flag is tested after the handler has run, so the command that turns ghost removal on
  // already starts the timer, and the one that turns it off does not.
  if (editor.hwnd && editor.killMenuGhosts) SetTimer(editor.hwnd, kMenuGhostTimer, kMenuGhostDelayMs);
  return true;
}

// Opens the value dialog for all selected keys. The tree is declared before the key list and so
// outlives it; keep that order, since the list's entries refer to nodes of the tree.
void OpenSetKeyValues(Gredit& editor) {
  std::unique_ptr<ChannelRoot> root = editor.MakeRoot();
  ChannelKeysList keys = GatherSelectedKeys(editor, *root);
  RunSetKeyValuesDialog(editor, keys, "Set Key value(s)");
}

// Opens the same dialog for a single key. The serial number is resolved in a newly made tree, so
// callers can hold a number where a node pointer would not stay valid. If the visible tree no
// longer has that number, nothing opens.
void OpenSetKeyValue(Gredit& editor, int serial, int sub, int frame) {
  std::unique_ptr<ChannelRoot> root = editor.MakeRoot();
  ChannelNode* node = FindNodeByNumber(editor, *root, serial);
  if (!node) return;
  ChannelKeysList keys{{node, node->GetChannelRef(sub), {frame}, {}, {}}};
  RunSetKeyValuesDialog(editor, keys, "Set Key value");
}

namespace {

// The toolbar buttons' tooltips, by the keys under which the interface language translates them.
const TipRecord kSelectTip("grtool_select", "Select-key tool");
const TipRecord kValuesTip("grtool_values", "Set Key Values tool");
const TipRecord kSlideTimeTip("grtool_slidetime",
                              "Slide Keys in Time tool. Control-drag to slide a 'clone' of the keys.");
const TipRecord kAddTip("grtool_addtime", "Add Keys tool");
const TipRecord kDeleteTip("grtool_delete", "Delete Keys tool");
const TipRecord kDeglitchTip("grtool_deglitch",
                             "Deglitch tool. Control for temporary Isolate. Shift-click to split a tracker in two. "
                             "Right-click selects all trackers.");
const TipRecord kIsolateTip("grtool_isolate",
                            "Isolate on curve tool. Also right-click at any time to select all trackers");
const TipRecord kZoomTip("grtool_zoomtool", "Zoom tool. Also, right-click at any time to reset zoom.");
const TipRecord kTracksTip("grtool_traxmode", "Go to Tracks mode");
const TipRecord kGraphsTip("grtool_grafmode", "Go to Graphs mode");
// The sort button shows the order in force: by time, lifetime, name or error.
constexpr const char* kSortLabels[] = {"Time", "Life", "A-Z", "Err", nullptr};
const TipRecord kSortTip("grtool_chgsort",
                         "Change active trackers ordering: by time, lifetime, alphabetic, or by error.");
const TipRecord kOnlySelectedTip("grtool_bgselect", "List only the selected trackers");
const TipRecord kResetTimeTip("grtool_resettime",
                              "Reset time zoom with current time-range mode. Right-click to reset once immediately to "
                              "the merged time range.");
const TipRecord kShowSelectedTip("grtool_showsel", "Draw curves only for selected nodes");
const TipRecord kSquishTip("grtool_squish",
                           "Squish tracks vertically so that all fit, with or without keys. Click to sequence through "
                           "the 3 modes.");
const TipRecord kColorBackgroundTip("grtool_colorbkg",
                                    "Show the color-coded background, indicating whether each frame has enough "
                                    "trackers of the proper type or not.");

}  // namespace

// Describes one toolbar as data, from which SyncGraphToolbar makes the actual buttons. Bar 0 is
// the same in both modes. Bar 1 has eight tools in graphs mode and four in tracks mode. Any other
// number gives the last bar, whose first button depends on the mode. The order here is the order
// on screen.
std::vector<GraphButton> GraphToolbar(const Gredit& editor, int bar) {
  const bool graphs = editor.graff;
  std::vector<GraphButton> buttons;
  if (bar == 0) {
    buttons = {{IDM_GRH_TRAXMODE, "Trk", &kTracksTip},
               {IDM_GRH_GRAFFMODE, "Grf", &kGraphsTip},
               {IDM_GRH_CHGSORT, "Time", &kSortTip, nullptr, kSortLabels},
               {IDM_VIEW_BGSEL, "Sel", &kOnlySelectedTip},
               {IDM_GRC_RESETIME, "|<>|", &kResetTimeTip}};
  } else if (bar == 1) {
    buttons.push_back({IDM_GRC_SELECT, "Pick", &kSelectTip});
    if (graphs) buttons.push_back({IDM_GRC_VALUE, "Val", &kValuesTip});
    buttons.push_back({IDM_GRC_TIME, "<->", &kSlideTimeTip});
    buttons.push_back({IDM_GRC_ADDKEY, "Add", &kAddTip});
    buttons.push_back({IDM_GRC_DELETE, "Del", &kDeleteTip});
    if (graphs) {
      buttons.push_back({IDM_GRC_DEGLITCH, "Dgl", &kDeglitchTip});
      buttons.push_back({IDM_GRC_ISOLATE, "Iso", &kIsolateTip});
      buttons.push_back({IDM_GRC_ZOOM, "Zm", &kZoomTip});
    }
  } else {
    if (graphs) buttons.push_back({IDM_GRH_SHOWSEL, "Shw", &kShowSelectedTip});
    if (!graphs) buttons.push_back({IDM_GRY_SQUISH, "Sq", &kSquishTip, "Sq2"});
    buttons.push_back({IDM_GRY_COLORBKG, "Bkg", &kColorBackgroundTip, "Clr"});
  }
  return buttons;
}

namespace {

/// A button's cells of the toolbar sheet: its faces released and down, the mark shown over it while it is on, and its
/// foreground icons, one for each of its states.
struct ButtonIcons {
  // The defaults give a button the common pair of faces and no mark, so IconsOf names just what
  // differs.
  int released = 1, down = 2, extra = -1;
  std::vector<int> foreground;
};

ButtonIcons IconsOf(int command) {
  switch (command) {
    case IDM_GRC_SELECT: return {.foreground = {8}};
    case IDM_GRC_VALUE: return {.extra = 4, .foreground = {9}};
    case IDM_GRC_TIME: return {.foreground = {10}};
    case IDM_GRC_ADDKEY: return {.foreground = {11}};
    case IDM_GRC_DELETE: return {.foreground = {12}};
    case IDM_GRC_DEGLITCH: return {.foreground = {22}};
    case IDM_GRC_ISOLATE: return {.extra = 5, .foreground = {13}};
    case IDM_GRC_ZOOM: return {.extra = 6, .foreground = {14}};
    case IDM_GRH_TRAXMODE: return {.foreground = {24}};
    case IDM_GRH_GRAFFMODE: return {.foreground = {25}};
    // The foreground list is indexed by the state that LookOf reports, here sort_alpha, so its
    // order must stay time, lifetime, name, error. In order 2 the third entry, 17, is drawn.
    case IDM_GRH_CHGSORT: return {.released = 19, .down = 20, .foreground = {16, 37, 17, 18}};
    case IDM_VIEW_BGSEL: return {.extra = 35, .foreground = {34}};
    case IDM_GRC_RESETIME: return {.foreground = {26}};
    case IDM_GRH_SHOWSEL: return {.extra = 33, .foreground = {32}};
    case IDM_GRY_SQUISH: return {.extra = 28, .foreground = {27, 36}};
    // This button is not shown as pressed; its setting appears through the choice of foreground,
    // the first entry while the background is off and the second while it is on.
    case IDM_GRY_COLORBKG: return {.released = -1, .down = -1, .foreground = {30, 29}};
    default: return {};
  }
}

}  // namespace

// Gives -1 for a button without a mark, and also for an id that has no icons here.
int GraphButtonExtraIcon(int command) { return IconsOf(command).extra; }

// Brings one toolbar into line with the editor's mode, tips, layout and icon sheet. It is cheap to
// repeat, and UpdateGraphToolbarStates calls it for each bar before setting the buttons' looks.
GLIconBar& SyncGraphToolbar(Gredit& editor, int bar) {
  constexpr int kButtonWidth = 32;
  GLIconBar& icons = editor.toolbars[bar];
  const std::vector<GraphButton> buttons = GraphToolbar(editor, bar);
  // Buttons are made again only when their commands or number differ. Otherwise the existing ones
  // are kept, along with their pressed state and overlay index, which LookOf may leave as they
  // were.
  const bool same = std::ranges::equal(buttons, icons.buttons,
                                       [](const GraphButton& a, const GLIconButton& b) { return a.command == b.id; });
  if (!same) {
    icons.Clear();
    for (const GraphButton& button : buttons) {
      const ButtonIcons cells = IconsOf(button.command);
      icons.AddButton(button.command, cells.down, cells.down, -1, cells.released).overlays = cells.foreground;
    }
  }
  // The keys may have been assigned again since the last paint.
  for (const GraphButton& button : buttons) editor.SetButtonTip(icons, button.command, *button.tip);
  const GlRect& zone = editor.toolbarRect[bar];
  // Zones are measured from the bottom and the icon bar from the top, so y is turned over: in a
  // client area 600 high, a zone whose top is at 40 starts at 560.
  icons.origin = {zone.left, editor.clientH - zone.top};
  // Before the first layout, or in a collapsed zone, the height can be 0; the max keeps the cell
  // at least one pixel high.
  icons.cell = {kButtonWidth, std::max(1, zone.Height())};
  icons.rows = 1;
  icons.columns = std::max(1, int(buttons.size()));
  icons.iconOffset = {kButtonWidth / 2, kButtonWidth / 2};
  // The bar holds a plain pointer while the editor owns the sheet. Setting it at each call picks
  // up a sheet made since the last one; until there is one, the pointer is null.
  icons.sheet = editor.iconsB.get();
  return icons;
}

namespace {

/// What a button shows for the editor's settings: pressed or released, and which of its states; nothing where the
/// button keeps what it showed.
struct GraphButtonLook {
  // An empty value means "leave as it was", which differs from false or 0.
  std::optional<bool> pressed;
  std::optional<int> state;
};

GraphButtonLook LookOf(const Gredit& editor, int command) {
  const bool graphs = editor.graff;
  // Squeezed track rows take no tracks tool.
  const bool tool = graphs || editor.squish != 2;
  // Gives false, not an empty value, while squish is 2, so every tracks tool is shown released
  // although yard_mode still remembers the choice.
  const auto tracksTool = [&](int mode) -> std::optional<bool> { return tool && editor.yard_mode == mode; };
  switch (command) {
    case IDM_GRC_SELECT: return {graphs ? editor.canvas_mode == 0 : tracksTool(10)};
    case IDM_GRC_VALUE: return {graphs ? std::optional(editor.canvas_mode == 1) : std::nullopt};
    case IDM_GRC_TIME: return {graphs ? editor.canvas_mode == 2 : tracksTool(11)};
    case IDM_GRC_ADDKEY: return {graphs ? editor.canvas_mode == 3 : tracksTool(12)};
    case IDM_GRC_DELETE: return {graphs ? editor.canvas_mode == 4 : tracksTool(13)};
    case IDM_GRC_ISOLATE: return {graphs ? std::optional(editor.canvas_mode == 5) : std::nullopt};
    case IDM_GRC_ZOOM: return {graphs ? std::optional(editor.canvas_mode == 6) : std::nullopt};
    case IDM_GRC_DEGLITCH: return {graphs ? std::optional(editor.canvas_mode == 7) : std::nullopt};
    case IDM_GRH_TRAXMODE: return {!graphs};
    case IDM_GRH_GRAFFMODE: return {graphs};
    // The clamp keeps the state within the four sort labels and icons, whatever number the setting
    // holds.
    case IDM_GRH_CHGSORT: return {std::nullopt, std::clamp(editor.sort_alpha, 0, 3)};
    case IDM_VIEW_BGSEL: return {editor.only_selected != 0};
    case IDM_GRH_SHOWSEL: return {graphs ? std::optional(editor.show_selected_nodes != 0) : std::nullopt};
    case IDM_GRY_SQUISH:
      if (graphs) return {};
      // The button is pressed in both squished states, and the second value tells them apart:
      // squish 1 gives state 0 and squish 2 gives state 1.
      return {editor.squish != 0, editor.squish == 2};
    case IDM_GRY_COLORBKG: return {std::nullopt, editor.color_bkg != 0};
    default: return {};
  }
}

}  // namespace

void UpdateGraphToolbarStates(Gredit& editor) {
  for (int bar = 0; bar < 3; ++bar) {
    // The sync has to come first, as it may replace the buttons that the loop below then walks
    // through.
    GLIconBar& icons = SyncGraphToolbar(editor, bar);
    for (GLIconButton& button : icons.buttons) {
      const GraphButtonLook look = LookOf(editor, button.id);
      if (look.pressed) button.on = *look.pressed;
      if (look.state) button.overlayIndex = *look.state;
    }
  }
}

namespace {

ChannelNode* NodeAtMenu(Gredit& editor, ChannelNode& root, int& sub);

}  // namespace

// Builds the menu from the editor's settings at this moment, so it must be built anew for each
// opening. `canvas` leaves out the commands that act on a list row.
MenuItems GraphMenuItems(Gredit& editor, bool canvas) {
  // The action refers to the editor by reference, so the editor must outlive the items. Each
  // choice goes through RunGraphCommand like a toolbar press or a key, so repaint and ghost
  // removal work the same way for all three.
  const auto item = [&](const char* text, int command, bool checked = false, bool enabled = true) {
    // Under its command's id, so that the menu reports the command and shows the command's key.
    return MenuItem(
               text, [&editor, command] { RunGraphCommand(editor, command); }, command, enabled)
        .Checked(checked);
  };
  const bool graphs = editor.graff;
  // The canvas menus never paste; a list menu asks the channel at the menu point, and where none lies its Paste item
  // stays as the menu last had it.
  bool pasteEnabled = false;
  SelectedKeyKinds kinds;
  {
    // The tree serves just to answer the questions in this block. The items made below hold a
    // command id and the editor, not a node, so the tree can go before the menu is shown.
    std::unique_ptr<ChannelRoot> root = editor.MakeRoot();
    int sub;
    if (!canvas) {
      bool& listPaste = editor.listMenuPaste[graphs ? 0 : 1];
      // The false asks whether the channel would take the keys, while the Paste command passes
      // true. `listPaste` refers to the editor's stored flag for this mode, so the answer is also
      // kept for the next menu.
      if (ChannelNode* node = NodeAtMenu(editor, *root, sub)) listPaste = PasteKeys(editor, *node, sub, false);
      pasteEnabled = listPaste;
    }
    if (graphs) kinds = CountSelectedKeyKinds(editor, *root);
  }
  // A mixed selection checks both kinds: three linear and two smooth keys mark both items. With
  // neither kind selected, both items are disabled.
  const bool anyKinds = kinds.linear > 0 || kinds.smooth > 0;
  MenuItems tools;
  if (graphs) {
    const char* names[] = {"Select Keys", "Set Key Values", "Slide Keys in Time", "Add Keys", "Delete Keys", "Isolate",
                           "Zoom"};
    const int ids[] = {IDM_GRC_SELECT, IDM_GRC_VALUE,   IDM_GRC_TIME, IDM_GRC_ADDKEY,
                       IDM_GRC_DELETE, IDM_GRC_ISOLATE, IDM_GRC_ZOOM};
    // The loop index is also the tool number compared with canvas_mode, so the two arrays must
    // stay in the order of CanvasTool, from 0 for select to 6 for zoom.
    for (int i = 0; i < 7; ++i) tools.push_back(item(names[i], ids[i], editor.canvas_mode == i));
    tools.push_back(item("Deglitch", IDM_GRC_DEGLITCH));
  } else {
    tools.push_back(item("Select Keys", IDM_GRC_SELECT, editor.yard_mode == 10));
    tools.push_back(item("Slide Keys in Time", IDM_GRC_TIME, editor.yard_mode == 11));
    tools.push_back(item("Add Keys", IDM_GRC_ADDKEY, editor.yard_mode == 12));
    tools.push_back(item("Delete Keys", IDM_GRC_DELETE, editor.yard_mode == 13));
  }
  MenuItems items;
  if (!canvas) {
    items.push_back(item("Expand All Below", IDM_GRH_OPNREC));
    items.push_back(item("Close All Below", IDM_GRH_CLSREC));
    items.push_back(item("Close All But This", IDM_GRH_CLOSEBUT));
    items.push_back(item("Close All", IDM_GRH_CLOSE));
    items.push_back(item("Expose Selected", IDM_GRH_EXPSEL));
    items.push_back(item("Close Selected", IDM_GRH_CLSSEL));
    if (graphs) items.push_back(item("Hide Curves", IDM_GRH_HIDECH));
    items.push_back(item("Delete This Node", IDM_GRH_DELTHIS));
    items.emplace_back();
  }
  items.emplace_back("Tools", tools);
  items.push_back(item("Graphs Mode", IDM_GRH_GRAFFMODE, graphs));
  items.push_back(item("Tracks Mode", IDM_GRH_TRAXMODE, !graphs));
  items.emplace_back();
  items.push_back(item("Copy Keys", IDM_GRED_COPY));
  items.push_back(item("Cut Keys", IDM_GRED_CUT));
  items.push_back(item("Paste Keys", IDM_GRED_PASTE, false, pasteEnabled));
  items.push_back(item("Delete Selected Keys", IDM_GRC_DELSELK));
  items.push_back(item("Delete Selected Keys, Whole Groups", IDM_GRC_DELALLSELK));
  if (graphs) {
    items.push_back(item("Linear Keys", IDM_GRC_LINEAR, kinds.linear > 0, anyKinds));
    items.push_back(item("Smooth Keys", IDM_GRC_SMOOTH, kinds.smooth > 0, anyKinds));
    items.push_back(item("Approximate Keys...", IDM_GRC_APPROXIMATE));
    items.push_back(item("Exactify Trackers", IDM_GRY_EXACTIFY));
  }
  items.emplace_back();
  if (graphs) items.push_back(item("Number Zone", IDM_GRH_NUMZONE, editor.show_number_zone));
  items.push_back(item("Show Selected Nodes", IDM_GRH_SHOWSEL, editor.show_selected_nodes));
  items.push_back(item("Color-Coded Background", IDM_GRY_COLORBKG, editor.color_bkg));
  items.push_back(item("Snap to Grid", IDM_GRH_SNAP, editor.snap_grid));
  if (!graphs) {
    items.push_back(item("Squish Off", IDM_GRY_SQUISH_OFF, editor.squish == 0));
    items.push_back(item("Squish", IDM_GRY_SQUISH_ON, editor.squish == 1));
    items.push_back(item("Squish, No Keys", IDM_GRY_SQUISH_NK, editor.squish == 2));
  }
  items.push_back(item("Lock to Main Time Bar", IDM_GRH_LOCKMAIN, editor.lockToMain));
  items.push_back(item("Active Shot's Time Range", IDM_GRED_TRNGACTIVE, editor.timerange_mode == 0));
  items.push_back(item("Merged Time Range", IDM_GRED_TRNGMERGE, editor.timerange_mode == 1));
  items.push_back(item("Remove Menu Ghosts", IDM_GRH_KILLMENUGHOST, editor.killMenuGhosts != 0));
  items.push_back(item("Reset Time Zoom", IDM_GRC_RESETIME));
  items.push_back(item("Reset Channel Zooms", IDM_GRC_RESETZOOM));
  items.emplace_back();
  items.push_back(item("Sort by Time", IDM_VIEW_BYTIME, editor.sort_alpha == 0));
  items.push_back(item("Sort by Lifetime", IDM_VIEW_BYLIFE, editor.sort_alpha == 1));
  items.push_back(item("Sort Alphabetically", IDM_VIEW_ALPHA, editor.sort_alpha == 2));
  items.push_back(item("Sort by Error", IDM_VIEW_BY_ERROR, editor.sort_alpha == 3));
  items.push_back(item("Only Selected Trackers", IDM_VIEW_BGSEL, editor.only_selected));
  return items;
}

void Gredit::BuildToolbars() {
  for (int bar = 0; bar < 3; ++bar) SyncGraphToolbar(*this, bar);
}

void Gredit::ContextMenu(HWND window, bool inCanvas, POINT point) {
  // The point is stored before the items are built, because the Paste item is decided through
  // menuY. Commands such as Delete This Node read it again once they are chosen.
  menuX = point.x;
  menuY = point.y;
  const MenuItems items = GraphMenuItems(*this, inCanvas);
  // The menu is placed in screen coordinates. Without a window there is nothing to convert by, and
  // the point is used as given.
  POINT screen = point;
  if (window) ClientToScreen(window, &screen);
  PopupMenu menu(window, items);
  // The keys are written into the menu before it is shown, and only if it has a native handle to
  // write to.
  if (menu.Handle()) ShowGraphKeysInMenu(menu.Handle());
  menu.Show({int(screen.x), int(screen.y)});
}

namespace {

ChannelNode* NodeAtMenu(Gredit& editor, ChannelNode& root, int& sub) {
  // Callers pass `sub` uninitialised, so it gets a definite value before the lookup. The row is
  // found from the height alone; menuX plays no part. The result is null where no row lies, which
  // every caller has to check, and it is valid only as long as `root`.
  sub = -1;
  return ChannelRowAt(editor, root, editor.menuY, sub);
}

}  // namespace
