// The working state of peeling, shared by trail extraction, selection and stereo peeling.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "core/base/parallel.h"
#include "engine/autotrack/blips/blips.h"

struct PeelTrail {
  TrailBlip start;
  int endFrame = 0;
  float error = 0;            ///< Roughness, in half image widths.
  std::vector<int8_t> cells;  ///< The CoverageGrid cell on each frame from the start; -1 for none.
};

/// By start frame, then by end frame.
bool ComparePeelTrails(const PeelTrail& a, const PeelTrail& b);

/// How many trackers pass from one frame to the next, over a grid on the image.
struct CoverageGrid {
  static constexpr int kColumns = 12, kRows = 8;
  static int CellOf(double u, double v);
  void Add(int cell);

  std::array<uint16_t, kColumns * kRows> counts{};
  int total = 0;
};

struct TrailWork;

/// One object's candidate trails, and the coverage that they compete to improve.
class PeelState {
 public:
  explicit PeelState(MrvI& scene) : scene(scene) {}

  /// The object's shot, range and peel settings, and empty coverage.
  void Init(int object);
  /// Counts the object's trackers as coverage.
  void CountTrackerCoverage();
  /// Follows and cleans the object's trails; what is cut or moved changes in the scene too. They come by start frame.
  void ExtractTrails();
  /// The trails that start at one frame, appended to the list.
  void ExtractFrameTrails(int frame, std::vector<PeelTrail>& list);
  /// Peels the two eyes of a stereo pair on this state, the left eye's, and a linked one for the right: returns the
  /// number of tracker pairs made.
  int PeelStereo(int left, int right);

  /// Weighs the frames for the next pick; returns how many have too few trackers.
  int FrameWeights(int picked);
  double Score(const PeelTrail& trail) const;
  /// Whether the trail spans a frame that has too few trackers.
  bool IsCovering(const PeelTrail& trail) const;
  void Cover(const PeelTrail& trail);

  MrvI& scene;
  std::unique_ptr<PeelState> linked;  ///< The right eye's state in stereo peeling.
  int object = -1, shot = -1, first = 0, last = -1, maxTrackers = 0, minPerFrame = 0;
  /// The reward of a cell that nothing covers yet; a cell covered k times earns 1 / (k + 1).
  double emptyCellReward = 3;
  /// The weight of a frame that has too few trackers, as the last FrameWeights set it.
  double shortfallWeight = 1;
  std::vector<PeelTrail> trails;  ///< By start frame.

 private:
  /// A jump at either end is cut off, a slide into the border loses the last point, a single displaced point goes
  /// back between its neighbours, and the trail is cut at every sudden jump inside it.
  void CleanTrail(TrailWork& trail);
  /// Cuts the trail before point k, in the scene too: the part behind becomes a trail of its own.
  void CutTrail(TrailWork& trail, int k);
  /// Whether the trail runs into the image border at point `end` with steps that fall off steadily, as a blip does
  /// that the border holds back; `inward` is the way into the trail.
  bool EdgeRampTest(const TrailWork& trail, int end, int inward) const;

  std::shared_ptr<TrailWork> trailWork_;  ///< while trails are extracted
  std::vector<CoverageGrid> coverage_;
  std::vector<double> weights_;
  std::vector<int> shortBefore_;
};

/// What one selection step learns of the candidates: the best under the peeling rule, and how many of them span a
/// frame that has too few trackers.
struct PeelPick {
  int best = -1;
  double score = 0, error = 100;
  int covering = 0;

  /// A candidate replaces the best when its score is at least the best's and either greater or with a smaller error:
  /// a score that is not a number never wins, and an error that is not a number loses every tie.
  void Offer(int candidate, double candidateScore, double candidateError);
};

/// Scores candidates on the parallel server, about three chunks a worker. Each worker keeps its own best and its count
/// of covering candidates; they are combined in worker order by the same rule.
class PeelScoringTask : public ParallelTask {
 public:
  /// Scores the candidates of the list and returns the step's pick, its best as a position in the list.
  PeelPick Evaluate(std::span<const int> candidates);
  /// The same pick for a task whose scores are bounded (see Bounded), `scale` being this step's empty-cell reward times
  /// shortfall weight: a candidate is scored again only when its last score, grown by the scale since, could still
  /// reach the best. The candidates are tried one after another, in list order.
  PeelPick EvaluateBounded(std::span<const int> candidates, double scale);
  void Run(int first, int count, int worker) override;

  /// Whether a candidate's score divided by the step's empty-cell reward and shortfall weight never rises from one
  /// step to the next, as for one object's trails, whose coverage only grows.
  virtual bool Bounded() const { return false; }

 protected:
  /// The score, error and coverage of one candidate, by its number.
  virtual void Measure(int candidate, double& score, double& error, bool& covering) const = 0;
  /// Whether the candidate spans a frame that has too few trackers.
  virtual bool Covers(int candidate) const;

 private:
  std::span<const int> candidates_;
  std::vector<PeelPick> workers_;
  /// By candidate number: the last score and the scale it was taken at (0 for none yet).
  std::vector<double> lastScore_, lastScale_;
};

/// The candidates of one camera or object: its trails.
class PeelEvalTask final : public PeelScoringTask {
 public:
  explicit PeelEvalTask(const PeelState& state) : state_(state) {}
  bool Bounded() const override { return true; }

 private:
  void Measure(int trail, double& score, double& error, bool& covering) const override;
  bool Covers(int trail) const override;
  const PeelState& state_;
};

/// The selection loop: picks candidates one at a time, each the one that best fills frames and cells still poorly
/// covered, until `eyes[0]`'s tracker count is reached and, after that, while some frame is short of trackers and some
/// candidate spans one. `cover` adds a picked candidate to the coverage. Returns the picks in picking order.
std::vector<int> SelectPeelCandidates(std::span<PeelState* const> eyes, int candidates, PeelScoringTask& scoring,
                                      const std::function<void(int candidate)>& cover);
