// Point clouds as text, a point a line: x y z, then perhaps an intensity and red, green and blue. Files can hold
// hundreds of millions of points, so they are streamed and thinned to a budget. Nothing here touches a scene.
#pragma once

#include <optional>
#include <string>

#include "core/math/handed.h"
#include "engine/mesh/mesh_geometry.h"

class Progress;

/// What a few samples of a file tell.
struct LidarSurvey {
  std::string path;
  double estimatedPoints = 0;
  bool hasColors = false;
  bool fractionalColors = false;
};

enum class LidarColorMode { Bytes, Auto, Fractions };

struct LidarOptions {
  /// The budget is the preference; the rest are as last used in this run of the program.
  static LidarOptions Current();
  void Remember() const;

  double millionsOfPoints = 10;
  /// Move a cloud that lies far from the origin onto it.
  bool recenter = true;
  AxisMode axes = AxisMode::ZUp;
  LidarColorMode colors = LidarColorMode::Auto;
};

struct LidarCloud {
  MeshGeometry geometry;
  /// "Read 1000 points. " and so on.
  std::string report;
};

/// Nothing for a file that is missing or empty.
std::optional<LidarSurvey> SurveyLidarFile(const std::string& path);
/// May run on any thread. Nothing when cancelled or when the file can't be read to its end.
std::optional<LidarCloud> ReadLidarCloud(const LidarSurvey& survey, const LidarOptions& options, double worldSize,
                                         Progress& progress);
