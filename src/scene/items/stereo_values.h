#pragma once

#include <array>

struct Transform;

/// A frame's entry of SHOT_STAXIS_LOCK: a state bit for each channel's lock and the two holds, and a mark for each
/// state that was set at this very frame (a later frame's states follow it until a frame that sets them itself).
/// Frames past the list's end read as 0: unlocked, nothing set.
struct StereoLockWord {
  static constexpr int kStates = 0xFF;  ///< Bits 0-5 lock the channels, 6 holds the distance, 7 the vergence.
  static constexpr int kDistanceHold = 0x40, kVergenceHold = 0x80;
  static constexpr int kMarkShift = 16;  ///< Bit 16 + b marks state b.
  static constexpr int Lock(int channel) { return 1 << channel; }

  int bits = 0;
  int States() const { return bits & kStates; }
  int Marks() const { return bits >> kMarkShift & kStates; }
  bool Has(int state) const { return bits & state; }
  bool IsMarked(int state) const { return Marks() & state; }
};

/// The six stereo channels of a camera pair, in this order everywhere (scene attributes, solver, panel, graph editor):
/// inter-ocular distance in scene units, then direction, elevation, vergence, tilt and roll in radians. Indexed by
/// STEREO_DISTANCE and so on.
using StereoValues = std::array<double, 6>;

/// Distance, direction, elevation, vergence, tilt and roll (radians) of two cameras placed in the world.
/// `dominance` is as SHOT_STDOMIN: 0 left, 1 right, 2 centre-left, 3 centre-right.
StereoValues StereoValuesOf(const Transform& left, const Transform& right, int dominance);
