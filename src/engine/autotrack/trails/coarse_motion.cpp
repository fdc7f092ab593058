/*
 * Predicts where an object's blips go between two frames, so that linking can search near the
 * expected place. Estimate loads the object's motion profile into its public fields, then takes
 * the motion from trackers if it can, and otherwise tries displacements between strong blips of
 * the two frames. The blip match works on two CoarseBlipSet grids, one per frame, and keeps the
 * displacement whose blips find each other most closely. The outcome stays in the estimator until
 * the next Estimate, so Result must be read before then; ApplyMotionEstimate turns it into a
 * position.
 */
#include "engine/autotrack/trails/coarse_motion.h"

#include <algorithm>
#include <cmath>

#include "core/base/config.h"
#include "engine/autotrack/blips/blip_grid.h"
#include "engine/autotrack/blips/blips.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"

namespace {

constexpr int MAX_ADJACENT = 32;

CoarseCoef Translation(MvPoint shift) { return {.kind = CoarseCoef::kTranslation, .a = {shift.x}, .b = {shift.y}}; }

// Returns nothing when no tracker qualifies, which sends Estimate on to the blips. One tracker
// gives a pure shift; two or more give a rotation about their mean plus a shift, never a change of
// scale.
std::optional<CoarseCoef> MotionOfTrackers(const MrvI& scene, int object, int earlier, int later) {
  std::vector<std::pair<MvPoint, MvPoint>> moves;
  MvPoint from, to;
  for (int tracker : Trackers(scene).ObjTrackers(object)) {
    const auto before = Trackers(scene).GetTkValidUV(tracker, earlier),
               after = Trackers(scene).GetTkValidUV(tracker, later);
    // A tracker has to be valid on both frames: the two means are compared with each other, so
    // they must cover the same trackers.
    if (!before || !after || !Db(scene).Get<bool>(TRACKER, tracker, TRACKER_SHOWN)) continue;
    moves.emplace_back(*before, *after);
    from += *before;
    to += *after;
  }
  if (moves.empty()) return std::nullopt;
  from /= double(moves.size());
  to /= double(moves.size());
  if (moves.size() == 1) return Translation(to - from);

  // The least-squares rotation: trackers near the mean, whose angles mean little, count little.
  double along = 0, across = 0;
  for (const auto& [before, after] : moves) {
    along += Dot(before - from, after - to);
    across += Cross(before - from, after - to);
  }
  // Offsets of (1, 0) before and (0, 1) after give along 0 and across 1, a quarter turn. The
  // constant terms below then make the mean of the earlier positions land exactly on the mean of
  // the later ones.
  const double angle = std::atan2(across, along), c = std::cos(angle), s = std::sin(angle);
  return CoarseCoef{.kind = CoarseCoef::kAffine,
                    .a = {to.x - c * from.x + s * from.y, c, -s},
                    .b = {to.y - s * from.x - c * from.y, s, c}};
}

/// An object's strongest blips on one frame, strongest first; the first few are the anchors.
class CoarseBlipSet {
 public:
  /// The frame's blips of the object that share the size of the list's first blip: the strongest "n1st" as anchors
  /// and "n2nd" more, never cutting between two of equal amplitude.
  static CoarseBlipSet Build(const MrvI& scene, const CoarseEstimator& estimator, int shot, int object, int frame) {
    CoarseBlipSet set;
    const auto stored = FrameBlips(scene, shot, frame);
    std::vector<Blip> blips;
    // The reference size is that of the frame's first blip, whichever object owns it. An empty
    // frame ends the loop before stored[0] is read.
    for (size_t i = 0; i < stored.size() && stored[i].size == stored[0].size; ++i) {
      if (stored[i].obj == object) blips.push_back(stored[i]);
    }
    std::ranges::stable_sort(blips, std::greater(), &Blip::amplitude);
    const auto cut = [&blips, total = int(blips.size())](int at) {
      if (at >= total) return total;
      at = std::max(at, 0);
      while (at < total - 1 && blips[at].amplitude == blips[at + 1].amplitude) ++at;
      return at;
    };
    set.anchors = cut(estimator.anchorCount);
    const int count = cut(set.anchors + estimator.partnerCount);
    const ShotImageSize image = Shots(scene).GetShotImageSize(shot);
    set.grid.Init(count, image.width, image.height, nullptr, Shots(scene).GetShotAspect(shot));
    // Blips go in strongest first, so an index below `anchors` marks an anchor; FindNeighbours and
    // MatchBlips rely on that order.
    for (int i = 0; i < count; ++i) set.grid.Insert({blips[i].u, blips[i].v, blips[i].type});
    set.neighbours.resize(count);
    return set;
  }

  /// Each item's neighbours within `radius`, at most `most` of them; only anchors when `anchorsOnly`.
  void FindNeighbours(bool anchorsOnly, double radius, int most) {
    // The search also meets the blip itself, at distance zero, and the anchor filter runs only
    // afterwards. Both use up slots, so a limit of 5 as a rule leaves at most four neighbours, and
    // fewer when weaker blips lie closer than anchors.
    std::vector<BlipGrid::Hit> hits(std::clamp(most, 0, MAX_ADJACENT));
    for (int i = 0; i < grid.Count(); ++i) {
      const int found = grid.FindNearest({grid[i].u, grid[i].v, BlipGrid::kAnyType}, radius, hits);
      for (const auto& hit : std::span(hits).first(found)) {
        if (hit.index != i && (!anchorsOnly || hit.index < anchors)) neighbours[i].push_back(hit.index);
      }
    }
  }

  MvPoint At(int i) const { return {grid[i].u, grid[i].v}; }
  BlipGrid::Entry Moved(int i, MvPoint by) const {
    return {float(grid[i].u + by.x), float(grid[i].v + by.y), grid[i].type};
  }

  BlipGrid grid;
  int anchors = 0;
  std::vector<std::vector<int>> neighbours;
};

}  // namespace

std::vector<MotionProfile> OfferedMotionProfiles() {
  std::vector<MotionProfile> profiles;
  for (int code : ConfigSectionsWithKey(GlobalConfig(), FourCC("ccft")))
    profiles.push_back({code, GlobalConfig().Text(code, FourCC("name"))});
  return profiles;
}

void SetMotionProfile(MrvI& scene, int object, int code) {
  // The code is stored first because the next call is given only the object.
  Db(scene).Put(code, OBJECT, object, OBJ_COCO);
  Objects(scene).SetObjCoarseCoefs(object);
}

int CoarseEstimator::Estimate(int shot, int object, int earlier, int later) {
  const int profile = Db(scene_).Get<int>(OBJECT, object, OBJ_COCO);
  const ConfigTable& config = GlobalConfig();
  const auto number = [&](const char* key) { return config.Number(profile, FourCC(key)); };
  const auto integer = [&](const char* key) { return config.Integer(profile, FourCC(key)); };
  minimumSupport = integer("m1st");
  anchorCount = integer("n1st");
  partnerCount = integer("n2nd");
  mostCandidates = integer("mmat");
  mostNeighbours = integer("mxad");
  neighbourRadius = number("adjd");
  neighbourTolerance = number("cdis");
  largestPan = number("mpan");
  anchorRegion = number("rctr");

  // Trackers win over blips even when the profile turns blip matching off.
  if (const auto motion = MotionOfTrackers(scene_, object, earlier, later)) {
    estimate_ = *motion;
    return 1;
  }
  if (integer("enac") == 0) {
    estimate_ = {};
    return 1;
  }
  // The return value tells only that blips were tried: it is 0 as well when no displacement was
  // good enough.
  estimate_ = MatchBlips(shot, object, earlier, later);
  return 0;
}

CoarseCoef CoarseEstimator::MatchBlips(int shot, int object, int earlier, int later) const {
  const MrvI& scene = scene_;
  // Image coordinates run from -1 to 1, so the width in pixels spans two units. A setting of 0.5
  // with big blips of 12 pixels in a 1920 pixel image gives 0.5 * 2 * 12 / 1920 = 0.00625.
  const double tolerance =
      neighbourTolerance * 2 * Shots(scene).GetShotBigBlipSize(shot) / Shots(scene).GetShotImageSize(shot).width;
  // Below one, a candidate without support would divide nothing by nothing.
  const int leastSupport = std::max(minimumSupport, 1);
  const double radius = Db(scene).Get<double>(SHOT, shot, SHOT_BLIPAR, SHOT_BLIPAR_BIGMATCH);
  const double margin = Db(scene).Get<double>(SHOT, shot, SHOT_BLIPAR, SHOT_BLIPAR_BIGMARG);
  if (mostCandidates < 1) return {};
  CoarseBlipSet now = CoarseBlipSet::Build(scene, *this, shot, object, later);
  CoarseBlipSet before = CoarseBlipSet::Build(scene, *this, shot, object, earlier);
  // An anchor's neighbours must be anchors, but their counterparts on the earlier frame may be any
  // blip of the set, since a strong blip may have ranked lower there.
  now.FindNeighbours(true, neighbourRadius, mostNeighbours);
  before.FindNeighbours(false, neighbourRadius, mostNeighbours);
  const auto within = [](MvPoint p, double limit) { return std::abs(p.x) <= limit && std::abs(p.y) <= limit; };

  // Every neighbour of the anchor needs a counterpart of matching type beside the partner once
  // shifted. An anchor without neighbours passes, leaving the decision to meanDistance.
  const auto neighboursAgree = [&](int anchor, int partner, MvPoint shift) {
    return std::ranges::all_of(now.neighbours[anchor], [&](int n) {
      return std::ranges::any_of(before.neighbours[partner], [&](int m) {
        return BlipTypesMatch(now.grid[n].type, before.grid[m].type) &&
               Distance(now.At(n), before.At(m) + shift) < tolerance;
      });
    });
  };
  // Scores a shift by going back from each anchor to the earlier frame and forth again; only
  // anchors that return to themselves count. Round trips of 0.02, 0.03 and 0.04 score 0.03. With
  // too little support the score is HUGE_VAL, which can't beat the starting best.
  const auto meanDistance = [&](MvPoint shift) {
    int support = 0;
    double sum = 0;
    for (int anchor = 0; anchor < now.anchors; ++anchor) {
      const auto back = before.grid.FindUnambiguous(now.Moved(anchor, -shift), radius, margin);
      if (back.index < 0) continue;
      const auto forth = now.grid.FindUnambiguous(before.Moved(back.index, shift), radius, margin);
      if (forth.index != anchor) continue;
      ++support;
      sum += back.distance + forth.distance;
    }
    return support >= leastSupport ? sum / support : HUGE_VAL;
  };

  CoarseCoef best;
  double bestDistance = HUGE_VAL;
  for (int anchor = 0; anchor < now.anchors; ++anchor) {
    // The region limits which anchors may propose a shift; those outside it still count as
    // support.
    if (!within(now.At(anchor), anchorRegion)) continue;
    for (int partner = 0; partner < before.grid.Count(); ++partner) {
      // The displacement is taken in the grid's single precision.
      const MvPoint shift{now.grid[anchor].u - before.grid[partner].u, now.grid[anchor].v - before.grid[partner].v};
      if (!within(shift, largestPan) || !neighboursAgree(anchor, partner, shift)) continue;
      // The strict comparison keeps the first of equal scores, the one from the stronger anchor.
      if (const double distance = meanDistance(shift); distance < bestDistance) {
        bestDistance = distance;
        best = Translation(shift);
      }
    }
  }
  return best;
}

// An estimate of any other kind leaves the position unchanged.
MvPoint ApplyMotionEstimate(const CoarseCoef& estimate, const MvPoint& uv) {
  if (estimate.kind == CoarseCoef::kTranslation) return uv + MvPoint{estimate.a[0], estimate.b[0]};
  if (estimate.kind != CoarseCoef::kAffine && estimate.kind != CoarseCoef::kQuadratic) return uv;
  // Positions are single precision, and so are the products of the quadratic terms.
  const float u = float(uv.x), v = float(uv.y);
  // The order fixes what each coefficient multiplies, and MotionOfTrackers fills the first three
  // to match. A quarter turn about the centre has a = {0, 0, -1} and b = {0, 1, 0}, and takes
  // (0.5, 0) to (0, 0.5).
  const double terms[] = {1, u, v, u * u, u * v, v * v};
  MvPoint moved;
  for (int i = 0; i < (estimate.kind == CoarseCoef::kAffine ? 3 : 6); ++i)
    moved += MvPoint{estimate.a[i], estimate.b[i]} * terms[i];
  return moved;
}
