// The roto operators: occ_grad is the gradient of the losses that union_forward and the own-mask term measure, its
// rows are checked before they are read, and both are reachable by name through the dispatcher.
#include "neural/backend/torch/roto_torch_ops.h"

#include <ATen/core/dispatch/Dispatcher.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace qln_torch_ops::roto;

// A 16-gon of radius 5 about (8, 8) per frame, turned a little from frame to frame, and query points on the mid-edge
// rays at several radii: inside and outside the curve, and away from the rays where the nearest segment changes.
struct Scene {
  static constexpr int F = 2, S = 16;
  at::Tensor curve = at::empty({F, S, 2});
  at::Tensor pts = at::empty({F, S * 4, 2});
  at::Tensor rows = at::arange(F, at::kLong);
  at::Tensor sharpness = at::full({1}, 1.5f);
  Scene() {
    auto c = curve.accessor<float, 3>();
    auto p = pts.accessor<float, 3>();
    for (int f = 0; f < F; ++f)
      for (int s = 0; s < S; ++s) {
        const double a = 2 * M_PI * s / S + 0.1 * f, mid = a + M_PI / S;
        c[f][s][0] = static_cast<float>(8 + 5 * std::cos(a) + 0.3 * std::sin(3 * a));
        c[f][s][1] = static_cast<float>(8 + 5 * std::sin(a));
        const float radii[4] = {3.6f, 4.4f, 5.6f, 6.5f};
        for (int r = 0; r < 4; ++r) {
          p[f][s * 4 + r][0] = static_cast<float>(8 + radii[r] * std::cos(mid));
          p[f][s * 4 + r][1] = static_cast<float>(8 + radii[r] * std::sin(mid));
        }
      }
  }
};

// The relative distance between the operator's gradient and central differences of `loss` over every curve value.
template <class Loss>
double gradientError(at::Tensor curve, const at::Tensor& gradient, Loss loss) {
  const float h = 4e-3f;
  auto values = curve.flatten();
  double diff = 0, norm = 0;
  const auto g = gradient.flatten();
  for (int64_t i = 0; i < values.numel(); ++i) {
    const float kept = values[i].item<float>();
    values[i] = kept + h;
    const double up = loss(curve);
    values[i] = kept - h;
    const double down = loss(curve);
    values[i] = kept;
    const double fd = (up - down) / (2.0 * h), analytic = g[i].item<float>();
    diff += (fd - analytic) * (fd - analytic);
    norm += analytic * analytic;
  }
  return std::sqrt(diff / norm);
}

TEST(RotoOperators, OccGradIsTheGradientOfTheOwnMaskLoss) {
  Scene scene;
  const int64_t P = scene.pts.size(1);
  // The own mask covers the inner radii; the target covers one more ring, weighted by the neighbour weight.
  at::Tensor own = at::zeros({Scene::F, P}, at::kByte), target = at::zeros({Scene::F, P}, at::kByte);
  for (int64_t j = 0; j < P; ++j) {
    own[0][j] = own[1][j] = (j % 4) < 2;
    target[0][j] = target[1][j] = (j % 4) < 3;
  }
  at::Tensor weights = at::ones({Scene::F, P}, at::kHalf), present = at::ones({Scene::F}, at::kByte);
  const at::Tensor neighbour = at::full({1}, 0.5f), ownWeight = at::full({1}, 2.0f), ownTotal = at::full({1}, 10.0f);
  auto run = [&](const at::Tensor& curve) {
    return occGradCpu(curve, scene.pts, own, present, target, weights, at::empty({0}), at::empty({0}), scene.rows,
                      scene.sharpness, neighbour, ownWeight, ownTotal, false);
  };
  const auto [gradient, loss] = run(scene.curve);
  EXPECT_GT(loss.item<float>(), 0);
  EXPECT_LT(gradientError(scene.curve.clone(), gradient,
                          [&](const at::Tensor& c) { return static_cast<double>(std::get<1>(run(c)).item<float>()); }),
            1e-3);
}

TEST(RotoOperators, OccGradIsTheGradientOfTheUnionLoss) {
  Scene scene;
  const int64_t P = scene.pts.size(1);
  at::Tensor dldu = at::empty({Scene::F, P});
  for (int64_t j = 0; j < P; ++j) dldu[0][j] = dldu[1][j] = (j % 3) - 1.0f + 0.1f * (j % 5);
  // One object: L = sum dldu * u with u = 1 - exp(log1m), so dL/du is dldu and no other object scales it.
  auto unionLoss = [&](const at::Tensor& curve) {
    const at::Tensor log1m = unionForwardCpu(at::zeros({Scene::F, P}), curve, scene.pts, scene.rows, scene.sharpness);
    return (dldu.to(at::kDouble) * (1 - log1m.to(at::kDouble).exp())).sum().item<double>();
  };
  const at::Tensor log1m =
      unionForwardCpu(at::zeros({Scene::F, P}), scene.curve, scene.pts, scene.rows, scene.sharpness);
  const auto one = at::ones({1});
  const auto [gradient, loss] =
      occGradCpu(scene.curve, scene.pts, at::empty({0}), at::empty({0}), at::empty({0}), at::empty({0}), log1m, dldu,
                 scene.rows, scene.sharpness, one, one, at::zeros({1}), true);
  EXPECT_EQ(loss.item<float>(), 0);
  const double error = gradientError(scene.curve.clone(), gradient, unionLoss);
  EXPECT_LT(error, 1e-3);
  RecordProperty("relative_error", std::to_string(error));
}

TEST(RotoOperators, RowsOutsideTheQueryStacksAreRefusedOrSkipped) {
  Scene scene;
  const int64_t P = scene.pts.size(1);
  const auto one = at::ones({1});
  for (const int64_t bad : {int64_t(-1), int64_t(Scene::F), int64_t(1) << 40}) {
    const at::Tensor rows = at::tensor({int64_t(0), bad});
    EXPECT_THROW(
        occGradCpu(scene.curve, scene.pts, at::empty({0}), at::empty({0}), at::empty({0}), at::empty({0}),
                   at::zeros({Scene::F, P}), at::ones({Scene::F, P}), rows, scene.sharpness, one, one, one, true),
        c10::Error)
        << bad;
    // union_forward renders such a frame nowhere: its row keeps what the accumulator held.
    const at::Tensor in = at::full({Scene::F, P}, -0.25f);
    const at::Tensor out = unionForwardCpu(in, scene.curve, scene.pts, rows, scene.sharpness);
    EXPECT_TRUE(out[1].equal(in[1])) << bad;
    EXPECT_FALSE(out[0].equal(in[0]));
  }
  // The planes the gradient reads must have the query stacks' shape.
  EXPECT_THROW(occGradCpu(scene.curve, scene.pts, at::empty({0}), at::empty({0}), at::empty({0}), at::empty({0}),
                          at::zeros({1, P}), at::ones({Scene::F, P}), scene.rows, scene.sharpness, one, one, one, true),
               c10::Error);
}

// A 4 x 4 square from (0, 0), bottom edge first: occupancies and nearest segments worked by hand.
TEST(RotoOperators, TheUnionAddsTheSigmoidOfTheSignedDistanceToTheNearestSegment) {
  const at::Tensor square = at::tensor({0.0f, 0.0f, 4.0f, 0.0f, 4.0f, 4.0f, 0.0f, 4.0f}).reshape({1, 4, 2});
  struct Case {
    float x, y, sharpness, expected;
  };
  const std::vector<Case> cases = {
      {2, 1, 2, std::log(1 - 1 / (1 + std::exp(-2.0f)))},  // inside, 1 px from the bottom edge
      {6, 2, 2, std::log(1 - 1 / (1 + std::exp(4.0f)))},   // outside, 2 px from the right edge
      {2, 2, 100, std::log(1 - 0.999999f)},                // deep inside: the occupancy is clamped
      {9, 9, 0, std::log(0.5f)},                           // no slope: one half everywhere
  };
  for (const auto& c : cases) {
    const at::Tensor pts = at::tensor({c.x, c.y}).reshape({1, 1, 2});
    // Row 1 is rendered by no frame of this object and keeps the other objects' sum.
    const at::Tensor in = at::tensor({-0.5f, -0.25f}).reshape({2, 1});
    const at::Tensor out =
        unionForwardCpu(in, square, at::cat({pts, pts}), at::tensor({int64_t(0)}), at::full({1}, c.sharpness));
    EXPECT_NEAR(out[0][0].item<float>(), -0.5f + c.expected, 1e-5f) << c.x << "," << c.y;
    EXPECT_EQ(out[1][0].item<float>(), -0.25f);
  }
  EXPECT_NEAR(std::log(1 - 0.999999f), -13.8023f, 1e-3f);

  // The centre is 2 px from all four edges: the bottom edge (samples 0 and 1) wins the tie and gets the gradient.
  const at::Tensor centre = at::tensor({2.0f, 2.0f}).reshape({1, 1, 2});
  const auto one = at::ones({1});
  const at::Tensor log1m = unionForwardCpu(at::zeros({1, 1}), square, centre, at::tensor({int64_t(0)}), one);
  const auto [gradient, loss] =
      occGradCpu(square, centre, at::empty({0}), at::empty({0}), at::empty({0}), at::empty({0}), log1m,
                 at::ones({1, 1}), at::tensor({int64_t(0)}), one, one, one, at::zeros({1}), true);
  EXPECT_EQ(loss.item<float>(), 0);
  const auto g = gradient.accessor<float, 3>();
  EXPECT_NE(g[0][0][1], 0);
  EXPECT_NE(g[0][1][1], 0);
  EXPECT_EQ(g[0][0][0], 0);  // the foot of the perpendicular is mid-edge: the edge's direction carries nothing
  for (int s : {2, 3}) EXPECT_EQ(at::tensor({g[0][s][0], g[0][s][1]}).abs().sum().item<float>(), 0) << s;
}

TEST(RotoOperators, ArgumentsAreCheckedInOrderWithTheirMessages) {
  Scene scene;
  const auto message = [](auto&& call) -> std::string {
    try {
      call();
    } catch (const c10::Error& error) {
      return error.what_without_backtrace();
    }
    return "no failure";
  };
  const at::Tensor acc = at::zeros({Scene::F, scene.pts.size(1)});
  EXPECT_NE(message([&] {
              unionForwardCpu(at::zeros({1, 1, 1}), at::zeros({1}), scene.pts, scene.rows, at::zeros({2}));
            }).find("roto::union_forward: expected a rank-2 accumulator (Q,P)"),
            std::string::npos);
  EXPECT_NE(message([&] {
              unionForwardCpu(acc, scene.curve, scene.pts, scene.rows, at::zeros({2}));
            }).find("sharpness must hold exactly one element"),
            std::string::npos);
  EXPECT_NE(message([&] {
              unionForwardCpu(acc, scene.curve, scene.pts, scene.rows.to(at::kInt), scene.sharpness);
            }).find("pos_idx must be Long, got Int"),
            std::string::npos);
  const auto one = at::ones({1});
  EXPECT_NE(message([&] {
              occGradCpu(scene.curve, scene.pts, at::zeros({Scene::F, scene.pts.size(1) + 1}, at::kByte),
                         at::ones({Scene::F}, at::kByte), at::zeros_like(acc, at::kByte), at::ones_like(acc, at::kHalf),
                         acc, acc, scene.rows, scene.sharpness, one, one, one, false);
            }).find("on the point count (" + std::to_string(scene.pts.size(1) + 1)),
            std::string::npos);
}

TEST(RotoOperators, GraphsReachThemByName) {
  Scene scene;
  const auto op = c10::Dispatcher::singleton().findSchemaOrThrow("roto::union_forward", "");
  const at::Tensor acc = at::zeros({Scene::F, scene.pts.size(1)});
  const at::Tensor viaDispatcher = op.typed<at::Tensor(const at::Tensor&, const at::Tensor&, const at::Tensor&,
                                                       const at::Tensor&, const at::Tensor&)>()
                                       .call(acc, scene.curve, scene.pts, scene.rows, scene.sharpness);
  EXPECT_TRUE(viaDispatcher.equal(unionForwardCpu(acc, scene.curve, scene.pts, scene.rows, scene.sharpness)));
  // A transposed view of the points gives what its contiguous copy gives.
  const at::Tensor transposed = scene.pts.transpose(0, 1).contiguous().transpose(0, 1);
  EXPECT_TRUE(unionForwardCpu(acc, scene.curve, transposed, scene.rows, scene.sharpness).equal(viaDispatcher));
}

}  // namespace
