// The shading network behind one input of a preview surface: a constant colour, or a UV texture whose coordinates
// come from a primvar reader. Connections are followed through the stage's paths; a loop or a missing prim ends the
// walk with nothing, as does any value of another kind.
#include "engine/interchange/usd/usd_preview_surface.h"

namespace {

/// Longer than any real chain of node graphs and interface inputs; a longer one is a loop.
constexpr int kMostHops = 32;

bool IsShader(const UsdPrim& prim) { return prim.typeName == "Shader"; }

std::string ShaderId(const UsdPrim& shader) {
  const UsdProperty* id = shader.Property("info:id");
  return id && id->defaultValue ? id->defaultValue->text : "";
}

bool IsText(const UsdValue& value) {
  return value.kind == UsdValue::Kind::String || value.kind == UsdValue::Kind::Token;
}

/// The attribute that gives the property its value: itself when unconnected; through connections, a shader's output
/// or the last interface input of a chain.
const UsdProperty* ValueProducing(const UsdLayer& stage, const UsdProperty& property) {
  const UsdProperty* at = &property;
  for (int hop = 0; hop < kMostHops; ++hop) {
    if (at->targets.empty()) return at;
    const UsdPrim* owner = nullptr;
    const UsdProperty* source = stage.PropertyAt(at->targets[0], &owner);
    if (!source) return nullptr;
    if (IsShader(*owner) && source->name.starts_with("outputs:")) return source;
    at = source;
  }
  return nullptr;
}

/// The prims that own the properties the input is connected to, in authored order.
std::vector<const UsdPrim*> ConnectedPrims(const UsdLayer& stage, const UsdProperty& input) {
  std::vector<const UsdPrim*> prims;
  for (const std::string& target : input.targets) {
    const UsdPrim* owner = nullptr;
    if (stage.PropertyAt(target, &owner)) prims.push_back(owner);
  }
  return prims;
}

const UsdProperty* Input(const UsdPrim& shader, std::string_view name) {
  return shader.Property("inputs:" + std::string(name));
}

}  // namespace

std::optional<PreviewSurfaceInput> ReadPreviewSurfaceInput(const UsdLayer& stage, const UsdPrim& shader,
                                                           std::string_view inputName) {
  const UsdProperty* input = Input(shader, inputName);
  if (!input || input->typeName != "color3f") return std::nullopt;
  if (const UsdProperty* source = ValueProducing(stage, *input); source && source->defaultValue) {
    const std::vector<double> rgb = source->defaultValue->Numbers();
    if (rgb.size() == 3) return PreviewSurfaceInput{std::array{float(rgb[0]), float(rgb[1]), float(rgb[2])}, {}, {}};
  }
  for (const UsdPrim* prim : ConnectedPrims(stage, *input)) {
    if (const std::optional<UVTextureInfo> texture = ReadUVTextureShader(stage, *prim))
      return PreviewSurfaceInput{std::nullopt, texture->textureFile, texture->texCoordPrimvar};
  }
  return std::nullopt;
}

std::optional<UVTextureInfo> ReadUVTextureShader(const UsdLayer& stage, const UsdPrim& shader) {
  if (!IsShader(shader) || ShaderId(shader) != "UsdUVTexture") return std::nullopt;
  UVTextureInfo info;
  if (const UsdProperty* file = Input(shader, "file");
      file && file->defaultValue && file->defaultValue->kind == UsdValue::Kind::Asset)
    info.textureFile = file->defaultValue->text;
  if (const UsdProperty* st = Input(shader, "st")) {
    if (const std::optional<std::string> name = ReadTexCoordPrimvarName(stage, *st)) info.texCoordPrimvar = *name;
  }
  return info;
}

std::optional<std::string> ReadTexCoordPrimvarName(const UsdLayer& stage, const UsdProperty& st) {
  if (const UsdProperty* source = ValueProducing(stage, st);
      source && source->defaultValue && IsText(*source->defaultValue))
    return source->defaultValue->text;
  for (const UsdPrim* prim : ConnectedPrims(stage, st)) {
    if (const std::optional<std::string> name = ReadPrimvarReaderVarname(stage, *prim)) return name;
  }
  return std::nullopt;
}

std::optional<std::string> ReadPrimvarReaderVarname(const UsdLayer& stage, const UsdPrim& shader) {
  if (!IsShader(shader) || ShaderId(shader) != "UsdPrimvarReader_float2") return std::nullopt;
  const UsdProperty* varname = Input(shader, "varname");
  if (!varname) return std::nullopt;
  if (const std::optional<std::string> name = ReadInputToken(*varname)) return name;
  for (const std::string& target : varname->targets) {
    const UsdProperty* attribute = stage.PropertyAt(target);
    if (const std::optional<std::string> name = attribute ? ReadAttributeToken(*attribute) : std::nullopt) return name;
  }
  return std::nullopt;
}

std::optional<std::string> ReadInputToken(const UsdProperty& input) { return ReadAttributeToken(input); }

std::optional<std::string> ReadAttributeToken(const UsdProperty& attribute) {
  // A primvar reader's name is a token in older files and a string in those of the current schema: both name it, and
  // reading only the token would give a mesh of several coordinate sets the wrong one for its texture.
  if (attribute.defaultValue && IsText(*attribute.defaultValue)) return attribute.defaultValue->text;
  return std::nullopt;
}

const UsdPrim* BoundSurfaceShader(const UsdLayer& stage, const UsdPrim& prim) {
  const UsdProperty* binding = prim.Property("material:binding");
  if (!binding || binding->targets.empty()) return nullptr;
  const UsdPrim* material = stage.PrimAt(binding->targets[0]);
  if (!material || material->typeName != "Material") return nullptr;
  const UsdProperty* surface = material->Property("outputs:surface");
  if (!surface) return nullptr;
  const UsdProperty* at = surface;
  for (int hop = 0; hop < kMostHops && !at->targets.empty(); ++hop) {
    const UsdPrim* owner = nullptr;
    const UsdProperty* source = stage.PropertyAt(at->targets[0], &owner);
    if (!source) return nullptr;
    if (IsShader(*owner)) return owner;
    at = source;
  }
  return nullptr;
}
