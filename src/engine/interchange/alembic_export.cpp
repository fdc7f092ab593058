// The archive holds the program's Z-up world turned Y-up (unless asked to keep it), scaled by the export's scale.
// Cameras sit at the top, each with its lens object, its attached meshes and a group of its trackers; moving objects
// follow with their GeoH children; meshes attached to nothing come last. A transform gets one sample when nothing
// about it changes over the shot, else one a frame.

#include "engine/interchange/alembic_export.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <vector>

#include "core/base/version.h"
#include "core/image/kernels.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/formats/reader.h"
#include "engine/frames/shot_cache.h"
#include "engine/interchange/alembic/archive_writer.h"
#include "engine/interchange/distortion_screen.h"
#include "engine/lens/anamorphic.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_cache.h"
#include "engine/mesh/mesh_geometry.h"
#include "engine/mesh/mesh_topology.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"

namespace {

using abc::Pod;

// kRateTolerance is how close two frame rates must be to count as equal; kGeoChange is the
// smallest change of a parent-relative transform that counts as motion.
constexpr double kRateTolerance = 0.0001, kGeoChange = 0.00001;
constexpr char kXformSchema[] = "AbcGeom_Xform_v3", kCameraSchema[] = "AbcGeom_Camera_v1",
               kPolyMeshSchema[] = "AbcGeom_PolyMesh_v1";

// The state of one export, handed to the writers below. The options are read once, while the shot,
// frame range, rate, aspect and timeSampling are set anew for each selected camera, so a writer
// must run after they are set for its shot. worldSize follows the object being written.
struct AbcExportContext {
  MrvI& scene;
  abc::OArchive archive;
  int mainCamera = -1;
  uint32_t timeSampling = 0;
  // Each row is where an axis goes: up, (0, 0, 1), becomes (0, 1, 0), and (0, 1, 0) becomes (0, 0,
  // -1). fromAbcAxes is the inverse, so the two must be changed together.
  Transform toAbcAxes = Transform::FromRows({1, 0, 0}, {0, 0, -1}, {0, 1, 0});
  Transform fromAbcAxes = Transform::FromRows({1, 0, 0}, {0, 0, 1}, {0, -1, 0});
  int shot = -1, firstFrame = -1, lastFrame = -1;
  double shotRate = 0, shotAspect = 0, worldSize = 100;
  std::vector<std::string> usedNames;  // sorted
  int nameCounter = 0;
  bool trackerMarkers = false, clippingPlanes = false;
  double scale = 1, markerSize = 0;
  // quads and screen go up by one each time their option letter appears and are only tested for
  // being nonzero.
  int quads = 0, screen = 0, screenRows = 10, shotSelection = 1, frameNumbering = 2, firstFrameNumber = 0;
  int anamorphicCompensation = 1, normals = 1, singleMesh = -1;
  int screenColumns = 0, distortionFromPreprocessor = 1, uvScreenMode = 1, screenDistortion = 0;
  double screenDistance = 0;
  bool flipUV = false;
};

// An option is a letter that takes the last value given before it as "$value;": "$2;w$5;o" sets
// shotSelection to 2 and firstFrameNumber to 5. A value stays in force for later letters too, and
// before the first one it is empty and reads as 0. A value without its ';' ends the reading.
void ReadOptions(AbcExportContext& c, const std::string& options) {
  std::string value;
  for (size_t i = 0; i < options.size(); ++i) {
    const char letter = options[i];
    if (letter == '$') {
      const size_t end = options.find(';', i + 1);
      value = options.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
      if (end == std::string::npos) break;
      i = end;
      continue;
    }
    const int integer = std::atoi(value.c_str());
    const double real = std::atof(value.c_str());
    switch (letter) {
      case 's': c.scale = real; break;
      // With both transforms the identity, the writers keep the Z-up axes without a test of their
      // own.
      case 'Z': c.toAbcAxes = c.fromAbcAxes = Transform(); break;
      case 'w': c.shotSelection = integer; break;
      case 'W': c.frameNumbering = integer; break;
      case 'o': c.firstFrameNumber = integer; break;
      case 'C': c.clippingPlanes = true; break;
      case 'S': ++c.screen; break;
      case 'v': c.screenRows = integer; break;
      case 'c': c.screenDistance = real; break;
      case 'L': c.screenDistortion = integer; break;
      case 'g': c.distortionFromPreprocessor = integer; break;
      case 'G': c.uvScreenMode = integer; break;
      case 'F': c.flipUV = true; break;
      case 'q': ++c.quads; break;
      case 'n': c.normals = integer; break;
      case 'D': c.anamorphicCompensation = integer; break;
      case 'm': c.trackerMarkers = true; break;
      case 'z': c.markerSize = real; break;
      case 'M': {
        // Unique ids ascend with the mesh index.
        const long long id = std::atoll(value.c_str());
        // low and high lie just outside the range still in question, so neither -1 nor the mesh
        // count is ever probed. With 5 meshes the first probe is 2. An id that isn't found leaves
        // singleMesh at -1, and the scene is exported as usual.
        int low = -1, high = Db(c.scene).CountOrZero(MESH);
        while (high - low >= 2) {
          const int middle = low + (high - low) / 2;
          const long long probe = Db(c.scene).Get<long long>(MESH, middle, MESH_RUID);
          if (probe == id) {
            c.singleMesh = middle;
            break;
          }
          (probe > id ? high : low) = middle;
        }
        break;
      }
      default: break;  // anything unknown
    }
  }
}

/// Makes the name unique within the export: a clash gets "_" and the export-wide counter appended.
void AbcUniqueName(AbcExportContext& c, std::string& name) {
  for (;;) {
    // The list is sorted, so the lower bound is both where an equal name would be and where a new
    // one belongs. A changed name is tested again, and a further suffix adds to the earlier one: a
    // second clash can give "Cam_0001_0002".
    const auto at = std::ranges::lower_bound(c.usedNames, name);
    if (at == c.usedNames.end() || *at != name) {
      c.usedNames.insert(at, name);
      return;
    }
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%04d", ++c.nameCounter);
    name += suffix;
  }
}

// The number to add to a frame to get its number on the archive's timeline. With first frame 10
// and firstFrameNumber 100, numbering 1 gives 100, so the shot starts at 110; a numbering other
// than 1 or 2 gives 90, so it starts at 100. Numbering 2 follows the footage's own numbers and
// falls back to firstFrameNumber when there is no shot, reader or file name to go by.
int AbcFrameOffset(AbcExportContext& c) {
  if (c.frameNumbering == 1) return c.firstFrameNumber;
  if (c.frameNumbering != 2) return c.firstFrameNumber - c.firstFrame;
  if (c.shot < 0 || c.shot >= Db(c.scene).CountOrZero(SHOT)) return c.firstFrameNumber;
  const ShotCache* cache = FindShotCache(c.scene, c.shot);
  const Reader* reader = cache ? cache->GetReader() : nullptr;
  if (!reader) return c.firstFrameNumber;
  const int interlace = Db(c.scene).Get<int>(SHOT, c.shot, SHOT_INTLC);
  const bool fields = interlace == 1 || interlace == 2;
  // An interlaced shot counts fields, two to a frame, so the reader's index is half as large and
  // its first number is doubled below: field 10 is looked up as frame 5.
  const int index = fields ? c.firstFrame / 2 : c.firstFrame;
  if (index < 0 || index >= reader->FrameCount() || reader->FrameFileName(index).empty()) return c.firstFrameNumber;
  return reader->FirstFrameNumber() * (fields ? 2 : 1);
}

Transform ObjTransform(const MrvI& scene, int object, int frame) {
  Transform worldFromObject;
  Objects(scene).GetObjTransform(object, frame, worldFromObject);
  return worldFromObject;
}

bool IsCameraObject(const MrvI& scene, int object) { return Db(scene).Get<int>(OBJECT, object, OBJ_PARENT) == object; }

// The .xform compound starts empty. The sample writers look it up without a null check, so an
// object given to them must come from here.
abc::OObject& NewXform(abc::OObject& parent, const std::string& name) {
  abc::OObject& object = parent.Child(name, abc::SchemaObjectMetaData(kXformSchema, ".xform", false));
  object.properties.Compound(".xform", {{"schema", kXformSchema}});
  return object;
}

/// Writes one matrix sample a frame (a set-matrix operation); the values are the row-vector matrix of X with its
/// translation scaled.
void AddMatrixSample(AbcExportContext& c, abc::OObject& xform, const Transform& x, uint32_t sampling) {
  abc::OProperty& schema = *xform.properties.Find(".xform");
  abc::OProperty* vals = schema.Find(".vals");
  // The first sample creates the properties and later ones append to them. .ops holds the same
  // byte each time, so the archive stores it as one constant sample however many frames there are.
  if (!vals) {
    const bool inherits = true;
    schema.Scalar(".inherits", Pod::Bool, 1, sampling).samples.emplace_back(1, char(inherits));
    const uint8_t matrixOp = 0x30;
    schema.Scalar(".ops", Pod::Uint8, 1).samples.emplace_back(1, char(matrixOp));
    vals = &schema.Scalar(".vals", Pod::Float64, 16, sampling);
    schema.Scalar("isNotConstantIdentity", Pod::Bool, 1).samples.emplace_back(1, char(1));
  } else {
    schema.Find(".inherits")->samples.emplace_back(1, char(1));
    schema.Find(".ops")->samples.emplace_back(1, char(0x30));
  }
  // Only the translation, in the last row, takes the scale. Mesh points are scaled where they are
  // written, so a scale in the upper rows as well would apply it twice.
  const double m[16] = {x.row[0].x, x.row[0].y, x.row[0].z, 0, x.row[1].x,      x.row[1].y,      x.row[1].z,      0,
                        x.row[2].x, x.row[2].y, x.row[2].z, 0, c.scale * x.t.x, c.scale * x.t.y, c.scale * x.t.z, 1};
  vals->AddSample(std::span<const double>(m));
}

/// A translation-only sample.
void AddTranslationSample(abc::OObject& xform, const Vector& p, uint32_t sampling) {
  abc::OProperty& schema = *xform.properties.Find(".xform");
  abc::OProperty* vals = schema.Find(".vals");
  // The first call only declares these properties; their sample is appended below, for first and
  // later calls alike. The point must arrive turned and scaled, unlike the matrix, whose
  // translation AddMatrixSample scales itself.
  if (!vals) {
    schema.Scalar(".inherits", Pod::Bool, 1, sampling);
    schema.Scalar(".ops", Pod::Uint8, 1);
    vals = &schema.Scalar(".vals", Pod::Float64, 3, sampling);
    schema.Scalar("isNotConstantIdentity", Pod::Bool, 1).samples.emplace_back(1, char(1));
  }
  schema.Find(".inherits")->samples.emplace_back(1, char(1));
  schema.Find(".ops")->samples.emplace_back(1, char(0x10));
  const double t[3] = {p.x, p.y, p.z};
  vals->AddSample(std::span<const double>(t));
}

// Tells whether an object moves over its shot, 0 meaning still. With a GeoH parent it looks at the
// transform relative to that parent, so an object carried rigidly by a moving parent counts as
// still. Each frame is compared with the first, not with the one before, so a slow drift adds up
// until it counts.
int AbcTransformMotion(AbcExportContext& c, int object) {
  const MrvI& scene = c.scene;
  const int parent = Objects(scene).GetGeoParent(object);
  if (parent < 0) return Objects(scene).TransformVariation(object);
  const int shot = Objects(scene).GetObjShot(object);
  const int first = Shots(scene).GetShotStart(shot), last = std::max(Shots(scene).GetShotEnd(shot), first);
  const auto local = [&](int f) {
    return Transform::Invert(ObjTransform(scene, parent, f)) * ObjTransform(scene, object, f);
  };
  const Transform l0 = local(first);
  int motion = 0;
  for (int f = first + 1; f <= last && motion != 3; ++f) {
    const Transform l = local(f);
    double all = 0, moved = 0;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 3; ++j) {
        const double d = l[i][j] - l0[i][j];
        all += d * d;
        if (i == 3) moved += d * d;
      }
    // The translation is part of both sums, so a shift of 0.003 alone sets both bits and gives 3,
    // at which the loop can stop. A change in the upper rows alone gives 2.
    if (std::sqrt(all) >= kGeoChange) motion |= 2;
    if (std::sqrt(moved) >= kGeoChange) motion |= 1;
  }
  return motion;
}

void AbcWriteXformSamples(AbcExportContext& c, int object, int motion, abc::OObject& xform, uint32_t sampling) {
  // An object's own axes are turned along with the world's, so the meshes and trackers written
  // under it in turned axes fit. A camera keeps its own axes and only its world side turns.
  const Transform leading = IsCameraObject(c.scene, object) ? Transform() : c.fromAbcAxes;
  const int parent = Objects(c.scene).GetGeoParent(object);
  // A still object gets its one sample from the first frame. Callers pass sampling 0 together with
  // motion 0, so the two must stay in step.
  const int last = motion != 0 ? c.lastFrame : c.firstFrame;
  for (int f = c.firstFrame; f <= last; ++f) {
    Transform t = ObjTransform(c.scene, object, f);
    // The transform is nested under the parent's, so it is written relative to it. When the two
    // are chained, the parent's fromAbcAxes and this one's toAbcAxes cancel.
    if (parent >= 0) t = Transform::Invert(ObjTransform(c.scene, parent, f)) * t;
    AddMatrixSample(c, xform, c.toAbcAxes * (t * leading), sampling);
  }
}

void AbcWriteCamera(AbcExportContext& c, int camera, abc::OObject& xform) {
  MrvI& scene = c.scene;
  const int shot = Objects(scene).GetObjShot(camera);
  const double aspect = Shots(scene).GetShotAspect(shot), plate = Shots(scene).GetShotBackPlateWidth(shot);
  const bool constant = Objects(scene).IsFOVConstant(camera);
  std::string name = Objects(scene).GetObjName(camera) + "Data";
  AbcUniqueName(c, name);
  abc::OObject& lens = xform.Child(name, abc::SchemaObjectMetaData(kCameraSchema, ".geom", false));
  // A fixed field of view gives a single sample on the identity sampling; otherwise the loop below
  // adds one a frame on the shot's sampling.
  abc::OProperty& core = lens.properties.Compound(".geom", {{"schema", kCameraSchema}})
                             .Scalar(".core", Pod::Float64, 16, constant ? 0 : c.timeSampling);
  // Without the option these fixed distances go out as they are, untouched by the scale. With it
  // the scene's own value wins, 0 meaning unset, and the preference counts in world sizes, so the
  // caller must set worldSize first.
  double nearClip = 0.1, farClip = 100000.0;
  if (c.clippingPlanes) {
    const double sceneNear = Db(scene).Get<double>(SCENE, SCENE_PNEAR),
                 sceneFar = Db(scene).Get<double>(SCENE, SCENE_PFAR);
    nearClip = (sceneNear != 0 ? sceneNear : PrefDouble(Pref::relNearClip) * c.worldSize) * c.scale;
    farClip = (sceneFar != 0 ? sceneFar : PrefDouble(Pref::relFarClip) * c.worldSize) * c.scale;
  }
  // Alembic takes the focal length in millimetres and the apertures in centimetres, hence the 0.1.
  // A plate 36 wide with a view of 90 degrees and an aspect of 1.5 gives a focal length of 18 and
  // apertures of 3.6 and 2.4. GetObjFOV is in radians.
  const double aperture = plate * 0.1;
  for (int f = c.firstFrame; f <= (constant ? c.firstFrame : c.lastFrame); ++f) {
    const double focal = 0.5 * plate / std::tan(0.5 * Objects(scene).GetObjFOV(camera, f));
    // Readers take these 16 values by position, so the order must not change: the focal length
    // comes first and the clipping distances last.
    const double values[16] = {focal, aperture, 0,    aperture / aspect, 0,      1, 0, 0, 0, 0, 5.6,
                               5.0,   -0.25,    0.25, nearClip,          farClip};
    core.AddSample(std::span<const double>(values));
  }
}

/// The faces as the archive wants them: each corner list reversed.
void MeshFaces(const AbcExportContext& c, int mesh, std::vector<int32_t>& indices, std::vector<int32_t>& counts) {
  const std::vector<Face> faces = c.quads ? GetQuads(Db(c.scene), mesh) : FacesWithinVertices(Db(c.scene), mesh);
  for (const Face& face : faces) {
    // In quad mode negative flags mark a four-cornered face and hold its fourth corner inverted:
    // -8 stands for vertex 7. Other faces stay triangles, so the counts can mix 3 and 4.
    if (c.quads && face.flags < 0) {
      indices.insert(indices.end(), {~face.flags, face.v[2], face.v[1], face.v[0]});
      counts.push_back(4);
    } else {
      indices.insert(indices.end(), {face.v[2], face.v[1], face.v[0]});
      counts.push_back(3);
    }
  }
}

// Gives one pair for each mesh vertex, whatever the length of the stored list: missing entries
// come from a default point and surplus ones are dropped. Without a stored list the result is
// empty, and the caller then creates no uv property.
std::vector<float> MeshTexCos(const MrvI& scene, int mesh) {
  const std::span<const MvPoint> stored = Db(scene).List<MvPoint>(MESH, mesh, MESH_TEXC);
  if (stored.empty()) return {};
  // The low three bits, as the texture itself is read: a damaged value can't shift past the masks.
  const int code = Db(scene).Get<int>(MESH, mesh, MESH_TXTR_FLIP) & 7;
  const size_t count = Db(scene).Count(MESH, mesh, MESH_VTX);
  std::vector<float> uv;
  for (size_t i = 0; i < count; ++i) {
    const MvPoint p = i < stored.size() ? stored[i] : MvPoint{};
    // 85, 99 and 57 are tables of eight bits, one bit for each code: whether to swap the
    // coordinates, then whether to keep or mirror the first and the second output. Code 0 gives
    // (x, y), code 1 (y, 1 - x) and code 2 (1 - x, 1 - y).
    const bool swap = (85 >> code) & 1;
    const double a = swap ? p.y : p.x, b = swap ? p.x : p.y;
    uv.push_back(float((99 >> code) & 1 ? b : 1 - b));
    uv.push_back(float((57 >> code) & 1 ? a : 1 - a));
  }
  return uv;
}

// Adds one sample to each of the shape's properties together, so their counts stay equal.
// Repeating unchanged faces costs little, since the archive stores equal samples once. geom must
// come from NewPolyMesh, as the required properties are used without a null check.
void WriteShapeSample(abc::OProperty& geom, std::span<const float> positions, const std::vector<int32_t>& indices,
                      const std::vector<int32_t>& counts, std::span<const float> uv, std::span<const float> normals) {
  geom.Find("P")->AddSample(positions);
  geom.Find(".faceIndices")->AddSample(std::span<const int32_t>(indices));
  geom.Find(".faceCounts")->AddSample(std::span<const int32_t>(counts));
  std::array<double, 6> bounds = BoundsOfFloat3(positions.data(), int(positions.size() / 3));
  // Without a single point there is nothing to measure, so the box is set to zeros.
  if (positions.size() < 3) bounds.fill(0.0);
  geom.Find(".selfBnds")->AddSample(std::span<const double>(bounds));
  // uv and N exist only if NewPolyMesh was asked for them; otherwise these arguments are ignored,
  // and the marker passes empty ones.
  if (abc::OProperty* texture = geom.Find("uv")) texture->AddSample(uv);
  if (abc::OProperty* normal = geom.Find("N")) normal->AddSample(normals);
}

// Declares the shape's properties without samples; WriteShapeSample fills them. All share one
// sampling, so a still mesh passes 0 and an animated one the shot's.
abc::OProperty& NewPolyMesh(abc::OObject& parent, const std::string& name, uint32_t sampling, bool withUv,
                            bool withNormals) {
  abc::OObject& shape = parent.Child(name, abc::SchemaObjectMetaData(kPolyMeshSchema, ".geom", true));
  abc::OProperty& geom =
      shape.properties.Compound(".geom", {{"schema", kPolyMeshSchema}, {"schemaBaseType", "AbcGeom_GeomBase_v1"}});
  geom.Array("P", Pod::Float32, 3, sampling, {{"geoScope", "vtx"}, {"interpretation", "point"}});
  geom.Array(".faceIndices", Pod::Int32, 1, sampling);
  geom.Array(".faceCounts", Pod::Int32, 1, sampling);
  geom.Scalar(".selfBnds", Pod::Float64, 6, sampling, {{"interpretation", "box"}});
  // uv and N are given per vertex, like P, so they need as many entries as there are points. The
  // extent goes to the property and, as text, to its metadata, and both come from the one
  // argument.
  const auto param = [&](const char* what, const char* interpretation, int extent) {
    geom.Array(what, Pod::Float32, extent, sampling,
               {{"arrayExtent", "1"},
                {"geoScope", "vtx"},
                {"interpretation", interpretation},
                {"isGeomParam", "true"},
                {"podExtent", std::to_string(extent)},
                {"podName", "float32_t"}});
  };
  if (withUv) param("uv", "vector", 2);
  if (withNormals) param("N", "normal", 3);
  return geom;
}

void AbcWriteMeshShape(AbcExportContext& c, int mesh, abc::OObject& xform, int anaObject) {
  MrvI& scene = c.scene;
  // Compensation needs the option, an object with anamorphic distortion and a mesh that isn't
  // marked far. It is set up anew for each frame, so it forces a sample a frame even for a mesh
  // that doesn't change.
  const bool compensate = c.anamorphicCompensation && anaObject >= 0 && !Db(scene).Get<int>(MESH, mesh, MESH_ISFAR) &&
                          Objects(scene).HasObjAnaDist(anaObject) != 0;
  if (!compensate) anaObject = -1;
  const bool perFrame = compensate || IsMeshAnimated(scene, mesh);
  std::string name = Db(scene).GetS(MESH, mesh, MESH_NAME) + "Shape";
  AbcUniqueName(c, name);
  std::vector<int32_t> indices, counts;
  // Faces and texture coordinates are read once for all frames; only points and normals are
  // fetched again in the loop.
  MeshFaces(c, mesh, indices, counts);
  const std::vector<float> uv = MeshTexCos(scene, mesh);
  const bool withNormals = c.normals != 0 && Db(scene).Count(MESH, mesh, MESH_NORMAL) > 0;
  abc::OProperty& geom = NewPolyMesh(xform, name, perFrame ? c.timeSampling : 0, !uv.empty(), withNormals);
  for (int f = c.firstFrame; f <= (perFrame ? c.lastFrame : c.firstFrame); ++f) {
    // Keep entry in scope while points and stored are in use: they are views and hold no data of
    // their own.
    GMCacheMesh entry(scene, mesh, f);
    const std::span<const Vector> points = entry.Positions();
    const ADCompensation ad = compensate ? SetupADCompensation(scene, anaObject, mesh, f) : ADCompensation{};
    std::vector<float> positions, normals;
    for (Vector p : points) {
      // Compensation is applied to the point in the scene's own axes and size, so it comes before
      // the turn and the scale.
      if (ad.active) p = ad.Compensate(p);
      const Vector q = TransformPoint(p, c.toAbcAxes) * c.scale;
      positions.insert(positions.end(), {float(q.x), float(q.y), float(q.z)});
    }
    if (withNormals) {
      const std::span<const Vector3f> stored = entry.Normals();
      for (size_t i = 0; i < points.size(); ++i) {
        // A vertex without a stored normal gets the Z axis, which keeps N as long as P. Normals
        // are turned but not scaled, so their length doesn't depend on the export's scale.
        const Vector n = i < stored.size() ? ToVector(stored[i]) : Vector(0, 0, 1);
        const Vector m = TransformPoint(n, c.toAbcAxes);
        normals.insert(normals.end(), {float(m.x), float(m.y), float(m.z)});
      }
    }
    WriteShapeSample(geom, positions, indices, counts, uv, normals);
  }
}

void AbcWriteMeshXform(AbcExportContext& c, int mesh, abc::OObject& parent, int anaObject) {
  MrvI& scene = c.scene;
  // The mesh chosen by option M is written even when it isn't marked exportable.
  if (mesh < 0 || (!Db(scene).Get<int>(MESH, mesh, MESH_EXPORTABLE) && mesh != c.singleMesh)) return;
  const int host = Db(scene).Get<int>(MESH, mesh, MESH_PARENT);
  const bool farOnCamera = host >= 0 && IsCameraObject(scene, host) && Db(scene).Get<int>(MESH, mesh, MESH_ISFAR);
  // A far mesh on a camera and a mesh with an animated parent tracker get a matrix for each frame;
  // others get one, taken at the first frame.
  const bool moving = farOnCamera || HasAnimatedParentTracker(scene, mesh);
  std::string name = Db(scene).GetS(MESH, mesh, MESH_NAME);
  AbcUniqueName(c, name);
  abc::OObject& xform = NewXform(parent, name);
  const uint32_t sampling = moving ? c.timeSampling : 0;
  // The mesh of a single-mesh export keeps an .xform without samples; only its shape carries data.
  if (mesh != c.singleMesh) {
    if (moving) {
      for (int f = c.firstFrame; f <= c.lastFrame; ++f) {
        Transform w = c.toAbcAxes * (GetMeshTransform(scene, mesh, f) * c.fromAbcAxes);
        if (host >= 0) w = Transform::Invert(c.toAbcAxes * ObjTransform(scene, host, f)) * w;
        AddMatrixSample(c, xform, w, sampling);
      }
    } else {
      const Transform l = GetMeshTrackerTransform(scene, mesh, c.firstFrame);
      AddMatrixSample(c, xform, c.toAbcAxes * (l * c.fromAbcAxes), sampling);
    }
  }
  AbcWriteMeshShape(c, mesh, xform, anaObject);
}

void AbcWriteChisel(AbcExportContext& c, abc::OObject& xform, const std::string& trackerName) {
  // v is half the width of the marker's base. The tip sits on the tracker and the base lies 3v
  // above it: with no size given, a world size of 100 makes v 0.2, the base 0.4 wide and the
  // marker 0.6 high, before the export's scale.
  const double v = c.markerSize != 0 ? c.markerSize : 0.002 * c.worldSize;
  const Vector corners[5] = {{0, 0, 0}, {-v, -v, 3 * v}, {-v, v, 3 * v}, {v, v, 3 * v}, {v, -v, 3 * v}};
  std::vector<float> positions;
  for (const Vector& p : corners) {
    const Vector q = TransformPoint(p, c.toAbcAxes) * c.scale;
    positions.insert(positions.end(), {float(q.x), float(q.y), float(q.z)});
  }
  // Four sides that meet at corner 0, then two triangles that close the base.
  const std::vector<int32_t> indices = {2, 1, 0, 3, 2, 0, 4, 3, 0, 1, 4, 0, 3, 1, 2, 1, 3, 4};
  const std::vector<int32_t> counts(6, 3);
  std::string name = trackerName + "Chisel";
  AbcUniqueName(c, name);
  abc::OProperty& geom = NewPolyMesh(xform, name, c.timeSampling, false, false);
  WriteShapeSample(geom, positions, indices, counts, {}, {});
}

// Writes the exportable, solved trackers as translations under one group. The group has no samples
// of its own, so positions are relative to its parent: world positions for a camera, whose group
// sits at the top, and object positions for a moving object, whose group sits under its transform.
void AbcWriteTrackers(AbcExportContext& c, int object, abc::OObject& parent, int anaObject) {
  MrvI& scene = c.scene;
  const std::vector<int> trackers = Trackers(scene).ObjTrackers(object);
  if (trackers.empty()) return;
  const bool camera = IsCameraObject(scene, object);
  std::string groupName = Objects(scene).GetObjName(object) + "Trackers";
  AbcUniqueName(c, groupName);
  abc::OObject& group = NewXform(parent, groupName);
  const bool anamorphic = c.anamorphicCompensation && anaObject >= 0 && Objects(scene).HasObjAnaDist(anaObject) != 0;
  for (const int h : trackers) {
    if (!Db(scene).Get<int>(TRACKER, h, TRACKER_EXPORTABLE) || !Db(scene).Get<int>(TRACKER, h, TRACKER_ISSOLVED))
      continue;
    const bool far = Db(scene).Get<int>(TRACKER, h, TRACKER_GOTFAR) != 0;
    const bool moving = camera && Trackers(scene).IsSolvedPositionAnimated(h);
    std::string name = Trackers(scene).GetTkName(h);
    AbcUniqueName(c, name);
    abc::OObject& xform = NewXform(group, name);
    // Every frame gets a sample, even for a tracker at rest; when they all come out equal, the
    // archive stores one.
    for (int f = c.firstFrame; f <= c.lastFrame; ++f) {
      // A frame without a solved position takes a default point, so the number of samples still
      // matches the frames.
      Vector p = Trackers(scene).GetTkSolvedWorld(h, f).value_or(Vector());
      if (!camera) {
        const Transform worldFromObject = ObjTransform(scene, object, f);
        // Compensation works on the world position, so it must come before the change to the
        // object's axes.
        if (anamorphic) p = SetupADCompensationXform(scene, anaObject, Transform(), f).Compensate(p);
        p = TransformPoint(p, Transform::Invert(worldFromObject));
      } else if (anamorphic && !far) {
        // A camera's far trackers are left as solved, just as far meshes are.
        p = SetupADCompensationXform(scene, anaObject, Transform(), f).Compensate(p);
      }
      AddTranslationSample(xform, TransformPoint(p, c.toAbcAxes) * c.scale, moving ? c.timeSampling : 0);
    }
    if (c.trackerMarkers) AbcWriteChisel(c, xform, name);
  }
}

/// A grid in front of the camera, just inside its far clipping distance, that fills its view and shows the footage
/// through the lens: its vertices or, on a UV-map screen, its texture coordinates carry the distortion.
void AbcWriteScreen(AbcExportContext& c, int camera, abc::OObject& cameraXform) {
  MrvI& scene = c.scene;
  const double farClip = Db(scene).Get<double>(SCENE, SCENE_PFAR) != 0 ? Db(scene).Get<double>(SCENE, SCENE_PFAR)
                                                                       : PrefDouble(Pref::relFarClip) * c.worldSize;
  // Still unscaled: the scale is applied with the vertices below. A far clip of 1000 puts the
  // screen at 995.
  const double distance = c.screenDistance != 0 ? c.screenDistance : 0.995 * farClip;
  const bool constant = Objects(scene).IsFOVConstant(camera);
  const ScreenDistortion distortion =
      ChooseScreenDistortion(scene, camera, c.distortionFromPreprocessor != 0, c.uvScreenMode);
  const int rows = std::max(1, c.screenRows), columns = std::max(1, c.screenColumns);
  std::string name = Objects(scene).GetObjName(camera) + "Screen";
  AbcUniqueName(c, name);
  abc::OObject& xform = NewXform(cameraXform, name);
  const double halfWidth0 = std::tan(Objects(scene).GetObjFOV(camera, c.firstFrame) / 2);
  const bool prepAnimated = IsScreenDistortionAnimated(scene, camera, ScreenDistortionSource::Preprocessor);
  const bool solverAnimated = IsScreenDistortionAnimated(scene, camera, ScreenDistortionSource::Solver);
  // Here the zoom is carried by a scale in x and y rather than by new vertices. sigma compares the
  // half width with the first frame's: tangents of 0.5 and then 0.25 give 0.5. z stays 1, so the
  // distance holds. Whenever this branch runs, the loop at the end that rewrites the grid does
  // not, so the zoom isn't applied twice.
  if (!constant && (distortion.uvMap || (!prepAnimated && !solverAnimated))) {
    abc::OProperty& schema = *xform.properties.Find(".xform");
    abc::OProperty& inherits = schema.Scalar(".inherits", Pod::Bool, 1, c.timeSampling);
    abc::OProperty& ops = schema.Scalar(".ops", Pod::Uint8, 1);
    abc::OProperty& vals = schema.Scalar(".vals", Pod::Float64, 3, c.timeSampling);
    schema.Scalar("isNotConstantIdentity", Pod::Bool, 1).samples.emplace_back(1, char(1));
    for (int f = c.firstFrame; f <= c.lastFrame; ++f) {
      const double sigma = std::tan(Objects(scene).GetObjFOV(camera, f) / 2) / halfWidth0,
                   scaling[3] = {sigma, sigma, 1};
      inherits.samples.emplace_back(1, char(1));
      ops.samples.emplace_back(1, char(0x00));
      vals.AddSample(std::span<const double>(scaling));
    }
  }
  // The grid's rows run from the bottom of the picture up; ScreenGrid's from the top down. An interlaced shot's
  // screen follows the field of the export's first frame at every frame.
  const auto gridAt = [&](int frame) {
    const std::vector<ScreenVertex> topDown =
        ScreenGrid(scene, camera, frame, distortion, c.screenDistortion, columns, rows, c.firstFrame);
    std::vector<ScreenVertex> bottomUp;
    // Row j from the bottom is row rows - j from the top: with 10 rows and 13 columns, j = 0
    // starts at index 140.
    for (int j = 0; j <= rows; ++j)
      for (int i = 0; i <= columns; ++i) bottomUp.push_back(topDown[size_t((rows - j) * (columns + 1) + i)]);
    return bottomUp;
  };
  const double aspect = c.shotAspect != 0 ? c.shotAspect : 1;
  const auto positionsAt = [&](int frame) {
    // k is 1 over the tangent of half the view, so x = 1 lands on the picture's edge at this
    // distance. With a view of 90 degrees, distance 10, scale 1 and aspect 2, the position (1, -1)
    // becomes (10, 5, -10). These are the camera's own axes, which are not turned, so toAbcAxes
    // plays no part.
    const double k = 1 / std::tan(Objects(scene).GetObjFOV(camera, frame) / 2);
    std::vector<float> positions;
    for (const ScreenVertex& v : gridAt(frame)) {
      positions.insert(positions.end(),
                       {float(v.position.x * c.scale * distance / k),
                        float(-v.position.y * c.scale * distance / (k * aspect)), float(-c.scale * distance)});
    }
    return positions;
  };
  std::vector<float> uv, normals;
  for (const ScreenVertex& v : gridAt(c.firstFrame)) {
    // Brings -1..1 to 0..1 and turns the vertical over: (-1, -1) gives (0, 1). flipUV then mirrors
    // both directions.
    const float u = float((1 + v.texture.x) / 2), w = float((1 - v.texture.y) / 2);
    uv.insert(uv.end(), {c.flipUV ? 1 - u : u, c.flipUV ? 1 - w : w});
    // The screen lies at negative z, so +z points back at the camera.
    normals.insert(normals.end(), {0.f, 0.f, 1.f});
  }
  // A row has one vertex more than it has cells, hence columns + 1: with 13 columns, the first
  // vertex of row 1 is 14.
  const auto n = [&](int j, int i) { return int32_t(j * (columns + 1) + i); };
  std::vector<int32_t> indices, counts;
  for (int j = 1; j <= rows; ++j)
    for (int i = 1; i <= columns; ++i) {
      if (c.quads) {
        indices.insert(indices.end(), {n(j, i - 1), n(j, i), n(j - 1, i), n(j - 1, i - 1)});
        counts.push_back(4);
      } else {
        indices.insert(indices.end(), {n(j - 1, i), n(j, i), n(j, i - 1), n(j - 1, i - 1), n(j - 1, i), n(j, i - 1)});
        counts.insert(counts.end(), {3, 3});
      }
    }
  std::string shapeName = name + "Shape";
  AbcUniqueName(c, shapeName);
  abc::OProperty& geom = NewPolyMesh(xform, shapeName, c.timeSampling, true, true);
  WriteShapeSample(geom, positionsAt(c.firstFrame), indices, counts, uv, normals);
  // Only the distortion source in use counts here. The grid is rewritten when its vertices carry a
  // distortion that changes; faces, uv and normals are repeated from the first frame.
  const bool animated = distortion.source == ScreenDistortionSource::Solver ? solverAnimated : prepAnimated;
  if (!distortion.uvMap && animated) {
    for (int f = c.firstFrame + 1; f <= c.lastFrame; ++f)
      WriteShapeSample(geom, positionsAt(f), indices, counts, uv, normals);
  }
}

void AbcWriteObject(AbcExportContext& c, int object, abc::OObject& parent) {
  MrvI& scene = c.scene;
  // An object that isn't exportable takes its whole GeoH branch with it, because its children are
  // reached only through the recursion below.
  if (object < 0 || !Db(scene).Get<int>(OBJECT, object, OBJ_EXPORTABLE)) return;
  const double savedWorldSize = c.worldSize;
  // The tracker markers take their default size from worldSize, so it is the object's own while
  // its trackers are written. Each child sets its own and restores this one, and the caller's
  // value is put back at the end.
  c.worldSize = Objects(scene).GetObjWorldSize(object);
  const int motion = AbcTransformMotion(c, object);
  std::string name = Objects(scene).GetObjName(object);
  AbcUniqueName(c, name);
  abc::OObject& xform = NewXform(parent, name);
  AbcWriteXformSamples(c, object, motion, xform, motion != 0 ? c.timeSampling : 0);
  AbcWriteTrackers(c, object, xform, c.mainCamera);
  for (const int mesh : Objects(scene).GetObjectMeshes(object)) AbcWriteMeshXform(c, mesh, xform, c.mainCamera);
  for (const int child : Objects(scene).GetGeoChildren(object)) AbcWriteObject(c, child, xform);
  c.worldSize = savedWorldSize;
}

// Mode 0 takes the active shot, 1 the shots of equal rate, 2 those of equal rate and frame range,
// 3 all of them, and an unknown mode none. The values in c are the main camera's at first and a
// selected shot's later; in mode 2 the range stays the same, since a selected shot has that very
// range.
bool CameraSelected(AbcExportContext& c, int shot) {
  MrvI& scene = c.scene;
  switch (c.shotSelection) {
    case 0: return shot == Focus(scene).ActiveShot();
    case 1: return std::abs(Shots(scene).GetShotRate(shot) - c.shotRate) < kRateTolerance;
    case 2:
      return std::abs(Shots(scene).GetShotRate(shot) - c.shotRate) < kRateTolerance &&
             Shots(scene).GetShotStart(shot) == c.firstFrame && Shots(scene).GetShotEnd(shot) == c.lastFrame;
    case 3: return true;
    default: return false;
  }
}

void AddTimeSampling(AbcExportContext& c) {
  // The start is in seconds: a rate of 24, first frame 0 and an offset of 48 give 2. It reads
  // shot, firstFrame and shotRate, directly or through AbcFrameOffset, so all three must be set
  // for the shot before this runs.
  c.timeSampling = c.archive.AddUniformSampling(1 / c.shotRate, (AbcFrameOffset(c) + c.firstFrame) / c.shotRate);
}

void OpenArchive(AbcExportContext& c) {
  MrvI& scene = c.scene;
  const char* project = Focus(scene).ProjectPath();
  std::string description = std::string("Exported from: ") + (project ? project : "(unnamed)");
  // Metadata is joined with '=' and ';' without escapes, so a project path that holds either would
  // break up into false pairs. The description is left out instead.
  if (description.find_first_of("=;") != std::string::npos) description.clear();
  const std::time_t now = std::time(nullptr);
  char when[32] = {};
  ctime_r(&now, when);
  std::string written = when;
  // ctime_r ends its text with a newline, which doesn't belong in the value.
  if (!written.empty() && written.back() == '\n') written.pop_back();
  abc::MetaData info{{"_ai_Application", std::string("Moravelle ") + kVersionText}, {"_ai_DateWritten", written}};
  if (!description.empty()) info["_ai_Description"] = description;
  c.archive.SetArchiveMetaData(info);
  c.archive.Top().properties.Scalar(".childBnds", Pod::Float64, 6, 0, {{"interpretation", "box"}});
  // These serve twice: a single-mesh export uses them as they are, and CameraSelected measures the
  // cameras' shots against them.
  c.shot = Objects(scene).GetObjShot(c.mainCamera);
  c.shotRate = Shots(scene).GetShotRate(c.shot);
  c.firstFrame = Shots(scene).GetShotStart(c.shot);
  c.lastFrame = Shots(scene).GetShotEnd(c.shot);
}

}  // namespace

// Answers 1 when the file was written and 0 when the scene has no objects or Finish fails. The
// tree is built in memory first, so nothing reaches the disk before the call to Finish.
int AbcExportScene(MrvI& scene, const std::string& fileName, const std::string& options) {
  Scene& db = Db(scene);
  ObjectAccess& objects = Objects(scene);
  ShotAccess& shots = Shots(scene);
  if (db.CountOrZero(OBJECT) == 0) return 0;
  AbcExportContext c{scene};
  // The camera of the active object: a camera names itself as its parent, a moving object its camera.
  int camera = std::clamp(Focus(scene).ActiveObject(), 0, db.Count(OBJECT) - 1);
  // The step count bounds the climb, so parents that form a loop can't keep it going, and the
  // clamp keeps a stray parent index inside the table.
  for (int steps = 0; steps < db.Count(OBJECT) && db.Get<int>(OBJECT, camera, OBJ_PARENT) != camera; ++steps)
    camera = std::clamp(db.Get<int>(OBJECT, camera, OBJ_PARENT), 0, db.Count(OBJECT) - 1);
  c.mainCamera = camera;
  // The order matters: OpenArchive needs mainCamera, and AddTimeSampling needs both the frame
  // numbering from the options and the shot from OpenArchive.
  ReadOptions(c, options);
  OpenArchive(c);
  abc::OObject& top = c.archive.Top();
  // A single mesh goes out alone at the top, over the main camera's frame range; no cameras,
  // objects or trackers are written.
  if (c.singleMesh >= 0) {
    AddTimeSampling(c);
    AbcWriteMeshXform(c, c.singleMesh, top, c.mainCamera);
    return c.archive.Finish(fileName) ? 1 : 0;
  }
  for (int object = 0; object < db.Count(OBJECT); ++object) {
    if (db.Count(OBJECT, object) == 0 || !IsCameraObject(scene, object)) continue;
    const int shot = objects.GetObjShot(object);
    c.shot = shot;
    if (!CameraSelected(c, shot)) continue;
    c.shotRate = shots.GetShotRate(shot);
    c.firstFrame = shots.GetShotStart(shot);
    c.lastFrame = shots.GetShotEnd(shot);
    c.shotAspect = shots.GetShotAspect(shot);
    // Ties go to even; a grid is at least one column wide.
    const int columns = int(std::nearbyint(c.shotAspect * c.screenRows));
    c.screenColumns = columns < 2 ? 1 : columns;
    AddTimeSampling(c);
    // The loop over moving objects lies outside this test, so a camera that isn't exportable still
    // brings the objects of its shot.
    if (db.Get<int>(OBJECT, object, OBJ_EXPORTABLE)) {
      // Set before the camera, screen and trackers are written, as their default clipping
      // distances and marker sizes are multiples of it.
      c.worldSize = objects.GetObjWorldSize(object);
      const int motion = AbcTransformMotion(c, object);
      std::string name = objects.GetObjName(object);
      AbcUniqueName(c, name);
      abc::OObject& xform = NewXform(top, name);
      AbcWriteCamera(c, object, xform);
      AbcWriteXformSamples(c, object, motion, xform, motion != 0 ? c.timeSampling : 0);
      if (c.screen) AbcWriteScreen(c, object, xform);
      // The group goes to the top, not under the camera: a camera's trackers have world positions,
      // and its motion would carry them along.
      AbcWriteTrackers(c, object, top, c.mainCamera);
      for (const int mesh : objects.GetObjectMeshes(object)) AbcWriteMeshXform(c, mesh, xform, c.mainCamera);
    }
    for (int moving = 0; moving < db.Count(OBJECT); ++moving) {
      // An object with a GeoH parent is skipped because AbcWriteObject reaches it through that
      // parent; written here as well, it would appear twice.
      if (db.Count(OBJECT, moving) == 0 || IsCameraObject(scene, moving) || objects.GetObjShot(moving) != shot ||
          objects.GetGeoParent(moving) >= 0)
        continue;
      AbcWriteObject(c, moving, top);
    }
  }
  // Meshes attached to nothing belong to no shot, so they use the frame range and time sampling
  // that the last selected camera left in c, or the main camera's range when none was selected.
  for (int mesh = 0; mesh < db.CountOrZero(MESH); ++mesh) {
    if (db.Count(MESH, mesh) > 0 && db.Get<int>(MESH, mesh, MESH_PARENT) < 0)
      AbcWriteMeshXform(c, mesh, top, c.mainCamera);
  }
  return c.archive.Finish(fileName) ? 1 : 0;
}
