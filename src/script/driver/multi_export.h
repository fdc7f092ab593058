// Running all of the scene's exporter presets that have "Multi-export enabled".
#pragma once

#include <cstdint>
#include <string>

#include "script/objects/scene_globals.h"

class MrvI;
class WFPreset;

/// One undo step, unless in batch mode. Counts the exporters that ran to their end; failures go to `result` if given.
int RunMultiExport(MrvI& scene, std::string* result = nullptr);
bool RunMultiExportItem(MrvI& scene, int64_t presetUid, ExportMode mode, std::string* errors = nullptr);

/// A path template.
std::string DefaultMultiExportFile(const std::string& exporterTitle);

/// Each value of `settings` names items, as below. Returns the complaints.
std::string ApplyExportableSettings(MrvI& scene, const WFPreset& settings);
/// Names are such as "Camera01", "All Meshes", "Light.Sun", "Camera01.Tracker5" and "Camera01.All Trackers". Counts the
/// matches, a whole class as one.
int SetExportableByName(MrvI& scene, const std::string& name, int value);
