// The perspective view's right-click menu, as a table beside the commands it sends.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "core/language/window_texts.h"
#include "engine/mesh/primitives.h"
#include "widgets/menus/menu_item.h"

struct KeyAction;

class MrvI;
class Perspect;

/// The Creation Object submenu's items: their English text, their command and the object each makes.
struct CreationObject {
  const char* text;
  int command;
  MeshKind kind;
};
inline constexpr CreationObject kCreationObjects[] = {
    {"Box", 40176, MeshKind::Box},
    {"Pyramid", 40177, MeshKind::Pyramid},
    {"Plane", 40178, MeshKind::Plane},
    {"Sphere", 40179, MeshKind::Sphere},
    {"Cylinder", 40180, MeshKind::Cylinder},
    {"Cone", 40181, MeshKind::Cone},
    {"Disk", 40604, MeshKind::Disk},
    {"Hemisphere", 40745, MeshKind::Hemisphere},
    {"Dummy Cam", 40721, MeshKind::DummyCam},
    {"Earthling", 40182, MeshKind::Guy},
    {"Teapot", 40219, MeshKind::Teapot},
    {"Matrix", 40500, MeshKind::Matrix},
    {"Extra Point", 40216, MeshKind::HelperPoint},
    {"Flex", 40217, MeshKind::Flex},
};

/// The menu's items in English, in order: its submenus with their items and its separators (empty titles), as the
/// right-click menu's "Perspect" popup holds them. The toolbars, the lock list and the custom mesh kinds are put in
/// when the menu opens.
const MenuTexts& PerspectMenuTexts();
/// The menu with every item's check mark and enabled state as the view and the scene now stand.
MenuItems PerspectMenu(Perspect& view);
/// The edit mesh's and target mesh's commands (triangulate, subdivide, delete, normals, texture coordinates); false
/// for another id. A command without its mesh does nothing, or says that it wants an edit mesh.
bool RunPerspectMeshCommand(Perspect& view, int id);
/// The main window's Creation Object commands: each chooses what the creation mode makes, turns create mode on and
/// calls `arm` to put the open views into it.
void RegisterCreationCommands(std::function<void(MrvI&)> arm);
/// The view's menu commands by their keyboard-map names ("Persp/..."), and their registration with the map.
std::vector<KeyAction> PerspectKeyActions();
void RegisterPerspectKeyActions();
/// The view's popups of the shared right-click menu: "Perspect", its menu as `PerspectMenuTexts` lays it out, and
/// "Persp Dummy", the commands only its buttons and keys send.
void RegisterPerspectPopups();
/// Clear GeoH Painting: the selected GeoH object's vertices (and, as the user answers, its children's), and its
/// do-not-track list; false for another id.
bool RunGeoHCommand(Perspect& view, int id);
/// A pen command makes that pen's next click (smooth 0, zigzag 1) start a new stroke.
void StartNewPenStroke(int strokeKind);
/// The link commands: update vertices from links, add and remove links, link and align; false for another command.
bool RunPerspectLinkCommand(Perspect& view, int id);
/// "Align Via Links dialog": asks how, then fits the edit mesh or the selected meshes to their linked trackers, or
/// moves the locked camera onto the mesh, as one undo step.
void AlignViaLinksCommand(Perspect& view);
/// The dialog's choices: 1 uniform scaling, 2 scaling each axis, 4 store the results as tracker constraints, 8 move
/// the world rather than the mesh. They last for the program's run.
int& AlignViaLinksFlags();
/// The one selected mesh, or -1 when none or several are selected.
int OnlySelectedMesh(const MrvI& scene);
/// The pin commands: what the pin fit may change and moves, re-pinning, nulling the errors, clearing the pins.
bool RunPinCommand(Perspect& view, int id);

/// The creation kind that a Creation Object item chooses, or nothing for another command.
std::optional<MeshKind> CreationKindOf(int id);
/// The view's switches, the display settings every view shares, the preferences that the menu sets, the freeze keys,
/// the selected mesh's switches and the commands that go on to the main window; false for another id.
bool RunViewSettingCommand(Perspect& view, int id);
/// Every perspective view of the scene that has a window, panes before floating windows.
std::vector<Perspect*> OpenPerspectViews(const MrvI& scene);

/// The lock list's items are 50000 plus the object's index; the ids up to 50999 are kept for it.
inline constexpr int kLockListFirst = 50000, kLockListLast = 50999;
/// A command's origin when a toolbar button is double-clicked (1 for a click, 0 for the menu or a key).
inline constexpr int kDoubleClickOrigin = 170;
/// The one repaint after a command that clears what the menu left behind ("menughost").
inline constexpr int kMenuGhostTimer = 27, kMenuGhostMilliseconds = 300;
