/*
 * Compiles TorchScript source held in string constants and saves the resulting modules as .pt
 * archives in a `roto` subfolder. The C entry point at the end calls writeRotoRefineGraphs, which
 * joins the shared curve helpers with a `forward` where one needs them and passes the text to
 * `write`. The curve graphs run place and local_curve in TorchScript but leave the per-point
 * distance work to the `roto` operators, so those operators have to be registered in the process
 * before any graph that calls them is compiled. The gradients are written out by hand in the
 * sources, so a change to a forward formula needs the matching change in its derivative.
 */
#include "neural/backend/roto_refine_graphs.h"

#include <torch/csrc/jit/frontend/resolver.h>
#include <torch/csrc/jit/frontend/sugared_value.h>
#include <torch/script.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

namespace {

// The curve of every frame of a batch in crop pixels: the frame's control points are its shape weights applied to the
// shape keys, sampled by the curve basis, scaled, turned and moved by the frame's placement.
const char* kCurve = R"(
def local_curve(self, keys, w, basis):
  S = keys.size(0)
  N = keys.size(1)
  ctrl = torch.matmul(w, keys.reshape(S, N * 2)).reshape(w.size(0), N, 2)
  return torch.matmul(basis.unsqueeze(0), ctrl)

def place(self, local, sa, cx, cy, ang, sp, origin):
  lx = local[:, :, 0] * sa.unsqueeze(1)
  ly = local[:, :, 1] * sp.unsqueeze(1)
  c = torch.cos(ang).unsqueeze(1)
  s = torch.sin(ang).unsqueeze(1)
  x = cx.unsqueeze(1) + lx * c - ly * s - origin[0]
  y = cy.unsqueeze(1) + lx * s + ly * c - origin[1]
  return torch.stack([x, y], 2).contiguous()

def back(self, d, local, keys, w, basis, sa, ang, sp):
  gx = d[:, :, 0]
  gy = d[:, :, 1]
  c = torch.cos(ang).unsqueeze(1)
  s = torch.sin(ang).unsqueeze(1)
  lx0 = local[:, :, 0]
  ly0 = local[:, :, 1]
  lx = lx0 * sa.unsqueeze(1)
  ly = ly0 * sp.unsqueeze(1)
  along = gx * c + gy * s
  across = gy * c - gx * s
  dcx = gx.sum(1)
  dcy = gy.sum(1)
  dang = (gx * (-lx * s - ly * c) + gy * (lx * c - ly * s)).sum(1)
  dsa = (along * lx0).sum(1)
  dsp = (across * ly0).sum(1)
  dlocal = torch.stack([along * sa.unsqueeze(1), across * sp.unsqueeze(1)], 2)
  dctrl = torch.matmul(basis.t().unsqueeze(0), dlocal)
  S = keys.size(0)
  N = keys.size(1)
  dkeys = torch.matmul(w.t(), dctrl.reshape(w.size(0), N * 2)).reshape(S, N, 2)
  return dkeys, dcx, dcy, dang, dsa, dsp
)";

// The name "roto" stands for the backend's operator namespace; everything else resolves as TorchScript's own.
struct RotoResolver : torch::jit::Resolver {
  std::shared_ptr<torch::jit::SugaredValue> resolveValue(const std::string& name, torch::jit::GraphFunction& function,
                                                         const torch::jit::SourceRange& where) override {
    // Attribute access on this value turns `roto.occ_grad` into the operator `roto::occ_grad`,
    // which is looked up among the registered operators while the source compiles.
    if (name == "roto") return std::make_shared<torch::jit::BuiltinModule>("roto");
    return torch::jit::nativeResolver()->resolveValue(name, function, where);
  }
  c10::TypePtr resolveType(const std::string& name, const torch::jit::SourceRange& where) override {
    return torch::jit::nativeResolver()->resolveType(name, where);
  }
};

// Compilation happens inside `define`, so a syntax error, an unknown operator or a mismatched
// argument throws here, before the file is touched. The functions of one source become methods of
// the same module, which is why they can call each other through `self`.
void write(const std::filesystem::path& file, const std::string& source) {
  torch::jit::Module module("RotoRefineGraph");
  module.define(source, std::make_shared<RotoResolver>());
  module.save(file.string());
}

// Builds the source that goes from placement parameters to their gradients: curve, then occ_grad's
// derivative per curve point, then `back` to carry it to keys and placement. `ext` is written into
// the text as a literal, so it is fixed per saved graph while both graphs keep the same inputs.
std::string chunkGrad(bool ext) {
  // The arguments are positional and must follow the operator's schema: `has_mask` lands in
  // `present`, `union` in `log1m_all`, `rows` in `pos_idx`, `one` in `own_weight` and `loss_norm`
  // in `own_total`. `weights.half()` is there because the own-loss path accepts 16-bit weights
  // only; a positive weight below about 3e-8 becomes 0 in that conversion and no longer counts.
  const std::string call =
      ext ? "roto.occ_grad(curve, points, own, has_mask, labels, weights.half(), union, union_grad, rows, k, "
            "neighbor, one, loss_norm, True)"
          : "roto.occ_grad(curve, points, own, has_mask, labels, weights.half(), union, union_grad, rows, k, "
            "neighbor, one, loss_norm, False)";
  return std::string(kCurve) +
         "\ndef forward(self, keys, cx, cy, ang, sa, w, basis, sp, origin, points, labels, weights, union, union_grad, "
         "rows, own, has_mask, k, neighbor, one, loss_norm):\n"
         "  local = self.local_curve(keys, w, basis)\n"
         "  curve = self.place(local, sa, cx, cy, ang, sp, origin)\n"
         "  d, own_loss = " +
         call +
         "\n"
         "  dkeys, dcx, dcy, dang, dsa, dsp = self.back(d, local, keys, w, basis, sa, ang, sp)\n"
         "  return dkeys, dcx, dcy, dang, dsa, dsp, own_loss.reshape(1)\n";
}

// Squared error of the union against the target over the weighted samples, and its derivative in the union value.
const char* kExtReduce = R"(
def forward(self, union, labels, weights, total, one):
  u = 1.0 - torch.exp(union)
  r = u - labels.float()
  loss = (weights * r * r).sum() / total
  grad = 2.0 * weights * r / total * one
  return grad, loss.reshape(1)
)";

// Needs kCurve in front of it, since `place` and `local_curve` are defined there. `acc` holds the
// sum of log(1 − occupancy) over the shapes added so far, so a fresh accumulator is all zeros, and
// kExtReduce turns the final sum back into coverage as 1 − exp(sum). `k` is reshaped because the
// operator insists on exactly one element.
const char* kUnionForward = R"(
def forward(self, acc, keys, w, basis, sa, cx, cy, ang, sp, origin, points, rows, k):
  curve = self.place(self.local_curve(keys, w, basis), sa, cx, cy, ang, sp, origin)
  return roto.union_forward(acc, curve, points, rows, k.reshape(1))
)";

// Stiffness: the shape keys' spread about their mean, relative to the shape's size. Motion: the acceleration of the
// placement, in object sizes a frame squared; smoothness: its velocity likewise. Each is a mean over the frames and
// shared out over the objects.
const char* kRegGrad = R"(
def difference(self, x, order: int, c):
  if x.size(0) <= order:
    return torch.zeros(1), torch.zeros_like(x)
  if order == 1:
    a = x[1:] - x[:-1]
  else:
    a = x[2:] - 2.0 * x[1:-1] + x[:-2]
  n = float(a.size(0))
  g = torch.zeros_like(x)
  h = 2.0 * c * a / n
  if order == 1:
    g[1:] += h
    g[:-1] -= h
  else:
    g[2:] += h
    g[1:-1] -= 2.0 * h
    g[:-2] += h
  return (c * (a * a).sum() / n).reshape(1), g

def placement(self, cx, cy, ang, sa, sp, inv_sp, radius, order: int, weight):
  size = torch.clamp(radius / inv_sp, min=1e-6)
  lc, gcx = self.difference(cx, order, weight / (size * size))
  ly, gcy = self.difference(cy, order, weight / (size * size))
  la, gang = self.difference(ang, order, weight)
  ls, gsa = self.difference(sa, order, weight * inv_sp * inv_sp)
  lp, gsp = self.difference(sp, order, weight * inv_sp * inv_sp)
  return lc + ly + la + ls + lp, gcx, gcy, gang, gsa, gsp

def forward(self, keys, cx, cy, ang, sa, sp, w, inv_sp, radius, rms_x, rms_y, stiff_w, motion_w, smooth_w, objects):
  S = keys.size(0)
  N = keys.size(1)
  spread = keys - keys.mean(0, keepdim=True)
  norm = float(S * N) * torch.clamp(radius * radius, min=1e-12) * objects
  stiff = (stiff_w * (spread * spread).sum() / norm).reshape(1)
  dkeys = 2.0 * stiff_w * spread / norm
  motion, mcx, mcy, mang, msa, msp = self.placement(cx, cy, ang, sa, sp, inv_sp, radius, 2, motion_w / objects)
  smooth, scx, scy, sang, ssa, ssp = self.placement(cx, cy, ang, sa, sp, inv_sp, radius, 1, smooth_w / objects)
  return dkeys, mcx + scx, mcy + scy, mang + sang, msa + ssa, msp + ssp, stiff, motion, smooth
)";

// The folder is made first because saving a module does not create directories; an existing one is
// fine. The files are written one after another, so a failure part way leaves the earlier ones on
// disk.
void writeRotoRefineGraphs(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder / "roto");
  write(folder / "roto" / "chunk_grad_ext.pt", chunkGrad(true));
  write(folder / "roto" / "chunk_grad_own.pt", chunkGrad(false));
  write(folder / "roto" / "union_forward_ext.pt", std::string(kCurve) + kUnionForward);
  // This source and the next call neither the curve helpers nor a `roto` operator, so they are
  // compiled without kCurve.
  write(folder / "roto" / "ext_reduce.pt", kExtReduce);
  write(folder / "roto" / "reg_grad.pt", kRegGrad);
}

}  // namespace

// Returns 0 on success and 1 on failure. `folder` must be a null-terminated path, while `error`
// may be null or have size 0 when the caller does not want the message.
extern "C" __attribute__((visibility("default"))) int mlWriteRotoRefineGraphs(const char* folder, char* error,
                                                                              size_t errorSize) {
  // Exceptions must not cross the C boundary; file system errors and LibTorch's own errors both
  // derive from std::exception and end up in the handler below.
  try {
    writeRotoRefineGraphs(folder);
    return 0;
  } catch (const std::exception& failure) {
    // snprintf cuts a long message to the buffer and still terminates it, which holds only for a
    // size above 0, hence the test.
    if (error && errorSize) std::snprintf(error, errorSize, "%s", failure.what());
    return 1;
  }
}
