#include "gpu_fixture.h"

#include <gtest/gtest.h>

#include "tevra/base/settings.h"

namespace tevra_test {
namespace {

bool& ContextMade() {
  static bool made = false;
  return made;
}

/// The shared context lives to the end of the process, longer than the driver's kernel compiler, which the driver
/// loads on first use and whose own statics go first as the process exits. Work that a test leaves queued (a launch
/// whose result it never reads) is finished before the tests' run ends, so that no driver thread is still building
/// or running a kernel on it then.
class FinishQueuedWork final : public testing::Environment {
 public:
  void TearDown() override {
    if (ContextMade()) ProcessorContext()->finish();
  }
};
[[maybe_unused]] const testing::Environment* const kFinishQueuedWork =
    testing::AddGlobalTestEnvironment(new FinishQueuedWork);

}  // namespace

GPU::GPUContextPtr ProcessorContext() {
  Settings::setAllowUnsupportedGpuDevices(true, true);
  static GPU::GPUContextPtr context = std::make_shared<GPU::Context>(0, -1, -1);
  ContextMade() = true;
  return context;
}

GPU::CommonBackendCL& Backend() {
  static GPU::CommonBackendCL backend(ProcessorContext());
  return backend;
}

const GPU::DeviceKernelInfo& ProcessorLimits() {
  static const GPU::DeviceKernelInfo limits = GPU::readDeviceKernelInfo(*ProcessorContext());
  return limits;
}

std::vector<float> RandomFloats(size_t n, float low, float high, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<float> value(low, high);
  std::vector<float> values(n);
  for (float& v : values) v = value(generator);
  return values;
}

std::vector<uint8_t> RandomBytes(size_t n, unsigned seed, int percentSet) {
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int> value(1, 255), chance(0, 99);
  std::vector<uint8_t> values(n);
  for (uint8_t& v : values) v = chance(generator) < percentSet ? static_cast<uint8_t>(value(generator)) : 0;
  return values;
}

}  // namespace tevra_test
