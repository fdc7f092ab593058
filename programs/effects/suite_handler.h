// The suites a command takes from the host on first use and gives back, all of them, when the command ends.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "programs/effects/effect_host.h"

namespace fx {

/// Acquires a named suite the first time it is asked for and releases every suite it acquired when it goes out of
/// scope. A suite the host does not have is raised as PF_Err_BAD_CALLBACK_PARAM, which the entry point returns.
class SuiteHandler {
 public:
  explicit SuiteHandler(EffectHost& host) : host_(host) {}
  SuiteHandler(const SuiteHandler&) = delete;
  SuiteHandler& operator=(const SuiteHandler&) = delete;
  ~SuiteHandler();

  void Acquire(const char* name, int version);

 private:
  EffectHost& host_;
  std::vector<std::pair<std::string, int>> held_;
};

/// The iterate suite that serves worlds of a pixel format: "PF Iterate8 Suite", "PF iterate16 Suite" or
/// "PF iterateFloat Suite".
const char* IterateSuiteOf(PF_PixelFormat format);
/// The host's sampling suites, one for each depth.
inline constexpr const char* kSamplingSuites[] = {"PF Sampling8 Suite", "PF Sampling16 Suite",
                                                  "PF SamplingFloat Suite"};

/// Runs a command's handler; a PF_Err it raises becomes the command's result.
template <typename Handler>
PF_Err CatchRaised(Handler&& handler) {
  try {
    return handler();
  } catch (PF_Err error) {
    return error;
  }
}

}  // namespace fx
