#include "neural/backend/runtime.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

TEST(NeuralBackendRuntime, EvaluatesOnTheProcessor) {
  const std::vector<float> a = {1, 2, 3, 4}, b = {0.5f, -1, 2, 0.25f};
  EXPECT_FLOAT_EQ(neural::backend::Dot(a, b), 0.5f - 2 + 6 + 1);
  EXPECT_FLOAT_EQ(neural::backend::Dot({}, {}), 0);
  EXPECT_THROW(neural::backend::Dot(a, std::span(b).first(3)), std::invalid_argument);
}
