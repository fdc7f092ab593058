// The tree of all settings. The root's children are the sources, each standing for one file of presets.
//
// Read it on the main thread or inside a transaction; other threads read preferences through prefs.h.
#pragma once

#include <functional>
#include <map>
#include <span>

#include "core/base/signaller.h"
#include "core/prefs/pref_table.h"
#include "core/prefs/preset_undo.h"
#include "core/prefs/secure_prefs.h"
#include "core/prefs/wf_preset.h"

enum WFSource : int { WFSRC_UNSPECIFIED = -1, WFSRC_BUILTIN, WFSRC_FACILITY, WFSRC_USER, WFSRC_SCENE, WFSRC_OTHER };

/// WFSRC_UNSPECIFIED for an unknown name.
int WFSourceFromName(std::string_view name);
const char* WFSourceName(int source);

/// The version of the preset format; older documents are upgraded as they are loaded.
inline constexpr double kPresetVersion = 1.8125;
/// The "filename" of a source that is kept inside the scene.
inline constexpr char kScenePresetMarker[] = "<MRVI>";

enum class PresetChange {
  Unspecified,
  Added,
  Deleted,
  Moved,
  Locked,
  Unlocked,
  Changed,
  MetadataChanged,
  SourceAdded,
  SourceRemoved,
  SourceReloaded,
  ValuesAdded,
  ValuesDeleted,
  ValuesChanged,
  Undone,
  Redone,
};

/// Clipboard documents carry a copy of each link's target.
enum class PresetLinkMode { Source = 0, Export = 1, Clipboard = 2 };

class WFPresetStore final : public WFPUndoBase, public Signaller {
 public:
  struct Modification {
    PresetChange kind = PresetChange::Unspecified;
    int64_t uid = 0;
    std::string origin = {};  ///< lets a listener recognise its own changes
    std::string name = {};    ///< of the undo step
    bool inDialog = false;
  };
  /// Sent after each accept, ended dialog span, undo and redo, on the thread that did it.
  static void Modified(const Modification&) {}

  WFPresetStore();
  ~WFPresetStore() override;

  void Accept(std::string_view name) override;
  void DialogEnd(std::string_view name, std::string_view label = {}) override;
  void Undo() override;
  void Redo() override;
  /// Accepts with details for the listeners. An empty name is replaced by one that suits the kind.
  void CommitModification(Modification modification);

  // Look-ups. Those that can create a missing preset do so only while this thread may edit.
  WFPreset& Root() { return root_; }
  WFPreset* FindByUid(int64_t uid) const;
  WFPreset* FindByPath(std::string_view path) { return FindPresetByPath(root_, path); }
  /// The first child with that name and type, or the target when it is a link. Null for a null parent.
  WFPreset* FindChild(WFPreset* parent, std::string_view name, std::string_view type, bool noCreate = false);
  /// The last child of that type, likewise; the name only serves to create one.
  WFPreset* FindChildOfType(WFPreset* parent, std::string_view name, std::string_view type, bool noCreate = false);
  /// The "Current" complete preset of a source.
  WFPreset* Current(int source, bool noCreate = false);
  /// One of the user's recent lists. With an empty name nothing is created.
  WFPreset* MostRecentlyUsed(std::string_view name, std::string_view type);
  /// Replaces the children of the second preset; false when either is missing.
  bool CopyChildren(std::string_view fromPath, std::string_view toPath);

  // Documents. An empty list of uids stands for the whole source.
  std::string WritePresetsText(PresetLinkMode mode, int source, std::span<const int64_t> uids = {},
                               bool omitTimes = false) const;
  bool WritePresetFile(PresetLinkMode mode, int source, const std::string& path, std::span<const int64_t> uids,
                       std::string& error, bool omitTimes = false) const;
  /// Appends detached presets. A bad preset is skipped, leaving its message in `error`, and the answer is still true.
  /// `version` is kept when the document states none, and becomes 0 when the document is too old to read.
  static bool ReadPresetsText(std::string_view text, WFPresetList& presets, double& version, std::string& error);
  /// Replaces the target's children by the document's presets; on failure it is untouched.
  static bool ReadPresetFile(std::string_view text, WFPreset& target, double& version, std::string& error);
  /// Puts the presets (null ones skipped) on the clipboard as a preset document whose links carry copies of their
  /// targets. False, with the reason in `error`, when the clipboard did not take it.
  bool CopyPresetsToClipboard(std::span<WFPreset* const> presets, std::string& error) const;
  /// Gives new uids to detached presets whose own are taken, and returns how many; links among them follow. With
  /// `useLinkCopies`, links are first replaced by the copies of their targets that they carry.
  int ReidentifyPresets(WFPresetList& presets, bool useLinkCopies) const;

  // Sources. Whatever changes them needs a transaction.
  int NSource() const { return root_.ChildCount(); }
  /// Null for a number out of range.
  WFPreset* Source(int source) const;
  std::string SourceFile(int source) const;
  int FindSource(std::string_view name) const { return root_.FindChildByName(name); }
  /// Appends and loads a source, and returns its number. With an empty name it is named after its file.
  int AddSource(std::string_view name, const std::string& file, std::string& error);
  bool LoadSource(int source, std::string& error);
  /// Also completes its preferences.
  bool ReloadSource(int source, std::string& error);
  bool SaveSource(int source, std::string& error);
  /// The in-scene source: its presets kept inside the open scene, so that the project file carries them, and read
  /// back from it. Without a scene that has a place for them, saving writes nothing and loading leaves the source.
  bool SaveSourceInScene(int source, std::string& error);
  bool LoadSourceFromScene(int source, std::string& error);
  /// Saves those that aren't locked.
  void SaveSources(bool includeScene, std::string& error);
  /// Gives the scene source a copy of the user's "Current", without preferences and source list.
  void InitSceneSource();
  /// Brings the further sources into line with the user's list of them, and the reverse.
  void LoadOtherSources(std::string& error);
  void RecordOtherSources();
  /// Replaces the user's presets by those in another installation's application folder.
  bool ImportUserPresets(const std::string& folder, std::string& error);
  /// Whether the user had no presets at start-up.
  bool IsFirstRun() const { return firstRun_; }
  const DisplayTraits& Display() const { return display_; }

 private:
  friend class WFPreset;
  friend WFPresetStore& CreatePresetStore(const DisplayTraits& display);
  friend WFPresetStore& PresetStore();

  static WFPresetStore& Open(const DisplayTraits& display, bool withFiles);
  void Settled() override;
  void Began() override;
  /// Takes back and refuses what an AI client's transaction, about to be accepted, changed of the preferences that AI
  /// clients may not change: the setters refuse those, but a script's preset objects, a preset file or a copy of
  /// presets reach the preferences' values without them.
  void KeepProtectedFromAi();
  bool MayCreate() const { return IsHolding() ? IsHeldByThisThread() : CanEdit(); }
  bool ReadIntoSource(std::string_view text, int source, std::string& error);
  bool LoadSources(bool withFiles, std::string& error);
  void LoadUserSource(const std::string& file, std::string& error);
  WFPreset* OtherSourceList();

  std::map<int64_t, WFPreset*> preset_;  // every attached preset by uid
  WFPreset root_;
  DisplayTraits display_;
  bool firstRun_ = false;
  std::optional<ProtectedPrefValues> aiStart_;  // as an AI client's open transaction found them
};

/// Start-up: loads the built-in, facility, user, scene and further sources, replacing any store there was.
WFPresetStore& CreatePresetStore(const DisplayTraits& display = {});
/// The program's store. When none was created, one with factory values and no files is made.
WFPresetStore& PresetStore();
/// Saves nothing: call SaveSources first. Preferences read as their factory values afterwards.
void DestroyPresetStore();

/// How the store reaches the document kept inside the open scene.
struct ScenePresetHooks {
  /// Nothing when there is no scene, or it has no place for presets.
  std::function<std::optional<std::string>()> read;
  /// Does nothing in that case.
  std::function<void(const std::string& document)> write;
};
void SetScenePresetHooks(ScenePresetHooks hooks);

/// Joins the preset transaction that this thread holds, or else opens one, which is cancelled unless accepted.
class PresetTransaction {
 public:
  explicit PresetTransaction(std::source_location where = std::source_location::current());
  /// Continues the last step when it has this name and lies after the dialog's start (`Continue`), else begins one;
  /// the store must not be held.
  explicit PresetTransaction(std::string_view continuing, std::source_location where = std::source_location::current());
  PresetTransaction(const PresetTransaction&) = delete;
  ~PresetTransaction();
  void Accept(std::string_view name);
  void Commit(WFPresetStore::Modification modification);

 private:
  WFPresetStore& store_;
  bool own_;
};
