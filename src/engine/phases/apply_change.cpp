// Moving, turning and scaling the scene that a phase presents. Everything is read through the phase's own queries and
// written through its own writers, so a phase changes its output and never its input. Object lists and shot lengths
// come from the scene itself. Only solved paths move, with the solved trackers and constraint results (and the meshes
// that constraints keep on their shapes); seed paths and other meshes stay as they are.
#include <algorithm>
#include <vector>

#include "engine/phases/constraint_results.h"
#include "engine/phases/phase.h"
#include "engine/phases/scaled_change.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/tracker_access.h"

namespace {

bool IsCameraObject(const MrvI& scene, int obj) { return Db(scene).Get<int>(OBJECT, obj, OBJ_PARENT) == obj; }

// The entries of a path: one a frame, or one a field for the two interlaced modes.
int PathLength(const MrvI& scene, int obj) {
  const int shot = Objects(scene).GetObjShot(obj), frames = Db(scene).Get<int>(SHOT, shot, SHOT_FRAMECNT);
  const int interlace = Db(scene).Get<int>(SHOT, shot, SHOT_INTLC);
  return interlace == INTERLACE_EVEN || interlace == INTERLACE_ODD ? 2 * frames : frames;
}

class SceneChange {
 public:
  SceneChange(Phase& phase, double scale) : phase_(phase), scene_(phase.Scene()), scale_(scale) {}

  void ApplyToWholeScene(const Transform& change, int frame, int flags) {
    const int objects = Db(scene_).Count(OBJECT);
    for (int camera = 0; camera < objects; ++camera) {
      if (!Db(scene_).Has(OBJECT, camera) || !IsCameraObject(scene_, camera)) continue;
      if (phase_.LinkedObjectOf(camera) >= 0) continue;
      if (phase_.HasObjOpposite(camera) && phase_.GetObjDominantEye(camera) != camera) continue;
      Apply(camera, frame, change, flags);
    }
  }

  void Apply(int obj, int frame, const Transform& change, int flags) {
    Guarded(obj, [&] { ApplyUnguarded(obj, frame, change, flags); });
  }

  /// Within a change of the camera itself, where the camera is on the chain already, as well as on its own.
  void ApplyToLinked(int camera, int frame, const Transform& change, int flags) {
    if (std::ranges::find(chain, camera) != chain.end()) return ChangeCamerasLinkedTo(camera, frame, change, flags);
    Guarded(camera, [&] { ChangeCamerasLinkedTo(camera, frame, change, flags); });
  }

 private:
  // A chain of links that leads back to an object being changed would never end. The chain is the thread's, as
  // ApplyLinkedObjects starts a change of its own inside the one that calls it.
  template <class Change>
  static void Guarded(int obj, Change change) {
    if (std::ranges::find(chain, obj) != chain.end()) return;
    chain.push_back(obj);
    change();
    chain.pop_back();
  }

  void ApplyUnguarded(int obj, int frame, const Transform& change, int flags) {
    const int partner = phase_.GetObjOpposite(obj);
    if (partner >= 0 && !(flags & kApplyForPartner)) Apply(partner, frame, change, flags | kApplyForPartner);
    const int linked = phase_.LinkedObjectOf(obj);
    if (linked >= 0 && partner < 0 && !(flags & kApplyForLink)) {
      Apply(linked, frame, change, flags | kApplyForLink);
      return;
    }
    const bool camera = IsCameraObject(scene_, obj);
    if (camera) phase_.ApplyLinkedObjects(obj, frame, change, flags, scale_);

    const int mode = flags & kApplyModeMask;
    Transform own = change;
    if (!camera && mode == kApplyTrackersOnly) {
      own = Transform();
    } else if (!camera && mode == kApplyLocal) {
      Transform pose;
      phase_.GetObjTransform(obj, frame, pose);
      own = change * pose;
    } else if (!camera && mode == kApplyRelative) {
      const Transform pose = phase_.GetObjTransformValue(obj, frame);
      own = Transform::Invert(pose) * ScaledChange(pose, change, scale_);
    }
    if (camera || mode != kApplyTrackersOnly) ChangeSolvedPath(obj, own, camera, PathLength(scene_, obj));
    ChangeTrackers(obj, own);
    // A solved constraint's shape, and the mesh it keeps on it, would otherwise be left behind by its trackers.
    MoveObjectConstraints(phase_, obj, own, scale_);
    if (camera) ChangeCameraExtras(obj, frame, own, flags);
  }

  void ChangeCamerasLinkedTo(int camera, int frame, const Transform& change, int flags) {
    const int objects = Db(scene_).Count(OBJECT);
    for (int other = 0; other < objects; ++other) {
      if (other == camera || !Db(scene_).Has(OBJECT, other) || !IsCameraObject(scene_, other)) continue;
      if (phase_.LinkedObjectOf(other) == camera && phase_.GetObjOpposite(other) != camera)
        Apply(other, frame, change, flags | kApplyForLink);
    }
  }

  // A camera's keys follow the change; a moving object keeps where its camera sees it from.
  void ChangeSolvedPath(int obj, const Transform& change, bool asCamera, int length) {
    if (!phase_.HasObjPath(obj, false)) return;
    const int camera = Db(scene_).Get<int>(OBJECT, obj, OBJ_PARENT);
    for (int i = 0; i < length; ++i) {
      Transform pose;
      int keyTypes = 0;
      const int status = phase_.GetObjSolveTransform(obj, i, pose, &keyTypes);
      if (status == 0) continue;
      if (asCamera) {
        pose = ScaledChange(pose, change, scale_);
      } else {
        const Transform cameraPose = phase_.GetObjTransformValue(camera, i);
        const Transform cameraInObject = ScaledChange(Transform::Invert(pose) * cameraPose, change, scale_);
        pose = cameraPose * Transform::Invert(cameraInObject);
      }
      if (!IsIdentityRotation(change)) keyTypes &= ~kAllPathChannels;
      phase_.SetObjTransformValue(obj, i, pose, status, keyTypes);
    }
    phase_.InterpolateObjPath(obj, false, true);
  }

  void ChangeTrackers(int obj, const Transform& change) {
    for (const int tk : Trackers(scene_).ObjTrackers(obj)) {
      if (phase_.GetTkSolvedStatus(tk) == 1 && !phase_.IsTkZWT(tk)) {
        const Vector p = phase_.GetTkSolvePos(tk);
        phase_.SetTkSolvePos(
            tk, phase_.GetTkGotFar(tk) ? TransformDirection(p, change) : ChangePoint(p, change, scale_), 1);
      }
      const int entries = phase_.GetTkIndivCount(tk);
      for (int i = 0; i < entries; ++i) {
        Vector p;
        if (const int status = phase_.GetTkIndivAt(tk, i, &p))
          phase_.SetTkIndivAt(tk, i, ChangePoint(p, change, scale_), status);
      }
      if (phase_.IsTkSeed(tk) || (phase_.GetTkAxisLock(tk) & 7) == 7) {
        const Vector seed = phase_.GetTkSeedPos(tk);
        phase_.SetTkSeedPos(
            tk, phase_.GetTkWantFar(tk) ? TransformDirection(seed, change) : ChangePoint(seed, change, scale_));
      }
    }
  }

  // The anamorphic distance scales with the scene; objects that the camera carries follow it.
  void ChangeCameraExtras(int camera, int frame, const Transform& change, int flags) {
    const int keys = phase_.GetObjAnaDistKeyCount(camera);
    for (int i = 0; i < keys; ++i) {
      const int at = phase_.GetObjAnaDistKeyFrame(camera, i);
      phase_.SetObjAnaDistKey(camera, at, phase_.GetObjAnaDist(camera, at) * scale_);
    }
    const int objects = Db(scene_).Count(OBJECT), length = PathLength(scene_, camera);
    for (int mover = 0; mover < objects; ++mover) {
      if (mover == camera || !Db(scene_).Has(OBJECT, mover) || Db(scene_).Get<int>(OBJECT, mover, OBJ_PARENT) != camera)
        continue;
      if (scale_ != 1)
        Apply(mover, frame, Transform(), (flags & (kApplyForPartner | kApplyForLink)) | kApplyTrackersOnly);
      ChangeSolvedPath(mover, change, true, length);
    }
  }

  Phase& phase_;
  MrvI& scene_;
  const double scale_;
  static thread_local std::vector<int> chain;
};

thread_local std::vector<int> SceneChange::chain;

}  // namespace

int Phase::ApplyTransform(int obj, int frame, const Transform& change, int flags, double scale) {
  SceneChange applier(*this, scale);
  if (obj < 0) {
    applier.ApplyToWholeScene(change, frame, flags);
  } else {
    applier.Apply(obj, frame, change, flags);
  }
  return 0;
}

void Phase::ApplyLinkedObjects(int camera, int frame, const Transform& change, int flags, double scale) {
  SceneChange(*this, scale).ApplyToLinked(camera, frame, change, flags);
}

int Phase::LinkedObjectOf(int obj) const {
  int found = -1;
  for (const int tk : Trackers(Scene()).ObjTrackers(obj)) {
    const int target = GetTkLink(tk);
    if (target < 0) continue;
    const int owner = Trackers(Scene()).GetTkObject(target);
    if (owner == obj) continue;
    if (found >= 0 && owner != found) return -1;
    found = owner;
  }
  return found;
}
