// Meshes of an FBX import: control points, one normal and one texture-coordinate layer, polygons split into
// triangles, and a control point split into as many vertices as it has distinct (normal, texture coordinate) pairs.
#include <chrono>

#include "core/base/files.h"
#include "core/base/paths.h"
#include "core/base/strings.h"
#include "core/prefs/ids/mesh_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/interchange/chunked_records.h"
#include "engine/interchange/fbx/fbx_reader.h"
#include "engine/interchange/fbx/fbx_scene_model.h"
#include "engine/interchange/fbx_import.h"
#include "engine/mesh/files/mesh_parsers.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_animation.h"
#include "engine/mesh/mesh_geometry.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/object_access.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"

namespace {

/// A corner that can't be resolved.
constexpr int kBadCorner = 0x8000000;

/// How a layer's values are found for a corner; 0 for a layer we can't use.
enum LayerMode { kNoLayer, kByPoint, kByPolygon, kByCorner, kByPointIndexed, kByPolygonIndexed, kByCornerIndexed };

// Null records, records without values and first values that aren't strings give an empty string,
// so callers can pass the result of ChildRecord without a check.
std::string FieldText(const FbxRecord* record) {
  if (!record || record->values.empty()) return {};
  const std::string* text = std::get_if<std::string>(&record->values[0]);
  return text ? *text : "";
}

// Gives the first child of that name, so a repeated field later in the record is ignored. The
// pointer refers into `record` and lasts only as long as its children stay in place.
const FbxRecord* ChildRecord(const FbxRecord& record, std::string_view name) {
  for (const FbxRecord& child : record.children) {
    if (child.name == name) return &child;
  }
  return nullptr;
}

// Both fields must be known words. A missing one reads as empty text and makes the layer unusable,
// as does any mapping not listed here.
LayerMode ModeOf(const FbxRecord& layer) {
  const std::string mapping = FieldText(ChildRecord(layer, "MappingInformationType"));
  const std::string reference = FieldText(ChildRecord(layer, "ReferenceInformationType"));
  const bool indexed = reference == "IndexToDirect" || reference == "Index";
  if (!indexed && reference != "Direct") return kNoLayer;
  if (mapping == "ByVertice" || mapping == "ByVertex" || mapping == "ByControlPoint")
    return indexed ? kByPointIndexed : kByPoint;
  if (mapping == "ByPolygon") return indexed ? kByPolygonIndexed : kByPolygon;
  if (mapping == "ByPolygonVertex") return indexed ? kByCornerIndexed : kByCorner;
  return kNoLayer;
}

/// One chosen layer: its values (`width` numbers each) and, for indexed modes, its index array.
struct Layer {
  LayerMode mode = kNoLayer;
  std::vector<double> values;
  std::vector<int> index;
  int width = 3;

  // Whole values only: 7 numbers at width 3 count as 2, and the odd one is never reached.
  int Count() const { return int(values.size()) / width; }

  /// The value number of a corner, -1 for none, or kBadCorner.
  int NumberFor(int point, int polygon, int corner) const {
    if (mode == kNoLayer) return -1;
    // The mode picks which of the three counters indexes the layer. `corner` runs over the whole
    // mesh, not within the polygon.
    const int lookup = mode == kByPoint || mode == kByPointIndexed       ? point
                       : mode == kByPolygon || mode == kByPolygonIndexed ? polygon
                                                                         : corner;
    // Relies on the order of LayerMode, with the direct modes before the indexed ones. In a direct
    // mode the lookup is itself the value number; in an indexed mode it goes through `index`
    // first. With index {2, 0} and 3 values, lookup 0 gives value 2 and lookup 2 gives kBadCorner.
    if (mode <= kByCorner) return lookup >= 0 && lookup < Count() ? lookup : kBadCorner;
    if (lookup < 0 || lookup >= int(index.size())) return kBadCorner;
    // A negative entry gives the corner no value.
    const int number = index[lookup];
    return number < Count() ? number : kBadCorner;
  }
};

/// One scene vertex: its control point, normal and texture-coordinate numbers (-1 none), and the extra vertex holding
/// the point's next variant (-1 at the end).
struct VertexVariant {
  // `next` is a number in extraVertices, also in a base record, so the variants of one point form
  // a linked list that starts at its base vertex.
  int32_t point, normal, texCo, next;
};

}  // namespace

struct FilmImporter::MeshWork {
  std::vector<Vector> positions;
  Layer normals, texCos;
  /// Record i belongs to control point i.
  ChunkedRecords<VertexVariant> baseVertices;
  /// The further variants of the control points.
  ChunkedRecords<VertexVariant> extraVertices;
  /// Triangles in the order they were made; their corners are vertex ids of VertexFor.
  ChunkedRecords<Face> faces;

  // Needed before each mesh: extra vertices or faces left from the previous one would be emitted
  // again with the wrong control points.
  void Reset() {
    positions.clear();
    normals = {}, texCos = {};
    baseVertices.Clear(), extraVertices.Clear(), faces.Clear();
  }
};

// MeshWork is only declared in the header, so the delete has to be here, where the type is
// complete.
void FilmImporter::MeshWorkDeleter::operator()(MeshWork* work) const { delete work; }

// Calls have a side effect: the first pair seen at a point claims its base vertex, and each new
// pair after that appends a record. If point 4 meets the pairs (0,0), (1,0) and (2,0) on a fresh
// mesh, the results are 4, -1 and -2, and a later (1,0) finds -1 again.
int FilmImporter::VertexFor(int point, int polygon, int corner) {
  MeshWork& work = *meshWork_;
  if (point < 0 || point >= work.baseVertices.Count()) return kBadCorner;
  const int normal = work.normals.NumberFor(point, polygon, corner);
  const int texCo = work.texCos.NumberFor(point, polygon, corner);
  // Tested before anything is claimed or appended, so a bad corner leaves the point's variants
  // unchanged.
  if (normal == kBadCorner || texCo == kBadCorner) return kBadCorner;
  VertexVariant& first = work.baseVertices[point];
  if (first.normal == normal && first.texCo == texCo) return point;
  // Both numbers at -1 mean the base vertex is still unclaimed. A corner with neither value has
  // already matched in the test above and leaves it free for a later pair.
  if (first.normal == -1 && first.texCo == -1) {
    first.normal = normal, first.texCo = texCo;
    return point;
  }
  for (int m = first.next; m >= 0; m = work.extraVertices[m].next) {
    if (work.extraVertices[m].normal == normal && work.extraVertices[m].texCo == texCo) return -1 - m;
  }
  const int m = work.extraVertices.Count();
  // The new variant goes in front of the list: it takes over the old head as its `next`, and only
  // then does the base record point to it. Swapping the two steps would link the record to itself
  // and make the search loop endless.
  ChunkedRecords<VertexVariant>::Append(work.extraVertices, {point, normal, texCo, first.next});
  first.next = m;
  return -1 - m;
}

namespace {

/// The first usable layer of a kind; `corners` tells whether direct per-polygon and per-corner layers may be used.
template <class LogFn>
Layer ChooseLayer(const FbxRecord& geometry, std::string_view kind, std::string_view valuesName,
                  std::string_view indexName, int width, bool allowDirectFaces, const std::string& meshName,
                  int verbosity, const LogFn& log) {
  std::vector<const FbxRecord*> layers;
  for (const FbxRecord& child : geometry.children) {
    if (child.name == kind) layers.push_back(&child);
  }
  const bool normals = kind == "LayerElementNormal";
  if (verbosity >= 2) {
    if (normals)
      log(StringPrintf("%s: Number of normal layers %d\n", meshName.c_str(), int(layers.size())));
    else
      log(StringPrintf("Number of UV layers %d\n", int(layers.size())));
  }
  for (size_t i = 0; i < layers.size(); ++i) {
    const LayerMode mode = ModeOf(*layers[i]);
    if (mode == kNoLayer) {
      if (verbosity >= 2) {
        log(StringPrintf(normals ? "\t%s Layer %d: Unknown normal mapping mode, unsupported.\n"
                                 : "\t%s Layer %d: Unknown UV mapping mode, unsupported.\n",
                         meshName.c_str(), int(i + 1)));
      }
      continue;
    }
    // The first layer with a known mode decides. When it is a direct per-face one and those are
    // off, the mesh gets no layer of this kind, even if a later one is mapped by point.
    if ((mode == kByPolygon || mode == kByCorner) && !allowDirectFaces) {
      if (verbosity >= 2) log(StringPrintf("%s: Dropping face normals\n", meshName.c_str()));
      return {};
    }
    if (verbosity >= 2) {
      log(StringPrintf(normals ? "%s: Reading normals from layer %d of %d\n" : "%s: Reading UVs from layer %d of %d\n",
                       meshName.c_str(), int(i + 1), int(layers.size())));
    }
    Layer layer{mode, FbxFieldNumbers<double>(ChildRecord(*layers[i], valuesName)), {}, width};
    if (mode >= kByPointIndexed) layer.index = FbxFieldNumbers<int>(ChildRecord(*layers[i], indexName));
    // Without values, every corner that looks one up would be bad. The exception passes through
    // ReadMesh after the mesh was created and named but before its geometry is set.
    if (layer.values.empty()) throw FbxReadError("FBX file damaged: a layer of " + meshName + " has no values");
    return layer;
  }
  if (verbosity >= 2) {
    log(StringPrintf(normals ? "%s: No usable normal layer\n" : "%s: No usable UV layer\n", meshName.c_str()));
  }
  return {};
}

}  // namespace

// The steps build on each other: control points become base vertices, the layers are chosen, the
// polygons then call VertexFor, which adds extra vertices, and only after that are the final
// arrays put together. Returns the scene mesh, or -1 when single-mesh mode refuses a second one.
int FilmImporter::ReadMesh(const FbxSceneObject& node, const FbxSceneObject& geometry) {
  if (verbosity >= 2) Log("Reading mesh %s\n", node.name.c_str());
  int mesh = -1;
  if (singleMesh) {
    if (meshCount > 0) {
      Log("*** More than one mesh in file\n");
      ++errorCount;
      return -1;
    }
    // Storing the new number in meshIndex lets the caller find the mesh after the read.
    if (meshIndex < 0) {
      mesh = meshIndex = NewMesh(scene_);
      // The low 24 bits of the clock serve as an arbitrary colour; ReadMaterial replaces it when
      // the material has a diffuse colour and no texture.
      Db(scene_).Put(int(std::chrono::steady_clock::now().time_since_epoch().count() & 0xFFFFFF), MESH, mesh,
                     MESH_COLOR);
      // The active object becomes the mesh's host unless it is a camera or there is none; then the
      // host is -1.
      const int host = Focus(scene_).ActiveObject();
      Meshes(scene_).SetMeshObject(mesh, host >= 0 && !Objects(scene_).IsCamera(host) ? host : -1);
    } else {
      mesh = meshIndex;
      ClearMeshGeometry(Db(scene_), mesh);
    }
  } else {
    mesh = NewMesh(scene_);
  }
  ++meshCount;
  Db(scene_).PutS(node.name, MESH, mesh, MESH_NAME);
  // Indexed by scene mesh number, so meshes that this import didn't fill leave null entries
  // between.
  if (mesh >= int(meshNodes_.size())) meshNodes_.resize(mesh + 1, nullptr);
  meshNodes_[mesh] = &node;

  Vector scaling;
  // The node is sampled once, at the first frame of the file. Asking for `scaling` keeps it out of
  // the warnings, since it is dealt with below.
  const Transform worldFromMesh =
      ConvertTransform(model_->GlobalTransform(node, TimeOfFrame(firstFrame)), false, &scaling);
  if (!singleMesh) SetMeshOwnTransform(scene_, mesh, worldFromMesh);
  // The unit scale goes into the vertices in both cases; bakeScaling only decides whether the
  // node's own scaling joins it.
  Vector k{unitScale, unitScale, unitScale};
  if (bakeScaling) {
    k = scaling * unitScale;
  } else {
    // For a Y-up file the axis turn trades y and z, so the factors trade places too: 2, 3, 4 is
    // stored as 2, 4, 3. Signs of the turn don't matter to a scale.
    SetMeshScale(scene_, mesh, {scaling.x, scaling.z, scaling.y});
  }

  if (!meshWork_) meshWork_.reset(new MeshWork);
  MeshWork& work = *meshWork_;
  work.Reset();
  const std::vector<double> points = FbxFieldNumbers<double>(geometry.Field("Vertices"));
  const int n = int(points.size() / 3);
  if (verbosity >= 2) Log("Has %d control points\n", n);
  // Only logged: the mesh is still made, but with no points every corner is bad and it ends up
  // without faces.
  if (points.empty()) Log("*** No control point array\n");
  for (int i = 0; i < n; ++i) {
    const Vector p{points[3 * i] * k.x, points[3 * i + 1] * k.y, points[3 * i + 2] * k.z};
    // The factors in `k` follow the file's axes, so they are applied before the turn.
    work.positions.push_back(TransformPoint(p, axisPost_));
    // One record per control point, in order and unclaimed. VertexFor uses the point number as the
    // index here, so none may be skipped.
    ChunkedRecords<VertexVariant>::Append(work.baseVertices, {i, -1, -1, -1});
  }
  // The line goes through "%s" because a mesh name in it may contain percent signs.
  const auto log = [&](const std::string& line) { Log("%s", line.c_str()); };
  work.normals = ChooseLayer(*geometry.record, "LayerElementNormal", "Normals", "NormalsIndex", 3, faceNormals != 0,
                             node.name, verbosity, log);
  // Normals get the same axis turn as the positions, in place, so value numbers stay valid.
  for (size_t i = 0; i + 2 < work.normals.values.size(); i += 3) {
    const Vector v =
        TransformPoint({work.normals.values[i], work.normals.values[i + 1], work.normals.values[i + 2]}, axisPost_);
    work.normals.values[i] = v.x, work.normals.values[i + 1] = v.y, work.normals.values[i + 2] = v.z;
  }
  work.texCos = ChooseLayer(*geometry.record, "LayerElementUV", "UV", "UVIndex", 2, true, node.name, verbosity, log);

  // Polygons end at a negative index, the one's complement of their last corner.
  const std::vector<int> corners = FbxFieldNumbers<int>(geometry.Field("PolygonVertexIndex"));
  int triangles = 0, quads = 0, complex = 0;
  // `a`, `b`, `c` are control points, while `ra`, `rb`, `rc` are the matching corner positions in
  // the whole index array. In the flags passed below, bits 0, 1 and 2 are set just when the edge
  // a-b, b-c or c-a lies on the polygon's outline, and clear for a cut made by the splitting.
  const auto add = [&](int polygon, int a, int b, int c, int ra, int rb, int rc, int flags) {
    const int v[3] = {VertexFor(a, polygon, ra), VertexFor(b, polygon, rb), VertexFor(c, polygon, rc)};
    // One bad corner drops this triangle only. Extra vertices its other corners created stay in
    // the mesh.
    if (v[0] == kBadCorner || v[1] == kBadCorner || v[2] == kBadCorner) {
      Log("Bad face[%d] vertex %d %d %d\n", polygon, v[0], v[1], v[2]);
      return;
    }
    ChunkedRecords<Face>::Append(work.faces, Face{flags, {v[0], v[1], v[2]}});
  };
  // `polygon` counts every closed polygon, also those of one or two corners that give no triangle;
  // otherwise per-polygon layers would slip out of step.
  for (int start = 0, polygon = 0; start < int(corners.size()); ++polygon) {
    int end = start;
    while (end < int(corners.size()) && corners[end] >= 0) ++end;
    if (end == int(corners.size())) break;  // an unclosed last polygon
    std::vector<int> c(corners.begin() + start, corners.begin() + end + 1);
    // For example 0, 1, 2, -4 is a quad, as ~-4 is 3.
    c.back() = ~c.back();
    const int s = int(c.size());
    if (s == 3) {
      add(polygon, c[0], c[1], c[2], start, start + 1, start + 2, 7), ++triangles;
    } else if (s == 4) {
      add(polygon, c[0], c[1], c[2], start, start + 1, start + 2, 3);
      add(polygon, c[0], c[2], c[3], start, start + 2, start + 3, 6), ++quads;
    } else if (s >= 5) {
      // Larger polygons become a fan around their first corner, with s - 2 triangles. Five corners
      // give (0,1,2) with flags 3, (0,2,3) with 2 and (0,3,4) with 6.
      add(polygon, c[0], c[1], c[2], start, start + 1, start + 2, 3);
      for (int j = 2; j <= s - 3; ++j) add(polygon, c[0], c[j], c[j + 1], start, start + j, start + j + 1, 2);
      add(polygon, c[0], c[s - 2], c[s - 1], start, start + s - 2, start + s - 1, 6), ++complex;
    }
    start = end + 1;
  }
  // The polygon counts include those with dropped triangles; the last number is the triangles
  // really kept.
  Log("%s: %d vertices, %d quads, %d triangles, %d complex : %d faces\n", node.name.c_str(), n, quads, triangles,
      complex, work.faces.Count());

  MeshGeometry shape;
  const auto variant = [&](int vertex) -> const VertexVariant& {
    return vertex < n ? work.baseVertices[vertex] : work.extraVertices[vertex - n];
  };
  // All base vertices are emitted, including points no polygon uses, so vertex i below n is always
  // control point i.
  const int total = n + work.extraVertices.Count();
  const bool hasNormals = !work.normals.values.empty(), hasTexCos = !work.texCos.values.empty();
  for (int vertex = 0; vertex < total; ++vertex) {
    const VertexVariant& v = variant(vertex);
    shape.vertices.push_back(work.positions[v.point]);
    shape.originalVertices.push_back(v.point);
    if (hasNormals) {
      const std::vector<double>& values = work.normals.values;
      // A vertex without a normal gets a default one and the number -1, which keeps the array
      // parallel to the vertices. Texture coordinates work the same way.
      shape.normals.push_back(
          v.normal >= 0 ? Vector{values[3 * v.normal], values[3 * v.normal + 1], values[3 * v.normal + 2]} : Vector{});
      shape.originalNormals.push_back(v.normal);
    }
    if (hasTexCos) {
      const std::vector<double>& values = work.texCos.values;
      shape.texCos.push_back(v.texCo >= 0 ? MvPoint{values[2 * v.texCo], values[2 * v.texCo + 1]} : MvPoint{});
      shape.originalTextures.push_back(v.texCo);
    }
  }
  // Extra vertex m follows the base vertices.
  shape.faces.reserve(work.faces.Count());
  for (int f = 0; f < work.faces.Count(); ++f) {
    Face face = work.faces[f];
    for (int32_t& v : face.v) {
      // With n = 8, id -1 becomes vertex 8 and id -3 becomes vertex 10.
      if (v < 0) v = n + (-1 - v);
    }
    shape.faces.push_back(face);
  }
  SetMeshGeometry(Db(scene_), mesh, shape);
  ComputeVtxBounds(Db(scene_), mesh);
  ComputeTexCoBounds(Db(scene_), mesh);
  if (!hasNormals && PrefBool(Pref::ensureNormals)) ComputeNormals(Db(scene_), mesh);

  // The node's property wins, then the geometry's; when neither has it, the flag is on.
  const auto flag = [&](std::string_view name) { return int(node.Number(name, geometry.Number(name, 1)) != 0); };
  // Casting counts 2 and receiving 1, so a mesh that casts but doesn't receive stores 2. Without
  // the `shadows` option it stores 0.
  Db(scene_).Put(shadows ? 2 * flag("Casts Shadows") + flag("Receive Shadows") : 0, MESH, mesh, MESH_SHADOW);
  Db(scene_).Put(int(node.Number("Visibility", 1) != 0), MESH, mesh, MESH_SHOW);
  Db(scene_).Put(backFaces, MESH, mesh, MESH_BACKF);
  SetMeshSource(Db(scene_), mesh, filePath_);
  ReadMaterial(node, mesh);
  return mesh;
}

// Uses the node's first material only. A texture takes precedence: the diffuse colour is written
// just when no texture is connected.
void FilmImporter::ReadMaterial(const FbxSceneObject& node, int mesh) {
  const std::vector<const FbxSceneObject*> materials = model_->ChildrenOfKind(node.id, "Material");
  if (materials.size() > 1) Log("%s: %d additional materials ignored\n", node.name.c_str(), int(materials.size() - 1));
  if (materials.empty()) return;
  const FbxSceneObject& material = *materials[0];
  std::optional<int> color;
  if (const FbxProperty* diffuse = material.Property("DiffuseColor"); diffuse && diffuse->values.size() >= 3) {
    int packed = 0;
    for (int channel = 0; channel < 3; ++channel) {
      // The first channel lands in the low byte, and values outside 0 to 1 are clamped. The colour
      // (1, 0.5, 0) gives bytes 255, 128, 0, packed as 0x0080FF.
      packed |= int(std::lround(std::clamp(diffuse->Number(channel) * 255, 0.0, 255.0))) << (8 * channel);
    }
    color = packed;
  }
  const auto lastTexture = [&](std::string_view property) -> const FbxSceneObject* {
    const FbxSceneObject* found = nullptr;
    for (const FbxSceneObject* source : model_->Children(material.id, property)) {
      // No early exit, so the last of several connected textures is taken.
      if (source->recordName == "Texture") found = source;
    }
    return found;
  };
  int lit = 1;
  const FbxSceneObject* texture = lastTexture("DiffuseColor");
  // An emissive texture is the fallback for a missing diffuse one and is marked as not lit.
  if (!texture && material.Property("EmissiveColor")) texture = lastTexture("EmissiveColor"), lit = 0;
  if (!texture) {
    if (color) Db(scene_).Put(*color, MESH, mesh, MESH_COLOR);
    return;
  }
  const auto fieldText = [&](std::string_view name) {
    const FbxRecord* field = texture->Field(name);
    return field && !field->values.empty() && std::holds_alternative<std::string>(field->values[0])
               ? std::get<std::string>(field->values[0])
               : std::string();
  };
  const std::string fileName = fieldText("FileName");
  std::string relative = fieldText("RelativeFilename");
  if (relative.empty()) relative = FileNameOf(fileName);
  Db(scene_).Put(lit, MESH, mesh, MESH_TXTR_LIT);
  // ReadMeshTexture is handed only the mesh, so the path must be in the scene before the call. The
  // path stored in the file is tried first, then the relative one from the folder of the imported
  // file.
  Db(scene_).PutS(fileName, MESH, mesh, MESH_TXTR_FNAME);
  if (!fileName.empty() && FileExists(fileName) && ReadMeshTexture(scene_, mesh, false)) {
  } else {
    const std::string beside = SplitPath(filePath_).folder + relative;
    Db(scene_).PutS(beside, MESH, mesh, MESH_TXTR_FNAME);
    if (relative.empty() || !FileExists(beside) || !ReadMeshTexture(scene_, mesh, false)) {
      // Both attempts failed: the file's own path is put back in place of the guess. This is
      // logged but not added to errorCount.
      Db(scene_).PutS(fileName, MESH, mesh, MESH_TXTR_FNAME);
      Log("%s: Could not read texture from file %s or %s\n", node.name.c_str(), fileName.c_str(), beside.c_str());
      return;
    }
  }
  if (verbosity >= 2) {
    Log("%s: Read texture file %s successfully\n", node.name.c_str(),
        Db(scene_).GetS(MESH, mesh, MESH_TXTR_FNAME).c_str());
  }
}

// DXF counterpart of the node walk: it yields at most one mesh, with no node transform or
// material.
bool FilmImporter::ReadDxfScene(const std::string& text) {
  ParsedMesh parsed;
  try {
    // Parsing comes before any write, so a damaged file leaves the scene as it was, including a
    // mesh that was to be refilled.
    parsed = ParseDXF(text);
  } catch (const MeshFileError& error) {
    Log("*** %s\n", error.what());
    return false;
  }
  // With meshes switched off the text is still parsed, and the result is true if that works.
  if (what & FBXI_MESHES) {
    int mesh = meshIndex;
    if (singleMesh && mesh >= 0) {
      ClearMeshGeometry(Db(scene_), mesh);
    } else {
      mesh = NewMesh(scene_);
      if (singleMesh) meshIndex = mesh;
    }
    ++meshCount;
    const std::string name = parsed.name.empty() ? SplitPath(filePath_).name : parsed.name;
    Db(scene_).PutS(name, MESH, mesh, MESH_NAME);
    SetMeshGeometry(Db(scene_), mesh, parsed.geometry);
    if (parsed.geometry.normals.empty() && PrefBool(Pref::ensureNormals)) ComputeNormals(Db(scene_), mesh);
    Db(scene_).Put(backFaces, MESH, mesh, MESH_BACKF);
    SetMeshSource(Db(scene_), mesh, filePath_);
    Log("%s: %d vertices, %d quads, %d triangles, %d complex : %d faces\n", name.c_str(),
        int(parsed.geometry.vertices.size()), 0, int(parsed.geometry.faces.size()), 0,
        int(parsed.geometry.faces.size()));
  }
  if (verbosity >= 2) Log("Finished reading %s\n", SplitPath(filePath_).name.c_str());
  // The success text has no placeholder; printf-style formatting ignores the surplus argument.
  Log(errorCount ? "Errors: %d encountered!\n" : "Success!\n", errorCount);
  return true;
}
