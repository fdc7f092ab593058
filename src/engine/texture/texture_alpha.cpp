/*
 * Turns a texture's raw alpha into its final alpha and paints the mesh's strokes over it. The raw
 * values are kept apart from the texture, so alpha can be rebuilt from them after a change of
 * curve or strokes, while a newly added stroke can go straight onto the stored alpha. Strokes run
 * strictly one after another; within a stroke, the path is loaded, the tiles it can reach are
 * marked and listed, and only then are those tiles painted in parallel.
 */
#include "engine/texture/texture_alpha.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/base/parallel.h"
#include "core/math/spline.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/scene_db.h"

namespace {

constexpr int kTile = 16;

/// Paints a mesh's strokes, one at a time, onto the alpha of a texture: only the 16 x 16 tiles that a stroke can
/// reach, each tile by one worker, so that tiles need no locks.
class MTGPaintTask final : public ParallelTask {
 public:
  // The strokes and points are views into the scene's lists, which must stay unchanged while the
  // task lives. Tile counts round up: 100 texels across make 7 tiles, the last 4 wide.
  MTGPaintTask(const MrvI& scene, int mesh, std::span<float> texture, int xres, int yres)
      : strokes_(Db(scene).List<StrokeHeader>(MESH, mesh, MESH_STROKEHDR)),
        points_(Db(scene).List<MvPoint>(MESH, mesh, MESH_STROKEPOS)),
        texture_(texture),
        xres_(xres),
        yres_(yres),
        across_((xres + kTile - 1) / kTile),
        down_((yres + kTile - 1) / kTile),
        tiles_(size_t(across_) * down_) {}

  int StrokeCount() const { return int(strokes_.size()); }
  /// Reads the stroke's brush and builds its path in texel positions.
  void LoadStroke(int stroke);
  /// Marks the tiles the path can reach with the path points near them, and for a closed path the tiles it may hold.
  void MarkTiles();
  /// Lists the marked tiles in tile order; returns their number.
  int ListTiles();
  /// Paints the tile at a place in the list.
  void PaintTile(int position);
  void Run(int first, int count, int) override {
    for (int position = first; position < first + count; ++position) PaintTile(position);
  }

 private:
  // The range of path points near the tile, where first > last means none, and whether a closed
  // path might enclose some of it.
  struct Tile {
    int first = 0, last = 0;
    bool inside = false;
  };
  bool InsidePath(double x, double y) const;

  std::span<const StrokeHeader> strokes_;
  std::span<const MvPoint> points_;
  std::span<float> texture_;
  int xres_, yres_, across_, down_;
  std::vector<Tile> tiles_;
  std::vector<int> list_;
  // A positive strength pulls alpha towards 1 and a negative one towards 0. The radius is in
  // texels, and hardness is the share of it painted at full strength.
  double strength_ = 0, hardness_ = 0, radius_ = 0;
  int reach_ = 0;
  std::vector<MvPoint> path_;
};

void MTGPaintTask::LoadStroke(int number) {
  const StrokeHeader& stroke = strokes_[number];
  // A stroke whose points lie outside the list paints what it has.
  const int start = std::clamp(stroke.start, 0, int(points_.size()));
  const std::span<const MvPoint> points =
      points_.subspan(start, std::clamp(stroke.count, 0, int(points_.size()) - start));
  strength_ = stroke.density, hardness_ = stroke.sharpness;
  // Brush size is a share of the longer side: 0.05 on a 1024-texel side is a radius of 51.2, with
  // a reach of 52.
  radius_ = std::max(xres_, yres_) * double(stroke.size);
  reach_ = int(std::ceil(radius_));
  path_.clear();
  std::vector<MvPoint> texels;
  for (const MvPoint& p : points) texels.push_back({p.x * (xres_ - 1), p.y * (yres_ - 1)});
  if (texels.empty()) return;
  // Path points lie at most about a fifth of the radius apart. MarkTiles looks at points and not
  // at the segments between them, so wide gaps could leave crossed tiles unmarked.
  const double step = 0.2 * radius_;
  if (stroke.keyType == KEY_LINEAR) {
    path_.push_back(texels[0]);
    double toNext = step;
    for (size_t i = 1; i < texels.size(); ++i) {
      const MvPoint from = texels[i - 1], to = texels[i];
      const double length = Distance(from, to);
      double along = 0;
      // Spacing carries over corners: with step 2 and a segment of length 5, points fall at 2 and
      // 4, and the next comes 1 into the following segment. The test on step keeps a zero radius
      // from looping forever.
      while (step > 0 && length - along > toNext) {
        along += toNext;
        path_.push_back(Lerp(from, to, along / length));
        toNext = step;
      }
      toNext -= length - along;
      // Original points are kept as well, so corners stay sharp and a path that returns to its
      // start ends on exactly the same point.
      path_.push_back(to);
    }
  } else if (stroke.keyType == KEY_SMOOTH) {
    if (texels.size() == 1) {
      path_ = texels;
      return;
    }
    // Knots by chord length; repeated points add nothing to the curve.
    std::vector<double> t{0};
    std::vector<MvPoint> knots{texels[0]};
    for (size_t i = 1; i < texels.size(); ++i) {
      const double chord = Distance(texels[i], knots.back());
      // Skipping repeats keeps the knot values strictly increasing, as the spline needs intervals
      // of some length.
      if (chord <= 0) continue;
      t.push_back(t.back() + chord);
      knots.push_back(texels[i]);
    }
    if (knots.size() < 2) {
      path_.push_back(knots[0]);
      return;
    }
    std::vector<MvPoint> second(knots.size());
    SplineSecondDerivatives(t.data(), knots.data(), int(knots.size()), second.data());
    const double length = t.back();
    // Rounding up keeps the spacing within the step: length 11 and step 2 give 6 intervals of
    // about 1.83.
    const int n = step > 0 ? int(std::ceil(length / step)) : 0;
    for (int k = 1; k <= n; ++k) {
      path_.push_back(CubicSplineEval2(t.data(), knots.data(), second.data(), int(knots.size()), k * length / n));
    }
  }
}

void MTGPaintTask::MarkTiles() {
  // An inverted range, so that the first point to touch a tile sets both ends and an untouched
  // tile fails first <= last.
  std::fill(tiles_.begin(), tiles_.end(), Tile{2147483647, -2147483647 - 1, false});
  if (path_.empty()) return;
  const bool closed = path_.size() >= 3 && path_.front() == path_.back();
  int columnLow = across_, columnHigh = -1, rowLow = down_, rowHigh = -1;
  for (int i = 0; i < int(path_.size()); ++i) {
    const MvPoint p = path_[i];
    const int c0 = std::max(0, int(std::floor(p.x - reach_)) / kTile);
    // The upper bound is generous: a point at 20 with reach 5 marks tiles 0 to 2, though tile 2
    // starts at 32. An extra tile costs time but gets no paint from the brush.
    const int c1 = std::min(across_ - 1, (int(std::ceil(p.x + reach_)) + kTile - 1) / kTile);
    const int r0 = std::max(0, int(std::floor(p.y - reach_)) / kTile);
    const int r1 = std::min(down_ - 1, (int(std::ceil(p.y + reach_)) + kTile - 1) / kTile);
    for (int r = r0; r <= r1; ++r) {
      for (int c = c0; c <= c1; ++c) {
        Tile& tile = tiles_[size_t(r) * across_ + c];
        tile.first = std::min(tile.first, i), tile.last = std::max(tile.last, i);
      }
    }
    columnLow = std::min(columnLow, c0), columnHigh = std::max(columnHigh, c1);
    rowLow = std::min(rowLow, r0), rowHigh = std::max(rowHigh, r1);
  }
  // Tiles in the middle of a closed path may be near none of its points, so the whole rectangle of
  // tiles around it is marked and PaintTile tests each texel.
  if (!closed) return;
  for (int r = rowLow; r <= rowHigh; ++r) {
    for (int c = columnLow; c <= columnHigh; ++c) tiles_[size_t(r) * across_ + c].inside = true;
  }
}

// Nonzero winding rule: upward and downward crossings on one side of the point count against each
// other. The half-open ranges count a corner shared by two edges once and ignore level edges.
bool MTGPaintTask::InsidePath(double px, double py) const {
  int winding = 0;
  for (size_t i = 0; i + 1 < path_.size(); ++i) {
    const MvPoint a = path_[i], b = path_[i + 1];
    const double side = (b.x - a.x) * (py - a.y) - (px - a.x) * (b.y - a.y);
    if (a.y <= py && py < b.y && side > 0) ++winding;
    if (b.y <= py && py < a.y && side < 0) --winding;
  }
  return winding != 0;
}

void MTGPaintTask::PaintTile(int position) {
  const int tile = list_[position];
  const Tile& marks = tiles_[tile];
  const int x0 = kTile * (tile % across_), y0 = kTile * (tile / across_);
  const int x1 = std::min(x0 + kTile, xres_), y1 = std::min(y0 + kTile, yres_);
  const int points = int(path_.size());
  // Segment s joins points s and s + 1, so the one leading into the first marked point is
  // included, and the last point of a path starts none. A single point is handled as a segment
  // onto itself.
  int segmentFirst = std::max(marks.first - 1, 0), segmentLast = marks.last;
  if (points >= 2 && marks.last + 1 >= points) --segmentLast;
  const bool painted = marks.first <= marks.last;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      double m = 0;
      if (painted && segmentFirst <= segmentLast) {
        double nearest = 1e10;
        for (int s = segmentFirst; s <= segmentLast; ++s) {
          const MvPoint a = path_[s], b = points >= 2 ? path_[s + 1] : path_[s];
          const MvPoint d = b - a, q{x - a.x, y - a.y};
          const double length2 = LengthSquared(d);
          // A segment without length counts as its point.
          const double along = length2 > 0 ? std::clamp(Dot(q, d) / length2, 0.0, 1.0) : 0;
          nearest = std::min(nearest, LengthSquared(q - d * along));
        }
        const double q = radius_ > 0 ? std::sqrt(nearest) / radius_ : (nearest > 0 ? 1 : 0);
        // With hardness 0.5, a texel at 0.75 of the radius gets (1 - 0.75) / 0.5 = 0.5. Hardness 1
        // doesn't divide by zero, because the first test takes everything up to the rim.
        const double falloff = q <= hardness_ ? 1 : q < 1 ? (1 - q) / (1 - hardness_) : 0;
        m = strength_ * falloff;
        m = strength_ >= 0 ? std::max(m, 0.0) : std::min(m, 0.0);
      }
      if (marks.inside && points >= 2 && InsidePath(x, y))
        m = strength_ >= 0 ? std::max(strength_, m) : std::min(strength_, m);
      float& alpha = texture_[(size_t(y) * xres_ + x) * 4 + 3];
      // Strength 0.5 at full effect takes alpha 0.2 to 0.6, and strength -0.5 takes it to 0.1.
      // Each texel belongs to one tile, so no other worker writes it.
      alpha = strength_ >= 0 ? float(alpha * (1 - m) + m) : float(alpha * (1 + m));
    }
  }
}

int MTGPaintTask::ListTiles() {
  list_.clear();
  for (int tile = 0; tile < int(tiles_.size()); ++tile) {
    if (tiles_[tile].first <= tiles_[tile].last || tiles_[tile].inside) list_.push_back(tile);
  }
  return int(list_.size());
}

/// The float texture's texel count when its raw alpha and size agree with it; 0 otherwise.
size_t RepaintableTexels(const MrvI& scene, int mesh) {
  const Scene& db = Db(scene);
  const size_t bytes = db.Array<uint8_t>(DT_TEXTURE, MESH, mesh, MESH_TXTR_DATA).size();
  // A texel is four floats, 16 bytes: 64 x 64 needs 65536 bytes and 4096 raw alphas. A texture
  // stored as bytes fails the count below and so isn't repainted as floats.
  if (bytes < 16) return 0;
  const size_t texels = bytes / 16;
  if (texels != db.Array<float>(DT_ALPHAS, MESH, mesh, MESH_TXTR_ALPHA).size()) return 0;
  const size_t size = size_t(db.Get<int>(MESH, mesh, MESH_TXTR_XRES)) * size_t(db.Get<int>(MESH, mesh, MESH_TXTR_YRES));
  return texels == size ? texels : 0;
}

}  // namespace

// Alpha falls from 1 at `low` to 0 at `high`: limits 10 and 30 with raw 15 give 0.75 for gamma 1
// and 0.9375 for gamma 2. The two early returns keep a negative base out of the power and prevent
// dividing by zero when the limits are equal.
float ShapeTextureAlpha(float raw, double low, double gamma, double high) {
  if (raw - low <= 0) return 1;
  if (raw - low >= high - low) return 0;
  return float(1 - std::pow((raw - low) / (high - low), gamma));
}

void PaintTextureStrokes(const MrvI& scene, int mesh, std::span<float> texture, int xres, int yres, bool onlyLast) {
  if (xres <= 0 || yres <= 0 || texture.size() < size_t(xres) * yres * 4) return;
  MTGPaintTask task(scene, mesh, texture, xres, yres);
  const int strokes = task.StrokeCount();
  // Each stroke is done before the next begins, so that strokes apply in order.
  for (int stroke = onlyLast ? strokes - 1 : 0; stroke >= 0 && stroke < strokes; ++stroke) {
    task.LoadStroke(stroke);
    task.MarkTiles();
    RunParallel(task, task.ListTiles(), 1);
  }
}

// Rebuilds alpha from the raw values and repaints all the strokes, so repeated calls don't build
// up paint. Colour is left alone, and false means that the stored arrays don't fit together.
bool UpdateTextureAlpha(MrvI& scene, int mesh) {
  Scene& db = Db(scene);
  const size_t texels = RepaintableTexels(scene, mesh);
  if (texels == 0) return false;
  const int mode = db.Get<int>(MESH, mesh, MESH_TXTR_WANTALPHA);
  const Vector curve = db.Get<Vector>(MESH, mesh, MESH_TXTR_ALTWEAK);
  const std::span<const float> stored = db.Array<float>(DT_TEXTURE, MESH, mesh, MESH_TXTR_DATA);
  const std::span<const float> raw = db.Array<float>(DT_ALPHAS, MESH, mesh, MESH_TXTR_ALPHA);
  std::vector<float> texture(stored.begin(), stored.end());
  for (size_t i = 0; i < texels; ++i) {
    texture[i * 4 + 3] = mode == 1 ? ShapeTextureAlpha(raw[i], curve.x, curve.y, curve.z) : raw[i];
  }
  PaintTextureStrokes(scene, mesh, texture, db.Get<int>(MESH, mesh, MESH_TXTR_XRES),
                      db.Get<int>(MESH, mesh, MESH_TXTR_YRES), false);
  db.PutArray(DT_TEXTURE, texture, MESH, mesh, MESH_TXTR_DATA);
  return true;
}

// Adds the newest stroke to the alpha as stored, which must already hold the earlier ones. Calling
// it twice applies that stroke twice; UpdateTextureAlpha is the way to start afresh.
bool PaintLastTextureStroke(MrvI& scene, int mesh) {
  Scene& db = Db(scene);
  if (RepaintableTexels(scene, mesh) == 0) return false;
  const std::span<const float> stored = db.Array<float>(DT_TEXTURE, MESH, mesh, MESH_TXTR_DATA);
  std::vector<float> texture(stored.begin(), stored.end());
  PaintTextureStrokes(scene, mesh, texture, db.Get<int>(MESH, mesh, MESH_TXTR_XRES),
                      db.Get<int>(MESH, mesh, MESH_TXTR_YRES), true);
  db.PutArray(DT_TEXTURE, texture, MESH, mesh, MESH_TXTR_DATA);
  return true;
}
