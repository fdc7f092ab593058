// Editing one view-state entry, and the main window's own entry: the interface state that a project keeps.

#include "ui/window/view_state.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <string_view>

#include "core/base/strings.h"
#include "core/os/assertion.h"
#include "core/platform/application.h"
#include "core/platform/window.h"
#include "scene/db/node.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_db.h"
#include "ui/window/main_window.h"
#include "ui/window/scene_window.h"
#include "ui/window/window_hooks.h"

namespace {

constexpr int kMainWindowMenuId = 40002, kAssistantMenuId = 40526;
// The scratch records the main window keeps: the hierarchy's collapsed rows ('hvxp'), and every kind of the 'Gc'
// family.
constexpr int kHierarchyScratchKind = 0x68767870, kInterfaceScratchKinds = 0x47630000;

// One registered setting. Each KeepWithProject overload fills one of the three pointers, and
// saving and loading act on whichever is not null. The struct does not own the variable, which
// must live as long as the registry is used.
struct KeptSetting {
  int* whole = nullptr;
  double* real = nullptr;
  std::atomic<int>* shared = nullptr;  // One that writers on other threads read.
};

// A function-local static, because settings can register while statics are being initialised, as
// affectAllWorldSizeKept does below. The map is built on the first call, whatever the order of
// those initialisers.
std::map<std::string, KeptSetting>& KeptSettings() {
  static std::map<std::string, KeptSetting> settings;
  return settings;
}

// The order in which the program-wide settings are written; one registered under another key follows them.
constexpr const char* kKeptSettingOrder[] = {
    "g.spn_size",
    "g.spn_density",
    "g.spn_sharp",
    "g.fuzrad",
    "g.fuzstr",
    "g.fuzflow",
    "g.relaxkernel",
    "g.airbrush_thru",
    "g.airbrush_updating",
    "g.smudge_softly",
    "g.lockRelaxBoundary",
    "g.soften_range",
    "g.meshAlignFlags",
    "g.show_planar_rgb",
    "g.jeoshow",
    "g.affect_all_wsz",
    "g.gyro_affect",
    "g.maintain_aspect",
    "g.dpx_do_compress",
    "g.sgi_do_compress",
    "g.tga_do_compress",
    "g.tif_do_compress",
    "g.lidar_recenter",
    "g.lidar_axismode",
    "g.lidar_colormode",
};

std::vector<std::pair<std::string, KeptSetting>> KeptSettingsInOrder() {
  std::vector<std::pair<std::string, KeptSetting>> ordered;
  // A copy, so that erasing the keys already placed leaves the registry itself whole.
  std::map<std::string, KeptSetting> rest = KeptSettings();
  for (const char* key : kKeptSettingOrder)
    if (const auto found = rest.find(key); found != rest.end()) {
      ordered.emplace_back(*found);
      rest.erase(found);
    }
  // Keys that the list does not name come out in the map's order, sorted: with g.zeta, g.fuzrad
  // and g.alpha registered, the result is g.fuzrad, g.alpha, g.zeta.
  ordered.insert(ordered.end(), rest.begin(), rest.end());
  return ordered;
}

// Whether a world-size change affects every object: program-wide, kept with the project.
int affectAllWorldSize = 1;
// The comma expression registers the variable during static initialisation; the bool just provides
// an initialiser to run.
const bool affectAllWorldSizeKept = (KeepWithProject("g.affect_all_wsz", affectAllWorldSize), true);

// The whole-number members of InterfaceState that the project keeps, by their names there.
struct IntMember {
  const char* name;
  int InterfaceState::*member;
};
// The strings are the stored keys and need not match the member: pingpong holds pingPong, tbar_bkg
// holds timeBarBackground. If a key is renamed, a value saved under the old name is no longer
// found and loading keeps the current one. The order here is the order of writing in a fresh
// entry.
constexpr IntMember kIntMembers[] = {
    {"float_panel", &InterfaceState::float_panel},
    {"pingpong", &InterfaceState::pingPong},
    {"view_flags", &InterfaceState::view_flags},
    {"taffy_flags", &InterfaceState::taffy_flags},
    {"burnin_when", &InterfaceState::burnin_when},
    {"burnin_mode", &InterfaceState::burnin_mode},
    {"panToFollow", &InterfaceState::panToFollow},
    {"tool_type", &InterfaceState::tool_type},
    {"tool_cosys", &InterfaceState::tool_cosys},
    {"sort_alpha", &InterfaceState::sort_alpha},
    {"only_selected", &InterfaceState::only_selected},
    {"create_trk_mode", &InterfaceState::create_trk_mode},
    {"create_ckl_mode", &InterfaceState::create_ckl_mode},
    {"create_msh_mode", &InterfaceState::create_msh_mode},
    {"create_type", &InterfaceState::create_type},
    {"should_lock", &InterfaceState::should_lock},
    {"delete_trk_mode", &InterfaceState::delete_trk_mode},
    {"affect_whole", &InterfaceState::affect_whole},
    {"whole_affects_meshes", &InterfaceState::whole_affects_meshes},
    {"peel_mode", &InterfaceState::peel_mode},
    {"stop_on_autokey", &InterfaceState::stopOnAutoKey},
    {"preroll", &InterfaceState::preroll},
    {"enable_zwt_calc", &InterfaceState::enable_zwt_calc},
    {"search_from_solved", &InterfaceState::search_from_solved},
    {"key_all_roto", &InterfaceState::key_all_roto},
    {"key_all_flex", &InterfaceState::key_all_flex},
    {"rectangular_lasso", &InterfaceState::rectangular_lasso},
    {"lasso_meshes", &InterfaceState::lasso_meshes},
    {"zdrop_lock", &InterfaceState::zdrop_lock},
    {"group_by_color", &InterfaceState::group_by_color},
    {"show_path", &InterfaceState::show_path},
    {"show_seed_keys", &InterfaceState::show_seed_keys},
    {"show_obj_color_path", &InterfaceState::show_obj_color_path},
    {"edit_pivots", &InterfaceState::edit_pivots},
    {"edit_offsets", &InterfaceState::editOffsets},
    {"lock_children", &InterfaceState::lock_children},
    {"adjust_rig", &InterfaceState::adjust_rig},
    {"tbar_bkg", &InterfaceState::timeBarBackground},
    {"autogen_mode", &InterfaceState::autogen_mode},
    {"autosmooth", &InterfaceState::autosmooth},
    {"local_handles", &InterfaceState::local_handles},
    {"path_handles", &InterfaceState::path_handles},
    {"spinal_mode", &InterfaceState::spinal_mode},
    {"show_viewport_spacing", &InterfaceState::show_viewport_spacing},
    {"click_centered_rotation", &InterfaceState::click_centered_rotation},
    {"positionSnappingMode", &InterfaceState::positionSnappingMode},
    {"grid_handles", &InterfaceState::grid_handles},
};

/// The keys that are not integer members, written after the member they follow in a fresh entry. Reading goes by
/// name, so entries written in any order load.
struct OtherKeys {
  // Has to equal a name in kIntMembers, since SaveToVuCache compares the two while it goes through
  // that table; without a match the writer is never called.
  const char* after;
  void (*write)(ViewStateEdit& edit, MrvI& scene);
};
constexpr OtherKeys kOtherKeys[] = {
    {"float_panel", [](ViewStateEdit& edit, MrvI& scene) { edit.SetDouble("pbrate", UiState(scene).pbrate); }},
    {"only_selected",
     [](ViewStateEdit& edit, MrvI& scene) {
       edit.SetString("current_view_name", UiState(scene).current_view_name);
       const MainWindowState& state = WindowState(scene);
       bool noPanel = true;
       for (const HWND panel : state.panelWindows) noPanel &= panel == nullptr;
       edit.SetInt("no_panel", noPanel);
       edit.SetInt("has_time", state.timeBarWindow != nullptr);
     }},
    {"key_all_flex", [](ViewStateEdit& edit, MrvI& scene) { edit.SetInt64("safe_mask", UiState(scene).safe_mask); }},
    {"autosmooth", [](ViewStateEdit& edit, MrvI& scene) { edit.SetXform("custom_grid", UiState(scene).custom_grid); }},
    {"show_viewport_spacing",
     [](ViewStateEdit& edit, MrvI& scene) {
       const InterfaceState& uiState = UiState(scene);
       edit.SetInt64("exportSelectedID", int64_t(uiState.currentExportStage));
       edit.SetInt64("constraintSelectedID", int64_t(uiState.constraintSelectedID));
       edit.SetDouble("rotationSnapDegrees", uiState.rotationSnapDegrees);
     }},
};

// The bit of view_flags that a project never changes.
constexpr int kLiveViewFlag = 2;

}  // namespace

void ViewStateEdit::Begin(std::string_view description, WFPreset& entry, std::source_location where) {
  // An edit still open is committed first, under its own description and entry, so one object can
  // serve for several edits in turn.
  Commit();
  description_ = description;
  entry_ = &entry;
  transaction_.emplace(where);
}

// Without an entry the getters return their `missing` value, Set and Remove do nothing, and Commit
// reports uid 0.
void ViewStateEdit::Begin(std::string_view description, std::source_location where) {
  Commit();
  description_ = description;
  transaction_.emplace(where);
}

void ViewStateEdit::Commit() {
  if (transaction_) {
    transaction_->Commit({.kind = PresetChange::ValuesChanged,
                          .uid = entry_ ? entry_->Uid() : 0,
                          .name = description_.empty() ? "Update view state" : description_});
    transaction_.reset();
  }
  description_.clear();
  entry_ = nullptr;
}

// Gives the first value that matches in both name and type. A key stored with another type counts
// as absent, so the getters fall back to `missing` rather than convert it.
const WFValue* ViewStateEdit::Find(std::string_view name, WFValueType type) const {
  if (!entry_) return nullptr;
  for (const WFValue& value : entry_->Values())
    if (value.name == name && value.Type() == type) return &value;
  return nullptr;
}

int ViewStateEdit::GetInt(std::string_view name, int missing) const {
  // Whole numbers are looked up as WFVT_dbl, the type that GetDouble uses too. `missing` covers
  // both an absent value and one that AsInt cannot give.
  const WFValue* value = Find(name, WFVT_dbl);
  return value ? value->AsInt().value_or(missing) : missing;
}
int64_t ViewStateEdit::GetInt64(std::string_view name, int64_t missing) const {
  const WFValue* value = Find(name, WFVT_i64);
  return value ? value->AsInt64().value_or(missing) : missing;
}
double ViewStateEdit::GetDouble(std::string_view name, double missing) const {
  const WFValue* value = Find(name, WFVT_dbl);
  return value ? value->AsDouble().value_or(missing) : missing;
}
std::string ViewStateEdit::GetString(std::string_view name, std::string_view missing) const {
  const WFValue* value = Find(name, WFVT_str);
  return value ? value->AsText().value_or(std::string(missing)) : std::string(missing);
}
MvPoint ViewStateEdit::GetPoint(std::string_view name, const MvPoint& missing) const {
  const WFValue* value = Find(name, WFVT_pnt);
  return value ? value->AsPoint().value_or(missing) : missing;
}
Vector ViewStateEdit::GetVector(std::string_view name, const Vector& missing) const {
  const WFValue* value = Find(name, WFVT_vec);
  return value ? value->AsVector().value_or(missing) : missing;
}
Transform ViewStateEdit::GetXform(std::string_view name, const Transform& missing) const {
  const WFValue* value = Find(name, WFVT_xform);
  return value ? value->AsTransform().value_or(missing) : missing;
}
std::optional<MvRect> ViewStateEdit::GetRect(std::string_view name) const {
  const WFValue* value = Find(name, WFVT_rect);
  return value ? value->AsRect() : std::nullopt;
}

// A value of the same name but another type is left as it is, and the new one goes after it.
void ViewStateEdit::Set(WFValue value) {
  if (!entry_) return;
  // Replacing in place keeps the entry's order on repeated saves, so the order of writing matters
  // just for keys that are new to it.
  for (int index = 0; index < entry_->ValueCount(); ++index) {
    const WFValue& old = entry_->Value(index);
    if (old.name == value.name && old.Type() == value.Type()) return entry_->ReplaceValue(index, std::move(value));
  }
  entry_->AddValue(std::move(value));
}

void ViewStateEdit::SetWindow(std::string_view name, HWND window) {
  Set(WFValue::Int64(name, reinterpret_cast<int64_t>(window), WFVT_hwnd));
}

void ViewStateEdit::Remove(std::string_view name) {
  if (!entry_) return;
  // Runs backwards, because each deletion moves the later values down by one. Values of every type
  // under the name go, unlike in Set, which tells types apart.
  for (int index = entry_->ValueCount() - 1; index >= 0; --index)
    if (entry_->Value(index).name == name) entry_->DeleteValue(index);
}

bool ViewStateEdit::RestorePlacement(HWND window) const {
  const auto placement = GetRect("placement");
  if (!placement || placement->right <= placement->left) return false;
  // A window without a sizing border is moved but keeps its size. A placement of 100, 50, 500, 350
  // puts a sizeable window at 100, 50 with a size of 400 by 300.
  const bool sizeable = GetWindowLong(window, GWL_STYLE) & WS_THICKFRAME;
  SetWindowPos(window, nullptr, placement->left, placement->top, placement->right - placement->left,
               placement->bottom - placement->top, SWP_NOZORDER | SWP_NOACTIVATE | (sizeable ? 0 : SWP_NOSIZE));
  return true;
}

namespace {

using ScratchAddress = ViewStateEdit::ScratchAddress;

// An index of -1 means that the level is not used: 2, -1, -1, -1 is child 2 of the top table, and
// four times -1 is the top table itself.
Address AddressOf(const ScratchAddress& at) { return Address(at[0], at[1], at[2], at[3]); }

/// Writes the records of the node at `at` whose kind, without the bits of `ignore`, is `kind`, then those of its
/// children, depth first. Only tables and lists carry records; only tables are descended.
void SaveScratchBelow(ViewStateEdit& edit, const MrvI& scene, ScratchAddress at, int kind, int ignore, int& counter) {
  const Address address = AddressOf(at);
  const DataType type = Db(scene).ProbeType(address);
  if (type != DT_NOD && type != DT_LIS) return;
  for (const auto& record : Db(scene).FirstScratch(address)) {
    // With `ignore` 0xFFFF a record of kind 0x47630012 is compared as 0x47630000 and so belongs to
    // that family; with 0 the whole kind must match.
    if ((record->kind & ~ignore) != kind) continue;
    // The text holds the four indexes, the full kind in hexadecimal and the value; LoadScratch
    // parses the same layout. The counter is shared by the whole descent, so the numbers run on
    // without a gap.
    edit.SetString(StringPrintf("scratch%d", counter++), StringPrintf("%d,%d,%d,%d,%x,%d", at[0], at[1], at[2], at[3],
                                                                      unsigned(record->kind), record->value));
  }
  if (type != DT_NOD) return;
  // The first -1 is the level where the children's index goes. An address with all four levels in
  // use has no room for children and ends the descent. `at` is a copy, so filling it in leaves the
  // caller's address alone.
  const auto open = std::find(at.begin(), at.end(), -1);
  if (open == at.end()) return;
  for (int child = 0, count = Db(scene).CountOrZero(address); child < count; ++child) {
    *open = child;
    SaveScratchBelow(edit, scene, at, kind, ignore, counter);
  }
}

/// Each level's index, where given, lies inside the table above it; a later level needs the earlier ones.
bool ScratchAddressExists(const MrvI& scene, const ScratchAddress& at) {
  // Holds the levels checked so far. For 2, 5, -1, -1 the 2 is checked against the top table's
  // count, then the 5 against the count of 2, -1, -1, -1. A gap such as -1, 3, -1, -1 is refused,
  // as the 3 has no parent.
  ScratchAddress above{-1, -1, -1, -1};
  for (size_t level = 0; level < at.size(); ++level) {
    if (at[level] < 0) continue;
    if (level > 0 && above[level - 1] < 0) return false;
    if (at[level] >= Db(scene).CountOrZero(AddressOf(above))) return false;
    above[level] = at[level];
  }
  const DataType type = Db(scene).ProbeType(AddressOf(at));
  return type == DT_NOD || type == DT_LIS;
}

}  // namespace

int ViewStateEdit::SaveScratch(const MrvI& scene, int kind, int ignore, int counter, const ScratchAddress& start) {
  // A bit in both would be masked out of each record's kind yet still be asked for, so no record
  // could match.
  if ((kind & ignore) != 0) AssertFailed("(tipe & ignore) == 0");
  SaveScratchBelow(*this, scene, start, kind, ignore, counter);
  // The next free number, which a further call takes as its `counter` to go on with the same
  // series.
  return counter;
}

void ViewStateEdit::LoadScratch(MrvI& scene) const {
  // Numbers are tried from scratch0 upwards and the first absent one ends the reading, so the
  // series must have no gap. A record that does not parse is merely skipped.
  for (int n = 0;; ++n) {
    const WFValue* value = Find(StringPrintf("scratch%d", n), WFVT_str);
    if (!value) return;
    const std::string text = value->AsText().value_or("");
    ScratchAddress at{};
    unsigned kind = 0;
    int stored = 0;
    if (std::sscanf(text.c_str(), "%d,%d,%d,%d,%x,%d", &at[0], &at[1], &at[2], &at[3], &kind, &stored) != 6) continue;
    // A project whose scene has fewer nodes than when the value was written.
    if (!ScratchAddressExists(scene, at)) continue;
    Db(scene).SetScratchValue(int(kind), stored, AddressOf(at));
  }
}

// The address is kept, not the value: saving reads the variable and loading writes it. Registering
// a key again replaces the earlier variable, whatever its type.
void KeepWithProject(const std::string& key, int& setting) { KeptSettings()[key] = {&setting, nullptr}; }
void KeepWithProject(const std::string& key, double& setting) { KeptSettings()[key] = {nullptr, &setting}; }
void KeepWithProject(const std::string& key, std::atomic<int>& setting) {
  KeptSettings()[key] = {nullptr, nullptr, &setting};
}

namespace {

MvRect AsMvRect(const RECT& r) { return {int(r.left), int(r.top), int(r.right), int(r.bottom)}; }

/// The assistant's entry keeps where its window was while one is connected; without one it is marked closed.
void SaveAssistantPlace() {
  ViewStateEdit edit;
  if (CallHook(WindowHooks().countAssistants) > 0) {
    const AssistantPlacement place = CallHook(WindowHooks().assistantPlace);
    if (!VuCache::EditView(edit, kAssistantMenuId, 0, "Saving view state")) return;
    WFPreset& entry = *edit.Entry();
    // Values other than the placement keys are dropped before the new ones are written.
    for (int value = entry.ValueCount() - 1; value >= 0; --value)
      if (!VuCache::IsPlacementKey(entry.Value(value).name)) entry.DeleteValue(value);
    // The display is chosen by the window's centre, so a window across two displays counts for the
    // one holding its middle. Left 100 and right 500 give an x of 300.
    const POINT centre{(place.left + place.right) / 2, (place.top + place.bottom) / 2};
    RECT monitor{}, usable{};
    GetDisplayRectAtPoint(centre, &monitor);
    GetWorkAreaAtPoint(centre, &usable);
    edit.SetRect("placement", {place.left, place.top, place.right, place.bottom});
    edit.SetRect("monitor", AsMvRect(monitor));
    edit.SetRect("usable", AsMvRect(usable));
    edit.SetInt("windowstate", place.state);
  } else if (WFPreset* entry = VuCache::FindEntryByMenuId(kAssistantMenuId)) {
    edit.Begin("save lumessa", *entry);
    // An existing entry is marked, and none is created. Its placement stays, so a later load
    // passes that place on with state -1.
    edit.SetInt("FloatingState", 0);
    edit.SetInt("windowstate", -1);
  }
}

/// The project's assistant place, when its entry holds one, goes to the command port.
void LoadAssistantPlace() {
  std::optional<AssistantPlacement> kept;
  if (WFPreset* entry = VuCache::FindEntryByMenuId(kAssistantMenuId)) {
    ViewStateEdit edit;
    edit.Begin("lumessa adjustments", *entry);
    const auto placement = edit.GetRect("placement");
    // Both parts are required; windowstate is tested as WFVT_dbl because that is the type GetInt
    // reads.
    if (placement && edit.Find("windowstate", WFVT_dbl))
      kept = AssistantPlacement{placement->left, placement->top, placement->right, placement->bottom,
                                edit.GetInt("windowstate", -1)};
  }
  // Called in either case: an empty optional tells the hook that no place was kept.
  CallHook(WindowHooks().restoreAssistantPlace, kept);
}

}  // namespace

void SaveToVuCache(MrvI& scene) {
  InterfaceState& uiState = UiState(scene);
  ViewStateEdit edit;
  if (!VuCache::SaveViewState(edit, MainWindowOf(scene))) return;
  for (const IntMember& kept : kIntMembers) {
    edit.SetInt(kept.name, uiState.*kept.member);
    for (const OtherKeys& other : kOtherKeys)
      if (std::string_view(other.after) == kept.name) other.write(edit, scene);
  }
  // Both families share one series: if the hierarchy's rows take scratch0 to scratch2, the counter
  // is 3 and the next family starts at scratch3. Starting again at 0 would overwrite the first.
  const int counter = edit.SaveScratch(scene, kHierarchyScratchKind, 0);
  edit.SaveScratch(scene, kInterfaceScratchKinds, 0xFFFF, counter);
  for (const auto& [key, setting] : KeptSettingsInOrder()) {
    if (setting.whole) edit.SetInt(key, *setting.whole);
    if (setting.real) edit.SetDouble(key, *setting.real);
    if (setting.shared) edit.SetInt(key, setting.shared->load());
  }
  SaveAssistantPlace();
}

void LoadFromVuCache(MrvI& scene, bool existingOnly) {
  InterfaceState& uiState = UiState(scene);
  PresetTransaction transaction;
  ViewStateEdit edit;
  const bool found = existingOnly ? VuCache::UpdateViewState(edit, MainWindowOf(scene))
                                  : VuCache::OpenView(edit, kMainWindowMenuId, 0, true, MainWindowOf(scene));
  if (!found) return;
  for (const IntMember& kept : kIntMembers) {
    // The current value is the default, so a key that the entry lacks leaves the member unchanged.
    const int value = edit.GetInt(kept.name, uiState.*kept.member);
    if (kept.member == &InterfaceState::view_flags) {
      // The bit of value 2 comes from the running interface, the others from the project: stored 7
      // with live 0 gives 5, stored 5 with live 2 gives 7.
      uiState.view_flags = (value & ~kLiveViewFlag) | (uiState.view_flags & kLiveViewFlag);
    } else {
      uiState.*kept.member = value;
    }
  }
  uiState.pbrate = edit.GetDouble("pbrate", uiState.pbrate);
  uiState.current_view_name = edit.GetString("current_view_name", uiState.current_view_name);
  uiState.safe_mask = edit.GetInt64("safe_mask", uiState.safe_mask);
  uiState.custom_grid = edit.GetXform("custom_grid", uiState.custom_grid);
  uiState.currentExportStage = Ruid(edit.GetInt64("exportSelectedID", int64_t(uiState.currentExportStage)));
  uiState.constraintSelectedID = Ruid(edit.GetInt64("constraintSelectedID", int64_t(uiState.constraintSelectedID)));
  uiState.rotationSnapDegrees = edit.GetDouble("rotationSnapDegrees", uiState.rotationSnapDegrees);
  // The node marks (collapsed hierarchy rows, graph channels) are kept only in this entry: read here, or a project
  // never gives them back.
  edit.LoadScratch(scene);
  // Values go straight into the registered variables. Reading goes by name, so the registry is
  // walked directly rather than through KeptSettingsInOrder.
  for (const auto& [key, setting] : KeptSettings()) {
    if (setting.whole) *setting.whole = edit.GetInt(key, *setting.whole);
    if (setting.real) *setting.real = edit.GetDouble(key, *setting.real);
    if (setting.shared) *setting.shared = edit.GetInt(key, setting.shared->load());
  }
  // Ends this edit before LoadAssistantPlace begins its own and before the outer transaction is
  // accepted.
  edit.Commit();
  if (!existingOnly) LoadAssistantPlace();
  transaction.Accept("LoadFromVuCache");
}
