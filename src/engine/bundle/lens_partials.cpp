#include "engine/bundle/lens_partials.h"

#include <cmath>

#include "core/os/assertion.h"
#include "engine/bundle/crank_lens.h"

// With s the squared radius m (shrunk by d^2 for a zooming distortion), dA/ds = k2 + 1.5 k3 sqrt(s) + 2 k4 s, and the
// squash S = ref / D with D = slope (ref - d) + d, so that dS/dslope = -ref (ref - d) / D^2 = S^2 (d - ref) / ref, and
// so on. With a zooming distortion s does not change with d when the ideal point scales with d, which the extra term
// of byFocal takes back.
MvPoint ClassicDistortion(const LensParams& k, double aspect2, double d, const MvPoint& ideal, bool cubicSolved,
                          ClassicSlopes* slopes) {
  const double squash = 1 / ClassicVertScale(k, d);
  const MvPoint p{ideal.x, ideal.y * squash};
  const double shrink = k.zoomingDistortion ? 1 / (d * d) : 1;
  const MvPoint stretched{aspect2 * shrink * p.x, k.eccentricity * shrink * p.y};
  const double s = Dot(p, stretched);
  const bool hasCubic = (k.cubic != 0 || cubicSolved) && k.eccentricity >= 0;
  const double root = hasCubic ? std::sqrt(s) : 0, factor = 1 + s * (k.quadratic + k.cubic * root + k.quartic * s);
  if (slopes) {
    const MvPoint byS = p * (k.quadratic + 1.5 * k.cubic * root + 2 * k.quartic * s);
    const MvPoint byY = MvPoint{0, factor} + byS * (2 * stretched.y);
    slopes->byPoint = {MvPoint{factor, 0} + byS * (2 * stretched.x), byY * squash};
    // 1 / D^2, which is 0 rather than a division by zero when D is.
    const double denominator = k.squashSlope * (k.squashRef - d) + d;
    const MvPoint bySquash = byY * (denominator == 0 ? 0 : ideal.y * squash * squash / (k.squashRef * k.squashRef));
    MvPoint* by = slopes->byParam.data();
    by[kClassicQuadratic] = p * s;
    by[kClassicCubic] = p * (s * root);
    by[kClassicQuartic] = p * (s * s);
    by[kClassicCenterU] = {1, 0};
    by[kClassicCenterV] = {0, 1};
    by[kClassicEccentricity] = byS * (p.y * p.y * shrink);
    by[kClassicSquashSlope] = bySquash * (k.squashRef * (d - k.squashRef));
    by[kClassicSquashRef] = bySquash * (d * (1 - k.squashSlope));
    slopes->byFocal = bySquash * (k.squashRef * (k.squashSlope - 1));
    if (k.zoomingDistortion) slopes->byFocal -= byS * (2 * s / d);
  }
  return p * factor + MvPoint{k.centerU, k.centerV};
}

PartiaLens::PartiaLens(const CrankLens& lens)
    : lens(&lens), values(lens.classic), aspect(lens.aspect), aspect2(lens.aspect * lens.aspect) {}

// The ideal point scales with d = base focal * zoom, so d's total rate times zoom is the rate by the base focal
// factor, and times the base focal factor the rate by the zoom.
void PartiaLens::PutFocalRate(int f, const MvPoint& byFocal, std::span<MvPoint> lensRow, MvPoint& zoom) const {
  if (lens->fovCol >= 0) lensRow[lens->fovCol] = byFocal * lens->focalAt[f];
  if (lens->zoomPerFrame && lens->zoomCol[f] >= 0) zoom = byFocal * lens->focal;
}

void MaxiPartiaLens::Distort(int f, MvPoint& out, LensJacobian& J, std::span<MvPoint> lensRow, MvPoint& zoom, double u,
                             double v, int mode) const {
  const double d = lens->FocalAt(f);
  const MvPoint ideal{u, v};
  if (mode == 1) {
    out = ClassicDistortion(values, aspect2, d, ideal, lens->d3Col >= 0, nullptr);
    return;
  }
  ClassicSlopes slopes;
  out = ClassicDistortion(values, aspect2, d, ideal, lens->d3Col >= 0, &slopes);
  J = slopes.byPoint;
  PutFocalRate(f, slopes.byFocal + J * ideal / d, lensRow, zoom);
  const auto put = [&](int column, int param) {
    if (column >= 0) lensRow[column] = slopes.byParam[param];
  };
  put(lens->d2Col, kClassicQuadratic);
  put(lens->d3Col, kClassicCubic);
  put(lens->d4Col, kClassicQuartic);
  if (lens->uvctrCol >= 0) {
    put(lens->uvctrCol, kClassicCenterU);
    put(lens->uvctrCol + 1, kClassicCenterV);
  }
  put(lens->eccCol, kClassicEccentricity);
  put(lens->squashSlopeCol, kClassicSquashSlope);
  put(lens->squashFovCol, kClassicSquashRef);
}

// The general formula with eccentricity and squash 1 and no cubic or quartic term, term by term in the same order,
// so that it gives the same numbers.
void QuadPartiaLens::Distort(int f, MvPoint& out, LensJacobian& J, std::span<MvPoint> lensRow, MvPoint& zoom, double u,
                             double v, int mode) const {
  const double d = lens->FocalAt(f), k2 = values.quadratic;
  const MvPoint p{u, v};
  const double shrink = values.zoomingDistortion ? 1 / (d * d) : 1;
  const MvPoint stretched{aspect2 * shrink * p.x, shrink * p.y};
  const double s = Dot(p, stretched), factor = 1 + s * k2;
  out = p * factor + MvPoint{values.centerU, values.centerV};
  if (mode == 1) return;
  const MvPoint byS = p * k2;
  J = {MvPoint{factor, 0} + byS * (2 * stretched.x), MvPoint{0, factor} + byS * (2 * stretched.y)};
  const MvPoint byFocal = J * p / d;
  PutFocalRate(f, values.zoomingDistortion ? byFocal - byS * (2 * s / d) : byFocal, lensRow, zoom);
  if (lens->d2Col >= 0) lensRow[lens->d2Col] = p * s;
  if (lens->uvctrCol >= 0) {
    lensRow[lens->uvctrCol] = {1, 0};
    lensRow[lens->uvctrCol + 1] = {0, 1};
  }
}

// No centre offset: every lens that gets this class has none.
void NullPartiaLens::Distort(int f, MvPoint& out, LensJacobian& J, std::span<MvPoint> lensRow, MvPoint& zoom, double u,
                             double v, int mode) const {
  out = {u, v};
  if (mode == 1) return;
  J = {};
  PutFocalRate(f, out / lens->FocalAt(f), lensRow, zoom);
}

void MakePartiaLens(CrankLens& lens) {
  if (lens.lensPartials) AssertFailed("!pl");
  if (lens.vr360 || lens.lensType != kLensClassic) return;
  const LensParams& k = lens.classic;
  // Each test is also true of a NaN.
  if (lens.squashSlopeCol >= 0 || lens.squashFovCol >= 0 || !(k.squashSlope == 1) || !(k.eccentricity == 1) ||
      lens.eccCol >= 0 || !(k.quartic == 0) || lens.d4Col >= 0 || !(k.cubic == 0) || lens.d3Col >= 0) {
    lens.lensPartials = std::make_unique<MaxiPartiaLens>(lens);
  } else if (!(k.quadratic == 0) || lens.d2Col >= 0 || !(k.centerU == 0) || !(k.centerV == 0) || lens.uvctrCol >= 0) {
    lens.lensPartials = std::make_unique<QuadPartiaLens>(lens);
  } else {
    lens.lensPartials = std::make_unique<NullPartiaLens>(lens);
  }
}
