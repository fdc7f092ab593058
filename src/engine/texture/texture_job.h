// The inside of texture extraction: one job walks one shot's frames and holds a context for every mesh of the scene,
// since any blocking mesh may hide parts of another.
//
// Per frame, pass 1 draws every blocking mesh into per-pixel lists of the surfaces each pixel sees, nearest first;
// pass 2 draws every target mesh in texture space, carries each covered texel into the frame, and samples and adds it
// when no garbage spline covers it and no blocking surface lies in front. Both passes turn facets into spans of rows
// cut at multiples of 64, so that the 64-wide blocks of a row touch disjoint memory and need no locks.
//
// Camera space looks along -z; pixel centres sit at whole numbers; texel (i, j) is texture coordinate (i, j) / size.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/image/img_buffer.h"
#include "core/math/transform.h"
#include "engine/lens/solver_lens.h"
#include "engine/texture/texture_extraction.h"

class MrvI;
struct ResampleTable;
class MTGFacetAccumPass1;
class MTGFacetAccumPass2;
class MTGGetIndex;
class MTGRunBlocks;
class MTGChkPoints;
namespace scene {
class Spline;
}

struct MTGVertex {
  float x = 0, y = 0, z = 0;  ///< camera space
  float px = 0, py = 0;       ///< frame pixels
  float tu = 0, tv = 0;       ///< texels
  bool visible = false;
};

/// A face whose three vertices project, with its weight for the frame.
struct MTGFacet {
  int a = 0, b = 0, c = 0;
  float nx = 0, ny = 0, nz = 0;  ///< unit normal in camera space, zero for a degenerate face
  float tilt = 0;                ///< |cosine| between the normal and the line of sight to the centroid
  float weight = 0;
};

/// Also the sort key: by start, then end. Columns stay below 65536.
struct MTGSpan {
  uint16_t start = 0, end = 0;  ///< end exclusive
  int facet = 0;
};

struct MTGSpanRow {
  std::vector<MTGSpan> spans;
  std::vector<int> blocks;  ///< the first span of each 64-wide block that holds spans, after BuildBlockIndex

  void AddSpan(int x0, int x1, int facet);
  void BuildBlockIndex();
};

struct MTGPixelEntry {
  int context = 0, facet = 0;
  float depth = 0;  ///< along the pixel's ray
};

/// Inserts before the first entry that lies deeper, so that entries of equal depth keep their order of arrival.
void MTGInsertSorted(std::vector<MTGPixelEntry>& list, const MTGPixelEntry& entry);

/// For every frame pixel, the blocking surfaces it sees, nearest first.
class MTGPixelLists {
 public:
  MTGPixelLists(int width, int height) : width_(width), height_(height), lists_(size_t(width) * height) {}
  int Width() const { return width_; }
  int Height() const { return height_; }
  /// After the entries of the same depth (MTGInsertSorted).
  void Insert(int x, int y, const MTGPixelEntry& entry);
  const std::vector<MTGPixelEntry>& At(int x, int y) const { return lists_[Cell(x, y)]; }
  void Empty();

  /// Blocking meshes that drew anything this frame.
  int drawingBlockers = 0;

 private:
  /// The list's place; a pixel outside the frame is a fatal error.
  size_t Cell(int x, int y) const;

  int width_, height_;
  std::vector<std::vector<MTGPixelEntry>> lists_;
};

/// A blocking facet near the texel being tested, with its depths at the four pixels around it (-1 where it isn't).
struct MTGBlockerCandidate {
  int context = 0, facet = 0;
  float depth[4] = {-1, -1, -1, -1};
};

/// The per-texel sums s0..s7 of one target mesh; their meaning depends on the mode.
class MTGAccum {
 public:
  MTGAccum(int xres, int yres, bool useImageAlpha, TextureMode mode);
  void AddSample(int column, int row, float r, float g, float b, float alpha, float weight);
  std::array<float, 4> Resolve(int column, int row) const;
  /// Fills each empty texel that has filled neighbours from them: one texel of growth.
  void ExtendEdges();
  bool AnySample() const;

 private:
  using Sums = std::array<double, 8>;
  /// A texel outside the texture is a fatal error.
  size_t Cell(int column, int row) const;
  Sums& At(int column, int row) { return cells_[Cell(column, row)]; }
  const Sums& At(int column, int row) const { return cells_[Cell(column, row)]; }

  int xres_, yres_;
  bool useImageAlpha_;
  TextureMode mode_;
  std::vector<Sums> cells_;
};

struct MTGSample {
  float r = 0, g = 0, b = 0, alpha = 255;
};

class MTGJob;

/// A row's spin lock word, alone on its cache line so that rows locked side by side don't share one.
struct alignas(64) MTGRowLock {
  std::atomic<int> word{0};
};

/// What one mesh brings to a job: its extraction settings, read once when the job is built, its camera's lens, the
/// records of the current frame and the storage that both passes reuse from frame to frame. The work done with them
/// is MTGMesh's.
class MTGPass {
 public:
  /// `number` is the pass's place in the job's list; the job's target mesh decides whether it is a target.
  MTGPass(MTGJob& job, int mesh, int number);
  /// Lets go of the frame image (freed with its last holder), the accumulator, the rows and the per-frame records.
  ~MTGPass();
  MTGPass(const MTGPass&) = delete;
  MTGPass& operator=(const MTGPass&) = delete;

  bool IsTarget() const { return accum_ != nullptr; }
  bool Blocking() const { return blocking_; }
  bool UsesGarbage() const { return garbageMasks_; }
  int Mesh() const { return mesh_; }
  int FramesUsed() const { return framesUsed_; }
  MTGAccum* Accumulator() { return accum_.get(); }
  const MTGFacet& Facet(int facet) const { return facets_[facet]; }
  const MTGVertex& Vertex(int vertex) const { return vertices_[vertex]; }

 protected:
  MTGJob& job_;
  int mesh_, number_;
  bool blocking_, garbageMasks_, useImageAlpha_;
  TextureFilter filter_;
  TextureMode mode_;
  double tiltThreshold_, falloff_;
  int xres_, yres_;
  bool hasTexCos_;
  bool lensAnimated_;
  int framesUsed_ = 0;
  double startSeconds_;

  // The frame's camera.
  double focal_ = 1, anamorphic_ = 0;
  Transform meshToCamera_;
  SolverLens lens_;
  bool distorted_ = false;
  ImgPtr image_;

  std::vector<MTGVertex> vertices_;
  std::vector<MTGFacet> facets_;
  std::vector<MTGSpanRow> rows_;
  std::unique_ptr<MTGRowLock[]> rowLocks_;
  std::vector<std::pair<int, int>> blockList_;
  std::unique_ptr<MTGAccum> accum_;
};

/// One mesh's work in a job: its frame set-up, its part in pass 1 when it blocks, and as a target its pass 2 and the
/// finish of its texture.
class MTGMesh : public MTGPass {
 public:
  using MTGPass::MTGPass;

  /// Fills the camera, vertex and facet records; false (and no facets) when the mesh takes no part in the frame.
  bool MTGFrameSetup(int frame, const ImgPtr& image);
  /// Pass 1: rasterises the facets into frame rows, indexes the rows' blocks and casts every covered pixel against its
  /// facet into the depth lists; counts as a drawing blocker when it drew anything.
  void MTGAccumulateFrame(MTGPixelLists& lists);
  /// Pass 2: samples and accumulates every visible texel. Nothing without an accumulator.
  void AccumulateFrame(const MTGPixelLists& lists);
  /// Resolves the sums, shapes the alpha and paints the strokes, and stores the texture in the mesh.
  bool FinishTexture();
  /// The usage record of a finished texture: how artists set extraction up.
  void WriteTextureGenRecord() const;

  // For the passes.
  void RecordPixel(int column, int row, int facet, MTGPixelLists& lists) const;
  void SampleTexel(int column, int row, int facet, const MTGPixelLists& lists,
                   std::vector<MTGBlockerCandidate>& candidates);
  /// The frame at a pixel position through the mesh's filter (MESH_TXTR_FILTER; unknown values sample bilinearly).
  std::optional<MTGSample> Sample(double x, double y) const;
  std::optional<MTGSample> SampleBilinear(double x, double y) const;
  std::optional<MTGSample> SampleLanczos2(double x, double y) const;
  std::optional<MTGSample> SampleLanczos3(double x, double y) const;
  std::optional<MTGSample> SampleMitchell(double x, double y) const;
  /// Whether a pixel position lies inside a facet's projected (not enlarged) triangle.
  bool FacetCovers(int facet, double px, double py) const;

 private:
  friend class MTGJob;
  friend class MTGFacetAccumPass1;
  friend class MTGFacetAccumPass2;
  friend class MTGGetIndex;
  friend class MTGRunBlocks;
  friend class MTGChkPoints;
  /// Frame pixels, or nothing for a point that doesn't project.
  std::optional<MvPoint> ProjectToNdc(const Vector& camera) const;
  /// A kernel sampler: the table's taps around the position, read a row at a time inside the frame and clamped to
  /// its edge pixels outside.
  std::optional<MTGSample> SampleKernel(const ResampleTable& table, double x, double y) const;
  void AddImageSpan(int x0, int x1, int row, int facet);
  void RasterFacetToImage(int facet);
  void RasterFacetToTexture(int facet);
  void PrepareRows();
  void IndexRow(int row) { rows_[row].BuildBlockIndex(); }
  /// Indexes the blocks of rows 0 .. rows - 1 and lists them, row by row.
  void IndexBlocks(int rows);
};

class MTGJob {
 public:
  MTGJob(MrvI& scene, int shot, Progress& progress);
  ~MTGJob();

  /// One context per scene mesh; `target` -1 makes every mesh that asks for one a target.
  void CreateMeshes(int target);
  /// The frame loop and the finish; false when cancelled, with nothing stored.
  bool Run(TextureRunReport& report);

  MrvI& scene;
  const int shot;
  int width = 0, height = 0, first = 0, last = -1;
  bool keepAlpha = false, panoramic = false;
  double aspect = 1;
  int camera = -1;
  double worldSize = 0;
  bool distanceWeighting = true;
  int targetMesh = -1;
  /// Targets left unchanged because no frame reached them.
  int refused = 0;
  std::vector<std::unique_ptr<MTGMesh>> contexts;
  std::vector<std::unique_ptr<scene::Spline>> garbage;
  MTGPixelLists pixels;
  Progress& progress;

 private:
  bool FrameIsUsed(int frame, bool& needGarbage) const;
  void BuildGarbage(int frame);
  bool Cancelled() const;
};

/// The monotonic clock, in seconds.
double NowSeconds();
/// Grows a triangle's three 2-D corners by half a unit, edge by edge, away from its centroid.
void MTGExpandTriangle(float points[3][2]);
/// Calls emit(row, xa, xb) for every whole row that the triangle's corners reach.
void MTGScanTriangle(const float points[3][2], const std::function<void(int, double, double)>& emit);
/// The winding rule with end points (x1, y1) -> (x2, y2) of each edge; inside when the sum isn't 0.
bool MTGInsideTriangle(const float xs[3], const float ys[3], double px, double py);
