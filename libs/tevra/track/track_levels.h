// The region's working images: the reference region and the target's search window as grey float pyramids with
// validity, cut from the tracker's images, smoothed, and halved level by level. Positions are level-0 pixels of the
// tracker's images (pixel centres at +0.5); level k samples every 2^k pixels. The grey plane is the colour channel of
// the largest variance; a region tracked in colour holds the red, green and blue planes besides, which the pixel
// matcher reads.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kyrrel/image/image.h"
#include "kyrrel/linalg/fixed_matrix.h"
#include "tevra/common/halden_callbacks.h"
#include "tevra/track/image_track.h"

struct TrackImageLevel {
  int width = 0, height = 0;
  double x0 = 0, y0 = 0;  ///< level-0 position of the crop's top-left corner
  int scale = 1;          ///< 2^level
  std::vector<float> pixels;
  std::vector<uint8_t> valid;
  std::vector<std::vector<float>> colour;  ///< red, green and blue planes of a colour level; empty for grey

  bool empty() const { return width <= 0 || height <= 0; }
  bool hasColour() const { return !colour.empty(); }
  float at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  float colourAt(int channel, int x, int y) const { return colour[channel][static_cast<size_t>(y) * width + x]; }
  bool validAt(int x, int y) const { return valid[static_cast<size_t>(y) * width + x] != 0; }
  /// The level-0 position of pixel (x, y)'s centre.
  double centreX(int x) const { return x0 + (x + 0.5) * scale; }
  double centreY(int y) const { return y0 + (y + 0.5) * scale; }
  /// Bilinear value at a level-0 position; false when a neighbour is invalid or outside.
  bool sample(double qx, double qy, float& value) const;
  /// The same with the gradient, per level-0 pixel.
  bool sampleGradient(double qx, double qy, float& value, float& gx, float& gy) const;
  /// The value and gradient of each colour plane at a level-0 position, from the one cell that the inside test of
  /// sampleGradient admits; false where it fails.
  bool sampleColourGradient(double qx, double qy, float (&value)[3], float (&gx)[3], float (&gy)[3]) const;
};

/// Where the search looks in the target: level-0 pixels, as placed before it was clipped to the target.
struct TrackSearchWindow {
  int x0 = 0, y0 = 0, width = 0, height = 0;
};

struct TrackLevels {
  /// The levels' positions (TrackImageLevel::x0, y0 and what is sampled) are in the levels' frame: level-0 pixels of
  /// the reference image less `referenceOrigin` for the reference levels, of the region's own image less
  /// `regionOrigin` for the region levels, of the target image less `searchOrigin` for the target levels. The origins
  /// are 0 as the levels are built (the images' own pixels); a tracker's region moves them to its working frame
  /// (toWindowFrame), where each window starts at 0 and a homography maps the region's window onto the search window.
  std::vector<TrackImageLevel> reference, target;
  /// The levels of a region defined in another image than the tracker's reference image, cut from that image with
  /// its own camera and mask; empty when the region is defined in the reference image, whose levels then serve.
  /// They and the reference levels are to show the same pixels at the same places of their windows.
  std::vector<TrackImageLevel> region;
  /// Where the search looks in the target, level-0 pixels of the target image (not of the levels' frame).
  TrackSearchWindow searchWindow;
  /// The region's window in the reference image, level-0 pixels of the reference image: its corner is the reference
  /// origin.
  TrackSearchWindow regionWindow;
  /// The region's window in the image it is defined in: its corner is the region origin, the homography's frame.
  TrackSearchWindow regionImageWindow;
  double referenceOrigin[2] = {0, 0}, regionOrigin[2] = {0, 0}, searchOrigin[2] = {0, 0};
  double centreX = 0, centreY = 0;  ///< the region's centre in the levels' frame
  double halfSize = 1;              ///< half the larger side of the region
  /// The region's own window, level-0 pixels: the template whose size the size prior measures.
  int regionWidth = 0, regionHeight = 0;
  double zh = 1;              ///< the cameras' third homogeneous coordinate
  bool targetMasked = false;  ///< the target brought a mask of its own
  /// The region's camera is of the equirectangular kind: the search's warps run with the warp options'
  /// equirectangular variant.
  bool equirectangular = false;
  /// The tracker's two images were one image seen through one camera: the reference levels are the target's levels
  /// cut to the region's window, not a pyramid of their own.
  bool sharedPyramid = false;
  /// The region camera's and the target camera's matrices from normalised rays to the pixels of the working frame.
  Kyr_Matrix33 referenceCalibration{}, targetCalibration{};

  /// The levels of the region in the image it is defined in.
  const std::vector<TrackImageLevel>& regionLevels() const { return region.empty() ? reference : region; }
  /// The normalised-coordinate motion of a homography in the levels' frame.
  Kyr_Matrix33 motionFromHomography(const Kyr_Matrix33& H) const;
  /// Moves the levels, their centre and calibrations from the images' pixels to the working frame: the reference and
  /// region levels' corners at their windows' origins, the target levels' at the search window's origin as placed
  /// before clipping. A homography follows as T(-search origin) H T(region origin).
  void toWindowFrame();
};

/// The region's levels cut from the target's levels: at each level the pixels the window [x0, x0 + width) x
/// [y0, y0 + height) touches, valid where the mask is set inside the window (halved as the pyramid halves). The mask's
/// pixel (0, 0) lies at level-0 position (maskX0, maskY0).
std::vector<TrackImageLevel> regionLevelsOf(const std::vector<TrackImageLevel>& target, const Kyr_Image* mask, int x0,
                                            int y0, int width, int height, int maskX0 = 0, int maskY0 = 0);

/// The grey values of the region's most informative channel and their gradient magnitudes inside the mask.
Kyr_Bool bRegionGradientMagnitudes(const Kyr_Image* image, const Kyr_Image* mask, const Kyr_ImageWindow& window,
                                   const HaldenCallbackStruct* callbacks, std::vector<float>& magnitudes);

/// The colour channel of the largest variance (single precision) over the window's pixels whose mask bit is set
/// (all of them without a mask), as the channel selector 1 red, 2 green, 3 blue: green when it ties with either
/// other, then blue over red; green for an empty window or one without such a pixel. False (code 1) for pixels that
/// cannot be read as colour.
Kyr_Bool bComputeActiveChannel(const Kyr_Image* image, const Kyr_Image* mask, const Kyr_ImageWindow& window,
                               int* channel);

/// Cuts a region out of an image: its window is the mask's set pixels (the whole image without a mask; for a
/// nonlinear camera the bounding box of their undistorted positions) grown to even sides where the image leaves
/// room. `origin` receives the window's corner plus the image's own offset, `height` and `width` its size. With an
/// image output the region is formed too (an output that holds an image is reused): for a linear camera a view of
/// the window in the image's format, or with the active-channel switch set and a colour image a copy of its channel
/// of the largest variance (`channel`, the selector, and `statistics`, the window it was chosen over), and the
/// mask's window; for a nonlinear camera the image warped into the window's linear camera (same focal lengths, the
/// principal point moved by the window's corner), with an all-set mask of the window's size when there is a mask.
/// Outputs written stay with the caller. Code 1 on a failure; the camera's code when a corner cannot be mapped.
Kyr_Bool bExtractRegion(const Kyr_Image* image, const Kyr_Image* mask, const Kyr_Camera* camera, int activeChannel,
                        Kyr_Image** regionImage, Kyr_Image** regionMask, uint32_t* origin, uint32_t* height,
                        uint32_t* width, int* channel, Kyr_ImageWindow* statistics,
                        const HaldenCallbackStruct* callbacks);

/// The reference's half of a region's levels, taken before the search window is placed: the region's window and
/// chosen channel in the tracker's reference image and, unless the tracker's two images are one image seen through
/// one camera (when only the window is computed), the region's level 0 cut from the reference.
struct ReferenceExtraction {
  const Kyr_Image* mask = nullptr;  ///< the reference mask (borrowed)
  Kyr_ImageWindow window{};
  int channel = 0;
  bool colourPlanes = false;
  bool sameImage = false;
  TrackImageLevel level;
  /// One image through one nonlinear camera: the pixels of the region's window whose undistorted samples come from
  /// inside the reference mask.
  std::unique_ptr<Kyr_Image, void (*)(Kyr_Image*)> validity{nullptr,
                                                            [](Kyr_Image* i) { kyr_image_free_va(i, nullptr); }};
};
Kyr_Bool bExtractReferenceLevel(const Kyr_Image* reference, const Kyr_Image* referenceMask, const Kyr_Image* target,
                                const Kyr_Camera* referenceCamera, const Kyr_Camera* targetCamera,
                                const HaldenCallbackStruct* callbacks, bool colour, ReferenceExtraction& extraction);
/// The other half: the search window placed about the reference's window and clipped to the target (code 23 under
/// "pTrackRegion" when nothing is left, told by `missedTarget`), and the target's level 0 formed as the whole window
/// as placed: zero and not seen outside the target, the part inside copied from it and smoothed on its own. The
/// reference's and the target's levels are then halved, the target's from the window's own corner.
Kyr_Bool bBuildSearchLevels(ReferenceExtraction& extraction, const Kyr_Image* target, const Kyr_Image* targetMask,
                            const Kyr_Camera* referenceCamera, const Kyr_Camera* targetCamera,
                            const TrackRegionParams& params, int levelCount, const HaldenCallbackStruct* callbacks,
                            TrackLevels& levels, bool* missedTarget = nullptr,
                            const TrackRegionWorkImages* work = nullptr);

/// The region's levels (bExtractReferenceLevel, then bBuildSearchLevels). With a nonlinear camera (null is linear) the
/// region and the search window are found and cut in the camera's undistorted pixels, the image warped through the
/// camera into the linear camera of the same focal lengths and principal point, so that the region's homography acts on
/// undistorted pixels. `missedTarget`, when given, tells whether a failure was a search window wholly outside the
/// target (code 23 under "pTrackRegion"). With `colour` the levels of colour images hold their colour planes as well.
Kyr_Bool bBuildTrackLevels(const Kyr_Image* reference, const Kyr_Image* referenceMask, const Kyr_Image* target,
                           const Kyr_Image* targetMask, const Kyr_Camera* referenceCamera,
                           const Kyr_Camera* targetCamera, const TrackRegionParams& params, int levelCount,
                           const HaldenCallbackStruct* callbacks, TrackLevels& levels, bool colour = false,
                           bool* missedTarget = nullptr, const TrackRegionWorkImages* work = nullptr);

/// The region levels (TrackLevels::region) of a region defined in another image than the tracker's reference image:
/// its window found in `image` with `camera` and `mask` as the reference's is, cut in its channel of the largest
/// variance, smoothed in an image of its own and halved into the caller's third array of level images. With `colour`
/// a colour region's levels hold its colour planes as well. A failure leaves its callees' entries for the caller to
/// record over.
Kyr_Bool bBuildRegionLevels(const Kyr_Image* image, const Kyr_Image* mask, const Kyr_Camera* camera,
                            const TrackRegionParams& params, int levelCount, const HaldenCallbackStruct* callbacks,
                            TrackLevels& levels, bool colour = false, const TrackRegionWorkImages* work = nullptr);

/// A region image's level 0 and its window there, extracted before the search window is placed (so that a failing
/// extraction is the failure reported) and smoothed and halved after it: bBuildRegionLevels in two halves.
struct RegionExtraction {
  TrackImageLevel level;
  TrackSearchWindow window;
};
Kyr_Bool bExtractRegionLevel(const Kyr_Image* image, const Kyr_Image* mask, const Kyr_Camera* camera,
                             const HaldenCallbackStruct* callbacks, bool colour, RegionExtraction& extraction);
Kyr_Bool bFinishRegionLevels(RegionExtraction& extraction, const TrackRegionParams& params, int levelCount,
                             const HaldenCallbackStruct* callbacks, TrackLevels& levels,
                             const TrackRegionWorkImages* work = nullptr);

/// What a search without rotation or scale steps leaves for the debug dumps: the chamfer depth of the reference
/// level (the weights of its samples) and the correlation surface, one score an offset tried: column c is the shift
/// c 2^level - border columns, row r likewise (-2 where no score could be formed).
struct SearchSurface {
  std::vector<uint16_t> chamfer;
  std::vector<float> scores;
  int width = 0, height = 0;
};

/// What the search reports its progress by: `amount` in all, shared among its candidates and handed to the
/// correlation, which adds it to `counter`.
struct SearchProgress {
  double amount = 0;
  ProgressCounter* counter = nullptr;
};

/// Where the search found the region: the shift of the best placement in level-0 pixels of the target, one of
/// -border, -border + 2^level, ... up to +border each way.
struct SearchOffset {
  int x = 0, y = 0;
};

/// The correlation search over translation (and rotation and scale, when their ranges are not 0) at the coarse
/// level that the search range picks, in all three colours when the levels hold them. Updates the homography and
/// gives the best score, the found offset (left as it was without a positive score), the level searched and whether
/// rotation or scale steps were tried. The chamfer map of the region is formed in `workImage` when one is given; a
/// chamfer map that cannot be made fails the search.
Kyr_Bool bSearchRegion(const TrackLevels& levels, const TrackRegionParams& params,
                       const HaldenCallbackStruct* callbacks, const SearchProgress& progress, Kyr_Matrix33& homography,
                       double& score, SearchOffset& offset, int& searchLevel, bool& stepped,
                       SearchSurface* surface = nullptr, Kyr_Image* workImage = nullptr,
                       const TrackRegionWorkImages* work = nullptr);

/// The level the search of a motion of up to `range` level-0 pixels runs at, and the one finer that its rotated and
/// scaled templates are made at (the same at level 0).
int searchLevelFor(const TrackLevels& levels, int range);
inline int warpLevelFor(int searchLevel) { return searchLevel > 0 ? searchLevel - 1 : 0; }

/// The rotation and scale steps each side of a search: a rotation step turns the corners of the reference at the
/// warp level by `rotationStep` pixels, a scale step is 0.02.
struct SearchSteps {
  int rotation = 0, scale = 0;
};
SearchSteps searchStepsFor(const TrackLevels& levels, const TrackRegionParams& params, int warpLevel);

/// `visible` is true unless the region's valid pixels number more than 1/`acceptance` times those that land on valid
/// target pixels (a region without valid pixels is not hidden). False when a mask cannot be copied or warped.
Kyr_Bool bRegionVisible(const TrackLevels& levels, const Kyr_Matrix33& homography, double acceptance,
                        const HaldenCallbackStruct* callbacks, bool& visible);

/// The level smoothed `passes` times by the masked cross kernel (masked_smoothing.h), its valid pixels as the mask.
Kyr_Bool gbSmoothLevel(TrackImageLevel& level, int passes, const HaldenCallbackStruct* callbacks);

/// Separable Gaussian smoothing of a float plane in row bands through the worker pool. The plane is first put in
/// `input` when given, and the smoothing is formed in `smoothed` and `temporary` when given.
Kyr_Bool gbSmoothPlane(std::vector<float>& pixels, int width, int height, double sigma,
                       const HaldenCallbackStruct* callbacks, Kyr_Image* input = nullptr, Kyr_Image* smoothed = nullptr,
                       Kyr_Image* temporary = nullptr);
