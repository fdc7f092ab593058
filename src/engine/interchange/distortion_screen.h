// A distortion screen is a grid in front of an exported camera that shows the footage through the lens: either its
// vertices or its texture coordinates carry the distortion.
#pragma once

#include <optional>
#include <vector>

#include "core/math/vector.h"

class MrvI;

enum class ScreenDistortionSource { Solver, Preprocessor };

struct ScreenDistortion {
  ScreenDistortionSource source = ScreenDistortionSource::Preprocessor;
  /// The texture coordinates carry the distortion, and the vertices stay regular.
  bool uvMap = false;
};

/// Values of `uvScreenMode`; any other means no UV map.
inline constexpr int kUvScreenForImageMaps = 1, kUvScreenAlways = 2;
/// Values of `mapping`; any other means none.
inline constexpr int kScreenUndistort = 1, kScreenRedistort = 2;

/// Warns or asks when the distortion is not where the export's "Based on" setting expects it.
ScreenDistortion ChooseScreenDistortion(MrvI& scene, int camera, bool basedOnPreprocessor, int uvScreenMode);

bool IsScreenDistortionAnimated(const MrvI& scene, int camera, ScreenDistortionSource source);

struct ScreenVertex {
  /// Both in image coordinates: -1 to 1, y downward.
  MvPoint position, texture;
};

/// (columns + 1) by (rows + 1) vertices, row by row from the top. With the preprocessor's distortion, an interlaced
/// shot is mapped for the field of `fieldFrame` where one is given, else for the frame's own.
std::vector<ScreenVertex> ScreenGrid(MrvI& scene, int camera, int frame, const ScreenDistortion& distortion,
                                     int mapping, int columns, int rows, std::optional<int> fieldFrame = std::nullopt);
