/*
 * Draws a mesh's texture coordinates as a wireframe and saves it as a 24-bit BMP.
 * WriteUVLayoutImage checks the request, gets one colour per vertex from VertexColors and draws
 * the flagged edges of each face on a Canvas, blending between the colours of their ends. Canvas
 * takes pixels with y running down from the top and stores them in the file's own row order, so
 * Bmp only has to add the headers.
 */
#include "engine/mesh/uv_layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/base/files.h"
#include "core/math/color.h"
#include "engine/mesh/mesh_geometry.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"

namespace {

// At this size the pixels take 49152 * 16384 = 805306368 bytes, which still fits the 32-bit sizes
// in the file's headers.
constexpr int kLargestSide = 16384;
constexpr double kHostDimming = 0.35;

/// Red, green and blue from 0 to 255, for each vertex.
std::vector<Vector> VertexColors(const MrvI& scene, int mesh, int vertices) {
  const Scene& db = Db(scene);
  std::vector<Vector> colors(vertices);
  const int host = db.Get<int>(MESH, mesh, MESH_PARENT);
  // Without a host object every vertex stays black.
  if (host < 0 || !db.Has(OBJECT, host)) return colors;
  std::vector<int> objects = Objects(scene).GetGeoChildren(host);
  objects.insert(objects.begin(), host);
  for (const int object : objects) {
    const PackedColor packed = PackedColor(db.Get<int>(OBJECT, object, OBJ_COLOR));
    const Vector color(PackedRed(packed), PackedGreen(packed), PackedBlue(packed));
    const std::span<const int> listed = db.List<int>(OBJECT, object, OBJ_GEO_VERTICES);
    const std::span<const float> weights = db.List<float>(OBJECT, object, OBJ_GEO_WEIGHTS);
    for (size_t i = 0; i < std::min(listed.size(), weights.size()); ++i) {
      // Contributions add up: weights of 0.5 from colours (200, 0, 0) and (0, 0, 100) give (100,
      // 0, 50). Sums may pass 255 and are limited only when a pixel is written.
      if (listed[i] >= 0 && listed[i] < vertices) colors[listed[i]] = colors[listed[i]] + color * weights[i];
    }
  }
  // Runs after all the sums, so what the children added to the host's own vertices is dimmed as
  // well.
  for (const int vertex : db.List<int>(OBJECT, host, OBJ_GEO_VERTICES)) {
    if (vertex >= 0 && vertex < vertices) colors[vertex] = colors[vertex] * kHostDimming;
  }
  return colors;
}

class Canvas {
 public:
  // Rows are padded to a multiple of four bytes, as the format requires: a width of 5 needs 15
  // bytes and gets 16. The buffer starts as zeros, which is a black background.
  Canvas(int width, int height) : width_(width), height_(height), stride_((width * 3 + 3) & ~3) {
    bits_.resize(size_t(stride_) * height);
  }

  /// From one pixel to the other, the colour running between theirs; parts outside the picture are left out.
  void Line(double x0, double y0, double x1, double y1, const Vector& from, const Vector& to) {
    // The added one keeps steps above 0 when both ends coincide, and each step shorter than a
    // pixel so that the line has no gaps. From (0, 0) to (10, 4) it takes 11 steps.
    const int steps = int(std::ceil(std::max(std::abs(x1 - x0), std::abs(y1 - y0)))) + 1;
    for (int i = 0; i <= steps; ++i) {
      const double t = double(i) / steps;
      Put(int(std::floor(x0 + (x1 - x0) * t)), int(std::floor(y0 + (y1 - y0) * t)), from + (to - from) * t);
    }
  }

  /// A 14-byte file header, a 40-byte information header and the rows, bottom one first, blue before green and red.
  std::string Bmp() const {
    const uint32_t offset = 54, size = offset + uint32_t(bits_.size());
    std::string file(offset, '\0');
    // Copies bytes because fields such as the one at offset 2 are not aligned. They land in the
    // machine's byte order, which has to be little-endian for this format.
    const auto put32 = [&](size_t at, uint32_t value) { std::memcpy(&file[at], &value, 4); };
    const auto put16 = [&](size_t at, uint16_t value) { std::memcpy(&file[at], &value, 2); };
    file[0] = 'B', file[1] = 'M';
    put32(2, size);
    put32(10, offset);
    put32(14, 40);
    put32(18, uint32_t(width_));
    // A positive height declares the bottom row first, which matches the flip in Put. Header
    // fields not written here, such as the compression, stay 0.
    put32(22, uint32_t(height_));
    put16(26, 1);
    put16(28, 24);
    put32(34, uint32_t(bits_.size()));
    file.append(reinterpret_cast<const char*>(bits_.data()), bits_.size());
    return file;
  }

 private:
  void Put(int x, int y, const Vector& color) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    // A later line replaces what an earlier one left in the pixel; nothing is blended.
    uint8_t* pixel = &bits_[size_t(height_ - 1 - y) * stride_ + size_t(x) * 3];
    const auto byte = [](double value) { return uint8_t(std::clamp(std::lround(value), 0L, 255L)); };
    pixel[0] = byte(color.z), pixel[1] = byte(color.y), pixel[2] = byte(color.x);
  }

  int width_, height_, stride_;
  std::vector<uint8_t> bits_;
};

}  // namespace

bool WriteUVLayoutImage(const MrvI& scene, int mesh, const std::string& path, int width, int height) {
  const std::span<const MvPoint> texCos = Db(scene).List<MvPoint>(MESH, mesh, MESH_TEXC);
  if (texCos.empty() || width < 1 || height < 1 || width > kLargestSide || height > kLargestSide) return false;
  const int vertices = Db(scene).Count(MESH, mesh, MESH_VTX);
  const std::vector<Vector> colors = VertexColors(scene, mesh, vertices);
  Canvas canvas(width, height);
  // v grows upwards but y downwards: in a 512 by 512 image (0.25, 0.75) lands at (128, 128).
  const auto pixel = [&](int vertex) { return MvPoint{texCos[vertex].x * width, (1 - texCos[vertex].y) * height}; };
  for (const Face& face : Db(scene).List<Face>(MESH, mesh, MESH_FACE)) {
    if (!FaceWithin(face, std::min<size_t>(texCos.size(), size_t(vertices)))) continue;
    for (int edge = 0; edge < 3; ++edge) {
      const int a = face.v[edge], b = face.v[(edge + 1) % 3];
      const bool known =
          a >= 0 && b >= 0 && a < vertices && b < vertices && a < int(texCos.size()) && b < int(texCos.size());
      // The shift binds first, so this tests the bit of this edge. Diagonals inside a quad, which
      // lack it, are not drawn.
      if (!known || !(face.flags & 1 << edge)) continue;
      const MvPoint from = pixel(a), to = pixel(b);
      canvas.Line(from.x, from.y, to.x, to.y, colors[a], colors[b]);
    }
  }
  return WriteWholeFile(path, canvas.Bmp());
}
