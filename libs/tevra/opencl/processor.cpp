#include "tevra/opencl/processor.h"

#if defined(__APPLE__)
#include <sys/sysctl.h>
#endif

namespace GPU {

bool isArm64Machine() {
#if defined(__APPLE__)
  // The processor, not the process: a translated process still runs on an Apple-silicon device.
  int arm64 = 0;
  size_t size = sizeof arm64;
  return sysctlbyname("hw.optional.arm64", &arm64, &size, nullptr, 0) == 0 && arm64 != 0;
#else
  return false;
#endif
}

}  // namespace GPU
