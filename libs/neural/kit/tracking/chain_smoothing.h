// Smoothing detections over a window of frames without tracking them: detections of neighbouring frames are linked
// into chains by position and size, and every chain that covers the current frame is completed to one detection a
// frame, missing frames interpolated from their neighbours.
#pragma once

#include "neural/backend/api/ml_exception.h"

#include <cmath>
#include <limits>
#include <map>
#include <vector>

namespace ML::Tracking::Smoothing {

/// Current index to previous index. Entries are (centre x, centre y, scale); a pair matches when its centres lie
/// within 100 pixels or within 1.5 of each scale, at the cost distance × the larger scale ratio, smallest first.
std::map<int, int> match_detections(const std::vector<std::vector<float>>& current,
                                    const std::vector<std::vector<float>>& previous);

/// The nearest frame of the map in [first, f), or −1.
template <class Map>
int get_detection_idx_before(const Map& map, int f, int first) {
  for (int g = f - 1; g >= first; --g)
    if (map.count(g)) return g;
  return -1;
}

/// The nearest frame of the map in (f, last], or −1.
template <class Map>
int get_detection_idx_after(const Map& map, int f, int last) {
  for (int g = f + 1; g <= last; ++g)
    if (map.count(g)) return g;
  return -1;
}

template <class Map>
bool should_render_matched_chain(int f, const Map& map, int first, int last) {
  return map.count(f) || (get_detection_idx_before(map, f, first) >= 0 && get_detection_idx_after(map, f, last) >= 0);
}

template <class Map, class I>
auto get_missing_detection(const Map& map, int f, int first, int last, I interpolate) {
  const int b = get_detection_idx_before(map, f, first), a = get_detection_idx_after(map, f, last);
  if (b >= 0 && a >= 0) return interpolate(map.at(b), map.at(a), float(f - b) / float(a - b));
  if (b >= 0) return map.at(b);
  if (a >= 0) return map.at(a);
  Util::fail("internal error! Tracked object has no detections??");
}

template <class Map, class I>
auto fill_in_missing_detections(const std::vector<int>& frames, const Map& map, I interpolate) {
  std::vector<typename Map::mapped_type> filled;
  for (int f : frames)
    filled.push_back(map.count(f) ? map.at(f)
                                  : get_missing_detection(map, f, frames.front(), frames.back(), interpolate));
  return filled;
}

/// The chains that cover the current frame, each completed to one detection a frame of `frames` (ascending).
template <class T, class Source, class P, class I>
std::vector<std::vector<T>> buildSmoothedChains(const std::vector<int>& frames, int current, Source source, P position,
                                                I interpolate) {
  std::vector<std::vector<std::pair<int, T>>> chains;
  for (int f : frames) {
    const std::vector<T> detections = source(f);
    std::vector<std::vector<float>> now, last;
    for (const T& d : detections) now.push_back(position(d));
    for (const auto& chain : chains) last.push_back(position(chain.back().second));
    const std::map<int, int> matches = match_detections(now, last);
    for (size_t i = 0; i < detections.size(); ++i) {
      const auto found = matches.find(int(i));
      if (found != matches.end())
        chains[size_t(found->second)].emplace_back(f, detections[i]);
      else
        chains.push_back({{f, detections[i]}});
    }
  }
  std::vector<std::vector<T>> rendered;
  if (frames.empty()) return rendered;
  for (const auto& chain : chains) {
    std::map<int, T> byFrame(chain.begin(), chain.end());
    if (should_render_matched_chain(current, byFrame, frames.front(), frames.back()))
      rendered.push_back(fill_in_missing_detections(frames, byFrame, interpolate));
  }
  return rendered;
}

}  // namespace ML::Tracking::Smoothing
