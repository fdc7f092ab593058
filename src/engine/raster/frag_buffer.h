// A small software renderer with a depth buffer. It needs no locks: while shapes are added, each worker cuts them into
// horizontal spans on lists of its own; Render then gives each band of interleaved rows to one worker.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/math/ipoint.h"

enum FragMode : uint8_t {
  FRAG_NORMAL = 0,  ///< colour and depth, where nearer
  FRAG_ZTEST = 1,   ///< colour, where not farther
  FRAG_ZONLY = 2,   ///< depth, where nearer
  FRAG_FILL = 4,    ///< colour, always
  FRAG_BLEND =
      8,  ///< colour laid over what is there by its alpha, where nearer, once a pixel in each Render; the depth stays
};

struct FragPoint {
  int x = 0, y = 0;
  float depth = 0;
};

/// How a shape is drawn, and by which worker of a parallel job.
struct FragPen {
  uint32_t color = 0;
  FragMode mode = FRAG_NORMAL;
  int worker = 0;
};

class FragBuffer {
 public:
  /// Transparent and infinitely far. At most 32767 pixels each way.
  void Clear(int width, int height);

  // These clip to the buffer.
  void AddSpan(int y, int x0, float depth0, int x1, float depth1, FragPen pen);
  void AddTriangle(FragPoint a, FragPoint b, FragPoint c, FragPen pen);
  void AddLine(FragPoint a, FragPoint b, FragPen pen);
  /// A line at depth 0, in front of everything.
  void AddLineFlat(IPoint a, IPoint b, FragPen pen);
  /// One pixel, or for a size over 1 a plus of five.
  void AddPoint(FragPoint point, int size, FragPen pen);
  /// A point at depth 0, in front of everything.
  void AddPointFlat(IPoint point, int size, FragPen pen);

  /// Draws what has been added.
  void Render();

  int Width() const { return width_; }
  int Height() const { return height_; }
  /// 0xAABBGGRR, top row first; 0 where nothing was drawn.
  std::span<const uint32_t> Pixels() const { return pixels_; }
  float DepthAt(int x, int y) const { return depths_[size_t(y) * width_ + x]; }
  /// The first and last pixel of a box around all that was added; the first lies beyond the last when nothing was.
  std::pair<IPoint, IPoint> DrawnBox() const;

 private:
  struct FragSpan {
    float depth, step;
    uint32_t color;
    int16_t x, y, count;
    FragMode mode;
  };
  struct alignas(64) Worker {
    std::vector<std::vector<FragSpan>> bands;
    IPoint first, last;
  };

  /// Resolves the bands of Render on the parallel server.
  friend class ParallelFragRenderTask;
  void RenderBand(int band);

  int width_ = 0, height_ = 0, bandCount_ = 0;
  std::vector<uint32_t> pixels_;
  std::vector<float> depths_;
  /// The Render that last blended each pixel, so that faces which share an edge blend it once.
  std::vector<uint32_t> blended_;
  uint32_t pass_ = 0;
  std::vector<Worker> workers_;
};
