// Saving a small TorchScript network written as source, for the tests' model folders. Only the files that compile
// against LibTorch include this.
#pragma once

#include <torch/script.h>

#include <filesystem>
#include <memory>
#include <string>

namespace torch_test_models {

/// Compiles `source` (the methods of one module, `forward` among them) and saves it as `file`, making its folder
/// first. Names in the source are looked up by `resolver`, or by TorchScript's own when it is null.
inline void saveScriptModule(const std::filesystem::path& file, const std::string& source,
                             const std::shared_ptr<torch::jit::Resolver>& resolver = nullptr) {
  std::filesystem::create_directories(file.parent_path());
  torch::jit::Module module("TestModel");
  module.define(source, resolver);
  module.save(file.string());
}

}  // namespace torch_test_models
