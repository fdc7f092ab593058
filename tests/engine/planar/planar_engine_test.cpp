#include "engine/planar/planar_engine.h"
#include "engine/planar/planar_run.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/image/img_buffer.h"
#include "core/prefs/ids/tracking_pref_ids.h"
#include "engine/planar/planar_keys.h"
#include "engine/planar/planar_tevra_host.h"
#include "engine/tracking/tracking_services.h"
#include "engine_devices.h"
#include "kyrrel/image/image.h"
#include "scene/items/attributes/tracker.h"
#include "support/core/scoped_pref.h"
#include "support/scene/test_scene.h"
#include "tevra/base/settings.h"
#include "tevra/ptsdk/ptsdk.h"
#include "tevra/ptsdk/tracker.h"

namespace {

TEST(PlanarEngineImages, AnEightBitFrameIsWrappedWithoutCopying) {
  ImgPtr frame = ImgBuffer::Create(40, 30, kDepth8);
  const KyrImagePtr image = ImgBufferAsKyrImage(*frame);
  ASSERT_TRUE(image);
  EXPECT_EQ(kyr_image_get_pixptr(image.get(), 0, 0),
            frame->RowData(0) < frame->RowData(29) ? frame->RowData(0) : frame->RowData(29));
  EXPECT_FALSE(ImgBufferAlphaAsKyrImage(*frame));
  EXPECT_FALSE(ImgBufferAsKyrImage(*ImgBuffer::Create(40, 30, kDepthFloat)));
}

using PlanarEngine = SceneTest;

TEST_F(PlanarEngine, AnEngineKindTrackerWithoutFramesIsNotTracked) {
  SetShotLength(0, 10);
  // The processor's engine refuses the blank frames; the OpenCL tracker would keep the start on a region without
  // features.
  const ScopedPref processor(Pref::tevraGpu, 0);
  const int tracker = scene.NewTracker(0);
  scene.Put(TKTYPE_TEVRA, TRACKER, tracker, TRACKER_TYPE);
  scene.SetTkEnabled(tracker, 0, true);
  scene.SetTkEnabled(tracker, 1, true);
  for (int corner = 0; corner < 4; ++corner)
    SetCornerKey(scene, corner, tracker, 0, {corner % 2 ? 0.1 : -0.1, corner / 2 ? 0.1 : -0.1});
  EXPECT_EQ(RunPlanarAtFrame(scene, tracker, 0, nullptr), 15);
  EXPECT_EQ(RunPlanarAtFrame(scene, tracker, 1, nullptr), 1);
  PlanarRunContext context;
  context.Init(scene, tracker);
  double error = -1;
  bool edge = true;
  PlanarHomographyRecord step;
  EXPECT_FALSE(RunPlanarTevra(context, 1, error, &edge, step));
  EXPECT_FALSE(edge);
  EXPECT_EQ(error, -1);
  EXPECT_FALSE(step.valid);
}

// In a process of its own, since the engine is started once per process: a start that fails fails that track only,
// and later ones go on without a second start, with the host's job runner and idle entries lent to every track.
TEST(PlanarEngineHost, AFailedStartIsNotTriedAgainAndLaterTracksGoOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto body = [] {
    // Started already by someone else: the program's own start is refused.
    static const PtsdkHostCallbacks refusing{[](void**, void (*)(void*), void*) { return false; },
                                             [](void*) { return false; },
                                             [] { return int32_t{1}; },
                                             [](void**, int64_t, int64_t) { return false; },
                                             [](void*) { return false; },
                                             [](void*) { return false; },
                                             [](void*) { return false; }};
    EXPECT_EQ(ptsdk_initialise(&refusing), PtsdkResult::Ok);
    std::string why;
    EXPECT_FALSE(StartTevraEngine(false, why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(TevraTrackSupport(), nullptr);  // the record was dropped
    why.clear();
    EXPECT_TRUE(StartTevraEngine(false, why)) << why;
    const PtsdkTrackSupport* support = TevraTrackSupport();
    EXPECT_TRUE(support);
    if (!support) std::exit(1);
    EXPECT_EQ(support->scratchImageCount, 17u);
    EXPECT_EQ(support->statusReporter, nullptr);
    for (int i = 0; i < 17; ++i) {
      const Kyr_Image* image = support->scratchImages[i];
      EXPECT_TRUE(image && image->width == 1 && image->height == 1) << i;
    }
    for (auto* idle : support->idle) EXPECT_TRUE(idle && idle());
    // The runner runs the job at once on this thread and reports success whatever the job answers.
    static std::thread::id ranOn;
    EXPECT_TRUE(support->runJob(
        support,
        [](void*) {
          ranOn = std::this_thread::get_id();
          return false;
        },
        nullptr));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    std::exit(testing::Test::HasFailure() ? 1 : 0);
  };
  EXPECT_EXIT(body(), testing::ExitedWithCode(0), "");
}

TEST(PlanarEngineHost, DevicesRankByVendor) {
  struct Case {
    const char* vendor;
    int rank;
  };
  for (const Case c :
       {Case{"Apple", 4}, Case{"nvidia corporation", 3}, Case{"Advanced Micro Devices, Inc.", 2}, Case{"AMD", 2},
        Case{"Intel(R) Corporation", 1}, Case{"Portable Computing Language", 0}, Case{"", 0}})
    EXPECT_EQ(GpuVendorRank(c.vendor), c.rank) << c.vendor;
}

TEST(PlanarCornerHelpers, FitCarryAndMeasureCorners) {
  PlanarQuad quad;
  quad.corner = {Vector{-0.5, -0.4, 1}, Vector{0.6, -0.3, 1}, Vector{-0.4, 0.5, 1}, Vector{0.5, 0.6, 1}};
  const std::array<double, 9> same = PlanarHomographyFromCorners(quad, quad);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(same[i], i % 4 == 0 ? 1 : 0, 1e-9) << i;
  const std::array<double, 9> H{1.1, 0.05, 0.02, -0.03, 0.95, -0.04, 0.1, -0.05, 1};
  const PlanarQuad moved = PlanarTransformCorners(H, quad);
  const std::array<double, 9> fitted = PlanarHomographyFromCorners(quad, moved);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(fitted[i], H[i], 1e-8) << i;
  // A corner sent to w = 0 stays undivided.
  const PlanarQuad vanishing = PlanarTransformCorners({1, 0, 0, 0, 1, 0, 2, 0, 1}, quad);
  EXPECT_EQ(vanishing.corner[0].z, 0);
  PlanarQuad frame;
  frame.corner = {Vector{-1, -1, 1}, Vector{1, -1, 1}, Vector{-1, 1, 1}, Vector{1, 1, 1}};
  const std::array<MvPoint, 4> pixels = PlanarCornersToPixels(frame, 100, 50);
  EXPECT_EQ(pixels[0], (MvPoint{-0.5, -0.5}));
  EXPECT_EQ(pixels[3], (MvPoint{99.5, 49.5}));
  EXPECT_DOUBLE_EQ(MaxCornerDistance(pixels, PlanarCornersToPixels(frame, 100, 50)), 0);
}

}  // namespace

namespace {

int gpuTracks = 0;
PtsdkDeviceAddress chosenAddress;

/// An OpenCL tracker stand-in: it answers a fixed shift and counts its tracks.
class ShiftingGpu final : public PTSDK::GpuTracking {
 public:
  void track(const Kyr_Image*, const Kyr_Image*, const Kyr_Image*, const Kyr_Image*, const Kyr_Camera&,
             const PtsdkTrackParams&, Kyr_Matrix33* motion) override {
    ++gpuTracks;
    *motion = {1, 0, 0.04, 0, 1, 0, 0, 0, 1};
  }
};

std::vector<PTSDK::GpuDeviceInfo> TwoDevices() {
  PTSDK::GpuDeviceInfo intel, nvidia;
  intel.name = "iGPU", intel.vendor = "Intel(R) Corporation", intel.trackingSupport = 2, intel.address = {0, 0};
  nvidia.name = "dGPU", nvidia.vendor = "NVIDIA Corporation", nvidia.trackingSupport = 1, nvidia.address = {1, 0};
  return {intel, nvidia};
}

TEST(PlanarEngineHost, TheGpuPreferenceChoosesTheBestRankedDeviceAndFollowsChanges) {
  const EngineDevicesBack devicesBack;
  gpuTracks = 0;
  chosenAddress = {-1, -1};
  PTSDK::setGpuDeviceLister(TwoDevices);
  PTSDK::setGpuTrackingFactory([](PtsdkDeviceAddress address) -> std::shared_ptr<PTSDK::GpuTracking> {
    chosenAddress = address;
    return std::make_shared<ShiftingGpu>();
  });
  std::string why;
  // The NVIDIA device is limited: only the user's allowance lets it outrank the Intel one.
  ASSERT_TRUE(StartTevraEngine(true, why)) << why;
  EXPECT_EQ(chosenAddress.platform, 0);
  const bool allowed = Settings::allowUnsupportedGpuDevices();
  Settings::setAllowUnsupportedGpuDevices(true, true);
  ASSERT_TRUE(StartTevraEngine(true, why)) << why;
  Settings::setAllowUnsupportedGpuDevices(allowed, true);
  EXPECT_EQ(chosenAddress.platform, 1);
  Kyr_Image* const* scratch = TevraScratchImages();
  Kyr_Image* image = kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_UCHAR, 8, 8, 8, 1, nullptr, 0, nullptr, 0);
  Kyr_Image* mask = kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_BOOL, 8, 8, 4, 1, nullptr, 0, nullptr, 0);
  kyr_image_fill_zero(image);
  kyr_image_fill_zero(mask);
  PtsdkTrackImages images{image, mask, image, nullptr};
  PtsdkTrackParams params{};
  PtsdkTrackSupport support{kPtsdkScratchImages, scratch, nullptr};
  Kyr_Matrix33 motion;
  ASSERT_EQ(ptsdk_track(&images, &params, &support, &motion, nullptr), PtsdkResult::Ok);
  EXPECT_EQ(gpuTracks, 1);
  EXPECT_EQ(motion.xz, 0.04);
  // The preference turned off: the next track runs on the processor (an empty region: no motion).
  ASSERT_TRUE(StartTevraEngine(false, why));
  ASSERT_EQ(ptsdk_track(&images, &params, &support, &motion, nullptr), PtsdkResult::Ok);
  EXPECT_EQ(gpuTracks, 1);
  EXPECT_EQ(motion.xz, 0);
  kyr_image_free_va(image, mask, nullptr);
}

// Each device is weighed against the one chosen so far: an AMD device of full availability listed after a limited
// NVIDIA one (chosen over the Intel one for its vendor) beats it on availability.
TEST(PlanarEngineHost, ALaterDeviceReplacesTheChosenOneWhenItBeatsThatOnesAvailability) {
  const EngineDevicesBack devicesBack;
  chosenAddress = {-1, -1};
  PTSDK::setGpuDeviceLister([] {
    std::vector<PTSDK::GpuDeviceInfo> devices = TwoDevices();
    PTSDK::GpuDeviceInfo amd;
    amd.name = "Radeon", amd.vendor = "Advanced Micro Devices, Inc.", amd.trackingSupport = 2, amd.address = {2, 0};
    devices.push_back(amd);
    return devices;
  });
  PTSDK::setGpuTrackingFactory([](PtsdkDeviceAddress address) -> std::shared_ptr<PTSDK::GpuTracking> {
    chosenAddress = address;
    return std::make_shared<ShiftingGpu>();
  });
  Settings::setAllowUnsupportedGpuDevices(true, true);
  std::string why;
  ASSERT_TRUE(StartTevraEngine(true, why)) << why;
  EXPECT_EQ(chosenAddress.platform, 2);
}

}  // namespace
