// An interpreter for a run against the open scene, with what the driver tells the script about that run.
#pragma once

#include <chrono>
#include <string>

#include "script/objects/scene_globals.h"

class SceneInterp : public TslInterp {
 public:
  /// With the scene's names; `scene` may be null, and then scene objects refuse with an error.
  explicit SceneInterp(MrvI* scene, TslMode mode = TslMode::Full);

  /// 1 importer, 2 tool, 3 exporter.
  int scriptKind = 2;
  /// The script's sub-menu, each folder followed by '|', or "Run Script".
  std::string menuPath;
  /// An exporter's output file and title, as `Scene.exportFile` and `Scene.exporterName` give them.
  std::string exportFile, exporterName;
  /// An importer's input file.
  std::string inputFileName;
  ExportMode runMode = ExportMode::Normal;
  bool multiExport = false;
  /// When the run began, as `Scene.elapsed` counts; writing 0 to it restarts the count.
  std::chrono::steady_clock::time_point runStart = std::chrono::steady_clock::now();
};

/// The interpreter of a run, when it is one of these.
inline SceneInterp* AsSceneInterp(TslInterp& interp) { return dynamic_cast<SceneInterp*>(&interp); }
