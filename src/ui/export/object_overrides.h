// An export stage's object overrides: per item, whether the stage exports it (1), leaves it out (0) or lets the item's
// own exportable flag decide (no value). They are the number values of the stage preset's last child of type
// "ExportableSettings", named as ApplyExportableSettings reads them: "All Cameras", "Camera01", "Camera01.All
// Trackers", "Camera01.Tracker5", "Mesh.Box", "Light.Sun", "Helper.P1", "Flex.F1" and the like.
#pragma once

#include <functional>

#include <cstdint>
#include <string>
#include <vector>

class MrvI;
class WFPreset;

/// One row of a stage's override list.
struct ExportableObject {
  enum eExportability : int { kNoOverride = -1, kExcluded = 0, kIncluded = 1 };

  int index = -1;  ///< within the item's scene class; -1 for group rows and stored names
  std::string name;
  eExportability exportability = kNoOverride;
};

/// The stage's override preset; `create` adds it (named "Exportable"), inside this thread's preset transaction.
WFPreset* OverridePreset(WFPreset& stage, bool create = false);
/// The stored override of a name, from the stage of that uid.
ExportableObject::eExportability StoredOverride(int64_t stageUid, const std::string& name);

/// The rows for the scene's items, in the order the panel shows them: the groups of two or more cameras or objects,
/// each object with its trackers' row, meshes (one row each up to 20, their group from 4), lights, helpers and
/// flexes (their groups from 4), then the stored names that match no row.
/// `make` gives the row of a name and index; without it, the row takes the stage's stored override.
using ExportableRowMaker = std::function<ExportableObject(const std::string& name, int index)>;
std::vector<ExportableObject> BuildObjectRows(MrvI& scene, int64_t stageUid, const ExportableRowMaker& make = {});

/// How an override command ended.
/// NothingSelected: no selected mesh, tracker or item to override; NoOverrides: the stage has no overrides to change.
/// Neither opens a transaction.
enum class OverrideResult { Done, NoStage, Refused, NothingSelected, NoOverrides };

/// One row's override: -1 removes it.
OverrideResult SetObjectOverride(int64_t stageUid, const std::string& name, ExportableObject::eExportability state);
/// Includes (1) or excludes (0) the selected meshes, else the selected trackers, else the selected item.
OverrideResult SetSelectionOverride(MrvI& scene, int64_t stageUid, int exportable);
/// Turns every inclusion into an exclusion and back.
OverrideResult SwapOverrides(int64_t stageUid);
/// Removes them all.
OverrideResult ClearOverrides(int64_t stageUid);
/// Sets the items' own exportable flags as the overrides say, in one scene undo step; `report` gets the names that
/// matched nothing or several items.
OverrideResult ApplyOverridesToScene(MrvI& scene, int64_t stageUid, std::string* report);
/// Whether the selection holds anything that an override can name.
bool HasOverridableSelection(MrvI& scene);
