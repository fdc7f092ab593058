// The two passes of a frame: scan conversion into 64-wide blocks of spans, the depth lists of pass 1, and the texel
// visibility test and sampling of pass 2.
#include <algorithm>
#include <cmath>
#include <thread>

#include "core/base/parallel.h"
#include "core/image/resample_kernels.h"
#include "core/os/assertion.h"
#include "engine/roto/roto_layers.h"
#include "engine/texture/texture_job.h"

namespace {

// A power of two, because `x | (kBlock - 1)` must give the last column of the block that holds x:
// 70 | 63 = 127.
constexpr int kBlock = 64;

/// About eight chunks for each worker.
int BlockChunk(int items) {
  const int threads = std::max(1, GetParallelThreadCount());
  // Rounds up, so 1000 items on 4 workers make chunks of 1031 / 32 = 32; an empty list still gets
  // a chunk size of 1.
  return std::max(1, (items + 8 * threads - 1) / (8 * threads));
}

class RowLock {
 public:
  explicit RowLock(MTGRowLock& lock) : word_(lock.word) {
    int expected = 0;
    while (!word_.compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
      // A failed exchange writes the value it found into `expected`. Without this reset the next
      // try would succeed against a held lock.
      expected = 0;
      std::this_thread::yield();
    }
  }
  // The release pairs with the acquire above, so the next holder sees the spans pushed under the
  // lock.
  ~RowLock() { word_.store(0, std::memory_order_release); }

 private:
  std::atomic<int>& word_;
};

/// Visits every pixel of one block (a row and a 64-wide column range) of a mesh's spans: `visit(column, row, facet)`.
template <class Visit>
void VisitBlock(const std::vector<MTGSpanRow>& rows, std::pair<int, int> block, const Visit& visit) {
  const auto [row, k] = block;
  const MTGSpanRow& spans = rows[row];
  int i = spans.blocks[k];
  // The last column of the block. AddSpan has cut the spans at block ends, so one that starts by
  // `limit` also ends inside the block, and no two items reach the same cell. Spans of
  // neighbouring facets may overlap, so a cell can be visited for several facets.
  const int limit = spans.spans[i].start | (kBlock - 1);
  for (; i < int(spans.spans.size()) && spans.spans[i].start <= limit; ++i) {
    const MTGSpan& span = spans.spans[i];
    for (int column = span.start; column < span.end; ++column) visit(column, row, span.facet);
  }
}

}  // namespace

// The parallel steps of the passes. Facet steps may add spans to one row together, under its lock; a row step and a
// block step touch only their own row or block.

/// Runs one step of a mesh for each item.
template <void (MTGMesh::*Step)(int)>
class MTGItemTask : public ParallelTask {
 public:
  explicit MTGItemTask(MTGMesh& mesh) : mesh_(mesh) {}
  void Run(int first, int count, int) override {
    for (int item = first; item < first + count; ++item) (mesh_.*Step)(item);
  }

 private:
  MTGMesh& mesh_;
};

/// Pass 1: a facet an item, into spans of frame pixels.
class MTGFacetAccumPass1 final : public MTGItemTask<&MTGMesh::RasterFacetToImage> {
  using MTGItemTask::MTGItemTask;
};

/// Pass 2: a facet an item, into spans of texels.
class MTGFacetAccumPass2 final : public MTGItemTask<&MTGMesh::RasterFacetToTexture> {
  using MTGItemTask::MTGItemTask;
};

/// A row an item: sorts its spans and indexes its blocks.
class MTGGetIndex final : public MTGItemTask<&MTGMesh::IndexRow> {
  using MTGItemTask::MTGItemTask;
};

/// Pass 1: a block an item, each pixel entered in the depth lists.
class MTGRunBlocks final : public ParallelTask {
 public:
  MTGRunBlocks(MTGMesh& mesh, MTGPixelLists& lists) : mesh_(mesh), lists_(lists) {}
  void Run(int first, int count, int) override {
    for (int item = first; item < first + count; ++item)
      VisitBlock(mesh_.rows_, mesh_.blockList_[item],
                 [&](int column, int row, int facet) { mesh_.RecordPixel(column, row, facet, lists_); });
  }

 private:
  MTGMesh& mesh_;
  MTGPixelLists& lists_;
};

/// Pass 2: a block an item, each texel tested and sampled, with a list of blocker candidates for each worker.
class MTGChkPoints final : public ParallelTask {
 public:
  MTGChkPoints(MTGMesh& mesh, const MTGPixelLists& lists)
      : mesh_(mesh), lists_(lists), candidates_(std::max(1, ParallelSlotCount())) {}
  void Run(int first, int count, int thread) override {
    std::vector<MTGBlockerCandidate>& candidates = candidates_[thread];
    for (int item = first; item < first + count; ++item)
      VisitBlock(mesh_.rows_, mesh_.blockList_[item],
                 [&](int column, int row, int facet) { mesh_.SampleTexel(column, row, facet, lists_, candidates); });
  }

 private:
  MTGMesh& mesh_;
  const MTGPixelLists& lists_;
  std::vector<std::vector<MTGBlockerCandidate>> candidates_;
};

void MTGExpandTriangle(float points[3][2]) {
  const double cx = (points[0][0] + points[1][0] + points[2][0]) / 3;
  const double cy = (points[0][1] + points[1][1] + points[2][1]) / 3;
  MvPoint origin[3], direction[3];
  // All three edges are moved before any corner changes, since each needs the original corners.
  // With (0, 0), (4, 0), (0, 4) the edges at the first corner move to y = -0.5 and x = -0.5, so it
  // lands on (-0.5, -0.5).
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3;
    MvPoint d{points[j][0] - points[i][0], double(points[j][1] - points[i][1])};
    // An edge without length keeps a zero direction and so a zero normal: it doesn't move, and the
    // cross product below is 0 at both of its ends.
    if (const double length = Length(d); length > 0) d = d * (1 / length);
    MvPoint normal{-d.y, d.x};
    const MvPoint middle{(points[i][0] + points[j][0]) / 2.0, (points[i][1] + points[j][1]) / 2.0};
    if (Dot(normal, MvPoint{cx, cy} - middle) > 0) normal = normal * -1;
    origin[i] = MvPoint{points[i][0], double(points[i][1])} + normal * 0.5;
    direction[i] = d;
  }
  for (int i = 0; i < 3; ++i) {
    // Corner i lies on the moved lines of edges i - 1 and i.
    const int before = (i + 2) % 3;
    const double denominator = Cross(direction[before], direction[i]);
    MvPoint corner = origin[i];
    // Parallel edges have no single crossing; the corner then takes the shift of edge i alone.
    if (std::abs(denominator) > 1e-12) {
      const double s = Cross(origin[i] - origin[before], direction[i]) / denominator;
      corner = origin[before] + direction[before] * s;
    }
    points[i][0] = float(corner.x), points[i][1] = float(corner.y);
  }
}

void MTGScanTriangle(const float p[3][2], const std::function<void(int, double, double)>& emit) {
  const double y0 = p[0][1], y1 = p[1][1], y2 = p[2][1];
  int top, bottom;
  // Ties still give two different indices, which `3 - top - bottom` depends on: three equal
  // heights give top 2, bottom 0 and middle 1.
  if (y0 < y1) {
    top = y0 < y2 ? 0 : 2;
    bottom = y1 < y2 && y0 < y2 ? 2 : 1;
  } else {
    top = y1 < y2 ? 1 : 2;
    bottom = y1 < y2 && y0 < y2 ? 2 : 0;
  }
  const int middle = 3 - top - bottom;
  const double tx = p[top][0], ty = p[top][1], mx = p[middle][0], my = p[middle][1];
  const double bx = p[bottom][0], by = p[bottom][1];
  // A triangle without height emits nothing, and the next division needs by > ty.
  if (!(by > ty)) return;
  // Where the long edge passes the middle corner's height. With mx it spans the widest row, from
  // which both halves taper: (0, 0), (4, 2), (0, 4) emits 0..0, 0..2, 0..4 and 0..2 for rows 0 to
  // 3.
  const double xl = tx + (bx - tx) * (my - ty) / (by - ty);
  const double left = std::min(xl, mx), right = std::max(xl, mx);
  // Rows start at the first whole number not above the top corner and stop before the bottom one:
  // 1.2 to 4 gives rows 2 and 3. A flat top skips the first loop, which would divide by zero.
  double y = std::ceil(ty);
  if (my > y) {
    for (; y < my; ++y) {
      const double s = (y - ty) / (my - ty);
      emit(int(y), tx + s * (left - tx), tx + s * (right - tx));
    }
  }
  for (; y < by; ++y) {
    const double s = by > my ? (y - my) / (by - my) : 0;
    emit(int(y), left + s * (bx - left), right + s * (bx - right));
  }
}

bool MTGInsideTriangle(const float xs[3], const float ys[3], double px, double py) {
  int winding = 0;
  // Counts the edges that cross the point's row to its right, with opposite signs for up and down,
  // so either orientation works. The half-open ranges count a corner's row once and ignore
  // horizontal edges. In (0, 0), (4, 0), (0, 4) the point (0, 1) on the left edge is inside and
  // (3, 1) on the right edge is outside.
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3;
    const double x1 = xs[i], y1 = ys[i], x2 = xs[j], y2 = ys[j];
    const double side = (x2 - x1) * (py - y1) - (px - x1) * (y2 - y1);
    if (y1 <= py && py < y2 && side > 0) ++winding;
    if (y2 <= py && py < y1 && side < 0) --winding;
  }
  return winding != 0;
}

void MTGSpanRow::AddSpan(int x0, int x1, int facet) {
  // The caller holds the row's lock and has clipped the columns, as the 16-bit casts need. Columns
  // 60 to 130 become 60..64, 64..128 and 128..130; an end exactly on a cut leaves no empty tail.
  int b = (x0 | (kBlock - 1)) + 1;
  while (b < x1) {
    spans.push_back({uint16_t(x0), uint16_t(b), facet});
    x0 = b;
    b = (b | (kBlock - 1)) + 1;
  }
  spans.push_back({uint16_t(x0), uint16_t(x1), facet});
}

/// By start, then by end.
bool MTGCompareSpans(const MTGSpan& a, const MTGSpan& b) {
  return a.start != b.start ? a.start < b.start : a.end < b.end;
}

void MTGSpanRow::BuildBlockIndex() {
  blocks.clear();
  if (spans.empty()) return;
  // Workers add spans in any order, and both the index and VisitBlock need them by start. Starts
  // 3, 40, 130 and 131 give blocks 0 and 2: 40 is below the first limit of 64, and 130 opens a
  // block with limit 192.
  std::sort(spans.begin(), spans.end(), MTGCompareSpans);
  blocks.push_back(0);
  int limit = (spans[0].start | (kBlock - 1)) + 1;
  for (int i = 1; i < int(spans.size()); ++i) {
    if (spans[i].start >= limit) {
      blocks.push_back(i);
      limit = (spans[i].start | (kBlock - 1)) + 1;
    }
  }
}

size_t MTGPixelLists::Cell(int x, int y) const {
  // The casts turn a negative coordinate into a huge one, so one comparison covers both ends.
  if (!(unsigned(x) < unsigned(width_) && unsigned(y) < unsigned(height_)))
    AssertFailed("(unsigned int)x < (unsigned int)wid && (unsigned int)y < (unsigned int)hei");
  return size_t(y) * width_ + x;
}

void MTGInsertSorted(std::vector<MTGPixelEntry>& list, const MTGPixelEntry& entry) {
  // The list must already be sorted. A depth of 5 goes into 2, 5, 5, 9 just before the 9.
  const auto at = std::upper_bound(list.begin(), list.end(), entry.depth,
                                   [](float depth, const MTGPixelEntry& e) { return depth < e.depth; });
  list.insert(at, entry);
}

// Takes no lock: parallel blocks of one mesh hold different pixels, but two meshes that fill the
// same lists must take turns.
void MTGPixelLists::Insert(int x, int y, const MTGPixelEntry& entry) { MTGInsertSorted(lists_[Cell(x, y)], entry); }

void MTGPixelLists::Empty() {
  // Goes back to 0 together with the lists, because SampleTexel skips its blocker test on a count
  // of 0.
  drawingBlockers = 0;
  for (auto& list : lists_) list.clear();
}

// Both passes.

void MTGMesh::PrepareRows() {
  // The same rows hold frame rows in pass 1 and texel rows in pass 2, hence the larger height.
  // Both passes call this first, or spans of one space would be read as the other's.
  const size_t rows = size_t(std::max(job_.height, yres_));
  if (rows_.size() != rows) {
    rows_.assign(rows, {});
    rowLocks_ = std::make_unique<MTGRowLock[]>(rows);
  }
  for (MTGSpanRow& row : rows_) row.spans.clear(), row.blocks.clear();
}

void MTGMesh::IndexBlocks(int rows) {
  rows = std::min(rows, int(rows_.size()));
  MTGGetIndex index(*this);
  RunParallel(index, rows, BlockChunk(rows));
  // Joined on one thread after the parallel step, since the number of blocks is known only once
  // the rows are indexed.
  blockList_.clear();
  for (int row = 0; row < rows; ++row) {
    for (int k = 0; k < int(rows_[row].blocks.size()); ++k) blockList_.push_back({row, k});
  }
}

// Pass 1.

void MTGMesh::AddImageSpan(int x0, int x1, int row, int facet) {
  const int width = job_.width;
  // Tested before the row's lock is looked up, because an enlarged triangle can reach rows outside
  // the frame.
  if (row < 0 || row >= job_.height) return;
  const int left = std::max(x0, 0), right = std::min(x1, width);
  if (right <= left) return;
  RowLock lock(rowLocks_[row]);
  // In a panorama 1000 wide, a facet from column 10 to 990 arrives as 10..991. Its 981 columns are
  // at least 500, so it is entered as 990..1000 and 0..9.
  if (job_.panoramic && right - left >= width / 2) {
    // The facet straddles the left-right seam: keep its outer parts.
    rows_[row].AddSpan(right - 1, width, facet);
    if (x0 > 0) rows_[row].AddSpan(0, x0 - 1, facet);
  } else {
    rows_[row].AddSpan(left, right, facet);
  }
}

void MTGMesh::RasterFacetToImage(int facet) {
  const MTGFacet& f = facets_[facet];
  float points[3][2] = {{vertices_[f.a].px, vertices_[f.a].py},
                        {vertices_[f.b].px, vertices_[f.b].py},
                        {vertices_[f.c].px, vertices_[f.c].py}};
  MTGExpandTriangle(points);
  MTGScanTriangle(points, [&](int row, double xa, double xb) {
    // Rounds to the nearest columns and makes the end exclusive: 3.4 to 5.6 becomes 3..7. A pixel
    // beyond the facet's true outline costs only a test, since SampleTexel checks the projected
    // triangle before a facet may hide anything.
    AddImageSpan(int(std::nearbyint(xa)), int(std::nearbyint(xb)) + 1, row, facet);
  });
}

void MTGMesh::MTGAccumulateFrame(MTGPixelLists& lists) {
  if (facets_.empty()) return;
  PrepareRows();
  MTGFacetAccumPass1 facets(*this);
  RunParallel(facets, int(facets_.size()), BlockChunk(int(facets_.size())));
  IndexBlocks(job_.height);
  MTGRunBlocks blocks(*this, lists);
  RunParallel(blocks, int(blockList_.size()), BlockChunk(int(blockList_.size())));
  if (!blockList_.empty()) ++lists.drawingBlockers;
}

void MTGMesh::RecordPixel(int column, int row, int facet, MTGPixelLists& lists) const {
  if (column < 0 || column >= job_.width || row < 0 || row >= job_.height) return;
  // The ray through the pixel's centre, the reverse of SampleTexel's step from ndc to pixels.
  // Frame rows grow downwards and camera y upwards, hence the minus signs below.
  MvPoint ndc{2 * (column + 0.5) / job_.width - 1, 2 * (row + 0.5) / job_.height - 1};
  Vector direction;
  if (job_.panoramic) {
    const double lon = ndc.x * kPi, lat = ndc.y * kPi / 2;
    direction = {std::cos(lat) * std::sin(lon), -std::sin(lat), -std::cos(lat) * std::cos(lon)};
  } else {
    if (distorted_) ndc = lens_.Undistort(ndc, focal_);
    const double x = ndc.x / focal_, y = -ndc.y / (focal_ * job_.aspect);
    direction = Vector(x, y, -1) * (1 / std::sqrt(x * x + y * y + 1));
  }
  const MTGFacet& f = facets_[facet];
  const Vector normal(f.nx, f.ny, f.nz);
  // The direction has unit length, so the depth is a distance from the camera that can be compared
  // with a texel's `range`. An edge-on or degenerate facet gives 0 here and leaves no entry, and
  // neither does a plane behind the camera.
  const double denominator = Dot(normal, direction);
  if (denominator == 0) return;
  const MTGVertex& a = vertices_[f.a];
  const double depth = Dot(normal, Vector(a.x, a.y, a.z)) / denominator;
  if (depth <= 0) return;
  lists.Insert(column, row, {number_, facet, float(depth)});
}

// Pass 2.

void MTGMesh::RasterFacetToTexture(int facet) {
  const MTGFacet& f = facets_[facet];
  // A facet too oblique to be sampled can still block others, since pass 1 doesn't look at the
  // tilt.
  if (f.tilt < tiltThreshold_) return;
  float points[3][2] = {{vertices_[f.a].tu, vertices_[f.a].tv},
                        {vertices_[f.b].tu, vertices_[f.b].tv},
                        {vertices_[f.c].tu, vertices_[f.c].tv}};
  MTGExpandTriangle(points);
  MTGScanTriangle(points, [&](int row, double xa, double xb) {
    if (row < 0 || row >= yres_) return;
    // Keeps the whole texels inside the range: 2.3 to 5.7 gives 3, 4 and 5, while 2.3 to 2.8 holds
    // none and is dropped below.
    const int x0 = std::max(int(std::ceil(xa)), 0), x1 = std::min(xres_, int(std::floor(xb)) + 1);
    if (x0 >= x1) return;
    RowLock lock(rowLocks_[row]);
    rows_[row].AddSpan(x0, x1, facet);
  });
}

void MTGMesh::AccumulateFrame(const MTGPixelLists& lists) {
  // The lists are only read from here on, so pass 1 of every blocking mesh must be over. This
  // mesh's own pass 1 spans can go, as their depths are already in the lists.
  if (!accum_ || facets_.empty()) return;
  PrepareRows();
  MTGFacetAccumPass2 facets(*this);
  RunParallel(facets, int(facets_.size()), BlockChunk(int(facets_.size())));
  IndexBlocks(yres_);
  MTGChkPoints blocks(*this, lists);
  RunParallel(blocks, int(blockList_.size()), BlockChunk(int(blockList_.size())));
}

bool MTGMesh::FacetCovers(int facet, double px, double py) const {
  const MTGFacet& f = facets_[facet];
  const float xs[3] = {vertices_[f.a].px, vertices_[f.b].px, vertices_[f.c].px};
  const float ys[3] = {vertices_[f.a].py, vertices_[f.b].py, vertices_[f.c].py};
  return MTGInsideTriangle(xs, ys, px, py);
}

namespace {

void GatherCandidates(const MTGPixelLists& lists, int x, int y, int neighbour,
                      std::vector<MTGBlockerCandidate>& candidates) {
  // A neighbour outside the frame leaves its depth at -1, which sends the candidate to the exact
  // test in SampleTexel.
  if (x < 0 || x >= lists.Width() || y < 0 || y >= lists.Height()) return;
  for (const MTGPixelEntry& entry : lists.At(x, y)) {
    auto found = std::find_if(candidates.begin(), candidates.end(), [&](const MTGBlockerCandidate& candidate) {
      return candidate.context == entry.context && candidate.facet == entry.facet;
    });
    if (found == candidates.end()) found = candidates.insert(candidates.end(), {entry.context, entry.facet});
    found->depth[neighbour] = entry.depth;
  }
}

}  // namespace

void MTGMesh::SampleTexel(int column, int row, int facet, const MTGPixelLists& lists,
                          std::vector<MTGBlockerCandidate>& candidates) {
  if (column < 0 || column >= xres_ || row < 0 || row >= yres_) return;
  const MTGFacet& f = facets_[facet];
  const MTGVertex &va = vertices_[f.a], &vb = vertices_[f.b], &vc = vertices_[f.c];
  // Solves texel = a + beta (b - a) + gamma (c - a). With corners (0, 0), (10, 0), (0, 10), texel
  // (3, 4) has d = 100, beta = 0.3 and gamma = 0.4. The same shares then place the point in camera
  // space, so perspective needs no correction. Texels in the enlarged rim fall slightly outside
  // the facet, on its plane.
  const double d = double(vb.tu - va.tu) * (vc.tv - va.tv) - double(vb.tv - va.tv) * (vc.tu - va.tu);
  if (d == 0) return;
  const double beta = ((column - va.tu) * double(vc.tv - va.tv) - (row - va.tv) * double(vc.tu - va.tu)) / d;
  const double gamma = (double(vb.tu - va.tu) * (row - va.tv) - (column - va.tu) * double(vb.tv - va.tv)) / d;
  const Vector pa(va.x, va.y, va.z), pb(vb.x, vb.y, vb.z), pc(vc.x, vc.y, vc.z);
  const Vector point = pa + (pb - pa) * beta + (pc - pa) * gamma;
  const double range = Length(point);
  if (!(range > 0)) return;
  const Vector unit = point * (1 / range);

  const std::optional<MvPoint> ndc = ProjectToNdc(point);
  if (!ndc) return;
  if (garbageMasks_) {
    for (const auto& spline : job_.garbage) {
      if (spline->IsInside(ndc->x * job_.aspect, ndc->y)) return;
    }
  }
  // Undoes the half-pixel shift of RecordPixel: in a frame 1920 wide, ndc 0 lies at 959.5, between
  // two pixel centres.
  const double px = (ndc->x + 1) / 2 * job_.width - 0.5, py = (ndc->y + 1) / 2 * job_.height - 0.5;

  // Without a drawing blocker the whole block is skipped, including the check that the point lies
  // inside the texel's own projected facet.
  if (lists.drawingBlockers > 0) {
    candidates.clear();
    // On a whole coordinate floor and ceil agree, so one pixel supplies several of the four
    // depths.
    const int x0 = int(std::floor(px)), x1 = int(std::ceil(px)), y0 = int(std::floor(py)), y1 = int(std::ceil(py));
    GatherCandidates(lists, x0, y0, 0, candidates);
    GatherCandidates(lists, x0, y1, 1, candidates);
    GatherCandidates(lists, x1, y0, 2, candidates);
    GatherCandidates(lists, x1, y1, 3, candidates);
    if (!FacetCovers(facet, px, py)) return;
    for (const MTGBlockerCandidate& candidate : candidates) {
      // A facet can't hide itself, but other facets of the same mesh can.
      if (candidate.context == number_ && candidate.facet == facet) continue;
      const float* depth = candidate.depth;
      double low = 1e10, high = -1e10;
      // `low` and `high` settle the clear cases without a plane test. At range 10, depths of 12 to
      // 13 are passed over and depths of 8 to 9 hide the texel if the blocker covers the point;
      // depths of 9.9 to 10.1, or a missing one, go on to the exact distance.
      for (int k = 0; k < 3; ++k) {
        if (depth[k] > 0) low = std::min(low, double(depth[k])), high = std::max(high, double(depth[k]));
      }
      const bool allFour = depth[0] > 0 && depth[1] > 0 && depth[2] > 0 && depth[3] > 0;
      if (depth[3] > 0) {
        high = std::max(high, double(depth[3]));
        if (allFour) {
          low = std::min(low, double(depth[3]));
          if (low > range) continue;  // behind the texel at all four pixels
        }
      }
      const MTGMesh& other = *job_.contexts[candidate.context];
      if (!other.FacetCovers(candidate.facet, px, py)) continue;
      if (allFour && range > high) return;
      const MTGFacet& blocker = other.Facet(candidate.facet);
      const Vector normal(blocker.nx, blocker.ny, blocker.nz);
      const double denominator = Dot(normal, unit);
      if (denominator == 0) break;
      const MTGVertex& corner = other.Vertex(blocker.a);
      const double t = Dot(normal, Vector(corner.x, corner.y, corner.z)) / denominator;
      if (t <= 0) break;
      // The margin is relative, 0.0001 at a range of 10, so that surfaces that touch or share an
      // edge don't hide each other through rounding.
      if (t < range - 1e-5 * std::max(t, range)) return;
    }
  }

  if (const std::optional<MTGSample> sample = Sample(px, py))
    accum_->AddSample(column, row, sample->r, sample->g, sample->b, sample->alpha, f.weight);
}
