#include <gtest/gtest.h>

#include "engine/bundle/lens_partials.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/bundle/crank_lens.h"
#include "support/core/damaged_files.h"

namespace {

// A lens of one frame whose row holds the field of view and every Classic value, with the frame's zoom solved too.
CrankLens SolvedLens(const LensParams& values) {
  CrankLens lens;
  lens.aspect = 16.0 / 9;
  lens.focal = 1.4;
  lens.focalAt = {1.1};
  lens.frameCount = 1;
  lens.classic = values;
  lens.zoomPerFrame = true;
  lens.zoomCol = {0};
  lens.fovCol = 0;
  lens.d2Col = 1, lens.d3Col = 2, lens.d4Col = 3, lens.uvctrCol = 4, lens.eccCol = 6, lens.squashSlopeCol = 7;
  lens.squashFovCol = 8;
  lens.lCount = 9;
  return lens;
}

LensParams Curved(bool zooming) {
  LensParams k;
  k.quadratic = 0.08, k.cubic = -0.03, k.quartic = 0.02, k.centerU = 0.01, k.centerV = -0.02;
  k.eccentricity = 1.2, k.squashRef = 1.9, k.squashSlope = 0.7, k.zoomingDistortion = zooming;
  return k;
}

struct Result {
  MvPoint out;
  LensJacobian J;
  std::vector<MvPoint> row;
  MvPoint zoom;
};

Result Distort(const PartiaLens& lens, int columns, const MvPoint& ideal) {
  Result r{.row = std::vector<MvPoint>(columns)};
  lens.Distort(0, r.out, r.J, r.row, r.zoom, ideal.x, ideal.y, 0);
  return r;
}

std::string ClassOf(const CrankLens& lens) {
  const PartiaLens* partials = lens.lensPartials.get();
  if (!partials) return "none";
  if (dynamic_cast<const MaxiPartiaLens*>(partials)) return "maxi";
  return dynamic_cast<const QuadPartiaLens*>(partials) ? "quad" : "null";
}

// Anything that needs the squash, the eccentricity or the cubic or quartic term, as a value or a solved column, is the
// general class; a quadratic term or a centre alone the quadratic one; a NaN counts as in play.
TEST(PartiaLens, EachLensGetsTheSimplestClassThatServesIt) {
  const auto plain = [] {
    CrankLens lens;
    lens.focalAt = {1};
    return lens;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::pair<std::function<void(CrankLens&)>, const char*> cases[] = {
      {[](CrankLens&) {}, "null"},
      {[](CrankLens& l) { l.classic.quadratic = 0.1; }, "quad"},
      {[](CrankLens& l) { l.d2Col = 0; }, "quad"},
      {[](CrankLens& l) { l.classic.centerV = 0.01; }, "quad"},
      {[](CrankLens& l) { l.uvctrCol = 0; }, "quad"},
      {[](CrankLens& l) { l.classic.cubic = 0.1; }, "maxi"},
      {[](CrankLens& l) { l.d4Col = 0; }, "maxi"},
      {[](CrankLens& l) { l.classic.eccentricity = 0.9; }, "maxi"},
      {[&](CrankLens& l) { l.classic.squashSlope = nan; }, "maxi"},
      {[](CrankLens& l) { l.squashFovCol = 0; }, "maxi"},
      {[](CrankLens& l) { l.vr360 = true, l.classic.quadratic = 0.1; }, "none"},
      {[](CrankLens& l) { l.lensType = kLensClassic + 1; }, "none"},
  };
  for (const auto& [set, expected] : cases) {
    CrankLens lens = plain();
    set(lens);
    MakePartiaLens(lens);
    EXPECT_EQ(ClassOf(lens), expected) << expected;
  }

  CrankLens lens = plain();
  MakePartiaLens(lens);
  const damage::ChecksThrow checksThrow;
  EXPECT_EQ(damage::FailedCheckText([&] { MakePartiaLens(lens); }), "!pl");
}

// The simpler classes are the general formula with its idle terms left out, so they give its numbers to the bit,
// with and without a zooming distortion.
TEST(PartiaLens, TheSimplerClassesGiveTheGeneralFormulasNumbers) {
  const MvPoint ideal{0.43, -0.31};
  for (const bool zooming : {false, true}) {
    LensParams quadratic;
    quadratic.quadratic = -0.07, quadratic.centerU = 0.02, quadratic.centerV = -0.01;
    quadratic.zoomingDistortion = zooming;
    LensParams none;
    none.zoomingDistortion = zooming;
    for (const LensParams& values : {quadratic, none}) {
      CrankLens lens = SolvedLens(values);
      lens.d3Col = lens.d4Col = lens.eccCol = lens.squashSlopeCol = lens.squashFovCol = -1;
      if (&values == &none) lens.d2Col = lens.uvctrCol = -1;
      MakePartiaLens(lens);
      ASSERT_EQ(ClassOf(lens), &values == &none ? "null" : "quad");
      const Result simple = Distort(*lens.lensPartials, lens.lCount, ideal);
      const Result general = Distort(MaxiPartiaLens(lens), lens.lCount, ideal);
      EXPECT_EQ(simple.out.x, general.out.x);
      EXPECT_EQ(simple.out.y, general.out.y);
      for (const auto& [a, b] : {std::pair{simple.J.dx, general.J.dx},
                                 {simple.J.dy, general.J.dy},
                                 {simple.zoom, general.zoom},
                                 {simple.row[0], general.row[0]},
                                 {simple.row[1], general.row[1]},
                                 {simple.row[4], general.row[4]}}) {
        EXPECT_EQ(a.x, b.x) << zooming;
        EXPECT_EQ(a.y, b.y) << zooming;
      }
    }
  }
}

// Every derivative that the general class gives agrees with central differences: by the ideal point, by each
// solved value, and by the base focal factor and the zoom, with the ideal point scaling with the focal factor.
TEST(PartiaLens, TheGeneralClassGivesTheDerivativesOfItsDistortion) {
  const MvPoint ideal{0.37, 0.26};
  constexpr double h = 1e-6;
  for (const bool zooming : {false, true}) {
    CrankLens lens = SolvedLens(Curved(zooming));
    const Result at = Distort(MaxiPartiaLens(lens), lens.lCount, ideal);
    const auto expectNear = [&](const MvPoint& analytic, const std::function<MvPoint(double)>& moved,
                                const std::string& what) {
      const MvPoint numeric = (moved(h) - moved(-h)) / (2 * h);
      EXPECT_NEAR(analytic.x, numeric.x, 1e-6 * (1 + std::abs(numeric.x))) << what << " zooming " << zooming;
      EXPECT_NEAR(analytic.y, numeric.y, 1e-6 * (1 + std::abs(numeric.y))) << what << " zooming " << zooming;
    };
    const auto out = [&](const CrankLens& changed, const MvPoint& p) {
      return Distort(MaxiPartiaLens(changed), 9, p).out;
    };
    expectNear(
        at.J.dx,
        [&](double e) {
          return out(lens, {ideal.x + e, ideal.y});
        },
        "u");
    expectNear(
        at.J.dy,
        [&](double e) {
          return out(lens, {ideal.x, ideal.y + e});
        },
        "v");
    const std::pair<int, int> params[] = {{1, kClassicQuadratic},   {2, kClassicCubic},    {3, kClassicQuartic},
                                          {4, kClassicCenterU},     {5, kClassicCenterV},  {6, kClassicEccentricity},
                                          {7, kClassicSquashSlope}, {8, kClassicSquashRef}};
    for (const auto& [column, param] : params) {
      expectNear(
          at.row[column],
          [&](double e) {
            CrankLens changed = SolvedLens(Curved(zooming));
            ClassicValue(changed.classic, param) += e;
            return out(changed, ideal);
          },
          "value " + std::to_string(param));
    }
    const auto byFocal = [&](double e, bool zoom) {
      CrankLens changed = SolvedLens(Curved(zooming));
      const double before = changed.FocalAt(0);
      (zoom ? changed.focalAt[0] : changed.focal) += e;
      return out(changed, ideal * (changed.FocalAt(0) / before));
    };
    expectNear(
        at.row[0], [&](double e) { return byFocal(e, false); }, "base focal");
    expectNear(
        at.zoom, [&](double e) { return byFocal(e, true); }, "zoom");
  }
}

// With a negative eccentricity the squared radius can be negative; the cubic term then takes no root, and nothing
// turns into NaN.
TEST(PartiaLens, ANegativeEccentricityTakesNoRootOfANegativeRadius) {
  LensParams values = Curved(false);
  values.eccentricity = -4;
  CrankLens lens = SolvedLens(values);
  const Result r = Distort(MaxiPartiaLens(lens), lens.lCount, {0.05, 0.6});
  EXPECT_TRUE(std::isfinite(r.out.x) && std::isfinite(r.out.y));
  for (const MvPoint& p : r.row) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
  EXPECT_EQ(r.row[2].x, 0);  // the cubic term's derivative
}

}  // namespace
