// The guide rectangles that camera views draw over the image: the scene's "Current" → "Safe Areas" preset, each child
// one area with the doubles "x0", "y0", "x1", "y1", its left, top, right and bottom in percent of the image (0 to 100).
#pragma once

#include "core/math/rect.h"

class WFPreset;

/// Reads the safe areas. It owns nothing: open it again after the presets change.
struct SafeAreaList {
  WFPreset* areas = nullptr;

  /// The scene's safe areas, without creating them.
  void OpenCurrent();
  int Count() const;
  /// 1 with the area's rectangle. A value that is missing keeps its default, 1e30 for the left and top and -1e30 for
  /// the right and bottom, an empty box; an index without an area gives 0 and that box.
  int GetArea(int index, MvRectD& rect) const;
};
