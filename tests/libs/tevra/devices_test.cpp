#include <gtest/gtest.h>

#include <algorithm>

#include "tevra/opencl/devices.h"

// The tests of the OpenCL core run on the processor, through the driver that tools/packages.txt installs.
TEST(TevraDevices, TheProcessorIsAnOpenClDevice) {
  const auto devices = tevra::opencl::ListDevices();
  ASSERT_FALSE(devices.empty()) << "no OpenCL platform: is an OpenCL driver for the processor installed?";
  EXPECT_TRUE(std::ranges::any_of(devices, [](const auto& name) { return name.processor && !name.device.empty(); }));
}
