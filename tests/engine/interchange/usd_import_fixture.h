// A scene to import USD stages into, with a temporary folder for the files and the import log.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/base/paths.h"
#include "scene/items/attributes/mesh.h"
#include "support/core/test_folders.h"
#include "support/scene/test_scene.h"

// Redirects the user folder to a temporary one for the length of a test, so that the log an import
// leaves can be read back through the same folder lookup. Tests write a stage into the folder,
// import it into the inherited scene, then find what arrived by name and print the log when a
// check fails.
struct UsdImport : SceneTest {
  // The body runs once folder is constructed, so its path is ready; the SceneTest base is built
  // earlier, before the variable is set. The last argument replaces a value the environment
  // already holds.
  UsdImport() { setenv("MORAVELLE_USER_FOLDER", folder.Path().c_str(), 1); }
  // A destructor's body runs before its members are destroyed, so the variable is gone before
  // folder is.
  ~UsdImport() override { unsetenv("MORAVELLE_USER_FOLDER"); }
  // A log that can't be read gives an empty text, so a check that some message is absent also
  // passes when there is no log at all.
  std::string Log() const { return ReadWholeFile(MakePath(LogsFolder(), "sceneimplog.txt")).value_or(""); }
  // Compares the full name, which an import prefixes with the file's stem: "cam" from stage.usda
  // is found as "stage_cam". The lowest matching index wins, and -1 means no object has the name,
  // so tests check for 0 or more before they use it.
  int ObjectNamed(const std::string& name) const {
    for (int object = 0; object < scene.Count(OBJECT); ++object) {
      if (scene.GetObjName(object) == name) return object;
    }
    return -1;
  }
  // The result indexes the scene's MESH items, not its objects, so it goes with MESH attributes
  // and the mesh functions. It is -1 when no mesh has the name, which tests also use to show that
  // a prim was left out.
  int MeshNamed(const std::string& name) const {
    for (int mesh = 0; mesh < scene.Count(MESH); ++mesh) {
      if (scene.GetS(MESH, mesh, MESH_NAME) == name) return mesh;
    }
    return -1;
  }
  // Vertex caches land here too, beside the imported stage: anim.usda leaves anim_Geo_Blob.pc2 for
  // the prim /Geo/Blob.
  TempFolder folder;
};
