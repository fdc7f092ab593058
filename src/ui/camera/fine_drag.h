// A point dragged more finely than the mouse: it moves by a quarter of the mouse's travel, by a fiftieth with Control
// and twice as far with Shift, so that a key or a corner can be put down to a fraction of a pixel.
#pragma once

#include "core/math/vector.h"

class CamView;

class FineDrag {
 public:
  /// Starts with the mouse at the window point `at` and the dragged point at `start`, a normalised image point. The
  /// gain starts turned round while "Pan to Follow" keeps the view on the selection in 2-D.
  void Begin(const CamView& view, const MvPoint& at, const MvPoint& start);
  /// Starts with the dragged point under the mouse, and returns it.
  MvPoint Begin(const CamView& view, const MvPoint& at);
  /// The start point moved by the mouse's travel times the gain of the keys held. A change of keys carries on from
  /// where the point is, so that it doesn't jump.
  /// `reverseWhenFollowing` turns the gain round while "Pan to Follow" keeps the view on the selection in 2-D.
  MvPoint Point(const CamView& view, const MvPoint& at, bool shift, bool control, bool reverseWhenFollowing = false);

 private:
  MvPoint start_, anchor_;
  double gain_ = 0.25;
};
