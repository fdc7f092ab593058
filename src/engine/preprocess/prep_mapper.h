// The preprocessor's geometry for one frame or field. It relates the camera side (distorted, unpadded) to the corrected
// side (padded, undistorted, stabilised), on which trackers live. Image coordinates run from -1 to 1 between the
// image's edges, y downward; pixel centres are at whole numbers. Threads may share a mapper.
#pragma once

#include <optional>

#include "core/math/rect.h"
#include "core/math/transform.h"
#include "engine/preprocess/fetch_request.h"
#include "engine/preprocess/prep_pipeline.h"

/// Flags of MapPoint: the direction, and the stages to go through.
inline constexpr int kMapToCamera = 1, kMapStabilize = 2, kMapLens = 4, kMapPadding = 8;
inline constexpr int kMapCameraToCorrected = 14, kMapCorrectedToCamera = 15;

class PrepMapper {
 public:
  /// Where the camera image's border falls on the corrected side.
  struct Border {
    MvRectD inner, outer;
    double zoom = 0;  ///< the enlargement that leaves none of it in the frame
  };
  /// Where the optical axis falls, and how that moves as the axis turns along its x and y.
  struct Axis {
    MvPoint point, dx, dy;
  };

  /// The size is that of the preprocessor's input.
  PrepMapper(const FetchRequest& request, int field, int width, int height, PrepPassFlags passFlags = 0);
  /// All of a shot's settings at a frame, for images of its footage's size. An interlaced shot's field is that of
  /// `fieldFrame` where one is given, else the frame's own.
  static PrepMapper ForShot(MrvI& scene, int shot, int frame, PrepPassFlags passFlags = 0,
                            std::optional<int> fieldFrame = std::nullopt);

  /// In image coordinates. Nothing for a point behind the view, or one that the lens can't undistort.
  std::optional<MvPoint> MapPoint(int flags, MvPoint point) const;
  /// From a corrected pixel to a camera pixel, and back.
  std::optional<MvPoint> MapOutputPixel(MvPoint pixel) const;
  std::optional<MvPoint> MapCameraPixel(MvPoint pixel) const;
  /// From a pixel of the padded, undistorted, unstabilised image to a camera pixel.
  MvPoint MapPaddedPixel(MvPoint pixel) const;

  /// Fills `cropRect`, `filterRect` and `subsampledFilterRect`; true when a window is empty.
  bool ComputeWindows();
  /// The box around the corrected frame, in camera image coordinates.
  MvRectD FrameBoundsInSource() const;
  /// Maps the corrected-side point `step` hundredths of the way from `p` to `q` to the camera side, as
  /// FrameBoundsInSource does, and widens `rect` (left, top, right, bottom as minima and maxima) to take it in.
  void AccumulateEdgePoint(const MvPoint& p, const MvPoint& q, int step, MvRectD& rect) const;
  Border SourceBorderInOutput() const;
  Axis AxisImage() const;

  PrepPassFlags passFlags;  ///< the mapper heeds kPassGeometryOnly and kPassPaddedFrame
  int interpolation;
  int vrmode;  ///< 0 off; with VR_RECTILINEAR the corrected side is a flat view, else a panorama itself
  bool apply, keepAlpha, gyroBlend, needsWarp = false, lensIsIdentity = true;
  int subsample = 1, shift = 0;

  int workWidth = 0, workHeight = 0;  ///< the camera side
  double workAspect = 1, pixelAspect = 1;
  PrepPadding padding;
  /// The padding in pixels; in apply mode, the camera image's place in the padded one.
  ImgRect padInsets;
  int paddedWidth = 0, paddedHeight = 0;
  double paddedAspect = 1;
  int outputWidth = 0, outputHeight = 0;  ///< the corrected side
  double outputAspect = 1, outputPixelAspect = 1;

  CaliMapPtr calibration;  ///< never null: the lens preset, or the shot's own lens
  FieldStab stab;
  Transform rotation;  ///< of the stabiliser, on row vectors
  PrepROI roi;
  ImgRect cropRect;              ///< the region of interest, in corrected pixels
  ImgRect filterRect;            ///< the camera pixels that it needs, on the subsampling grid
  ImgRect subsampledFilterRect;  ///< the same in pixels of the subsampled camera image

 private:
  void SizeForRemoval(const FetchRequest& request, int width, int height);
  void SizeForApplying(const FetchRequest& request, int width, int height);
  void SetUpRotation();
  std::optional<MvPoint> MapFlat(int flags, MvPoint point) const;
  MvPoint VRToSource(MvPoint point) const;
  std::optional<MvPoint> VRFromSource(MvPoint point) const;
  /// The lens stage on padded image coordinates, undistorted to distorted, and back.
  MvPoint DistortPadded(MvPoint point) const;
  std::optional<MvPoint> UndistortPadded(MvPoint point) const;

  bool hasImageMap_;
  double scale_, lensScale_ = 1;
  MvPoint padScale_, padOffset_;      // camera = padded * scale + offset, axis by axis, in image coordinates
  MvPoint pixelScale_, pixelOffset_;  // the same from padded image coordinates to camera pixels
  double tanHalf_ = 1;                // of the stabiliser's field of view
  Transform rotationInverse_;
  Transform correctedFromPadded_, paddedFromCorrected_;  // image coordinates
  Transform paddedFromPixel_, pixelFromPadded_;          // corrected pixels
  Transform pixelMatrix_;  // corrected pixels to camera pixels when `directPixels_`, else to padded coordinates
  bool directPixels_ = false;
};

/// The rotation Ry(pan) Rx(tilt) Rz(roll), for row vectors, and its angles. A uniform scale in the matrix is divided
/// out and reported by its first row's length.
Transform PanTiltRollToMatrix(const Vector& angles);
Vector MatrixToPanTiltRoll(const Transform& matrix, double* scale = nullptr);

/// From the corrected side to the unstabilised image, through the frame's own mapping (its field's stabiliser in an
/// interlaced shot); nothing for a point behind the view. The pass flags are those of the picture it is drawn over.
std::optional<MvPoint> MapPrepPoint(MrvI& scene, int shot, int frame, MvPoint point, PrepPassFlags passFlags = 0);
