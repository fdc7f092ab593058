// The global "WFPreset": the store's sources, its index of presets, and the run's own task presets.
#include <charconv>

#include "core/base/paths.h"
#include "core/prefs/preset_store.h"
#include "script/lang/host.h"
#include "script/lang/interp.h"
#include "script/lang/list.h"
#include "script/objects/preset_edit.h"
#include "script/objects/preset_things.h"

namespace {

/// The store's number of a source argument: a number from 1, or the exact name of a source. -1 after a report.
int ResolveSource(const TslCall& call, int i) {
  // The kind decides, not the content: the text "2" is looked up as a source name. Numbers are
  // shifted to the store's count, so with four sources 1 gives 0, 4 gives 3 and 5 is an error.
  const TslPtr& value = call[i];
  WFPresetStore& store = PresetStore();
  if (value.Is(KIND_NUMBER)) {
    const int number = TslInteger(value->ToDouble());
    if (number < 1 || number > store.NSource()) return call.Error("Source index out of range"), -1;
    return number - 1;
  }
  if (value.Is(KIND_STRING)) {
    const int found = store.FindSource(value->ToString());
    if (found < 0) return call.Error("Couldn't find source by name"), -1;
    return found;
  }
  return call.Error("Must specify source by index or name"), -1;
}

TslPtr Handle(const TslCall& call, const WFPreset* preset) { return NewPresetHandle(call.interp, preset, call.line); }

// Looking up the current preset may add it, so this runs inside an edit, and callers must have
// passed MayEditPresetsHere first.
WFPreset* CurrentOf(int source) {
  PresetEdit edit;
  WFPresetStore& store = PresetStore();
  WFPreset* current = store.FindChild(store.Source(source), kCurrentPresetName, kCompletePresetType);
  edit.Accept();
  return current;
}

void SetSourceLock(int source, bool locked) {
  PresetEdit edit;
  PresetStore().Source(source)->SetLocked(locked);
  edit.Accept();
}

/// The index of all presets in ascending order of uid, as the store keeps it.
std::vector<WFPreset*> AllPresets() {
  std::vector<WFPreset*> all;
  // Walks with its own stack in place of recursion, and starts at the master root, which therefore
  // counts as a preset too. The order of the walk doesn't matter, as the list is sorted at the
  // end.
  std::vector<WFPreset*> pending{&PresetStore().Root()};
  while (!pending.empty()) {
    WFPreset* preset = pending.back();
    pending.pop_back();
    all.push_back(preset);
    for (const WFPresetPtr& child : preset->Children()) pending.push_back(child.get());
  }
  // OrdinalPreset counts along this order, so it must not depend on where presets hang in the
  // tree.
  std::ranges::sort(all, {}, &WFPreset::Uid);
  return all;
}

std::optional<int64_t> ParseUid(std::string_view text) {
  int64_t uid = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), uid);
  // from_chars reads the number at the start and ignores the rest, so "12ab" gives 12. Text that
  // doesn't start with one gives nothing, a leading space or plus sign included, and so does a
  // number too large for 64 bits.
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return uid;
}

struct StoreMember {
  std::string_view name;
  /// The arguments, as for TslCall::Matches.
  std::string_view signature;
  TslPtr (*run)(const TslCall& call);
};

/// Whether the run may write the source's file; the in-scene source is written into the project, not to a file.
bool MaySaveSource(const TslCall& call, int source) {
  // The tests run left to right, so MayWriteFile is asked just for a real file; a source with no
  // file passes here.
  const std::string file = PresetStore().SourceFile(source);
  return file.empty() || file == kScenePresetMarker || MayWriteFile(call.interp, file);
}

// Declares `source` in the enclosing scope and returns from the enclosing function on a bad
// argument. It expands to two statements, so it can't be the body of an unbraced if, nor stand
// twice in one scope.
#define SOURCE_OR_NULL(i)                    \
  const int source = ResolveSource(call, i); \
  if (source < 0) return nullptr

const StoreMember kStoreMembers[] = {
    {"SourceName", "a",
     [](const TslCall& call) -> TslPtr {
       const int number = TslInteger(call.Number(0));
       if (number < 1 || number > PresetStore().NSource()) return call.Error("Source index out of range");
       return call.Result(PresetStore().Source(number - 1)->Name());
     }},
    {"FindSourceIndex", "a",
     [](const TslCall& call) { return call.Result(PresetStore().FindSource(call.Text(0)) + 1); }},
    {"SourcePreset", "a",
     [](const TslCall& call) -> TslPtr {
       SOURCE_OR_NULL(0);
       return Handle(call, PresetStore().Source(source));
     }},
    {"IsSourceLocked", "a",
     [](const TslCall& call) -> TslPtr {
       SOURCE_OR_NULL(0);
       return call.Result(PresetStore().Source(source)->HasOwnLock() ? 1 : 0);
     }},
    {"LockSource", "a",
     [](const TslCall& call) -> TslPtr {
       SOURCE_OR_NULL(0);
       SetSourceLock(source, true);
       return nullptr;
     }},
    {"UnlockSource", "a",
     [](const TslCall& call) -> TslPtr {
       SOURCE_OR_NULL(0);
       SetSourceLock(source, false);
       return nullptr;
     }},
    {"ReloadSource", "a",
     [](const TslCall& call) -> TslPtr {
       SOURCE_OR_NULL(0);
       std::string error;
       PresetEdit edit;
       PresetStore().ReloadSource(source, error);
       edit.Accept();
       return call.Result(error);
     }},
    {"SaveSource", "a",
     [](const TslCall& call) -> TslPtr {
       SOURCE_OR_NULL(0);
       if (!MaySaveSource(call, source)) return nullptr;
       std::string error;
       PresetStore().SaveSource(source, error);
       return call.Result(error);
     }},
    {"TaskPreset", "a|a",
     [](const TslCall& call) -> TslPtr {
       SOURCE_OR_NULL(0);
       return Handle(call, TaskPreset(call.interp, source, call.Has(1) && call.Int(1) != 0));
     }},
    {"SaveUnlockedSources", "a",
     [](const TslCall& call) -> TslPtr {
       // Nothing is saved when any of the sources it would save may not be written.
       const bool includeScene = call.Int(0) != 0;
       WFPresetStore& store = PresetStore();
       for (int source = 0; source < store.NSource(); ++source) {
         // Locked sources are passed over before permission is asked. The in-scene source needs no
         // test of includeScene, because its marker passes in MaySaveSource.
         if (!store.Source(source)->IsLocked() && !MaySaveSource(call, source)) return nullptr;
       }
       std::string error;
       store.SaveSources(includeScene, error);
       return call.Result(error);
     }},
    {"AddSource", "a|a",
     [](const TslCall& call) -> TslPtr {
       std::string error;
       PresetEdit edit;
       // The store takes these the other way round from the script, second argument first. Its
       // number counts from 0, so 4 goes into the returned list as 5, beside the error text.
       const int number = PresetStore().AddSource(call.Text(1), call.Text(0), error);
       edit.Accept();
       return NewListFromChildren(call.interp, {call.Result(number + 1), call.Result(error)}, call.line);
     }},
    {"DeleteSource", "a",
     [](const TslCall& call) -> TslPtr {
       WFPresetStore& store = PresetStore();
       int source = -1;
       if (call[0].Is(KIND_NUMBER)) {
         source = TslInteger(call.Number(0)) - 1;
         if (source < 0 || source >= store.NSource()) return call.Error("Source index out of range");
       } else {
         source = store.FindSource(call.Text(0));
         if (source < 0) return call.Error("Couldn't find source by name");
       }
       // A source's number is also its child index under the master root, with the fixed sources
       // below WFSRC_OTHER. Removing one therefore moves the later ones down: once source 6 goes,
       // 7 answers as 6.
       if (source < WFSRC_OTHER) return call.Error("Only user-added sources can be deleted");
       PresetEdit edit;
       store.Root().RemoveChild(source);
       edit.Accept();
       return call.Result(std::string());
     }},
    {"SaveSourceList", "",
     [](const TslCall&) -> TslPtr {
       PresetEdit edit;
       PresetStore().RecordOtherSources();
       edit.Accept();
       return nullptr;
     }},
    {"TotalPresets", "", [](const TslCall& call) { return call.Result(double(AllPresets().size())); }},
    {"OrdinalPreset", "a",
     [](const TslCall& call) -> TslPtr {
       // The index is built and sorted anew on each call, so an ordinal can mean another preset
       // once presets come or go, and a loop over the ordinals walks the whole store each time
       // round.
       const std::vector<WFPreset*> all = AllPresets();
       const int n = TslInteger(call.Number(0));
       // Outside the index there is no preset to give.
       if (n < 1 || n > int(all.size())) return nullptr;
       return Handle(call, all[n - 1]);
     }},
    {"FindPresetByUID", "a",
     [](const TslCall& call) -> TslPtr {
       // Text keeps every digit of a 64-bit uid, whereas a script number is read as a double,
       // exact for whole numbers just up to 9007199254740992. Another kind, or text that ParseUid
       // can't read, gives nothing without an error.
       if (!call[0].Is(KIND_STRING)) return nullptr;
       const std::optional<int64_t> uid = ParseUid(call.Text(0));
       return uid ? Handle(call, PresetStore().FindByUid(*uid)) : nullptr;
     }},
    {"FindByFullPathName", "a",
     [](const TslCall& call) { return Handle(call, PresetStore().FindByPath(call.Text(0))); }},
};

}  // namespace

TslPtr WFStoreThing::GetAttribute(std::string_view name, int atLine) {
  WFPresetStore& store = PresetStore();
  const auto source = [&](int number) { return NewPresetHandle(interp, store.Source(number), atLine); };
  // These two may create the preset they return, so they need the store's transaction; the other
  // attributes are plain lookups and stay open to a cancellable call's worker.
  if ((name == "script" || name == "current") && !MayEditPresetsHere())
    return interp.RunTimeError(kPresetsOffMainThread, atLine);
  if (name == "script") return NewPresetHandle(interp, ::TaskPreset(interp, WFSRC_SCENE, false), atLine);
  if (name == "current") return NewPresetHandle(interp, CurrentOf(WFSRC_SCENE), atLine);
  if (name == "builtin") return source(WFSRC_BUILTIN);
  if (name == "facility") return source(WFSRC_FACILITY);
  if (name == "user") return source(WFSRC_USER);
  if (name == "scene") return source(WFSRC_SCENE);
  if (name == "root") return NewPresetHandle(interp, &store.Root(), atLine);
  if (name == "current_preset_version") return NewDoubleThing(interp, kPresetVersion, atLine);
  return interp.RunTimeError("Unrecognized attribute", atLine);
}

TslPtr WFStoreThing::FunEval(std::string_view name, const TslCall& call) {
  // A call that fits no member gives nothing, and says nothing.
  if (name == "NSource") return call.Result(PresetStore().NSource());
  // One test covers the whole table, reading members included, and comes before the name is looked
  // up, so on a worker barred from editing NSource is the one call that still answers.
  if (!MayEditPresetsHere()) return call.Error(kPresetsOffMainThread);
  if (name == "Current") {
    if (call.Count() < 1 || !call.Has(0)) return nullptr;
    SOURCE_OR_NULL(0);
    return Handle(call, CurrentOf(source));
  }
  for (const StoreMember& member : kStoreMembers) {
    if (member.name == name && call.Matches(member.signature)) return member.run(call);
  }
  return nullptr;
}
