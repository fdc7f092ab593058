// Meshes: placement, vertices, normals, texture coordinates and faces. Vertices are in the mesh's own coordinates.
#include "script/objects/mesh_things.h"

#include <algorithm>
#include <cmath>

#include "engine/interchange/vertex_cache.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_cache.h"
#include "engine/mesh/mesh_edit.h"
#include "engine/mesh/mesh_files.h"
#include "engine/mesh/mesh_geometry.h"
#include "engine/mesh/mesh_queries.h"
#include "engine/mesh/mesh_topology.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/object_access.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/tracker_access.h"
#include "script/lang/blob.h"
#include "script/lang/host.h"
#include "script/lang/interp.h"
#include "script/lang/list.h"
#include "script/objects/axis_values.h"
#include "script/objects/mesh_edge_things.h"
#include "script/objects/object_things.h"
#include "script/objects/tracker_thing.h"

namespace {

/// The one check of a face's corners, on every road that stores a face: each is a vertex of the mesh (0-based).
bool VertexInMesh(int vertex, int vertices) { return vertex >= 0 && vertex < vertices; }
// Corners are 0-based here, so callers take one off a script's numbers first. With 4 vertices the
// script's (1, 2, 4) arrives as 0, 1, 3 and passes, while (1, 2, 5) arrives with a 4 and fails. A
// mesh without vertices refuses every face.
bool CornersInMesh(const Face& face, int vertices) {
  return std::ranges::all_of(face.v, [vertices](int vertex) { return VertexInMesh(vertex, vertices); });
}

using Attribute = ThingAttribute<MrvMeshThing>;

MrvI& SceneOf(MrvMeshThing& thing) { return *thing.interp.scene; }
// Builds a call without arguments, just to reach TslCall::Result. Attribute getters thereby wrap
// their numbers, texts and vectors as method calls do, at the line on which the attribute was
// read.
TslCall Reply(MrvMeshThing& thing, int line) { return {thing.interp, {}, line}; }

int CountOf(MrvMeshThing& t, int attribute) { return Db(SceneOf(t)).CountOrZero(MESH, t.first, attribute); }

/// The part of the placement a name asks for: "trans" and the other transform names, in the script's axes; with
/// "zup" in the scene's; with "w" in the world at the frame; with "pt" moved by the parent tracker's solved position.
/// Both of the latter are the identity at a negative frame.
TslPtr Placement(MrvMeshThing& t, std::string_view name, int line) {
  // The prefixes come off in a fixed order, "zup" first and then "pt" or "w". So "zupwtrans" sets
  // sceneAxes, then picks the world frame, and leaves "trans" as the name to look up.
  const bool sceneAxes = name.starts_with("zup");
  if (sceneAxes) name.remove_prefix(3);
  enum class Frame { Own, World, Tracker } frame = Frame::Own;
  if (name.starts_with("pt")) {
    frame = Frame::Tracker, name.remove_prefix(2);
  } else if (name.starts_with("w") && name != "vec") {
    frame = Frame::World, name.remove_prefix(1);
  }
  // Null for a name that is no transform name lets GetAttribute go on to its next source. The test
  // comes before any placement is worked out, since nearly every attribute name that is not in the
  // relation tables passes through here.
  if (!IsTransformAttribute(t.interp, name, "", line)) return nullptr;
  const int at = t.Frame();
  // The order of the tests matters. The mesh's own placement is chosen before the frame is looked
  // at, so "trans" still answers at a negative frame, while the two functions that take a frame
  // are called with zero or more.
  const Transform xf = frame == Frame::Own     ? Db(SceneOf(t)).Get<Transform>(MESH, t.first, MESH_TRANSFORM)
                       : at < 0                ? Transform{}
                       : frame == Frame::World ? GetMeshTransform(SceneOf(t), t.first, at)
                                               : GetMeshTrackerTransform(SceneOf(t), t.first, at);
  return GetTransformAttribute(t.interp, xf, name, sceneAxes ? 0 : kTransformToScriptAxes | kTransformOneSided, "",
                               line);
}

/// In the script's axes, each component ordered again after the turn; a mesh without bounds gives the empty box's.
TslPtr BoundsCorner(MrvMeshThing& t, bool high, int line) {
  // A corner that the mesh does not hold keeps the empty box's.
  MeshBounds bounds;
  bounds.low = Db(SceneOf(t)).GetOr<Vector>(bounds.low, MESH, t.first, MESH_BBLO);
  bounds.high = Db(SceneOf(t)).GetOr<Vector>(bounds.high, MESH, t.first, MESH_BBHI);
  // An empty box skips both the turn and the ordering, so its corners go out as they are and no
  // axis mode has to be found for them.
  if (!bounds.IsEmpty()) {
    const std::optional<AxisMode> mode = ScriptAxisMode(t.interp, line);
    if (!mode) return nullptr;
    // Both corners are turned even though one is asked for, because a turn can swap their order.
    // Where an axis is negated, a low of 1 and a high of 3 become -1 and -3; the component-wise
    // minimum and maximum put them back as -3 and -1.
    const Vector low = VectorToScriptAxes(bounds.low, *mode), top = VectorToScriptAxes(bounds.high, *mode);
    // Adding zero turns the turn's negative zeros into plain ones.
    bounds.low = ComponentMin(low, top) + Vector{}, bounds.high = ComponentMax(low, top) + Vector{};
  }
  return Reply(t, line).Result(high ? bounds.high : bounds.low);
}

// The maps live for this one call, and GetUniqueMaps is asked for the whole set whichever kind is
// wanted. A script that reads all three unique counts therefore calls it three times.
TslPtr UniqueCount(MrvMeshThing& t, MeshValueKind kind, int line) {
  MeshUniqueMaps maps;
  GetUniqueMaps(Db(SceneOf(t)), t.first, maps);
  return Reply(t, line).Result(maps[kind].Count());
}

/// "svec", "sx", "sy" or "sz": the scale in the script's axes and without sign.
TslPtr ScalePart(MrvMeshThing& t, std::string_view name, int line) {
  return GetVectorAttribute(t.interp, Db(SceneOf(t)).Get<Vector>(MESH, t.first, MESH_SCALE), name,
                            kVectorToScriptAxes | kVectorAbsolute, "s", line);
}

// Names that need more than a read of one stored value: a name, a getter and, where the name can
// be written, a setter. This table is searched before the placement names, the user attributes and
// kStoredValues, so an entry here hides a user attribute of the same name on reading.
const Attribute kRelations[] = {
    {"obj",
     [](MrvMeshThing& t, int line) -> TslPtr {
       // A mesh without a host object answers the number 0, whereas parentTracker below answers
       // null when there is no tracker.
       const int host = Db(SceneOf(t)).Get<int>(MESH, t.first, MESH_PARENT);
       if (host < 0) return Reply(t, line).Result(0);
       return new MrvObjThing(t.interp, host, line);
     },
     [](MrvMeshThing& t, const TslPtr& value) {
       // A value that is not an object passes -1 on, which is how a mesh without a host is stored.
       // Writing back the 0 that the getter gives therefore leaves such a mesh as it was.
       const MrvObjThing* host = value.As<MrvObjThing>();
       Meshes(SceneOf(t)).SetMeshObject(t.first, host ? host->first : -1);
       return true;
     }},
    {"parentTracker",
     [](MrvMeshThing& t, int line) -> TslPtr {
       const int tracker = Meshes(SceneOf(t)).GetParentTracker(t.first);
       return tracker < 0 ? nullptr : new MrvTrkThing(t.interp, tracker, line);
     },
     [](MrvMeshThing& t, const TslPtr& value) {
       // Null is refused, so the write passes on to the user attributes and the stored values.
       // Another value that is no tracker, such as 0, is accepted and passes -1 on to take the
       // parent away.
       if (!value) return false;
       const MrvTrkThing* tracker = value.As<MrvTrkThing>();
       Meshes(SceneOf(t)).SetParentTracker(t.first, tracker ? tracker->first : -1);
       return true;
     }},
    {"vtx", [](MrvMeshThing& t, int line) -> TslPtr { return new MrvMeshVtxListThing(t.interp, t.first, line); }},
    {"norm", [](MrvMeshThing& t, int line) -> TslPtr { return new MrvMeshNormListThing(t.interp, t.first, line); }},
    {"texco", [](MrvMeshThing& t, int line) -> TslPtr { return new MrvMeshTexCoListThing(t.interp, t.first, line); }},
    {"vtxColor",
     [](MrvMeshThing& t, int line) -> TslPtr { return new MrvMeshVtxColorListThing(t.interp, t.first, line); }},
    {"face", [](MrvMeshThing& t, int line) -> TslPtr { return new MrvMeshFaceListThing(t.interp, t.first, line); }},
    {"nVertex", [](MrvMeshThing& t, int line) { return Reply(t, line).Result(CountOf(t, MESH_VTX)); }},
    {"nFace", [](MrvMeshThing& t, int line) { return Reply(t, line).Result(CountOf(t, MESH_FACE)); }},
    {"hasNormals", [](MrvMeshThing& t, int line) { return Reply(t, line).Result(CountOf(t, MESH_NORMAL) > 0); }},
    {"hasTexCos", [](MrvMeshThing& t, int line) { return Reply(t, line).Result(CountOf(t, MESH_TEXC) > 0); }},
    {"svec", [](MrvMeshThing& t, int line) { return ScalePart(t, "svec", line); },
     [](MrvMeshThing& t, const TslPtr& value) {
       // VectorFromScriptAxes works on the vector in place and reports whether it could. Reading
       // through ScalePart asks for absolute values too, so a turn that negates an axis doesn't
       // leave a sign on the scale in either direction.
       std::optional<Vector> scale = AsVector(value);
       if (!scale || !VectorFromScriptAxes(t.interp, *scale, kVectorAbsolute, t.line)) return false;
       SetMeshScale(SceneOf(t), t.first, *scale);
       return true;
     }},
    {"isSelected",
     [](MrvMeshThing& t, int line) { return Reply(t, line).Result(IsMeshSelected(Db(SceneOf(t)), t.first)); },
     [](MrvMeshThing& t, const TslPtr& value) {
       const std::optional<double> on = NumberOf(value);
       if (on) SelectMesh(Db(SceneOf(t)), t.first, TslInteger(*on) != 0);
       return bool(on);
     }},
    {"willDelete", [](MrvMeshThing& t, int line) { return Reply(t, line).Result(t.IsMarkedForDelete()); },
     [](MrvMeshThing& t, const TslPtr& value) {
       const std::optional<double> on = NumberOf(value);
       if (!on) return false;
       // The number is compared as it stands, so 0.5 marks the mesh as well. Marking only adds the
       // mesh to the interpreter's deferred deletes, which is why writing 0 later in the script
       // can still take it back.
       if (*on != 0) {
         t.MarkForDelete();
       } else {
         t.interp.DeferredDeletes(TslDeleteKind::Mesh).erase(t.first);
       }
       return true;
     }},
    // The vertex cache: written through SetVertexCache, which lets go of files that no mesh names any more, also on
    // undo and redo.
    {"vtxCacheFile",
     [](MrvMeshThing& t, int line) {
       return Reply(t, line).Result(Db(SceneOf(t)).GetS(MESH, t.first, MESH_VTXCACHE_FILE));
     },
     [](MrvMeshThing& t, const TslPtr& value) {
       const std::optional<std::string> file = TextOf(value);
       if (!file) return false;
       SetVertexCache(Db(SceneOf(t)), t.first, *file);
       return true;
     }},
    {"vtxCacheAxisMode",
     [](MrvMeshThing& t, int line) {
       return Reply(t, line).Result(Db(SceneOf(t)).Get<int>(MESH, t.first, MESH_VTXCACHE_AXES));
     },
     [](MrvMeshThing& t, const TslPtr& value) {
       const std::optional<double> mode = NumberOf(value);
       // The empty optional stands for a file that is not given, so this call carries the axis
       // mode alone. The frame offset's setter leaves both the file and the mode empty in the same
       // way.
       if (mode) SetVertexCache(Db(SceneOf(t)), t.first, std::nullopt, TslInteger(*mode));
       return bool(mode);
     }},
    {"vtxCacheFrameOffset",
     [](MrvMeshThing& t, int line) {
       return Reply(t, line).Result(Db(SceneOf(t)).Get<int>(MESH, t.first, MESH_VTXCACHE_OFFSET));
     },
     [](MrvMeshThing& t, const TslPtr& value) {
       const std::optional<double> offset = NumberOf(value);
       if (offset) SetVertexCache(Db(SceneOf(t)), t.first, std::nullopt, std::nullopt, TslInteger(*offset));
       return bool(offset);
     }},
    {"txHasTexture",
     [](MrvMeshThing& t, int line) { return Reply(t, line).Result(HasTexture(Db(SceneOf(t)), t.first) ? 1 : 0); }},
    // How many distinct positions, normals and texture coordinates the mesh has.
    {"nUniqueVertex", [](MrvMeshThing& t, int line) { return UniqueCount(t, MeshValueKind::Vertex, line); }},
    {"nUniqueNormal", [](MrvMeshThing& t, int line) { return UniqueCount(t, MeshValueKind::Normal, line); }},
    {"nUniqueTexture", [](MrvMeshThing& t, int line) { return UniqueCount(t, MeshValueKind::Texture, line); }},
    {"bboxLow", [](MrvMeshThing& t, int line) { return BoundsCorner(t, false, line); }},
    {"bboxHigh", [](MrvMeshThing& t, int line) { return BoundsCorner(t, true, line); }},
    {"indexInMesh", [](MrvMeshThing& t, int line) { return Reply(t, line).Result(t.first + 1); }},
};

// Names that map straight onto one stored value. Reading and writing come here last, after the
// user attributes. Two names may share a value, as "isDone" and "lock" do, and the three illum
// entries count on their components having consecutive attribute numbers from MESH_ILLUM. A name
// that needs a check or a side effect belongs in kRelations instead.
const KeyedAttribute kStoredValues[] = {
    {"nm", 0, MESH_NAME},
    {"uniqueID", KA_READONLY, MESH_RUID},
    {"kind", 0, MESH_TYPE},
    {"color", 0, MESH_COLOR},
    {"file", 0, MESH_FILENAME},
    {"date", 0, MESH_FILEDATE},
    {"invertNormal", 0, MESH_NORI},
    {"backFace", 0, MESH_BACKF},
    {"texFrame", 0, MESH_TXFRM},
    {"isFar", 0, MESH_ISFAR},
    {"show", 0, MESH_SHOW},
    {"isExported", 0, MESH_EXPORTABLE},
    {"showVertices", 0, MESH_SHOW_VERTICES},
    {"shadow", 0, MESH_SHADOW},
    {"opacity", 0, MESH_OPACITY},
    {"shadowLevel", 0, MESH_SHADOW_LEVEL},
    {"txFilename", 0, MESH_TXTR_FNAME},
    {"txIsLit", 0, MESH_TXTR_LIT},
    {"txLow", 0, MESH_UVLO},
    {"txHigh", 0, MESH_UVHI},
    {"txFlip", 0, MESH_TXTR_FLIP},
    {"txCreate", 0, MESH_TXTR_CREATE},
    {"txWantAlpha", 0, MESH_TXTR_WANTALPHA},
    {"txIgnoreGarbage", 0, MESH_TXTR_GARMASK},
    {"txBlockingMode", 0, MESH_TXTR_BMODE},
    {"txXRes", 0, MESH_TXTR_XRES},
    {"txYRes", 0, MESH_TXTR_YRES},
    {"txFormat", 0, MESH_TXTR_FORMAT},
    {"txCompression", 0, MESH_TXTR_CMPRS},
    {"txFilter", 0, MESH_TXTR_FILTER},
    {"txAlphaAdjust", 0, MESH_TXTR_ALTWEAK},
    {"txTiltLimit", 0, MESH_TILTLIMIT},
    {"typeno", 0, MESH_TYPENO},
    {"segments", 0, MESH_SEGMENTS},
    {"isDone", 0, MESH_LOCK},
    {"lock", 0, MESH_LOCK},
    {"dedupeFile", 0, MESH_DEDUPE_FILE},
    {"dedupeState", 0, MESH_DEDUPED},
    {"pivot", 0, MESH_PIVOT_OFFSET},
    {"illumR", 0, MESH_ILLUM},
    {"illumG", 0, MESH_ILLUM + 1},
    {"illumB", 0, MESH_ILLUM + 2},
    // The pins of a mesh pinned on a frame of a shot; "pinShot" is the shot itself.
    {"pinFrame", 0, MESH_PIN_FRAME},
    {"pinFlags", 0, MESH_PIN_FLAGS},
};

}  // namespace

int MrvMeshListThing::ElementCount() {
  const MrvI* scene = Scene();
  return scene ? Db(*scene).CountOrZero(MESH) : 0;
}

TslPtr MrvMeshListThing::LookupKey(std::string_view key, int atLine) {
  const MrvI* scene = Scene();
  // The null scene is tested in the loop condition, so without one the loop never runs and the
  // answer is null.
  for (int mesh = 0; scene && mesh < Db(*scene).CountOrZero(MESH); ++mesh) {
    // A number that holds no mesh is passed over before its name is read. Names are compared
    // exactly, and where two meshes share a name the one with the lower number is found.
    if (Db(*scene).Has(MESH, mesh) && Db(*scene).GetS(MESH, mesh, MESH_NAME) == key)
      return new MrvMeshThing(interp, mesh, atLine);
  }
  return nullptr;
}

TslPtr MrvMeshListThing::NewElement() {
  MrvI* scene = Scene();
  return scene ? new MrvMeshThing(interp, NewMesh(*scene), line) : nullptr;
}

// The result may be null for a call that was carried out, so the returned bool, not the result,
// tells whether the name was a user attribute call.
TslPtr MrvMeshListThing::FunEval(std::string_view name, const TslCall& call) {
  TslPtr result;
  if (UserAttributeCall(name, MESH, MESH_UATTR, call, result)) return result;
  return call.NoSuchMember();
}

TslPtr MrvMeshThing::GetAttribute(std::string_view name, int atLine) {
  // Scripts can hold a mesh object after its mesh is gone, so the entry points of this class test
  // for that before they touch the scene.
  if (!Live(MESH)) return nullptr;
  // An entry that is found ends the search, even when it has no getter or its getter answers null.
  // That is how a null from "parentTracker" reaches the script instead of being looked for among
  // the user attributes. The sources after this one are tried until one of them gives something.
  if (const Attribute* entry = FindThingEntry<Attribute>({kRelations, MeshMoreAttributes()}, name))
    return entry->get ? entry->get(*this, atLine) : nullptr;
  if (TslPtr part = Placement(*this, name, atLine)) return part;
  if (name == "sx" || name == "sy" || name == "sz") return ScalePart(*this, name, atLine);
  if (TslPtr own = GetUserAttribute(interp, MESH, first, MESH_UATTR, name, atLine)) return own;
  return GetKeyedAttribute(interp, name, kStoredValues, atLine, MESH, first);
}

bool MrvMeshThing::SetAttribute(std::string_view name, const TslPtr& value, TslRef&) {
  // True counts the write as dealt with, so the caller doesn't treat the name as one that can't be
  // set.
  if (!Live(MESH)) return true;
  // The corners have getters but no setters in kRelations, so without this test the write would
  // run on to the user attributes and the stored values. True is returned because the error has
  // already been raised.
  if (name == "bboxLow" || name == "bboxHigh")
    return Error("bboxLow/bboxHigh are read only, use Mesh.vtx.Update()"), true;
  // A value that a name's own setter can't take passes on to the user attributes and the table.
  if (const Attribute* entry = FindThingEntry<Attribute>({kRelations, MeshMoreAttributes()}, name);
      entry && entry->set && entry->set(*this, value))
    return true;
  // Only a whole transform under one of these four names is taken here. Another kind of value, or
  // a transform under a name such as "pttrans", goes on to the user attributes and kStoredValues.
  const std::optional<Transform> xf = AsTransform(value);
  if (xf && (name == "trans" || name == "zuptrans" || name == "wtrans" || name == "zupwtrans")) {
    const std::optional<AxisMode> mode = name.starts_with("zup") ? AxisMode::ZUp : ScriptAxisMode(interp, line);
    if (!mode) return false;
    // World from mesh for "wtrans", else host from mesh.
    const Transform given = TransformFromScriptAxes(*xf, *mode, true);
    // This matches both "wtrans" and "zupwtrans"; "trans" and "zuptrans" go to the other branch
    // and set the mesh's own placement.
    if (name.ends_with("wtrans")) {
      // A negative frame is raised to 0 for writing, so the world placement is set as of frame 0.
      // Reading "wtrans" at a negative frame gives the identity instead, so the two don't mirror
      // each other there.
      SetMeshTransform(*interp.scene, first, std::max(Frame(), 0), given);
    } else {
      SetMeshOwnTransform(*interp.scene, first, given);
    }
    return true;
  }
  if (SetUserAttribute(interp, MESH, first, MESH_UATTR, name, value)) return true;
  return SetKeyedAttribute(interp, value, name, kStoredValues, MESH, first);
}

// The names are tried one after the other, and many tests look at the arguments as well. "GetVtx"
// with a text argument, for example, fits no branch and runs on to the member tables at the end,
// while the file readers and "IntersectTracker" refuse a wrong argument themselves.
TslPtr MrvMeshThing::FunEval(std::string_view name, const TslCall& call) {
  if (!Live(MESH)) return nullptr;
  MrvI& scene = *interp.scene;
  if (name == "Clone") return new MrvMeshThing(interp, Meshes(scene).CloneMesh(first), line);
  const int frame = Frame();
  // Rays, hit points and normals are in the scene's own axes.
  if ((name == "IntersectDistance" || name == "IntersectFacet" || name == "IntersectDetails") &&
      (call.Count() == 2 || call.Count() == 3) && call[0].Is(KIND_VECTOR) && call[1].Is(KIND_VECTOR)) {
    // Without a third argument, or with one that is no object, -1 is passed as the camera.
    const MrvObjThing* camera = call.Count() == 3 ? call[2].As<MrvObjThing>() : nullptr;
    const Vector origin = call.VectorAt(0), direction = call.VectorAt(1);
    const std::optional<MeshFacetHit> hit =
        IntersectMesh(scene, first, frame, camera ? camera->first : -1, origin, direction);
    // A miss has to differ from a real answer: -1 for the distance, and 0 for the facet, whose
    // numbers start at 1 for scripts. Facet 0 of the mesh is therefore answered as 1.
    if (name == "IntersectDistance") return call.Result(hit ? hit->distance : -1);
    if (name == "IntersectFacet") return call.Result(hit ? hit->facet + 1 : 0);
    // A miss still gives a list, but an empty one, so a script should look for an entry before it
    // reads "distance".
    auto* details = new ListThing(interp, call.line);
    if (hit) {
      // The distance counts lengths of the direction vector, which is not normalised here. From
      // (0, 0, 0) along (0, 0, 2), a distance of 3 gives the point (0, 0, 6).
      const Vector at = origin + direction * hit->distance;
      Vector mixing;
      const Vector normal = InterpolatedNormal(scene, first, hit->facet, frame, at, &mixing);
      details->AddNamed("distance", call.Result(hit->distance));
      details->AddNamed("position", call.Result(at));
      details->AddNamed("facetNumber", call.Result(hit->facet + 1));
      details->AddNamed("facetNormal", call.Result(hit->normal));
      details->AddNamed("interpolatedNormal", call.Result(normal));
      details->AddNamed("mixingCoefficients", call.Result(mixing));
    }
    return details;
  }
  if (name == "IntersectTracker" && (call.Count() == 1 || call.Count() == 2)) {
    const MrvTrkThing* tracker = call[0].As<MrvTrkThing>();
    if (!tracker) return call.NoSuchMember();
    const MrvObjThing* compensation = call.Count() == 2 ? call[1].As<MrvObjThing>() : nullptr;
    // The tracker needs a valid position on this very frame; without one the answer is null, the
    // same as for a ray that misses the mesh.
    const std::optional<MvPoint> uv = Trackers(scene).GetTkValidUV(tracker->first, frame);
    if (!uv) return nullptr;
    // Along the tracker's sight line from its camera, lens distortion removed.
    const int camera = Objects(scene).GetObjCamera(Trackers(scene).GetTkObject(tracker->first));
    // The ray starts at the camera of the object the tracker belongs to. The optional second
    // argument does not change that; it is only handed to IntersectMesh as its camera.
    const Vector origin = Objects(scene).GetObjTransformValue(camera, frame).t;
    const Vector direction = Objects(scene).ImageRayDirection(camera, frame, *uv);
    const std::optional<MeshFacetHit> hit =
        IntersectMesh(scene, first, frame, compensation ? compensation->first : -1, origin, direction);
    return hit ? TslCall{interp, {}, 0}.Result(origin + direction * hit->distance) : nullptr;
  }
  if (name == "Deformed" || name == "DeformedUS" || name == "DeformedNormals" || name == "DeformedUSNormals") {
    // The axis mode is settled before the mesh is evaluated, so a script without a usable one
    // costs no evaluation.
    const std::optional<AxisMode> mode = ScriptAxisMode(interp, call.line);
    if (!mode) return nullptr;
    GMCacheMesh evaluated(scene, first, frame);
    const Vector scale = Db(scene).Get<Vector>(MESH, first, MESH_SCALE);
    // Takes the scale out of one coordinate: 6 under a scale of 2 gives 3. A scale of 0 can't be
    // divided out, so the coordinate stays as it is.
    const auto unscaled = [](double value, double by) { return by == 0 ? value : value / by; };
    std::vector<TslPtr> vectors;
    if (name == "Deformed" || name == "DeformedUS") {
      for (Vector p : evaluated.Positions()) {
        // The scale is stored in the scene's axes, so it has to come off before the point is
        // turned into the script's.
        if (name == "DeformedUS") p = {unscaled(p.x, scale.x), unscaled(p.y, scale.y), unscaled(p.z, scale.z)};
        vectors.push_back(call.Result(VectorToScriptAxes(p, *mode)));
      }
    } else {
      // A mesh that stores no normals answers (0, 0, 1) for every vertex; the face-averaged normals the cache builds
      // for such a mesh are for drawing only.
      const std::span<const Vector3f> normals =
          CountOf(*this, MESH_NORMAL) == 0 ? std::span<const Vector3f>{} : evaluated.Normals();
      // The vertices set the length of the answer, so the list lines up with that of "Deformed"
      // even when there are fewer normals; the rest are filled with (0, 0, 1).
      const size_t count = evaluated.Positions().size();
      for (size_t i = 0; i < count; ++i) {
        Vector n = i < normals.size() ? Vector{normals[i].x, normals[i].y, normals[i].z} : Vector{0, 0, 1};
        if (name == "DeformedUSNormals") {
          // Normals go the opposite way to points under a scale. Dividing x by the product of the
          // y and z scales is, up to a common factor, the same as multiplying it by the x scale.
          // With a scale of (2, 1, 1) the factors are 1, 0.5 and 0.5, so a normal along (1, 2, 0)
          // turns to (1, 1, 0). A product of 0 leaves the component alone.
          const auto factor = [](double product) { return product == 0 ? 1 : 1 / product; };
          n = {n.x * factor(scale.y * scale.z), n.y * factor(scale.x * scale.z), n.z * factor(scale.x * scale.y)};
          // The factors change the length, so the normal is made one unit long again; one of
          // length 0 is left as it is, since it can't be divided.
          if (const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z); length > 0) n = n / length;
        }
        vectors.push_back(call.Result(VectorToScriptAxes(n, *mode)));
      }
    }
    return NewListFromChildren(interp, vectors, call.line);
  }
  // Mesh files, read into this mesh: 1 when done, 0 when not (the reader logs why). A reader that puts the file into
  // another mesh makes this object that mesh's. A point cloud is read through its options dialog, as from the menu.
  using Reader = std::optional<int> (*)(MrvI&, const std::string&, int, bool);
  const struct {
    std::string_view verb;
    Reader read;
    bool quiet = true;
  } readers[] = {{"ReadMesh", ImportMesh}, {"ReadOBJ", ReadOBJ}, {"ReadPLY", ReadPLY},
                 {"ReadMBM", ReadMBM},     {"ReadDXF", ReadDXF}, {"ReadLidar", ReadLidar, false}};
  for (const auto& reader : readers) {
    if (name != reader.verb) continue;
    if (!call.Matches("s")) return call.NoSuchMember();
    // The reader is given this mesh's number as its target and answers the number of the mesh that
    // was filled, or nothing on failure. On failure this object keeps pointing to the mesh it had.
    const std::optional<int> mesh = reader.read(scene, call.Text(0), first, reader.quiet);
    if (mesh) first = *mesh;
    return call.Result(mesh ? 1 : 0);
  }
  // The permission is asked for first, so WriteMBM is not called when it is refused. The script
  // sees 0 both for a refusal and for a write that failed.
  if (name == "WriteMBM" && call.Matches("s"))
    return call.Result(MayWriteFile(call.interp, call.Text(0)) && WriteMBM(Db(scene), first, call.Text(0)) ? 1 : 0);
  if (name == "VerifyMBM" && call.Matches("s")) return call.Result(VerifyMBM(Db(scene), first, call.Text(0)) ? 1 : 0);
  const int vertices = Db(scene).CountOrZero(MESH, first, MESH_VTX),
            faces = Db(scene).CountOrZero(MESH, first, MESH_FACE);
  // Checks the 1-based index in the first argument and raises the error itself, so callers only
  // have to return. Setters pass an extra of 1 to allow appending: with 8 vertices, GetVtx takes 1
  // to 8 and SetVtx takes 1 to 9, where 9 adds a vertex.
  const auto inRange = [&](int count, int extra, const char* what) {
    const bool ok = call.Int(0) >= 1 && call.Int(0) <= count + extra;
    if (!ok) call.Error(what);
    return ok;
  };
  constexpr char kBadVertex[] = "vertex index out of range", kBadFace[] = "face index out of range";
  if (name == "GetVtx" && call.Matches("n")) {
    const std::optional<AxisMode> mode = ScriptAxisMode(interp, call.line);
    if (!mode || !inRange(vertices, 0, kBadVertex)) return nullptr;
    return call.Result(VectorToScriptAxes(Db(scene).Get<Vector>(MESH, first, MESH_VTX, call.Int(0) - 1), *mode));
  }
  // A setter checks its index before the kind of its value.
  if (name == "SetVtx" && call.Count() == 2) {
    if (!inRange(vertices, 1, kBadVertex)) return nullptr;
    const std::optional<Vector> v = AsVector(call[1]);
    if (!v) return call.Error("trying to assign non-vector to vertex");
    const std::optional<AxisMode> mode = ScriptAxisMode(interp, call.line);
    if (!mode) return nullptr;
    Db(scene).Put(VectorFromScriptAxes(*v, *mode), MESH, first, MESH_VTX, call.Int(0) - 1);
    // The count is unchanged, so a ray later in the script would otherwise meet the old shape.
    FlushMeshScratch(Db(scene), first);
    return nullptr;
  }
  if (name == "GetFace" && call.Matches("n")) {
    if (!inRange(faces, 0, kBadFace)) return nullptr;
    const Face face = Db(scene).Get<Face>(MESH, first, MESH_FACE, call.Int(0) - 1);
    // The three corners travel in a vector merely as a triple of numbers. They are vertex numbers
    // from 1, so no axis turn may be applied to them, here or in SetFace.
    return call.Result(Vector(face.v[0] + 1, face.v[1] + 1, face.v[2] + 1));
  }
  if (name == "SetFace" && call.Count() == 2) {
    if (!inRange(faces, 1, kBadFace)) return nullptr;
    const std::optional<Vector> corners = AsVector(call[1]);
    if (!corners) return call.Error("trying to assign non-vector to face");
    // Past the end this is the face list's default, whose show flags the appended face keeps.
    Face face = Db(scene).GetOr(Face{}, MESH, first, MESH_FACE, call.Int(0) - 1);
    for (int corner = 0; corner < 3; ++corner) face.v[corner] = TslInteger((*corners)[corner]) - 1;
    // The corners are checked on the local copy, so a wrong one leaves the stored face as it was
    // and an append doesn't happen.
    if (!CornersInMesh(face, vertices)) return call.Error(kBadVertex);
    Db(scene).Put(face, MESH, first, MESH_FACE, call.Int(0) - 1);
    FlushMeshScratch(Db(scene), first);
    return nullptr;
  }
  if (TslPtr edges; MeshEdgeCall(interp, first, name, call, edges)) return edges;
  // Names that no branch above has answered are looked up in the member tables, which is how calls
  // such as WriteUSDCache are reached.
  return CallThingMember(
      *this, {MeshElementMembers(), MeshMapMembers(), MeshTextureMembers(), MeshLinkMembers(), MeshGeoHMembers()}, name,
      call);
}

bool MrvMeshThing::MarkForDelete() {
  if (!Live(MESH)) return false;
  // The mesh is only noted here and stays in the scene, so the script can go on using it and
  // "willDelete" can still take the mark back.
  interp.DeferredDeletes(TslDeleteKind::Mesh).insert(first);
  return true;
}

bool MrvMeshThing::IsMarkedForDelete() { return interp.DeferredDeletes(TslDeleteKind::Mesh).contains(first); }

namespace {
int VectorAttribute(MrvMeshVectorListThing::Part part) {
  switch (part) {
    case MrvMeshVectorListThing::Part::Normals: return MESH_NORMAL;
    case MrvMeshVectorListThing::Part::TexCoords: return MESH_TEXC;
    default: return MESH_VTX;
  }
}
}  // namespace

int MrvMeshVectorListThing::ElementCount() {
  const MrvI* scene = Scene();
  if (!scene || !Live(MESH)) return 0;
  // Normals and texture coordinates, once there are any, go with every vertex.
  const int stored = Db(*scene).CountOrZero(MESH, first, VectorAttribute(part));
  // With 8 vertices and 5 stored normals the list counts 8, and with none stored it counts 0.
  // Vertices are counted as they are stored.
  return part == Part::Vertices || stored == 0 ? stored : Db(*scene).CountOrZero(MESH, first, MESH_VTX);
}

TslPtr MrvMeshVectorListThing::Element(int index, int atLine) {
  // The count is 0 without a scene or a live mesh, so this test also keeps the lines below from
  // reaching through a null scene.
  if (index < 1 || index > ElementCount()) return interp.RunTimeError("object index out of range", atLine);
  const int attribute = VectorAttribute(part);
  // A vertex past the end of a shorter list of normals or texture coordinates reads as zero.
  const bool stored = index <= Db(*interp.scene).CountOrZero(MESH, first, attribute);
  // Texture coordinates are two-dimensional and have no axes to turn, so they are answered before
  // an axis mode is asked for.
  if (part == Part::TexCoords)
    return NewPointThing(interp, stored ? Db(*interp.scene).Get<MvPoint>(MESH, first, attribute, index - 1) : MvPoint{},
                         atLine);
  const std::optional<AxisMode> mode = ScriptAxisMode(interp, atLine);
  if (!mode) return nullptr;
  const Vector v = stored ? Db(*interp.scene).Get<Vector>(MESH, first, attribute, index - 1) : Vector{};
  return NewVectorThing(interp, VectorToScriptAxes(v, *mode), atLine);
}

bool MrvMeshVectorListThing::SetElement(int index, const TslPtr& value, TslRef&) {
  // A list of a mesh that is gone says so and writes nothing, as the face list does.
  if (!Scene() || !Live(MESH)) return true;
  // One past the end appends.
  if (index < 1 || index > ElementCount() + 1) return interp.RunTimeError("object index out of range", line), false;
  MrvI& scene = *interp.scene;
  // The stored count is needed here, not ElementCount, which answers the number of vertices as
  // soon as one normal or texture coordinate exists. The filling below starts from what is really
  // stored.
  const int attribute = VectorAttribute(part), stored = Db(scene).CountOrZero(MESH, first, attribute);
  // With 8 vertices and 2 stored normals, setting number 5 puts zeros at the 0-based places 2 and
  // 3 and then the value at 4. For vertices the loop never runs, as their index is at most one
  // past what is stored. The value is converted before this is called, so one of the wrong kind
  // writes nothing.
  const auto put = [&](const auto& element, const auto& fill) {
    // A list that lags behind the vertices is filled up to the element first.
    for (int missing = stored; missing < index - 1; ++missing) Db(scene).Put(fill, MESH, first, attribute, missing);
    Db(scene).Put(element, MESH, first, attribute, index - 1);
    FlushMeshScratch(Db(scene), first);
  };
  if (part == Part::TexCoords) {
    const std::optional<MvPoint> p = AsPoint(value);
    if (!p) return interp.RunTimeError("trying to assign non-point to point", line), false;
    put(*p, MvPoint{});
    return true;
  }
  const std::optional<Vector> v = AsVector(value);
  if (!v) return interp.RunTimeError("trying to assign non-vector to vertex", line), false;
  const std::optional<AxisMode> mode = ScriptAxisMode(interp, line);
  if (!mode) return false;
  put(VectorFromScriptAxes(*v, *mode), Vector{});
  return true;
}

TslPtr MrvMeshVectorListThing::NewElement() {
  // Only vertices can be added this way; normals and texture coordinates go to the base class and
  // grow through SetElement.
  if (part != Part::Vertices || !Scene() || !Live(MESH)) return TslRef::NewElement();
  const int count = ElementCount();
  Db(*interp.scene).Put(Vector{}, MESH, first, MESH_VTX, count);
  // The answer is the new vertex's 1-based number, not its position, so a script can use it at
  // once as an index or a face corner.
  return NewDoubleThing(interp, count + 1, line);
}

namespace {

/// The selection calls that the vertex and face lists share: isSelected, Select, Unselect and ClearSelect.
bool SelectionCall(MrvWrapperThing& list, bool faces, int count, std::string_view name, const TslCall& call,
                   TslPtr& result) {
  Scene& scene = Db(*list.interp.scene);
  const int mesh = list.first;
  if (name == "ClearSelect" && call.Count() == 0) {
    faces ? ClearFaceSelect(scene, mesh) : ClearVtxSelect(scene, mesh);
    return result = nullptr, true;
  }
  // False means that the call is none of the selection calls, and the lists then answer that there
  // is no such member. That includes Select with anything but one number. True with a null result
  // means that the call was carried out.
  if ((name != "isSelected" && name != "Select" && name != "Unselect") || !call.Matches("n")) return false;
  const int item = call.Int(0) - 1;
  // An index out of range counts as handled, so the script gets this error and not one about an
  // unknown member.
  if (item < 0 || item >= count) return result = list.Error("object index out of range"), true;
  if (name == "isSelected") {
    result = call.Result(faces ? GetFaceSelect(scene, mesh, item) : GetVtxSelect(scene, mesh, item));
  } else {
    faces ? SetFaceSelect(scene, mesh, item, name == "Select") : SetVtxSelect(scene, mesh, item, name == "Select");
    result = nullptr;
  }
  return true;
}

}  // namespace

TslPtr MrvMeshVectorListThing::FunEval(std::string_view name, const TslCall& call) {
  if (!Scene() || !Live(MESH)) return nullptr;
  if (part == Part::Normals) return call.NoSuchMember();
  if (name == "Update" && call.Count() == 0) {
    // SetElement and NewElement don't compute the bounds, so a script that has moved vertices
    // calls Update before it relies on bboxLow and bboxHigh.
    part == Part::Vertices ? ComputeVtxBounds(Db(*interp.scene), first) : ComputeTexCoBounds(Db(*interp.scene), first);
    return nullptr;
  }
  TslPtr result;
  // Texture coordinates share Update with the vertices but have no selection, so their other calls
  // are refused.
  if (part == Part::Vertices && SelectionCall(*this, false, ElementCount(), name, call, result)) return result;
  return call.NoSuchMember();
}

int MrvMeshFaceListThing::ElementCount() {
  const MrvI* scene = Scene();
  return scene && Live(MESH) ? Db(*scene).CountOrZero(MESH, first, MESH_FACE) : 0;
}

TslPtr MrvMeshFaceListThing::FunEval(std::string_view name, const TslCall& call) {
  if (!Scene() || !Live(MESH)) return nullptr;
  TslPtr result;
  if (SelectionCall(*this, true, ElementCount(), name, call, result)) return result;
  return call.NoSuchMember();
}

TslPtr MrvMeshFaceListThing::Element(int index, int atLine) {
  if (index < 1 || index > ElementCount()) return interp.RunTimeError("object index out of range", atLine);
  // The face object keeps the mesh and the 0-based face number, not a copy of the face, so it
  // reads whatever is stored when an attribute is asked for.
  return new MrvMeshFaceThing(interp, first, index - 1, line);
}

bool MrvMeshFaceListThing::SetElement(int index, const TslPtr& value, TslRef&) {
  if (!Scene() || !Live(MESH)) return true;
  if (index < 1 || index > ElementCount() + 1) return interp.RunTimeError("object index out of range", line), false;
  // Only a face constant can be assigned. The face object that Element gives is another type and
  // is refused, so a face can't be copied by assigning one element to another.
  const MrvMeshConstantFaceThing* constant = value.As<MrvMeshConstantFaceThing>();
  if (!constant) return interp.RunTimeError("trying to assign non-face constant to face", line), false;
  Face face{.flags = constant->showFlags};
  // The constant holds the corners as the script wrote them, from 1: (1, 2, 3) is stored as 0, 1,
  // 2. The check that follows relies on this.
  for (int corner = 0; corner < 3; ++corner) face.v[corner] = constant->corners[corner] - 1;
  if (!CornersInMesh(face, Db(*interp.scene).CountOrZero(MESH, first, MESH_VTX)))
    return interp.RunTimeError("vertex index out of range", line), false;
  Db(*interp.scene).Put(face, MESH, first, MESH_FACE, index - 1);
  FlushMeshScratch(Db(*interp.scene), first);
  return true;
}

// Orders by the first corner that differs and then by the show flags: (1, 2, 3) against (1, 2, 5)
// gives -2, so the first sorts lower. Zero means that corners and flags are all equal.
double MrvMeshConstantFaceThing::Compare(TslRef& other) {
  const auto* face = dynamic_cast<const MrvMeshConstantFaceThing*>(&other);
  if (!face) return TslRef::Compare(other);
  for (int corner = 0; corner < 3; ++corner)
    if (corners[corner] != face->corners[corner]) return corners[corner] - face->corners[corner];
  return showFlags - face->showFlags;
}

// The type name, the three corners and the flags, parted by spaces; corners 1, 2, 3 with flags 5
// end in "1 2 3 5".
std::string MrvMeshConstantFaceThing::Description() {
  std::string text = TypeName();
  for (const int corner : corners) text += " " + std::to_string(corner);
  return text + " " + std::to_string(showFlags);
}

int MrvMeshVtxColorListThing::ElementCount() {
  const MrvI* scene = Scene();
  // Unlike normals, colours are counted as they are stored and are not stretched to the number of
  // vertices, so a partly filled list ends where its colours end.
  return scene && Live(MESH) ? Db(*scene).CountOrZero(MESH, first, MESH_VTXCOLOR) : 0;
}

TslPtr MrvMeshVtxColorListThing::Element(int index, int atLine) {
  if (index < 1 || index > ElementCount()) return interp.RunTimeError("object index out of range", atLine);
  // The colour is stored as a signed int and answered that way: the 0xff000000 that NewElement
  // stores reads as -16777216.
  return NewDoubleThing(interp, Db(*interp.scene).Get<int>(MESH, first, MESH_VTXCOLOR, index - 1), atLine);
}

bool MrvMeshVtxColorListThing::SetElement(int index, const TslPtr& value, TslRef&) {
  if (!Scene() || !Live(MESH)) return true;
  if (index < 1 || index > ElementCount() + 1) return interp.RunTimeError("object index out of range", line), false;
  const std::optional<double> color = NumberOf(value);
  if (!color) return interp.RunTimeError("trying to assign non-number to vertex color", line), false;
  // A double outside the range of int has no defined conversion, so the value is held within it
  // first. 3000000000 is stored as 2147483647, and -1.7 loses its fraction and becomes -1.
  Db(*interp.scene)
      .Put(int(std::trunc(std::clamp(*color, -2147483648.0, 2147483647.0))), MESH, first, MESH_VTXCOLOR, index - 1);
  FlushMeshScratch(Db(*interp.scene), first);
  return true;
}

TslPtr MrvMeshVtxColorListThing::NewElement() {
  if (!Scene() || !Live(MESH)) return nullptr;
  const int count = ElementCount();
  Db(*interp.scene).Put(int(0xff000000), MESH, first, MESH_VTXCOLOR, count);
  // The number of the new element, from 1, and not the colour that was put there.
  return NewDoubleThing(interp, count + 1, line);
}

TslPtr MrvMeshVtxColorListThing::FunEval(std::string_view name, const TslCall& call) {
  if (!Scene() || !Live(MESH)) return nullptr;
  if (name != "Clear" || call.Count() != 0) return call.NoSuchMember();
  if (ElementCount() > 0) Db(*interp.scene).Clear(MESH, first, MESH_VTXCOLOR);
  return nullptr;
}

TslPtr MrvMeshFaceListThing::NewElement() {
  if (!Scene() || !Live(MESH)) return nullptr;
  // The count before the append is the new face's 0-based number, which the face object returned
  // below needs.
  const int face = ElementCount();
  // A new face starts on the first vertex, so a mesh without one can't take it.
  if (Db(*interp.scene).CountOrZero(MESH, first, MESH_VTX) == 0)
    return Error("a face needs the mesh's vertices first"), nullptr;
  Db(*interp.scene).Put(Face{}, MESH, first, MESH_FACE, face);
  return new MrvMeshFaceThing(interp, first, face, line);
}

std::optional<int> FaceCorner(std::string_view name) {
  // The length is tested first, so both letters can be read. "vA", "vB" and "vC" give 0, 1 and 2,
  // which index the corners directly; "vD" gives nothing.
  if (name.size() != 2 || name[0] != 'v' || name[1] < 'A' || name[1] > 'C') return std::nullopt;
  return name[1] - 'A';
}
std::optional<int> FaceEdgeBit(std::string_view name) {
  // With a length of 6, exactly two letters follow "show". An edge may be named from either end,
  // so "showAC" and "showCA" both give 4.
  if (!name.starts_with("show") || name.size() != 6) return std::nullopt;
  const std::string_view ends = name.substr(4);
  if (ends == "AB" || ends == "BA") return 1;
  if (ends == "BC" || ends == "CB") return 2;
  if (ends == "AC" || ends == "CA") return 4;
  return std::nullopt;
}

TslPtr MrvMeshFaceThing::GetAttribute(std::string_view name, int atLine) {
  if (!Live(MESH)) return nullptr;
  // The face list may have become shorter since this object was made, so its number is checked
  // again on each read.
  if (second < 0 || second >= Db(*interp.scene).CountOrZero(MESH, first, MESH_FACE))
    return interp.RunTimeError("face index out of range", atLine);
  const Face face = Db(*interp.scene).Get<Face>(MESH, first, MESH_FACE, second);
  const TslCall reply{interp, {}, atLine};
  if (const std::optional<int> corner = FaceCorner(name)) return reply.Result(face.v[*corner] + 1);
  if (const std::optional<int> bit = FaceEdgeBit(name)) return reply.Result((face.flags & *bit) ? 1 : 0);
  // At the line of the face object, the line its list was read on.
  return Error("No such attribute");
}

bool MrvMeshFaceThing::SetAttribute(std::string_view name, const TslPtr& value, TslRef&) {
  if (!Live(MESH)) return true;
  const std::optional<int> corner = FaceCorner(name), bit = FaceEdgeBit(name);
  const std::optional<double> number = NumberOf(value);
  // An unknown name, a value that is no number and a face that no longer exists all end in a plain
  // false, without an error raised here.
  if ((!corner && !bit) || !number || second < 0 || second >= Db(*interp.scene).CountOrZero(MESH, first, MESH_FACE))
    return false;
  // The whole face is read, changed in one place and put back, so the other corners and flags are
  // kept. A name is either a corner or an edge, so only one of the two changes below applies.
  Face face = Db(*interp.scene).Get<Face>(MESH, first, MESH_FACE, second);
  if (corner) {
    // The new corner goes into the local copy first, and a wrong one returns before Put, so the
    // stored face stays as it was.
    face.v[*corner] = TslInteger(*number) - 1;
    if (!VertexInMesh(face.v[*corner], Db(*interp.scene).CountOrZero(MESH, first, MESH_VTX)))
      return Error("vertex index out of range"), false;
  }
  // Any number whose integer is not 0 shows the edge. With flags of 7, writing 0 to "showBC"
  // clears bit 2 and leaves 5; writing 1 brings back 7.
  if (bit) face.flags = TslInteger(*number) != 0 ? face.flags | *bit : face.flags & ~*bit;
  Db(*interp.scene).Put(face, MESH, first, MESH_FACE, second);
  // Moving a corner leaves the number of faces unchanged, so the scratch data has to be dropped
  // here, as in SetFace, for later rays to meet the changed face.
  FlushMeshScratch(Db(*interp.scene), first);
  return true;
}
