/*
 * Brings each kind of item in an older scene up to the present attributes, with one upgrade
 * function for a kind. Apart from the one for phases, the functions here wrap their item in an
 * AttributeFiller, add what is missing and return the number of changes, which UpgradeItems sums.
 * Many old layouts are told by the type found in a slot and not by the version number, so a
 * conversion has to come before anything reads the new form. Some fields link items of different
 * kinds, and for them UpgradeItems keeps an order: objects, then trackers and meshes, then the
 * links between objects and meshes.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "core/base/unique_id.h"
#include "core/math/handed.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/ids/solver_pref_ids.h"
#include "core/prefs/ids/tracking_pref_ids.h"
#include "core/prefs/pref_id.h"
#include "core/prefs/prefs.h"
#include "scene/db/bin_key.h"
#include "scene/items/attributes/constraint.h"
#include "scene/items/attributes/extra.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/note.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/lens_slots.h"
#include "scene/items/lens_types.h"
#include "scene/items/object_access.h"
#include "scene/items/object_solver_prefs.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_work.h"
#include "scene/items/tracker_access.h"
#include "scene/project/attribute_filler.h"
#include "scene/project/upgrade.h"

namespace {

constexpr int kFirstVersionWithFovKeyTypes = 800;
constexpr int kFirstVersionWithObjectColors = 1100;
// 1605 is version 2016.05. The test for it is an exact match, so projects of other versions keep
// their path defaults.
constexpr int kVersionWithBadPathDefaults = 1605;
constexpr int kPaths[] = {OBJ_PATHHIST, OBJ_PATHSEED};

// Objects.

void ConvertTransformKeys(Scene& scene, const Address& path, bool isCamera) {
  // Channels 0 to 2 are the position and 3 to 5 the angles. A set bit marks a channel as not
  // keyed.
  constexpr int kRotationUnkeyed = HexKey::UnkeyedBit(3);
  std::vector<HexKey> keys;
  // Kept across the loop, so a frame without a key repeats the pose of the last keyed one.
  Vector position, degrees;
  bool anyKeyed = false;
  for (const OldTransformKey& old : scene.List<OldTransformKey>(path)) {
    if (old.status != KEY_NONE) {
      Vector angles;
      HandedFromTransform(std::bit_cast<Transform>(old.transform), isCamera, &position, &angles);
      const Vector previous = std::exchange(degrees, angles * kDegreesPerRadian);
      // Takes the turn nearest to the previous key, so that the angle doesn't jump between frames:
      // after 170, an angle of -170 gives round(-340 / 360) = -1 and becomes 190. The first key
      // has no predecessor and stays as it is.
      for (int i = 0; anyKeyed && i < 3; ++i) degrees[i] -= 360 * std::round((degrees[i] - previous[i]) / 360);
      anyKeyed = true;
    }
    // The rotation was one channel.
    const int otherAngles = old.keyTypes & kRotationUnkeyed ? HexKey::UnkeyedBit(4) | HexKey::UnkeyedBit(5) : 0;
    keys.push_back({position.x, position.y, position.z, Radians(degrees.x), Radians(degrees.y), Radians(degrees.z),
                    old.status, old.keyTypes | otherAngles});
  }
  // The old keys have all been read by now; the new list replaces theirs at the same address, with
  // the new element type.
  scene.NewList(EmptyHexKey(), path);
  scene.PutList(keys, path);
}

// Turns both paths from whole transforms into position and angle channels. The type of the first
// element tells whether that is still to do, so a converted path is left alone.
void UpgradeObjectPaths(MrvI& scene, int object, int versionNumber, AttributeFiller& add) {
  Scene& db = Db(scene);
  const Address item(OBJECT, object);
  if (add.Counted(versionNumber < kFirstVersionWithFovKeyTypes)) {
    for (const int track : {OBJ_FOVSEED, OBJ_FOVHIST}) Objects(scene).ClearObjFOVKeyTypes(object, track);
  }
  for (const int attribute : kPaths) {
    const Address path(item, attribute);
    if (add.Counted(db.ProbeType(path, 0) == DT_XFKEY)) {
      // AddObjectLocks has filled in OBJ_FILTSTR by now, so this relies on Lacked answering for
      // the item as it was loaded. The bits are cleared before the conversion reads them; 0 makes
      // every channel a keyed one.
      if (add.Lacked(OBJ_FILTSTR)) {
        for (OldTransformKey& key : db.PatchList<OldTransformKey>(path)) key.keyTypes = 0;
      }
      // An object that is its own OBJ_PARENT is a camera.
      ConvertTransformKeys(db, path, db.Get<int>(item, OBJ_PARENT) == object);
    }
    if (versionNumber == kVersionWithBadPathDefaults) db.SetListDefault(EmptyHexKey(), path);
  }
}

void AddObjectLocks(Scene& scene, const Address& item, AttributeFiller& add) {
  if (add.Counted(scene.ProbeType(item, OBJ_AXIS_LOCK, 0) != DT_INT)) scene.NewList(0, item, OBJ_AXIS_LOCK);
  for (int weight = OBJ_SOFT_XWEI; weight <= OBJ_SOFT_FWEI; ++weight) {
    // The last weight stands for the whole run of slots: if it was lacking, all of them are made.
    if (add.Counted(add.Lacked(OBJ_SOFT_FWEI)))
      NewKeyedTrack(scene, {item, weight}, LinearDefault(0), LinearDefault(0));
  }
  add.Value(OBJ_NO_FAR_CONVERT, 0);
  if (add.Counted(scene.ProbeType(item, OBJ_IDENTIWEI) != DT_DBL)) {
    // The slot may hold a value of another type, and is emptied before the double goes in.
    scene.EmptySlot({item, OBJ_IDENTIWEI});
    scene.Put(0.0, item, OBJ_IDENTIWEI);
  }
  add.KeyedTrack(OBJ_SOFT_DWEI, LinearDefault(20), 0);
  add.KeyedTrack(OBJ_DISTCNS, LinearDefault(20));
  add.Value(OBJ_FILTCTL, 0);
  add.KeyedTrack(OBJ_FILTFRQ, LinearDefault(5));
  add.KeyedTrack(OBJ_FILTSTR, LinearDefault(1));
}

void AddObjectGeoH(MrvI& scene, int object, AttributeFiller& add) {
  Scene& db = Db(scene);
  // The attribute with which each group, bit 0 first, ends.
  constexpr int kGroupEnds[] = {OBJ_GEO_FACES,   OBJ_GEO_FRAME_ERROR, OBJ_GEO_KEYFRAMES,   OBJ_GEO_CHILDREN,
                                OBJ_GEO_IS_FINE, OBJ_GEO_KEY_EVERY,   OBJ_GEO_CARE_FILTER, OBJ_GEO_SPINNY};
  const Address item(OBJECT, object);
  // The last attribute of a group stands for the group: without OBJ_GEO_CHILDREN, group 3 is set
  // up through the mask 1 << 3 = 8.
  for (int group = 0; group < std::ssize(kGroupEnds); ++group) {
    if (add.Counted(add.Lacked(kGroupEnds[group]))) Objects(scene).InitGeoHAttributes(object, 1 << group);
  }
  if (add.Counted(db.ProbeType(item, OBJ_GEO_AFFECTS_PARENT) != DT_LIS)) {
    db.NewList(kNoEnableKey, item, OBJ_GEO_AFFECTS_PARENT);
  }
  add.Values({OBJ_GEO_FANCY_BONES, OBJ_GEO_LIVE_SOLVE}, 0);
  add.Value(OBJ_GEO_ROT_ORDER, 2);
  // What follows runs only when the list is first made, so a stored list is never overwritten.
  if (!add.Needs(OBJ_GEO_DONT_TRACK)) return;
  db.NewList(-1, item, OBJ_GEO_DONT_TRACK);
  // On a single mesh, vertices without weights were the ones not to track.
  if (db.CountOrZero(item, OBJ_MESHES) == 1 && db.CountOrZero(item, OBJ_GEO_WEIGHTS) == 0) {
    db.PutList(db.List<int>(item, OBJ_GEO_VERTICES), item, OBJ_GEO_DONT_TRACK);
  }
}

// Solver settings that the file lacks come mainly from the present preferences, so the same old
// project can open with different values for two users.
void AddObjectSolverSettings(AttributeFiller& add) {
  for (const auto& [attribute, pref] : kObjectSolverDoublePrefs) add.Value(attribute, PrefDouble(pref));
  add.Value(OBJ_MAXIPNT, PrefInt(Pref::maxipnt));
  add.Value(OBJ_MAXIFRM, PrefInt(Pref::maxifrm));
  add.Value(OBJ_GLITCH_MODE, PrefInt(Pref::glitchMode));
  add.Value(OBJ_WEIGHT, 1.0);
  add.Value(OBJ_INDEPENDENT, 0);
  add.List(OBJ_CONSTRAINTS, Ruid{0});
}

void AddObjectLens(MrvI& scene, int object, AttributeFiller& add) {
  constexpr int kAllButQuadraticAndCalculateBits = 0x7FFFFFFE;
  // The mask has bits 1 to 30 set and leaves out bits 0 and 31.
  if (add.Needs(OBJ_SOLVE_WORKFLOW)) Objects(scene).ResetObjLensValues(object, kAllButQuadraticAndCalculateBits);
  add.Value(OBJ_LENSTYPE, 1);
  // A type that no lens model has, from a damaged or foreign file, would stop every lens query: it opens as Classic.
  if (!IsLensType(Db(scene).Get<int>(OBJECT, object, OBJ_LENSTYPE))) {
    Db(scene).Put(kLensClassic, OBJECT, object, OBJ_LENSTYPE);
    ++add.changes;
  }
  add.List(OBJ_LENSPARAM_MODES, char{0});
  add.List(OBJ_ANADIST, LinearDefault(0));
  add.List(OBJ_FOCUS, LinearDefault(0));
  add.Value(OBJ_ANADIST_MODE, 0);
  const Address item(OBJECT, object);
  // Comes after the lens type is settled, because the parameters are made for that type.
  add.changes += InsertLensSolveParams(Db(scene), Db(scene).Get<int>(item, OBJ_LENSTYPE), {item, OBJ_LENSPARAM},
                                       LensSlotReset::WhereDifferent);
}

int UpgradeObject(MrvI& scene, int object, int versionNumber) {
  Scene& db = Db(scene);
  const Address item(OBJECT, object);
  AttributeFiller add(db, item);
  constexpr UiColor kMeshColor = UiColor::View3DObjectMeshColor;
  // Before version 1100 the colour could hold the preference's own number; it is replaced by what
  // PrefColor gives for that preference. This isn't counted as a change.
  if (versionNumber < kFirstVersionWithObjectColors && db.Get<UiColor>(item, OBJ_COLOR) == kMeshColor) {
    db.Put(PrefColor(kMeshColor), item, OBJ_COLOR);
  }
  add.Values({OBJ_CKLFRM, OBJ_OTHER}, -1);
  if (add.Needs(OBJ_CKLTYPE)) {
    db.NewList(0, item, OBJ_CKLTYPE);
    // One type for each two entries of OBJ_CKLINE: 6 entries give 3 types.
    db.Insert(db.CountOrZero(item, OBJ_CKLINE) / 2, item, OBJ_CKLTYPE, 0);
  }
  add.Value(OBJ_CKLLENGTH, 10.0);
  add.Tables({OBJ_UATTR});
  add.FreshId(OBJ_RUID);
  add.Value(OBJ_PSCN_MODE, PrefInt(Pref::psmode));
  add.Value(OBJ_PSCN_HGRID, PrefInt(Pref::pshgrid));
  add.Value(OBJ_PSCN_VGRID, PrefInt(Pref::psvgrid));
  // The stored distance has the opposite sign of the preference: 100 becomes -100.
  add.Value(OBJ_PSCN_DIST, -PrefDouble(Pref::pssdist));
  add.Value(OBJ_PSCN_TARGET, Ruid{0});
  add.Value(OBJ_EXPORTABLE, 1);
  AddObjectLocks(db, item, add);
  AddObjectGeoH(scene, object, add);
  AddObjectSolverSettings(add);
  AddObjectLens(scene, object, add);
  UpgradeObjectPaths(scene, object, versionNumber, add);
  return add.changes;
}

int FreeObjectsParentedToCameras(MrvI& scene) {
  int changes = 0;
  for (int object = 0; object < Db(scene).Count(OBJECT); ++object) {
    const int parent = Objects(scene).GetGeoParent(object);
    // A negative index means no parent. Only objects whose parent is a camera are freed, by giving
    // them the parent id 0.
    if (parent < 0 || Db(scene).Get<int>(OBJECT, parent, OBJ_PARENT) != parent) continue;
    Db(scene).Put(Ruid{0}, OBJECT, object, OBJ_GEO_PARENT);
    ++changes;
  }
  return changes;
}

// Enters objects and meshes in the lists of their parents, then has mesh weights computed. With
// listChildren false the lists from the file stand, and only the weights are dealt with.
void FinishGeoH(MrvI& scene, bool listChildren) {
  Scene& db = Db(scene);
  constexpr int kFirstModeWithStoredWeights = 2;
  for (int object = 0; listChildren && object < db.Count(OBJECT); ++object) {
    const int parent = Objects(scene).GetGeoParent(object);
    if (parent >= 0) Objects(scene).AddGeoChild(parent, object);
  }
  for (int mesh = 0; listChildren && mesh < db.Count(MESH); ++mesh) {
    const int host = db.Get<int>(MESH, mesh, MESH_PARENT);
    if (host >= 0) Objects(scene).AddObjectMesh(host, mesh);
  }
  for (int mesh = 0; mesh < db.Count(MESH); ++mesh) {
    const int host = db.Get<int>(MESH, mesh, MESH_PARENT);
    // Modes 0 and 1 have no stored weights, so these are computed now, after the links are in
    // place; from mode 2 on nothing is computed. Without an installed handler the step is skipped.
    if (host >= 0 && db.Get<int>(OBJECT, host, OBJ_GEO_FANCY_BONES) < kFirstModeWithStoredWeights) {
      if (const auto weigh = InstalledSceneWork().computeLoadedGeoHWeights) weigh(scene, mesh);
    }
  }
}

// Trackers.

void ConvertTrackerNumbers(Scene& scene, const Address& item, AttributeFiller& add) {
  // An integer id is the older kind and gives way to a new one. This has to happen before
  // AddPlanarSettings copies the id as the tracker's layer.
  if (add.Counted(scene.ProbeType(item, TRACKER_RUID) == DT_INT)) {
    scene.EmptySlot({item, TRACKER_RUID});
    scene.Put(NewUniqueId(), item, TRACKER_RUID);
  }
  if (scene.ProbeType(item, TRACKER_SIZE) == DT_DBL) {
    // One size and an aspect become a width and a height. With size 0.02, aspect 4 and shot aspect
    // 1.5 the stretch is 2, the width 0.02 * 2 = 0.04 and the height 1.5 * 0.02 / 2 = 0.015.
    const int shot = scene.Get<int>(OBJECT, scene.Get<int>(item, TRACKER_OBJ), OBJ_SHOT);
    const double size = scene.Get<double>(item, TRACKER_SIZE);
    const double stretch = std::sqrt(scene.Get<double>(item, TRACKER_ASPECT));
    const double height = scene.Get<double>(SHOT, shot, SHOT_ASPECT) * size / stretch;
    scene.NewList(LinearDefault(size * stretch, height), item, TRACKER_SIZE);
  }
  if (scene.ProbeType(item, TRACKER_XSRCH) == DT_DBL) {
    // The two search numbers become one pair track in the slot of the first, so they are read
    // before that slot is replaced.
    const GenKey search = LinearDefault(scene.Get<double>(item, TRACKER_XSRCH), scene.Get<double>(item, TRACKER_YSRCH));
    scene.NewList(search, item, TRACKER_XSRCH);
  }
  // A negative weight marked a zero-weighted tracker.
  if (add.Needs(TRACKER_ISZWT)) {
    // A weight of -0.5 gives the flag 1 and a track keyed with 0.5; a missing weight counts as 1.
    // The number has to be read before the track takes its slot.
    const double weight = scene.GetOr(1.0, item, TRACKER_WEIGHT);
    scene.Put(weight < 0, item, TRACKER_ISZWT);
    NewKeyedTrack(scene, {item, TRACKER_WEIGHT}, LinearDefault(1), LinearDefault(std::abs(weight)));
  }
  if (const Address offsetOn(item, TRACKER_HASOFF); scene.ProbeType(offsetOn) != DT_LIS) {
    const bool hadOffset = scene.GetOr(false, offsetOn), backward = scene.Get<bool>(item, TRACKER_BWD);
    // The old single flag becomes a key on the frame where tracking begins: the last of the
    // history for a backward tracker, such as 99 of 100 frames, otherwise 0. The lower limit
    // covers an empty history, which would give -1.
    const int firstTracked = backward ? std::max(scene.Count(item, TRACKER_HIST) - 1, 0) : 0;
    scene.NewList(kNoEnableKey, offsetOn);
    BinKey(scene, offsetOn).SetKey(firstTracked, hadOffset, backward);
  }
}

// These additions change nothing that the user could see, and aren't counted.
void AddPlanarSettings(Scene& scene, const Address& item, AttributeFiller add) {
  // The filler is passed by value, which keeps its count from reaching the caller; a reference
  // would add these to the tracker's changes.
  add.Value(TRACKER_PLANAR_LAYER, scene.Get<Ruid>(item, TRACKER_RUID));
  add.Value(TRACKER_PLANAR_ROT_RANGE, Radians(2.5));
  add.Values({TRACKER_PLANAR_SCALE_RANGE, TRACKER_PLANAR_ASPECT_RANGE}, 0.015);
  add.Values({TRACKER_PLANAR_GRID_U, TRACKER_PLANAR_GRID_V}, 4);
  add.Values({TRACKER_PLANAR_DETAIL, TRACKER_PLANAR_LIGHTING, TRACKER_PLANAR_AUTOMASK}, 0);
  if (add.Lacked(TRACKER_PLANAR_AUTOMASK_SPREAD)) {
    const auto keys = scene.List<GenKey>(item, TRACKER_PLANAR_CORNER_KEYS);
    // The reference frame is that of the first corner key, or 0 without keys.
    scene.Put(keys.empty() ? 0 : keys.front().frame, item, TRACKER_PLANAR_REFFRAME);
    scene.Put(1, item, TRACKER_PLANAR_ALPHA);
  }
  add.Value(TRACKER_PLANAR_AUTOMASK_DIFF, 0.12);
  add.Value(TRACKER_PLANAR_AUTOMASK_COVER, 0.5);
  add.Value(TRACKER_PLANAR_AUTOMASK_SPREAD, 0.02);
  add.Value(TRACKER_PLANAR_SIZE, 0.0);
}

void UpgradePlanar(MrvI& scene, int tracker, AttributeFiller& add) {
  Scene& db = Db(scene);
  const Address item(TRACKER, tracker);
  if (add.Needs(TRACKER_PLANAR_MASK_FLAGS)) Trackers(scene).InitPlanarTracker(tracker);
  AddPlanarSettings(db, item, add);
  for (int corner = 0; corner < 4; ++corner) {
    const Address positions(item, TRACKER_PLANAR_CORNERS + corner);
    // Corner positions in single precision are widened. They are all copied out before the new
    // list takes over the address.
    if (!add.Counted(db.ProbeType(positions, 0) == DT_FVEC)) continue;
    std::vector<Vector> widened;
    for (const Vector3f& position : db.List<Vector3f>(positions)) widened.push_back(ToVector(position));
    db.NewList(Vector(), positions);
    db.PutList(widened, positions);
  }
  if (add.Lacked(TRACKER_CLIFFHANGER)) {
    constexpr int kLumaChannel = 4;
    const int type = db.Get<int>(item, TRACKER_TYPE);
    // Channel 4 goes back to 0 on trackers that aren't planar. UpgradeTracker has already filled
    // in TRACKER_CLIFFHANGER, so this too relies on Lacked answering for the item as it was
    // loaded.
    const bool planar = type == TKTYPE_PLANAR || type == TKTYPE_TEVRA;
    if (!planar && db.GetOr(0, item, TRACKER_CHANNEL) == kLumaChannel) db.Put(0, item, TRACKER_CHANNEL);
  }
  if (add.Needs(TRACKER_HOMOGRAPHY)) {
    // One element of the list is a whole matrix of nine doubles, 72 bytes. In the default, the
    // largest double in the last place marks it as unknown.
    std::array<double, 9> unknown = {};
    unknown.back() = std::numeric_limits<double>::max();
    db.NewListRaw(DT_DBL, unknown.data(), sizeof unknown, {item, TRACKER_HOMOGRAPHY});
  }
}

int UpgradeTracker(MrvI& scene, int tracker, int) {
  const Address item(TRACKER, tracker);
  AttributeFiller add(Db(scene), item);
  ConvertTrackerNumbers(Db(scene), item, add);
  add.Values({TRACKER_EXPORTABLE, TRACKER_SHOWN, TRACKER_AUTO_PIX_PERCENT}, 1);
  add.List(TRACKER_INDPATH, IndividKey{});
  add.Values({TRACKER_COLOR, TRACKER_ALTCOLOR}, kDefaultItemColor);
  add.Values({TRACKER_POLAR, TRACKER_CLIFFHANGER}, 0);
  add.Value(TRACKER_GOTFAR, Db(scene).Get<int>(item, TRACKER_WANTFAR));
  add.KeyedTrack(TRACKER_OFFSET, LinearDefault(0));
  add.Tables({TRACKER_UATTR});
  UpgradePlanar(scene, tracker, add);
  // These two neighbouring tracks hold the width in the first value and the height in the second,
  // with 0 for the other.
  add.List(TRACKER_CROSSHAIR, LinearDefault(PrefDouble(Pref::crossHairWid), 0));
  add.List(TRACKER_CROSSHAIR + 1, LinearDefault(0, PrefDouble(Pref::crossHairHei)));
  for (int channel = 0; channel < 3; ++channel) add.List(TRACKER_ILLUM + channel, LinearDefault(1));
  add.List(TRACKER_HANDANIM, kNoEnableKey);
  add.Text(TRACKER_NN_MODEL, PrefText(Pref::nnSupvModel));
  add.Value(TRACKER_NN_MIN_AMPLITUDE, PrefDouble(Pref::nnSupvMinAmplitude));
  add.Value(TRACKER_NN_SEARCH_FRACTION, PrefDouble(Pref::nnSupvSearchFraction));
  add.Value(TRACKER_NN_SPOT_REDUCTION, PrefDouble(Pref::nnSupvSpotReduction));
  add.Values({TRACKER_NN_MIN_CONTRAST, TRACKER_SMOOTHING_LEVEL}, 0.0);
  add.Value(TRACKER_PIX_PERCENT, 90.0);
  add.Value(TRACKER_DRIFT_REDUCTION, 5);
  return add.changes;
}

// The other classes.

void AddTextureSettings(Scene& scene, const Address& item, AttributeFiller& add) {
  constexpr int kBestPixel = 2, kLanczos = 1;
  add.EmptyTexts({MESH_TXTR_FNAME, MESH_TXTR_CMPRS});
  add.Values({MESH_TXTR_FLIP, MESH_TXTR_CREATE, MESH_TXTR_BMODE, MESH_TXTR_FORMAT}, 0);
  add.Value(MESH_TXTR_WANTALPHA, kBestPixel);
  add.Values({MESH_TXTR_XRES, MESH_TXTR_YRES}, 1024);
  add.Value(MESH_TXTR_FILTER, kLanczos);
  add.Value(MESH_TXTR_SHOT, -1);
  // Taken from the scene, which must have its own SCENE_TXTR_ALTWEAK before its meshes are
  // upgraded.
  add.Value(MESH_TXTR_ALTWEAK, scene.Get<Vector>(SCENE, SCENE_TXTR_ALTWEAK));
  // A value without bytes still has its type, so the slot is filled though there is no image yet.
  if (add.Needs(MESH_TXTR_DATA)) scene.PutRaw(DT_TEXTURE, nullptr, 0, {item, MESH_TXTR_DATA});
  if (add.Needs(MESH_TXTR_ALPHA)) scene.PutRaw(DT_ALPHAS, nullptr, 0, {item, MESH_TXTR_ALPHA});
  if (add.Needs(MESH_TXTR_ENA)) {
    scene.NewList(kNoEnableKey, item, MESH_TXTR_ENA);
    // One key at frame 0 turns the texture on from the start.
    scene.Append(EnableKey::Make(0, true), item, MESH_TXTR_ENA);
  }
}

int UpgradeMesh(MrvI& scene, int mesh, int) {
  constexpr int kBothPinFlags = 3;
  constexpr uint32_t kOpaqueBlack = 0xFF000000;
  const Address item(MESH, mesh);
  AttributeFiller add(Db(scene), item);
  add.FreshId(MESH_RUID);
  AddTextureSettings(Db(scene), item, add);
  if (add.Counted(!Db(scene).Has(item, MESH_TXTR_GARMASK))) Db(scene).Put(0, item, MESH_TXTR_GARMASK);
  add.List(MESH_NORMAL, Vector(0, 0, 1));
  add.List(MESH_PIN_POINTS, Vector());
  for (const int list : {MESH_TEXC, MESH_STROKEPOS, MESH_PIN_UVS}) add.List(list, MvPoint{});
  for (const int list : {MESH_SELVTX, MESH_SELFACE, MESH_ORIG_VTX, MESH_ORIG_NORMAL, MESH_ORIG_TEXC})
    add.List(list, -1);
  for (const int list : {MESH_VTXFLG, MESH_FACEFLG}) add.List(list, 0);
  for (int channel = 0; channel < 3; ++channel) add.List(MESH_ILLUM + channel, LinearDefault(1));
  add.List(MESH_VTXCOLOR, kOpaqueBlack);
  add.List(MESH_TRACKER_LINK, VertexTrackerLink{-1, -1, -1});
  add.List(MESH_STROKEHDR, StrokeHeader{});
  // Eight integers of -1 fill the whole record; bit_cast compiles only while TripleLink has
  // exactly that size.
  add.List(MESH_TRILINK, std::bit_cast<TripleLink>(std::array{-1, -1, -1, -1, -1, -1, -1, -1}));
  add.Values({MESH_UVLO, MESH_UVHI}, MvPoint{});
  add.Values({MESH_TXOBJ, MESH_TXFRM, MESH_TYPENO, MESH_PIN_FRAME}, -1);
  add.Values(
      {MESH_SHADOW, MESH_ISFAR, MESH_SHOW_VERTICES, MESH_LOCK, MESH_DEDUPED, MESH_TXTR_LIT, MESH_VTXCACHE_OFFSET}, 0);
  add.Values({MESH_EXPORTABLE, MESH_VTXCACHE_AXES}, 1);
  add.Values({MESH_PIN_SHOT, MESH_ILLUM_SHOT, MESH_PARENT_TRACKER}, Ruid{0});
  add.EmptyTexts({MESH_FILENAME, MESH_FILEDATE, MESH_DEDUPE_FILE, MESH_VTXCACHE_FILE});
  add.Tables({MESH_UATTR});
  add.Value(MESH_OPACITY, 1.0);
  add.Value(MESH_TILTLIMIT, 0.0);
  add.Value(MESH_SEGMENTS, Vector(5, 5, 5));
  add.Value(MESH_PIN_FLAGS, kBothPinFlags);
  add.Value(MESH_SHADOW_LEVEL, PrefDouble(Pref::shadowLevel));
  add.Value(MESH_PIVOT_OFFSET, Vector());
  if (add.Needs(MESH_TXTR_COMPACT)) Db(scene).PutRaw(DT_TEXTURE, nullptr, 0, {item, MESH_TXTR_COMPACT});
  return add.changes;
}

int UpgradeLight(MrvI& scene, int light, int) {
  constexpr int kWhite = 0xFFFFFF;
  AttributeFiller add(Db(scene), {LITE, light});
  add.Value(LITE_TIMODE, LITE_TIMODE_THIS);
  add.Tables({LITE_UATTR});
  add.FreshId(LITE_RUID);
  add.Value(LITE_COLOR, kWhite);
  add.Values({LITE_SHOW, LITE_EXPORTABLE, LITE_SHADOWS}, 1);
  for (int channel = 0; channel < 3; ++channel) add.List(LITE_ILLUM + channel, LinearDefault(1));
  add.Value(LITE_ILLUM_SHOT, Ruid{0});
  return add.changes;
}

int UpgradeExtraPoint(MrvI& scene, int point, int) {
  AttributeFiller add(Db(scene), {EXTRA, point});
  add.FreshId(EXTRA_RUID);
  add.Tables({EXTRA_UATTR});
  add.Value(EXTRA_COLOR, PrefColor(UiColor::View3DExtraPoints));
  add.Values({EXTRA_SHOW, EXTRA_EXPORTABLE}, 1);
  add.Value(EXTRA_LOCK, 0);
  return add.changes;
}

int UpgradeFlex(MrvI& scene, int flex, int) {
  AttributeFiller add(Db(scene), {FLEX, flex});
  add.Value(FLEX_ERR, 0.0);
  add.Values({FLEX_HAS_START, FLEX_HAS_END, FLEX_EXPORTABLE}, 1);
  add.FreshId(FLEX_RUID);
  add.Value(FLEX_COLOR, kDefaultItemColor);
  add.Value(FLEX_LOCK, 0);
  return add.changes;
}

// Missing curve settings get fixed numbers and not preferences, so an old project opens with the
// same values for every user.
int UpgradeCurve(MrvI& scene, int curve, int) {
  AttributeFiller add(Db(scene), {CURVE, curve});
  add.Value(CURVE_FILTER_SIZE, 3.0);
  add.Value(CURVE_SEARCH_WIDTH, 5);
  add.Value(CURVE_ADJ_SHARPNESS, 1.0);
  add.Value(CURVE_ADJ_REJECTION, 0.25);
  add.FreshId(CURVE_RUID);
  return add.changes;
}

// A missing result table holds no results, so only a record that lacks the last of a group counts as old.
int UpgradePhase(MrvI& scene, int phase, int) {
  int changes = 0;
  const auto addTables = [&](int marker, std::initializer_list<std::pair<int, int>> ranges) {
    // The marker is the last table of its group. When it is there the group is left alone, even
    // with other tables missing; otherwise the absent tables are made, the present ones keep their
    // results, and the group counts as one change.
    if (Db(scene).ProbeType(PHASE, phase, marker) == DT_NOD) return;
    for (const auto& [first, last] : ranges) {
      for (int table = first; table <= last; ++table) {
        if (Db(scene).ProbeType(PHASE, phase, table) != DT_NOD) Db(scene).NewNodeTab(PHASE, phase, table);
      }
    }
    ++changes;
  };
  addTables(A_PHASE_UATTR, {{A_PHASE_UATTR, A_PHASE_UATTR}});
  addTables(A_PHASE_OBJ_ROLLSHUT, {{A_PHASE_OBJ_CUBIC, A_PHASE_OBJ_ROLLSHUT}});
  addTables(A_PHASE_TK_ISZWT, {{A_PHASE_TK_ISZWT, A_PHASE_TK_ISZWT}});
  addTables(A_PHASE_OBJ_ANADIST, {{A_PHASE_OBJ_ANADIST, A_PHASE_OBJ_ANADIST}});
  // The constraint results with the vectors and texts that new records keep beside them, and the four tables up to
  // the older texts; the slots between hold nothing.
  addTables(A_PHASE_CNS_RUID, {{A_PHASE_CNS_RUID, A_PHASE_CNS_OWN_TEXT}, {A_PHASE_CNS_TEXT - 3, A_PHASE_CNS_TEXT}});
  // The handler is optional; without it the phase's parameters stay as they are and add nothing to
  // the count.
  const auto upgrade = InstalledSceneWork().upgradePhaseParameters;
  return changes + (upgrade ? upgrade(scene, phase) : 0);
}

int UpgradeNote(MrvI& scene, int note, int) {
  AttributeFiller add(Db(scene), {NOTE, note});
  add.Value(NOTE_STATIONARY, 0);
  return add.changes;
}

int UpgradeConstraint(MrvI& scene, int constraint, int) {
  AttributeFiller add(Db(scene), {ADVCNS, constraint});
  add.Values({ADVCNS_EXPORTABLE, ADVCNS_GENERATE_MESH}, 1);
  add.Text(ADVCNS_ARG_STRING, "");
  add.Value(ADVCNS_MESH, Ruid{0});
  return add.changes;
}

}  // namespace

int UpgradeItems(MrvI& scene, int versionNumber) {
  int changes = 0;
  const auto upgradeAll = [&](SceneClass kind, int (*upgrade)(MrvI&, int item, int versionNumber)) {
    for (int item = 0; item < Db(scene).Count(kind); ++item) changes += upgrade(scene, item, versionNumber);
  };
  bool lacksChildLists = false;
  // Has to be asked before UpgradeObject adds the lists. A record with no more slots than the
  // number OBJ_GEO_CHILDREN doesn't reach that one, and a single such object makes FinishGeoH list
  // the children for the whole scene.
  for (int object = 0; object < Db(scene).Count(OBJECT); ++object) {
    lacksChildLists |= Db(scene).Count(OBJECT, object) <= OBJ_GEO_CHILDREN;
  }
  upgradeAll(OBJECT, UpgradeObject);
  // Comes before FinishGeoH, so that a freed object isn't listed as its camera's child.
  changes += FreeObjectsParentedToCameras(scene);
  upgradeAll(TRACKER, UpgradeTracker);
  upgradeAll(MESH, UpgradeMesh);
  // Reads OBJ_GEO_FANCY_BONES, which UpgradeObject fills in, and works on the meshes, so it comes
  // after both kinds.
  FinishGeoH(scene, lacksChildLists);
  upgradeAll(LITE, UpgradeLight);
  upgradeAll(EXTRA, UpgradeExtraPoint);
  if (const auto upgrade = InstalledSceneWork().upgradeSplines) changes += upgrade(scene);
  upgradeAll(PREPSET, UpgradePrepPreset);
  upgradeAll(FLEX, UpgradeFlex);
  upgradeAll(CURVE, UpgradeCurve);
  upgradeAll(PHASE, UpgradePhase);
  upgradeAll(NOTE, UpgradeNote);
  upgradeAll(ADVCNS, UpgradeConstraint);
  return changes;
}
