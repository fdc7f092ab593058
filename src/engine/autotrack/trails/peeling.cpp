/*
 * Picks trails one at a time and turns the picks into trackers, spreading them over the frames and
 * the image. PeelTrackers is the entry: it hands a single object to PeelMono and a stereo pair to
 * PeelStereo, then logs and records the times. In SelectPeelCandidates a step weighs the frames,
 * has a scoring task find the best remaining candidate, and adds it to the coverage that the next
 * step reads. FrameWeights must therefore run before Score and IsCovering, which use what it last
 * stored.
 */
#include "engine/autotrack/trails/peeling.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <optional>
#include <tuple>
#include <utility>

#include "core/base/log.h"
#include "core/os/clock.h"
#include "engine/autotrack/trails/peel_state.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"

// Takes u and v from -1 to 1 and numbers the cells row by row: u = v = 0 gives column 5.994 and
// row 3.996, so cell 3 * 12 + 5 = 41.
int CoverageGrid::CellOf(double u, double v) {
  // Just under a half, which keeps the far edges inside the last cells.
  constexpr double kHalf = 0.4995;
  const double column = kColumns * kHalf * (u + 1), row = kRows * kHalf * (v + 1);
  // Tested before the casts, as int() would turn -0.5 into 0; a coordinate that is not a number
  // fails too and gives -1.
  return column >= 0 && column < kColumns && row >= 0 && row < kRows ? int(row) * kColumns + int(column) : -1;
}

void CoverageGrid::Add(int cell) {
  if (cell < 0) return;
  ++counts[cell];
  ++total;
}

bool ComparePeelTrails(const PeelTrail& a, const PeelTrail& b) {
  return std::pair(a.start.frame, a.endFrame) < std::pair(b.start.frame, b.endFrame);
}

void PeelState::Init(int peeled) {
  object = peeled;
  shot = Objects(scene).GetObjShot(object);
  first = Shots(scene).GetShotStart(shot);
  last = Shots(scene).GetShotEnd(shot);
  maxTrackers = Db(scene).Get<int>(OBJECT, object, OBJ_LINKPAR, OBJ_LINKPAR_MAXTRKCNT);
  minPerFrame = Db(scene).Get<int>(OBJECT, object, OBJ_LINKPAR, OBJ_LINKPAR_MINTRKPERFRM);
  // The last frame is never counted: a tracker covers a frame when it goes on to the next.
  coverage_.assign(size_t(std::max(last - first, 0)), {});
  weights_.assign(coverage_.size(), 0);
  shortBefore_.assign(coverage_.size() + 1, 0);
}

// Adds to the counts already there, so it runs once after Init. A tracker valid on frames 5 to 8
// counts on 5, 6 and 7.
void PeelState::CountTrackerCoverage() {
  for (int tracker : Trackers(scene).ObjTrackers(object)) {
    for (int frame = first; frame < last; ++frame) {
      const auto uv = Trackers(scene).GetTkValidUV(tracker, frame);
      if (uv && Trackers(scene).GetTkValidUV(tracker, frame + 1))
        coverage_[frame - first].Add(CoverageGrid::CellOf(uv->x, uv->y));
    }
  }
}

int PeelState::FrameWeights(int picked) {
  const double frames = last - first + 1;
  // Short frames gain weight as picks go on: with 100 frames and 40 wanted it is 1 at picked = 0,
  // 51 at 20 and 400 from 40 on. The division is reached only when maxTrackers is above 0.
  shortfallWeight = picked < maxTrackers ? frames * picked / maxTrackers + 1 : 4 * frames;
  for (size_t i = 0; i < coverage_.size(); ++i) {
    const int surplus = coverage_[i].total - minPerFrame;
    // The weight falls with the surplus: at a minimum of 8, a total of 8 weighs 1 and a total of
    // 16 about 0.37. The max avoids a division by zero.
    weights_[i] = surplus < 0 ? shortfallWeight : std::exp(-double(surplus) / std::max(minPerFrame, 1));
    shortBefore_[i + 1] = shortBefore_[i] + (surplus < 0);
  }
  return shortBefore_.back();
}

double PeelState::Score(const PeelTrail& trail) const {
  double score = 0;
  // The last point earns nothing, just as Cover doesn't count it. The trail must lie within first
  // to last, since its frame offset indexes the weights directly.
  for (size_t point = 0, at = trail.start.frame - first; point + 1 < trail.cells.size(); ++point, ++at) {
    if (trail.cells[point] < 0) continue;
    const int count = coverage_[at].counts[trail.cells[point]];
    score += weights_[at] * (count == 0 ? emptyCellReward : 1.0 / (count + 1));
  }
  return score;
}

bool PeelState::IsCovering(const PeelTrail& trail) const {
  // Entry i of shortBefore_ counts the short frames before frame i, so two lookups replace a walk
  // along the trail. The end frame itself is left out.
  return shortBefore_[trail.start.frame - first] < shortBefore_[trail.endFrame - first];
}

void PeelState::Cover(const PeelTrail& trail) {
  for (size_t point = 0; point + 1 < trail.cells.size(); ++point)
    coverage_[trail.start.frame - first + point].Add(trail.cells[point]);
}

void PeelPick::Offer(int candidate, double candidateScore, double candidateError) {
  // An error that is no number counts as larger than any, so it loses a tie on either side.
  const bool smaller = !std::isnan(candidateError) && (std::isnan(error) || candidateError < error);
  // Against the initial score 0 and error 100, a zero score wins only with an error below 100 and
  // a negative score never. On equal score and error the earlier candidate stays.
  if (!(candidateScore >= score && (candidateScore > score || smaller))) return;
  best = candidate;
  score = candidateScore;
  error = candidateError;
}

PeelPick PeelScoringTask::Evaluate(std::span<const int> candidates) {
  candidates_ = candidates;
  workers_.assign(size_t(ParallelSlotCount()), {});
  const int threads = GetParallelThreadCount(), count = int(candidates.size());
  // The chunk size is rounded up: 100 candidates on 4 threads give (100 + 11) / 12 = 9. Without
  // threads the caller does all the work in slot 0.
  if (threads > 0)
    RunParallel(*this, count, std::max(1, (count + 3 * threads - 1) / (3 * threads)));
  else
    Run(0, count, 0);
  PeelPick pick;
  for (const PeelPick& worker : workers_) {
    if (worker.best >= 0) pick.Offer(worker.best, worker.score, worker.error);
    pick.covering += worker.covering;
  }
  return pick;
}

// Scores are sums of positive terms, each rounded: a bound this much above the last score times the growth of the
// scale stays above the score taken again, whatever the rounding of either.
constexpr double kBoundMargin = 1 + 1e-6;

PeelPick PeelScoringTask::EvaluateBounded(std::span<const int> candidates, double scale) {
  // Scores are kept by candidate number, as positions shift when picks are erased. They outlive
  // the call, so one task must serve one set of candidates whose coverage only grows.
  for (const int candidate : candidates) {
    if (size_t(candidate) >= lastScore_.size()) {
      lastScore_.resize(size_t(candidate) + 1, 0);
      lastScale_.resize(size_t(candidate) + 1, 0);
    }
  }
  // A candidate never scored, or whose score was no finite number, has no bound.
  const auto bound = [&](int candidate) {
    const double last = lastScore_[size_t(candidate)], then = lastScale_[size_t(candidate)];
    // A score of 6 taken at scale 3 can be at most about 9 at scale 4.5.
    return then > 0 && std::isfinite(last) ? last * (scale / then) * kBoundMargin : HUGE_VAL;
  };
  struct Scored {
    double score, error;
    bool covering;
  };
  const auto measure = [&](int candidate) {
    Scored scored{};
    Measure(candidate, scored.score, scored.error, scored.covering);
    lastScore_[size_t(candidate)] = scored.score;
    lastScale_[size_t(candidate)] = scale;
    return scored;
  };
  // The candidate of the highest bound is scored first: the best is at least its score, and a candidate whose bound
  // lies below that can't be picked.
  size_t top = 0;
  double topBound = -HUGE_VAL;
  for (size_t position = 0; position < candidates.size(); ++position) {
    if (const double b = bound(candidates[position]); b > topBound) top = position, topBound = b;
  }
  PeelPick pick;
  if (candidates.empty()) return pick;
  const Scored first = measure(candidates[top]);
  const double floor = std::isfinite(first.score) ? first.score : 0;
  for (size_t position = 0; position < candidates.size(); ++position) {
    const int candidate = candidates[position];
    // Strictly below, because a candidate that might tie can still win by a smaller error. Skipped
    // ones are still asked whether they cover, since that count decides if the selection goes on.
    if (position != top && bound(candidate) < floor) {
      pick.covering += Covers(candidate);
      continue;
    }
    // The top candidate is offered at its own place in the list, not first, so that ties fall as
    // in a full pass.
    const Scored scored = position == top ? first : measure(candidate);
    pick.covering += scored.covering;
    pick.Offer(int(position), scored.score, scored.error);
  }
  return pick;
}

bool PeelScoringTask::Covers(int candidate) const {
  double score = 0, error = 0;
  bool covering = false;
  Measure(candidate, score, error, covering);
  return covering;
}

// Writes only to its own worker's slot, so chunks on different workers don't share a pick.
void PeelScoringTask::Run(int first, int count, int worker) {
  PeelPick& pick = workers_[size_t(worker)];
  for (int position = first; position < first + count; ++position) {
    double score = 0, error = 0;
    bool covering = false;
    Measure(candidates_[size_t(position)], score, error, covering);
    pick.covering += covering;
    pick.Offer(position, score, error);
  }
}

bool PeelEvalTask::Covers(int trail) const { return state_.IsCovering(state_.trails[size_t(trail)]); }

void PeelEvalTask::Measure(int trail, double& score, double& error, bool& covering) const {
  const PeelTrail& candidate = state_.trails[size_t(trail)];
  score = state_.Score(candidate);
  error = candidate.error;
  covering = state_.IsCovering(candidate);
}

std::vector<int> SelectPeelCandidates(std::span<PeelState* const> eyes, int candidates, PeelScoringTask& scoring,
                                      const std::function<void(int candidate)>& cover) {
  const int wanted = eyes[0]->maxTrackers, step = std::max(1, wanted / 10);
  std::vector<int> remaining(size_t(std::max(candidates, 0)));
  std::iota(remaining.begin(), remaining.end(), 0);
  std::vector<int> picked;
  // Past the wanted count a step starts only while the step before found frames short of trackers and candidates
  // that span one; so it makes one more pick after the last of those frames was filled.
  int shortFrames = 0, covering = 0;
  // With a wanted count of 0 the loop never starts, as shortFrames begins at 0, so the division by
  // wanted below never meets a zero.
  for (int count = 0; count < wanted || (shortFrames > 0 && covering > 0); ++count) {
    // The reward for empty cells rises in steps of about a tenth of the wanted count: with 40
    // wanted it is 3 at the start, 8 at count 20 and 13 from 40 on.
    if (count % step == 0)
      for (PeelState* eye : eyes) eye->emptyCellReward = 3 + 10.0 * std::min(count, wanted) / wanted;
    shortFrames = 0;
    for (PeelState* eye : eyes) shortFrames += eye->FrameWeights(count);
    const PeelPick pick = scoring.Bounded()
                              ? scoring.EvaluateBounded(remaining, eyes[0]->emptyCellReward * eyes[0]->shortfallWeight)
                              : scoring.Evaluate(remaining);
    if (pick.best < 0) break;
    covering = pick.covering;
    // The best is a position in remaining, not a candidate number, so it is looked up before the
    // erase shifts the list.
    const int chosen = remaining[size_t(pick.best)];
    remaining.erase(remaining.begin() + pick.best);
    picked.push_back(chosen);
    cover(chosen);
  }
  return picked;
}

namespace {

// Init empties the coverage, so it comes before the tracker count. The trails must be complete
// before scoring, as picks are indices into them.
int PeelMono(PeelState& state, int object) {
  MrvI& scene = state.scene;
  state.Init(object);
  state.CountTrackerCoverage();
  state.ExtractTrails();
  PeelEvalTask scoring(state);
  PeelState* const eyes[] = {&state};
  std::vector<int> picked = SelectPeelCandidates(eyes, int(state.trails.size()), scoring,
                                                 [&](int trail) { state.Cover(state.trails[size_t(trail)]); });
  // Trackers are made by start frame and then end frame, not in picking order; trails equal in
  // both keep their picking order.
  std::ranges::stable_sort(
      picked, [&](int a, int b) { return ComparePeelTrails(state.trails[size_t(a)], state.trails[size_t(b)]); });
  for (int trail : picked) {
    const TrailBlip start = state.trails[size_t(trail)].start;
    TrackerFromBlip(scene, object, start.frame, start.index);
  }
  return int(picked.size());
}

}  // namespace

std::function<void(const AutoTrackStatistics&)>& AutoTrackRecorder() {
  static std::function<void(const AutoTrackStatistics&)> recorder;
  return recorder;
}

std::vector<std::pair<std::string, std::string>> AutoTrackRecordProperties(const AutoTrackStatistics& statistics) {
  std::vector<std::pair<std::string, std::string>> properties = {{"NFrames", std::to_string(statistics.frames)},
                                                                 {"NTrackers", std::to_string(statistics.trackers)}};
  if (statistics.blipTimes) {
    properties.emplace_back("BlippingSec", StringPrintf("%.10g", statistics.blippingSeconds));
    properties.emplace_back("FramesPerSec", StringPrintf("%.10g", statistics.framesPerSecond));
    properties.emplace_back("LinkingSec", StringPrintf("%.10g", statistics.linkingSeconds));
  }
  properties.emplace_back("PeelSec", StringPrintf("%.3lf", statistics.peelSeconds));
  return properties;
}

void ReportBlipTimes(int frames, double blippingSeconds, double linkingSeconds) {
  // PeelTrackers parses this line, so it must start with "Blip" and hold these three numbers
  // first, in this order, with no other digit or full stop between: 300 frames in 12.5 seconds
  // give 12.500 and 24.0, then the linking time.
  LogInfof("Blipping: %.3lf sec (%.1lf fps), Linking: %.3lf sec", blippingSeconds,
           blippingSeconds > 0 ? frames / blippingSeconds : 0, linkingSeconds);
}

int PeelTrackers(MrvI& scene, int object) {
  Stopwatch clock;
  clock.Restart();
  const int shot = Objects(scene).GetObjShot(object), opposite = Objects(scene).GetObjOpposite(object);
  const bool isLeft = Db(scene).Get<int>(SHOT, shot, SHOT_STEREO) == STEREO_LEFT;
  // A pair is peeled from its left eye, whichever of the two objects was passed in.
  const int peeled = opposite < 0 || isLeft ? object : opposite;
  PeelState state(scene);
  const int made = opposite < 0 ? PeelMono(state, object) : state.PeelStereo(peeled, isLeft ? opposite : object);

  // The frames of the state the selection was given: the left eye's in stereo.
  const int peeledShot = Objects(scene).GetObjShot(peeled);
  AutoTrackStatistics statistics{
      .frames = Shots(scene).GetShotEnd(peeledShot) - Shots(scene).GetShotStart(peeledShot) + 1, .trackers = made};
  // The status line holds the blip run's times when one came just before: the peel's are added to them.
  const double seconds = clock.Elapsed();
  if (const std::optional<std::string> status = StatusLineText()) {
    const bool afterBlips = status->starts_with("Blip");
    std::string line = afterBlips ? *status + ", " : std::string();
    line += StringPrintf("Peel: %.3lf sec", seconds);
    LogInfo(line);
    if (afterBlips) {
      // Blanks all but digits and full stops, which leaves the blip run's three numbers ahead of
      // the peel time; sscanf takes just the first three. The cast is needed because isdigit is
      // undefined for negative char values.
      for (char& c : line)
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') c = ' ';
      double numbers[3] = {0, 0, 0};
      std::sscanf(line.c_str(), "%lg%lg%lg", &numbers[0], &numbers[1], &numbers[2]);
      statistics.blipTimes = true;
      statistics.blippingSeconds = numbers[0];
      statistics.framesPerSecond = numbers[1];
      statistics.linkingSeconds = numbers[2];
    }
  }
  statistics.peelSeconds = clock.Elapsed();
  if (AutoTrackRecorder()) AutoTrackRecorder()(statistics);
  return made;
}
