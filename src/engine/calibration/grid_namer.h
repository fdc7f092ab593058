// Naming the trackers of a filmed calibration grid by their grid cell: "Grid" column "x" row (Grid-1x2), counted from
// the tracker nearest the image centre, at one frame. Positions are taken as (u * aspect, v), so that horizontal and
// vertical distances compare.
#pragma once

#include <string>
#include <vector>

#include "core/math/ipoint.h"
#include "core/math/vector.h"

class MrvI;

inline constexpr int kUnnamedCell = -1000;

struct GridCell {
  int tracker = -1;
  int column = kUnnamedCell, row = kUnnamedCell;
};

class GridNamer {
 public:
  /// `aspect` is the shot's image aspect.
  GridNamer(MrvI& scene, int camera, int frame, double aspect);

  /// Whether names of the form Grid3x4 are read back, as well as 3,4.
  bool readGridNames = true;

  /// Names the grid; `result` says why nothing could be done.
  void Run();
  /// Run in two parts: the cells of the trackers valid at the frame, and the centre tracker (or -1, with `result`).
  int Collect();
  /// Gives cells to the trackers from the centre, or reads them from their names; drops the cells left unnamed.
  void Label(int centre);

  /// Whether the tracker's name gives its cell (3,4, or Grid3x4 with `readGridNames`): when the centre tracker's does,
  /// `Label` reads every cell from the names instead of walking the picture.
  bool ReadsCell(int tracker) const;
  /// The position (u * aspect, v) of a tracker collected by `Collect`.
  MvPoint Position(int tracker) const;

  std::vector<GridCell> cells;
  int n = 0;  ///< the cells that the walks look at
  IPoint lowest{1 << 30, 1 << 30}, highest{-(1 << 30), -(1 << 30)};
  std::string result;

 private:
  struct Candidate {
    double error = 1e30;
    int tracker = -1, column = kUnnamedCell, row = kUnnamedCell;
  };

  bool Valid(int tracker) const;
  bool ReadName(int tracker, int& column, int& row) const;
  /// The index of the first of the first n cells with that cell and a valid tracker, or -1.
  int Named(int column, int row) const;
  void NameTracker(int tracker, int column, int row);
  void WalkColumn(int tracker, int column, double& spacing);
  int FindNeighbour(int tracker, MvPoint& direction, double& spacing) const;
  void OpenSideSpacing(int cell, IPoint direction, double& least) const;
  void ProposeExtension(int cell, IPoint direction, std::vector<Candidate>& candidates, double limit) const;

  MrvI& scene_;
  int camera_, frame_;
  double aspect_;
  std::vector<MvPoint> positions_;  ///< by tracker index
  std::vector<char> valid_;
};
