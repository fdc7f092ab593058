/*
 * Numbers the trackers seen at one frame as cells of a grid, either by reading the cells out of
 * their names or by stepping from neighbour to neighbour, starting at a centre tracker. Collect
 * has to run first, because it fills the cell list and the position and validity tables that the
 * later steps look up by tracker index. Label then walks the centre column, steps sideways to
 * start further columns, and ends with passes that extrapolate from pairs already named. A cell
 * whose column is still kUnnamedCell counts as free.
 */
#include "engine/calibration/grid_namer.h"

#include <cmath>
#include <cstdio>

#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_db.h"
#include "scene/items/tracker_access.h"

namespace {

// The directions of the extension passes, in the order tried.
constexpr IPoint kDirections[8] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}};

}  // namespace

GridNamer::GridNamer(MrvI& scene, int camera, int frame, double aspect)
    : scene_(scene), camera_(camera), frame_(frame), aspect_(aspect) {}

// The index is not checked here, so `tracker` must lie within the tables that Collect sized.
MvPoint GridNamer::Position(int tracker) const { return positions_[size_t(tracker)]; }
bool GridNamer::Valid(int tracker) const {
  return tracker >= 0 && size_t(tracker) < valid_.size() && valid_[size_t(tracker)];
}

// On false the outputs may be half written: "3b" stores column 3 before the comma fails to match.
bool GridNamer::ReadName(int tracker, int& column, int& row) const {
  const std::string name = Trackers(scene_).GetTkName(tracker);
  if (std::sscanf(name.c_str(), "%d,%d", &column, &row) == 2) return true;
  return readGridNames && std::sscanf(name.c_str(), "Grid%dx%d", &column, &row) == 2;
}

bool GridNamer::ReadsCell(int tracker) const {
  int column = 0, row = 0;
  return ReadName(tracker, column, row);
}

int GridNamer::Named(int column, int row) const {
  for (int k = 0; k < n; ++k) {
    const GridCell& cell = cells[size_t(k)];
    if (cell.column == column && cell.row == row && Valid(cell.tracker)) return k;
  }
  return -1;
}

// Besides renaming the tracker in the scene, this records the cell in the list, which makes
// FindNeighbour pass over the tracker from then on.
void GridNamer::NameTracker(int tracker, int column, int row) {
  Trackers(scene_).SetTkName(tracker, "Grid" + std::to_string(column) + "x" + std::to_string(row));
  lowest = {std::min(lowest.x, column), std::min(lowest.y, row)};
  highest = {std::max(highest.x, column), std::max(highest.y, row)};
  for (int k = 0; k < n; ++k) {
    if (cells[size_t(k)].tracker == tracker) cells[size_t(k)].column = column, cells[size_t(k)].row = row;
  }
}

int GridNamer::Collect() {
  cells.clear();
  positions_.assign(size_t(Db(scene_).Count(TRACKER)), {});
  valid_.assign(positions_.size(), 0);
  int centre = -1;
  double best = 1e10;
  for (int tracker : Trackers(scene_).ObjTrackers(camera_)) {
    if (tracker < 0 || size_t(tracker) >= valid_.size()) continue;
    if (!(Trackers(scene_).GetTkStatus(tracker, frame_) & TK_VALID)) continue;
    const MvPoint uv = Trackers(scene_).GetTkUV(tracker, frame_);
    positions_[size_t(tracker)] = {uv.x * aspect_, uv.y};
    valid_[size_t(tracker)] = 1;
    cells.push_back({tracker});
    if (const double d = uv.x * uv.x * aspect_ * aspect_ + uv.y * uv.y; d < best) best = d, centre = tracker;
  }
  n = int(cells.size());
  if (n == 0) result = "No valid trackers on " + Db(scene_).GetS(OBJECT, camera_, OBJ_NAME);
  return centre;
}

void GridNamer::Run() { Label(Collect()); }

void GridNamer::Label(int centre) {
  if (n == 0 || centre < 0) return;
  int column = 0, row = 0;
  if (ReadName(centre, column, row)) {
    for (GridCell& cell : cells) {
      if (!ReadName(cell.tracker, column, row)) continue;
      cell.column = column;
      cell.row = row;
      lowest = {std::min(lowest.x, column), std::min(lowest.y, row)};
      highest = {std::max(highest.x, column), std::max(highest.y, row)};
    }
  } else {
    NameTracker(centre, 0, 0);
    double vertical = 0;
    WalkColumn(centre, 0, vertical);
    for (int side : {-1, 1}) {
      int c = 0, current = centre;
      MvPoint direction{double(side), 0};
      // Each side starts again from the centre with the centre column's row spacing; after that,
      // WalkColumn hands each column's own spacing on to the next.
      double horizontal = 0, columnSpacing = vertical;
      // Every step updates the direction and the spacing, so the walk can follow a row that bends
      // or shrinks gradually. It ends because a named tracker is never chosen again.
      for (int t; (t = FindNeighbour(current, direction, horizontal)) >= 0; current = t) {
        c += side;
        WalkColumn(t, c, columnSpacing);
      }
    }
    // Extension passes reach what the walks missed, one ring of cells a pass.
    for (std::vector<Candidate> candidates;;) {
      // Proposals are gathered over all cells before any is named, so the outcome of a pass does
      // not depend on names given during it. Each pass names at least one free tracker, so the
      // loop ends.
      candidates.clear();
      for (int k = 0; k < n; ++k) {
        double least = 1e30;
        for (const IPoint d : kDirections) OpenSideSpacing(k, d, least);
        if (least > 1e20) continue;
        // The limit favours short steps: with a spacing of 0.1 on a square grid it is 0.125, which
        // rules out the diagonal of 0.141 while a straight side is open. If only diagonals are
        // open, they set `least` themselves.
        for (const IPoint d : kDirections) ProposeExtension(k, d, candidates, 1.25 * least);
      }
      if (candidates.empty()) break;
      for (const Candidate& c : candidates) NameTracker(c.tracker, c.column, c.row);
    }
  }
  std::erase_if(cells, [](const GridCell& cell) { return cell.column == kUnnamedCell; });
  n = int(cells.size());
}

void GridNamer::WalkColumn(int tracker, int column, double& spacing) {
  NameTracker(tracker, column, 0);
  for (int side : {-1, 1}) {
    MvPoint direction{0, double(side)};
    double local = spacing;
    int row = 0;
    for (int current = tracker, t; (t = FindNeighbour(current, direction, local)) >= 0; current = t) {
      row += side;
      NameTracker(t, column, row);
      // The negative side is walked first, so its first step sets the spacing with which the
      // positive side starts, and which the caller gets back.
      if (row == -1) spacing = local;
    }
  }
}

// Picks the free tracker that best continues a step of length `spacing` along the unit vector
// `direction`. On success both are replaced by the step actually taken; on -1 they stay as they
// were.
int GridNamer::FindNeighbour(int tracker, MvPoint& direction, double& spacing) const {
  const MvPoint from = Position(tracker);
  double best = 1e10;
  int choice = -1;
  MvPoint chosen;
  for (int k = 0; k < n; ++k) {
    const GridCell& cell = cells[size_t(k)];
    if (cell.column != kUnnamedCell || !Valid(cell.tracker)) continue;
    const MvPoint delta{Position(cell.tracker).x - from.x, Position(cell.tracker).y - from.y};
    const double along = delta.x * direction.x + delta.y * direction.y;
    if (!(along > 0)) continue;
    const double across = std::abs(delta.y * direction.x - delta.x * direction.y);
    // Keeps to a cone of about 31 degrees either side of the direction.
    if (!(0.6 * along > across)) continue;
    const double score = 2 * across + std::abs(along - spacing);
    // With spacing 0.1, a tracker 0.11 along and 0.01 across scores 0.03 and passes the limit of
    // 0.0333; one 0.2 along scores at least 0.1, so a walk stops at a gap. A spacing of 0 means
    // not yet known and accepts any distance.
    if (score < best && (spacing == 0 || score <= 0.333 * spacing)) {
      best = score;
      choice = cell.tracker;
      chosen = delta;
    }
  }
  if (choice >= 0) {
    const double length = Length(chosen);
    direction = {chosen.x / length, chosen.y / length};
    spacing = length;
  }
  return choice;
}

// Lowers `least` only where the cell ahead is open and the one behind is named; otherwise it
// leaves the value alone, which is how Label recognises a cell with nothing to extend.
void GridNamer::OpenSideSpacing(int cell, IPoint d, double& least) const {
  const GridCell& k = cells[size_t(cell)];
  if (k.column == kUnnamedCell || !Valid(k.tracker)) return;
  if (Named(k.column + d.x, k.row + d.y) >= 0) return;
  if (const int back = Named(k.column - d.x, k.row - d.y); back >= 0) {
    const MvPoint a = Position(k.tracker), b = Position(cells[size_t(back)].tracker);
    least = std::min(least, std::hypot(a.x - b.x, a.y - b.y));
  }
}

void GridNamer::ProposeExtension(int cell, IPoint d, std::vector<Candidate>& candidates, double limit) const {
  const GridCell& k = cells[size_t(cell)];
  if (k.column == kUnnamedCell || !Valid(k.tracker) || Named(k.column + d.x, k.row + d.y) >= 0) return;
  const int back = Named(k.column - d.x, k.row - d.y);
  if (back < 0) return;
  const MvPoint a = Position(k.tracker), b = Position(cells[size_t(back)].tracker);
  const MvPoint delta{a.x - b.x, a.y - b.y};
  const double length = Length(delta);
  if (length > limit) return;
  // Two trackers at the same point give a zero direction, for which FindNeighbour finds nothing.
  MvPoint direction = length > 0 ? MvPoint{delta.x / length, delta.y / length} : MvPoint{};
  double spacing = length;
  const int q = FindNeighbour(k.tracker, direction, spacing);
  if (q < 0) return;
  Candidate* entry = nullptr;
  for (Candidate& c : candidates) {
    if (c.tracker == q) entry = &c;
  }
  if (!entry) entry = &candidates.emplace_back(Candidate{1e30, q, kUnnamedCell, kUnnamedCell});
  const MvPoint p = Position(q);
  // The expected place mirrors the cell behind through this one: from 0.2 and 0.3 it is 0.4. When
  // several cells claim the same tracker, the claim with the smallest miss wins.
  const double error = std::hypot(p.x - (2 * a.x - b.x), p.y - (2 * a.y - b.y));
  if (error < entry->error) *entry = {error, q, k.column + d.x, k.row + d.y};
}
