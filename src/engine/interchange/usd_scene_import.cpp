// The USD stage into a neutral scene: the stage's timing and axes, then one node a prim with the prim's local
// transform over time and, by its schema, a camera, light, mesh, point cloud or locator.
#include "engine/interchange/usd_scene_import.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <set>

#include "core/base/folders.h"
#include "core/base/log.h"
#include "core/base/paths.h"
#include "engine/interchange/shared_scene_import.h"
#include "engine/interchange/usd/usd_import_state.h"
#include "engine/interchange/usd/usd_layer.h"
#include "engine/interchange/usd/usd_skeleton.h"
#include "engine/interchange/usd_mesh_cache.h"
#include "engine/interchange/vertex_cache.h"
#include "engine/mesh/mesh_access.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/scene.h"

std::function<void(MrvI&, const std::string&)> showSceneImportLog;

namespace {

using namespace SharedScene;
using namespace usd_import;

bool IsLight(const UsdPrim& prim) {
  if (prim.typeName.ends_with("Light")) return true;
  for (const std::string& schema : prim.ApiSchemas()) {
    if (schema == "LightAPI" || schema.ends_with("LightAPI")) return true;
  }
  return false;
}

/// The concrete prim types that can carry a transform: geometry, cameras, skeletons, volumes and their fields,
/// procedurals, spatial audio and light filters (lights are known by their schema).
bool IsXformable(const UsdPrim& prim) {
  static const char* const kTypes[] = {
      "Xform",        "Mesh",          "Points",           "Camera",       "SkelRoot",     "Skeleton",
      "Cube",         "Sphere",        "Cylinder",         "Cylinder_1",   "Cone",         "Capsule",
      "Capsule_1",    "Plane",         "BasisCurves",      "NurbsCurves",  "NurbsPatch",   "PointInstancer",
      "Volume",       "HermiteCurves", "TetMesh",          "OpenVDBAsset", "Field3DAsset", "GenerativeProcedural",
      "SpatialAudio", "LightFilter",   "PluginLightFilter"};
  for (const char* type : kTypes) {
    if (prim.typeName == type) return true;
  }
  return IsLight(prim);
}

// Transforms, in our row-vector form: x' = x·R + t, as USD writes its matrices.
Transform Rotation(int axis, double degrees) {
  const double a = degrees * kPi / 180, c = std::cos(a), s = std::sin(a);
  switch (axis) {
    case 0: return Transform::FromRows({1, 0, 0}, {0, c, s}, {0, -s, c});
    case 1: return Transform::FromRows({c, 0, -s}, {0, 1, 0}, {s, 0, c});
    default: return Transform::FromRows({c, s, 0}, {-s, c, 0}, {0, 0, 1});
  }
}

/// One transform operation's value (its numbers) as a transform; false when its value is missing or malformed.
bool OpTransform(std::string_view kind, const std::vector<double>& n, Transform& out) {
  const auto need = [&](size_t count) { return n.size() == count; };
  if (kind == "translate") {
    if (!need(3)) return false;
    out = Transform::Translation({n[0], n[1], n[2]});
  } else if (kind == "scale") {
    if (!need(3)) return false;
    out = Transform::Scaling({n[0], n[1], n[2]});
  } else if (kind == "rotateX" || kind == "rotateY" || kind == "rotateZ") {
    if (!need(1)) return false;
    out = Rotation(kind.back() - 'X', n[0]);
  } else if (kind.starts_with("rotate") && kind.size() == 9) {
    // rotateXYZ rotates about X first: the first named axis acts first on a point.
    if (!need(3)) return false;
    out = Transform{};
    for (int i = 0; i < 3; ++i) {
      const int axis = kind[6 + i] - 'X';
      if (axis < 0 || axis > 2) return false;
      out = Rotation(axis, n[axis]) * out;
    }
  } else if (kind == "orient") {
    if (!need(4)) return false;
    const std::optional<Transform> rotation = UsdQuaternionTransform(n[0], n[1], n[2], n[3]);
    if (!rotation) return false;
    out = *rotation;
  } else if (kind == "transform") {
    if (!need(16)) return false;
    out = Transform::FromRows({n[0], n[1], n[2]}, {n[4], n[5], n[6]}, {n[8], n[9], n[10]}, {n[12], n[13], n[14]});
  } else {
    return false;
  }
  for (int r = 0; r < 4; ++r) {
    for (int i = 0; i < 3; ++i) {
      if (!std::isfinite(out[r][i])) return false;
    }
  }
  return true;
}

/// The prim's local transform at a time code (the default time when `time` is none).
std::optional<Transform> LocalTransform(const UsdPrim& prim, std::optional<double> time, std::string& errorText) {
  // A prim without operations stands at its parent's place.
  const UsdValue* order = StillValue(prim, "xformOpOrder");
  if (!order) return Transform{};
  Transform result;
  for (std::string name : order->Texts()) {
    if (name == "!resetXformStack!") continue;
    const bool invert = name.starts_with("!invert!");
    if (invert) name = name.substr(8);
    const UsdProperty* op = prim.Property(name);
    // Each operation at the time itself, between its own samples when they lie either side of it.
    std::vector<double> value;
    if (op && time) {
      value = op->NumbersAt(*time);
    } else if (const UsdValue* still = op ? StillValue(prim, name) : nullptr) {
      value = still->Numbers();
    }
    Transform xf;
    if (!name.starts_with("xformOp:") ||
        !OpTransform(name.substr(8, name.find(':', 8) - 8), value, xf)) {  // the kind, after "xformOp:"
      errorText = "bad transform operation " + name + " of " + prim.name;
      return std::nullopt;
    }
    if (invert) xf = Transform::Invert(xf);
    // The last operation listed acts first on a point.
    result = result * xf;
  }
  return result;
}

void ReadTransforms(USDImportState& state, const UsdPrim& prim, SceneNode& node) {
  node.transforms.clear();
  if (!IsXformable(prim)) {
    node.transforms[state.startFrame] = Transform{};
    return;
  }
  std::set<double> times;
  if (const UsdValue* order = StillValue(prim, "xformOpOrder")) {
    for (std::string name : order->Texts()) {
      if (name.starts_with("!invert!")) name = name.substr(8);
      if (const UsdProperty* op = prim.Property(name)) {
        for (const auto& [time, value] : op->timeSamples) times.insert(time);
      }
    }
  }
  for (const double time : times) {
    if (const auto xf = LocalTransform(prim, time, state.errorText))
      node.transforms[time * state.framesPerTimeCode] = *xf;
  }
  if (node.transforms.empty()) {
    if (const auto xf = LocalTransform(prim, std::nullopt, state.errorText)) node.transforms[state.startFrame] = *xf;
  }
}

// What the camera schema gives for an attribute the file leaves out: a 35 mm film gate's apertures and a 50 mm lens
// (in tenths of a unit), and a clipping range of 1 to 1000000 units.
constexpr double kFallbackHorizontalAperture = 20.955, kFallbackVerticalAperture = 15.2908;
constexpr double kFallbackFocalLength = 50, kFallbackNearClip = 1, kFallbackFarClip = 1000000;
// And the light schema's temperature, used when a light turns its colour temperature on without giving one.
constexpr double kFallbackColorTemperature = 6500;

void ReadCameraPrim(USDImportState& state, const UsdPrim& prim, Camera& camera) {
  camera.name = ObjectName(state, prim);
  const double u = state.metersPerUnit * 100;
  camera.horizontalAperture = 1;
  camera.verticalAperture = 1;
  if (const auto a = SchemaNumber(prim, "horizontalAperture", kFallbackHorizontalAperture))
    camera.horizontalAperture = *a * u;
  if (const auto a = SchemaNumber(prim, "verticalAperture", kFallbackVerticalAperture))
    camera.verticalAperture = *a * u;
  camera.focalLength.clear();
  if (const UsdProperty* focal = prim.Property("focalLength")) {
    for (const auto& [time, value] : focal->timeSamples) {
      if (const auto f = value.Number()) camera.focalLength[time * state.framesPerTimeCode] = *f * u;
    }
  }
  if (camera.focalLength.empty()) {
    if (const auto f = SchemaNumber(prim, "focalLength", kFallbackFocalLength))
      camera.focalLength[state.startFrame] = *f * u;
  }
  const UsdValue fallbackClip{.kind = UsdValue::Kind::Tuple,
                              .items = {UsdValue{.kind = UsdValue::Kind::Number, .number = kFallbackNearClip},
                                        UsdValue{.kind = UsdValue::Kind::Number, .number = kFallbackFarClip}}};
  if (const UsdValue* clip = SchemaValue(prim, "clippingRange", fallbackClip)) {
    const std::vector<double> n = clip->Numbers();
    if (n.size() == 2) camera.nearClip = n[0], camera.farClip = n[1];
  }
}

void ReadLightPrim(USDImportState& state, const UsdPrim& prim, Light& light) {
  light.name = ObjectName(state, prim);
  light.color = {1, 1, 1};
  if (const UsdValue* color = DefaultValue(prim, "inputs:color")) {
    const std::vector<double> n = color->Numbers();
    if (n.size() == 3) light.color = {n[0], n[1], n[2]};
  }
  if (const auto intensity = DefaultNumber(prim, "inputs:intensity")) light.intensity = *intensity;
  if (const auto exposure = DefaultNumber(prim, "inputs:exposure")) light.intensity *= std::pow(2.0, *exposure);
  const auto temperature = SchemaNumber(prim, "inputs:colorTemperature", kFallbackColorTemperature);
  if (DefaultNumber(prim, "inputs:enableColorTemperature").value_or(0) != 0 && temperature) {
    const std::array<double, 3> tint = BlackbodyColor(*temperature);
    for (int c = 0; c < 3; ++c) light.color[c] *= tint[c];
  }
  if (prim.typeName == "SphereLight") {
    light.type = DefaultNumber(prim, "treatAsPoint").value_or(0) != 0 ? 0 : 3;
  } else if (prim.typeName == "DistantLight") {
    light.type = 2;
  } else if (prim.typeName == "DomeLight") {
    light.type = 5;
  }
}

/// `address` leads from the scene's root node to `node`.
void ImportUSDPrim(USDImportState& state, const UsdPrim& prim, SceneNode& node, std::vector<size_t>& address) {
  const auto below = [](int count, int limit) { return count < limit; };
  const USDImportOptions& o = state.options;
  if (prim.typeName == "Mesh" && below(state.meshes, o.meshLimit)) {
    auto mesh = std::make_unique<Mesh>();
    if (ReadUSDMeshPrim(state, prim, *mesh))
      WriteUSDVertexCache(prim, *mesh, state.namePrefix, state.options, state.scene->upAxis, state.log,
                          state.framesPerTimeCode);
    node.object = std::move(mesh);
    state.meshPrims[&prim] = address;
    ++state.meshes;
  } else if (prim.typeName == "Points" && below(state.pointClouds, o.pointCloudLimit)) {
    auto cloud = std::make_unique<PointCloud>();
    cloud->name = ObjectName(state, prim);
    const UsdValue* points = StillFloat3Array(prim, "points");
    cloud->points = ToVec3dVector(points);
    if (!points) state.errorText = "Failed to get points attribute";
    node.object = std::move(cloud);
    ++state.pointClouds;
  } else if (prim.typeName == "Camera" && below(state.cameras, o.cameraLimit)) {
    auto camera = std::make_unique<Camera>();
    ReadCameraPrim(state, prim, *camera);
    node.object = std::move(camera);
    ++state.cameras;
  } else if (IsLight(prim) && below(state.lights, o.lightLimit)) {
    auto light = std::make_unique<Light>();
    ReadLightPrim(state, prim, *light);
    node.object = std::move(light);
    ++state.lights;
  } else if (prim.typeName == "SkelRoot" || prim.typeName == "Scope" || prim.typeName == "Skeleton") {
    MakeLocator(state.namePrefix, prim, node);
  } else if (IsXformable(prim) && below(state.locators, o.locatorLimit)) {
    MakeLocator(state.namePrefix, prim, node);
    ++state.locators;
  }
  ReadTransforms(state, prim, node);
  // What an instanced prim holds belongs to its instances, which are not entered.
  if (prim.IsInstanceable()) return;
  for (const auto& child : prim.children) {
    if (!child->IsActive() || child->specifier == "over") continue;
    address.push_back(node.children.size());
    node.children.emplace_back();
    ImportUSDPrim(state, *child, node.children.back(), address);
    address.pop_back();
  }
}

/// The first and last time codes of any time sample at or below the prim; none when nothing is sampled.
std::optional<std::pair<double, double>> SampledTimeCodes(const UsdPrim& prim) {
  std::optional<std::pair<double, double>> range;
  const auto widen = [&](double first, double last) {
    range = range ? std::pair{std::min(range->first, first), std::max(range->second, last)} : std::pair{first, last};
  };
  for (const UsdProperty& property : prim.properties) {
    if (!property.timeSamples.empty()) widen(property.timeSamples.begin()->first, property.timeSamples.rbegin()->first);
  }
  for (const auto& child : prim.children) {
    if (const auto inner = SampledTimeCodes(*child)) widen(inner->first, inner->second);
  }
  return range;
}

double NumberAt(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  const std::string copy(text);
  return std::strtod(copy.c_str(), nullptr);
}

int IntegerAt(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  const std::string copy(text);
  const long value = std::strtol(copy.c_str(), nullptr, 10);
  return int(std::clamp<long>(value, INT_MIN, INT_MAX));
}

}  // namespace

std::array<double, 3> BlackbodyColor(double kelvin) {
  // The Planckian locus in CIE 1931 xy (Kang et al.'s cubic fits, valid from 1667 K to 25000 K), taken to linear
  // Rec. 709 through XYZ.
  const double t = std::clamp(std::isfinite(kelvin) ? kelvin : 6500.0, 1667.0, 25000.0);
  const double t2 = t * t, t3 = t2 * t;
  const double x = t <= 4000 ? -0.2661239e9 / t3 - 0.2343589e6 / t2 + 0.8776956e3 / t + 0.179910
                             : -3.0258469e9 / t3 + 2.1070379e6 / t2 + 0.2226347e3 / t + 0.240390;
  const double x2 = x * x, x3 = x2 * x;
  const double y = t <= 2222   ? -1.1063814 * x3 - 1.34811020 * x2 + 2.18555832 * x - 0.20219683
                   : t <= 4000 ? -0.9549476 * x3 - 1.37418593 * x2 + 2.09137015 * x - 0.16748867
                               : 3.0817580 * x3 - 5.87338670 * x2 + 3.75112997 * x - 0.37001483;
  const double X = x / y, Y = 1, Z = (1 - x - y) / y;
  std::array<double, 3> rgb{3.2404542 * X - 1.5371385 * Y - 0.4985314 * Z,
                            -0.9692660 * X + 1.8760108 * Y + 0.0415560 * Z,
                            0.0556434 * X - 0.2040259 * Y + 1.0572252 * Z};
  for (double& c : rgb) c = std::max(c, 0.0);
  // Unit luminance, so that the temperature tints a light without brightening or dimming it.
  const double luminance = 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
  for (double& c : rgb) c /= luminance;
  return rgb;
}

bool IsUSDZPath(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  return dot != std::string_view::npos && name.substr(dot) == ".usdz";
}

bool ReadUSDScene(const std::string& path, SharedScene::Scene& scene, USDImportOptions& options,
                  const ImportLogCallback& log, std::string& errorText) {
  scene.texturesInArchive = IsUSDZPath(path);
  UsdLayer layer;
  try {
    layer = ReadUsdStage(path);
  } catch (const UsdReadError& error) {
    errorText = error.what();
    return false;
  }
  if (options.vertexCacheFolder.empty()) options.vertexCacheFolder = SplitPath(path).folder;
  USDImportState state;
  state.scene = &scene;
  state.layer = &layer;
  state.options = options;
  const PathParts parts = SplitPathAtLastDot(path);
  state.namePrefix = parts.name;
  state.log = log;
  scene.root = SceneNode{};
  const StageTiming timing = TimingOf(layer);
  scene.frameRate = timing.framesPerSecond;
  state.framesPerTimeCode = timing.framesPerTimeCode;
  // A stage that gives no time code range of its own plays over the time codes it has samples at, rather than
  // collapsing to time code 0 and losing every later sample.
  const std::optional<std::pair<double, double>> sampled = SampledTimeCodes(layer.pseudoRoot);
  const auto timeCode = [&](const char* key, bool end) {
    if (layer.metadata.contains(key) || !sampled) return layer.Metadata(key, 0);
    return end ? sampled->second : sampled->first;
  };
  scene.startFrame = timeCode("startTimeCode", false) * state.framesPerTimeCode;
  scene.endFrame = timeCode("endTimeCode", true) * state.framesPerTimeCode;
  state.startFrame = scene.startFrame;
  state.metersPerUnit = layer.Metadata("metersPerUnit", 0.01);
  scene.upAxis = layer.MetadataText("upAxis", "Y") == "Z" ? kZUp : kYUp;
  scene.identifier = parts.name + parts.extension;
  scene.root.transforms[state.startFrame] = Transform{};
  std::vector<size_t> address;
  for (const auto& child : layer.pseudoRoot.children) {
    if (!child->IsActive() || child->specifier == "over") continue;
    address.assign(1, scene.root.children.size());
    scene.root.children.emplace_back();
    ImportUSDPrim(state, *child, scene.root.children.back(), address);
  }
  int32_t jointCounter = 0;
  ReadUSDSkeletons(layer, state.meshPrims, scene.root, state.namePrefix, jointCounter, log, state.framesPerTimeCode,
                   state.startFrame);
  return true;
}

int USDImport(MrvI& target, const std::string& path, std::string_view options) {
  std::string reg;
  int mask = 0, report = 0;
  ImportOptions importOptions;
  importOptions.applyTiming = 0;
  importOptions.startAtZero = 0;
  importOptions.useExistingCamera = 0;
  // Back faces and a baked scale are asked for by their letters here.
  importOptions.meshBackFace = 0;
  importOptions.bakeScale = 0;
  for (size_t i = 0; i < options.size(); ++i) {
    switch (options[i]) {
      case '$': {
        const size_t end = options.find(';', i + 1);
        reg = std::string(options.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1));
        i = end == std::string_view::npos ? options.size() : end;
        break;
      }
      case 's': importOptions.scale = NumberAt(reg); break;
      case 'w': mask = IntegerAt(reg); break;
      case 'c': importOptions.geoFrame = IntegerAt(reg); break;
      case 'k': importOptions.geoMode = IntegerAt(reg); break;
      case 'z': importOptions.startAtZero = 1; break;
      case 'K': importOptions.keepFaceNormals = 1; break;
      case 'x': importOptions.useExistingCamera = 1; break;
      case 'b': importOptions.meshBackFace = 1; break;
      case 'S': importOptions.transferShadows = 1; break;
      case 'B': importOptions.bakeScale = 1; break;
      case 'r': ++report; break;
      default: break;
    }
  }
  importOptions.applyTiming = (mask & 32) != 0;
  importOptions.verbosity = report;
  // Cache files about to be written again must be read afresh.
  if (mask & 64) VertexCacheList::Instance().Clear();
  std::FILE* file = OpenSceneImportLog();
  const ImportLogCallback log = USDImportLogWriter(file);
  USDImportOptions readOptions;
  const auto limit = [&](int bit) { return mask & (1 << bit) ? kNoLimit : 0; };
  readOptions.cameraLimit = limit(0);
  readOptions.locatorLimit = limit(1);
  readOptions.meshLimit = readOptions.pointCloudLimit = limit(2);
  readOptions.lightLimit = limit(3);
  readOptions.rigLimit = limit(4);
  readOptions.wantSettings = (mask & 32) != 0;
  readOptions.writeVertexCaches = (mask & 64) != 0;
  SharedScene::Scene scene;
  std::string errorText;
  const bool read = ReadUSDScene(path, scene, readOptions, log, errorText);
  if (read) {
    ConvertAxes(scene.root, scene.upAxis, kZUp);
    // Inside the script's undo step, with de-duplication as the scene has it.
    SharedSceneImporter::ImportScene(ImportTarget{path, &target}, scene, false, false, log, importOptions);
  } else {
    // Nothing was read: say so, rather than importing an empty scene as a success.
    log("*** " + errorText, SharedScene::LogLevel::Error);
    LogInfof("USD import: %s", errorText.c_str());
  }
  if (file) std::fclose(file);
  if (report >= 1 && showSceneImportLog) showSceneImportLog(target, MakePath(LogsFolder(), "sceneimplog.txt"));
  return read ? 1 : 0;
}
