// The bridge to the planar-tracker engine, which tracks planar trackers of the engine kind (TKTYPE_TEVRA). The
// engine reads frames as vision-library images that wrap the frame's 8-bit pixels without copying them.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/planar/planar_warp.h"

class ImgBuffer;
class MrvI;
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

struct PlanarEngineRequest {
  int tracker = -1, frame = 0, reference = -1;
  PlanarQuad start;  ///< where the plane was on the frame tracked before
  /// Where the coarse match of the plane's box (planar_coarse.h) puts its reference point at the frame: the quad
  /// predicted for the edge test is the start moved there, and the engine starts from that when it lies beyond the
  /// tracker's search size.
  std::optional<MvPoint> moved;
};

struct PlanarEngineResult {
  PlanarQuad corners;
  double error = 0;
  bool reachedEdge = false;  ///< the predicted quad left the frame's valid area
  /// The step from the earlier to the later of two adjacent frames, in normalised frame coordinates, stored at the
  /// later one (`homographyFrame`).
  std::optional<std::array<double, 9>> homography;
  int homographyFrame = -1;
};

/// Tracks an engine-kind planar tracker into the frame; nothing, with the reason in `why`, when it can't.
std::optional<PlanarEngineResult> RunPlanarTevra(MrvI& scene, const PlanarEngineRequest& request, std::string& why);

/// Tracks the frame from `reference` through the engine, predicted at `moved`, where the plane's reference point
/// lies when the plane was at `start`: a prediction beyond the tracker's search reach of the start starts the engine
/// from the start moved across to it; without one, or within reach, the engine searches about no motion.
std::optional<PlanarEngineResult> TevraTrackPredicted(MrvI& scene, int tracker, int reference, int frame,
                                                      const PlanarQuad& referenceQuad, const PlanarQuad& start,
                                                      const std::optional<MvPoint>& moved, std::string& why);

/// Tracks the frame straight from `reference`, whose corners are `referenceQuad`, through the engine. `known`, when
/// given, is the relation from the reference to the frame found already (normalised frame coordinates): the OpenCL
/// engine then refines it in its drift mode instead of searching afresh. `start`, when given, is a relation that both
/// engines refine rather than searching about no motion at all.
std::optional<PlanarEngineResult> TevraTrackFrame(MrvI& scene, int tracker, int reference, int frame,
                                                  const PlanarQuad& referenceQuad, std::string& why,
                                                  const std::array<double, 9>* known = nullptr,
                                                  const std::array<double, 9>* start = nullptr);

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
