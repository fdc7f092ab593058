// Which frames of a tracker get tiles, and the per-frame bytes that the tile view keeps on trackers.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/prefs/ids/gallery_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/db/node.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_db.h"
#include "scene/items/tracker_access.h"
#include "ui/auxviews/eagle_i.h"
#include "ui/auxviews/eagle_i_view.h"

namespace {

/// A signed byte for each frame of the tracker's shot, kept on the tracker's node outside the undo history.
class EagleIScratch final : public NodeScratch {
 public:
  explicit EagleIScratch(int kind) : NodeScratch(kind) {}
  int64_t Size() const override { return int64_t(bytes.size()) + 8; }
  std::vector<int8_t> bytes;
};

// Gives null for a tracker out of range or without a node, and, unless `make` is set, for one that
// has no record yet. The database owns the record; the pointer is only borrowed.
EagleIScratch* FindBytes(const MrvI& scene, int kind, int tracker, bool make) {
  const Scene& db = Db(scene);
  if (tracker < 0 || tracker >= db.CountOrZero(TRACKER) || !db.Lookup(TRACKER, tracker)) return nullptr;
  const Address at(TRACKER, tracker);
  if (auto* found = dynamic_cast<EagleIScratch*>(db.FindScratch(kind, at))) return found;
  return make ? static_cast<EagleIScratch*>(db.AddScratch(std::make_unique<EagleIScratch>(kind), at)) : nullptr;
}

constexpr int kGrowth = 512;

// Grows past the frame asked for, so that writing a run of frames does not resize each time: frame
// 100 in an empty record gives 612 bytes. New bytes are 0, meaning not strobing or closed.
void Grow(EagleIScratch& record, int frame) {
  if (frame >= int(record.bytes.size())) record.bytes.resize(size_t(frame) + kGrowth, 0);
}

// All three bits must be set (2 + 4 + 8 = 14), so a key that is disabled or has no valid position
// does not count.
bool IsFullKey(int status) {
  return (status & (kTileEnabled | kTileValid | kTileKey)) == (kTileEnabled | kTileValid | kTileKey);
}

}  // namespace

// Reading does not create a record: a missing one, or a frame outside it, reads as 0.
int GetTileByte(const MrvI& scene, int kind, int tracker, int frame) {
  const EagleIScratch* record = FindBytes(scene, kind, tracker, false);
  return record && frame >= 0 && frame < int(record->bytes.size()) ? record->bytes[size_t(frame)] : 0;
}

void SetTileByte(const MrvI& scene, int kind, int tracker, int frame, int value) {
  if (frame < 0) return;
  EagleIScratch* record = FindBytes(scene, kind, tracker, true);
  if (!record) return;
  Grow(*record, frame);
  // Clamped before it is narrowed: 200 is stored as 127, where a plain cast would wrap to -56.
  record->bytes[size_t(frame)] = int8_t(std::clamp(value, -128, 127));
}

// Frames beyond the buffer's end still read 0 afterwards, whatever `value` was.
void FillTileBytes(const MrvI& scene, int kind, int tracker, int lastFrame, int value) {
  EagleIScratch* record = FindBytes(scene, kind, tracker, true);
  if (!record) return;
  Grow(*record, std::max(lastFrame, 0));
  std::fill(record->bytes.begin(), record->bytes.end(), int8_t(std::clamp(value, -128, 127)));
}

// With full keys at 10 and 20, tracked frames between them and an expansion of 3 at frame 10, the
// list is 10, 11, 12, 13, 20. Each frame is looked at once, so the current frame is not listed
// twice when it lies in an expanded run.
std::vector<int> TileFrames(const MrvI& scene, int tracker, int firstFrame, int lastFrame, int currentFrame) {
  std::vector<int> frames;
  if (tracker < 0) return frames;
  for (int frame = firstFrame; frame <= lastFrame; ++frame) {
    const int status = Trackers(scene).GetTkStatus(tracker, frame);
    if (!IsFullKey(status)) {
      if (frame == currentFrame && (status & kTileValid)) frames.push_back(frame);
      continue;
    }
    frames.push_back(frame);
    const int expansion = GetTileByte(scene, kExpandScratch, tracker, frame);
    if (expansion == 0 || frame >= lastFrame) continue;
    // The tracked frames after the key, up to the next key or as many as the expansion says.
    int listed = 0;
    int next = frame + 1;
    for (; next <= lastFrame && (expansion == 127 || listed < expansion); ++next) {
      const int after = Trackers(scene).GetTkStatus(tracker, next);
      if (IsFullKey(after)) break;
      // Frames without a valid position get no tile and do not use up the expansion's count.
      if (after & kTileValid) {
        frames.push_back(next);
        ++listed;
      }
    }
    // The outer loop's increment then lands on `next`. When the run stopped at a key, that key is
    // thus visited in its own right, with its own expansion.
    frame = next - 1;
  }
  return frames;
}

// If 11 to 14 are tracked after frame 10, the result is 15 when 15 is a key and 14 when 15 is a
// gap. A gap directly after the frame still gives the frame + 1, so before the last frame the
// distance is at least 1; at the last frame it is 0.
int NextKeyFrame(const MrvI& scene, int tracker, int frame, int lastFrame) {
  if (tracker < 0 || frame >= lastFrame) return frame;
  const int first = Trackers(scene).GetTkStatus(tracker, frame + 1);
  if (!(first & kTileValid) || IsFullKey(first)) return frame + 1;
  int last = frame + 1;
  for (int next = frame + 2; next <= lastFrame; ++next) {
    const int status = Trackers(scene).GetTkStatus(tracker, next);
    if (IsFullKey(status)) return next;
    if (!(status & kTileValid)) return last;
    last = next;
  }
  return last;
}

// Frames 5, 10 and 20 with the current frame 12 give slot 1. An empty list gives 0, so callers
// must still check the index.
int CurrentFrameSlot(const std::vector<int>& frames, int currentFrame) {
  int slot = 0;
  for (int i = 0; i < int(frames.size()); ++i)
    if (frames[size_t(i)] <= currentFrame) slot = i;
  return slot;
}

// The first keying is not a repeat: `repeats` 0 keys once and 50 keys at most 51 times. It also
// ends when there is no projection to go on with.
int KeyUntilSettled(MvPoint point, int repeats, const std::function<std::optional<MvPoint>(MvPoint)>& keyAndProject) {
  int keyings = 0;
  for (MvPoint at = point;;) {
    const std::optional<MvPoint> next = keyAndProject(at);
    ++keyings;
    if (keyings > repeats || !next || std::hypot(next->x - at.x, next->y - at.y) < 1e-6) return keyings;
    at = *next;
  }
}

int TileGrid::Columns() const {
  // A view narrower than one cell still shows one column, cut off at its edge.
  return std::max(1, (clientWidth - 8) / std::max(cellWidth, 1));
}

// The tile's own frame gives a sample even when it does not count, with `scales` false, so the
// curve has a start. A later frame that does not count gives none.
std::optional<CurveSample> FomCurveSample(const MrvI& scene, int tracker, int frame, bool first, bool done) {
  const TrackerHist hist = Db(scene).Get<TrackerHist>(TRACKER, tracker, TRACKER_HIST, frame);
  const bool counted = (hist.status & kTileValid) && (done || Trackers(scene).TkEnabled(tracker, frame));
  if (first) {
    MvPoint uv;
    double fom = 0;
    Trackers(scene).GetTkPos(tracker, frame, uv, &fom, true);
    return CurveSample{fom, counted};
  }
  if (!counted) return std::nullopt;
  return CurveSample{double(hist.fom)};
}

// In a view 500 high with cells of 108, four whole rows fit: four trackers give mode 1 and five
// give mode 2. `forceRow` comes first, so it holds even for one tracker or none.
int TileGrid::LayoutMode(int trackerCount, bool forceRow) const {
  if (forceRow) return 1;
  if (trackerCount <= 1) return 0;
  return trackerCount > clientHeight / std::max(cellHeight, 1) ? 2 : 1;
}

// What is left after the frame and the scroll bar is rounded to the nearest cell: 280 points at
// 108 a cell is 2.59, so 3 cells. The result is written back to `rect`.
void SnapSizingRect(bool bigTiles, RECT& rect, int frameWidth) {
  const TileGrid grid = LoadTileSizes(bigTiles);
  const int cell = std::max(grid.cellWidth, 1);
  // At least one whole cell, so that the rectangle stays the right way round.
  const int cells =
      std::max(1, int(std::lround(double(rect.right - rect.left - frameWidth - kTileScrollWidth) / cell)));
  rect.right = rect.left + frameWidth + cells * cell + kTileScrollWidth;
}

TileGrid LoadTileSizes(bool bigTiles) {
  TileGrid grid;
  grid.tileWidth = PrefInt(bigTiles ? Pref::stBigTileWidth : Pref::stTileWidth);
  grid.tileHeight = PrefInt(bigTiles ? Pref::stBigTileHeight : Pref::stTileHeight);
  // A cell is the tile plus its gutter, so 96 and 12 give 108. The client size stays 0 for the
  // caller to fill in.
  grid.cellWidth = grid.tileWidth + PrefInt(bigTiles ? Pref::stBigGutterWidth : Pref::stGutterWidth);
  grid.cellHeight = grid.tileHeight + PrefInt(bigTiles ? Pref::stBigGutterHeight : Pref::stGutterHeight);
  return grid;
}
