// The calls of `Pref` on the preferences that hold lists: the colours, the folders and the recent lists.
#include <optional>

#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/pref_id.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_prefs.h"
#include "scene/project/scene_presets.h"
#include "script/lang/interp.h"
#include "script/objects/pref_things.h"
#include "script/objects/scene_thing.h"

namespace {

using Member = ThingMember<MrvPrefListThing>;

/// The lists whose entries scripts may read and set.
bool HasEntries(int list) {
  return list == int(Pref::recentFiles) || list == int(Pref::folderList) || list == int(Pref::recentExporters) ||
         list == int(Pref::recentScripts);
}

/// The entries a list can have: the folders are a fixed set, a recent list as many as it holds.
int EntryLimit(int list) {
  return list == int(Pref::folderList) ? int(PREF_FOLDER_COUNT) : Prefs().GetListCount(PrefId(list));
}

const Member kListMembers[] = {
    {"GetCountFromArray",
     [](MrvPrefListThing&, const TslCall& call) -> TslPtr {
       if (!call.Matches("n")) return call.NoSuchMember();
       const int list = call.Int(0);
       if (list != int(Pref::colorList) && !HasEntries(list)) return call.Result(0);
       return call.Result(Prefs().GetListCount(PrefId(list)));
     }},
    {"GetStringFromArray",
     [](MrvPrefListThing&, const TslCall& call) -> TslPtr {
       if (!call.Matches("nn")) return call.NoSuchMember();
       const int list = call.Int(0), entry = call.Int(1);
       if (!HasEntries(list) || entry < 1 || entry > EntryLimit(list)) return call.Result(std::string());
       return call.Result(Prefs().GetListItem(PrefId(list), entry - 1));
     }},
    {"SetStringFromArray",
     [](MrvPrefListThing&, const TslCall& call) -> TslPtr {
       if (call.Count() != 3 || !call.Has(2)) return call.NoSuchMember();
       const int list = call.Int(0), entry = call.Int(1);
       const bool recent = list != int(Pref::folderList);
       if (!HasEntries(list) || entry < 1 || (!recent && entry > EntryLimit(list))) return nullptr;
       if (recent)
         AddToMRUPreset(PrefId(list), call.Text(2));
       else
         SetPrefFolder(PrefFolderIndex(entry - 1), call.Text(2), "Set folder preference");
       return nullptr;
     }},
    {"ClearArray",
     [](MrvPrefListThing&, const TslCall& call) -> TslPtr {
       if (!call.Matches("n")) return call.NoSuchMember();
       // Only the folders are cleared; the other lists have calls of their own.
       if (call.Int(0) != int(Pref::folderList)) return nullptr;
       const WFPrefs prefs;
       const bool own = !PresetStore().IsHeldByThisThread();
       if (own) prefs.Begin();
       prefs.RemoveListItems(Pref::folderList, 0, prefs.GetListCount(Pref::folderList));
       if (own) prefs.Accept("Clear folder preferences");
       return nullptr;
     }},
    {"Reload",
     [](MrvPrefListThing&, const TslCall& call) -> TslPtr {
       if (call.Count() != 0) return call.NoSuchMember();
       ApplyPreferences();
       return nullptr;
     }},
    {"Save",
     [](MrvPrefListThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() != 0) return call.NoSuchMember();
       // Every unlocked source is written, the scene's own into the script's scene.
       std::optional<ScenePresetBinding> binding;
       if (t.interp.scene) binding.emplace(*t.interp.scene);
       std::string error;
       PresetStore().SaveSources(true, error);
       if (!error.empty()) t.interp.RunTimeProblem(error, call.line);
       return nullptr;
     }},
    {"ResetRoomPrefsFromFactory",
     [](MrvPrefListThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() != 0) return call.NoSuchMember();
       if (const auto& reset = SceneAppCalls().resetRooms) reset(t.interp.scene);
       return nullptr;
     }},
};

}  // namespace

TslPtr MrvPrefListThing::FunEval(std::string_view name, const TslCall& call) {
  return CallThingMember(*this, {std::span<const Member>(kListMembers)}, name, call);
}
