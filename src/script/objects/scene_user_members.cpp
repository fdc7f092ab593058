// `Scene` calls that reach the user and the whole scene: the selection, the file panels, the solve, whole meshes read
// from files and inverted distortion maps.
#include <cmath>

#include "core/base/paths.h"
#include "core/image/img_buffer.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "engine/formats/image_file.h"
#include "engine/formats/movie_output.h"
#include "engine/mesh/mesh_files.h"
#include "engine/movie/qt_movie_output.h"
#include "engine/preprocess/uv_maps.h"
#include "engine/solve/solve_scene.h"
#include "scene/items/things/thing.h"
#include "script/lang/host.h"
#include "script/lang/interp.h"
#include "script/objects/checkline_things.h"
#include "script/objects/curve_things.h"
#include "script/objects/dialog_object.h"
#include "script/objects/extra_things.h"
#include "script/objects/flex_things.h"
#include "script/objects/light_things.h"
#include "script/objects/mesh_things.h"
#include "script/objects/object_things.h"
#include "script/objects/scene_thing.h"
#include "script/objects/tracker_thing.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/widget.h"

class MrvI;

namespace {

using Attribute = ThingAttribute<MrvSceneThing>;
using Member = ThingMember<MrvSceneThing>;

MrvI& SceneOf(MrvSceneThing& thing) { return *thing.interp.scene; }

/// The selection as the item object of its kind; nothing for none or a kind that scripts have no object for.
TslPtr SelectionObject(MrvSceneThing& t, int line) {
  const ThingPtr selected = MakeSelectionThing(SceneOf(t));
  if (!selected) return nullptr;
  TslInterp& interp = t.interp;
  const int index = selected->Index();
  switch (selected->Kind()) {
    case THING_TRACKER:
    case THING_SEED: return new MrvTrkThing(interp, index, line);
    case THING_EXTRA: return new MrvExtraPtThing(interp, index, line);
    case THING_MESH: return new MrvMeshThing(interp, index, line);
    case THING_CAMERA:
    case THING_OBJECT: return new MrvObjThing(interp, index, line);
    case THING_LIGHT: return new MrvLiteThing(interp, PackedItem(index), line);
    case THING_FLEX: return new MrvFlexThing(interp, PackedItem(index), line);
    case THING_CURVE: return new MrvCurveThing(interp, PackedItem(index), line);
    case THING_CHECKLINE: return new MrvChecklineThing(interp, ChecklineObject(index), ChecklineLine(index), line);
    default: return nullptr;
  }
}

/// The selection item that a script object names; null for any other value.
ThingPtr SelectionFor(MrvI& scene, const TslPtr& value) {
  if (const auto* object = value.As<MrvObjThing>()) return MakeThing(scene, THING_OBJECT, object->first);
  if (const auto* tracker = value.As<MrvTrkThing>()) return MakeThing(scene, THING_TRACKER, tracker->first);
  if (const auto* mesh = value.As<MrvMeshThing>()) return MakeThing(scene, THING_MESH, mesh->first);
  if (const auto* light = value.As<MrvLiteThing>()) return MakeThing(scene, THING_LIGHT, PackThingIndex(light->first));
  if (const auto* point = value.As<MrvExtraPtThing>()) return MakeThing(scene, THING_EXTRA, point->first);
  if (const auto* flex = value.As<MrvFlexThing>()) return MakeThing(scene, THING_FLEX, PackThingIndex(flex->first));
  if (const auto* curve = value.As<MrvCurveThing>()) return MakeThing(scene, THING_CURVE, PackThingIndex(curve->first));
  if (const auto* line = value.As<MrvChecklineThing>())
    return MakeThing(scene, THING_CHECKLINE, PackChecklineIndex(line->first, line->second));
  return nullptr;
}

const Attribute kUserAttributes[] = {
    {"selected", SelectionObject,
     [](MrvSceneThing& t, const TslPtr& value) {
       SelectThing(SceneOf(t), SelectionFor(SceneOf(t), value).get());
       return true;
     }},
};

template <bool kSave>
TslPtr AskForFile(MrvSceneThing&, const TslCall& call) {
  if (!call.Matches("sss")) return call.NoSuchMember();
  std::string path = call.Text(1);
  const bool chosen = ChooseFileName(kSave, path, ScriptFileFilters(call.Text(0), call.Text(2), kSave), call.Text(0),
                                     AppMainWindow(), kSave ? PREF_FOLDER_EXPORT : PREF_FOLDER_IMPORT);
  return call.Result(chosen ? path : std::string());
}

/// A new mesh from a file; nothing when it can't be read. A quiet reader asks and shows nothing.
template <std::optional<int> (*kRead)(MrvI&, const std::string&, int, bool), bool kQuiet = true>
TslPtr ReadNewMesh(MrvSceneThing& t, const TslCall& call) {
  if (!call.Matches("s")) return call.NoSuchMember();
  const std::optional<int> mesh = kRead(SceneOf(t), call.Text(0), -1, kQuiet);
  return mesh ? new MrvMeshThing(t.interp, *mesh, call.line) : nullptr;
}

const Member kUserMembers[] = {
    {"OpenFile", AskForFile<false>},
    {"SaveFile", AskForFile<true>},
    // The whole phase graph from its root, or the whole scene, clearing every done flag first.
    {"Solve",
     [](MrvSceneThing& t, const TslCall& call) -> TslPtr {
       if (call.Count() != 0) return call.NoSuchMember();
       SolveScene(SceneOf(t), {.phase = -1, .doneFlags = DoneFlagMode::ClearAll});
       return nullptr;
     }},
    // The settings come back changed only when the user chose others for a writer that has them.
    {"SetCompression",
     [](MrvSceneThing&, const TslCall& call) -> TslPtr {
       if (!call.Matches("ss")) return call.NoSuchMember();
       std::string options = call.Text(1);
       const auto& ask = SceneAppCalls().askWriterOptions;
       if (ask && NewMovieOutput(call.Text(0))) ask(call.Text(0), options);
       return call.Result(options);
     }},
    {"ReadMesh", ReadNewMesh<ImportMesh>},
    {"ReadOBJ", ReadNewMesh<ReadOBJ>},
    {"ReadPLY", ReadNewMesh<ReadPLY>},
    {"ReadMBM", ReadNewMesh<ReadMBM>},
    {"ReadLidar", ReadNewMesh<ReadLidar, false>},
    {"InvertUVMap",
     [](MrvSceneThing&, const TslCall& call) -> TslPtr {
       if (!call.Matches("snnns")) return call.NoSuchMember();
       // Read at full precision: an 8-bit map would give an inverse in steps of 1/255 of the image.
       const ImgPtr map = ReadImageFile(call.Text(0), FetchOptions{.wantAlpha = 1, .depth = kDepthFloat});
       const ImgPtr inverse = map ? InvertUVMap(*map, call.Int(1), call.Int(2)) : nullptr;
       if (!inverse || !NewImageOutput(GetExtension(call.Text(4), false)) || !MayWriteFile(call.interp, call.Text(4)))
         return call.Result(0);
       return call.Result(SaveImageFile(call.Text(4), *inverse, "none", call.Number(3)) ? 1 : 0);
     }},
};

}  // namespace

std::span<const ThingAttribute<MrvSceneThing>> SceneUserAttributes() { return kUserAttributes; }
std::span<const ThingMember<MrvSceneThing>> SceneUserMembers() { return kUserMembers; }
