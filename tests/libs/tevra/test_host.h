// A host for the planar tracker's tests: threads and counting semaphores of the standard library behind the flat
// interface's callback table, and a home folder of the test's own so that settings and logs stay inside it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "kyrrel/linalg/kyr_err.h"
#include "support/libs/scoped_env.h"
#include "tevra/common/halden_callbacks.h"
#include "tevra/ptsdk/ptsdk.h"

namespace tevra_test {

/// The callback table; counts the threads it started.
const PtsdkHostCallbacks& HostCallbacks();
int ThreadsStarted();
/// The same services as the CPU functions see them, with `pieces` as the processor count.
HaldenCallbackStruct HaldenCallbacks(uint32_t pieces);
/// Initialises the engine once for the process.
void InitialiseEngine();

/// Runs `body` in a process of its own, started afresh: for checks of what comes first in a process (the first
/// initialisation, the first product set, the first look for OpenCL), which a test run after others can't see.
template <class Body>
void InFreshProcess(Body body) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        body();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

using ::ScopedEnv;

/// Keeps failures in the vision library's error trace for the life of the guard.
struct TraceOn {
  int was = kyr_err_trace_on;
  TraceOn() {
    kyr_err_trace_on = 1;
    kyr_err_flush_trace();
  }
  ~TraceOn() {
    kyr_err_flush_trace();
    kyr_err_trace_on = was;
  }
};

/// The name and code of the trace's newest entry ("" and 0 with none).
inline std::pair<std::string, int> NewestError() {
  const char* name = nullptr;
  int code = 0;
  if (kyr_err_get_error_count() < 1 || kyr_err_get_error(1, &name, &code, nullptr, nullptr, nullptr, nullptr))
    return {"", 0};
  return {name ? name : "", code};
}

}  // namespace tevra_test
