// Nearest-neighbour search over the blips of one frame. Distances are in half image widths, in any direction.
#pragma once

#include <span>
#include <vector>

/// Spots match only their own type; corners also those whose edges turned by one step.
bool BlipTypesMatch(int a, int b);

struct BlipGridStorage;

/// A uniform grid over the image: cells of 8 pixels, or of 12 from a width of 1000 on.
class BlipGrid {
 public:
  static constexpr int kAnyType = -1;
  struct Entry {
    float u = 0, v = 0;
    int type = 0, object = 0;
  };
  struct Hit {
    int index = -1;
    double distance = 0;
  };

  /// Empties the grid for about `count` entries over an image of width × height pixels. With a storage, the grid takes
  /// its buffers, which ReturnTo hands back.
  void Init(int count, int width, int height, BlipGridStorage* storage, double aspect);
  /// Entries are numbered as inserted. One outside the grid keeps its number but is never found. Inserting after a
  /// search files the cells again before the next one.
  void Insert(const Entry& entry);
  int Count() const { return int(entries_.size()); }
  const Entry& operator[](int index) const { return entries_[index]; }
  /// Moves the grid's buffers into the storage, for the next grid; the grid is empty afterwards.
  void ReturnTo(BlipGridStorage& storage);

  /// Fills `hits`, nearest first, with the entries of the query's type and object; returns how many there are. Of two
  /// at the same distance the one met first comes first: the query's cell, then ring by ring.
  int FindNearest(const Entry& query, double radius, std::span<Hit> hits) const;
  /// The nearest entry, unless the next is less than `margin` farther; index -1 for none.
  Hit FindUnambiguous(const Entry& query, double radius, double margin) const;

  int Columns() const { return columns_; }
  int Rows() const { return rows_; }

 private:
  struct Query;
  /// Files the entries cell by cell, in insertion order within a cell.
  void File() const;
  /// Offers every entry of one cell to the query; cells outside the grid have none.
  void ScanCell(int column, int row, Query& query) const;

  struct Filed {
    float u, v;
    int type, object, index;
  };
  friend struct BlipGridStorage;

  std::vector<Entry> entries_;
  std::vector<int> cellOf_;  // -1 outside the grid
  mutable std::vector<int> cellStart_;
  mutable std::vector<Filed> filed_;
  mutable bool filedAll_ = false;
  int columns_ = 0, rows_ = 0;
  double aspect_ = 1;
};

/// The buffers of a grid, handed from grid to grid by one worker so that building many grids in a row allocates only
/// for a frame with more blips than any before it.
struct BlipGridStorage {
  std::vector<BlipGrid::Entry> entries;
  std::vector<int> cellOf, cellStart;
  std::vector<BlipGrid::Filed> filed;
};
