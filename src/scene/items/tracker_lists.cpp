/*
 * Puts trackers in order for lists, rates how well each frame is covered by trackers, and measures
 * the image colour under them. Sorting turns each tracker into a key and sorts the keys. Coverage
 * counts valid trackers by frame and turns each count into a palette entry. Colours are averaged
 * over a small pixel block, for one tracker or for all of an object's trackers in parallel. All of
 * it only reads the scene.
 */
#include "scene/items/tracker_lists.h"

#include <algorithm>
#include <cctype>

#include "core/base/parallel.h"
#include "core/image/img_buffer.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "scene/items/scene_work.h"

namespace {

// The defaulted comparison goes through the members as declared, so their order is the sort order.
// Coloured trackers come first, since false sorts before true, and the tracker index settles ties
// so that the result is always the same.
struct SortEntry {
  bool uncolored;
  PackedColor color;
  std::pair<double, double> numbers;
  std::string name;
  int tracker;
  auto operator<=>(const SortEntry&) const = default;
};

/// Pads each number, so that Tracker9 comes before Tracker10.
std::string NameKey(std::string_view name) {
  // "Tracker9" becomes "Tracker000009" and "Tracker10" becomes "Tracker000010", which compare as
  // text in number order. Runs of six or more digits are left as they are.
  constexpr size_t kWidth = 6;
  std::string key;
  while (!name.empty()) {
    const size_t digits = std::min(name.find_first_not_of("0123456789"), name.size());
    if (digits > 0 && digits < kWidth) key.append(kWidth - digits, '0');
    // A character that isn't a digit is taken by itself; the minimum of 1 is what lets the loop
    // end.
    const size_t taken = std::max<size_t>(digits, 1);
    key += name.substr(0, taken);
    name.remove_prefix(taken);
  }
  return key;
}

SortEntry MakeSortEntry(const MrvI& scene, int tracker, TrackerSort order) {
  // Without grouping, every entry gets the same colour, so the two colour members tie and the
  // chosen order decides.
  const PackedColor color = scene.group_by_color ? scene.GetTkOwnColor(tracker) : kDefaultItemColor;
  SortEntry entry{color == kDefaultItemColor, color, {}, {}, tracker};
  if (order == TrackerSort::Error) {
    const double error = scene.GetTkError(tracker);
    // Negated so that the largest error comes first. A NaN can't be ordered against other numbers
    // and would upset the sort, so it is replaced by a value that goes to the top.
    entry.numbers.first = std::isnan(error) ? -HUGE_VAL : -error;
  } else if (order == TrackerSort::Time || order == TrackerSort::Lifetime) {
    const int shot = scene.GetTkShot(tracker);
    FrameSpan life{scene.GetShotStart(shot), scene.GetShotEnd(shot) + 1};
    // A life runs from the first enabled span's start to the last one's end, gaps included: 10 to
    // 20 and 50 to 60 count as 50 frames. With no enabled span the whole shot stands in.
    if (const auto spans = scene.GetTkEnabledSpans(tracker, life.first, life.end); !spans.empty())
      life = {spans.front().first, spans.back().end};
    if (order == TrackerSort::Lifetime) {
      entry.numbers = {life.end - life.first, life.first};
    } else {
      entry.numbers = scene.pbrate < 0 ? std::pair(life.end, life.first) : std::pair(life.first, life.end);
    }
  } else {
    entry.name = NameKey(scene.GetTkName(tracker));
  }
  return entry;
}

struct Coverage {
  int near = 0, far = 0;
};

/// A tracker covers a frame when it is valid there and on the next.
void CountCoverage(const MrvI& scene, int first, std::span<Coverage> byFrame) {
  for (const int tracker : scene.ObjTrackers(scene.ActiveObject())) {
    if (scene.IsTkZWT(tracker)) continue;
    const auto count = scene.IsTkFar(tracker) ? &Coverage::far : &Coverage::near;
    const auto track = scene.List<TrackerHist>(TRACKER, tracker, TRACKER_HIST);
    // Stops one short of the track's length, because the loop also reads the next frame.
    const int end = static_cast<int>(std::min(std::ssize(byFrame), std::ssize(track) - 1));
    for (const FrameSpan& span : scene.GetTkEnabledSpans(tracker, first, end)) {
      for (int frame = span.first; frame < span.end; ++frame)
        byFrame[frame].*count += track[frame].IsValid() && track[frame + 1].IsValid();
    }
  }
}

/// The palette entry. A camera that only turns is solved from far trackers, and needs fewer.
int CoverageLevel(const Coverage& coverage, int solveMode, bool holding, bool zooming) {
  const auto level = [](int count, int low, int middle) {
    return count < low ? 1 : count < middle ? 2 : count < PrefInt(Pref::safecnt) ? 3 : 4;
  };
  // A low limit of 0 makes level 1 impossible, so no trackers at all gives 2 here, and at least 3
  // in the mode below.
  if (solveMode == SOLVEMD_MOCAP) return level(holding ? coverage.far : coverage.near, 0, 1);
  if (solveMode == SOLVEMD_GEOH) return level(holding ? coverage.far : coverage.near, 0, 0);
  if (holding || solveMode == SOLVEMD_TRIPOD || solveMode == SOLVEMD_REFINE_TRIPOD) return level(coverage.far, 2, 3);
  return level(coverage.near, 4, zooming ? 7 : 6);
}

// With from3D, a solved tracker uses its predicted position and an unsolved seed its projected
// seed point; the rest fall back to the tracked 2-D position.
std::optional<MvPoint> SamplePosition(const MrvI& scene, int tracker, int frame, bool from3D) {
  if (from3D && scene.GetTkSolveStatus(tracker)) return scene.GetTkPredictedUV(tracker, frame);
  if (!from3D || !scene.Get<bool>(TRACKER, tracker, TRACKER_ISSEED)) return scene.GetTkValidUV(tracker, frame);
  return scene.ProjectToImage(scene.GetObjCamera(scene.GetTkObject(tracker)), frame,
                              scene.GetTkSeedWorld(tracker, frame));
}

}  // namespace

void SortTrackers(const MrvI& scene, std::vector<int>& trackers, TrackerSort order) {
  if (order == TrackerSort::Current) order = static_cast<TrackerSort>(scene.sort_alpha);
  std::vector<SortEntry> entries;
  for (const int tracker : trackers) entries.push_back(MakeSortEntry(scene, tracker, order));
  std::ranges::sort(entries);
  std::ranges::transform(entries, trackers.begin(), &SortEntry::tracker);
}

std::vector<int> BuildSortedTrackerList(const MrvI& scene, int object, TrackerSort order, TrackerSource source) {
  const bool selected = source == TrackerSource::Current ? scene.only_selected != 0 : source == TrackerSource::Selected;
  // A selected source ignores the object argument, as the selection belongs to the active object.
  std::vector<int> trackers =
      selected ? scene.SelectedTrackers() : scene.ObjTrackers(object < 0 ? scene.ActiveObject() : object);
  SortTrackers(scene, trackers, order);
  return trackers;
}

std::vector<PackedColor> TrackerCoverageColors(const MrvI& scene, int first, int last,
                                               const std::array<PackedColor, 5>& palette) {
  const int object = scene.ActiveObject(), start = scene.GetShotStart(scene.ActiveShot()),
            end = scene.GetShotEnd(scene.ActiveShot());
  first = std::min(std::max(first, start), end);
  last = std::min(std::max(last + 1, start), end);
  // Indexed by the frame number itself, not by the distance from first, so the entries before
  // first exist and keep palette[0].
  std::vector<PackedColor> colors(last + 1, palette[0]);
  std::vector<Coverage> coverage(last + 1);
  CountCoverage(scene, first, coverage);
  const std::vector<char> held = scene.GetObjHoldFrames(object, start, end).held;
  const bool zooming = scene.Get<int>(OBJECT, scene.ActiveCamera(), OBJ_LENSMODE) == LENSMODE_ZOOMING;
  for (int frame = first; frame <= last; ++frame)
    colors[frame] = palette[CoverageLevel(coverage[frame], scene.GetObjSolveMode(object), held[frame], zooming)];
  // The shot's last frame has no next one to be counted with.
  if (last == end && first < last) colors[last] = colors[last - 1];
  return colors;
}

std::optional<Vector> GetTkAverageColor(const MrvI& scene, int tracker, int frame, bool from3D,
                                        const ImgBuffer* image) {
  if (scene.IsTkPlanar(tracker)) {
    // Planar trackers are measured by an installed function; if there is none, the tracker has no
    // colour.
    const auto planar = InstalledSceneWork().planarAverageColor;
    return planar ? planar(scene, tracker, frame) : std::nullopt;
  }
  const auto uv = SamplePosition(scene, tracker, frame, from3D);
  // Owns a fetched image until the function returns, since image is only a plain pointer into it.
  std::shared_ptr<const ImgBuffer> fetched;
  if (uv && !image) image = (fetched = scene.GetShotImage(scene.GetTkShot(tracker), frame)).get();
  if (!uv || !image || !IsFinite(*uv)) return std::nullopt;

  const auto block = [](double position, int size) {
    // Takes the nearest pixel and its neighbours, clipped to the image: position 0 in 100 pixels
    // gives 49.5, rounded to 50, so pixels 49 to 51. The clamp keeps far-off positions within int
    // range, yet wide enough that they still end up as an empty block, which is refused below.
    const int center = static_cast<int>(std::lrint(std::clamp((1 + position) / 2 * size - 0.5, -2.0, size + 1.0)));
    return std::pair(std::max(center - 1, 0), std::min(center + 2, size));
  };
  const auto [left, right] = block(uv->x, image->Width());
  const auto [top, bottom] = block(uv->y, image->Height());
  if (left >= right || top >= bottom) return std::nullopt;
  Vector sum;
  for (int y = top; y < bottom; ++y) {
    // Three pixels of three channels is the widest row the block can have.
    float row[9];
    image->GetRowFloat(left, y, right - left, row);
    for (int i = 0; i < 3 * (right - left); ++i) sum[i % 3] += row[i];
  }
  return sum / ((right - left) * (bottom - top));
}

namespace {

/// The average image colours under an object's trackers, one item a position in its tracker list; each item writes only
/// its own entry of the output and reads the shared image and the scene.
class AverageTrackerColorTask final : public ParallelTask {
 public:
  AverageTrackerColorTask(const MrvI& scene, int object, int frame, const ImgBuffer& image, std::vector<Vector>& colors,
                          bool from3D)
      : scene_(scene), object_(object), frame_(frame), image_(image), colors_(colors), from3D_(from3D) {}

  // A tracker without a colour gets -1 in each channel, so positions still match the object's
  // tracker list. The output must have its full size beforehand, as this never grows it.
  void Run(int first, int count, int) override {
    for (int i = first; i < first + count; ++i)
      colors_[i] = GetTkAverageColor(scene_, scene_.ObjTracker(object_, i), frame_, from3D_, &image_)
                       .value_or(Vector(-1, -1, -1));
  }

 private:
  const MrvI& scene_;
  const int object_, frame_;
  const ImgBuffer& image_;
  std::vector<Vector>& colors_;
  const bool from3D_;
};

}  // namespace

std::optional<std::vector<Vector>> AverageTrackerColors(const MrvI& scene, int object, int frame, bool from3D) {
  // Four trackers a chunk; four or fewer are measured on the calling thread.
  constexpr int kChunk = 4;
  // Fetched once and held to the end, so every tracker is measured on the same image and none
  // fetches its own.
  const auto image = scene.GetShotImage(scene.GetObjShot(object), frame);
  if (!image) return std::nullopt;
  std::vector<Vector> colors(scene.ObjTrackerCount(object));
  AverageTrackerColorTask task(scene, object, frame, *image, colors, from3D);
  const int count = static_cast<int>(colors.size());
  if (count > kChunk)
    RunParallel(task, count, kChunk);
  else
    task.Run(0, count, 0);
  return colors;
}
