#include "engine/planar/planar_warp.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/base/parallel.h"
#include "core/os/assertion.h"
#include "engine/planar/planar_sampler.h"

namespace {

Vector Interpolate(const PlanarQuad& q, double u, double v) {
  const auto& c = q.corner;
  return c[0] + (c[1] - c[0]) * u + ((c[2] - c[0]) + ((c[3] - c[2]) - (c[1] - c[0])) * u) * v;
}

MvPoint Dehomogenise(const Vector& p, bool is3D) {
  if (!is3D) return {p.x, p.y};
  if (p.z == 0) return {};
  return {p.x / p.z, p.y / p.z};
}

}  // namespace

MvPoint PlanarPointFromCorners(const MvPoint& uv, const PlanarQuad& quad, bool is3D) {
  return Dehomogenise(Interpolate(quad, uv.x, uv.y), is3D);
}

MvPoint PlanarUVFromPoint(const MvPoint& p, const PlanarQuad& quad, bool is3D) {
  auto at = [&](double u, double v) { return PlanarPointFromCorners({u, v}, quad, is3D); };
  // Which side of a line from a to b the point lies on; y grows downward.
  auto side = [&](const MvPoint& a, const MvPoint& b) { return (p.y - a.y) * (b.x - a.x) - (p.x - a.x) * (b.y - a.y); };
  // Halving brackets of the plane square widened to [-1, 2] first, so that Newton starts close to the point even for
  // a quad seen in strong perspective, or a point outside it.
  double uLow = -1, uHigh = 2, vLow = -1, vHigh = 2;
  double u = 0.5, v = 0.5;
  for (int step = 0; step < 9; ++step) {
    const bool uUp = side(at(u, 0), at(u, 1))<0, vUp = side(at(0, v), at(1, v))> 0;
    (uUp ? uLow : uHigh) = u;
    (vUp ? vLow : vHigh) = v;
    u = (uLow + uHigh) / 2;
    v = (vLow + vHigh) / 2;
  }
  for (int step = 0; step < 5; ++step) {
    const MvPoint du = (at(u + 1e-6, v) - at(u - 1e-6, v)) * 500000.0;
    const MvPoint dv = (at(u, v + 1e-6) - at(u, v - 1e-6)) * 500000.0;
    const double det = du.x * dv.y - du.y * dv.x;
    if (det == 0) break;
    const MvPoint d = p - at(u, v);
    u += (dv.y * d.x - dv.x * d.y) / det;
    v += (du.x * d.y - du.y * d.x) / det;
  }
  return {u, v};
}

void PlanarCanonicalSize(int fw, int fh, const PlanarQuad& quad, bool is3D, int& w, int& h, double aspect,
                         double factor) {
  double fwd = fw, fhd = fh;
  const double r = fw * aspect / fh;
  if (r < 1) fhd = std::rint(fw / aspect);
  if (r > 1) fwd = std::rint(fh * aspect);
  MvPoint px[4];
  for (int k = 0; k < 4; ++k) {
    const MvPoint p = Dehomogenise(quad.corner[k], is3D);
    px[k] = {(p.x + 1) * 0.5 * fwd - 0.5, (p.y + 1) * 0.5 * fhd - 0.5};
  }
  auto len = [&](int a, int b) { return std::hypot(px[b].x - px[a].x, px[b].y - px[a].y); };
  // Held below 1e9 so that a corner near the horizon (or past it, not a number) still gives a defined size.
  auto side = [&](double length) { return static_cast<int>(std::rint(std::fmin(factor * length + 1, 1e9))); };
  w = side(std::max(len(0, 1), len(2, 3)));
  h = side(std::max(len(0, 2), len(1, 3)));
}

std::array<double, 9> QuadHomography(const PlanarQuad& q) {
  // Bilinear interpolation of (x, y, w) is linear in (u, v) exactly when corner 3 = corner 1 + corner 2 - corner 0.
  const Vector& c0 = q.corner[0];
  const Vector a = q.corner[1] - c0, b = q.corner[2] - c0;
  return {a.x, b.x, c0.x, a.y, b.y, c0.y, a.z, b.z, c0.z};
}

std::optional<PlanarQuad> ProjectiveQuad(const std::array<MvPoint, 4>& p) {
  // The square's corner 3 is the homogeneous sum c1 + c2 - c0 of the others: solve for the weights that make
  // l0 P0 + l3 P3 = l1 P1 + l2 P2 with l0 = 1, in homogeneous image points.
  const Vector P0{p[0].x, p[0].y, 1}, P1{p[1].x, p[1].y, 1}, P2{p[2].x, p[2].y, 1}, P3{p[3].x, p[3].y, 1};
  // l1 P1 + l2 P2 - l3 P3 = P0
  const double m[3][3] = {{P1.x, P2.x, -P3.x}, {P1.y, P2.y, -P3.y}, {1, 1, -1}};
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  if (std::abs(det) < 1e-14) return std::nullopt;
  auto solve = [&](int col) {
    double n[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) n[i][j] = j == col ? (i == 0 ? P0.x : i == 1 ? P0.y : 1.0) : m[i][j];
    return (n[0][0] * (n[1][1] * n[2][2] - n[1][2] * n[2][1]) - n[0][1] * (n[1][0] * n[2][2] - n[1][2] * n[2][0]) +
            n[0][2] * (n[1][0] * n[2][1] - n[1][1] * n[2][0])) /
           det;
  };
  const double l1 = solve(0), l2 = solve(1), l3 = solve(2);
  if (!(l1 > 0 && l2 > 0 && l3 > 0)) return std::nullopt;
  // Scaled so that the four weights are 1, l1, l2, l3 with l3 = l1 + l2 - 1 holding for the bilinear form.
  return PlanarQuad{{P0, P1 * l1, P2 * l2, P3 * l3}};
}

namespace {

/// A warp's channel count for the sampler's source: weight and grey, or weight and colour.
int WarpChannelsOf(const ZPSampler& sampler) { return sampler.nchan <= 2 ? 2 : 4; }

/// Whether `image` is a W x H warp for the sampler.
bool IsWarpOf(const PlanarImage& image, const ZPSampler& sampler, int w, int h) {
  return image.wid == w && image.hei == h && image.nchan == WarpChannelsOf(sampler) &&
         image.data.size() == static_cast<size_t>(w) * h * image.nchan;
}

/// The warp of one canonical row, in single precision as the samples of a row are generated: the quad's corners and
/// its bilinear coefficients, the steps of u and v, and the turn of normalised positions into frame pixels.
class RowWarp {
 public:
  RowWarp(const ZPSampler& sampler, const PlanarQuad& quad, bool is3D, int w, int h, const PlanarRect& rect)
      : sampler_(sampler), is3D_(is3D), x0_(rect.x0), x1_(rect.x1) {
    float c[4][3];
    for (int k = 0; k < 4; ++k) {
      c[k][0] = static_cast<float>(quad.corner[k].x);
      c[k][1] = static_cast<float>(quad.corner[k].y);
      c[k][2] = static_cast<float>(quad.corner[k].z);
    }
    for (int i = 0; i < 3; ++i) {
      q0_[i] = c[0][i];
      d10_[i] = c[1][i] - c[0][i];
      d20_[i] = c[2][i] - c[0][i];
      dd_[i] = (c[3][i] - c[2][i]) - d10_[i];
    }
    su_ = 1.0f / static_cast<float>(w - 1);
    sv_ = 1.0f / static_cast<float>(h - 1);
    hw_ = static_cast<float>(sampler.fwid / 2.0);
    hh_ = static_cast<float>(sampler.fhei / 2.0);
    hw5_ = static_cast<float>(sampler.fwid / 2.0 - 0.5);
    hh5_ = static_cast<float>(sampler.fhei / 2.0 - 0.5);
  }

  /// Canonical row `r` into line `line` of `dest`. The blocks of 8 columns holding x0 and x1 are cleared first in
  /// every plane, so that their columns outside x0 .. x1 carry no weight for work in whole blocks.
  void Warp(int r, PlanarImage& dest, int line) const {
    for (int ch = 0; ch < dest.nchan; ++ch) {
      float* row = dest.Row(ch, line);
      for (const int block : {x0_ / 8 * 8, x1_ / 8 * 8})
        for (int c = std::max(block, 0); c < std::min(block + 8, dest.wid); ++c) row[c] = 0;
    }
    const float v = static_cast<float>(r) * sv_;
    PointSpan64 points;
    for (int c0 = x0_; c0 <= x1_; c0 += PointSpan64::kCapacity) {
      const int n = std::min(PointSpan64::kCapacity, x1_ - c0 + 1);
      points.SetCount(n);
      for (int i = 0; i < n; ++i) {
        const float u = static_cast<float>(c0 + i) * su_;
        const float x = (q0_[0] + d10_[0] * u) + v * (d20_[0] + dd_[0] * u);
        const float y = (q0_[1] + d10_[1] * u) + v * (d20_[1] + dd_[1] * u);
        float k = 1;
        if (is3D_) {
          const float wt = (q0_[2] + d10_[2] * u) + v * (d20_[2] + dd_[2] * u);
          if (wt != 0) k = 1 / wt;
        }
        points.x[i] = hw5_ + (hw_ * x) * k;
        points.y[i] = hh5_ + (hh_ * y) * k;
      }
      sampler_.sample(sampler_, points, dest, static_cast<int64_t>(line) * dest.wid + c0);
    }
  }

  /// The row's sums against row `r` of the reference `t`, the row just warped lying in line `line` of `s`: the
  /// weighted absolute differences, in double, and the weights, in eight single-precision lanes of one column each
  /// added in double at the end of the row.
  void Sums(const PlanarImage& t, const PlanarImage& s, int r, int line, double& difference, double& weight) const {
    difference = 0, weight = 0;
    if ((t.nchan != 2 && t.nchan != 4) || t.nchan != s.nchan || t.wid != s.wid) return;
    float lanes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    const float *t0 = t.Row(0, r), *s0 = s.Row(0, line);
    const int last = std::min(x1_ / 8 * 8 + 7, t.wid - 1);
    for (int c = std::max(x0_ / 8 * 8, 0); c <= last; ++c) {
      const float m = t0[c] * s0[c];
      lanes[c % 8] += m;
      float d = std::abs(m * (t.Row(1, r)[c] - s.Row(1, line)[c]));
      if (t.nchan == 4)
        d += std::abs(m * (t.Row(2, r)[c] - s.Row(2, line)[c])) + std::abs(m * (t.Row(3, r)[c] - s.Row(3, line)[c]));
      difference += d;
    }
    for (const float lane : lanes) weight += double(lane);
  }

 private:
  const ZPSampler& sampler_;
  bool is3D_;
  int x0_, x1_;
  float q0_[3], d10_[3], d20_[3], dd_[3];
  float su_, sv_, hw_, hh_, hw5_, hh5_;
};

/// The destination made when it is not a W x H warp for the sampler: zero-filled, scale 1, no frame window.
void PrepareWarp(PlanarImage& destination, const ZPSampler& sampler, int w, int h) {
  if (!IsWarpOf(destination, sampler, w, h)) destination = PlanarImage(w, h, WarpChannelsOf(sampler));
}

bool CanWarp(const ZPSampler& sampler, int w, int h) { return w >= 2 && h >= 2 && sampler.sample; }

double MatchQuotient(double difference, double weight, int nchan) {
  return weight == 0 ? 1000 : difference / (weight * (nchan - 1));
}

}  // namespace

PlanarImage& WarpPlanarImage(PlanarImage& destination, const ZPSampler& sampler, const PlanarQuad& quad, bool is3D,
                             int w, int h, const PlanarRect& rect) {
  PrepareWarp(destination, sampler, w, h);
  if (rect.x0 >= rect.x1 || rect.y0 >= rect.y1 || !CanWarp(sampler, w, h)) return destination;
  const RowWarp warp(sampler, quad, is3D, w, h, rect);
  destination.scale = sampler.scale, destination.maxval = sampler.maxval;
  auto rows = [&](int first, int count, int) {
    for (int r = rect.y0 + first; r < rect.y0 + first + count; ++r) warp.Warp(r, destination, r);
  };
  ParallelForRanges(rect.y1 - rect.y0 + 1, rows, 2);
  return destination;
}

PlanarImage& WarpPlanarImageSerial(PlanarImage& destination, const ZPSampler& sampler, const PlanarQuad& quad,
                                   bool is3D, int w, int h, const PlanarRect& rect) {
  PrepareWarp(destination, sampler, w, h);
  destination.scale = sampler.scale, destination.maxval = sampler.maxval;
  if (!CanWarp(sampler, w, h)) return destination;
  const RowWarp warp(sampler, quad, is3D, w, h, rect);
  for (int r = rect.y0; r <= rect.y1; ++r) warp.Warp(r, destination, r);
  return destination;
}

PlanarImage WarpPlanarImage(const PlanarImage& frame, const PlanarQuad& quad, bool is3D, int w, int h,
                            const PlanarRect& rect) {
  PlanarImage out(w, h, WarpChannels(frame.nchan - 1));
  out.scale = frame.scale, out.maxval = frame.maxval;
  if (frame.wid <= 0 || frame.hei <= 0) return out;
  ZPSampler sampler = ZPSamplerFromImage(frame);
  ChooseZPSampleRoutine(sampler);
  WarpPlanarImage(out, sampler, quad, is3D, w, h, rect);
  return out;
}

PlanarImage MakeWarpScratch(const ZPSampler& sampler, int w) {
  PlanarImage scratch(std::max(w, 1), ParallelSlotCount(), WarpChannelsOf(sampler));
  scratch.scale = sampler.scale, scratch.maxval = sampler.maxval;
  return scratch;
}

double WarpMatchError(const PlanarImage& reference, PlanarImage& scratch, const ZPSampler& sampler,
                      const PlanarQuad& quad, bool is3D, int w, int h, const PlanarRect& rect, double* weightSum) {
  if (scratch.wid != w || scratch.hei < ParallelSlotCount() || scratch.nchan != WarpChannelsOf(sampler))
    scratch = MakeWarpScratch(sampler, w);
  scratch.scale = sampler.scale, scratch.maxval = sampler.maxval;
  const int rows = std::max(0, rect.y1 - rect.y0 + 1);
  double difference = 0, weight = 0;
  if (rows > 0 && CanWarp(sampler, w, h)) {
    const RowWarp warp(sampler, quad, is3D, w, h, rect);
    // A row's sums apiece, added in row order below.
    std::vector<double> sums(static_cast<size_t>(rows) * 2, 0.0);
    auto run = [&](int first, int count, int worker) {
      for (int i = first; i < first + count; ++i) {
        warp.Warp(rect.y0 + i, scratch, worker);
        warp.Sums(reference, scratch, rect.y0 + i, worker, sums[2 * size_t(i)], sums[2 * size_t(i) + 1]);
      }
    };
    ParallelForRanges(rows, run, 1);
    for (int i = 0; i < rows; ++i) difference += sums[2 * size_t(i)], weight += sums[2 * size_t(i) + 1];
  }
  if (weightSum) *weightSum = weight;
  return MatchQuotient(difference, weight, reference.nchan);
}

double WarpMatchErrorSerial(const PlanarImage& reference, PlanarImage& scratch, const ZPSampler& sampler,
                            const PlanarQuad& quad, bool is3D, int w, int h, int scratchRow, const PlanarRect& rect,
                            double* weightSum) {
  if (rect.x0 >= rect.x1 || rect.y0 >= rect.y1) return 0;
  if (scratchRow < 0 || scratchRow >= scratch.hei || scratch.wid != w || scratch.nchan != WarpChannelsOf(sampler))
    AssertFailed("scratchRow < scratch.hei && scratch.wid == w");
  double difference = 0, weight = 0;
  if (CanWarp(sampler, w, h)) {
    const RowWarp warp(sampler, quad, is3D, w, h, rect);
    for (int r = rect.y0; r <= rect.y1; ++r) {
      double d = 0, g = 0;
      warp.Warp(r, scratch, scratchRow);
      warp.Sums(reference, scratch, r, scratchRow, d, g);
      difference += d, weight += g;
    }
  }
  if (weightSum) *weightSum = weight;
  return MatchQuotient(difference, weight, reference.nchan);
}

double MaskFigureOfMerit(const PlanarImage& t, const PlanarImage& s, const PlanarRect& rect, bool parallel,
                         double* weightSum) {
  if (rect.x0 >= rect.x1 || rect.y0 >= rect.y1) return 0;
  // The search warps the candidate at the reference's own size, and the reference always carries a weight plane:
  // either broken is the program's fault. A line of a plane is `wid` floats and a plane `hei` lines.
  const PlanarImage* zcmp = &s;
  const int64_t cstride = int64_t(t.wid) * t.hei, lstride = t.wid;
  if (!(int64_t(zcmp->wid) * zcmp->hei == cstride && zcmp->wid == lstride))
    AssertFailed("zcmp->cstride == cstride && zcmp->lstride == lstride");
  if (t.nchan != 2 && t.nchan != 4) AssertFailed("0");
  // A candidate from a frame of other colour planes than the reference's is no match.
  if (t.nchan != s.nchan) return NAN;
  const int y0 = std::max(0, rect.y0), y1 = std::min(t.hei - 1, rect.y1);
  const int x0 = std::max(0, rect.x0 / 8 * 8), x1 = std::min(t.wid - 1, rect.x1 / 8 * 8 + 7);
  const int rows = std::max(0, y1 - y0 + 1);
  std::vector<double> differences(rows, 0), weights(rows, 0);
  const auto row = [&](int i) {
    const int r = y0 + i;
    const float *t0 = t.Row(0, r), *s0 = s.Row(0, r);
    float lanes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    double difference = 0;
    for (int c = x0; c <= x1; ++c) {
      const float m = t0[c] * s0[c];
      lanes[c % 8] += m;
      float d = 0;
      for (int ch = 1; ch < t.nchan; ++ch) d += std::abs(m * (t.Row(ch, r)[c] - s.Row(ch, r)[c]));
      difference += d;
    }
    float weight = 0;
    for (const float lane : lanes) weight += lane;
    differences[i] = difference, weights[i] = weight;
  };
  if (parallel)
    ParallelFor(rows, row, 4);
  else
    for (int i = 0; i < rows; ++i) row(i);
  double difference = 0, weight = 0;
  for (int i = 0; i < rows; ++i) difference += differences[i], weight += weights[i];
  if (weightSum) *weightSum = weight;
  return difference / (weight * (t.nchan - 1));
}

namespace {

/// The sums of one row: per lane of four columns, the weighted differences of each colour channel and
/// the weights.
struct LightingSums {
  double difference[3][4] = {};
  double weight[4] = {};
};

}  // namespace

void CompensateUniformLighting(PlanarImage& s, const PlanarImage& t, const PlanarRect& rect, bool parallel) {
  // A rectangle one column or one row wide is too thin to measure.
  if (rect.x0 >= rect.x1 || rect.y0 >= rect.y1) return;
  // A line of a plane is `wid` floats and a plane `hei` lines.
  const PlanarImage* zcmp = &t;
  const int64_t cstride = int64_t(s.wid) * s.hei, lstride = s.wid;
  if (!(int64_t(zcmp->wid) * zcmp->hei == cstride && zcmp->wid == lstride))
    AssertFailed("zcmp->cstride == cstride && zcmp->lstride == lstride");
  if (t.nchan != s.nchan || (t.nchan != 2 && t.nchan != 4)) return;
  // One reaching past the images is refused.
  if (rect.x0 < 0 || rect.y0 < 0 || rect.x1 >= s.wid || rect.y1 >= s.hei) return;
  const int first = rect.x0 / 4 * 4, end = rect.x1 + 1, colours = t.nchan - 1;
  const int rows = rect.y1 - rect.y0 + 1;
  constexpr int kRowsAChunk = 4;
  // One block of sums a row, added up in row order afterwards, so that the offsets are the same however the rows
  // were shared out among the workers.
  std::vector<LightingSums> blocks(static_cast<size_t>(rows));
  auto measure = [&](int begin, int count, int) {
    for (int i = begin; i < begin + count; ++i) {
      const int y = rect.y0 + i;
      LightingSums& sums = blocks[size_t(i)];
      const float *ms = s.Row(0, y), *mt = t.Row(0, y);
      float rowWeight[4] = {0, 0, 0, 0};
      for (int x = first; x < end; ++x) {
        const int lane = (x - first) % 4;
        const float w = ms[x] * mt[x];
        rowWeight[lane] += w;
        for (int c = 0; c < colours; ++c)
          sums.difference[c][lane] += double(w * (s.Row(c + 1, y)[x] - t.Row(c + 1, y)[x]));
      }
      for (int lane = 0; lane < 4; ++lane) sums.weight[lane] += double(rowWeight[lane]);
    }
  };
  auto runRows = [&](auto&& body) {
    if (parallel && GetParallelThreadCount() > 0) {
      ParallelForRanges(rows, body, kRowsAChunk);
    } else {
      body(0, rows, 0);
    }
  };
  runRows(measure);
  double weight = 0, difference[3] = {0, 0, 0};
  for (const LightingSums& block : blocks) {
    for (int lane = 0; lane < 4; ++lane) {
      weight += block.weight[lane];
      for (int c = 0; c < 3; ++c) difference[c] += block.difference[c][lane];
    }
  }
  float offset[3] = {0, 0, 0};
  if (weight != 0)
    for (int c = 0; c < colours; ++c) offset[c] = static_cast<float>(difference[c] / weight);
  auto correct = [&](int begin, int count, int) {
    for (int i = begin; i < begin + count; ++i) {
      const int y = rect.y0 + i;
      for (int c = 0; c < colours; ++c) {
        float* row = s.Row(c + 1, y);
        for (int x = first; x < end; ++x) row[x] -= offset[c];
      }
    }
  };
  runRows(correct);
}
