// DXF is pairs of lines, a group code and its value. Only the ENTITIES section is written: readers take the drawing's
// settings as their defaults, and the entities name their layers, which need no table of their own.
#include "engine/interchange/fbx/dxf_scene.h"

#include <array>

#include "core/base/strings.h"
#include "engine/interchange/fbx/fbx_scene_model.h"

namespace {

using Point = std::array<double, 3>;

constexpr int kEntity = 0, kLayer = 8, kFirstX = 10, kYOffset = 10, kZOffset = 20;

Point Apply(const FbxMatrix& m, const Point& p) {
  return {m[0] * p[0] + m[1] * p[1] + m[2] * p[2] + m[3], m[4] * p[0] + m[5] * p[1] + m[6] * p[2] + m[7],
          m[8] * p[0] + m[9] * p[1] + m[10] * p[2] + m[11]};
}

/// Layer names may not hold the characters that DXF keeps for itself.
std::string LayerName(std::string_view name) {
  std::string layer;
  for (const char c : name) layer += c < ' ' || std::string_view("<>/\\\":;?*|=`,").find(c) != name.npos ? '_' : c;
  return layer.empty() ? "0" : layer;
}

class DxfText {
 public:
  void Pair(int code, std::string_view value) { text_ += StringPrintf("%3d\n", code) + std::string(value) + "\n"; }
  void Coordinates(int corner, const Point& p) {
    for (int axis = 0; axis < 3; ++axis)
      Pair(kFirstX + corner + (axis == 1 ? kYOffset : axis == 2 ? kZOffset : 0), StringPrintf("%.10g", p[axis]));
  }
  void Face(const std::string& layer, const Point& a, const Point& b, const Point& c, const Point& d) {
    Pair(kEntity, "3DFACE");
    Pair(kLayer, layer);
    int corner = 0;
    for (const Point* p : {&a, &b, &c, &d}) Coordinates(corner++, *p);
  }
  void Mark(const std::string& layer, const Point& p) {
    Pair(kEntity, "POINT");
    Pair(kLayer, layer);
    Coordinates(0, p);
  }
  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
};

/// A triangle's fourth corner repeats its third; a polygon of more than four corners is a fan of triangles.
void WritePolygons(DxfText& out, const std::string& layer, const std::vector<Point>& points,
                   const std::vector<int>& corners) {
  std::vector<Point> polygon;
  for (const int entry : corners) {
    const int vertex = entry < 0 ? ~entry : entry;
    if (vertex < int(points.size())) polygon.push_back(points[vertex]);
    if (entry >= 0) continue;
    if (polygon.size() == 3 || polygon.size() == 4) {
      out.Face(layer, polygon[0], polygon[1], polygon[2], polygon.back());
    } else {
      for (size_t k = 1; k + 1 < polygon.size(); ++k)
        out.Face(layer, polygon[0], polygon[k], polygon[k + 1], polygon[k + 1]);
    }
    polygon.clear();
  }
}

}  // namespace

std::string EncodeSceneDxf(FbxRecord root) {
  const FbxSceneModel model(std::move(root));
  const int64_t time = int64_t(model.GlobalSettings().Number("TimeSpanStart", 0));
  DxfText out;
  out.Pair(kEntity, "SECTION");
  out.Pair(2, "ENTITIES");
  for (const FbxSceneObject& node : model.Objects()) {
    if (node.recordName != "Model") continue;
    const FbxMatrix toWorld = model.GlobalTransform(node, time);
    const std::string layer = LayerName(node.name);
    const FbxSceneObject* attribute = model.Attribute(node);
    if (!attribute || attribute->recordName != "Geometry" || attribute->subclass != "Mesh") {
      out.Mark(layer, Apply(toWorld, {0, 0, 0}));
      continue;
    }
    const std::vector<double> coordinates = FbxFieldNumbers<double>(attribute->Field("Vertices"));
    std::vector<Point> points;
    for (size_t i = 0; i + 2 < coordinates.size(); i += 3)
      points.push_back(Apply(toWorld, {coordinates[i], coordinates[i + 1], coordinates[i + 2]}));
    WritePolygons(out, layer, points, FbxFieldNumbers<int>(attribute->Field("PolygonVertexIndex")));
  }
  out.Pair(kEntity, "ENDSEC");
  out.Pair(kEntity, "EOF");
  return out.Take();
}
