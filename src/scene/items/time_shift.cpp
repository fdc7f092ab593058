/*
 * Slides the time-based data that hangs on one shot along its timeline when frames come or go at
 * its front. ShiftShotTime builds a TimeShift, whose Run edits the shot itself, then walks the
 * other scene classes and hands the items that concern the shot, and every phase, to a method for
 * their kind. Those methods treat each attribute by how it stores time: one entry per frame, keys
 * that carry their frame, enable keys, or a single frame number. Values that depend on old
 * positions are read before the write that moves them, and interpolation runs after it.
 */
#include "scene/items/time_shift.h"

#include <algorithm>
#include <vector>

#include "scene/items/attributes/flex.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/note.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/prepset.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/lens_slots.h"
#include "scene/items/mrvi.h"
#include "scene/items/scene_work.h"

namespace {

template <class T>
std::vector<T> CopyOfList(const Scene& scene, const Address& list) {
  const auto elements = scene.List<T>(list);
  return {elements.begin(), elements.end()};
}

// For lists whose index is the frame: with delta 3 entry 5 becomes entry 8, with delta -3 it
// becomes entry 2. An empty list stays empty, so an attribute that was never filled doesn't gain
// entries here.
void ShiftPerFrame(MrvI& scene, const Address& list, int delta) {
  if (scene.CountOrZero(list) == 0) return;
  delta < 0 ? scene.Delete(-delta, list, 0) : scene.Insert(delta, list, 0);
}

// Carries the scene, shot, delta and new length through one move. Good for a single Run, as a
// second would move everything again.
class TimeShift {
 public:
  // The length is read here, so the shot's new frame count must be stored first. It is in the same
  // unit as the delta: 100 frames with a field factor of 2 give 200, and 199 is then the highest
  // frame that Clamp allows.
  TimeShift(MrvI& scene, int shot, int delta)
      : scene_(scene),
        shot_(shot),
        delta_(delta),
        frames_(scene.Get<int>(SHOT, shot, SHOT_FRAMECNT) * scene.GetShotFieldFactor(shot)) {}

  void Run() {
    Shot();
    // Trackers and curves don't name a shot; they belong to one through their object.
    ForEach(
        TRACKER, [&](const Address& at) { return IsOnShot(scene_.Get<int>(at, TRACKER_OBJ)); }, &TimeShift::Tracker);
    ForEach(
        OBJECT, [&](const Address& at) { return IsOnShot(at[1]); }, &TimeShift::Object);
    ForEach(SPLINE, NamesShot(SPLINE_SHOT), &TimeShift::Spline);
    // The texture and the illumination of a mesh may name different shots, so meshes are walked
    // once for each.
    ForEach(MESH, NamesShot(MESH_TXTR_SHOT), &TimeShift::Mesh);
    ForEach(MESH, NamesShot(MESH_ILLUM_SHOT), &TimeShift::Illumination);
    ForEach(LITE, NamesShot(LITE_ILLUM_SHOT), &TimeShift::Illumination);
    ForEach(PREPSET, NamesShot(PREPSET_SHOT), &TimeShift::Preprocessor);
    ForEach(
        CURVE, [&](const Address& at) { return IsOnShot(scene_.Get<int>(at, CURVE_OBJ)); }, &TimeShift::Curve);
    // A phase can refer to objects on several shots, so none is filtered out here; Phase checks
    // its entries one by one.
    ForEach(
        PHASE, [](const Address&) { return true; }, &TimeShift::Phase);
    ForEach(NOTE, NamesShot(NOTE_SHOT), &TimeShift::Note);
  }

 private:
  using Filter = std::function<bool(const Address&)>;

  void ForEach(SceneClass kind, const Filter& belongs, void (TimeShift::*shift)(const Address&)) {
    for (int item = 0; item < scene_.Count(kind); ++item) {
      if (belongs({kind, item})) (this->*shift)({kind, item});
    }
  }

  // An object without a readable shot gives -1, which equals no shot index.
  bool IsOnShot(int object) const { return scene_.GetOr(-1, OBJECT, object, OBJ_SHOT) == shot_; }

  // By index or by id, whichever the attribute holds.
  Filter NamesShot(int attribute) const {
    return [this, attribute](const Address& item) {
      return scene_.GetOr(-1, item, attribute) == shot_ ||
             scene_.GetOr<Ruid>(-1, item, attribute) == scene_.Get<Ruid>(SHOT, shot_, SHOT_RUID);
    };
  }

  // The rules.

  void PerFrame(const Address& list) { ShiftPerFrame(scene_, list, delta_); }
  void EnableKeys(const Address& list, bool drop = false) { ShiftEnableKeys(scene_, list, delta_, drop); }
  void AxisLocks(const Address& list) { ShiftAxisLockList(scene_, list, delta_); }
  void AreaMaps(const Address& list) { ShiftAreaMapFrames(scene_, list, delta_); }
  // The item may be a preset, so the field factor is taken from the shot and not from the item.
  void Preprocessor(const Address& item) { ShiftPrepKeys(scene_, item, delta_, scene_.GetShotFieldFactor(shot_)); }

  // Relies on the attributes of a group having consecutive numbers, starting at `first`.
  void Tracks(const Address& item, int first, int count = 1) {
    for (int attribute = first; attribute < first + count; ++attribute)
      ShiftKeyTrack(scene_, {item, attribute}, delta_);
  }

  int Floored(const Address& at) const { return std::max(scene_.Get<int>(at) + delta_, 0); }
  // Cutting 10 frames from 100 turns an end of 99 into 89 and a start of 4 into 0. The inner max
  // keeps the upper limit at 0 for a shot without frames.
  void Clamp(const Address& at) { scene_.Put(std::min(Floored(at), std::max(frames_ - 1, 0)), at); }

  // For lists whose entries carry their own frame. `frameOf` must return a reference into the
  // entry, because the shift is written through it.
  template <class T, class FrameOf>
  void FrameList(const Address& list, FrameOf frameOf) {
    if (scene_.CountOrZero(list) == 0) return;
    std::vector<T> entries = CopyOfList<T>(scene_, list);
    for (T& entry : entries) frameOf(entry) += delta_;
    // The entry is taken by value since `frameOf` needs one it could modify.
    std::erase_if(entries, [&](T entry) { return frameOf(entry) < 0; });
    scene_.PutList(entries, list);
  }

  // The items.

  void SelectedKeys() {
    // Runs from the last slot down, so that deleting one doesn't renumber those still to be
    // visited.
    for (int slot = scene_.Count(SCENE, SCENE_KEYSEL) - 1; slot >= 0; --slot) {
      KeySelection selection = scene_.GetKeySel(slot);
      for (int& frame : selection.frames) frame += delta_;
      std::erase_if(selection.frames, [](int frame) { return frame < 0; });
      if (selection.frames.empty()) {
        scene_.Delete(1, SCENE, SCENE_KEYSEL, slot);
      } else {
        scene_.PutKeySel(slot, selection.channel, selection.frames);
      }
    }
  }

  void Blips() {
    const Address table(BLIP, shot_), first(table, 0);
    delta_ < 0 ? scene_.Delete(-delta_, table, 0) : scene_.Insert(delta_, table, 0);
    // After the move frame 0 may hold no list of blips, and then there is nothing to unlink.
    if (scene_.ProbeType(first) != DT_LIS) return;
    std::vector<Blip> blips = CopyOfList<Blip>(scene_, first);
    // Nothing precedes frame 0, so its blips can't keep a link to an earlier one.
    for (Blip& blip : blips) blip.previous = -1;
    scene_.PutRun(blips, first, 0);
  }

  void Shot() {
    const Address item(SHOT, shot_);
    // When frames are added the start stays put, so a range of 0 to 99 grows to 0 to 109 with
    // delta 10 and takes in the new frames.
    if (delta_ < 0) Clamp({item, SHOT_START});
    Clamp({item, SHOT_END});
    SelectedKeys();
    for (const int list : {SHOT_SKIPFRAME, SHOT_XBINDEX, SHOT_AVGVEL}) PerFrame({item, list});
    Blips();
    for (const int list : {SHOT_AREALMAP, SHOT_CROSSMAP}) AreaMaps({item, list});
    for (const int first : {SHOT_STIOD_VAL, SHOT_STIOD_WEI}) Tracks(item, first, STEREO_CHANNELS);
    AxisLocks({item, SHOT_STAXIS_LOCK});
    Preprocessor(item);
  }

  void Tracker(const Address& item) {
    // An enable key of a backward tracker holds towards lower frames, so one that falls before
    // frame 0 governs nothing and is dropped.
    const bool backward = scene_.Get<bool>(item, TRACKER_BWD);
    for (const int list : {TRACKER_ENA, TRACKER_HASOFF, TRACKER_HANDANIM}) EnableKeys({item, list}, backward);
    for (const int track : {TRACKER_SIZE, TRACKER_XSRCH, TRACKER_WEIGHT, TRACKER_OFFSET}) Tracks(item, track);
    for (const int corners : {TRACKER_PLANAR_CORNER_KEYS, TRACKER_PLANAR_SEARCH_KEYS}) Tracks(item, corners, 4);
    Tracks(item, TRACKER_CROSSHAIR, 2);
    Tracks(item, TRACKER_ILLUM, 3);
    FrameList<TrackerKey>({item, TRACKER_KEY}, [](TrackerKey& key) -> int& { return key.frame; });
    for (const int list : {TRACKER_HIST, TRACKER_INDPATH, TRACKER_HOMOGRAPHY}) PerFrame({item, list});
    for (int corner = 0; corner < 4; ++corner) PerFrame({item, TRACKER_PLANAR_CORNERS + corner});
    // Not every tracker needs to have these attributes, and Clamp reads the old value, hence the
    // test.
    for (const int frame : {TRACKER_PLANAR_REFFRAME, TRACKER_BLFRM}) {
      if (scene_.Has(item, frame)) Clamp({item, frame});
    }
  }

  // Shifts a per-frame list, and keys its new first frame so that interpolation can't lose what it showed.
  template <class Key, class MakeKeyed>
  void SeedTrack(const Address& list, MakeKeyed makeKeyed) {
    // Picks the entry that is about to become frame 0, before the cut moves it: entry 10 for delta
    // -10, or the last one if the list is shorter. For a positive delta this is entry 0, which
    // isn't written back.
    Key first = scene_.Get<Key>(list, std::clamp(-delta_, 0, std::max(scene_.Count(list) - 1, 0)));
    const bool cuts = delta_ < 0 && scene_.Count(list) > 0;
    PerFrame(list);
    makeKeyed(first);
    if (cuts) scene_.Put(first, list, 0);
  }

  void ObjectPaths(const Address& item) {
    const int object = item[1];
    for (const int list : {OBJ_PATHHIST, OBJ_FOVHIST, OBJ_MOTEST}) PerFrame({item, list});
    // The lists must have moved before they are interpolated. A second argument of false goes with
    // the history lists, true with the seed lists below.
    if (scene_.Count(item, OBJ_PATHHIST) > 0) scene_.InterpolateObjPath(object, false, false);
    if (scene_.Count(item, OBJ_FOVHIST) > 0) scene_.InterpolateObjFOV(object, false, false);
    SeedTrack<HexKey>({item, OBJ_PATHSEED}, [](HexKey& key) {
      key.status = KEY_KEYED;
      // Clears the unkeyed bit of every channel, so that the new first frame counts as a key for
      // the whole pose and not just for some channels.
      for (int channel = 0; channel < HexKey::kChannels; ++channel) key.keyTypes &= ~HexKey::UnkeyedBit(channel);
    });
    scene_.InterpolateObjPath(object, true, false);
    SeedTrack<FOVKey>({item, OBJ_FOVSEED}, [](FOVKey& key) { key.status = KEY_KEYED; });
    scene_.InterpolateObjFOV(object, true, false);
  }

  void Object(const Address& item) {
    ObjectPaths(item);
    for (const int frame : {OBJ_STARTF, OBJ_ENDF}) Clamp({item, frame});
    // A negative value is no frame and must stay so; Clamp would turn it into frame 0.
    if (scene_.Get<int>(item, OBJ_CKLFRM) >= 0) Clamp({item, OBJ_CKLFRM});
    AxisLocks({item, OBJ_AXIS_LOCK});
    Tracks(item, OBJ_SOFT_XWEI, OBJ_SOFT_FWEI - OBJ_SOFT_XWEI + 1);
    for (const int track : {OBJ_SOFT_DWEI, OBJ_DISTCNS, OBJ_FILTFRQ, OBJ_FILTSTR, OBJ_ANADIST, OBJ_FOCUS})
      Tracks(item, track);
    // Lens parameter tracks are moved just for an object that is its own parent.
    if (scene_.Get<int>(item, OBJ_PARENT) == item[1]) Tracks(item, OBJ_LENSPARAM, kLensParamSlots);

    const bool backward = scene_.Get<bool>(SCENE, SCENE_GEO_BACKWARD);
    // The joints run from 0 to GEO_DIST inclusive, hence the added 1. Their enable keys follow the
    // scene's direction flag, not a tracker's.
    Tracks(item, OBJ_GEO_LOCK, GEO_DIST + 1);
    for (int joint = 0; joint <= GEO_DIST; ++joint) EnableKeys({item, OBJ_GEO_LOCKED + joint}, backward);
    EnableKeys({item, OBJ_GEO_AFFECTS_PARENT}, backward);
    PerFrame({item, OBJ_GEO_FRAME_ERROR});
    FrameList<int>({item, OBJ_GEO_KEYFRAMES}, [](int& frame) -> int& { return frame; });
  }

  // Frames between keys hold interpolated positions already; those added in front repeat the first.
  void VertexTracks(const Address& tracks) {
    for (int vertex = 0; vertex < scene_.CountOrZero(tracks); ++vertex) {
      const Address track(tracks, vertex);
      if (scene_.Count(track) == 0) continue;
      // Read before the shift, after which entry 0 is a newly inserted one.
      const RotoKey first = scene_.Get<RotoKey>(track, 0);
      SeedTrack<RotoKey>(track, [](RotoKey& key) { key.is_key = 1; });
      // With delta 3, frames 0 to 2 get the first position as plain entries, not keys, and the old
      // first entry stands at frame 3.
      if (delta_ > 0) scene_.PutRun(std::vector(delta_, RotoKey{0, first.x, first.y}), track, 0);
    }
  }

  void Spline(const Address& item) {
    VertexTracks({SPLINK, item[1]});
    EnableKeys({item, SPLINE_ENA});
    // A spline that was on from the start still is.
    if (delta_ > 0 && scene_.Get<EnableKey>(item, SPLINE_ENA, 0) == EnableKey::Make(delta_, true)) {
      scene_.Put(EnableKey::Make(0, true), item, SPLINE_ENA, 0);
    }
  }

  // A curve's control points keep their keys where they were filmed; the curve code fills the frames between.
  void Curve(const Address& item) {
    const Address points{CURVEKEY, item[1]};
    for (int point = 0; point < scene_.CountOrZero(points); ++point) {
      PerFrame(Address(points, point));
      // The hook is optional. It runs once the point's list has moved, so it sees the new frames.
      if (const auto refresh = InstalledSceneWork().refreshCurvePoint) refresh(scene_, item[1], point);
    }
    EnableKeys({item, CURVE_ENA});
  }

  void Mesh(const Address& item) {
    EnableKeys({item, MESH_TXTR_ENA});
    if (scene_.Get<int>(item, MESH_TXFRM) >= 0) scene_.Put(Floored({item, MESH_TXFRM}), item, MESH_TXFRM);
    // Unlike the texture frame, a pinned frame that is cut away isn't moved to 0: frame 4 with
    // delta -10 becomes -1, which this test treats as not pinned.
    if (const int pinned = scene_.Get<int>(item, MESH_PIN_FRAME); pinned >= 0) {
      scene_.Put(std::max(pinned + delta_, -1), item, MESH_PIN_FRAME);
    }
    if (!scene_.GetS(item, MESH_VTXCACHE_FILE).empty()) {
      // The offset moves against the delta, so that frame plus offset stays the same for what was
      // moved: frame 10 with offset 0 becomes frame 20 with offset -10.
      scene_.Put(scene_.Get<int>(item, MESH_VTXCACHE_OFFSET) - delta_, item, MESH_VTXCACHE_OFFSET);
    }
  }

  void Illumination(const Address& item) { Tracks(item, item[0] == MESH ? MESH_ILLUM : LITE_ILLUM, 3); }

  void Phase(const Address& item) {
    if (scene_.Get<bool>(item, A_PHASE_DONE)) scene_.Put(false, item, A_PHASE_DONE);
    if (const auto shift = InstalledSceneWork().shiftPhaseParameters) shift(scene_, item[1], shot_, delta_);
    for (int entry = 0; entry < scene_.CountOrZero(item, A_PHASE_OBJ_RUID); ++entry) {
      // The entry's index in the id list is also its index in the per-object track lists below, so
      // the two must stay in step.
      const Ruid id = scene_.GetOr<Ruid>(0, item, A_PHASE_OBJ_RUID, entry);
      if (!IsOnShot(scene_.FindByUniqueId(OBJECT, id))) continue;
      ShiftSubKeyTrack(scene_, {item, A_PHASE_OBJ_ANADIST}, entry, delta_);
      for (int slot = 0; slot < kLensParamSlots; ++slot) {
        ShiftSubKeyTrack(scene_, {item, A_PHASE_OBJ_ADVPARM0 + slot}, entry, delta_);
      }
    }
  }

  void Note(const Address& item) {
    for (const int frame : {NOTE_START, NOTE_END}) scene_.Put(Floored({item, frame}), item, frame);
  }

  MrvI& scene_;
  int shot_, delta_, frames_;
};

}  // namespace

void ShiftKeyTrack(MrvI& scene, const Address& track, int delta) {
  if (delta == 0 || scene.ProbeType(track) != DT_LIS || scene.Count(track) == 0) return;
  std::vector<GenKey> keys = CopyOfList<GenKey>(scene, track);
  const GenKey first = keys.front();
  // What showed at old frame -delta has to show at the new frame 0. It is read now because the
  // track's old keys are gone after PutList.
  const Vector atNewStart = scene.Track(track).Get3(-delta);
  for (GenKey& key : keys) key.frame += delta;
  std::erase_if(keys, [](const GenKey& key) { return key.frame < 0; });
  // Keys at 0 and 20 with delta 10 become 0, 10 and 30, the first two alike, so the added frames
  // hold the old first value. A track whose first key came later gets no extra key.
  if (delta > 0 && first.frame == 0) keys.insert(keys.begin(), first);
  scene.PutList(keys, track);
  // Keys at 0 and 20 with delta -10 leave just one at 10, so frame 0 is keyed with the value read
  // above, even when no key survived.
  if (delta < 0 && (keys.empty() || keys.front().frame != 0)) scene.Track(track).SetKey3(0, atNewStart);
}

void ShiftSubKeyTrack(MrvI& scene, const Address& list, int sub, int delta) {
  ShiftKeyTrack(scene, Address(list, sub), delta);
}

// Without `drop` a key before the start moves to frame 0, and of those the last, still in force at frame 0, is kept;
// with it (a backward-tracked item) such a key governs no frame and goes.
void ShiftEnableKeys(MrvI& scene, const Address& list, int delta, bool drop) {
  if (scene.CountOrZero(list) == 0) return;
  std::vector<EnableKey> keys;
  for (const EnableKey key : scene.List<EnableKey>(list)) {
    const int frame = key.Frame() + delta;
    // Relies on the keys being in frame order. Keys at 0 (on), 5 (off) and 30 (on) with delta -10
    // become 0 (off) and 20 (on), or with `drop` only 20 (on).
    if (frame <= 0) keys.clear();
    if (frame >= 0 || !drop) keys.push_back(EnableKey::Make(std::max(frame, 0), key.IsOn()));
  }
  scene.PutList(keys, list);
}

void ShiftAreaMapFrames(MrvI& scene, const Address& list, int delta) {
  ShiftPerFrame(scene, list, delta);
  // Tested again because the cut may have emptied the list.
  if (scene.CountOrZero(list) == 0) return;
  // The list must be an attribute directly on a shot, since the shot's index is taken from its
  // address.
  const int shot = list[1];
  const int frames = scene.Get<int>(SHOT, shot, SHOT_FRAMECNT) * scene.GetShotFieldFactor(shot);
  std::vector<ArealMap> maps = CopyOfList<ArealMap>(scene, list);
  for (ArealMap& map : maps) {
    const int frame = map.frame + delta;
    // The old frame is tested too: a reference of -1 with delta 10 would otherwise become frame 9.
    map.frame = map.frame >= 0 && frame >= 0 && frame < frames ? frame : -1;
  }
  scene.PutRun(maps, list, 0);
}

// The first frame is always keyed.
void ShiftAxisLockList(MrvI& scene, const Address& list, int delta) {
  constexpr int kKeyed = SOFTLOCK_ALL << SOFTLOCK_KEY_SHIFT;
  if (scene.CountOrZero(list) == 0) return;
  if (delta < 0) {
    ShiftPerFrame(scene, list, delta);
    // The lock at the new frame 0 may have been unkeyed, so the key bits are added while its lock
    // bits stay.
    scene.Put(scene.Get<int>(list, 0) | kKeyed, list, 0);
  } else {
    // Inserting after entry 0 leaves that entry, with its key bits, at frame 0. With delta 3,
    // entries 1 to 3 repeat its locks without key bits, and old entry 1 becomes entry 4.
    scene.Insert(delta, list, 1);
    scene.PutRun(std::vector(delta, scene.Get<int>(list, 0) & ~kKeyed), list, 1);
  }
}

// These keys count whole frames.
void ShiftPrepKeys(MrvI& scene, const Address& item, int delta, int fieldsPerFrame) {
  constexpr int kCurves = 5;
  // A delta of 10 fields at 2 per frame moves the keys by 5. `fieldsPerFrame` must not be 0.
  delta /= fieldsPerFrame;
  for (const int track :
       {SHOT_PREBLUR,     SHOT_PRELUMABLUR, SHOT_PRECHROMABLUR,   SHOT_PREHIPASS,  SHOT_PREDENOISE, SHOT_PRELEVTRK,
        SHOT_PREROICTR,   SHOT_PREROISIZ,   SHOT_PRECOLOR,        SHOT_PREHUE,     SHOT_PREDISTORT, SHOT_PRECUBIC,
        SHOT_PREQUARTIC,  SHOT_PREVSCALE,   SHOT_PREECCENTRICITY, SHOT_PRESCALE,   SHOT_PREEXPOSE,  SHOT_GYRO_FREQ,
        SHOT_GYRO_FIXMOT, SHOT_GYRO_FIXSCL, SHOT_GYRO_FIXROT,     SHOT_GYRO_FIXFOV}) {
    ShiftKeyTrack(scene, {item, track}, delta);
  }
  // Each of these attributes holds a list of points, and each point has its own key track.
  for (int curve = SHOT_PREKURVE; curve < SHOT_PREKURVE + kCurves; ++curve) {
    for (int point = 0; point < scene.CountOrZero(item, curve); ++point)
      ShiftSubKeyTrack(scene, {item, curve}, point, delta);
  }
  for (int slot = 0; slot < kLensParamSlots; ++slot) ShiftKeyTrack(scene, {item, SHOT_PRELENSPARAM + slot}, delta);
}

void ShiftShotTime(MrvI& scene, int shot, int delta) {
  // A zero delta stops here, since a run would still mark finished phases as not done.
  if (delta != 0) TimeShift(scene, shot, delta).Run();
}
