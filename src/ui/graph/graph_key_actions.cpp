// The editor's commands under the names that the keyboard map and the command port give them, and the keys its
// menus show.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/language/language.h"
#include "core/platform/ids/graph_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "ui/gl/icon_sheet.h"
#include "ui/graph/gredit.h"
#include "ui/graph/gredit_window.h"
#include "ui/window/key_map.h"

namespace {

/// The names under which the keyboard map and the command port know the editor's commands.
constexpr std::pair<int, const char*> kGraphKeyActions[] = {
    {IDM_GRH_HOME, "Home"},
    {IDM_GRH_END, "End"},
    {IDM_GRH_HIDECH, "Hide these curves"},
    {IDM_GRH_CLOSEBUT, "Close except this"},
    {IDM_GRH_CLOSE, "Close all"},
    {IDM_GRH_OPNREC, "Expose recursive"},
    {IDM_GRH_CLSREC, "Close recursive"},
    {IDM_GRH_EXPSEL, "Expose selected"},
    {IDM_GRH_CLSSEL, "Close selected"},
    {IDM_GRED_COPY, "Copy Selected Keys"},
    {IDM_GRED_CUT, "Cut Selected Keys"},
    {IDM_GRED_PASTE, "Paste Keys into this"},
    {IDM_GRH_DELTHIS, "Delete clicked"},
    {IDM_GRH_TRAXMODE, "To Tracks Mode"},
    {IDM_GRH_NUMZONE, "Show Number Zone"},
    {IDM_VIEW_ALPHA, "Sort Alphabetic"},
    {IDM_VIEW_BY_ERROR, "Sort By Error"},
    {IDM_VIEW_BYTIME, "Sort By Time"},
    {IDM_VIEW_BYLIFE, "Sort by Lifetime"},
    {IDM_VIEW_BGSEL, "List only selected trackers"},
    {IDM_GRH_SHOWSEL, "Draw all selected nodes"},
    {IDM_GRH_SNAP, "Snap channels to grid"},
    {IDM_GRED_TRNGACTIVE, "Per-shot time ranges"},
    {IDM_GRED_TRNGMERGE, "Merged time range"},
    {IDM_GRH_LOCKMAIN, "Lock time to main"},
    {IDM_GRY_COLORBKG, "Colorful background"},
    {IDM_GRH_KILLMENUGHOST, "Remove menu ghosts"},
    {IDM_GRC_SELECT, "Select"},
    {IDM_GRC_VALUE, "Value"},
    {IDM_GRC_TIME, "Time"},
    {IDM_GRC_ADDKEY, "Add Keys"},
    {IDM_GRC_DELETE, "Delete Keys"},
    {IDM_GRC_DEGLITCH, "Deglitch"},
    {IDM_GRC_ISOLATE, "Isolate On"},
    {IDM_GRC_ZOOM, "Zoom"},
    {IDM_GRC_RESETIME, "Reset time axis"},
    {IDM_GRC_RESETZOOM, "Reset all channel zooms"},
    {IDM_GRC_LINEAR, "Set to Linear Key"},
    {IDM_GRC_SMOOTH, "Set to Smooth Key"},
    {IDM_GRC_DELSELK, "Delete Selected Keys-only"},
    {IDM_GRC_DELALLSELK, "Delete Selected Keys-all"},
    {IDM_GRC_DELSELNODE, "Delete Selected Trackers"},
    {IDM_GRY_EXACTIFY, "Exactify trackers"},
    {IDM_GRC_APPROXIMATE, "Approximate Keys"},
    {IDM_GRH_SHOWSEL, "Draw selected nodes"},
    {IDM_GRH_GRAFFMODE, "To Graph Mode"},
    {IDM_GRY_SQUISH_ON, "Squish vertically"},
    {IDM_GRY_SQUISH_NK, "Squish with no keys"},
    {IDM_GRY_SQUISH_OFF, "Squish off"},
    {IDM_GRH_GRAFFMODE, "Graph Mode"},
    {IDM_GRH_TRAXMODE, "Track Mode"},
    {IDM_GRH_CHGSORT, "Change Sort Mode"},
    {IDM_GRY_SQUISH, "Change Squish Mode"},
    {IDM_GRH_NXT_TRK, "Next Gred Tracker"},
    {IDM_GRH_PRV_TRK, "Previous Gred Tracker"},
};

}  // namespace

// Emits one action per table row, in table order. Some ids stand there twice under different
// labels, such as IDM_GRH_GRAFFMODE as "To Graph Mode" and "Graph Mode", so one command can appear
// under two names and the list must not be treated as unique by id.
std::vector<KeyAction> GraphKeyActions() {
  std::vector<KeyAction> actions;
  // The name is the prefix plus the label, as in "Gred/Home". Changing a label in the table
  // therefore changes the name of the action itself, not just a caption.
  for (const auto& [id, label] : kGraphKeyActions) actions.push_back({std::string("Gred/") + label, id, kKeysGraph});
  return actions;
}

// The view name given here is the same word that GraphKeyActions puts before each label, so the
// two should change together.
void RegisterGraphKeyActions() { SetViewKeyActions("Gred", GraphKeyActions()); }

// Passes the graph key set alone; the fallback to the main set exists only in SetButtonTip.
void ShowGraphKeysInMenu(HMENU menu) { UpdateMenuShortcuts(menu, kKeysGraph); }

// Writes the tip in both languages with the current shortcut added. The key is read at the time of
// the call, so a tip has to be set again after the key map changes.
void Gredit::SetButtonTip(GLIconBar& toolbar, int command, const TipRecord& record) {
  const auto found = std::ranges::find(toolbar.buttons, command, &GLIconButton::id);
  // A toolbar without this command is left as it is, so callers need not check which buttons it
  // holds.
  if (found == toolbar.buttons.end()) return;
  GLIconButton& button = *found;
  const TipText text = GetTipText(record);
  std::string key = GetShortcutText(button.id, kKeysGraph);
  // The graph's own key wins; the main set's key is shown only when the graph set yields no text.
  if (key.empty()) key = GetShortcutText(button.id, kKeysMain);
  // The label is set off from the text as the other panels' tips set off theirs.
  const std::string label = key.empty() ? std::string() : "  [" + key + "]";
  // With text "Zoom" and key "Z" the tip reads "Zoom  [Z]"; with no key in either set it is just
  // "Zoom".
  button.tip = text.translated + label;
  button.alternateTip = text.english + label;
}
