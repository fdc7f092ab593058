// Retrieving a phase's solve: each value the phase presents is compared with the regular scene's and written only
// where it differs. A NaN on either side counts as a difference.
#include "engine/phases/retrieve_solve.h"

#include <algorithm>
#include <vector>

#include "engine/phases/phase.h"
#include "scene/items/attributes/constraint.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/key_track.h"
#include "scene/items/lens_types.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/tracker_access.h"

namespace {

// The Same overloads use exact equality with no tolerance, so the smallest drift in a double
// counts as a change. NaN equals nothing, itself included, so a NaN is written again on each
// retrieval; 0.0 and -0.0 count as equal.
bool Same(double a, double b) { return a == b; }
bool Same(int a, int b) { return a == b; }
bool Same(const Vector& a, const Vector& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
bool Same(const MvPoint& a, const MvPoint& b) { return a.x == b.x && a.y == b.y; }
// Two keys match only when each channel, the status and the key types agree, so a pose with the
// same numbers but another status is still written.
bool Same(const HexKey& a, const HexKey& b) {
  for (int c = 0; c < HexKey::kChannels; ++c) {
    if (!(a[c] == b[c])) return false;
  }
  return a.status == b.status && a.keyTypes == b.keyTypes;
}

// T is deduced from the value passed and is also the type stored. That is why callers turn a bool
// into 1 or 0 first: the attribute must be read and put as an int, not as a bool.
template <class T, class... At>
void Update(MrvI& scene, const T& value, const At&... at) {
  // The Has test catches an absent attribute whose default equals the value. With nothing stored
  // and a value of 0, GetOr yields 0 and Same holds, yet the 0 is put so that the attribute exists
  // afterwards.
  if (!Same(Db(scene).GetOr(T{}, at...), value) || !Db(scene).Has(at...)) Db(scene).Put(value, at...);
}

// Unlike Update this makes no presence test: a text equal to what GetS returns is not written,
// whether or not the attribute exists.
void UpdateText(MrvI& scene, const std::string& text, const Address& at) {
  if (Db(scene).GetS(at) != text) Db(scene).PutS(text, at);
}

// Sets a key of a track at a frame where its value there differs.
void UpdateKey(MrvI& scene, const Address& list, int frame, double value) {
  GenKeyTrack track(Db(scene), list);
  // Get gives the track's value at the frame whether or not a key stands there, so an unkeyed
  // frame that already yields the value gains no key.
  if (!Same(track.Get(frame), value)) track.SetKey(frame, value);
}

// A stereo value's key put in between others takes the list's own key type, not that of the key before it: the phase
// gives a value, not a way of reaching it.
void UpdateStereoKey(MrvI& scene, const Address& list, int frame, double value) {
  GenKeyTrack track(Db(scene), list);
  if (Same(track.Get(frame), value)) return;
  // This has to be asked before SetKey, after which the frame is keyed in either case. A key that
  // was already there keeps its own type.
  const bool inserted = !track.IsKeyed(frame);
  const int index = track.SetKey(frame, value);
  // An index equal to the key count, one past the last key, addresses the list's own type. Count
  // is read after the insertion, so the new key is included in it.
  if (inserted) track.SetKeyType(index, track.GetKeyType(track.Count()));
}

// Tells whether lens parameter d of a scene lens model starts at 1 instead of 0. Model 4 with d =
// 3 gives 1, model 4 with d = 5 gives 0, and a model not listed gives 0 for every parameter.
// RetrieveLens uses the answer as the default of a rebuilt track.
int Model1Default(int sceneModel, int d) {
  switch (sceneModel) {
    case 3:
    case 7: return d == 20 || d == 21;
    case 4: return d == 3 || d == 4;
    case 5:
    case 8: return d == 11 || d == 12;
    case 9:
    case 10:
    case 11:
    case 12: return d == 4 || d == 5;
    default: return 0;
  }
}

// Brings over rate, bias time and the six stereo channels of each shot. Frame ranges come from the
// phase, not from the scene, so keys of the scene outside the phase's range are left as they are.
void RetrieveShots(Phase& phase, MrvI& scene) {
  Scene& db = Db(scene);
  for (int shot = 0; shot < db.CountOrZero(SHOT); ++shot) {
    if (!db.Has(SHOT, shot)) continue;
    const double rate = phase.GetShotRate(shot);
    // The raw rate is compared, but one that is not above zero, NaN included, is stored as 30. A
    // phase rate of -1 against a stored 24 therefore puts 30.
    if (!Same(db.Get<double>(SHOT, shot, SHOT_RATE), rate)) db.Put(rate > 0 ? rate : 30.0, SHOT, shot, SHOT_RATE);
    Update(scene, phase.GetShotBiasTime(shot), SHOT, shot, SHOT_BIASTIME);
    const int first = phase.GetShotStart(shot), last = phase.GetShotEnd(shot);
    for (int k = 0; k < 6; ++k) {
      const Address list(SHOT, shot, SHOT_STIOD_VAL + k);
      // A channel without a list in the scene is skipped; no list is created for it here.
      if (db.ProbeType(list) != DT_LIS) continue;
      for (int frame = first; frame <= last; ++frame) {
        // A negative index means the phase has no key at this frame, so a key the scene has there
        // is removed. The IsKeyed test keeps frames without a key from being touched.
        if (phase.FindShotStereoKey(k, shot, frame) < 0) {
          GenKeyTrack track(db, list);
          if (track.IsKeyed(frame)) track.DeleteKeys(frame, 0, true);
        } else {
          UpdateStereoKey(scene, list, frame, phase.GetShotStereoValue(k, shot, frame));
        }
      }
      // The loop may have removed the key at the first frame, or all of them, when the phase holds
      // a value without keys. This last step makes the track yield the phase's value at the first
      // frame, adding a key only if it does not already.
      UpdateStereoKey(scene, list, first, phase.GetShotStereoValue(k, shot, first));
    }
  }
}

// The phase's lens type picks the path: type 1 copies single attributes, types 2 to 12 rebuild
// parameter tracks, and any other type leaves the scene's lens values alone.
void RetrieveLens(Phase& phase, MrvI& scene, int obj) {
  const int type = phase.GetObjAdvLensType(obj);
  if (type == 1) {
    const int calc = Db(scene).Get<int>(OBJECT, obj, OBJ_CALCLD);
    // Only bit 0x100 is taken from the phase; the other bits stay the scene's. A stored 0x003 and
    // a phase value of 0x105 give 0x103.
    Update(scene, (calc & ~0x100) | (phase.GetObjLensCalc(obj) & 0x100), OBJECT, obj, OBJ_CALCLD);
    Update(scene, phase.GetObjDistortion(obj), OBJECT, obj, OBJ_DISTORT);
    Update(scene, phase.GetObjLensCubic(obj), OBJECT, obj, OBJ_CUBIC);
    Update(scene, phase.GetObjLensQuartic(obj), OBJECT, obj, OBJ_QUARTIC);
    Update(scene, phase.GetObjLensCentre(obj), OBJECT, obj, OBJ_LENS_CENTER);
    Update(scene, phase.GetObjLensScaleA(obj), OBJECT, obj, OBJ_ECCENTRICITY);
    Update(scene, phase.GetObjLensFOV(obj), OBJECT, obj, OBJ_SQUASH_FOV);
    Update(scene, phase.GetObjLensScaleB(obj), OBJECT, obj, OBJ_SQUASH_SLOPE);
    return;
  }
  if (type < 2 || type > 12) return;
  // The scene's own model, which may differ from the phase's type, decides the defaults of the
  // tracks below, while the phase's type decides how many parameters are visited.
  const int sceneModel = Objects(scene).GetObjAdvLensType(obj);
  for (int d = 0; d < LensParamCount(type); ++d) {
    const int mode = phase.GetObjAdvParmMode(d, obj);
    // A parameter whose mode lies outside 1 to 3 keeps the scene's track untouched.
    if (mode < 1 || mode > 3) continue;
    // Rebuilt whole: a track's keys are few, and the phase's keys replace the scene's.
    const Address list(OBJECT, obj, OBJ_LENSPARAM + d);
    // For scene model 5, parameters 11 and 12 start at 1.0 and the others at 0.0.
    const bool one = sceneModel >= 2 && sceneModel <= 12 && Model1Default(sceneModel, d);
    if (Db(scene).Has(list)) Db(scene).EmptySlot(list);
    GenKeyTrack track(Db(scene), list);
    track.Create(one ? 1.0 : 0.0, KEY_LINEAR);
    // Each key takes the phase's value at that key's frame. With no keys in the phase, the track
    // is left with its default alone.
    for (int i = 0; i < phase.GetObjAdvParmKeyCount(d, obj); ++i) {
      const int frame = phase.GetObjAdvParmKeyFrame(d, obj, i);
      track.SetKey(frame, phase.GetObjAdvParm(d, obj, frame));
    }
  }
}

void RetrieveObjects(Phase& phase, MrvI& scene) {
  ObjectAccess& objects = Objects(scene);
  Scene& db = Db(scene);
  for (int obj = 0; obj < db.CountOrZero(OBJECT); ++obj) {
    if (!db.Has(OBJECT, obj)) continue;
    Update(scene, phase.GetObjStartFrame(obj), OBJECT, obj, OBJ_STARTF);
    Update(scene, phase.GetObjEndFrame(obj), OBJECT, obj, OBJ_ENDF);
    Update(scene, phase.GetObjSceneError(obj), OBJECT, obj, OBJ_SCNERR);
    Update(scene, phase.GetObjLensMode(obj), OBJECT, obj, OBJ_LENSMODE);
    RetrieveLens(phase, scene, obj);
    Update(scene, phase.GetObjRollShut(obj), OBJECT, obj, OBJ_SOLVED_ROLLING);

    const int shot = objects.GetObjShot(obj);
    const int first = phase.GetShotStart(shot), last = phase.GetShotEnd(shot);
    // The list has to exist before the frames below are written, so an object that never had a
    // solved path gets one here.
    if (db.ProbeType(OBJECT, obj, OBJ_PATHHIST) != DT_LIS) db.NewList(HexKey{}, OBJECT, obj, OBJ_PATHHIST);
    for (int frame = first; frame <= last; ++frame) {
      HexKey key;
      phase.GetObjHex(obj, frame, key, PATH_SOLVED);
      if (!Same(objects.GetObjHex(obj, frame, PATH_SOLVED), key)) objects.PutObjHex(obj, frame, key, PATH_SOLVED);
    }
    // Interpolation runs once the whole range is written, so that it works from the final keys and
    // not from a mixture of old and new ones.
    objects.InterpolateObjPath(obj, false);

    // Only cameras carry a field of view; for other objects the work ends with the path.
    if (!objects.IsCamera(obj)) continue;
    if (db.ProbeType(OBJECT, obj, OBJ_FOVHIST) != DT_LIS) db.NewList(FOVKey{}, OBJECT, obj, OBJ_FOVHIST);
    for (int frame = first; frame <= last; ++frame) {
      double fov = 0;
      const int status = phase.GetObjFOV(obj, frame, fov);
      const int second = phase.GetObjFOVStatus(obj, frame);
      // The count is read again for each frame because the put of an earlier frame may have
      // lengthened the list.
      const int count = db.Count(OBJECT, obj, OBJ_FOVHIST);
      // With 10 entries, frame 14 reads entry 9. Starting from the stored entry keeps any field of
      // it that is not assigned below.
      FOVKey entry = db.Get<FOVKey>(OBJECT, obj, OBJ_FOVHIST, count > 0 ? std::min(frame, count - 1) : frame);
      const FOVKey before = entry;
      if (!Same(entry.fov, fov) || entry.status != status) {
        entry.fov = fov;
        entry.status = status;
      }
      entry.keyType = second;
      // A frame past the list's end reads as its last entry (or its default): when that already says the same, the
      // write would record a change that changes nothing.
      if (!Same(before.fov, entry.fov) || before.status != entry.status || before.keyType != entry.keyType)
        db.Put(entry, OBJECT, obj, OBJ_FOVHIST, frame);
    }
    objects.InterpolateObjFOV(obj, false, true);
  }
}

// Selection is handled in two stages: this loop drops what must go and collects what must stay,
// and the end of the function rebuilds the order if anything changed. If the phase selects 2 and 5
// while the scene has 5 and 7, tracker 7 is dropped at once, then 5 is cleared, and 2 and 5 are
// selected in that order.
void RetrieveTrackers(Phase& phase, MrvI& scene) {
  TrackerAccess& trackers = Trackers(scene);
  Scene& db = Db(scene);
  std::vector<int> selected;
  int changes = 0;
  const int current = Focus(scene).ActiveObject();
  for (int tk = 0; tk < db.CountOrZero(TRACKER); ++tk) {
    if (!db.Has(TRACKER, tk)) continue;
    const int obj = trackers.GetTkObject(tk);
    const bool isSelected = db.Get<int>(TRACKER, tk, TRACKER_ISSEL) != 0;
    // Only trackers of the active object can be selected; one of another object is deselected even
    // when the phase reports it as selected.
    if (obj == current && phase.IsTkSelected(tk)) {
      selected.push_back(tk);
      if (!isSelected) ++changes;
    } else if (isSelected) {
      trackers.SetTkSelected(tk, false);
      ++changes;
    }
    const int lock = db.Get<int>(TRACKER, tk, TRACKER_AXLOCK);
    // The phase supplies the low four bits and the scene keeps the rest: a stored 0x35 with a
    // phase value of 0x2 becomes 0x32.
    Update(scene, (lock & ~0xF) | (phase.GetTkAxisLock(tk) & 0xF), TRACKER, tk, TRACKER_AXLOCK);
    Update(scene, phase.GetTkSeedPos(tk), TRACKER, tk, TRACKER_SEED);
    Update(scene, phase.GetTkLink(tk), TRACKER, tk, TRACKER_LINK);
    Update(scene, phase.GetTkDist(tk), TRACKER, tk, TRACKER_DIST);
    const Vector solved = phase.GetTkSolvePos(tk);
    const int status = phase.GetTkSolvedStatus(tk);
    // Position and status form a pair: a difference in either writes both.
    if (!Same(db.Get<Vector>(TRACKER, tk, TRACKER_SOLVE), solved) ||
        db.Get<int>(TRACKER, tk, TRACKER_ISSOLVED) != status) {
      db.Put(solved, TRACKER, tk, TRACKER_SOLVE);
      db.Put(status, TRACKER, tk, TRACKER_ISSOLVED);
    }
    Update(scene, phase.GetTkError(tk), TRACKER, tk, TRACKER_ERR);
    Update(scene, phase.IsTkSeed(tk) ? 1 : 0, TRACKER, tk, TRACKER_ISSEED);
    // The word is read afresh because the update above may have changed its low four bits; reusing
    // the earlier copy would put the old ones back.
    const int lock4 = db.Get<int>(TRACKER, tk, TRACKER_AXLOCK);
    Update(scene, (lock4 & ~16) | (phase.GetTkAxisLockBit4(tk) ? 16 : 0), TRACKER, tk, TRACKER_AXLOCK);
    Update(scene, phase.GetTkPolar(tk), TRACKER, tk, TRACKER_POLAR);
    Update(scene, phase.IsTkZWT(tk) ? 1 : 0, TRACKER, tk, TRACKER_ISZWT);
    Update(scene, phase.GetTkWantFar(tk), TRACKER, tk, TRACKER_WANTFAR);
    Update(scene, phase.GetTkGotFar(tk), TRACKER, tk, TRACKER_GOTFAR);

    const int shot = Objects(scene).GetObjShot(obj);
    const int first = phase.GetShotStart(shot), last = phase.GetShotEnd(shot);
    const Address weights(TRACKER, tk, TRACKER_WEIGHT);
    if (db.ProbeType(weights) == DT_LIS) {
      GenKeyTrack track(db, weights);
      // The frames are gathered before any key is set, so that the track's keys are not walked
      // while they are being changed. Only frames the scene has keyed within the range are
      // visited.
      std::vector<int> keyed;
      for (const GenKey& key : track.Keys()) {
        if (key.frame >= first && key.frame <= last) keyed.push_back(key.frame);
      }
      for (const int frame : keyed) UpdateKey(scene, weights, frame, phase.GetTkWeight(tk, frame));
    }
    // This covers a tracker without a weight list, or one with no key at the first frame. Where
    // the loop above has already matched that frame, nothing is written.
    if (!Same(trackers.GetTkWeight(tk, first), phase.GetTkWeight(tk, first)))
      trackers.SetTkWeightKey(tk, first, phase.GetTkWeight(tk, first));

    const Address path(TRACKER, tk, TRACKER_INDPATH);
    const int count = phase.GetTkIndivCount(tk);
    const int stored = db.CountOrZero(path);
    // A list longer than the phase's is emptied and refilled, since entries beyond the new count
    // would otherwise remain: 120 stored against 100 wanted leaves 100.
    if (stored > 0 && (count == 0 || stored > count)) db.Delete(stored, path, 0);
    if (count > 0 && db.ProbeType(path) != DT_LIS) db.NewList(IndividKey{}, path);
    for (int i = 0; i < count; ++i) {
      Vector point;
      const int entryStatus = phase.GetTkIndivAt(tk, i, &point);
      // The coordinates are narrowed to float before the comparison because the entry stores
      // floats. Compared as a double, a value such as 0.1 would differ from its stored form each
      // time.
      const IndividKey wanted{entryStatus, float(point.x), float(point.y), float(point.z)};
      const IndividKey have = db.Get<IndividKey>(path, i);
      // An entry past the end of the list is written even if it equals the default read for it, so
      // that the list reaches its full count.
      if (i >= db.Count(path) || have.status != wanted.status || !(have.x == wanted.x) || !(have.y == wanted.y) ||
          !(have.z == wanted.z))
        db.Put(wanted, path, i);
    }
  }
  // With nothing changed the scene's selection, including its order, is left alone.
  if (changes == 0) return;
  for (int tk = 0; tk < db.CountOrZero(TRACKER); ++tk) {
    if (db.Has(TRACKER, tk) && trackers.GetTkObject(tk) == current && db.Get<int>(TRACKER, tk, TRACKER_ISSEL))
      trackers.SetTkSelected(tk, false);
  }
  // Trackers are selected again in ascending index order, the order in which the first loop
  // collected them.
  for (const int tk : selected) trackers.SetTkSelected(tk, true);
}

// The four arguments and the four result vectors each occupy consecutive attributes, so k is added
// to the first of them. Constraints exist only as scene records: an empty slot is skipped and none
// is created.
void RetrieveConstraints(Phase& phase, MrvI& scene) {
  for (int cns = 0; cns < Db(scene).CountOrZero(ADVCNS); ++cns) {
    if (!Db(scene).Has(ADVCNS, cns)) continue;
    Update(scene, phase.GetCnsEnable(cns), ADVCNS, cns, ADVCNS_ENABLE);
    Update(scene, phase.GetCnsWeight(cns), ADVCNS, cns, ADVCNS_WEIGHT);
    Update(scene, phase.GetCnsFreeze(cns), ADVCNS, cns, ADVCNS_FREEZE);
    for (int k = 0; k < 4; ++k) Update(scene, phase.GetCnsValue(cns, k), ADVCNS, cns, ADVCNS_ARG + k);
    Update(scene, phase.GetCnsMode(cns), ADVCNS, cns, ADVCNS_OPTIONS);
    Update(scene, phase.GetCnsResultInt(cns), ADVCNS, cns, ADVCNS_ISSOLVED);
    for (int k = 0; k < 4; ++k) Update(scene, phase.GetCnsResultVec(cns, k), ADVCNS, cns, ADVCNS_RESULT + k);
    UpdateText(scene, phase.GetCnsResultText(cns), Address(ADVCNS, cns, ADVCNS_ERROR));
  }
}

}  // namespace

// The scene is read and written in turns. A phase that reads it live, as ScenePhase does, sees in
// a later step what an earlier one has already written, which matters when steps are added or
// reordered.
void RetrievePhaseSolve(Phase& phase) {
  MrvI& scene = phase.Scene();
  RetrieveShots(phase, scene);
  RetrieveObjects(phase, scene);
  RetrieveTrackers(phase, scene);
  RetrieveConstraints(phase, scene);
}
