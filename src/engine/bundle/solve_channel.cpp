#include "engine/bundle/solve_channel.h"

#include <algorithm>

#include "core/math/spline.h"

SolveChannel::SolveChannel(int param, Mode solveMode, std::span<const int> frames, std::span<const int> keyFrames,
                           const std::function<double(int)>& valueAt)
    : mode(solveMode), paramIndex(param) {
  if (mode == Mode::Empty) return;
  if (mode == Mode::ByFrame) {
    for (const int frame : frames) frameValues.push_back({valueAt(frame), valueAt(frame)});
    return;
  }
  constexpr int kOnlyFrame[] = {0};
  if (mode == Mode::Calculate || keyFrames.empty()) keyFrames = kOnlyFrame;
  if (mode == Mode::Driven) {
    const double span = keyFrames.back() - keyFrames.front();
    for (const int frame : keyFrames) {
      knotX.push_back(span > 0 ? (frame - keyFrames.front()) / span : frame);
      knotY.push_back(valueAt(frame));
    }
    knotY2.resize(knotX.size());
    SplineSecondDerivatives(knotX.data(), knotY.data(), static_cast<int>(knotX.size()), knotY2.data());
    return;
  }
  for (const int frame : keyFrames) keys.push_back({valueAt(frame), valueAt(frame), frame});
  if (keys.size() == 1) {
    if (mode == Mode::AtKeys) mode = Mode::Calculate;
    return;
  }
  for (const int frame : frames) {
    const auto next = std::ranges::upper_bound(keyFrames, frame);
    KeyPlace place{std::max(0, static_cast<int>(next - keyFrames.begin()) - 1)};
    if (next != keyFrames.begin() && next != keyFrames.end()) {
      place.fraction = static_cast<float>(frame - next[-1]) / static_cast<float>(*next - next[-1]);
    }
    frameMap.push_back(place);
  }
}

double SolveChannel::ValueAt(int i) const {
  if (!frameValues.empty()) return frameValues[i].value;
  if (mode == Mode::Driven) {
    return CubicSplineEval(knotX.data(), knotY.data(), knotY2.data(), static_cast<int>(knotX.size()),
                           driver ? driver->ValueAt(i) : 0);
  }
  if (frameMap.empty()) return keys.empty() ? 0 : keys[0].value;
  const auto [key, fraction] = frameMap[i];
  return fraction > 0 ? (1.0 - fraction) * keys[key].value + fraction * keys[key + 1].value : keys[key].value;
}

void SolveChannel::RecordFrame(int i) {
  if (mode == Mode::ByFrame) {
    if (lastRecorded >= 0) frameValues[i].value = frameValues[lastRecorded].value;
    frameValues[i].established = true;
    lastRecorded = i;
  }
  if (mode != Mode::Calculate && mode != Mode::AtKeys) return;
  const auto [key, fraction] = frameMap.empty() ? KeyPlace{} : frameMap[i];
  ChannelKey& before = keys[key];
  if (fraction == 0) {
    before.used = true;
    return;
  }
  ChannelKey& after = keys[key + 1];
  if (before.used && after.used) return;
  const bool manyFrames = before.count++ > 2;
  if (before.used) {
    after.used = fraction > 0.55 || manyFrames;
  } else if (after.used) {
    before.used = fraction < 0.45 || manyFrames;
  } else {
    (fraction > 0.5 ? after : before).used = true;
  }
}

std::vector<SolveChannel::Influence> SolveChannel::InfluencesAt(int i) const {
  std::vector<Influence> influences;
  if (mode == Mode::Driven) {
    double slope = 0;
    if (driver && CubicSplineEvalSlope(knotX.data(), knotY.data(), knotY2.data(), static_cast<int>(knotX.size()),
                                       nullptr, &slope, driver->ValueAt(i)) == SplinePlace::Inside) {
      influences = driver->InfluencesAt(i);
    }
    for (Influence& influence : influences) influence.slope *= slope;
  } else if (mode == Mode::ByFrame) {
    if (frameColumn >= 0) influences.push_back({true, frameColumn, 1});
  } else if (mode == Mode::Calculate || mode == Mode::AtKeys) {
    const auto [key, fraction] = frameMap.empty() ? KeyPlace{} : frameMap[i];
    if (keys[key].column >= 0) influences.push_back({false, keys[key].column, 1.0 - fraction});
    if (fraction > 0 && keys[key + 1].column >= 0) influences.push_back({false, keys[key + 1].column, fraction});
  }
  return influences;
}
