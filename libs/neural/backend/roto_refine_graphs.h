// The roto refine block's graphs, written as weightless TorchScript model files that the program ships: a closed
// b-spline under each frame's placement rendered as a soft coverage of the sample points by the backend's roto
// operators, a squared-error loss against the target, and stiffness, motion and smoothness regularisers, each graph
// returning the gradients of its loss with respect to what it was given.
//
// The backend module exports the writer under an undecorated name, so that the build and the tests reach it through
// the loaded module, whose roto operators the graphs call.
#pragma once

#include <cstddef>

/// The name of the exported writer.
inline constexpr char kWriteRotoRefineGraphs[] = "mlWriteRotoRefineGraphs";

/// Writes "roto/chunk_grad_ext", "roto/chunk_grad_own", "roto/reg_grad", "roto/union_forward_ext" and
/// "roto/ext_reduce" (".pt") into `folder`. 0 on success; otherwise the reason is put into `error`.
using WriteRotoRefineGraphsFunction = int (*)(const char* folder, char* error, size_t errorSize);
