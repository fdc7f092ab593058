/*
 * Turns locks, links, distances and geometric constraints into weighted linear rows, each saying
 * how far a quantity is from its target and how the unknowns move it. Helpers work out the slopes
 * and residual and feed a ConstraintRows, which adds up the error and, when building, passes the
 * row to the bundle system or a recorder. Terms gather in one buffer until an End call empties it,
 * so a row must be ended before the next is begun. Objects' own rows go first, then the shared
 * ones.
 */
#include "engine/bundle/constraint_rows.h"

#include <cmath>

#include <algorithm>
#include <utility>

#include "core/math/euler.h"
#include "core/os/assertion.h"
#include "engine/bundle/gauge.h"
#include "engine/bundle/stereo.h"

namespace {

constexpr Matrix3 kAxes = Matrix3::Identity();

// As stiff as a soft lock can be made (120 dB).
constexpr double kHardDistanceWeight = 1000;

// The slope of a length is the unit vector along it, with opposite signs for the two ends.
// Dividing by the wanted length makes the error relative: wanted 2 and actual 1.9 gives 0.35355 *
// 0.05 = 0.0177, as does wanted 0.02 and actual 0.019.
void AddLinkDistanceRow(const CrankTracker& tracker, double scale, ConstraintRows& rows) {
  constexpr double kShortest = 0.001, kWeight = 0.35355339;
  const double wanted = scale * tracker.linkDistance;
  // Bounds the division by `wanted`; written as a negation, the test also turns away a NaN.
  if (!(wanted >= kShortest)) return;
  const Vector apart = (tracker.pos - tracker.linkTracker->pos) * scale,
               slopes = Normalized(apart) * (kWeight / wanted);
  rows.TrackerRow(tracker.pCol, slopes, tracker.linkTracker->pCol, -slopes,
                  kWeight / wanted * (wanted - Length(apart)));
}

// Draws the locked axes to lockPos or to the link, which gives way too when it is being solved.
void AddAxisRows(const CrankTracker& tracker, double scale, ConstraintRows& rows) {
  const CrankTracker* link = tracker.linkTracker;
  const int linkColumn = link ? link->pCol : -1;
  // A link on the tracker's own columns would give slopes that cancel, and AddConstraintRow
  // refuses equal columns.
  if (link && (!link->solved || (linkColumn >= 0 && linkColumn == tracker.pCol))) return;
  // With both ends free the row has slopes on each, and 0.707107 squared twice is 1, so the row
  // keeps unit length. The residual takes the same factor: a scaled gap of 0.2 gives 0.1414.
  const double share = linkColumn >= 0 ? 0.707107 : 1;
  const Vector miss = ((link ? link->pos : tracker.lockPos) - tracker.pos) * scale;
  for (int axis = 0; axis < 3; ++axis) {
    if (!(tracker.axisLock & 1 << axis)) continue;
    rows.TrackerRow(tracker.pCol, kAxes[axis] * share, linkColumn, kAxes[axis] * -share, share * miss[axis]);
  }
}

void AddTrackerRows(const CrankObject& object, ConstraintRows& rows) {
  const bool constrain = object.model->options.constrain;
  const double scale = 1 / object.worldSize;
  for (const auto& tracker : object.trackers) {
    if (!tracker->solved) continue;
    const int axes = tracker->axisLock & CrankTracker::kAllAxes;
    // An Indirect object gets its axis rows even when the model does not constrain; the distance
    // row below has no such exception.
    if (axes && (constrain || object.mode == CrankObject::Mode::Indirect)) AddAxisRows(*tracker, scale, rows);
    // A link's distance is asked only while some axis is free, and only within one object.
    if (constrain && axes != CrankTracker::kAllAxes && tracker->linkTracker && tracker->linkTracker->owner == &object &&
        tracker->linkTracker->solved) {
      AddLinkDistanceRow(*tracker, scale, rows);
    }
    if (tracker->far) {  // no image fixes a direction's length
      // Draws the length to one worldSize at weight 0.5: with worldSize 100 and length 120 the
      // residual is 0.5 * (1 - 1.2) = -0.1.
      rows.TrackerRow(tracker->pCol, Normalized(tracker->pos) * 0.5, -1, {}, 0.5 * (1 - Length(tracker->pos) * scale));
    }
  }
}

void AddFrameDistanceRow(const CrankObject& object, ConstraintRows& rows) {
  const GaugeConstraints& gauge = object.gauge;
  if (!object.ValidAt(gauge.distFrameA) || !object.ValidAt(gauge.distFrameB)) return;
  const Vector apart = object.pos[gauge.distFrameB] - object.pos[gauge.distFrameA];
  // Only frame B gets slopes; frame A's position enters through the residual alone.
  rows.Move(object, gauge.distFrameB, Normalized(apart));
  // The squared weight is a quarter of the frame count, so the row keeps its pull against a longer
  // shot: 100 frames give weight 5, squared 25.
  rows.End((gauge.frameDistance - Length(apart)) / object.worldSize, std::sqrt(object.nframe * 0.25));
}

// Draws the soft-locked axes and angles of each valid frame toward the lock path. An axis locked hard has no
// unknown to draw.
void AddObjectSoftLocks(const CrankObject& object, ConstraintRows& rows) {
  if (!object.active || object.pathIsLocked.empty()) return;
  for (int f = 0; f < object.nframe; ++f) {
    if (!object.camValid[f]) continue;
    // Bits 0 to 2 are the position axes and 3 to 5 the angles. Locks 0b001011 with zap 0b000001
    // leave 0b001010, the second position axis and the first angle.
    const int locks = object.pathIsLocked[f] & ~(object.pathZap.empty() ? 0 : object.pathZap[f]);
    // Answers 0 for a lock that is off and for one without weights alike, so the callers need a
    // single test.
    const auto weight = [&](int k) {
      return locks & 1 << k && !object.pathWeight[k].empty() ? object.balance * object.pathWeight[k][f] : 0;
    };
    // A frame whose position a hold range shares is compared at the hold's position.
    const bool held = object.PosColAt(f) >= 0;
    const Vector& place = held ? object.holds[object.holdIndex[f]].pos : object.pos[f];
    for (int k = 0; k < 3; ++k) {
      if (weight(k) != 0 && !object.pathLock.empty()) {
        // PoseUnknown counts the other way round from the lock bits, angles first, hence 3 + k for
        // a position.
        rows.Term(PoseUnknown(object, f, 3 + k), 1);
        rows.End((object.pathLock[f][k] - place[k]) / object.worldSize, weight(k));
      }
    }
    for (int k = 0; k < 3; ++k) {
      if (weight(3 + k) != 0 && !object.rotateLock.empty() && !object.angles.empty()) {
        const double angle = object.angles[f][k];
        rows.Term(PoseUnknown(object, f, k), 1);
        // Unlike the positions, angles are not divided by worldSize.
        rows.End(NearestTurn(object.rotateLock[f][k], angle) - angle, weight(3 + k));
      }
    }
  }
}

void AddSoftFovLocks(const CrankLens& lens, ConstraintRows& rows) {
  if (!lens.isActive || !lens.zoomPerFrame || lens.fovLock.empty() || lens.fovLockWeight.empty()) return;
  for (int f = 0; f < lens.frameCount; ++f) {
    // A lock value of 0 means none and a weight of 0 a hard lock, so neither leaves a soft row to
    // add.
    if (!lens.lensValid[f] || lens.fovLock[f] == 0 || lens.fovLockWeight[f] == 0) continue;
    rows.Term({lens.zoomBlk[f], lens.zoomCol[f]}, 1);
    // The unknown is the frame's factor on `focal`, so the lock is divided by `focal` first: lock
    // 3 with focal 2 asks for 1.5, and a factor of 1.4 leaves 0.1.
    rows.End(lens.fovLock[f] / lens.focal - lens.focalAt[f], lens.fovLockWeight[f] * lens.balance);
  }
}

// Only the object gives way: its distance says nothing about where its camera is. The row is the scaled offset
// itself rather than the derivative of its length, and the residual half the gap, so that each step closes about
// half of what remains.
void AddObjectDistanceLocks(const CrankObject& object, ConstraintRows& rows) {
  if (!object.active || object.tripod || object.distValue.empty() || object.distWeight.empty()) return;
  for (int f = 0; f < object.nframe; ++f) {
    if (!object.camValid[f] || object.oBlk[f] < 0) continue;
    const bool hard = !object.distLock.empty() && object.distLock[f];
    // A hard lock replaces the frame's own weight with the fixed large one, so it holds even where
    // distWeight is 0.
    const double weight = object.balance * (hard ? kHardDistanceWeight : object.distWeight[f]);
    if (weight == 0) continue;
    const bool inWorld = object.kind == CrankObject::Kind::InWorld;
    const Vector away = (object.pos[f] - (inWorld ? object.Camera().pos[f] : Vector{})) / object.worldSize;
    rows.Move(object, f, away);
    // With worldSize 10, distance 8 and wanted 10, `away` has length 0.8 and the residual is 0.5 *
    // (1 - 0.8) = 0.1.
    rows.EndSteering(0.5 * (object.distValue[f] / object.worldSize - Length(away)), weight);
  }
}

}  // namespace

void ConstraintRows::Columns(int first, const Vector& slopes) {
  // The test on `first` must cover the whole group: from -1, k = 1 would otherwise reach column 0,
  // which is a real unknown.
  for (int k = 0; k < 3 && first >= 0; ++k) Term({.column = first + k}, slopes[k]);
}

void ConstraintRows::Turn(const CrankObject& object, int frame, const Vector& slopes) {
  // Rotations are pose unknowns 0 to 2 and positions 3 to 5. While only measuring, the unknowns
  // are not even looked up.
  for (int k = 0; k < 3 && Building(); ++k) Term(PoseUnknown(object, frame, k), slopes[k]);
}

void ConstraintRows::Move(const CrankObject& object, int frame, const Vector& slopes) {
  for (int k = 0; k < 3 && Building(); ++k) Term(PoseUnknown(object, frame, 3 + k), slopes[k]);
}

void ConstraintRows::TrackerRow(int col1, const Vector& J1, int col2, const Vector& J2, double r, bool steering) {
  // The general path also takes a row whose first tracker has no columns, since AddConstraintRow
  // requires col1 to exist; the second tracker's slopes still count there.
  if (!system_ || record_ || col1 < 0) {
    Columns(col1, J1);
    Columns(col2, J2);
    return steering ? EndSteering(r) : End(r);
  }
  // This path does not pass through Finish, so the sums are kept here. Callers have already
  // multiplied their weight in, so the row counts as weight 1.
  sumSquares += r * r;
  sumWeights += 1;
  AddConstraintRow(*system_, col1, J1, col2, J2, r);
}

void ConstraintRows::Gradient(std::span<const int> cols, std::span<const Vector> grads, double r, double weight) {
  if (!Direct()) {
    for (size_t a = 0; a < cols.size(); ++a) Columns(cols[a], grads[a]);
    return End(r, weight);
  }
  // Adds what Finish would for the same row: r 0.3 at weight 2 gives 0.36 to the squares and 4 to
  // the weights.
  sumSquares += weight * weight * r * r;
  sumWeights += weight * weight;
  // AddConstraintGradient takes rows already weighted, so the weight goes into a copy of the
  // slopes and into the residual.
  std::vector<Vector> weighted(grads.begin(), grads.end());
  for (Vector& g : weighted) g = g * weight;
  AddConstraintGradient(*system_, cols, weighted, r * weight);
}

void ConstraintRows::Block(std::span<const int> cols, std::span<const Matrix3> jacs, const Vector& r, double weight) {
  if (!Direct()) {
    for (int i = 0; i < 3; ++i) {
      for (size_t a = 0; a < cols.size(); ++a) Columns(cols[a], jacs[a].row[i]);
      End(r[i], weight);
    }
    return;
  }
  // Laid out group by group, three rows each, so row i of group a is at a * 3 + i, where
  // AddConstraintBlock looks for it.
  std::vector<Vector> weighted;
  for (const Matrix3& jacobian : jacs) {
    for (const Vector& row : jacobian.row) weighted.push_back(row * weight);
  }
  double residuals[3];
  for (int i = 0; i < 3; ++i) {
    sumSquares += weight * weight * r[i] * r[i];
    sumWeights += weight * weight;
    residuals[i] = r[i] * weight;
  }
  AddConstraintBlock(*system_, cols, weighted, residuals);
}

void ConstraintRows::End(double residual, double weight) { Finish(residual, weight, false); }

void ConstraintRows::EndHold(double weight) { Finish(0, weight, true); }

void ConstraintRows::EndSteering(double residual, double weight) { Finish(residual, weight, false, true); }

// A hold has residual 0, so it adds to the weights but nothing to the squares. The recorder gets a
// view of `terms_` that is emptied right after the call, so it must copy any terms it wants to
// keep.
void ConstraintRows::Finish(double residual, double weight, bool hold, bool steering) {
  sumSquares += weight * weight * residual * residual;
  sumWeights += weight * weight;
  if (system_) system_->AddRow(terms_, residual, weight, share_);
  if (record_) record_({terms_, residual, weight, hold, steering});
  terms_.clear();
}

void AddConstraintRow(BundleSystem& system, int col1, const Vector& J1, int col2, const Vector& J2, double r) {
  constexpr int kGroup = 3;
  const int order = system.matD.Order();
  if (!(col1 >= 0)) AssertFailed("col1 >= 0");
  if (!(col1 + kGroup <= order)) AssertFailed("col1 + symm.M() <= matD.M()");
  if (!(col1 + kGroup <= order)) AssertFailed("col1 + symm.N() <= matD.N()");
  if (col2 >= 0) {
    if (col1 == col2) AssertFailed("col1 != col2");
    // In a tiled matrix both groups must end by colL: with colL 30, a group may start at 27 but
    // not at 28.
    if (system.blockSize > 0 && std::max(col1, col2) + kGroup > system.colL) AssertFailed("r1 < colL && c1 < colL");
  }
  BundleTerm terms[2 * kGroup];
  int count = 0;
  for (const auto& [column, slopes] : {std::pair{col1, J1}, std::pair{col2, J2}}) {
    // A negative column adds no terms, so a row without a second tracker has three.
    for (int k = 0; k < kGroup && column >= 0; ++k) terms[count++] = {{.column = column + k}, slopes[k]};
  }
  system.AddRow(std::span(terms, size_t(count)), r, 1);
}

void AddConstraintGradient(BundleSystem& system, std::span<const int> cols, std::span<const Vector> grads, double r) {
  AddConstraintBlock(system, cols, grads, std::span(&r, 1));
}

// Each row goes in as a general row of single columns, which adds the same sums and marks the same tiles as the
// blocks of the groups; a pair of tracker columns is first checked against the tiling.
void AddConstraintBlock(BundleSystem& system, std::span<const int> cols, std::span<const Vector> jacs,
                        std::span<const double> res) {
  constexpr int kGroup = 3;
  const int groups = static_cast<int>(cols.size()), order = system.matD.Order();
  const int rows = static_cast<int>(res.size());
  MV_ASSERT(std::ssize(jacs) == groups * rows);
  for (int a = 0; a < groups; ++a) {
    MV_ASSERT(cols[a] >= 0 && cols[a] + kGroup <= order);
    for (int b = a + 1; b < groups && system.blockSize > 0; ++b) {
      const int larger = std::max(cols[a], cols[b]), smaller = std::min(cols[a], cols[b]);
      // Only pairs that both start below colL are checked. With colL 30, starts 6 and 27 pass, 6
      // and 28 fail, and 6 and 30 are not compared.
      if (smaller < system.colL && larger < system.colL && larger + kGroup > system.colL) {
        AssertFailed("r1 < colL && c1 < colL");
      }
    }
  }
  std::vector<BundleTerm> terms;
  for (int i = 0; i < rows; ++i) {
    terms.clear();
    for (int a = 0; a < groups; ++a) {
      // With two rows, group 1's slopes for row 0 are at jacs[1 * 2 + 0].
      for (int k = 0; k < kGroup; ++k) terms.push_back({{.column = cols[a] + k}, jacs[a * rows + i][k]});
    }
    system.AddRow(terms, res[i], 1);
  }
}

namespace {

/// A disabled object, one solved as individual motion capture, and one not in the solve have no rows of their own.
bool HasOwnRows(const CrankObject& object) {
  return object.active && object.mode != CrankObject::Mode::Disabled && object.mode != CrankObject::Mode::Individual;
}

void AddObjectRows(CrankObject& object, ConstraintRows& rows) {
  if (!HasOwnRows(object)) return;
  if (rows.Building()) {
    // The gauge's rows only hold the solution in place; they count toward no error.
    const double squares = rows.sumSquares, weights = rows.sumWeights;
    AddTempConstraintRows(object, rows);
    rows.sumSquares = squares, rows.sumWeights = weights;
  }
  AddFrameDistanceRow(object, rows);
  AddTrackerRows(object, rows);
}

}  // namespace

double AddObjectConstraints(CrankModel& model, int object, double* sumSq, double* sumW) {
  // Only a negative index attaches the system; for a single object the same code runs as a pure
  // measurement.
  ConstraintRows rows(object < 0 ? model.system.get() : nullptr);
  for (int i = 0; i < int(model.obj.size()); ++i) {
    if (object < 0 || i == object) AddObjectRows(*model.obj[size_t(i)], rows);
  }
  // The caller's totals grow across calls, while the answer covers this call's rows alone.
  if (sumSq) *sumSq += rows.sumSquares;
  if (sumW) *sumW += rows.sumWeights;
  return std::sqrt(rows.sumSquares / rows.sumWeights);
}

void AddAllConstraints(CrankModel& model, ConstraintRows& rows) {
  // The order is that of the sums: the objects' own rows, the soft and distance locks, the constraint kinds, stereo.
  for (const auto& object : model.obj) AddObjectRows(*object, rows);
  AddSharedConstraints(model, rows);
}

void AddSharedConstraints(CrankModel& model, ConstraintRows& rows) {
  AddSoftLocks(model, rows);
  AddDistanceLocks(model, rows);
  AddConstraintTerms(model, rows);
  // Stereo has separate routines for the two uses; the measuring one adds straight into the sums
  // of `rows`.
  if (rows.Building()) {
    AddStereoConstraints(model, rows);
  } else {
    AddStereoErrors(model, rows.sumSquares, rows.sumWeights);
  }
}

void AddConstraintTerms(CrankModel& model, ConstraintRows& rows) {
  for (const auto& object : model.obj) {
    for (const auto& trace : object->cnsTraces) {
      if (trace->IsActive()) trace->AddEquations(rows);
    }
  }
}

std::pair<double, double> AddSoftLocks(const CrankModel& model, ConstraintRows& rows) {
  for (const auto& object : model.obj) {
    if (model.options.constrain) AddObjectSoftLocks(*object, rows);
  }
  // The zoom locks do not depend on the model's `constrain` option, unlike the path locks above.
  for (const auto& lens : model.lens) AddSoftFovLocks(*lens, rows);
  // Weights come first, then squares, and both include whatever `rows` had summed before this
  // call.
  return rows.Building() ? std::pair(0.0, 0.0) : std::pair(rows.sumWeights, rows.sumSquares);
}

void AddDistanceLocks(const CrankModel& model, ConstraintRows& rows) {
  if (!model.options.constrain) return;
  for (const auto& object : model.obj) AddObjectDistanceLocks(*object, rows);
}
