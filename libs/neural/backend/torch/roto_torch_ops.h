// The rotoscoping refinement's fused tensor operators, registered with LibTorch under the namespace "roto" so that
// TorchScript graphs call them by name: `roto::union_forward` renders one object's closed curves as a soft occupancy
// and adds it to a union carried as log(1 - u); `roto::occ_grad` is its backward pass for one object.
#pragma once

#include <torch/torch.h>

#include <cstdint>
#include <tuple>

namespace qln_torch_ops::roto {

struct UnionExtents {
  int64_t Q, F, S, P;
};
struct OccGradExtents {
  int64_t F, S, P;
};

UnionExtents checkUnionForward(const at::Tensor& log1m_in, const at::Tensor& curve, const at::Tensor& pts_all,
                               const at::Tensor& pos_idx, const at::Tensor& sharpness);
OccGradExtents checkOccGrad(const at::Tensor& curve, const at::Tensor& pts_all, const at::Tensor& own,
                            const at::Tensor& pos_idx, bool ext);

at::Tensor unionForwardCpu(const at::Tensor& log1m_in, const at::Tensor& curve, const at::Tensor& pts_all,
                           const at::Tensor& pos_idx, const at::Tensor& sharpness);
std::tuple<at::Tensor, at::Tensor> occGradCpu(const at::Tensor& curve, const at::Tensor& pts_all, const at::Tensor& own,
                                              const at::Tensor& present, const at::Tensor& tgt_all,
                                              const at::Tensor& wgt_all, const at::Tensor& log1m_all,
                                              const at::Tensor& dldu_all, const at::Tensor& pos_idx,
                                              const at::Tensor& sharpness, const at::Tensor& neighbor_weight,
                                              const at::Tensor& own_weight, const at::Tensor& own_total, bool ext);

}  // namespace qln_torch_ops::roto
