// A planar tracker's region as four corners, and the plane's canonical image.
//
// Corners are normalised frame positions (-1 at the left or top edge, +1 at the right or bottom) and homogeneous:
// (x, y, w), w = 1 for a 2-D tracker. Corner 0 is plane point (u, v) = (0, 0), corner 1 (1, 0), corner 2 (0, 1),
// corner 3 (1, 1). Each component is interpolated bilinearly over (u, v); for homogeneous corners that come from one
// projection of the plane this is exactly that projection. Pixel (c, r) of a W x H canonical image stands for
// (c / (W - 1), r / (H - 1)).
#pragma once

#include <array>
#include <optional>

#include "core/math/vector.h"
#include "engine/planar/planar_image.h"

struct PlanarQuad {
  std::array<Vector, 4> corner;
};

/// Inclusive pixel rectangle of a canonical image.
struct PlanarRect {
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
};

MvPoint PlanarPointFromCorners(const MvPoint& uv, const PlanarQuad& quad, bool is3D);
/// The plane point of a normalised frame position; outside the quad it lies outside 0 .. 1.
MvPoint PlanarUVFromPoint(const MvPoint& point, const PlanarQuad& quad, bool is3D);
/// W and H, by the longer of each pair of opposite edges in square pixels of a frame of `aspect`.
void PlanarCanonicalSize(int frameWidth, int frameHeight, const PlanarQuad& quad, bool is3D, int& w, int& h,
                         double aspect, double factor = 1);

/// The homogeneous corners of the projective map of the unit square onto four image positions; none when three lie
/// on a line.
std::optional<PlanarQuad> ProjectiveQuad(const std::array<MvPoint, 4>& positions);
/// The 3 x 3 matrix, row-major, that takes (u, v, 1) to the quad's homogeneous positions.
std::array<double, 9> QuadHomography(const PlanarQuad& quad);

struct ZPSampler;

/// The frame seen through the quad on a W x H grid, over `rect` (the rest has weight 0). The weight is the source's
/// times whether the sample lies inside the frame.
PlanarImage WarpPlanarImage(const PlanarImage& frame, const PlanarQuad& quad, bool is3D, int w, int h,
                            const PlanarRect& rect);
/// The same into `destination`, which is made (zero-filled, scale 1) when it is empty or not a W x H warp for the
/// sampler; otherwise only rows rect.y0 .. rect.y1, columns rect.x0 .. rect.x1 and the blocks of 8 columns holding
/// rect.x0 and rect.x1 change. The rows are spread over the server; the destination takes the sampler's scale. A
/// rectangle of fewer than two rows or columns leaves it as it is, as the match error measures none.
PlanarImage& WarpPlanarImage(PlanarImage& destination, const ZPSampler& sampler, const PlanarQuad& quad, bool is3D,
                             int w, int h, const PlanarRect& rect);
/// The same on the calling thread, for work already spread over the server.
PlanarImage& WarpPlanarImageSerial(PlanarImage& destination, const ZPSampler& sampler, const PlanarQuad& quad,
                                   bool is3D, int w, int h, const PlanarRect& rect);
/// The scratch of the fused match error: W wide, a row for each worker, in the warp layout of the sampler.
PlanarImage MakeWarpScratch(const ZPSampler& sampler, int w);
/// The match error of the frame seen through the quad against `reference` (a W x H warp), warped a row at a time
/// into a row of `scratch` and never stored: the mean absolute difference per colour channel over `rect`, each pixel
/// weighted by the product of the two weights; 1000 when nothing overlaps. The rows are spread over the server, each
/// worker warping into its own row of the scratch (made anew when it has too few rows or the wrong width); the sums
/// are kept a row at a time and added in row order, so the value is the same however the rows were shared. The
/// scratch takes the sampler's scale; the weight sum goes to `weightSum` when given.
double WarpMatchError(const PlanarImage& reference, PlanarImage& scratch, const ZPSampler& sampler,
                      const PlanarQuad& quad, bool is3D, int w, int h, const PlanarRect& rect,
                      double* weightSum = nullptr);
/// The same value on the calling thread, warping into row `scratchRow` of `scratch`. 0, with nothing written, for a
/// rectangle one column or row thin.
double WarpMatchErrorSerial(const PlanarImage& reference, PlanarImage& scratch, const ZPSampler& sampler,
                            const PlanarQuad& quad, bool is3D, int w, int h, int scratchRow, const PlanarRect& rect,
                            double* weightSum = nullptr);
/// The figure of merit of a lighting-compensated candidate: the mask-weighted mean absolute difference per colour
/// channel, over whole blocks of 8 columns from the one holding rect.x0 through the one holding rect.x1 (clipped to
/// the image), rows rect.y0 .. rect.y1, in single precision per pixel and per row's weights. 0 for a rectangle one
/// column or row thin; not finite when nothing carries weight or the candidate's channels differ, so that the
/// candidate is dropped. The weight sum goes to `weightSum` when given. `parallel` spreads the rows over the server;
/// the value is the same. Images of different sizes, or a reference without a weight plane (2 or 4 channels), stop the
/// program.
double MaskFigureOfMerit(const PlanarImage& reference, const PlanarImage& warped, const PlanarRect& rect,
                         bool parallel = false, double* weightSum = nullptr);
/// Shifts each colour channel of `warped` so that its weighted mean over `rect` equals the reference's, both measured
/// from the column of rect.x0 rounded down to a multiple of 4 through rect.x1. The two images must be of one layout,
/// else the program stops. `parallel` spreads the rows over the server; the value is the same.
void CompensateUniformLighting(PlanarImage& warped, const PlanarImage& reference, const PlanarRect& rect,
                               bool parallel);
