/*
 * Turns the track of one lens parameter into values a solver can move, reads them back by frame
 * index and spreads image derivatives onto the unknowns behind them. The constructor fixes the
 * layout: a value for each frame, keys with a map from frames to keys, or spline knots.
 * RecordFrame then marks keys as used while frames become established, and the partials reach only
 * the entries that hold a column.
 */
#include "engine/bundle/solve_channel.h"

#include <algorithm>

#include "core/math/spline.h"
#include "engine/bundle/crank_lens.h"

SolveChannel::~SolveChannel() = default;

SolveChannel::SolveChannel(int param, Mode solveMode, std::span<const int> frames, std::span<const int> keyFrames,
                           const std::function<double(int)>& valueAt)
    : mode(solveMode), paramIndex(param) {
  if (mode == Mode::Empty) return;
  if (mode == Mode::ByFrame) {
    for (const int frame : frames) frameValues.push_back({valueAt(frame), valueAt(frame)});
    return;
  }
  constexpr int kOnlyFrame[] = {0};
  // One entry at frame 0 stands for the whole track when the value is constant or has no keys.
  if (mode == Mode::Calculate || keyFrames.empty()) keyFrames = kOnlyFrame;
  if (mode == Mode::Driven) {
    const double span = keyFrames.back() - keyFrames.front();
    for (const int frame : keyFrames) {
      // Keys at frames 10, 20 and 50 land at 0, 0.25 and 1. A lone key has no span to divide by
      // and keeps its frame number.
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
    // With keys at 0, 10 and 30, frame 15 gets key 1 and fraction 0.25. Before the first key and
    // from the last one on the fraction stays 0, so key + 1 exists wherever the fraction is
    // positive.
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
    // The frame starts from the value of the frame recorded before it, which replaces the one read
    // from the track.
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
  // The count is tested before it grows, so this holds from the fourth frame counted in the
  // interval. With keys at 0 and 20 and the first one used, frame 12 (0.6) frees the second at
  // once, while frame 10 (0.5) does so only as that fourth frame.
  const bool manyFrames = before.count++ > 2;
  if (before.used) {
    after.used = fraction > 0.55 || manyFrames;
  } else if (after.used) {
    before.used = fraction < 0.45 || manyFrames;
  } else {
    (fraction > 0.5 ? after : before).used = true;
  }
}

void SolveChannel::AddKeyPartials(int row, const MvPoint& slope, std::span<MvPoint> gradient) const {
  const SolveChannel* owner = this;
  double chain = 1;
  if (driver) {
    chain = 0;
    // Outside the knots the chain factor is 0, so the driver's keys get nothing from this row.
    if (CubicSplineEvalSlope(knotX.data(), knotY.data(), knotY2.data(), static_cast<int>(knotX.size()), nullptr, &chain,
                             driver->ValueAt(row)) != SplinePlace::Inside)
      chain = 0;
    owner = driver;
  }
  if (owner->mode != Mode::Calculate && owner->mode != Mode::AtKeys) return;
  const auto [key, fraction] =
      owner->mode == Mode::AtKeys && !owner->frameMap.empty() ? owner->frameMap[row] : KeyPlace{};
  if (const int column = owner->keys[key].column; column >= 0) gradient[column] += slope * (chain * (1.0 - fraction));
  if (fraction > 0) {
    if (const int column = owner->keys[key + 1].column; column >= 0) gradient[column] += slope * (chain * fraction);
  }
}

void AddFrameChannelPartials(const CrankLens& lens, std::span<const MvPoint> derivs, std::span<MvPoint> frameGradient) {
  std::ranges::fill(frameGradient, MvPoint{});
  for (size_t k = 0; k < lens.channels.size(); ++k) {
    if (const int column = lens.channels[k].frameColumn; column >= 0) frameGradient[column] += derivs[k];
  }
}
