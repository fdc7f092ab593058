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
  int32_t getNumberOfProcessors() const { return processorCount_(user_); }
  /// Installs the processor-count hook (null restores the default) and the pointer it is called with.
  void setProcessorCount(ProcessorCount hook, void* user);

 private:
  static int32_t defaultProcessorCount(void*) { return 1; }
  ProcessorCount processorCount_ = defaultProcessorCount;
  void* user_ = nullptr;
};

}  // namespace ZT
