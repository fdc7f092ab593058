// Rooms: the "Rooms" list of a source's complete preset, the factory rooms behind it, and entering a room.

#include "ui/window/rooms.h"

#include <charconv>
#include <chrono>
#include <cstdio>

#include "core/language/language.h"
#include "core/os/assertion.h"
#include "core/os/runtime_helpers.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/ids/solver_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/platform/window.h"
#include "core/prefs/apply_preferences.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "ui/window/commands.h"
#include "ui/window/factory_layouts.h"
#include "ui/window/main_window.h"
#include "ui/window/panels.h"
#include "ui/window/room_editor.h"
#include "ui/window/room_tabs.h"
#include "ui/window/scene_window.h"
#include "ui/window/usage_events.h"
#include "ui/window/window_hooks.h"

namespace {

// Reads and changes the room list of one preset source, and puts a chosen room on screen. The list
// is a preset whose children are rooms; where a source has none, reads fall back to the constant
// factory table. A RoomManager opens a preset transaction at its first change, or joins the one
// already held, and its destructor accepts what it opened itself. Entering a room sets the scene's
// current room index, then the panels, layout, time bar and tabs, and posts a tool's command last.
// Since the current room is kept as an index, code that reorders or deletes rooms saves the room's
// name first and finds it again afterwards.
constexpr char kRoomsType[] = "Rooms", kRoomType[] = "Room Layout";  // rooms are read by position, not by type
// Also the answer of Count() when a source has no list. Raise it together with the table: with too
// few rows the rest would have null names, which the text registration below reads.
constexpr int kFactoryRoomCount = 13;

// The name doubles as the key of both text tables, and viewconfig names a pane layout. A null
// panel doesn't exist here: kNoPanel marks a room that clears the panels.
struct FactoryRoom {
  const char* name;
  const char* viewconfig;
  int buttonId, panel, secondPanel, icon, flags;
  const char* tooltip;
};

// The order is the tab order, and row 0, "Summary", also stands in for an index out of range.
// Searches by panel look at the first panel only, so PANEL_COORDINATES leads to "Coordinates" and
// not to "Trackers", which has it second.
constexpr FactoryRoom kFactoryRooms[kFactoryRoomCount] = {
    {"Summary", "Camera", IDC_TB_SUMM, PANEL_SUMMARY, kNoPanel, 9, 0,
     "Summary Control Room : Autotracking and overall control."},
    {"Roto Masking", "Camera", IDC_TB_ROTO, PANEL_ROTO, kNoPanel, 8, 0,
     "Roto Room: Mask out garbage or object areas for autotracking"},
    {"Features", "Camera", IDC_TB_FEATURE, PANEL_FEATURES, kNoPanel, 7, 0,
     "Feature Panel: Detailed control of the auto-tracker."},
    {"Trackers", "Camera", IDC_TB_TRACKER, PANEL_TRACKER, PANEL_COORDINATES, 0, 0,
     "Tracker Control Room: Supervised tracking and edit automatic trackers."},
    {"Planar", "Camera", IDC_TB_PLANAR, PANEL_PLANAR, PANEL_PLANAR_OPTIONS, 12, 0,
     "Planar Tracking Room: create and operate planar trackers."},
    {"GeoHTrack", "Perspective", IDC_TB_JEOTRACK, PANEL_GEOH, PANEL_HIERARCHY, 14, 0,
     "Geometric Tracking Room: create and track hierarchies of deformable meshes."},
    {"Graphs", "Graph Editor", IDC_TB_BARPAN, kNoPanel, kNoPanel, 1, kRoomHidesTimeBar,
     "Graph Editor: examine trackers, camera/object paths, etc."},
    {"Lens", "Camera", IDC_TB_LENS, PANEL_LENS, kNoPanel, 3, 0,
     "Lens Room: Set up the type of lens, plus single frame alignment controls. Also in the Solver room, if it fits."},
    {"Solver", "Solver Output", IDC_TB_SOLVE, PANEL_SOLVER, PANEL_LENS, 4, 0,
     "Solver Room: Configure and run the solver."},
    {"Phases", "Phase Editor", IDC_TB_PHASE, PANEL_PHASE, kNoPanel, 11, 0,
     "Phase editor: Create sophisticated multi-step solve procedures."},
    {"Coordinates", "Constrained Pts", IDC_TB_SLIST, PANEL_COORDINATES, PANEL_CONSTRAINTS, 2, 0,
     "Coordinate System Room: control placement and alignment of the scene in 3-D space. Also in the Tracker room, if "
     "it fits."},
    {"3-D", "Quad", IDC_TB_XYZ, PANEL_3D, kNoPanel, 5, 0, "3-D Room: Controls for meshes, texturing, opacity, etc."},
    {"Lights", "Quad", IDC_TB_LITE, PANEL_LIGHTS, kNoPanel, 6, 0,
     "Light Room: Determine light orientation or placement."},
};

// Four of these panels lead no factory room: constraints, flex, hierarchy and planar options. A
// search for them by panel gives -1 in a factory list.
constexpr NamedId kRoomPanels[] = {
    {"3-D Object", PANEL_3D},
    {"Geometry Constraints", PANEL_CONSTRAINTS},
    {"Coordinates", PANEL_COORDINATES},
    {"Features", PANEL_FEATURES},
    {"Flex", PANEL_FLEX},
    {"GeoHTrack", PANEL_GEOH},
    {"Hierarchy", PANEL_HIERARCHY},
    {"Lens", PANEL_LENS},
    {"Lights", PANEL_LIGHTS},
    {"Phase", PANEL_PHASE},
    {"Planar", PANEL_PLANAR},
    {"Planar Options", PANEL_PLANAR_OPTIONS},
    {"Solver", PANEL_SOLVER},
    {"Roto", PANEL_ROTO},
    {"Summary", PANEL_SUMMARY},
    {"Tracker", PANEL_TRACKER},
};

// A room stores the name, not the command, and ChangeRoom matches it without regard to case.
// Renaming an entry stops stored rooms from opening the tool unless NormalisedLaunch maps the
// former name.
constexpr NamedId kRoomTools[] = {
    {"Add many trackers", IDM_TRACK_MANYMORE},        {"Clean up trackers", IDM_TRACK_CLEANUP},
    {"Coalesce nearby trackers", IDM_TRACK_COALESCE}, {"Fine-tune trackers", IDM_LAUNCH_FINETUNE},
    {"Floating Camera", IDM_WINDOW_FLOATCAM},         {"Floating Graph Editor", IDM_LAUNCH_GREDIT},
    {"Floating Hierarchy", IDM_LAUNCH_HIERVIEW},      {"Floating Perspective", IDM_LAUNCH_PERSP},
    {"Floating VovedIzove", IDM_LAUNCH_EAGLEI},       {"Hold Region Prep", IDM_LAUNCH_HOLDTOOL},
    {"Image Preprocessor", IDM_SHOT_IMGPREP},         {"Notes Editor", IDM_LAUNCH_EDITNOTES},
    {"Path Filtering", IDM_LAUNCH_FILTERING},         {"Solver Locking", IDM_LAUNCH_SOFTLOCK},
    {"Stereo Geometry", IDM_STEREO_SETTINGS},         {"Texture Panel", IDM_LAUNCH_TEXTURE},
};

// These English texts are keys as well as messages. Warn and Confirm look them up in the table
// below, so a new message needs an entry there to be translated.
constexpr char kCantSwitch[] = "Can not switch to this room tab", kCantEdit[] = "Can not edit this room tab",
               kCantMove[] = "Can not move this room tab", kCantDelete[] = "Can not delete this room tab",
               kCantDeleteBuiltIn[] = "Can not delete this built-in room tab", kAskDelete[] = "Delete this room tab?",
               kAskSaveToPrefs[] = "Save the current room tab configuration as the preferences for future scenes?",
               kAskResetToPrefs[] = "Reset the current room tab configuration to the configuration in the preferences?",
               kAskResetToFactory[] = "Reset the current room tab configuration to the factory defaults?";

// The factory rooms' names, the panel name "Flex" and the tab menu's messages, each keyed by its English text.
TextTable kRoomTips("roomtips", {{"Flex", "Flex"},
                                 {kCantSwitch, kCantSwitch},
                                 {kCantEdit, kCantEdit},
                                 {kCantMove, kCantMove},
                                 {kCantDelete, kCantDelete},
                                 {kCantDeleteBuiltIn, kCantDeleteBuiltIn},
                                 {kAskDelete, kAskDelete},
                                 {kAskSaveToPrefs, kAskSaveToPrefs},
                                 {kAskResetToPrefs, kAskResetToPrefs},
                                 {kAskResetToFactory, kAskResetToFactory}});

// The factory rooms' tooltips, keyed by the room's name.
TextTable kRoomNameTips("roomnametips");

// Runs during static initialisation. Objects of one source file are built in the order they are
// written, so this must stay below the two tables that it fills.
const bool kRoomTextsRegistered = [] {
  for (const FactoryRoom& room : kFactoryRooms) {
    kRoomTips.Add(room.name, room.name);
    kRoomNameTips.Add(room.name, room.tooltip);
  }
  return true;
}();

// An index outside 0 to 12 gives room 0 instead of failing.
RoomSpec FactoryRoomSpec(int index) {
  const FactoryRoom& room = kFactoryRooms[index >= 0 && index < kFactoryRoomCount ? index : 0];
  RoomSpec spec;
  spec.RoomName = room.name;
  spec.viewconfig = room.viewconfig;
  spec.tooltip = room.tooltip;
  spec.button_id = room.buttonId;
  spec.panel_id = room.panel;
  spec.panel_2nd = room.secondPanel;
  spec.icon_id = room.icon;
  spec.flags = room.flags;
  return spec;
}

/// The factory room's icon for a stored one of the same panel and button.
void DeriveIcon(RoomSpec& room) {
  // A room must match in both panel and button; otherwise its icon stays as it was. For example,
  // PANEL_LENS with IDC_TB_LENS gives icon 3, but PANEL_LENS with another button changes nothing.
  if (room.panel_id >= 0) {
    for (const FactoryRoom& factory : kFactoryRooms)
      if (factory.panel == room.panel_id && factory.buttonId == room.button_id) room.icon_id = factory.icon;
  } else if (room.RoomName == "Graphs") {
    // The factory graph room has no panel to compare, so its name decides; 1 is the icon of its
    // row in the table.
    room.icon_id = 1;
  }
}

// Maps a stored name to the one in kRoomTools; without this the search in ChangeRoom would find no
// tool. The comparison is exact, including case.
std::string NormalisedLaunch(std::string launch) {
  return launch == "Image Preparation" ? "Image Preprocessor" : launch;
}

// A missing value gets the same default as a fresh RoomSpec: the panel is kept, there is no second
// panel, and the texts are empty.
RoomSpec ReadRoom(const WFPreset& preset) {
  RoomSpec room;
  room.RoomName = preset.Name();
  room.viewconfig = preset.GetStringValue("viewconfig").value_or("");
  room.tooltip = preset.GetStringValue("tooltip").value_or("");
  room.launch = NormalisedLaunch(preset.GetStringValue("launch").value_or(""));
  room.button_id = preset.GetIntValue("button_id").value_or(0);
  room.panel_id = preset.GetIntValue("panel_id").value_or(kKeepPanel);
  room.panel_2nd = preset.GetIntValue("panel_2nd").value_or(kNoPanel);
  room.flags = preset.GetIntValue("flags").value_or(0);
  // Needs the name, panel and button read above. It comes before the stored icon, which wins
  // whenever there is one, even if it is -1.
  DeriveIcon(room);
  if (const auto icon = preset.GetIntValue("icon_id")) room.icon_id = *icon;
  return room;
}

// Writes every field, also empty ones, so that overwriting an existing room leaves none of its
// former values behind. UpdateRoom calls it once BeginChange has agreed.
void WriteRoom(WFPreset& preset, const RoomSpec& room) {
  preset.SetName(room.RoomName);
  preset.SetStringValue("viewconfig", room.viewconfig);
  preset.SetStringValue("tooltip", room.tooltip);
  preset.SetStringValue("launch", room.launch);
  preset.SetIntValue("button_id", room.button_id);
  preset.SetIntValue("panel_id", room.panel_id);
  preset.SetIntValue("panel_2nd", room.panel_2nd);
  preset.SetIntValue("icon_id", room.icon_id);
  preset.SetIntValue("flags", room.flags);
}

/// The source's list; with `create`, a holder of the transaction makes a missing one.
WFPreset* RoomsList(int source, bool create) {
  WFPresetStore& store = PresetStore();
  // Without a held transaction, a request to create becomes a plain lookup, so callers must expect
  // null.
  const bool mayCreate = create && store.IsHeldByThisThread();
  return store.FindChildOfType(store.Current(source, !mayCreate), kRoomsType, kRoomsType, !mayCreate);
}

/// The room last entered, for the usage record; "(startup)" until the first change.
struct LastRoom {
  std::string name = "(startup)";
  std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
};
// One record serves all scenes and sources. The clock starts at the first call, which the
// RoomManager constructor makes sure comes early.
LastRoom& Last() {
  static LastRoom last;
  return last;
}

// A manager made without a scene has no main window, so the box then has no owner.
void Warn(MrvI* scene, const char* text) {
  MessageBox(scene ? MainWindowOf(*scene) : nullptr, RoomTips::Lookup(text), "Moravelle", MB_OK | MB_ICONEXCLAMATION);
}

// Only OK counts as consent; Cancel or closing the box gives false.
bool Confirm(MrvI* scene, const char* text) {
  return MessageBox(scene ? MainWindowOf(*scene) : nullptr, RoomTips::Lookup(text), "Moravelle",
                    MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
}

}  // namespace

// The fields come in the order name, layout, tooltip, launch, button, panel, flags, second panel,
// icon. Reading stops at the first missing one and keeps the defaults for the rest:
// "Lens\tCamera\tTip\t\t7\t3\t0\t" gives button 7, panel 3 and flags 0, while the second panel
// stays kNoPanel and the icon -1.
RoomSpec RoomSpec::ParseOldText(std::string_view text) {
  RoomSpec room;
  room.panel_2nd = kNoPanel;
  room.icon_id = -1;
  // Takes one field off the front of the text. A field counts only if a tab ends it, so a last
  // piece without a tab is dropped, and both the field and the text stay unchanged.
  const auto next = [&text](std::string& field) {
    const size_t tab = text.find('\t');
    if (tab == std::string_view::npos) return false;
    field = std::string(text.substr(0, tab));
    text.remove_prefix(tab + 1);
    return true;
  };
  // Text that doesn't start with a number, or a number too large for an int, gives 0. A minus sign
  // is accepted, as the negative panel values need, and "12x" gives 12.
  const auto number = [](const std::string& field) {
    int value = 0;
    std::from_chars(field.data(), field.data() + field.size(), value);
    return value;
  };
  std::string field;
  if (!next(room.RoomName) || !next(room.viewconfig) || !next(room.tooltip) || !next(field)) return room;
  room.launch = NormalisedLaunch(field);
  if (!next(field)) return room;
  room.button_id = number(field);
  if (!next(field)) return room;
  room.panel_id = number(field);
  if (!next(field)) return room;
  room.flags = number(field);
  if (!next(field)) return room;
  room.panel_2nd = number(field);
  DeriveIcon(room);
  // The derived icon is set first, so that a stored icon field can replace it.
  if (next(field)) room.icon_id = number(field);
  return room;
}

// The translation is used only if the entry's English text is the very text asked for; otherwise
// the caller's text comes back.
std::string RoomTips::Lookup(std::string_view english) {
  const std::optional<TipText> text = FindLanguageText(kRoomTips, english);
  return text && text->english == english ? text->translated : std::string(english);
}

// The entry is found by the room's name, so a factory room renamed to something the table doesn't
// hold shows its stored tooltip untranslated.
std::string RoomTips::Tooltip(const RoomSpec& room) {
  // A tooltip the user has edited is shown as written.
  const std::optional<TipText> text = FindLanguageText(kRoomNameTips, room.RoomName);
  return text && text->english == room.tooltip ? text->translated : room.tooltip;
}

std::span<const NamedId> RoomPanels() { return kRoomPanels; }
std::span<const NamedId> RoomTools() { return kRoomTools; }

// The list is looked up here but not created, so it may stay null. It is found through source_,
// which must therefore be declared before list_ in the class.
RoomManager::RoomManager(MrvI* scene, int source)
    : scene_(scene), source_(source < 0 ? WFSRC_SCENE : source), list_(RoomsList(source_, false)) {
  (void)Last();
}

// The name is empty when the manager joined an outer transaction; accepting is then left to
// whoever opened that one.
RoomManager::~RoomManager() {
  if (transaction_ && !pendingName_.empty()) transaction_->Accept(pendingName_);
}

// The first change opens the transaction and names it; later ones reuse both. ReloadFromFactory
// thus stores 13 rooms through UpdateRoom as one step under its own name.
bool RoomManager::BeginChange(std::string_view name, bool replacesAll) {
  if (!transaction_) {
    // Must be asked before the line below, after which this thread holds the store through the
    // manager's own transaction.
    const bool joined = PresetStore().IsHeldByThisThread();
    transaction_.emplace(std::source_location::current());
    if (!joined) pendingName_ = name;
  }
  // Only the operations that fill the whole list make a missing one: a single room stored in a new list would
  // replace the factory rooms the tabs show. Nothing else makes a scene's list (the program installs no preset file
  // that holds one), so if the reloads of new-scene set-up also left a missing list alone, no room could ever be
  // added, edited or moved.
  if (!list_) list_ = RoomsList(source_, replacesAll);
  // False means that the caller must not touch the list: it is missing or locked.
  return list_ && !list_->IsLocked();
}

// A list that exists but is empty counts 0 rooms; the factory rooms stand in only for a missing
// list.
int RoomManager::Count() const { return list_ ? list_->ChildCount() : kFactoryRoomCount; }

// An index past the end of a stored list falls back to the factory table: with 5 stored rooms,
// index 7 gives "Lens", and index 20 gives "Summary". Callers that need a real room compare with
// Count() first.
RoomSpec RoomManager::GetRoom(int index) const {
  if (index < 0) AssertFailed("idx >= 0");
  if (list_ && index < list_->ChildCount()) return ReadRoom(list_->Child(index));
  return FactoryRoomSpec(index < kFactoryRoomCount ? index : 0);
}

// A room that keeps or clears the panels can be entered whenever its index is valid. ChangeRoom
// doesn't ask this itself.
bool RoomManager::CanEnter(int index) const {
  if (index < 0 || index >= Count()) return false;
  const RoomSpec room = GetRoom(index);
  return room.panel_id < 0 || IsPanelAvailable(room.panel_id);
}

// The match is exact, and the first of several rooms with the same name wins.
int RoomManager::FindRoomByName(std::string_view name) const {
  for (int index = 0, count = Count(); index < count; ++index)
    if (GetRoom(index).RoomName == name) return index;
  return -1;
}

int RoomManager::FindRoomByPanel(int panel) const {
  // Negative values mean "keep" or "none"; without this test, kNoPanel would match the graph room.
  if (panel < 0) return -1;
  for (int index = 0, count = Count(); index < count; ++index)
    if (GetRoom(index).panel_id == panel) return index;
  return -1;
}

// Empty without a scene or when the stored index is out of range, for example -1 after a failed
// search.
std::string RoomManager::GetCurrentRoomName() const {
  if (!scene_ || UiState(*scene_).currentRoom < 0 || UiState(*scene_).currentRoom >= Count()) return {};
  return GetRoom(UiState(*scene_).currentRoom).RoomName;
}

// To be called after the list changes, with the name taken before. If that name is gone, the room
// of the scene's primary panel becomes current, or else -1. Only the index changes, not the panels
// or the layout.
void RoomManager::RefindCurrentRoom(std::string_view name) {
  if (!scene_) return;
  int index = FindRoomByName(name);
  if (index < 0) index = FindRoomByPanel(UiState(*scene_).primaryPanel);
  UiState(*scene_).currentRoom = index;
}

void RoomManager::ChangeRoom(int index, bool panelOnly) {
  // Quietly ignores the -1 that a failed search returns.
  if (!scene_ || index < 0 || index >= Count()) return;
  MrvI& scene = *scene_;
  const RoomSpec room = GetRoom(index);
  LastRoom& last = Last();
  // Entering the same room again records nothing and leaves its clock running, so the duration
  // covers the whole stay.
  if (room.RoomName != last.name) {
    FlushTrackingRecords();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - last.since).count();
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.1lf", seconds);
    RecordUsage("ChangeRoom", {{"RoomName", last.name},
                               {"DurationSec", duration},
                               {"NextRoomName", room.RoomName},
                               {"NextViewConfig", room.viewconfig}});
    // Must follow the record, which still needs the name and start time of the room being left.
    last = {room.RoomName, std::chrono::steady_clock::now()};
  }
  // StoreLayoutInRoom writes to the room at this index, so it is set before the layout changes.
  UiState(scene).currentRoom = index;
  // Three cases: a real panel is shown with its second one, kNoPanel clears the panels, and
  // kKeepPanel falls through and leaves them alone.
  if (room.panel_id >= 0) {
    SetPanel(scene, room.panel_id, room.panel_2nd);
  } else if (room.panel_id == kNoPanel) {
    ClearPanels(scene);
  }
  if (!panelOnly) {
    if (!room.viewconfig.empty()) {
      ShowViewLayout(scene, room.viewconfig);
      UpdateToolbar(scene, true);
    }
    // Set on every full entry, not just for rooms with the flag, so that leaving the graph room
    // brings the time bar back.
    ShowTimeBar(scene, !(room.flags & kRoomHidesTimeBar));
  }
  RebuildRoomTabs(scene);
  // Each room's camera views start with the whole image in view, centred.
  if (!panelOnly) CallHook(WindowHooks().zoomCamViews, scene, 2);
  Windows(scene).RedrawAll();
  if (panelOnly || room.launch.empty()) return;
  for (const NamedId& tool : kRoomTools) {
    if (_stricmp(tool.name, room.launch.c_str()) == 0) {
      // Posted rather than sent, so the tool opens from the message loop after the room change is
      // finished. A name that isn't in the table opens nothing.
      PostMessage(MainWindowOf(scene), WM_COMMAND, WPARAM(tool.id));
      break;
    }
  }
}

// Takes a panel's id, not a room's index. When no room leads with that panel, nothing happens.
void RoomManager::ChangeRoomById(MrvI& scene, int panel, bool panelOnly) {
  RoomManager rooms(&scene);
  rooms.ChangeRoom(rooms.FindRoomByPanel(panel), panelOnly);
}

// Without a stored list nothing is written, because BeginChange isn't asked to create one.
void RoomManager::UpdateRoom(int index, const RoomSpec& room) {
  if (!BeginChange("Update a room")) return;
  if (index < list_->ChildCount()) {
    WriteRoom(list_->Child(index), room);
  } else {
    // The room goes to the end whatever the index: with 5 rooms, index 9 becomes room 5.
    WriteRoom(list_->NewChild(room.RoomName, kRoomType), room);
  }
}

// Refuses built-in rooms and does nothing when the list is missing. It doesn't correct the current
// room's index; DoTabCommand does that around the call.
void RoomManager::DeleteRoom(int index) {
  if (!list_ || index < 0 || index >= list_->ChildCount() || IsBuiltIn(index)) return;
  if (!BeginChange("Delete a room")) return;
  list_->RemoveChild(index);
}

// Moving a room by one place is the same as swapping it with its neighbour, so MoveRoom does the
// work.
void RoomManager::SwapTabs(int from, int to) {
  if (std::abs(from - to) != 1) return;
  MoveRoom(from, to, "Swap tabs");
}

// With rooms A B C D, moving 1 to 2 asks for the place before 3 and gives A C B D; moving 2 to 1
// asks for the place before 1 and gives the same order.
void RoomManager::MoveRoom(int from, int to, std::string_view undoName) {
  PresetTransaction transaction;
  if (!list_) list_ = RoomsList(source_, false);
  // Read before the move, while the index still points at the right room.
  const std::string current = GetCurrentRoomName();
  // A locked list is left as it is here too, as by every other change of the list: moving its rooms would undo the
  // lock. MoveChild takes the place before which the room goes.
  if (list_ && !list_->IsLocked() && from >= 0 && from < list_->ChildCount() && to >= 0 && to < list_->ChildCount())
    list_->MoveChild(from, to > from ? to + 1 : to);
  RefindCurrentRoom(current);
  transaction.Accept(undoName);
}

void RoomManager::ReloadFromFactory() {
  if (!BeginChange("Reload rooms from factory", true)) return;
  while (list_->ChildCount() > 0) list_->RemoveChild(list_->ChildCount() - 1);
  // The list is empty by now, so each index equals the current child count and UpdateRoom appends.
  for (int index = 0; index < kFactoryRoomCount; ++index) UpdateRoom(index, FactoryRoomSpec(index));
}

void RoomManager::ReloadFromPreferences(int source) {
  const WFPreset* theirs = RoomsList(source, false);
  // The comparison comes after BeginChange, which may have just set list_. Without it, reloading a
  // source from itself would empty the list that is about to be copied.
  if (!theirs || !BeginChange("Reload rooms from preferences", true) || theirs == list_) return;
  while (list_->ChildCount() > 0) list_->RemoveChild(list_->ChildCount() - 1);
  // Clones, so that the two sources never share a room and later edits of one leave the other
  // alone.
  for (const auto& room : theirs->Children()) list_->AddChild(room->Clone());
}

void RoomManager::LoadFromOldScene() {
  if (!scene_) return;
  if (BeginChange("Load rooms from old scene", true)) {
    while (list_->ChildCount() > 0) list_->RemoveChild(list_->ChildCount() - 1);
    const int count = Db(*scene_).Count(SCENE, SCENE_OLD_ROOMS);
    for (int index = 0; index < count; ++index)
      UpdateRoom(index, RoomSpec::ParseOldText(Db(*scene_).GetS(SCENE, SCENE_OLD_ROOMS, index)));
  }
  // The room is the project's also when its list could not be rewritten.
  UiState(*scene_).currentRoom = Db(*scene_).Get<int>(SCENE, SCENE_ROOM);
}

// The index may be -1 when no tab was hit. Commands on a tab then warn, while adding, saving and
// resetting don't use the index.
void RoomManager::DoTabCommand(int command, int index) {
  const bool valid = index >= 0 && index < Count();
  // Wraps a change of the list in an outer transaction. The manager's own changes join it, so
  // there is one undo step under this name, and the current room is found again before the tabs
  // are rebuilt.
  const auto rearrange = [this](const char* undoName, const std::function<void()>& change) {
    PresetTransaction transaction;
    if (!list_) list_ = RoomsList(source_, false);
    const std::string current = GetCurrentRoomName();
    change();
    RefindCurrentRoom(current);
    transaction.Accept(undoName);
    if (scene_) RebuildRoomTabs(*scene_);
  };
  switch (command) {
    case IDM_TOPTAB_PANEL:
      if (valid) {
        ChangeRoom(index, true);
      } else {
        Warn(scene_, kCantSwitch);
      }
      break;
    case IDM_TOPTAB_EDIT:
      if (!valid) {
        Warn(scene_, kCantEdit);
      } else if (scene_) {
        // The current room is entered again after an edit so that its new panel and layout show at
        // once; editing another room leaves the screen alone.
        if (RunEditRoomDialog(*scene_, index, false) && index == UiState(*scene_).currentRoom) ChangeRoom(index);
        RebuildRoomTabs(*scene_);
      }
      break;
    case IDM_TOPTAB_ADD:
      if (scene_) {
        // The count before adding is the index that the new room will have.
        const int added = Count();
        if (RunEditRoomDialog(*scene_, added, true)) ChangeRoom(added);
        RebuildRoomTabs(*scene_);
      }
      break;
    case IDM_TOPTAB_MOVELEFT:
    case IDM_TOPTAB_MOVERIGHT: {
      if (!valid) {
        Warn(scene_, kCantMove);
        break;
      }
      const bool left = command == IDM_TOPTAB_MOVELEFT;
      rearrange(left ? "Move tab left" : "Move tab right", [&] {
        const int target = left ? index - 1 : index + 1;
        // At either end of the bar the target falls outside the list and nothing moves. MoveChild
        // inserts before a place, so moving room 2 right passes 4, not 3.
        if (list_ && !list_->IsLocked() && target >= 0 && target < list_->ChildCount())
          list_->MoveChild(index, left ? target : target + 1);
      });
      break;
    }
    case IDM_TOPTAB_DELETE:
      if (!valid) {
        Warn(scene_, kCantDelete);
      } else if (IsBuiltIn(index)) {
        Warn(scene_, kCantDeleteBuiltIn);
      } else if (Confirm(scene_, kAskDelete)) {
        // If the deleted room was the current one, its name is no longer found, and the room of
        // the primary panel takes over.
        rearrange("Delete room", [&] { DeleteRoom(index); });
      }
      break;
    case IDM_TOPTAB_SAVE2PREFS:
      if (Confirm(scene_, kAskSaveToPrefs)) {
        PresetTransaction transaction;
        WFPreset* mine = RoomsList(source_, false);
        WFPreset* theirs = RoomsList(WFSRC_USER, false);
        // Both lists must already exist, as neither is created here. Comparing them keeps a list
        // from being emptied before it is copied onto itself.
        if (mine && theirs && theirs != mine && !theirs->IsLocked()) {
          while (theirs->ChildCount() > 0) theirs->RemoveChild(theirs->ChildCount() - 1);
          for (const auto& room : mine->Children()) theirs->AddChild(room->Clone());
        }
        transaction.Accept("Save rooms as preferences");
      }
      break;
    case IDM_TOPTAB_RESET2PREFS:
      if (Confirm(scene_, kAskResetToPrefs))
        rearrange("Reset rooms to preferences", [this] { ReloadFromPreferences(WFSRC_USER); });
      break;
    case IDM_TOPTAB_RESET2FACT:
      if (Confirm(scene_, kAskResetToFactory)) rearrange("Reset rooms to factory", [this] { ReloadFromFactory(); });
      break;
    default: break;
  }
}

// The temporary manager dies at the end of this statement, which accepts the change unless an
// outer transaction was joined. No scene is needed, as only the list is touched.
void ResetRoomsToFactory(int source) { RoomManager(nullptr, source).ReloadFromFactory(); }

namespace {

// A source that receives the factory preferences receives the factory rooms and the layouts they show too, in the
// same transaction.
const bool kResetsWithPreferences = [] {
  // Connected during static initialisation; the constant exists only to run this once.
  Connect(&PrefSignals::Get(), &PrefSignals::WritingDefaults, [](int source) {
    AddFactoryLayoutsToSource(source);
    ResetRoomsToFactory(source);
  });
  return true;
}();

}  // namespace

// Reads the whole room, replaces its layout and writes it back, so the other fields keep their
// values. The change is accepted when the local manager dies.
void StoreLayoutInRoom(MrvI& scene, const std::string& layout) {
  if (PrefBool(Pref::noRoomOnLayout)) return;
  RoomManager rooms(&scene);
  const int index = UiState(scene).currentRoom;
  if (index < 0 || index >= rooms.Count()) return;
  RoomSpec room = rooms.GetRoom(index);
  // Leaves before UpdateRoom opens a transaction, so choosing the layout that the room already has
  // makes no undo step.
  if (room.viewconfig == layout) return;
  room.viewconfig = layout;
  rooms.UpdateRoom(index, room);
}
