/*
 * Rewrites fitted roto shapes: each run parses the input document, edits its tracks one by one and
 * returns the document as JSON. Conversion between spline families takes the b-spline as its hub,
 * so every source is first turned into b-spline and then, if asked, into the target. Refitting and
 * densifying work on b-spline tracks only and refuse the document otherwise. The fits are linear
 * least squares over evenly spaced samples, and the x-spline matrices are cached by size and point
 * weights.
 */
#include "neural/kit/roto/shape_ops.h"

#include "neural/kit/log.h"
#include "neural/kit/roto/roto_common.h"
#include "neural/kit/roto/spline.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>

namespace RotoPipeline {

using nlohmann::json;

namespace {

using FitKey = std::tuple<int, int, std::vector<float>>;

// The coefficients sum to 1 for any q and p, so the value runs from 0 at u = 0 to 1 at u = 1. The
// slope at 0 is q, hence with q = 0 the curve leaves zero flat.
double blendF(double u, double q, double p) {
  const double u2 = u * u, u3 = u2 * u, u4 = u3 * u, u5 = u4 * u;
  return q * u + 2 * q * u2 + (10 - 12 * q - p) * u3 + (2 * p + 14 * q - 15) * u4 + (6 - 5 * q - p) * u5;
}
// Continues blendF to negative u: both start with q * u + 2 * q * u2, so value, slope and
// curvature agree at 0, and this one returns to 0 at u = -1. For q = 0.5 and u = -0.5 it gives
// about -0.047, a negative weight.
double blendH(double u, double q) {
  const double u2 = u * u, u4 = u2 * u2, u5 = u4 * u;
  return q * u + 2 * q * u2 - 2 * q * u4 - q * u5;
}

std::string sixDecimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

}  // namespace

RotoDoc requireInputShapes(const RenderState& state, const std::string& blockName) {
  const auto shapes = state.inputShapes();
  if (!shapes)
    ML::Util::fail(
        blockName +
        ": no input roto shapes - this stage rewrites an existing fit, so a source stage has to run before it");
  return parseDoc(*shapes, blockName);
}

void requireBSpline(const RotoDoc& doc, const std::string& blockName) {
  for (const auto& track : doc.tracks)
    if (track.shapeType != ShapeType::BSpline)
      ML::Util::fail(blockName + ": object '" + track.name + "' is " + shapeTypeName(track.shapeType) +
                     ", and this stage only reads b-spline. Put {\"name\": \"convert\", \"target\": \"b-spline\"} "
                     "before it.");
}

// Finds the four control points that act at parameter x of a closed curve and their weights. x
// must lie in [0, n), and `s` must hold a value for each of the n points.
void XSpline::coeffs(int n, const std::vector<float>& s, double x, int idx[4], double w[4]) {
  const int k = static_cast<int>(std::floor(x));
  const int c = k - 1;
  // Each index passes the end at most once, so one subtraction wraps it: n = 4 and x = 3.5 give k
  // = 3, c = 2 and indices 2, 3, 0, 1.
  idx[0] = c < 0 ? n - 1 : c;
  idx[1] = (n + (c + 1) % n) % n;
  idx[2] = c + 2 >= n ? c + 2 - n : c + 2;
  idx[3] = c + 3 >= n ? c + 3 - n : c + 3;
  const double sA = s[idx[1]], sB = s[idx[2]];
  // Splits a point's weight by sign, so q and p are never both nonzero: s = -1 gives q = 0.5 and p
  // = 0, s = 1 gives q = 0 and p = 1. A positive weight widens the reach of the point's
  // neighbours, a negative one turns on blendH.
  const double qA = sA < 0 ? -sA / 2 : 0, pA = std::max(sA, 0.0);
  const double qB = sB < 0 ? -sB / 2 : 0, pB = std::max(sB, 0.0);
  double a[4];
  {
    // In all four blocks t is where the control point's influence starts from zero and t + d is
    // the point's own parameter, so u goes from 0 to 1 towards the point. With k = 2, pA = 1 and x
    // = 2.25, t = 3, d = -2 and u = 0.375.
    const double t = k + pA, d = -1 - pA, u = (x - t) / d;
    // Beyond t the outer point has no effect, unless a negative weight at the nearer middle point
    // calls for blendH.
    a[0] = x <= t ? blendF(u, qA, 2 * d * d) : (qA > 0 ? blendH(u, qA) : 0);
  }
  {
    const double t = k + 1 + pB, d = -1 - pB, u = (x - t) / d;
    a[1] = blendF(u, qB, 2 * d * d);
  }
  {
    const double t = k - pA, d = 1 + pA, u = (x - t) / d;
    a[2] = blendF(u, qA, 2 * d * d);
  }
  {
    const double t = k + 1 - pB, d = 1 + pB, u = (x - t) / d;
    a[3] = x >= t ? blendF(u, qB, 2 * d * d) : (qB > 0 ? blendH(u, qB) : 0);
  }
  // The blends need not sum to 1 by themselves; dividing makes them do so, which lets the curve
  // move along with its control points. At x = k with sA <= 0 the whole weight falls on idx[1], so
  // the curve passes through that point.
  const double sum = a[0] + a[1] + a[2] + a[3];
  for (int i = 0; i < 4; ++i) w[i] = a[i] / sum;
}

const Eigen::MatrixXd& xsplineMatrix(int n, int m, const std::vector<float>& weights) {
  static std::map<FitKey, Eigen::MatrixXd> cache;
  static std::mutex mutex;
  return cachedMatrix(cache, mutex, FitKey{n, m, weights}, [&] {
    Eigen::MatrixXd matrix = Eigen::MatrixXd::Zero(m, n);
    for (int j = 0; j < m; ++j) {
      int idx[4];
      double w[4];
      XSpline::coeffs(n, weights, static_cast<double>(j) * n / m, idx, w);
      for (int k = 0; k < 4; ++k) matrix(j, idx[k]) += w[k];
    }
    return matrix;
  });
}

namespace {
// The least-squares map between the two families over sixteen samples a span: to b-spline it fits the b-spline to
// the x-spline's samples, from b-spline the x-spline to the b-spline's.
const Eigen::MatrixXd& familyFit(int n, const std::vector<float>& weights, bool toBSpline) {
  // The key does not tell the two directions apart, so each has its own cache.
  static std::map<FitKey, Eigen::MatrixXd> caches[2];
  static std::mutex mutexes[2];
  const int which = toBSpline ? 0 : 1;
  return cachedMatrix(caches[which], mutexes[which], FitKey{n, 16 * n, weights}, [&] {
    const Eigen::MatrixXd& x = xsplineMatrix(n, 16 * n, weights);
    const Eigen::MatrixXd& b = bsplineMatrix(n, 16 * n);
    const Eigen::MatrixXd& from = toBSpline ? x : b;
    const Eigen::MatrixXd& onto = toBSpline ? b : x;
    // Solves the normal equations for all right-hand columns at once; the result is an n by n
    // matrix that turns one family's control points straight into the other's. The explicit
    // MatrixXd forces evaluation here, before the temporaries the expression refers to are gone.
    return Eigen::MatrixXd((onto.transpose() * onto).ldlt().solve(onto.transpose() * from));
  });
}
}  // namespace

std::vector<Vec2> xsplineToBSpline(const std::vector<Vec2>& ctrl, const std::vector<float>& weights) {
  const int n = static_cast<int>(ctrl.size());
  if (n <= 3) return ctrl;
  return matrixToPoints(familyFit(n, weights, true) * pointsToMatrix(ctrl));
}

std::vector<Vec2> bsplineToXSpline(const std::vector<Vec2>& ctrl, const std::vector<float>& weights) {
  const int n = static_cast<int>(ctrl.size());
  // Weights that are all exactly 1 keep the b-spline's points without a fit, as do missing weights
  // and curves of three points or fewer.
  if (n <= 3 || weights.empty() || std::all_of(weights.begin(), weights.end(), [](float w) { return w == 1.0f; }))
    return ctrl;
  return matrixToPoints(familyFit(n, weights, false) * pointsToMatrix(ctrl));
}

Eigen::MatrixXd sampleBezier(const std::vector<Vec2>& ctrl, const std::vector<Vec2>& tanIn,
                             const std::vector<Vec2>& tanOut, int m) {
  const int n = static_cast<int>(ctrl.size());
  Eigen::MatrixXd samples(m, 2);
  for (int j = 0; j < m; ++j) {
    const double t = static_cast<double>(j) * n / m;
    // Segment a uses the handle leaving a and the one entering b, and b wraps to close the
    // outline. n = 4, m = 64 and j = 24 give t = 1.5, a = 1, b = 2 and weights 1/8, 3/8, 3/8, 1/8.
    const int a = static_cast<int>(t) % n, b = (a + 1) % n;
    const double u = t - std::floor(t), v = 1 - u;
    const double w0 = v * v * v, w1 = 3 * v * v * u, w2 = 3 * v * u * u, w3 = u * u * u;
    samples(j, 0) = w0 * ctrl[a].x + w1 * tanOut[a].x + w2 * tanIn[b].x + w3 * ctrl[b].x;
    samples(j, 1) = w0 * ctrl[a].y + w1 * tanOut[a].y + w2 * tanIn[b].y + w3 * ctrl[b].y;
  }
  return samples;
}

std::vector<Vec2> bezierToBSpline(const std::vector<Vec2>& ctrl, const std::vector<Vec2>& tanIn,
                                  const std::vector<Vec2>& tanOut) {
  const int n = static_cast<int>(ctrl.size());
  if (n <= 3) return ctrl;
  if (tanIn.size() < ctrl.size() || tanOut.size() < ctrl.size())
    ML::Util::fail("roto/convert: a Bezier outline needs an entering and a leaving handle for each of its " +
                   std::to_string(n) + " points");
  const Eigen::MatrixXd samples = sampleBezier(ctrl, tanIn, tanOut, 16 * n);
  const Eigen::MatrixXd& b = bsplineMatrix(n, 16 * n);
  return matrixToPoints((b.transpose() * b).ldlt().solve(b.transpose() * samples));
}

// `ctrl` is taken by value because convertRun passes the same vector as `ctrl` and `points`, which
// is overwritten on entry.
void bsplineToBezier(std::vector<Vec2> ctrl, std::vector<Vec2>& points, std::vector<Vec2>& handlesIn,
                     std::vector<Vec2>& handlesOut) {
  const size_t n = ctrl.size();
  points.assign(n, {});
  handlesIn.assign(n, {});
  handlesOut.assign(n, {});
  if (n <= 3) {
    points = std::move(ctrl);
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    const Vec2 prev = ctrl[(i + n - 1) % n], here = ctrl[i], next = ctrl[(i + 1) % n];
    // An exact change of basis for a uniform cubic b-spline, so no fit is needed. For x values 0,
    // 6, 18 the point is 7 and d is 3, giving handles at 4 and 10; handles are absolute positions,
    // as sampleBezier reads them.
    const Vec2 p{(prev.x + 4 * here.x + next.x) / 6, (prev.y + 4 * here.y + next.y) / 6};
    const Vec2 d{(next.x - prev.x) / 6, (next.y - prev.y) / 6};
    points[i] = p;
    handlesIn[i] = {p.x - d.x, p.y - d.y};
    handlesOut[i] = {p.x + d.x, p.y + d.y};
  }
}

namespace {

// The weights or handles of the first shape keyframe apply to the canonical polygon; a polygon of another length
// has none of its own, so it is refused rather than read past the keyframe's lists.
void requireCanonicalMatches(const ShapeTrack& track, size_t listLength) {
  if (track.canonicalCtrlPts.size() > listLength)
    ML::Util::fail("roto/convert: object '" + track.name + "' has " + std::to_string(track.canonicalCtrlPts.size()) +
                   " canonical control points but its first shape keyframe describes " + std::to_string(listLength));
}

void toBSpline(ShapeTrack& track) {
  if (track.shapeType == ShapeType::XSpline) {
    for (size_t k = 0; k < track.sCtrlPts.size(); ++k)
      track.sCtrlPts[k] = xsplineToBSpline(track.sCtrlPts[k], track.sWeights[k]);
    requireCanonicalMatches(track, track.sWeights.front().size());
    std::vector<float> weights(track.sWeights.front().begin(),
                               track.sWeights.front().begin() + track.canonicalCtrlPts.size());
    track.canonicalCtrlPts = xsplineToBSpline(track.canonicalCtrlPts, weights);
  } else if (track.shapeType == ShapeType::Bezier) {
    requireCanonicalMatches(track, track.sTanIn.front().size());
    const auto canonical = bezierToBSpline(track.canonicalCtrlPts, track.sTanIn.front(), track.sTanOut.front());
    for (size_t k = 0; k < track.sCtrlPts.size(); ++k)
      track.sCtrlPts[k] = bezierToBSpline(track.sCtrlPts[k], track.sTanIn[k], track.sTanOut[k]);
    track.canonicalCtrlPts = canonical;
  }
  // Weights and handles describe the old family and no longer belong to the new points, so they go
  // whatever the source was.
  track.sWeights.clear();
  track.sTanIn.clear();
  track.sTanOut.clear();
  track.shapeType = ShapeType::BSpline;
}

}  // namespace

json convertRun(RenderState& state) {
  if (!state.params.value.is_object() || !state.params.has("target"))
    ML::Util::fail(
        "roto/convert: no `target` - say which spline family to convert to: 'b-spline', 'x-spline' or 'bezier'");
  const std::string target = state.params.get<std::string>("target");
  ShapeType family;
  float weight = 1.0f;
  if (target == "b-spline") {
    family = ShapeType::BSpline;
  } else if (target == "bezier") {
    family = ShapeType::Bezier;
  } else if (target == "x-spline") {
    family = ShapeType::XSpline;
    if (state.params.has("weight")) weight = state.params.get<float>("weight");
    // Written as a negated test so that NaN is refused too.
    if (!(std::fabs(weight) <= 1.0f))
      ML::Util::fail(
          "roto/convert: x-spline `weight` must be in [-1, +1] (Shadeform's range: -1 cardinal, 0 cusp, +1 "
          "b-spline) - got " +
          sixDecimals(weight));
  } else {
    ML::Util::fail("roto/convert: unknown `target` '" + target + "' - expected 'b-spline', 'x-spline' or 'bezier'");
  }
  RotoDoc doc = requireInputShapes(state, "convert");
  for (auto& track : doc.tracks) {
    state.checkCancelled();
    const ShapeType before = track.shapeType;
    const size_t keys = track.sCtrlPts.size();
    // Runs even when source and target family are the same, so an x-spline track can be given
    // another weight.
    toBSpline(track);
    if (family == ShapeType::XSpline) {
      track.sWeights.resize(keys);
      for (size_t k = 0; k < keys; ++k) {
        std::vector<float> w(track.sCtrlPts[k].size(), weight);
        track.sCtrlPts[k] = bsplineToXSpline(track.sCtrlPts[k], w);
        track.sWeights[k] = std::move(w);
      }
      track.canonicalCtrlPts =
          bsplineToXSpline(track.canonicalCtrlPts, std::vector<float>(track.canonicalCtrlPts.size(), weight));
      track.shapeType = ShapeType::XSpline;
    } else if (family == ShapeType::Bezier) {
      track.sTanIn.resize(keys);
      track.sTanOut.resize(keys);
      for (size_t k = 0; k < keys; ++k)
        bsplineToBezier(track.sCtrlPts[k], track.sCtrlPts[k], track.sTanIn[k], track.sTanOut[k]);
      std::vector<Vec2> dropIn, dropOut;
      bsplineToBezier(track.canonicalCtrlPts, track.canonicalCtrlPts, dropIn, dropOut);
      track.shapeType = ShapeType::Bezier;
    }
    std::string line =
        "roto/convert[" + track.name + "]: " + shapeTypeName(before) + " -> " + shapeTypeName(track.shapeType);
    if (track.shapeType == ShapeType::XSpline) line += " (weight " + sixDecimals(weight) + ")";
    g_log(line, ML::Logger::INFO);
  }
  return docToJson(doc);
}

}  // namespace RotoPipeline

#include "neural/kit/roto/dense_track.h"

namespace RotoPipeline {

std::vector<Vec2> refitCtrlPts(const std::vector<Vec2>& ctrl, int count) {
  const int n = static_cast<int>(ctrl.size());
  // The curve is returned as it is when the count would not change, when the new count is below 3
  // or when the old curve has two points or fewer.
  if (count == n || count < 3 || n <= 2) return ctrl;
  // Eight samples per new point overdetermine the fit: going to 10 points samples the old curve 80
  // times. A smaller count than before works the same way.
  const int m = 8 * count;
  return matrixToPoints(bsplineFitInverse(count, m) * pointsToMatrix(evalClosedBSpline(ctrl, m)));
}

double meanScreenPerimeter(const ShapeTrack& track, int32_t first, int32_t last) {
  if (last < first) return 0;
  const DenseTrack dense = densifyTrack(track, first, last);
  const int c = dense.ctrlPts.empty() ? 0 : static_cast<int>(dense.ctrlPts.front().size());
  if (c < 3) return 0;
  const int samples = std::max(8 * c, 64);
  double total = 0;
  for (int32_t f = 0; f < dense.numFrames; ++f) {
    const auto& place = dense.transforms[f];
    std::vector<Vec2> screen(samples);
    // Points are placed on the screen before measuring, so the length follows each frame's scale.
    for (int i = 0; i < samples; ++i)
      screen[i] = place.place(bsplineAt(dense.ctrlPts[f], c, static_cast<double>(i) * c / samples, -1));
    double perimeter = 0;
    for (int i = 0; i < samples; ++i) {
      const Vec2 a = screen[i], b = screen[(i + 1) % samples];
      perimeter += std::hypot(static_cast<double>(b.x - a.x), static_cast<double>(b.y - a.y));
    }
    total += perimeter;
  }
  return total / std::max(1, dense.numFrames);
}

namespace {
// The most control points a refit makes: its sampling matrix has eight rows a point, which must stay countable.
constexpr int64_t kMostCtrlPts = int64_t(1) << 20;

int boundedCtrlPtCount(double count) {
  // Tested as a double before the cast, since converting an out-of-range value to int is
  // undefined; the negated form refuses NaN as well.
  if (!(count <= static_cast<double>(kMostCtrlPts))) {
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", count);
    ML::Util::fail(std::string("roto/increase_ctrl_pts: the new control-point count ") + text +
                   " is above the most a curve takes (" + std::to_string(kMostCtrlPts) +
                   ") - use a smaller `nCtrl` or `factor`, or a larger `ctrlPtSpacingPx`");
  }
  return static_cast<int>(count);
}
}  // namespace

json increaseCtrlPtsRun(RenderState& state) {
  const bool params = state.params.value.is_object();
  const int factor = params && state.params.has("factor") ? state.params.get<int>("factor") : 0;
  const int nCtrl = params && state.params.has("nCtrl") ? state.params.get<int>("nCtrl") : 0;
  const float spacing = params && state.params.has("ctrlPtSpacingPx") ? state.params.get<float>("ctrlPtSpacingPx") : 0;
  if (nCtrl == 1 || nCtrl == 2)
    ML::Util::fail("roto/increase_ctrl_pts: `nCtrl` is " + std::to_string(nCtrl) +
                   " - a closed cubic curve needs at least 3 control points");
  if (spacing < 0) ML::Util::fail("roto/increase_ctrl_pts: `ctrlPtSpacingPx` is negative");
  boundedCtrlPtCount(nCtrl);
  RotoDoc doc = requireInputShapes(state, "increase_ctrl_pts");
  requireBSpline(doc, "increase_ctrl_pts");
  // Spacing wins over nCtrl, and nCtrl over factor. With none of them set, or only a factor of 1,
  // the points stay as they are.
  if (factor >= 2 || nCtrl >= 1 || spacing > 0) {
    for (auto& track : doc.tracks) {
      state.checkCancelled();
      const int before = track.sCtrlPts.empty() ? 0 : static_cast<int>(track.sCtrlPts.front().size());
      int count;
      std::string note;
      if (spacing > 0) {
        const double perimeter = meanScreenPerimeter(track, state.startFrameIdx, state.endFrameIdx);
        // A mean perimeter of 1003 px at 50 px spacing gives 20 points; results below 5, including
        // that of a zero perimeter, become 4.
        count = boundedCtrlPtCount(std::round(perimeter / spacing));
        if (count < 5) count = 4;
        note = "  (" + std::to_string(static_cast<long long>(std::round(perimeter))) + " px perimeter / " +
               sixDecimals(spacing) + " px)";
      } else {
        // Multiplied as a double so that a large factor reaches the limit check without integer
        // overflow.
        count = nCtrl > 0 ? nCtrl : boundedCtrlPtCount(static_cast<double>(before) * factor);
      }
      for (auto& points : track.sCtrlPts) points = refitCtrlPts(points, count);
      if (!track.sCtrlPts.empty()) track.canonicalCtrlPts = track.sCtrlPts.front();
      const size_t after = track.sCtrlPts.empty() ? 0 : track.sCtrlPts.front().size();
      g_log("roto/increase_ctrl_pts[" + track.name + "]: " + std::to_string(before) + " -> " + std::to_string(after) +
                " ctrl pts" + note,
            ML::Logger::INFO);
    }
  }
  return docToJson(doc);
}

}  // namespace RotoPipeline

#include <set>

namespace RotoPipeline {

std::set<int32_t> lockedKeyFrames(const std::vector<float>& frames, const std::vector<uint8_t>& locked) {
  std::set<int32_t> set;
  for (size_t i = 0; i < frames.size() && i < locked.size(); ++i)
    if (locked[i]) set.insert(static_cast<int32_t>(std::round(frames[i])));
  return set;
}

void setMotionKeysFromDense(ShapeTrack& track, const DenseTrack& dense, const std::vector<int32_t>& positions,
                            const std::set<int32_t>& locked) {
  // The lists run in parallel, one entry per key, so all are cleared and refilled together.
  // `locked` has to be gathered beforehand, as the old lock flags are lost here.
  for (auto* channel :
       {&track.mFrame, &track.mCenterX, &track.mCenterY, &track.mAngle, &track.mScaleAlong, &track.mScalePerp})
    channel->clear();
  track.mLocked.clear();
  for (int32_t p : positions) {
    const auto& t = dense.transforms[p];
    const int32_t frame = dense.firstFrame + p;
    track.mFrame.push_back(static_cast<float>(frame));
    track.mCenterX.push_back(t.center.x);
    track.mCenterY.push_back(t.center.y);
    track.mAngle.push_back(t.angle);
    track.mScaleAlong.push_back(t.scaleAlong);
    track.mScalePerp.push_back(t.scalePerp);
    track.mLocked.push_back(locked.contains(frame) ? 1 : 0);
  }
}

void setShapeKeysFromDense(ShapeTrack& track, const DenseTrack& dense, const std::vector<int32_t>& positions,
                           const std::set<int32_t>& locked) {
  track.sFrame.clear();
  track.sCtrlPts.clear();
  track.sLocked.clear();
  for (int32_t p : positions) {
    const int32_t frame = dense.firstFrame + p;
    track.sFrame.push_back(static_cast<float>(frame));
    // Only control points are written, no weights or handles, which is enough because densifyRun
    // accepts b-spline tracks only.
    track.sCtrlPts.push_back(dense.ctrlPts[p]);
    track.sLocked.push_back(locked.contains(frame) ? 1 : 0);
  }
}

ShapeTrack densifiedTrack(const ShapeTrack& track, DensifySpec spec, int32_t first, int32_t last) {
  if (last < first) return track;
  const DenseTrack dense = densifyTrack(track, first, last);
  // Every position is used, so each dense frame gets a key; in a channel that is densified, keys
  // outside that range are not carried over.
  std::vector<int32_t> every(static_cast<size_t>(dense.numFrames));
  for (int32_t i = 0; i < dense.numFrames; ++i) every[i] = i;
  ShapeTrack out = track;
  // Lock flags are read from the untouched source track, since `out` loses its own during the
  // call.
  if (spec.motion) setMotionKeysFromDense(out, dense, every, lockedKeyFrames(track.mFrame, track.mLocked));
  if (spec.shape) setShapeKeysFromDense(out, dense, every, lockedKeyFrames(track.sFrame, track.sLocked));
  return out;
}

json densifyRun(RenderState& state) {
  const DensifySpec spec{state.params.get<int>("densifyShape") != 0, state.params.get<int>("densifyMotion") != 0};
  RotoDoc doc = requireInputShapes(state, "densify");
  requireBSpline(doc, "densify");
  if (spec.shape || spec.motion) {
    for (auto& track : doc.tracks) {
      const size_t motionBefore = track.mFrame.size(), shapeBefore = track.sFrame.size();
      track = densifiedTrack(track, spec, state.startFrameIdx, state.endFrameIdx);
      g_log("roto/densify[" + track.name + "]: " + std::to_string(motionBefore) + " -> " +
                std::to_string(track.mFrame.size()) + " motion keyframes, " + std::to_string(shapeBefore) + " -> " +
                std::to_string(track.sFrame.size()) + " shape keyframes",
            ML::Logger::INFO);
    }
  }
  return docToJson(doc);
}

}  // namespace RotoPipeline
