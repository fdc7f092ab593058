// The view-state cache: one "Viewport Setting" entry for each window that keeps its place and settings, in the
// scene's "Current" → "Viewport Settings" presets. Every change is a preset transaction, so it can be undone and it is
// saved with the project.

#include <cstdio>
#include <string>
#include <vector>

#include "core/os/assertion.h"
#include "core/platform/application.h"
#include "core/platform/breadcrumbs.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/graph_command_ids.h"
#include "core/platform/ids/ml_command_ids.h"
#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/ids/preprocess_control_ids.h"
#include "core/platform/ids/solver_command_ids.h"
#include "core/platform/ids/solver_control_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/items/interface_state.h"
#include "ui/viewports/view_state_entries.h"
#include "ui/window/panels.h"
#include "ui/window/view_state.h"
#include "ui/window/window_messages.h"

namespace {

// Entries are saved with the project, so these two strings are part of the saved data: Holder
// looks the group up by the first, and OpenEntry gives the second to each entry it makes. With a
// changed holder name, the entries in existing projects would no longer be found.
constexpr char kHolderName[] = "Viewport Settings", kEntryType[] = "Viewport Setting";

// EntryName scans the table from the top and takes the first match, so an id must not appear
// twice. Commands, dialogs and controls share this one number space.
struct WindowKind {
  int menuId;
  const char* title;
};
// The titles by which entries are named, by the command (or dialog, or control) that opens the window.
constexpr WindowKind kWindowKinds[] = {
    {IDC_FEAT_ADVANCED, "Advanced Features"},
    {IDC_PREP_RIVADA, "Rivada View"},
    {IDC_SLV_GEAR, "Solver Settings"},
    {IDC_SLV_GO, "Solver Monitor"},
    {IDD_CANCELLABLE, "Tessel Cancellable Progress"},
    {IDD_RIVADA, "Rivada Dialog"},
    {IDD_PREPUI, "Image Preprocessor"},
    {IDD_WFPMGR, "Presets Manager"},
    {IDD_PREFS, "Preferences"},
    {IDM_EXPORT_MULTICONFIG, "Multiple-Export Configuration"},
    {IDM_FILE_OPEN, "Main User Interface"},
    {IDM_FILE_SCNINFO, "Scene Settings"},
    {IDM_GRC_APPROXIMATE, "Graph Editor Approximate Dialog"},
    {IDM_GRC_VALUE, "Graph Editor Value Dialog"},
    {IDM_LAUNCH_ADVLENS, "Advanced Lens"},
    {IDM_LAUNCH_AXISCTL, "Coordinates View"},
    {IDM_LAUNCH_COACLOSE, "Coalesce Closest"},
    {IDM_LAUNCH_EAGLEI, "VovedIzove View"},
    {IDM_LAUNCH_EDITNOTES, "Edit Notes"},
    {IDM_LAUNCH_FILTERING, "Path Filtering"},
    {IDM_LAUNCH_FINETUNE, "Fine Tune"},
    {IDM_LAUNCH_GREDIT, "Graph Editor"},
    {IDM_LAUNCH_GRNSCRN, "Green Screen"},
    {IDM_LAUNCH_HIERVIEW, "Hierarchy View"},
    {IDM_LAUNCH_GEOCON, "Geometry Constraints"},
    {IDM_LAUNCH_HOLDTOOL, "Hold Preparation Tool"},
    {IDM_LAUNCH_PERSP, "Perspective View"},
    {IDM_LAUNCH_PHASE, "Phase View"},
    {IDM_LAUNCH_SOFTLOCK, "Solver Locking"},
    {IDM_LAUNCH_SOLVEROUT, "Solver Output View"},
    {IDM_LAUNCH_SPINAL, "Spinal Editing"},
    {IDM_LAUNCH_LUMESSA, "Lumessa"},
    {IDM_LAUNCH_TEXTURE, "Texture Panel"},
    {IDM_LAUNCH_VTXCACHE, "Vertex Cache"},
    {IDM_PERSP_PREVIEW, "Perspective Preview"},
    {IDM_SHOT_EDIT, "Edit Shot"},
    {IDM_SHOT_EDITSURVEY, "Edit Survey Shot"},
    {IDM_SHOT_IMGPREP, "Image Preprocessor Holder"},
    {IDM_SHOT_PREPSETMGR, "Image Preprocessor Presets"},
    {IDM_SHOT_ZUVEDARIZ, "ZuveDariz"},
    {IDM_STEREO_SETTINGS, "Stereo Locking"},
    {IDM_TRACK_CLEANUP, "Tracker Cleanup"},
    {IDM_TRACK_COALESCE, "Coalesce Trackers"},
    {IDM_TRACK_MANYMORE, "Many More Trackers"},
    {IDM_VIEW_FILLWIN, "3-D Viewport"},
    {IDM_WINDOW_FLOATCAM, "Camera View"},
    {IDM_WINDOW_SHOWTBAR, "Time Bar"},
    {IDM_WINDOW_SUMM, "Content View"},
    {IDM_SCRIPT_RUNPYTHON, "Script"},
    {IDM_SCRIPT_SYSSCR, "Script Bar"},
    {IDM_PERSP_3DEDIT_POSBUT, "Manipulator Properties"},
    {IDM_ML_HEAD_POSE, "ML Head Pose"},
    {IDM_WINDOW_VUMGR, "Viewport Layout Manager"},
};

MvRect AsMvRect(const RECT& r) { return {int(r.left), int(r.top), int(r.right), int(r.bottom)}; }

bool IsScriptKind(int menuId) { return menuId == IDM_SCRIPT_RUNPYTHON || menuId == IDM_SCRIPT_SYSSCR; }

void Breadcrumb(std::string_view category, int menuId) { AddUserBreadcrumb(category, menuId); }

/// Opens the edit on the entry for a window kind, making the entry when there is none. False without a holder.
bool OpenEntry(ViewStateEdit& edit, int menuId, int instance, std::string_view name, std::string_view description,
               std::string_view existingDescription) {
  // The first lookup may run outside a transaction, where Holder creates nothing and can give
  // null. That case is treated like a missing entry and handled below.
  WFPreset* holder = VuCache::Holder();
  if (const int index = holder ? VuCache::FindEntry(*holder, menuId, instance, name) : -1; index >= 0) {
    edit.Begin(existingDescription, holder->Child(index));
    return true;
  }
  edit.Commit();
  edit.Begin(description);
  // Asked again because the answer can change once the edit has begun: Holder may create the group
  // only while this thread holds the preset store.
  holder = VuCache::Holder();
  if (!holder) {
    edit.Commit();
    return false;
  }
  // The name does not include the instance, so two camera views both ask for "Camera View".
  // Lookups therefore go by the values written below and not by the entry's name.
  WFPreset& entry = holder->NewChild(VuCache::EntryName(menuId, name), kEntryType);
  edit.Attach(entry);
  // MenuID, SecondaryName and InstanceNumber are what FindEntry compares. An entry left without
  // them would not be found again, and the next opening would make another.
  edit.SetInt("MenuID", menuId);
  if (!name.empty()) edit.SetString("SecondaryName", name);
  edit.SetInt("InstanceNumber", instance);
  return true;
}

// Sets the state for docked windows too, so an entry that was last floating does not keep its old
// state when its window opens docked.
void MarkOpen(ViewStateEdit& edit, bool floating, HWND window) {
  edit.SetWindow("HWND", window);
  edit.SetInt("FloatingState", floating ? kFloatingOpen : kDocked);
  if (floating) edit.FitPlacement();
}

/// Records the closing of the entry's window: what `save` writes goes into the same step.
template <typename Save>
void CloseEntry(HWND window, Save save) {
  WFPreset* holder = VuCache::Holder();
  if (!holder) return;
  const int index = VuCache::FindEntryByWindow(*holder, window);
  if (index < 0) return;
  WFPreset& entry = holder->Child(index);
  ViewStateEdit edit;
  edit.Begin("Closing", entry);
  // Only an open floating window becomes closed; a docked one stays docked, so the entry still
  // tells which of the two it was. The closed state is still not kDocked, so a save that follows
  // records the window's rectangle.
  if (EntryInt(entry, "FloatingState", kDocked) == kFloatingOpen) edit.SetInt("FloatingState", kFloatingClosed);
  save(edit, LiveWindowOf(entry));
  Breadcrumb("closing", EntryInt(entry, "MenuID", 0));
  // The handle is cleared only after the save, because SaveViewState finds the entry by its window
  // and would find none once this is null.
  edit.SetWindow("HWND", nullptr);
  edit.Commit();
}

}  // namespace

// Numbers are held as doubles. A value of the right name but another type is passed over, while
// the first double of that name decides: if it gives no whole number the result is `missing`, and
// later values are not tried.
int EntryInt(const WFPreset& entry, std::string_view name, int missing) {
  for (const WFValue& value : entry.Values())
    if (value.name == name && value.Type() == WFVT_dbl) return value.AsInt().value_or(missing);
  return missing;
}

// An empty result can mean that the value is absent or that its text is empty; callers cannot tell
// the two apart.
std::string EntryText(const WFPreset& entry, std::string_view name) {
  for (const WFValue& value : entry.Values())
    if (value.name == name && value.Type() == WFVT_str) return value.AsText().value_or("");
  return {};
}

// A stored handle can outlast its window, for instance in a project saved while the window was
// open, so it counts only if IsWindow accepts it. The first window-typed "HWND" value decides.
HWND LiveWindowOf(const WFPreset& entry) {
  for (const WFValue& value : entry.Values()) {
    if (value.name != "HWND" || value.Type() != WFVT_hwnd) continue;
    const auto window = reinterpret_cast<HWND>(value.AsWindow().value_or(0));
    return window && IsWindow(window) ? window : nullptr;
  }
  return nullptr;
}

// With a name, the instance is ignored; without one, the name is not looked at. Script views pass
// instance -1 with their name and match on the name alone. A missing InstanceNumber reads as 0, so
// such an entry matches instance 0. The index holds only until the holder's children change.
int VuCache::FindEntry(const WFPreset& holder, int menuId, int instance, std::string_view name) {
  for (int index = 0; index < holder.ChildCount(); ++index) {
    const WFPreset& entry = holder.Child(index);
    if (EntryInt(entry, "MenuID", 0) != menuId) continue;
    if (!name.empty() ? EntryText(entry, "SecondaryName") == name : EntryInt(entry, "InstanceNumber", 0) == instance)
      return index;
  }
  return -1;
}

int VuCache::FindEntryByWindow(const WFPreset& holder, HWND window) {
  for (int index = 0; index < holder.ChildCount(); ++index)
    if (LiveWindowOf(holder.Child(index)) == window) return index;
  return -1;
}

// A project file may lack "Current" or its "Viewport Settings"; they are made here under a transaction and otherwise
// the caller gets none and leaves the view state alone, rather than stopping the program on what a file holds.
WFPreset* VuCache::Holder(int source) {
  WFPresetStore& store = PresetStore();
  // Creating a preset is a change and needs the store held, so the same call can give null outside
  // a transaction and a holder inside one. Callers must test the result.
  const bool noCreate = !store.IsHeldByThisThread();
  return store.FindChild(store.Current(source, noCreate), kHolderName, kHolderName, noCreate);
}

// These keys survive when SaveViewState clears an entry; any other name counts as the window's own
// setting and is deleted. A new key that the cache itself keeps must be added here, or the next
// save removes it. An orthographic viewport's "ori" and "siscale" are not listed, so it writes
// them again at each save.
bool VuCache::IsPlacementKey(std::string_view name) {
  for (const char* key : {"MenuID", "InstanceNumber", "SecondaryName", "PrimaryPanel", "SecondaryPanel", "HWND",
                          "FloatingState", "placement", "monitor", "usable", "dpi", "windowstate"})
    if (name == key) return true;
  return false;
}

std::string VuCache::EntryName(int menuId, std::string_view name) {
  // Only scripts and script bars are told apart by name; another kind given one is still named by its kind.
  if (!name.empty() && IsScriptKind(menuId))
    return (menuId == IDM_SCRIPT_SYSSCR ? "Scriptbar: " : "Script: ") + std::string(name);
  for (const WindowKind& kind : kWindowKinds)
    if (kind.menuId == menuId) return kind.title;
  // An id outside the table still gets a distinct name: 1234 becomes "MenuID1234".
  return "MenuID" + std::to_string(menuId);
}

// On success the edit stays open on the entry, so the caller can read the settings kept from last
// time, as a viewport does with its pan and zoom, or add more to the same step. Opening deletes
// none of them.
bool VuCache::OpenView(ViewStateEdit& edit, int menuId, int instance, bool floating, HWND window) {
  Breadcrumb("opening", menuId);
  if (!OpenEntry(edit, menuId, instance, {}, "Opening window state", "Opening window state")) return false;
  MarkOpen(edit, floating, window);
  return true;
}

// Makes the entry if needed but records neither a window nor a floating state, so it does not make
// the view count as open.
bool VuCache::EditView(ViewStateEdit& edit, int menuId, int instance, std::string_view description) {
  return OpenEntry(edit, menuId, instance, {}, description, description);
}

bool VuCache::OpenScriptView(ViewStateEdit& edit, std::string_view name, int menuId, bool floating, HWND window) {
  Breadcrumb("opening_" + std::string(name), menuId);
  if (!OpenEntry(edit, menuId, -1, name, "Opening window state", "Opening window view state")) return false;
  MarkOpen(edit, floating, window);
  return true;
}

// Unlike EditView this makes no entry: when there is none it returns false and leaves the edit as
// it was.
bool VuCache::ExamineView(ViewStateEdit& edit, int menuId, int instance, std::string_view name) {
  WFPreset* holder = Holder();
  const int index = holder ? FindEntry(*holder, menuId, instance, name) : -1;
  if (index < 0) return false;
  edit.Begin("Examine view state", holder->Child(index));
  return true;
}

// Keeps the values already in the entry and lets the caller change some of them, where
// SaveViewState clears them for a full rewrite.
bool VuCache::UpdateViewState(ViewStateEdit& edit, HWND window) {
  WFPreset* holder = Holder();
  // Without the test for a null window, null would match the first entry that has no live window,
  // and the caller would edit an unrelated view.
  const int index = holder && window ? FindEntryByWindow(*holder, window) : -1;
  if (index < 0) return false;
  edit.Begin("Updating view state", holder->Child(index));
  return true;
}

// Leaves the entry with its placement keys only. The caller must then write all the window's
// settings through the same edit, since whatever it omits is lost.
bool VuCache::SaveViewState(ViewStateEdit& edit, HWND window) {
  WFPreset* holder = Holder();
  const int index = holder ? FindEntryByWindow(*holder, window) : -1;
  if (index < 0) return false;
  WFPreset& entry = holder->Child(index);
  edit.Begin("Saving view state", entry);
  // Runs from the last value down, so a deletion does not shift the values still to be visited.
  for (int value = entry.ValueCount() - 1; value >= 0; --value)
    if (!IsPlacementKey(entry.Value(value).name)) entry.DeleteValue(value);
  const int floating = EntryInt(entry, "FloatingState", kDocked);
  if (const HWND live = LiveWindowOf(entry); floating != kDocked && live) {
    RECT frame{};
    GetWindowRect(live, &frame);
    // The centre decides which monitor a window spanning two belongs to: a frame from (100, 100)
    // to (500, 400) is looked up at (300, 250).
    const POINT centre{(frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2};
    RECT monitor{}, usable{};
    GetDisplayRectAtPoint(centre, &monitor);
    GetWorkAreaAtPoint(centre, &usable);
    edit.SetRect("placement", AsMvRect(frame));
    edit.SetRect("monitor", AsMvRect(monitor));
    edit.SetRect("usable", AsMvRect(usable));
    edit.SetInt("dpi", 96);
  }
  // Written back even when unchanged, so an entry that had no state now says kDocked outright.
  edit.SetInt("FloatingState", floating);
  return true;
}

void VuCache::CloseView(HWND window) {
  // SendMessage returns only after the window has handled the message, so its save is complete
  // before CloseEntry clears the handle. The window writes through an edit of its own, hence the
  // unused parameter.
  CloseEntry(window, [](ViewStateEdit&, HWND live) {
    if (live) SendMessage(live, WM_SAVEVIEWSTATE, 0, 0);
  });
}

void ViewStateValue::WriteTo(ViewStateEdit& edit) const {
  // The type held by the variant picks the setter at compile time; floats and integer points are
  // widened to double. The last branch takes every remaining type as a transform, so a new
  // alternative needs its own branch before it.
  std::visit(
      [&]<class T>(const T& v) {
        if constexpr (std::is_same_v<T, int32_t>)
          edit.SetInt(name, v);
        else if constexpr (std::is_same_v<T, int64_t>)
          edit.SetInt64(name, v);
        else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, float>)
          edit.SetDouble(name, v);
        else if constexpr (std::is_same_v<T, HWND>)
          edit.SetWindow(name, v);
        else if constexpr (std::is_same_v<T, MvPoint>)
          edit.SetPoint(name, v);
        else if constexpr (std::is_same_v<T, PointF> || std::is_same_v<T, IPoint>)
          edit.SetPoint(name, {double(v.x), double(v.y)});
        else if constexpr (std::is_same_v<T, MvRect>)
          edit.SetRect(name, v);
        else if constexpr (std::is_same_v<T, std::string>)
          edit.SetString(name, v);
        else if constexpr (std::is_same_v<T, Vector>)
          edit.SetVector(name, v);
        else if constexpr (std::is_same_v<T, VectorF>)
          edit.SetVector(name, {double(v.x), double(v.y), double(v.z)});
        else
          edit.SetXform(name, v);
      },
      value);
}

void VuCache::CloseViewWithValues(HWND window, const std::vector<ViewStateValue>& values) {
  CloseEntry(window, [&](ViewStateEdit& edit, HWND live) {
    WFPreset* entry = edit.Entry();
    if (live) {
      SaveViewState(edit, live);
    } else if (entry) {
      // The window is gone: its own settings are dropped as a save would, and its placement is kept.
      for (int value = entry->ValueCount() - 1; value >= 0; --value)
        if (!IsPlacementKey(entry->Value(value).name)) entry->DeleteValue(value);
    }
    // Written last, because both branches above delete everything but the placement keys and would
    // remove these values too.
    for (const ViewStateValue& value : values) value.WriteTo(edit);
  });
}

// Having an entry is not enough, since entries outlive their windows: the stored window must be
// alive. Docked views count as open as well.
bool VuCache::IsViewOpen(int menuId, int instance, std::string_view name) {
  const WFPreset* holder = Holder();
  const int index = holder ? FindEntry(*holder, menuId, instance, name) : -1;
  return index >= 0 && LiveWindowOf(holder->Child(index));
}

// Gives the first entry of the kind in the holder's order, whatever its instance and whether or
// not its window is open. The holder owns the result.
WFPreset* VuCache::FindEntryByMenuId(int menuId) {
  WFPreset* holder = Holder();
  if (!holder) return nullptr;
  for (int index = 0; index < holder->ChildCount(); ++index)
    if (EntryInt(holder->Child(index), "MenuID", 0) == menuId) return &holder->Child(index);
  return nullptr;
}

// Gives -1 when no entry has this window, but also for script views, which are stored with
// instance -1. An entry without a number gives 0.
int VuCache::InstanceOfWindow(HWND window) {
  const WFPreset* holder = Holder();
  const int index = holder ? FindEntryByWindow(*holder, window) : -1;
  return index < 0 ? -1 : EntryInt(holder->Child(index), "InstanceNumber", 0);
}

void VuCache::SaveAllWindowState() {
  PresetTransaction transaction;
  // The windows are gathered before any message is sent, because their handlers change the presets
  // and must not do so while the children are being walked.
  std::vector<HWND> windows;
  if (const WFPreset* holder = Holder())
    for (const auto& entry : holder->Children())
      if (const HWND live = LiveWindowOf(*entry)) windows.push_back(live);
  for (const HWND window : windows) SendMessage(window, WM_SAVEVIEWSTATE, 0, 0);
  transaction.Accept("Save all window state");
}

void VuCache::CloseAllFloatingWindows(MrvI& scene) {
  if (PrefInt(Pref::vucacheMode) == 0) return;
  UiState(scene).float_panel = FLOAT_NONE;
  PresetTransaction transaction;
  if (WFPreset* holder = Holder()) {
    // Gathered first, because destroying a window can run its own closing code, which edits these
    // same entries. The main window's entry is left out, so it is not destroyed here.
    std::vector<HWND> windows;
    for (const auto& entry : holder->Children())
      if (EntryInt(*entry, "FloatingState", kDocked) != kDocked && EntryInt(*entry, "MenuID", 0) != IDM_FILE_OPEN)
        if (const HWND live = LiveWindowOf(*entry)) windows.push_back(live);
    // Checked again for each window, since destroying one also destroys the windows it owns.
    for (const HWND window : windows)
      if (IsWindow(window)) DestroyWindow(window);
    // Clears the handle in docked entries as well as floating ones, the main window's excepted.
    // FloatingState and the saved placement are not touched by this loop.
    for (const auto& entry : holder->Children()) {
      if (EntryInt(*entry, "MenuID", 0) == IDM_FILE_OPEN) continue;
      ViewStateEdit edit;
      edit.Begin("Close all floating windows", *entry);
      edit.SetWindow("HWND", nullptr);
    }
  }
  transaction.Accept("Close all floating windows");
}
