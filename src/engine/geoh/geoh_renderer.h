// The object-id renderer of the GeoH visibility buffer: a scan-line rasteriser of labelled triangles into cells of
// label, face and depth. Spans are collected by the worker that emits them into lists by row bucket, and the buckets
// are resolved into the cells in parallel: a bucket holds only its own rows, so no two workers touch one cell.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/math/transform.h"
#include "core/math/vector.h"

class MrvI;

struct JeoCell {
  int label = -1;
  int face = -1;
  float depth = 1e20f;
};

/// What the renderer needs of the visibility buffer to draw its meshes.
struct JeoRenderView {
  MrvI* scene = nullptr;
  /// The GeoH parent of each object, -1 for none; an object whose exclusion mark is not negative is skipped.
  std::vector<int> geoParent, excluded;
  Transform worldToCamera;
  /// Camera coordinates times these are (X, Y, Z) with Z the depth in front of the camera.
  double xFocal = 1, yFocal = 1, depthScale = -1;
  double nearDistance = 0;
  /// Added to the depth that divides Y; 0 for none.
  double verticalDepthOffset = 0;
  /// Cells from (X / Z, Y / Z).
  double xScale = 1, yScale = 1, xOffset = 0, yOffset = 0;
};

class JeoFragRenderer {
 public:
  JeoFragRenderer() = default;
  JeoFragRenderer(int width, int height) { Init(width, height); }

  /// Cells all clear, one span list for each worker and row bucket.
  void Init(int width, int height);
  void Release();

  /// Screen vertices are (x, y, 1 / depth), x and y in cells: the reciprocal of the depth is what runs linearly
  /// along edges and rows, and each cell gets the depth back, so that a large face keeps its true surface.
  void ScanTriangle(const Vector& a, const Vector& b, const Vector& c, int label, int face, int worker = 0);
  /// A span's points come in single precision: its first and last cells are those of the rounded x.
  void EmitSpan(float leftX, float y, float leftDepth, int label, int face, int worker, float rightX, float rightDepth);
  /// Writes the collected spans into the cells, nearer depths winning and ties going to the span resolved first (the
  /// lower worker, then the earlier emission); the lists are emptied and keep their chunks.
  void Resolve();
  /// Labels the mesh's vertices by the GeoH objects that own them, poses and projects them, and draws the faces that
  /// face the camera and whose three vertices share a label.
  void RenderMesh(const JeoRenderView& view, int mesh, int frame);

  int width = 0, height = 0;
  /// At least one; every worker index given by the parallel server is below it.
  int workers = 1;
  std::vector<JeoCell> cells;
  /// Of each worker's spans: minimum x, minimum y, maximum x, maximum y.
  std::vector<std::array<int, 4>> bounds;
  /// The smallest power of two that is at least 16 and at least twice the workers.
  int buckets = 16, bucketMask = 15;

 private:
  friend class ParallelJeoFragRenderTask;

  struct Span {
    float depth, step;
    int label, face;
    int16_t x, y, length;
  };
  /// Spans in chunks of kChunk that stay allocated across resolves.
  struct SpanList {
    static constexpr int kChunk = 16384;
    void Push(const Span& span);
    const Span& operator[](int n) const { return chunks[n / kChunk][n % kChunk]; }

    std::vector<std::unique_ptr<Span[]>> chunks;
    int count = 0;
  };
  SpanList& List(int worker, int bucket) { return lists_[size_t(worker) * buckets + bucket]; }

  std::vector<SpanList> lists_;
};
