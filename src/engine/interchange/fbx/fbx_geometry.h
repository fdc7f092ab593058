#pragma once

#include "engine/interchange/fbx/fbx_document.h"

/// Polygon geometry on its way into a document.
struct FbxMesh {
  struct UvSet {
    std::string name;
    /// "LayerElementUV" for the diffuse channel, else "LayerElementEmissiveUV" or "LayerElementTransparentUV".
    std::string recordName;
  };

  /// Corners are control points.
  void AddPolygon(std::initializer_list<int> corners) { AddPolygon(std::span(corners.begin(), corners.size())); }
  void AddPolygon(std::span<const int> corners);
  /// The flat normal of each polygon, from its first three corners.
  std::vector<Vector> PolygonNormals() const;
  FbxObject& AddTo(FbxDocument& document, std::string_view name) const;

  std::vector<Vector> points;
  /// The last corner of each polygon is stored complemented.
  std::vector<int32_t> corners;
  /// One for each control point, or for each polygon, or picked for each corner by the indices.
  std::vector<Vector> normals;
  bool normalsByPolygon = false;
  std::vector<int32_t> normalIndices;
  /// All the sets have these coordinates: one for each control point, or picked for each corner by the indices.
  std::vector<MvPoint> uvs;
  std::vector<int32_t> uvIndices;
  std::vector<UvSet> uvSets;
};

/// An open line through the points.
FbxObject& AddFbxLine(FbxDocument& document, std::span<const Vector> points);
