// Engine-kind planar trackers on a rendered plane: tracked through the planar-tracker engine frame by frame, against
// the truth and against the application's own planar search, and their path bent onto a moved key.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <thread>

#include "core/base/log.h"
#include "core/prefs/ids/tracking_pref_ids.h"
#include "engine/frames/open_shot.h"
#include "engine/planar/planar_corners.h"
#include "engine/planar/planar_engine.h"
#include "engine/planar/planar_keys.h"
#include "engine/planar/planar_run.h"
#include "engine/planar/planar_tevra_host.h"
#include "engine/tracking/tracking_services.h"
#include "engine_devices.h"
#include "libs/tevra/log_recorder.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/core/plane_renderer.h"
#include "support/core/sanitizers.h"
#include "support/core/scoped_pref.h"
#include "support/core/test_folders.h"
#include "support/libs/scoped_env.h"
#include "support/scene/shipped_config.h"
#include "tevra/base/settings.h"
#include "tevra/ptsdk/ptsdk.h"
#include "tevra/ptsdk/tracker.h"

namespace {

constexpr int kWidth = 320, kHeight = 240, kFrames = 16;
constexpr double kFocal = 420;
// Under the thread sanitizer the comparison with the own search covers the first frames only.
constexpr int kCompared = kUnderTsan ? 4 : kFrames;

/// The plane turns and comes closer under a lighting drift.
std::array<synth::Pixel, 4> TrueCorners(int frame) {
  const double t = frame / double(kFrames);
  return synth::ProjectRectangle(kFocal, kWidth, kHeight, 1.0, 2.4 - 0.3 * t, 0.25 * std::sin(2 * t), -0.2 + 0.4 * t,
                                 0.15 * t, -0.05 * t);
}

MvPoint Normalised(const synth::Pixel& p) { return {2 * p.x / kWidth - 1, 2 * p.y / kHeight - 1}; }
synth::Pixel Pixels(const MvPoint& p) { return {(p.x + 1) * kWidth / 2, (p.y + 1) * kHeight / 2}; }

class PlanarTevra : public testing::Test {
 protected:
  PlanarTevra() {
    LoadShippedConfig();
    NewScene(scene);
    std::vector<synth::PlaneFrame> frames;
    for (int f = 0; f < kFrames; ++f) frames.push_back({TrueCorners(f), 0.5 * f});
    EXPECT_TRUE(OpenShot(scene, 0, synth::WritePlaneSequence(frames, kWidth, kHeight, folder.Path())));
  }

  int NewPlanar(int type) {
    scene.Begin();
    const int tracker = scene.NewTracker(0);
    scene.Put(type, TRACKER, tracker, TRACKER_TYPE);
    scene.SetPlanarMotionType(tracker, 1);  // 3-D perspective
    scene.Put(1, TRACKER, tracker, TRACKER_PLANAR_LIGHTING);
    scene.Put(1, TRACKER, tracker, TRACKER_PLANAR_DETAIL);
    for (int f = 0; f < kFrames; ++f) scene.SetTkEnabled(tracker, f, true);
    scene.SetTkSearchSizeKey(tracker, 0, {0.1, 0.1});
    SetPlanarRefFrame(scene, tracker, 0);
    const std::array<synth::Pixel, 4> key = TrueCorners(0);
    for (int corner = 0; corner < 4; ++corner) SetCornerKey(scene, corner, tracker, 0, Normalised(key[corner]));
    scene.Accept("Planar");
    return tracker;
  }

  /// The camera's field of view as a solve gives it, which a tracker's own 3-D search holds.
  void HoldSolvedFov(int tracker) {
    scene.Begin();
    const int camera = scene.GetObjCamera(scene.GetTkObject(tracker));
    scene.NewList(FOVKey{}, OBJECT, camera, OBJ_FOVHIST);
    for (int f = 0; f < kFrames; ++f)
      scene.Put(FOVKey{2 * std::atan(kWidth / 2.0 / kFocal), 1, KEY_SMOOTH}, OBJECT, camera, OBJ_FOVHIST, f);
    scene.Accept("Solve");
  }

  void Track(int tracker, int last) {
    scene.Begin();
    for (int f = 0; f <= last; ++f) ASSERT_GT(RunPlanarAtFrame(scene, tracker, f, nullptr) & TK_VALID, 0) << f;
    scene.Accept("Track");
  }

  std::array<synth::Pixel, 4> Corners(int tracker, int frame) const {
    const std::array<MvPoint, 4> positions = GetPlanarCorners(scene, tracker, frame).ImagePositions();
    std::array<synth::Pixel, 4> out;
    for (int k = 0; k < 4; ++k) out[k] = Pixels(positions[k]);
    return out;
  }

  /// Tracks a new engine-kind planar over the compared frames; its worst corner error against the truth, in pixels.
  double TrackedWorst() {
    const int tevra = NewPlanar(TKTYPE_TEVRA);
    Track(tevra, kCompared - 1);
    lastTracked = tevra;
    double worst = 0;
    for (int f = 1; f < kCompared; ++f) worst = std::max(worst, Worst(Corners(tevra, f), TrueCorners(f)));
    return worst;
  }

  std::array<synth::Pixel, 4> Pixels4(const PlanarQuad& quad) const {
    std::array<synth::Pixel, 4> out;
    for (int k = 0; k < 4; ++k) out[k] = Pixels({quad.corner[k].x, quad.corner[k].y});
    return out;
  }

  static double Worst(const std::array<synth::Pixel, 4>& a, const std::array<synth::Pixel, 4>& b) {
    double worst = 0;
    for (int k = 0; k < 4; ++k) worst = std::max(worst, std::hypot(a[k].x - b[k].x, a[k].y - b[k].y));
    return worst;
  }

  EngineDevicesBack devicesBack;
  TempFolder folder;
  MrvI scene;
  int lastTracked = -1;
};

TEST_F(PlanarTevra, FollowsThePlaneWithinHalfAPixelOfTheTruthAndOfTheOwnSearch) {
  const ScopedPref processor(Pref::tevraGpu, 0);
  const int tevra = NewPlanar(TKTYPE_TEVRA), own = NewPlanar(TKTYPE_PLANAR);
  Track(tevra, kCompared - 1);
  // The key plane is turned about one axis only, which leaves its field of view open: the own search holds the
  // camera's solved one, as after a solve.
  HoldSolvedFov(own);
  Track(own, kCompared - 1);
  double worstTruth = 0, worstOwn = 0, worstOwnTruth = 0;
  for (int f = 1; f < kCompared; ++f) {
    worstTruth = std::max(worstTruth, Worst(Corners(tevra, f), TrueCorners(f)));
    worstOwn = std::max(worstOwn, Worst(Corners(tevra, f), Corners(own, f)));
    worstOwnTruth = std::max(worstOwnTruth, Worst(Corners(own, f), TrueCorners(f)));
    // Each step from the frame before is kept for the drift correction; the own search keeps no steps.
    EXPECT_NE(GetPlanarHomography(scene, tevra, f)[8], DBL_MAX) << f;
    EXPECT_EQ(GetPlanarHomography(scene, own, f)[8], DBL_MAX) << f;
  }
  std::cout << "worst corner error " << worstTruth << " px, against the own search " << worstOwn << " px\n";
  EXPECT_LT(worstTruth, 0.5);
  EXPECT_LT(worstOwn, 0.5);
  EXPECT_LT(worstOwnTruth, 0.5);  // the own search reads frame windows around the plane
}

// The processor's OpenCL device is limited (slower and less exact than the plain processor path): the GPU preference
// tracks there only when the user allows limited devices, and listing the devices allows nothing.
TEST_F(PlanarTevra, TheGpuPreferenceTracksOnALimitedDeviceOnlyWhenTheUserAllowsIt) {
  // The engine's dumpers read their variables once, when a process first dumps: this runs in a process of its own.
  const auto body = [this] {
    const TempFolder dumps, processorDumps;
    const ScopedEnv gpuDumps("TEVRA_GPU_TRACK_DUMP", dumps.Path()),
        cpuDumps("TEVRA_CPU_TRACK_DUMP", processorDumps.Path());
    const ScopedPref gpu(Pref::tevraGpu, 1);
    const bool allowed = Settings::allowUnsupportedGpuDevices();
    Settings::setAllowUnsupportedGpuDevices(false, true);
    EXPECT_LT(TrackedWorst(), 0.5);
    uint64_t count = 0;
    const PtsdkGpuDevice* device = nullptr;
    ASSERT_EQ(ptsdk_gpu_device_count(&count), PtsdkResult::Ok);
    ASSERT_EQ(count, 1u);
    ASSERT_EQ(ptsdk_gpu_device_info(0, &device), PtsdkResult::Ok);
    EXPECT_EQ(device->trackingSupport, 1);
    EXPECT_EQ(PTSDK::gpuDeviceInfo(0).limitReason, "CPU devices are not supported");
    EXPECT_FALSE(Settings::allowUnsupportedGpuDevices());
    EXPECT_TRUE(std::filesystem::is_empty(dumps.Path()));
    EXPECT_FALSE(std::filesystem::is_empty(processorDumps.Path()));

    const int onProcessor = lastTracked;

    Settings::setAllowUnsupportedGpuDevices(true, true);
    std::filesystem::remove_all(processorDumps.Path());
    std::filesystem::create_directories(processorDumps.Path());
    const double worst = TrackedWorst();
    Settings::setAllowUnsupportedGpuDevices(allowed, true);
    // The two paths compute the same thing: their corners stay close on every frame, also where the plane has turned
    // and come closer. A tracker that put pixel centres half a pixel off drifted 0.25 px from the truth; one whose
    // features at the region's edge read the background through their smoothing, 0.13 px; a processor path that
    // tracked the channel of the strongest gradients (here the least telling one) in place of the widest, 0.045 px.
    double apart = 0;
    for (int f = 1; f < kCompared; ++f)
      apart = std::max(apart, Worst(Corners(lastTracked, f), Corners(onProcessor, f)));
    std::cout << "worst corner error on the OpenCL device " << worst << " px, " << apart << " px from the processor\n";
    EXPECT_LT(worst, 0.03);
    EXPECT_LT(apart, 0.02);
    // The OpenCL tracker did the work: its levels are in the dump folder.
    EXPECT_FALSE(dumps.Read("ref_smooth_level_0-0.tif").empty());
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        body();
        std::exit(HasFailure() ? 1 : 0);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(PlanarTevra, AFullPixelPercentTracksOnBlockFeaturesOnTheOpenClDevice) {
  // The engine's dumpers read their variables once, when a process first dumps: this runs in a process of its own.
  const auto body = [this] {
    const TempFolder dumps;
    const ScopedEnv gpuDumps("TEVRA_GPU_TRACK_DUMP", dumps.Path());
    const ScopedPref gpu(Pref::tevraGpu, 1);
    const bool allowed = Settings::allowUnsupportedGpuDevices();
    Settings::setAllowUnsupportedGpuDevices(true, true);
    const int tevra = NewPlanar(TKTYPE_TEVRA);
    scene.Begin();
    scene.Put(0, TRACKER, tevra, TRACKER_AUTO_PIX_PERCENT);
    scene.Put(100.0, TRACKER, tevra, TRACKER_PIX_PERCENT);
    scene.Accept("Pixels");
    Track(tevra, kCompared - 1);
    double worst = 0;
    for (int f = 1; f < kCompared; ++f) worst = std::max(worst, Worst(Corners(tevra, f), TrueCorners(f)));
    std::cout << "worst corner error on block features " << worst << " px\n";
    EXPECT_LT(worst, 0.5);
    // Every pixel of the 8-bit frames wanted: the features came from blocks, with no squared gradients computed.
    EXPECT_FALSE(dumps.Read("reduced_xy_level_0-0.tif").empty());
    EXPECT_TRUE(dumps.Read("ref_grad2_level_0-0.tif").empty());
    Settings::setAllowUnsupportedGpuDevices(allowed, true);
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        body();
        std::exit(HasFailure() ? 1 : 0);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(PlanarTevra, WithoutAnOpenClDriverTheGpuPreferenceTracksOnTheProcessor) {
  // The driver loader looks for drivers at the first OpenCL call of a process, so this runs in a process of its own,
  // started afresh, with the variables set before that call.
  const auto withoutDrivers = [this] {
    const TempFolder noDrivers, dumps, processorDumps;
    setenv("OCL_ICD_VENDORS", noDrivers.Path().c_str(), 1);
    setenv("OCL_ICD_FILENAMES", "", 1);
    setenv("TEVRA_GPU_TRACK_DUMP", dumps.Path().c_str(), 1);
    setenv("TEVRA_CPU_TRACK_DUMP", processorDumps.Path().c_str(), 1);
    const ScopedPref gpu(Pref::tevraGpu, 1);
    const double worst = TrackedWorst();
    std::cout << "worst corner error on the processor " << worst << " px\n";
    EXPECT_LT(worst, 0.5);
    uint64_t count = 9;
    EXPECT_EQ(ptsdk_gpu_device_count(&count), PtsdkResult::Ok);
    EXPECT_EQ(count, 0u);
    // The processor's tracker did the work, the OpenCL one nothing.
    EXPECT_TRUE(std::filesystem::is_empty(dumps.Path()));
    EXPECT_FALSE(std::filesystem::is_empty(processorDumps.Path()));
    std::exit(HasFailure() ? 1 : 0);
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(withoutDrivers(), testing::ExitedWithCode(0), "");
}

/// A device whose tracking fails as an OpenCL tracker's does when the device gives out.
class FailingGpu final : public PTSDK::GpuTracking {
 public:
  void track(const Kyr_Image*, const Kyr_Image*, const Kyr_Image*, const Kyr_Image*, const Kyr_Camera&,
             const PtsdkTrackParams&, Kyr_Matrix33*) override {
    throw std::runtime_error(
        "GPU Tracking error: Out of resources.\nPlease send the error log to the product support.");
  }
};

TEST_F(PlanarTevra, AFailedGpuTrackLeavesTheFrameUntrackedAndTellsTheLogWhy) {
  PTSDK::setGpuDeviceLister([] {
    PTSDK::GpuDeviceInfo device;
    device.name = "GPU", device.vendor = "Apple", device.trackingSupport = 2, device.address = {0, 0};
    return std::vector<PTSDK::GpuDeviceInfo>{device};
  });
  PTSDK::setGpuTrackingFactory(
      [](PtsdkDeviceAddress) -> std::shared_ptr<PTSDK::GpuTracking> { return std::make_shared<FailingGpu>(); });
  const ScopedPref gpu(Pref::tevraGpu, 1);
  const TempFolder logs;
  Loggia::Install(std::make_unique<Loggia>(logs.File("Moravelle.log")));
  const int tevra = NewPlanar(TKTYPE_TEVRA);
  scene.Begin();
  EXPECT_GT(RunPlanarAtFrame(scene, tevra, 0, nullptr) & TK_VALID, 0);  // the reference frame needs no track
  EXPECT_EQ(RunPlanarAtFrame(scene, tevra, 1, nullptr) & TK_VALID, 0);
  scene.Accept("Track");
  Loggia::Instance().Flush();
  Loggia::Install(nullptr);
  const std::string log = logs.Read("Moravelle.log");
  EXPECT_NE(log.find("[ERROR] Tevra tracking of " + scene.GetTkName(tevra) +
                     " failed: GPU Tracking error: Out of "
                     "resources."),
            std::string::npos)
      << log;
}

TEST_F(PlanarTevra, AMovedKeyBendsThePathOntoItself) {
  const ScopedPref processor(Pref::tevraGpu, 0);
  const int tracker = NewPlanar(TKTYPE_TEVRA);
  constexpr int kLast = 10;
  Track(tracker, kLast);
  std::vector<std::array<synth::Pixel, 4>> before;
  for (int f = 0; f <= kLast; ++f) before.push_back(Corners(tracker, f));
  // The user moves the path's end by (2, -1) pixels with a key.
  scene.Begin();
  for (int k = 0; k < 4; ++k)
    SetCornerKey(scene, k, tracker, kLast, Normalised({before[kLast][k].x + 2, before[kLast][k].y - 1}));
  std::map<int, std::array<double, 9>> steps;
  for (int f = 1; f <= kLast; ++f) steps[f] = GetPlanarHomography(scene, tracker, f);
  const DriftResult bent = AdjustTevraPathToKey(scene, tracker, false, steps, false);
  ASSERT_TRUE(bent.valid);
  ASSERT_EQ(bent.mainFrame, kLast);
  for (int k = 0; k < 4; ++k) {
    const MvPoint ended = PlanarPointFromCorners({double(k % 2), double(k / 2)}, bent.main.corners, true);
    const synth::Pixel a = Pixels(ended), b = Pixels(GetCornerKey(scene, k, tracker, kLast));
    EXPECT_LT(std::hypot(a.x - b.x, a.y - b.y), 0.1) << k;
  }
  ReduceTevraDrift(scene, tracker, kLast);
  scene.Accept("Key");
  // The correction grows along the path: a tenth at frame 1, nine tenths at frame 9.
  for (int f : {1, 5, 9}) {
    const std::array<synth::Pixel, 4> after = Corners(tracker, f);
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(after[k].x - before[f][k].x, 2.0 * f / kLast, 0.15) << f << " " << k;
      EXPECT_NEAR(after[k].y - before[f][k].y, -1.0 * f / kLast, 0.15) << f << " " << k;
    }
  }
  EXPECT_LT(Worst(Corners(tracker, 0), before[0]), 1e-9);
}

TEST_F(PlanarTevra, APredictedQuadAtTheValidAreasEdgeStopsTheTrackerUnlessItMayLeaveTheFrame) {
  const ScopedPref processor(Pref::tevraGpu, 0);
  // The last valid column's centre is pixel 319.5; the check keeps 1.5 pixels from it. The prediction at frame 1
  // is the keyed position at frame 0, so the predicted quad is the key, 60 pixels wide. A tracker that may change
  // its aspect by 0.1 may arrive 3 pixels wider on each side.
  struct Case {
    double rightMost;
    int mayLeave;
    double aspect;
    bool stopped;
  };
  for (const Case& c : {Case{318.5, 0, 0, true}, Case{317.5, 0, 0, false}, Case{330, 1, 0, false},
                        Case{317.5, 0, 0.1, true}, Case{314.5, 0, 0.1, false}}) {
    const int tracker = NewPlanar(TKTYPE_TEVRA);
    scene.Begin();
    scene.Put(c.mayLeave, TRACKER, tracker, TRACKER_CLIFFHANGER);
    if (c.aspect != 0) {
      scene.SetPlanarMotionType(tracker, PLANAR_3D | PLANAR_ASPECT);
      scene.Put(c.aspect, TRACKER, tracker, TRACKER_PLANAR_ASPECT_RANGE);
    }
    const synth::Pixel quad[4] = {
        {c.rightMost - 60, 100}, {c.rightMost, 100}, {c.rightMost - 60, 150}, {c.rightMost, 150}};
    for (int corner = 0; corner < 4; ++corner) SetCornerKey(scene, corner, tracker, 0, Normalised(quad[corner]));
    ASSERT_GT(RunPlanarAtFrame(scene, tracker, 0, nullptr) & TK_VALID, 0);
    PlanarRunContext context;
    context.Init(scene, tracker);
    double error = 0;
    bool edge = false;
    PlanarHomographyRecord step;
    const bool tracked = RunPlanarTevra(context, 1, error, &edge, step);
    context.Release();
    scene.Accept("Edge");
    EXPECT_EQ(edge, c.stopped) << c.rightMost << " " << c.aspect;
    // A frame that is not stopped is tracked, and the engine's figure is 0 on success.
    if (!c.stopped) {
      EXPECT_TRUE(tracked);
      EXPECT_EQ(error, 0);
    }
  }
}

// The engine's windows and matte are made the same way every time, so a track comes out bit for bit the same; the
// step writes its result back into the context as the corners, their reference point and the offsets from it.
TEST_F(PlanarTevra, TheSameTrackComesOutTheSameEveryTimeAndIsWrittenBackIntoTheContext) {
  const ScopedPref processor(Pref::tevraGpu, 0);
  const int first = NewPlanar(TKTYPE_TEVRA), second = NewPlanar(TKTYPE_TEVRA);
  Track(first, 6);
  Track(second, 6);
  for (int f = 1; f <= 6; ++f) {
    const PlanarQuad a = StoredPlanarQuad(scene, first, f), b = StoredPlanarQuad(scene, second, f);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(a.corner[k].x, b.corner[k].x) << f << " " << k;
      EXPECT_EQ(a.corner[k].y, b.corner[k].y) << f << " " << k;
    }
  }
  // The later tracker, which the earlier one does not hide.
  PlanarRunContext context;
  context.Init(scene, second);
  double error = -1;
  PlanarHomographyRecord step;
  bool edge = true;
  ASSERT_TRUE(RunPlanarTevra(context, 7, error, &edge, step)) << edge << " " << context.reffrm;
  EXPECT_EQ(error, 0);
  EXPECT_EQ(context.reffrm, 6);
  ASSERT_TRUE(context.zref && context.zcur);
  // The search window is the one the engine was handed; its size gave the engine's reach.
  EXPECT_GT(context.zcur->wid, 0);
  const MvPoint centre = PlanarPointFromCorners(context.inplane, context.rescorners, true);
  EXPECT_EQ(context.respos.x, centre.x);
  EXPECT_EQ(context.srchctr.y, centre.y);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(context.rescorners.corner[k].z, 1);
    EXPECT_NEAR(context.cornoff[k].x, context.rescorners.corner[k].x - centre.x, 1e-15);
    EXPECT_NEAR(context.cornoff[k].y, context.rescorners.corner[k].y - centre.y, 1e-15);
  }
  EXPECT_LT(Worst(Pixels4(context.rescorners), TrueCorners(7)), 0.5);
  // Frames 6 and 7 are neighbours: the step is the homography from 6's corners to 7's.
  ASSERT_TRUE(step.valid);
  EXPECT_EQ(step.frame, 7);
  const PlanarQuad moved = PlanarTransformCorners(step.homography, StoredPlanarQuad(scene, second, 6));
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(moved.corner[k].x, context.rescorners.corner[k].x, 1e-9) << k;
  context.Release();
}

TEST_F(PlanarTevra, DriftReductionChecksEveryNthFrameAgainstADirectTrack) {
  const ScopedPref processor(Pref::tevraGpu, 0);
  const int tracker = NewPlanar(TKTYPE_TEVRA);
  scene.Begin();
  scene.Put(5, TRACKER, tracker, TRACKER_DRIFT_REDUCTION);
  scene.Accept("Drift");
  Track(tracker, 9);
  // Frames 5 and 10 were re-tracked straight from 0 and 5; the chained path stays with the truth.
  for (int f = 1; f <= 9; ++f) EXPECT_LT(Worst(Corners(tracker, f), TrueCorners(f)), 0.5) << f;
  // Only a multiple of N frames from the key is checked; the check there bends the frames between.
  EXPECT_FALSE(DriftToNextKey(scene, tracker, 4, 3, StoredPlanarQuad(scene, tracker, 4), 0).valid);
  const DriftResult check = DriftToNextKey(scene, tracker, 5, 4, StoredPlanarQuad(scene, tracker, 5), 0);
  ASSERT_TRUE(check.valid);
  EXPECT_EQ(check.mainFrame, 5);
  EXPECT_EQ(check.corrected.size(), 4u);
  EXPECT_EQ(check.steps.size(), 5u);
  // A track whose figure or position is not finite is not checked.
  const PlanarQuad at5 = StoredPlanarQuad(scene, tracker, 5);
  PlanarQuad lost = at5;
  lost.corner[2].x = NAN;
  EXPECT_FALSE(DriftToNextKey(scene, tracker, 5, 4, at5, NAN).valid);
  EXPECT_FALSE(DriftToNextKey(scene, tracker, 5, 4, lost, 0).valid);
  // Straight from frame 0, the search window standing where the chained track put the plane.
  PlanarRunContext context;
  context.Init(scene, tracker);
  context.fixref = 0, context.usefixref = true;
  context.predpos = PlanarPointFromCorners(Trackers(scene).GetPlanarRefPoint(tracker), at5, false);
  context.usepred = true;
  double error = -1;
  PlanarHomographyRecord step;
  ASSERT_TRUE(RunPlanarTevra(context, 5, error, nullptr, step));
  EXPECT_EQ(error, 0);
  EXPECT_FALSE(step.valid);  // frames 0 and 5 are not neighbours
  const PlanarQuad directCorners = context.rescorners;
  context.Release();
  const auto positions = GetPlanarCorners(scene, tracker, 5).ImagePositions();
  for (int k = 0; k < 4; ++k) {
    const synth::Pixel a = Pixels(positions[k]);
    const synth::Pixel b = Pixels(PlanarPointFromCorners({double(k % 2), double(k / 2)}, directCorners, true));
    EXPECT_LT(std::hypot(a.x - b.x, a.y - b.y), 0.1) << k;
  }
}

// A planar tracker's drift check tracks the frame straight from N frames back with its own search, which finds the
// plane where the truth has it: a chain that agrees is bent onto that track, one 3 pixels off is left alone.
TEST_F(PlanarTevra, APlanarTrackersDriftCheckTracksDirectlyWithItsOwnSearch) {
  const int tracker = NewPlanar(TKTYPE_PLANAR);
  HoldSolvedFov(tracker);
  scene.Begin();
  scene.Put(5, TRACKER, tracker, TRACKER_DRIFT_REDUCTION);
  scene.Accept("Drift");
  Track(tracker, 5);
  const PlanarQuad at5 = StoredPlanarQuad(scene, tracker, 5);
  DriftResult check;
  {
    tevra_test::RecordedLog log(*Dlm::Logger::getLogger("CPUTracker"), Dlm::Trace);
    check = DriftToNextKey(scene, tracker, 5, 4, at5, 0);
    EXPECT_TRUE(log.recorder.lines.empty()) << "the engine tracks no planar tracker";
  }
  ASSERT_TRUE(check.valid);
  EXPECT_EQ(check.mainFrame, 5);
  EXPECT_EQ(check.corrected.size(), 4u);
  std::array<synth::Pixel, 4> bent;
  for (int k = 0; k < 4; ++k)
    bent[k] = Pixels(PlanarPointFromCorners({double(k % 2), double(k / 2)}, check.main.corners, true));
  EXPECT_LT(Worst(bent, TrueCorners(5)), 0.5);

  PlanarQuad off = at5;
  const double dx = 2 * 3.0 / kWidth;
  for (Vector& corner : off.corner) corner.x += dx * corner.z;
  EXPECT_FALSE(DriftToNextKey(scene, tracker, 5, 4, off, 0).valid);
}

TEST_F(PlanarTevra, TrackingBackwardWithTheKeyBehindChecksEveryNthFrameToo) {
  const ScopedPref processor(Pref::tevraGpu, 0);
  const int tracker = NewPlanar(TKTYPE_TEVRA);
  scene.Begin();
  scene.Put(5, TRACKER, tracker, TRACKER_DRIFT_REDUCTION);
  scene.Put(1, TRACKER, tracker, TRACKER_BWD);
  for (int f = 0; f < kFrames; ++f) scene.SetTkEnabled(tracker, f, true);  // enable keys read the other way now
  // Frames 10 down to 5 tracked backward, onto the truth.
  for (int f = 5; f <= 10; ++f) {
    const std::array<synth::Pixel, 4> truth = TrueCorners(f);
    PlanarQuad quad;
    for (int k = 0; k < 4; ++k) quad.corner[k] = Vector(Normalised(truth[k]).x, Normalised(truth[k]).y, 1);
    PutPlanarCorners(scene, tracker, f, quad);
    scene.SetTkPos(tracker, f, 7, PlanarPointFromCorners(scene.GetPlanarRefPoint(tracker), quad, true), false, 0);
  }
  // No key lies after frame 5: it is 5 frames from the key behind it, so it is checked straight from frame 10,
  // which bends 6 to 9.
  const DriftResult check = DriftToNextKey(scene, tracker, 5, 6, StoredPlanarQuad(scene, tracker, 5), 0);
  scene.Accept("Track");
  ASSERT_TRUE(check.valid);
  EXPECT_EQ(check.mainFrame, 5);
  ASSERT_EQ(check.corrected.size(), 4u);
  EXPECT_EQ(check.corrected.begin()->first, 6);
  EXPECT_EQ(check.corrected.rbegin()->first, 9);
}

// At a drift check that is also due as a key, the frame becomes a key and stays tracked (7), and the frames the check
// bent become tracked with its figure of merit, whatever they held before.
TEST_F(PlanarTevra, ADriftCheckDueAsAKeyKeysTheFrameAndGivesTheBentFramesItsFigure) {
  const ScopedPref processor(Pref::tevraGpu, 0);
  const int tracker = NewPlanar(TKTYPE_TEVRA);
  scene.Begin();
  scene.Put(5, TRACKER, tracker, TRACKER_DRIFT_REDUCTION);
  scene.Put(5, TRACKER, tracker, TRACKER_AUTOKEY);
  scene.Accept("Drift");
  Track(tracker, 4);
  scene.Begin();
  for (int f = 1; f <= 4; ++f) {
    MvPoint position;
    ASSERT_TRUE(scene.GetTkPos(tracker, f, position, nullptr, false));
    scene.SetTkPos(tracker, f, TK_TRACKED | TK_ENABLED | TK_VALID | TK_DOUBTFUL, position, false, 0.25);
  }
  int keys = 0;
  EXPECT_EQ(RunPlanarAtFrame(scene, tracker, 5, &keys), 7);
  scene.Accept("Track");
  EXPECT_EQ(keys, 1);
  EXPECT_TRUE(IsCornerKeyed(scene, 0, tracker, 5));
  for (int f = 1; f <= 4; ++f) {
    MvPoint position;
    double figure = -1;
    ASSERT_TRUE(scene.GetTkPos(tracker, f, position, &figure, false));
    EXPECT_EQ(scene.GetTkStatus(tracker, f), 7) << f;
    EXPECT_EQ(figure, 0) << f;  // the engine's figure of a tracked frame
    EXPECT_LT(Worst(Corners(tracker, f), TrueCorners(f)), 0.5) << f;
  }
}

TEST_F(PlanarTevra, TheOpenClEngineSearchesTheChainedRelationForTheDriftCheck) {
  Settings::setAllowUnsupportedGpuDevices(true, true);
  const ScopedPref gpu(Pref::tevraGpu, 1);
  const int tracker = NewPlanar(TKTYPE_TEVRA);
  scene.Begin();
  scene.Put(5, TRACKER, tracker, TRACKER_DRIFT_REDUCTION);
  scene.Accept("Drift");
  tevra_test::RecordedLog log(*Dlm::Logger::getLogger("GPUTracker"), Dlm::Debug);
  Track(tracker, 6);
  for (int f = 1; f <= 6; ++f) EXPECT_LT(Worst(Corners(tracker, f), TrueCorners(f)), 0.5) << f;
  // Frame 5 was tracked straight from frame 0; on a device the motion the chain had got to is not refined from, the
  // relation is searched afresh.
  EXPECT_TRUE(log.recorder.containing("match-improve Level=0").empty());
  log.recorder.lines.clear();
  const DriftResult check = DriftToNextKey(scene, tracker, 5, 4, StoredPlanarQuad(scene, tracker, 5), 0);
  ASSERT_TRUE(check.valid);
  EXPECT_EQ(check.corrected.size(), 4u);
  EXPECT_TRUE(log.recorder.containing("match-improve Level=0").empty());
}

TEST(PlanarStepHomographies, PairEachCorrectedFrameWithItsNeighbourTowardsTheAnchor) {
  const auto quad = [](double dx, double dy) {
    PlanarQuad q;
    for (int k = 0; k < 4; ++k) q.corner[k] = Vector(0.1 * (k % 2) + dx, 0.1 * (k / 2) + dy, 1);
    return q;
  };
  DriftResult result;
  result.valid = true;
  result.mainFrame = 13;
  result.main.corners = quad(0.03, 0);
  result.corrected[11].corners = quad(0.01, 0);
  result.corrected[15].corners = quad(0.05, 0);  // its neighbour 14 is neither the anchor nor corrected
  const std::map<int, std::array<double, 9>> steps = PlanarStepHomographies(result, 10, quad(0, 0));
  ASSERT_EQ(steps.size(), 1u);  // 11 from the anchor; 13's neighbour 12 is missing
  EXPECT_NEAR(steps.at(11)[2] / steps.at(11)[8], 0.01, 1e-12);
  result.corrected[12].corners = quad(0.02, 0.01);
  const auto more = PlanarStepHomographies(result, 10, quad(0, 0));
  EXPECT_EQ(more.size(), 3u);  // 11, 12 and 13, each from the frame before
  EXPECT_NEAR(more.at(13)[5] / more.at(13)[8], -0.01, 1e-12);
  result.valid = false;
  EXPECT_TRUE(PlanarStepHomographies(result, 10, quad(0, 0)).empty());
}

}  // namespace
