// How the picture as a whole turned and moved between two frames, found from their blips alone.
#pragma once

#include <cmath>
#include <optional>
#include <span>

#include "core/math/vector.h"
#include "scene/db/values.h"

/// Below this turn between two frames, in radians, the areal map's cells move the points about them alike to within
/// a few thousandths of the image's width, and hand-held footage turns by less: linking and trail cleaning leave such
/// a turn to the map.
inline constexpr double kLeastFollowedTurn = 4 * 3.14159265358979 / 180;

/// A turn about the image centre followed by a shift: where a point of the earlier frame lies in the later one.
/// Positions are in image coordinates (u across, v down, each -1 … 1); the turn is taken in true image proportions.
struct FrameTurn {
  double angle = 0;  ///< radians, positive from +u toward +v
  MvPoint shift;     ///< image coordinates
  int votes = 0;     ///< pairs of blips that agree with it

  MvPoint Apply(MvPoint uv, double aspect) const;
};

/// How the linked blips of two frames turned and moved: the mean of the linked earlier blips goes to that of their
/// partners, and the offsets from it turn by the median over the links of each offset's turn, in true image
/// proportions. `following` gives, for each earlier blip, its linked blip of the later frame or -1. Not measured with
/// too few links to tell.
struct LinkedTurn {
  bool measured = false;
  double angle = 0;  ///< radians, positive from +u toward +v
  MvPoint pivot;     ///< the mean of the linked earlier blips, image coordinates
  MvPoint shift;     ///< from that mean to the mean of their partners

  /// How far a point at `uv` of the earlier frame moves, in image coordinates.
  MvPoint MoveAt(MvPoint uv, double aspect) const;
  /// Whether the turn is more than the areal map follows.
  bool IsFollowed() const { return measured && std::abs(angle) >= kLeastFollowedTurn; }
};
LinkedTurn TurnOfLinks(std::span<const Blip> earlier, std::span<const Blip> later, std::span<const int> following,
                       double aspect);

/// The turn and shift that most pairs of the strongest blips of the two frames agree on, of every turn of the circle:
/// a roll or a spin of the camera between two frames, which moves points too unevenly across the picture for an
/// areal map of shifts. None when too few pairs agree.
std::optional<FrameTurn> FindFrameTurn(std::span<const Blip> earlier, std::span<const Blip> later, double aspect);
