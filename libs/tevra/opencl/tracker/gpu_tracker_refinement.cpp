/*
 * Finds the homography between the reference and target images, first by a coarse search and then
 * by damped least squares down the pyramid. trackCorrelation scores displacements, with turns and
 * scales where these are allowed, and writes a start; trackCommon refines a start level by level
 * and asks imageTerm for the error and equations of each trial. Translations are stored divided by
 * zh, which shrinks with the level, so a matrix passes between levels unscaled. trackCorrelation
 * answers about the principal point while the refinement works about the image centre, and
 * aboutCentre and aboutPrincipalPoint convert. Each level keeps its target patch between calls of
 * imageTerm.
 */
#include "tevra/opencl/tracker/gpu_tracker_internal.h"

#include "tevra/base/translation.h"

namespace GPU {
namespace tracker_internal {

// Conjugates h with two matrices that undo each other, which turns its translation into pixels:
// with zh 1000 an entry of 0.01 comes out as 10. The centre uses an integer half, so a window 5
// wide has it at c0 + 2.
Matrix Tracker::aboutWindowCentre(const Matrix& h, const Kyr_ImageWindow& window) const {
  // Pixels about the centre c to internal coordinates: (x + c - p, y + c - p, zh) with p the principal point.
  const double cx = window.c0 + static_cast<int>(window.width) / 2,
               cy = window.r0 + static_cast<int>(window.height) / 2;
  const double zh = camera_.zh;
  const Matrix toInternal{1, 0, cx - camera_.cx, 0, 1, cy - camera_.cy, 0, 0, zh};
  const Matrix toPixels{1, 0, -(cx - camera_.cx) / zh, 0, 1, -(cy - camera_.cy) / zh, 0, 0, 1 / zh};
  return normalised(multiply(toPixels, multiply(h, toInternal)));
}

// Expects a matrix about the image centre and converts it back itself, so one that is already
// about the principal point must not be passed. Testing the log first spares the conversion and
// the decomposition when logging is off.
void Tracker::logMotion(const std::string& label, const Matrix& aboutCentre) const {
  if (refinementLogEnabled())
    logHomographyDecomposition(label, toKyr(aboutPrincipalPoint(aboutCentre)), imageCamera_, frame_);
}

// Areas are compared, so a narrow window can pass if its other side makes up for it. With a least
// size of 32 the area needed is 1024: 40 x 30 passes, 20 x 15 sends the search one level finer.
int Tracker::correlationLevel() const {
  // From the coarsest level, the first whose matte window holds the least level size squared, else the coarsest.
  for (int l = levelCount_ - 1; l >= 0; --l)
    if (int64_t(levels_[l].window.width) * levels_[l].window.height >= int64_t(minLevelSize_) * minLevelSize_) return l;
  return levelCount_ - 1;
}

// The window lists displacements, not image pixels, and is centred on zero: a size of 9 covers -4
// to 4, a size of 8 covers -4 to 3.
Kyr_ImageWindow Tracker::correlationWindow(int a) const {
  const Level& level = levels_[a];
  const int sizeX = correlationExtent(marginX_, a, level.searchWindow.width, level.window.width);
  const int sizeY = correlationExtent(marginY_, a, level.searchWindow.height, level.window.height);
  return {-(sizeX / 2), -(sizeY / 2), uint32_t(sizeX), uint32_t(sizeY)};
}

// Returns b, the level below the searched one (or 0), and -1 when the displacement search has no
// feature positions. h is written only after a positive correlation, so it must hold a usable
// start before the call.
int Tracker::trackCorrelation(Matrix& h) {
  const int a = correlationLevel(), b = std::max(a - 1, 0);
  Level& level = levels_[a];
  const Kyr_ImageWindow search = correlationWindow(a);
  // One score per displacement. The candidates below share this buffer, so the best of one must be
  // read before the next is correlated.
  CLBuffer scores(size_t(search.width) * search.height, CL_TYPE_FLOAT, CLBuffer::BUF_READ_WRITE, context_);
  const float usage = static_cast<float>(pixelFraction_);
  const double zh0 = camera_.zh;
  if (maxRotation_ == 0 && maxScale_ == 0) {
    if (!level.positionBuffer) return -1;
    correlation_->correlateAtPoints(*level.referenceImage, *level.positionBuffer, *level.targetImage, *level.targetMask,
                                    level.size, search, usage, scores);
    std::array<double, 2> offset{0, 0};
    // No positive correlation: no displacement was found, and the start stays as it was.
    if (correlation_->getBestCorrelation(offset, scores, search) <= 0) return b;
    // The offset is in pixels of level a and needs that level's zh: with zh0 1000 and a = 2, an
    // offset of 5 gives 5 / 250 = 0.02, the same as 20 level-0 pixels over 1000. A pure
    // displacement is the same about every centre, so no conversion follows.
    const double zh = zh0 / (1 << a);
    h = {1, 0, offset[0] / zh, 0, 1, offset[1] / zh, 0, 0, 1};
    return b;
  }
  // Turns in steps that move a corner of level b's window by about 5 pixels, scales in steps of 2 %.
  const Level& fine = levels_[b];
  const Window& w = fine.window;
  // maxRotation_ is in radians. A 60 x 80 window has a half diagonal of 50, so 0.3 moves a corner
  // by 15 pixels: 3 steps of 0.1 each way, 7 angles in all. With no steps, r = 0 alone is tried.
  const int turns = static_cast<int>(std::floor(std::hypot(w.width, w.height) * 0.5 * maxRotation_ / 5 + 0.5));
  const double angleStep = turns > 0 ? maxRotation_ / turns : 0;
  // maxScale_ is in percent: 10 gives 0.1 / 0.02 = 5 steps each way.
  const int scales = static_cast<int>(std::floor(maxScale_ / 100 / 0.02 + 0.5));
  const double scaleStep = scales >= 1 ? maxScale_ / 100 / scales : 0;
  const auto make = [&](LevelSize size, CL_Type type) {
    return std::make_shared<CLBuffer>(size.pixels(), type, CLBuffer::BUF_READ_WRITE, context_);
  };
  const auto makeMask = [&](LevelSize size) -> CLBufferPtr {
    return std::make_shared<CLBuffer2DMask>(static_cast<size_t>(size.height), static_cast<size_t>(size.width),
                                            CLBuffer::BUF_READ_WRITE, context_);
  };
  const CLBufferPtr warped = make(fine.size, fine.referenceImage->type()), warpedMask = makeMask(fine.size);
  // half is what gets correlated. At a = 0 there is no finer level to warp, b equals a, and half
  // is the warped buffer itself.
  const CLBufferPtr half = a == b + 1 ? make(level.size, fine.referenceImage->type()) : warped;
  const CLBufferPtr halfMask = a == b + 1 ? makeMask(level.size) : warpedMask;
  const double mx = w.c0 + w.width / 2.0, my = w.r0 + w.height / 2.0;
  const Kyr_ImageWindow window = kyrWindowOf(w);
  float bestScore = -1;
  std::array<double, 2> bestOffset{0, 0};
  Matrix best = identity();
  for (int v = -scales; v <= scales; ++v) {
    double factor = 1 + std::abs(v) * scaleStep;
    // Shrinking takes the reciprocal, so that steps v and -v undo each other: 1.1 for v = 5 is
    // matched by 1 / 1.1 = 0.909 for v = -5.
    if (v < 0) factor = 1 / factor;
    for (int r = -turns; r <= turns; ++r) {
      // The candidate turns and scales level b's pixels about the window's centre m: T(m) F R T(-m).
      const double c = factor * std::cos(r * angleStep), sn = factor * std::sin(r * angleStep);
      const Matrix candidate{c, -sn, mx - (c * mx - sn * my), sn, c, my - (sn * mx + c * my), 0, 0, 1};
      // The warp samples its source where a homography carries each output pixel; sampling through the
      // candidate's inverse carries the reference forward by the candidate, the motion being searched.
      const double d = c * c + sn * sn;
      // c and sn already contain the factor, so d is its square and the transposed turn divided by
      // d is the inverse.
      const Matrix inverse{c / d, sn / d, mx - (c * mx + sn * my) / d, -sn / d, c / d, my - (-sn * mx + c * my) / d, 0,
                           0,     1};
      Kyr_ImageWindow moved{};
      warp_->warpImageMask(*fine.referenceImage, *fine.referenceMask, fine.size, window, singleOf(inverse), *warped,
                           *warpedMask, moved);
      if (a == b + 1) {
        pyramid_->halfSizeImageMask(*warped, *warpedMask, fine.size, *half, *halfMask, level.size);
        // The halved mask is counted whole by the correlation's usage test, so the visited window must hold all
        // of it: halving the window's start and size apart would drop its last column or row.
        moved = halvedWindow(moved);
      }
      correlation_->correlateWithMask(*half, *halfMask, moved, search, *level.targetImage, usage, *level.targetMask,
                                      level.size, scores);
      std::array<double, 2> offset{0, 0};
      const float score = correlation_->getBestCorrelation(offset, scores, search);
      // A candidate without a positive correlation (too few of its pixels usable) was not found.
      if (score > 0 && score > bestScore) bestScore = score, bestOffset = offset, best = candidate;
    }
  }
  if (bestScore <= 0) return b;
  // The kept candidate with the found displacement, in level-0 pixels divided by zh, then about the level-0
  // centre c0 for the refinement: T(-c0 / zh) H T(c0 / zh). The caller works about the principal point.
  best[2] = (bestOffset[0] * (1 << a) + best[2] * (1 << b)) / zh0;
  // The offset counts level-a pixels and the candidate's translation level-b pixels, so each gets
  // its own power of two: with a = 2 and b = 1, 3 and 4 become 12 + 8 = 20. Turn and scale have no
  // unit and stay.
  best[5] = (bestOffset[1] * (1 << a) + best[5] * (1 << b)) / zh0;
  best[6] = best[7] = 0, best[8] = 1;
  // The integer halves must match those in aboutPrincipalPoint, or the two shifts would refer to
  // different centres for an odd size.
  const double cx = (width_ / 2) / zh0, cy = (height_ / 2) / zh0;
  const Matrix to{1, 0, cx, 0, 1, cy, 0, 0, 1}, from{1, 0, -cx, 0, 1, -cy, 0, 0, 1};
  h = aboutPrincipalPoint(normalised(multiply(from, multiply(best, to))));
  return b;
}

// Estimates the illumination pair with the motion held at start. The patch covers the whole level
// and is local, so the one that imageTerm keeps in the level is left alone. A level without
// features gives {1, 0}.
std::array<double, 2> Tracker::startIllumination(int l, const Matrix& start) {
  Level& level = levels_[l];
  if (!level.positionBuffer) return {1, 0};
  const Kyr_ImageWindow whole = wholeWindowOf(level.size);
  CL::CLWindowBuf::Ptr window;
  const IImage2DPtr patch =
      buffers_->createImagePatch(whole, *level.targetSmoothed, level.size, window, *backend_->imageUtils());
  return optimisation_->computeIlluminationFromHomography(
      singleOf(start), level.positionBuffer.get(), level.valueBuffer.get(), {level.size.width, level.size.height},
      camera_.zh / static_cast<float>(1 << l), *patch, *window);
}

// Conjugates h by the shift between principal point and image centre in units of zh: a principal
// point at 330 in an image 640 wide with zh 1000 gives dx = 0.01. aboutPrincipalPoint applies the
// shifts the other way round, so the two must keep the same centre to undo each other.
Matrix Tracker::aboutCentre(const Matrix& h) const {
  const double dx = (camera_.cx - width_ / 2) / camera_.zh, dy = (camera_.cy - height_ / 2) / camera_.zh;
  const Matrix to{1, 0, dx, 0, 1, dy, 0, 0, 1}, from{1, 0, -dx, 0, 1, -dy, 0, 0, 1};
  return normalised(multiply(to, multiply(h, from)));
}

Matrix Tracker::aboutPrincipalPoint(const Matrix& h) const {
  const double dx = (camera_.cx - width_ / 2) / camera_.zh, dy = (camera_.cy - height_ / 2) / camera_.zh;
  const Matrix to{1, 0, dx, 0, 1, dy, 0, 0, 1}, from{1, 0, -dx, 0, 1, -dy, 0, 0, 1};
  return normalised(multiply(from, multiply(h, to)));
}

// Returns the error of the level's features under h and light, and fills equations for the next
// step. It overwrites level.transformed and level.points, and the level must have a position
// buffer, which trackCommon tests beforehand.
double Tracker::imageTerm(Level& level, float zh, const Kyr_Matrix33_f& h, const std::array<double, 2>& light,
                          int model, bool doublePrecision, NormalEquations& equations) {
  buffers_->transformFeatures(*level.positionBuffer, level.size, zh, h, *level.transformed, *level.points);
  // The patch is cut again only when the features leave it, then with a tenth of the level as margin.
  const Kyr_ImageWindow box = featureBoundingWindow(*level.transformed, *backend_->bufferUtils());
  const int w = level.size.width, hh = level.size.height;
  const int x0 = std::max(box.c0, 0), y0 = std::max(box.r0, 0);
  const int x1 = std::min(box.c0 + static_cast<int>(box.width), w);
  const int y1 = std::min(box.r0 + static_cast<int>(box.height), hh);
  // With every feature outside the level the clipped window is empty: it adds nothing to a patch already cut,
  // and with none yet the whole level is cut (a patch window can't be empty).
  const bool empty = x1 <= x0 || y1 <= y0;
  // p is a reference to the window that a new cut overwrites, so the test must come first. Its
  // values count only once a patch exists.
  const Kyr_ImageWindow& p = level.patchWindow;
  const bool inside = level.patch && (empty || (x0 >= p.c0 && y0 >= p.r0 && x1 <= p.c0 + static_cast<int>(p.width) &&
                                                y1 <= p.r0 + static_cast<int>(p.height)));
  if (!inside) {
    const Window grown =
        empty ? Window{0, 0, w, hh} : expandWindow({x0, y0, x1 - x0, y1 - y0}, {0, 0, w, hh}, w / 10, hh / 10);
    // Window, patch, window buffer and buffer copy describe one cut and have to be replaced
    // together.
    level.patchWindow = {grown.c0, grown.r0, static_cast<uint32_t>(grown.width), static_cast<uint32_t>(grown.height)};
    level.patch = buffers_->createImagePatch(level.patchWindow, *level.targetSmoothed, level.size,
                                             level.patchWindowBuffer, *backend_->imageUtils());
    level.patchBuffer = patchBuffers_ ? patchAsBuffer(*level.patch, context_) : nullptr;
    if (gpuTrackDumper().enabled()) {
      // The index comes from the address, so level must be an element of levels_ and not a copy.
      const int l = static_cast<int>(&level - levels_.data());
      dumpImage(gpuTrackDumper(), gpuTrackDumpName("tgt_gradient_level", &frame_, l, driftMode_), *level.patch,
                *backend_->imageUtils(), level.patchWindow,
                {0, 0, static_cast<uint32_t>(w), static_cast<uint32_t>(hh)});
    }
  }
  return optimisation_->computeJacobianRobustResidualIllum(
      *level.valueBuffer, *level.positionBuffer, *level.transformed, *level.points, zh, {w, hh}, *level.patch,
      level.patchBuffer.get(), *level.patchWindowBuffer, light, equations, model,
      fixedIllumination_ ? CL_ILLUMINATION_CONSTANT : CL_ILLUMINATION_LINEAR, doublePrecision);
}

// Each pass evaluates a trial, accepts or rejects it by its error, then solves a damped system for
// the next trial. current holds the trial, saved the last accepted motion that a rejection falls
// back to.
Matrix Tracker::trackCommon(int processed, int model, const Matrix& start, std::array<double, 2>& light, double& change,
                            std::array<double, 2>& extent) {
  static constexpr const char* kFunction = "bool GPU::Tracker::trackCommon(uint, TrackModel, int, Prm::Frame)";
  const int n = motionParameterCount(model);
  if (n == 0)
    throw Exception(kFunction, __LINE__, Translation::translated("Tracker", "Wrong tracking mode"),
                    "Invalid TrackModel value", kTrackingError);
  const RefinementConstants k = refinementConstants(driftMode_);
  const bool estimateLight = !fixedIllumination_;
  // The two illumination unknowns follow the motion ones: with n = 8 they have indices 8 and 9 of
  // np = 10.
  const int np = n + (estimateLight ? 2 : 0);
  BufferHomography current(context_), saved(context_);
  current.setModel(BufferHomography::modelFromTrackModel(model));
  saved.setModel(current.model());
  saved.setMatrix(singleOf(start));
  std::array<double, 2> currentLight = light, savedLight = light;
  Matrix motion = start;
  bool doublePrecision = false;
  // These start at zero and stay so when noImageTerm_ is set, which leaves the system to the
  // prior.
  NormalEquations e{std::vector<float>(n * n), std::vector<float>(2 * n), std::vector<float>(4), std::vector<float>(n),
                    std::vector<float>(2)};
  // With 4 levels and processed = 3 the loop visits 3, 2 and 1.
  const int coarsest = levelCount_ - 1, finest = std::max(0, levelCount_ - processed);
  for (int l = coarsest; l >= finest; --l) {
    Level& level = levels_[l];
    if (!level.positionBuffer) continue;
    const float zh = camera_.zh / static_cast<float>(1 << l);
    // The prior is built from the motion this level starts with, so it ties the trials to the
    // result of the coarser level, not to the first start.
    HomographyPrior prior;
    if (!noMotionPrior_ && !computeJacobianHomographyObs(model, level.size.height, level.size.width, zh, toKyr(motion),
                                                         std::vector<double>(n, 1.0), k.priorScale, prior))
      throw Exception(kFunction, __LINE__, Translation::translated("Tracker", "Calculation error"),
                      "Adding homography observation failed!", kTrackingError);
    // A negative previous marks the first evaluation of a level, since errors of different levels
    // are not compared. Its whole error counts as improvement, so a start already below the
    // threshold ends the level.
    double lambda = k.startingLambda, previous = -1, improvement = 0;
    current.setMatrix(saved.matrix());
    currentLight = savedLight;
    int i = 0, j = 0;
    std::vector<double> matrix, backupMatrix;
    Dlm::Vector r(0, 0.0);
    std::vector<float> gradient, backupGradient, solution;
    // i counts accepted evaluations and j rejections in a row. The finish test below breaks when i
    // reaches the limit: a limit of 10 allows ten accepted steps after the start.
    while (i <= k.maximumAcceptedSteps) {
      double error = 0;
      if (!noImageTerm_) error = imageTerm(level, zh, current.matrix(), currentLight, model, doublePrecision, e);
      if (!noMotionPrior_) {
        std::vector<double> parameters(n);
        if (!current.getParameters(parameters))
          throw Exception(kFunction, __LINE__, Translation::translated("Tracker", "Calculation error"),
                          "Computing homography residual failed!", kTrackingError);
        // These two vectors hide the homography current and the matrix start until the block ends,
        // so the parameters must be read before this line.
        Dlm::Vector current(n, 0.0), start(n, 0.0);
        for (int q = 0; q < n; ++q) current[q] = parameters[q], start[q] = prior.start[q];
        r = current - start;
        error += homographyResidual(model, r, prior.weights, prior.cross);
      }
      bool rejected = false;
      if (previous < 0) {
        improvement = error;
      } else if (error >= previous) {
        lambda = std::min(k.largestLambda, 10 * lambda);
        // An equal error is a rejection too. With a limit of 3 the fourth rejection in a row ends
        // the level.
        const bool ends = ++j > k.rejectionsThatEndALevel;
        if (driftMode_ && refinementLogEnabled())
          logMotion(refinementStepLabel(false, l, i, ends, lambda, error, 0), doubleOf(current.matrix()));
        // A level that ends on rejections keeps its last accepted step, not the rejected trial.
        current.setMatrix(saved.matrix());
        currentLight = savedLight;
        if (ends) break;
        matrix = backupMatrix, gradient = backupGradient;
        rejected = true;
      } else {
        lambda = std::max(k.smallestLambda, lambda / 10);
        improvement = previous - error;
      }
      if (!rejected) {
        const bool finish = improvement < k.improvementThreshold || i == k.maximumAcceptedSteps;
        if (driftMode_ && refinementLogEnabled())
          logMotion(refinementStepLabel(true, l, i, finish, lambda, error, improvement), doubleOf(current.matrix()));
        if (finish) break;
        // Equations are taken over from accepted trials alone. After a rejection the backups are
        // solved again with a larger lambda.
        matrix.assign(size_t(np) * np, 0.0);
        gradient.assign(np, 0.0f);
        for (int a = 0; a < n; ++a) {
          gradient[a] = e.motionGradient[a];
          for (int b = 0; b < n; ++b) matrix[a * np + b] = e.motion[a * n + b];
        }
        if (!noMotionPrior_) {
          for (int q = 0; q < n; ++q) {
            gradient[q] -= static_cast<float>(r[q]);
            matrix[q * np + q] += prior.information[q];
          }
          // Couples parameter 8 with the first eight on both sides of the diagonal, which keeps
          // the matrix symmetric.
          if (model == kTrackProjective)
            for (int q = 0; q < 8; ++q)
              matrix[8 * np + q] += prior.crossInformation[q], matrix[q * np + 8] += prior.crossInformation[q];
        }
        // illuminationMotion holds n entries for the first illumination unknown, then n for the
        // second. Element 1 of the 2 x 2 illumination block serves both off-diagonal places.
        if (estimateLight) {
          for (int b = 0; b < n; ++b) {
            matrix[n * np + b] = matrix[b * np + n] = e.illuminationMotion[b];
            matrix[(n + 1) * np + b] = matrix[b * np + n + 1] = e.illuminationMotion[n + b];
          }
          matrix[n * np + n] = e.illumination[0];
          matrix[n * np + n + 1] = matrix[(n + 1) * np + n] = e.illumination[1];
          matrix[(n + 1) * np + n + 1] = e.illumination[3];
          gradient[n] = e.illuminationGradient[0], gradient[n + 1] = e.illuminationGradient[1];
        }
        backupMatrix = matrix, backupGradient = gradient;
        saved.setMatrix(current.matrix());
        savedLight = currentLight;
        ++i, j = 0, previous = error;
      }
      std::vector<double> damped;
      if (!incrementDiagonal(matrix, np, lambda, k.multiplicativeDamping, damped))
        throw Exception(kFunction, __LINE__, Translation::translated("Tracker", "Calculation error"),
                        "Matrix multiplication failed", kTrackingError);
      int code = 0;
      if (kyrSolveLinearSystem(damped, gradient, solution, code)) {
        if (estimateLight) currentLight[0] += solution[n], currentLight[1] += solution[n + 1];
        current.update(std::vector<float>(solution.begin(), solution.begin() + n));
        doublePrecision = false;
      } else {
        // After a failed solve the saved motion is evaluated again, in double precision if the
        // matrix was not positive definite and the device can. An unchanged error then counts as a
        // rejection, so repeated failures also end the level.
        if (code == KYR_ERR_NOT_POS_DEF) doublePrecision = optimisation_->hasDoublePrecision();
        current.setMatrix(saved.matrix());
        currentLight = savedLight;
        matrix = backupMatrix, gradient = backupGradient;
        lambda *= 10;
      }
    }
    // current is an accepted motion on both ways out: the finishing step itself, or the saved one
    // after too many rejections.
    motion = normalised(doubleOf(current.matrix()));
    saved.setMatrix(singleOf(motion));
    if (driftMode_) logMotion(filledText("trackCommon-level: %1", {std::to_string(l)}), motion);
  }
  logMotion("trackCommon", motion);
  light = currentLight;
  const Level& f = levels_[finest];
  const Kyr_ImageWindow window = kyrWindowOf(f.window), frame = wholeWindowOf(f.size);
  const double zh = camera_.zh / static_cast<double>(1 << finest);
  // change compares the result with the start, extent with no motion at all: a movement of 3.2
  // gives 2 * 4 = 8.
  change = homographyDifference(toKyr(start), toKyr(motion), window, frame, zh);
  const auto moved = maxMotionBetweenHomography(toKyr(identity()), toKyr(motion), window, frame, zh);
  extent = {2 * std::ceil(moved[0]), 2 * std::ceil(moved[1])};
  return motion;
}

}  // namespace tracker_internal
}  // namespace GPU
