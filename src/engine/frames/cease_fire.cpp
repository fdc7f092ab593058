#include "engine/frames/frame_fetcher.h"
#include "engine/frames/prefetch.h"
#include "engine/frames/shot_cache.h"

// Pausing drops the reads that nobody waits for and waits out the rest; resuming at once lets new requests in.
void CeaseFire(MrvI& scene, int shot) {
  const ShotCache* cache = FindShotCache(scene, shot);
  FrameFetcher* fetcher = cache ? cache->Fetcher() : nullptr;
  if (!fetcher) return;
  fetcher->Pause();
  fetcher->Resume();
}
