/*
 * Draws a camera's view of the shown meshes once, in the constructor, and then answers from the
 * finished cells. The constructor sets up the grid and lens values, has the renderer draw and
 * resolve each mesh, and last blanks cells by garbage mattes and by alpha, setting their label to
 * -1. SurfacePoints and IsVisible both rely on Same, which wants a cell's whole neighbourhood to
 * carry the object's label, so blanked cells also rule out those beside them. The queries change
 * nothing, and a buffer stands for one frame only.
 */
#include "engine/geoh/geoh_visibility.h"

#include <algorithm>
#include <cmath>

#include "core/base/parallel.h"
#include "core/image/img_buffer.h"
#include "core/prefs/ids/geoh_pref_ids.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/frames/shot_cache.h"
#include "engine/geoh/geoh_solver.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_cache.h"
#include "engine/roto/roto_layers.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"

JeoVisibilityBuffer::JeoVisibilityBuffer(MrvI& scene, int effort, int camera, int frame)
    : scene_(scene), camera_(camera), shot_(Objects(scene).GetObjShot(camera)), frame_(frame) {
  Scene& db = Db(scene);
  const ShotImageSize size = Shots(scene).GetShotImageSize(shot_);
  imageWidth_ = size.width, imageHeight_ = size.height;
  effort = std::max(effort, 1);
  columns = imageWidth_ / effort, rows = imageHeight_ / effort;
  // Half the margin preference, as a part of the image height, in cells: 0.125 at height 1080 and
  // effort 4 gives 16.875, so 17. It never falls below 1, because Same reads one cell to each
  // side.
  const long n = std::lround(0.5 * PrefDouble(Pref::geoMargin) * imageHeight_ / effort);
  margin = n >= 2 ? int(n) : 1;
  slope_ = db.Get<double>(SCENE, SCENE_GEO_SLOPE);
  aspect_ = db.Get<double>(SHOT, shot_, SHOT_ASPECT);
  near_ = db.Get<double>(SCENE, SCENE_PNEAR);
  if (near_ == 0) near_ = PrefDouble(Pref::relNearClip) * Objects(scene).GetObjWorldSize(camera);
  // Turns the field of view into a scale that puts the image's edge at 1: 90 degrees gives 1 /
  // tan(45°) = 1.
  focal_ = 1 / std::tan(Objects(scene).GetObjFOV(camera, frame) / 2);
  anamorphicDistance_ = Objects(scene).GetObjAnaDist(camera, frame);
  Objects(scene).GetObjTransform(camera, frame, cameraXf_);
  worldToCamera_ = Transform::Invert(cameraXf_);

  const int objects = db.Count(OBJECT), meshes = db.Count(MESH);
  JeoRenderView view;
  view.scene = &scene;
  view.geoParent.assign(objects, -1);
  view.excluded.assign(objects, -1);
  for (int object = 0; object < objects; ++object) {
    if (Objects(scene).GetObjSolveMode(object) == SOLVEMD_GEOH)
      view.geoParent[object] = Objects(scene).GetGeoParent(object);
  }
  // An object with a mesh of its own is drawn through that mesh, not as part of its parent's.
  for (int mesh = 0; mesh < meshes; ++mesh) {
    const int host = db.Get<int>(MESH, mesh, MESH_PARENT);
    if (host >= 0 && host < objects) view.excluded[host] = mesh;
  }
  view.worldToCamera = worldToCamera_;
  view.xFocal = focal_, view.yFocal = -focal_ * aspect_, view.depthScale = -1;
  view.nearDistance = near_;
  // An anamorphic lens's vertical rays meet behind its horizontal ones.
  view.verticalDepthOffset = anamorphicDistance_;
  // Maps -1 to 1 onto cell centres: with 480 columns, -1 falls at -0.5 and 1 at 479.5, the outer
  // edges of the first and last cells. Unproject undoes this mapping, so the two must change
  // together.
  view.xScale = columns / 2.0, view.xOffset = columns / 2.0 - 0.5;
  view.yScale = rows / 2.0, view.yOffset = rows / 2.0 - 0.5;
  renderer_.Init(columns, rows);
  renderer_.bounds.assign(renderer_.workers, {columns, rows, -1, -1});
  for (int mesh = 0; mesh < meshes; ++mesh) {
    if (db.Get<int>(MESH, mesh, MESH_SHOW)) renderer_.RenderMesh(view, mesh, frame_);
  }
  renderer_.Resolve();
  // Blanking comes after the drawing is resolved, as it overwrites labels in the finished cells.
  BlankGarbage();
  BlankAlpha();
}

namespace {

using SpanTable = std::vector<std::vector<std::pair<double, double>>>;

/// Blanks the cells that a garbage matte's spans cover, whole rows to a chunk.
class JeoGarbageTask final : public ParallelTask {
 public:
  JeoGarbageTask(const SpanTable& table, std::vector<JeoCell>& cells, int columns)
      : table_(table), cells_(cells), columns_(columns) {}
  void Run(int first, int count, int) override {
    for (int row = first; row < first + count && row < int(table_.size()); ++row) {
      for (const auto& [low, high] : table_[size_t(row)]) {
        // Takes only cells whose index lies within the span: 2.3 to 5.8 blanks 3, 4 and 5. The
        // limits keep spans that run past the image inside the row.
        const int from = std::max(0, int(std::ceil(low))), to = std::min(columns_ - 1, int(std::floor(high)));
        for (int i = from; i <= to; ++i) cells_[size_t(row) * columns_ + i].label = -1;
      }
    }
  }

 private:
  const SpanTable& table_;
  std::vector<JeoCell>& cells_;
  int columns_;
};

/// Blanks the cells whose nearest image pixel the shot's alpha excludes (mode 1 below half, mode 2 from half up),
/// whole rows to a chunk.
class JeoAlphaTask final : public ParallelTask {
 public:
  /// `width` and `height` are the shot's image size, which the image's pixels are read by.
  JeoAlphaTask(const ImgBuffer& image, int width, int height, int mode, std::vector<JeoCell>& cells, int columns,
               int rows)
      : image_(image), width_(width), height_(height), mode_(mode), cells_(cells), columns_(columns), rows_(rows) {}
  void Run(int first, int count, int) override {
    // Clamped to the image too, should it come smaller than the shot says.
    const int width = width_, height = height_, lastX = std::min(width, image_.Width()) - 1,
              lastY = std::min(height, image_.Height()) - 1;
    uint8_t alpha = 0;
    for (int j = first; j < first + count; ++j) {
      const long y = std::clamp(std::lround((j + 0.5) * height / rows_ - 0.5), 0L, long(lastY));
      for (int i = 0; i < columns_; ++i) {
        const long x = std::clamp(std::lround((i + 0.5) * width / columns_ - 0.5), 0L, long(lastX));
        image_.ReadAlphaSpan(int(x), int(y), 1, &alpha);
        if ((mode_ == 1 && alpha < 128) || (mode_ == 2 && alpha >= 128)) cells_[size_t(j) * columns_ + i].label = -1;
      }
    }
  }

 private:
  const ImgBuffer& image_;
  int width_, height_, mode_;
  std::vector<JeoCell>& cells_;
  int columns_, rows_;
};

constexpr int kGarbageRowsPerChunk = 4, kAlphaRowsPerChunk = 8;

}  // namespace

void JeoVisibilityBuffer::BlankGarbage() {
  // There may be several tables; a cell covered by any one of them is blanked.
  for (const SpanTable& table : GarbageSpanTables(scene_, shot_, frame_, columns, rows)) {
    JeoGarbageTask task(table, renderer_.cells, columns);
    RunParallel(task, rows, kGarbageRowsPerChunk);
  }
}

void JeoVisibilityBuffer::BlankAlpha() {
  const int mode = Db(scene_).Get<int>(SHOT, shot_, SHOT_GEO_ALPHA_POLARITY);
  if (mode == 0) return;
  const ImgPtr image = GetShotCache(scene_, shot_).GetImage(frame_);
  // Without an image or an alpha channel there is nothing to exclude by, so the cells stay as
  // drawn.
  if (!image || !image->AlphaKind()) return;
  JeoAlphaTask task(*image, imageWidth_, imageHeight_, mode, renderer_.cells, columns, rows);
  RunParallel(task, rows, kAlphaRowsPerChunk);
}

// Doesn't check its position: the caller must stay at least one cell inside the grid.
bool JeoVisibilityBuffer::Same(int object, int column, int row) const {
  for (int dj = -1; dj <= 1; ++dj) {
    for (int di = -1; di <= 1; ++di) {
      if (Cell(column + di, row + dj).label != object) return false;
    }
  }
  return true;
}

// The lateral offsets grow with depth, and the camera looks down its negative third axis, hence
// the subtraction. The cell should hold a drawn surface, since its depth is used as it stands.
Vector JeoVisibilityBuffer::Unproject(int i, int j) const {
  const double d = Cell(i, j).depth;
  const double cx = ((i + 0.5) * 2 / columns - 1) / focal_ * d;
  const double cy = -((j + 0.5) * 2 / rows - 1) / (focal_ * aspect_) * d;
  return cameraXf_.row[0] * cx + cameraXf_.row[1] * cy - cameraXf_.row[2] * d + cameraXf_.t;
}

std::vector<Vector> JeoVisibilityBuffer::SurfacePoints(int object) const {
  std::vector<Vector> points;
  // A cell's width at unit depth times the slope limit. With slope 4, 200 columns and focal 1, `m`
  // is 0.04, so at depth 50 a side neighbour may differ by up to 2. Diagonal neighbours lie
  // further off and get the combined limit `o`.
  const double m = slope_ * std::abs(2.0 / columns / focal_), n = slope_ * std::abs(2.0 / rows / (focal_ * aspect_));
  const double o = std::hypot(m, n);
  // On a grid too small to have anything between its margins, no points are returned.
  if (margin >= columns - margin || margin >= rows - margin) return points;
  for (int j = margin; j < rows - margin; ++j) {
    for (int i = margin; i < columns - margin; ++i) {
      if (!Same(object, i, j)) continue;
      const double d = Cell(i, j).depth;
      const auto near = [&](int di, int dj, double limit) {
        return std::abs(Cell(i + di, j + dj).depth - d) <= limit * d;
      };
      if (near(-1, 0, m) && near(1, 0, m) && near(0, -1, n) && near(0, 1, n) && near(-1, -1, o) && near(1, -1, o) &&
          near(-1, 1, o) && near(1, 1, o)) {
        points.push_back(Unproject(i, j));
      }
    }
  }
  return points;
}

bool JeoVisibilityBuffer::IsVisible(int object, double x, double y) const {
  // Pixel centres go to the nearest cell: 1920 pixels over 480 columns put x = 10 at 2.125, so
  // column 2. Positions in the outermost cells or off the image count as not visible, which also
  // keeps Same within the grid.
  const long i = std::lround((x + 0.5) * columns / imageWidth_ - 0.5);
  const long j = std::lround((y + 0.5) * rows / imageHeight_ - 0.5);
  return i >= 1 && i <= columns - 2 && j >= 1 && j <= rows - 2 && Same(object, int(i), int(j));
}
