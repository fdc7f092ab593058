/*
 * Discards or trims a shot's cached frames when its footage or settings change, and repeats that
 * on undo and redo. FlushShot replaces the whole ShotCache, while InvalidateShotFrames only
 * removes stale frames from the fetcher's cache. UndoValidateShot picks one of the two through its
 * flush flag.
 */
#include "engine/frames/shot_reload.h"

#include "engine/formats/baff_reader.h"
#include "engine/frames/frame_fetcher.h"
#include "engine/frames/shot_cache.h"
#include "scene/items/attributes/object.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"

void FlushShot(MrvI& scene, int shot) {
  ShotAccess& shots = Shots(scene);
  if (shot < 0 || shot >= int(shots.shotCaches.size())) return;
  // The fetcher is paused while its cache is cleared, so that it does not add frames in the
  // meantime.
  if (ShotCache* cache = FindShotCache(scene, shot); cache && cache->Fetcher()) {
    cache->Fetcher()->Pause();
    cache->Fetcher()->Cache().Clear();
    cache->Fetcher()->Resume();
  }
  // The slot gives up the old cache before the new one opens its files.
  shots.shotCaches[shot].reset();
  auto cache = std::make_shared<ShotCache>(scene, shot);
  shots.shotCaches[shot] = cache;
  cache->Open(shots.GetShotName(shot), shots.GetShotAlphaName(shot));
}

void ReopenShotFootage(MrvI& scene, int shot, bool keepWithoutSource) {
  ShotAccess& shots = Shots(scene);
  // Comes first because FlushShot returns at once for a shot that has no slot in shotCaches.
  shots.RebuildShotCaches();
  FlushShot(scene, shot);
  const auto source = GetShotCache(scene, shot).DescribeSource();
  if (!keepWithoutSource || (source && source->frameCount > 0)) {
    const int frames = shots.GetShotActualLength(shot);
    shots.SetShotFrameCount(shot, frames);
    shots.SetShotEnd(shot, frames - 1);
  }
  for (int object = 0, count = Db(scene).Count(OBJECT); object < count; ++object) {
    if (Objects(scene).GetObjShot(object) != shot) continue;
    const bool solved = Db(scene).Count(OBJECT, object, OBJ_PATHHIST) > 0;
    // The seed path is always fitted, the solved one only when the object has path history.
    for (const bool seed : {true, false}) {
      if (!seed && !solved) continue;
      Objects(scene).InterpolateObjPath(object, seed, true);
      Objects(scene).InterpolateObjFOV(object, seed);
    }
  }
}

int InvalidateShotFrames(MrvI& scene, int shot, bool drop) {
  ShotCache* cache = FindShotCache(scene, shot);
  return cache && cache->Fetcher() ? cache->Fetcher()->InvalidateShot(scene, shot, drop) : 0;
}

void FlushDiskCache(MrvI& scene, int shot) {
  ShotCache* cache = FindShotCache(scene, shot);
  auto* disk = cache ? dynamic_cast<BAFFReader*>(cache->GetReader()) : nullptr;
  if (!disk) return;
  if (cache->Fetcher()) cache->Fetcher()->Pause();
  // Disk frames go first and RAM frames after, both before the fetcher resumes, so no old frame is
  // served in between.
  disk->ForgetFrames();
  if (cache->Fetcher()) {
    cache->Fetcher()->Cache().Clear();
    cache->Fetcher()->Resume();
  }
}

void UndoValidateShot::Act() const {
  if (flush_)
    FlushShot(scene_, shot_);
  else
    InvalidateShotFrames(scene_, shot_, true);
  Windows(scene_).FlushGLCaches();
}

void UndoValidateShot::Undo() {
  if (atUndo && !atRedo) Act();
}

void UndoValidateShot::Redo() {
  if (atRedo) Act();
}

// Push one record before the change and one after it. Undo runs records in reverse, so the earlier
// one acts last, when the old settings are back; on redo the later one acts once the new settings
// are in place.
void PushValidateShot(MrvI& scene, int shot, bool afterChange, bool flush, bool actNow) {
  auto record = std::make_unique<UndoValidateShot>(scene, shot, afterChange, !afterChange, flush);
  if (afterChange && actNow) record->Act();
  Db(scene).AddUndo(std::move(record));
}
