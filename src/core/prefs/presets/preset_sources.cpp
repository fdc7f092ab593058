#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/base/log.h"
#include "core/base/paths.h"
#include "core/os/assertion.h"
#include "core/os/system_info.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/preset_updater.h"
#include "core/prefs/wf_prefs.h"

namespace {

constexpr const char* kSourceNames[] = {"Built-in", "Facility", "User", "Scene", "Other"};
constexpr char kFileValue[] = "filename";
constexpr char kUserFileName[] = "/user_presets.json";
constexpr char kSourceListType[] = "SourceLibraryList";
constexpr char kCannotOpen[] = "Couldn't open preset file.";

ScenePresetHooks& SceneHooks() {
  static auto* hooks = new ScenePresetHooks;
  return *hooks;
}

std::string PathFromEnvironment(const char* variable, const std::string& otherwise) {
  const std::string path = GetEnvironment(variable).value_or("");
  return path.empty() ? otherwise : path;
}

/// Puts a file that could not be read in full where the next save won't replace it.
bool KeepAside(const std::string& path) {
  std::string aside = path + ".damaged";
  for (int n = 2; GetFileAttributes(aside) != INVALID_FILE_ATTRIBUTES; ++n)
    aside = path + ".damaged" + std::to_string(n);
  if (IsDirectory(path) || !MoveFile(path, aside)) return false;
  LogErrorf("The user presets could not be read in full; the file has been kept as %s", aside.c_str());
  return true;
}

}  // namespace

int WFSourceFromName(std::string_view name) {
  for (int source = WFSRC_BUILTIN; source <= WFSRC_OTHER; ++source) {
    if (name == kSourceNames[source]) return source;
  }
  return WFSRC_UNSPECIFIED;
}

const char* WFSourceName(int source) {
  if (source == WFSRC_UNSPECIFIED) return "Unspecified";
  return kSourceNames[source >= 0 && source < WFSRC_OTHER ? source : WFSRC_OTHER];
}

void SetScenePresetHooks(ScenePresetHooks hooks) { SceneHooks() = std::move(hooks); }

WFPreset* WFPresetStore::Source(int source) const {
  return source >= 0 && source < NSource() ? &root_.Child(source) : nullptr;
}

std::string WFPresetStore::SourceFile(int source) const {
  return Source(source) ? Source(source)->GetStringValue(kFileValue).value_or("") : "";
}

int WFPresetStore::AddSource(std::string_view name, const std::string& file, std::string& error) {
  const int number = NSource();
  WFPreset& source = root_.NewChild(name.empty() ? SplitPath(file).name : name, "");
  if (!root_.HasOwnLock()) root_.SetLocked(true);
  source.SetStringValue(kFileValue, file);
  std::string problem;
  if (!LoadSource(number, problem) && problem.empty()) problem = "The preset file is too old to be read.";
  if (!problem.empty()) error += source.Name() + ": " + problem + "\n";
  return number;
}

bool WFPresetStore::ReadIntoSource(std::string_view text, int source, std::string& error) {
  double version = kPresetVersion;
  // The read starts from an empty error text; what it reports follows the caller's earlier messages.
  std::string problem;
  const bool read = Source(source) && ReadPresetFile(text, *Source(source), version, problem);
  error += problem;
  if (!read) return false;
  if (source != WFSRC_BUILTIN && version < kPresetVersion) WFUpdater::Run(*Source(source), source, nullptr, version);
  return true;
}

bool WFPresetStore::LoadSource(int source, std::string& error) {
  const std::string file = SourceFile(source);
  if (file.empty()) return true;
  if (file == kScenePresetMarker) return LoadSourceFromScene(source, error);
  const auto text = ReadWholeFile(file);
  if (!text) error = kCannotOpen;
  return text && ReadIntoSource(*text, source, error);
}

bool WFPresetStore::ReloadSource(int source, std::string& error) {
  if (!Source(source) || !LoadSource(source, error)) return false;
  if (source == WFSRC_BUILTIN) {
    // The factory values come from the program, not from the file.
    const bool locked = Source(source)->SetLocked(false);
    WritePreferenceDefaults(source);
    Source(source)->SetLocked(locked);
  } else if (Source(source)->ChildCount() > 0) {
    CompletePreferenceSource(source);
  }
  return true;
}

bool WFPresetStore::SaveSource(int source, std::string& error) {
  const std::string file = SourceFile(source);
  if (file.empty()) return true;
  if (file != kScenePresetMarker) return WritePresetFile(PresetLinkMode::Source, source, file, {}, error);
  return SaveSourceInScene(source, error);
}

bool WFPresetStore::SaveSourceInScene(int source, std::string&) {
  if (SceneHooks().write) SceneHooks().write(WritePresetsText(PresetLinkMode::Source, source));
  return true;
}

bool WFPresetStore::LoadSourceFromScene(int source, std::string& error) {
  const auto text = SceneHooks().read ? SceneHooks().read() : std::nullopt;
  return !text || ReadIntoSource(*text, source, error);
}

void WFPresetStore::SaveSources(bool includeScene, std::string& error) {
  for (int source = 0; source < NSource(); ++source) {
    if (Source(source)->IsLocked() || (!includeScene && SourceFile(source) == kScenePresetMarker)) continue;
    SaveSource(source, error);
  }
}

bool WFPresetStore::LoadSources(bool withFiles, std::string& error) {
  const auto file = [withFiles](const std::string& path) { return withFiles ? path : ""; };

  // The sources' numbers are fixed: everything else finds them by number.
  int srcno = AddSource(kSourceNames[WFSRC_BUILTIN], file(SupportFolder() + "/builtin_presets.json"), error);
  MV_ASSERT(srcno == WFSRC_BUILTIN);
  WritePreferenceDefaults(WFSRC_BUILTIN);
  Source(WFSRC_BUILTIN)->SetLocked(true);

  // Most installations have no facility presets; the missing file is only reported, and start-up goes on.
  const std::string facility =
      PathFromEnvironment("MORAVELLE_FACILITY_PRESETS", SupportFolder() + "/facility_presets.json");
  srcno = AddSource(kSourceNames[WFSRC_FACILITY], file(facility), error);
  MV_ASSERT(srcno == WFSRC_FACILITY);
  if (Source(WFSRC_FACILITY)->ChildCount() > 0) CompletePreferenceSource(WFSRC_FACILITY);
  Source(WFSRC_FACILITY)->SetLocked(true);

  LoadUserSource(file(PathFromEnvironment("MORAVELLE_USER_PRESETS", ApplicationFolder() + kUserFileName)), error);

  srcno = AddSource(kSourceNames[WFSRC_SCENE], kScenePresetMarker, error);
  MV_ASSERT(srcno == WFSRC_SCENE);
  if (Source(WFSRC_SCENE)->ChildCount() == 0) InitSceneSource();
  CompletePreferenceSource(WFSRC_SCENE);

  MV_ASSERT(NSource() == WFSRC_OTHER);
  LoadOtherSources(error);
  return error.empty();
}

void WFPresetStore::LoadUserSource(const std::string& file, std::string& error) {
  const bool present = !file.empty() && GetFileAttributes(file) != INVALID_FILE_ATTRIBUTES &&
                       !(FileExists(file) && FileLength(file) == 0);
  std::string problem;
  const int srcno = AddSource(kSourceNames[WFSRC_USER], file, problem);
  MV_ASSERT(srcno == WFSRC_USER);
  WFPreset& user = *Source(srcno);
  const bool damaged = present && !problem.empty();
  if (damaged) {
    error += problem;
    // Better to forget this run's changes than to overwrite the only copy.
    if (!KeepAside(file)) user.SetStringValue(kFileValue, "");
  }

  const bool empty = user.ChildCount() == 0;
  if (empty) {
    firstRun_ = !damaged;
    const WFPreset* model = Source(Source(WFSRC_FACILITY)->ChildCount() > 0 ? WFSRC_FACILITY : WFSRC_BUILTIN);
    for (const auto& preset : model->Children()) {
      if (preset->Name() != kUpdateInstructions) user.AddChild(preset->Clone());
    }
  }
  if (std::string failure; (empty || damaged) && !SaveSource(WFSRC_USER, failure)) error += "User: " + failure + "\n";
  CompletePreferenceSource(WFSRC_USER);
}

void WFPresetStore::InitSceneSource() {
  WFPreset* scene = Source(WFSRC_SCENE);
  if (!scene) return;
  for (int source : {WFSRC_USER, WFSRC_FACILITY, WFSRC_BUILTIN}) {
    const WFPreset* current = Current(source, true);
    if (!current) continue;
    WFPresetPtr copy = current->Clone(CloneMode::FollowLinks);
    for (const char* type : {kPreferencesPresetType, kSourceListType})
      copy->RemoveChild(copy->FindLastChildOfType(type));
    scene->RemoveAllChildren();
    scene->AddChild(std::move(copy));
    return;
  }
}

WFPreset* WFPresetStore::OtherSourceList() {
  return FindChild(Current(WFSRC_USER), "Current Sources", kSourceListType);
}

void WFPresetStore::LoadOtherSources(std::string& error) {
  const WFPreset* list = OtherSourceList();
  if (!list) return;
  int position = WFSRC_OTHER;
  for (const WFValue& entry : std::vector(list->Values())) {
    const auto file = entry.AsText();
    if (!file) continue;
    int source = position;
    while (source < NSource() && (Source(source)->Name() != entry.name || SourceFile(source) != *file)) ++source;
    if (source == NSource()) {
      AddSource(entry.name, *file, error);
      CompletePreferenceSource(source);
      Source(source)->SetLocked(true);
    }
    root_.MoveChild(source, position++);
  }
  while (NSource() > position) root_.RemoveChild(NSource() - 1);
}

void WFPresetStore::RecordOtherSources() {
  WFPreset* list = OtherSourceList();
  if (!list) return;
  list->DeleteAllValues();
  for (int source = WFSRC_OTHER; source < NSource(); ++source) {
    list->AddValue(WFValue::String(Source(source)->Name(), SourceFile(source)));
  }
}

bool WFPresetStore::ImportUserPresets(const std::string& folder, std::string& error) {
  const auto text = ReadWholeFile(folder + kUserFileName);
  if (!text) error = kCannotOpen;
  if (!text || !ReadIntoSource(*text, WFSRC_USER, error)) return false;
  // An older installation lacks the newer preferences, which would read as 0 until the next start.
  CompletePreferenceSource(WFSRC_USER);
  return true;
}
