// Vertex caches: files that hold the positions of every vertex of one animated mesh, a sample a frame, written by
// other 3-D applications or by our own exporters. `.pc2` (little-endian), `.mdd` and `.mcx` (big-endian) are mapped
// and read in place; `.abc` archives are sampled through the Alembic reader.
//
// A mesh whose vertex-cache path names such a file is drawn and measured with the file's positions for the frame.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/math/vector.h"
#include "engine/interchange/alembic_vertex_cache.h"

class Scene;
class MappedFile;

/// One cache file, mapped once and indexed so that any frame's positions are fetched without copying the file.
/// Readers are read-only after Open: one fetch at a time per reader is all they need.
class VertexCache {
 public:
  VertexCache();
  VertexCache(const VertexCache&) = delete;
  VertexCache& operator=(const VertexCache&) = delete;
  ~VertexCache();

  /// Reads the named file into this (empty) reader; true when the reader is usable. The extension, in any letter
  /// case, chooses the format: ".pc2", ".mcx", ".mdd" or ".abc".
  bool Open(std::string_view path);
  /// Unmaps and closes the file and forgets it.
  void Release();

  bool Usable() const { return frameCount_ != 0 && vertexCount_ != 0; }
  const std::string& Path() const { return path_; }
  /// The frame that sample 0 shows; sample k shows FirstFrame() + k.
  int FirstFrame() const { return firstFrame_; }
  int FrameCount() const { return frameCount_; }
  int VertexCount() const { return vertexCount_; }

  /// Writes out.size() vertices for a scene frame (the mesh's frame offset already added). Frames before and after
  /// the cache hold its first and last shapes. With `vertexMap`, output vertex i is cache vertex vertexMap[i] (a
  /// negative entry gives 0, 0, 0); without it, cache vertex i. A vertex outside the sample also gives 0, 0, 0.
  /// `swapAxes`: the cache is stored Y-up, and (x, y, z) becomes (x, -z, y) before scaling. `objectName` finds the
  /// mesh in an Alembic archive.
  void GetVertices(int frame, std::string_view objectName, std::span<Vector3f> out, std::span<const int> vertexMap,
                   const Vector& scale, bool swapAxes) const;
  void GetVerticesDouble(int frame, std::string_view objectName, std::span<Vector> out, std::span<const int> vertexMap,
                         const Vector& scale, bool swapAxes) const;

 private:
  bool MapFile();
  void ReadPC2();
  void ReadMCX();
  void ReadMDD();
  /// The sample's first x coordinate.
  const uint8_t* Sample(int frame) const;
  template <class Out>
  void Fetch(int frame, std::span<Out> out, std::span<const int> vertexMap, const Vector& scale, bool swapAxes) const;

  std::string path_;
  int firstFrame_ = 0, frameCount_ = 0, vertexCount_ = 0;
  std::vector<const uint8_t*> samples_;
  bool bigEndian_ = false;
  AbcArchiveHolder alembic_;
  std::unique_ptr<MappedFile> mapping_;
  std::span<const uint8_t> bytes_;
};

/// The one list of readers of the process: every mesh that names a file shares one reader, and readers that no mesh
/// names any more are dropped. No lock: use it from one thread.
class VertexCacheList {
 public:
  static VertexCacheList& Instance();

  /// The usable reader for the path, opening the file on first use; null when it can't be read. A file that failed
  /// stays listed as unusable and is not tried again until it is pruned or the list cleared. Prunes against the
  /// scene when 30 seconds have passed since the last prune.
  VertexCache* Get(const Scene& scene, std::string_view path);
  /// Drops every reader whose path no mesh of the scene names.
  void Prune(const Scene& scene);
  void Clear();
  size_t Size() const { return readers_.size(); }

 private:
  VertexCacheList();

  std::vector<std::unique_ptr<VertexCache>> readers_;
  int64_t lastPrune_ = 0;  // QueryPerformanceCounter ticks
  double secondsPerTick_ = 0;
};

/// The frame offset that leaves a mesh's offset as it is, as a negative axis mode leaves its axis mode.
inline constexpr int kLeaveFrameOffset = std::numeric_limits<int32_t>::min();

/// Changes those of a mesh's vertex-cache settings that are given, inside the open transaction: a file, an axis mode
/// of 0 or more and a frame offset other than `kLeaveFrameOffset`. The mesh's drawing data is dropped and unused
/// cache files are let go, now and whenever the change is undone or redone.
void SetVertexCache(Scene& scene, int mesh, const std::optional<std::string>& file, std::optional<int> axisMode = {},
                    std::optional<int> frameOffset = {});

/// The axis mode a newly set cache file gets from the preference's value: 0 Z-up, 1 Y-up; a negative preference
/// gives Z-up to `.pc2` files (in any letter case) and Y-up to the rest.
int InitialVertexCacheAxisMode(int preference, std::string_view path);
/// The frame offset a newly set cache gets: the cache's first frame when it holds as many frames as the shot's
/// media; its first frame less the shot's when it fits within the shot; else its first frame.
int InitialVertexCacheOffset(int cacheFirst, int cacheFrames, int mediaFrames, int shotFirst, int shotLast);
