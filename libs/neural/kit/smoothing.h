// Helpers shared by the models: temporal smoothing of values and angles, distances, and the similarity transform
// that aligns detected face keypoints with a reference face.
#pragma once

#include "neural/backend/api/ml_types.h"

#include <Eigen/Core>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace ML::Smoothing {

/// ceil(3.5·sigma), made odd, at least 3.
int get_gaussian_1d_kernel_size(float sigma);
/// A normalised Gaussian of `size` weights centred on size / 2; -1 chooses the size from sigma.
std::vector<float> get_gaussian_1d_kernel(float sigma, int size);
/// The weighted sum of the values; the lists must have one length.
float get_smoothed_value(const std::vector<float>& values, const std::vector<float>& weights);
/// The weighted mean direction of angles in radians, in [-pi, pi].
float get_smoothed_angle_value(const std::vector<float>& angles, const std::vector<float>& weights);

}  // namespace ML::Smoothing

namespace YOLO7 {

struct Detection;

/// An oval around a face: centre and half-axes in frame pixels, rotation in radians.
struct ovalRecord {
  float centerX = 0, centerY = 0, radiusX = 0, radiusY = 0, angle = 0;
};

/// A detected keypoint: x and y in frame pixels, then its score.
struct Keypoint {
  float x = 0, y = 0, score = 0;
};

/// The octagon around the oval as 8 points of (X, Y, 1).
nlohmann::json getOvalShapeJSON(const ovalRecord& oval);
/// The record a model hands to the host for one oval.
nlohmann::json getOvalJSON(const ovalRecord& oval, const ML::Image::Rect& box, int id, const std::string& type);
float getDistance(float x1, float y1, float x2, float y2);
float getDistanceBetweenKeypoints(const Keypoint& a, const Keypoint& b);

}  // namespace YOLO7

namespace ReID {

using Points = Eigen::Matrix<float, Eigen::Dynamic, 2>;
/// [M | t]: a point p maps to M·p + t.
using Affine = Eigen::Matrix<float, 2, 3>;

/// The five reference face points of a square crop of `cropSize` pixels.
Points getAlignment(int cropSize);
/// Umeyama's least-squares similarity from `src` to `dst` (rows are points); coincident points and points on one
/// line fail.
Affine _umeyama(const Points& src, const Points& dst, bool estimateScale);
Affine invertAffineTransform(const Affine& transform);
/// The transform from five detected face keypoints onto the reference face of the crop; the identity (logged) when
/// the least-squares fit fails.
Affine estimateNorm(const YOLO7::Detection& detection, int cropSize);

}  // namespace ReID
