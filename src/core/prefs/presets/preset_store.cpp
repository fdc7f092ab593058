#include "core/prefs/preset_store.h"

#include <atomic>
#include <optional>
#include <utility>

#include "core/base/log.h"
#include "core/os/assertion.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/live_prefs.h"
#include "core/prefs/secure_prefs.h"
#include "core/prefs/wf_prefs.h"

namespace {

// Guards opening and destroying the store. PresetStore() only takes it when no store is open yet, for a
// transaction's lock may be held while it is called, and opening takes transactions.
std::recursive_mutex openingLock;
// Only DestroyPresetStore frees it, so that static destructors can still use it. Written under openingLock.
WFPresetStore* theStore = nullptr;
// The store once it is loaded, for other threads to read without the opening lock.
std::atomic<WFPresetStore*> publishedStore = nullptr;
// The store that this thread is loading, which the rest of the thread sees before it is published.
thread_local WFPresetStore* storeOpenedHere = nullptr;

const char* DefaultName(PresetChange kind) {
  switch (kind) {
    case PresetChange::Added: return "Preset added";
    case PresetChange::Deleted: return "Preset deleted";
    case PresetChange::Moved: return "Preset moved";
    case PresetChange::Locked: return "Preset locked";
    case PresetChange::Unlocked: return "Preset unlocked";
    case PresetChange::MetadataChanged: return "Preset metadata changed";
    case PresetChange::SourceAdded: return "Preset source added";
    case PresetChange::SourceRemoved: return "Preset source removed";
    case PresetChange::SourceReloaded: return "Preset source reloaded";
    case PresetChange::ValuesAdded: return "Preset values added";
    case PresetChange::ValuesDeleted: return "Preset values deleted";
    case PresetChange::ValuesChanged: return "Preset values changed";
    case PresetChange::Undone: return "Undo";
    case PresetChange::Redone: return "Redo";
    default: return "Preset changed";
  }
}

WFPreset* TargetOrSelf(WFPreset& preset) {
  WFPreset* target = preset.ResolveLink();
  return target ? target : &preset;
}

}  // namespace

WFPresetStore::WFPresetStore() { root_.SetStore(this); }
WFPresetStore::~WFPresetStore() {
  {
    // No record is kept, so each source goes with its whole tree.
    const Suppress quiet(*this);
    for (int source = root_.ChildCount() - 1; source >= 0; --source) root_.RemoveChild(source);
  }
  if (preset_.size() != 1) AssertFailed("preset.Count() == 1");
  if (preset_.begin()->second != &root_) AssertFailed("preset[0] == &root");
  root_.SetStore(nullptr);
}

void WFPresetStore::Settled() {
  if (this == theStore && NSource() > WFSRC_USER) PublishPreferences();
}

void WFPresetStore::Accept(std::string_view name) {
  KeepProtectedFromAi();
  const Modification modification{.name = std::string(name), .inDialog = InDialog()};
  WFPUndoBase::Accept(name);
  Emit(&Modified, modification);
}

void WFPresetStore::CommitModification(Modification modification) {
  KeepProtectedFromAi();
  modification.inDialog = modification.inDialog || InDialog();
  WFPUndoBase::Accept(modification.name.empty() ? DefaultName(modification.kind) : modification.name);
  Emit(&Modified, modification);
}

void WFPresetStore::DialogEnd(std::string_view name, std::string_view label) {
  WFPUndoBase::DialogEnd(name, label);
  Emit(&Modified, Modification{.name = std::string(name)});
}

namespace {

/// A preference that stands for what changed between the two, for the refusal's text.
PrefId ChangedProtectedPref(const ProtectedPrefValues& before, const ProtectedPrefValues& after) {
  if (after.programs != before.programs) return Pref::pythonExec;
  return after.folders != before.folders ? Pref::folderList : Pref::secureSignature;
}

/// Takes an undo or a redo. For an AI client one that would change the protected preferences, whose history may hold
/// the user's own grant or program, is taken back at once by its opposite and refused. Whether it was.
template <class Step, class Back>
bool TakenBackForAi(const Step& step, const Back& back) {
  const ProtectedPrefValues before = ProtectedPrefValues::Read(WFPrefs());
  step();
  const ProtectedPrefValues after = ProtectedPrefValues::Read(WFPrefs());
  if (after == before || !RefuseAiChange(ChangedProtectedPref(before, after))) return false;
  back();
  return true;
}

}  // namespace

void WFPresetStore::Began() {
  aiStart_.reset();
  if (this == theStore && ChangeIsAis()) aiStart_ = ProtectedPrefValues::Read(WFPrefs());
}

void WFPresetStore::KeepProtectedFromAi() {
  const std::optional<ProtectedPrefValues> start = std::exchange(aiStart_, std::nullopt);
  if (!start) return;
  const ProtectedPrefValues now = ProtectedPrefValues::Read(WFPrefs());
  if (now != *start && RefuseAiChange(ChangedProtectedPref(*start, now))) TakeBackSinceBegin();
}

void WFPresetStore::Undo() {
  // A dialog's cancel takes back the dialog's own steps, to where it began.
  if (CancellingDialog()) {
    WFPUndoBase::Undo();
  } else if (TakenBackForAi([this] { WFPUndoBase::Undo(); }, [this] { WFPUndoBase::Redo(); })) {
    return;
  }
  Emit(&Modified, Modification{PresetChange::Undone});
}

void WFPresetStore::Redo() {
  if (CancellingDialog()) {
    WFPUndoBase::Redo();
  } else if (TakenBackForAi([this] { WFPUndoBase::Redo(); }, [this] { WFPUndoBase::Undo(); })) {
    return;
  }
  Emit(&Modified, Modification{PresetChange::Redone});
}

WFPreset* WFPresetStore::FindByUid(int64_t uid) const {
  const auto found = preset_.find(uid);
  return found == preset_.end() ? nullptr : found->second;
}

WFPreset* WFPresetStore::FindChild(WFPreset* parent, std::string_view name, std::string_view type, bool noCreate) {
  if (!parent) return nullptr;
  for (const auto& kid : parent->Children()) {
    if (kid->Name() == name && kid->Type() == type) return TargetOrSelf(*kid);
  }
  return noCreate || !MayCreate() ? nullptr : &parent->NewChild(name, type);
}

WFPreset* WFPresetStore::FindChildOfType(WFPreset* parent, std::string_view name, std::string_view type,
                                         bool noCreate) {
  if (!parent) return nullptr;
  if (const int index = parent->FindLastChildOfType(type); index >= 0) return TargetOrSelf(parent->Child(index));
  return noCreate || !MayCreate() ? nullptr : &parent->NewChild(name, type);
}

WFPreset* WFPresetStore::Current(int source, bool noCreate) {
  return FindChild(Source(source), kCurrentPresetName, kCompletePresetType, noCreate);
}

WFPreset* WFPresetStore::MostRecentlyUsed(std::string_view name, std::string_view type) {
  const auto step = [&](WFPreset* parent, std::string_view childName, std::string_view childType) -> WFPreset* {
    if (!parent) return nullptr;
    if (const int index = parent->FindLastChildOfType(childType); index >= 0) return &parent->Child(index);
    return name.empty() || parent->IsLocked() || !MayCreate() ? nullptr : &parent->NewChild(childName, childType);
  };
  return step(step(Source(WFSRC_USER), "Most Recently Used", "MostRecentlyUsed"), name, type);
}

bool WFPresetStore::CopyChildren(std::string_view fromPath, std::string_view toPath) {
  WFPreset *from = FindByPath(fromPath), *to = FindByPath(toPath);
  if (!from || !to) return false;
  to->CopyChildrenFrom(*from);
  return true;
}

WFPresetStore& WFPresetStore::Open(const DisplayTraits& display, bool withFiles) {
  const std::lock_guard guard(openingLock);
  DestroyPresetStore();
  theStore = new WFPresetStore;
  theStore->display_ = display;
  // However loading ends, the store is then everyone's.
  struct Publisher {
    WFPresetStore* const outer = std::exchange(storeOpenedHere, theStore);
    ~Publisher() {
      storeOpenedHere = outer;
      publishedStore.store(theStore, std::memory_order_release);
    }
  } const publisher;
  const Suppress suppress(*theStore);
  std::string error;
  if (!theStore->LoadSources(withFiles, error)) LogQuietText(Trimmed(error));
  return *theStore;
}

WFPresetStore& CreatePresetStore(const DisplayTraits& display) { return WFPresetStore::Open(display, true); }

WFPresetStore& PresetStore() {
  if (WFPresetStore* const store = publishedStore.load(std::memory_order_acquire)) return *store;
  if (storeOpenedHere) return *storeOpenedHere;
  const std::lock_guard guard(openingLock);
  return theStore ? *theStore : WFPresetStore::Open({}, false);
}

void DestroyPresetStore() {
  const std::lock_guard guard(openingLock);
  if (!theStore) return;
  publishedStore.store(nullptr, std::memory_order_release);
  delete std::exchange(theStore, nullptr);
  PublishFactoryPreferences();
}

PresetTransaction::PresetTransaction(std::source_location where)
    : store_(PresetStore()), own_(!store_.IsHeldByThisThread()) {
  // A change that would join a client's open transaction is the user's, and is refused with the reason.
  if (!own_) store_.RefuseWhileClientHoldsHere();
  if (own_) store_.Begin(where);
}

PresetTransaction::PresetTransaction(std::string_view continuing, std::source_location where)
    : store_(PresetStore()), own_(true) {
  store_.Continue(continuing, where);
}

PresetTransaction::~PresetTransaction() {
  if (own_) store_.Cancel();
}

void PresetTransaction::Accept(std::string_view name) {
  if (std::exchange(own_, false)) store_.Accept(name);
}

void PresetTransaction::Commit(WFPresetStore::Modification modification) {
  if (std::exchange(own_, false)) store_.CommitModification(std::move(modification));
}
