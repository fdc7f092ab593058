// A point dragged more finely than the mouse: it moves by a quarter of the mouse's travel, by a fiftieth with Control
// and twice as far with Shift, so that a key or a corner can be put down to a fraction of a pixel.
#pragma once

#include "core/math/vector.h"

class CamView;

class FineDrag {
 public:
  /// Starts with the mouse at the window point `at` and the dragged point at `start`, a normalised image point.
  void Begin(const MvPoint& at, const MvPoint& start);
  /// Starts with the dragged point under the mouse, and returns it.
  MvPoint Begin(const CamView& view, const MvPoint& at);
  /// The start point moved by the mouse's travel times the gain of the keys held. A change of keys carries on from
  /// where the point is, so that it doesn't jump.
  MvPoint Point(const CamView& view, const MvPoint& at, bool shift, bool control);

 private:
  MvPoint start_, anchor_;
  double gain_ = 0.25;
};

/// Puts the pointer over a normalised image point of the view.
void WarpCursorToPoint(const CamView& view, const MvPoint& uv);
