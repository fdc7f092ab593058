/*
 * Creates, clones and looks up cameras and moving objects, which are numbered OBJECT items in the
 * scene database reached through self(). NewObject appends an item and fills it from the defaults
 * below; NewCamera builds on it with a shot of its own. An object's OBJ_PARENT names its camera,
 * and an object that is its own parent is a camera. The parent and shot therefore have to be
 * written before the steps that ask for them, such as seeding the path. Stereo lookups go from an
 * object's shot to the partner shot and from there to the matching camera or object.
 */
#include <map>
#include "core/base/config.h"
#include "core/base/paths.h"
#include "core/prefs/ids/footage_pref_ids.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/ids/solver_pref_ids.h"
#include "core/prefs/pref_id.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/lens_types.h"
#include "scene/items/mrvi.h"
#include "scene/items/object_solver_prefs.h"

namespace {

// OBJ_OTHER has to start at -1: 0 is a valid object number and would make the first object
// everyone's stereo partner.
constexpr std::pair<int, int> kIntDefaults[] = {{OBJ_SHOW, 1},
                                                {OBJ_LENSMODE, LENSMODE_FIXED},
                                                {OBJ_SOLVEMD, SOLVEMD_AUTOMATIC},
                                                {OBJ_EFFORT, 0},
                                                {OBJ_TRANSIT, 3},
                                                {OBJ_AUTOMD, 0},
                                                {OBJ_AUTOBEG, 1},
                                                {OBJ_AUTOEND, 1},
                                                {OBJ_STARTF, 0},
                                                {OBJ_ENDF, 30},
                                                {OBJ_FILTER, 0},
                                                {OBJ_TKFLT, 7},
                                                {OBJ_TKGAP, 4},
                                                {OBJ_TKWIN, 4},
                                                {OBJ_CKLFRM, -1},
                                                {OBJ_OTHER, -1},
                                                {OBJ_FILTCTL, 0},
                                                {OBJ_EXPORTABLE, 1},
                                                {OBJ_INDEPENDENT, 0},
                                                {OBJ_ANADIST_MODE, 0}};
// The pair's type turns these whole numbers into doubles, so Put receives a double for each of
// these attributes.
constexpr std::pair<int, double> kDoubleDefaults[] = {{OBJ_SCNERR, 0}, {OBJ_ALFVAL, 0},     {OBJ_TKSTR, 1},
                                                      {OBJ_WEIGHT, 1}, {OBJ_CKLLENGTH, 10}, {OBJ_IDENTIWEI, 0}};
// Holds preference ids, not values: PutPlainDefaults reads the preferences afresh for each new
// object.
constexpr std::pair<int, PrefId> kIntPrefs[] = {
    {OBJ_NO_FAR_CONVERT, Pref::noFarConvert}, {OBJ_PSCN_MODE, Pref::psmode}, {OBJ_PSCN_HGRID, Pref::pshgrid},
    {OBJ_PSCN_VGRID, Pref::psvgrid},          {OBJ_MAXIPNT, Pref::maxipnt},  {OBJ_MAXIFRM, Pref::maxifrm},
    {OBJ_GLITCH_MODE, Pref::glitchMode}};

void PutPlainDefaults(MrvI& scene, const Address& object) {
  for (const auto& [attribute, value] : kIntDefaults) scene.Put(value, object, attribute);
  for (const auto& [attribute, value] : kDoubleDefaults) scene.Put(value, object, attribute);
  for (const auto& [attribute, pref] : kIntPrefs) scene.Put(PrefInt(pref), object, attribute);
  for (const auto& [attribute, pref] : kObjectSolverDoublePrefs) scene.Put(PrefDouble(pref), object, attribute);
  scene.Put(PrefColor(UiColor::View3DObjectMeshColor), object, OBJ_COLOR);
  scene.Put(DefaultLensType(), object, OBJ_LENSTYPE);
  // Stored with the sign opposite to the preference's: a preference of 100 becomes -100.
  scene.Put(-PrefDouble(Pref::pssdist), object, OBJ_PSCN_DIST);
  scene.Put(Ruid{0}, object, OBJ_PSCN_TARGET);
  // The profile chosen here is the one that SetObjCoarseCoefs later looks up, so it has to be in
  // place before that call.
  scene.Put(GlobalConfig().Integer(FourCC("glob"), FourCC("dcor")), object, OBJ_COCO);
}

// Path and field-of-view entries start without a value, so nothing counts as a key until a pose or
// angle is seeded.
void CreateLists(MrvI& scene, const Address& object) {
  for (const int path : {OBJ_PATHHIST, OBJ_PATHSEED}) scene.NewList(EmptyHexKey(), object, path);
  for (const int fov : {OBJ_FOVHIST, OBJ_FOVSEED}) scene.NewList(FOVKey{0, KEY_NONE, KEY_LINEAR}, object, fov);
  scene.NewList(-1, object, OBJ_TRACKERS);
  scene.NewList(MvPoint{0.5, 0.5}, object, OBJ_CKLINE);
  scene.NewList(0, object, OBJ_CKLTYPE);
  scene.NewList(0, object, OBJ_AXIS_LOCK);
  scene.NewList(CoarseCoef(), object, OBJ_MOTEST);
  scene.NewList(Ruid{0}, object, OBJ_CONSTRAINTS);
  scene.NewNodeTab(object, OBJ_UATTR);
  scene.NewNodeTab(object, OBJ_LINKPAR);
  // Starting values for the case where the motion profile has none; SetObjCoarseCoefs overwrites
  // those it finds.
  scene.Put(12, object, OBJ_LINKPAR, OBJ_LINKPAR_MINTRKLEN);
  scene.Put(120, object, OBJ_LINKPAR, OBJ_LINKPAR_MAXTRKCNT);
  scene.Put(12, object, OBJ_LINKPAR, OBJ_LINKPAR_MINTRKPERFRM);
  for (const int track : {OBJ_FILTFRQ, OBJ_FILTSTR, OBJ_ANADIST, OBJ_FOCUS}) scene.Track(object, track).Create(0);
  scene.Track(object, OBJ_FILTFRQ).SetKey(0, 5);
  scene.Track(object, OBJ_FILTSTR).SetKey(0, 1);
}

// Needs OBJ_PARENT, because IsCamera picks the kind of pose. The single key at frame 0 is then
// spread over the shot, which gives a constant path.
void SeedHomePose(MrvI& scene, int object) {
  scene.PutObjHex(object, 0, HomeHexKey(scene.IsCamera(object), DefaultKeyTypeMask()), PATH_SEED);
  scene.InterpolateObjPath(object, true);
}

void CloneMeshes(MrvI& scene, int source, int copy) {
  for (const int mesh : scene.GetObjectMeshes(source)) {
    const int meshCopy = scene.CloneMesh(mesh);
    // The lock is off only while the copy changes its owner; the saved value then goes back, so a
    // locked mesh yields a locked copy.
    const int lock = scene.Get<int>(MESH, meshCopy, MESH_LOCK);
    scene.Put(0, MESH, meshCopy, MESH_LOCK);
    scene.SetMeshObject(meshCopy, copy);
    scene.Put(lock, MESH, meshCopy, MESH_LOCK);
  }
  // The vertex tables came along with the object's copy and still name the source's mesh. This
  // passes them on to the copy's first mesh, over the copy's whole subtree, which is why
  // CloneFamily attaches the children beforehand.
  if (const int first = scene.GetObjectMesh(source, 0); first >= 0)
    scene.ConfirmGeoMeshTree(copy, first, scene.GetObjectMesh(copy, 0));
}

/// `copies` maps what this cloning has copied so far, so that nothing is copied twice and copies keep their relations.
int CloneFamily(MrvI& scene, int source, std::map<int, int>& copies) {
  // Ends the recursion between stereo partners. If 4 and 7 are partners, 4 is copied to 10 and
  // recorded, then 7 to 11; on its way back to 4, 11 finds 10 here and takes it as its partner,
  // and 10 then gets 11.
  if (copies.contains(source)) return copies[source];
  const int copy = copies[source] = scene.CloneObject(source, true);
  // CloneObject first puts a child's copy under the source, beside the original, and SetGeoParent
  // then moves it. The loop runs over a returned vector, so these passing additions don't disturb
  // it.
  for (const int child : scene.GetGeoChildren(source)) scene.SetGeoParent(CloneFamily(scene, child, copies), copy);
  CloneMeshes(scene, source, copy);
  const int partner = scene.Get<int>(OBJECT, source, OBJ_OTHER);
  // Follows only a partner that points back; a one-sided link is not cloned.
  if (scene.GetOr(-1, OBJECT, partner, OBJ_OTHER) == source)
    scene.Put(CloneFamily(scene, partner, copies), OBJECT, copy, OBJ_OTHER);
  return copy;
}

// With object 3 in a left shot and 8 opposite, the left role gives 3 and the right gives 8,
// whichever of the two is asked. Without an opposite the result is -1 for both roles.
int EyeOf(const MrvI& scene, int object, int role) {
  const int opposite = scene.GetObjOpposite(object);
  return opposite >= 0 && scene.Get<int>(SHOT, scene.GetObjShot(object), SHOT_STEREO) == role ? object : opposite;
}

}  // namespace

int ObjectAccess::NewObject(bool assignParent) {
  MrvI& scene = self();
  const int object = scene.AppendItem(OBJECT);
  SetObjName(object, scene.FirstFreeName(OBJECT, "Object", 2));
  scene.Put(scene.ActiveShot(), OBJECT, object, OBJ_SHOT);
  // The first object takes the preference; a later one takes the size of the object numbered just
  // before it, so object 3 copies object 2.
  scene.Put(object == 0 ? PrefDouble(Pref::worldSize) : GetObjWorldSize(object - 1), OBJECT, object, OBJ_WLDSZ);
  PutPlainDefaults(scene, {OBJECT, object});
  CreateLists(scene, {OBJECT, object});
  ResetObjLensValues(object);
  ResetObjAdvParms(object);
  ResetObjSoftWeights(object);
  InitGeoHAttributes(object);
  if (assignParent) {
    scene.Put(scene.ActiveCamera(), OBJECT, object, OBJ_PARENT);
    SeedHomePose(scene, object);
  }
  return object;
}

int ObjectAccess::NewCamera() {
  MrvI& scene = self();
  const int camera = NewObject(false);
  const int shot = scene.NewShot();
  SetObjName(camera, scene.FirstFreeName(OBJECT, "Camera", 2));
  // Replaces the active shot that NewObject wrote. This has to precede SetObjCoarseCoefs, which
  // would otherwise write its blip settings into the active shot.
  scene.Put(shot, OBJECT, camera, OBJ_SHOT);
  scene.Put(camera, OBJECT, camera, OBJ_PARENT);
  scene.Put(PrefColor(UiColor::View3DCameraMeshColor), OBJECT, camera, OBJ_COLOR);
  SetObjCoarseCoefs(camera);
  SeedHomePose(scene, camera);
  // One key of 45 degrees at frame 0, which the interpolation extends over the shot.
  SetObjSeedFOV(camera, 0, kDefaultFOV, KEY_KEYED);
  InterpolateObjFOV(camera, true);
  scene.AddFullFrameSpline(shot, camera);
  return camera;
}

int ObjectAccess::CloneObject(int source, bool alone) {
  MrvI& scene = self();
  if (IsCamera(source)) return source;
  // The map lives for one top-level call. CloneFamily calls back with `alone` true, which skips
  // this branch and makes the single copy below.
  if (std::map<int, int> copies; !alone) return CloneFamily(scene, source, copies);
  const int copy = scene.AppendItemCopy(OBJECT, source);
  // The copied record names a parent that does not list the copy as a child. Clearing it lets
  // SetGeoParent below make the link on both sides.
  scene.Put(Ruid{0}, OBJECT, copy, OBJ_GEO_PARENT);
  // The copy starts without constraints as well: a constraint belongs to one object, which its own record names and
  // whose list alone holds it, and the copy has none of the trackers it constrains.
  for (const int list : {OBJ_GEO_CHILDREN, OBJ_MESHES, OBJ_TRACKERS, OBJ_CONSTRAINTS}) scene.Clear(OBJECT, copy, list);
  SetGeoParent(copy, GetGeoParent(source));
  return copy;
}

void ObjectAccess::SetObjCoarseCoefs(int object) {
  MrvI& scene = self();
  const ConfigTable& config = GlobalConfig();
  const int profile = scene.Get<int>(OBJECT, object, OBJ_COCO);
  const auto copy = [&](const char* key, const Address& to, bool whole) {
    // A setting that the profile lacks keeps its present value.
    if (!config.Find(profile, FourCC(key))) return;
    if (whole)
      scene.Put(config.Integer(profile, FourCC(key)), to);
    else
      scene.Put(config.Number(profile, FourCC(key)), to);
  };
  // Both in the order of their table's entries.
  int entry = OBJ_LINKPAR_MINTRKLEN;
  // The entry number advances even when a key is missing, so a gap in the profile doesn't shift
  // the later settings.
  for (const char* key : {"mtkl", "Mtkc", "mcov"}) copy(key, {OBJECT, object, OBJ_LINKPAR, entry++}, true);
  entry = SHOT_BLIPAR_BIGSIZE;
  for (const char* key : {"bbsz", "sbsz", "bthr", "sthr", "bmat", "smat", "bmar", "smar", "bdns", "sdns"}) {
    // Entries up to SHOT_BLIPAR_SMLSIZE are stored as integers, the rest as doubles. They belong
    // to the shot, so they affect its other objects too.
    copy(key, {SHOT, GetObjShot(object), SHOT_BLIPAR, entry}, entry <= SHOT_BLIPAR_SMLSIZE);
    ++entry;
  }
}

std::string ObjectAccess::GetObjName(int object) const { return self().GetS(OBJECT, object, OBJ_NAME); }
void ObjectAccess::SetObjName(int object, std::string_view text) { self().PutS(text, OBJECT, object, OBJ_NAME); }
Ruid ObjectAccess::GetObjUniqueId(int object) const { return self().Get<Ruid>(OBJECT, object, OBJ_RUID); }
int ObjectAccess::GetObjShot(int object) const { return self().Get<int>(OBJECT, object, OBJ_SHOT); }
double ObjectAccess::GetObjWorldSize(int object) const { return self().Get<double>(OBJECT, object, OBJ_WLDSZ); }
int ObjectAccess::GetObjSolveMode(int object) const { return self().Get<int>(OBJECT, object, OBJ_SOLVEMD); }
bool ObjectAccess::ObjNameInUse(std::string_view name) const { return self().FindByName(OBJECT, name) >= 0; }
bool ObjectAccess::IsCamera(int object) const { return self().GetOr(-1, OBJECT, object, OBJ_PARENT) == object; }

int ObjectAccess::GetObjCamera(int object) const {
  const int parent = self().Get<int>(OBJECT, object, OBJ_PARENT);
  // Object 5 with parent 2 gives 2, and camera 2 gives itself; a negative parent falls back to the
  // object.
  return parent < 0 ? object : parent;
}

void ObjectAccess::SetObjShot(int object, int shot) {
  if (IsCamera(object)) return;
  // Shot and camera change together for the whole subtree, so GetObjCamera keeps agreeing with
  // GetObjShot and no hierarchy is split between shots.
  for (const int member : GetGeoSubtree(object)) {
    self().Put(shot, OBJECT, member, OBJ_SHOT);
    self().Put(self().GetShotCamera(shot), OBJECT, member, OBJ_PARENT);
  }
}

bool ObjectAccess::IsRenderCamera(int object) const {
  return IsCamera(object) && FileNameOf(self().GetShotName(GetObjShot(object))).starts_with("empty_shot_");
}

int ObjectAccess::GetObjOpposite(int object) const {
  const int otherShot = self().GetStereoPartner(GetObjShot(object));
  if (otherShot < 0) return -1;
  // A camera's opposite follows from the partner shot, while a moving object stores its own, which
  // may be -1.
  return IsCamera(object) ? self().GetShotCamera(otherShot) : self().Get<int>(OBJECT, object, OBJ_OTHER);
}

int ObjectAccess::GetObjStereoLeft(int object) const { return EyeOf(self(), object, STEREO_LEFT); }
int ObjectAccess::GetObjStereoRight(int object) const { return EyeOf(self(), object, STEREO_RIGHT); }

int ObjectAccess::GetObjDominant(int object) const {
  // Dominance is read from the left shot, so both eyes of a pair give the same answer.
  const int leftShot = self().GetStereoLeft(GetObjShot(object));
  if (leftShot < 0) return -1;
  // 1 and 3 let the right eye lead; every other value, a damaged one too, the left.
  const int dominance = self().Get<int>(SHOT, leftShot, SHOT_STDOMIN);
  return EyeOf(self(), object, dominance == 1 || dominance == 3 ? STEREO_RIGHT : STEREO_LEFT);
}
