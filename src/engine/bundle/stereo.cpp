#include "engine/bundle/stereo.h"

#include <algorithm>

#include "core/base/parallel.h"
#include "core/math/euler.h"
#include "engine/bundle/constraint_rows.h"
#include "scene/items/stereo_values.h"

namespace {

using Values = StereoRig::Values;
using enum StereoRig::Axis;

// The secondary camera as the dominant one sees it: its axes are the columns of m, its position is e.
struct RelativePose {
  Matrix3 m;
  Vector e;
};

RelativePose Relate(const Transform& dominant, const Transform& secondary) {
  const Matrix3 rotation = Matrix3::RowsOf(dominant);
  return {rotation * Matrix3::RowsOf(secondary).Transposed(), rotation * (secondary.t - dominant.t)};
}

double SideOf(int dominance) { return dominance & 1 ? 1 : -1; }
double CentringOf(int dominance) { return dominance & 2 ? -0.5 : 0; }

double Ratio(double a, double b) { return b == 0 ? 0 : a / b; }
double AngleRate(double y, double x, double dy, double dx) { return Ratio(x * dy - y * dx, x * x + y * y); }

// The rate of atan2(v.y, hypot(v.x, v.z)).
double ElevationRate(const Vector& v, const Vector& dv) {
  const double level = std::hypot(v.x, v.z);
  return AngleRate(v.y, level, dv.y, Ratio(v.x * dv.x + v.z * dv.z, level));
}

// How fast the values change when the pose changes at `rate`.
Values RatesOf(const RelativePose& pose, const RelativePose& rate, int dominance) {
  const auto& [m, e] = pose;
  const auto& [dm, de] = rate;
  const double side = SideOf(dominance), vergence = -side * AngleRate(m[0][2], m[2][2], dm[0][2], dm[2][2]);
  return {Dot(Normalized(e), de),
          side * AngleRate(e.z, e.x, de.z, de.x) + CentringOf(dominance) * vergence,
          ElevationRate(e, de),
          vergence,
          -ElevationRate(m.Column(2), dm.Column(2)),
          AngleRate(m[1][0], m[1][1], dm[1][0], dm[1][1])};
}

template <typename Holds>
auto* HoldAt(Holds& holds, int frame) {
  const auto found = std::ranges::upper_bound(holds, frame, {}, &FlagSegment::end);
  return found != holds.end() && found->first <= frame ? &*found : nullptr;
}

// Zeroes the rates by the pose columns that `camera` may not move at `frame`: its per-frame position and angle locks,
// and a locked roll at every frame.
void MaskLockedStereoColumns(const CrankObject& camera, int frame, std::array<Values, 6>& rates) {
  for (int k = 0; k < 6; ++k) {
    if (camera.LocksPoseColumn(frame, k)) rates[k] = {};
  }
}

/// A camera pair at one frame: its two cameras, the six values, and their rates by each camera's pose columns. A rig
/// whose left camera is a tripod moves neither camera's position: its rows take the turn columns only.
struct StereoPairFrame {
  const StereoRig& rig;
  const CrankObject& dominant;
  const CrankObject& secondary;
  int frame;
  bool turnsOnly;
  Values values;
  std::array<Values, 6> byDominant{}, bySecondary{};
};

// One row of the rig: value `axis` held at `target`, or at the solve-wide unknown `constantColumn` when that is not
// -1. The distance is measured in units of the base inter-ocular distance, which is also how its unknown moves.
void AccumulateStereoRow(const StereoPairFrame& pair, int axis, double target, int constantColumn,
                         ConstraintRows& rows) {
  const StereoRig& rig = pair.rig;
  const int frame = pair.frame;
  const double unit = axis == kDistance ? rig.iodScale : 1;
  for (int k = 0; k < (pair.turnsOnly ? 3 : 6); ++k) {
    rows.Term(PoseUnknown(pair.dominant, frame, k), pair.byDominant[k][axis]);
    rows.Term(PoseUnknown(pair.secondary, frame, k), pair.bySecondary[k][axis]);
  }
  rows.Term({.column = constantColumn}, -unit);
  if (axis != kDistance) target = NearestTurn(target, pair.values[axis]);
  rows.End(target - pair.values[axis], (rig.weight[axis].empty() ? 1 : rig.weight[axis][frame]) / unit);
}

void AddStereoPairRows(const CrankObject& left, const CrankObject& right, int frame, ConstraintRows& rows) {
  const StereoRig& rig = left.lens->rig;
  const CrankObject& dominant = rig.RightIsDominant() ? right : left;
  const CrankObject& secondary = rig.RightIsDominant() ? left : right;
  const RelativePose pose = Relate(dominant.GetPose(frame), secondary.GetPose(frame));
  StereoPairFrame pair{rig, dominant, secondary, frame, left.tripod, CalcSolverStereoValues(left, right, frame)};

  const Matrix3 dominantAxes = dominant.TurnAxes(frame), secondaryAxes = secondary.TurnAxes(frame);
  for (int k = 0; k < 3 && rows.Building(); ++k) {
    const Matrix3 turn = Matrix3::Skew(dominantAxes[k]);
    const Vector move = dominant.rot[frame].Column(k);
    pair.byDominant[k] = RatesOf(pose, {turn * pose.m, turn * pose.e}, rig.dominance);
    pair.bySecondary[k] = RatesOf(pose, {pose.m * Matrix3::Skew(-secondaryAxes[k]), {}}, rig.dominance);
    pair.byDominant[3 + k] = RatesOf(pose, {{}, move * -dominant.worldSize}, rig.dominance);
    pair.bySecondary[3 + k] = RatesOf(pose, {{}, move * secondary.worldSize}, rig.dominance);
  }
  if (rows.Building()) {
    MaskLockedStereoColumns(dominant, frame, pair.byDominant);
    MaskLockedStereoColumns(secondary, frame, pair.bySecondary);
  }

  for (int axis = left.tripod ? kVergence : kDistance; axis < kAxes; ++axis) {
    const StereoRig::Mode mode = rig.mode[axis];
    const bool locked = !rig.flags.empty() && rig.flags[frame] & 1 << axis;
    if (mode == StereoRig::Mode::Fixed) {
      AccumulateStereoRow(pair, axis, rig.averages[axis], rig.column[axis], rows);
    } else if (mode == StereoRig::Mode::Known || (mode == StereoRig::Mode::Varying && locked)) {
      AccumulateStereoRow(pair, axis, rig.value[axis][frame], -1, rows);
    }
  }
  if (const FlagSegment* hold = HoldAt(rig.distanceHolds, frame))
    AccumulateStereoRow(pair, kDistance, hold->value, hold->column, rows);
  if (const FlagSegment* hold = HoldAt(rig.vergenceHolds, frame))
    AccumulateStereoRow(pair, kVergence, hold->value, hold->column, rows);
}

// Returns g.w, where w is one of the object's axes in the world, or its origin for axis -1; and adds its terms.
double AddWorldTerms(const CrankObject& object, int frame, int axis, const Vector& g, ConstraintRows& rows) {
  const bool origin = axis < 0;
  const Vector w = origin ? object.pos[frame] : object.rot[frame].Column(axis);
  Vector local = g;
  double value = 0;
  if (object.kind == CrankObject::Kind::InCamera) {
    const CrankObject& camera = object.Camera();
    local = camera.rot[frame] * g;
    rows.Turn(camera, frame, camera.TurnAxes(frame) * Cross(local, w));
    if (origin) rows.Move(camera, frame, g * camera.worldSize);
    if (origin) value = Dot(g, camera.pos[frame]);
  }
  if (origin) {
    rows.Move(object, frame, local * object.worldSize);
  } else {
    rows.Turn(object, frame, object.TurnAxes(frame) * Cross(w, local));
  }
  return value + Dot(local, w);
}

// The twelve rows that make a moving pair agree at a frame: the difference of their world positions over `size`, then
// of each of their world axes, all of weight 1.
void AccumulateObjectPairRows(const CrankObject& left, const CrankObject& right, int frame, double size,
                              ConstraintRows& rows) {
  for (int axis = -1; axis < 3; ++axis) {
    for (const Vector& unit : Matrix3::Identity().row) {
      const Vector g = axis < 0 ? unit / size : unit;
      rows.End(-AddWorldTerms(left, frame, axis, g, rows) - AddWorldTerms(right, frame, axis, -g, rows));
    }
  }
}

void AddStereoObjectRows(const CrankObject& left, const CrankObject& right, int frame, ConstraintRows& rows) {
  double size = 0;
  for (const CrankObject* object : {&left, &right}) {
    const CrankObject& camera = object->Camera();
    if (!camera.camValid[frame] && camera.mode != CrankObject::Mode::Disabled) return;
    size = std::max({size, object->worldSize, camera.worldSize});
  }
  AccumulateObjectPairRows(left, right, frame, size, rows);
}

void AddFovRows(const CrankLens& left, const CrankLens& right, ConstraintRows& rows) {
  if (left.lensValidCount == 0 || right.lensValidCount == 0) return;
  // A lens that does not zoom is the same on every frame, so its first valid one stands for all.
  const auto frameOf = [](const CrankLens& lens, int frame) {
    if (!lens.zoomPerFrame) return static_cast<int>(std::ranges::find(lens.lensValid, 1) - lens.lensValid.begin());
    return frame < lens.frameCount && lens.lensValid[frame] ? frame : -1;
  };
  std::vector<std::array<int, 2>> frames;
  const int count = left.zoomPerFrame || right.zoomPerFrame ? std::max(left.frameCount, right.frameCount) : 1;
  for (int f = 0; f < count; ++f) {
    const std::array pair{frameOf(left, f), frameOf(right, f)};
    if (pair[0] >= 0 && pair[1] >= 0) frames.push_back(pair);
  }
  const auto addTerm = [&](const CrankLens& lens, int f, double sign) {
    if (!lens.fovLock.empty() && lens.fovLock[f] != 0) return;
    rows.Term(LensUnknown(lens, lens.fovCol), sign * lens.focalAt[f]);
    rows.Term({lens.zoomBlk[f], lens.zoomCol[f]}, sign * lens.focal);
  };
  // Two fixed lenses are matched only when both fields of view are solved; the mismatch still counts in the error.
  const bool matched = left.zoomPerFrame || right.zoomPerFrame || (left.fovCol >= 0 && right.fovCol >= 0);
  for (const auto [l, r] : frames) {
    if (matched) {
      addTerm(left, l, 1);
      addTerm(right, r, -1);
    }
    rows.End(right.FocalAt(r) - left.FocalAt(l), left.rig.identiWeight / std::sqrt(frames.size()));
  }
}

}  // namespace

StereoRig::Values CalcSolverStereoValues(const CrankObject& left, const CrankObject& right, int frame) {
  return StereoValuesOf(left.GetPose(frame), right.GetPose(frame), left.lens->rig.dominance);
}

void UpdateStereoAverages(CrankObject& left) {
  const CrankObject* right = left.Partner();
  std::vector<int> shared;
  if (left.stereo == CRSTEREO_LEFT && left.active && right && right->active) {
    for (int f = 0; f < left.nframe; ++f) {
      if (left.camValid[f] && right->ValidAt(f)) shared.push_back(f);
    }
  }
  left.stereoActive = !shared.empty();
  if (!left.stereoActive || !left.IsCamera()) return;

  StereoRig& rig = left.lens->rig;
  const int fixedAxes = int(std::ranges::count(rig.mode, StereoRig::Mode::Fixed));
  if (fixedAxes == 0 && rig.distanceHolds.empty() && rig.vergenceHolds.empty()) return;
  const std::pair<std::vector<FlagSegment>&, int> holdLists[] = {{rig.distanceHolds, kDistance},
                                                                 {rig.vergenceHolds, kVergence}};
  for (const auto& [holds, axis] : holdLists) {
    for (FlagSegment& hold : holds) hold.value = hold.count = 0;
  }
  Values sums{};
  int counted = 0;
  for (const int f : shared) {
    const Values values = CalcSolverStereoValues(left, *right, f);
    if (fixedAxes > 0) {
      for (int axis = 0; axis < kAxes; ++axis) sums[axis] += values[axis];
      ++counted;
    }
    for (const auto& [holds, axis] : holdLists) {
      for (FlagSegment& hold : holds) {
        if (hold.first <= f && f < hold.end) hold.value += values[axis], ++hold.count;
      }
    }
  }
  // The base inter-ocular distance is the unit of the distance errors, so it only takes a positive value.
  const auto setBaseDistance = [&rig](double distance) {
    if (distance > 0) rig.iodScale = distance;
  };
  if (counted > 0) {
    for (int axis = 0; axis < kAxes; ++axis) rig.averages[axis] = sums[axis] / counted;
    setBaseDistance(rig.averages[kDistance]);
  }
  for (FlagSegment& hold : rig.distanceHolds) {
    if (hold.count == 0) continue;
    hold.value /= hold.count;
    setBaseDistance(hold.value);
  }
  for (FlagSegment& hold : rig.vergenceHolds) {
    if (hold.count != 0) hold.value /= hold.count;
  }
}

namespace {

/// A stereo left eye whose rows are to be built at a frame.
struct StereoEntry {
  const CrankObject* left;
  int frame;
};

bool IsStereoLeft(const CrankObject& object) { return object.stereo == CRSTEREO_LEFT && object.Partner(); }

/// The rows of one entry: the rig of a camera pair, or the agreement of a moving pair.
void AddEntryRows(const StereoEntry& entry, ConstraintRows& rows) {
  const CrankObject& left = *entry.left;
  (left.IsCamera() ? AddStereoPairRows : AddStereoObjectRows)(left, *left.Partner(), entry.frame, rows);
}

/// The frames of every stereo-active left eye where it and its partner are valid, in eye and frame order.
std::vector<StereoEntry> StereoEntries(const CrankModel& model) {
  std::vector<StereoEntry> entries;
  for (const auto& left : model.obj) {
    if (!IsStereoLeft(*left) || !left->stereoActive) continue;
    const CrankObject& right = *left->Partner();
    for (int f = 0; f < left->nframe; ++f) {
      if (left->camValid[f] && right.ValidAt(f)) entries.push_back({left.get(), f});
    }
  }
  return entries;
}

/// The one frame block that every pose the entry's rows can touch lies in; -1 when there is none or more than one.
int EntryBlock(const StereoEntry& entry) {
  const CrankObject &left = *entry.left, &right = *left.Partner();
  std::vector<const CrankObject*> participants = {&left, &right};
  if (!left.IsCamera()) participants.insert(participants.end(), {&left.Camera(), &right.Camera()});
  int block = -1;
  for (const CrankObject* object : participants) {
    const int own = object->oBlk[entry.frame];
    if (own < 0) continue;
    if (block >= 0 && own != block) return -1;
    block = own;
  }
  return block;
}

/// Each item is one frame block: it builds the rows of the block's entries, writing that block and setting aside
/// what they add to the reduced system.
class StereoCnsTask : public ParallelTask {
 public:
  StereoCnsTask(BundleSystem& system, const std::vector<std::vector<StereoEntry>>& entries,
                std::vector<SolveWideShare>& shares)
      : system_(system), entries_(entries), shares_(shares) {}

  void Run(int first, int count, int /*thread*/) override {
    for (int block = first; block < first + count; ++block) {
      ConstraintRows rows(&system_, &shares_[size_t(block)]);
      for (const StereoEntry& entry : entries_[size_t(block)]) AddEntryRows(entry, rows);
    }
  }

 private:
  BundleSystem& system_;
  const std::vector<std::vector<StereoEntry>>& entries_;
  std::vector<SolveWideShare>& shares_;
};

// The frame blocks are cut into about eight chunks for each worker. What the rows add to the reduced system is added
// afterwards block by block, in the order in which they were built, so the system is the same however many workers
// built it and whichever chunks each took.
void AddStereoEntryRows(const std::vector<StereoEntry>& entries, ConstraintRows& rows) {
  BundleSystem* system = rows.System();
  if (!system) {
    for (const StereoEntry& entry : entries) AddEntryRows(entry, rows);
    return;
  }
  const int blocks = system->nblk();
  std::vector<std::vector<StereoEntry>> byBlock(static_cast<size_t>(blocks));
  std::vector<StereoEntry> elsewhere;
  for (const StereoEntry& entry : entries) {
    const int block = EntryBlock(entry);
    (block >= 0 && block < blocks ? byBlock[size_t(block)] : elsewhere).push_back(entry);
  }
  std::vector<SolveWideShare> shares(static_cast<size_t>(blocks));
  StereoCnsTask task(*system, byBlock, shares);
  const int threads = GetParallelThreadCount();
  RunParallel(task, blocks, threads > 0 ? (blocks + 8 * threads - 1) / (8 * threads) : 0);
  for (const SolveWideShare& share : shares) system->AddSolveWideShare(share);
  // Rows that reach into no block, or into more than one, are built here where nothing else writes.
  for (const StereoEntry& entry : elsewhere) AddEntryRows(entry, rows);
}

void AddFovError(const CrankObject& left, double& errorSum, double& weightSum) {
  ConstraintRows rows;
  AddFovRows(*left.lens, *left.Partner()->lens, rows);
  errorSum += rows.sumSquares, weightSum += rows.sumWeights;
}

/// The error of one left eye's rows over its frames.
void AddEyeError(const CrankObject& left, double& errorSum, double& weightSum) {
  if (!IsStereoLeft(left) || !left.stereoActive) return;
  const CrankObject& right = *left.Partner();
  ConstraintRows rows;
  for (int f = 0; f < left.nframe; ++f) {
    if (left.camValid[f] && right.ValidAt(f)) AddEntryRows({&left, f}, rows);
  }
  errorSum += rows.sumSquares, weightSum += rows.sumWeights;
}

}  // namespace

void AddStereoConstraints(CrankModel& model, ConstraintRows& rows) {
  if (std::ranges::none_of(model.obj, [](const auto& object) { return IsStereoLeft(*object); })) return;
  for (const auto& left : model.obj) {
    if (IsStereoLeft(*left) && left->IsCamera() && left->lens->identiTie)
      AddFovRows(*left->lens, *left->Partner()->lens, rows);
  }
  AddStereoEntryRows(StereoEntries(model), rows);
}

void StereoFOVError(const CrankModel& model, double& errorSum, double& weightSum) {
  for (const auto& left : model.obj) {
    if (IsStereoLeft(*left) && left->IsCamera() && left->lens->identiTie) AddFovError(*left, errorSum, weightSum);
  }
}

void StereoPairError(const CrankModel&, const CrankObject& left, double& errorSum, double& weightSum) {
  if (left.IsCamera()) AddEyeError(left, errorSum, weightSum);
}

void StereoObjectError(const CrankModel&, const CrankObject& left, double& errorSum, double& weightSum) {
  if (!left.IsCamera()) AddEyeError(left, errorSum, weightSum);
}

void AddStereoErrors(const CrankModel& model, double& errorSum, double& weightSum) {
  StereoFOVError(model, errorSum, weightSum);
  for (const auto& object : model.obj) {
    if (!object->active || !IsStereoLeft(*object) || !object->stereoActive) continue;
    (object->IsCamera() ? StereoPairError : StereoObjectError)(model, *object, errorSum, weightSum);
  }
}
