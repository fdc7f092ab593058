// Which image is wanted: a frame, and a snapshot of every shot setting that shapes it. The preprocessor reads nothing
// else, and the frame cache reuses an image only for a request that matches.
#pragma once

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "core/math/vector.h"
#include "engine/color/shot_curves.h"
#include "engine/formats/fetch_options.h"
#include "engine/lens/cali_map.h"

class ColorMap;
class MrvI;

/// With raw caching the cache holds early frames, and the late stage runs on each use. Without it the early stage is
/// the full one, and there is no late one.
enum PrepStage { EARLY_STAGE = 1, LATE_STAGE = 2, FULL_STAGE = 3 };

/// Bits of SHOT_GYRO_MODE.
inline constexpr int GYRO_TRANSLATE = 0x01, GYRO_ROTATE = 0x02, GYRO_ANIMATE_ZOOM = 0x04, GYRO_ANIMATE_SHIFT = 0x08,
                     GYRO_PEG_TRANSLATION = 0x20, GYRO_PEG_ROTATION = 0x40, GYRO_RESAMPLE = 0x80;
/// Bits of SHOT_VRMODE: the source is a panorama; the output is an ordinary view into it.
inline constexpr int VR_PANORAMA = 1, VR_RECTILINEAR = 2;
/// Values of SHOT_PRECHAN, and bits of SHOT_PREMIRROR.
inline constexpr int PRECHAN_RGB = 0, PRECHAN_LUMA = 1, PRECHAN_RED = 2, PRECHAN_GREEN = 3, PRECHAN_BLUE = 4,
                     PRECHAN_ALPHA = 5;
inline constexpr int PREMIRROR_LEFT_RIGHT = 1, PREMIRROR_TOP_BOTTOM = 2;

/// Fractions of the image's width and height, added around the corrected image.
struct PrepPadding {
  double left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const PrepPadding&) const = default;
};

/// Spans centre ± size in image coordinates.
struct PrepROI {
  MvPoint center, size{1, 1};
  bool operator==(const PrepROI&) const = default;
};

struct PrepLevels {
  double low = 0, mid = 0.5, high = 1;
  bool operator==(const PrepLevels&) const = default;
};

/// The stabiliser at one field. Angles are radians; an orientation is pan, tilt, roll.
struct FieldStab {
  Vector actual, reference;
  double motionU = 0, motionV = 0;
  double rotation = 0, scale = 1, fov = kPi / 4;
  /// The ten reals and the field-of-view value.
  bool Equal(const FieldStab& other) const { return *this == other; }
  bool operator==(const FieldStab&) const = default;
};

/// The defaults change nothing.
struct FetchRequest {
  /// Bits of `stabFlags`.
  static constexpr int kStabTracks = 1, kStabAdjusted = 2;

  FetchRequest() = default;
  /// As Init.
  FetchRequest(MrvI& scene, int shot, int shotFrame, PrepStage stage);
  FetchRequest(MrvI& scene, int shot, int shotFrame, PrepStage stage, bool rawCache);
  /// Clears the record, then fills it with the shot's settings at the frame for the stage. `shotFrame` counts fields
  /// in an interlaced shot. Only reads the scene. Without raw caching every stage is the full one, and asking for the
  /// late one is a fatal check. A caller that takes an image through both stages reads the preference once and passes
  /// it, so that the two requests agree on it.
  void Init(MrvI& scene, int shot, int shotFrame, PrepStage stage);
  void Init(MrvI& scene, int shot, int shotFrame, PrepStage stage, bool rawCache);

  /// Whether both give the same image.
  bool Matches(const FetchRequest& stored) const;
  /// Whether a shot frame number `a` (which counts fields in the field modes) is the first field of its frame, and
  /// that frame: for modes 1 and 2 a shifted right by one, else a.
  static std::pair<bool, int> FieldOf(int a, int interlace);
  bool Resamples() const;
  bool UsesSourceAspect() const;
  FetchOptions ReadOptions() const { return {wantAlpha, processDepth, rangeAdjust}; }
  bool operator==(const FetchRequest&) const = default;

  int frame = 0;  ///< of the source: never a field
  bool wantAlpha = false, keepAlpha = false;
  int processDepth = kDepth8, outputDepth = kDepth8;
  double rangeAdjust = 0;
  bool apply = false;  ///< puts the distortion on, in place of taking it off
  int interlace = 0, subsample = 0;
  int fieldsPerFrame = 1;  ///< 2 in the modes whose fields are frames of their own
  double blur = 0, hipass = 0, lumaBlur = 0, chromaBlur = 0, denoise = 0;

  double sourceAspect = 1, outputAspect = 1, plateWidth = 0;
  int outHRes = 0, outVRes = 0;  ///< 0 unless the output is resampled
  PrepPadding padding;
  PrepROI roi;
  PrepLens lens;
  double scale = 1;
  int interpolation = 1;  ///< a ResampleKernel
  int mirror = 0, vrmode = 0;

  std::shared_ptr<const ColorMap> colorMap;
  PrepLevels levels;
  double color = 1, hue = 0, exposure = 0;  ///< saturation, degrees, half stops
  int channel = PRECHAN_RGB;
  bool invert = false;
  int rivadaFlags = 0;
  std::array<double, 4> rivadaParms{};  ///< least input and output, greatest input and output
  std::array<KurveKnots, 5> rivada;

  bool gyroBlend = false, needsWarp = false;
  int stabFlags = 0;
  std::array<FieldStab, 2> fieldStab;  ///< for the even rows and the odd ones
};
