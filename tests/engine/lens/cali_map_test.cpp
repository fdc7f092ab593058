/*
 * Checks the lens maps that carry ideal image points to distorted ones with Distort and back with
 * Undistort. Maps come from a PrepLens through CreateLensCaliMap, from sample files through
 * ReadLensFile and LensPresetList, and from an image through LoadLensCaliMap. The lens tests
 * compare a map with a formula or with SolverLens, then run the point back. The file tests write
 * small inputs into the test temp directory first, and use pointer equality to tell a reused map
 * from one that was read again.
 */
#include "engine/lens/cali_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "core/image/img_buffer.h"
#include "engine/formats/movie_output.h"
#include "engine/lens/lens_presets.h"
#include "engine/lens/solver_lens.h"
#include "scene/items/lens_types.h"

namespace {

// Points are in image units from -1 to 1 on both axes. The last one lies near a corner: its
// radius, with x widened by the aspect, is sqrt(1.35^2 + 0.85^2), about 1.6.
constexpr double kAspect = 1.5, kFov = 1.0;
constexpr MvPoint kPoints[] = {{0.1, 0.05}, {0.7, -0.4}, {-0.3, 0.8}, {-0.9, -0.85}};

// The defaults of 1 for vertical scale and eccentricity leave the plain radial polynomial, which
// the round-trip test relies on when it compares against the closed formula.
PrepLens Poly(double quadratic, double cubic, double quartic, double vertScale = 1, double eccentricity = 1) {
  PrepLens lens;
  lens.quadratic = quadratic;
  lens.cubic = cubic;
  lens.quartic = quartic;
  lens.vertScale = vertScale;
  lens.eccentricity = eccentricity;
  return lens;
}

// Pointer equality is meant here: a lens without distortion gets the one shared identity map, so
// callers can recognise it without evaluating points.
TEST(CaliMap, NoDistortionIsTheSharedIdentity) {
  const CaliMapPtr map = CreateLensCaliMap(PrepLens{}, kFov, kAspect);
  EXPECT_EQ(map, IdentityLensCaliMap());
  EXPECT_TRUE(map->IsIdentity());
  bool ok = false;
  EXPECT_EQ(map->Undistort({0.3, -0.2}, kAspect, &ok), (MvPoint{0.3, -0.2}));
  EXPECT_TRUE(ok);
}

// Each polynomial kind's forward mapping is the stated radial factor, and its inverse undoes it.
TEST(CaliMap, PolynomialKindsRoundTrip) {
  struct Case {
    PrepLens lens;
    bool eccentric;
  };
  const Case cases[] = {
      {Poly(-0.05, 0, 0), false},
      {Poly(0.04, 0.01, 0), false},
      {Poly(0.03, -0.01, 0.004), false},
      {Poly(-0.03, 0, 0.002), false},
      {Poly(0.03, 0.01, 0.002, 1.1, 1.2), true},
      {Poly(0.02, 0, 0.001, 0.95, -0.3), true},
  };
  for (const Case& c : cases) {
    const CaliMapPtr map = CreateLensCaliMap(c.lens, kFov, kAspect);
    for (const MvPoint& q : kPoints) {
      const MvPoint p = map->Distort(q, kAspect);
      // The plain radial formula does not describe eccentric or vertically scaled lenses, so those
      // cases are held to the round trip alone.
      if (!c.eccentric) {
        // The radius is measured in half image heights, hence the aspect on x. For q = (0.7, -0.4)
        // and a quadratic of -0.05, r2 = 1.1025 + 0.16 = 1.2625 and f = 0.936875, giving p =
        // (0.6558, -0.37475).
        const double r2 = std::pow(kAspect * q.x, 2) + q.y * q.y, r = std::sqrt(r2);
        const double f = 1 + r2 * (c.lens.quadratic + c.lens.cubic * r + c.lens.quartic * r2);
        EXPECT_NEAR(p.x, q.x * f, 1e-12);
        EXPECT_NEAR(p.y, q.y * f, 1e-12);
      }
      bool ok = false;
      const MvPoint back = map->Undistort(p, kAspect, &ok);
      EXPECT_TRUE(ok);
      EXPECT_LT(Distance(back, q), 1e-6) << c.lens.quadratic << " " << c.lens.eccentricity;
    }
  }
}

// r (1 + k r^2) stops rising where 1 + 3 k r^2 = 0. With k = -0.1 that is r = 1.826, where the
// curve reaches two thirds of r, 1.217. No larger distorted radius has an inverse on the rising
// branch.
TEST(CaliMap, NegativeQuadraticHoldsThePeakRadius) {
  const double k = -0.1;
  const CaliMapPtr map = CreateLensCaliMap(Poly(k, 0, 0), kFov, kAspect);
  const double peak = std::sqrt(-1 / (3 * k)), peakValue = peak * (1 + k * peak * peak);
  double g = 0;
  EXPECT_TRUE(map->UndistortFactor(peakValue * 0.995, g));
  // The factor is undistorted over distorted radius, so multiplying by the input gives the radius
  // found. Half a percent below the peak value the map already answers with the peak radius
  // itself: g = 1 / (0.995 * 2 / 3), about 1.5075.
  EXPECT_DOUBLE_EQ(g * peakValue * 0.995, peak);
}

// Distort divides y by the vertical scale and Undistort multiplies by it, with x untouched: 0.6 /
// 2 = 0.3 and back.
TEST(CaliMap, VerticalScaleAloneScalesRows) {
  const CaliMapPtr map = CreateLensCaliMap(Poly(0, 0, 0, 2), kFov, kAspect);
  EXPECT_EQ(map->Distort({0.4, 0.6}, kAspect), (MvPoint{0.4, 0.3}));
  EXPECT_EQ(map->Undistort({0.4, 0.3}, kAspect), (MvPoint{0.4, 0.6}));
}

// The cubic terms differ widely, 0.5 against 0, yet the results must be exactly equal once the
// eccentricity is below zero.
TEST(CaliMap, NegativeEccentricityIgnoresTheCubicTerm) {
  const CaliMapPtr with = CreateLensCaliMap(Poly(0.02, 0.5, 0.001, 1, -0.4), kFov, kAspect);
  const CaliMapPtr without = CreateLensCaliMap(Poly(0.02, 0, 0.001, 1, -0.4), kFov, kAspect);
  for (const MvPoint& q : kPoints) EXPECT_EQ(with->Distort(q, kAspect), without->Distort(q, kAspect));
}

// Failure still writes a factor. Since g starts at 0, the second check shows that the out-of-range
// value comes from beyondFactor and was not left over.
TEST(CaliMap, BeyondTheInverseTableFails) {
  const CaliMapPtr map = CreateLensCaliMap(Poly(0.01, 0.01, 0), kFov, kAspect);
  double g = 0;
  EXPECT_FALSE(map->UndistortFactor(1e3, g));
  EXPECT_DOUBLE_EQ(g, map->beyondFactor);
}

TEST(CaliMap, AdvancedTypesGoThroughTheSolverLens) {
  PrepLens lens;
  lens.lensKind = kLensRadial4;
  const LensParams defaults = DefaultLensParams(kLensRadial4);
  // advParams is sized for the largest type, while lensParms takes just the entries this type
  // uses.
  lens.lensParms.assign(defaults.advParams.begin(), defaults.advParams.begin() + LensParamCount(kLensRadial4));
  lens.lensParms[0] += 0.05;
  lens.lensParms[1] += 0.01;
  const CaliMapPtr map = CreateLensCaliMap(lens, kFov, kAspect);
  EXPECT_FALSE(map->IsIdentity());
  for (const MvPoint& q : kPoints) {
    bool ok = false;
    EXPECT_LT(Distance(map->Undistort(map->Distort(q, kAspect), kAspect, &ok), q), 1e-8);
    EXPECT_TRUE(ok);
  }
}

// The solver's lens may refuse to distort a point, as a fisheye does past its field; the map says so as the lens
// does, and a closed form always succeeds.
TEST(CaliMap, DistortTellsAPointTheSolversLensRefuses) {
  // Counts refusals over the whole sweep, so that the test cannot pass by comparing accepted
  // points alone.
  int refused = 0;
  // Lens kinds are numbered from 1, so kLensTypeCount is itself the last kind and the loop
  // includes it.
  for (int kind = kLensRadial4; kind <= kLensTypeCount; ++kind) {
    for (const double bend : {0.05, -0.3}) {
      PrepLens lens;
      lens.lensKind = kind;
      const LensParams defaults = DefaultLensParams(kind);
      lens.lensParms.assign(defaults.advParams.begin(), defaults.advParams.begin() + LensParamCount(kind));
      lens.lensParms[0] += bend;
      const CaliMapPtr map = CreateLensCaliMap(lens, kFov, kAspect);
      // The same parameters are handed to a SolverLens directly. Squeeze and focal length must
      // match what the map was built with, or the two would disagree for reasons unrelated to the
      // map.
      LensParams params;
      params.advLensType = kind;
      std::copy(lens.lensParms.begin(), lens.lensParms.end(), params.advParams.begin());
      params.squeeze = lens.squeeze;
      const SolverLens evaluator(params, kAspect);
      const double focal = 1 / std::tan(kFov / 2);
      for (const double reach : {0.5, 2.0, 8.0, 40.0}) {
        const MvPoint q{reach, -0.5 * reach};
        // Starts as true just for a lens without distortion, where the expected answer is true as
        // well. Otherwise it starts as false, so a flag the map forgot to set shows up at any
        // point the lens accepts.
        bool ok = !evaluator.HasDistortion();
        bool valid = true;
        const MvPoint expected = evaluator.HasDistortion() ? evaluator.Distort(q, focal, &valid) : q;
        const MvPoint distorted = map->Distort(q, kAspect, &ok);
        EXPECT_EQ(ok, valid) << kind << " " << reach;
        // For a refused point the flag is compared but the coordinates are not.
        if (valid) {
          EXPECT_LT(Distance(distorted, expected), 1e-9) << kind << " " << reach;
        }
        refused += !ok;
      }
    }
  }
  EXPECT_GT(refused, 0) << "some lens refuses a point far out";
  bool ok = false;
  // Here r2 = 60^2 + 30^2 = 4500 and the factor is 1 + 0.1 * 4500 = 451: absurd as an image point,
  // but the forward polynomial needs no table or iteration that could run out.
  CreateLensCaliMap(Poly(0.1, 0, 0), kFov, kAspect)->Distort({40, 30}, kAspect, &ok);
  EXPECT_TRUE(ok);
}

class LensFile : public testing::Test {
 protected:
  // The temporary stream closes at the end of its statement, so the file is complete when the path
  // is returned. Writing the same name again replaces the contents.
  std::string Write(const std::string& name, const std::string& body) {
    const std::string path = testing::TempDir() + name;
    std::ofstream(path) << body;
    return path;
  }
};

// A sample without rout repeats the previous output, so 2 maps to 1.1. Equal outputs are kept, but
// the drop from 3.2 to 3.0 ends the table, and 3.2 becomes the largest radius.
TEST_F(LensFile, ReadsSamplesUntilTheyTurnBack) {
  const std::string path = Write("bent.lni",
                                 "<Lens title=\"Bent 35\" mm=\"1\">\n <FLEN>35</FLEN>\n <BPW>24.9</BPW>\n <DATA>\n"
                                 "  <sample rin=\"0\" rout=\"0\"/>\n  <sample rin=\"1\" rout=\"1.1\"/>\n"
                                 "  <sample rin=\"2\"/>\n  <sample rin=\"3\" rout=\"3.2\"/>\n"
                                 "  <sample rin=\"4\" rout=\"3.0\"/>\n </DATA>\n</Lens>\n");
  const std::shared_ptr<CaliMap> map = ReadLensFile(path);
  ASSERT_TRUE(map);
  EXPECT_EQ(map->name, "Bent 35");
  EXPECT_TRUE(map->inMillimetres);
  EXPECT_EQ(map->nominalFocal, 35);
  EXPECT_EQ(map->nominalBackPlate, 24.9);
  EXPECT_EQ(map->forward.in, (std::vector<double>{0, 1, 2, 3}));
  EXPECT_EQ(map->forward.out, (std::vector<double>{0, 1.1, 1.1, 3.2}));
  EXPECT_DOUBLE_EQ(map->maxRadius, 3.2);
}

TEST_F(LensFile, ListKeepsWhatLoadsAndFindsPathsOnDemand) {
  const std::string good = Write("good.lni",
                                 "<Lens title=\"Good\"><DATA><sample rin=\"0\" rout=\"0\"/>"
                                 "<sample rin=\"2\" rout=\"2.2\"/></DATA></Lens>");
  const std::string empty = Write("empty.lni", "<Lens title=\"Empty\"><DATA></DATA></Lens>");
  const std::string capital = Write("text.LNI", "<Lens title=\"Text\"/>");
  LensPresetList list;
  list.Rescan({{"Good", good}, {"Empty", empty}, {"Text", capital}});
  // The two lenses without samples are dropped from the list instead of being kept as unusable
  // entries.
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.GetName(0), "Good");
  EXPECT_EQ(list.GetName(-1), "");
  const CaliMapPtr first = list.Acquire("Good");
  list.Rescan({{"Good", good}});
  EXPECT_EQ(list.Acquire("Good"), first) << "an unchanged file keeps its map";
  EXPECT_EQ(list.Acquire(""), nullptr);
  EXPECT_EQ(list.Acquire(capital), nullptr);
  const CaliMapPtr byPath = list.Acquire(good);
  ASSERT_TRUE(byPath);
  // A file acquired by path is listed under that path, not its title, so good.lni now has two
  // entries. The failed lookups above added none.
  EXPECT_EQ(byPath->name, good);
  EXPECT_EQ(list.Acquire(good), byPath);
  EXPECT_EQ(list.Count(), 2);
}

TEST_F(LensFile, ARewrittenFileIsReadAgainUnderItsTitleAndListedByItsPath) {
  const auto lens = [](double rout) {
    return "<Lens title=\"Fresh\"><DATA><sample rin=\"0\" rout=\"0\"/><sample rin=\"2\" rout=\"" +
           std::to_string(rout) + "\"/></DATA></Lens>";
  };
  const std::string fresh = Write("fresh.lni", lens(2.2));
  const std::string other = Write("other.lni",
                                  "<Lens title=\"Other\"><DATA><sample rin=\"0\" rout=\"0\"/>"
                                  "<sample rin=\"1\" rout=\"1\"/></DATA></Lens>");
  LensPresetList list;
  list.Rescan({{"Fresh", fresh}, {"Other", other}});
  const CaliMapPtr before = list.Acquire("Fresh"), untouched = list.Acquire("Other");
  // Both versions have the same length, "2.200000" against "2.600000", so a comparison of file
  // sizes would not notice the rewrite.
  Write("fresh.lni", lens(2.6));
  ASSERT_TRUE(list.Refresh("Fresh", fresh));
  const CaliMapPtr after = list.Acquire("Fresh");
  ASSERT_NE(after, before);
  EXPECT_EQ(after->name, "Fresh");
  EXPECT_DOUBLE_EQ(after->forward.out.back(), 2.6);
  EXPECT_EQ(list.Acquire("Fresh"), after) << "read once";
  EXPECT_DOUBLE_EQ(before->forward.out.back(), 2.2) << "a held map stays as it was";
  EXPECT_EQ(list.Acquire("Other"), untouched);
  // Refresh itself adds the entry under the path: the count is taken before anything is acquired
  // by path. The failed refresh below leaves it at 3.
  ASSERT_EQ(list.Count(), 3);
  EXPECT_DOUBLE_EQ(list.Acquire(fresh)->forward.out.back(), 2.6);
  EXPECT_FALSE(list.Refresh("Fresh", testing::TempDir() + "missing.lni"));
  EXPECT_EQ(list.Count(), 3);
}

}  // namespace

namespace {

// A 64 x 48 map of a mild barrel: each pixel stores where its undistorted centre lands.
std::string WriteBarrelMap(const std::string& name) {
  constexpr int kW = 64, kH = 48;
  const ImgPtr image = ImgBuffer::Create(kW, kH, kDepthFloat);
  std::vector<float> row(kW * 3);
  for (int py = 0; py < kH; ++py) {
    for (int px = 0; px < kW; ++px) {
      // Pixel (20, 30) has its centre at x = -0.359375, y = 0.270833, so f = 1.010125. It stores
      // red 0.3185 and green 0.3632, green counting from the opposite edge to y. The radius leaves
      // out the aspect, and the expected value in the test must do the same.
      const double x = 2 * (px + 0.5) / kW - 1, y = 2 * (py + 0.5) / kH - 1, f = 1 + 0.05 * (x * x + y * y);
      row[3 * px] = static_cast<float>((x * f + 1) / 2);
      row[3 * px + 1] = static_cast<float>((1 - y * f) / 2);
      row[3 * px + 2] = 0;
    }
    image->PutRowFloat(0, py, kW, row.data());
  }
  const std::string path = testing::TempDir() + name;
  // An ASSERT would not compile here, since it returns without a value from a function that
  // returns a string.
  EXPECT_TRUE(SaveImageFile(path, *image));
  return path;
}

TEST(ImageMapCali, LooksUpAndSearchesTheMap) {
  const std::shared_ptr<CaliMap> map = LoadLensCaliMap(WriteBarrelMap("barrel.exr"));
  ASSERT_TRUE(map);
  EXPECT_TRUE(map->IsImageMap());
  EXPECT_TRUE(map->NeedsWholeSource());
  // Querying exactly at a pixel centre keeps interpolation out of the forward check, which can
  // therefore be tight. The inverse has to search the map, so it is allowed 0.01, about a third of
  // a pixel width.
  const MvPoint centre{2 * (20 + 0.5) / 64 - 1, 2 * (30 + 0.5) / 48 - 1};
  const double f = 1 + 0.05 * LengthSquared(centre);
  const MvPoint distorted = map->Distort(centre, 4.0 / 3);
  EXPECT_LT(Distance(distorted, centre * f), 1e-6);
  bool ok = false;
  EXPECT_LT(Distance(map->Undistort(distorted, 4.0 / 3, &ok), centre), 0.01);
  EXPECT_TRUE(ok);
  EXPECT_EQ(LoadLensCaliMap(testing::TempDir() + "missing.exr"), nullptr);
}

}  // namespace
