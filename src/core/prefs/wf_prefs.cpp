/*
 * Reads and writes preferences as values in the preset tree, going from a source to its
 * "Preferences" preset, then to a group, then to a value. FindPref turns a preference number into
 * a row with a group and a label, and both Find and the numbered setters start from that row;
 * colours go by their position in the group instead. Setters get their group from WritableGroup
 * and publish the change afterwards when the source is the user's. Larger operations complete,
 * replace or rewrite a whole source. The recent lists are separate presets, found by type, in
 * which each path is the name of a value.
 */
#include "core/prefs/wf_prefs.h"

#include <algorithm>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "core/base/log.h"
#include "core/os/file_system.h"
#include "core/prefs/apply_preferences.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/live_prefs.h"
#include "core/prefs/pref_id.h"
#include "core/prefs/presets/time_stamp.h"
#include "core/prefs/secure_prefs.h"

namespace {

// Ties a list's number to the type its preset is found by, the name a missing one is made with,
// and the preference that holds its greatest length.
struct RecentList {
  PrefId list;
  const char* name;
  const char* type;
  PrefId limit;
};

constexpr RecentList kRecentLists[] = {
    {Pref::recentFiles, "MRU Moravelle Files", "MRUMoravelleFiles", Pref::mrucount},
    {Pref::recentExporters, "MRU Exporters", "MRUExporters", Pref::mruexpcount},
    {Pref::recentScripts, "MRU Scripts", "MRUScripts", Pref::mruruncount},
};

// Null for a number that is not in the table, the colour and folder lists included; callers use
// that to tell a recent list from the rest. The result points into the static table, so it can be
// held.
const RecentList* FindRecentList(PrefId list) {
  const auto found = std::ranges::find(kRecentLists, list, &RecentList::list);
  return found == std::end(kRecentLists) ? nullptr : found;
}

// The name is passed on only with `create`, since it is what a missing preset would be made with.
WFPreset* RecentPreset(PrefId list, bool create) {
  const RecentList* recent = FindRecentList(list);
  return recent ? PresetStore().MostRecentlyUsed(create ? recent->name : "", recent->type) : nullptr;
}

// Guards the indexing of FolderPrefNames, so it must hold before a position from a caller is used
// there.
bool IsFolderIndex(int position) { return position >= 0 && position < PREF_FOLDER_COUNT; }

/// An AI client's reset leaves the values that it may not change one by one; the refusal is told once.
std::vector<std::pair<const PrefTableRow*, WFValue>> ValuesKeptFromAi(const WFPrefs& prefs) {
  std::vector<std::pair<const PrefTableRow*, WFValue>> kept;
  bool refused = false;
  for (const std::span<const PrefTableRow> rows : {PrefTable(), HiddenPrefRows()}) {
    for (const PrefTableRow& row : rows) {
      if (!ProtectedFromAi(row.number)) continue;
      // The first protected row decides: if the change is not refused, nothing needs keeping and
      // the list is returned empty. Once refused, the flag short-circuits the test, so later rows
      // don't ask again.
      if (!refused && !(refused = RefuseAiChange(row.number))) return kept;
      const WFPreset* group = prefs.Group(row.group);
      // The value is copied because the group it sits in is about to be replaced. A protected
      // value that is absent is not recorded, so it takes the model's.
      if (const WFValue* value = group ? group->GetValue(row.label) : nullptr) kept.emplace_back(&row, *value);
    }
  }
  return kept;
}

/// A value of the wrong type counts as absent, so the model's takes its place.
void MendType(WFPreset& group, int index, const WFValue& model) {
  if (group.Value(index).Type() == model.Type()) return;
  LogQuietf("The preference \"%s\" has the wrong type, and has been reset.", model.name.c_str());
  group.ReplaceValue(index, model);
}

// Colours are matched by position: with 38 stored and 40 in the model, the first 38 only have
// their type mended and the last two are appended. Other groups are matched by name.
void CompleteGroup(WFPreset& group, const WFPreset& model) {
  if (group.Type() == kColorPrefGroup) {
    for (int i = 0; i < model.ValueCount(); ++i) {
      i < group.ValueCount() ? MendType(group, i, model.Value(i)) : group.AddValue(model.Value(i));
    }
    return;
  }
  // Folder values that the model doesn't have survive; in the other groups matched by name they
  // count as obsolete and are dropped.
  if (group.Type() != kFolderPrefGroup) {
    // Runs from the end so that a deletion doesn't shift the indices still to be visited.
    for (int i = group.ValueCount() - 1; i >= 0; --i) {
      if (!model.GetValue(group.Value(i).name)) group.DeleteValue(i);
    }
  }
  for (const WFValue& value : model.Values()) {
    const int index = group.FindValue(value.name);
    index >= 0 ? MendType(group, index, value) : group.AddValue(value);
  }
}

}  // namespace

// The store's last argument is the reverse of `create`, hence the negation in both calls.
WFPreset* WFPrefs::Preferences(bool create) const {
  WFPresetStore& store = PresetStore();
  return store.FindChildOfType(store.Current(source_, !create), kPreferencesPresetType, kPreferencesPresetType,
                               !create);
}

// A group's name serves as its type too, which is why CompleteGroup can compare Type() with the
// group constants.
WFPreset* WFPrefs::Group(std::string_view name, bool create) const {
  return PresetStore().FindChildOfType(Preferences(create), name, name, !create);
}

// The lock has to be checked here, because the preset's own edits ignore it. A missing group is
// created, so the first write to it works.
WFPreset* WFPrefs::WritableGroup(std::string_view name) const {
  WFPreset* group = Group(name, true);
  return group && !group->IsLocked() ? group : nullptr;
}

// Names the "Preferences" preset as a whole, not the value that changed; the uid is 0 when there
// is no such preset.
WFPresetStore::Modification WFPrefs::Change(std::string_view name) const {
  const WFPreset* preferences = Preferences();
  return {PresetChange::ValuesChanged, preferences ? preferences->Uid() : 0, "", std::string(name)};
}

void WFPrefs::Accept(std::string_view name) const { PresetStore().CommitModification(Change(name)); }

// A missing row, group or value and a wrong type all give null, so a caller that gets a value may
// dereference its AsDouble or AsText. The pointer lasts only until the group's values are next
// edited.
const WFValue* WFPrefs::Find(PrefId pref, WFValueType type) const {
  const PrefTableRow* row = FindPref(pref);
  const WFPreset* group = row ? Group(row->group) : nullptr;
  const WFValue* value = group ? group->GetValue(row->label) : nullptr;
  return value && value->Type() == type ? value : nullptr;
}

WFValueType WFPrefs::GetType(PrefId pref) const {
  if (Find(pref, WFVT_dbl)) return WFVT_dbl;
  return Find(pref, WFVT_str) ? WFVT_str : WFVT_missing;
}

// Numbers are stored as doubles, and SetInt writes through SetDouble, so an int is rounded on the
// way out.
int WFPrefs::GetInt(PrefId pref) const { return RoundPresetNumber(GetDouble(pref)); }
int WFPrefs::GetIntChecked(PrefId pref) const {
  return IsSecurePref(pref) && !SecurePrefs(*this).Verify() ? 0 : GetInt(pref);
}

double WFPrefs::GetDouble(PrefId pref) const {
  const WFValue* value = Find(pref, WFVT_dbl);
  return value ? *value->AsDouble() : 0;
}

std::string WFPrefs::GetString(PrefId pref) const {
  const WFValue* value = Find(pref, WFVT_str);
  return value ? *value->AsText() : "";
}

uint32_t WFPrefs::GetColor(UiColor color) const {
  const WFPreset* group = Group(kColorPrefGroup);
  // The enum value is the position in the group. A group that hasn't been completed may hold fewer
  // colours, and those past its end read as 0.
  if (!group || int(color) < 0 || int(color) >= group->ValueCount()) return 0;
  // A colour stored as a plain number, as an edited preset file may hold it, reads as that number.
  const WFValue& value = group->Value(int(color));
  if (value.Type() == WFVT_rgb) return *value.AsColor();
  if (value.Type() == WFVT_dbl) return uint32_t(RoundPresetNumber(*value.AsDouble()));
  // Only the low 32 bits are kept: 0x1FF00FF00 reads as 0xFF00FF00.
  if (value.Type() == WFVT_i64) return uint32_t(*value.AsInt64());
  return 0;
}

void WFPrefs::SetDouble(PrefId pref, double value) const {
  // Comes before WritableGroup, which may create the group, so a refused change leaves no trace in
  // the store.
  if (RefuseAiChange(pref)) return;
  const PrefTableRow* row = FindPref(pref);
  WFPreset* group = row ? WritableGroup(row->group) : nullptr;
  if (!group) return;
  group->SetDoubleValue(row->label, value, row->tooltip);
  if (IsUser()) PublishPreference(pref);
}

void WFPrefs::SetString(PrefId pref, std::string_view text) const {
  if (RefuseAiChange(pref)) return;
  const PrefTableRow* row = FindPref(pref);
  WFPreset* group = row ? WritableGroup(row->group) : nullptr;
  if (!group) return;
  group->SetStringValue(row->label, text, row->tooltip);
  if (IsUser()) PublishPreference(pref);
}

void WFPrefs::SetIntChecked(PrefId pref, int value) const {
  if (!RefuseSecurePref(pref)) SetInt(pref, value);
}

void WFPrefs::SetSecureInt(PrefId pref, int value, bool commandIsFromAi) const {
  if (commandIsFromAi) return LogError("AI attempting to change a secure preference, blocked.");
  // Checked before the write, because signing afterwards covers whatever the group then holds:
  // without this, values altered elsewhere would come out with a valid signature.
  if (!SecurePrefs(*this).Verify()) return;
  SetInt(pref, value);
  SecurePrefs(*this).Write(*this, true);
}

void WFPrefs::SetColor(UiColor color, uint32_t value) const {
  const int index = int(color);
  WFPreset* group = index >= 0 && index < kUiColorCount ? WritableGroup(kColorPrefGroup) : nullptr;
  if (!group) return;
  // Fills the gap so that the position still equals the enum value. For colour 5 in a group of 3,
  // it adds color_index3 to color_index5 as 0, and the last is then replaced under its real name.
  while (group->ValueCount() <= index)
    group->AddValue(WFValue::Color(StringPrintf("color_index%d", group->ValueCount()), 0));
  if (const ColorPrefEntry* entry = FindColorPref(color))
    group->ReplaceValue(index, WFValue::Color(entry->name, value));
  if (IsUser()) PublishPreference(color);
}

int WFPrefs::GetListCount(PrefId list) const {
  // The full number of colours, even when the group stores fewer.
  if (list == Pref::colorList) return kUiColorCount;
  const WFPreset* preset = list == Pref::folderList ? Group(kFolderPrefGroup) : RecentPreset(list, false);
  return preset ? preset->ValueCount() : 0;
}

WFValueType WFPrefs::GetListType(PrefId list) {
  if (list == Pref::colorList) return WFVT_rgb;
  return list == Pref::folderList || FindRecentList(list) ? WFVT_str : WFVT_missing;
}

std::string WFPrefs::GetListItem(PrefId list, int position) const {
  if (list != Pref::folderList) return GetMRUItem(list, position);
  // The position picks a name and the folder is looked up by it, so the order of the values in the
  // group has no effect on this read.
  const WFPreset* group = IsFolderIndex(position) ? Group(kFolderPrefGroup) : nullptr;
  return group ? group->GetStringValue(FolderPrefNames[position]).value_or("") : "";
}

void WFPrefs::SetListItem(PrefId list, int position, std::string_view text) const {
  // The colour list ends up here as well, and nothing happens, since AddToMRUPreset ignores a
  // number that is not a recent list.
  if (list != Pref::folderList) return AddToMRUPreset(list, text);
  if (IsFolderIndex(position)) SetFolderByName(FolderPrefNames[position], text);
}

void WFPrefs::SetFolderByName(std::string_view name, std::string_view path) const {
  if (RefuseAiChange(Pref::folderList)) return;
  if (WFPreset* group = WritableGroup(kFolderPrefGroup)) group->SetStringValue(name, path);
  if (IsUser()) PublishFolders();
}

void WFPrefs::RemoveListItems(PrefId list, int position, int count) const {
  if (list == Pref::folderList && RefuseAiChange(list)) return;
  WFPreset* group = list == Pref::folderList && position >= 0 ? WritableGroup(kFolderPrefGroup) : nullptr;
  if (!group) return;
  // The position stays put because each deletion moves the next value down to it. Removing 2 from
  // position 3 of 5 deletes at 3 twice; a count that is too large stops at the end.
  for (; count > 0 && position < group->ValueCount(); --count) group->DeleteValue(position);
  if (IsUser()) PublishFolders();
}

bool WFPrefs::CompleteFrom(int source) const {
  const WFPreset* models = WFPrefs(source).Preferences();
  WFPreset* own = Preferences(true);
  if (!models || !own || own->IsLocked()) return false;
  for (const auto& model : models->Children()) {
    // Groups are matched by type. One that is missing is cloned whole, and one whose link resolves
    // is left untouched.
    const int index = own->FindLastChildOfType(model->Type());
    if (index < 0)
      own->AddChild(model->Clone());
    else if (!own->Child(index).ResolveLink())
      CompleteGroup(own->Child(index), *model);
  }
  if (IsUser()) PublishPreferences();
  return true;
}

bool WFPrefs::ReplaceFrom(int source) const {
  const WFPreset* models = WFPrefs(source).Preferences();
  WFPreset* own = Preferences(true);
  if (!models || !own || own->IsLocked()) return false;
  // This and the folder clone must be taken before CopyChildrenFrom, as pointers into the old
  // groups would not outlast it.
  const std::vector<std::pair<const PrefTableRow*, WFValue>> kept = ValuesKeptFromAi(*this);
  // The folders, a group of their own, are kept whole.
  const WFPreset* folders = ChangeIsAis() ? Group(kFolderPrefGroup) : nullptr;
  WFPresetPtr keptFolders = folders ? folders->Clone() : nullptr;
  own->CopyChildrenFrom(*models);
  // Put back over the model's values; the group is created if the model didn't bring it.
  for (const auto& [row, value] : kept) {
    if (WFPreset* group = Group(row->group, true)) group->SetValue(value);
  }
  if (keptFolders) {
    const int index = own->FindLastChildOfType(kFolderPrefGroup);
    if (index >= 0)
      own->ReplaceChild(index, std::move(keptFolders));
    else
      own->AddChild(std::move(keptFolders));
  }
  if (IsUser()) PublishPreferences();
  return true;
}

bool ResetUserPreferences(std::string& error) {
  PresetTransaction transaction;
  if (!Prefs().ReplaceFrom(WFSRC_BUILTIN)) {
    error = "The preferences are locked.";
    return false;
  }
  transaction.Commit(Prefs().Change("Reset Preferences"));
  ApplyPreferences();
  // The reset is already committed and applied by now, so false from here means that it stands but
  // was not saved.
  return PresetStore().SaveSource(WFSRC_USER, error);
}

void CompletePreferenceSource(int source) {
  // The result is not used: the user's preferences are applied even when they were locked and
  // nothing was completed.
  WFPrefs(source).CompleteFrom(WFSRC_BUILTIN);
  if (source == WFSRC_USER) ApplyPreferences();
}

void WritePreferenceDefaults(int source) {
  PresetTransaction transaction;
  const WFPrefs prefs(source);
  // Makes the groups up front, so that one which receives no value exists too.
  for (const char* group : PrefGroupNames()) prefs.Group(group, true);

  const auto write = [&prefs](const PrefTableRow& row) {
    if (row.HoldsText())
      prefs.SetString(row.number, FactoryPrefText(row.number));
    else
      prefs.SetDouble(row.number, FactoryPrefNumber(row.number, PresetStore().Display()));
  };
  for (const PrefTableRow& row : PrefTable()) write(row);
  for (const PrefTableRow& row : HiddenPrefRows()) write(row);
  // Must follow both tables, since SetDouble and SetString don't sign what they write.
  SecurePrefs(prefs).Write(prefs, true);

  for (int folder = 0; folder < PREF_FOLDER_COUNT; ++folder) {
    prefs.SetFolderByName(FolderPrefNames[folder], FactoryPrefFolder(PrefFolderIndex(folder)));
  }
  // Every write makes these two, the built-in one at each start included; a folder that can't be made stays named.
  for (PrefFolderIndex folder : {PREF_FOLDER_MESHDDAREA, PREF_FOLDER_PREPSETLIB})
    CreateDirectory(FactoryPrefFolder(folder));
  for (const ColorPrefEntry& entry : ColorPrefTable()) prefs.SetColor(entry.color, entry.defaultColor);

  // Sent while the transaction is open, so that whatever a listener edits in the presets belongs
  // to the same step.
  PrefSignals::Get().Emit(&PrefSignals::WritingDefaults, source);
  transaction.Commit(prefs.Change("Reset Preferences"));
  if (source == WFSRC_USER) ApplyPreferences();
}

std::vector<std::string> GetMRUList(PrefId list) {
  std::vector<std::string> paths;
  if (const WFPreset* preset = RecentPreset(list, false)) {
    for (const WFValue& value : preset->Values()) paths.push_back(value.name);
  }
  return paths;
}

std::string GetMRUItem(PrefId list, int position) {
  const WFPreset* preset = RecentPreset(list, false);
  return preset && position >= 0 && position < preset->ValueCount() ? preset->Value(position).name : "";
}

namespace {

/// Puts `value` at the head of a recent list, once, and keeps at most `limit` entries; a list of `type` that is missing
/// is made with `name`.
void PushRecent(const char* name, const char* type, std::string_view value, const std::function<int()>& limit) {
  if (value.empty()) return;
  // The path becomes the value's name and the time stamp its text, which lets FindValue spot a
  // path that is already listed.
  WFValue entry = WFValue::String(value, PresetTimeStamp(std::time(nullptr), true));
  PresetTransaction transaction;
  WFPreset* preset = PresetStore().MostRecentlyUsed(name, type);
  if (!preset || preset->IsLocked()) return;
  // Done before the insertion, which would otherwise be found in place of the old entry, and which
  // moves `entry` away. With a limit of 3, pushing C onto A, B, C gives C, A, B; pushing D then
  // gives D, C, A.
  if (const int old = preset->FindValue(entry.name); old >= 0) preset->DeleteValue(old);
  preset->InsertValue(0, std::move(entry));
  // Read at each push, so a lowered limit shortens the list at the next one. A limit of 0 or less
  // empties it, the new entry included.
  const int most = std::max(limit(), 0);
  while (preset->ValueCount() > most) preset->DeleteValue(preset->ValueCount() - 1);
  // Saved while the lock is still held, so that no other thread is editing.
  if (std::string error; !PresetStore().SaveSource(WFSRC_USER, error)) LogQuietText("User presets: " + error);
  // Reached even when the save failed: that is only logged, and the list keeps its new entry.
  transaction.Accept("Update " + preset->Type());
}

constexpr char kChosenExportsName[] = "Chosen Export Files", kChosenExportsType[] = "ChosenExportFiles";
// Enough for every export file of a user's projects in use.
constexpr int kMostChosenExports = 500;

}  // namespace

void AddToMRUPreset(PrefId list, std::string_view path) {
  const RecentList* recent = FindRecentList(list);
  if (!recent) return;
  PushRecent(recent->name, recent->type, path, [&] { return PrefInt(recent->limit); });
}

void RememberChosenExportFile(std::string_view path) {
  if (ChangeIsAis()) return;
  PushRecent(kChosenExportsName, kChosenExportsType, path, [] { return kMostChosenExports; });
}

bool IsChosenExportFile(std::string_view path) {
  const WFPreset* preset = PresetStore().MostRecentlyUsed("", kChosenExportsType);
  // Compares the path as text with the remembered names; nothing here normalises it, so callers
  // should pass it in the form in which it was remembered.
  return !path.empty() && preset && preset->FindValue(path) >= 0;
}

// Removes the entry without saving the presets, unlike PushRecent; a path that isn't listed
// changes nothing.
void DropMRUFile(std::string_view path) {
  PresetTransaction transaction;
  WFPreset* preset = RecentPreset(Pref::recentFiles, false);
  if (!preset || preset->IsLocked()) return;
  if (const int index = preset->FindValue(path); index >= 0) preset->DeleteValue(index);
  transaction.Accept("Drop old MRU");
}

void ClearMRUPreset(PrefId list) {
  PresetTransaction transaction;
  // Asks for creation, so a list that was missing ends up present and empty. Null remains possible
  // for a number that is no recent list.
  WFPreset* preset = RecentPreset(list, true);
  if (!preset || preset->IsLocked()) return;
  preset->DeleteAllValues();
  transaction.Accept("Clear MRU data");
}
