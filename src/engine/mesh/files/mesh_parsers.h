// The mesh file formats, apart from any scene. A parser that returns has checked every index; one that can't make sense
// of its file throws MeshFileError.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

#include "engine/mesh/mesh_geometry.h"

struct MeshFileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ParsedMesh {
  MeshGeometry geometry;
  /// Where the file gives them.
  std::string name, textureFile;
  /// What was passed over, for the user.
  std::string warning;
};

/// `ask` puts a yes-or-no question to the user; when it is empty the normals are kept. `tell` shows the user what was
/// passed over before any question; when it is empty that goes into the result's warning. `textureOpens` tells whether
/// a texture file that the file names can be opened: the texture file is the last one named that can, or with no such
/// test the last one named. A file without positions gives an empty mesh.
ParsedMesh ParseOBJ(std::string_view text, const std::function<bool(const std::string& question)>& ask = {},
                    const std::function<void(const std::string& text)>& tell = {},
                    const std::function<bool(const std::string& name)>& textureOpens = {});
ParsedMesh ParsePLY(std::string_view bytes);
ParsedMesh ParseDXF(std::string_view text);
