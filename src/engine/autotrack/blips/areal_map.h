// Areal motion maps: how far the picture moved between two frames, on a coarse grid. Linking predicts with them.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/frames/shot_cache.h"
#include "scene/db/values.h"

struct ShotFrame {
  int shot = 0, frame = 0;
};

/// Each image with its halvings. One for each worker, kept across calls, saves the allocations.
struct ArealWorkspace {
  std::vector<RGBImage> from, to;
};

/// The pyramids of a run's frames, shared read-only between its workers: the later frame of one pair is the earlier
/// frame of the next, so each frame's is built once, by the first worker to ask, while any other that asks meanwhile
/// waits for it rather than building it again. A frame's pyramid is freed, its memory kept for the next, once every
/// map that reads it is done. Thread safe. Use one for a single run over frames that don't change meanwhile.
class ArealPyramidShare {
 public:
  /// `uses[i]` maps of the run read frame `first + i` of the shot, each calling Done for it once.
  ArealPyramidShare(int shot, int first, std::vector<int> uses);
  ArealPyramidShare(const ArealPyramidShare&) = delete;
  ArealPyramidShare& operator=(const ArealPyramidShare&) = delete;

  /// The frame's pyramid of that many levels, built from the shot cache if no worker has yet; null for a frame
  /// outside the run or another number of levels. Valid until the frame's last Done.
  const std::vector<RGBImage>* Acquire(MrvI& scene, ShotFrame frame, int levels);
  /// A map that was to read the frame is done with it, whether it read it or not.
  void Done(int frame);
  /// How many frames' pyramids are held.
  int Held() const;

 private:
  struct Entry {
    int levels = 0;
    bool ready = false;
    std::vector<RGBImage> pyramid;
  };
  const int shot_, first_;
  mutable std::mutex mutex_;
  std::condition_variable built_;
  std::vector<int> uses_;
  std::vector<std::unique_ptr<Entry>> entries_;  // of each frame, while held
  std::vector<std::vector<RGBImage>> spares_;
};
/// Between two frames of a shot or the eyes of a stereo pair, by the nearest tracker or, without any, by matching
/// blocks, on the fixed grid or the configured one (BuildArealGridMap) as the motion profile of `from` says. A cell
/// that can't be measured holds no motion. The map is empty for a negative frame and when the profile uses none. Only
/// reads the scene. A share, when given, is asked for the pyramids of both frames; the caller tells it when the map is
/// done.
ArealMap ComputeArealMap(MrvI& scene, ShotFrame from, ShotFrame to, ArealWorkspace& workspace,
                         ArealPyramidShare* share = nullptr);

/// The map of the motion from the first shot's frame to the second shot's, on the grid of cells the first shot's
/// motion profile sets: each cell moves as the nearest tracker or, without any, by the block of the second image that
/// differs least from the cell's patch of the first. Copied to `out` when given, else stored at the second shot's
/// frame. True when every cell was measured; a cell that can't be holds no motion. A negative frame gives the empty
/// map and false. The workspace, when given, holds the frames' images between calls; a share, when given, is asked
/// for the pyramids of both frames and the caller tells it when the map is done.
bool BuildArealGridMap(MrvI& scene, int secondShot, int secondFrame, int firstShot, int firstFrame,
                       ArealMap* out = nullptr, ArealWorkspace* scratch = nullptr, ArealPyramidShare* share = nullptr);
