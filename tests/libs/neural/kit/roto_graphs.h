// The roto refine graphs that the program ships, written by the built backend module into a test's models folder.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "neural/backend/roto_refine_graphs.h"
#include "support/libs/bin_folder.h"

namespace test_models {

inline void writeRotoRefineGraphs(const std::filesystem::path& folder) {
  void* backend = dlopen((MLSdkFolder() + "/libNeuralBackend_coreml.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(backend, nullptr) << dlerror();
  const auto write = reinterpret_cast<WriteRotoRefineGraphsFunction>(dlsym(backend, kWriteRotoRefineGraphs));
  ASSERT_NE(write, nullptr) << dlerror();
  char error[512] = "";
  ASSERT_EQ(write(folder.c_str(), error, sizeof error), 0) << error;
}

}  // namespace test_models
