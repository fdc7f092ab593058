// Areal motion maps: how far the picture moved between two frames, on a coarse grid. Linking predicts with them.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "core/math/ipoint.h"
#include "engine/frames/shot_cache.h"
#include "scene/db/values.h"

struct ShotFrame {
  int shot = 0, frame = 0;
};

/// What a map's computation reads and cuts, kept across calls so that it allocates only while sizes grow. One for each
/// worker.
struct ArealWorkspace {
  RGBImage imageB, imageA;  ///< the frame the grid lies on, and the one its content is sought in
  /// A cell's patch and search window and their halvings, level 0 first.
  std::vector<RGBImage> templates, windows;
  /// The configured grid's whole frames with their halvings.
  std::vector<RGBImage> from, to;
  /// Running sums down the columns of the later frame's sums of block rows, shared by the grid's cells: one table for
  /// each level of the frame's pyramid.
  std::vector<std::vector<uint32_t>> rowSums;
  /// The least and greatest sums of bands of the later frame's blocks over runs of columns, of single rows of places
  /// and of stretches of them.
  std::vector<uint32_t> bandRanges;
};

/// A copy of a rectangle of the image, which must lie inside it, into `out`, whose buffer grows only when too small.
/// Its rows are padded to a multiple of 16 pixels and its rectangle is (0, 0, width, height).
void CopyRGBRect(const RGBImage& image, int x, int y, int width, int height, RGBImage& out);
/// Half the width and height, each remainder dropped: every byte is (a + b + c + d) >> 2 of its 2 x 2 block. Rows are
/// padded as CopyRGBRect pads them.
void HalveRGBImage(const RGBImage& image, RGBImage& out);

/// What SearchBlockSAD found.
enum BlockSearchResult { kBlockNotSearched = 0, kBlockInside = 1, kBlockOnBorder = 2 };
/// The offset from `start`, counts.x across and counts.y down, at which the template differs least from the window
/// (the sum of absolute differences of its bytes); the first of equal sums in row order wins. The template is a
/// multiple of 16 pixels wide and every offset tried must hold it inside the window. With no offsets to try answers
/// kBlockNotSearched (a runner-up then lies at start - (1, 1)); with negative counts it writes nothing. The runner-up
/// is the place the best one displaced last, or the next best after it; start - (1, 1) when there is none.
BlockSearchResult SearchBlockSAD(const RGBImage& templ, const RGBImage& window, IPoint start, IPoint counts,
                                 IPoint& best, int* leastSum = nullptr, IPoint* runnerUp = nullptr);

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
/// The motion from frame B of shot B to frame A of shot A (the previous usable frame to this one, or the left eye to
/// the right at one frame), as the motion mode of shot B says: mode 2 on the fixed grid of 10 x 5 cells, each moving
/// as the nearest tracker or, without any, as the block matching of its patch finds; mode 3 on the configured grid
/// (BuildArealGridMap). Copied into `record` when given, else stored at shot A's frame A. True when every cell got a
/// displacement; a cell that did not holds none. A negative frame gives the empty map (stored at frame A when that is
/// not negative and there is no record); any other mode stores nothing and turns a given record into the empty map.
/// Both give false. Without a workspace the images are read for this call alone. A share, when given, serves the
/// configured grid's pyramids; the caller tells it when the map is done.
bool ComputeArealMap(MrvI& scene, int shotA, int frameA, int shotB, int frameB, ArealMap* record = nullptr,
                     ArealWorkspace* workspace = nullptr, ArealPyramidShare* share = nullptr);

/// The map of the motion from the first shot's frame to the second shot's, on the grid of cells the first shot's
/// motion profile sets: each cell moves as the nearest tracker or, without any, by the block of the second image that
/// differs least from the cell's patch of the first. Copied to `out` when given, else stored at the second shot's
/// frame. True when every cell was measured; a cell that can't be holds no motion. A negative frame gives the empty
/// map and false. The workspace, when given, holds the frames' images between calls; a share, when given, is asked
/// for the pyramids of both frames and the caller tells it when the map is done.
bool BuildArealGridMap(MrvI& scene, int secondShot, int secondFrame, int firstShot, int firstFrame,
                       ArealMap* out = nullptr, ArealWorkspace* scratch = nullptr, ArealPyramidShare* share = nullptr);
