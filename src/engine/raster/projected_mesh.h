// The first step of every way of showing or picking a mesh, with OpenGL, a device context or the software renderer.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/math/color.h"
#include "engine/raster/map3d.h"
#include "scene/db/values.h"

/// How far off the window, in pixels along either axis, a projected vertex may lie and still be drawn or picked.
inline constexpr double kFarthestPixel = 30000;

/// A mesh as one view sees it at one frame. It is valid until the scene changes.
class ProjectedMesh {
 public:
  /// Leaves `map` set up for the mesh's placement. Filled faces (`solid`) are allowed a little more of a 360-degree
  /// image's width than wire ones before they are taken to run across its seam.
  ProjectedMesh(MrvI& scene, int mesh, int frame, Map3D& map, bool solid = false);

  /// For each vertex the x and y in the view, and its depth as z.
  std::vector<Vector3f> screen;
  /// For each vertex its x and y in the view as a pair, as they are and rounded to whole pixels (ties to even).
  std::vector<float> points;
  std::vector<int32_t> pixels;
  /// For each vertex, whether it is beyond the near plane, imaged by the lens and not absurdly far off screen.
  std::vector<uint8_t> visible;
  std::span<const Face> faces;
  /// For each face, whether to draw it: its corners are visible, it doesn't cross the seam of a 360-degree shot, and it
  /// is turned to the eye or the mesh is two-sided.
  std::vector<uint8_t> drawn;
  /// The selection colour for a selected mesh, else its own.
  PackedColor color = 0;

  IPoint Pixel(int vertex) const { return {pixels[2 * size_t(vertex)], pixels[2 * size_t(vertex) + 1]}; }

  /// Two vertex indices for each shown edge of each drawn face.
  std::vector<uint32_t> Edges() const;
  /// The same for just the outline: contours, sharp creases and open borders.
  std::vector<uint32_t> ComputeToonSegments() const;
  /// For each drawn face its colour under the scene's shown lights, or without any, under a lamp at the eye.
  std::vector<PackedColor> ShadeFaces() const;
  /// The same as red, green, blue and alpha floats, unrounded, for drawing with OpenGL.
  std::vector<std::array<float, 4>> ShadeFacesFloat() const;

  /// Whether the face is seen from its front (as the normals are reversed or not).
  bool FacesEye(int face) const { return Facing(faces[face]) <= 0; }
  /// How far the centre of the face's three camera-space corners lies from the eye.
  double EyeDistance(int face) const { return Length(Centre(faces[face])); }

  bool ShowsVertices() const;
  /// The colour of each vertex's dot, 0xAABBGGRR; empty when they all have `color`.
  std::span<const int> VertexColors() const;

 private:
  friend class MeshVertexTask;
  friend class ParallelCMeshVertex;
  friend class ParallelVMeshVertex;
  friend class ParallelCFaceCheck;
  friend class ParallelVFaceCheck;
  /// Shades the drawn faces into four floats a face, packed bytes, or both.
  void Shade(float* floats, PackedColor* packed) const;
  friend class ParallelCSFaceCheck;

  /// Of the face's front, not of unit length.
  Vector Normal(const Face& face) const;
  Vector Centre(const Face& face) const;
  /// Zero or negative when the face is seen from its front.
  double Facing(const Face& face) const;

  MrvI& scene_;
  int mesh_, frame_;
  Transform cameraFromWorld_;
  bool perspective_, reversed_, twoSided_;
  std::vector<Vector3f> inCamera_;
};
