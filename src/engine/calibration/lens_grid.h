// The lens-grid analysis: a lens fitted to a flat grid of trackers (one per dot or checkerboard corner, named by
// their grid cell), filmed through it in one or more frames.
//
// Image positions inside the analysis are aspect-corrected: a tracker at normalised (u, v) is used as
// (x, y) = (u * aspect, v), in which the image corner lies at rc = sqrt(aspect^2 + 1) from the centre. Each chosen
// frame shows the grid under its own pose; the lens is shared by all frames once the fit has run:
//
//   X = gu (i - i0), Y = gv (j - j0);  (xc, yc, zc) = Ry(pan) Rx(tilt) Rz(roll) (X, Y, 0)
//   q = 1 / (e^logF zc + 1 + dist);  (x', y') = q (xc, yc);  r = |(x', y')|
//   (x, y) = (u0, v0) + (x', y') N(r) / D(r),  N = 1 + n2 r^2 + .. + n5 r^5,  D = 1 + d2 r^2 + .. + d6 r^6
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "core/math/ipoint.h"
#include "core/math/rect.h"
#include "core/math/vector.h"
#include "engine/lens/lens_grid_file.h"

class MrvI;
class Progress;

struct LensGridOptions {
  int object = 0;            ///< the camera whose trackers and shot are analysed
  int workflow = 1;          ///< 1 one-pass, 2 two-pass
  bool higherOrder = false;  ///< fit the rational lens, with its quartic term
  bool writePreset = false;  ///< store the lens as a preset file rather than as the shot's distortion
  bool fixCentre = false;    ///< the lens centre is the image centre
  int frame = 0;             ///< the analysis frame
  std::string presetTitle, presetPath;
};

struct GridTracker {
  double weight = 1;
  int tracker = -1;
  int i = -1000, j = -1000;
};

/// One chosen frame's parameters; see the model above.
struct FrameFit {
  int index = 0, frame = 0;
  int iterations = 0, restarts = 0;
  double rmsBefore = 0, rmsAfter = 0;
  double n2 = 0, n3 = 0, n4 = 0, n5 = 0, d2 = 0, d3 = 0, d4 = 0, d5 = 0, d6 = 0;
  double u0 = 0, v0 = 0, gu = 0, gv = 0, logF = 0;
  double dist = 0, i0 = 0, j0 = 0, tilt = 0, pan = 0, roll = 0;
  /// Whether the first estimate found the centre row and column; a frame without one keeps cleared values.
  bool estimated = false;

  /// Copies the lens (coefficients, centre, spacings and perspective) of another frame.
  void TakeLens(const FrameFit& from);
};

/// Bits of the parameter groups that the stages share between frames and then hold fixed.
enum LensGridShare : int {
  kShareCentre = 1,
  kShareSpacingU = 2,
  kShareSpacingV = 4,
  kSharePerspective = 8,
  kShareN2 = 16,
  kShareN3 = 32,
  kShareN4 = 64,
};

/// The context that every stage of one analysis shares.
struct LensGridAnalysis {
  explicit LensGridAnalysis(MrvI& scene, const LensGridOptions& options);

  MrvI& scene;
  LensGridOptions options;
  int shot = -1, width = 0, height = 0;
  double aspect = 1;
  double invCorner[7] = {};  ///< rc^-k at index k
  int frame = 0, firstFrame = 0, lastFrame = 0;
  std::vector<GridTracker> trackers;
  std::vector<unsigned char> observed;  ///< chosen frame f, tracker k at f * trackers.size() + k
  std::vector<MvPoint> positions;       ///< aspect-corrected, same index
  double gridRadius = 1;
  IPoint minIJ{1 << 30, 1 << 30}, maxIJ{-(1 << 30), -(1 << 30)};
  std::vector<int> frames;
  std::vector<FrameFit> fits;
  /// Frames in a chunk of the stages' parallel tasks; 0 without workers, when the tasks run inline.
  int chunk = 0;
  std::string errorText;
  std::atomic<bool> cancelled = false;
  std::atomic<double> progress = 0;
  double rmsPixels = 0;

  int TrackerCount() const { return int(trackers.size()); }
  bool Observed(int chosen, int k) const { return observed[size_t(chosen) * trackers.size() + size_t(k)] != 0; }
  const MvPoint& Observation(int chosen, int k) const {
    return positions[size_t(chosen) * trackers.size() + size_t(k)];
  }
  /// The tracked position (aspect-corrected) of the valid grid tracker labelled (i, j) at a scene frame.
  std::optional<MvPoint> LabelledPosition(IPoint ij, int sceneFrame) const;
};

// The data set. Each returns false, with errorText, when the analysis cannot go on.

/// The grid trackers of the analysis frame; the centre tracker, or -1.
int CollectGridTrackers(LensGridAnalysis& context);
/// Gives each a grid cell, from the centre out (names read back only as "i,j").
bool LabelGrid(LensGridAnalysis& context, int centre);
/// The analysis frame first, then every frame, not skipped, with 80 % of the trackers valid.
bool SelectFrames(LensGridAnalysis& context);
void BuildObservations(LensGridAnalysis& context);

// The model.

/// The grid plane under one frame's pose and perspective, with the rotation's sines and cosines taken once, so that
/// a pass over the frame's trackers costs no trigonometry per point.
class GridView {
 public:
  explicit GridView(const FrameFit& fit) : GridView(fit, fit.dist) {}
  /// With another distance offset than the frame's (the polynomial fit holds it at 0).
  GridView(const FrameFit& fit, double dist);

  /// Where grid point (i, j) would be seen through a lens without distortion, from the lens centre.
  MvPoint operator()(double i, double j) const;

 private:
  double gu_, gv_, i0_, j0_, focal_, dist_;
  double cosTilt_, sinTilt_, cosPan_, sinPan_, cosRoll_, sinRoll_;
};

/// N(r) / D(r) of the model above.
double RationalFactor(const FrameFit& fit, double r);
/// Where grid point (i, j) is seen with these parameters.
MvPoint ProjectGrid(const FrameFit& fit, double i, double j);
/// The same, with the frame's view already made.
MvPoint ProjectGrid(const FrameFit& fit, const GridView& view, double i, double j);
/// Over every chosen frame, with that frame's pose and `lens`'s lens; NaN without frames.
double GridRms(const LensGridAnalysis& context, const FrameFit& lens);
/// The signed bow of the grid line through grid point `p` in grid direction `d` at a scene frame: how far p is seen off
/// the chord between the line's ends. The ends walk out from p a step at a time, the forward one first, as far as the
/// line has valid trackers; none when p or either first step has none.
std::optional<double> LineBow(const LensGridAnalysis& context, IPoint p, IPoint d, int sceneFrame);
/// Where a straight line lies between the parallel grid lines through `p1` and `p2` (direction `d`) whose bows have
/// opposite signs, in grid and image coordinates. The four ends walk as in LineBow, the first line's before the
/// second's, up to the first that is missing. False when a line's own tracker or a first step is missing, or the bows
/// are equal.
bool StraightLineCrossing(const LensGridAnalysis& context, IPoint p1, IPoint p2, IPoint d, MvPoint& grid,
                          MvPoint& image, int sceneFrame);
/// The closed-form first estimate of one frame, from its centre row and column.
void EstimateFrame(const LensGridAnalysis& context, FrameFit& fit);

/// With at least two frames, averages the LensGridShare groups of the mask and gives every frame the average.
/// Only the frames that have a first estimate count: the cleared values of the others would pull the average.
void ShareParameters(LensGridAnalysis& context, int mask);

// The fits (each keeps its new values only when they lower the error).

/// One frame's centre, n2 .. n4, spacings, perspective, origin and angles; `fixed` holds LensGridShare groups.
bool LensGridPolyFit(const LensGridAnalysis& context, FrameFit& fit, int fixed);
/// One frame's pose under its rational lens.
bool FitFramePose(const LensGridAnalysis& context, FrameFit& fit);
/// The lens shared by all frames, each keeping its pose; the result goes into `lens`.
bool FitLensMaster(const LensGridAnalysis& context, FrameFit& lens);

/// The whole fitting run, after the data set, up to and including the results in the scene. False when it failed or
/// was cancelled (LensGridAnalysis::cancelled); `result` then holds nothing of use. Runs in the caller's
/// transaction, on any thread while nothing else touches the scene.
bool RunLensGridFit(LensGridAnalysis& context, LensGridResult& result);
/// The data set and the run: the work that "Process Lens Grid" runs on the thread of its progress dialog.
bool LensGridWorker(LensGridAnalysis& context, LensGridResult& result);

/// Which box PreprocessedExtent answers.
enum PreprocessedExtentKind : int { kExtentCovered = 0, kExtentWhole = 1 };
/// How the shot's source image, as the preprocessor maps it at `frame`, lies in the output image, in normalised
/// output coordinates (u, v from -1 to 1): the region it covers entirely, or the whole of it. An empty box at the
/// centre for a shot that doesn't exist.
MvRectD PreprocessedExtent(const LensGridAnalysis& context, int shot, int frame, PreprocessedExtentKind which);

/// Writes the fitted lens into the shot: padding that centres it, the distortion (or the preset file), the output
/// geometry of the workflow, the trackers re-mapped and check lines along the grid. False when the preset could not
/// be written; the padding is written then, and nothing else.
bool WriteLensGridResults(LensGridAnalysis& context);
