// The lens effect against a rendered grid and against the program's own lens model, and the image mapper against
// the identity map, each run through the effect-host protocol.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/lens/solver_lens.h"
#include "programs/effects/file_host.h"
#include "programs/effects/lens_effect.h"
#include "programs/effects/mapper_effect.h"
#include "programs/effects/radial_model.h"
#include "programs/effects/span_sampler.h"

using namespace fx;

namespace {

constexpr int kWidth = 480, kHeight = 270;

LensSettings Settings(DistortMode mode, double k2, double k3 = 0, double k4 = 0) {
  LensSettings s;
  s.mode = mode;
  s.k2 = k2, s.k3 = k3, s.k4 = k4;
  s.distortedWidth = s.undistortedWidth = kWidth;
  s.distortedHeight = s.undistortedHeight = kHeight;
  return s;
}

/// D(r) = r (1 + k2 r² + k4 r⁴) inverted by Newton's method in double precision.
double UndistortedRadius(double d, double k2, double k4) {
  double r = d;
  for (int i = 0; i < 50; ++i) r -= (r * (1 + r * r * (k2 + k4 * r * r)) - d) / (1 + r * r * (3 * k2 + 5 * k4 * r * r));
  return r;
}

/// A float image of vertical lines, straight before the lens bent them: each pixel is sampled where the lens took
/// it from. Lines lie at undistorted x = 24, 72, 120 ... with a Gaussian profile.
HostImage DistortedGrid(double k2, double k4, double sigma) {
  HostImage image(kWidth, kHeight, PF_PixelFormat::ARGB128);
  const double aspect = double(kWidth) / kHeight, half = kHeight / 2.0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const double nx = (x + 0.5) / half - aspect, ny = (y + 0.5) / half - 1, d = std::hypot(nx, ny);
      const double ratio = d == 0 ? 1 : UndistortedRadius(d, k2, k4) / d;
      const double ux = (nx * ratio + aspect) * half - 0.5;
      const double phase = std::fmod(ux - 24 + 4800, 48.0), offset = std::min(phase, 48 - phase);
      const float value = float(std::exp(-offset * offset / (2 * sigma * sigma)));
      image.SetChannel(x, y, 0, 1);
      for (int c = 1; c <= 3; ++c) image.SetChannel(x, y, c, value);
    }
  return image;
}

/// The centroid of the line near `x0` in a row, from the red channel.
double LineCentre(const HostImage& image, int y, double x0) {
  double sum = 0, moment = 0;
  for (int x = int(x0) - 6; x <= int(x0) + 6; ++x) {
    const double v = image.Channel(x, y, 1);
    sum += v;
    moment += v * x;
  }
  return moment / sum;
}

EffectJob LensJob(HostImage layer, int mode, int filter, double quadratic, double quartic = 0) {
  EffectJob job;
  job.kind = EffectKind::Lens;
  job.layer = std::move(layer);
  job.values[1].value = mode;
  job.values[2].value = filter;
  job.values[3].value = quadratic;
  job.values[5].value = quartic;
  return job;
}

}  // namespace

// Removing the distortion that bent a grid of straight lines makes them straight again to within 0.05 pixel.
TEST(LensEffect, StraightensARenderedGrid) {
  const double k2 = 0.06, k4 = 0.01;
  const HostImage bent = DistortedGrid(k2, k4, 1.6);
  auto result = RunEffect(LensJob(bent, 1, 5, k2 * 1000, k4 * 1000));
  ASSERT_EQ(result.index(), 0u) << std::get<1>(result);
  const HostImage& straight = std::get<0>(result);
  double worstBent = 0, worst = 0;
  // Lines and rows whose pixels the bent image covers; farther out the lens took them from beyond its edges.
  for (const double line : {120.0, 168.0, 312.0, 360.0})
    for (int y = 24; y < kHeight - 24; y += 6) {
      worstBent = std::max(worstBent, std::abs(LineCentre(bent, y, line) - line));
      worst = std::max(worst, std::abs(LineCentre(straight, y, line) - line));
    }
  EXPECT_GT(worstBent, 1.0);  // the lens did bend them
  EXPECT_LT(worst, 0.05);
}

// Where the input is sampled for an output pixel is where the program's own lens puts that ideal point, to within
// 0.01 pixel, for the quadratic and quartic terms the two share.
TEST(LensEffect, AgreesWithTheProgramsLensModel) {
  for (const auto& [k2, k4] : {std::pair{0.08, 0.0}, {-0.05, 0.012}, {0.02, -0.01}}) {
    RadialModel model;
    model.SetUp(Settings(DistortMode::Remove, k2, 0, k4));
    LensParams params = DefaultLensParams(kLensClassic);
    params.quadratic = k2;
    params.quartic = k4;
    const SolverLens lens(params, double(kWidth) / kHeight);
    double worst = 0;
    for (int y = 0; y < kHeight; y += 9)
      for (int x = 0; x < kWidth; x += 13) {
        const Point2 sampled = model.ForwardMapPoint({float(x), float(y)});
        const MvPoint ideal{(x + 0.5) / kWidth * 2 - 1, (y + 0.5) / kHeight * 2 - 1};
        const MvPoint image = lens.Distort(ideal, 1.0);
        const double px = (image.x + 1) * kWidth / 2 - 0.5, py = (image.y + 1) * kHeight / 2 - 0.5;
        worst = std::max(worst, std::hypot(sampled.x - px, sampled.y - py));
      }
    EXPECT_LT(worst, 0.01) << k2 << " " << k4;
  }
}

// Remove and Apply undo each other; without coefficients both leave every pixel where it was.
TEST(RadialModel, ApplyUndoesRemoveAndZeroCoefficientsChangeNothing) {
  RadialModel remove, apply, none;
  remove.SetUp(Settings(DistortMode::Remove, 0.1));
  apply.SetUp(Settings(DistortMode::Apply, 0.1));
  none.SetUp(Settings(DistortMode::Apply, 0));
  for (const Point2 p : {Point2{0, 0}, {240, 135}, {479, 269}, {17, 230}}) {
    const Point2 there = remove.MapOutputToInput(p), back = apply.MapOutputToInput(there);
    EXPECT_NEAR(back.x, p.x, 0.02);
    EXPECT_NEAR(back.y, p.y, 0.02);
    const Point2 same = none.MapOutputToInput(p);
    EXPECT_NEAR(same.x, p.x, 1e-3);
    EXPECT_NEAR(same.y, p.y, 1e-3);
  }
  // Spans and points agree, table or Newton.
  SpanPair in, out;
  SetSpanPairCount(in, 64);
  SpanRamp(in.x, 100, 5);
  SpanFill(in.y, 20);
  apply.InverseMapSpan(out, in);
  EXPECT_TRUE(apply.useTable);
  for (int i = 0; i < 64; ++i) {
    const Point2 p = apply.InverseMapPoint({in.x[i], in.y[i]});
    EXPECT_NEAR(out.x[i], p.x, 0.05);
    EXPECT_NEAR(out.y[i], p.y, 0.05);
  }
  EXPECT_FLOAT_EQ(apply.InverseRatio(0), 1);
  EXPECT_FLOAT_EQ(apply.InverseRatio(apply.rdMax * 2), apply.rMax / (apply.rdMax * 2));
}

// The point map scales by the zoom as given, in double before it rounds; only the span map takes the zoom as a float.
// With a zoom that no float holds, some points land a float step apart in the two forms.
TEST(RadialModel, ThePointMapScalesByTheZoomAsGiven) {
  LensSettings settings = Settings(DistortMode::Apply, 0.1);
  settings.zoom = 1.1;
  RadialModel model;
  model.SetUp(settings);
  int apart = 0;
  for (int py = 0; py < kHeight; py += 7)
    for (int px = 0; px < kWidth; px += 5) {
      const float x = float(px) * model.mx + model.nx, y = float(py) * model.my + model.ny;
      const float ratio = model.InverseRatio(std::sqrt(x * x + y * y));
      const float g = float(double(ratio) * 1.1), rounded = float(double(ratio) * double(float(1.1)));
      apart += g != rounded;
      const Point2 p = model.InverseMapPoint({float(px), float(py)});
      ASSERT_EQ(p.x, x * g * model.gx + model.cx) << px << ", " << py;
      ASSERT_EQ(p.y, y * g * model.gy + model.cy) << px << ", " << py;
    }
  EXPECT_GT(apart, 0);
}

// A strongly negative quartic term folds the polynomial over before the corner: the monotonic range ends there.
TEST(RadialModel, TheMonotonicRangeEndsWhereThePolynomialFolds) {
  RadialModel model;
  model.SetUp(Settings(DistortMode::Remove, 0, 0, -0.2));
  // D'(r) = 1 - r⁴ = 0 at r = 1; the corner lies at about 2.
  EXPECT_NEAR(model.rMax, 1.0, 0.002);
  IntRect bounds;
  model.InputRectForOutput({0, 0, kWidth, kHeight}, bounds);
  EXPECT_LT(bounds.left, 60);
  IntRect untouched{1, 2, 3, 4};
  model.InputRectForOutput({5, 5, 5, 9}, untouched);  // empty: leaves the destination
  EXPECT_EQ(untouched, (IntRect{1, 2, 3, 4}));
}

// Each depth renders; without coefficients every filter gives back the input: nearest exactly, the others up to
// their resampling of positions that lie a rounding error off the pixel centres.
TEST(LensEffect, ZeroCoefficientsReproduceTheInputInEveryDepth) {
  for (const PF_PixelFormat format : {PF_PixelFormat::ARGB32, PF_PixelFormat::ARGB64, PF_PixelFormat::ARGB128}) {
    HostImage input(131, 9, format);
    const float unit = format == PF_PixelFormat::ARGB128 ? 256 : 1;  // float alpha lies in 0..1
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 131; ++x)
        for (int c = 0; c < 4; ++c) input.SetChannel(x, y, c, float(x + y * 2 + c * 10) / unit);
    for (const int filter : {2, 3, 4, 5, 6}) {
      SCOPED_TRACE(testing::Message() << "depth " << PixelBytesOf(format) << " filter " << filter);
      auto result = RunEffect(LensJob(input, 2, filter, 0));
      ASSERT_EQ(result.index(), 0u) << std::get<1>(result);
      const HostImage& output = std::get<0>(result);
      if (filter == 2) {
        EXPECT_EQ(output.pixels, input.pixels);
        continue;
      }
      double worst = 0;
      for (int y = 1; y < 8; ++y)
        for (int x = 1; x < 130; ++x)
          for (int c = 0; c < 4; ++c)
            worst = std::max(worst, double(std::abs(output.Channel(x, y, c) - input.Channel(x, y, c))));
      EXPECT_LE(worst, 1.0 / unit);
    }
  }
}

// A map whose red and green name each pixel's own centre gives the image back exactly; its alpha weights the result.
TEST(ImageMapper, TheIdentityMapIsExact) {
  const int w = 150, h = 40;
  for (const PF_PixelFormat format : {PF_PixelFormat::ARGB128, PF_PixelFormat::ARGB64}) {
    const float one = format == PF_PixelFormat::ARGB128 ? 1 : 32768;
    EffectJob job;
    job.kind = EffectKind::Mapper;
    job.layer = HostImage(w, h, format);
    job.other = HostImage(w, h, format);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        job.layer.SetChannel(x, y, 0, one);
        job.layer.SetChannel(x, y, 1, (x + 0.5f) / w * one);
        job.layer.SetChannel(x, y, 2, (1 - (y + 0.5f) / h) * one);
        for (int c = 0; c < 4; ++c) job.other.SetChannel(x, y, c, float((x * 7 + y * 3 + c * 40) % 250) / 250 * one);
      }
    job.values[2].value = 2;  // Nearest
    auto result = RunEffect(job);
    ASSERT_EQ(result.index(), 0u) << std::get<1>(result);
    EXPECT_EQ(std::get<0>(result).pixels, job.other.pixels);
    // Half the weight halves every channel, with the own filters.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) job.layer.SetChannel(x, y, 0, one / 2);
    job.values[2].value = 3;
    result = RunEffect(job);
    ASSERT_EQ(result.index(), 0u) << std::get<1>(result);
    EXPECT_NEAR(std::get<0>(result).Channel(70, 20, 1), job.other.Channel(70, 20, 1) / 2, one * 2e-3);
  }
}

TEST(ImageMapper, AnEightBitProjectAsksForMoreDepth) {
  EffectJob job;
  job.kind = EffectKind::Mapper;
  job.layer = HostImage(8, 8, PF_PixelFormat::ARGB32);
  job.other = HostImage(8, 8, PF_PixelFormat::ARGB32);
  auto result = RunEffect(job);
  ASSERT_EQ(result.index(), 1u);
  EXPECT_EQ(std::get<1>(result), kMapperDepthMessage);
}

/// A host for single commands: it keeps the parameters the effect adds (points at the layer's full size), records
/// the layer request of a pre-render and delivers what was asked, and can refuse one suite.
struct CommandHost : EffectHost {
  static constexpr PF_Err kRefusal = 17;  // the host's own error for what it refuses
  PF_Err AddParam(const PF_ParamDef& def) override {
    params.push_back(def);
    if (def.param_type == PF_Param_POINT) params.back().x_value = kWidth << 16, params.back().y_value = kHeight << 16;
    return 0;
  }
  PF_Err CheckoutParam(int index, PF_ParamDef& def) override {
    checkedOut.push_back(index);
    if (index == refusedParam) return kRefusal;
    if (index < 1 || index > int(params.size())) return PF_Err_INVALID_INDEX;
    def = params[size_t(index - 1)];
    return 0;
  }
  PF_Err CheckinParam(PF_ParamDef&) override {
    return ++checkins == refusedCheckin ? PF_Err_INTERNAL_STRUCT_DAMAGED : 0;
  }
  PF_Err CheckoutLayer(int, int, const PF_RenderRequest& request, PF_CheckoutResult& result) override {
    requested.push_back(request.rect);
    result.result_rect = request.rect;
    return layerError;
  }
  PF_Err CheckoutLayerPixels(int, PF_EffectWorld**) override { return 0; }
  PF_Err CheckoutOutput(PF_EffectWorld**) override { return 0; }
  PF_Err AcquireSuite(const char* name, int) override { return refused == name ? PF_Err_BAD_CALLBACK_PARAM : 0; }
  PF_Err ReleaseSuite(const char* name, int) override { return kept == name ? PF_Err_BAD_CALLBACK_PARAM : 0; }
  PF_PixelFormat PixelFormat(const PF_EffectWorld&) override { return PF_PixelFormat::INVALID; }
  PF_Err PixelData(const PF_EffectWorld&, void** pixels) override {
    *pixels = nullptr;
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  PF_Err Iterate(int, void*, PF_RowCallback, PF_EffectWorld*) override { return 0; }
  PF_Err SubpixelSample(int32_t, int32_t, const PF_SampPB&, void*) override { return 0; }

  std::vector<PF_ParamDef> params;
  std::vector<IntRect> requested;
  std::string refused, kept;  // a suite not given, and one that can't be given back
  std::vector<int> checkedOut;
  int checkins = 0, refusedParam = 0, refusedCheckin = 0;
  PF_Err layerError = 0;
};

// Pre-render asks for the input that the part of the request inside the output bounds needs, and promises only that
// part; a request wholly outside the bounds asks for nothing and promises nothing.
TEST(LensEffect, PreRenderAsksOnlyForWhatTheOutputBoundsNeed) {
  CommandHost host;
  PF_InData in;
  in.host = &host;
  PF_OutData out;
  ASSERT_EQ(LensEntryPoint(PF_Cmd_PARAMS_SETUP, &in, &out, nullptr, nullptr), 0);
  host.params[2].float_value = 100;  // a quadratic term of 0.1: the bounds are not the layer's
  LensRenderContext context;
  ASSERT_EQ(ReadLensParams(host, context), 0);
  const IntRect bounds = context.model.outBounds;
  ASSERT_FALSE(RectIsEmpty(bounds));
  const auto preRender = [&](const IntRect& rect) {
    PF_PreRenderExtra extra;
    extra.output_request.rect = rect;
    EXPECT_EQ(LensEntryPoint(PF_Cmd_SMART_PRE_RENDER, &in, &out, nullptr, &extra), 0);
    std::unique_ptr<void, void (*)(void*)> attached(extra.output.pre_render_data,
                                                    extra.output.delete_pre_render_data_func);
    return std::pair{extra.output.result_rect, host.requested.back()};
  };
  const IntRect inside{bounds.left, bounds.top, bounds.left + 50, bounds.top + 40};
  const auto [insideResult, insideAsked] = preRender(inside);
  const auto [overResult, overAsked] =
      preRender({bounds.left - 300, bounds.top - 200, bounds.left + 50, bounds.top + 40});
  EXPECT_EQ(overResult, inside);
  EXPECT_EQ(overAsked, insideAsked);
  EXPECT_EQ(insideResult, inside);
  const auto [outsideResult, outsideAsked] =
      preRender({bounds.right + 10, bounds.top, bounds.right + 60, bounds.top + 40});
  EXPECT_TRUE(RectIsEmpty(outsideResult));
  EXPECT_TRUE(RectIsEmpty(outsideAsked));
}

// Without the suite that the kernel tables are built with, global setup fails, yet still tells the host its version
// and flags.
TEST(LensEffect, AGlobalSetupWithoutItsSuiteStillTellsItsVersionAndFlags) {
  CommandHost host;
  host.refused = "PF ANSI Suite";
  PF_InData in;
  in.host = &host;
  PF_OutData out;
  EXPECT_EQ(LensEntryPoint(PF_Cmd_GLOBAL_SETUP, &in, &out, nullptr, nullptr), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_STREQ(out.return_msg, "Couldn't load suite.");
  EXPECT_EQ(out.my_version, 0xA0601u);
  EXPECT_EQ(out.out_flags & 0x2200040u, 0x2200040u);
  EXPECT_EQ(out.out_flags2, 0x8001408u);
}

// A suite that can't be had or given back shows the caller's message, or the routine's own when none is given.
TEST(EffectSuites, TheSuiteRoutinesHaveTheirOwnMessages) {
  CommandHost host;
  host.refused = host.kept = "PF World Suite";
  const struct {
    PF_Err (*routine)(EffectHost&, PF_OutData*, const char*, int, const char*);
    const char* message;
    const char* shown;
  } cases[] = {
      {AcquireHostSuite, nullptr, "Not able to acquire AEFX Suite."},
      {ReleaseHostSuite, nullptr, "Not able to release AEFX Suite."},
      {AcquireHostSuite, "Couldn't load suite.", "Couldn't load suite."},
      {ReleaseHostSuite, "Couldn't release suite.", "Couldn't release suite."},
  };
  for (const auto& c : cases) {
    PF_OutData out;
    EXPECT_EQ(c.routine(host, &out, "PF World Suite", 2, c.message), PF_Err_BAD_CALLBACK_PARAM) << c.shown;
    EXPECT_STREQ(out.return_msg, c.shown);
    EXPECT_EQ(out.out_flags & 0x100u, 0x100u) << "the message is shown";
    PF_OutData untouched;
    EXPECT_EQ(c.routine(host, &untouched, "PF ANSI Suite", 1, c.message), PF_Err_NONE);
    EXPECT_STREQ(untouched.return_msg, "");
  }
  // Global setup that can't give its suite back tells its own message.
  host.refused.clear();
  host.kept = "PF ANSI Suite";
  PF_InData in;
  in.host = &host;
  PF_OutData out;
  EXPECT_EQ(LensEntryPoint(PF_Cmd_GLOBAL_SETUP, &in, &out, nullptr, nullptr), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_STREQ(out.return_msg, "Couldn't release suite.");
}

// Every parameter checked out goes back, also one whose checkout failed; the first error stands.
TEST(LensEffect, ParametersAreCheckedInAfterEveryCheckout) {
  CommandHost host;
  PF_InData in;
  in.host = &host;
  PF_OutData out;
  ASSERT_EQ(LensEntryPoint(PF_Cmd_PARAMS_SETUP, &in, &out, nullptr, nullptr), 0);
  const struct {
    int refusedParam, refusedCheckin;
    PF_Err error;
    int checkouts, checkins;
  } cases[] = {
      {0, 0, PF_Err_NONE, 9, 9},
      {4, 0, CommandHost::kRefusal, 4, 4},
      {4, 4, CommandHost::kRefusal, 4, 4},  // the checkin's own error waits behind the checkout's
      {0, 2, PF_Err_INTERNAL_STRUCT_DAMAGED, 2, 2},
  };
  for (const auto& c : cases) {
    host.checkedOut.clear();
    host.checkins = 0;
    host.refusedParam = c.refusedParam;
    host.refusedCheckin = c.refusedCheckin;
    LensRenderContext context;
    EXPECT_EQ(ReadLensParams(host, context), c.error) << c.refusedParam << " " << c.refusedCheckin;
    EXPECT_EQ(int(host.checkedOut.size()), c.checkouts);
    EXPECT_EQ(host.checkins, c.checkins);
  }
}

// A pre-render whose layer checkout fails frees its context itself and hands the host nothing to free.
TEST(LensEffect, APreRenderThatFailsHandsNoContextOver) {
  CommandHost host;
  PF_InData in;
  in.host = &host;
  PF_OutData out;
  ASSERT_EQ(LensEntryPoint(PF_Cmd_PARAMS_SETUP, &in, &out, nullptr, nullptr), 0);
  host.layerError = CommandHost::kRefusal;
  PF_PreRenderExtra extra;
  extra.output_request.rect = {0, 0, 20, 10};
  EXPECT_EQ(LensEntryPoint(PF_Cmd_SMART_PRE_RENDER, &in, &out, nullptr, &extra), CommandHost::kRefusal);
  EXPECT_EQ(extra.output.pre_render_data, nullptr);
  EXPECT_EQ(extra.output.delete_pre_render_data_func, nullptr);
  EXPECT_EQ(extra.output.result_rect, (IntRect{0, 0, 20, 10}));
}

// The effects sample their own filters from the pixels the host gives for a world, and the mapper reads its map so
// in every mode; a host that refuses the pixels fails the render with its own error.
TEST(EffectSuites, AHostThatRefusesAWorldsPixelsFailsTheRender) {
  struct Case {
    EffectKind kind;
    PF_PixelFormat format;
    int filter;
    bool fails;
  };
  const Case cases[] = {
      {EffectKind::Lens, PF_PixelFormat::ARGB32, 1, false},  {EffectKind::Lens, PF_PixelFormat::ARGB32, 2, true},
      {EffectKind::Lens, PF_PixelFormat::ARGB64, 4, true},   {EffectKind::Lens, PF_PixelFormat::ARGB128, 6, true},
      {EffectKind::Mapper, PF_PixelFormat::ARGB64, 1, true}, {EffectKind::Mapper, PF_PixelFormat::ARGB128, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind == EffectKind::Lens ? "lens" : "mapper") + " filter " + std::to_string(c.filter));
    EffectJob job;
    job.kind = c.kind;
    job.layer = HostImage(70, 5, c.format);
    job.other = HostImage(70, 5, c.format);
    job.values[2].value = c.filter;  // the filter popup of both effects
    job.pixelDataError = PF_Err_INTERNAL_STRUCT_DAMAGED;
    const auto refused = RunEffect(job);
    if (c.fails) {
      ASSERT_EQ(refused.index(), 1u);
      EXPECT_NE(std::get<1>(refused).find("Render failed with error 512"), std::string::npos) << std::get<1>(refused);
    } else {
      EXPECT_EQ(refused.index(), 0u) << std::get<1>(refused);
    }
    job.pixelDataError = PF_Err_NONE;
    const auto given = RunEffect(job);
    EXPECT_EQ(given.index(), 0u) << std::get<1>(given);
  }
}

TEST(Registration, GlobalSetupReportsWhatTheRegistrationDeclares) {
  for (const EffectKind kind : {EffectKind::Lens, EffectKind::Mapper}) {
    CommandHost host;
    PF_InData in;
    in.host = &host;
    PF_OutData out;
    ASSERT_EQ(EntryPointOf(kind)(PF_Cmd_GLOBAL_SETUP, &in, &out, nullptr, nullptr), 0);
    std::map<std::string, std::string> declared;
    for (const RegistrationProperty& property : RegistrationProperties(kind)) declared[property.key] = property.value;
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", out.my_version);
    EXPECT_EQ(declared["eVER"], text);
    std::snprintf(text, sizeof text, "0x%08X", out.out_flags);
    EXPECT_EQ(declared["eGLO"], text);
    std::snprintf(text, sizeof text, "0x%08X", out.out_flags2);
    EXPECT_EQ(declared["eGL2"], text);
    ASSERT_EQ(EntryPointOf(kind)(PF_Cmd_ABOUT, &in, &out, nullptr, nullptr), 0);
    EXPECT_EQ(std::string(out.return_msg).substr(0, std::strlen(LookupString(kind, 1)) + 4),
              std::string(LookupString(kind, 1)) + " 1.4");
  }
  EXPECT_STREQ(LookupString(EffectKind::Lens, 15), "PixelAspect");
  EXPECT_STREQ(LookupString(EffectKind::Mapper, 5), "Image to map");
}

// The host reads the registration as a host does: what is not an effect, or declares other words than its global
// setup reports, is refused.
TEST(Registration, AHostRefusesARegistrationThatDisagrees) {
  PF_OutData out;
  out.my_version = 0x000A0601;
  out.out_flags = 0x02200040;
  out.out_flags2 = 0x08001408;
  std::vector<RegistrationProperty> registration = RegistrationProperties(EffectKind::Lens);
  EXPECT_EQ(RegistrationProblem(registration), "");
  EXPECT_EQ(RegistrationDisagreement(registration, out), "");
  for (RegistrationProperty& property : registration)
    if (property.key == "eGLO") property.value = "0x02000040";
  EXPECT_EQ(RegistrationDisagreement(registration, out),
            "Moravelle Legacy Distortion declares eGLO 0x02000040 but its global setup reports 0x02200040");
  registration = RegistrationProperties(EffectKind::Mapper);
  EXPECT_NE(RegistrationDisagreement(registration, out), "");  // the mapper is not obsolete
  out.out_flags = 0x02000040;
  EXPECT_EQ(RegistrationDisagreement(registration, out), "");
  out.my_version = 0x000A0600;
  EXPECT_EQ(RegistrationDisagreement(registration, out),
            "Moravelle Image Mapper declares eVER 0x000A0601 but its global setup reports 0x000A0600");
  registration[0].value = "eFLT";
  EXPECT_EQ(RegistrationProblem(registration), "Moravelle Image Mapper is registered as 'eFLT', not as an effect");
}

// Each render takes the iterate suite of its depth and the sampling suites from the host and gives every one back;
// a host without one of them gets error 516 and no pixels, and every suite taken before is given back all the same.
TEST(EffectSuites, AMissingSuiteFailsTheRenderAndLeavesNoSuiteHeld) {
  struct Case {
    EffectKind kind;
    PF_PixelFormat format;
    const char* missing;
    const char* expected;  // part of the failure's text; empty when the render succeeds
  };
  const Case cases[] = {
      {EffectKind::Lens, PF_PixelFormat::ARGB32, "", ""},
      {EffectKind::Lens, PF_PixelFormat::ARGB32, "PF Iterate8 Suite", "Render failed with error 516"},
      {EffectKind::Lens, PF_PixelFormat::ARGB32, "PF iterate16 Suite", ""},  // not the one an 8-bit render uses
      {EffectKind::Lens, PF_PixelFormat::ARGB64, "PF iterate16 Suite", "Render failed with error 516"},
      {EffectKind::Lens, PF_PixelFormat::ARGB128, "PF iterateFloat Suite", "Render failed with error 516"},
      {EffectKind::Lens, PF_PixelFormat::ARGB128, "PF SamplingFloat Suite", "Render failed with error 516"},
      {EffectKind::Lens, PF_PixelFormat::ARGB128, "PF World Suite", "Couldn't load suite."},
      {EffectKind::Lens, PF_PixelFormat::ARGB128, "PF ANSI Suite", "Global setup failed with error 516"},
      {EffectKind::Mapper, PF_PixelFormat::ARGB64, "", ""},
      {EffectKind::Mapper, PF_PixelFormat::ARGB64, "PF iterate16 Suite", "Render failed with error 516"},
      {EffectKind::Mapper, PF_PixelFormat::ARGB128, "PF Sampling8 Suite", "Render failed with error 516"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind == EffectKind::Lens ? "lens" : "mapper") + " without " + c.missing);
    EffectJob job;
    job.kind = c.kind;
    job.layer = HostImage(70, 5, c.format);  // a run of 64 and a run of 6
    job.other = HostImage(70, 5, c.format);
    if (*c.missing) job.missingSuites.insert(c.missing);
    const auto result = RunEffect(job);
    if (!*c.expected) {
      EXPECT_EQ(result.index(), 0u) << std::get<1>(result);
    } else {
      ASSERT_EQ(result.index(), 1u);
      EXPECT_NE(std::get<1>(result).find(c.expected), std::string::npos) << std::get<1>(result);
    }
  }
}
