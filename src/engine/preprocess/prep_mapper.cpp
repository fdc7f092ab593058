/*
 * Maps points between the camera image and the corrected output, both in -1..1 image units and in
 * pixels whose centres lie on whole numbers. The constructor settles sizes and aspects first, then
 * the lens calibration, then the matrices, since each step reads results of the one before.
 * Towards the camera, a flat point goes through the inverse stabiliser, the lens distortion and
 * the padding; the other direction undoes these in reverse order. VR modes leave the padded plane
 * out and turn directions on a sphere instead. A mapping that has no answer, such as a point
 * behind the view, returns nullopt.
 */
#include "engine/preprocess/prep_mapper.h"

#include <algorithm>
#include <cmath>

#include "scene/items/attributes/shot.h"
#include "scene/items/shot_access.h"

// The corrected side is reached from the padded plane by a pinhole view: unprojecting a padded point gives a direction,
// the stabiliser turns it, and projecting it again gives the corrected point. Matrices act on row vectors (x, y, 1).

namespace {

Transform Diagonal(double a, double b, double c) { return Transform::Scaling({a, b, c}); }

/// Applies a projective map; nothing when the point falls on or behind the view plane.
std::optional<MvPoint> Project(const Transform& map, MvPoint point) {
  const Vector v = TransformDirection({point.x, point.y, 1}, map);
  if (v.z <= 0) return std::nullopt;
  return MvPoint{v.x / v.z, v.y / v.z};
}

}  // namespace

// Angles are pan, tilt and roll in radians, and the roll acts first. The rows are the images of
// the x, y and z axes: a pan of 90 degrees alone sends z to (1, 0, 0). The view looks along -z, so
// a positive tilt raises it towards +y.
Transform PanTiltRollToMatrix(const Vector& angles) {
  const double cp = std::cos(angles.x), sp = std::sin(angles.x);
  const double ct = std::cos(angles.y), st = std::sin(angles.y);
  const double cr = std::cos(angles.z), sr = std::sin(angles.z);
  return Transform::FromRows({cp * cr + sp * st * sr, ct * sr, cp * st * sr - sp * cr},
                             {sp * st * cr - cp * sr, ct * cr, sp * sr + cp * st * cr}, {sp * ct, -st, cp * ct});
}

// Undoes PanTiltRollToMatrix, also for a matrix with one uniform scale, which is measured on the
// first row and divided out of all three. The tilt comes back within 90 degrees of level, so a
// steeper one returns as an equal rotation with other angles.
Vector MatrixToPanTiltRoll(const Transform& matrix, double* scale) {
  // Row c of the matrix is column c of the rotation R = Ry(pan) Rx(tilt) Rz(roll); at(r, c) is R's entry.
  Transform m = matrix;
  const double s = Length(m.row[0]);
  if (scale) *scale = s;
  if (std::abs(s - 1) > 1e-10 && s > 0)
    for (Vector& r : m.row) r = r / s;
  const auto at = [&](int r, int c) { return m.row[c][r]; };
  // h is the size of cos(tilt). When it vanishes, the pan takes up the whole turn: pan 30, tilt
  // 90, roll 10 comes back as pan 20, tilt 90, roll 0.
  const double h = std::hypot(at(1, 0), at(1, 1));
  // Looking straight up or down, the roll can't be told from the pan.
  if (h < 1e-8) return {std::atan2(-at(2, 0), at(0, 0)), std::atan2(-at(1, 2), 0.0), 0};
  return {std::atan2(at(0, 2), at(2, 2)), std::atan2(-at(1, 2), h), std::atan2(at(1, 0), at(1, 1))};
}

PrepMapper::PrepMapper(const FetchRequest& request, int field, int width, int height, PrepPassFlags passFlags)
    : passFlags(passFlags),
      interpolation(request.interpolation),
      vrmode(request.vrmode),
      apply(request.apply),
      keepAlpha(request.keepAlpha),
      gyroBlend(request.gyroBlend),
      stab(request.fieldStab[std::clamp(field, 0, 1)]),
      roi(request.roi),
      hasImageMap_(request.lens.imageMap != nullptr),
      scale_(request.scale == 0 ? 1 : request.scale) {
  // Padding is a fraction of the camera image's size. Negative values count as none.
  padding = {std::max(0.0, request.padding.left), std::max(0.0, request.padding.top),
             std::max(0.0, request.padding.right), std::max(0.0, request.padding.bottom)};
  apply ? SizeForApplying(request, width, height) : SizeForRemoval(request, width, height);

  // Half the padded plate's width over its aspect is half its height, the factor between image
  // units and the map's units. A plate 36 wide with no padding and an aspect of 1.5 gives 12.
  if (hasImageMap_ && request.lens.imageMap->inMillimetres)
    lensScale_ = request.plateWidth * 0.5 * (1 + padding.left + padding.right) / paddedAspect;
  if (lensScale_ == 0) lensScale_ = 1;

  calibration = CreateLensCaliMap(request.lens, stab.fov, paddedAspect);
  // DistortPadded also applies scale_, so a scale other than 1 rules out the shortcut even if the
  // calibration itself does nothing.
  lensIsIdentity = !hasImageMap_ && scale_ == 1 && request.lens.vertScale == 1 && calibration->IsIdentity();
  // A padded-frame pass looks at the lens alone and ignores the request's own flag.
  needsWarp = (passFlags & kPassPaddedFrame) ? !lensIsIdentity : request.needsWarp;

  // Camera pixels are those of the full-resolution image, whatever the subsampling.
  const double w = workWidth, h = workHeight;
  // With 0.1 on the left and 0.3 on the right the scale is 1.4 and the offset 0.2, so the padded
  // edges -1 and 1 land at -1.2 and 1.6 in camera units.
  const MvPoint k{1 + padding.left + padding.right, 1 + padding.top + padding.bottom};
  padScale_ = k;
  padOffset_ = {padding.right - padding.left, padding.bottom - padding.top};
  // Joins the padding step with the step to pixels. For 1920 pixels without padding, the scale is
  // 960 and the offset 959.5, so -1 maps to -0.5, the outer edge of pixel 0.
  pixelScale_ = {w / 2 * k.x, h / 2 * k.y};
  pixelOffset_ = {padOffset_.x * w / 2 + w / 2 - 0.5, padOffset_.y * h / 2 + h / 2 - 0.5};

  SetUpRotation();
}

// Here the given size is the camera image's. The work size stays at full resolution, while the
// padded and output sizes are subsampled.
void PrepMapper::SizeForRemoval(const FetchRequest& request, int width, int height) {
  workWidth = width;
  workHeight = height;
  workAspect = request.sourceAspect > 0 ? request.sourceAspect : double(width) / std::max(height, 1);
  pixelAspect = workAspect * height / std::max(width, 1);
  subsample = (passFlags & kPassGeometryOnly) ? 1 : std::clamp(request.subsample, 1, 4);
  // Factors 1, 2, 3 and 4 give shifts 0, 1, 1 and 2, so 3 has the sizes of 2.
  shift = subsample / 2;
  const int w = width >> shift, h = height >> shift;
  // These four insets are widths of padding. SizeForApplying stores end positions in right and
  // bottom instead.
  padInsets = {int(std::rint(padding.left * w)), int(std::rint(padding.top * h)), int(std::rint(padding.right * w)),
               int(std::rint(padding.bottom * h))};
  paddedWidth = w + padInsets.left + padInsets.right;
  paddedHeight = h + padInsets.top + padInsets.bottom;
  paddedAspect = pixelAspect * paddedWidth / std::max(paddedHeight, 1);
  if (request.outHRes > 0 && request.outVRes > 0) {
    outputWidth = request.outHRes >> shift;
    outputHeight = request.outVRes >> shift;
  } else {
    outputWidth = paddedWidth;
    outputHeight = paddedHeight;
  }
  outputAspect = request.outputAspect > 0 ? request.outputAspect : paddedAspect;
  outputPixelAspect = outputAspect * outputHeight / std::max(outputWidth, 1);
}

// Here the given size is the output's, and the camera image's size has to be found. The request's
// two aspects swap roles too: outputAspect describes the camera image and sourceAspect the output.
void PrepMapper::SizeForApplying(const FetchRequest& request, int width, int height) {
  int a, g;
  if (request.outHRes > 0 && request.outVRes > 0) {
    a = request.outHRes;
    g = request.outVRes;
    padInsets.left = int(std::rint(padding.left * a));
    padInsets.top = int(std::rint(padding.top * g));
    paddedWidth = a + padInsets.left + int(std::rint(padding.right * a));
    paddedHeight = g + padInsets.top + int(std::rint(padding.bottom * g));
  } else {
    // The camera image is the size that fills the input once padded, to the nearest pixel.
    a = int(std::rint(width / (1 + padding.left + padding.right)));
    g = int(std::rint(height / (1 + padding.top + padding.bottom)));
    // Rounding each padding separately can miss the target by a pixel or so. For 100 with 0.1 on
    // both sides, the first guess 83 pads to 99, so it becomes 84, which pads to 100. Some targets
    // can't be met: at 0.05 a side, 90 pads to 98 and 91 to 101. The fixed number of passes ends
    // the search then.
    const auto correct = [](int& size, int target, double low, double high) {
      const int padded = size + int(std::rint(low * size)) + int(std::rint(high * size));
      size += padded < target ? 1 : padded > target ? -1 : 0;
    };
    for (int pass = 0; pass < 3; ++pass) {
      correct(a, width, padding.left, padding.right);
      correct(g, height, padding.top, padding.bottom);
    }
    padInsets.left = int(std::rint(padding.left * a));
    padInsets.top = int(std::rint(padding.top * g));
    paddedWidth = width;
    paddedHeight = height;
  }
  // End positions of the camera image inside the padded frame, held to the frame in case the
  // search above ended a little too large.
  padInsets.right = std::min(paddedWidth, a + padInsets.left);
  padInsets.bottom = std::min(paddedHeight, g + padInsets.top);
  workWidth = a;
  workHeight = g;
  workAspect = request.outputAspect > 0 ? request.outputAspect : double(a) / std::max(g, 1);
  pixelAspect = workAspect * g / std::max(a, 1);
  paddedAspect = paddedWidth * pixelAspect / std::max(paddedHeight, 1);
  subsample = 1;
  shift = 0;
  outputWidth = width;
  outputHeight = height;
  outputAspect = request.sourceAspect > 0 ? request.sourceAspect : double(width) / std::max(height, 1);
  outputPixelAspect = outputAspect * height / std::max(width, 1);
}

// Builds the turn from camera to corrected directions and the matrices on both sides of it. In a
// product the right-hand factor acts first. It reads lensIsIdentity, the pixel scale and the
// sizes, so it must run last in the constructor.
void PrepMapper::SetUpRotation() {
  const Transform actual = Transform::Invert(PanTiltRollToMatrix(stab.actual));
  const Transform reference = PanTiltRollToMatrix(stab.reference);
  if (vrmode) {
    const Transform view = Transform::Invert(PanTiltRollToMatrix({stab.motionU, stab.motionV, stab.rotation}));
    // The shot's own motion is undone first. gyroBlend then applies the reference turn instead of
    // its inverse.
    rotation = view * ((gyroBlend ? reference : Transform::Invert(reference)) * actual);
  } else {
    const double s = stab.scale, c = std::cos(stab.rotation), n = std::sin(stab.rotation);
    // Scaling x and y but not z makes the scale a zoom about the view axis: with 2, the direction
    // (0.1, 0, -1) becomes (0.2, 0, -1).
    const Transform spin = Transform::FromRows({s * c, s * n, 0}, {-s * n, s * c, 0}, {0, 0, 1});
    const Transform aim = PanTiltRollToMatrix({stab.motionU, stab.motionV, 0});
    // With gyroBlend the spin acts before the reference turn, otherwise after it. AxisImage
    // repeats the spin, reference and aim steps, so the two must change together.
    rotation = gyroBlend ? aim * (reference * (spin * actual)) : aim * (spin * (Transform::Invert(reference) * actual));
  }
  rotationInverse_ = Transform::Invert(rotation);

  tanHalf_ = std::tan(stab.fov / 2);
  const double c = 1 / tanHalf_;
  const double unprojectAspect = vrmode ? outputAspect : paddedAspect;
  // Image y runs down while direction y runs up, hence the minus sign. With a 90 degree view and
  // an aspect of 2, the corner (1, 1) becomes (1, -0.5, -1).
  const Transform unproject = Diagonal(tanHalf_, -tanHalf_ / unprojectAspect, -1);
  const Transform project = Diagonal(c, -c * outputAspect, -1);
  correctedFromPadded_ = project * (rotation * unproject);
  paddedFromCorrected_ = Transform::Invert(correctedFromPadded_);

  const double wc = std::max(outputWidth, 1), hc = std::max(outputHeight, 1);
  // Same as (2 * x + 1) / wc - 1: in a width of 4, pixel 0 maps to -0.75 and pixel 3 to 0.75.
  const Transform toImage = Transform::FromRows({2 / wc, 0, 0}, {0, 2 / hc, 0}, {1 / wc - 1, 1 / hc - 1, 1});
  paddedFromPixel_ = paddedFromCorrected_ * toImage;
  pixelFromPadded_ = Transform::Invert(paddedFromPixel_);
  // Without a lens step in between, the padded-to-pixel scaling folds into the matrix and one
  // projection does it all. With a lens, the matrix has to stop at the padded plane.
  directPixels_ = lensIsIdentity;
  pixelMatrix_ = directPixels_ ? Transform::FromRows({pixelScale_.x, 0, 0}, {0, pixelScale_.y, 0},
                                                     {pixelOffset_.x, pixelOffset_.y, 1}) *
                                     paddedFromPixel_
                               : paddedFromPixel_;
}

PrepMapper PrepMapper::ForShot(MrvI& scene, int shot, int frame, PrepPassFlags passFlags,
                               std::optional<int> fieldFrame) {
  const FetchRequest request(scene, shot, frame, FULL_STAGE);
  int width = Shots(scene).GetShotRawWidth(shot), height = Shots(scene).GetShotRawHeight(shot);
  // A shot whose images are not read yet has no size; mapping it as 0 x 0 would divide by zero in its aspect and
  // scales, so it is mapped as a 1920 x 1080 frame until its images give the true one.
  if (width <= 0 || height <= 0) width = 1920, height = 1080;
  // fieldFrame only chooses which field's stabilisation is used. The request itself is still read
  // at frame.
  const bool firstField = FetchRequest::FieldOf(fieldFrame.value_or(frame), request.interlace).first;
  return PrepMapper(request, firstField ? 1 : 0, width, height, passFlags);
}

// Runs the stages picked by the flags, for flat views only. A stage whose flag is absent is
// skipped, so the result may lie on the padded plane or be free of the lens.
std::optional<MvPoint> PrepMapper::MapFlat(int flags, MvPoint p) const {
  if (flags & kMapToCamera) {
    if (flags & kMapStabilize) {
      const auto padded = Project(paddedFromCorrected_, p);
      if (!padded) return std::nullopt;
      p = *padded;
    }
    if ((flags & kMapLens) && !lensIsIdentity) p = DistortPadded(p);
    if (flags & kMapPadding) p = {p.x * padScale_.x + padOffset_.x, p.y * padScale_.y + padOffset_.y};
    return p;
  }
  if (flags & kMapPadding) p = {(p.x - padOffset_.x) / padScale_.x, (p.y - padOffset_.y) / padScale_.y};
  if ((flags & kMapLens) && !lensIsIdentity) {
    const auto undistorted = UndistortPadded(p);
    if (!undistorted) return std::nullopt;
    p = *undistorted;
  }
  if (flags & kMapStabilize) return Project(correctedFromPadded_, p);
  return p;
}

// scale_ acts on the undistorted side, before the lens here and after it in UndistortPadded, which
// makes the two inverses. With lensScale_ 12 and scale_ 2, an x of 0.5 enters the calibration as
// 3.
MvPoint PrepMapper::DistortPadded(MvPoint p) const {
  p = p * (lensScale_ / scale_);
  p = calibration->Distort(p, paddedAspect);
  return p * (1 / lensScale_);
}

std::optional<MvPoint> PrepMapper::UndistortPadded(MvPoint p) const {
  p = p * lensScale_;
  bool ok = true;
  p = calibration->Undistort(p, paddedAspect, &ok);
  if (!ok) return std::nullopt;
  return p * (scale_ / lensScale_);
}

// The VR functions work in pixels, so image units are converted on the way in and out. In VR the
// lens and padding flags have no effect of their own: without kMapStabilize the point returns
// unchanged.
std::optional<MvPoint> PrepMapper::MapPoint(int flags, MvPoint point) const {
  if (!vrmode) return MapFlat(flags, point);
  if (!(flags & kMapStabilize)) return point;
  const auto toPixel = [](double u, int size) { return (u + 1) / 2 * size - 0.5; };
  const auto toImage = [](double p, int size) { return (2 * p + 1) / std::max(size, 1) - 1; };
  if (flags & kMapToCamera) {
    const MvPoint source = VRToSource({toPixel(point.x, outputWidth), toPixel(point.y, outputHeight)});
    return MvPoint{toImage(source.x, workWidth), toImage(source.y, workHeight)};
  }
  const auto corrected = VRFromSource({toPixel(point.x, workWidth), toPixel(point.y, workHeight)});
  if (!corrected) return std::nullopt;
  return MvPoint{toImage(corrected->x, outputWidth), toImage(corrected->y, outputHeight)};
}

// Takes an output pixel, subsampled if the pass is, to a full-resolution camera pixel.
// ComputeWindows traces its outline with this.
std::optional<MvPoint> PrepMapper::MapOutputPixel(MvPoint pixel) const {
  if (vrmode) return VRToSource(pixel);
  auto p = Project(pixelMatrix_, pixel);
  if (!p || directPixels_) return p;
  const MvPoint q = DistortPadded(*p);
  return MvPoint{q.x * pixelScale_.x + pixelOffset_.x, q.y * pixelScale_.y + pixelOffset_.y};
}

// The way back from MapOutputPixel. It can also fail where the lens can't be undone.
std::optional<MvPoint> PrepMapper::MapCameraPixel(MvPoint pixel) const {
  if (vrmode) return VRFromSource(pixel);
  const double w = std::max(workWidth, 1), h = std::max(workHeight, 1);
  const MvPoint image{(2 * pixel.x + 1) / w - 1, (2 * pixel.y + 1) / h - 1};
  const auto corrected = MapFlat(kMapCameraToCorrected, image);
  if (!corrected) return std::nullopt;
  return MvPoint{(corrected->x + 1) / 2 * outputWidth - 0.5, (corrected->y + 1) / 2 * outputHeight - 0.5};
}

// Skips the stabiliser, as the padded frame lies before it, so there is no view plane to fall
// behind and a point is always returned.
MvPoint PrepMapper::MapPaddedPixel(MvPoint pixel) const {
  MvPoint p{(2 * pixel.x + 1) / std::max(paddedWidth, 1) - 1, (2 * pixel.y + 1) / std::max(paddedHeight, 1) - 1};
  if (!lensIsIdentity) p = DistortPadded(p);
  return {p.x * pixelScale_.x + pixelOffset_.x, p.y * pixelScale_.y + pixelOffset_.y};
}

MvPoint PrepMapper::VRToSource(MvPoint point) const {
  const double wc = std::max(outputWidth, 1), hc = std::max(outputHeight, 1);
  Vector direction;
  if (vrmode & VR_RECTILINEAR) {
    direction = Normalized(Vector{(2 * (point.x + 0.5) / wc - 1) * tanHalf_,
                                  (2 * (point.y + 0.5) / hc - 1) * (-tanHalf_ / outputAspect), -1});
  } else {
    // The middle of the frame looks along -z and the top row up. In a width of 3600, x = 2699.5
    // gives a longitude of 90 degrees, which is the direction +x.
    const double lambda = (point.x + 0.5) / wc * 2 * kPi - kPi, mu = (point.y + 0.5) / hc * kPi - kPi / 2;
    direction = {std::cos(mu) * std::sin(lambda), -std::sin(mu), -std::cos(mu) * std::cos(lambda)};
  }
  const Vector q = TransformDirection(direction, rotationInverse_);
  // atan2 needs only ratios, so the direction's length doesn't matter. Longitude runs from -pi to
  // pi, so neighbours on either side of the back land at opposite ends of the source.
  const double longitude = std::atan2(q.x, -q.z), latitude = std::atan2(q.y, std::hypot(q.x, q.z));
  MvPoint source{(longitude + kPi) / (2 * kPi) * workWidth - 0.5, (kPi / 2 - latitude) / kPi * workHeight - 0.5};
  // Only an image map bends VR points; another calibration is not consulted here. VRFromSource
  // follows the same rule.
  if (hasImageMap_ && calibration) {
    const MvPoint image{(2 * source.x + 1) / workWidth - 1, (2 * source.y + 1) / workHeight - 1};
    const MvPoint distorted = calibration->Distort(image, workAspect);
    source = {(distorted.x + 1) / 2 * workWidth - 0.5, (distorted.y + 1) / 2 * workHeight - 0.5};
  }
  return source;
}

// Reverses VRToSource: the image map is undone first, then the direction is turned by rotation.
std::optional<MvPoint> PrepMapper::VRFromSource(MvPoint point) const {
  if (hasImageMap_ && calibration) {
    const MvPoint image{(2 * point.x + 1) / workWidth - 1, (2 * point.y + 1) / workHeight - 1};
    const MvPoint ideal = calibration->Undistort(image, workAspect);
    point = {(ideal.x + 1) / 2 * workWidth - 0.5, (ideal.y + 1) / 2 * workHeight - 0.5};
  }
  const double lambda = (point.x + 0.5) / std::max(workWidth, 1) * 2 * kPi - kPi;
  const double mu = (point.y + 0.5) / std::max(workHeight, 1) * kPi - kPi / 2;
  const Vector direction{std::cos(mu) * std::sin(lambda), -std::sin(mu), -std::cos(mu) * std::cos(lambda)};
  const Vector q = TransformDirection(direction, rotation);
  if (vrmode & VR_RECTILINEAR) {
    // A rectilinear view can't show what lies beside or behind it. The full sphere below has a
    // place for each direction.
    if (q.z >= 0) return std::nullopt;
    const double c = 1 / tanHalf_;
    return MvPoint{(1 - q.x * c / q.z) * 0.5 * outputWidth - 0.5,
                   (1 - q.y * (-c * outputAspect) / q.z) * 0.5 * outputHeight - 0.5};
  }
  const double longitude = std::atan2(q.x, -q.z), latitude = std::atan2(q.y, std::hypot(q.x, q.z));
  return MvPoint{(longitude + kPi) / (2 * kPi) * outputWidth - 0.5, (kPi / 2 - latitude) / kPi * outputHeight - 0.5};
}

// Passes neither the lens nor the padding flag, so a flat shot's result stays on the padded plane,
// before distortion. A whole mapper is built for the one point.
std::optional<MvPoint> MapPrepPoint(MrvI& scene, int shot, int frame, MvPoint point, PrepPassFlags passFlags) {
  return PrepMapper::ForShot(scene, shot, frame, passFlags).MapPoint(kMapToCamera | kMapStabilize, point);
}
