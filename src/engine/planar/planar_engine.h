// The bridge to the planar-tracker engine, which tracks planar trackers of the engine kind (TKTYPE_TEVRA). The
// engine reads the run context's frame windows as vision-library images that wrap their 8-bit buffers without copying.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/planar/planar_warp.h"

class ImgBuffer;
class MrvI;
struct PlanarRunContext;
struct Kyr_Image;

struct KyrImageRelease {
  void operator()(Kyr_Image* image) const;
};
/// Frees the record only: the pixels stay the buffer's, which must outlive it.
using KyrImagePtr = std::unique_ptr<Kyr_Image, KyrImageRelease>;

/// An 8-bit buffer with one or three channels as a grey or colour image, rows in storage order; null otherwise.
KyrImagePtr ImgBufferAsKyrImage(const ImgBuffer& buffer);
/// The buffer's alpha plane as a grey image; null without one.
KyrImagePtr ImgBufferAlphaAsKyrImage(const ImgBuffer& buffer);

struct PlanarEngineResult {
  PlanarQuad corners;
  double error = 0;
  bool reachedEdge = false;  ///< the predicted quad left the frame's valid area
  /// The step from the earlier to the later of two adjacent frames, in normalised frame coordinates, stored at the
  /// later one (`homographyFrame`).
  std::optional<std::array<double, 9>> homography;
  int homographyFrame = -1;
};

/// Tracks an engine-kind planar tracker into the frame, on a context made ready by Init (and given `fixref` or
/// `predpos` when wanted): the reference and its window, the search set up at the prediction (the coarse match's when
/// `coarse`), the edge check, the search window, the engine. On success the context's `rescorners` (w = 1) and
/// `respos` hold the result too. Nothing, with the reason in `why`, when it can't.
std::optional<PlanarEngineResult> RunPlanarTevra(PlanarRunContext& context, int frame, std::string& why,
                                                 bool coarse = true);

/// Tracks the context's `curfrm` from `reffrm` through the engine, on its windows `zref` and `zcur` made 8-bit at the
/// search window's size, the reference matte its weight within the corners `refcorners2d`. The engine searches the
/// whole search window for the plane, so the window's place is the prediction.
std::optional<PlanarEngineResult> TevraTrackFrame(PlanarRunContext& context, std::string& why);

// Corner sets and their homographies, in normalised frame coordinates.

/// a x b of row-major 3 x 3 matrices.
std::array<double, 9> MultiplyHomographies(const std::array<double, 9>& a, const std::array<double, 9>& b);
/// None when the matrix is singular.
std::optional<std::array<double, 9>> InvertHomography(const std::array<double, 9>& m);

/// The homography taking the four `from` corners onto the four `to` corners, h22 = 1.
std::array<double, 9> PlanarHomographyFromCorners(const PlanarQuad& from, const PlanarQuad& to);
/// The quad at a frame: its key when it has one, else what was tracked there.
PlanarQuad PlanarQuadAt(const MrvI& scene, int tracker, int frame);
/// Each corner times H, divided by its w unless that is 0.
PlanarQuad PlanarTransformCorners(const std::array<double, 9>& H, const PlanarQuad& corners);
/// Pixel positions (pixel centres at whole numbers) of a frame of W x H.
std::array<MvPoint, 4> PlanarCornersToPixels(const PlanarQuad& corners, int width, int height);
double MaxCornerDistance(const std::array<MvPoint, 4>& a, const std::array<MvPoint, 4>& b);

/// A correction of an engine-tracked path: the corrected corners and positions of its frames, the main frame
/// apart, and the frame-to-frame homographies of the corrected path.
struct DriftResult {
  struct Frame {
    PlanarQuad corners;
    MvPoint position{-1, -1};
  };
  bool valid = false;
  std::map<int, Frame> corrected;
  Frame main;
  int mainFrame = -1;
  std::map<int, std::array<double, 9>> steps;
};

/// The frame-to-frame homographies of a corrected path, each stored at the later frame of its pair: every corrected
/// frame paired with its neighbour towards `anchor` (the anchor's corners, or that neighbour's corrected corners;
/// a frame whose neighbour is neither is left out). Empty for an invalid result.
std::map<int, std::array<double, 9>> PlanarStepHomographies(const DriftResult& result, int anchor,
                                                            const PlanarQuad& anchorCorners);
/// After an engine track of `frame`: every N-th frame from the key (N the tracker's drift reduction), re-tracks it
/// straight from N frames back and, when both agree, bends the frames between onto the direct result.
DriftResult DriftToNextKey(MrvI& scene, int tracker, int frame, int reference, const PlanarQuad& chained);
/// Bends a chain of stored steps (frame j holds the step from j - 1) so that it ends at the target's corners: by
/// spreading the correction (the engine's drift adjustment), or, in product mode, by moving the whole chain.
DriftResult AdjustTevraPathToKey(MrvI& scene, int tracker, bool backward,
                                 const std::map<int, std::array<double, 9>>& steps, bool productMode);
/// Writes a correction's frames (corners, positions, steps) into the scene; the caller holds the transaction.
void ApplyDriftResult(MrvI& scene, int tracker, const DriftResult& result);
/// After a key of an engine-kind tracker changed: bends the tracked path on both sides so that it reaches the key.
void ReduceTevraDrift(MrvI& scene, int tracker, int keyFrame);
