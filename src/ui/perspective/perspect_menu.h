// The perspective view's right-click menu, as a table beside the commands it sends.
#pragma once

#include <functional>
#include <optional>

#include "engine/mesh/primitives.h"
#include "widgets/menus/menu_item.h"

class MrvI;
class Perspect;

/// The menu with every item's check mark and enabled state as the view and the scene now stand.
MenuItems PerspectMenu(Perspect& view);
/// The edit mesh's and target mesh's commands (triangulate, subdivide, delete, normals, texture coordinates); false
/// for another id. A command without its mesh does nothing, or says that it wants an edit mesh.
bool RunPerspectMeshCommand(Perspect& view, int id);
/// The main window's Creation Object commands: each chooses what the creation mode makes, turns create mode on and
/// calls `arm` to put the open views into it.
void RegisterCreationCommands(std::function<void(MrvI&)> arm);
/// Clear GeoH Painting: the selected GeoH object's vertices (and, as the user answers, its children's), and its
/// do-not-track list; false for another id.
bool RunGeoHCommand(Perspect& view, int id);
/// The pen commands make the next pen click start a new stroke.
void StartNewPenStroke();
/// The link commands: update vertices from links, add and remove links, link and align; false for another command.
bool RunPerspectLinkCommand(Perspect& view, int id);
/// The pin commands: what the pin fit may change and moves, re-pinning, nulling the errors, clearing the pins.
bool RunPinCommand(Perspect& view, int id);

/// The creation kind that a Creation Object item chooses, or nothing for another command.
std::optional<MeshKind> CreationKindOf(int id);

/// The lock list's items are 50000 plus the object's index.
inline constexpr int kLockListFirst = 50000;
