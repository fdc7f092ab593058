/*
 * Keeps the poses of a camera or moving object, and the observations of its trackers, consistent
 * while the solver changes them. Poses have a stored form, whose meaning depends on `kind`, and a
 * camera-like form for the estimators; UpdateRelativeRotations and UpdateWorldRotations convert
 * between the two in place, so their calls must alternate. SetRotation and SetAngles refresh the
 * angles once PreparePathArrays has switched them on. Observations are counted before BuildHolds,
 * which lowers both weights and counts.
 */
#include "engine/bundle/crank_object.h"

#include <algorithm>

#include "core/math/handed.h"
#include "core/os/assertion.h"
#include "engine/bundle/crank_model.h"

namespace {

// A hold's frames all see the same picture, so near trackers count only in ramps at its ends.
void FadeInsideHold(CrankTracker& tracker, const HoldSegment& hold, int transition, int frameCount) {
  int from = hold.f0, to = hold.f1;
  // With f0 = 10 and a transition of 3, frames 10, 11 and 12 are scaled by 3/4, 2/4 and 1/4, and
  // zeroing starts at 13. A hold that begins at frame 0 gets no ramp there. A tracker unseen at
  // either end of the ramp keeps its weights in it.
  if (hold.f0 > 0) {
    from = std::min(frameCount, hold.f0 + transition);
    if (tracker.SeenAt(hold.f0) && tracker.SeenAt(from - 1)) {
      for (int f = hold.f0; f < from; ++f) tracker.obs[f].weight *= float(from - f) / float(from - hold.f0 + 1);
    }
  }
  if (hold.f1 < frameCount) {
    to = std::max(0, hold.f1 - transition);
    if (tracker.SeenAt(to) && tracker.SeenAt(hold.f1 - 1)) {
      for (int f = to; f < hold.f1; ++f) tracker.obs[f].weight *= float(f - to + 1) / float(hold.f1 - to + 1);
    }
  }
  for (int f = from; f < to; ++f) {
    tracker.validCount -= tracker.SeenAt(f);
    tracker.obs[f].weight = 0;
  }
}

template <typename Action>
void ForFrameOrAllValid(const CrankObject& object, int frame, Action action) {
  if (frame >= 0) return action(frame);
  for (int i = 0; i < object.nframe; ++i) {
    if (object.camValid[i]) action(i);
  }
}

}  // namespace

void CrankTracker::CountObservations() {
  validCount = 0;
  firstFrame = lastFrame = -1;
  for (int i = 0; i < std::ssize(obs); ++i) {
    if (!SeenAt(i)) continue;
    if (validCount++ == 0) firstFrame = i;
    lastFrame = i;
  }
}

MvPoint CrankTracker::VelocityAt(int i) const {
  const bool before = i > 0 && SeenAt(i - 1), after = i + 1 < std::ssize(obs) && SeenAt(i + 1);
  // With both neighbours seen, a point in the upper half (y < 0) uses the step from the previous
  // frame, any other the step to the next. With neither, the velocity is zero.
  if (before && (obs[i].y < 0 || !after)) return obs[i].Point() - obs[i - 1].Point();
  return after ? obs[i + 1].Point() - obs[i].Point() : MvPoint{};
}

MvPoint CrankTracker::ShutterCorrected(int i, double rollingShutter) const {
  const MvPoint velocity = VelocityAt(i);
  const double half = 0.5 * rollingShutter;
  // The time shift depends on the corrected row y', so y' = y - half * velocity.y * y' is solved
  // directly as y / (1 + half * velocity.y). With half, y and velocity.y all 0.5, the shift is
  // 0.25 / 1.25 = 0.2 and y' is 0.4.
  return obs[i].Point() - velocity * (half * obs[i].y / (1 + half * velocity.y));
}

void CrankTracker::CorrectRollingShutter(double rollingShutter) {
  // A copy receives the results, since the velocity at the next frame still needs this frame's
  // uncorrected point.
  std::vector<CrankObservation> corrected = obs;
  for (int i = 0; i < std::ssize(obs); ++i) {
    if (!SeenAt(i)) continue;
    const MvPoint p = ShutterCorrected(i, rollingShutter);
    corrected[i] = {static_cast<float>(p.x), static_cast<float>(p.y), obs[i].weight};
  }
  obs = std::move(corrected);
}

bool CompareTrackers(const CrankTracker& a, const CrankTracker& b) {
  return std::pair(a.firstFrame + a.lastFrame, a.firstFrame) < std::pair(b.firstFrame + b.lastFrame, b.firstFrame);
}

Vector RotationToAngles(const Matrix3& rotation, bool objectConvention) {
  return RotationToPathAngles((objectConvention ? rotation.Transposed() : rotation).AsRows(), !objectConvention);
}

Matrix3 AnglesToRotation(const Vector& tiltPanRoll, bool objectConvention) {
  const Matrix3 rows = Matrix3::RowsOf(PathAnglesToRotation(tiltPanRoll, !objectConvention));
  return objectConvention ? rows.Transposed() : rows;
}

CrankObject* CrankObject::Partner() const {
  return partner >= 0 && partner < std::ssize(model->obj) ? model->obj[partner].get() : nullptr;
}

int CrankObject::HardLocksAt(int i) const {
  const int possible = (pathLock.empty() ? 0 : kPositionLocks) | (rotateLock.empty() ? 0 : kAngleLocks);
  // Hard locks count only where there is a path to lock to: a pathZap of 9 (x and tilt) without
  // rotateLock leaves 1. The roll lock holds even with `constrain` off.
  return (model->options.constrain && !pathZap.empty() ? pathZap[i] & possible : 0) | (rollLock ? kRollLock : 0);
}

void CrankObject::SetValid(int i, bool valid) {
  camValidCount += int{valid} - int{camValid[i] != 0};
  camValid[i] = valid;
}

CrankTracker& CrankObject::AddTracker() {
  CrankTracker& tracker = *trackers.emplace_back(std::make_unique<CrankTracker>());
  tracker.owner = this;
  tracker.obs.resize(nframe);
  return tracker;
}

void CrankTracker::InitFiller(const CrankTracker& other, int first, int last) {
  tracker = other.tracker;
  name = other.name + "Filler";
  filler = true;
  pos = other.pos;
  savedPos = other.savedPos;
  lockPos = other.lockPos;
  dropped = other.dropped;
  solved = other.solved;
  far = other.far;
  std::copy(other.obs.begin() + first, other.obs.begin() + last + 1, obs.begin() + first);
  CountObservations();
  firstFrame = first;
  lastFrame = last;
}

CrankTracker& CrankObject::AddFiller(const CrankTracker& other, int first, int last) {
  CrankTracker& copy = AddTracker();
  copy.InitFiller(other, first, last);
  return copy;
}

void CrankObject::SortTrackers() {
  std::ranges::stable_sort(trackers, [](const auto& a, const auto& b) { return CompareTrackers(*a, *b); });
}

void CrankObject::BuildHolds(const std::vector<uint8_t>& holdFlags) {
  holdFlag = holdFlags;
  holdFlag.resize(nframe);
  holds.clear();
  posCol.clear();
  holdIndex.assign(nframe, -1);
  for (int i = 0; i < nframe; ++i) {
    if (!holdFlag[i]) continue;
    // Flags 0 1 1 0 1 make the holds [1, 3) and [4, 5), with holdIndex -1 0 0 -1 1.
    if (holds.empty() || holds.back().f1 != i) holds.push_back({.f0 = i});
    holds.back().f1 = i + 1;
    holdIndex[i] = static_cast<int>(holds.size()) - 1;
  }
  for (const HoldSegment& hold : holds) {
    for (const auto& tracker : trackers) {
      // The fade multiplies weights in place, so building holds again on the same observations
      // would fade the ramps twice.
      if (!tracker->far) FadeInsideHold(*tracker, hold, std::max(transition, 0), nframe);
    }
  }
}

void CrankObject::PreparePathArrays() {
  if (kind == Kind::InCamera) {
    UpdateRelativeRotations();
    // `kind` has to change between the two conversions: the first reads the poses as
    // camera-relative, the second writes them relative to the world. The second uses the camera's
    // poses, which must already be in place.
    kind = Kind::InWorld;
    UpdateWorldRotations();
  }
  if (!IsCamera()) worldSize = Camera().worldSize;
  if (keepAngles) return;
  keepAngles = true;
  angles.resize(nframe);
  savedAngles.resize(nframe);
  ForFrameOrAllValid(*this, -1, [&](int i) { SetRotation(i, rot[i]); });
}

Transform CrankObject::GetPose(int i) const {
  // A camera's rot is cameraFromWorld for column vectors, and the same matrix read by rows is
  // worldFromCamera for row vectors. An object's rot already leads out of its own space, so it is
  // transposed.
  const Transform stored = (IsCamera() ? rot[i] : rot[i].Transposed()).AsRows(pos[i]);
  return kind == Kind::InCamera ? Camera().GetPose(i) * stored : stored;
}

void CrankObject::SetPose(int i, const Transform& worldFromObject) {
  const Transform stored =
      kind == Kind::InCamera ? Transform::Invert(Camera().GetPose(i)) * worldFromObject : worldFromObject;
  pos[i] = stored.t;
  SetRotation(i, IsCamera() ? Matrix3::RowsOf(stored) : Matrix3::RowsOf(stored).Transposed());
}

void CrankObject::SetRotation(int i, const Matrix3& rotation) {
  rot[i] = rotation;
  if (keepAngles) angles[i] = RotationToAngles(rotation, !IsCamera());
}

void CrankObject::SetAngles(int i, const Vector& tiltPanRoll) {
  rot[i] = AnglesToRotation(tiltPanRoll, !IsCamera());
  if (keepAngles) angles[i] = tiltPanRoll;
}

void CrankObject::Turn(int i, const Vector& step) {
  if (keepAngles) return SetAngles(i, angles[i] + step);
  rot[i] = Matrix3::Rx(step.x) * Matrix3::Ry(step.y) * Matrix3::Rz(step.z) * rot[i];
}

// A camera's rotation is Rz(-roll) Rx(-tilt) Ry(-pan) Rx(-90), an object's Rz(pan) Rx(tilt) Ry(roll). Each angle
// turns about its own axis as carried by the factors to its left.
Matrix3 CrankObject::TurnAxes(int i) const {
  if (!keepAngles) return Matrix3::Identity();
  const Vector a = angles[i];
  if (IsCamera()) {
    const Matrix3 outer = Matrix3::Rz(-a.z);
    // With all angles 0 the rows are -X, -Y and -Z; for an object, below, they are X, Z and Y.
    return {{-outer.Column(0), -(outer * Matrix3::Rx(-a.x).Column(1)), {0, 0, -1}}};
  }
  // An object posed in its camera's space is turned into one posed in the world before it gets angles.
  if (kind != Kind::InWorld) AssertFailed("is_object == OBJ_IN_WLD");
  const Matrix3 outer = Matrix3::Rz(a.y);
  return {{outer.Column(0), {0, 0, 1}, outer * Matrix3::Rx(a.x).Column(1)}};
}

void CrankObject::ApplyPathLocks(int frame) {
  if (pathIsLocked.empty()) return;
  ForFrameOrAllValid(*this, frame, [&](int i) {
    const int locks = camValid[i] ? pathIsLocked[i] : 0;
    for (int k = 0; k < 3 && !pathLock.empty(); ++k) {
      if (locks & 1 << k) pos[i][k] = pathLock[i][k];
    }
    if (rotateLock.empty() || !(locks & kAngleLocks)) return;
    Vector locked = RotationToAngles(rot[i], !IsCamera());
    for (int k = 0; k < 3; ++k) {
      // Locks of 17 (bits 0 and 4) fix x and pan; tilt and roll go back in as they were.
      if (locks & 8 << k) locked[k] = rotateLock[i][k];
    }
    SetAngles(i, locked);
  });
}

void CrankObject::UpdateWorldRotations(int frame) {
  ForFrameOrAllValid(*this, frame, [&](int i) {
    // This needs the camera-relative rotation, so it comes before the change to world space below.
    if (!IsCamera()) pos[i] = -(rot[i] * pos[i]);
    if (kind == Kind::InWorld) {
      rot[i] = Camera().rot[i].Transposed() * rot[i];
      pos[i] = Camera().pos[i] + Camera().rot[i].TransposedTimes(pos[i]);
    }
    SetRotation(i, rot[i]);
  });
}

void CrankObject::UpdateRelativeRotations(int frame) {
  ForFrameOrAllValid(*this, frame, [&](int i) {
    if (kind == Kind::InWorld) {
      rot[i] = Camera().rot[i] * rot[i];
      pos[i] = Camera().rot[i] * (pos[i] - Camera().pos[i]);
    }
    // Undoes the first step of UpdateWorldRotations, and so comes last: where camera space is rot
    // * X + pos, the camera's centre is at minus the transposed rot times pos.
    if (!IsCamera()) pos[i] = -rot[i].TransposedTimes(pos[i]);
    SetRotation(i, rot[i]);
  });
}
