// The working state of peeling, shared by trail extraction, selection and the grouping of stereo trails.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/autotrack/blips/blips.h"

struct PeelTrail {
  TrailBlip start;
  int endFrame = 0;
  float error = 0;            ///< Roughness, in half image widths.
  std::vector<int8_t> cells;  ///< The CoverageGrid cell on each frame from the start; -1 for none.
};

/// How many trackers pass from one frame to the next, over a grid on the image.
struct CoverageGrid {
  static constexpr int kColumns = 12, kRows = 8;
  static int CellOf(double u, double v);
  void Add(int cell);

  std::array<uint16_t, kColumns * kRows> counts{};
  int total = 0;
};

/// One object's candidate trails, and the coverage that they compete to improve.
class PeelState {
 public:
  /// Counts the object's trackers as coverage and extracts its trails.
  PeelState(MrvI& scene, int object);

  /// Weighs the frames for the next pick; returns how many have too few trackers.
  int FrameWeights(int picked);
  /// The weight of those frames. It never falls, and no other frame's rises.
  double ShortfallWeight() const { return shortfallWeight_; }
  double Score(const PeelTrail& trail, double emptyCellReward) const;
  /// Whether the trail spans a frame that has too few trackers.
  bool IsCovering(const PeelTrail& trail) const;
  void Cover(const PeelTrail& trail);

  const int object, shot, first, last, maxTrackers, minPerFrame;
  std::vector<PeelTrail> trails;  ///< By start frame.

 private:
  std::vector<CoverageGrid> coverage_;
  std::vector<double> weights_;
  std::vector<int> shortBefore_;
  double shortfallWeight_ = 1;
};

/// Follows and cleans the object's trails; what is cut or moved changes in the scene too. They come by start frame.
std::vector<PeelTrail> ExtractTrails(MrvI& scene, int object);

/// The trails of one feature, for each eye in the order of time. Without stereo there is one trail.
struct PeelGroup {
  std::array<std::vector<const PeelTrail*>, 2> members;
  double error = 0;
};

/// Joins the trails of two eyes by the links across the pair. Every group has trails in both.
std::vector<PeelGroup> GroupStereoTrails(const MrvI& scene, const PeelState& left, const PeelState& right);
