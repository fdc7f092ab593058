#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "libs/kyrrel/trace_capture.h"
#include "log_recorder.h"
#include "refused_memory.h"
#include "rendered_plane.h"
#include "test_host.h"
#include "tevra/ptsdk/ptsdk.h"
#include "tevra/track/correlation.h"
#include "tevra/track/image_track.h"
#include "tevra/track/track_levels.h"

namespace {

using namespace tevra_test;

// Levels whose sizes alone matter: a region window of 100 x 64 (D = floor(sqrt(6400)) = 80; at level 1 50 x 32,
// half diagonal 29.68), cut with a margin of 18 pixels on each side that the sizes leave out.
TrackLevels SizedLevels() {
  TrackLevels levels;
  levels.reference.resize(3);
  levels.reference[0].width = 136, levels.reference[0].height = 100;
  levels.reference[1].width = 68, levels.reference[1].height = 50;
  levels.reference[2].width = 34, levels.reference[2].height = 25;
  levels.regionWidth = 100, levels.regionHeight = 64;
  return levels;
}

TEST(TevraRegionSearch, TheSearchLevelWarpLevelAndStepCountsFollowTheRegionsSize) {
  const TrackLevels levels = SizedLevels();
  // D >> 1 = 40, D >> 2 = 20: a range of 50 stays at level 0, 30 goes one level up, 10 to the top of three.
  struct LevelCase {
    int range, search, warp;
  };
  for (const LevelCase& c : {LevelCase{50, 0, 0}, LevelCase{30, 1, 0}, LevelCase{10, 2, 1}, LevelCase{0, 2, 1}}) {
    EXPECT_EQ(searchLevelFor(levels, c.range), c.search) << c.range;
    EXPECT_EQ(warpLevelFor(c.search), c.warp) << c.range;
  }
  struct StepCase {
    double rotationRange, scaleRange;
    int rotation, scale;
  };
  // At warp level 1: 29.68 x 0.5 / 5 = 2.97 rounds to 3 rotation steps; 29.68 x pi / 5 = 18.6, no cap; 0.05 / 0.02
  // = 2.5 rounds to 3.
  for (const StepCase& c :
       {StepCase{0.5, 0.05, 3, 3}, StepCase{M_PI, 0, 19, 0}, StepCase{0, 0.011, 0, 1}, StepCase{0, 0, 0, 0}}) {
    TrackRegionParams params;
    params.rotationRange = c.rotationRange, params.scaleRange = c.scaleRange;
    const SearchSteps steps = searchStepsFor(levels, params, 1);
    EXPECT_EQ(steps.rotation, c.rotation) << c.rotationRange;
    EXPECT_EQ(steps.scale, c.scale) << c.scaleRange;
  }
}

// A textured reference against a flat target: no placement scores, so every search ends without a match. Only the
// search with rotation or scale steps calls that a failure; with none of the regions tracked the optimiser is
// skipped and the call succeeds.
TEST(TevraRegionSearch, ASearchWithoutAScoreEndsByWhetherItStepped) {
  const Texture texture;
  const Image from = Render(texture, kyr_mat33_ident_s(), 0), to = Make(KYR_UCHAR), mask = Box(100, 70, 220, 170);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) kyr_image_row(to.get(), y)[x] = 90;
  Kyr_Camera camera{};
  ptsdk_make_camera(kWidth, kHeight, &camera);
  const HaldenCallbackStruct callbacks = HaldenCallbacks(2);
  struct Case {
    double rotationRange, scaleRange;
    int status;
  };
  for (const Case& c :
       {Case{0, 0, TRACK_REGION_NO_MATCH}, Case{0, 0.05, TRACK_REGION_FAILED}, Case{0.1, 0, TRACK_REGION_FAILED}}) {
    ImageTrack* track = pTrackNew(from.get(), &camera, to.get(), &camera, 3, nullptr);
    TrackRegionParams params;
    params.borderRows = params.borderColumns = 12;
    params.rotationRange = c.rotationRange, params.scaleRange = c.scaleRange;
    ImageTrackRegion* region = pTrackRegion(track, mask.get(), nullptr, params, kyr_mat33_ident_s(), &callbacks);
    ASSERT_TRUE(region);
    EXPECT_TRUE(bTrackRegionOptimise(track, 10, &callbacks, kTrackOptimiseLambda, kTrackOptimiseLambdaFactor));
    EXPECT_EQ(iTrackRegionStatus(region), c.status) << c.rotationRange << " " << c.scaleRange;
    vTrackFree(track);
  }
}

// A chamfer map that cannot be made, or a hidden check whose masks cannot be copied, fails the whole tracker with
// the driver's records on top and every region marked failed, instead of searching with unweighted pixels or calling
// the region hidden.
TEST(TevraRegionSearch, AChamferMapOrHiddenCheckThatCannotBeMadeFailsTheTracker) {
#ifndef TEVRA_TEST_REFUSES_MEMORY
  GTEST_SKIP() << "the sanitizers keep their own operator new";
#else
  const Texture texture;
  const Image from = Render(texture, kyr_mat33_ident_s(), 0);
  const Image to = Render(texture, {1, 0, -3, 0, 1, -2, 0, 0, 1}, 0), mask = Box(100, 70, 220, 170);
  Kyr_Camera camera{};
  ptsdk_make_camera(kWidth, kHeight, &camera);
  const HaldenCallbackStruct callbacks = HaldenCallbacks(2);
  ImageTrack* track = pTrackNew(from.get(), &camera, to.get(), &camera, 3, nullptr);
  TrackRegionParams params;
  params.borderRows = params.borderColumns = 12;
  ImageTrackRegion* first = pTrackRegion(track, mask.get(), nullptr, params, kyr_mat33_ident_s(), &callbacks);
  ImageTrackRegion* second = pTrackRegion(track, mask.get(), nullptr, params, kyr_mat33_ident_s(), &callbacks);
  ASSERT_TRUE(first && second);
  {
    KyrTraceCapture trace;
    // The chamfer map's first front list of 1000 eight-byte positions finds no memory.
    refusedMemory = {false, 8000, 8000};
    const Kyr_Bool optimised =
        bTrackRegionOptimise(track, 10, &callbacks, kTrackOptimiseLambda, kTrackOptimiseLambdaFactor);
    refusedMemory = {};
    EXPECT_FALSE(optimised);
    // Each record is reported as it is made: the driver's two come last, in this order.
    const std::vector<KyrTraceRecord>& all = trace.all();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[all.size() - 2].func, "bTrackRegionOptimise");
    EXPECT_EQ(all[all.size() - 2].code, KYR_ERR_FAILED);
    EXPECT_EQ(all.back().func, "bTrackOptimise");
    EXPECT_EQ(all.back().code, KYR_ERR_FAILED);
    EXPECT_EQ(all.back().file, "halden/track/image_track");
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const KyrTraceRecord& r) {
      return r.func == "bImageChamferMap" && r.code == KYR_ERR_NO_MEMORY;
    }));
  }
  EXPECT_EQ(iTrackRegionStatus(first), TRACK_REGION_FAILED);
  EXPECT_EQ(iTrackRegionStatus(second), TRACK_REGION_FAILED);
  vTrackFree(track);

  // The hidden check of a region given its motion: a target level whose mask cannot be formed is no answer.
  TrackLevels levels;
  levels.reference.resize(1), levels.target.resize(1);
  levels.reference[0].width = levels.reference[0].height = 8;
  levels.reference[0].pixels.assign(64, 1.f), levels.reference[0].valid.assign(64, 1);
  levels.target[0].width = levels.target[0].height = 1 << 30;  // a mask of 2^57 bytes
  bool visible = true;
  {
    KyrTraceCapture trace;
    EXPECT_FALSE(bRegionVisible(levels, kyr_mat33_ident_s(), 0.3, &callbacks, visible));
    EXPECT_EQ(trace.last().func, "bRegionVisible");
  }
  EXPECT_FALSE(visible);
  // The same levels with a target that can be formed answer: all eight by eight pixels land on valid ones.
  levels.target[0] = levels.reference[0];
  EXPECT_TRUE(bRegionVisible(levels, kyr_mat33_ident_s(), 0.3, &callbacks, visible));
  EXPECT_TRUE(visible);
#endif
}

// A search without steps whose template cannot be formed (the caller's template buffer views four floats of its
// own, which cannot grow) fails the whole tracker the same way, rather than leaving the region without a match.
TEST(TevraRegionSearch, ATemplateThatCannotBeFormedFailsTheTracker) {
  const Texture texture;
  const Image from = Render(texture, kyr_mat33_ident_s(), 0);
  const Image to = Render(texture, {1, 0, -3, 0, 1, -2, 0, 0, 1}, 0), mask = Box(100, 70, 220, 170);
  Kyr_Camera camera{};
  ptsdk_make_camera(kWidth, kHeight, &camera);
  const HaldenCallbackStruct callbacks = HaldenCallbacks(2);
  float pixels[4] = {};
  Image fixed(kyr_image_view(KYR_FORMAT_GREY, KYR_FLOAT, 2, 2, 2 * sizeof(float), pixels),
              [](Kyr_Image* i) { kyr_image_free_va(i, nullptr); });
  TrackRegionWorkImages work;
  work.templ = fixed.get();
  ImageTrack* track = pTrackNew(from.get(), &camera, to.get(), &camera, 3, nullptr);
  TrackRegionParams params;
  params.borderRows = params.borderColumns = 12;
  ImageTrackRegion* first = pTrackRegion(track, mask.get(), nullptr, params, kyr_mat33_ident_s(), &callbacks);
  ImageTrackRegion* second = pTrackRegion(track, mask.get(), nullptr, params, kyr_mat33_ident_s(), &callbacks, &work);
  ASSERT_TRUE(first && second);
  {
    KyrTraceCapture trace;
    EXPECT_FALSE(bTrackRegionOptimise(track, 10, &callbacks, kTrackOptimiseLambda, kTrackOptimiseLambdaFactor));
    const std::vector<KyrTraceRecord>& all = trace.all();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[all.size() - 2].func, "bTrackRegionOptimise");
    EXPECT_EQ(all[all.size() - 2].code, KYR_ERR_FAILED);
    EXPECT_EQ(all.back().func, "bTrackOptimise");
    EXPECT_EQ(all.back().code, KYR_ERR_FAILED);
  }
  EXPECT_EQ(iTrackRegionStatus(first), TRACK_REGION_FAILED);
  EXPECT_EQ(iTrackRegionStatus(second), TRACK_REGION_FAILED);
  vTrackFree(track);
}

// A target turned by 0.1 and scaled by 1.04 about the region's centre, and shifted by (3, -2). The region (100 x 80
// about (160, 120), borders of 12) is searched over 0.2 of rotation and 0.06 of scale: half its diagonal, 64.03,
// gives 3 rotation steps of 0.0667 each side and the scale 3 steps of 0.02, so 1.04 is a step and the nearest turn
// is a third of a step off, 0.033 x 64 = 2.1 pixels at the corners. With three levels the search runs at level 1
// with its templates warped at level 0 and halved; with one level both are level 0 and nothing is halved.
TEST(TevraRegionSearch, ASearchWithStepsFindsATurnedAndScaledRegion) {
  const Texture texture;
  const double theta = 0.1, scale = 1.04, cx = 160, cy = 120;
  const double c = scale * std::cos(theta), s = scale * std::sin(theta);
  const Kyr_Matrix33 truth{c, -s, cx - (c * cx - s * cy) + 3, s, c, cy - (s * cx + c * cy) - 2, 0, 0, 1};
  const Image from = Render(texture, kyr_mat33_ident_s(), 0), to = Render(texture, kyr_mat33_invert_s(truth), 0);
  const Image mask = Box(110, 80, 210, 160);
  const HaldenCallbackStruct callbacks = HaldenCallbacks(2);
  struct Case {
    int levelCount;
    bool chamfer;
    int searchLevel;
  };
  for (const Case& k : {Case{3, true, 1}, Case{1, false, 0}}) {
    TrackRegionParams params;
    params.rotationRange = 0.2, params.scaleRange = 0.06;
    params.borderRows = params.borderColumns = 12;
    params.chamfer = k.chamfer;
    TrackLevels levels;
    ASSERT_TRUE(bBuildTrackLevels(from.get(), mask.get(), to.get(), nullptr, nullptr, nullptr, params, k.levelCount,
                                  &callbacks, levels));
    const SearchSteps steps = searchStepsFor(levels, params, 0);
    EXPECT_EQ(steps.rotation, 3);
    EXPECT_EQ(steps.scale, 3);
    Kyr_Matrix33 H = kyr_mat33_ident_s();
    double score = -1;
    SearchOffset offset;
    int level = -1;
    bool stepped = false;
    // The template buffer is the search window less its borders at the warp level (0 in both cases): turned by 0.2
    // and scaled by 1.06 the region is 106 cos 0.2 + 84.8 sin 0.2 = 120.7 by 106 sin 0.2 + 84.8 cos 0.2 = 104.2,
    // rounded to 121 and 104 and up to even sizes.
    Image buffer = Make(KYR_FLOAT);
    TrackRegionWorkImages work;
    work.templ = buffer.get();
    ASSERT_TRUE(
        bSearchRegion(levels, params, &callbacks, {}, H, score, offset, level, stepped, nullptr, nullptr, &work));
    EXPECT_EQ(buffer->width, 122u);
    EXPECT_EQ(buffer->height, 104u);
    EXPECT_TRUE(stepped);
    EXPECT_EQ(level, k.searchLevel);
    EXPECT_GT(score, 0.9) << k.levelCount;
    // The nearest candidate's corners lie 2.1 pixels off, and the offset is found in whole steps of the level.
    EXPECT_LT(CornerError(H, truth, 110, 80, 210, 160), 2.1 + 1.5 * (1 << k.searchLevel)) << k.levelCount;
    // Turned and scaled by one of the steps, not the untouched region shifted.
    const double turn = std::atan2(H.yx, H.xx), size = std::hypot(H.xx, H.yx);
    EXPECT_NEAR(turn, theta, 0.034) << k.levelCount;
    EXPECT_NEAR(size, scale, 0.011) << k.levelCount;
  }
  // The whole track, its chamfer maps formed in the tracker's work image: the search's start refined by the pixel
  // matching lands on the truth.
  Kyr_Camera camera{};
  ptsdk_make_camera(kWidth, kHeight, &camera);
  const Image scratch = Make(KYR_USHORT);
  ImageTrack* track = pTrackNew(from.get(), &camera, to.get(), &camera, 3, scratch.get());
  TrackRegionParams params;
  params.rotationRange = 0.2, params.scaleRange = 0.06;
  params.borderRows = params.borderColumns = 12;
  params.motionModel = HOMOG_MOTION_TRANS_ROT_SCALE;
  ImageTrackRegion* region = pTrackRegion(track, mask.get(), nullptr, params, kyr_mat33_ident_s(), &callbacks);
  ASSERT_TRUE(region);
  ASSERT_TRUE(bTrackRegionOptimise(track, 10, &callbacks, kTrackOptimiseLambda, kTrackOptimiseLambdaFactor));
  EXPECT_EQ(iTrackRegionStatus(region), TRACK_REGION_OK);
  Kyr_Matrix33 found{};
  vTrackRegionGetHomography(region, &found);
  EXPECT_LT(CornerError(found, truth, 110, 80, 210, 160), 0.3);
  vTrackFree(track);
}

// A border of 10 at search level 2 (steps of 4) tries the shifts -10, -6, -2, 2, 6 and 10 each way: the surface
// has six columns and six rows, and a region moved by (2, -6) is found exactly there, where whole steps about 0
// (-12 ... 12) would miss it by 2.
TEST(TevraRegionSearch, TheShiftsTriedRunFromMinusTheBorderInWholeSteps) {
  const Texture texture;
  const Kyr_Matrix33 truth{1, 0, 2, 0, 1, -6, 0, 0, 1};
  const Image from = Render(texture, kyr_mat33_ident_s(), 0), to = Render(texture, kyr_mat33_invert_s(truth), 0);
  const Image mask = Box(100, 70, 220, 170);
  const HaldenCallbackStruct callbacks = HaldenCallbacks(2);
  TrackRegionParams params;
  params.borderRows = params.borderColumns = 10;
  params.searchRange = 10;  // D = floor(sqrt(120 x 100)) = 109: 109 >> 2 = 27 > 10, so level 2 of three
  TrackLevels levels;
  ASSERT_TRUE(
      bBuildTrackLevels(from.get(), mask.get(), to.get(), nullptr, nullptr, nullptr, params, 3, &callbacks, levels));
  Kyr_Matrix33 H = kyr_mat33_ident_s();
  double score = -1;
  SearchOffset offset;
  int level = -1;
  bool stepped = true;
  SearchSurface surface;
  ASSERT_TRUE(bSearchRegion(levels, params, &callbacks, {}, H, score, offset, level, stepped, &surface));
  EXPECT_EQ(level, 2);
  EXPECT_FALSE(stepped);
  EXPECT_EQ(surface.width, 6);
  EXPECT_EQ(surface.height, 6);
  EXPECT_GT(score, 0.9);
  EXPECT_EQ(offset.x, 2);
  EXPECT_EQ(offset.y, -6);
  EXPECT_NEAR(H.xz, 2, 1e-9);
  EXPECT_NEAR(H.yz, -6, 1e-9);
  // A border under one step tries -border alone.
  params.borderRows = params.borderColumns = 1;
  ASSERT_TRUE(bSearchRegion(levels, params, &callbacks, {}, H = kyr_mat33_ident_s(), score = -1, offset, level, stepped,
                            &surface));
  EXPECT_EQ(surface.width, 1);
  EXPECT_EQ(surface.height, 1);
}

// A stop asked once the first region's correlation has run ends the call at once, answering success: the search
// looks for no peak, the first region keeps its motion and the second is not searched.
TEST(TevraRegionSearch, AStopDuringTheSearchLeavesTheRegionsAsTheyWere) {
  const Texture texture;
  const Image from = Render(texture, kyr_mat33_ident_s(), 0), to = Render(texture, {1, 0, -4, 0, 1, 3, 0, 0, 1}, 0);
  Kyr_Camera camera{};
  ptsdk_make_camera(kWidth, kHeight, &camera);
  HaldenCallbackStruct callbacks = HaldenCallbacks(2);
  int correlations = 0;
  callbacks.progressUserData = &correlations;
  callbacks.checkAbort = [](void* count) { return *static_cast<int*>(count) > 0 ? 1 : 0; };
  callbacks.correlateTemplate = [](const HaldenCallbackStruct* suite, const Kyr_Image* templ, const Kyr_Image* mask,
                                   const Kyr_Image* search, const Kyr_Image* searchMask, Kyr_Image* result,
                                   double threshold, double weight, ProgressCounter* progress) {
    ++*static_cast<int*>(suite->progressUserData);
    return pgiTrackImageCorrelate2D_q(nullptr, templ, mask, search, searchMask, result, threshold, weight, progress);
  };
  ImageTrack* track = pTrackNew(from.get(), &camera, to.get(), &camera, 3, nullptr);
  TrackRegionParams params;
  params.borderRows = params.borderColumns = 12;
  const Image first = Box(60, 50, 140, 130), second = Box(180, 100, 260, 180);
  ImageTrackRegion* a = pTrackRegion(track, first.get(), nullptr, params, kyr_mat33_ident_s(), &callbacks);
  ImageTrackRegion* b = pTrackRegion(track, second.get(), nullptr, params, kyr_mat33_ident_s(), &callbacks);
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(bTrackRegionOptimise(track, 10, &callbacks, kTrackOptimiseLambda, kTrackOptimiseLambdaFactor));
  EXPECT_EQ(correlations, 1);
  for (ImageTrackRegion* region : {a, b}) {
    Kyr_Matrix33 H{};
    vTrackRegionGetHomography(region, &H);
    EXPECT_LT(CornerError(H, kyr_mat33_ident_s(), 0, 0, kWidth, kHeight), 1e-9);
    EXPECT_EQ(iTrackRegionStatus(region), TRACK_REGION_OK);
  }
  vTrackFree(track);
  // A search over rotations counts as failed from its start: stopped after its first candidate, it stays failed.
  correlations = 0;
  track = pTrackNew(from.get(), &camera, to.get(), &camera, 3, nullptr);
  params.rotationRange = 0.1;
  a = pTrackRegion(track, first.get(), nullptr, params, kyr_mat33_ident_s(), &callbacks);
  ASSERT_TRUE(a);
  EXPECT_TRUE(bTrackRegionOptimise(track, 10, &callbacks, kTrackOptimiseLambda, kTrackOptimiseLambdaFactor));
  EXPECT_EQ(correlations, 1);
  EXPECT_EQ(iTrackRegionStatus(a), TRACK_REGION_FAILED);
  vTrackFree(track);
}

struct Reports {
  std::vector<int> percents;
  static void Add(void* self, int percent) { static_cast<Reports*>(self)->percents.push_back(percent); }
};

// The percentages that a refinement logged as `steps` gives: every iteration that does not end its level adds
// 0.6 / 3^level to what the search added before it, out of `total`; a report is at most 99.
std::vector<int> ExpectedPercents(const std::vector<std::string>& steps, double before, double total) {
  std::vector<int> percents;
  double done = before;
  for (const std::string& step : steps) {
    int level = -1;
    std::sscanf(step.c_str() + step.find("Level="), "Level=%d", &level);
    if (step.find("finish = 1") != std::string::npos) continue;
    done += 0.6 / std::pow(3.0, level);
    percents.push_back(std::min(99, static_cast<int>(done * 100 / total)));
  }
  return percents;
}

// One region over three levels, 10 iterations a level: the level weights 0.6 / 3^k give 6, 2 and 2/3 a level when
// every iteration runs, 8 2/3 in all. A searching region with margins of 16 adds a search unit of
// 0.3 sqrt(16 x 16) = 4.8 (total 13 7/15), reported by the correlation (nothing here: without a gradient threshold
// it has no mask to build). A region given its motion has no search unit. Either is refined from the top level,
// and each iteration reports its own level's weight as it ends, whichever levels the region has pixels at.
TEST(TevraRegionSearch, ProgressCountsTheSearchUnitAndEveryIterationAtItsLevelsWeight) {
  const Texture texture;
  const Kyr_Matrix33 shift{1, 0, 2, 0, 1, -1, 0, 0, 1};
  const Image from = Render(texture, kyr_mat33_ident_s(), 0), to = Render(texture, kyr_mat33_invert_s(shift), 0);
  Kyr_Camera camera{};
  ptsdk_make_camera(kWidth, kHeight, &camera);
  struct Case {
    int searchRange;
    int x0, y0, x1, y1;
    double total;
  };
  // The small region has no pixel to match at the coarser levels, which it therefore sits out.
  for (const Case& c : {Case{1000, 100, 70, 220, 170, 8 + 2 / 3.0 + 4.8}, Case{-1, 100, 70, 220, 170, 8 + 2 / 3.0},
                        Case{-1, 150, 110, 158, 118, 8 + 2 / 3.0}}) {
    SCOPED_TRACE(c.searchRange);
    Reports reports;
    HaldenCallbackStruct callbacks = HaldenCallbacks(2);
    callbacks.progressUserData = &reports;
    callbacks.reportProgress = Reports::Add;
    ImageTrack* track = pTrackNew(from.get(), &camera, to.get(), &camera, 3, nullptr);
    TrackRegionParams params;
    params.motionModel = HOMOG_MOTION_TRANSLATION;
    params.borderRows = params.borderColumns = 16;
    params.searchRange = c.searchRange;
    const Image mask = Box(c.x0, c.y0, c.x1, c.y1);
    ImageTrackRegion* region = pTrackRegion(track, mask.get(), nullptr, params, kyr_mat33_ident_s(), &callbacks);
    ASSERT_TRUE(region);
    RecordedLog log(*Dlm::Logger::getLogger("CPUTracker"), Dlm::Debug);
    ASSERT_TRUE(bTrackRegionOptimise(track, 10, &callbacks, kTrackOptimiseLambda, kTrackOptimiseLambdaFactor));
    EXPECT_EQ(iTrackRegionStatus(region), TRACK_REGION_OK);
    const std::vector<std::string> steps = log.recorder.containing(": match-");
    std::vector<std::string> iterations;
    for (const std::string& step : steps)
      if (step.find("match-final") == std::string::npos) iterations.push_back(step);
    ASSERT_FALSE(iterations.empty());
    EXPECT_EQ(reports.percents, ExpectedPercents(iterations, 0, c.total));
    vTrackFree(track);
  }
}

TEST(TevraRegionSearch, AProjectiveHomographyIsDividedByTheRootOfItsNorm) {
  TraceOn trace;
  Kyr_Matrix33 H{2, 2, 0, 2, 2, 0, 0, 0, 0};  // Frobenius norm 4
  ASSERT_TRUE(bTrackScaleProjective(H));
  const Kyr_Matrix33 halved{1, 1, 0, 1, 1, 0, 0, 0, 0};
  for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ((&H.xx)[i], (&halved.xx)[i]) << i;

  KYR_ERR("earlier", KYR_ERR_FAILED, "test", "", 0);
  Kyr_Matrix33 zero{};
  EXPECT_FALSE(bTrackScaleProjective(zero));
  ASSERT_EQ(kyr_err_get_error_count(), 1);
  const char *name = nullptr, *file = nullptr, *message = nullptr;
  int code = 0, line = 0, number = 0;
  ASSERT_EQ(kyr_err_get_error(1, &name, &code, &file, &line, &message, &number), 0);
  EXPECT_STREQ(name, "pTrackOptimise");
  EXPECT_EQ(code, KYR_ERR_DIVISION_BY_ZERO);
}

}  // namespace

namespace {

// The search takes a peak only above the region's least score and, when a sharpness is asked, as sharp as that.
// A score is a cosine, never above 1, and a peak of scores in [-1, 1] cannot drop by 2.5 to a neighbour: either
// demand leaves the shifted region without a match, where the defaults find it.
TEST(TevraRegionSearch, TheLeastScoreAndPeakSharpnessDecideTheMatch) {
  const Texture texture;
  const Kyr_Matrix33 shift{1, 0, 3, 0, 1, -2, 0, 0, 1};
  const Image from = Render(texture, kyr_mat33_ident_s(), 0), to = Render(texture, kyr_mat33_invert_s(shift), 0);
  const Image mask = Box(100, 70, 220, 170);
  Kyr_Camera camera{};
  ptsdk_make_camera(kWidth, kHeight, &camera);
  const HaldenCallbackStruct callbacks = HaldenCallbacks(2);
  struct Case {
    double minScore, sharpness;
    int status;
  };
  for (const Case& c : {Case{0, 0, TRACK_REGION_OK}, Case{0.5, 0, TRACK_REGION_OK},
                        Case{1.01, 0, TRACK_REGION_NO_MATCH}, Case{0, 2.5, TRACK_REGION_NO_MATCH}}) {
    SCOPED_TRACE(std::to_string(c.minScore) + " " + std::to_string(c.sharpness));
    ImageTrack* track = pTrackNew(from.get(), &camera, to.get(), &camera, 3, nullptr);
    TrackRegionParams params;
    params.motionModel = HOMOG_MOTION_TRANSLATION;
    params.borderRows = params.borderColumns = 12;
    params.minCorrelationScore = c.minScore, params.peakSharpness = c.sharpness;
    ImageTrackRegion* region = pTrackRegion(track, mask.get(), nullptr, params, kyr_mat33_ident_s(), &callbacks);
    ASSERT_TRUE(region);
    EXPECT_TRUE(bTrackRegionOptimise(track, 10, &callbacks, kTrackOptimiseLambda, kTrackOptimiseLambdaFactor));
    EXPECT_EQ(iTrackRegionStatus(region), c.status);
    vTrackFree(track);
  }
}

// A region's iteration limit caps every level's iterations below the count the optimisation is given: the level's
// last line counts the iterations run.
TEST(TevraRegionSearch, ARegionsIterationLimitCapsEveryLevel) {
  const Texture texture;
  const Kyr_Matrix33 motion{1.02, 0.01, 4, -0.01, 0.99, -3, 0, 0, 1};
  const Image from = Render(texture, kyr_mat33_ident_s(), 0), to = Render(texture, kyr_mat33_invert_s(motion), 0);
  const Image mask = Box(100, 70, 220, 170);
  Kyr_Camera camera{};
  ptsdk_make_camera(kWidth, kHeight, &camera);
  const HaldenCallbackStruct callbacks = HaldenCallbacks(2);
  for (const int limit : {0, 2}) {
    SCOPED_TRACE(limit);
    ImageTrack* track = pTrackNew(from.get(), &camera, to.get(), &camera, 3, nullptr);
    TrackRegionParams params;
    params.motionModel = HOMOG_MOTION_AFFINE;
    params.searchRange = -1;
    params.iterationLimit = limit;
    ASSERT_TRUE(pTrackRegion(track, mask.get(), nullptr, params, kyr_mat33_ident_s(), &callbacks));
    RecordedLog log(*Dlm::Logger::getLogger("CPUTracker"), Dlm::Debug);
    ASSERT_TRUE(bTrackRegionOptimise(track, 10, &callbacks, kTrackOptimiseLambda, kTrackOptimiseLambdaFactor));
    int most = -1;
    for (const std::string& line : log.recorder.containing(": match-final")) {
      int level = -1, run = -1;
      ASSERT_EQ(std::sscanf(line.c_str() + line.find("Level="), "Level=%d (%d)", &level, &run), 2) << line;
      most = std::max(most, run);
    }
    if (limit)
      EXPECT_EQ(most, limit);
    else
      EXPECT_GT(most, 2);
    vTrackFree(track);
  }
}

// "%1%2_%3-%4": the image's name, "_drift" for a drift track, the level and the frame (a fifth of it when drifting).
TEST(TevraRegionSearch, DumpNamesCarryTheLevelFrameAndDrift) {
  struct Case {
    int level, frame, drift;
    const char* name;
  };
  for (const Case& c : {Case{2, 17, 0, "ref_image_level_2-17"}, Case{2, 17, 1, "ref_image_level_drift_2-3"},
                        Case{0, 4, 1, "ref_image_level_drift_0-0"}, Case{3, 0, 0, "ref_image_level_3-0"}})
    EXPECT_EQ(sTrackDumpName("ref_image_level", c.level, c.frame, c.drift), c.name);
}

}  // namespace

namespace {

// The prior factors are the gain and offset the pixel matching starts from. With no iterations the region ends at
// its start: a target identical to the reference leaves no residual at gain 1 and offset 0, and a starting offset of
// 8 grey levels a residual of 8 in every pixel, 8 / 4 = 2 pixel noises (pixelSigma 4) as the root mean square.
TEST(TevraRegionSearch, ThePriorFactorsAreTheStartingGainAndOffset) {
  const Texture texture;
  const Image from = Render(texture, kyr_mat33_ident_s(), 0), to = Render(texture, kyr_mat33_ident_s(), 0);
  const Image mask = Box(100, 70, 220, 170);
  Kyr_Camera camera{};
  ptsdk_make_camera(kWidth, kHeight, &camera);
  const HaldenCallbackStruct callbacks = HaldenCallbacks(2);
  for (const auto& [offset, residual] : {std::pair{0.0, 0.0}, std::pair{8.0, 2.0}}) {
    SCOPED_TRACE(offset);
    ImageTrack* track = pTrackNew(from.get(), &camera, to.get(), &camera, 2, nullptr);
    TrackRegionParams params;
    params.motionModel = HOMOG_MOTION_TRANSLATION;
    params.searchRange = -1;
    params.priorFactors[1] = offset;
    ImageTrackRegion* region = pTrackRegion(track, mask.get(), nullptr, params, kyr_mat33_ident_s(), &callbacks);
    ASSERT_TRUE(region);
    ASSERT_TRUE(bTrackRegionOptimise(track, 0, &callbacks, kTrackOptimiseLambda, kTrackOptimiseLambdaFactor));
    double rms = -1, outliers = -1;
    vTrackRegionGetResiduals(region, &rms, &outliers);
    EXPECT_NEAR(rms, residual, 0.02);
    vTrackFree(track);
  }
}

}  // namespace
