// What a mesh's preview-surface material amounts to for our meshes: one colour, or one texture file and the
// texture-coordinate primvar it samples. Values are read at the default time; nothing here is an error: an input
// that says nothing usable gives no result.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "engine/interchange/usd/usd_layer.h"

/// Either the colour alone, or the two texts (either possibly empty) and no colour.
struct PreviewSurfaceInput {
  std::optional<std::array<float, 3>> colour;
  std::optional<std::string> textureFile;      ///< the asset path as authored, not resolved
  std::optional<std::string> texCoordPrimvar;  ///< "st", without the "primvars:" namespace
};

struct UVTextureInfo {
  std::string textureFile, texCoordPrimvar;
};

/// One input ("diffuseColor", "emissiveColor") of a "UsdPreviewSurface" shader prim.
std::optional<PreviewSurfaceInput> ReadPreviewSurfaceInput(const UsdLayer& stage, const UsdPrim& shader,
                                                           std::string_view inputName);
/// A "UsdUVTexture" shader's file and the primvar behind its "st" input.
std::optional<UVTextureInfo> ReadUVTextureShader(const UsdLayer& stage, const UsdPrim& shader);
/// The primvar name behind a texture's "st" input: its own text, else a connected primvar reader's.
std::optional<std::string> ReadTexCoordPrimvarName(const UsdLayer& stage, const UsdProperty& st);
/// The "varname" token of a "UsdPrimvarReader_float2" shader, or of the attribute it is connected to.
std::optional<std::string> ReadPrimvarReaderVarname(const UsdLayer& stage, const UsdPrim& shader);
/// The token value of a shader input, or of any attribute, at the default time.
std::optional<std::string> ReadInputToken(const UsdProperty& input);
std::optional<std::string> ReadAttributeToken(const UsdProperty& attribute);
/// The prim's surface shader for the universal render context, through its directly bound material.
const UsdPrim* BoundSurfaceShader(const UsdLayer& stage, const UsdPrim& prim);
