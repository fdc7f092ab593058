// Keeping the shot caches in step with the scene. Main thread only.
#pragma once

#include "core/base/undo_record.h"
#include "scene/items/shot_access.h"

class MrvI;

/// Discards the shot's cache, and opens its files again.
void FlushShot(MrvI& scene, int shot);
/// After the shot's file name changed: opens it, lets its range follow the new source (10 frames without a reader,
/// or with `keepWithoutSource` the old range), and fits the seed paths and fields of view, and the solved ones, of all
/// its objects to it.
void ReopenShotFootage(MrvI& scene, int shot, bool keepWithoutSource = false);
/// Counts the cached frames that no longer fit the shot's settings or range, and with `drop` drops them.
int InvalidateShotFrames(MrvI& scene, int shot, bool drop = true);
/// Forgets what the disk cache holds of the shot.
void FlushDiskCache(MrvI& scene, int shot);

/// One of a pair around a change of a shot's settings: drops the stale frames, or with `flush` reopens the shot, when
/// the change is undone or redone.
class UndoValidateShot final : public IUndo {
 public:
  UndoValidateShot(MrvI& scene, int shot, bool atRedo, bool atUndo = true, bool flush = false)
      : atRedo(atRedo), atUndo(atUndo), scene_(scene), shot_(shot), flush_(flush) {}

  void Undo() override;
  void Redo() override;
  std::string Description() const override { return flush_ ? "Flush Shot" : "Validate Shot"; }
  int64_t MemoryUse() const override { return 32; }
  bool ChangesDocument() const override { return false; }
  void Act() const;

  bool atRedo, atUndo;  ///< one that acts at redo never does at undo

 private:
  MrvI& scene_;
  int shot_;
  bool flush_;
};

/// Adds such a record to the open transaction. The one after the change also acts at once, unless `actNow` is false
/// (a port client's record, which acts only when redone).
void PushValidateShot(MrvI& scene, int shot, bool afterChange, bool flush = false, bool actNow = true);
