// Meshes, flexes and point caches.
#include <cstdio>
#include <filesystem>

#include "core/base/files.h"
#include "core/base/paths.h"
#include "core/prefs/prefs.h"
#include "engine/interchange/fbx_context.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_cache.h"
#include "engine/mesh/mesh_geometry.h"
#include "engine/mesh/mesh_topology.h"
#include "engine/texture/texture_files.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/object_access.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/tracker_access.h"

using namespace std::string_literals;

namespace {

// Writes meshes and flexes into an FBX document, with point cache files for meshes whose shape has
// to be given frame by frame. ExportMesh chooses a numbering, builds the geometry in it, hangs
// that on a node, and then adds placement, material, textures and perhaps a cache. Geometry and
// cache must use the same numbering, because a cache is matched to its mesh by point index alone.
// The shared FbxExportContext collects the document, the nodes made for each mesh and the cache
// names already taken.
constexpr int kReceivesShadows = 1, kCastsShadows = 2;

/// How the file numbers a mesh's values. An empty map means as the vertices are numbered.
struct Numbering {
  // In each map, `to` takes a scene vertex to its number in the file, and `from` lists, for each
  // number in the file, the scene vertex that supplies its value.
  VertexMap points, normals, uvs;
};

// The original numbering wins over the unique one when both are asked for and the mesh has it;
// otherwise the vertices keep their own numbers.
Numbering ChooseNumbering(const FbxExportContext& context, int mesh) {
  using enum MeshValueKind;
  const MrvI& scene = context.scene;
  const size_t vertices = Db(scene).Count(MESH, mesh, MESH_VTX);
  if (context.originalNumbering && !GetOriginalMap(Db(scene), mesh, Vertex).to.empty()) {
    const VertexMap points = GetOriginalMap(Db(scene), mesh, Vertex);
    // A channel without an original map may borrow the points' map only if that has one number per
    // vertex. With 8 points for 24 vertices, one point stands for several vertices whose normals
    // may differ, so the channel's unique map is used instead.
    const auto channel = [&](MeshValueKind kind) {
      const VertexMap& original = GetOriginalMap(Db(scene), mesh, kind);
      return !original.to.empty()             ? original
             : points.from.size() == vertices ? points
                                              : GetUniqueMap(Db(scene), mesh, kind);
    };
    return {points, channel(Normal), channel(Texture)};
  }
  // A unique map as long as the vertex list merges nothing, so the empty maps below are returned
  // instead.
  if (context.uniqueNumbering && GetUniqueMap(Db(scene), mesh, Vertex).from.size() != vertices) {
    return {GetUniqueMap(Db(scene), mesh, Vertex), GetUniqueMap(Db(scene), mesh, Normal),
            GetUniqueMap(Db(scene), mesh, Texture)};
  }
  return {};
}

/// The converted values in the map's numbering, with `unused` for the numbers that no vertex has.
template <class T, class Convert>
std::vector<T> Renumbered(std::span<const T> values, const VertexMap& map, const T& unused, const Convert& convert) {
  // A map must be empty in both directions or in neither, since the second loop runs in either
  // case.
  std::vector<T> result;
  if (map.to.empty()) {
    for (const T& value : values) result.push_back(convert(value));
  }
  // The cast turns a negative vertex into a huge number, so one comparison catches entries below
  // and beyond the list. With `from` as {2, -1, 0} the result is value 2, `unused`, value 0.
  for (const int vertex : map.from) result.push_back(size_t(vertex) < values.size() ? convert(values[vertex]) : unused);
  return result;
}

// The swap comes before the mirroring, and the order matters: code 1 looks up bits 6, which take
// (0.2, 0.7) to (0.7, 0.2) and then to (0.7, 0.8).
MvPoint OrientTexCo(MvPoint uv, int flipCode) {
  static constexpr int kBitsOfCode[] = {0, 6, 3, 5, 1, 4, 2, 7};
  // As unsigned, a negative code fails the bound too, so the table is only read from 0 to 7.
  const int bits = unsigned(flipCode) < std::size(kBitsOfCode) ? kBitsOfCode[flipCode] : flipCode;
  if (bits & 4) std::swap(uv.x, uv.y);
  return {bits & 1 ? 1 - uv.x : uv.x, bits & 2 ? 1 - uv.y : uv.y};
}

FbxMesh BuildGeometry(const FbxExportContext& context, int mesh, const Numbering& numbering) {
  const MrvI& scene = context.scene;
  const Vector scale = Db(scene).Get<Vector>(MESH, mesh, MESH_SCALE);
  const int flip = Db(scene).Get<int>(MESH, mesh, MESH_TXTR_FLIP);
  FbxMesh out;
  // The mesh's scale is worked into the points themselves, and into the normals below, which are
  // made unit length again afterwards.
  out.points = Renumbered(Db(scene).List<Vector>(MESH, mesh, MESH_VTX), numbering.points, {},
                          [&](const Vector& v) { return context.ToFbxPoint(ComponentProduct(v, scale)); });
  if (const auto normals = Db(scene).List<Vector>(MESH, mesh, MESH_NORMAL); !normals.empty()) {
    out.normals = Renumbered(normals, numbering.normals, {0, 0, 1},
                             [&](const Vector& n) { return context.ToFbxAxes(Normalized(ScaleNormal(n, scale))); });
  }
  if (const auto uvs = Db(scene).List<MvPoint>(MESH, mesh, MESH_TEXC); !uvs.empty()) {
    // The texture's flip setting is worked into the coordinates, so every texture that uses them
    // gets it.
    out.uvs = Renumbered(uvs, numbering.uvs, {}, [&](const MvPoint& uv) { return OrientTexCo(uv, flip); });
  }

  const std::vector<Face> triangles = FacesWithinVertices(Db(scene), mesh);
  const std::vector<Face> quads = context.quads ? GetQuads(Db(scene), mesh) : std::vector<Face>{};
  for (const Face& face : context.quads ? quads : triangles) {
    // Negative flags mark a quad and hold the complement of its fourth corner: -8 gives corner 7.
    // For a triangle the fourth entry is meaningless, and the span leaves it out.
    int corners[] = {face.v[0], face.v[1], face.v[2], ~face.flags};
    const std::span polygon(corners, face.flags < 0 ? 4 : 3);
    // Each corner is changed in place, so the points' map has to come last: the other two maps are
    // indexed by the scene vertex, not by the file's number.
    for (int& corner : polygon) {
      if (!out.normals.empty() && !numbering.normals.to.empty())
        out.normalIndices.push_back(numbering.normals.to[corner]);
      if (!out.uvs.empty() && !numbering.uvs.to.empty()) out.uvIndices.push_back(numbering.uvs.to[corner]);
      if (!numbering.points.to.empty()) corner = numbering.points.to[corner];
    }
    out.AddPolygon(polygon);
  }
  // This has to follow the loop, since the normals are worked out from the polygons added there.
  if (out.normals.empty()) {
    out.normals = out.PolygonNormals();
    out.normalsByPolygon = true;
  }
  return out;
}

void PlaceMesh(FbxExportContext& context, int mesh, FbxObject& node) {
  const MrvI& scene = context.scene;
  const auto worldFromMesh = [&](int frame) { return context.ToFbxAxes(GetMeshTrackerTransform(scene, mesh, frame)); };
  const Transform first = worldFromMesh(context.firstFrame);
  // The first frame's placement is set on every mesh. The curves below replace only the
  // translation, so the rotation stays as it is here.
  SetStaticNodeTransform(context, first, node);
  const int host = Db(scene).Get<int>(MESH, mesh, MESH_PARENT);
  if (Db(scene).Get<int>(MESH, mesh, MESH_ISFAR)) {
    // A far mesh stays around its camera: it is keyed wherever the camera has a place.
    if (host < 0) return;
    // The offset is the first frame's and stays constant, while the carrier adds its position at
    // each frame; its rotation is not used, so the mesh follows the camera without turning with
    // it.
    context.document.Animate(node, "Lcl Translation", context.Sample([&](int frame) -> std::optional<Vector> {
      Transform carrier;
      if (Objects(scene).GetObjTransform(host, frame, carrier) == KEY_NONE) return {};
      return context.ToFbxPoint(carrier.t) + first.t * context.scale;
    }));
  } else if (HasAnimatedParentTracker(scene, mesh)) {
    // Every frame, also where the tracker holds still: the curve is the path that the solve gave.
    context.document.Animate(node, "Lcl Translation",
                             context.Sample([&](int frame) { return worldFromMesh(frame).t * context.scale; }));
  }
}

/// A file name that stays inside its folder, and that no other cache of this export has.
std::string UnusedCacheName(FbxExportContext& context, std::string name) {
  // The cast keeps UTF-8 bytes, which are negative where char is signed, from being taken for
  // control characters.
  std::ranges::replace_if(
      name, [](char c) { return c == '/' || c == '\\' || c == ':' || uint8_t(c) < ' '; }, '_');
  std::string unique = name;
  // The insert both tests a name and reserves it: three nodes called Box get Box, Box_2 and Box_3.
  for (int copy = 2; !context.cacheFiles.insert(unique).second; ++copy) unique = name + '_' + std::to_string(copy);
  return unique;
}

}  // namespace

void ExportMesh(FbxExportContext& context, int mesh, FbxObject* parent) {
  MrvI& scene = context.scene;
  if (!Db(scene).Get<int>(MESH, mesh, MESH_EXPORTABLE)) return;
  const std::string name = Db(scene).GetS(MESH, mesh, MESH_NAME);
  const Numbering numbering = ChooseNumbering(context, mesh);
  const bool emissive =
      (context.textureFlags & FbxOptions::kAllMeshesEmit) ||
      ((context.textureFlags & FbxOptions::kUnlitMeshesEmit) && !Db(scene).Get<int>(MESH, mesh, MESH_TXTR_LIT));
  const bool transparent = context.transparencyTextures && TextureHasAlpha(scene, mesh);
  // One row for each use of the mesh's texture. The UV set and the texture are both given the name
  // with uvSuffix, and that shared name ties them together.
  const struct {
    bool used;
    const char *uvSuffix, *uvRecord, *textureSuffix, *property;
  } channels[] = {{true, "_UVDiff", "LayerElementUV", "DiffTexture", "DiffuseColor"},
                  {emissive, "_UVEmit", "LayerElementEmissiveUV", "EmissTexture", "EmissiveColor"},
                  {transparent, "_UVTrans", "LayerElementTransparentUV", "TransTexture", "TransparencyFactor"}};

  FbxMesh shape = BuildGeometry(context, mesh, numbering);
  // The sets must be listed before AddTo puts the shape into the document.
  for (const auto& channel : channels) {
    if (channel.used && !shape.uvs.empty()) shape.uvSets.push_back({name + channel.uvSuffix, channel.uvRecord});
  }
  FbxObject& geometry = shape.AddTo(context.document, "");
  const int shadows = Db(scene).Get<int>(MESH, mesh, MESH_SHADOW);
  geometry.properties.SetBool("Casts Shadows", shadows & kCastsShadows);
  geometry.properties.SetBool("Receive Shadows", shadows & kReceivesShadows);
  FbxObject& node = context.document.NewNode(name, geometry, parent);
  // The `from` list is kept so that a point of the file can be traced back to its vertex; it is
  // empty when the numbering is unchanged.
  context.meshNodes[mesh] = {&node, &geometry, numbering.points.from};
  PlaceMesh(context, mesh, node);
  SetNodeVisible(node, Db(scene).Get<int>(MESH, mesh, MESH_SHOW));

  FbxObject& material = CreatePhongMaterial(context, node, Db(scene).Get<int>(MESH, mesh, MESH_COLOR),
                                            Db(scene).Get<double>(MESH, mesh, MESH_OPACITY));
  const std::string file = Db(scene).GetS(MESH, mesh, MESH_TXTR_FNAME);
  // Without texture coordinates there is nothing to show the texture with, but the material is as matte as a
  // textured one.
  if (!file.empty() && shape.uvs.empty()) SetMatteLook(material);
  if (!file.empty() && !shape.uvs.empty()) {
    SetTexturedLook(material, emissive);
    for (const auto& channel : channels) {
      if (!channel.used) continue;
      FbxObject& texture =
          CreateFileTexture(context, name + channel.textureSuffix, file, name + channel.uvSuffix).texture;
      // The s suffix makes this compare text; without it two pointers would be compared.
      if (channel.property == "TransparencyFactor"s) {
        texture.properties.SetEnum("CurrentTextureBlendMode", 0);
        texture.fields.Add("Texture_Alpha_Source", "Alpha_Black"s);
      }
      context.document.Connect(texture, material, channel.property);
    }
  }
  AnimateColorChannels(context, material, "DiffuseColor", MeshIllumination(mesh));

  // Compensation moves the points differently from frame to frame, so it calls for a cache even on
  // a rigid mesh and whatever the cache setting is. Far meshes are left out of it.
  const bool compensated = context.CompensatesAnamorphicDistance() && !Db(scene).Get<int>(MESH, mesh, MESH_ISFAR);
  const bool wantsCaches =
      context.pointCacheSetting == FbxOptions::kPc2 || context.pointCacheSetting == FbxOptions::kMayaCache;
  if (!compensated && !(wantsCaches && IsMeshAnimated(scene, mesh))) return;
  ExportPointCache(
      context, node, geometry,
      [&](int frame) {
        // Camera -1 stands for no compensation, so both reasons for a cache share this code.
        const ADCompensation compensation =
            SetupADCompensation(scene, compensated ? context.mainCamera : -1, mesh, frame);
        GMCacheMesh posed(scene, mesh, frame);
        // The geometry's own point map is used again, with the same filler for unused numbers, so
        // that count and order agree with the mesh.
        return Renumbered(posed.Positions(), numbering.points, {},
                          [&](const Vector& v) { return context.ToFbxPoint(compensation.Compensate(v)); });
      },
      "File open error: ");
}

void ExportFlex(FbxExportContext& context, int flex, FbxObject* parent) {
  const MrvI& scene = context.scene;
  if (!Db(scene).Get<int>(FLEX, flex, FLEX_EXPORTABLE)) return;
  std::vector<Vector> points;
  // The FLEX_WAY points are used if there are any, otherwise the FLEX_SEED points.
  for (const Vector& point :
       Db(scene).List<Vector>(FLEX, flex, Db(scene).Count(FLEX, flex, FLEX_WAY) ? FLEX_WAY : FLEX_SEED)) {
    points.push_back(context.ToFbxPoint(point));
  }
  FbxObject& line = AddFbxLine(context.document, points);
  const PackedColor color = Db(scene).Get<int>(FLEX, flex, FLEX_COLOR);
  // The default colour is only a marker, so the user's preference is looked up now and the file
  // gets a real colour.
  line.properties.SetRgb("Color", FbxColor(color == kDefaultItemColor ? PrefColor(UiColor::Flex3DCurve) : color));
  line.properties.SetBool("Renderable", true);
  SetNodeVisible(context.document.NewNode(Db(scene).GetS(FLEX, flex, FLEX_NAME), line, parent),
                 Db(scene).Get<int>(FLEX, flex, FLEX_SHOW));
}

// Prepares the folder and the document's objects for a cache but writes no points. `absolute` is
// filled in even on failure, because the caller prints it.
bool SetUpPointCache(FbxExportContext& context, const FbxObject& node, const FbxObject& geometry,
                     std::string& absolute) {
  constexpr int kPc2Format = 1, kMayaFormat = 2;
  const bool maya = context.pointCacheSetting == FbxOptions::kMayaCache;
  const std::filesystem::path file = std::filesystem::absolute(context.fileName).lexically_normal();
  // For a film saved as a.fbx and a node Box this is a_fpc/Box.pc2, next to the film.
  const std::string relative =
      file.stem().string() + "_fpc/" + UnusedCacheName(context, node.name) + (maya ? ".xml" : ".pc2");
  absolute = file.parent_path() / relative;
  // The film's own folder must exist already; only folders below it are made. Leaving here, before
  // NewObject, keeps the document free of a cache that has nowhere to go.
  if (!IsDirectory(file.parent_path()) || !CreateDirectories(FolderOf(absolute))) return false;

  FbxObject& cache = context.document.NewObject("Cache", node.name, "");
  cache.properties.SetPath("CacheFile", relative);
  cache.properties.SetPath("CacheFileAbsolute", absolute);
  cache.properties.SetEnum("CacheFileType", maya ? kMayaFormat : kPc2Format);
  FbxObject& deformer = context.document.NewObject("Deformer", node.name, "VertexCacheDeformer");
  deformer.fields.Add("Version", 100);
  // The same name goes to WriteMayaCache, so the deformer and the cache file agree on it.
  deformer.properties.SetText("Channel", node.name);
  deformer.properties.SetBool("Active", true);
  // The links form a chain from cache to deformer to geometry.
  context.document.Connect(cache, deformer);
  context.document.Connect(deformer, geometry);
  return true;
}

void ExportPointCache(FbxExportContext& context, const FbxObject& node, const FbxObject& geometry,
                      const PointsAtFrame& points, std::string_view openError) {
  std::string absolute;
  // A cache that can't be written is told of on the standard output, and the export goes on without it: the deformer
  // then names a missing or incomplete file. Without its folder there is no cache to name.
  const auto report = [&](std::string_view what) {
    // A string_view need not end in a zero, so its length is passed along.
    std::printf("%.*s%s\n", int(what.size()), what.data(), absolute.c_str());
    // Flushed at once, so that the message does not wait in a buffer when the output goes to a
    // pipe.
    std::fflush(stdout);
  };
  if (!SetUpPointCache(context, node, geometry, absolute)) {
    report(openError);
    return;
  }
  // Both writers take the points as a callback instead of a finished list, so the poses need not
  // all be in memory together. Only the Maya cache is given the frame offset and rate.
  const CacheWrite written = context.pointCacheSetting == FbxOptions::kMayaCache
                                 ? WriteMayaCache(absolute, node.name, context.firstFrame, context.lastFrame,
                                                  context.frameOffset, context.timeMode.rate, points)
                                 : WritePc2Cache(absolute, context.firstFrame, context.lastFrame, points);
  // A file that can't be opened is reported with the caller's wording; the two later failures
  // share one message, and other results print nothing.
  if (written == CacheWrite::kNotOpened) report(openError);
  if (written == CacheWrite::kNotSaved || written == CacheWrite::kCountChanged)
    report("File vertex cache save error: ");
}
