// `Scene` calls on the application around the scene: the environment, the recent lists and the colour maps, and the
// calls whose features this version doesn't have.
#include <cmath>

#include "core/base/log.h"
#include "core/base/progress.h"
#include "core/os/system_info.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/pref_id.h"
#include "core/prefs/wf_prefs.h"
#include "engine/bundle/bun_sim.h"
#include "engine/color/color_map_manager.h"
#include "engine/constraints/cns_description.h"
#include "engine/phasekinds/zuvedariz_phase.h"
#include "engine/phases/phase_records.h"
#include "engine/reproject/zuvedariz.h"
#include "engine/texture/texture_extraction.h"
#include "scene/items/scene_windows.h"
#include "scene/items/user_interface.h"
#include "script/lang/interp.h"
#include "script/objects/batch_messages.h"
#include "script/objects/ml_restore_things.h"
#include "script/objects/ml_things.h"
#include "script/objects/phase_things.h"
#include "script/objects/scene_thing.h"

namespace {

using Attribute = ThingAttribute<MrvSceneThing>;
using Member = ThingMember<MrvSceneThing>;

// Attribute getters receive no call object, so this makes one without arguments, just to use its
// Result conversions.
TslCall Reply(MrvSceneThing& thing, int line) { return {thing.interp, {}, line}; }

// The position in this array is the template argument of the functions below: 0 for files, 1 for
// exporters, 2 for scripts. The tables at the end of this namespace use the same numbers, so
// reordering the entries means changing both.
constexpr PrefId kRecent[] = {Pref::recentFiles, Pref::recentExporters, Pref::recentScripts};

// Reads the entry at position 0, the newest one.
template <int kList>
TslPtr GetNewestRecent(MrvSceneThing& t, int line) {
  return Reply(t, line).Result(GetMRUItem(kRecent[kList], 0));
}
// Assigning puts the text on the list instead of overwriting an entry. Empty text and values
// without text are ignored, yet still count as handled, so the script gets no error.
template <int kList>
bool SetNewestRecent(MrvSceneThing&, const TslPtr& value) {
  const std::optional<std::string> text = TextOf(value);
  if (text && !text->empty()) AddToMRUPreset(kRecent[kList], *text);
  return true;
}

// Scripts count from 1, so 1 reads position 0. An index below 1 gives an empty string without
// asking the list.
template <int kList>
TslPtr GetRecent(MrvSceneThing&, const TslCall& call) {
  if (!call.Matches("n")) return call.NoSuchMember();
  const int index = call.Int(0);
  return call.Result(index < 1 ? std::string() : GetMRUItem(kRecent[kList], index - 1));
}
// Takes no arguments; a call with any is answered as an unknown member and leaves the list
// untouched.
template <int kList>
TslPtr ClearRecent(MrvSceneThing&, const TslCall& call) {
  if (call.Count() != 0) return call.NoSuchMember();
  ClearMRUPreset(kRecent[kList]);
  return nullptr;
}

// Maps member names to functions. The short ones check their arguments themselves and answer a
// mismatch with NoSuchMember, as if the name didn't exist. The rows for phases and machine
// learning pass the whole call on, so the argument rules for those are found in the functions they
// call.
const Member kAppMembers[] = {
    {"Env",
     [](MrvSceneThing&, const TslCall& call) -> TslPtr {
       if (!call.Matches("s")) return call.NoSuchMember();
       // A variable that isn't set reads as an empty string, not as null.
       return call.Result(GetEnvironment(call.Text(0).c_str()).value_or(""));
     }},
    {"BatcherMessage",
     [](MrvSceneThing& t, const TslCall& call) -> TslPtr {
       if (!call.Matches("s")) return call.NoSuchMember();
       const std::string text = call.Text(0);
       // The message box is the fallback for when SendBatchMessage returns false; a message that
       // was sent shows nothing here.
       if (!SendBatchMessage(text))
         Windows(*t.interp.scene)
             .UserInterface()
             .ShowMessage("Batcher Message: " + text, "Moravelle", app::kIconInformation);
       return nullptr;
     }},
    {"BunSim",
     [](MrvSceneThing&, const TslCall& call) -> TslPtr {
       if (call.Count() != 4) return call.NoSuchMember();
       return call.Result(RunBunSim(call.Int(0), call.Int(1), call.Int(2), call.Int(3)));
     }},
    {"GetMRUfile", GetRecent<0>},
    {"GetMRUexport", GetRecent<1>},
    {"GetMRUscript", GetRecent<2>},
    {"ClearMRUfile", ClearRecent<0>},
    {"ClearMRUexport", ClearRecent<1>},
    {"ClearMRUscript", ClearRecent<2>},
    {"mapColor",
     [](MrvSceneThing&, const TslCall& call) -> TslPtr {
       if (!call.Matches("vs")) return call.NoSuchMember();
       const Vector color = call.VectorAt(0);
       const ColorMapPtr map = ColorMapManager::Instance().Find(call.Text(1));
       // With no colour map of that name the colour comes back unchanged and no error is raised.
       if (!map) return call.Result(color);
       // The map works on float triples, so the vector's components are narrowed first. The same
       // array is input and output, and the count of 1 makes it a single colour.
       float rgb[3] = {float(color.x), float(color.y), float(color.z)};
       map->ApplyFloat(rgb, rgb, 1);
       return call.Result(Vector{rgb[0], rgb[1], rgb[2]});
     }},
    {"LoadColorMap",
     [](MrvSceneThing&, const TslCall& call) -> TslPtr {
       if (!call.Matches("s")) return call.NoSuchMember();
       ColorMapManager::Instance().Add(call.Text(0));
       return nullptr;
     }},
    {"NAdvCnsKind",
     [](MrvSceneThing&, const TslCall& call) -> TslPtr {
       if (call.Count() != 0) return call.NoSuchMember();
       return call.Result(double(AllAdvCnsDescriptions().size()));
     }},
    {"AdvCnsKind",
     [](MrvSceneThing&, const TslCall& call) -> TslPtr {
       if (!call.Matches("n")) return call.NoSuchMember();
       // Rounded to the nearest whole number, so 2.6 asks for kind 3, which is kinds[2]. Out of
       // range gives null, which lets a script step through the kinds until nothing comes back.
       const int n = int(std::nearbyint(call.Number(0)));
       const auto kinds = AllAdvCnsDescriptions();
       if (n < 1 || n > std::ssize(kinds)) return nullptr;
       return call.Result(std::string(kinds[n - 1]->Name()));
     }},
    {"NewPhase", [](MrvSceneThing&, const TslCall& call) -> TslPtr { return NewPhaseFromScript(call); }},
    {"NPhaseKind",
     [](MrvSceneThing&, const TslCall& call) -> TslPtr {
       return call.Count() == 0 ? call.Result(double(kPhaseKindCount)) : call.NoSuchMember();
     }},
    {"MLObjectSegmentation", [](MrvSceneThing&, const TslCall& call) { return NewObjectSegmentationThing(call); }},
    {"MLMaskPropagation", [](MrvSceneThing&, const TslCall& call) { return NewMaskPropagationThing(call); }},
    {"MLOpticalFlow", [](MrvSceneThing&, const TslCall& call) { return NewOpticalFlowThing(call); }},
    {"MLRotoFromMasks", [](MrvSceneThing&, const TslCall& call) { return NewRotoSplineFromMasks(call); }},
    {"MLDenoise", [](MrvSceneThing&, const TslCall& call) { return MLDenoiseMember(call); }},
    {"MLRetime", [](MrvSceneThing&, const TslCall& call) { return MLRetimeMember(call); }},
    {"MLUpres", [](MrvSceneThing&, const TslCall& call) { return MLUpresMember(call); }},
    {"MLInpaint", [](MrvSceneThing&, const TslCall& call) { return MLInpaintMember(call); }},
    {"MLVideoInpaint", [](MrvSceneThing&, const TslCall& call) { return MLVideoInpaintMember(call); }},
    {"MLMatting", [](MrvSceneThing&, const TslCall& call) { return NewMattesFromMasks(call); }},
    {"txComputeTextures",
     [](MrvSceneThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() != 0) return call.NoSuchMember();
       // Runs without a progress display; the script learns only whether the computation finished,
       // as 1 or 0.
       return call.Result(ComputeTextures(*t.interp.scene, -1, NoProgress()).Finished() ? 1.0 : 0.0);
     }},
    // The parameter string, the output file and the writer's settings; 1 when every frame was written.
    {"ZuveDariz",
     [](MrvSceneThing& t, const TslCall& call) -> TslPtr {
       // All three arguments must really be strings, so a number is refused and not turned into
       // text. The count and Has(i) are tested before call[i] is dereferenced; the order of the
       // conditions matters.
       for (int i = 0; i < 3; ++i) {
         if (call.Count() != 3 || !call.Has(i) || std::string_view(call[i]->TypeName()) != "String")
           return call.NoSuchMember();
       }
       ZuveDarizParams params;
       // Init has to run before Parse, so that it can't overwrite what was read from the script's
       // string.
       params.Init();
       params.Parse(call.Text(0));
       // Set by the run through its reference parameter, and read below to decide whether a
       // failure still needs a log entry.
       bool shown = false;
       const ZuveDarizResult result = RunZuveDarizForScript(*t.interp.scene, params, call.Text(1), call.Text(2), shown);
       // The script is given the result only; with no progress dialog to show why a run failed, the log says it.
       if (!shown && !result.Ok() && !result.messages.empty()) LogError("ZuveDariz: " + result.messages);
       return call.Result(result.Ok() ? 1.0 : 0.0);
     }},
};

// Reading one of these gives the newest entry of its list, and assigning adds an entry. Both
// functions in a row must carry the same list number, or a script would read from one list and
// write to another.
const Attribute kRecentAttributes[] = {
    {"MRUfile", GetNewestRecent<0>, SetNewestRecent<0>},
    {"MRUexport", GetNewestRecent<1>, SetNewestRecent<1>},
    {"MRUscript", GetNewestRecent<2>, SetNewestRecent<2>},
};

}  // namespace

// The tables are private to this file, and these two functions hand them out as views. The arrays
// have static storage, so the spans stay valid while the program runs.
std::span<const ThingMember<MrvSceneThing>> SceneAppMembers() { return kAppMembers; }
std::span<const ThingAttribute<MrvSceneThing>> SceneRecentAttributes() { return kRecentAttributes; }
