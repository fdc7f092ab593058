// A dense optical-flow field: for each pixel, row by row from the top, the x and y displacement in pixels to the
// other frame of the pair.
#pragma once

#include <vector>

struct FlowField {
  int width = 0, height = 0;
  std::vector<float> values;  ///< 2 * width * height

  FlowField() = default;
  FlowField(int width, int height) : width(width), height(height), values(size_t(2) * width * height, 0.0f) {}
  float* Data() { return values.data(); }
  const float* At(int x, int y) const { return values.data() + (size_t(y) * width + x) * 2; }
};
