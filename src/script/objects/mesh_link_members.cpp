// The mesh calls of vertex links, alignment to solved trackers and pins. Vertices and links count from 1.
#include <string>

#include "engine/mesh/mesh_geometry.h"
#include "engine/mesh/mesh_links.h"
#include "engine/solve/pin_mesh.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "script/lang/interp.h"
#include "script/objects/mesh_things.h"
#include "script/objects/object_things.h"
#include "script/objects/shot_things.h"
#include "script/objects/tracker_thing.h"

namespace {

using Member = ThingMember<MrvMeshThing>;

MrvI& SceneOf(MrvMeshThing& m) { return *m.interp.scene; }

/// Link n (from 1), or null after the report.
const VertexTrackerLink* LinkAt(MrvMeshThing& m, const TslCall& call) {
  const auto links = Db(SceneOf(m)).List<VertexTrackerLink>(MESH, m.first, MESH_TRACKER_LINK);
  const int n = call.Int(0);
  // With 4 links, 1 to 4 are accepted; with none, every number is refused.
  if (n < 1 || n > int(links.size())) {
    m.interp.RunTimeError("link index out of range", m.line);
    return nullptr;
  }
  // Points at the entry for link n. VLinkVtx and VLinkTrk read one field from it at once and don't
  // keep it, which a later change to the links would make unsafe.
  return &links[n - 1];
}

/// Vertex v (from 1) as 0-based, or nothing after the report.
std::optional<int> VertexAt(MrvMeshThing& m, const TslCall& call) {
  const int v = call.Int(0);
  // A mesh without vertices counts 0, so every number is refused. This must come before the
  // subtraction below, whose result is used as an index unchecked.
  if (v < 1 || v > Db(SceneOf(m)).CountOrZero(MESH, m.first, MESH_VTX)) {
    m.interp.RunTimeError("vertex index out of range", m.line);
    return std::nullopt;
  }
  return v - 1;
}

constexpr char kNoAlignment[] = "The mesh could not be fitted to its linked trackers";

// The options are a template argument, so each variant is a plain function for the table. A frame
// below 0 is fitted as frame 0. The script gets the message whichever way the fit went.
template <int kOptions>
TslPtr Align(MrvMeshThing& m, const TslCall& call) {
  if (call.Count()) return call.NoSuchMember();
  std::string message;
  // Empty text means success to a script, so a fit that failed without saying why still answers a reason.
  if (!AlignViaLinksWithScaling(SceneOf(m), m.first, std::max(m.Frame(), 0), kOptions, message) && message.empty())
    message = kNoAlignment;
  return call.Result(message);
}

// Wrong arguments are refused before a handler touches the scene. Null stands both for "nothing to
// answer" and for an error already reported.
const Member kLinkMembers[] = {
    {"NVLinks",
     [](MrvMeshThing& m, const TslCall& call) -> TslPtr {
       if (call.Count()) return call.NoSuchMember();
       // A mesh without a link list answers 0. The result is the highest link number VLinkVtx and
       // VLinkTrk accept.
       return call.Result(Db(SceneOf(m)).CountOrZero(MESH, m.first, MESH_TRACKER_LINK));
     }},
    {"DeleteVLinks",
     [](MrvMeshThing& m, const TslCall& call) -> TslPtr {
       if (call.Count()) return call.NoSuchMember();
       DeleteVLinks(Db(SceneOf(m)), m.first);
       return nullptr;
     }},
    {"VLinkVtx",
     [](MrvMeshThing& m, const TslCall& call) -> TslPtr {
       if (!call.Matches("n")) return call.NoSuchMember();
       const VertexTrackerLink* link = LinkAt(m, call);
       // The link number and the vertex number are unrelated: if link 1 is tied to the stored
       // vertex 4, the answer for 1 is 5.
       return link ? call.Result(link->vertex + 1) : nullptr;
     }},
    {"VLinkTrk",
     [](MrvMeshThing& m, const TslCall& call) -> TslPtr {
       if (!call.Matches("n")) return call.NoSuchMember();
       const VertexTrackerLink* link = LinkAt(m, call);
       return link ? new MrvTrkThing(m.interp, link->tracker, call.line) : nullptr;
     }},
    {"TrkVLink",
     [](MrvMeshThing& m, const TslCall& call) -> TslPtr {
       const MrvShotThing* shot = call.Count() == 2 ? call[1].As<MrvShotThing>() : nullptr;
       // The first argument must be known to be a number here, since VertexAt reads it as one
       // without checking.
       if (!shot || !NumberOf(call[0])) return call.NoSuchMember();
       const std::optional<int> vertex = VertexAt(m, call);
       if (!vertex) return nullptr;
       const int tracker = TrkVLink(Db(SceneOf(m)), m.first, *vertex, shot->first);
       // A negative index means that no linked tracker was found for that vertex and shot. That is
       // an ordinary answer, so the script gets null and no error.
       return tracker < 0 ? nullptr : new MrvTrkThing(m.interp, tracker, call.line);
     }},
    {"AddVLink",
     [](MrvMeshThing& m, const TslCall& call) -> TslPtr {
       const MrvTrkThing* tracker = call.Count() == 2 ? call[1].As<MrvTrkThing>() : nullptr;
       if (!tracker || !NumberOf(call[0])) return call.NoSuchMember();
       // The vertex is checked against the mesh first; when it is out of range, the report is made
       // and no link is added.
       if (const std::optional<int> vertex = VertexAt(m, call)) AddVLink(SceneOf(m), m.first, *vertex, tracker->first);
       return nullptr;
     }},
    {"AlignViaLinks", Align<0>},
    {"AlignViaLinksUniform", Align<kAlignUniformScale>},
    // The same as the uniform form, as scripts have always had it.
    {"AlignViaLinksScaled", Align<kAlignUniformScale>},
    {"UpdateVerticesFromLinks",
     [](MrvMeshThing& m, const TslCall& call) -> TslPtr {
       // Both the form without arguments and the form with a shot or a camera are valid; the kind
       // of the argument is checked further down.
       if (call.Count() > 1) return call.NoSuchMember();
       MrvI& scene = SceneOf(m);
       // The update recomputes the bounds itself, and only when it moved a vertex.
       if (call.Count() == 0) {
         UpdateVerticesFromLinks(scene, m.first);
       } else {
         const MrvShotThing* shot = call[0].As<MrvShotThing>();
         const MrvObjThing* camera = call[0].As<MrvObjThing>();
         // At most one of the two pointers is set. Past this test a null `shot` therefore means
         // that `camera` is set, which the choice of the shot below relies on.
         if (!shot && !camera) return m.interp.RunTimeError("Bad UpdateVerticesFromLinks arguments", m.line);
         // A camera without a shot is asked for the links of no shot: those of its trackers, not the host's.
         UpdateVerticesFromShotLinks(scene, m.first, std::max(m.Frame(), 0),
                                     shot ? shot->first : Objects(scene).GetObjShot(camera->first));
       }
       // Runs after either form, whether or not a vertex moved, but not after a bad argument,
       // which has already returned.
       Windows(scene).FlushGLCaches();
       return nullptr;
     }},
    {"RunPin",
     [](MrvMeshThing& m, const TslCall& call) -> TslPtr {
       if (call.Count()) return call.NoSuchMember();
       RunPin(SceneOf(m), m.first);
       return nullptr;
     }},
    {"ClearPins",
     [](MrvMeshThing& m, const TslCall& call) -> TslPtr {
       if (call.Count()) return call.NoSuchMember();
       MrvI& scene = SceneOf(m);
       // The four are reset together, so that no shot or frame of the old pins outlives the pins
       // themselves. The points and their coordinates are lists and are emptied; the shot and the
       // frame are single values and are overwritten.
       Db(scene).Clear(MESH, m.first, MESH_PIN_POINTS);
       Db(scene).Clear(MESH, m.first, MESH_PIN_UVS);
       Db(scene).Put(Ruid{0}, MESH, m.first, MESH_PIN_SHOT);
       Db(scene).Put(-1, MESH, m.first, MESH_PIN_FRAME);
       return nullptr;
     }},
    {"HasAnimatedParentTracker",
     [](MrvMeshThing& m, const TslCall& call) -> TslPtr {
       if (call.Count()) return call.NoSuchMember();
       MrvI& scene = SceneOf(m);
       // The parent is stored by its unique id, not by its index, so it has to be looked up before
       // its attributes can be read.
       const int tracker =
           SceneWide(scene).FindByUniqueId(TRACKER, Db(scene).Get<Ruid>(MESH, m.first, MESH_PARENT_TRACKER));
       // The index test must come first, as a negative index can't be used to read the tracker. A
       // mesh without a parent answers false, and so does one whose parent is solved in any way
       // other than per frame.
       return call.Result(tracker >= 0 && Db(scene).Get<int>(TRACKER, tracker, TRACKER_ISSOLVED) == TKSOLVE_PER_FRAME);
     }},
};

}  // namespace

// A view of the static table, valid for the whole run.
std::span<const Member> MeshLinkMembers() { return kLinkMembers; }
