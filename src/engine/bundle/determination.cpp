// Whether constraints fix a coordinate system, by a rank test: the constrained points are put at random places, and
// the rigid motions that change none of their known coordinates are counted.
#include <algorithm>
#include <bit>
#include <map>
#include <mutex>

#include "core/math/matrix.h"
#include "engine/bundle/gauge.h"

namespace {

constexpr int kAllAxes = CrankTracker::kAllAxes;

// Only the rank test draws from this generator; solves on several threads take their turns.
struct DeterminationRandom {
  std::mutex lock;
  RRand48 numbers{int32_t(0xC01DDEA1)};
};
DeterminationRandom& TheDeterminationRandom() {
  static DeterminationRandom random;
  return random;
}

class ConstraintCheck {
 public:
  /// Fills the items and their known coordinates for the object, with its stereo partner when the pair's rig ties
  /// the two together.
  void Build(CrankModel& model, const CrankObject& object, int frame, int secondFrame) {
    model_ = &model;
    object_ = &object;
    frame_ = frame;
    secondFrame_ = secondFrame < 0 ? frame : secondFrame;
    const CrankObject* partner = object.Partner();
    const bool isRight = object.stereo == CrankObject::Eye::Right;
    const CrankObject* left = isRight ? partner : &object;
    const bool paired =
        partner && object.stereo != CrankObject::Eye::None && left->lens->rig.RightIsDominant() == isRight;
    AddObject(object, paired ? partner : nullptr);
    if (!paired) return;
    AddObject(*partner, &object);
    scaleFixed_ |= RigFixesScale(*left, *left->Partner());
  }

  int Evaluate(int* partial) {
    PropagateLinks();
    CompleteByDistances();
    int covered = 0, complete = 0;
    for (const Item& item : items_) {
      covered |= item.known;
      complete += item.known == kAllAxes && !item.directionOnly;
    }
    const bool spread = CentreKnownCoordinates();
    int lockedTurns = 0;
    for (const int frames : angleLocks_) lockedTurns += std::min(frames, 2);
    const int free = std::max(FreeMotions() - std::min(lockedTurns, 3), 0);

    if (partial) {
      *partial =
          (covered != 0 && covered != kAllAxes ? kFreeOrigin : 0) | (free == 1 || free == 2 ? kFreeOrientation : 0);
    }
    const bool scaled = complete > 1 || (free == 0 && spread) || !distances_.empty() || object_->tripod || scaleFixed_;
    return (covered == kAllAxes ? 0 : kFreeOrigin) | (free == 0 ? 0 : kFreeOrientation) | (scaled ? 0 : kFreeScale);
  }

 private:
  struct Item {
    Vector position;
    int known = 0;
    bool directionOnly = false;
    int link = -1, linkAxes = 0;
  };
  struct DistanceLink {
    int a, b;
    double distance;
  };

  bool Counts(const CrankTracker& t) const {
    if (frame_ < 0) return frame_ == kEveryFrame || t.solved;
    return std::max(frame_, secondFrame_) < std::ssize(t.obs) && t.SeenAt(frame_) && t.SeenAt(secondFrame_);
  }
  bool Counts(const CrankObject& object, int f) const {
    return frame_ == kEveryFrame || (frame_ == kSolvedFrames ? object.ValidAt(f) : f == frame_ || f == secondFrame_);
  }

  int ItemOf(const CrankTracker& t) {
    const auto [place, added] = itemOf_.emplace(&t, static_cast<int>(items_.size()));
    if (added) {
      Item& item = items_.emplace_back(Item{.directionOnly = t.far});
      DeterminationRandom& random = TheDeterminationRandom();
      const std::scoped_lock drawing(random.lock);
      for (int k = 0; k < 3; ++k) item.position[k] = (2 * random.numbers.NextUniform() - 1) * object_->worldSize;
    }
    return place->second;
  }

  void AddTracker(const CrankTracker& t, const CrankObject* paired) {
    const int axes = t.axisLock & kAllAxes;
    const bool locked = axes && (model_->ConstraintsDefineAxes() || t.owner->mode == CrankObject::Mode::Indirect);
    if (!t.linkTracker) {
      if (!locked) return;
      Item& item = items_[ItemOf(t)];
      item.known |= axes;
      for (int k = 0; k < 3; ++k) {
        if (axes & 1 << k) item.position[k] = t.axisLock & CrankTracker::kLockedAtZero ? 0 : t.lockPos[k];
      }
    } else if (t.linkTracker->owner == t.owner) {
      const bool apart = model_->ConstraintsDefineAxes() && axes != kAllAxes && t.linkDistance > 0;
      if (!Counts(*t.linkTracker) || (!apart && !locked)) return;
      const int self = ItemOf(t), other = ItemOf(*t.linkTracker);
      if (apart) distances_.push_back({self, other, t.linkDistance});
      if (locked) items_[self].link = other, items_[self].linkAxes = axes;
    } else if (locked && t.linkTracker->owner != paired && (frame_ == kEveryFrame || t.linkTracker->solved)) {
      items_[ItemOf(t)].known = kAllAxes;
    }
  }

  void AddObject(const CrankObject& object, const CrankObject* paired) {
    for (const auto& tracker : object.trackers) {
      if (Counts(*tracker)) AddTracker(*tracker, paired);
    }
    // Of a pair, only the second object's orientation locks count.
    angleLocks_ = {};
    for (int f = 0; f < object.nframe; ++f) {
      if (!Counts(object, f)) continue;
      const int locks = model_->ConstraintsDefineAxes() && !object.pathIsLocked.empty() ? object.pathIsLocked[f] : 0;
      if (locks & kAllAxes && !object.pathLock.empty()) items_.push_back({object.pathLock[f], locks & kAllAxes});
      for (int k = 0; k < 3; ++k) angleLocks_[k] += (locks & 8 << k) != 0;
      angleLocks_[2] += object.rollLock;
      // A distance lock in force holds the object at a set distance from its camera (a camera from the origin),
      // which sets the scale. Were it not counted, the scale would be reported free, and the temporary constraint
      // added for it would hold a tracker pair's present distance against the user's own lock.
      scaleFixed_ |= model_->ConstraintsDefineAxes() && !object.distValue.empty() && object.distValue[f] > 0;
    }
  }

  bool RigFixesScale(const CrankObject& left, const CrankObject& right) const {
    const StereoRig& rig = left.lens->rig;
    const StereoRig::Mode mode = rig.mode[StereoRig::kDistance];
    const bool known = mode == StereoRig::Mode::Known;
    for (int f = 0; f < left.nframe && (known || mode == StereoRig::Mode::Varying); ++f) {
      const bool locked = known || (!rig.flags.empty() && rig.flags[f] & 1 << StereoRig::kDistance && Counts(left, f));
      if (locked && (frame_ == kEveryFrame || (left.camValid[f] && right.ValidAt(f)))) return true;
    }
    return false;
  }

  // A linked axis is known, and has the coordinate found at the end of the chain of links.
  void PropagateLinks() {
    for (Item& item : items_) {
      item.known |= item.linkAxes;
      const Item* at = &item;
      int axes = item.linkAxes;
      for (size_t steps = 0; axes != 0 && steps < items_.size(); ++steps) {
        at = &items_[at->link];
        for (int k = 0; k < 3; ++k) {
          if (axes & 1 << k) item.position[k] = at->position[k];
        }
        axes &= at->linkAxes;
      }
    }
  }

  void CompleteByDistances() {
    for (const auto& [a, b, distance] : distances_) {
      Item& lacking = items_[items_[a].known == kAllAxes ? b : a];
      const Item& whole = items_[items_[a].known == kAllAxes ? a : b];
      const unsigned missing = kAllAxes & ~lacking.known;
      if (whole.known != kAllAxes || !std::has_single_bit(missing)) continue;
      const int axis = std::countr_zero(missing);
      lacking.position[axis] = whole.position[axis] + distance;
      lacking.known = kAllAxes;
    }
  }

  // Returns whether the known coordinates differ along some axis.
  bool CentreKnownCoordinates() {
    bool spread = false;
    for (int k = 0; k < 3; ++k) {
      std::vector<double*> known;
      double sum = 0;
      for (Item& item : items_) {
        if (!(item.known & 1 << k) || item.directionOnly) continue;
        known.push_back(&item.position[k]);
        sum += item.position[k];
        spread |= item.position[k] != *known.front();
      }
      for (double* coordinate : known) *coordinate -= sum / known.size();
    }
    return spread;
  }

  int FreeMotions() const {
    const int rows = 3 * (static_cast<int>(items_.size()) + object_->tripod);
    if (rows < 6) return 6 - rows;
    Matrix motion(rows, 6);
    int row = 0;
    for (const Item& item : items_) {
      const Matrix3 turn = Matrix3::Skew(-item.position);
      for (int k = 0; k < 3; ++k, ++row) {
        if (!(item.known & 1 << k)) continue;
        for (int j = 0; j < 3; ++j) motion(row, j) = turn[k][j];
        motion(row, 3 + k) = !item.directionOnly;
      }
    }
    for (int k = 0; row < rows; ++k) motion(row++, 3 + k) = 1;  // a tripod's origin is fixed
    return 6 - motion.SvdRank();
  }

  CrankModel* model_ = nullptr;
  const CrankObject* object_ = nullptr;
  int frame_ = 0, secondFrame_ = 0;
  std::vector<Item> items_;
  std::map<const CrankTracker*, int> itemOf_;
  std::vector<DistanceLink> distances_;
  std::array<int, 3> angleLocks_{};
  bool scaleFixed_ = false;
};

}  // namespace

RRand48 DeterminationRandomState() {
  DeterminationRandom& random = TheDeterminationRandom();
  const std::scoped_lock reading(random.lock);
  return random.numbers;
}

int CrankModel::CheckDetermination(const CrankObject& object, int frame, int secondFrame, int* partial) {
  ConstraintCheck check;
  check.Build(*this, object, frame, secondFrame);
  return check.Evaluate(partial);
}
