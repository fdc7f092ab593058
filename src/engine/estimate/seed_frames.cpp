#include "engine/estimate/seed_frames.h"

#include <algorithm>

#include "engine/bundle/crank_model.h"

namespace {

constexpr int kFewestShared = 8;

int Seen(const CrankObject& o, int f) {
  int count = 0;
  for (const auto& tracker : o.trackers) count += tracker->SeenAt(f) && IsFinite(tracker->obs[f].Point());
  return count;
}

int Shared(const CrankObject& o, int a, int b) {
  int count = 0;
  for (const auto& tracker : o.trackers) {
    count += tracker->SeenAt(a) && tracker->SeenAt(b) && IsFinite(tracker->obs[a].Point()) &&
             IsFinite(tracker->obs[b].Point());
  }
  return count;
}

}  // namespace

std::optional<SeedFramePair> ChooseSeedFrames(CrankModel& model, int object, const EstimateSettings& settings) {
  if (settings.chooseSeedFrames) return settings.chooseSeedFrames(model, object);
  const CrankObject& o = *model.obj[object];
  int first = -1, most = 0;
  for (int f = 0; f < o.frameCount; ++f) {
    const int seen = Seen(o, f);
    if (seen > most) {
      most = seen;
      first = f;
    }
  }
  if (first < 0 || most < kFewestShared) return std::nullopt;
  const int need = std::max(kFewestShared, most * 3 / 5);
  int second = -1, span = 0;
  for (int f = 0; f < o.frameCount; ++f) {
    if (f == first || std::abs(f - first) <= span || Shared(o, first, f) < need) continue;
    second = f;
    span = std::abs(f - first);
  }
  if (second < 0) return std::nullopt;
  return SeedFramePair{first, second};
}
