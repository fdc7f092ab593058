// The roto refine block's four graphs, written as weightless TorchScript model files: a closed b-spline under each
// frame's placement rendered as a soft coverage of the sample points by the backend's roto operators, a squared-error
// loss against the target, and stiffness, motion and smoothness regularisers, each graph returning the gradients of
// its loss with respect to what it was given.
#pragma once

#include <filesystem>

namespace test_models {

/// Writes "roto/chunk_grad_ext", "roto/chunk_grad_own", "roto/reg_grad", "roto/union_forward_ext" and
/// "roto/ext_reduce" (".pt") into `folder`. The roto operators must be registered first: open a model context on the
/// backend before calling this.
void writeRotoRefineGraphs(const std::filesystem::path& folder);

}  // namespace test_models
