// Strait: a lens solver that calibrates a lens from lines that are straight in the world. Each line's image points,
// turned into rays through the lens, should lie on one plane through the camera centre; the error is how far each
// point lies from the image of the best such plane.
#pragma once

#include <memory>
#include <vector>

#include "core/math/vector.h"
#include "engine/calibration/lens_solver.h"

class Strait final : public MvLensSolver {
 public:
  Strait(MrvI& scene, int object);
  ~Strait() override;

  /// The object's trackers.
  std::vector<int> GetTrackers() const override;
  /// The root-mean-square distance, in source pixels, of the lines' points from their lines' planes.
  double RMSError() override;

  void AddLine() { lines_.emplace_back(); }
  /// To the last line; nothing without one.
  void AddPoint(const MvPoint& point);
  /// Removes the last line when it has 2 points or fewer.
  void CullLine();
  int LineCount() const { return int(lines_.size()); }
  /// The line's own error in half image widths; 0 for one of fewer than 3 points. Nothing for an index outside.
  std::optional<double> LineError(int line);

 private:
  /// A worker's working storage: the ray matrix, the decomposition's output, the ray list and one StraitClose.
  struct Scratch;
  friend class StraitRMSTask;

  /// Sum of squared distances of a line's points and its degrees of freedom (0 when it has fewer than 3).
  double LineSum(const std::vector<MvPoint>& line, Scratch& scratch, double& dof) const;
  /// One scratch record per worker of the parallel server, at least one.
  void EnsureScratch(int count);

  std::vector<std::vector<MvPoint>> lines_;
  std::vector<std::unique_ptr<Scratch>> scratch_;
};
