// A USD mesh prim into a shared-scene mesh: its points and polygons as stored, the colour or texture of the
// preview surface bound to it, its texture coordinates and normals; and the value reads the USD imports share.
#include <cmath>

#include "engine/interchange/usd/usd_import_state.h"
#include "engine/interchange/usd/usd_preview_surface.h"

namespace usd_import {

using namespace SharedScene;

std::string ObjectName(const USDImportState& state, const UsdPrim& prim) {
  return state.namePrefix.empty() ? prim.name : state.namePrefix + "_" + prim.name;
}

/// The value of an attribute at the default time, else at its earliest sample.
const UsdValue* StillValue(const UsdPrim& prim, std::string_view name) {
  const UsdProperty* property = prim.Property(name);
  if (!property) return nullptr;
  if (property->defaultValue && !property->defaultValue->IsBlock()) return &*property->defaultValue;
  for (const auto& [time, value] : property->timeSamples) {
    if (!value.IsBlock()) return &value;
  }
  return nullptr;
}

std::optional<double> StillNumber(const UsdPrim& prim, std::string_view name) {
  const UsdValue* value = StillValue(prim, name);
  return value ? value->Number() : std::nullopt;
}

const UsdValue* DefaultValue(const UsdPrim& prim, std::string_view name) {
  const UsdProperty* property = prim.Property(name);
  return property && property->defaultValue && !property->defaultValue->IsBlock() ? &*property->defaultValue : nullptr;
}

std::optional<double> DefaultNumber(const UsdPrim& prim, std::string_view name) {
  const UsdValue* value = DefaultValue(prim, name);
  return value ? value->Number() : std::nullopt;
}

const UsdValue* SchemaValue(const UsdPrim& prim, std::string_view name, const UsdValue& fallback) {
  const UsdProperty* property = prim.Property(name);
  if (!property || !property->defaultValue) return &fallback;
  return property->defaultValue->IsBlock() ? nullptr : &*property->defaultValue;
}

std::optional<double> SchemaNumber(const UsdPrim& prim, std::string_view name, double fallback) {
  const UsdValue fallbackValue{.kind = UsdValue::Kind::Number, .number = fallback};
  const UsdValue* value = SchemaValue(prim, name, fallbackValue);
  return value ? value->Number() : std::nullopt;
}

std::vector<Vector> ToVec3dVector(const UsdValue* value) {
  std::vector<Vector> out;
  if (!value) return out;
  // A text layer's numbers are read as doubles; they are single-precision values, as a crate's are.
  const auto widened = [](double v) { return double(float(v)); };
  const std::vector<double> n = value->Numbers();
  for (size_t i = 0; i + 2 < n.size(); i += 3) out.push_back({widened(n[i]), widened(n[i + 1]), widened(n[i + 2])});
  return out;
}

// Single-precision 3-vectors: of a role (point3f[], normal3f[], ...) or plain (float3[]).
const UsdValue* StillFloat3Array(const UsdPrim& prim, std::string_view name) {
  const UsdProperty* property = prim.Property(name);
  const bool singles = property && (property->typeName.ends_with("3f[]") || property->typeName == "float3[]");
  return singles ? StillValue(prim, name) : nullptr;
}

std::vector<int32_t> Ints(const UsdValue* value) {
  std::vector<int32_t> out;
  if (!value) return out;
  for (const double v : value->Numbers()) out.push_back(std::isfinite(v) && std::abs(v) < 2e9 ? int32_t(v) : -1);
  return out;
}

std::string Interpolation(const UsdPrim& prim, std::string_view name, std::string_view fallback) {
  const UsdProperty* property = prim.Property(name);
  if (!property) return std::string(fallback);
  const auto entry = property->metadata.find("interpolation");
  return entry == property->metadata.end() || entry->second.Texts().empty() ? std::string(fallback)
                                                                            : entry->second.Texts()[0];
}

/// Frames a second (30 when the stage says 0) and frames a time code (1 when the stage gives no time codes a second).
/// Each rate the stage leaves out is the format's 24; time codes a second don't stand in for frames a second.
StageTiming TimingOf(const UsdLayer& layer) {
  const double tc = layer.Metadata("timeCodesPerSecond", 24);
  double fps = layer.Metadata("framesPerSecond", 24);
  if (fps == 0 || !std::isfinite(fps)) fps = 30;
  return {fps, tc == 0 || !std::isfinite(tc) ? 1 : fps / tc};
}

bool ReadUSDMeshPrim(USDImportState& state, const UsdPrim& prim, Mesh& mesh) {
  mesh.name = ObjectName(state, prim);
  mesh.primPath = prim.path;
  const UsdValue* points = StillFloat3Array(prim, "points");
  if (!points) {
    state.errorText = "Failed to get points attribute";
    return false;
  }
  mesh.vertices = ToVec3dVector(points);
  const UsdValue* countsValue = StillValue(prim, "faceVertexCounts");
  if (!countsValue) {
    state.errorText = "Failed to get face vertex counts attribute";
    return false;
  }
  const UsdValue* indicesValue = StillValue(prim, "faceVertexIndices");
  if (!indicesValue) {
    state.errorText = "Failed to get face vertex indices attribute";
    return false;
  }
  const std::vector<int32_t> counts = Ints(countsValue), indices = Ints(indicesValue);
  size_t corner = 0;
  for (const int32_t count : counts) {
    // Counts that ask for more corners than there are indices are damage: the mesh is refused, not read past them.
    if (count < 0 || size_t(count) > indices.size() - corner) {
      state.errorText = mesh.name + ": face corners run past faceVertexIndices";
      mesh.faces.clear();
      return false;
    }
    mesh.faces.emplace_back(indices.begin() + corner, indices.begin() + corner + count);
    corner += count;
  }
  // The material bound to the prim itself: its diffuse texture, else its emissive one, else its diffuse colour.
  std::string materialPrimvar;
  if (const UsdPrim* shader = BoundSurfaceShader(*state.layer, prim);
      shader && shader->Property("info:id") && shader->Property("info:id")->defaultValue &&
      shader->Property("info:id")->defaultValue->text == "UsdPreviewSurface") {
    const std::optional<PreviewSurfaceInput> diffuse = ReadPreviewSurfaceInput(*state.layer, *shader, "diffuseColor");
    std::optional<PreviewSurfaceInput> taken;
    if (diffuse && diffuse->textureFile) {
      taken = diffuse;
    } else if (const auto emissive = ReadPreviewSurfaceInput(*state.layer, *shader, "emissiveColor");
               emissive && emissive->textureFile) {
      taken = emissive;
    } else {
      taken = diffuse;
    }
    if (taken) {
      if (taken->colour) mesh.color = {(*taken->colour)[0], (*taken->colour)[1], (*taken->colour)[2]};
      if (taken->textureFile) mesh.texturePath = *taken->textureFile;
      if (taken->texCoordPrimvar) materialPrimvar = *taken->texCoordPrimvar;
    }
  }
  const auto mapping = [](const std::string& interpolation) {
    if (interpolation == "vertex" || interpolation == "varying") return int32_t(kByPoint);
    if (interpolation == "faceVarying") return int32_t(kByCorner);
    if (interpolation == "uniform") return int32_t(kByFace);
    if (interpolation == "constant") return int32_t(kWholeMesh);
    return int32_t(0);
  };
  // A primvar without an interpolation is constant; the mesh's own normals attribute is per vertex then.
  if (prim.Property("primvars:normals")) {
    mesh.normalMapping = mapping(Interpolation(prim, "primvars:normals", "constant"));
    if (const UsdValue* values = StillValue(prim, "primvars:normals")) {
      mesh.normals = ToVec3dVector(values);
      if (const UsdValue* indices = StillValue(prim, "primvars:normals:indices")) mesh.normalIndices = Ints(indices);
    }
  } else {
    if (const UsdValue* values = StillValue(prim, "normals")) mesh.normals = ToVec3dVector(values);
    mesh.normalMapping = mapping(Interpolation(prim, "normals", "vertex"));
  }
  // The material's primvar, then "uv", then "st"; nothing changes when the one found has no value.
  std::string uvName;
  for (const std::string& candidate : {materialPrimvar, std::string("uv"), std::string("st")}) {
    if (uvName.empty() && !candidate.empty() && prim.Property("primvars:" + candidate))
      uvName = "primvars:" + candidate;
  }
  if (const UsdValue* value = uvName.empty() ? nullptr : StillValue(prim, uvName)) {
    mesh.uvMapping = mapping(Interpolation(prim, uvName, "constant"));
    const std::vector<double> n = value->Numbers();
    for (size_t i = 0; i + 1 < n.size(); i += 2) mesh.uvs.emplace_back(n[i], n[i + 1]);
    if (const UsdValue* indices = StillValue(prim, uvName + ":indices")) mesh.uvIndices = Ints(indices);
  }
  // Left-handed faces turn the other way: reverse each face, and the corner numbering of per-corner values with it.
  const UsdValue* orientation = StillValue(prim, "orientation");
  if (orientation && orientation->Texts() == std::vector<std::string>{"leftHanded"}) {
    const auto cornerOrder = [&](std::vector<int32_t>& cornerIndices, bool indexed) {
      std::vector<int32_t> out;
      size_t k = 0;
      for (const auto& face : mesh.faces) {
        for (size_t j = face.size(); j-- > 0;) {
          const size_t at = k + j;
          out.push_back(indexed ? (at < cornerIndices.size() ? cornerIndices[at] : -1) : int32_t(at));
        }
        k += face.size();
      }
      cornerIndices = std::move(out);
    };
    if (mesh.normalMapping == kByCorner) cornerOrder(mesh.normalIndices, !mesh.normalIndices.empty());
    if (mesh.uvMapping == kByCorner) cornerOrder(mesh.uvIndices, !mesh.uvIndices.empty());
    for (auto& face : mesh.faces) std::reverse(face.begin(), face.end());
  }
  return true;
}

}  // namespace usd_import
