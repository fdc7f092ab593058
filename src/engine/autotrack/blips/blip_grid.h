// Nearest-neighbour search over the blips of one frame. Distances are in half image widths, in any direction.
#pragma once

#include <span>
#include <vector>

/// Spots match only their own type; corners also those whose edges turned by one step.
bool BlipTypesMatch(int a, int b);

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

  /// Empties the grid and sizes its cells for about `count` entries. Its storage is reused.
  void Init(int count, double aspect);
  /// Entries are numbered as inserted. One outside the image keeps its number but is never found. Inserting after a
  /// search files the cells again before the next one.
  void Insert(const Entry& entry);
  int Count() const { return int(entries_.size()); }
  const Entry& operator[](int index) const { return entries_[index]; }

  /// Fills `hits`, nearest first, with the entries of the query's type and object; returns how many there are.
  int FindNearest(const Entry& query, double radius, std::span<Hit> hits) const;
  /// The nearest entry, unless the next is less than `margin` farther; index -1 for none.
  Hit FindUnambiguous(const Entry& query, double radius, double margin) const;

 private:
  /// Files the entries cell by cell, so that the cells of one row of a search are one run of `filed_`.
  void File() const;

  struct Filed {
    float u, v;
    int type, object, index;
  };

  std::vector<Entry> entries_;
  std::vector<int> cellOf_;  // -1 outside the image
  mutable std::vector<int> cellStart_;
  mutable std::vector<Filed> filed_;
  mutable bool filedAll_ = false;
  int columns_ = 1, rows_ = 1;
  double aspect_ = 1;
};
