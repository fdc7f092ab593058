#include "engine/autotrack/blips/areal_map.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "core/base/config.h"
#include "core/os/assertion.h"
#include "engine/autotrack/blips/blips.h"
#include "engine/autotrack/blips/place_search.h"
#include "engine/autotrack/trails/coarse_motion.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"

namespace {

using areal::BlockDifference;
using areal::BlockRowSums;
using areal::kQuarterBands;
using areal::Pixel;
using areal::PlaceFloors;
using areal::SearchNearSAD;
using areal::SearchPlacesSAD;
using areal::Ties;

constexpr double kPatchShare = 0.075;
constexpr int kWidestCoarsePatch = 23;
/// How far about twice the coarser level's answer the guess of the exhaustive search is refined on the full frame, and
/// on the halvings between: twice a coarser answer mostly lies within a pixel of the finer one, and a guess off by
/// more only leaves the exhaustive search more to weigh.
constexpr int kFullRefineRadius = 2, kHalvedRefineRadius = 1;

struct Guide {
  MvPoint from, to;
};

/// Sizes are in pixels; the search margin is in image coordinates, both directions together.
struct GridPlan {
  int columns = 10, rows = 5, levels = 1;
  Pixel patch;
  MvPoint margin;
};

int Rint(double value) { return int(std::lrint(value)); }
int RoundUp(int value, int multiple) { return (value + multiple - 1) / multiple * multiple; }

/// The grid the shot's motion profile sets.
GridPlan PlanGrid(const MrvI& scene, int shot, bool acrossEyes) {
  const ConfigTable& config = GlobalConfig();
  const int profile = ShotMotionProfile(scene, shot);
  const auto [width, height] = Shots(scene).GetShotImageSize(shot);
  GridPlan plan;
  const int patchWidth = Rint(width * config.Number(profile, FourCC("refx")));
  for (int size = patchWidth; size > kWidestCoarsePatch; size /= 2) ++plan.levels;
  plan.columns = config.Integer(profile, FourCC("xgrd"));
  plan.rows = config.Integer(profile, FourCC("ygrd"));
  if (plan.columns * plan.rows > AREAL_MAX) AssertFailed("areal_xg*areal_yg <= AREAL_MAX");
  plan.patch = {RoundUp(patchWidth, 16), Rint(height * config.Number(profile, FourCC("refy")))};
  const int section = acrossEyes ? FourCC("rdst") : profile;
  plan.margin = {config.Number(section, FourCC("schx")), config.Number(section, FourCC("schy"))};
  return plan;
}

/// The trackers that may guide a map within one shot: of every object on the shot, in object order, the shown
/// trackers of its list, in list order.
std::vector<int> CollectShotGuides(const MrvI& scene, int shot) {
  std::vector<int> trackers;
  for (int object = 0, count = Db(scene).Count(OBJECT); object < count; ++object) {
    if (Db(scene).Get<int>(OBJECT, object, OBJ_SHOT) != shot) continue;
    for (const int tracker : Trackers(scene).ObjTrackers(object)) {
      if (Db(scene).Get<bool>(TRACKER, tracker, TRACKER_SHOWN)) trackers.push_back(tracker);
    }
  }
  return trackers;
}

/// Each tracker's move from one frame to the other, where it is valid at both.
std::vector<Guide> GetShotGuidePositions(const MrvI& scene, const std::vector<int>& trackers, int from, int to) {
  std::vector<Guide> guides;
  for (const int tracker : trackers) {
    const auto a = Trackers(scene).GetTkValidUV(tracker, from), b = Trackers(scene).GetTkValidUV(tracker, to);
    if (a && b) guides.push_back({*a, *b});
  }
  return guides;
}

/// The linked trackers of a stereo pair, in tracker order, the one on shot A first. A pair that links both ways is
/// listed twice, which changes no map.
std::vector<std::pair<int, int>> CollectStereoGuides(const MrvI& scene, int shotA, int shotB) {
  std::vector<std::pair<int, int>> pairs;
  for (int tracker = 0, count = Db(scene).Count(TRACKER); tracker < count; ++tracker) {
    const int link = Db(scene).Get<int>(TRACKER, tracker, TRACKER_LINK);
    if (link < 0 || link >= count) continue;
    const int shot = Trackers(scene).GetTkShot(tracker), linkShot = Trackers(scene).GetTkShot(link);
    if (shot == shotA && linkShot == shotB) pairs.emplace_back(tracker, link);
    if (shot == shotB && linkShot == shotA) pairs.emplace_back(link, tracker);
  }
  return pairs;
}

/// Both eyes' positions of each pair at the one frame, where both are valid.
std::vector<Guide> GetStereoGuidePositions(const MrvI& scene, const std::vector<std::pair<int, int>>& pairs,
                                           int frame) {
  std::vector<Guide> guides;
  for (const auto& [a, b] : pairs) {
    const auto at = Trackers(scene).GetTkValidUV(a, frame), bt = Trackers(scene).GetTkValidUV(b, frame);
    if (at && bt) guides.push_back({*at, *bt});
  }
  return guides;
}

// Along one shot a tracker moves from the first frame to the second; across two shots (a stereo pair) the linked
// trackers are compared at the second frame, where both eyes see the same moment.
std::vector<Guide> CollectGuides(const MrvI& scene, ShotFrame from, ShotFrame to) {
  if (from.shot == to.shot)
    return GetShotGuidePositions(scene, CollectShotGuides(scene, from.shot), from.frame, to.frame);
  return GetStereoGuidePositions(scene, CollectStereoGuides(scene, from.shot, to.shot), to.frame);
}

void LoadPyramid(MrvI& scene, ShotFrame source, int levels, std::vector<RGBImage>& pyramid) {
  pyramid.resize(levels);
  GetShotCache(scene, source.shot).GetRGBImage(source.frame, std::nullopt, pyramid[0]);
  for (int level = 1; level < levels; ++level) HalveRegion(pyramid[level - 1], pyramid[level]);
}

/// The place in `to` of the patch at `origin` of `from`, found on the smallest images within the plan's margin and
/// refined on each larger one; the patch itself when the margin reaches less than a pixel there. The smallest images'
/// search starts from whichever of the patch's own place and the `seeds` (moves on those images, such as the
/// neighbouring cells') differs least, so that its bounds pass over more places; `moved` receives the move it found
/// there.
Pixel SearchCoarseToFine(const GridPlan& plan, const std::vector<RGBImage>& from, const std::vector<RGBImage>& to,
                         Pixel origin, std::span<const BlockRowSums* const> tables, PlaceFloors& floors,
                         std::span<const Pixel> seeds, Pixel& moved) {
  const int width = from[0].width, height = from[0].height, top = plan.levels - 1;
  const auto at = [](Pixel p, int level) { return Pixel{p.x >> level, p.y >> level}; };
  const Pixel reach = at({Rint(plan.margin.x * width / 2), Rint(plan.margin.y * height / 2)}, top);
  moved = {0, 0};
  if (reach.x <= 0 || reach.y <= 0) return origin;
  const auto tableOf = [&](int level) { return size_t(level) < tables.size() ? tables[size_t(level)] : nullptr; };
  // The full frame's search leaves the floors of its places, which the exhaustive search then passes over.
  const auto floorsOf = [&](int level) { return level == 0 ? &floors : nullptr; };
  const Pixel centre = at(origin, top), patch = at(plan.patch, top);
  const RGBImage& coarse = to[top];
  const Pixel first{std::max(centre.x - reach.x, 0), std::max(centre.y - reach.y, 0)};
  const Pixel last{std::min(centre.x + reach.x, coarse.width - patch.x),
                   std::min(centre.y + reach.y, coarse.height - patch.y)};
  Pixel found = centre;
  if (first.x <= last.x && first.y <= last.y) {
    Pixel guess = centre;
    int64_t least = BlockDifference(from[top], centre, coarse, centre, patch, INT64_MAX);
    for (const Pixel seed : seeds) {
      const Pixel place{centre.x + seed.x, centre.y + seed.y};
      if (place.x < first.x || place.x > last.x || place.y < first.y || place.y > last.y) continue;
      if (const int64_t sum = BlockDifference(from[top], centre, coarse, place, patch, least); sum < least) {
        least = sum;
        guess = place;
      }
    }
    found =
        SearchPlacesSAD(from[top], centre, patch, coarse, first, last, guess, Ties::Guess, tableOf(top), floorsOf(top));
  }
  moved = {found.x - centre.x, found.y - centre.y};
  for (int level = top - 1; level >= 0; --level) {
    const RGBImage& image = to[level];
    const Pixel size = at(plan.patch, level);
    const Pixel guess{std::min(2 * found.x, image.width - size.x), std::min(2 * found.y, image.height - size.y)};
    const int radius = level == 0 ? kFullRefineRadius : kHalvedRefineRadius;
    found = SearchNearSAD(from[level], at(origin, level), size, image, guess, {radius, radius}, tableOf(level),
                          floorsOf(level));
  }
  return found;
}

/// A cell of a configured grid: the patch of the first image about the cell's centre, sought at every place of the
/// search block about the same centre in the second image; the least difference wins, the earliest of equal ones.
/// None when the patch is not inside the first image or the block, cut to the second image, cannot hold it.
/// `tables` holds the second image's sums at each level of its pyramid, where they were made. `seeds` and `moved` are
/// SearchCoarseToFine's; `moved` is left alone when the cell is not searched.
std::optional<MvPoint> MatchGridCell(const GridPlan& plan, const std::vector<RGBImage>& from,
                                     const std::vector<RGBImage>& to, MvPoint centre,
                                     std::span<const BlockRowSums* const> tables, std::span<const Pixel> seeds,
                                     std::optional<Pixel>& moved) {
  const RGBImage &first = from[0], &second = to[0];
  const int width = first.width, height = first.height;
  const Pixel patch = plan.patch;
  const Pixel middle{Rint((centre.x + 1) / 2 * width - 0.5), Rint((centre.y + 1) / 2 * height - 0.5)};
  const Pixel origin{middle.x - patch.x / 2, middle.y - patch.y / 2};
  if (origin.x < 0 || origin.y < 0 || origin.x + patch.x >= width || origin.y + patch.y >= height) return {};
  // The block is as wide as the patch and the search range, in whole groups of 16 pixels, cut to the second image.
  const auto block = [](int search, int size, int centreAt, int extent) {
    int length = (search + size + 15) / 16 * 16, start = centreAt - length / 2;
    if (start < 0) {
      length += start;
      start = 0;
    }
    return std::pair{start, std::min(length, extent - start)};
  };
  const auto [blockX, blockWidth] = block(Rint(width * plan.margin.x), patch.x, middle.x, second.width);
  const auto [blockY, blockHeight] = block(Rint(height * plan.margin.y), patch.y, middle.y, second.height);
  if (blockWidth < patch.x || blockHeight < patch.y) return {};
  const Pixel firstPlace{blockX, blockY}, lastPlace{blockX + blockWidth - patch.x, blockY + blockHeight - patch.y};
  // The coarse search's answer starts the exhaustive one off near its least difference, so that the bounds pass over
  // most places; the answer is the same from any start.
  Pixel guess = origin;
  PlaceFloors floors;
  if (second.width == width && second.height == height && from.size() == to.size()) {
    Pixel coarse;
    guess = SearchCoarseToFine(plan, from, to, origin, tables, floors, seeds, coarse);
    moved = coarse;
  }
  guess = {std::clamp(guess.x, firstPlace.x, lastPlace.x), std::clamp(guess.y, firstPlace.y, lastPlace.y)};
  const Pixel found = SearchPlacesSAD(first, origin, patch, second, firstPlace, lastPlace, guess, Ties::Earliest,
                                      tables.empty() ? nullptr : tables[0], nullptr, &floors);
  return MvPoint{2.0 * (found.x - origin.x) / width, 2.0 * (found.y - origin.y) / height};
}

MvPoint NearestGuideMotion(const std::vector<Guide>& guides, MvPoint centre, double aspect) {
  const Guide nearest = std::ranges::min(guides, {}, [&](const Guide& guide) {
    return LengthSquared(MvPoint{(guide.from.x - centre.x) * aspect, guide.from.y - centre.y});
  });
  return nearest.to - nearest.from;
}

}  // namespace

ArealPyramidShare::ArealPyramidShare(int shot, int first, std::vector<int> uses)
    : shot_(shot), first_(first), uses_(std::move(uses)), entries_(uses_.size()) {}

const std::vector<RGBImage>* ArealPyramidShare::Acquire(MrvI& scene, ShotFrame frame, int levels) {
  const size_t index = size_t(frame.frame - first_);
  if (frame.shot != shot_ || frame.frame < first_ || index >= entries_.size()) return nullptr;
  std::unique_lock lock(mutex_);
  if (Entry* entry = entries_[index].get()) {
    built_.wait(lock, [&] { return entry->ready; });
    return entry->levels == levels ? &entry->pyramid : nullptr;
  }
  entries_[index] = std::make_unique<Entry>();
  Entry& entry = *entries_[index];
  entry.levels = levels;
  if (!spares_.empty()) {
    entry.pyramid = std::move(spares_.back());
    spares_.pop_back();
  }
  // Built outside the lock, so that the other frames' pyramids go on being built and handed out meanwhile. A builder
  // waits for nothing, so a worker waiting here is never waited for.
  lock.unlock();
  LoadPyramid(scene, frame, levels, entry.pyramid);
  lock.lock();
  entry.ready = true;
  built_.notify_all();
  return &entry.pyramid;
}

void ArealPyramidShare::Done(int frame) {
  const size_t index = size_t(frame - first_);
  if (frame < first_ || index >= uses_.size()) return;
  const std::lock_guard lock(mutex_);
  if (--uses_[index] > 0 || !entries_[index]) return;
  spares_.push_back(std::move(entries_[index]->pyramid));
  entries_[index].reset();
}

int ArealPyramidShare::Held() const {
  const std::lock_guard lock(mutex_);
  return int(std::ranges::count_if(entries_, [](const auto& entry) { return entry != nullptr; }));
}

namespace {

/// A grid's cells, row by row from the first at `origin`, `step` apart, in image coordinates.
ArealMap GridOf(int frame, int columns, int rows, MvPoint origin, MvPoint step) {
  ArealMap map{frame,           columns,           rows,
               float(origin.x), float(origin.y),   float(step.x),
               float(step.y),   float(1 / step.x), float(1 / step.y)};
  return map;
}

/// Both frames' pyramids, from the share when it has them, else read into the workspace.
std::pair<const std::vector<RGBImage>*, const std::vector<RGBImage>*> PyramidsOf(MrvI& scene, ShotFrame from,
                                                                                 ShotFrame to, int levels,
                                                                                 ArealWorkspace& workspace,
                                                                                 ArealPyramidShare* share) {
  const auto pyramidOf = [&](ShotFrame frame, std::vector<RGBImage>& own) {
    if (const std::vector<RGBImage>* shared = share ? share->Acquire(scene, frame, levels) : nullptr) return shared;
    LoadPyramid(scene, frame, levels, own);
    return static_cast<const std::vector<RGBImage>*>(&own);
  };
  // The later frame first: its worker has just read it, and the worker on the earlier one may still be building
  // that one's, which is then ready or nearly so.
  const std::vector<RGBImage>* later = pyramidOf(to, workspace.to);
  return {pyramidOf(from, workspace.from), later};
}

}  // namespace

bool BuildArealGridMap(MrvI& scene, int secondShot, int secondFrame, int firstShot, int firstFrame, ArealMap* out,
                       ArealWorkspace* scratch, ArealPyramidShare* share) {
  const auto deliver = [&](const ArealMap& map) {
    if (out)
      *out = map;
    else if (secondFrame >= 0)
      Db(scene).Put(map, SHOT, secondShot, SHOT_AREALMAP, secondFrame);
  };
  if (firstFrame < 0 || secondFrame < 0) {
    deliver(ArealMap());
    return false;
  }
  const ShotFrame from{firstShot, firstFrame}, to{secondShot, secondFrame};
  const double aspect = (Shots(scene).GetShotAspect(from.shot) + Shots(scene).GetShotAspect(to.shot)) / 2;
  const GridPlan plan = PlanGrid(scene, from.shot, from.shot != to.shot);
  // A grid without columns or rows has no cell to measure, and so has measured them all.
  const MvPoint step{(2 - plan.margin.x) / plan.columns, (2 - plan.margin.y) / plan.rows};
  const MvPoint origin = (step + plan.margin) / 2 - MvPoint{1, 1};
  ArealMap map = GridOf(from.frame, plan.columns, plan.rows, origin, step);
  const int cells = plan.columns * plan.rows;

  const std::vector<Guide> guides = CollectGuides(scene, from, to);
  ArealWorkspace own;
  ArealWorkspace& workspace = scratch ? *scratch : own;
  std::pair<const std::vector<RGBImage>*, const std::vector<RGBImage>*> pyramids{};
  std::deque<BlockRowSums> tables;
  std::vector<const BlockRowSums*> tableOf;
  if (guides.empty() && cells > 0) {
    pyramids = PyramidsOf(scene, from, to, plan.levels, workspace, share);
    // Every cell's blocks lie on the later frame, and most of them overlap others: their rows are summed once for
    // each level of its pyramid.
    workspace.rowSums.resize(pyramids.second->size());
    for (size_t level = 0; level < pyramids.second->size(); ++level) {
      const RGBImage& later = (*pyramids.second)[level];
      const Pixel size{plan.patch.x >> level, plan.patch.y >> level};
      if (size.x <= 0 || size.y <= 0 || size.x > later.width || size.y > later.height) break;
      tables.emplace_back(later, 0, later.width - size.x, 0, later.height, 3 * size.x & ~15, workspace.rowSums[level]);
      tableOf.push_back(&tables.back());
    }
    // The quarters of a block are as high as each other when its height is a multiple of four, and then they share
    // one range of sums; else the whole blocks are ranged.
    if (!tables.empty())
      tables.front().RangeBandSums(plan.patch.y % kQuarterBands == 0 ? plan.patch.y / kQuarterBands : plan.patch.y,
                                   workspace.bandRanges);
  }
  int measured = 0;
  // Neighbouring cells mostly move alike: each cell's coarse search starts from the moves found left of it and above
  // it, where they were searched.
  std::array<std::optional<Pixel>, AREAL_MAX> moves{};
  for (int cell = 0; cell < cells; ++cell) {
    const MvPoint centre = origin + MvPoint{cell % plan.columns * step.x, cell / plan.columns * step.y};
    std::optional<MvPoint> motion;
    if (guides.empty()) {
      Pixel seeds[2];
      size_t seeded = 0;
      if (cell % plan.columns > 0 && moves[size_t(cell - 1)]) seeds[seeded++] = *moves[size_t(cell - 1)];
      if (cell >= plan.columns && moves[size_t(cell - plan.columns)])
        seeds[seeded++] = *moves[size_t(cell - plan.columns)];
      motion = MatchGridCell(plan, *pyramids.first, *pyramids.second, centre, tableOf, std::span(seeds, seeded),
                             moves[size_t(cell)]);
    } else {
      motion = NearestGuideMotion(guides, centre, aspect);
    }
    if (!motion) continue;
    map.cells[cell] = {float(motion->x), float(motion->y)};
    ++measured;
  }
  deliver(map);
  return measured == cells;
}

namespace {

/// The fixed grid's block matching, in pixels of image B (W x H).
struct CellMatching {
  int width = 0, height = 0;
  int levels = 1;       ///< L: the patch is halved L - 1 times
  int multiple = 1;     ///< 2^(L - 1), to which the patch height and the window sizes are raised
  IPoint patch;         ///< the template at level 0
  IPoint searchPixels;  ///< the search range, rx W by ry H, rounded
};

CellMatching PlanCellMatching(int width, int height, double aspect, MvPoint range) {
  CellMatching plan;
  plan.width = width;
  plan.height = height;
  for (int n = Rint(kPatchShare * width); n > kWidestCoarsePatch; n /= 2) ++plan.levels;
  plan.multiple = 1 << (plan.levels - 1);
  plan.patch = {8 << plan.levels, RoundUp(Rint(kPatchShare * aspect * height), plan.multiple)};
  plan.searchPixels = {Rint(range.x * width), Rint(range.y * height)};
  return plan;
}

/// The window's start and size on one axis about the centre, cut to the image.
std::pair<int, int> WindowSpan(int centre, int size, int extent) {
  int start = centre - size / 2;
  if (start < 0) size += start, start = 0;
  return {start, std::min(size, extent - start)};
}

/// The motion of the cell centred at `centre` from image B to image A: the template about the centre of B sought in
/// a window about the same centre of A, on the coarsest level at every offset and on each finer one within 3 of
/// twice the coarser best. None when the template or the window leaves the image or nothing can be searched.
std::optional<MvPoint> MatchFixedCell(const CellMatching& plan, const RGBImage& imageB, const RGBImage& imageA,
                                      MvPoint centre, ArealWorkspace& workspace) {
  const int width = plan.width, height = plan.height, top = plan.levels - 1;
  if (imageA.width != width || imageA.height != height) return {};
  const IPoint middle{Rint((centre.x + 1) / 2 * width - 0.5), Rint((centre.y + 1) / 2 * height - 0.5)};
  const IPoint origin{middle.x - plan.patch.x / 2, middle.y - plan.patch.y / 2};
  if (origin.x < 0 || origin.y < 0 || origin.x + plan.patch.x >= width || origin.y + plan.patch.y >= height) return {};
  const auto [windowX, windowWidth] =
      WindowSpan(middle.x, RoundUp(plan.patch.x + plan.searchPixels.x, plan.multiple), width);
  const auto [windowY, windowHeight] =
      WindowSpan(middle.y, RoundUp(plan.patch.y + plan.searchPixels.y, plan.multiple), height);
  if (windowWidth < plan.patch.x || windowHeight < plan.patch.y) return {};

  std::vector<RGBImage>&templates = workspace.templates, &windows = workspace.windows;
  CopyRGBRect(imageB, origin.x, origin.y, plan.patch.x, plan.patch.y, templates[0]);
  CopyRGBRect(imageA, windowX, windowY, windowWidth, windowHeight, windows[0]);
  for (int level = 1; level <= top; ++level) {
    HalveRGBImage(templates[level - 1], templates[level]);
    HalveRGBImage(windows[level - 1], windows[level]);
  }
  const auto room = [&](int level) {
    return IPoint{windows[level].width - templates[level].width, windows[level].height - templates[level].height};
  };
  IPoint best;
  if (SearchBlockSAD(templates[top], windows[top], {0, 0}, room(top), best) == kBlockNotSearched) return {};
  for (int level = top - 1; level >= 0; --level) {
    // Within 3 of twice the coarser best, inside the window.
    const auto span = [](int coarser, int room) {
      const int first = 2 * coarser - 3;
      const int start = std::max(first, 0);
      return std::pair{start, std::min(7 + std::min(first, 0), room - start)};
    };
    const IPoint available = room(level);
    const auto [startX, countX] = span(best.x, available.x);
    const auto [startY, countY] = span(best.y, available.y);
    if (countX < 0 || countY < 0) return {};
    if (SearchBlockSAD(templates[level], windows[level], {startX, startY}, {countX, countY}, best) == kBlockNotSearched)
      return {};
  }
  const IPoint moved = IPoint{windowX, windowY} - origin + best;
  return MvPoint{2.0 * moved.x / width, 2.0 * moved.y / height};
}

/// The search range in image coordinates: of the camera's motion profile along a shot (down scaled by the aspect),
/// of the stereo section across two shots. A missing key reads 0.
MvPoint FixedGridRange(const MrvI& scene, int shotA, int shotB, double aspect) {
  const ConfigTable& config = GlobalConfig();
  if (shotA == shotB) {
    const double across = config.Number(ShotMotionProfile(scene, shotB), FourCC("schx"));
    return {across, across * aspect};
  }
  return {config.Number(FourCC("ster"), FourCC("schx")), config.Number(FourCC("ster"), FourCC("schy"))};
}

}  // namespace

bool ComputeArealMap(MrvI& scene, int shotA, int frameA, int shotB, int frameB, ArealMap* record,
                     ArealWorkspace* workspace, ArealPyramidShare* share) {
  const int mode = Shots(scene).GetCameraConfigMest(shotB);
  if (mode == kMotionArealGrid) return BuildArealGridMap(scene, shotA, frameA, shotB, frameB, record, workspace, share);
  if (mode != kMotionAreal) {
    if (record) *record = ArealMap();
    return false;
  }
  if (frameA < 0 || frameB < 0) {
    if (record)
      *record = ArealMap();
    else if (frameA >= 0)
      Db(scene).Put(ArealMap(), SHOT, shotA, SHOT_AREALMAP, frameA);
    return false;
  }
  ArealWorkspace own;
  ArealWorkspace& space = workspace ? *workspace : own;
  GetShotCache(scene, shotB).GetRGBImage(frameB, std::nullopt, space.imageB);
  GetShotCache(scene, shotA).GetRGBImage(frameA, std::nullopt, space.imageA);
  const double aspect = (Shots(scene).GetShotAspect(shotB) + Shots(scene).GetShotAspect(shotA)) / 2;
  const MvPoint range = FixedGridRange(scene, shotA, shotB, aspect);
  constexpr int kColumns = 10, kRows = 5;
  const MvPoint step{(2 - range.x) / kColumns, (2 - range.y) / kRows};
  const MvPoint origin = step / 2 + range / 2 - MvPoint{1, 1};
  ArealMap map = GridOf(frameB, kColumns, kRows, origin, step);

  const std::vector<Guide> guides = CollectGuides(scene, {shotB, frameB}, {shotA, frameA});
  const CellMatching plan = PlanCellMatching(space.imageB.width, space.imageB.height, aspect, range);
  if (guides.empty()) {
    // This call's levels, and no more.
    space.templates.resize(plan.levels);
    space.windows.resize(plan.levels);
  }
  int found = 0;
  for (int cell = 0; cell < kColumns * kRows; ++cell) {
    const MvPoint centre = origin + MvPoint{cell % kColumns * step.x, cell / kColumns * step.y};
    const std::optional<MvPoint> motion = guides.empty()
                                              ? MatchFixedCell(plan, space.imageB, space.imageA, centre, space)
                                              : NearestGuideMotion(guides, centre, aspect);
    if (!motion) continue;
    map.cells[cell] = {float(motion->x), float(motion->y)};
    ++found;
  }
  if (record)
    *record = map;
  else
    Db(scene).Put(map, SHOT, shotA, SHOT_AREALMAP, frameA);
  return found == kColumns * kRows;
}
