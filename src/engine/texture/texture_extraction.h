// Building a mesh's texture from the footage of the shot it names (MESH_TXTR_SHOT), seen through that shot's solved
// camera. Every mesh set to block hides what lies behind it; only meshes set to create a texture receive one.
//
// Texel (i, j) of an XRES x YRES texture is the surface point at texture coordinate (i / XRES, j / YRES); the float
// texture MESH_TXTR_DATA holds R, G, B, A as floats at j * XRES + i, and MESH_TXTR_ALPHA the raw alpha of each texel.
#pragma once

#include <string>
#include <vector>

class MrvI;
class Progress;

/// The extraction modes of MESH_TXTR_WANTALPHA.
enum class TextureMode { Average = 0, AverageWithAlpha = 1, BestPixel = 2 };
/// The sampling filters of MESH_TXTR_FILTER.
enum class TextureFilter { Bilinear = 0, Lanczos2 = 1, Lanczos3 = 2, Mitchell2 = 3 };

enum class TextureRunStatus {
  Done,
  Cancelled,  ///< stopped by the caller; textures of the shots finished before stay
  Refused,    ///< nothing to extract from: no enabled frame, or no camera; the stored textures are untouched
};

struct TextureRunReport {
  TextureRunStatus status = TextureRunStatus::Done;
  /// Why a mesh was refused, or a file could not be written; one line each, for the user.
  std::vector<std::string> problems;
  /// The texture files written, in order. After a cancel they hold textures that the scene may no longer have.
  std::vector<std::string> writtenFiles;

  bool Finished() const { return status == TextureRunStatus::Done; }
};

/// Extracts the texture of one mesh, or of every mesh (-1) from the shot each names, and writes their texture files.
/// A single mesh without a shot takes the active one, which is stored. The caller holds the undo transaction.
TextureRunReport ComputeTextures(MrvI& scene, int mesh, Progress& progress);

/// Whether the mesh takes texture from the frame: the last MESH_TXTR_ENA key at or before it is on.
bool TextureEnabledAt(const MrvI& scene, int mesh, int frame);
