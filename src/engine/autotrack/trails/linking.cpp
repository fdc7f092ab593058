#include "engine/autotrack/trails/linking.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <numeric>
#include <span>
#include <vector>

#include "core/base/config.h"
#include "core/base/log.h"
#include "core/base/parallel.h"
#include "core/os/assertion.h"
#include "engine/autotrack/blips/blip_grid.h"
#include "engine/autotrack/blips/blips.h"
#include "engine/autotrack/trails/coarse_motion.h"
#include "engine/autotrack/trails/frame_turn.h"
#include "engine/ml/feature_contexts.h"
#include "engine/ml/flow_field.h"
#include "engine/ml/plugin_host.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_attachment.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"

namespace {

// The workers only read the scene; their links are stored between batches.
constexpr size_t kFramesPerBatch = 64;

constexpr int kNearbyLinks = 8, kLeastNearbyLinks = 4;
constexpr double kNearbyReach = 0.1;

struct FrameLinks {
  int earlier = 0, later = 0;
  std::vector<int> following, previous;  // By blip of the earlier and of the later frame.
  MvPoint motion;
  std::vector<CoarseCoef> estimates;  // By object.
};

/// What motion mode 4 predicts with. The runner stays with the scene for later runs; the field, its scale and its lock
/// serve one LinkShot call.
struct LinkingFlow : SceneAttachment {
  void OnSceneReplaced() override {
    runner.reset();
    field.reset();
  }

  std::unique_ptr<OpticalFlowRunner> runner;
  int camera = -1;  // the runner's
  bool configured = false;
  std::shared_ptr<FlowField> field;
  float scaleX = 1, scaleY = 1;  // image pixels per flow pixel
  std::mutex lock;               // one flow computation and its use at a time
};

struct LinkageCache {
  /// Each worker's two grids hand their buffers on from frame pair to frame pair.
  BlipGridStorage predicted, seen, linked, turned;
  std::vector<double> du, dv;
};

/// The mean of the middle half. Two partitions find it in time proportional to the count, so that linking time grows
/// no faster than the number of blips.
double TrimmedMean(std::vector<double>& values) {
  const size_t trim = values.size() > 7 ? values.size() / 4 : 0, kept = values.size() - 2 * trim;
  if (kept == 0) return 0;
  const auto low = values.begin() + ptrdiff_t(trim), high = values.end() - ptrdiff_t(trim);
  std::nth_element(values.begin(), low, values.end());
  std::nth_element(low, high, values.end());
  return std::accumulate(low, high, 0.0) / double(kept);
}

double Median(std::vector<double>& values) {
  const auto middle = values.begin() + ptrdiff_t(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

/// The flow at a place of the field, in its pixels: bilinear inside, along the last column or row at those edges.
std::pair<float, float> SampleFlow(const FlowField& flow, float x, float y) {
  const int i = std::clamp(int(x), 0, flow.width - 1), k = std::clamp(int(y), 0, flow.height - 1);
  const float a = x - float(i), b = y - float(k);
  const auto lerp = [](float s, float t, float w) { return std::fma(w, t, std::fma(-w, s, s)); };
  const auto at = [&](int column, int row, int channel) { return flow.At(column, row)[channel]; };
  std::pair<float, float> result;
  for (int c = 0; c < 2; ++c) {
    const bool lastColumn = i >= flow.width - 1, lastRow = k >= flow.height - 1;
    float value;
    if (!lastColumn && !lastRow) {
      value = lerp(lerp(at(i, k, c), at(i + 1, k, c), a), lerp(at(i, k + 1, c), at(i + 1, k + 1, c), a), b);
    } else if (lastColumn && !lastRow) {
      value = lerp(at(i, k, c), at(i, k + 1, c), b);
    } else if (!lastColumn) {
      value = lerp(at(i, k, c), at(i + 1, k, c), a);
    } else {
      value = at(i, k, c);
    }
    (c == 0 ? result.first : result.second) = value;
  }
  return result;
}

MvPoint ArealShift(const ArealMap& map, const Blip& blip) {
  const auto cell = [](float place, int count) { return std::clamp(int(std::lrint(place)), 0, count - 1); };
  const int column = cell((blip.u - map.originU) * map.scaleU, map.columns);
  const int row = cell((blip.v - map.originV) * map.scaleV, map.rows);
  const ArealMap::Cell& shift = map.cells[row * map.columns + column];
  return {shift.du, shift.dv};
}

class Linker {
 public:
  Linker(MrvI& scene, int shotA, int shotB)
      : scene_(scene),
        shotA_(shotA),
        shotB_(shotB),
        mode_(Shots(scene).GetCameraConfigMest(shotA)),
        objects_(ObjectsOfShot(scene, shotA)),
        radius_(Db(scene).Get<double>(SHOT, shotA, SHOT_BLIPAR, SHOT_BLIPAR_SMLMATCH)),
        margin_(Db(scene).Get<double>(SHOT, shotA, SHOT_BLIPAR, SHOT_BLIPAR_SMLMARG)),
        refine_(GlobalConfig().Number(ShotMotionProfile(scene, shotA), FourCC("rlnk")) != 0) {
    for (int object = 0; object < Db(scene).Count(OBJECT); ++object) {
      const int opposite =
          IsPair() && Objects(scene).GetObjShot(object) == shotB ? Objects(scene).GetObjOpposite(object) : -1;
      objectInShotA_.push_back(opposite < 0 ? object : opposite);
    }
    if (mode_ == kMotionFlow) {
      flow_ = &Attached<LinkingFlow>(scene);
      if (!flow_->configured) FallBackFromFlow("no optical-flow model is installed");
    }
  }

  bool IsPair() const { return shotA_ != shotB_; }

  /// The frame that `frame` links back to; -1 when it takes no part.
  int EarlierFrame(int frame) const {
    const int start = Shots(scene_).GetShotStart(shotA_);
    if (frame < start || frame > Shots(scene_).GetShotEnd(shotA_)) return -1;
    if (Shots(scene_).IsShotSkipFrame(shotA_, frame) || Shots(scene_).IsShotSkipFrame(shotB_, frame)) return -1;
    if (IsPair()) return frame;
    while (--frame >= start) {
      if (!Shots(scene_).IsShotSkipFrame(shotA_, frame)) return frame;
    }
    return -1;
  }

  void Match(FrameLinks& links, LinkageCache& cache) const {
    const auto before = FrameBlips(scene_, shotA_, links.earlier), now = FrameBlips(scene_, shotB_, links.later);
    BlipGrid predicted, seen;
    Predict(before, links, predicted, cache.predicted);
    InitGrid(seen, int(now.size()), cache.seen);
    for (const Blip& blip : now) {
      const int object = size_t(blip.obj) < objectInShotA_.size() ? objectInShotA_[blip.obj] : blip.obj;
      seen.Insert({blip.u, blip.v, blip.type, object});
    }
    LinkMutualNearest(predicted, seen, links);
    if (refine_ && !IsPair()) FollowTurn(before, now, predicted, seen, links, cache);
    Finish(before, now, links, predicted, seen, cache);
  }

  /// Where the picture turned more than the areal map follows, links the frame again from the moves of each blip's
  /// linked neighbours, turned as the links turn.
  void FollowTurn(std::span<const Blip> before, std::span<const Blip> now, BlipGrid& predicted, const BlipGrid& seen,
                  FrameLinks& links, LinkageCache& cache) const {
    LinkByFrameTurn(before, now, predicted, seen, links, cache);
    const LinkedTurn turn = TurnOfLinks(before, now, links.following, Shots(scene_).GetShotAspect(shotA_));
    if (!turn.IsFollowed()) return;
    const std::vector<MvPoint> moves = MovesOfNearbyLinks(before, now, links, turn, cache);
    predicted.ReturnTo(cache.predicted);
    InitGrid(predicted, int(before.size()), cache.predicted);
    for (size_t i = 0; i < before.size(); ++i)
      predicted.Insert(
          {float(before[i].u + moves[i].x), float(before[i].v + moves[i].y), before[i].type, before[i].obj});
    LinkMutualNearest(predicted, seen, links);
  }

  /// The frame's motion from its links, and the grids' buffers back to the worker.
  void Finish(std::span<const Blip> before, std::span<const Blip> now, FrameLinks& links, BlipGrid& predicted,
              BlipGrid& seen, LinkageCache& cache) const {
    cache.du.clear();
    cache.dv.clear();
    for (int from = 0; from < int(before.size()); ++from) {
      const int to = links.following[from];
      if (to < 0) continue;
      cache.du.push_back(now[to].u - before[from].u);
      cache.dv.push_back(now[to].v - before[from].v);
    }
    links.motion = {TrimmedMean(cache.du), TrimmedMean(cache.dv)};
    predicted.ReturnTo(cache.predicted);
    seen.ReturnTo(cache.seen);
  }

  void Store(const FrameLinks& links) {
    if (IsPair()) {
      Db(scene_).PutArray(DT_INTARR, links.following, SHOT, shotA_, SHOT_XBINDEX, links.later);
      Db(scene_).PutArray(DT_INTARR, links.previous, SHOT, shotB_, SHOT_XBINDEX, links.later);
      return;
    }
    StoreLinks(links.earlier, &Blip::following, links.following);
    StoreLinks(links.later, &Blip::previous, links.previous);
    Db(scene_).Put(links.motion, SHOT, shotA_, SHOT_AVGVEL, links.later);
    if (links.estimates.empty()) return;
    for (int object : objects_) Db(scene_).Put(links.estimates[object], OBJECT, object, OBJ_MOTEST, links.later);
  }

 private:
  /// Links each predicted blip of the earlier frame with the blip of the later frame that is nearest to its prediction,
  /// where the two choose each other unambiguously.
  void LinkMutualNearest(const BlipGrid& predicted, const BlipGrid& seen, FrameLinks& links) const {
    links.following.assign(size_t(predicted.Count()), -1);
    links.previous.assign(size_t(seen.Count()), -1);
    for (int from = 0; from < predicted.Count(); ++from) {
      const int to = seen.FindUnambiguous(predicted[from], radius_, margin_).index;
      if (to < 0 || predicted.FindUnambiguous(seen[to], radius_, margin_).index != from) continue;
      links.following[from] = to;
      links.previous[to] = from;
    }
  }

  /// Where the picture as a whole turned more than the areal map follows, its blips link more often when they are
  /// moved by that turn and shift: those links replace the map's when there are more of them.
  void LinkByFrameTurn(std::span<const Blip> before, std::span<const Blip> now, const BlipGrid& predicted,
                       const BlipGrid& seen, FrameLinks& links, LinkageCache& cache) const {
    const double aspect = Shots(scene_).GetShotAspect(shotA_);
    const std::optional<FrameTurn> turn = FindFrameTurn(before, now, aspect);
    if (!turn || std::abs(turn->angle) < kLeastFollowedTurn) return;
    BlipGrid turned;
    InitGrid(turned, int(before.size()), cache.turned);
    for (int i = 0; i < predicted.Count(); ++i) {
      const MvPoint at = turn->Apply({before[i].u, before[i].v}, aspect);
      turned.Insert({float(at.x), float(at.y), predicted[i].type, predicted[i].object});
    }
    FrameLinks byTurn;
    LinkMutualNearest(turned, seen, byTurn);
    turned.ReturnTo(cache.turned);
    // The search tries turns a step apart: the links it gives must turn by as much.
    if (!TurnOfLinks(before, now, byTurn.following, aspect).IsFollowed()) return;
    const auto count = [](const std::vector<int>& following) {
      return std::ranges::count_if(following, [](int to) { return to >= 0; });
    };
    if (count(byTurn.following) <= count(links.following)) return;
    links.following = std::move(byTurn.following);
    links.previous = std::move(byTurn.previous);
  }

  /// For each blip of the earlier frame, the move that the links of the blips nearest to it show: each neighbour's
  /// own move, turned by the links' turn about that neighbour, carried to the blip, and the median of those, each
  /// axis by itself. Where fewer than kLeastNearbyLinks links lie within kNearbyReach, the blip's first link's own
  /// move, else the move of the links' turn and shift, else none.
  std::vector<MvPoint> MovesOfNearbyLinks(std::span<const Blip> before, std::span<const Blip> now,
                                          const FrameLinks& links, const LinkedTurn& turn, LinkageCache& cache) const {
    const double aspect = Shots(scene_).GetShotAspect(shotA_), cosine = std::cos(turn.angle),
                 sine = std::sin(turn.angle);
    // The move that a point `offset` from a linked blip makes beyond the blip's own, in image coordinates.
    const auto turned = [&](MvPoint offset) {
      const double u = offset.x, v = offset.y / aspect;
      return MvPoint{cosine * u - sine * v - u, (sine * u + cosine * v - v) * aspect};
    };
    std::vector<MvPoint> moves(before.size());
    BlipGrid linked;
    InitGrid(linked, int(before.size()), cache.linked);
    std::vector<int> linkedBlip;
    for (int from = 0; from < int(before.size()); ++from) {
      if (links.following[from] < 0) continue;
      linked.Insert({before[from].u, before[from].v, 0, before[from].obj});
      linkedBlip.push_back(from);
    }
    std::array<BlipGrid::Hit, kNearbyLinks> hits;
    std::vector<double> du, dv;
    for (size_t i = 0; i < before.size(); ++i) {
      const int found =
          linked.FindNearest({before[i].u, before[i].v, BlipGrid::kAnyType, before[i].obj}, kNearbyReach, hits);
      if (found < kLeastNearbyLinks) {
        if (links.following[i] >= 0)
          moves[i] = {now[links.following[i]].u - before[i].u, now[links.following[i]].v - before[i].v};
        else if (turn.measured)
          moves[i] = turn.MoveAt({before[i].u, before[i].v}, aspect);
        continue;
      }
      du.clear();
      dv.clear();
      for (int hit = 0; hit < found; ++hit) {
        const int from = linkedBlip[hits[hit].index];
        const Blip& to = now[links.following[from]];
        const MvPoint move = MvPoint{to.u - before[from].u, to.v - before[from].v} +
                             turned({before[i].u - before[from].u, before[i].v - before[from].v});
        du.push_back(move.x);
        dv.push_back(move.y);
      }
      moves[i] = {Median(du), Median(dv)};
    }
    linked.ReturnTo(cache.linked);
    return moves;
  }

  // The flow of the learned features serves every worker through one field, one frame pair at a time. Without it
  // linking goes on without a prediction, and says so once.
  void FallBackFromFlow(const std::string& reason) const {
    if (flowFailed_.exchange(true)) return;
    LogError("Linking predicts no motion where the optical flow failed: " + reason);
  }

  /// Shifts the blips by the flow from the earlier to the later frame; false when there is no flow for the pair.
  /// A grid over the image of the first shot, on the worker's storage.
  void InitGrid(BlipGrid& grid, int count, BlipGridStorage& storage) const {
    const ShotImageSize image = Shots(scene_).GetShotImageSize(shotA_);
    grid.Init(count, image.width, image.height, &storage, Shots(scene_).GetShotAspect(shotA_));
  }

  bool PredictByFlow(std::span<const Blip> blips, const FrameLinks& links, BlipGrid& grid,
                     BlipGridStorage& storage) const {
    if (!flow_ || !flow_->configured || !flow_->field || blips.empty()) return false;
    std::lock_guard lock(flow_->lock);
    const int status = flow_->runner->Compute(links.earlier, IsPair() ? links.earlier : links.later, flow_->field);
    if (status != ML::OK) {
      FallBackFromFlow(std::string("the plug-in answered ") + MLStatusText(status));
      return false;
    }
    const FlowField& field = *flow_->field;
    const ShotImageSize image = Shots(scene_).GetShotImageSize(shotA_);
    if (field.width <= 0 || field.height <= 0 || image.width <= 0 || image.height <= 0) return false;
    const float width = float(field.width), height = float(field.height);
    InitGrid(grid, int(blips.size()), storage);
    for (const Blip& blip : blips) {
      const float x = (blip.u + 1) * 0.5f * width - 0.5f, y = (blip.v + 1) * 0.5f * height - 0.5f;
      const auto [du, dv] = SampleFlow(field, x, y);
      const float u = 2 * ((x + du) * flow_->scaleX + 0.5f) / float(image.width) - 1;
      const float v = 2 * ((y + dv) * flow_->scaleY + 0.5f) / float(image.height) - 1;
      grid.Insert({u, v, blip.type, blip.obj});
    }
    return true;
  }

  void Predict(std::span<const Blip> blips, FrameLinks& links, BlipGrid& grid, BlipGridStorage& storage) const {
    if (mode_ == kMotionFlow && PredictByFlow(blips, links, grid, storage)) return;
    if (mode_ == kMotionEstimate && !IsPair()) {
      links.estimates.resize(objectInShotA_.size());
      CoarseEstimator estimator(scene_);
      for (int object : objects_) {
        estimator.Estimate(shotA_, object, links.earlier, links.later);
        links.estimates[object] = estimator.Result();
      }
    }
    ArealMap map;
    if (mode_ == kMotionAreal || mode_ == kMotionArealGrid)
      map = Db(scene_).GetOr(map, SHOT, shotA_, IsPair() ? SHOT_CROSSMAP : SHOT_AREALMAP, links.later);
    const bool useMap =
        map.frame == links.earlier && map.columns > 0 && map.rows > 0 && map.rows <= AREAL_MAX / map.columns;

    InitGrid(grid, int(blips.size()), storage);
    for (const Blip& blip : blips) {
      MvPoint uv{blip.u, blip.v};
      if (useMap) uv += ArealShift(map, blip);
      if (size_t(blip.obj) < links.estimates.size()) uv = ApplyMotionEstimate(links.estimates[blip.obj], uv);
      grid.Insert({float(uv.x), float(uv.y), blip.type, blip.obj});
    }
  }

  void StoreLinks(int frame, int32_t Blip::*field, std::span<const int> links) {
    // A whole-tree transaction has its own copy, so the list may change in place. Otherwise the list is stored anew
    // as one change, and a frame without a list, which links as an empty one, gets an empty list.
    if (Db(scene_).IsMondoHolding()) {
      if (links.empty()) return;
    } else {
      PutFrameBlips(scene_, shotA_, frame, FrameBlips(scene_, shotA_, frame));
      if (links.empty()) return;
    }
    const std::span<Blip> blips = Db(scene_).PatchList<Blip>(BLIP, shotA_, frame);
    for (size_t i = 0; i < links.size(); ++i) blips[i].*field = links[i];
  }

  MrvI& scene_;
  int shotA_, shotB_, mode_;
  LinkingFlow* flow_ = nullptr;
  mutable std::atomic<bool> flowFailed_{false};
  std::vector<int> objects_, objectInShotA_;
  double radius_, margin_;
  bool refine_;
};

}  // namespace

void PrepareFlowField(MrvI& scene, int shot) {
  LinkingFlow& flow = Attached<LinkingFlow>(scene);
  // A runner keeps the frames of its own camera's shot: another camera needs its own.
  const int camera = Shots(scene).GetShotCamera(shot);
  if (!flow.runner || flow.camera != camera) {
    flow.runner = std::make_unique<OpticalFlowRunner>(scene, camera);
    flow.camera = camera;
  }
  flow.configured = flow.runner->Configure();
  if (!flow.field) flow.field = std::make_shared<FlowField>();
  const auto [width, height] = flow.configured ? flow.runner->WorkingSize() : std::pair(0, 0);
  if (flow.field->width != width || flow.field->height != height) *flow.field = FlowField(width, height);
  const ShotImageSize image = Shots(scene).GetShotImageSize(shot);
  flow.scaleX = width > 0 ? float(image.width) / float(width) : 1;
  flow.scaleY = height > 0 ? float(image.height) / float(height) : 1;
}

bool LinkFrames(MrvI& scene, int shotA, int shotB, int first, int last, Progress& progress) {
  if (first > last) AssertFailed("sfrm <= efrm");
  // A stopped run links nothing, and leaves the motion estimates of the range as they are.
  if (progress.Cancelled()) return false;
  if (Shots(scene).GetCameraConfigMest(shotA) == kMotionFlow) PrepareFlowField(scene, shotA);
  Linker linker(scene, shotA, shotB);
  if (linker.IsPair()) {
    // The per-frame lists of the pair reach the end of the range, also when its last frames are skipped.
    for (int shot : {shotA, shotB}) Db(scene).PutArray(DT_INTARR, std::vector<int>(), SHOT, shot, SHOT_XBINDEX, last);
  } else {
    Shots(scene).ClearShotAvgVel(shotA, first, last);
    Objects(scene).ClearObjMotionEstimates(shotA, first, last);
  }
  std::vector<FrameLinks> frames;
  for (int frame = first; frame <= last; ++frame) {
    const int earlier = linker.EarlierFrame(frame);
    if (earlier < 0) continue;
    frames.emplace_back().earlier = earlier;
    frames.back().later = frame;
  }
  std::vector<LinkageCache> caches(ParallelSlotCount());
  std::atomic<int> linked = 0;
  // A cancel stops new frames from being matched; the frames not matched keep their old links.
  for (size_t start = 0; start < frames.size(); start += kFramesPerBatch) {
    const std::span<FrameLinks> batch =
        std::span(frames).subspan(start, std::min(kFramesPerBatch, frames.size() - start));
    std::vector<char> matched(batch.size(), 0);
    ParallelFor(
        int(batch.size()),
        [&](int item, int worker) {
          if (progress.Cancelled()) return;
          linker.Match(batch[item], caches[worker]);
          matched[item] = 1;
          progress.Step(++linked, double(frames.size()));
        },
        1);
    // The frame reported is the one whose links are stored next, so it moves in frame order.
    for (size_t i = 0; i < batch.size(); ++i) {
      if (matched[i]) {
        progress.SetCurrentFrame(batch[i].later);
        linker.Store(batch[i]);
      }
      batch[i] = {};  // its links are in the scene now
    }
    if (progress.Cancelled()) return false;
  }
  return true;
}

void LinkShot(MrvI& scene, int shot, int first, int last, Progress& progress) {
  // The field is prepared by each linking that predicts with the flow and lives for this run; the runner stays.
  struct DropFlowField {
    ~DropFlowField() { Attached<LinkingFlow>(scene).field.reset(); }
    MrvI& scene;
  } dropFlowField{scene};
  if (!Shots(scene).IsStereoShot(shot)) {
    LinkFrames(scene, shot, shot, first, last, progress);
    return;
  }
  const int left = Shots(scene).GetStereoLeft(shot), right = Shots(scene).GetStereoRight(left);
  for (const auto& [a, b] : {std::pair(left, left), {right, right}, {left, right}}) {
    if (!LinkFrames(scene, a, b, first, last, progress)) return;
  }
}
