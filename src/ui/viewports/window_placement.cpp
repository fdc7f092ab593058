// Carrying the view-state entries between a scene, the user's presets and older files, fitting their recorded
// rectangles to the displays of this machine, and reopening the windows that floated open when the scene was saved.
//
// Rectangles are screen pixels with the origin at the top left of the main display.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/base/user_id.h"
#include "core/os/assertion.h"
#include "core/platform/application.h"
#include "core/platform/ids/graph_command_ids.h"
#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_store.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_db.h"
#include "ui/tracking/advanced_features.h"
#include "ui/viewports/view_state_entries.h"
#include "ui/window/panels.h"
#include "ui/window/scene_window.h"
#include "ui/window/view_state.h"
#include "ui/window/window_hooks.h"

namespace {

constexpr int kPhaseViewBefore = 40480;  // the menu id under which older files kept the phase view

// A rectangle with comparison and size, used between the platform's RECT and the stored MvRect.
// Equality is exact in the four edges, so a recorded monitor that differs from a display by one
// pixel does not count as the same. Area is computed in double because the product of two large
// sides may not fit an int.
struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  double Area() const { return double(Width()) * Height(); }
  bool operator==(const Rect&) const = default;
};

Rect FromRect(const RECT& r) { return {int(r.left), int(r.top), int(r.right), int(r.bottom)}; }
MvRect ToStored(const Rect& r) { return {r.left, r.top, r.right, r.bottom}; }

// The bounds start as zeros, so a call that leaves them untouched yields an empty rectangle and
// not random numbers.
Rect DisplayAt(int x, int y) {
  RECT bounds{};
  GetDisplayRectAtPoint({x, y}, &bounds);
  return FromRect(bounds);
}
Rect WorkAreaAt(int x, int y) {
  RECT area{};
  GetWorkAreaAtPoint({x, y}, &area);
  return FromRect(area);
}

// The cache's lists: the displays of this machine, the main one first; the monitors that the entries recorded, the
// main window's first; and for each monitor the display it is mapped onto (empty while it is not).
struct PlacementLists {
  // The entry mapping[i] belongs to monitors[i]. Monitors must therefore be collected and put in
  // order before MapMonitors runs, and a change to them afterwards makes the mapping stale.
  std::vector<Rect> displays, monitors, mapping;
};
// One set of lists lives for the whole run, built on first use. AdjustPlacements refills it from
// the start on each call, so nothing carries over from the scene before.
PlacementLists& Lists() {
  static PlacementLists lists;
  return lists;
}

/// The first rectangle value of that name, its numbers to the nearest integer.
std::optional<Rect> StoredRect(const WFPreset& entry, std::string_view name) {
  for (const WFValue& value : entry.Values()) {
    if (value.name != name || value.Type() != WFVT_rect) continue;
    const auto numbers = value.Components();
    // The first rectangle of that name decides: if it has too few numbers, later values of the
    // same name are not tried.
    if (numbers.size() < 4) return std::nullopt;
    return Rect{int(std::lround(numbers[0])), int(std::lround(numbers[1])), int(std::lround(numbers[2])),
                int(std::lround(numbers[3]))};
  }
  return std::nullopt;
}

// Adds the display at that point unless it is already listed. Leaving out duplicates is what lets
// the loop in ListDisplays end, since that loop runs over the list while this method extends it.
void AddDisplayAt(int x, int y) {
  const Rect display = DisplayAt(x, y);
  auto& displays = Lists().displays;
  if (std::find(displays.begin(), displays.end(), display) == displays.end()) displays.push_back(display);
}

/// Finds the displays by probing outside each known one, and puts first the one nearest the top left.
void ListDisplays(bool force) {
  auto& displays = Lists().displays;
  // Without force an earlier list is reused. AdjustPlacements forces a new one, because displays
  // may have been plugged in or removed since.
  if (!force && !displays.empty()) return;
  RECT desktop{};
  GetWindowRect(GetDesktopWindow(), &desktop);
  // The search starts from a point a little left of and above the middle of the desktop: for 1920
  // by 1080 at the origin it is (840, 472).
  displays = {
      DisplayAt(int((9 * desktop.left + 7 * desktop.right) / 16), int((9 * desktop.top + 7 * desktop.bottom) / 16))};
  // The size is read anew on each turn, so displays found by the probes are themselves probed
  // around, until a whole round finds nothing new.
  for (size_t index = 0; index < displays.size(); ++index) {
    // This is a copy because AddDisplayAt may grow the vector, which would leave a reference into
    // it dangling.
    const Rect d = displays[index];
    AddDisplayAt(d.left - 100, d.top - 100);
    AddDisplayAt(d.right + 100, d.top - 100);
    AddDisplayAt(d.left - 100, d.bottom + 100);
    AddDisplayAt(d.right + 100, d.bottom + 100);
    // Probes along the top and bottom edges stand a quarter of the width apart, but at least 100
    // pixels. For a display from 0 to 1920 the step is 480 and the probes are at x = 240, 720,
    // 1200 and 1680.
    const int across = std::max(d.Width() / 4, 100);
    for (int x = d.left + across / 2; x < d.right; x += across) {
      AddDisplayAt(x, d.top - 100);
      AddDisplayAt(x, d.bottom + 100);
    }
    // The sides are probed in the same way in thirds of the height: 1080 gives y = 180, 540 and
    // 900.
    const int down = std::max(d.Height() / 3, 100);
    for (int y = d.top + down / 2; y < d.bottom; y += down) {
      AddDisplayAt(d.left - 100, y);
      AddDisplayAt(d.right + 100, y);
    }
  }
  int best = -1;
  double bestSum = 0;
  for (int index = 0; index < int(displays.size()); ++index) {
    const Rect& d = displays[size_t(index)];
    // Halved rounding down, also left of or above the main display.
    const int px = (3 * d.left + d.right) >> 1, py = (3 * d.top + d.bottom) >> 1;
    // A display whose weighted point lies left of or above the origin cannot become the first one.
    // With edges from -1920 to 0, px is -2880 and the display is passed over.
    if (px < 0 || py < 0) continue;
    if (best < 0 || px + py < bestSum) best = index, bestSum = px + py;
  }
  // The chosen display moves to the front and the others keep their order. Nothing moves when it
  // is already first or when none qualified.
  if (best > 0) std::rotate(displays.begin(), displays.begin() + best, displays.begin() + best + 1);
}

/// Maps each recorded monitor onto a display: equal ones first, then the largest onto the largest left.
void MapMonitors() {
  PlacementLists& lists = Lists();
  lists.mapping.assign(lists.monitors.size(), Rect{});
  std::vector<bool> used(lists.displays.size()), mapped(lists.monitors.size());
  for (size_t m = 0; m < lists.monitors.size(); ++m)
    for (size_t d = 0; d < lists.displays.size(); ++d)
      if (lists.monitors[m] == lists.displays[d]) {
        // Ending the inner loop at the first equal display gives a monitor just one partner; both
        // are marked so that the matching by size below leaves them out.
        lists.mapping[m] = lists.displays[d], mapped[m] = used[d] = true;
        break;
      }
  // Gives the index of the largest rectangle not yet taken, or -1 when none is left. The strict
  // comparison lets the earlier one win among equal areas.
  const auto largest = [](const std::vector<Rect>& rects, const std::vector<bool>& taken) {
    int best = -1;
    for (int index = 0; index < int(rects.size()); ++index)
      if (!taken[size_t(index)] && (best < 0 || rects[size_t(index)].Area() > rects[size_t(best)].Area())) best = index;
    return best;
  };
  // Each turn pairs the largest monitor left with the largest display left and marks both, so the
  // loop ends when either side runs out. With monitors of 4K and HD size and displays of QHD and
  // HD size, HD is already paired as equal if its edges match, and 4K goes to QHD.
  for (;;) {
    const int monitor = largest(lists.monitors, mapped), display = largest(lists.displays, used);
    if (monitor < 0 || display < 0) break;
    lists.mapping[size_t(monitor)] = lists.displays[size_t(display)];
    mapped[size_t(monitor)] = used[size_t(display)] = true;
  }
  if (lists.monitors.empty() || lists.displays.empty()) return;
  // More monitors than displays can leave the main window's monitor without a partner. It then
  // takes the largest display of all, even one already in use; the fresh vector of false values
  // makes every display a candidate again.
  if (!mapped[0]) {
    const int display = largest(lists.displays, std::vector<bool>(lists.displays.size()));
    lists.mapping[0] = lists.displays[size_t(display)];
    mapped[0] = true;
  }
  // The remaining monitors share the main one's display, so their windows land where the main
  // window is. This needs mapping[0] to be settled first.
  for (size_t m = 1; m < lists.monitors.size(); ++m)
    if (!mapped[m]) lists.mapping[m] = lists.mapping[0];
}

// The three values describe one placement together and are meaningless apart, so they go together.
void RemovePlacement(ViewStateEdit& edit) {
  edit.Remove("placement");
  edit.Remove("monitor");
  edit.Remove("usable");
}

/// Scales the entry's placement from the usable area it was taken in to the work area of the display its monitor
/// maps onto.
void AdjustPlacement(ViewStateEdit& edit, const WFPreset& entry) {
  const auto monitor = StoredRect(entry, "monitor");
  auto placement = StoredRect(entry, "placement");
  const auto& monitors = Lists().monitors;
  const auto found = monitor ? std::find(monitors.begin(), monitors.end(), *monitor) : monitors.end();
  // A placement can be converted only when its monitor is known and listed. Otherwise it is
  // removed, so that no coordinates from another arrangement of displays stay behind.
  if (!monitor || !placement || found == monitors.end()) return RemovePlacement(edit);
  const Rect display = Lists().mapping[size_t(found - monitors.begin())];
  Rect usable = *monitor;
  if (const auto stored = StoredRect(entry, "usable")) {
    // Without a recorded usable area, a window that covers nearly the whole monitor is taken to
    // fill it. On a 1920 by 1080 monitor a placement of 1920 by 1040 exceeds both 1824 and 972, so
    // it becomes the monitor itself and later fills the whole work area.
    usable = *stored;
  } else if (placement->Width() > 0.95 * monitor->Width() && placement->Height() > 0.9 * monitor->Height()) {
    placement = monitor;
  }
  const Rect work = WorkAreaAt((display.left + display.right) >> 1, (display.top + display.bottom) >> 1);
  // At least 1, so that an empty usable area does not cause a division by zero; as doubles they
  // also keep the divisions below from being cut to integers.
  const double width = std::max(usable.Width(), 1), height = std::max(usable.Height(), 1);
  // The edges become fractions of the usable area. Left and top are held at 0 or more, right and
  // bottom at 1 or less, which cuts off what hung out. Usable (0, 0, 1920, 1040) with placement
  // (480, 260, 1440, 780) gives 0.25 and 0.75 in both directions; in a work area of 2560 by 1400
  // at the origin that becomes (640, 350, 1920, 1050).
  const double fl = std::max(0.0, (placement->left - usable.left) / width);
  const double ft = std::max(0.0, (placement->top - usable.top) / height);
  const double fr = std::min(1.0, (placement->right - usable.left) / width);
  const double fb = std::min(1.0, (placement->bottom - usable.top) / height);
  const auto at = [](int origin, double fraction, int size) { return int(std::nearbyint(origin + fraction * size)); };
  edit.SetRect("placement", {at(work.left, fl, work.Width()), at(work.top, ft, work.Height()),
                             at(work.left, fr, work.Width()), at(work.top, fb, work.Height())});
  edit.SetRect("monitor", ToStored(display));
  edit.SetRect("usable", ToStored(usable));
}

// Splits at blanks, tabs and line ends; runs of them count as one, so no word is empty. The words
// are views into the line and are valid only as long as its text is.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < line.size()) {
    const size_t start = line.find_first_not_of(" \t\r\n", at);
    if (start == std::string_view::npos) break;
    // After the last word the search returns npos, which the minimum turns into the line's length.
    const size_t end = std::min(line.find_first_of(" \t\r\n", start), line.size());
    words.push_back(line.substr(start, end - start));
    at = end;
  }
  return words;
}

// Leaves 0 when the word does not start with a number or the number is out of range. Characters
// after the number are ignored, so "12x" gives 12. The result does not depend on the locale.
template <typename Number>
Number ParseNumber(std::string_view word) {
  Number number{};
  std::from_chars(word.data(), word.data() + word.size(), number);
  return number;
}

// Two hex digits make one byte, so "4142" becomes "AB". An odd last digit is dropped, and a pair
// that does not start with a hex digit gives a zero byte.
std::string FromHex(std::string_view hex) {
  std::string text;
  for (size_t at = 0; at + 1 < hex.size(); at += 2) {
    unsigned byte = 0;
    std::from_chars(hex.data() + at, hex.data() + at + 2, byte, 16);
    text.push_back(char(byte));
  }
  return text;
}

/// The value type and count of a numeric list, by the old type word; none for another word.
std::optional<std::pair<WFValueType, size_t>> ListType(std::string_view type) {
  if (type == "p" || type == "fp" || type == "ip") return std::pair{WFVT_pnt, size_t(2)};
  if (type == "v" || type == "fv") return std::pair{WFVT_vec, size_t(3)};
  if (type == "r") return std::pair{WFVT_rect, size_t(4)};
  if (type == "x") return std::pair{WFVT_xform, size_t(12)};
  return std::nullopt;
}

/// Stores one type, name and value triple of an old line. False with a log line when a numeric list has the wrong
/// count.
bool StoreOldValue(ViewStateEdit& edit, std::string_view type, std::string_view name, std::string_view value,
                   std::string_view line, std::string& secondaryName) {
  if (type == "i" || type == "d" || type == "f") {
    edit.Set(WFValue::Number(name, ParseNumber<double>(value)));
  } else if (type == "l") {
    edit.SetInt64(name, ParseNumber<int64_t>(value));
  } else if (type == "s") {
    // Old lines hold strings in hex, which lets them contain blanks although the line is split at
    // blanks.
    const std::string text = FromHex(value);
    // The old name is stored under the new key and also passed back, because ReadOldString builds
    // the entry's name from it.
    if (name == "vuc_name") {
      secondaryName = text;
      edit.SetString("SecondaryName", text);
    } else {
      edit.SetString(name, text);
    }
  } else if (const auto list = ListType(type)) {
    std::vector<double> numbers;
    for (size_t start = 0;;) {
      const size_t comma = value.find(',', start);
      // At the last number comma is npos; the length then exceeds what is left and substr stops at
      // the end of the value. "10,20,30,40" gives four numbers.
      numbers.push_back(ParseNumber<double>(value.substr(start, comma - start)));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    if (numbers.size() != list->second) {
      LogErrorf("*** LoadFromOldPrefs ty %.*s cnt %d expected %d inp: %.*s\n", int(type.size()), type.data(),
                int(numbers.size()), int(list->second), int(line.size()), line.data());
      return false;
    }
    edit.Set(WFValue::FromComponents(name, list->first, numbers));
  } else {
    // A value of an unknown type is kept as its plain text and not dropped.
    edit.SetString(name, value);
  }
  return true;
}

bool RecordedHere(const MrvI& scene) { return int64_t(Db(scene).Get<Ruid>(SCENE, SCENE_WRITER_ID)) == GetUserId(); }

WFPreset& HolderOf(int source) {
  WFPresetStore& store = PresetStore();
  const WFPreset* wfcurr = store.Current(source, !store.IsHeldByThisThread());
  MV_ASSERT(wfcurr);
  WFPreset* holder = VuCache::Holder(source);
  MV_ASSERT(holder);
  return *holder;
}

/// The modal dialogs that keep a place of their own. A project saved while one was open would otherwise run its modal
/// loop inside the load's settings transaction, which such a dialog may not join.
constexpr int kModalDialogs[] = {IDM_WINDOW_VUMGR, IDM_EDIT_PREFS, IDM_PERSP_PREVIEW, IDM_GRC_APPROXIMATE,
                                 IDM_GRC_VALUE};

/// Reopens the window of an entry that floated open. False when the entry should go, its script being gone.
bool Reopen(MrvI& scene, const WFPreset& entry) {
  const int menuId = EntryInt(entry, "MenuID", 0);
  // A modal dialog is left closed; its entry and place are kept for when the user opens it.
  if (std::ranges::find(kModalDialogs, menuId) != std::end(kModalDialogs)) return true;
  switch (menuId) {
    case IDC_FEAT_ADVANCED: OpenAdvancedFeatures(scene); return true;
    case IDM_WINDOW_SUMM:
      // The second panel is asked for only while the scene has a floating panel; otherwise the
      // first is shown alone.
      SetPanel(scene, EntryInt(entry, "PrimaryPanel", -1),
               UiState(scene).float_panel != FLOAT_NONE ? EntryInt(entry, "SecondaryPanel", -1) : kPanelAlone);
      return true;
    case IDM_SCRIPT_SYSSCR: {
      // A script bar that is no longer listed is not reopened, and its entry goes.
      const auto command = CallHook(WindowHooks().findScriptBarCommand, scene, EntryText(entry, "SecondaryName"));
      if (!command) return false;
      SendMessage(MainWindowOf(scene), WM_COMMAND, WPARAM(*command), 0);
      return true;
    }
    case IDM_SCRIPT_RUNPYTHON: {
      // As with script bars, the script is looked up by its stored name, since the command to send
      // comes from that lookup. If there is none, false tells LaunchFloatingWindows to drop the
      // entry.
      const auto command = CallHook(WindowHooks().findScriptCommand, scene, EntryText(entry, "SecondaryName"));
      if (!command) return false;
      SendMessage(MainWindowOf(scene), WM_COMMAND, WPARAM(*command), 0);
      return true;
    }
    case IDM_LAUNCH_LUMESSA:
      if (EntryInt(entry, "windowstate", 0) == 0) SendMessage(MainWindowOf(scene), WM_COMMAND, IDM_LAUNCH_LUMESSA, 0);
      return true;
    // Other windows are reopened by sending their menu id to the main window as a command, as
    // choosing the menu item would.
    default: SendMessage(MainWindowOf(scene), WM_COMMAND, WPARAM(menuId), 0); return true;
  }
}

void PlaceMainWindow(MrvI& scene, ViewStateEdit& edit) {
  edit.FitPlacement();
  const auto stored = edit.GetRect("placement");
  // A main window without a placement, or with one at most 100 wide or 60 high, is left where it
  // is.
  if (!stored || stored->right - stored->left <= 100 || stored->bottom - stored->top <= 60) return;
  Rect placement{stored->left, stored->top, stored->right, stored->bottom};
  const Rect work = WorkAreaAt((placement.left + placement.right) / 2, (placement.top + placement.bottom) / 2);
  // A window that nearly fills the work area is made to fill it exactly, so no thin strip remains
  // at an edge.
  if (placement.Width() > 0.95 * work.Width() && placement.Height() > 0.9 * work.Height()) placement = work;
  if (MainWindowOf(scene))
    MoveWindow(MainWindowOf(scene), placement.left, placement.top, placement.Width(), placement.Height(), true);
}

}  // namespace

void ViewStateEdit::FitPlacement() {
  const WFPreset* entry = Entry();
  const auto stored = entry ? StoredRect(*entry, "placement") : std::nullopt;
  // An empty width counts as no placement and is left alone, whereas a small real one is removed
  // on the next line.
  if (!stored || stored->left == stored->right) return;
  if (stored->Width() < 50 || stored->Height() < 50) return Remove("placement");
  const Rect work = WorkAreaAt((stored->left + stored->right) / 2, (stored->top + stored->bottom) / 2);
  const int width = std::min(stored->Width(), work.Width()), height = std::min(stored->Height(), work.Height());
  // The window is first moved right and down into the work area, then back if it passes the far
  // edge. As its size has already been cut to the work area, the second move cannot push it out
  // again on the near side. In a work area from 0 to 1920, a window from 1800 to 2200 keeps its
  // width of 400 and starts at 1520.
  int left = std::max(stored->left, work.left), top = std::max(stored->top, work.top);
  if (left + width > work.right) left = work.right - width;
  if (top + height > work.bottom) top = work.bottom - height;
  const MvRect fitted{left, top, left + width, top + height};
  // Writing only a changed rectangle keeps an entry that already fits from being edited.
  if (!(GetRect("placement") == std::optional(fitted))) SetRect("placement", fitted);
}

void VuCache::LoadForScene(MrvI& scene, bool fromPreferences) {
  PresetTransaction transaction;
  WFPreset& holder = HolderOf(WFSRC_SCENE);
  const int mode = PrefInt(Pref::vucacheMode);
  bool keep = false;
  if (!fromPreferences) {
    // Mode 0 leaves the scene with no entries at all. Loading from the preferences skips this test
    // and takes the user's entries in any mode.
    if (mode == 0) {
      holder.RemoveAllChildren();
      transaction.Accept("Load view state");
      return;
    }
    // Mode 3 keeps the scene's own entries, mode 2 only if this user's id is recorded as the
    // writer. In other modes the user's entries replace them.
    keep = mode == 3 || (mode == 2 && RecordedHere(scene));
  }
  if (!keep) {
    holder.RemoveAllChildren();
    // The entries are cloned so that the scene's copies can be adjusted below without changing the
    // user's.
    for (const auto& entry : HolderOf(WFSRC_USER).Children()) holder.AddChild(entry->Clone());
  }
  AdjustPlacements();
  transaction.Accept("Load view state");
}

void VuCache::LoadOldSceneEntries(MrvI& scene, bool fromPreferences) {
  const int mode = PrefInt(Pref::vucacheMode);
  if (mode == 0) return;
  // The same modes as in LoadForScene decide whether the scene's lines are read. When they are
  // not, count is 0 and the scene's entries end up empty.
  const bool readLines = !fromPreferences && (mode == 3 || (mode == 2 && RecordedHere(scene)));
  const int count = readLines ? Db(scene).CountOrZero(SCENE, SCENE_OLD_VIEW_SETTINGS) : 0;
  PresetTransaction transaction;
  // The holder is emptied before reading because ReadOldString adds an entry per line and does not
  // look for an existing one.
  HolderOf(WFSRC_SCENE).RemoveAllChildren();
  for (int line = 0; line < count; ++line) ReadOldString(Db(scene).GetS(SCENE, SCENE_OLD_VIEW_SETTINGS, line));
  AdjustPlacements();
  transaction.Accept("Read old view state");
}

void VuCache::ReadOldString(std::string_view line, int source) {
  const std::vector<std::string_view> words = Words(line);
  // The menu id, the instance and the floating state are required; a shorter line makes no entry.
  if (words.size() < 3) return;
  PresetTransaction transaction;
  WFPreset& holder = HolderOf(source < 0 ? WFSRC_SCENE : source);
  WFPreset& entry = holder.NewChild({}, "Viewport Setting");
  ViewStateEdit edit;
  edit.Begin("Read Old String", entry);
  int menuId = ParseNumber<int>(words[0]);
  if (menuId == kPhaseViewBefore) menuId = IDM_LAUNCH_PHASE;
  const int instance = ParseNumber<int>(words[1]);
  edit.SetInt("MenuID", menuId);
  if (menuId == IDM_WINDOW_SUMM) {
    // The old instance number packs both panels: 305 gives primary 5 and secondary 2, while 5
    // gives primary 5 and secondary -1, the value Reopen also assumes when the key is absent.
    edit.SetInt("PrimaryPanel", instance % 100);
    edit.SetInt("SecondaryPanel", instance / 100 - 1);
  } else {
    edit.SetInt("InstanceNumber", instance);
  }
  edit.SetWindow("HWND", nullptr);
  edit.SetInt("FloatingState", ParseNumber<int>(words[2]));
  const int which = PrefInt(Pref::placementsOnly);
  std::string secondaryName;
  // The rest is triples of type, name and value; an incomplete one at the end is ignored.
  for (size_t at = 3; at + 2 < words.size(); at += 3) {
    const bool placement = IsPlacementKey(words[at + 1]);
    // With 0 everything is read, with 1 the placement keys and with 2 the other keys.
    if (!(which == 0 || (which == 1 && placement) || (which == 2 && !placement))) continue;
    StoreOldValue(edit, words[at], words[at + 1], words[at + 2], line, secondaryName);
  }
  // The name can be set only now, because its second part may come from one of the triples. It
  // stays empty if none supplied it.
  entry.SetName(EntryName(menuId, secondaryName));
  edit.Commit();
  transaction.Accept("Read Old String");
}

void VuCache::CopyToSource(int destination, bool placementsOnly) {
  const int dst_num = destination;
  MV_ASSERT(dst_num >= 0);
  PresetTransaction transaction;
  WFPreset& target = HolderOf(destination);
  // The destination is emptied before the scene's entries are read, so it must not be WFSRC_SCENE.
  // Going from the last child to the first keeps the remaining indexes valid.
  for (int index = target.ChildCount() - 1; index >= 0; --index) target.RemoveChild(index);
  for (const auto& entry : HolderOf(WFSRC_SCENE).Children()) {
    WFPreset& copy = target.AddChild(entry->Clone());
    if (!placementsOnly) continue;
    for (int value = copy.ValueCount() - 1; value >= 0; --value)
      if (!IsPlacementKey(copy.Value(value).name)) copy.DeleteValue(value);
  }
  transaction.Accept(placementsOnly ? "Save placements to preferences" : "Window settings to preferences");
}

// Works in a fixed order: list the displays, collect the distinct recorded monitors, move the main
// window's to the front, map them, and then convert each entry. The conversion overwrites the
// recorded monitor, so all monitors must have been collected before it starts.
void VuCache::AdjustPlacements() {
  PresetTransaction transaction;
  WFPreset& holder = HolderOf(WFSRC_SCENE);
  ListDisplays(true);
  auto& monitors = Lists().monitors;
  monitors.clear();
  // Each pass over an entry is an edit of its own, named for the crash breadcrumbs and the store's log.
  for (const auto& entry : holder.Children()) {
    ViewStateEdit edit;
    edit.Begin("Adjust phase 2", *entry);
    if (const auto monitor = StoredRect(*entry, "monitor"))
      if (std::find(monitors.begin(), monitors.end(), *monitor) == monitors.end()) monitors.push_back(*monitor);
  }
  for (const auto& entry : holder.Children()) {
    if (EntryInt(*entry, "MenuID", 0) != IDM_FILE_OPEN) continue;
    ViewStateEdit edit;
    edit.Begin("Adjust phase 3", *entry);
    if (const auto monitor = StoredRect(*entry, "monitor")) {
      const auto found = std::find(monitors.begin(), monitors.end(), *monitor);
      // Moves the main window's monitor to index 0, where MapMonitors gives it special treatment,
      // and keeps the order of the rest: A, B, C with C found becomes C, A, B.
      if (found != monitors.end()) std::rotate(monitors.begin(), found, found + 1);
    }
    // The first entry for the main window decides; later ones are not looked at.
    break;
  }
  MapMonitors();
  for (const auto& entry : holder.Children()) {
    ViewStateEdit edit;
    edit.Begin("Adjust phase 8", *entry);
    AdjustPlacement(edit, *entry);
  }
  transaction.Accept("Adjust Placements");
}

void VuCache::LaunchFloatingWindows(MrvI& scene) {
  PresetTransaction transaction;
  WFPreset& holder = HolderOf(WFSRC_SCENE);
  std::vector<int64_t> gone;
  // Reopened windows may add entries of their own; those are already open.
  const int count = holder.ChildCount();
  for (int index = 0; index < count && index < holder.ChildCount(); ++index) {
    WFPreset& entry = holder.Child(index);
    ViewStateEdit edit;
    edit.Begin("Launch floating", entry);
    if (EntryInt(entry, "MenuID", 0) == IDM_FILE_OPEN) {
      PlaceMainWindow(scene, edit);
      continue;
    }
    // Entries that did not float open, and those whose window already exists, are skipped, so no
    // window is opened twice.
    if (EntryInt(entry, "FloatingState", kDocked) != kFloatingOpen || LiveWindowOf(entry)) continue;
    // The entry is committed as closed before the window is opened. An entry whose window does not
    // come up, such as a modal dialog's, therefore does not stay marked as open.
    edit.SetInt("FloatingState", kFloatingClosed);
    edit.Commit();
    const int64_t uid = entry.Uid();
    // Entries are only noted here, since removing one inside the loop would shift the indexes of
    // those still to come.
    if (!Reopen(scene, entry)) gone.push_back(uid);
  }
  // The entries are found again by uid because their positions may have changed while windows were
  // opening.
  for (auto uid = gone.rbegin(); uid != gone.rend(); ++uid)
    for (int index = holder.ChildCount() - 1; index >= 0; --index)
      if (holder.Child(index).Uid() == *uid) holder.RemoveChild(index);
  transaction.Accept("Launch all floating windows");
}
