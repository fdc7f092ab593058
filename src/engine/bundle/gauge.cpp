/*
 * Chooses a few of an object's trackers to fix the freedoms its equations leave open, and turns
 * that choice into rows for the solver. RefreshTemporaryConstraints compares the open freedoms
 * with those object.gauge already covers and, when they differ, has one of the two builders
 * replace the gauge. The near builder sifts candidates through GaugeTrackers and gives the chosen
 * corners to GaugeFrom; the tripod builder relies on PickFarTrackers. AddTempConstraintRows then
 * reads the stored gauge on each build and measures how far the trackers have moved from it. The
 * gauge refers to trackers by index, so DropTempConstraintsFor has to clear it when one of them
 * goes.
 */
#include "engine/bundle/gauge.h"

#include <algorithm>
#include <optional>

#include "core/os/assertion.h"
#include "engine/bundle/constraint_rows.h"

namespace {

constexpr char kNoTrackers[] = "%s: Couldn't make constraints because there aren't any trackers";

// Picks well-observed trackers from the middle of the cloud, where errors in them matter least.
class GaugeTrackers {
 public:
  explicit GaugeTrackers(const CrankObject& object) : object_(object) {
    ListFromFirstFrames();
    KeepTypicalLengths();
  }

  // The unlinked tracker nearest to the median position, or -1.
  int PickOrigin() {
    if (list_.empty()) return -1;
    // SortAlong reorders list_, so the search below runs over this copy; of equally near trackers
    // the one listed first wins.
    const std::vector<int> listed = list_;
    Vector median;
    for (int axis = 0; axis < 3; ++axis) {
      SortAlong(axis);
      median[axis] = At(list_[list_.size() / 2])[axis];
    }
    int best = -1;
    for (const int i : listed) {
      if (!object_.trackers[i]->linkTracker && (best < 0 || Distance(At(i), median) < Distance(At(best), median)))
        best = i;
    }
    return best;
  }

  // The two ends of the cloud's longest axis, after trimming it.
  std::optional<GaugeConstraints::Pair> PickBaseline() {
    if (list_.empty()) {
      Complain("%s: No trackers with solved 3-D positions; all are unsolved, far, or linked.");
      return Complain("%s: Are you doing a 3D solve, but all trackers are Far? That won't work.");
    }
    Vector low = At(list_[0]), high = low;
    for (const int i : list_) low = ComponentMin(low, At(i)), high = ComponentMax(high, At(i));
    const Vector extent = high - low;
    const int axis = extent.z > std::max(extent.x, extent.y) ? 2 : extent.y > extent.x ? 1 : 0;
    if (!(extent[axis] > 0)) return Complain("%s: all the solved trackers are at the same location?");
    SortAlong(axis);
    const size_t count = list_.size();
    const double middle = At(list_[count / 2])[axis];
    // Each pass drops whichever end lies farther from the median, which stays as it was before
    // trimming. 40 trackers lose 8 and keep 32; 100 lose 40 and keep 60. list_ is left sorted and
    // trimmed for PickThird.
    for (size_t trim = count <= 50 ? count / 5 : count * 2 / 5; trim > 0; --trim) {
      const bool dropHigh = At(list_.back())[axis] - middle > middle - At(list_.front())[axis];
      list_.erase(dropHigh ? list_.end() - 1 : list_.begin());
    }
    if (list_.size() < 2) return Complain("%s: there aren't two distinct trackers");
    // Trimming can leave two ends that coincide even though the whole cloud had extent. Past this
    // check the baseline has a length, which PickThird and the distance row divide by.
    if (At(list_.front()) == At(list_.back())) return Complain("%s: trackers at same location A");
    return {{list_.front(), list_.back()}};
  }

  // After PickBaseline: a tracker that makes a good fat triangle with it, or -1.
  int PickThird() const {
    const Vector a = At(list_.back()), b = At(list_.front());
    std::vector<std::pair<double, int>> heights;
    for (size_t k = 1; k + 1 < list_.size(); ++k) {
      const Vector p = At(list_[k]);
      const double longest = std::max({Distance(a, b), Distance(a, p), Distance(b, p)});
      // Twice the triangle's area over its longest side is its height above that side, so both a
      // sliver and a point close to either end score low.
      if (!object_.trackers[list_[k]]->linkTracker)
        heights.emplace_back(Length(Cross(a - b, p - b)) / longest, list_[k]);
    }
    std::ranges::sort(heights);
    // The upper quartile rather than the maximum, so that one stray tracker far from the rest is
    // not the choice: of 8 heights, index 6.
    return heights.empty() ? -1 : heights[3 * heights.size() / 4].second;
  }

 private:
  const Vector& At(int tracker) const { return object_.trackers[tracker]->pos; }
  void SortAlong(int axis) {
    std::ranges::stable_sort(list_, {}, [&](int i) { return At(i)[axis]; });
  }
  std::nullopt_t Complain(const char* format) const {
    SolverLogf(*object_.model, format, object_.name.c_str());
    return std::nullopt;
  }

  void ListFromFirstFrames() {
    constexpr size_t kEnough = 200;
    std::vector<bool> taken(object_.trackers.size());
    // The limit is tested between frames, so the last frame used is listed whole: with 190
    // trackers listed, a frame that brings 30 more ends the search at 220.
    for (int f = 0; f < object_.nframe && list_.size() < kEnough; ++f) {
      if (!object_.camValid[f] || object_.HeldAt(f) || object_.ExcludedAt(f)) continue;
      for (int i = 0; i < std::ssize(object_.trackers); ++i) {
        const CrankTracker& t = *object_.trackers[i];
        if (taken[i] || !t.solved || t.far || !(t.obs[f].weight > 0) || !IsFinite(t.pos)) continue;
        taken[i] = true;
        list_.push_back(i);
      }
    }
  }

  void KeepTypicalLengths() {
    if (list_.size() < 10) return;
    std::vector<int> lengths;
    for (const int i : list_) lengths.push_back(object_.trackers[i]->validCount);
    std::ranges::sort(lengths);
    // The middle half by observation count, both bounds included: of 12 sorted lengths, those at
    // index 3 and index 9. When all lengths are equal nothing is erased.
    const int shortest = lengths[lengths.size() / 4], longest = lengths[3 * lengths.size() / 4];
    std::erase_if(list_, [&](int i) {
      return object_.trackers[i]->validCount < shortest || object_.trackers[i]->validCount > longest;
    });
  }

  const CrankObject& object_;
  std::vector<int> list_;
};

// b is the origin, a the other end of the baseline and c the third corner; the last two may be -1.
GaugeConstraints GaugeFrom(const CrankObject& object, int freedoms, int b, int a, int c) {
  // A missing corner reads as zero. The normal is then meaningless, but only the branches that pin
  // orientation use it, and MakeTempConstraints insists on a third corner for those.
  const auto at = [&](int i) { return i < 0 ? Vector{} : object.trackers[i]->pos; };
  const Vector baseline = at(a) - at(b), normal = Normalized(Cross(baseline, at(c) - at(b)));
  // pinFlags records what this gauge covers, and RefreshTemporaryConstraints compares it with the
  // open freedoms. The pieces set below give one row per freedom, where origin and orientation
  // count three each and scale one.
  GaugeConstraints gauge{.pinFlags = freedoms};
  const bool byFrame = freedoms == kAllFreedoms && object.gaugeByFrame;
  if (byFrame) {
    gauge.pinFrame = GaugeConstraints::kFirstValidFrame;
  } else if (freedoms & kFreeOrigin) {
    gauge.holdA = b;
    gauge.holdAPos = at(b);
  }
  if (freedoms & kFreeScale) gauge.frameDistance = Length(baseline);

  if (byFrame || !(freedoms & kFreeOrientation)) {
    if (freedoms & kFreeScale) gauge.distPair = {b, a};
  } else if (freedoms == kAllFreedoms) {
    // Seven rows for seven freedoms: three hold b, three hold a, which fixes scale and two turns,
    // and one keeps c in the plane, which stops the turn about the baseline.
    gauge.holdB = a;
    gauge.holdBPos = at(a);
    gauge.planePair = {c, -1};
    gauge.planeNormal = normal;
    gauge.planeOffset = Dot(normal, at(b));
  } else {
    const Vector along = Normalized(baseline);
    gauge.dirPair = {b, a};
    // The helper axis must not be parallel to the baseline, or the cross product vanishes. A
    // baseline along z has |z| = 1 and takes the x axis; one along x takes z.
    gauge.dirAxis1 = Normalized(Cross(along, std::abs(along.z) < 0.5 ? Vector{0, 0, 1} : Vector{1, 0, 0}));
    gauge.dirAxis2 = Normalized(Cross(along, gauge.dirAxis1));
    gauge.planePair = {b, c};
    gauge.planeNormal = normal;
    if (freedoms & kFreeScale) gauge.projPair = {b, a}, gauge.projAxis = along;
  }
  return gauge;
}

bool GiveUp(const CrankObject& object, bool saidWhy = false) {
  if (object.trackers.empty() && !saidWhy) SolverLogf(*object.model, kNoTrackers, object.name.c_str());
  SolverLogf(*object.model, "Couldn't create needed temporary constraints");
  return false;
}

void AddPinRows(CrankObject& object, ConstraintRows& rows) {
  GaugeConstraints& gauge = object.gauge;
  if (gauge.pinFrame == GaugeConstraints::kFirstValidFrame) {
    // Until some frame is valid the search is left for a later build.
    const auto first = std::ranges::find_if(object.camValid, [](uint8_t valid) { return valid != 0; });
    // The frame found is stored in the gauge, so later builds pin the same frame instead of
    // searching again.
    if (first != object.camValid.end()) gauge.pinFrame = static_cast<int>(first - object.camValid.begin());
  }
  if (!object.ValidAt(gauge.pinFrame)) return;
  if (const BundleSystem* system = rows.System(); system && object.oBlk[gauge.pinFrame] >= 0) {
    // The pin adds the identity to the frame's block at its first unknown, which the block must hold.
    const int oc = object.oCol[gauge.pinFrame];
    const MatView& blkA = system->blocks[object.oBlk[gauge.pinFrame]].blkA;
    if (!(oc >= 0)) AssertFailed("oc >= 0");
    if (!(oc + 3 <= blkA.rows)) AssertFailed("oc + liden.M() <= blkA[ob].M()");
    if (!(oc + 3 <= blkA.cols)) AssertFailed("oc + liden.N() <= blkA[ob].N()");
  }
  for (int k = 0; k < 6; ++k) {
    if (!(gauge.pinFlags & (k < 3 ? kFreeOrientation : kFreeOrigin))) continue;
    // PoseUnknown gives an empty place for a locked or missing unknown, so what is pinned here
    // depends on the locks and on the layout in force.
    rows.Term(PoseUnknown(object, gauge.pinFrame, k), 1);
    rows.EndHold();
  }
}

}  // namespace

bool MakeTempConstraints(CrankObject& object, int freedoms) {
  if (object.trackers.empty()) return GiveUp(object);
  GaugeTrackers candidates(object);
  // With only the origin open a single tracker near the middle is enough, and the other end stays
  // -1.
  const auto baseline =
      freedoms == kFreeOrigin ? GaugeConstraints::Pair{candidates.PickOrigin(), -1} : candidates.PickBaseline();
  if (!baseline || (*baseline)[0] < 0) return GiveUp(object);
  // PickThird needs the list as PickBaseline leaves it. That call has been made whenever
  // orientation is open, since freedoms then cannot equal kFreeOrigin.
  const int third = freedoms & kFreeOrientation ? candidates.PickThird() : -1;
  if (freedoms & kFreeOrientation && third < 0) return GiveUp(object);
  object.gauge = GaugeFrom(object, freedoms, (*baseline)[0], (*baseline)[1], third);
  return true;
}

bool PickFarTrackers(const CrankObject& object, int need, int* first, int* second) {
  if (object.trackers.empty()) {
    SolverLogf(*object.model, kNoTrackers, object.name.c_str());
    return false;
  }
  std::vector<int> list;
  for (int i = 0; i < std::ssize(object.trackers); ++i) {
    const CrankTracker& t = *object.trackers[i];
    if (t.solved && t.far && t.validCount > 0) list.push_back(i);
  }
  if (std::ssize(list) < need) return false;
  // Ascending, so the back is the most observed; among equals it is the one latest in the object's
  // list.
  std::ranges::stable_sort(list, {}, [&](int i) { return object.trackers[i]->validCount; });
  *first = list.back();
  if (need == 1) return true;
  // Among the well observed, the one nearest to a right angle from the first.
  const Vector toFirst = Normalized(object.trackers[*first]->pos);
  double best = 1;
  *second = -1;
  // Up to five candidates are all tried, beyond that only the most observed third: of 9, indices 6
  // to 8.
  for (size_t k = list.size() <= 5 ? 0 : 2 * list.size() / 3; k < list.size(); ++k) {
    const CrankTracker& t = *object.trackers[list[k]];
    // The absolute value makes opposite directions count as parallel. A tracker at 80 degrees
    // scores 0.17 and beats one at 140 degrees, which scores 0.77.
    const double cosine = std::abs(Dot(Normalized(t.pos), toFirst));
    if (!t.linkTracker && cosine < best) best = cosine, *second = list[k];
  }
  return *second >= 0;
}

bool MakeFarTempConstraints(CrankObject& object, int freedoms) {
  GaugeConstraints gauge{.pinFlags = freedoms & ~kFreeScale};
  int first = -1, second = -1;
  if (freedoms & kFreeOrientation) {
    if (!PickFarTrackers(object, 2, &first, &second)) return GiveUp(object, true);
    gauge.planePair =
        freedoms & kFreeOrigin ? GaugeConstraints::Pair{second, -1} : GaugeConstraints::Pair{first, second};
    // Perpendicular to both directions, so the plane holds both trackers and passes through the
    // origin of their coordinates.
    gauge.planeNormal = Normalized(Cross(object.trackers[second]->pos, object.trackers[first]->pos));
  } else if (freedoms & kFreeOrigin) {
    if (!PickFarTrackers(object, 1, &first, &second)) return GiveUp(object, true);
  }
  if (freedoms & kFreeOrigin) {
    gauge.holdA = first;
    gauge.holdAPos = object.trackers[first]->pos;
  }
  object.gauge = gauge;
  return true;
}

void RefreshTemporaryConstraints(CrankObject& object, bool force) {
  if (object.camValidCount == 0 || !object.TakesPart()) return;
  // The dominant eye carries the gauge of a stereo pair.
  if (const CrankObject* partner = object.Partner(); partner && object.stereo != CrankObject::Eye::None) {
    const bool isRight = object.stereo == CrankObject::Eye::Right;
    // Both eyes read the flag from the left eye's lens, so exactly one of them goes on: the right
    // when the flag is set, otherwise the left.
    if ((isRight ? partner : &object)->lens->rig.RightIsDominant() != isRight) return;
  }
  // Forced, the gauge is rebuilt for the freedoms it covers now: after a drop that is none, and it stays cleared.
  const int open = force ? object.gauge.pinFlags : object.model->CheckDetermination(object, kSolvedFrames);
  // An unchanged set of freedoms keeps the gauge with its held positions; rebuilding each time
  // would move the targets along with the solution.
  if (!force && open == object.gauge.pinFlags) return;
  if (open == 0) {
    object.gauge = {};
  } else {
    (object.tripod ? MakeFarTempConstraints : MakeTempConstraints)(object, open);
  }
}

void DropTempConstraintsFor(CrankObject& object, int tracker) {
  const GaugeConstraints& g = object.gauge;
  // The pairs are copied into the list, so clearing the gauge inside the loop does not disturb
  // them. Unused places hold -1, so `tracker` must be a real index.
  for (const GaugeConstraints::Pair& pair : {g.dirPair, g.planePair, g.distPair, g.projPair, {g.holdA, g.holdB}}) {
    if (pair[0] != tracker && pair[1] != tracker) continue;
    object.gauge = {};
    RefreshTemporaryConstraints(object, true);
    return;
  }
}

void AddTempConstraintRows(CrankObject& object, ConstraintRows& rows) {
  const GaugeConstraints& g = object.gauge;
  const auto at = [&](int i) { return object.trackers[i]->pos; };
  // One row on the first tracker's columns and, unless `second` is -1, the second's. A linked tracker's columns may
  // be shared with, and measured in the units of, another object's tracker; a pair that shares them holds nothing.
  const auto row = [&](int first, const Vector& J1, int second, const Vector& J2, double r, bool steering = false) {
    const auto column = [&](int i) { return i < 0 ? -1 : object.trackers[i]->pCol; };
    const auto unit = [&](int i) {
      const CrankTracker& t = *object.trackers[i];
      // Steps in a linked tracker's columns are in that tracker's own unit; this ratio turns the
      // coefficient into one per worldSize of this object.
      return t.linkTracker ? TrackerUnit(t) / object.worldSize : 1;
    };
    if (second >= 0 && column(first) >= 0 && column(first) == column(second)) return;
    rows.TrackerRow(column(first), J1 * unit(first), column(second), second < 0 ? Vector{} : J2 * unit(second), r,
                    steering);
  };
  // w weights the rows, and s brings residuals from scene units to the worldSize units of the
  // steps.
  const double w = object.balance, s = 1 / object.worldSize;
  if (const auto [a, b] = g.dirPair; a >= 0) {
    for (const Vector& e : {g.dirAxis1, g.dirAxis2}) row(a, -w * e, b, w * e, -w * s * Dot(e, at(b) - at(a)));
  }
  if (const auto [p, q] = g.planePair; p >= 0) {
    const Vector& n = g.planeNormal;
    if (q >= 0) {
      row(p, -w * n, q, w * n, -w * s * Dot(n, at(q) - at(p)));
    } else {
      // With n·p = 2.5, an offset of 2, a worldSize of 10 and w = 1 the residual is -0.05, a step
      // of half a scene unit back to the plane.
      row(p, w * n, -1, {}, -w * s * (Dot(n, at(p)) - g.planeOffset));
    }
  }
  for (const auto& [tracker, target] : {std::pair(g.holdA, g.holdAPos), std::pair(g.holdB, g.holdBPos)}) {
    for (int axis = 0; axis < 3 && tracker >= 0; ++axis) {
      row(tracker, Matrix3::Identity()[axis] * w, -1, {}, w * s * (target[axis] - at(tracker)[axis]));
    }
  }
  // The row is the pair's offset itself, per the held distance, rather than the derivative of its length.
  if (const auto [a, b] = g.distPair; a >= 0) {
    const double d = g.frameDistance;
    const Vector apart = at(a) - at(b), J1 = apart * (object.worldSize / d);
    // This row alone is marked as steering and leaves out w. With d = 4 and the pair 5 apart, the
    // residual is -0.25.
    row(a, J1, b, -J1, (d - Length(apart)) / d, true);
  }
  if (const auto [a, b] = g.projPair; a >= 0) {
    const Vector& v = g.projAxis;
    row(a, -w * v, b, w * v, w * s * (g.frameDistance - Dot(v, at(b) - at(a))));
  }
  AddPinRows(object, rows);
}
