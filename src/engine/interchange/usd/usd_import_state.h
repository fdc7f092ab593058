// What the two USD imports share while they read a stage: the working state of one read, the value reads of
// attributes, the stage's timing and the mesh prim reader. Used by the scene import and the single-mesh import only.
#pragma once

#include <climits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/interchange/scene_import_log.h"
#include "engine/interchange/shared_scene.h"
#include "engine/interchange/usd/usd_layer.h"
#include "engine/interchange/usd/usd_skeleton.h"
#include "engine/interchange/usd_scene_import.h"

namespace usd_import {

constexpr int kNoLimit = INT_MAX;

/// One read of a stage.
struct USDImportState {
  SharedScene::Scene* scene = nullptr;
  const UsdLayer* layer = nullptr;
  USDImportOptions options;
  std::string namePrefix;
  double framesPerTimeCode = 1;
  double startFrame = 0;
  double metersPerUnit = 0.01;
  int meshes = 0, cameras = 0, locators = 0, lights = 0, pointClouds = 0;
  UsdMeshPrimTable meshPrims;
  std::string errorText;
  ImportLogCallback log;
};

/// Prefix, "_" and the prim's name; the name alone without a prefix.
std::string ObjectName(const USDImportState& state, const UsdPrim& prim);
/// The value of an attribute at the default time, else at its earliest sample.
const UsdValue* StillValue(const UsdPrim& prim, std::string_view name);
std::optional<double> StillNumber(const UsdPrim& prim, std::string_view name);
/// The value an attribute has at the default time; its time samples don't count.
const UsdValue* DefaultValue(const UsdPrim& prim, std::string_view name);
std::optional<double> DefaultNumber(const UsdPrim& prim, std::string_view name);
/// An attribute's value at the default time as its schema resolves it: the authored default, else `fallback` when
/// the file authors none (time samples don't count there); nothing when the default is blocked.
const UsdValue* SchemaValue(const UsdPrim& prim, std::string_view name, const UsdValue& fallback);
std::optional<double> SchemaNumber(const UsdPrim& prim, std::string_view name, double fallback);
/// A stored array of 3-vectors (single precision in the file) as doubles, in the same order; a trailing part of a
/// vector is dropped.
std::vector<Vector> ToVec3dVector(const UsdValue* value);
/// As StillValue, for an attribute of single-precision 3-vectors only ("point3f[]", "normal3f[]", "float3[]" ...).
const UsdValue* StillFloat3Array(const UsdPrim& prim, std::string_view name);
std::vector<int32_t> Ints(const UsdValue* value);

struct StageTiming {
  double framesPerSecond = 30, framesPerTimeCode = 1;
};

/// Frames a second (30 when the stage says 0) and frames a time code (1 when the stage gives no time codes a second).
StageTiming TimingOf(const UsdLayer& layer);

/// Topology, points, material, normals and texture coordinates of a mesh prim; false with the reason in `errorText`
/// when the points, the face vertex counts or the face vertex indices have no value.
bool ReadUSDMeshPrim(USDImportState& state, const UsdPrim& prim, SharedScene::Mesh& mesh);

}  // namespace usd_import
