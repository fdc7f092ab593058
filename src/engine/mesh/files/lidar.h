// Point clouds as text, a point a line: x y z, then perhaps an intensity and red, green and blue. Files can hold
// hundreds of millions of points, so they are streamed and thinned to a budget. Nothing here touches a scene.
#pragma once

#include <optional>
#include <string>

#include "core/base/files.h"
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

/// The state of one read: what samples of the file tell, the choices, and the cloud once it is read.
class LidarReader {
 public:
  /// For sampling the file.
  explicit LidarReader(const std::string& path);
  /// For reading a file that has been sampled.
  LidarReader(LidarSurvey survey, const LidarOptions& options, double worldSize);

  bool IsOpen() const { return file_ != nullptr && length_ > 0; }
  /// Sample number `sample` (0-15) of the file: the mean length of its lines in bytes, 0 when it can't be read, -1
  /// when it holds fewer than two line ends. Notes whether the first whole line in it has colours, and whether they
  /// are fractions.
  double SampleLineLength(int sample);
  /// The worker's body; may run on any thread. Leaves `cloud` empty when cancelled or when the file can't be read to
  /// its end. Cancelling is noticed after each line.
  void ReadThread(Progress& progress);

  LidarSurvey survey;
  LidarOptions options;
  /// Of the active camera, against which a cloud counts as far off.
  double worldSize = 0;
  std::optional<LidarCloud> cloud;

 private:
  FilePtr file_;
  int64_t length_ = 0;
};

/// Nothing for a file that is missing or empty.
std::optional<LidarSurvey> SurveyLidarFile(const std::string& path);
/// Reads on the calling thread.
std::optional<LidarCloud> ReadLidarCloud(const LidarSurvey& survey, const LidarOptions& options, double worldSize,
                                         Progress& progress);
