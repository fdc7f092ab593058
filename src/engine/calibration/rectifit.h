// RectiFit: one frame of a filmed calibration grid turned into a rectification, a smooth mapping between the shot's
// distorted image and an undistorted output in which the grid is a regular lattice, written as two image maps.
//
// Three coordinate systems: grid coordinates (X along a grid row, Y along a column; whole at the nodes), normalised
// image coordinates of the source (x from -a to +a, a the image aspect, and y from -1 at the top to +1), and source
// pixels measured edge to edge, px = (x / a + 1) / 2 W, py = (y + 1) / 2 H.
//
// The undistort map has the output's size and holds, for each output pixel, where to sample the source; the
// redistort map has the source's size and holds where each source pixel lies in the output. In both, red is the
// target x over the target width, green 1 - target y over its height, blue 1 where the target is out of range;
// with alpha, coverage 255 where the position lies within the grid's range.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/math/ipoint.h"
#include "core/math/matrix.h"
#include "core/math/vector.h"

class MrvI;
class Progress;

/// One side of a correspondence. Correspondences are held in single precision, so each value is rounded as it is
/// stored, whether it comes from a tracker, a point file, the fitted polynomial or the tilt correction.
struct GridPoint {
  float x = 0, y = 0;
  GridPoint() = default;
  GridPoint(double px, double py) : x(static_cast<float>(px)), y(static_cast<float>(py)) {}
  GridPoint(const MvPoint& p) : GridPoint(p.x, p.y) {}  // NOLINT(google-explicit-constructor): rounds on purpose
  operator MvPoint() const { return {x, y}; }           // NOLINT(google-explicit-constructor)
};

struct GridLineSet;

/// One row or column of the grid: its samples sorted by the other grid coordinate, with natural splines of x and y.
struct GridLine {
  double key = -1;
  /// The other grid coordinate of each point, ascending; the points' image x and y; the splines' second derivatives.
  std::vector<double> positions, xs, ys, xSecondDerivs, ySecondDerivs;

  /// Adds a sample in key order; one of a key the line has already replaces that one's point.
  void InsertSample(double sampleKey, double x, double y);
  /// The natural splines; a line of fewer than two samples stays unfitted.
  void Fit();
  /// Makes this line the column at fractional grid X = t from the rows `crossing` (or, with `buildColumn` false, the
  /// row at Y = t from the columns): a sample on each crossing line that reaches t within `margin` cells of its ends
  /// and has a node on one side of t or the other. Returns the sample count.
  int Interpolate(bool buildColumn, const GridLineSet& crossing, const std::function<bool(int, int)>& hasNode, double t,
                  double margin);
  int Count() const { return int(positions.size()); }
};

/// The rows or the columns of the grid, sorted by key.
struct GridLineSet {
  std::vector<GridLine> lines;

  /// The line of that key, made in its place when missing.
  GridLine& FindOrInsert(double key);
  /// Null when there is none.
  const GridLine* Find(double key) const;
};

/// Scratch of one caller of GridToImage.
struct GridProbe {
  GridLine column, row;
};

struct RectifyOutcome {
  bool ok = false;
  IPoint size;            ///< of the output
  double plateWidth = 0;  ///< of the output, in millimetres
  std::string message;    ///< the report on success, the reason on failure
};

class RectiFit {
 public:
  RectiFit(MrvI& scene, int shot);

  /// The whole rectification at `frame`: options, correspondences, grid model, output plan, plate width and maps.
  RectifyOutcome Run(int frame, const std::string& undistortPath, const std::string& redistortPath,
                     const std::string& options, Progress& progress);

  bool ParseOptions(const std::string& options, std::string& message);
  int ReadGridTrackers();
  int ReadPointFile();
  void BuildGridIndex();
  void ClearGrid();
  /// Source pixel position (and normalised point with its Jacobian) of grid point (X, Y); false where the grid can't
  /// say. `inRange` says whether the point lies within the grid's lines, give or take the margin.
  bool GridToImage(GridProbe& probe, double X, double Y, MvPoint* pixel, MvPoint* point = nullptr,
                   MvPoint* dX = nullptr, MvPoint* dY = nullptr, bool* inRange = nullptr) const;
  bool PlanOutput(std::string& message);
  /// Estimates how the grid is turned against the camera from mirrored pairs of nodes and moves every image point to
  /// where the node would be on a grid shot square-on (option T). False, with a report line, when it cannot.
  bool CorrectTilt();
  /// Replaces the correspondences by a synthetic grid from one rational polynomial fitted to them (option f).
  bool FitPolynomial();
  /// After a fit to grid trackers and the output plan: the two lines that take an output pixel coordinate (from the
  /// image's edge) to the polynomial's normalised input, as logged.
  std::string LinearMapping() const;
  void LogLinearMapping() const;
  void UpdatePlateWidth();
  /// Counts one finished row of the undistort map (kind 1) or tile of the redistort map (kind 2) and shows every
  /// second percent, never 0 %: the first map fills the first half of the bar, the second the rest. Any thread; nothing
  /// outside a run.
  void StepProgress(int kind);

  // Options (letters of the option string).
  bool onePass = false, maintainSharpness = false, multipleOf16 = false, squarePixels = false, sameAspect = false;
  bool clampOutOfRange = false, correctTilt = false;
  double border = 0.1;
  int padding = 4, writeAlpha = 0;
  std::string compression, dataFile;
  IPoint fixedSize;
  int fitEnables = 0, weighting = 0, fileGridSize = 18;
  /// X low, Y low, X high, Y high of the regenerated grid (the option gives X low, X high, Y low, Y high).
  std::array<int, 4> gridLimits = {-1000, -1000, 1000, 1000};
  IPoint frameRange{0, -1};
  double weightOffset = 1, gridSpacing = 1, gridDistance = 100;

  // The source.
  int camera = -1, shot, frame = 0, srcWidth = 0, srcHeight = 0;
  double srcAspect = 1, srcPixelAspect = 1, srcPlateWidth = 0;
  double invAspect = 1;  ///< 1 / srcAspect: an aspect-scaled x back to the image's -1..1
  /// Grid cells past a line's first or last point over which the line is still extrapolated.
  double lineMargin = 1.25;
  std::string setupError;  ///< a shot value of the wrong type, found at construction

  // The correspondences: grid side and image side (x already times the aspect).
  std::vector<GridPoint> gridPoints, imagePoints;
  GridLineSet columnLines, rowLines;
  /// Smallest column, smallest row, largest column, largest row of the grid points; empty to begin with.
  static constexpr std::array<int, 4> kEmptyGridRange = {1 << 30, 1 << 30, -(1 << 30), -(1 << 30)};
  std::array<int, 4> gridRange = kEmptyGridRange;

  // The output plan.
  int outWidth = 0, outHeight = 0;
  double outAspect = 1, outPixelAspect = 1;
  /// The grid coordinates mapped onto the live area: X low, Y low, X high, Y high.
  std::array<double, 4> gridWindow = {};
  /// The live area of the output in pixels: X start, Y start, X end, Y end (ends exclusive).
  std::array<int, 4> liveArea = {};
  /// pixel = grid × scale + offset, for X and Y.
  std::array<double, 2> gridToPixelScale = {}, gridToPixelOffset = {};
  /// The inverse: grid = pixel × scale + offset.
  std::array<double, 2> pixelToGridScale = {}, pixelToGridOffset = {};
  double outPlateWidth = 0;
  std::string report;

  // The polynomial fit: 28 + 28 numerator and 9 denominator coefs, and the normalisation of grid coordinates.
  std::vector<double> coefs;
  /// The linear system of the fit: 2N rows of 65 columns, the weighted targets, each row's base weight and its
  /// present weight (the base weight over the present denominator).
  Matrix design, targets, weights, rowScales;
  std::array<double, 2> normOffset = {}, normScale = {};
  double rmsError = 0, errorPercent = 0, percentileError = 0, maxError = 0;
  Vector tiltAngles;  ///< tilt, pan and roll found by CorrectTilt, radians

 private:
  MvPoint FindGridEdge(MvPoint start, MvPoint direction) const;
  void LogCoefficients() const;
  /// The design matrix, targets and base weights of the grid points as they stand.
  void BuildPolySystem();
  /// The errors of the polynomial at the points, `scales` being the rows' present weights.
  void ReportFitErrors(const Matrix& scales, const char* which);
  /// x, y and the derivatives dx/dp, dy/dq of the model at normalised (p, q).
  void EvaluatePolynomial(double p, double q, MvPoint& image, double& dxdp, double& dydq) const;
  bool HasNode(int X, int Y) const;
  int NodeIndex(int X, int Y) const;
  /// The grid point whose image is `target`, by at most 20 Newton steps from `start`; `inRange` gets GridToImage's
  /// flag of the last point evaluated.
  std::optional<MvPoint> ImageToGrid(GridProbe& probe, MvPoint start, MvPoint target, bool* inRange = nullptr) const;
  bool WriteUndistortMap(const std::string& path);
  bool WriteRedistortMap(const std::string& path);
  void AppendSettingsReport(std::string& message, double seconds) const;
  /// The count of finished units of a map restarts, out of `total`.
  void StartProgress(int total);
  /// Whether the run's progress asks to stop.
  bool Cancelled() const;
  friend class RectifyUnMapTask;
  friend class RectifyReMapTask;

  MrvI& scene_;
  /// The run's progress while Run writes the maps; null otherwise.
  Progress* progress_ = nullptr;
  std::mutex progressLock;  ///< guards the three progress counters
  int progressDone = 0, progressTotal = 1, progressNext = 0;
  /// When the run started, in ticks of the performance counter.
  int64_t startTicks = 0;
  std::vector<int> pointIndex;  ///< index of the correspondence at each node within the bounds, -1 where none
  int pointIndexStride_ = 0;
  /// One bit for each node within the bounds that holds a point, in rows of (columns + 7) / 8 bytes.
  std::vector<uint8_t> occupancy;
  int occupancyStride_ = 0;
};
