// What building a program tells the log (the build log of a failure, the caching of a fresh binary), the
// refusal of an empty source, the device limits the kernel families are sized by, and the filling of message
// texts.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "gpu_fixture.h"
#include "log_recorder.h"
#include "tevra/base/logger.h"
#include "tevra/opencl/errors.h"
#include "tevra/opencl/kernel_family.h"
#include "tevra/opencl/kernel_sources.h"
#include "tevra/opencl/program.h"

namespace {

using tevra_test::ProcessorContext;
using tevra_test::RecordedLog;

/// A source no earlier run has cached.
std::string FreshSource(const std::string& body) {
  // The clock's count lands in an OpenCL comment, so the source text differs between runs while
  // the compiled kernel stays the same. The newline after the count ends that comment; without it
  // the body would be commented out too.
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return "#pragma OPENCL FP_CONTRACT OFF\n// " + std::to_string(now) + "\n" + body;
}

TEST(TevraOpenClProgramLog, AFreshBuildIsCachedAndAFailedOneLogsItsBuildLog) {
  const GPU::GPUContextPtr context = ProcessorContext();
  const std::string device = context->deviceName();
  // The recorder must exist before the first build, because the lines checked below are written
  // while build runs.
  RecordedLog log;

  GPU::registerKernelSource(":/T/log/fresh.cl", FreshSource("__kernel void k(__global int* a) { a[0] = 1; }\n"));
  GPU::Program fresh(":/T/log", "fresh.cl");
  fresh.build(*context);
  EXPECT_TRUE(
      log.recorder.has(Dlm::Info, "[GPU] Caching OpenCL program ':/T/log/fresh.cl' for device '" + device + "'"));
  // The first build's caching line would still match the search below, so it is dropped; what is
  // recorded from here on belongs to the second build.
  log.recorder.lines.clear();
  // A second Program object for the same path holds nothing from the first, so its binary has to
  // come from the cache.
  GPU::Program again(":/T/log", "fresh.cl");
  again.build(*context);
  EXPECT_EQ(again.origin(), GPU::BuildOrigin::Cache);
  EXPECT_FALSE(log.recorder.has(Dlm::Info, "[GPU] Caching OpenCL program"));

  // The missing operand in "a[0] = ;" is a syntax error, so the build fails in the compiler, not
  // while the source is looked up.
  GPU::registerKernelSource(":/T/log/broken.cl", FreshSource("__kernel void k(__global int* a) { a[0] = ; }\n"));
  GPU::Program broken(":/T/log", "broken.cl");
  try {
    broken.build(*context);
    ADD_FAILURE() << "a broken source built";
  } catch (const GPU::CLException& failure) {
    EXPECT_EQ(failure.code(), CL_BUILD_PROGRAM_FAILURE);
    // The detail is the message itself; the build log goes to the Error line below.
    EXPECT_EQ(failure.context(), "Error building OpenCL program");
  }
  EXPECT_TRUE(
      log.recorder.has(Dlm::Trace, "[GPU] Building OpenCL program ':/T/log/broken.cl' for device '" + device + "'"));
  // The expected text stops at "Log: " because the compiler's own words follow, and they differ
  // between drivers.
  EXPECT_TRUE(log.recorder.has(Dlm::Error, "Error building OpenCL program ':/T/log/broken.cl'. Log: "));
}

TEST(TevraOpenClProgramLog, AnEmptySourceAndAnEmptyNameAreRefusedAsFileErrors) {
  const GPU::GPUContextPtr context = ProcessorContext();
  GPU::registerKernelSource(":/T/log/empty.cl", "");
  // The first case has a registered source with no text, and its message names folder and file
  // joined by a slash. The second has no name at all, so its message carries no path.
  const struct {
    const char* folder;
    const char* file;
    const char* message;
  } cases[] = {{":/T/log", "empty.cl", "Cannot read the file: :/T/log/empty.cl"}, {"", "", "Cannot read program data"}};
  for (const auto& c : cases) {
    GPU::Program program(c.folder, c.file);
    try {
      program.build(*context);
      ADD_FAILURE() << c.message;
    } catch (const GPU::Exception& failure) {
      EXPECT_STREQ(failure.what(), c.message);
      EXPECT_EQ(failure.kind(), GPU::kFileIOError);
    }
  }
}

TEST(TevraOpenClDeviceLimits, TheKernelInformationIsTheCurrentDevicesOwn) {
  const GPU::GPUContextPtr context = ProcessorContext();
  const GPU::DeviceKernelInfo limits = GPU::readDeviceKernelInfo(*context);
  const GPU::DeviceInfo device(context->device(), true);
  EXPECT_EQ(limits.globalMemSize, device.globalMemSize);
  EXPECT_EQ(limits.localMemSize, device.localMemSize);
  // The size is asserted, not merely expected, since the loop below indexes three entries and
  // would read past a shorter vector.
  ASSERT_EQ(device.maxWorkItemSizes.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(limits.maxWorkItemSizes[i], device.maxWorkItemSizes[i]);
}

// Marker %n takes argument n counted from one, in any order: with 4101, 3 and v, the first pattern
// puts v at %3 before 3 at %2. A marker may repeat, and one beyond the list stays as text.
TEST(TevraOpenClMessages, MarkersAreFilledByTheirNumbers) {
  const struct {
    const char* pattern;
    std::vector<std::string> arguments;
    const char* text;
  } cases[] = {
      {"Cannot get info: '%1' (type '%3' with size '%2')",
       {"4101", "3", "v"},
       "Cannot get info: '4101' (type 'v' with size '3')"},
      {"Local memory size must be > %1%2", {"4.0", "KiB"}, "Local memory size must be > 4.0KiB"},
      {"%1 and %1", {"a%2"}, "a%2 and a%2"},  // an argument's own markers stay
      {"left %2 alone", {"x"}, "left %2 alone"},
      {"100% and %", {}, "100% and %"},
  };
  for (const auto& c : cases) {
    // A braced list has its length fixed where it is written, so each argument count needs its own
    // call. The default passes exactly three; a row with four would lose its last.
    const std::string text = [&] {
      switch (c.arguments.size()) {
        case 0: return GPU::filledText(c.pattern, {});
        case 1: return GPU::filledText(c.pattern, {c.arguments[0]});
        case 2: return GPU::filledText(c.pattern, {c.arguments[0], c.arguments[1]});
        default: return GPU::filledText(c.pattern, {c.arguments[0], c.arguments[1], c.arguments[2]});
      }
    }();
    EXPECT_EQ(text, c.text) << c.pattern;
  }
}

}  // namespace
