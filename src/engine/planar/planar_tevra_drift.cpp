// Drift correction of engine-tracked planar paths: a chain of frame-to-frame homographies is bent, by the engine's
// drift spreading, so that it ends at a directly tracked result or at a key.
#include <cfloat>
#include <cmath>
#include <mutex>
#include <vector>

#include "engine/frames/shot_cache.h"
#include "engine/planar/planar_engine.h"
#include "engine/planar/planar_keys.h"
#include "engine/planar/planar_run.h"
#include "engine/planar/planar_run_internal.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"
#include "tevra/ptsdk/ptsdk.h"

namespace {

using Matrix = std::array<double, 9>;
// The first entry of a chain: the anchor or source frame mapped onto itself.
constexpr Matrix kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};

/// Spreads the correction over the chain with the engine so that its last entry becomes `target`.
bool SpreadDrift(std::vector<Matrix>& chain, const Matrix& target) {
  std::vector<Kyr_Matrix33> motions(chain.size());
  for (size_t i = 0; i < chain.size(); ++i) std::memcpy(&motions[i], chain[i].data(), sizeof(Matrix));
  const Kyr_Matrix33 drift{target[0], target[1], target[2], target[3], target[4],
                           target[5], target[6], target[7], target[8]};
  // The last index is size() - 1, so the chain must not be empty. The engine works on the copies
  // in `motions`, which are copied back only on success, so a refusal leaves the caller's chain as
  // it was.
  if (ptsdk_adjust_drift(motions.data(), 0, static_cast<uint32_t>(chain.size() - 1), &drift) != PtsdkResult::Ok)
    return false;
  for (size_t i = 0; i < chain.size(); ++i) std::memcpy(chain[i].data(), &motions[i], sizeof(Matrix));
  return true;
}

// Carries the anchor's corners by H and takes the position from the tracker's reference point
// inside the carried quad, so corners and position of a corrected frame agree with each other.
DriftResult::Frame FrameOf(const MrvI& scene, int tracker, const Matrix& H, const PlanarQuad& anchor) {
  const bool is3D = Trackers(scene).IsPlanar3D(tracker);
  DriftResult::Frame frame;
  frame.corners = PlanarCarryCorners(H, anchor, is3D);
  frame.position = PlanarPointFromCorners(Trackers(scene).GetPlanarRefPoint(tracker), frame.corners, is3D);
  return frame;
}

bool Tracked(const MrvI& scene, int tracker, int frame) {
  return (Trackers(scene).GetTkStatus(tracker, frame) & TK_VALID) != 0;
}

}  // namespace

// Turns corrected corners back into frame-to-frame homographies. Each one is stored under the
// later frame of its pair and maps the earlier frame to the later one, whichever way the tracker
// runs.
std::map<int, std::array<double, 9>> PlanarStepHomographies(const DriftResult& result, int anchor,
                                                            const PlanarQuad& anchorCorners) {
  std::map<int, Matrix> steps;
  if (!result.valid) return steps;
  std::map<int, const PlanarQuad*> corners;
  for (const auto& [frame, entry] : result.corrected) corners[frame] = &entry.corners;
  if (result.mainFrame >= 0) corners[result.mainFrame] = &result.main.corners;
  // The neighbour looked up for a frame lies on the anchor's side. With anchor 10 and main frame
  // 14, frame 11 pairs with 10 and is stored at 11; with anchor 20 and main frame 16, frame 19
  // pairs with 20 and is stored at 20.
  const int towards = result.mainFrame > anchor ? -1 : 1;
  for (const auto& [d, quad] : corners) {
    const int e = d + towards;
    const PlanarQuad* other = e == anchor ? &anchorCorners : corners.count(e) ? corners[e] : nullptr;
    // A gap in the corrected frames gives no step, since a homography here spans exactly one
    // frame.
    if (!other) continue;
    steps[std::max(d, e)] =
        d > e ? PlanarHomographyFromCorners(*other, *quad) : PlanarHomographyFromCorners(*quad, *other);
  }
  return steps;
}

// Checks a freshly chained result against a direct track from N frames back and, when the two
// agree closely enough, bends the frames between to end at the direct one. An invalid result means
// that nothing is to be changed; nothing is written here.
DriftResult DriftToNextKey(MrvI& scene, int tracker, int frame, int reference, const PlanarQuad& chained,
                           double figure) {
  DriftResult result;
  const int N = Db(scene).GetOr(0, TRACKER, tracker, TRACKER_DRIFT_REDUCTION);
  const int type = Trackers(scene).GetTkType(tracker);
  const MvPoint chainedPosition =
      PlanarPointFromCorners(Trackers(scene).GetPlanarRefPoint(tracker), chained, Trackers(scene).IsPlanar3D(tracker));
  if (N <= 1 || (type != TKTYPE_PLANAR && type != TKTYPE_TEVRA) || !std::isfinite(figure) ||
      !std::isfinite(chainedPosition.x) || !std::isfinite(chainedPosition.y) || reference == frame)
    return result;
  const int key = NearestPlanarKeyFrame(scene, tracker, frame);
  if (key < 0 || key == frame) return result;
  // The key may lie ahead of the frame when there is none behind it.
  const bool backward = Trackers(scene).IsTkBackward(tracker);
  const int distance = backward ? key - frame : frame - key;
  // Only every Nth frame counted from the key is corrected. The distance is negative when the key
  // lies on the other side, but the remainder of a multiple is still zero: frame 10, key 25 and N
  // 5 give -15 and pass.
  if (distance % N != 0) return result;
  const int shot = Trackers(scene).GetTkShot(tracker);
  // The anchor lies N frames back along the tracking direction, held inside the shot, so D can be
  // shorter than N. With key 100, N 10 and frame 120 going forward, m is 110.
  const int m =
      std::clamp(backward ? frame + N : frame - N, Shots(scene).GetShotStart(shot), Shots(scene).GetShotEnd(shot));
  const int D = std::abs(frame - m);
  // Neighbouring frames have nothing between them to correct.
  if (D <= 1) return result;

  const PlanarQuad anchor = PlanarQuadAt(scene, tracker, m);
  const Matrix chainedRelation = PlanarHomographyFromCorners(anchor, chained);
  // The direct track goes straight from the anchor, its search window standing where the chained one put the plane,
  // by the engine for an engine tracker and by the tracker's own search otherwise.
  PlanarRunContext context;
  context.Init(scene, tracker);
  context.fixref = m, context.usefixref = true;
  context.predpos = chainedPosition, context.usepred = true;
  double directError = 0;
  bool tracked = false;
  if (type == TKTYPE_TEVRA) {
    PlanarHomographyRecord unused;
    tracked = RunPlanarTevra(context, frame, directError, nullptr, unused);
  } else if (const auto setUp = planar_run_internal::SetUpPlanarStep(scene, tracker, frame, &context)) {
    tracked = planar_run_internal::RunPlanarSearch(context, frame, *setUp, directError);
  }
  const PlanarQuad direct = context.rescorners;
  context.Release();
  if (!tracked) return result;
  const ShotImageSize size = GetShotCache(scene, shot).GetImageSize();
  // The largest corner distance allowed, in pixels, grows with the span: 1 up to five frames, 1.2
  // at six, 2 at ten. A direct track further off than this is discarded and the chained one
  // stands.
  const double tolerance = D >= 6 ? D / 5.0 : 1.0;
  if (MaxCornerDistance(PlanarCornersToPixels(chained, size.width, size.height),
                        PlanarCornersToPixels(direct, size.width, size.height)) > tolerance)
    return result;

  // `frames` and `chain` run in parallel, and every matrix maps the anchor to its frame. Untracked
  // frames are left out of both, so an index is not an offset from m.
  std::vector<int> frames{m};
  std::vector<Matrix> chain{kIdentity};
  const int step = frame > m ? 1 : -1;
  for (int e = m + step; e != frame; e += step)
    if (Tracked(scene, tracker, e)) {
      frames.push_back(e);
      chain.push_back(PlanarHomographyFromCorners(anchor, StoredPlanarQuad(scene, tracker, e)));
    }
  frames.push_back(frame);
  chain.push_back(chainedRelation);
  // Two entries are just the anchor and the frame itself, with nothing between to spread over.
  if (chain.size() <= 2 || !SpreadDrift(chain, PlanarHomographyFromCorners(anchor, direct))) return result;

  result.valid = true;
  for (size_t i = 1; i < chain.size(); ++i) {
    const DriftResult::Frame corrected = FrameOf(scene, tracker, chain[i], anchor);
    if (frames[i] == frame)
      result.main = corrected, result.mainFrame = frame;
    else
      result.corrected[frames[i]] = corrected;
  }
  result.steps = PlanarStepHomographies(result, m, anchor);
  return result;
}

// Rebuilds the path from the stored steps and bends it to end at the target's corners. Step j maps
// frame j - 1 to j, so steps 11 to 14 run from source 10 to target 14, or from 14 to 10 when
// `backward`.
DriftResult AdjustTevraPathToKey(MrvI& scene, int tracker, bool backward, const std::map<int, Matrix>& steps,
                                 bool productMode) {
  DriftResult result;
  if (steps.empty()) return result;
  const int first = steps.begin()->first, last = steps.rbegin()->first;
  const int source = backward ? last : first - 1, target = backward ? first - 1 : last;
  if (source < 0 || target < 0 || !Tracked(scene, tracker, source) || !Tracked(scene, tracker, target)) return result;
  const PlanarQuad sourceCorners = PlanarQuadAt(scene, tracker, source);
  const Matrix toTarget = PlanarHomographyFromCorners(sourceCorners, PlanarQuadAt(scene, tracker, target));

  // The accumulated homographies from the source, frame by frame.
  std::vector<int> frames{source};
  std::vector<Matrix> chain{kIdentity};
  if (!backward) {
    int expected = first;
    for (const auto& [j, record] : steps) {
      // The steps must follow each other without a gap, and DBL_MAX in the last element marks a
      // missing homography. Either one would break the product, so the whole path is given up.
      if (j != expected || record[8] == DBL_MAX) return result;
      // The new step goes on the left, since it acts after everything accumulated so far.
      chain.push_back(MultiplyHomographies(record, chain.back()));
      frames.push_back(j);
      ++expected;
    }
  } else {
    int expected = last;
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
      if (it->first != expected || it->second[8] == DBL_MAX) return result;
      const auto inverse = InvertHomography(it->second);
      if (!inverse) return result;
      chain.push_back(MultiplyHomographies(*inverse, chain.back()));
      // The inverse of step j leads from j back to j - 1, so the entry belongs to the frame before
      // the key of the map.
      frames.push_back(it->first - 1);
      --expected;
    }
  }
  const size_t n = chain.size();
  size_t from = 1;
  if (productMode) {
    if (n > 1) {
      const auto inverse = InvertHomography(chain.back());
      if (!inverse) return DriftResult();
      // Q is applied before each accumulated matrix, so the last one becomes exactly `toTarget`
      // while the steps between frames stay as they were. For plain shifts of 0, 2 and 4 with a
      // target of 5, Q is 1 and the chain becomes 1, 3 and 5.
      const Matrix Q = MultiplyHomographies(*inverse, toTarget);
      for (Matrix& H : chain) H = MultiplyHomographies(H, Q);
    }
    // The source moves as well in this mode, so it is among the corrected frames; otherwise it
    // stays fixed.
    from = 0;
  } else if (n > 2 && !SpreadDrift(chain, toTarget)) {
    return result;
  }
  result.valid = true;
  for (size_t i = from; i < n; ++i) {
    const DriftResult::Frame corrected = FrameOf(scene, tracker, chain[i], sourceCorners);
    if (frames[i] == target)
      result.main = corrected, result.mainFrame = target;
    else
      result.corrected[frames[i]] = corrected;
  }
  return result;
}

// Writes the corrected frames and steps but not `result.main`, which is left to the caller.
void ApplyDriftResult(MrvI& scene, int tracker, const DriftResult& result, std::optional<double> figure) {
  if (!result.valid) return;
  const bool done = Db(scene).GetOr(0, TRACKER, tracker, TRACKER_DONE) != 0;
  std::lock_guard lock(Trackers(scene).trackerLock);
  auto write = [&](int frame, const DriftResult::Frame& entry) {
    int status = Trackers(scene).GetTkStatus(tracker, frame);
    if (!done) {
      if (!Trackers(scene).TkEnabled(tracker, frame)) return;
      status |= TK_ENABLED;
    }
    MvPoint old;
    double fom = 0;
    // Only frames that already hold a valid position are rewritten. The read also fetches the
    // stored figure, which is written back unchanged when the caller gives none.
    if (!(status & TK_VALID) || !Trackers(scene).GetTkPos(tracker, frame, old, &fom, false)) return;
    if (figure) status = TK_TRACKED | TK_ENABLED | TK_VALID, fom = *figure;
    Trackers(scene).SetTkPos(tracker, frame, status, entry.position, false, fom);
    PutPlanarCorners(scene, tracker, frame, entry.corners);
  };
  for (const auto& [frame, entry] : result.corrected) write(frame, entry);
  for (const auto& [frame, H] : result.steps)
    Db(scene).PutRaw(DT_DBL, H.data(), sizeof H, Address(TRACKER, tracker, TRACKER_HOMOGRAPHY, frame));
}

// Corrects the path on both sides of a corner key: pass 0 walks back from it, pass 1 forward. Each
// walk collects steps until another key, an untracked frame, a missing homography or the limit,
// and the path is then bent to end at `keyFrame`.
void ReduceTevraDrift(MrvI& scene, int tracker, int keyFrame) {
  if (Trackers(scene).GetTkType(tracker) != TKTYPE_TEVRA || !IsCornerKeyed(scene, 0, tracker, keyFrame)) return;
  const bool done = Db(scene).GetOr(0, TRACKER, tracker, TRACKER_DONE) != 0;
  for (int pass = 0; pass < 2; ++pass) {
    std::map<int, Matrix> steps;
    // True while the far end is not held by a key, in which case the whole stretch may move with
    // its source. A key there, or reaching the limit, makes it false, and the correction is spread
    // between two fixed ends.
    bool free = true;
    const int limit = pass == 0 ? 10000 : 10001;
    for (int g = pass == 0 ? 0 : 1;; ++g) {
      const int l = pass == 0 ? keyFrame - g : keyFrame + g;
      const bool atKey = g != 0 && IsCornerKeyed(scene, 0, tracker, l);
      if (l <= 0) {
        free = !atKey;
        break;
      }
      if ((!done && !Trackers(scene).TkEnabled(tracker, l)) || !Tracked(scene, tracker, l)) break;
      const bool final = atKey || g >= limit;
      // Going back, the homography stored at the far key leads to the frame before it and is not
      // part of this stretch. Going forward, the one at the far key is its last step and is
      // collected below.
      if (pass == 0 && final) {
        free = false;
        break;
      }
      const Matrix H = GetPlanarHomography(scene, tracker, l);
      if (H[8] == DBL_MAX) {
        free = !final;
        break;
      }
      steps[l] = H;
      if (final) {
        free = false;
        break;
      }
    }
    ApplyDriftResult(scene, tracker, AdjustTevraPathToKey(scene, tracker, pass == 1, steps, free));
  }
}
