// Finding the features of a filmed calibration target: the dots of a dot grid, or the corners of a checkerboard.
//
// Positions are normalised image coordinates: u from -1 at the left edge to +1 at the right, v from -1 at the top to
// +1 at the bottom; the centre of pixel column k of a W-pixel-wide image is u = (k + 0.5) * 2 / W - 1.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/image/img_buffer.h"
#include "core/math/vector.h"

class MrvI;
struct BWImage;

/// One detected feature.
struct GridCandidate {
  int64_t trackerId = 0;  ///< the unique id of the tracker made from it, once that exists
  float u = 0, v = 0;
  uint16_t contrast = 0;  ///< the ring contrast of the detection, in 16-bit grey levels
  uint16_t mergeCount = 1;
};

/// The checkerboard corner response of `image`: a new one-channel float image of the same size, in [0, 1], in which
/// corners are dark (0 at the strongest). `scale` is the filter's size in pixels (the detector uses 4), `aspect` the
/// image aspect, which with the pixel count gives the pixel shape. An image without contrast in its central quarter,
/// or without any corner response, comes back uniformly 1 (no corners).
ImgPtr CheckeredCorners(const ImgBuffer& image, double scale, double aspect);

/// The dark round features of one 16-bit grey frame, those closer than about four pixels merged at their mean
/// position; `pixelAspect` is a pixel's width over its height. In row order, including the weak ones.
std::vector<GridCandidate> FindGridCandidates(const BWImage& grey, double pixelAspect);

/// Merges candidates closer than `tolerance` (normalised v; u in proportion) into the first, at their mean position.
/// `merged` hears of each one removed, beside the one it merges into, which it may change. The candidates must be in
/// order of v.
void MergeGridCandidates(std::vector<GridCandidate>& candidates, double toleranceU, double toleranceV,
                         const std::function<void(GridCandidate& kept, const GridCandidate& gone)>& merged = {});

/// The same merge over candidates in any order, each with its own tracker: of those that collapse into one, the first
/// in the given order keeps its tracker, and `removed` hears of the others. The candidates end in order of v.
void MergeTrackedCandidates(std::vector<GridCandidate>& candidates, double toleranceU, double toleranceV,
                            const std::function<void(const GridCandidate&)>& removed);

/// Whether features lie on a lattice, as the nodes of a filmed calibration target do, seen through a lens and in
/// perspective: at least a quarter of them are the middle of two crossing rows. `points` are in any units in which
/// horizontal and vertical distances compare (pixels, or normalised u times the image aspect and v). Fewer than four
/// points are no lattice.
bool FormLattice(std::vector<MvPoint> points);

/// Makes one tracker on camera `object` for each dot (or checkerboard corner) found in its shot at `frame`, tracks
/// each onto its feature at that frame and removes those that converged onto the same one. Features nearer the image
/// edge than the smoothing and the ring reach are not sought. The caller holds the undo transaction ("Create lens grid
/// trackers"). Returns 1, or 0 when the camera has no shot with an image size and aspect.
int CreateLensGridTrackers(MrvI& scene, int object, int frame, bool checkerboard);
