#include "neural/kit/tracking/chain_smoothing.h"

#include <algorithm>

namespace ML::Tracking::Smoothing {

std::map<int, int> match_detections(const std::vector<std::vector<float>>& current,
                                    const std::vector<std::vector<float>>& previous) {
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  std::vector<std::vector<float>> cost(current.size(), std::vector<float>(previous.size(), kInfinity));
  for (size_t i = 0; i < current.size(); ++i)
    for (size_t j = 0; j < previous.size(); ++j) {
      const auto& c = current[i];
      const auto& p = previous[j];
      const float d = std::hypot(c.at(0) - p.at(0), c.at(1) - p.at(1));
      const float si = c.at(2), sj = p.at(2);
      if (d <= 100.0f || (d / si <= 1.5f && d / sj <= 1.5f)) cost[i][j] = d * std::max(si / sj, sj / si);
    }
  std::map<int, int> matches;
  for (;;) {
    float best = kInfinity;
    size_t bi = 0, bj = 0;
    for (size_t i = 0; i < cost.size(); ++i)
      for (size_t j = 0; j < cost[i].size(); ++j)
        if (cost[i][j] < best) best = cost[i][j], bi = i, bj = j;
    if (!(best < kInfinity)) break;
    matches[int(bi)] = int(bj);
    for (float& cell : cost[bi]) cell = kInfinity;
    for (auto& row : cost) row[bj] = kInfinity;
  }
  return matches;
}

}  // namespace ML::Tracking::Smoothing
