/*
 * Holds three groups of numeric helpers: Gaussian smoothing of values and angles, ovals written as
 * JSON, and the alignment of five keypoints to a reference crop. The smoothing functions take
 * weights as long as their input, normally made by get_gaussian_1d_kernel. For alignment,
 * estimateNorm fits the keypoints to getAlignment's positions through _umeyama, and
 * invertAffineTransform gives the way back.
 */
#include "neural/kit/smoothing.h"

#include "neural/backend/api/ml_exception.h"
#include "neural/kit/log.h"
#include "neural/kit/yolo7/detection.h"

#include <Eigen/Dense>

#include <cmath>
#include <string>

namespace ML::Smoothing {

int get_gaussian_1d_kernel_size(float sigma) {
  // Setting the lowest bit makes the size odd, so that the kernel has a middle sample. Sigma 1
  // gives 4, then 5; sigma 0.5 gives 2, then 3.
  const int size = static_cast<int>(std::ceil(3.5f * sigma)) | 1;
  return size < 4 ? 3 : size;
}

// A size of -1 derives the size from sigma; any other size below 1 gives no weights. Sigma must
// not be zero, as the middle weight would then be 0 / 0. Sigma 1 with size 3 gives about 0.274,
// 0.452, 0.274.
std::vector<float> get_gaussian_1d_kernel(float sigma, int size) {
  if (size == -1) size = get_gaussian_1d_kernel_size(sigma);
  if (size < 1) return {};
  std::vector<float> weights(static_cast<size_t>(size));
  float sum = 0;
  for (int i = 0; i < size; ++i) {
    const float offset = static_cast<float>(i - size / 2);
    weights[static_cast<size_t>(i)] = std::exp(-(offset * offset) / (2 * sigma * sigma));
    sum += weights[static_cast<size_t>(i)];
  }
  // Scaled to a sum of 1, so that smoothing a constant returns that constant.
  for (float& weight : weights) weight /= sum;
  return weights;
}

float get_smoothed_value(const std::vector<float>& values, const std::vector<float>& weights) {
  if (values.size() != weights.size()) Util::fail("!!");
  float sum = 0;
  for (size_t i = 0; i < values.size(); ++i) sum += values[i] * weights[i];
  return sum;
}

// Averages directions rather than numbers, so the jump at pi does no harm: 3.1 and -3.1 with equal
// weights give pi, where a plain mean would give 0. The result lies between -pi and pi.
float get_smoothed_angle_value(const std::vector<float>& angles, const std::vector<float>& weights) {
  std::vector<float> sines, cosines;
  for (float angle : angles) {
    sines.push_back(std::sin(angle));
    cosines.push_back(std::cos(angle));
  }
  return std::atan2(get_smoothed_value(sines, weights), get_smoothed_value(cosines, weights));
}

}  // namespace ML::Smoothing

namespace YOLO7 {

// Eight control points, placed symmetrically about the centre and then rotated, as one flat list
// of x, y, 1.0 triples. For radiusX = 100, hx is about 51.39 and k * hx about 21.29.
nlohmann::json getOvalShapeJSON(const ovalRecord& r) {
  const float hx = 0.51390672f * r.radiusX, hy = 0.51390672f * r.radiusY, k = 0.41421357f;
  const float corners[8][2] = {{k * hx, -hy}, {hx, -k * hy}, {hx, k * hy},   {k * hx, hy},
                               {-k * hx, hy}, {-hx, k * hy}, {-hx, -k * hy}, {-k * hx, -hy}};
  const float s = std::sin(r.angle), c = std::cos(r.angle);
  nlohmann::json points = nlohmann::json::array();
  for (const auto& [x, y] : corners) {
    // An angle of a quarter turn takes the offset (1, 0) to (0, -1), which is upwards when y grows
    // downwards.
    points.push_back(r.centerX + x * c + y * s);
    points.push_back(r.centerY - x * s + y * c);
    points.push_back(1.0);
  }
  return points;
}

nlohmann::json getOvalJSON(const ovalRecord& r, const ML::Image::Rect& box, int id, const std::string& type) {
  // nlohmann reads a braced list as an object only when every element is a pair starting with a
  // string. The centre, radius and bbox lists therefore become arrays.
  return {{"type", type},
          {"id", id},
          {"oval", {{"angle", r.angle}, {"center", {r.centerX, r.centerY}}, {"radius", {r.radiusX, r.radiusY}}}},
          {"x-spline", getOvalShapeJSON(r)},
          {"bbox", {box.left, box.top, box.right, box.bottom}}};
}

float getDistance(float x1, float y1, float x2, float y2) { return std::hypot(x2 - x1, y2 - y1); }
float getDistanceBetweenKeypoints(const Keypoint& a, const Keypoint& b) { return std::hypot(b.x - a.x, b.y - a.y); }

}  // namespace YOLO7

namespace ReID {

Points getAlignment(int cropSize) {
  Points reference(5, 2);
  reference << 38.2946f, 51.6963f, 73.5318f, 51.5014f, 56.0252f, 71.7366f, 41.5493f, 92.3655f, 70.7299f, 92.2041f;
  // The positions are given for a crop of 112 pixels and grow in proportion: at 224 the first x
  // becomes 76.5892.
  if (cropSize != 112) reference *= static_cast<float>(cropSize) / 112.0f;
  return reference;
}

// Finds the rotation, shift and optional uniform scale that take src closest to dst in the
// least-squares sense. If dst is src doubled and moved by (10, 0), the result has scale 2, no
// rotation and the shift (10, 0).
Affine _umeyama(const Points& src, const Points& dst, bool estimateScale) {
  if (src.rows() != dst.rows()) ML::Util::fail("src & dst shapes must match!");
  const float n = static_cast<float>(src.rows());
  const Eigen::RowVector2f meanSrc = src.colwise().mean(), meanDst = dst.colwise().mean();
  const Points s = src.rowwise() - meanSrc, d = dst.rowwise() - meanDst;
  const Eigen::Matrix2f a = (d.transpose() * s) / n;
  Eigen::Vector2f sign(1, 1);
  // A negative determinant means that the best orthogonal fit would mirror the points; flipping
  // the weaker axis keeps a pure rotation.
  if (a.determinant() < 0) sign(1) = -1;
  const Eigen::JacobiSVD<Eigen::Matrix2f> svd(a, Eigen::ComputeFullU | Eigen::ComputeFullV);
  Eigen::FullPivLU<Eigen::Matrix2f> lu(a);
  // The threshold is relative to the largest pivot, so the rank test does not depend on the size
  // of the coordinates.
  lu.setThreshold(2 * std::ldexp(1.0f, -23));
  const auto rank = lu.rank();
  // A cross-covariance of rank 0 (coincident points) or 1 (points on one line) determines no unique similarity.
  if (rank == 0) ML::Util::fail("rank 0! NaN! TODO: handle this??");
  if (rank == 1)
    ML::Util::fail("rank == dim-1 case found! TODO: check this against python reference implementation!\n");
  const Eigen::Matrix2f r = svd.matrixU() * sign.asDiagonal() * svd.matrixV().transpose();
  float scale = 1;
  if (estimateScale) {
    const float variance = s.array().square().colwise().mean().sum();
    scale = svd.singularValues().dot(sign) / variance;
  }
  Affine result;
  result.leftCols<2>() = scale * r;
  // The shift is chosen last, so that the mean of src lands exactly on the mean of dst.
  result.col(2) = meanDst.transpose() - scale * r * meanSrc.transpose();
  return result;
}

// A wrong keypoint count fails to the caller, as it is checked outside the try. A fit that fails,
// for instance with all points on one line, is logged and answered with the identity.
Affine estimateNorm(const YOLO7::Detection& detection, int cropSize) {
  const std::vector<YOLO7::Keypoint>& keypoints = detection.keypoints;
  if (keypoints.size() != 5) ML::Util::fail("expected 5 keypoints for ReId embedding generation!");
  Points source(5, 2);
  for (int i = 0; i < 5; ++i) source.row(i) << keypoints[static_cast<size_t>(i)].x, keypoints[static_cast<size_t>(i)].y;
  try {
    return _umeyama(source, getAlignment(cropSize), true);
  } catch (...) {
    g_logException("least squares failed! using default transform but this is probably not a good solution!");
    Affine identity;
    identity << 1, 0, 0, 0, 1, 0;
    return identity;
  }
}

// Solves y = M x + t for x, which gives the inverse of M and the shift -inverse * t. Scale 2 with
// shift (10, 0) becomes scale 0.5 with shift (-5, 0). The determinant must not be zero.
Affine invertAffineTransform(const Affine& transform) {
  const Eigen::Matrix2f m = transform.leftCols<2>();
  const float det = m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0);
  Eigen::Matrix2f inverse;
  inverse << m(1, 1), -m(0, 1), -m(1, 0), m(0, 0);
  inverse /= det;
  Affine result;
  result.leftCols<2>() = inverse;
  result.col(2) = -inverse * transform.col(2);
  return result;
}

}  // namespace ReID
