/*
 * Checks the OpenCL layer with the processor as the device, from error reports and device rating
 * through program building to buffers and masks. Most tests take a context from one helper, which
 * first admits unsupported devices in the settings, because automatic selection refuses the
 * processor otherwise. Kernel text is registered or bundled under ":/" paths, expanded by
 * loadCLProgram, built by a Program against the context and kept in an enciphered cache file whose
 * name is a hash of all that shaped the build. Tests that replace the translation hook or hide the
 * drivers run through InFreshProcess, since both act on the whole process. Several checks compare
 * exact texts, function signatures and source lines, so rewording a message in the library breaks
 * them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "kyrrel/linalg/bit_array.h"
#include "log_recorder.h"
#include "test_host.h"
#include "tevra/base/encrypted_file.h"
#include "tevra/base/hash.h"
#include "tevra/base/logger.h"
#include "tevra/base/settings.h"
#include "tevra/base/translation.h"
#include "tevra/opencl/availability.h"
#include "tevra/opencl/buffer_utils.h"
#include "tevra/opencl/errors.h"
#include "tevra/opencl/homography_buffer.h"
#include "tevra/opencl/ibuffer.h"
#include "tevra/opencl/image2d.h"
#include "tevra/opencl/image_formats.h"
#include "tevra/opencl/kernel_family.h"
#include "tevra/opencl/kernel_sources.h"
#include "tevra/opencl/matte_utils.h"
#include "tevra/opencl/program.h"
#include "tevra/opencl/tracker/tracker_kernels.h"
#include "tevra/ptsdk/ptsdk.h"
#include "tevra/ptsdk/tracker.h"

namespace {

using Image = std::unique_ptr<Kyr_Image, void (*)(Kyr_Image*)>;

// The generator takes the height before the width, the reverse of this helper's own order. The
// deleter travels in the pointer's type as a plain function pointer, so an Image can be moved into
// a vector and still frees its pixels.
Image MakeImage(uint32_t type, int width, int height) {
  return Image(kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, type, height, width,
                                  kyr_image_min_stride(KYR_FORMAT_GREY, type, width, 4), 1, nullptr, 0, nullptr, 0),
               [](Kyr_Image* image) { kyr_image_free_va(image, nullptr); });
}

/// Smooth bumps moved by (dx, dy) pixels.
Image Bumps(int width, int height, double dx, double dy) {
  // The sample at (x, y) is the pattern's value at (x - dx, y - dy), so positive shifts move the
  // bumps right and down, and a tracker going from shift (0, 0) to (3, 2) must report (3, 2).
  Image image = MakeImage(KYR_UCHAR, width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double u = x - dx, v = y - dy;
      // The value stays between 128 - 100 = 28 and 128 + 100 = 228, so the clamp never flattens a
      // bump. The fractional part is dropped by the cast.
      const double value = 128 + 60 * std::sin(u * 0.21) * std::cos(v * 0.17) + 40 * std::sin((u + 2 * v) * 0.09);
      kyr_image_row(image.get(), y)[x] = static_cast<unsigned char>(std::clamp(value, 0.0, 255.0));
    }
  return image;
}

// Sets the half-open box from (x0, y0) up to but not including (x1, y1): 40, 30, 120, 90 gives 80
// x 60 pixels. A KYR_BOOL image keeps its rows as bit arrays, so they are filled through the bit
// array calls and not through kyr_image_row.
Image BoxMask(int width, int height, int x0, int y0, int x1, int y1) {
  Image mask = MakeImage(KYR_BOOL, width, height);
  // All rows are cleared first, because the second loop writes only the bits inside the box.
  for (int y = 0; y < height; ++y) kyr_bit_array_fill(&mask->bit_rows[y], 0);
  for (int y = y0; y < y1; ++y) kyr_bit_array_fill_part(&mask->bit_rows[y], x0, x1 - x0, 1);
  return mask;
}

// The only OpenCL device here is the processor, which the tracking check limits: the tests admit it.
GPU::GPUContextPtr ProcessorContext() {
  // This has to come before the constructor: with -1 for platform and device the context chooses
  // by itself, and that choice throws when unsupported devices are not admitted.
  Settings::setAllowUnsupportedGpuDevices(true, true);
  return std::make_shared<GPU::Context>(0, -1, -1);
}

// Makes a device record by hand, so that the rating rules can be tried on hardware that is not
// there. Fields that are not parameters keep the defaults of DeviceInfo.
GPU::DeviceInfo Device(int kind, int vendor, double version, uint64_t local, std::vector<uint64_t> items) {
  GPU::DeviceInfo device;
  device.deviceKind = kind;
  device.vendorKind = vendor;
  device.openCLMajor = static_cast<int>(version);
  // Rounding is needed here: 1.2 - 1 is slightly below 0.2 in binary, so a plain cast of ten times
  // that would give minor version 1 instead of 2. The scheme holds for minor versions of one
  // digit.
  device.openCLMinor = static_cast<int>(std::lround((version - device.openCLMajor) * 10));
  device.localMemSize = local;
  device.maxWorkItemSizes = std::move(items);
  return device;
}

TEST(TevraOpenClErrors, ReportsNameTheKindAndTheOpenClCode) {
  // Kind 7 is not a known kind, so the report falls back to a general type text instead of
  // failing.
  EXPECT_TRUE(GPU::Exception("f", 7, "m", "d", 7).report().ends_with("\n\tType: Unknown error"));
  EXPECT_TRUE(GPU::CLException("f", 1, -11, "m", "d").report().ends_with("\n\tCode: (-11: CL_BUILD_PROGRAM_FAILURE)"));
  EXPECT_TRUE(GPU::CLException("f", 1, 5, "m", "d").report().ends_with("(5: CL-UNKNOWN-ERROR-CODE)"));
  // Code -25 lies in a gap of the OpenCL numbering and still gets a name built from its number,
  // while the positive 5 above gets the fixed unknown text.
  EXPECT_STREQ(GPU::clErrorName(-25), "CL_ERROR_CODE_25");
  EXPECT_STREQ(GPU::clErrorName(-59), "CL_INVALID_OPERATION");
  EXPECT_STREQ(GPU::clErrorName(-72), "CL_MAX_SIZE_RESTRICTION_EXCEEDED");
  const GPU::Exception exception("void f()", 12, "the message", "the detail", GPU::kOperationError);
  EXPECT_STREQ(exception.what(), "the message");
  EXPECT_EQ(exception.report(),
            "GPU module error: the detail\n\tFunction: void f()\n\tLine: 12\n\tType: Operation error");
  EXPECT_EQ(ZT_OperationFailed("ZT/GarbageMatteKey", 3, "c", "m").fullText(),
            "===> Operation failed\nFile:ZT/GarbageMatteKey:3:\nContext: c\nMessage: m\n<===\n");
  struct Case {
    int code, errorClass;
  };
  // The class depends on the code alone: 0 for success, 2 for -5 (out of resources), 3 for -46
  // (invalid kernel name). Codes outside the standard's list, such as -22, 3 and -80, fall into
  // class 1, which is also the class of an exception without an OpenCL code.
  for (const Case& c : {Case{0, 0}, Case{-5, 2}, Case{-46, 3}, Case{-22, 1}, Case{3, 1}, Case{-80, 1}})
    EXPECT_EQ(GPU::CLException("f", 0, c.code, "m", "d").errorClass(), c.errorClass) << c.code;
  EXPECT_EQ(exception.errorClass(), 1);
}

TEST(TevraOpenClDevices, RecordsReadKindsVendorsAndVersions) {
  // A type mask with a second bit beside the GPU bit is not read as a GPU; it counts as all
  // devices. The lower-case vendor name below shows that vendors are matched without regard to
  // case.
  EXPECT_EQ(GPU::deviceKindOf(CL_DEVICE_TYPE_GPU | CL_DEVICE_TYPE_DEFAULT), GPU::kAllDevices);
  EXPECT_EQ(GPU::deviceKindOf(CL_DEVICE_TYPE_CPU), GPU::kCpuDevice);
  EXPECT_EQ(GPU::vendorKindOf("nvidia corporation"), GPU::kNvidia);
  EXPECT_EQ(GPU::vendorKindOf("Intel(R) Corporation"), GPU::kIntel);
  EXPECT_EQ(GPU::vendorKindOf("Advanced Micro Devices, Inc."), GPU::kAmd);
  EXPECT_EQ(GPU::vendorKindOf("The pocl project"), GPU::kOtherVendor);
  EXPECT_EQ(GPU::parseOpenCLVersion("OpenCL 1.2 pocl"), std::make_pair(1, 2));
  // The text must have the number straight after "OpenCL ". The language version form, with a C
  // between them, yields (0, 0) and so would rate as too old.
  EXPECT_EQ(GPU::parseOpenCLVersion("OpenCL C 1.2"), std::make_pair(0, 0));
  std::vector<GPU::DeviceInfo> devices(3);
  devices[0].name = devices[1].name = "N", devices[2].name = "M";
  devices[0].vendorId = devices[1].vendorId = 7, devices[2].vendorId = 8;
  // Devices whose vendor id equals the second argument are marked as the display's, and equal
  // names are then numbered from 1. The third device has another vendor id and a name of its own,
  // so it stays as it was.
  GPU::nameDevices(devices, 7);
  EXPECT_EQ(devices[0].name, "N (display) (1)");
  EXPECT_EQ(devices[1].name, "N (display) (2)");
  EXPECT_EQ(devices[2].name, "M");
}

// The reason given is that of the first rule broken, so the order of the rules is part of what is
// tested. The Intel device also has only 4096 bytes of local memory, yet it gets the driver reason
// and not the memory one. The memory limit is exclusive: exactly 4096 bytes is refused. Status 0
// is unsupported, 1 is limited and 2 is full support, which leaves the reason empty.
TEST(TevraOpenClDevices, TheTrackingCheckRatesByItsRulesInOrder) {
  struct Case {
    GPU::DeviceInfo device;
    int status;
    std::string reason;
  };
  const std::vector<uint64_t> wide{1024, 1024, 64};
  const Case cases[] = {
      {Device(GPU::kGpuDevice, GPU::kAmd, 1.1, 65536, wide), 0, "OpenCL version must be >= 1.2"},
      {Device(GPU::kGpuDevice, GPU::kAmd, 1.2, 4096, wide), 0, "Local memory size must be > 4.0KiB"},
      {Device(GPU::kGpuDevice, GPU::kIntel, 1.2, 4096, wide), 0, "Apple OpenCL driver crashes during Remove rendering"},
      {Device(GPU::kGpuDevice, GPU::kAmd, 1.2, 65536, {1024}), 0, "Wrong work items count: 1, expected >= 2"},
      {Device(GPU::kGpuDevice, GPU::kAmd, 1.2, 65536, {1024, 128, 64}), 1,
       "Two first work items sizes must be 256 or higher"},
      {Device(GPU::kCpuDevice, GPU::kOtherVendor, 1.2, 65536, wide), 1, "CPU devices are not supported"},
      {Device(GPU::kGpuDevice, GPU::kNvidia, 3.0, 65536, wide), 1, "Nvidia Open CL driver crashes during Tracking"},
      {Device(GPU::kGpuDevice, GPU::kApple, 1.2, 65536, wide), 2, ""},
  };
  const GPU::TrackingChecker checker;
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_EQ(checker.check(c.device, &reason), c.status) << c.reason;
    // The reason is optional: a null pointer must be accepted and must not change the rating.
    EXPECT_EQ(checker.check(c.device, nullptr), c.status) << c.reason;
    EXPECT_EQ(reason, c.reason);
  }
}

// A hook that marks each text with its context shows which context every user-facing text goes through.
std::string Marked(std::string_view context, std::string_view text) {
  return "[" + std::string(context) + "]" + std::string(text);
}

TEST(TevraOpenClDevices, SentencesSuffixesAndMessagesGoThroughTheirTranslationContexts) {
  // Runs in a process of its own because the hook is shared by the whole process, and some
  // messages are translated once and then kept, so texts marked here would otherwise show up in
  // other tests.
  tevra_test::InFreshProcess([] {
    Translation::setHook(Marked);
    const GPU::TrackingChecker checker;
    const std::vector<uint64_t> wide{1024, 1024, 64};
    const auto reasonOf = [&](const GPU::DeviceInfo& device) {
      std::string reason;
      checker.check(device, &reason);
      return reason;
    };
    EXPECT_EQ(reasonOf(Device(GPU::kGpuDevice, GPU::kAmd, 1.1, 65536, wide)),
              "[GPUDevice]OpenCL version must be >= 1.2");
    // The unit is translated apart from its sentence and in another context, so its mark appears
    // in the middle of the text, between the number and KiB.
    EXPECT_EQ(reasonOf(Device(GPU::kGpuDevice, GPU::kAmd, 1.2, 4096, wide)),
              "[GPUDevice]Local memory size must be > 4.0[SystemInfo]KiB");
    EXPECT_EQ(reasonOf(Device(GPU::kGpuDevice, GPU::kIntel, 1.2, 4096, wide)),
              "[GPUDevice]Apple OpenCL driver crashes during Remove rendering");
    EXPECT_EQ(reasonOf(Device(GPU::kGpuDevice, GPU::kAmd, 1.2, 65536, {1024})),
              "[GPUDevice]Wrong work items count: 1, expected >= 2");
    EXPECT_EQ(reasonOf(Device(GPU::kGpuDevice, GPU::kAmd, 1.2, 65536, {1024, 128})),
              "[GPUDevice]Two first work items sizes must be 256 or higher");
    EXPECT_EQ(reasonOf(Device(GPU::kCpuDevice, GPU::kOtherVendor, 1.2, 65536, wide)),
              "[GPUDevice]CPU devices are not supported");
    EXPECT_EQ(reasonOf(Device(GPU::kGpuDevice, GPU::kNvidia, 1.2, 65536, wide)),
              "[GPUDevice]Nvidia Open CL driver crashes during Tracking");

    std::vector<GPU::DeviceInfo> devices(1);
    // Vendor id 0 equals the id passed below, so this device is the display's. The mark in the
    // result stands before the space, which shows that the leading space belongs to the translated
    // suffix. A single device gets no number.
    devices[0].name = "N", devices[0].vendorId = 0;
    GPU::nameDevices(devices, 0);
    EXPECT_EQ(devices[0].name, "N[PlatformInfo] (display)");

    // The temporary context is gone after this statement, but the id stays usable: OpenCL does not
    // count references to root devices.
    const cl_device_id processor = ProcessorContext()->device();
    try {
      // 0x7FFF is 32767, the number in the expected detail. The letter j there is what typeid
      // gives for unsigned int, the type behind cl_uint, with the Itanium naming used by GCC and
      // Clang.
      GPU::deviceValue<cl_uint>(processor, 0x7FFF);
      ADD_FAILURE() << "an unknown query answered";
    } catch (const GPU::CLException& e) {
      EXPECT_EQ(e.message(), "[CLException]Cannot get GPU information");
      EXPECT_EQ(e.context(), "Cannot get info: '32767' (type 'j')");  // details stay as they are
    }
    Translation::setHook({});
  });
  // A second process is needed because the one above has already made a context, and the driver
  // loader reads these variables when it is first used. The empty folder and the empty file list
  // leave it without a driver.
  tevra_test::InFreshProcess([] {
    const std::string empty = testing::TempDir() + "/no-opencl-drivers";
    std::filesystem::create_directories(empty);
    setenv("OCL_ICD_VENDORS", empty.c_str(), 1);
    setenv("OCL_ICD_FILENAMES", "", 1);
    Translation::setHook(Marked);
    try {
      GPU::platformsIDs();
      ADD_FAILURE() << "a platform without a driver";
    } catch (const GPU::Exception& e) {
      EXPECT_EQ(e.message(), "[CLException]No GPU Platform is found");
    }
    // The enumeration message is translated on its first use and kept for the process.
    const auto enumerationMessage = [] {
      try {
        // The query for a null platform fails here, and only the message of that failure matters.
        GPU::devicesIDs(nullptr);
      } catch (const GPU::CLException& e) {
        return e.message();
      }
      return std::string("no failure");
    };
    const std::string message =
        "[CLException]Could not enumerate GPU devices. Please check your OS compatibility with OpenCL or try to "
        "update the video driver.";
    EXPECT_EQ(enumerationMessage(), message);
    // This hook would wrap the text in angle brackets. Getting the same message as before shows
    // that the first translation is reused and the new hook is not asked.
    Translation::setHook([](std::string_view, std::string_view text) { return "<" + std::string(text) + ">"; });
    EXPECT_EQ(enumerationMessage(), message);
    Translation::setHook({});
  });
}

TEST(TevraOpenClDevices, SelectionPrefersStatusThenVendorThenDiscreteMemory) {
  GPU::DeviceInfo integrated, discrete, bigger;
  integrated.hostUnifiedMemory = true, integrated.globalMemSize = 8;
  discrete.hostUnifiedMemory = false, discrete.globalMemSize = 4;
  bigger.hostUnifiedMemory = false, bigger.globalMemSize = 6;
  // Status is compared first, as the last check shows, where an integrated device of status 2
  // beats a discrete one of status 1. At equal status a discrete device with 4 of memory beats an
  // integrated one with 8, and between two discrete ones the larger memory wins.
  EXPECT_TRUE(GPU::isBetterDevice(2, discrete, 2, integrated));
  EXPECT_FALSE(GPU::isBetterDevice(2, integrated, 2, discrete));
  EXPECT_TRUE(GPU::isBetterDevice(2, bigger, 2, discrete));
  // The comparison is strict: a device is not better than its equal, so a search that replaces its
  // best only on true keeps the first of equals.
  EXPECT_FALSE(GPU::isBetterDevice(2, discrete, 2, discrete));
  EXPECT_TRUE(GPU::isBetterDevice(2, integrated, 1, discrete));
}

TEST(TevraOpenClDevices, TheEngineListsTheProcessorAsLimitedWithItsReason) {
  // The setting comes before the engine starts. The processor must then be listed with status 1,
  // limited, and the same sentence that TrackingChecker gives for it.
  Settings::setAllowUnsupportedGpuDevices(true, true);
  tevra_test::InitialiseEngine();
  uint64_t count = 0;
  ASSERT_EQ(ptsdk_gpu_device_count(&count), PtsdkResult::Ok);
  ASSERT_EQ(count, 1u);
  const PtsdkGpuDevice* device = nullptr;
  ASSERT_EQ(ptsdk_gpu_device_info(0, &device), PtsdkResult::Ok);
  EXPECT_EQ(device->trackingSupport, 1);
  EXPECT_EQ(PTSDK::gpuDeviceInfo(0).limitReason, "CPU devices are not supported");
  // At 4096 bytes or less the memory rule would have rated the device 0, so the expected status
  // depends on this as well.
  EXPECT_GT(device->localMemorySize, 4096u);
  ASSERT_TRUE(device->platform);
  EXPECT_EQ(device->platform->deviceCount, 1u);
}

TEST(TevraOpenClDevices, WithoutADriverNoDeviceIsListedAndTheProcessorStillTracks) {
  tevra_test::InFreshProcess([] {
    // Set before the first OpenCL call of this process, so that the driver loader finds no driver.
    const std::string empty = testing::TempDir() + "/no-opencl-drivers";
    std::filesystem::create_directories(empty);
    setenv("OCL_ICD_VENDORS", empty.c_str(), 1);
    setenv("OCL_ICD_FILENAMES", "", 1);
    Settings::setAllowUnsupportedGpuDevices(true, true);
    GPU::GPUInfo info;
    // With no platform the update reports false instead of throwing, whereas making a context in
    // the same state throws.
    EXPECT_FALSE(info.update(true));
    EXPECT_THROW(GPU::Context(0, -1, -1), GPU::Exception);
    tevra_test::InitialiseEngine();
    // Starting at 9 shows that the call really writes the 0 and does not merely leave the variable
    // alone.
    uint64_t count = 9;
    ASSERT_EQ(ptsdk_gpu_device_count(&count), PtsdkResult::Ok);
    EXPECT_EQ(count, 0u);
    // Choosing a device by an index past the empty list must fail, and the track below must then
    // run without one.
    EXPECT_NE(ptsdk_use_gpu_device(0), PtsdkResult::Ok);

    // The mask leaves room for the search: widened by the 16 pixels of each half side it covers x
    // from 24 to 136 and y from 14 to 106, which is inside the 160 x 120 image.
    const Image from = Bumps(160, 120, 0, 0), to = Bumps(160, 120, 3, 2), mask = BoxMask(160, 120, 40, 30, 120, 90);
    std::vector<Image> scratch;
    std::vector<Kyr_Image*> pointers;
    // The vector owns the scratch images and the second list only borrows them. Growth of the
    // vector moves the owners but not the images, so the borrowed pointers stay good. Both must
    // outlive the call to ptsdk_track.
    for (int i = 0; i < kPtsdkScratchImages; ++i)
      scratch.push_back(MakeImage(KYR_UCHAR, 160, 120)), pointers.push_back(scratch.back().get());
    PtsdkTrackImages images{from.get(), mask.get(), to.get(), nullptr};
    PtsdkTrackParams params{};
    params.channel = KYR_CHANNEL_ALL_COLOUR, params.pixelFraction = 0.9,
    params.searchHalfWidth = params.searchHalfHeight = 16;
    params.motionModel = 2;
    PtsdkTrackSupport support{kPtsdkScratchImages, pointers.data(), nullptr};
    Kyr_Matrix33 motion;
    double shift[2] = {0, 0};
    ASSERT_EQ(ptsdk_track(&images, &params, &support, &motion, shift), PtsdkResult::Ok) << ptsdk_last_error();
    EXPECT_NEAR(shift[0], 3, 0.1);
    EXPECT_NEAR(shift[1], 2, 0.1);
  });
}

TEST(TevraOpenClPrograms, IncludesExpandOnceAtTheirFirstPlace) {
  // The first directive becomes "SHARED\n" and the rest of its line, " // kept", stays. In leaf.cl
  // the same shared file has already been placed, so its directive vanishes and leaves only its
  // line end before LEAF. The line end of the second directive then gives the blank line before
  // TOP.
  GPU::registerKernelSource(":/T/A/top.cl", "#include \"shared.cl\" // kept\n#include \"../B/leaf.cl\"\nTOP\n");
  GPU::registerKernelSource(":/T/A/shared.cl", "SHARED\n");
  GPU::registerKernelSource(":/T/B/leaf.cl", "#include \"../A/shared.cl\"\nLEAF\n");
  std::vector<std::string> included;
  EXPECT_EQ(GPU::loadCLProgram(":/T/A", "top.cl", included), "SHARED\n // kept\n\nLEAF\n\nTOP\n");
  // A file is listed once its own includes are done, so the top file comes last. The names carry
  // no folder.
  EXPECT_EQ(included, (std::vector<std::string>{"shared.cl", "leaf.cl", "top.cl"}));
  std::vector<std::string> none;
  try {
    GPU::loadCLProgram(":/T/A", "missing.cl", none);
    ADD_FAILURE();
  } catch (const GPU::CLException& exception) {
    EXPECT_EQ(exception.context(), "Cannot read kernel source: :/T/A/missing.cl");
    // The code is 0 because no OpenCL call took part in this failure.
    EXPECT_EQ(exception.code(), 0);
  }
  EXPECT_EQ(GPU::normalisedSourcePath(":/GPU/Tracker/CL/../../Common/CL/Matrix.cl"), ":/GPU/Common/CL/Matrix.cl");
  // The bundle is asked with the folded-up path still in place, so the lookup itself must
  // normalise it.
  EXPECT_TRUE(GPU::readKernelSource(":/GPU/Tracker/CL/../../Common/CL/Matrix.cl"));
}

TEST(TevraOpenClPrograms, TheBundleHoldsEverySourceAndExpandsEachSharedFileOnce) {
  for (const char* file : {"Common.cl",        "CLType.cl",         "MatrixDefs.cl",       "Matrix.cl",
                           "Window.cl",        "Mask.cl",           "Camera.cl",           "CameraDefs.cl",
                           "CameraLinear.cl",  "CameraRadial.cl",   "CameraAnamorphic.cl", "CameraEquirectangular.cl",
                           "CameraSTMap.cl",   "downres.cl",        "ImageUtils.cl",       "MatteUtils.cl",
                           "ReduceBuffer.cl",  "ReduceBufferD.cl",  "ReduceBufferF.cl",    "ReduceBufferF2.cl",
                           "ReduceBufferI.cl", "ReduceBufferI2.cl", "ReduceBufferUC.cl"})
    EXPECT_TRUE(GPU::readKernelSource(std::string(":/GPU/Common/CL/") + file)) << file;
  // The camera parts each include the camera records again; those directives expand to nothing.
  std::vector<std::string> included;
  const std::string camera = GPU::loadCLProgram(":/GPU/Common/CL", "Camera.cl", included);
  EXPECT_EQ(included,
            (std::vector<std::string>{"MatrixDefs.cl", "Window.cl", "CameraDefs.cl", "CLType.cl", "Common.cl",
                                      "CameraLinear.cl", "Matrix.cl", "CameraEquirectangular.cl", "CameraRadial.cl",
                                      "CameraAnamorphic.cl", "CameraSTMap.cl", "Camera.cl"}));
  // Neither repeated directives nor those inside included files may survive, since the expanded
  // text is compiled without any include folder to resolve them.
  EXPECT_EQ(camera.find("#include"), std::string::npos);
  // The closing line of the record's definition must occur exactly once, because a second
  // definition of the type would not compile. The two order checks below make sure that
  // declarations stand before the code that uses them.
  const size_t records = camera.find("} CL_Camera_f;");
  ASSERT_NE(records, std::string::npos);
  EXPECT_EQ(camera.find("} CL_Camera_f;", records + 1), std::string::npos);
  EXPECT_LT(records, camera.find("cl_linear_backproject"));
  EXPECT_LT(camera.find("kSampler"), camera.find("cl_stmap_add"));

  // The list is emptied before each load, so that the names compared belong to that load alone.
  included.clear();
  GPU::loadCLProgram(":/GPU/Tracker/CL", "ImageProcKernelsUC.cl", included);
  EXPECT_EQ(included, (std::vector<std::string>{"Window.cl", "CLType.cl", "Common.cl", "ImageProcKernels.cl",
                                                "ImageProcKernelsUC.cl"}));
  included.clear();
  GPU::loadCLProgram(":/GPU/Common/CL", "downres.cl", included);
  EXPECT_EQ(included, (std::vector<std::string>{"CLType.cl", "Window.cl", "Mask.cl", "downres.cl"}));
}

TEST(TevraOpenClPrograms, EveryKernelSourceBuildsAndTurnsOffContraction) {
  const GPU::GPUContextPtr context = ProcessorContext();
  for (const char* file :
       {"ImageProcKernelsF.cl", "ImageProcKernelsUC.cl", "buffer__kernelsF.cl", "image_gradient__kernels.cl",
        "image_correlation__kernelsF.cl", "image_warp__kernels.cl", "optimize__kernelsF.cl"}) {
    const auto text = GPU::readKernelSource(std::string(":/GPU/Tracker/CL/") + file);
    ASSERT_TRUE(text) << file;
    EXPECT_TRUE(text->starts_with("#pragma OPENCL FP_CONTRACT OFF")) << file;
    GPU::Program program(":/GPU/Tracker/CL", file);
    EXPECT_NO_THROW(program.build(*context)) << file;
  }
  // The parameter list is never closed, so the source is found and expanded without trouble and
  // the failure comes from the OpenCL compiler itself.
  GPU::registerKernelSource(":/T/broken.cl", "#pragma OPENCL FP_CONTRACT OFF\n__kernel void k( { }\n");
  GPU::Program broken(":/T", "broken.cl");
  try {
    broken.build(*context);
    ADD_FAILURE();
  } catch (const GPU::CLException& exception) {
    EXPECT_EQ(exception.code(), CL_BUILD_PROGRAM_FAILURE);
    EXPECT_STREQ(exception.what(), "Error building OpenCL program");
  }
  // The failed build is discarded, not kept for kernels to be taken from.
  EXPECT_EQ(broken.program(), nullptr);
  EXPECT_THROW(broken.addKernel(GPU::makeKernel("k")), GPU::CLException);
  // Here the build succeeds and only the kernel is lacking. The short message still speaks of the
  // program; that it was the kernel is told by the detail in the report, which does not include
  // the name that was asked for.
  GPU::Program built(":/GPU/Tracker/CL", "image_warp__kernels.cl");
  built.build(*context);
  try {
    built.addKernel(GPU::makeKernel("noSuchKernel"));
    ADD_FAILURE() << "a kernel the program lacks was made";
  } catch (const GPU::CLException& exception) {
    EXPECT_NE(exception.code(), CL_SUCCESS);
    EXPECT_STREQ(exception.what(), "Creating program failed");
    EXPECT_NE(exception.report().find("Creating kernel failed"), std::string::npos) << exception.report();
    EXPECT_EQ(exception.report().find("noSuchKernel"), std::string::npos) << exception.report();
  }
}

TEST(TevraOpenClPrograms, ASecondBuildComesFromTheCacheAndADamagedEntryIsRebuilt) {
  const GPU::GPUContextPtr context = ProcessorContext();
  // Whatever an earlier build left under this program's name goes first.
  GPU::Program earlier(":/GPU/Tracker/CL", "image_gradient__kernels.cl");
  // This build serves only to learn the cache path, which is derived from the source, device and
  // options. Removing that file makes the next build a certain miss.
  earlier.build(*context);
  std::filesystem::remove(earlier.cachePath());
  GPU::Program first(":/GPU/Tracker/CL", "image_gradient__kernels.cl");
  first.build(*context);
  EXPECT_EQ(first.origin(), GPU::BuildOrigin::Source);
  ASSERT_TRUE(std::filesystem::exists(first.cachePath()));
  // A SHA-1 digest has 20 bytes, which makes 40 hexadecimal digits, and the name has no extension.
  EXPECT_EQ(std::filesystem::path(first.cachePath()).filename().string().size(), 40u);
  {
    // Enciphered: a count of one device, its size, and that many bytes of binary follow.
    Dlm::EncryptedFile stored;
    stored.setFileName(first.cachePath());
    ASSERT_TRUE(stored.open(Dlm::EncryptedFile::Mode::Read));
    const std::vector<uint8_t> record = stored.readAll();
    // The 12 bytes are the 4 of the device count and the 8 of the one size. They must be present
    // before the two copies below read them.
    ASSERT_GE(record.size(), 12u);
    uint32_t count = 0;
    uint64_t size = 0;
    std::memcpy(&count, record.data(), 4);
    std::memcpy(&size, record.data() + 4, 8);
    EXPECT_EQ(count, 1u);
    EXPECT_GT(size, 0u);
    EXPECT_GE(record.size(), 12 + size);
    // Read without the cipher, the file starts with these two bytes. A record stored in the clear
    // would start with the low byte of its count, 1.
    std::ifstream raw(first.cachePath(), std::ios::binary);
    EXPECT_EQ(raw.get(), 0x45);
    EXPECT_EQ(raw.get(), 0xA2);
  }

  GPU::Program second(":/GPU/Tracker/CL", "image_gradient__kernels.cl");
  second.build(*context);
  EXPECT_EQ(second.origin(), GPU::BuildOrigin::Cache);
  EXPECT_EQ(second.cachePath(), first.cachePath());
  // A program restored from its binary must be as usable as one built from source, so a kernel is
  // taken from it too.
  EXPECT_NO_THROW(second.addKernel(GPU::makeKernel("grad2ImageWithWindow")));

  {
    // The record is bare: the count, the size and the binary, then only the cipher's zero padding.
    Dlm::EncryptedFile stored;
    stored.setFileName(first.cachePath());
    ASSERT_TRUE(stored.open(Dlm::EncryptedFile::Mode::Read));
    const std::vector<uint8_t> record = stored.readAll();
    uint64_t size = 0;
    std::memcpy(&size, record.data() + 4, 8);
    ASSERT_GE(record.size(), 12 + size);
    EXPECT_LT(record.size() - (12 + size), 16u);
    EXPECT_TRUE(std::all_of(record.begin() + 12 + static_cast<std::ptrdiff_t>(size), record.end(),
                            [](uint8_t byte) { return byte == 0; }));
  }

  // A cut file, a file of another device count and a file that is not enciphered are each rebuilt.
  const std::string path = first.cachePath();
  // Each rebuild is compared with this length, which shows that the damaged entry was replaced by
  // a full one and not just passed over.
  const auto original = std::filesystem::file_size(path);
  // Writes a record through the cipher, so that the file deciphers properly and only the content
  // of the record is wrong. The asserts leave just this lambda.
  const auto rewrite = [&](const std::vector<uint8_t>& record) {
    Dlm::EncryptedFile file;
    file.setFileName(path);
    ASSERT_TRUE(file.open(Dlm::EncryptedFile::Mode::Write));
    ASSERT_TRUE(file.write(record.data(), record.size()));
    ASSERT_TRUE(file.close());
  };
  const std::function<void()> damages[] = {
      [&] { std::filesystem::resize_file(path, original / 2); },
      [&] {
        // Two devices' sizes, each of one byte, and their bytes.
        std::vector<uint8_t> record(4 + 16 + 2, 0);
        // The record is 22 bytes long: the count 2 in bytes 0 to 3, a size of 1 in bytes 4 to 11,
        // another in bytes 12 to 19, then two bytes of binary. It is consistent in itself and is
        // refused only because the context has a single device.
        record[0] = 2, record[4] = 1, record[12] = 1;
        rewrite(record);
      },
      [&] { std::ofstream(path, std::ios::binary | std::ios::trunc) << "not a program"; },
  };
  // Each round starts from the entry that the round before has rebuilt, so the damages do not add
  // up. A new Program is made each time, and it must fall back to the source without throwing.
  for (const auto& change : damages) {
    change();
    GPU::Program again(":/GPU/Tracker/CL", "image_gradient__kernels.cl");
    again.build(*context);
    EXPECT_EQ(again.origin(), GPU::BuildOrigin::Source);
    EXPECT_NO_THROW(again.addKernel(GPU::makeKernel("grad2ImageWithWindow")));
    EXPECT_EQ(std::filesystem::file_size(path), original);
  }

  {
    // The cache file is written in place: one that cannot be opened for writing is named in the log, and the
    // failed write is deleted (here the empty folder that stood in its way).
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    // The recorder has to exist before the build, whose log lines it collects. The build itself
    // still has to go through, as the cache is only a help.
    tevra_test::RecordedLog log;
    GPU::Program unwritten(":/GPU/Tracker/CL", "image_gradient__kernels.cl");
    unwritten.build(*context);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(log.recorder.has(Dlm::Error, "[GPU] Cannot write OpenCL program to file: " + path));
    EXPECT_TRUE(log.recorder.has(Dlm::Error, "[GPU] Failed to write OpenCL program to file: " + path));
  }

  // Turning optimisation off changes the build options, and these are part of the hashed name, so
  // binaries of the two kinds never share a cache file.
  Settings::setValue("/DisableGPUOptimizations", "true", true);
  GPU::Program unoptimised(":/GPU/Tracker/CL", "image_gradient__kernels.cl");
  unoptimised.build(*context);
  EXPECT_NE(unoptimised.cachePath(), path);
  // Optimisation is still off, so this program has the same cache name as the one built just
  // before. Its origin would be the cache if the setting did not keep the build from looking
  // there.
  Settings::setValue("/CacheOpenCLPrograms", "false", true);
  GPU::Program uncached(":/GPU/Tracker/CL", "image_gradient__kernels.cl");
  uncached.build(*context);
  EXPECT_EQ(uncached.origin(), GPU::BuildOrigin::Source);
}

TEST(TevraOpenClPrograms, TheCacheNameHashesTextsAsUtf16CodeUnits) {
  const GPU::GPUContextPtr context = ProcessorContext();
  // "é" is one code unit (E9 00), "€" one (AC 20), "𝄞" a surrogate pair.
  const std::string source =
      "#pragma OPENCL FP_CONTRACT OFF\n// \xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E\n"
      "__kernel void k(__global int* a) { a[0] = 1; }\n";
  // The path holds a letter outside ASCII as well, so the conversion is checked for the file name
  // and not only for the text.
  GPU::registerKernelSource(":/T/\xC3\xA9.cl", source);
  GPU::Program program(":/T", "\xC3\xA9.cl");
  program.build(*context);

  // Rebuilds the cache name by hand. The order is the path, the expanded source, the device's
  // fields, the build options, the driver and device versions and the sharing flag. A hash depends
  // on order and width, so any field that is added, moved or widened in the library must be
  // changed here too.
  Dlm::HashSHA1 hash;
  // The bytes go in as they lie in memory, two for each code unit, with no terminator and no
  // length before them.
  const auto units = [&](const std::u16string& text) { hash.addData(text.data(), text.size() * 2); };
  const auto ascii = [&](const std::string& text) {
    for (const char c : text) {
      // Widening one char to one code unit is right only for ASCII, where both have the same
      // number. A device name with other letters stops here instead of giving a puzzling mismatch
      // of hashes.
      ASSERT_GT(static_cast<signed char>(c), 0) << text;
      units(std::u16string(1, static_cast<char16_t>(c)));
    }
  };
  // Hashes the raw bytes of the number, so the casts at the calls fix how many bytes each field
  // adds: 8 for the memory sizes, 4 for the counts and the clock, 1 for the flags.
  const auto value = [&](auto number) { hash.addData(&number, sizeof number); };
  units(u":/T/\u00E9.cl");
  units(
      u"#pragma OPENCL FP_CONTRACT OFF\n// \u00E9 \u20AC \U0001D11E\n"
      u"__kernel void k(__global int* a) { a[0] = 1; }\n");
  const GPU::DeviceInfo device(context->device(), true);
  ascii(device.vendor);
  ascii(device.name);
  value(static_cast<uint64_t>(device.globalMemSize));
  value(static_cast<uint8_t>(device.hostUnifiedMemory));
  value(static_cast<uint64_t>(device.localMemSize));
  value(static_cast<uint32_t>(device.maxClockFrequency));
  value(static_cast<uint64_t>(device.maxWorkGroupSize));
  value(static_cast<uint32_t>(device.maxWorkItemSizes.size()));
  value(static_cast<uint32_t>(device.maxComputeUnits));
  // With optimisation on, the empty text adds no bytes at all.
  ascii(Settings::disableGpuOptimizations() ? "-cl-opt-disable" : "");
  ascii(device.driverVersion);
  ascii(device.version);
  value(static_cast<uint8_t>(context->glSharing()));
  EXPECT_EQ(std::filesystem::path(program.cachePath()).filename().string(), Dlm::toHex(hash.result()));
}

TEST(TevraOpenClPrograms, HostEnumerationsHoldTheValuesOfTheSharedDeclarations) {
  // The device compiles the shared declarations and reports each constant; the host's must be the same.
  const std::vector<std::pair<std::string, int32_t>> constants = {
      {"CL_TYPE_UCHAR", GPU::CL_TYPE_UCHAR},
      {"CL_TYPE_UCHAR4", GPU::CL_TYPE_UCHAR4},
      {"CL_TYPE_CHAR", GPU::CL_TYPE_CHAR},
      {"CL_TYPE_USHORT", GPU::CL_TYPE_USHORT},
      {"CL_TYPE_SHORT", GPU::CL_TYPE_SHORT},
      {"CL_TYPE_UINT", GPU::CL_TYPE_UINT},
      {"CL_TYPE_INT", GPU::CL_TYPE_INT},
      {"CL_TYPE_INT2", GPU::CL_TYPE_INT2},
      {"CL_TYPE_INT4", GPU::CL_TYPE_INT4},
      {"CL_TYPE_FLOAT", GPU::CL_TYPE_FLOAT},
      {"CL_TYPE_FLOAT2", GPU::CL_TYPE_FLOAT2},
      {"CL_TYPE_FLOAT3", GPU::CL_TYPE_FLOAT3},
      {"CL_TYPE_FLOAT4", GPU::CL_TYPE_FLOAT4},
      {"CL_TYPE_DOUBLE", GPU::CL_TYPE_DOUBLE},
      {"CL_ILLUMINATION_CONSTANT", GPU::CL_ILLUMINATION_CONSTANT},
      {"CL_ILLUMINATION_LINEAR", GPU::CL_ILLUMINATION_LINEAR},
      {"CL_CHANNEL_SIGNED_INT8", GPU::CL_CHANNEL_SIGNED_INT8},
      {"CL_CHANNEL_SIGNED_INT16", GPU::CL_CHANNEL_SIGNED_INT16},
      {"CL_CHANNEL_SIGNED_INT32", GPU::CL_CHANNEL_SIGNED_INT32},
      {"CL_CHANNEL_UNSIGNED_INT8", GPU::CL_CHANNEL_UNSIGNED_INT8},
      {"CL_CHANNEL_UNSIGNED_INT16", GPU::CL_CHANNEL_UNSIGNED_INT16},
      {"CL_CHANNEL_UNSIGNED_INT32", GPU::CL_CHANNEL_UNSIGNED_INT32},
      {"CL_CHANNEL_UNORM_INT8", GPU::CL_CHANNEL_UNORM_INT8},
      {"CL_CHANNEL_UNORM_INT16", GPU::CL_CHANNEL_UNORM_INT16},
      {"CL_CHANNEL_SNORM_INT8", GPU::CL_CHANNEL_SNORM_INT8},
      {"CL_CHANNEL_SNORM_INT16", GPU::CL_CHANNEL_SNORM_INT16},
      {"CL_CHANNEL_FLOAT", GPU::CL_CHANNEL_FLOAT},
      {"CL_LOGICAL_SUBTRACT", GPU::CL_LOGICAL_SUBTRACT},
      {"CL_LOGICAL_OR", GPU::CL_LOGICAL_OR},
      {"CL_LOGICAL_AND", GPU::CL_LOGICAL_AND},
      {"CL_LOGICAL_NOT", GPU::CL_LOGICAL_NOT},
      {"CL_REDUCE_MIN", GPU::CL_REDUCE_MIN},
      {"CL_REDUCE_MAX", GPU::CL_REDUCE_MAX},
      {"CL_REDUCE_SUM", GPU::CL_REDUCE_SUM},
      {"CL_REDUCE_NON_ZERO", GPU::CL_REDUCE_NON_ZERO},
  };
  // Writes one assignment for each entry, such as "out[0] = CL_TYPE_UCHAR;", so a constant added
  // to the list is checked without further code. Seen from ":/T", the include path folds to
  // ":/GPU/Common/CL/CLType.cl", the declarations that the real kernels use.
  std::string source = "#include \"../GPU/Common/CL/CLType.cl\"\n__kernel void constants(__global int* out) {\n";
  for (size_t i = 0; i < constants.size(); ++i)
    source += "  out[" + std::to_string(i) + "] = " + constants[i].first + ";\n";
  source += "}\n";
  GPU::registerKernelSource(":/T/constants.cl", source);
  const GPU::GPUContextPtr context = ProcessorContext();
  GPU::Program program(":/T", "constants.cl");
  program.build(*context);
  program.addKernel(GPU::makeKernel("constants"));
  cl_int status = CL_SUCCESS;
  // An OpenCL int always has 32 bits, hence 4 bytes for each constant. This is a bare handle
  // without an owner, so it is released by hand after the values have been read.
  cl_mem out = clCreateBuffer(context->context(), CL_MEM_WRITE_ONLY, constants.size() * 4, nullptr, &status);
  ASSERT_EQ(status, CL_SUCCESS);
  const cl_kernel kernel = program.kernel("constants")->kernel();
  clSetKernelArg(kernel, 0, sizeof out, &out);
  const size_t one = 1;
  ASSERT_EQ(clEnqueueNDRangeKernel(context->queue(), kernel, 1, nullptr, &one, nullptr, 0, nullptr, nullptr),
            CL_SUCCESS);
  // Filled with -1 so that an element the device did not write shows up as a mismatch.
  std::vector<int32_t> device(constants.size(), -1);
  // The read is blocking: when it returns the values are in the vector, and the buffer can be
  // released.
  ASSERT_EQ(
      clEnqueueReadBuffer(context->queue(), out, CL_TRUE, 0, device.size() * 4, device.data(), 0, nullptr, nullptr),
      CL_SUCCESS);
  clReleaseMemObject(out);
  for (size_t i = 0; i < constants.size(); ++i) EXPECT_EQ(device[i], constants[i].second) << constants[i].first;
}

TEST(TevraOpenClContext, APlainContextIsCreatedOverTheGivenDevicesWithTheCreationsCode) {
  const GPU::GPUContextPtr context = ProcessorContext();
  // Starts at 1, which is not an OpenCL code, so that CL_SUCCESS can only come from the call. It
  // is set back to 1 for the failing call for the same reason.
  cl_int error = 1;
  const cl_context made = GPU::createContext(context.get(), context->devices(), &error);
  EXPECT_EQ(error, CL_SUCCESS);
  ASSERT_NE(made, nullptr);
  cl_uint count = 0;
  EXPECT_EQ(clGetContextInfo(made, CL_CONTEXT_NUM_DEVICES, sizeof count, &count, nullptr), CL_SUCCESS);
  EXPECT_EQ(count, context->devices().size());
  // The raw context belongs to the caller, who has to release it.
  clReleaseContext(made);
  error = 1;
  // An empty device list is an error in OpenCL. The function passes that code on and returns null
  // instead of throwing.
  EXPECT_EQ(GPU::createContext(nullptr, {}, &error), nullptr);
  EXPECT_EQ(error, CL_INVALID_VALUE);
}

/// Lines `line` - 2 to `line` of a source file of the checkout, which holds this test at tests/libs/tevra/.
std::string SourceLinesUpTo(const std::string& file, uint64_t line) {
  // Cuts this test's own path off __FILE__ to reach the root of the checkout. That works only
  // while the file stays at this path and the sources lie where they were compiled; otherwise the
  // result is empty and the searches in it fail.
  const std::string self = __FILE__;
  std::ifstream in(self.substr(0, self.size() - std::strlen("tests/libs/tevra/opencl_core_test.cpp")) + file);
  std::string text, lines;
  for (uint64_t number = 1; number <= line && std::getline(in, text); ++number)
    if (number + 2 >= line) lines += text + "\n";
  return lines;
}

TEST(TevraOpenClInfo, EachQueryFormNamesItsOwnSignatureWhenItFails) {
  const cl_device_id device = ProcessorContext()->device();
  constexpr cl_device_info kNoSuchQuery = 0x7FFF;
  // The tail that the signatures share. The texts are compared letter by letter, so they depend on
  // how the compiler spells a function with its template arguments and on the types behind
  // cl_uint, cl_ulong and size_t.
  const std::string getter =
      "Getter = int (*)(_cl_device_id *, unsigned int, unsigned long, void *, unsigned long *), Platform = "
      "_cl_device_id *, Mark = int]";
  // Each names the line of device_info.cpp that asked: the scalar forms their call of the query, the list form
  // its throw.
  const auto failure = [](const std::function<void()>& query, const std::string& asked) -> std::string {
    // Returns the signature carried by the exception, after checking its code and that the lines
    // around the reported one contain the expected call. If nothing is thrown, the empty result
    // fails the comparison as well.
    try {
      query();
    } catch (const GPU::CLException& e) {
      EXPECT_EQ(e.code(), CL_INVALID_VALUE);
      EXPECT_NE(SourceLinesUpTo("libs/tevra/opencl/device_info.cpp", e.line()).find(asked), std::string::npos)
          << e.line();
      return e.function();
    }
    ADD_FAILURE();
    return {};
  };
  EXPECT_EQ(failure([&] { GPU::deviceValue<cl_uint>(device, kNoSuchQuery); }, "readDeviceValue("),
            "Value GPU::info(Platform &, Mark, Getter) [Value = unsigned int, " + getter);
  EXPECT_EQ(failure([&] { GPU::deviceValue<cl_ulong>(device, kNoSuchQuery); }, "readDeviceValue("),
            "Value GPU::info(Platform &, Mark, Getter) [Value = unsigned long, " + getter);
  cl_uint scalar = 0;
  // The form that fills a variable is a different template from the one that returns a value, so
  // its signature names a Container instead of a Value.
  EXPECT_EQ(failure([&] { GPU::deviceValue(device, kNoSuchQuery, scalar); }, "readDeviceValue("),
            "void GPU::info(Platform &, Mark, Container &, Getter) [Container = unsigned int, " + getter);
  std::vector<size_t> sizes(3);
  EXPECT_EQ(failure([&] { GPU::deviceSizes(device, kNoSuchQuery, sizes); }, "throw CLException("),
            "void GPU::info(Platform &, Mark, Container &, Getter) [Container = std::vector<unsigned long>, " + getter);
  // After the failures, a query that the device knows must answer, and with the same value that
  // the full record holds.
  EXPECT_EQ(GPU::deviceValue<cl_uint>(device, CL_DEVICE_VENDOR_ID), GPU::DeviceInfo(device, true).vendorId);
}

TEST(TevraOpenClContext, NamedIndicesAreTakenAsTheyAreAndAutomaticSelectionLogsItsChoice) {
  Settings::setAllowUnsupportedGpuDevices(true, true);
  // Returns the message and the detail of the exception. Two empty texts mean that nothing was
  // thrown, and they match none of the expected pairs.
  const auto failure = [](const std::function<void()>& make) -> std::pair<std::string, std::string> {
    try {
      make();
    } catch (const GPU::Exception& e) {
      EXPECT_EQ(e.kind(), GPU::kOperationError);
      return {e.message(), e.context()};
    }
    return {};
  };
  const std::pair<std::string, std::string> noCurrent{"Initialization failed", "Cannot set selected device as current"};
  // Device 5 does not exist on platform 0. Because both indices are named, the constructor fails
  // and does not fall back to a device of its own choice.
  EXPECT_EQ(failure([] { GPU::Context(0, 0, 5); }), noCurrent);
  {
    // A stored platform with no stored device makes the context over the platform, then has no current device.
    Settings::setValue("/GPUPlatformID", "0", true);
    EXPECT_EQ(failure([] { GPU::Context(0, -1, -1); }), noCurrent);
    // Sets the stored platform back to -1, so that the automatic selection below is not bound to
    // it.
    Settings::setValue("/GPUPlatformID", "-1", true);
  }

  // The information block is written whatever the level, so it is read from the log file.
  const std::filesystem::path logFile =
      std::filesystem::temp_directory_path() / ("tevra-context-" + std::to_string(::getpid()) + ".log");
  Dlm::LogManager::instance().initialise({"", logFile.string(), false});
  // The missing device index alone is enough to start automatic selection: platform 5 does not
  // exist, yet the context ends on platform 0, device 0.
  const GPU::Context automatic(0, 5, -1);
  EXPECT_EQ(automatic.platformIndex(), 0);
  EXPECT_EQ(automatic.deviceIndex(), 0);
  EXPECT_EQ(automatic.deviceType(), GPU::kCpuDevice);
  EXPECT_FALSE(automatic.deviceName().empty());
  // A named platform and device are taken as they are: no selection, no second block.
  const GPU::Context named(0, 0, 0);
  EXPECT_EQ(named.deviceName(), automatic.deviceName());
  Dlm::LogManager::instance().restart();
  std::ifstream file(logFile);
  const std::string written((std::istreambuf_iterator<char>(file)), {});
  std::filesystem::remove(logFile);
  const GPU::DeviceInfo chosen(automatic.device(), true);
  // The block's lines, in order, each behind the log's time stamp.
  size_t at = 0;
  for (const std::string& line :
       {std::string("**************** GPU Information ****************\n"), std::string("OpenCL device selected:\n"),
        "\tName: " + chosen.name + "\n", "\tVendor: " + chosen.vendor + "\n", std::string(49, '*') + "\n"}) {
    // Each search starts where the last one matched, so the lines must appear in this order. The
    // closing row of 49 stars is as long as the heading, 16 + 17 + 16, but cannot match it, as the
    // heading has words in the middle.
    at = written.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << written;
  }
  // A second heading would mean that the context with named indices had logged a block too.
  EXPECT_EQ(written.find("GPU Information", written.find("GPU Information") + 1), std::string::npos);

  // With unsupported devices no longer admitted, the processor's limited status is not enough, and
  // selection ends without a device.
  Settings::setAllowUnsupportedGpuDevices(false, true);
  EXPECT_EQ(failure([] { GPU::Context(0, -1, -1); }),
            (std::pair<std::string, std::string>{"Could not select GPU device automatically.",
                                                 "Automatic device selection failed."}));
}

TEST(TevraOpenClErrors, TheReportNamesTheLineOfTheStatementThatRaised) {
  Settings::setAllowUnsupportedGpuDevices(true, true);
  const GPU::GPUContextPtr context = ProcessorContext();
  const GPU::KernelFamily family(context, "GPU::Family");
  // Each case raises from a known source file. The context text tells that the intended error was
  // met, and the line check then ties the number to a throw statement in that file, so an
  // exception that reports some other line is noticed.
  const struct {
    std::function<void()> raise;
    std::string file, context;
  } cases[] = {
      {[&] { family.kernel("none"); }, "kernel_family.cpp", "Unknown kernel none"},
      {[&] { GPU::Program("", "").build(*context); }, "program.cpp", "Kernel file name is empty"},
      {[&] { GPU::Program("/no/such/folder", "a.cl").build(*context); }, "program.cpp",
       "Cannot read kernel source: /no/such/folder/a.cl"},
      {[] { GPU::Context(0, 0, 5); }, "context.cpp", "Cannot set selected device as current"},
  };
  for (const auto& c : cases) {
    try {
      c.raise();
      ADD_FAILURE() << c.context;
    } catch (const GPU::Exception& e) {
      EXPECT_EQ(e.context(), c.context);
      const std::string report = e.report();
      EXPECT_NE(report.find("\n\tLine: " + std::to_string(e.line()) + "\n"), std::string::npos) << report;
      EXPECT_NE(SourceLinesUpTo("libs/tevra/opencl/" + c.file, e.line()).find("throw "), std::string::npos)
          << c.context << " at " << e.line();
    }
  }
}

TEST(TevraOpenClHomography, StepsFollowTheMotionModelAndTheDeviceCopyIsByColumns) {
  const GPU::GPUContextPtr context = ProcessorContext();
  using H = GPU::BufferHomography;
  H buffer(context);
  buffer.setModel(H::kTranslation);
  ASSERT_TRUE(buffer.update(std::vector<float>{3, -2}));
  // The translation lands in elements 6 and 7, the start of the third column, because the host
  // copy is already laid out by columns for the device.
  EXPECT_EQ(buffer.hostCopy(), (std::array<float, 9>{1, 0, 0, 0, 1, 0, 3, -2, 1}));
  // The buffer's own upload sends the host copy as it stands.
  ASSERT_EQ(buffer.upload(), CL_SUCCESS);
  EXPECT_EQ(buffer.read<float>(), (std::vector<float>{1, 0, 0, 0, 1, 0, 3, -2, 1}));
  {
    // H by rows (1, 2, 3 / 4, 5, 6 / 7, 8, 9) goes to the device by columns.
    H matrix(context);
    matrix.setMatrix({1, 2, 3, 4, 5, 6, 7, 8, 9});
    ASSERT_EQ(matrix.upload(), CL_SUCCESS);
    EXPECT_EQ(matrix.read<float>(), (std::vector<float>{1, 4, 7, 2, 5, 8, 3, 6, 9}));
  }
  // A wrong length changes nothing.
  EXPECT_FALSE(buffer.update(std::vector<float>(6, 1)));
  EXPECT_EQ(buffer.matrix().xz, 3);

  // A step is added to the present matrix, so the matrix is set back to the identity to make the
  // expected sums simple.
  buffer.setMatrix({1, 0, 0, 0, 1, 0, 0, 0, 1});
  buffer.setModel(H::modelFromTrackModel(3));  // the tracker's translation-rotation-scale
  ASSERT_EQ(buffer.model(), H::kTranslationRotationScale);
  // The first two values are steps of a and b in the matrix with rows (a, -b) and (b, a): from the
  // identity, 0.1 and 0.2 give 1.1 on the diagonal and 0.2 and -0.2 beside it. The last two are
  // the translation.
  ASSERT_TRUE(buffer.update(std::vector<float>{0.1f, 0.2f, 0, 0}));
  EXPECT_FLOAT_EQ(buffer.matrix().xx, 1.1f);
  EXPECT_FLOAT_EQ(buffer.matrix().yy, 1.1f);
  EXPECT_FLOAT_EQ(buffer.matrix().yx, 0.2f);
  EXPECT_FLOAT_EQ(buffer.matrix().xy, -0.2f);
  std::vector<double> parameters(4);
  // This returns the present parameters, not the last step, so the first is 1.1 and not 0.1. The
  // vector must already have the model's length; one of another length is refused and left
  // untouched.
  ASSERT_TRUE(buffer.getParameters(parameters));
  EXPECT_NEAR(parameters[0], 1.1, 1e-6);
  EXPECT_NEAR(parameters[1], 0.2, 1e-6);
  std::vector<double> wrong(3, -1);
  EXPECT_FALSE(buffer.getParameters(wrong));
  EXPECT_EQ(wrong, std::vector<double>(3, -1));

  // A projective step that makes h22 = 2 leaves H normalised and the device copy holding the sum.
  buffer.setMatrix({1, 0, 0, 0, 1, 0, 0, 0, 1});
  buffer.setModel(H::kProjective);
  GPU::CLBuffer delta(9, GPU::CL_TYPE_FLOAT, GPU::CLBuffer::BUF_READ_ONLY, context);
  // The step is taken from the host copy the caller downloaded, not from the device.
  EXPECT_FALSE(buffer.update(delta));
  // The step is by columns, so the 4 at index 6 goes to xz. Added to the identity it gives a
  // diagonal of 2 and xz = 4. The matrix is then divided by zz = 2, which makes xx 1 and xz 2,
  // while the host copy keeps the undivided 2 and 4.
  const float step[9] = {1, 0, 0, 0, 1, 0, 4, 0, 1};
  delta.setHostData(step);
  ASSERT_TRUE(buffer.update(delta));
  EXPECT_FLOAT_EQ(buffer.matrix().zz, 1);
  EXPECT_FLOAT_EQ(buffer.matrix().xx, 1);
  EXPECT_FLOAT_EQ(buffer.matrix().xz, 2);
  EXPECT_EQ(buffer.hostCopy()[8], 2);
  EXPECT_EQ(buffer.hostCopy()[6], 4);
  // An unknown model has no parameters. An empty step would therefore have the right length, but
  // the update must still be refused.
  buffer.setModel(5);
  EXPECT_FALSE(buffer.update(std::vector<float>{}));
  EXPECT_EQ(H::parameterCount(5), 0);
}

TEST(TevraOpenClImages, FormatsAreListedSortedAndFoundAndTheProcessorGetsOnlyTheDefault) {
  const GPU::GPUContextPtr context = ProcessorContext();
  GPU::ImageFormatInfo info;
  ASSERT_NE(context->deviceType(), 0);  // not a GPU: the default format alone
  // The second argument restricts the list to the default format, RGBA with floats. It is passed
  // as true for any device that is not a GPU, so nothing is asked of the driver's list here.
  info.build(context, context->deviceType() != 0);
  ASSERT_EQ(info.formats().size(), 1u);
  EXPECT_TRUE(info.isSupported({CL_RGBA, CL_FLOAT}));
  EXPECT_FALSE(info.isSupported({CL_R, CL_FLOAT}));
  EXPECT_FALSE(info.isSupported({CL_RGBA, CL_UNORM_INT8}));

  // The device's own list, whatever order the driver reports it in, is searched by halves.
  info.build(context, false);
  const std::vector<cl_image_format>& formats = info.formats();
  ASSERT_FALSE(formats.empty());
  // Checks that the list rises strictly by channel order and then by data type, which also rules
  // out duplicates. Searching by halves relies on this order; in an unsorted list, formats that
  // are present could be missed.
  for (size_t i = 0; i < formats.size(); ++i) {
    EXPECT_TRUE(info.isSupported(formats[i]));
    if (i == 0) continue;
    const cl_image_format &before = formats[i - 1], &at = formats[i];
    EXPECT_TRUE(before.image_channel_order < at.image_channel_order ||
                (before.image_channel_order == at.image_channel_order &&
                 before.image_channel_data_type < at.image_channel_data_type));
  }
  EXPECT_FALSE(info.isSupported({0x1234, 0x5678}));
}

TEST(TevraOpenClBuffers, WindowedBuffersAndMasksShareTheirMemory) {
  const GPU::GPUContextPtr context = ProcessorContext();
  // The window gives the first column, first row, width and height. The origin is kept but takes
  // no memory: 10 x 4 floats make 40 elements and 160 bytes.
  const GPU::Buffer2DCL plane(*context, Kyr_ImageWindow{5, 7, 10, 4}, GPU::CL_TYPE_FLOAT, CL_MEM_READ_WRITE, nullptr);
  const GPU::IBuffer& asBuffer = plane;
  EXPECT_EQ(asBuffer.count(), 40u);
  EXPECT_EQ(asBuffer.byteSize(), 160u);
  EXPECT_EQ(plane.width(), 10);
  EXPECT_EQ(plane.height(), 4);
  EXPECT_EQ(plane.size(), (std::array<int32_t, 2>{10, 4}));
  EXPECT_EQ(plane.window().c0, 5);
  EXPECT_EQ(plane.window().r0, 7);

  // A wrapper that retains the memory keeps it after its first owner has gone.
  std::unique_ptr<GPU::BufferCL> kept;
  {
    GPU::CLBuffer first(6, GPU::CL_TYPE_INT, GPU::CLBuffer::BUF_READ_WRITE, context);
    const int32_t values[6] = {3, 1, 4, 1, 5, 9};
    ASSERT_EQ(first.upload(values), CL_SUCCESS);
    // The last argument makes the wrapper take a reference of its own. Without it the memory would
    // go with `first` at the end of this block, and the map below would use a dead handle.
    kept = std::make_unique<GPU::BufferCL>(first.memory(), 6, GPU::CL_TYPE_INT, true);
  }
  {
    // The values are compared while the map is alive, since the pointer it gives is good only for
    // that time.
    GPU::GPUHostMapCL map(context->queue(), kept->handle(), CL_MAP_READ, kept->byteSize());
    const auto* read = static_cast<const int32_t*>(map.data());
    EXPECT_EQ(std::vector<int32_t>(read, read + 6), (std::vector<int32_t>{3, 1, 4, 1, 5, 9}));
  }

  GPU::MaskCL mask(*context, Kyr_ImageWindow{2, 3, 8, 5});
  EXPECT_EQ(mask.byteSize(), 40u);
  EXPECT_EQ(mask.type(), GPU::CL_TYPE_UCHAR);
  mask.setNonZeroCount(17);
  // The moved mask shares the pixels and changes only the window's origin: column 2 - 2 = 0 and
  // row 3 + 4 = 7. The count of non-zero pixels goes with it, as moving does not alter it.
  const GPU::IMaskPtr moved = mask.translated(-2, 4);
  EXPECT_EQ(moved->handle(), mask.handle());
  EXPECT_EQ(moved->window().c0, 0);
  EXPECT_EQ(moved->window().r0, 7);
  EXPECT_EQ(moved->width(), 8);
  EXPECT_EQ(moved->nonZeroCount(), 17u);

  auto host = std::make_unique<GPU::MaskCLCPP>(Kyr_ImageWindow{0, 0, 7, 3});
  ASSERT_NE(host->image(), nullptr);
  EXPECT_EQ(host->image()->stride, 7u);  // pixel (x, y) is byte y * width + x
  // This is the last pixel of the 7 x 3 mask, byte 2 * 7 + 6 = 20 of 21, so the read at the end
  // also shows that the memory is kept in full.
  kyr_image_row(host->image(), 2)[6] = 255;
  const GPU::IMaskPtr hostMoved = host->translated(1, 1);
  // The handle of this host mask is the address of its pixels in the guise of a cl_mem, as the
  // cast at the end shows. It must not be given to an OpenCL call.
  const cl_mem pixels = host->handle();
  host.reset();  // the moved mask still holds the pixels
  EXPECT_EQ(hostMoved->handle(), pixels);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(hostMoved->handle())[2 * 7 + 6], 255);
}

}  // namespace
