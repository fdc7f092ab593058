// The process's table of host hooks for the GPU imaging code. Only the processor count is asked for here; a host
// that installs no hook gets 1.
#pragma once

#include <cstdint>

namespace ZT {

class Callbacks {
 public:
  using ProcessorCount = int32_t (*)(void* user);

  static Callbacks& instance();
  bool valid() const { return true; }
  int32_t getNumberOfProcessors() const { return ObGetNumberOfProcessors(processorUser); }

  /// The host's processor count, called with `processorUser`.
  ProcessorCount ObGetNumberOfProcessors = _defaultObGetNumberOfProcessors;
  void* processorUser = nullptr;

 private:
  static int32_t _defaultObGetNumberOfProcessors(void*) { return 1; }
};

}  // namespace ZT
