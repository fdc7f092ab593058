// The exhaustive search of a frame for the place that differs least from a patch of another: the sums of absolute
// differences of the places' bytes, most of them passed over by cheaper bounds on them.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/frames/frame_region.h"

namespace areal {

struct Pixel {
  int x = 0, y = 0;
};

/// Which of two equally good places a search keeps.
enum class Ties {
  Guess,     ///< the place it started from
  Earliest,  ///< the first in row order, top to bottom and left to right
};

/// The sums of the first `bytes` bytes of every block row whose first pixel lies from `firstX` to `lastX`, on the rows
/// from `firstY` to `endY` - 1, kept as running sums down each column from a row of zeros: rows a to b - 1 of the
/// block whose top left is (x, y) sum to Below(y + b)[x - firstX] - Below(y + a)[x - firstX]. The sums wrap, and their
/// differences, no larger than a block, come out exact.
class BlockRowSums {
 public:
  /// Fills `storage`, which it reads from then on, reusing its memory.
  BlockRowSums(const RGBImage& image, int firstX, int lastX, int firstY, int endY, int bytes,
               std::vector<uint32_t>& storage);

  /// The least and the greatest of the sums of `height` rows of the blocks over each run of kRangeColumns columns,
  /// for every first row the table holds them from, into `storage`, which the table reads from then on; and the same
  /// over every kRangeRows such first rows in a row, the last ones cut to the table.
  void RangeBandSums(int height, std::vector<uint32_t>& storage);
  /// How many rows RangeBandSums summed; 0 when it has not been asked.
  int RangeHeight() const { return ranges_ ? rangeHeight_ : 0; }
  /// The least sum of each run of columns of the rows from y on, and after as many of them the greatest.
  const uint32_t* BandRanges(int y) const { return &(*ranges_)[size_t(y - firstY_) * rangeRuns_ * 2]; }
  /// The same over the kRangeRows first rows from y on.
  const uint32_t* StretchRanges(int y) const {
    return &(*ranges_)[(size_t(rangeRows_) + size_t(y - firstY_)) * rangeRuns_ * 2];
  }
  int RangeRuns() const { return rangeRuns_; }

  static constexpr int kRangeRows = 4;
  static constexpr int kRangeColumns = 16;

  /// Whether the table holds the blocks with those first pixels and rows.
  bool Covers(int firstX, int lastX, int firstY, int endY) const {
    return firstX >= firstX_ && lastX <= lastX_ && firstY >= firstY_ && endY <= endY_;
  }
  /// The running sums above row y, from column firstX on.
  const uint32_t* Below(int y) const { return &running_[size_t(y - firstY_) * columns_]; }
  int FirstX() const { return firstX_; }
  /// How many first pixels of blocks each row holds.
  int Columns() const { return columns_; }
  /// How many bytes of each block row are summed.
  int Bytes() const { return bytes_; }

 private:
  int firstX_, lastX_, firstY_, endY_, columns_, bytes_;
  std::vector<uint32_t>& running_;
  std::vector<uint32_t>* ranges_ = nullptr;
  int rangeHeight_ = 0, rangeRuns_ = 0, rangeRows_ = 0;
};

/// Lower bounds on the differences of a window of places from one search of a patch, for a later search of the same
/// patch over the same image: a place whose bound exceeds the later search's least difference cannot win there, and
/// need not be weighed again.
struct PlaceFloors {
  Pixel first{0, 0}, last{-1, -1};  ///< none until Cover
  std::vector<int64_t> floors;      ///< row by row

  void Cover(Pixel from, Pixel to) {
    first = from;
    last = to;
    floors.assign(size_t(last.x - first.x + 1) * (last.y - first.y + 1), 0);
  }
  bool Holds(int x, int y) const { return x >= first.x && x <= last.x && y >= first.y && y <= last.y; }
  int64_t& At(int x, int y) { return floors[size_t(y - first.y) * (last.x - first.x + 1) + (x - first.x)]; }
  int64_t At(int x, int y) const { return floors[size_t(y - first.y) * (last.x - first.x + 1) + (x - first.x)]; }
};

/// The bands of rows over whose sums SearchPlacesSAD's cheaper bounds are taken first: a patch's quarters.
constexpr int kQuarterBands = 4;

/// The sum of absolute differences of the bytes of the blocks of `size` at `atA` of `a` and at `atB` of `b`.
/// Gives up, with a sum of at least `limit`, as soon as that is reached. Each row's sum covers whole groups of 16
/// bytes.
int64_t BlockDifference(const RGBImage& a, Pixel atA, const RGBImage& b, Pixel atB, Pixel size, int64_t limit);

/// The best place for the patch among the places from `first` to `last`, which must hold the patch inside the image,
/// starting from `guess`, which must lie among them.
///
/// A block's difference is at least the sum over its rows of the differences between the row's sum in the patch and
/// in the block; cut the rows into bands and it is at least the same sum over the bands' sums, the fewer the bands
/// the smaller, and at least the difference of the whole patch's and block's sums. Each bound takes a fraction of the
/// work of the next, so a place is tried against the least difference so far with the cheapest first, and passed over
/// as soon as one shows that it could not take the best one's place: the search finds what the plain one does, in the
/// same order. The guess only sets how much is passed over; where ties go to the earliest place, the result does not
/// depend on it. The table, when given and covering the blocks, holds `to`'s sums of rows as wide as the patch's `3 *
/// size.x & ~15` bytes. `found`, when given, receives a lower bound on every place's difference; `known` holds those
/// of an earlier search of the same patch over the same image.
Pixel SearchPlacesSAD(const RGBImage& from, Pixel origin, Pixel size, const RGBImage& to, Pixel first, Pixel last,
                      Pixel guess, Ties ties, const BlockRowSums* table = nullptr, PlaceFloors* found = nullptr,
                      const PlaceFloors* known = nullptr);

/// The best place for the patch within `reach` of `guess`, which wins ties and must lie inside the image.
Pixel SearchNearSAD(const RGBImage& from, Pixel origin, Pixel size, const RGBImage& to, Pixel guess, Pixel reach,
                    const BlockRowSums* table = nullptr, PlaceFloors* found = nullptr);

}  // namespace areal
