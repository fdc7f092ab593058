/*
 * Turns polygon meshes and open lines into "Geometry" objects of a document. A mesh is filled
 * through AddPolygon and its public arrays; AddTo then writes points, corners and edges, the layer
 * elements for normals, UV sets and material, and last the layer that lists those elements.
 * Polygons carry no sizes: a complemented, hence negative, corner closes each one, and
 * PointOfCorner undoes that. PolygonNormals stores nothing, so its result reaches the document
 * only if the caller puts it into `normals` and sets `normalsByPolygon` before AddTo.
 */
#include "engine/interchange/fbx/fbx_geometry.h"

#include <numeric>
#include <unordered_set>

#include "engine/mesh/mesh_geometry.h"

using namespace std::string_literals;

namespace {

std::vector<double> Flattened(std::span<const Vector> vectors) {
  std::vector<double> numbers;
  numbers.reserve(3 * vectors.size());
  for (const Vector& v : vectors) numbers.insert(numbers.end(), {v.x, v.y, v.z});
  return numbers;
}

// Complementing, unlike negating, can also mark point 0, which becomes -1.
int PointOfCorner(int32_t corner) { return corner < 0 ? ~corner : corner; }

/// For each edge, the first corner that it leaves.
std::vector<int32_t> EdgeArray(std::span<const int32_t> corners) {
  std::vector<int32_t> edges;
  std::unordered_set<uint64_t> seen(corners.size());
  size_t polygonStart = 0;
  for (size_t i = 0; i < corners.size(); ++i) {
    // An edge runs to the next corner, or from a polygon's closing corner back to its first.
    // Corners {0, 1, 2, ~3} give the edges 0-1, 1-2, 2-3 and 3-0, stored as the corner indices 0
    // to 3. The list has to end with a closing corner, or i + 1 would run past it.
    const int from = PointOfCorner(corners[i]), to = PointOfCorner(corners[corners[i] < 0 ? polygonStart : i + 1]);
    // With the smaller point in the high half, a neighbour that walks the same edge the other way
    // makes the same key and adds nothing.
    if (seen.insert(uint64_t(std::min(from, to)) << 32 | uint64_t(std::max(from, to))).second)
      edges.push_back(int32_t(i));
    if (corners[i] < 0) polygonStart = i + 1;
  }
  return edges;
}

// Adds the element to the geometry and its entry to the layer. The returned reference lasts until
// the next record is added to `geometry`, so callers fill the element at once.
FbxRecord& AddElement(FbxRecord& geometry, FbxRecord& layer, const std::string& type, const std::string& name,
                      const char* mapping, bool indexed) {
  FbxRecord& use = layer.Add("LayerElement");
  use.Add("Type", type);
  use.Add("TypedIndex", 0);
  FbxRecord& element = geometry.Add(type, 0);
  element.Add("Version", 101);
  element.Add("Name", name);
  element.Add("MappingInformationType", std::string(mapping));
  element.Add("ReferenceInformationType", indexed ? "IndexToDirect"s : "Direct"s);
  return element;
}

}  // namespace

void FbxMesh::AddPolygon(std::span<const int> polygon) {
  corners.insert(corners.end(), polygon.begin(), polygon.end());
  corners.back() = ~corners.back();
}

std::vector<Vector> FbxMesh::PolygonNormals() const {
  std::vector<Vector> result;
  // A polygon of fewer than three corners, or one that names a point the mesh doesn't have, has no normal.
  const auto within = [&](int32_t corner) { return size_t(uint32_t(PointOfCorner(corner))) < points.size(); };
  for (size_t first = 0; first < corners.size();) {
    size_t last = first;
    while (last + 1 < corners.size() && corners[last] >= 0) ++last;
    // Of three or more corners the first two can't be the closing one, so they index the points
    // directly; the third closes a triangle and may be complemented.
    const bool whole =
        last - first >= 2 && within(corners[first]) && within(corners[first + 1]) && within(corners[first + 2]);
    result.push_back(whole ? FaceNormal(points[corners[first]], points[corners[first + 1]],
                                        points[PointOfCorner(corners[first + 2])])
                           : Vector());
    first = last + 1;
  }
  return result;
}

FbxObject& FbxMesh::AddTo(FbxDocument& document, std::string_view name) const {
  FbxObject& object = document.NewObject("Geometry", name, "Mesh");
  FbxRecord& fields = object.fields;
  fields.Add("Vertices", Flattened(points));
  fields.Add("PolygonVertexIndex", corners);
  fields.Add("Edges", EdgeArray(corners));
  fields.Add("GeometryVersion", 124);

  // Built apart from `fields`, since each element added there may move the children and leave a
  // reference to the layer dangling.
  FbxRecord layer{"Layer", {0}, {}};
  layer.Add("Version", 100);
  if (!normals.empty()) {
    const bool indexed = !normalIndices.empty();
    const char* mapping = indexed ? "ByPolygonVertex" : normalsByPolygon ? "ByPolygon" : "ByVertice";
    FbxRecord& element = AddElement(fields, layer, "LayerElementNormal", "", mapping, indexed);
    element.Add("Normals", Flattened(normals));
    if (indexed) element.Add("NormalsIndex", normalIndices);
  }
  std::vector<double> coordinates;
  for (const MvPoint& uv : uvs) coordinates.insert(coordinates.end(), {uv.x, uv.y});
  for (const UvSet& set : uvSets) {
    const bool indexed = !uvIndices.empty();
    FbxRecord& element =
        AddElement(fields, layer, set.recordName, set.name, indexed ? "ByPolygonVertex" : "ByVertice", indexed);
    element.Add("UV", coordinates);
    if (indexed) element.Add("UVIndex", uvIndices);
  }
  AddElement(fields, layer, "LayerElementMaterial", "", "AllSame", true).Add("Materials", std::vector<int32_t>{0});
  fields.children.push_back(std::move(layer));
  return object;
}

FbxObject& AddFbxLine(FbxDocument& document, std::span<const Vector> points) {
  FbxObject& object = document.NewObject("Geometry", "", "Line");
  std::vector<int32_t> indices(points.size());
  std::iota(indices.begin(), indices.end(), 0);
  // Closed like a polygon: three points give the indices 0, 1 and ~2, which is -3.
  if (!indices.empty()) indices.back() = ~indices.back();
  object.fields.Add("Type", "Line"s);
  object.fields.Add("LineVersion", 100);
  object.fields.Add("Points", Flattened(points));
  object.fields.Add("PointsIndex", std::move(indices));
  MeshBounds bounds;
  for (const Vector& point : points) bounds.Add(point);
  if (!bounds.IsEmpty()) {
    object.properties.Set("BBoxMin", "Vector3D", "Vector", "", {bounds.low.x, bounds.low.y, bounds.low.z});
    object.properties.Set("BBoxMax", "Vector3D", "Vector", "", {bounds.high.x, bounds.high.y, bounds.high.z});
  }
  return object;
}
