// Turning a fitted lens grid into the shot's preprocessing: padding that centres the lens, the distortion, the output
// geometry, the trackers moved to match, and check lines along the grid's edges.
#include <algorithm>
#include <array>
#include <cmath>

#include "engine/calibration/lens_grid.h"
#include "engine/frames/shot_reload.h"
#include "engine/preprocess/prep_mapper.h"
#include "engine/preprocess/prep_settings.h"
#include "engine/preprocess/stabilizer.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/key_track.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"

namespace {

// Each coefficient is multiplied by k to the power in its name, so a term such as n2 r^2 keeps its
// value when the unit of r becomes k times larger. With k = 1.25, a radius of 0.5 becomes 0.4 and
// n2 = 0.1 becomes 0.15625; both give 0.025.
void RescaleLens(FrameFit& lens, double k) {
  const double k2 = k * k, k3 = k2 * k, k4 = k3 * k, k5 = k4 * k, k6 = k5 * k;
  lens.n2 *= k2, lens.n3 *= k3, lens.n4 *= k4, lens.n5 *= k5;
  lens.d2 *= k2, lens.d3 *= k3, lens.d4 *= k4, lens.d5 *= k5, lens.d6 *= k6;
}

// Paddings are fractions of the source size, not pixels: left and right of its width, top and
// bottom of its height.
void PutPadding(MrvI& scene, int shot, double left, double top, double right, double bottom) {
  Scene& db = Db(scene);
  db.Put(left, SHOT, shot, SHOT_PREPADL);
  db.Put(top, SHOT, shot, SHOT_PREPADT);
  db.Put(right, SHOT, shot, SHOT_PREPADR);
  db.Put(bottom, SHOT, shot, SHOT_PREPADB);
}

// Has two destinations. A preset file gets the full set of coefficients and can fail, which is
// what the return value reports. Without a preset, n2 and n3 alone become shot keys on the first
// frame and the result is true.
bool StoreLens(LensGridAnalysis& context, const FrameFit& lens) {
  MrvI& scene = context.scene;
  if (context.options.writePreset) {
    LensGridResult preset;
    preset.n = {lens.n2, lens.n3, lens.n4, lens.n5};
    preset.d = {lens.d2, lens.d3, lens.d4, lens.d5, lens.d6};
    preset.u0 = lens.u0;
    preset.v0 = lens.v0;
    preset.rmsPixels = context.rmsPixels;
    preset.aspect = context.aspect;
    preset.shot = context.shot;
    preset.firstFrame = context.firstFrame;
    preset.higherOrder = context.options.higherOrder;
    return WriteLensGridFile(scene, preset, context.options.presetPath, context.options.presetTitle);
  }
  Shots(scene).SetShotDistortKey(context.shot, context.firstFrame, lens.n2);
  Shots(scene).SetShotCubicKey(context.shot, context.firstFrame, lens.n3);
  return true;
}

// The two-pass output: grown until it holds the whole source image, its width a multiple of 16.
void PlanTwoPass(LensGridAnalysis& context, FrameFit& lens) {
  MrvI& scene = context.scene;
  const int shot = context.shot;
  const MvRectD outer = PreprocessedExtent(context, shot, context.firstFrame, kExtentWhole);
  // The extent is measured in half sizes, with the frame at -1 to 1, so e is the largest overhang
  // on the four sides, or 0 if the image already fits. The next line adds a margin of 16 / height.
  const double e = std::max({0.0, -1 - outer.left, outer.right - 1, -1 - outer.top, outer.bottom - 1});
  const double g = e + 16.0 / context.height;
  const PrepPadding pad = GetShotPadding(scene, shot);
  const double width = context.width;
  const double oldWidth = width + std::rint(pad.left * width) + std::rint(pad.right * width);
  // Adds o times the padded size to both ends of an axis, so the total grows by the factor 1 + 2o
  // and the old centre stays in the middle. With no padding and o = 0.05, each side becomes 0.05
  // and the total 1.1. Callers therefore pass half of the growth they want.
  const auto grow = [](std::array<double, 4> p, double o) {  // left, top, right, bottom
    return std::array{(1 + o) * p[0] + o * (1 + p[2]), (1 + o) * p[1] + o * (1 + p[3]), (1 + o) * p[2] + o * (1 + p[0]),
                      (1 + o) * p[3] + o * (1 + p[1])};
  };
  std::array<double, 4> p = grow({pad.left, pad.top, pad.right, pad.bottom}, g / 2);
  const auto padded = [&](const std::array<double, 4>& q) {
    return width + std::rint(q[0] * width) + std::rint(q[2] * width);
  };
  const double w1 = padded(p);
  // Grows again to the next multiple of 16: a w1 of 2010 aims at 2016, a total growth of 6 / 2010.
  // Left and right are rounded to pixels separately, so w2 can miss the multiple slightly; delta
  // corrects that on the larger horizontal side.
  p = grow(p, (std::ceil(w1 / 16) * 16 - w1) / w1 / 2);
  const double w2 = padded(p);
  const double delta = (std::floor(w2 / 16 + 0.5) * 16 - w2) / w2;
  (p[0] > p[2] ? p[0] : p[2]) += delta;
  PutPadding(scene, shot, p[0], p[1], p[2], p[3]);
  // Radii are relative to the padded width, so the lens has to follow the change from the old
  // padded width to the new one. It is then stored again, replacing the values written before the
  // growth.
  RescaleLens(lens, padded(p) / oldWidth);
  StoreLens(context, lens);  // a failure here has been reported by the first store already
  InvalidateShotFrames(scene, shot, true);
  const ShotImageSize size = Shots(scene).GetShotImageSize(shot);
  context.width = size.width;
  context.height = size.height;
}

// The one-pass output: the size stays, zoomed until it shows source image only.
void PlanOnePass(LensGridAnalysis& context) {
  MrvI& scene = context.scene;
  const int shot = context.shot;
  const MvRectD inner = PreprocessedExtent(context, shot, context.firstFrame, kExtentCovered);
  // An inverted rectangle means no part of the output is fully covered, so no zoom can be derived
  // and the shot's settings stay as they are.
  if (inner.left > inner.right || inner.top > inner.bottom) return;
  // The edge nearest the centre decides the zoom, since it has to land on the frame border at 1.
  // Edges at -0.95, -0.98, 0.97 and 0.99 give z = 1 / 0.95, about 1.053. An edge at 0 is skipped
  // because it would divide by zero.
  double z = 0;
  for (const double edge : {inner.left, inner.top, inner.right, inner.bottom})
    if (edge != 0) z = std::max(z, 1 / std::abs(edge));
  if (!(z > 0)) return;
  TrackAt(scene, SHOT, shot, SHOT_GYRO_FIXSCL)
      .SetKey(context.firstFrame, Shots(scene).GetShotStabScale(shot, context.firstFrame) * z);
  // The plate width shrinks by the factor by which the picture was magnified.
  Db(scene).Put(Db(scene).Get<double>(SHOT, shot, SHOT_PLATEW) / z, SHOT, shot, SHOT_PLATEW);
  Db(scene).Put(context.width, SHOT, shot, SHOT_GYRO_OUTHRES);
  Db(scene).Put(context.height, SHOT, shot, SHOT_GYRO_OUTVRES);
  Db(scene).Put(context.aspect, SHOT, shot, SHOT_GYRO_OUTASP);
  Db(scene).Put(Db(scene).Get<int>(SHOT, shot, SHOT_GYRO_MODE) | 0x80, SHOT, shot, SHOT_GYRO_MODE);
}

void AddCheckLine(LensGridAnalysis& context, IPoint a, IPoint b, int frame) {
  const auto p1 = context.LabelledPosition(a, frame), p2 = context.LabelledPosition(b, frame);
  if (!p1 || !p2) return;
  MrvI& scene = context.scene;
  const int object = context.options.object;
  const int count = Db(scene).CountOrZero(OBJECT, object, OBJ_CKLINE), k = 2 * (count / 2);
  const MvPoint uv1{p1->x / context.aspect, p1->y}, uv2{p2->x / context.aspect, p2->y};
  Db(scene).PutRun(std::array{uv1, uv2}, OBJECT, object, OBJ_CKLINE, k);
  Db(scene).Put(0, OBJECT, object, OBJ_CKLTYPE, count / 2);
}

// Check lines along the edges of the largest rectangle of the grid whose top and bottom rows are whole.
void AddCheckLines(LensGridAnalysis& context) {
  const IPoint lo = context.minIJ, hi = context.maxIJ;
  if (lo.x > 0) return;
  const int frame = context.frame;
  const auto complete = [&](int j, int iLo, int iHi) {
    for (int i = iLo; i <= iHi; ++i)
      if (!context.LabelledPosition({i, j}, frame)) return false;
    return true;
  };
  long best = 0;
  IPoint bestLo, bestHi;
  // The column ranges tried all contain column 0, and the row searches start at row 0. Each search
  // keeps the complete row farthest from row 0; rows in between may have gaps.
  for (int iLo = lo.x; iLo <= 0; ++iLo) {
    for (int iHi = 0; iHi <= hi.x; ++iHi) {
      std::optional<int> jLo, jHi;
      for (int j = 0; j >= lo.y; --j)
        if (complete(j, iLo, iHi)) jLo = j;
      for (int j = 0; j <= hi.y; ++j)
        if (complete(j, iLo, iHi)) jHi = j;
      if (!jLo || !jHi) continue;
      // Area counts grid nodes, not pixels: columns -3 to 4 and rows -2 to 2 give 5 * 8 = 40. On a
      // tie the rectangle found first is kept.
      const long area = long(*jHi - *jLo + 1) * (iHi - iLo + 1);
      if (area > best) best = area, bestLo = {iLo, *jLo}, bestHi = {iHi, *jHi};
    }
  }
  if (best == 0) return;
  AddCheckLine(context, {bestLo.x, bestLo.y}, {bestLo.x, bestHi.y}, frame);
  AddCheckLine(context, {bestHi.x, bestLo.y}, {bestHi.x, bestHi.y}, frame);
  AddCheckLine(context, {bestLo.x, bestLo.y}, {bestHi.x, bestLo.y}, frame);
  AddCheckLine(context, {bestLo.x, bestHi.y}, {bestHi.x, bestHi.y}, frame);
  Db(context.scene).Put(frame, OBJECT, context.options.object, OBJ_CKLFRM);
}

}  // namespace

MvRectD PreprocessedExtent(const LensGridAnalysis& context, int shot, int frame, PreprocessedExtentKind which) {
  MrvI& scene = context.scene;
  if (shot < 0 || shot >= Db(scene).CountOrZero(SHOT)) return {};
  // The mapper takes the source size from the shot's reader (1920 x 1080 without one) and the field from its
  // interlace mode; a mode outside the known ones, as a damaged file may hold, reads as progressive footage.
  const PrepMapper::Border border = PrepMapper::ForShot(scene, shot, frame).SourceBorderInOutput();
  return which == kExtentWhole ? border.outer : border.inner;
}

// Takes the shared lens from the first fit and rescales it in place, so later readers of
// context.fits see coefficients for the padded image. On failure the padding has already been
// written to the scene, and the caller has to undo it.
bool WriteLensGridResults(LensGridAnalysis& context) {
  MrvI& scene = context.scene;
  FrameFit& lens = context.fits.front();
  const double cu = lens.u0 / context.aspect, cv = lens.v0;
  const double m = std::max(std::abs(cu), std::abs(cv));
  // Pads both axes by the same total m, which keeps the aspect and puts the lens centre in the
  // middle. For cu = 0.1 and cv = -0.04, m is 0.1: left 0, right 0.1, top 0.07, bottom 0.03. The
  // centre was at 0.55 of the old width, which is half of 1.1.
  PutPadding(scene, context.shot, (m - cu) / 2, (m - cv) / 2, (m + cu) / 2, (m + cv) / 2);
  RescaleLens(lens, 1 + m);
  // The lens is stored before the output is planned, because both plans measure the extent from
  // what the scene holds for the shot.
  if (!StoreLens(context, lens)) {
    context.errorText = "The lens preset could not be written to " + context.options.presetPath;
    return false;
  }
  if (context.options.workflow == 2)
    PlanTwoPass(context, lens);
  else
    PlanOnePass(context);
  SetShotPreInterp(scene, context.shot, 1);
  AdjustTrackers(scene, context.shot, 14);
  AddCheckLines(context);
  return true;
}
