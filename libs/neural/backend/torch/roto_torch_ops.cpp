/*
 * Computes how far closed polygons cover sets of query points, and the derivative of a loss on
 * that coverage with respect to the polygon vertices. Both operators find each point's nearest
 * segment and turn the signed distance into a soft occupancy with a logistic. union_forward adds
 * log(1 − occupancy) to a running sum per point, and occ_grad repeats the same forward steps
 * before walking back through them by hand. Frames pick their row of points through pos_idx. The
 * tensor wrappers check shapes and types and make the inputs contiguous, because the kernels index
 * raw pointers. The two kernels have to keep identical clamps, or the gradient no longer belongs
 * to the forward value.
 */
#include "neural/backend/torch/roto_torch_ops.h"

#include <torch/library.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

namespace qln_torch_ops::roto {
namespace {

// Shared by every implementation of the operators, so that their results agree.
constexpr float ROTO_SEG_LEN2_MIN = 1e-8f;
// Floor for the squared distance, so a distance is never below 1e-6 and the division by it in the
// gradient stays finite.
constexpr float ROTO_DIST_EPS = 1e-12f;
// Keeps log(1 − occupancy) finite: a point deep inside adds about −13.8 instead of minus infinity.
constexpr float ROTO_OCC_MAX = 0.999999f;
constexpr float ROTO_CROSS_EPS = 1e-12f;

void checkDtype(const char* op, const char* name, const at::Tensor& tensor, at::ScalarType expected) {
  TORCH_CHECK(tensor.scalar_type() == expected, op, ": ", name, " must be ", c10::toString(expected), ", got ",
              c10::toString(tensor.scalar_type()));
}

// The kernels compute offsets such as (q·P + j)·2 and know nothing of strides. A contiguous tensor
// comes back without a copy; otherwise the result owns a new buffer, so it must stay in a local
// variable for as long as its pointer is used.
at::Tensor dense(const at::Tensor& tensor) { return tensor.is_contiguous() ? tensor : tensor.contiguous(); }

/// The nearest segment of the closed polygon c[0..S) to p, and whether p lies inside it (odd crossing count).
template <class T>
void nearestSegment(const T* c, int64_t S, T px, T py, T& best, int64_t& bestIdx, bool& inside) {
  // With S = 0 the loop does not run and these values stand: the point counts as outside and
  // extremely far away, so a positive sharpness gives occupancy 0.
  best = FLT_MAX;
  bestIdx = 0;
  uint8_t crossings = 0;
  for (int64_t s = 0; s < S; ++s) {
    const T* a = c + 2 * s;
    const T* b = c + 2 * ((s + 1) % S);
    const T ex = b[0] - a[0], ey = b[1] - a[1];
    // Two coincident vertices would give a zero length; the floor makes t 0 there, and the
    // distance is then measured to the vertex itself.
    const T len2 = std::max(ex * ex + ey * ey, ROTO_SEG_LEN2_MIN);
    T t = ((px - a[0]) * ex + (py - a[1]) * ey) / len2;
    t = std::min(std::max(t, T(0)), T(1));
    const T dx = px - (a[0] + t * ex), dy = py - (a[1] + t * ey);
    const T d2 = dx * dx + dy * dy;
    // Strict comparison, so on an exact tie the segment with the lower index wins.
    if (d2 < best) {
      best = d2;
      bestIdx = s;
    }
    // Comparing both ends with `>` treats a vertex exactly at height py as not above, so a vertex
    // shared by two edges is not counted twice and horizontal edges are skipped. For the square
    // (0,0), (4,0), (4,4), (0,4) and the point (1,2), the right edge crosses at x = 4 and toggles,
    // the left one at x = 0 does not, so the point is inside.
    if ((a[1] > py) != (b[1] > py)) {
      const T xc = a[0] + (py - a[1]) * (b[0] - a[0]) / ((b[1] - a[1]) + ROTO_CROSS_EPS);
      if (px < xc) crossings ^= 1;
    }
  }
  inside = crossings & 1;
}

// Logistic of the signed distance, negative inside: exactly on the outline it gives about 0.5, and
// with sharpness 2 a point one unit inside gets 0.88, one unit outside 0.12.
template <class T>
T occupancy(T sharpness, T dist, bool inside) {
  return T(1) / (T(1) + std::exp(sharpness * (inside ? -dist : dist)));
}

// Adds one shape to the accumulator. Points and accumulator are indexed by query row q, the curve
// by frame f, and pos_idx links the two.
template <class T>
void roto_union_forward_cpu(int64_t Q, int64_t F, int64_t S, int64_t P, const T* log1m_in, const T* curve,
                            const T* pts_all, const int64_t* pos_idx, const T* sharpness, T* out) {
  const T k = sharpness[0];
  // Inverse of pos_idx: the frame that covers each row, or −1. Indices outside [0, Q) are ignored,
  // and if two frames name the same row the later one is applied.
  std::vector<int32_t> rowFrame(Q, -1);
  for (int64_t f = 0; f < F; ++f)
    if (pos_idx[f] >= 0 && pos_idx[f] < Q) rowFrame[pos_idx[f]] = static_cast<int32_t>(f);
  for (int64_t q = 0; q < Q; ++q) {
    const T* in = log1m_in + q * P;
    T* row = out + q * P;
    // A row without a frame keeps its sum. The copy is needed because the output buffer starts
    // uninitialised.
    if (rowFrame[q] < 0) {
      if (P) std::memcpy(row, in, sizeof(T) * P);
      continue;
    }
    const T* c = curve + rowFrame[q] * S * 2;
    for (int64_t j = 0; j < P; ++j) {
      const T* p = pts_all + (q * P + j) * 2;
      T best;
      int64_t bestIdx;
      bool inside;
      nearestSegment(c, S, p[0], p[1], best, bestIdx, inside);
      const T occ = occupancy(k, std::sqrt(std::max(best, ROTO_DIST_EPS)), inside);
      // Sums of logs stand for products of the uncovered shares: two shapes with occupancy 0.5
      // each take 0 to −0.693 and then −1.386, which is a union of 1 − 0.25 = 0.75.
      row[j] = in[j] + std::log(T(1) - std::min(occ, ROTO_OCC_MAX));
    }
  }
}

// Tests a 16-bit float by its bits: the sign must be clear and the rest non-zero, so +0, −0 and
// negative values fail.
bool halfPositive(uint16_t bits) { return !(bits & 0x8000u) && (bits & 0x7fffu); }

// Accumulates the loss derivative per curve vertex, shape (F,S,2). With `ext` the loss comes from
// outside through dldu_all and own, present, tgt_all and wgt_all are null; without it the loss is
// the squared error against the frame's own mask, and log1m_all and dldu_all are null. Each branch
// may therefore touch only its own arrays. The nearest segment and the inside flag are treated as
// constants in the derivative.
template <class T>
void roto_occ_grad_cpu(int64_t F, int64_t S, int64_t P, int32_t ext, const T* curve, const T* pts_all,
                       const uint8_t* own, const uint8_t* present, const uint8_t* tgt_all, const uint16_t* wgt_all,
                       const T* log1m_all, const T* dldu_all, const int64_t* pos_idx, const T* sharpness,
                       const T* neighbor_weight, const T* own_weight, const T* own_total, T* dCurve, T* own_loss) {
  const T k = sharpness[0], neighbour = neighbor_weight[0], ownW = own_weight[0], ownTotal = own_total[0];
  // Cleared before the early return, since the vertices are only ever added to below.
  std::fill(dCurve, dCurve + F * S * 2, T(0));
  own_loss[0] = 0;
  if (F < 1 || S < 1 || P < 1) return;
  // Summed in double so that many small terms are not lost against a large total.
  double sum = 0;
  for (int64_t f = 0; f < F; ++f) {
    // Used as an index without a test here; occGradCpu runs checkRows first.
    const int64_t q = pos_idx[f];
    const T* c = curve + f * S * 2;
    for (int64_t j = 0; j < P; ++j) {
      const T* p = pts_all + (q * P + j) * 2;
      const int64_t qp = q * P + j;
      T best;
      int64_t s0;
      bool inside;
      nearestSegment(c, S, p[0], p[1], best, s0, inside);
      const int64_t s1 = (s0 + 1) % S;
      const T *a = c + 2 * s0, *b = c + 2 * s1;
      const T ex = b[0] - a[0], ey = b[1] - a[1];
      // The unfloored length is kept beside len2, because the derivative has to know whether the
      // floor was active.
      const T segLen2 = ex * ex + ey * ey;
      const T len2 = std::max(segLen2, ROTO_SEG_LEN2_MIN);
      const T wx = p[0] - a[0], wy = p[1] - a[1];
      const T tRaw = (wx * ex + wy * ey) / len2;
      const T tc = std::min(std::max(tRaw, T(0)), T(1));
      const T rx = p[0] - (a[0] + tc * ex), ry = p[1] - (a[1] + tc * ey);
      const T d2 = rx * rx + ry * ry;
      const T dist = std::sqrt(std::max(d2, ROTO_DIST_EPS));
      const T occ = occupancy(k, dist, inside);
      T dOcc;
      if (ext) {
        // Derivative of the union in this occupancy is the product of the other shapes' (1 −
        // occupancy), found by taking this shape's own term out of the sum. log1m_all must
        // therefore already include this shape, with the same clamp as in union_forward. With
        // occupancies 0.5 and 0.2 the sum is log 0.4, and removing the first leaves 0.8.
        dOcc = dldu_all[qp] * std::exp(log1m_all[qp] - std::log(T(1) - std::min(occ, ROTO_OCC_MAX)));
      } else {
        // A point outside the own mask but inside the target gets the neighbour weight, other
        // points 1. The sample weight acts only as a gate: its size does not scale this loss.
        T ow = (own[f * P + j] == 0 && tgt_all[qp] != 0) ? neighbour : T(1);
        if (!halfPositive(wgt_all[qp]) || present[f] == 0) ow = 0;
        // The mask byte is used at face value as the wanted occupancy, so a covered point must be
        // stored as 1, not 255. Occupancy 0.7 against 1 gives a residual of −0.3, adding 0.09 to
        // the sum and −0.6 · ownW / ownTotal to the derivative.
        const T resid = occ - static_cast<T>(own[f * P + j]);
        sum += static_cast<double>(ow * resid * resid);
        dOcc = T(2) * ow * resid * ownW / ownTotal;
      }
      // Occupancy falls as the signed distance grows, with slope −k · occ · (1 − occ). Inside, the
      // signed distance is minus the distance, hence the sign change on the next line.
      const T dSigned = dOcc * occ * (T(1) - occ) * (-k);
      const T dDist = inside ? -dSigned : dSigned;
      // Below the floor the distance is constant, so nothing flows back.
      const T dD2 = d2 >= ROTO_DIST_EPS ? dDist * T(0.5) / dist : T(0);
      const T dpx = T(-2) * rx * dD2, dpy = T(-2) * ry * dD2;
      // A clamped t is constant, so beyond either end only the shares of the foot point remain.
      // For a foot within the segment the residual is perpendicular to it, so gT is close to 0
      // unless the length floor is active.
      const bool tPasses = tRaw >= 0 && tRaw <= 1;
      const T gT = tPasses ? dpx * ex + dpy * ey : T(0);
      const T kk = gT / len2;
      const T maskL = segLen2 >= ROTO_SEG_LEN2_MIN ? T(1) : T(0);
      const T dwx = kk * ex, dwy = kk * ey;
      // Derivative of t in the edge vector. The term with 2·tRaw comes from the squared length in
      // the divisor and drops out when that length is held at its floor.
      const T dsx = kk * (wx - T(2) * tRaw * ex * maskL), dsy = kk * (wy - T(2) * tRaw * ey * maskL);
      T* g0 = dCurve + (f * S + s0) * 2;
      T* g1 = dCurve + (f * S + s1) * 2;
      // The foot is (1 − tc)·a + tc·b, so tc = 0.25 sends three quarters of its gradient to the
      // start vertex. The offset p − a and the edge b − a both contain −a, hence the two
      // subtractions here and the single addition for b.
      g0[0] += (T(1) - tc) * dpx - dwx - dsx;
      g0[1] += (T(1) - tc) * dpy - dwy - dsy;
      g1[0] += tc * dpx + dsx;
      g1[1] += tc * dpy + dsy;
    }
  }
  // With `ext` nothing is added to the sum and the returned loss stays 0.
  if (sum != 0) own_loss[0] = static_cast<T>(static_cast<double>(ownW) * sum / static_cast<double>(ownTotal));
}

// Every row a frame names is read; a value outside [0, Q) would read past the query stacks, so it is refused here
// as the accumulator's rows are bounded in union_forward.
void checkRows(const char* op, const at::Tensor& pos_idx, int64_t Q) {
  const at::Tensor rows = dense(pos_idx);
  const int64_t* values = rows.data_ptr<int64_t>();
  for (int64_t f = 0; f < rows.numel(); ++f)
    TORCH_CHECK(values[f] >= 0 && values[f] < Q, op, ": pos_idx[", f, "] = ", values[f], " lies outside [0, ", Q, ")");
}

void checkPlane(const char* op, const char* name, const at::Tensor& tensor, int64_t Q, int64_t P, at::ScalarType type) {
  TORCH_CHECK(tensor.dim() == 2 && tensor.size(0) == Q && tensor.size(1) == P, op, ": ", name, " must be (Q,P) = (", Q,
              ",", P, ")");
  checkDtype(op, name, tensor, type);
}

}  // namespace

// Checks shapes and types and returns the extents in the order Q, F, S, P. Row values are not
// examined, since the kernel skips those out of range.
UnionExtents checkUnionForward(const at::Tensor& log1m_in, const at::Tensor& curve, const at::Tensor& pts_all,
                               const at::Tensor& pos_idx, const at::Tensor& sharpness) {
  const char* op = "roto::union_forward";
  TORCH_CHECK(log1m_in.dim() == 2, op, ": expected a rank-2 accumulator (Q,P)");
  TORCH_CHECK(curve.dim() == 3 && curve.size(2) == 2, op, ": expected a rank-3 curve (F,S,2)");
  TORCH_CHECK(pts_all.dim() == 3 && pts_all.size(2) == 2, op, ": expected rank-3 points (Q,P,2)");
  TORCH_CHECK(pos_idx.dim() == 1 && pos_idx.size(0) == curve.size(0), op,
              ": pos_idx must be (F), matching the curve's frame count");
  TORCH_CHECK(pts_all.size(0) == log1m_in.size(0) && pts_all.size(1) == log1m_in.size(1), op,
              ": points (Q,P,2) and accumulator (Q,P) disagree");
  TORCH_CHECK(sharpness.numel() == 1, op, ": sharpness must hold exactly one element");
  checkDtype(op, "log1m_in", log1m_in, at::kFloat);
  checkDtype(op, "curve", curve, at::kFloat);
  checkDtype(op, "pts_all", pts_all, at::kFloat);
  checkDtype(op, "pos_idx", pos_idx, at::kLong);
  checkDtype(op, "sharpness", sharpness, at::kFloat);
  return {log1m_in.size(0), curve.size(0), curve.size(1), log1m_in.size(1)};
}

// Covers the arguments that fix the extents; `own` is examined only when the own loss is wanted.
// Row values, planes and scalars are checked later in occGradCpu, once the extents are known not
// to be empty.
OccGradExtents checkOccGrad(const at::Tensor& curve, const at::Tensor& pts_all, const at::Tensor& own,
                            const at::Tensor& pos_idx, bool ext) {
  const char* op = "roto::occ_grad";
  TORCH_CHECK(curve.dim() == 3 && curve.size(2) == 2, op, ": expected a rank-3 curve (F,S,2)");
  TORCH_CHECK(pts_all.dim() == 3 && pts_all.size(2) == 2, op, ": expected rank-3 points (Q,P,2)");
  TORCH_CHECK(pos_idx.dim() == 1 && pos_idx.size(0) == curve.size(0), op,
              ": pos_idx must be (F), matching the curve's frame count");
  checkDtype(op, "curve", curve, at::kFloat);
  checkDtype(op, "pts_all", pts_all, at::kFloat);
  checkDtype(op, "pos_idx", pos_idx, at::kLong);
  if (!ext) {
    TORCH_CHECK(own.dim() == 2 && own.size(0) == curve.size(0), op,
                ": own must be (F,P), matching the curve's frame count");
    TORCH_CHECK(own.size(1) == pts_all.size(1), op, ": own (F,P) disagrees with points (Q,P,2) on the point count (",
                own.size(1), " vs ", pts_all.size(1), ")");
    checkDtype(op, "own", own, at::kByte);
  }
  return {curve.size(0), curve.size(1), pts_all.size(1)};
}

at::Tensor unionForwardCpu(const at::Tensor& log1m_in, const at::Tensor& curve, const at::Tensor& pts_all,
                           const at::Tensor& pos_idx, const at::Tensor& sharpness) {
  const auto [Q, F, S, P] = checkUnionForward(log1m_in, curve, pts_all, pos_idx, sharpness);
  // These locals keep any contiguous copies alive until the kernel has finished with their
  // pointers.
  const at::Tensor in = dense(log1m_in), c = dense(curve), pts = dense(pts_all), rows = dense(pos_idx),
                   k = dense(sharpness);
  at::Tensor out = at::empty_like(in, at::MemoryFormat::Contiguous);
  if (Q == 0 || P == 0) return out;
  roto_union_forward_cpu<float>(Q, F, S, P, in.data_ptr<float>(), c.data_ptr<float>(), pts.data_ptr<float>(),
                                rows.data_ptr<int64_t>(), k.data_ptr<float>(), out.data_ptr<float>());
  return out;
}

std::tuple<at::Tensor, at::Tensor> occGradCpu(const at::Tensor& curve, const at::Tensor& pts_all, const at::Tensor& own,
                                              const at::Tensor& present, const at::Tensor& tgt_all,
                                              const at::Tensor& wgt_all, const at::Tensor& log1m_all,
                                              const at::Tensor& dldu_all, const at::Tensor& pos_idx,
                                              const at::Tensor& sharpness, const at::Tensor& neighbor_weight,
                                              const at::Tensor& own_weight, const at::Tensor& own_total, bool ext) {
  const char* op = "roto::occ_grad";
  const auto [F, S, P] = checkOccGrad(curve, pts_all, own, pos_idx, ext);
  const int64_t Q = pts_all.size(0);
  const at::Tensor c = dense(curve);
  at::Tensor dCurve = at::empty_like(c, at::MemoryFormat::Contiguous);
  at::Tensor ownLoss = at::zeros({1}, c.options());
  // An empty problem returns a zero gradient and zero loss before the remaining arguments are
  // checked.
  if (F < 1 || S < 1 || P < 1) {
    dCurve.zero_();
    return {dCurve, ownLoss};
  }
  checkRows(op, pos_idx, Q);
  // All four are required in both modes, because the kernel reads their first element before it
  // looks at `ext`.
  for (const auto* scalar : {&sharpness, &neighbor_weight, &own_weight, &own_total})
    TORCH_CHECK(scalar->numel() >= 1 && scalar->scalar_type() == at::kFloat, op,
                ": the scalar arguments must each hold a Float");
  if (ext) {
    checkPlane(op, "log1m_all", log1m_all, Q, P, at::kFloat);
    checkPlane(op, "dldu_all", dldu_all, Q, P, at::kFloat);
  } else {
    checkPlane(op, "tgt_all", tgt_all, Q, P, at::kByte);
    checkPlane(op, "wgt_all", wgt_all, Q, P, at::kHalf);
    TORCH_CHECK(present.numel() == F, op, ": present must be (F)");
    checkDtype(op, "present", present, at::kByte);
  }
  const at::Tensor pts = dense(pts_all), rows = dense(pos_idx), k = dense(sharpness), nw = dense(neighbor_weight),
                   ow = dense(own_weight), ot = dense(own_total);
  // Inputs the chosen mode does not use stay undefined tensors. These have no data to point at, so
  // the call below passes nullptr for them.
  const at::Tensor o = ext ? at::Tensor() : dense(own), pr = ext ? at::Tensor() : dense(present),
                   tg = ext ? at::Tensor() : dense(tgt_all), wg = ext ? at::Tensor() : dense(wgt_all),
                   lm = ext ? dense(log1m_all) : at::Tensor(), dl = ext ? dense(dldu_all) : at::Tensor();
  roto_occ_grad_cpu<float>(
      F, S, P, ext ? 1 : 0, c.data_ptr<float>(), pts.data_ptr<float>(), ext ? nullptr : o.data_ptr<uint8_t>(),
      ext ? nullptr : pr.data_ptr<uint8_t>(), ext ? nullptr : tg.data_ptr<uint8_t>(),
      ext ? nullptr : reinterpret_cast<const uint16_t*>(wg.data_ptr<at::Half>()), ext ? lm.data_ptr<float>() : nullptr,
      ext ? dl.data_ptr<float>() : nullptr, rows.data_ptr<int64_t>(), k.data_ptr<float>(), nw.data_ptr<float>(),
      ow.data_ptr<float>(), ot.data_ptr<float>(), dCurve.data_ptr<float>(), ownLoss.data_ptr<float>());
  return {dCurve, ownLoss};
}

}  // namespace qln_torch_ops::roto

// Argument order is a contract with both the C++ signatures below and the positional calls in the
// TorchScript sources; change all of them together.
TORCH_LIBRARY(roto, m) {
  m.def("union_forward(Tensor log1m_in, Tensor curve, Tensor pts_all, Tensor pos_idx, Tensor sharpness) -> Tensor");
  m.def(
      "occ_grad(Tensor curve, Tensor pts_all, Tensor own, Tensor present, Tensor tgt_all, Tensor wgt_all, Tensor "
      "log1m_all, Tensor dldu_all, Tensor pos_idx, Tensor sharpness, Tensor neighbor_weight, Tensor own_weight, "
      "Tensor own_total, bool ext) -> (Tensor, Tensor)");
}

// Binds the functions for tensors on the processor. LibTorch compares each signature with its
// schema at registration, so a mismatch fails when the library loads.
TORCH_LIBRARY_IMPL(roto, CPU, m) {
  m.impl("union_forward", &qln_torch_ops::roto::unionForwardCpu);
  m.impl("occ_grad", &qln_torch_ops::roto::occGradCpu);
}
