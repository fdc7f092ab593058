/*
 * Checks the flat ptsdk_ entry points, the homography mathematics and the small vector and matrix
 * types beneath them, comparing results with values worked out by hand or from rotation angles.
 * Flat calls are judged by their result code together with the text ptsdk_last_error gives on the
 * same thread. Tests that depend on the tracker not having started, or that change the kernel
 * source registration or the device lister, run their body through InFreshProcess. A replaced
 * operator new reads a per-thread switch, which lets a test make chosen allocations fail and then
 * restore them before it reports anything.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "libs/kyrrel/trace_capture.h"
#include "refused_memory.h"
#include "test_host.h"
#include "tevra/base/matrix_utilities.h"
#include "tevra/base/vector.h"
#include "tevra/opencl/device_info.h"
#include "tevra/opencl/kernel_sources.h"
#include "tevra/ptsdk/concrete_tracker.h"
#include "tevra/ptsdk/guarded.h"
#include "tevra/ptsdk/ptsdk.h"
#include "tevra/ptsdk/tracker.h"
#include "tevra/stabilise/homography_root.h"

// One copy per thread, so a test that refuses memory affects allocations made on its own thread
// and not those of others.
thread_local tevra_test::RefusedMemory tevra_test::refusedMemory;

#ifdef TEVRA_TEST_REFUSES_MEMORY
// Replaces the global allocation function for the whole test program, so library code linked into
// it is refused memory too. A real malloc failure falls through to the same bad_alloc as a refused
// request.
void* operator new(size_t size) {
  const tevra_test::RefusedMemory& refused = tevra_test::refusedMemory;
  // The size range includes both ends, and a zero upper end switches it off. Zero-byte requests
  // ask malloc for one byte, because malloc(0) may return null while operator new must not.
  if (!refused.all && !(refused.to && size >= refused.from && size <= refused.to))
    if (void* block = std::malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}
#endif

namespace {

// The limits belong to the lower band: 50000 still gives 0.9 and 50001 gives 0.5, with the same
// step after 80000 and 300000. An area of zero or less is refused, yet -1 is still written to the
// output.
TEST(TevraFlatInterface, PixelFractionsFollowTheRegionArea) {
  struct Case {
    int area;
    double fraction;
    PtsdkResult code;
  };
  for (const Case c :
       {Case{0, -1, PtsdkResult::InvalidArgument}, Case{-5, -1, PtsdkResult::InvalidArgument},
        Case{1, 0.9, PtsdkResult::Ok}, Case{50000, 0.9, PtsdkResult::Ok}, Case{50001, 0.5, PtsdkResult::Ok},
        Case{80000, 0.5, PtsdkResult::Ok}, Case{80001, 0.3, PtsdkResult::Ok}, Case{300000, 0.3, PtsdkResult::Ok},
        Case{300001, 0.2, PtsdkResult::Ok}}) {
    // 7 is none of the expected answers, so an output left unwritten shows up, in the refused
    // cases as well.
    double fraction = 7;
    EXPECT_EQ(ptsdk_default_pixel_fraction(c.area, &fraction), c.code) << c.area;
    EXPECT_EQ(fraction, c.fraction) << c.area;
    // This holds for the refused areas too: here InvalidArgument comes without a text, so callers
    // can't count on one for each failure code.
    EXPECT_EQ(ptsdk_last_error(), nullptr);
  }
  // No place for the answer: refused, with no text, instead of written through a null pointer.
  EXPECT_EQ(ptsdk_default_pixel_fraction(1, nullptr), PtsdkResult::InvalidArgument);
  EXPECT_EQ(ptsdk_last_error(), nullptr);
}

TEST(TevraFlatInterface, InitialisesOnceAndKeepsFailureTextsPerThread) {
  // The first valid initialise call must return Ok and the second AlreadyInitialised, which can be
  // seen only where no earlier test has started the tracker.
  tevra_test::InFreshProcess([] {
    PtsdkHostCallbacks partial = tevra_test::HostCallbacks();
    // One missing callback is enough for a refusal. The refusal leaves the tracker unstarted,
    // since the complete set is accepted further down.
    partial.destroySemaphore = nullptr;
    EXPECT_EQ(ptsdk_initialise(&partial), PtsdkResult::InvalidArgument);
    EXPECT_STREQ(ptsdk_last_error(), "All callbacks should be initialised");
    // The second thread starts without a text although this one has just failed, and its own
    // failure must not replace the text kept here.
    std::thread other([] {
      EXPECT_EQ(ptsdk_last_error(), nullptr);
      EXPECT_EQ(ptsdk_make_camera(10, 10, nullptr), PtsdkResult::InvalidArgument);
      EXPECT_STREQ(ptsdk_last_error(), "Camera shouldn't be NULL");
    });
    // Joining first ensures the other thread's failure has already happened when this thread's
    // text is read again.
    other.join();
    EXPECT_STREQ(ptsdk_last_error(), "All callbacks should be initialised");
    EXPECT_EQ(ptsdk_initialise(&tevra_test::HostCallbacks()), PtsdkResult::Ok);
    // A successful call clears the text of the failure before it.
    EXPECT_EQ(ptsdk_last_error(), nullptr);
    EXPECT_EQ(ptsdk_initialise(&tevra_test::HostCallbacks()), PtsdkResult::AlreadyInitialised);
    EXPECT_STREQ(ptsdk_last_error(), "The tracker is already initialised");
  });
}

// A failure whose text can't be held still gives its code, and no exception leaves the entry point.
TEST(TevraFlatInterface, AFailureWhoseTextFindsNoMemoryStillGivesItsCode) {
#ifndef TEVRA_TEST_REFUSES_MEMORY
  GTEST_SKIP() << "the sanitizers keep their own operator new";
#else
  // Memory is refused from inside the work until the entry point has answered.
  const auto refusing = [](auto work) {
    PtsdkResult code = PtsdkResult::Ok;
    try {
      // The switch is set inside the guarded work, so it is still on when ptsdkGuarded turns the
      // exception into a code and tries to keep its text.
      code = ptsdkGuarded([&] {
        tevra_test::refusedMemory.all = true;
        return work();
      });
    } catch (...) {
      // Memory has to come back before ADD_FAILURE, which builds its message on the heap.
      tevra_test::refusedMemory.all = false;
      ADD_FAILURE() << "an exception left the entry point";
    }
    tevra_test::refusedMemory.all = false;
    return code;
  };
  const std::string text(200, 'x');  // longer than a string holds without memory of its own
  // Both exceptions are built while memory is still available, as taking in a 200-character text
  // needs an allocation.
  const PTSDK::TrackerError trackerError(text, "here", 1);
  const std::runtime_error otherError(text);
  EXPECT_EQ(refusing([&]() -> PtsdkResult { throw trackerError; }), PtsdkResult::TrackerFailure);
  // With no room for the text, the caller gets null, not the text of an earlier failure.
  EXPECT_EQ(ptsdk_last_error(), nullptr);
  EXPECT_EQ(refusing([&]() -> PtsdkResult { throw otherError; }), PtsdkResult::StdException);
  EXPECT_EQ(ptsdk_last_error(), nullptr);
  // Here the failure is returned instead of thrown, so ptsdkFail itself meets the refused
  // allocation and must still hand back the code.
  EXPECT_EQ(refusing([&] { return ptsdkFail(PtsdkResult::InvalidArgument, text.c_str()); }),
            PtsdkResult::InvalidArgument);
  EXPECT_EQ(ptsdk_last_error(), nullptr);
#endif
}

// Pools that refuse every request. They suffice for the tracker test below because initialise
// succeeds without a thread or semaphore having been obtained.
struct IdleThreads final : PTSDK::ThreadPool {
  bool startThread(void**, void (*)(void*), void*) override { return false; }
  bool joinThread(void*) override { return false; }
  int32_t processorCount() override { return 1; }
};
struct IdleSemaphores final : PTSDK::SemaphorePool {
  bool createSemaphore(void**, int64_t, int64_t) override { return false; }
  bool waitSemaphore(void*) override { return false; }
  bool signalSemaphore(void*) override { return false; }
  bool destroySemaphore(void*) override { return false; }
};

// Registrations are counted. The program's start holds one, each tracker adds one while it lives,
// and both trackers are gone before the explicit unregister, which therefore takes the count from
// 1 to 0.
TEST(TevraFlatInterface, KernelSourcesStayReadableFromStartToExitAndTrackerObjectsCountOnTop) {
  tevra_test::InFreshProcess([] {
    const std::string path = ":/GPU/Tracker/CL/ImageProcKernelsF.cl";
    // A weak pointer watches the pool without keeping it alive. Once the block ends, expired()
    // shows that the destroyed tracker let go of its share.
    std::weak_ptr<PTSDK::ThreadPool> threads;
    {
      PTSDK::ConcreteTracker tracker;
      EXPECT_TRUE(GPU::readKernelSource(path).has_value());
      PTSDK::TrackerPools pools{std::make_shared<IdleThreads>(), std::make_shared<IdleSemaphores>()};
      threads = pools.threadPool;
      ASSERT_TRUE(tracker.initialise(pools));
    }
    EXPECT_TRUE(threads.expired());
    // The object's registration goes with it; the program's own, made at its start, stays.
    EXPECT_TRUE(GPU::readKernelSource(path).has_value());
    {
      PTSDK::ConcreteTracker again;
      EXPECT_TRUE(GPU::readKernelSource(path).has_value());
    }
    EXPECT_TRUE(GPU::readKernelSource(path).has_value());
    // Undoing the start's registration too removes the sources; registering again brings them back.
    EXPECT_TRUE(GPU::unregisterKernelSources());
    EXPECT_FALSE(GPU::readKernelSource(path).has_value());
    // With no registration left, a further unregister reports false, and the single register call
    // after it is enough to make the sources readable.
    EXPECT_FALSE(GPU::unregisterKernelSources());
    GPU::registerKernelSources();
    EXPECT_TRUE(GPU::readKernelSource(path).has_value());
  });
}

TEST(TevraFlatInterface, TrackRefusesMissingArgumentsAndBuffers) {
  tevra_test::InitialiseEngine();
  Kyr_Matrix33 motion;
  // Missing arguments give InvalidArgument, whereas the unsuitable images and buffers below give
  // TrackerFailure.
  EXPECT_EQ(ptsdk_track(nullptr, nullptr, nullptr, &motion, nullptr), PtsdkResult::InvalidArgument);
  EXPECT_STREQ(ptsdk_last_error(), "All parameters should be specified");
  Kyr_Image* image = kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_UCHAR, 8, 8, 8, 1, nullptr, 0, nullptr, 0);
  Kyr_Image* mask = kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_BOOL, 8, 8, 4, 1, nullptr, 0, nullptr, 0);
  Kyr_Image* scratch[5] = {image, image, image, image, image};
  PtsdkTrackImages images{image, mask, image, nullptr};
  PtsdkTrackParams params{};
  PtsdkTrackSupport support{5, scratch, nullptr};
  EXPECT_EQ(ptsdk_track(&images, &params, &support, &motion, nullptr), PtsdkResult::TrackerFailure);
  EXPECT_STREQ(ptsdk_last_error(), "All temporary buffers should be initialized");
  // Nothing but the mask changes between the two calls, so the new text shows that the mask type
  // is checked before the temporary buffers.
  images.fromMask = image;
  EXPECT_EQ(ptsdk_track(&images, &params, &support, &motion, nullptr), PtsdkResult::TrackerFailure);
  EXPECT_STREQ(ptsdk_last_error(), "Input mask type should be KYR_BOOL");
  // The five scratch entries all point to the one image, which is freed once. The null ends the
  // variable argument list.
  kyr_image_free_va(image, mask, nullptr);
}

TEST(TevraFlatInterface, TheCameraOfAFrameSizeIsCentredWithScale25) {
  Kyr_Camera camera{};
  ASSERT_EQ(ptsdk_make_camera(1920, 1080, &camera), PtsdkResult::Ok);
  // 960 is half of the width 1920, and the centre is half of each side: 960 and 540.
  EXPECT_EQ(camera.zh, 960);
  EXPECT_EQ(camera.fx, 25);
  EXPECT_EQ(camera.fy, 25);
  EXPECT_EQ(camera.x0, 960);
  EXPECT_EQ(camera.y0, 540);
}

// Elements are given row by row, so the shift sits in the third column.
Kyr_Matrix33 Shift(double x, double y) { return {1, 0, x, 0, 1, y, 0, 0, 1}; }

// Gives the largest absolute difference between matching elements, reading the nine doubles in
// sequence from xx. Zero means that all elements compare equal.
double Distance(const Kyr_Matrix33& a, const Kyr_Matrix33& b) {
  double worst = 0;
  for (int i = 0; i < 9; ++i) worst = std::max(worst, std::abs((&a.xx)[i] - (&b.xx)[i]));
  return worst;
}

// The correction M takes old motion 6 to the drift combined with motion 2. Frame 2 gets none of
// it, frame 6 all of it, and frame 4 the power (4 - 2) / (6 - 2) = 0.5.
TEST(TevraFlatInterface, DriftIsSpreadSoThatTheLastFrameTakesAllOfIt) {
  Kyr_Matrix33 motions[8];
  for (int i = 0; i < 8; ++i) motions[i] = Shift(0.1 * i, -0.05 * i);
  // The call rewrites the motions in place, so the expected values need this copy.
  const Kyr_Matrix33 before[8] = {motions[0], motions[1], motions[2], motions[3],
                                  motions[4], motions[5], motions[6], motions[7]};
  const Kyr_Matrix33 drift{1.01, 0.02, 0.4, -0.01, 0.99, -0.2, 0.001, 0, 1};
  ASSERT_EQ(ptsdk_adjust_drift(motions, 2, 6, &drift), PtsdkResult::Ok);
  EXPECT_LT(Distance(motions[6], kyr_mat33_rmult33_s(drift, before[2])), 1e-9);
  // Frames 0, 1 and 7 lie outside the range and frame 2 is its fixed start, so they are compared
  // for exact equality, without a tolerance.
  for (int i : {0, 1, 2, 7}) EXPECT_EQ(Distance(motions[i], before[i]), 0) << i;
  // Frame 4 is half way: M^0.5 squared is the whole correction.
  const Kyr_Matrix33 M = kyr_mat33_rmult33_s(kyr_mat33_rmult33_s(drift, before[2]), kyr_mat33_invert_s(before[6]));
  const Kyr_Matrix33 half = kyr_mat33_rmult33_s(motions[4], kyr_mat33_invert_s(before[4]));
  EXPECT_LT(Distance(kyr_mat33_rmult33_s(half, half), M), 1e-9);
  EXPECT_EQ(ptsdk_adjust_drift(motions, 2, 6, nullptr), PtsdkResult::InvalidArgument);
  EXPECT_STREQ(ptsdk_last_error(), "driftHomography should be specified");
  // The determinant is 1.5, so an inverse exists. A real square root needs negative eigenvalues in
  // equal pairs, and -1 and -1.5 differ.
  const Kyr_Matrix33 singular{-1, 0, 0, 0, -1.5, 0, 0, 0, 1};  // no real square root
  EXPECT_EQ(ptsdk_adjust_drift(motions, 2, 6, &singular), PtsdkResult::TrackerFailure);
  EXPECT_STREQ(ptsdk_last_error(), "Motion adjustment failed");
}

// Asked before the tracker exists, the device list is the engine's all the same, and stays the same after it starts.
TEST(TevraFlatInterface, TheDeviceListIsTheEnginesBeforeTheTrackerExists) {
  tevra_test::InFreshProcess([] {
    uint64_t before = 0, after = 0;
    EXPECT_EQ(ptsdk_gpu_device_count(nullptr), PtsdkResult::InvalidArgument);
    ASSERT_EQ(ptsdk_gpu_device_count(&before), PtsdkResult::Ok);
    // The tests' OpenCL driver runs on the processor: one device, limited, with its reason.
    ASSERT_EQ(before, 1u);
    const PtsdkGpuDevice* device = nullptr;
    ASSERT_EQ(ptsdk_gpu_device_info(0, &device), PtsdkResult::Ok);
    EXPECT_EQ(device->trackingSupport, 1);
    EXPECT_NE(PTSDK::gpuDeviceInfo(0).limitReason, "");
    GPU::GPUInfo info;
    // Lists the devices directly, as a second source against which the flat interface's name is
    // compared.
    info.update(true);
    ASSERT_FALSE(info.platforms().empty());
    ASSERT_FALSE(info.platforms()[0].devices.empty());
    EXPECT_EQ(std::string(device->name), info.platforms()[0].devices[0].name);
    // Valid indices end at the count minus one. An index equal to the count is reported as
    // StdException, not InvalidArgument.
    EXPECT_EQ(ptsdk_gpu_device_info(before, &device), PtsdkResult::StdException);
    tevra_test::InitialiseEngine();
    ASSERT_EQ(ptsdk_gpu_device_count(&after), PtsdkResult::Ok);
    EXPECT_EQ(after, before);
  });
}

std::vector<PTSDK::GpuDeviceInfo> OneDevice() {
  PTSDK::GpuDeviceInfo device;
  device.name = "first", device.vendor = "Apple", device.trackingSupport = 2;
  return {device};
}
std::vector<PTSDK::GpuDeviceInfo> TwoDevices() {
  std::vector<PTSDK::GpuDeviceInfo> devices(2);
  devices[0].name = "second", devices[1].name = "third", devices[1].address = {1, 0};
  return devices;
}

// A lister set later gives the next list; the records handed out from the earlier one stay readable.
TEST(TevraFlatInterface, ANewListerGivesANewDeviceList) {
  tevra_test::InFreshProcess([] {
    uint64_t count = 0;
    const PtsdkGpuDevice* first = nullptr;
    PTSDK::setGpuDeviceLister(OneDevice);
    ASSERT_EQ(ptsdk_gpu_device_count(&count), PtsdkResult::Ok);
    ASSERT_EQ(count, 1u);
    // This pointer is kept across the change of lister and read again after the second list has
    // been fetched.
    ASSERT_EQ(ptsdk_gpu_device_info(0, &first), PtsdkResult::Ok);
    PTSDK::setGpuDeviceLister(TwoDevices);
    ASSERT_EQ(ptsdk_gpu_device_count(&count), PtsdkResult::Ok);
    EXPECT_EQ(count, 2u);
    const PtsdkGpuDevice* device = nullptr;
    ASSERT_EQ(ptsdk_gpu_device_info(1, &device), PtsdkResult::Ok);
    EXPECT_STREQ(device->name, "third");
    EXPECT_STREQ(first->name, "first");
    // Back to the engine's own lister: the engine's list again (the processor's OpenCL device).
    PTSDK::setGpuDeviceLister(nullptr);
    ASSERT_EQ(ptsdk_gpu_device_count(&count), PtsdkResult::Ok);
    EXPECT_EQ(count, 1u);
  });
}

TEST(TevraHomography, DecomposesAndComposesBack) {
  HomographyDecomposition d;
  d.rotation = 0.3, d.translation[0] = 4, d.translation[1] = -2, d.scale = 1.2, d.shear[0] = 0.1, d.shear[1] = 0.9;
  d.perspective[0] = 0.001, d.perspective[1] = -0.002;
  Kyr_Matrix33 H;
  composeHomography(d, H, 0.2);
  HomographyDecomposition back;
  // Composing and decomposing must be given the same third argument, here 0.2, for the parts to
  // come back.
  ASSERT_TRUE(decomposeHomography(H, back, 0.2));
  EXPECT_NEAR(back.rotation, 0.3, 1e-12);
  EXPECT_NEAR(back.scale, 1.2, 1e-12);
  EXPECT_NEAR(back.shear[0], 0.1, 1e-12);
  EXPECT_NEAR(back.shear[1], 0.9, 1e-12);
  EXPECT_FALSE(decomposeHomography({1, 0, 0, 0, 1, 0, 0, 0, 0}, back, 0));
}

// Multiplying two such matrices adds their angles, so a root halves the angle and a power
// multiplies it.
Kyr_Matrix33 rotationBy(double angle) {
  return {std::cos(angle), -std::sin(angle), 0, std::sin(angle), std::cos(angle), 0, 0, 0, 1};
}

void expectNear(const Kyr_Matrix33& a, const Kyr_Matrix33& b, double tolerance, const char* what) {
  const double* x = &a.xx;
  const double* y = &b.xx;
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(x[i], y[i], tolerance) << what << " element " << i;
}

TEST(TevraHomography, RootsAndRealPowersFollowTheRotationAngle) {
  // Powers of a rotation by 0.8 rad are rotations by multiples of it: a truth that needs no matrix algebra.
  Kyr_Matrix33 root;
  const Kyr_Matrix33 turn = rotationBy(0.8);
  ASSERT_TRUE(bMatrix33SquareRoot(&turn, &root));
  expectNear(root, rotationBy(0.4), 1e-6, "square root");
  // The root of a diagonal matrix is taken element by element: 4, 9 and 1 become 2, 3 and 1.
  const Kyr_Matrix33 scaling{4, 0, 0, 0, 9, 0, 0, 0, 1};
  ASSERT_TRUE(bMatrix33SquareRoot(&scaling, &root));
  expectNear(root, {2, 0, 0, 0, 3, 0, 0, 0, 1}, 1e-6, "diagonal");

  const Kyr_Matrix33 A = rotationBy(0.8);
  Matrix33GeneralRoot table;
  ASSERT_TRUE(bMatrix33GeneralRootInit(&A, 8, &table));
  struct Case {
    double x, angle;
  };
  // 1/3 is not a table fraction: the nearest one, 85/256, is given. 1.5 is (0.75)^2, 2.5 is ((0.625)^2)^2.
  for (const Case& c :
       {Case{0, 0}, Case{0.25, 0.2}, Case{1, 0.8}, Case{1.0 / 3, 0.8 * 85 / 256}, Case{1.5, 1.2}, Case{2.5, 2.0}}) {
    Kyr_Matrix33 power;
    // 256 / 3 is 85.33, hence entry 85, whose angle 0.2656 differs from the exact 0.2667 by far
    // more than the tolerance. Exponents above 1 are halved until they fit, then the result is
    // squared as often: 2.5 becomes 1.25, then 0.625, whose angle 0.5 doubles twice to 2.0.
    ASSERT_TRUE(bMatrix33GeneralRoot(&table, &power, c.x)) << c.x;
    expectNear(power, rotationBy(c.angle), 1e-5, "power");
  }
  KyrTraceCapture trace;
  Kyr_Matrix33 power;
  for (const double x : {-0.5, std::numeric_limits<double>::infinity(), std::nan("")}) {
    // Cleared on each pass, so that the code read below can't be left over from the previous
    // exponent.
    trace.clear();
    EXPECT_FALSE(bMatrix33GeneralRoot(&table, &power, x)) << x;
    EXPECT_EQ(trace.last_code(), KYR_ERR_ILLEGAL_ARG) << x;
  }
  // Releasing gives the three buffers' storage back, not only their contents.
  vMatrix33GeneralRootFree(&table);
  EXPECT_EQ(table.roots.capacity() + table.filled.capacity() + table.powers.capacity(), 0u);

  // A homography whose affine part has a zero first column, and one without a last element, do not decompose.
  HomographyDecomposition d;
  for (const Kyr_Matrix33& H : {Kyr_Matrix33{0, 1, 0, 0, 1, 0, 0, 0, 1}, Kyr_Matrix33{1, 0, 0, 0, 1, 0, 0, 0, 0}}) {
    trace.clear();
    EXPECT_FALSE(decomposeHomography(H, d, 0));
    EXPECT_EQ(trace.last().func, "decomposeHomography");
    EXPECT_EQ(trace.last_code(), KYR_ERR_DIVISION_BY_ZERO);
    EXPECT_EQ(trace.last().file, "halden/stabilise/smooth_homographies");
  }
}

// A matrix with a negative eigenvalue has no real root: the iteration gives up after 1000 updates with code 20.
// A table whose powers find no memory fails with code 5 and their byte size, alone in the trace.
TEST(TevraHomography, RootsThatCannotBeHadAreRecordedUnderTheSquareRootsUnit) {
  KyrTraceCapture trace;
  const Kyr_Matrix33 negative{-2, 0, 0, 0, 1, 0, 0, 0, 1};
  Kyr_Matrix33 root{};
  EXPECT_FALSE(bMatrix33SquareRoot(&negative, &root));
  EXPECT_EQ(trace.last().func, "bMatrix33SquareRoot");
  EXPECT_EQ(trace.last_code(), KYR_ERR_NO_SOLUTION);
  EXPECT_EQ(trace.last().file, "halden/stabilise/matrix_square_root");
#ifdef TEVRA_TEST_REFUSES_MEMORY
  const Kyr_Matrix33 A = rotationBy(0.5);
  Matrix33GeneralRoot table;
  trace.clear();
  // An unrelated error is recorded first. The report of size 1 below then shows that the failing
  // call began a report of its own instead of adding to this one.
  KYR_ERR("earlier", KYR_ERR_FAILED, "elsewhere", "", 0);
  // Eight levels divide 0 to 1 into 256 steps, which takes 257 entries with both ends counted.
  const size_t powers = 257 * sizeof(Kyr_Matrix33);
  // Equal ends refuse just this one size, so allocations of other sizes still succeed.
  tevra_test::refusedMemory = {false, powers, powers};
  const Kyr_Bool made = bMatrix33GeneralRootInit(&A, 8, &table);
  // The result is stored and the refusal lifted before any check, because the checks may allocate.
  tevra_test::refusedMemory = {};
  EXPECT_FALSE(made);
  ASSERT_EQ(trace.last_report().size(), 1u);
  EXPECT_EQ(trace.last().func, "bMatrix33GeneralRootInit");
  EXPECT_EQ(trace.last_code(), KYR_ERR_NO_MEMORY);
  EXPECT_EQ(trace.last().number, static_cast<int>(powers));
  // Freeing is also done after a failed init.
  vMatrix33GeneralRootFree(&table);
#endif
}

TEST(TevraHomography, BlendsChosenComponentsTheShortWayRound) {
  HomographyDecomposition from, to, out;
  from.rotation = 3.0, to.rotation = -3.0;  // 0.28 apart across pi
  from.scale = 1, to.scale = 4;
  from.translation[0] = 0, to.translation[0] = 10;
  out.translation[0] = 7;
  blendHomographyDecompositions(out, from, to, BLEND_ROTATION | BLEND_SCALE, 0.5);
  // The short way from 3.0 to -3.0 is 2 pi - 6 = 0.283, and half of it added to 3.0 gives pi,
  // where a plain average would give 0. The sign is dropped because pi and -pi are the same turn.
  EXPECT_NEAR(std::abs(out.rotation), M_PI, 1e-9);
  // Scale blends by ratio: half way from 1 to 4 is 2, not the 2.5 of a straight line. Translation
  // below is linear, 0.25 * 10 = 2.5.
  EXPECT_NEAR(out.scale, 2, 1e-12);
  EXPECT_EQ(out.translation[0], 7);  // not chosen
  blendHomographyDecompositions(out, from, to, BLEND_TRANSLATION_X, 0.25);
  EXPECT_DOUBLE_EQ(out.translation[0], 2.5);
}

TEST(TevraVector, AVectorIsAVisionLibraryVectorWithValueSemantics) {
  Dlm::Vector a(3, 1.5);
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[2], 1.5);
  a[1] = 4;
  Dlm::Vector b(5, 0.5);
  // The operands have 3 and 5 elements, and the result follows the left one.
  const Dlm::Vector difference = a - b;  // a's count
  ASSERT_EQ(difference.size(), 3u);
  EXPECT_EQ(difference[0], 1.0);
  EXPECT_EQ(difference[1], 3.5);
  b = a;
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[1], 4.0);
  a[1] = 9;
  EXPECT_EQ(b[1], 4.0) << "a copy owns its elements";
  // Assigning through a second name for the same vector must leave its count and elements intact.
  Dlm::Vector& same = b;
  b = same;
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[1], 4.0);
  // The library's own routines take it as one of their vectors.
  ASSERT_TRUE(kyr_vec_fill_const_q(&b, 6, 2.0));
  EXPECT_EQ(b.size(), 6u);
  EXPECT_EQ(b[5], 2.0);
}

TEST(TevraMatrixUtilities, ElementsAreCheckedAndFloatsRoundTrip) {
  Kyr_Matrix33 m{1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(Dlm::matrix33Element(m, 2, 1), 8);
  Dlm::matrix33Element(m, 0, 2) = 30;
  // The value written at row 0, column 2 moves to row 2, column 0, which is the member zx.
  EXPECT_EQ(Dlm::transposeMatrix33(m).zx, 30);
  EXPECT_THROW(Dlm::matrix33Element(m, 3, 0), std::out_of_range);
  EXPECT_THROW(Dlm::matrix33Element(m, 0, -1), std::out_of_range);
  // The tens digit is the row and the units digit the column, both counted from 1, so swapped
  // indices would give 12 for 21.
  const Kyr_Matrix33 named{11, 12, 13, 21, 22, 23, 31, 32, 33};
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column)
      EXPECT_EQ(Dlm::matrix33Element(named, row, column), 10 * (row + 1) + column + 1) << row << column;
  // None of these has an exact binary form, but each float widens to double without loss and
  // narrows back to the same float, so exact equality is right here.
  const Kyr_Matrix33_f f{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f};
  const Kyr_Matrix33_f back = Dlm::matrix33ToFloat(Dlm::matrix33FromFloat(f));
  EXPECT_EQ(back.zy, f.zy);
  EXPECT_EQ(back.xx, f.xx);
}

}  // namespace
