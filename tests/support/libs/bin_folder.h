// Where the tests of libs/ and programs/ find what the build put in bin/.
#pragma once

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

/// MV_BIN_FOLDER when it is set; otherwise bin/ beside the tests/ folder that holds the running test program.
inline std::string BinFolder() {
  if (const char* folder = std::getenv("MV_BIN_FOLDER")) return folder;
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "bin";
  std::string program(path, static_cast<size_t>(length));
  const std::string tests = program.substr(0, program.rfind('/'));
  return tests.substr(0, tests.rfind('/')) + "/bin";
}

/// Where the build puts the machine-learning kit and its backend: the support folder's "ml_sdk" beside the models.
inline std::string MLSdkFolder() { return BinFolder() + "/support/ml_sdk"; }
