/*
 * Solves a camera that only turns, from the positions of a shot's trackers. The constructor copies
 * the positions, indexed from the shot's first frame; Setup cuts the shot into hops and groups
 * them in journeys; RMSError fits a rotation to each hop and returns the error; SavePath chains
 * the hops into frame rotations, and SaveTrackers turns rays into directions. They need that
 * order, since each reads what the one before stored. For a loop shot, Match links trackers at the
 * target frame to trackers at the first, and Close measures how far a journey misses its start.
 */
#include "engine/calibration/stellar.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include "core/base/parallel.h"
#include "core/math/matrix.h"
#include "engine/autotrack/blips/blips.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/tracker_access.h"

namespace {

using Rotation = std::array<double, 9>;

// Row-major product a * b. Apply takes column vectors, so b acts first: a later hop goes on the
// left and the rotation so far on the right.
Rotation Multiply(const Rotation& a, const Rotation& b) {
  Rotation c{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) c[size_t(3 * i + j)] += a[size_t(3 * i + k)] * b[size_t(3 * k + j)];
  return c;
}

Vector Apply(const Rotation& r, const Vector& d) {
  return {r[0] * d.x + r[1] * d.y + r[2] * d.z, r[3] * d.x + r[4] * d.y + r[5] * d.z,
          r[6] * d.x + r[7] * d.y + r[8] * d.z};
}

// Stands in for the sum of squared residuals of a hop that can't be fitted, so that it still adds
// to the total in RMSError.
constexpr double kFailedHop = 4;

}  // namespace

Stellar::Stellar(MrvI& sceneIn, int objectIn) : MvLensSolver(sceneIn, objectIn) {
  if (shot < 0) return;
  // The end frame is included: start 10 and end 19 give 10 frames, numbered 0 to 9 in the arrays
  // here. An end before the start gives 0.
  frameCount = std::max(0, Db(scene).Get<int>(SHOT, shot, SHOT_END) - shotStart + 1);
  for (const int tracker : Trackers(scene).ObjTrackers(object)) {
    StellarTracker t;
    t.tracker = tracker;
    t.name = Db(scene).GetS(TRACKER, tracker, TRACKER_NAME);
    t.link = Db(scene).GetOr(-1, TRACKER, tracker, TRACKER_LINK);
    t.valid.assign(size_t(frameCount), 0);
    t.position.assign(size_t(frameCount), {});
    for (int f = 0; f < frameCount; ++f) {
      MvPoint p;
      if (Trackers(scene).GetTkPos(tracker, shotStart + f, p) & TK_VALID)
        t.valid[size_t(f)] = 1, t.position[size_t(f)] = p;
    }
    trackers.push_back(std::move(t));
  }
  // Turns stored links, which are tracker ids, into indices in trackers. The partner is set on
  // both sides even if just one of the two stores the link; a link to a tracker outside this list
  // leaves partner alone.
  for (StellarTracker& k : trackers) {
    if (k.link < 0) continue;
    for (size_t l = 0; l < trackers.size(); ++l) {
      if (trackers[l].tracker != k.link) continue;
      k.partner = int(l);
      trackers[l].partner = int(&k - trackers.data());
      ++linkCount;
    }
  }
  frameRotated.assign(size_t(frameCount), 0);
  frameRotation.assign(size_t(frameCount), {1, 0, 0, 0, 1, 0, 0, 0, 1});
  EnsureScratch();
  // Existing links suggest where the loop closes: in the second half of the shot, the frame whose
  // linked trackers lie closest, in total, to their partners' places in the first frame. With 100
  // frames it tries 50 to 99; without a usable pair targetframe keeps its value.
  if (linkCount > 0) {
    double best = 1e10;
    for (int j = frameCount / 2; j < frameCount; ++j) {
      int m = 0;
      double d = 0;
      for (const StellarTracker& k : trackers) {
        if (!k.valid[0] || k.partner < 0 || !trackers[size_t(k.partner)].valid[size_t(j)]) continue;
        const MvPoint a = k.position[0], b = trackers[size_t(k.partner)].position[size_t(j)];
        d += std::hypot(a.x - b.x, a.y - b.y);
        ++m;
      }
      if (m > 0 && d < best) best = d, targetframe = j;
    }
  }
}

std::vector<int> Stellar::GetTrackers() const {
  std::vector<int> list;
  for (const StellarTracker& t : trackers) list.push_back(t.tracker);
  return list;
}

// valid holds 0 or 1, so the sum is a count. The frame has to lie in 0 to frameCount - 1.
int Stellar::ValidCount(int frame) const {
  int count = 0;
  for (const StellarTracker& t : trackers) count += t.valid[size_t(frame)];
  return count;
}

// Builds the main journey from frame 0 to the target, then variants of it. journeys has to be
// empty on entry, because the variants are copied from its first element. The early returns leave
// hops uncollected.
std::string Stellar::Setup() {
  if (goes360) {
    // A loop shot without a target frame looks for one in the blips first.
    if (targetframe < 0) FindLoop();
    if (targetframe < 0) return message += "Blips are required!";
    // At least three links are needed, since the closing hop is fitted from linked pairs and
    // FitHop refuses fewer than three.
    if (Match(targetframe, 0) <= 2) return message += "Not enough links. ";
  } else {
    targetframe = frameCount - 1;
  }
  const int target = targetframe;
  StellarJourney main;
  for (int s = 0; s < target;) {
    // A hop grows while enough of its starting trackers are still valid. With 20 at s and rolloff
    // 0.5 the threshold is 10; if frame s + 7 is the first to share only 9, the hop ends at s + 6.
    const double threshold = std::nearbyint(ValidCount(s) * rolloff);
    int end = target;
    for (int e = s + 1; e <= target; ++e) {
      int both = 0;
      for (const StellarTracker& t : trackers) both += t.valid[size_t(s)] && t.valid[size_t(e)];
      if (both < threshold) {
        // When even the next frame shares too few, the hop still advances by one frame; otherwise
        // s would stay put and the loop would not end.
        end = e == s + 1 ? s + 1 : e - 1;
        break;
      }
    }
    main.hops.push_back({s, end});
    s = end;
  }
  if (main.hops.size() >= 2) {
    StellarHop& second = main.hops[main.hops.size() - 2];
    StellarHop& last = main.hops.back();
    // Evens out a short last hop by moving the boundary it shares with the one before. Hops 40-58
    // and 58-60 have their middle at 50 and become 40-50 and 50-60. The boundary only moves back,
    // so the earlier hop never grows past the length its threshold allowed.
    const int a = second.start, b = last.end, m = (a + b) / 2;
    if (b - a >= 3 && m < second.end) second.end = last.start = m;
    journeys.push_back(main);
  }
  if (journeys.empty()) {
    CollectHops();
    return message;
  }
  // A copy, not a reference: the push_back below may reallocate journeys.
  const StellarJourney first = journeys.front();
  // Each variant shifts the inner boundaries by delta and keeps the outer ends. With maxalternate
  // 4, delta runs over -2, -1, 1 and 2, and hops 0-50 and 50-100 become 0-52 and 52-100 at 2. A
  // hop shrunk to nothing is dropped; one with its start past its end is kept and fitted
  // backwards.
  for (int delta = -(maxalternate / 2); maxalternate >= 0 && delta <= maxalternate / 2; ++delta) {
    if (delta == 0) continue;
    StellarJourney copy;
    for (size_t i = 0; i < first.hops.size(); ++i) {
      StellarHop hop = first.hops[i];
      const bool lastHop = i + 1 == first.hops.size();
      if (i > 0) hop.start += delta;
      if (!lastHop) hop.end += delta;
      if (hop.start != hop.end && hop.start >= 0 && hop.end >= 0 && hop.start < frameCount && hop.end < frameCount)
        copy.hops.push_back(hop);
    }
    if (!copy.hops.empty()) journeys.push_back(copy);
  }
  CollectHops();
  return message;
}

/// What one worker needs to fit a hop: the rays of its pairs, the three least-squares systems and the decomposition,
/// grown to the largest hop it has fitted and kept between evaluations.
struct StellarScratch {
  std::vector<Vector> from, to;
  Matrix a, bx, by, bz, mx, my, mz, m, u, w, v, r;
};

// Defined after StellarScratch because destroying the unique_ptrs in scratch_ needs the complete
// type.
Stellar::~Stellar() = default;

// hops holds pointers into the journeys' own vectors, so it has to be rebuilt after journeys or a
// hop list changes size; until then the pointers may dangle.
void Stellar::CollectHops() {
  hops.clear();
  for (StellarJourney& journey : journeys)
    for (StellarHop& hop : journey.hops) hops.push_back(&hop);
}

// The tasks index scratch_ by worker number, so there must be one entry for each slot. The list
// only grows, which keeps the buffers already allocated.
void Stellar::EnsureScratch() {
  const size_t slots = size_t(std::max(ParallelSlotCount(), 1));
  while (scratch_.size() < slots) scratch_.push_back(std::make_unique<StellarScratch>());
}

// Finds the rotation that takes the rays at hop.start to those at hop.end: a free 3x3 matrix by
// least squares, then the orthogonal matrix nearest to it. It writes only to hop and scratch, so
// several workers can run it at once on different hops.
void Stellar::FitHop(StellarHop& hop, bool linked, StellarScratch& scratch) const {
  // A script may move the target frame after Setup, and the closure hop ends there: outside the shot it has no pairs.
  const auto inShot = [&](int frame) { return frame >= 0 && frame < frameCount; };
  if (!inShot(hop.start) || !inShot(hop.end)) {
    hop.error = kFailedHop;
    return;
  }
  std::vector<Vector>&from = scratch.from, &to = scratch.to;
  from.clear();
  to.clear();
  for (const StellarTracker& k : trackers) {
    // Across the loop a feature is followed by two trackers, so a linked fit takes the end ray
    // from the partner. A tracker without one is compared with itself.
    const StellarTracker& other = linked && k.partner >= 0 ? trackers[size_t(k.partner)] : k;
    if (!k.valid[size_t(hop.start)] || !other.valid[size_t(hop.end)]) continue;
    from.push_back(ImageToRay(k.position[size_t(hop.start)]));
    to.push_back(ImageToRay(other.position[size_t(hop.end)]));
  }
  const int n = int(from.size());
  // Each matrix row has three unknowns, so fewer than three rays can't settle it.
  if (n < 3) {
    hop.error = kFailedHop;
    return;
  }
  Matrix &a = scratch.a, &bx = scratch.bx, &by = scratch.by, &bz = scratch.bz;
  a.Resize(n, 3), bx.Resize(n, 1), by.Resize(n, 1), bz.Resize(n, 1);
  for (int i = 0; i < n; ++i) {
    a(i, 0) = from[size_t(i)].x, a(i, 1) = from[size_t(i)].y, a(i, 2) = from[size_t(i)].z;
    bx(i, 0) = to[size_t(i)].x, by(i, 0) = to[size_t(i)].y, bz(i, 0) = to[size_t(i)].z;
  }
  Matrix &mx = scratch.mx, &my = scratch.my, &mz = scratch.mz;
  if (a.SvdSolve(mx, bx, nullptr, -1e-6) < 0 || a.SvdSolve(my, by, nullptr, -1e-6) < 0 ||
      a.SvdSolve(mz, bz, nullptr, -1e-6) < 0) {
    hop.error = kFailedHop;
    return;
  }
  Matrix& m = scratch.m;
  m.Resize(3, 3);
  // Each solution is one row of the matrix: mx weighs a start ray's x, y and z to give the end
  // ray's x.
  for (int j = 0; j < 3; ++j) m(0, j) = mx[size_t(j)], m(1, j) = my[size_t(j)], m(2, j) = mz[size_t(j)];
  // The test runs the other way from SvdSolve's above: here -1 is the result that lets the fit go
  // on.
  if (m.SvdFactor(scratch.u, scratch.w, scratch.v) != -1) {
    hop.error = kFailedHop;
    return;
  }
  // Leaving out the singular values w removes the stretch from the fitted matrix and keeps its
  // turn.
  scratch.r.Product(scratch.u, scratch.v.Transposed());
  for (int i = 0; i < 9; ++i) hop.rotation[size_t(i)] = scratch.r[size_t(i)];
  double error = 0;
  for (int i = 0; i < n; ++i) error += LengthSquared(Apply(hop.rotation, from[size_t(i)]) - to[size_t(i)]);
  hop.error = error;
  hop.count = n;
}

// Chains the hops from frame 0 to the target, adds the linked hop back to frame 0 and penalises
// what is left over, since a full trip should give the identity. It reads each hop.rotation, so
// the hops have to be fitted first.
void Stellar::Close(StellarJourney& journey, StellarScratch& scratch) const {
  Rotation p{1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (const StellarHop& hop : journey.hops) p = Multiply(hop.rotation, p);
  StellarHop closure{targetframe, 0};
  FitHop(closure, true, scratch);
  journey.closure = closure.rotation;
  journey.error = closure.error;
  journey.count = closure.error == kFailedHop && closure.count == 0 ? 0 : closure.count;
  p = Multiply(journey.closure, p);
  // Splits the leftover turn into angles about x, y and z, all zero for the identity. A miss of
  // 0.1 radians about one axis with weight360 10 adds 0.1 to the error, and the penalty counts as
  // one more sample.
  const double alpha = std::atan2(-p[5], p[8]), beta = std::atan2(p[2], std::hypot(p[0], p[1]));
  const double gamma = std::atan2(-p[1], p[0]);
  journey.error += weight360 * (alpha * alpha + beta * beta + gamma * gamma);
  journey.count += 1;
}

/// Fits the hops of every journey, each worker with its own work area.
class StellarHopTask final : public ParallelTask {
 public:
  explicit StellarHopTask(Stellar& solver) : solver_(solver) {}
  void Run(int first, int count, int worker) override {
    // The work area goes with the worker and not with the hop, so no two running workers share
    // one.
    StellarScratch& scratch = *solver_.scratch_[size_t(worker)];
    for (int i = first; i < first + count; ++i) solver_.FitHop(*solver_.hops[size_t(i)], false, scratch);
  }

 private:
  Stellar& solver_;
};

/// Closes every journey round the loop, each worker with its own work area.
class StellarJourneyTask final : public ParallelTask {
 public:
  explicit StellarJourneyTask(Stellar& solver) : solver_(solver) {}
  void Run(int first, int count, int worker) override {
    StellarScratch& scratch = *solver_.scratch_[size_t(worker)];
    for (int i = first; i < first + count; ++i) solver_.Close(solver_.journeys[size_t(i)], scratch);
  }

 private:
  Stellar& solver_;
};

// Refits each hop at the current lens, closes the journeys of a loop shot and pools the errors.
// The two parallel runs can't be merged, because Close multiplies rotations that the first one
// writes.
double Stellar::RMSError() {
  if (frameCount == 0 || journeys.empty() || !model || hops.empty()) return 0;
  EnsureScratch();
  StellarHopTask fits(*this);
  RunParallel(fits, int(hops.size()), 1);
  // Without goes360 nothing else sets these, so a closing error from an earlier call would stay in
  // the sum.
  for (StellarJourney& j : journeys) j.error = j.count = 0;
  if (goes360) {
    StellarJourneyTask closures(*this);
    RunParallel(closures, int(journeys.size()), 1);
  }
  double e = 0, n = 0;
  for (const StellarJourney& j : journeys) {
    e += j.error, n += j.count;
    for (const StellarHop& h : j.hops) e += h.error, n += h.count;
  }
  if (n == 0) return 0;
  // Scales the angular error as if the image's width spanned a full turn: 0.001 radians at a width
  // of 4000 gives about 0.64.
  return std::sqrt(e / n) * imageWidth / (2 * std::numbers::pi);
}

// Fits the map from positions in frame p to positions in frame q. A tracker seen in q but not in p
// borrows its candidate's place in p. One pair gives a plain shift, three or more a least-squares
// fit; none, two or a failed solve give the identity.
std::array<double, 6> Stellar::FitAffine(int p, int q) const {
  std::vector<std::pair<MvPoint, MvPoint>> pairs;
  for (const StellarTracker& r : trackers) {
    if (!r.valid[size_t(q)]) continue;
    if (r.valid[size_t(p)])
      pairs.emplace_back(r.position[size_t(p)], r.position[size_t(q)]);
    else if (r.candidate >= 0 && trackers[size_t(r.candidate)].valid[size_t(p)])
      pairs.emplace_back(trackers[size_t(r.candidate)].position[size_t(p)], r.position[size_t(q)]);
  }
  std::array<double, 6> identity{1, 0, 0, 0, 1, 0};
  if (pairs.size() == 1) {
    const MvPoint d{pairs[0].second.x - pairs[0].first.x, pairs[0].second.y - pairs[0].first.y};
    return {1, 0, d.x, 0, 1, d.y};
  }
  if (pairs.size() < 3) return identity;
  Matrix a(int(2 * pairs.size()), 6), b(int(2 * pairs.size()), 1), x;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const MvPoint& from = pairs[i].first;
    // Each pair fills two rows, the even one for x with unknowns 0 to 2, the odd one for y with
    // unknowns 3 to 5.
    const int r0 = int(2 * i);
    a(r0, 0) = from.x, a(r0, 1) = from.y, a(r0, 2) = 1, b(r0, 0) = pairs[i].second.x;
    a(r0 + 1, 3) = from.x, a(r0 + 1, 4) = from.y, a(r0 + 1, 5) = 1, b(r0 + 1, 0) = pairs[i].second.y;
  }
  if (a.SvdSolve(x, b, nullptr, -1e-6) < 0) return identity;
  return {x[0], x[1], x[2], x[3], x[4], x[5]};
}

// Moves the trackers of frame p by t and pairs them with those of frame q, nearest first by |du| +
// |dv|. Both lists are sorted by height, so low only moves forward and each search covers a narrow
// band.
void Stellar::MatchPass(int p, int q, const std::array<double, 6>& t, double window) {
  struct Entry {
    MvPoint at;
    int index;
  };
  std::vector<Entry> reference, moving;
  for (size_t k = 0; k < trackers.size(); ++k) {
    if (trackers[k].valid[size_t(q)]) reference.push_back({trackers[k].position[size_t(q)], int(k)});
    if (trackers[k].valid[size_t(p)]) {
      const MvPoint u = trackers[k].position[size_t(p)];
      moving.push_back({{t[0] * u.x + t[1] * u.y + t[2], t[3] * u.x + t[4] * u.y + t[5]}, int(k)});
    }
  }
  const auto byV = [](const Entry& a, const Entry& b) { return a.at.y < b.at.y; };
  std::stable_sort(reference.begin(), reference.end(), byV);
  std::stable_sort(moving.begin(), moving.end(), byV);
  // A tracker valid in both frames needs no partner; -2 keeps it out of the search on both sides.
  for (const Entry& e : moving)
    if (trackers[size_t(e.index)].valid[size_t(q)]) trackers[size_t(e.index)].candidate = -2;
  size_t low = 0;
  for (const Entry& e : moving) {
    StellarTracker& k = trackers[size_t(e.index)];
    if (k.candidate == -2) continue;
    while (low < reference.size() && reference[low].at.y < e.at.y - window) ++low;
    double best = 1e10;
    int chosen = -1;
    for (size_t r = low; r < reference.size() && reference[r].at.y <= e.at.y + window; ++r) {
      if (trackers[size_t(reference[r].index)].candidate == -2) continue;
      const double du = std::abs(e.at.x - reference[r].at.x), dv = std::abs(e.at.y - reference[r].at.y);
      // The band may be taller than vmatchrng, so the height is tested again here along with the
      // width.
      if (du > umatchrng || dv > vmatchrng || du + dv >= best) continue;
      best = du + dv;
      chosen = int(r);
    }
    if (chosen < 0) continue;
    StellarTracker& g = trackers[size_t(reference[size_t(chosen)].index)];
    if (g.candidate >= 0) {
      StellarTracker& h = trackers[size_t(g.candidate)];
      const MvPoint hp = h.position[size_t(p)], rp = reference[size_t(chosen)].at;
      if (best > std::abs(rp.x - hp.x) + std::abs(rp.y - hp.y)) continue;
      h.candidate = -1;
    }
    // The match is stored on both trackers as indices. Readers test for >= 0, so -1 and -2 both
    // count as no match.
    g.candidate = e.index;
    k.candidate = reference[size_t(chosen)].index;
  }
}

int Stellar::Match(int p, int q) {
  if (p < 0 || q < 0 || p >= frameCount || q >= frameCount) return 0;
  // Both passes look through the reference entries within the first pass's range down, whatever the final one.
  const double window = vmatchrng;
  int both = 0;
  for (const StellarTracker& k : trackers) {
    if (!k.valid[size_t(p)]) continue;
    if (k.valid[size_t(q)] || (k.candidate >= 0 && trackers[size_t(k.candidate)].valid[size_t(q)])) ++both;
  }
  std::array<double, 6> map{1, 0, 0, 0, 1, 0};
  // Shared or already linked trackers give the map directly. Without them a first pass matches by
  // bare position, and its guesses serve only to fit the map: the candidates then go back to the
  // known partners.
  if (both > 0) {
    map = FitAffine(p, q);
  } else {
    MatchPass(p, q, map, window);
    map = FitAffine(p, q);
    for (StellarTracker& k : trackers) k.candidate = k.partner;
  }
  // MatchPass reads its ranges from these members, so the last pass is narrowed by overwriting
  // them, and they keep the final values afterwards.
  umatchrng = umatchrngfin;
  vmatchrng = vmatchrngfin;
  MatchPass(p, q, map, window);
  // Setup decides from the answer whether the loop can close, so it counts links, not trackers.
  int links = 0;
  for (StellarTracker& k : trackers) {
    // Looks at the old partner, so it has to come before the assignment below; a link is written
    // only for a tracker that had none.
    if (k.candidate >= 0 && k.valid[size_t(p)] && k.partner < 0)
      Db(scene).Put(trackers[size_t(k.candidate)].tracker, TRACKER, k.tracker, TRACKER_LINK);
    k.partner = k.candidate;
    links += k.partner >= 0 && k.valid[size_t(p)];
  }
  return links;
}

// Moves each point to where it would be at the time of the middle row, y = 0. A row at y is taken
// to be read t * y frames away from it, with the motion measured between neighbouring frames.
void Stellar::RemoveRolling(double amount) {
  const float t = float(amount / 2);
  for (StellarTracker& k : trackers) {
    // Speeds are taken from this copy; reading k.position would mix corrected and uncorrected
    // frames.
    const std::vector<MvPoint> before = k.position;
    for (int f = 0; f < frameCount; ++f) {
      if (!k.valid[size_t(f)]) continue;
      const float x = float(before[size_t(f)].x), y = float(before[size_t(f)].y);
      const bool back = f > 0 && k.valid[size_t(f - 1)], ahead = f + 1 < frameCount && k.valid[size_t(f + 1)];
      float vx = 0, vy = 0;
      const auto backward = [&] { vx = x - float(before[size_t(f - 1)].x), vy = y - float(before[size_t(f - 1)].y); };
      const auto forward = [&] { vx = float(before[size_t(f + 1)].x) - x, vy = float(before[size_t(f + 1)].y) - y; };
      // Rows with negative y are read before the middle one, so the motion since the previous
      // frame fits them better, and the next frame suits the others. A point without a valid
      // neighbour has zero speed and stays put.
      if (y < 0) {
        if (back)
          backward();
        else if (ahead)
          forward();
      } else {
        if (ahead)
          forward();
        else if (back)
          backward();
      }
      // The division makes the delay depend on the corrected height. With amount 0.5, y 0.8 and vy
      // 0.4, d is 1.1 and y becomes 0.8 / 1.1 = 0.727.
      const float d = 1 + t * vy;
      k.position[size_t(f)] = {double(x - t * y * vx / d), double(y - t * y * vy / d)};
    }
  }
}

namespace {

// The solver's direction frame (the camera looking along -Z with Y up) to the scene's axes, Z up.
constexpr double kC = 6.123233995736766e-17;
// Used with row vectors in SaveTrackers: the viewing direction (0, 0, -1) becomes (0, 1, 0), and
// up (0, 1, 0) becomes (0, 0, 1).
const Transform kAxisTransform = Transform::FromRows({1, 0, 0}, {0, kC, 1}, {0, -1, kC});

Transform AsTransform(const Rotation& r) {
  return Transform::FromRows({r[0], r[1], r[2]}, {r[3], r[4], r[5]}, {r[6], r[7], r[8]});
}

}  // namespace

// Frame 0 takes outRotation, and each hop's end takes the product of the hops up to it with
// outRotation. Where journeys end a hop on the same frame, the last one written stays.
void Stellar::SavePath() {
  if (frameCount == 0) return;
  frameRotation[0] = outRotation;
  frameRotated[0] = 1;
  for (const StellarJourney& journey : journeys) {
    Rotation m{1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (const StellarHop& hop : journey.hops) {
      m = Multiply(hop.rotation, m);
      const Transform composed = AsTransform(m) * AsTransform(outRotation);
      Rotation& r = frameRotation[size_t(hop.end)];
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[size_t(3 * i + j)] = composed.row[i][j];
      frameRotated[size_t(hop.end)] = 1;
    }
  }
  Objects(scene).ClearObjSolvedPath(object);
  const HexKey seed = Objects(scene).GetObjHex(object, shotStart, PATH_SEED);
  for (int f = 0; f < frameCount; ++f) {
    // Only frame 0 and the hop ends have a rotation; the frames between get no key here and are
    // left to InterpolateObjPath.
    if (!frameRotated[size_t(f)]) continue;
    Transform t = AsTransform(frameRotation[size_t(f)]);
    // Each key gets the seed position of the shot's first frame, since the solve yields turns and
    // no movement.
    t.t = {seed.x, seed.y, seed.z};
    Objects(scene).SetObjTransform(object, shotStart + f, {kAxisTransform * t}, PATH_SOLVED);
  }
  Objects(scene).InterpolateObjPath(object, false);
}

// Averages each tracker's rays over the frames SavePath marked as rotated, so SavePath has to run
// first. A tracker not valid in any of them is skipped and nothing is written for it.
void Stellar::SaveTrackers() {
  // Without a lens type there is no lens to turn a tracker's place into a direction: nothing is written.
  if (!model) return;
  const double distance = Db(scene).Get<double>(OBJECT, object, OBJ_WLDSZ) / 2;
  for (StellarTracker& k : trackers) {
    Vector sum;
    k.hasDirection = false;
    for (int f = 0; f < frameCount; ++f) {
      if (!k.valid[size_t(f)] || !frameRotated[size_t(f)]) continue;
      const Vector e = ToOutput(ImageToRay(k.position[size_t(f)]));
      const Rotation& r = frameRotation[size_t(f)];
      // Row vector times the frame's rotation.
      sum += Vector{e.x * r[0] + e.y * r[3] + e.z * r[6], e.x * r[1] + e.y * r[4] + e.z * r[7],
                    e.x * r[2] + e.y * r[5] + e.z * r[8]};
      k.hasDirection = true;
    }
    if (!k.hasDirection) continue;
    k.direction = Normalized(sum);
    // Turning alone gives no depth, so the point is set at half of OBJ_WLDSZ. With a size of 100,
    // direction (0, 0, -1) gives (0, 0, -50), which lands at (0, 50, 0) in the scene.
    const Vector d = k.direction * distance;
    const Vector scenePoint{
        d.x * kAxisTransform.row[0].x + d.y * kAxisTransform.row[1].x + d.z * kAxisTransform.row[2].x,
        d.x * kAxisTransform.row[0].y + d.y * kAxisTransform.row[1].y + d.z * kAxisTransform.row[2].y,
        d.x * kAxisTransform.row[0].z + d.y * kAxisTransform.row[1].z + d.z * kAxisTransform.row[2].z};
    Db(scene).Put(scenePoint, TRACKER, k.tracker, TRACKER_SOLVE);
    Db(scene).Put(1, TRACKER, k.tracker, TRACKER_ISSOLVED);
    Db(scene).Put(1, TRACKER, k.tracker, TRACKER_WANTFAR);
    Db(scene).Put(1, TRACKER, k.tracker, TRACKER_GOTFAR);
  }
}

/// FindLoop's comparison of the blip maps of the frames in the shot's second half with the first frame's: each worker
/// fills a map of its own for each of its frames, and keeps its lowest score and that frame (the earlier on a tie).
class StellarLoopTask final : public ParallelTask {
 public:
  using Fill = std::function<void(int frame, std::vector<float>& map)>;
  // reference is held by reference and has to outlive the task.
  StellarLoopTask(const std::vector<float>& reference, int firstFrame, Fill fill)
      : reference_(reference),
        first_(firstFrame),
        fill_(std::move(fill)),
        workers_(size_t(std::max(ParallelSlotCount(), 1))) {}

  void Run(int first, int count, int worker) override {
    Worker& own = workers_[size_t(worker)];
    own.map.resize(reference_.size());
    for (int item = first; item < first + count; ++item) {
      fill_(first_ + item, own.map);
      double score = 0;
      for (size_t c = 0; c < own.map.size(); ++c) score += std::abs(reference_[c] - own.map[c]);
      // The tie rule makes a worker's choice independent of the order in which it gets its frames.
      if (score < own.score || (score == own.score && first_ + item < own.frame))
        own.score = score, own.frame = first_ + item;
    }
  }
  /// The lowest score over the workers, the lower worker on a tie; -1 when no frame was scored.
  int BestFrame() const {
    double best = 1e10;
    int frame = -1;
    for (const Worker& worker : workers_)
      if (worker.frame >= 0 && worker.score < best) best = worker.score, frame = worker.frame;
    return frame;
  }

 private:
  struct Worker {
    std::vector<float> map;
    double score = 1e10;
    int frame = -1;
  };
  const std::vector<float>& reference_;
  const int first_;
  const Fill fill_;
  std::vector<Worker> workers_;
};

int Stellar::FindLoop() {
  // Cleared first, so that a failed search leaves -1, which Setup reports as missing blips.
  targetframe = -1;
  if (shot < 0 || mapgx < 2 || mapgy < 2 || frameCount == 0) return -1;
  const ShotBlips blips(scene, shot);
  if (blips.Frame(shotStart).empty()) return -1;
  // Row length rounded up to a multiple of 16: mapgx 50 gives 64. The padding cells stay zero in
  // both maps and add nothing to the score.
  const size_t stride = size_t((mapgx + 15) / 16 * 16);
  // Each blip spread bilinearly over the four cells around its place.
  const auto fill = [&](int f, std::vector<float>& map) {
    std::fill(map.begin(), map.end(), 0.0f);
    for (const Blip& blip : blips.Frame(shotStart + f)) {
      // Splits a place into a cell and a fraction, clamped so that i + 1 is still inside the map.
      // With 50 cells, u = 0 gives 24.5, so cell 24 and 0.5; u = 1 gives 49, which becomes cell 48
      // and fraction 1.
      const auto cell = [](double at, int cells, int& i, double& fraction) {
        i = int(std::floor(at));
        fraction = at - i;
        if (i < 0) i = 0, fraction = 0;
        if (i >= cells - 1) i = cells - 2, fraction = 1;
      };
      int i, j;
      double fx, fy;
      cell((blip.u / 2 + 0.5) * (mapgx - 1), mapgx, i, fx);
      cell((blip.v / 2 + 0.5) * (mapgy - 1), mapgy, j, fy);
      float* row = &map[size_t(j) * stride + size_t(i)];
      // The four weights add up to 1, so each blip counts the same wherever it falls: fx 0.25 and
      // fy 0.5 give 0.375, 0.125, 0.375 and 0.125.
      row[0] += float((1 - fx) * (1 - fy)), row[1] += float(fx * (1 - fy));
      row[stride] += float((1 - fx) * fy), row[stride + 1] += float(fx * fy);
    }
  };
  std::vector<float> reference(stride * size_t(mapgy));
  fill(0, reference);
  const int first = frameCount / 2, count = frameCount - first;
  // fill runs on several workers at once, which works because it writes only to the map it is
  // handed.
  StellarLoopTask loop(reference, first, fill);
  RunParallel(loop, std::max(count, 0), 1);
  targetframe = loop.BestFrame();
  return targetframe;
}
