// The bridge to the planar-tracker engine, which tracks planar trackers of the engine kind (TKTYPE_TEVRA). The
// engine reads the run context's frame windows as vision-library images that wrap their 8-bit buffers in place.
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

/// The engine's step from one frame to the other: valid only for adjacent frames, then the homography (row-major,
/// normalised frame coordinates) from the earlier frame's corners to the later one's, stored at `frame`, the later.
struct PlanarHomographyRecord {
  bool valid = false;
  std::array<double, 9> homography{};
  int frame = -1;
};

/// What the engine made of a frame: its figure of merit (0 after a track, 1e10 after a failure) and the tracked
/// corners, image points with w = 1.
struct TevraFrameResult {
  static constexpr double kFailed = 1e10;
  double merit = kFailed;
  PlanarQuad corners;
};

/// Tracks an engine-kind planar tracker into the frame on a context made ready by Init (and given `fixref` or
/// `predpos` when wanted): the reference and its window, the search set up about the prediction, the edge check
/// (`edge`, when given, is set exactly when the predicted quad reached the edge of the frame's valid area), the search
/// window, the engine. On success the context's `rescorners` (w = 1), `respos`, `srchctr` and `cornoff` hold the
/// result, `error` the engine's figure scaled to the warped reference's full intensity, and `record` the engine's
/// step; false otherwise, leaving `rescorners`, `respos` and `error` as they were.
bool RunPlanarTevra(PlanarRunContext& context, int frame, double& error, bool* edge, PlanarHomographyRecord& record);

/// Tracks the context's `curfrm` from `reffrm` through the engine, on its windows `zref` and `zcur` made 8-bit
/// buffers of the search window's size, the reference matte its weight within the corners `refcorners2d`. The engine
/// may find the plane anywhere in the search window. The merit stays 1e10 when it can't.
void TevraTrackFrame(TevraFrameResult& result, PlanarRunContext& context, PlanarHomographyRecord& record);

// Corner sets and their homographies, in normalised frame coordinates.

/// a x b of row-major 3 x 3 matrices.
std::array<double, 9> MultiplyHomographies(const std::array<double, 9>& a, const std::array<double, 9>& b);
/// None when the matrix is singular.
std::optional<std::array<double, 9>> InvertHomography(const std::array<double, 9>& m);

/// The homography taking the four `from` corners onto the four `to` corners, h22 = 1.
std::array<double, 9> PlanarHomographyFromCorners(const PlanarQuad& from, const PlanarQuad& to);
/// The corners carried by H: a 2-D tracker's made w = 1, a 3-D tracker's kept homogeneous (scaled to a mean w of 1)
/// so that they stay one projection of the plane.
PlanarQuad PlanarCarryCorners(const std::array<double, 9>& H, const PlanarQuad& quad, bool is3D);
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
/// After an engine track of `frame` to `chained` with the figure of merit `figure`: every N-th frame from the key (N
/// the tracker's drift reduction), re-tracks it straight from N frames back, starting where the chained track put
/// the plane, and, when both agree, bends the frames between onto the direct result. Nothing for a track whose
/// figure or position is not finite.
DriftResult DriftToNextKey(MrvI& scene, int tracker, int frame, int reference, const PlanarQuad& chained,
                           double figure);
/// Bends a chain of stored steps (frame j holds the step from j - 1) so that it ends at the target's corners: by
/// spreading the correction (the engine's drift adjustment), or, in product mode, by moving the whole chain.
DriftResult AdjustTevraPathToKey(MrvI& scene, int tracker, bool backward,
                                 const std::map<int, std::array<double, 9>>& steps, bool productMode);
/// Writes a correction's frames (corners, positions, steps) into the scene; the caller holds the transaction. With
/// `figure`, every corrected frame becomes tracked (status 7) with that figure of merit; otherwise each keeps its own
/// status and figure.
void ApplyDriftResult(MrvI& scene, int tracker, const DriftResult& result, std::optional<double> figure = std::nullopt);
/// After a key of an engine-kind tracker changed: bends the tracked path on both sides so that it reaches the key.
void ReduceTevraDrift(MrvI& scene, int tracker, int keyFrame);
