#include "engine/autotrack/trails/frame_turn.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "engine/autotrack/blips/blip_grid.h"

namespace {

// The strongest blips of each frame take part: enough that the pairs of one feature outvote the chance pairs.
constexpr size_t kStrongest = 256;
// The turns are tried every 10 degrees, then every 2 within 10 of the best; the shifts are counted in square bins
// half as wide as the steps leave points apart at the image's edge.
constexpr double kCoarseStep = 10 * std::numbers::pi / 180, kFineStep = 2 * std::numbers::pi / 180;
constexpr double kCoarseBin = 0.08, kFineBin = 0.03;
// Shifts up to the whole image width or height either way.
constexpr double kWidestShift = 1.0;
// Fewer agreeing pairs than this is as likely chance.
constexpr int kLeastVotes = 12;
// A turn needs this many links to be told; near the mean a pixel of noise turns an offset by much.
constexpr int kLeastLinksForTurn = 8;
constexpr double kLeastTurnOffset = 0.05;

double Median(std::vector<double>& values) {
  const auto middle = values.begin() + ptrdiff_t(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

struct Point {
  MvPoint at;  // true proportions: v divided by the aspect
  int type;
};

std::vector<Point> Strongest(std::span<const Blip> blips, double aspect) {
  std::vector<const Blip*> sorted;
  for (const Blip& blip : blips)
    if (blip.type >= 0) sorted.push_back(&blip);
  const size_t kept = std::min(kStrongest, sorted.size());
  std::partial_sort(sorted.begin(), sorted.begin() + ptrdiff_t(kept), sorted.end(),
                    [](const Blip* a, const Blip* b) { return a->amplitude > b->amplitude; });
  std::vector<Point> points;
  for (size_t i = 0; i < kept; ++i) points.push_back({{sorted[i]->u, sorted[i]->v / aspect}, sorted[i]->type});
  return points;
}

/// The shift bin that most pairs fall into once the earlier points are turned by `angle`, with its count; the shift is
/// the mean of that bin's pairs.
FrameTurn Vote(const std::vector<Point>& earlier, const std::vector<Point>& later, double angle, double bin,
               double aspect, std::vector<int>& counts, std::vector<MvPoint>& sums) {
  const int side = int(std::ceil(2 * kWidestShift / bin));
  counts.assign(size_t(side * side), 0);
  sums.assign(size_t(side * side), MvPoint{});
  const double cosine = std::cos(angle), sine = std::sin(angle);
  for (const Point& from : earlier) {
    const MvPoint turned{cosine * from.at.x - sine * from.at.y, sine * from.at.x + cosine * from.at.y};
    for (const Point& to : later) {
      if (!BlipTypesMatch(from.type, to.type)) continue;
      const MvPoint shift = to.at - turned;
      const int column = int(std::floor((shift.x + kWidestShift) / bin)),
                row = int(std::floor((shift.y + kWidestShift) / bin));
      if (column < 0 || column >= side || row < 0 || row >= side) continue;
      ++counts[size_t(row * side + column)];
      sums[size_t(row * side + column)] += shift;
    }
  }
  const size_t best = size_t(std::max_element(counts.begin(), counts.end()) - counts.begin());
  FrameTurn turn;
  turn.angle = angle;
  turn.votes = counts[best];
  if (turn.votes > 0) turn.shift = sums[best] / double(turn.votes);
  turn.shift.y *= aspect;
  return turn;
}

}  // namespace

MvPoint LinkedTurn::MoveAt(MvPoint uv, double aspect) const {
  const double u = uv.x - pivot.x, v = (uv.y - pivot.y) / aspect, cosine = std::cos(angle), sine = std::sin(angle);
  return MvPoint{cosine * u - sine * v - u, (sine * u + cosine * v - v) * aspect} + shift;
}

LinkedTurn TurnOfLinks(std::span<const Blip> earlier, std::span<const Blip> later, std::span<const int> following,
                       double aspect) {
  LinkedTurn turn;
  if (!(aspect > 0)) return turn;
  const auto linked = [&](size_t from) { return size_t(following[from]) < later.size(); };
  MvPoint meanEarlier, meanLater;
  int count = 0;
  for (size_t from = 0; from < earlier.size() && from < following.size(); ++from) {
    if (!linked(from)) continue;
    meanEarlier += MvPoint{earlier[from].u, earlier[from].v};
    meanLater += MvPoint{later[following[from]].u, later[following[from]].v};
    ++count;
  }
  if (count < kLeastLinksForTurn) return turn;
  meanEarlier = meanEarlier / double(count);
  meanLater = meanLater / double(count);
  std::vector<double> turns;
  for (size_t from = 0; from < earlier.size() && from < following.size(); ++from) {
    if (!linked(from)) continue;
    const Blip& to = later[following[from]];
    const MvPoint a{earlier[from].u - meanEarlier.x, (earlier[from].v - meanEarlier.y) / aspect},
        b{to.u - meanLater.x, (to.v - meanLater.y) / aspect};
    if (Length(a) < kLeastTurnOffset || Length(b) < kLeastTurnOffset) continue;
    turns.push_back(std::remainder(std::atan2(b.y, b.x) - std::atan2(a.y, a.x), 2 * std::numbers::pi));
  }
  if (turns.size() < size_t(kLeastLinksForTurn)) return turn;
  turn.measured = true;
  turn.angle = Median(turns);
  turn.pivot = meanEarlier;
  turn.shift = meanLater - meanEarlier;
  return turn;
}

MvPoint FrameTurn::Apply(MvPoint uv, double aspect) const {
  const double cosine = std::cos(angle), sine = std::sin(angle), v = uv.y / aspect;
  return {cosine * uv.x - sine * v + shift.x, (sine * uv.x + cosine * v) * aspect + shift.y};
}

std::optional<FrameTurn> FindFrameTurn(std::span<const Blip> earlier, std::span<const Blip> later, double aspect) {
  if (!(aspect > 0)) return {};
  const std::vector<Point> from = Strongest(earlier, aspect), to = Strongest(later, aspect);
  std::vector<int> counts;
  std::vector<MvPoint> sums;
  FrameTurn best;
  const int coarseSteps = int(std::lrint(2 * std::numbers::pi / kCoarseStep));
  for (int step = 0; step < coarseSteps; ++step) {
    const FrameTurn turn = Vote(from, to, step * kCoarseStep - std::numbers::pi, kCoarseBin, aspect, counts, sums);
    if (turn.votes > best.votes) best = turn;
  }
  const double coarse = best.angle;
  best = {};
  const int fineSteps = int(std::lrint(kCoarseStep / kFineStep));
  for (int step = -fineSteps; step <= fineSteps; ++step) {
    const FrameTurn turn =
        Vote(from, to, std::remainder(coarse + step * kFineStep, 2 * std::numbers::pi), kFineBin, aspect, counts, sums);
    if (turn.votes > best.votes) best = turn;
  }
  if (best.votes < kLeastVotes) return {};
  return best;
}
