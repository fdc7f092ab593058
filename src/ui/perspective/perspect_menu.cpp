// The perspective view's right-click menu: its English layout, which the menu resource and the shown menu share,
// and each item's check mark and enabled state as the view and the scene now stand.

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "core/base/log.h"
#include "core/language/language.h"
#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/ids/viewports_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/mesh/custom_meshes.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_edit.h"
#include "engine/mesh/mesh_geometry.h"
#include "scene/items/attributes/extra.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/things/thing.h"
#include "scene/items/tracker_access.h"
#include "ui/gl/create_menu.h"
#include "ui/gl/movable_toolbar.h"
#include "ui/mesh/xyz_panel.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_grid_commands.h"
#include "ui/perspective/perspect_menu.h"
#include "ui/perspective/perspect_modes.h"
#include "ui/perspective/perspect_preview.h"
#include "ui/perspective/perspect_toolbars.h"
#include "ui/perspective/transform_mode.h"
#include "ui/window/commands.h"
#include "ui/window/scene_window.h"
#include "ui/window/usage_events.h"

namespace {

MenuText Entry(const char* text, int id) { return {text, id}; }
MenuText Submenu(const char* title, MenuTexts items) { return {title, 0, true, std::move(items)}; }
MenuText Separator() { return {}; }

/// The title of the submenu that takes one item per toolbar ahead of its first separator.
constexpr char kToolbarsTitle[] = "Toolbars";

}  // namespace

const MenuTexts& PerspectMenuTexts() {
  static const MenuTexts texts = [] {
    MenuTexts creation;
    for (const CreationObject& object : kCreationObjects) creation.push_back(Entry(object.text, object.command));
    return MenuTexts{
        Entry("No Change", IDM_PERSP_NOCHANGE),
        Entry("Frame On Selected", IDM_PERSP_FRAMEON),
        Entry("Frame All", IDM_PERSP_FRAMEALL),
        Entry("Frame Exportable", IDM_PERSP_FRAMEEXPORTABLE),
        Submenu("Look From...",
                {
                    Entry("Perspective", IDM_VTYPE_PERSPECT),
                    Entry("Top (orthographic)", IDM_VTYPE_PERSPECTTOP),
                    Entry("Bottom (orthographic)", IDM_VTYPE_PERSPECTBOTTOM),
                    Entry("Left (orthographic)", IDM_VTYPE_PERSPECTLEFT),
                    Entry("Right (orthographic)", IDM_VTYPE_PERSPECTRIGHT),
                    Entry("Front (orthographic)", IDM_VTYPE_PERSPECTFRONT),
                    Entry("Back (orthographic)", IDM_VTYPE_PERSPECTBACK),
                }),
        Entry("Pan To Follow", IDM_PERSP_PAN2FOLLOW),
        Submenu("View",
                {
                    Entry("Local-coordinate handles", IDM_PERSP_LOCALHAN),
                    Entry("Path-relative handles", IDM_PERSP_PATHHAN),
                    Entry("Stereo Display", IDM_PERSP_STEREO),
                    Entry("Treat wireframes as solid", IDM_PERSP_HITSOLID),
                    Entry("Affect whole path", IDM_VPT_WHOLE),
                    Entry("Affect whole scene", IDM_VPT_WHOLESCENE),
                    Entry("Whole affects meshes", IDM_VPT_WHOLEMESH),
                    Entry("Reset to default viewpoint", IDM_PERSP_RESETVIEW),
                    Entry("Reset 2D zoom", IDM_PERSP_RESETPAN),
                    Entry("Reset FOV", IDM_PERSP_RESETFOV),
                    Entry("Lock position only", IDM_PERSP_LOCKPOSONLY),
                    Separator(),
                    Entry("Perspective View Settings", IDM_EDIT_SETTINGS),
                    Entry("Orthographic", IDM_PERSP_ORTHOGRAPHIC),
                    Entry("Projection Screen Adjust", IDM_PERSP_PROJSCNADJ),
                    Entry("Show selection handles", IDM_PERSP_SHOWHANDLES),
                    Entry("Show bones", IDM_PERSP_SHOWBONES),
                    Entry("Isolate object layer", IDM_PERSP_ISOLAYER),
                    Entry("Color isolation", IDM_PERSP_ISORGB),
                    Separator(),
                    Entry("Lock Selection", IDM_VPT_LOCKSEL),
                    Entry("Freeze on this frame", IDM_PERSP_FREEZE_FRAME),
                    Entry("Unfreeze", IDM_PERSP_UNFREEZE),
                    Separator(),
                    Entry("Show Image", IDM_VIEW_IMAGE),
                    Entry("Show Only Locked", IDM_PERSP_ONLY_LOCKED),
                    Entry("Show &3-D Points", IDM_VIEW_SHOWPTS),
                    Entry("Show 3-D Seeds", IDM_VIEW_SHOWSEEDS),
                    Entry("Show as Dots", IDM_VIEW_DOTSPER),
                    Entry("Solid Meshes", IDM_VIEW_SOLID),
                    Entry("Outline Meshes", IDM_VIEW_OUTLSOLID),
                    Entry("Cartoon Wireframe Meshes", IDM_VIEW_TOON),
                    Entry("Lit wireframes", IDM_VIEW_LITWIRE),
                    Entry("Occluded wireframes", IDM_VIEW_OCCLUDEWIRE),
                    Entry("Horizon Line", IDM_VIEW_HORIZON),
                    Entry("Camera Frustum", IDM_PERSP_WEDGE),
                    Entry("RotoMask", IDM_PERSP_ROTOMASK),
                    Submenu("Show Object Paths",
                            {
                                Entry("Show no paths", IDM_VIEW_NOPATH),
                                Entry("Show all paths", IDM_VIEW_ALLPATH),
                                Entry("Show selected object path", IDM_VIEW_SELPATH),
                                Entry("Show selected and child paths", IDM_VIEW_SELCHLDPATH),
                                Separator(),
                                Entry("Show keys on seed paths", IDM_VIEW_SHOWSEEDKEYS),
                                Entry("Use object color for path", IDM_VIEW_OBJCOLORPATH),
                            }),
                    Submenu("Time Burn-in",
                            {
                                Entry("Frame Number", IDM_PERSP_BURN_FRAMENO),
                                Entry("Force-Match Frame", IDM_PERSP_BURN_FORCEMATCH),
                                Entry("Timecode", IDM_PERSP_BURN_TCODE),
                                Entry("Timestamp", IDM_PERSP_BURN_TSTAMP),
                                Separator(),
                                Entry("In Preview Movie", IDM_PERSP_BURN_PREVIEW),
                                Entry("In Both", IDM_PERSP_BURN_BOTH),
                                Entry("In Perspective", IDM_PERSP_BURN_INTACTV),
                                Entry("In Nowhere", IDM_PERSP_BURN_NEVER),
                            }),
                    Separator(),
                    Entry("Show Mesh", IDM_VPT_SHOWHIDE),
                    Entry("Reload Mesh", IDM_IMP_RELOAD),
                    Entry("Cast Shadows", IDM_VPT_CAST),
                    Entry("Catch Shadows", IDM_VPT_CATCH),
                    Entry("Delete", IDM_VPT_DELETE),
                }),
        Submenu(kToolbarsTitle,
                {
                    Separator(),
                    Entry("Save as defaults", IDM_PERSP_SAVEBAR),
                    Entry("Restore to defaults", IDM_PERSP_DEFAULTBAR),
                    Entry("Restore to factory", IDM_PERSP_RESTOREBAR),
                }),
        Separator(),
        Entry("Navigate", IDM_PERSP_NAVIG),
        Submenu("Other Modes",
                {
                    Entry("Place on mesh", IDM_PERSP_PLACE),
                    Entry("Field of View", IDM_PERSP_FOV),
                    Entry("Lasso Trackers", IDM_PERSP_SELECT),
                    Entry("Lasso Vertices", IDM_PERSP_LASSOMESH),
                    Entry("Lasso Entire Meshes", IDM_PERSP_SELECTMSH),
                    Entry("Add Cards", IDM_PERSP_ADDPLANE),
                    Entry("Add Vertices", IDM_PERSP_ADDVERT),
                    Entry("Move Vertices", IDM_PERSP_EDITMESH),
                    Entry("Scrub Timebar", IDM_PERSP_SCRUB),
                    Entry("Zoom 2D", IDM_PERSP_ZOOM2D),
                    Entry("Paint alpha", IDM_PERSP_PAINTMD),
                    Entry("Paint loop", IDM_PERSP_PAINTLOOP),
                    Entry("Pen Z alpha", IDM_PERSP_PENMD),
                    Entry("Pen S alpha", IDM_PERSP_SMPENMD),
                    Entry("Add Stereo 2nd", IDM_PERSP_ADDSTER),
                }),
        Separator(),
        Entry("Set as Edit Mesh", IDM_PERSP_SETEDITMESH),
        Entry("Clear Edit Mesh", IDM_PERSP_CLEAREDIT),
        Entry("Create mesh object", IDM_PERSP_CREATEMODE),
        Submenu("Creation Object", std::move(creation)),
        Submenu("Mesh Operations",
                {
                    Entry("Assemble Mesh", IDM_PERSP_ASSEMBLE),
                    Entry("Convert to Mesh", IDM_PERSP_CONVERTMESH),
                    Entry("Duplicate", IDM_PERSP_DUPLICATE),
                    Entry("Triangulate", IDM_PERSP_TRIANGULATE),
                    Entry("Punch in Trackers", IDM_PERSP_PUNCHIN),
                    Entry("Remove and Repair", IDM_PERSP_REMnREPAIR),
                    Entry("Subdivide Edges", IDM_PERSP_SUBDIVEDG),
                    Entry("Subdivide Facets", IDM_PERSP_SUBDIVFAC),
                    Entry("Delete selected faces", IDM_PERSP_DELMESH),
                    Entry("Delete selected vertices", IDM_PERSP_DELMESHVTX),
                    Entry("Delete unused vertices", IDM_PERSP_DELUNUSED),
                    Entry("Lightsaber deletion", IDM_PERSP_SABERDELETE),
                    Entry("Add many trackers", IDM_TRACK_MANYMORE),
                    Entry("Parent to tracker", IDM_PERSP_PARENTMESH),
                }),
        Submenu("Texturing",
                {
                    Entry("Open Texture Panel", IDM_PERSP_TEXPAN),
                    Entry("Texture Mesh from Shot", IDM_PERSP_TEXFROMSHOT),
                    Entry("Texture from Shot with Alpha", IDM_PERSP_TEXFROMSHOTALP),
                    Entry("Texture from Shot Greenscreen", IDM_PERSP_TEXFROMSHOTGRN),
                    Entry("Texture from Shot with RotoMask", IDM_PERSP_TEXFROMROTOMASK),
                    Entry("Frozen Front Projection", IDM_PERSP_FROZENCAMO),
                    Entry("Rolling Front Projection", IDM_PERSP_CAMOUFLAGE),
                    Entry("Remove Front Projection", IDM_PERSP_REVEAL),
                    Separator(),
                    Entry("Assign Texture Coords", IDM_PERSP_ASNTEXC),
                    Entry("Crop Texture Coords", IDM_PERSP_CROPTXT),
                    Entry("Clear Texture Coords", IDM_PERSP_CLEARTXT),
                    Entry("Create Smooth Normals", IDM_PERSP_SMOOTHNRM),
                    Entry("Clear Normals", IDM_PERSP_CLEARNRM),
                }),
        Submenu("GeoHTracking",
                {
                    Entry("GeoH Create", IDM_PERSP_JEOCREATEMD),
                    Entry("GeoH Surface Lasso", IDM_PERSP_JEOSURFLASSOMD),
                    Entry("GeoH Thru Lasso", IDM_PERSP_JEOTHRULASSOMD),
                    Entry("GeoH Paint", IDM_PERSP_JEOPAINTLASSOMD),
                    Entry("GeoH Airbrush", IDM_PERSP_JEOAIRBRUSHMD),
                    Entry("GeoH Thru airbrush", IDM_PERSP_JEOSURFORTHRU),
                    Entry("GeoH Weight Blur", IDM_PERSP_JEOWEIBLURMD),
                    Entry("GeoH Do-not-track Lasso", IDM_PERSP_JEODNTLASSOMD),
                    Entry("GeoH Updating", IDM_PERSP_JEOBRUPDATING),
                    Entry("GeoH Soften", IDM_PERSP_JEOSOFTEN),
                    Entry("Clear GeoH Painting", IDM_PERSP_JEOCLRPAINT),
                    Entry("Smudge Mesh", IDM_PERSP_SMUDGEMD),
                    Entry("Relax Mesh", IDM_PERSP_RELAXMD),
                    Entry("Soft Smudge", IDM_PERSP_SOFTSMUDGE),
                    Entry("Lock Boundary", IDM_PERSP_RELAXLOCKBOUND),
                    Entry("Pin Mesh", IDM_PERSP_PINATAMD),
                    Entry("Null Pin Errors", IDM_PERSP_NULLPINERRS),
                    Entry("Pins as lines", IDM_PERSP_PINDRAWASLINES),
                    Entry("Edit Pivots", IDM_EDIT_PIVOTS),
                    Entry("Lock Children", IDM_EDIT_LOCKCHILDREN),
                    Entry("Adjust Rig", IDM_EDIT_ADJUSTRIG),
                }),
        Submenu("Linking",
                {
                    Entry("Place Links on mesh", IDM_PERSP_PLACELINK),
                    Entry("Align Via Links dialog", IDM_PERSP_ALIGNMSHLK),
                    Entry("Update mesh using links", IDM_PERSP_UPDLINK),
                    Entry("Show trackers with links", IDM_PERSP_SHOWLINK),
                    Entry("Add link and align mesh", IDM_PERSP_ALIGN2TRK),
                    Entry("Add links to selected", IDM_PERSP_ADDLINK),
                    Entry("Remove links from selected", IDM_PERSP_REMSELLINK),
                    Entry("Remove all links from mesh", IDM_PERSP_REMALLLINK),
                }),
        Submenu("Grid",
                {
                    Entry("Show Grid", IDM_PERSP_SHOWGRID),
                    Entry("Infinite Grid", IDM_PERSP_INFGRID),
                    Entry("Move Grid", IDM_PERSP_GRIDMODE),
                    Entry("Floor Grid", IDM_PERSP_FLOORGRID),
                    Entry("Back Grid", IDM_PERSP_BACKGRID),
                    Entry("Left Side Grid", IDM_PERSP_LEFTGRID),
                    Entry("Ceiling Grid", IDM_PERSP_CEILGRID),
                    Entry("Front Grid", IDM_PERSP_FRONTGRID),
                    Entry("Right Side Grid", IDM_PERSP_RIGHTGRID),
                    Entry("To Facet/Verts/Trkrs", IDM_PERSP_ALIGNGRID),
                    Entry("Return to custom grid", IDM_PERSP_CUSTGRID),
                    Entry("Camera Grid", IDM_PERSP_CAMGRID),
                    Submenu("Object/Mesh Grids",
                            {
                                Entry("Forward-Facing Object Grid", IDM_PERSP_GOBFWD),
                                Entry("Backward-Facing Object Grid", IDM_PERSP_GOBBWD),
                                Entry("Upward-Facing Object Grid", IDM_PERSP_GOBUPWD),
                                Entry("Downward-Facing Object Grid", IDM_PERSP_GOBDNWD),
                                Entry("Leftward-Facing Object Grid", IDM_PERSP_GOBLFWD),
                                Entry("Rightward-Facing Object Grid", IDM_PERSP_GOBRTWD),
                            }),
                    Entry("Make Grid the Ground", IDM_PERSP_GRID2GROUND),
                }),
        Entry("Preview Movie", IDM_PERSP_PREVIEW),
        Separator(),
        Entry("Lock to Current Cam.", IDM_PERSP_LOCK),
        Entry("Stay Locked to Host", IDM_PERSP_LOCK2HOST),
        Separator(),
    };
  }();
  return texts;
}

namespace {

struct ItemState {
  bool checked = false;
  bool enabled = true;
};

/// The check mark and enabled state of the menu's command `id` as the view and the scene now stand.
ItemState StateOf(Perspect& view, int id) {
  MrvI& scene = view.scene;
  const PerspectDisplay& d = view.display;
  const InterfaceState& ui = UiState(scene);
  // Items the view passes on to the main window are greyed where it serves no such command; they go through the
  // view's own handler, so that they end as the view's commands do.
  const auto main = [&](bool checked) { return ItemState{checked, IsCommandEnabled(scene, id)}; };
  const auto mode = [&](const char* name) { return ItemState{view.InMode(name)}; };
  const auto selectedMesh = [&] {
    const ThingPtr selection = MakeSelectionThing(scene);
    return selection && selection->Kind() == THING_MESH ? selection->MeshIndex() : -1;
  };
  // The target mesh's projection source: -2 shot, -4 with alpha, -3 greenscreen, -5 roto mask, -1 rolling, an
  // object's index when frozen; nothing without a projection.
  const auto projection = [&]() -> std::optional<int> {
    const int target = view.TargetMesh();
    if (target < 0 || Db(scene).Get<int>(MESH, target, MESH_TXOBJ) < 0) return std::nullopt;
    return Db(scene).Get<int>(MESH, target, MESH_TXFRM);
  };
  const auto projectedFrom = [&](int source) {
    const std::optional<int> from = projection();
    return ItemState{from && (source >= 0 ? *from >= 0 : *from == source)};
  };
  const int burnPlace = ui.burnin_when & (BURNIN_PERSPECTIVE | BURNIN_PREVIEW);
  switch (id) {
    case IDM_PERSP_PAN2FOLLOW: return {view.panToFollow};
    case IDM_PERSP_LOCALHAN: return {ui.local_handles != 0};
    case IDM_PERSP_PATHHAN: return {ui.path_handles != 0};
    case IDM_PERSP_STEREO: return {view.showStereo};
    case IDM_PERSP_HITSOLID: return {PrefBool(Pref::hitWireSolid)};
    case IDM_VPT_WHOLE: return {ui.affect_whole == 1};
    case IDM_VPT_WHOLESCENE: return {ui.affect_whole == 2};
    case IDM_VPT_WHOLEMESH: return {ui.whole_affects_meshes != 0};
    case IDM_PERSP_LOCKPOSONLY: return {d.lockPositionOnly};
    case IDM_EDIT_SETTINGS: return main(false);
    case IDM_PERSP_ORTHOGRAPHIC: return {d.orthographic};
    case IDM_PERSP_SHOWHANDLES: return {d.handles != ManipulatorMode::None};
    case IDM_PERSP_SHOWBONES: return {d.bones};
    case IDM_PERSP_ISOLAYER: return {d.isolateLayer};
    case IDM_PERSP_ISORGB: return {d.isolateRgb};
    case IDM_VPT_LOCKSEL: return {ui.should_lock != 0};
    case IDM_PERSP_FREEZE_FRAME: return {view.frozenFrame >= 0};
    case IDM_VIEW_IMAGE: return {d.showImage};
    case IDM_PERSP_ONLY_LOCKED: return {d.onlyLocked};
    case IDM_VIEW_SHOWPTS: return main((ui.view_flags & VIEW_POINTS) != 0);
    case IDM_VIEW_SHOWSEEDS: return main((ui.view_flags & VIEW_SEEDS) != 0);
    case IDM_VIEW_DOTSPER: return main(IsCommandChecked(scene, IDM_VIEW_DOTSPER));
    case IDM_VIEW_SOLID: return {d.solid};
    case IDM_VIEW_OUTLSOLID: return {d.outlineSolid};
    case IDM_VIEW_TOON: return {d.toonWireframe};
    case IDM_VIEW_LITWIRE: return {d.litWireframes};
    case IDM_VIEW_OCCLUDEWIRE: return {d.occludedWireframes};
    case IDM_VIEW_HORIZON: return {d.horizon};
    case IDM_PERSP_WEDGE: return {d.cameraFrustum};
    case IDM_PERSP_ROTOMASK: return {d.rotoMask};
    case IDM_VIEW_NOPATH: return main(ui.show_path == 0);
    case IDM_VIEW_ALLPATH: return main(ui.show_path == 1);
    case IDM_VIEW_SELPATH: return main(ui.show_path == 2);
    case IDM_VIEW_SELCHLDPATH: return main(ui.show_path == 3);
    case IDM_VIEW_SHOWSEEDKEYS: return main(ui.show_seed_keys != 0);
    case IDM_VIEW_OBJCOLORPATH: return main(ui.show_obj_color_path != 0);
    case IDM_PERSP_BURN_FRAMENO: return {ui.burnin_mode == 0};
    case IDM_PERSP_BURN_FORCEMATCH: return {ui.burnin_mode == 1};
    case IDM_PERSP_BURN_TCODE: return {ui.burnin_mode == 3};
    case IDM_PERSP_BURN_TSTAMP: return {ui.burnin_mode == 2};
    case IDM_PERSP_BURN_PREVIEW: return {burnPlace == BURNIN_PREVIEW};
    case IDM_PERSP_BURN_BOTH: return {burnPlace == (BURNIN_PERSPECTIVE | BURNIN_PREVIEW)};
    case IDM_PERSP_BURN_INTACTV: return {burnPlace == BURNIN_PERSPECTIVE};
    case IDM_PERSP_BURN_NEVER: return {burnPlace == 0};
    // The selected mesh's own switches; greyed without one, and Reload without a file to reload from.
    case IDM_VPT_SHOWHIDE: {
      const int mesh = selectedMesh();
      return {mesh >= 0 && Db(scene).Get<int>(MESH, mesh, MESH_SHOW) != 0, mesh >= 0};
    }
    case IDM_IMP_RELOAD: {
      const int mesh = selectedMesh();
      return {false, mesh >= 0 && !Db(scene).GetS(MESH, mesh, MESH_FILENAME).empty()};
    }
    case IDM_VPT_CAST:
    case IDM_VPT_CATCH: {
      const int mesh = selectedMesh();
      const int shadows = mesh >= 0 ? Db(scene).Get<int>(MESH, mesh, MESH_SHADOW) : 0;
      return {(shadows & (id == IDM_VPT_CAST ? 2 : 1)) != 0, mesh >= 0};
    }
    case IDM_PERSP_NAVIG: return mode("Navigate");
    case IDM_PERSP_PLACE: return mode("Place on mesh");
    case IDM_PERSP_FOV: return mode("Field of view");
    case IDM_PERSP_SELECT: return mode("Lasso Trackers");
    case IDM_PERSP_LASSOMESH: return mode("Lasso Vertices");
    case IDM_PERSP_SELECTMSH: return mode("Lasso Meshes");
    case IDM_PERSP_ADDPLANE: return mode("Add Card");
    case IDM_PERSP_ADDVERT: return mode("Add vertices");
    case IDM_PERSP_EDITMESH: return mode("Move Vertices");
    case IDM_PERSP_SCRUB: return mode("Scrub Timebar");
    case IDM_PERSP_ZOOM2D: return mode("Zoom 2D");
    case IDM_PERSP_PAINTMD: return {view.InMode("Paint Alpha", kPaintOpen)};
    case IDM_PERSP_PAINTLOOP: return {view.InMode("Paint Alpha", kPaintLoop)};
    case IDM_PERSP_PENMD: return {view.InMode("Pen Alpha", kPenZigzag)};
    case IDM_PERSP_SMPENMD: return {view.InMode("Pen Alpha", kPenSmooth)};
    case IDM_PERSP_ADDSTER: return mode("Add Stereo 2nd");
    case IDM_PERSP_CLEAREDIT: return {false, SceneWide(scene).GetMeshEdit() >= 0};
    case IDM_PERSP_CREATEMODE: return mode("Create mesh object");
    case IDM_PERSP_ASSEMBLE: return mode("Assemble mesh");
    case IDM_PERSP_SABERDELETE: return mode("Lightsaber deletion");
    case IDM_PERSP_TEXFROMSHOT: return projectedFrom(-2);
    case IDM_PERSP_TEXFROMSHOTALP: return projectedFrom(-4);
    case IDM_PERSP_TEXFROMSHOTGRN: return projectedFrom(-3);
    case IDM_PERSP_TEXFROMROTOMASK: return projectedFrom(-5);
    case IDM_PERSP_FROZENCAMO: return projectedFrom(0);
    case IDM_PERSP_CAMOUFLAGE: return projectedFrom(-1);
    case IDM_PERSP_JEOCREATEMD: return mode("GeoH Create");
    case IDM_PERSP_JEOSURFLASSOMD: return mode("GeoH Surface Lasso");
    case IDM_PERSP_JEOTHRULASSOMD: return mode("GeoH Thru Lasso");
    case IDM_PERSP_JEOPAINTLASSOMD: return mode("GeoH Paint");
    case IDM_PERSP_JEOAIRBRUSHMD: return mode("GeoH Airbrush");
    case IDM_PERSP_JEOSURFORTHRU: return {Brush().through != 0};
    case IDM_PERSP_JEOWEIBLURMD: return mode("GeoH Weight Blur");
    case IDM_PERSP_JEODNTLASSOMD: return mode("GeoH Lasso to Do Not Track");
    case IDM_PERSP_JEOBRUPDATING: return {Brush().updating != 0};
    case IDM_PERSP_SMUDGEMD: return mode("Smudge Mesh");
    case IDM_PERSP_RELAXMD: return mode("Relax Mesh");
    case IDM_PERSP_SOFTSMUDGE: return {Brush().softly != 0};
    case IDM_PERSP_RELAXLOCKBOUND: return {Brush().lockBoundary != 0};
    case IDM_PERSP_PINATAMD: return mode("Create/edit pins");
    case IDM_PERSP_PINDRAWASLINES: return {d.pinsAsLines};
    case IDM_EDIT_PIVOTS: return {ui.edit_pivots != 0};
    case IDM_EDIT_LOCKCHILDREN: return {ui.lock_children != 0};
    case IDM_EDIT_ADJUSTRIG: return {ui.adjust_rig != 0};
    case IDM_PERSP_PLACELINK: return mode("Place Links on mesh");
    case IDM_PERSP_SHOWGRID: return {d.showGrid};
    case IDM_PERSP_INFGRID: return {d.infiniteGrid};
    case IDM_PERSP_GRIDMODE: return mode("Move Grid");
    case IDM_PERSP_FLOORGRID:
    case IDM_PERSP_BACKGRID:
    case IDM_PERSP_LEFTGRID:
    case IDM_PERSP_CEILGRID:
    case IDM_PERSP_FRONTGRID:
    case IDM_PERSP_RIGHTGRID:
    case IDM_PERSP_CUSTGRID:
    case IDM_PERSP_CAMGRID:
    case IDM_PERSP_GOBFWD:
    case IDM_PERSP_GOBBWD:
    case IDM_PERSP_GOBUPWD:
    case IDM_PERSP_GOBDNWD:
    case IDM_PERSP_GOBLFWD:
    case IDM_PERSP_GOBRTWD: return {view.GridModeMenuId(view.gridMode) == id};
    case IDM_PERSP_LOCK: return {view.IsLocked()};
    case IDM_PERSP_LOCK2HOST: return {view.lockToHost};
    default: return {};
  }
}

}  // namespace

MenuItems PerspectMenu(Perspect& view) {
  Perspect* v = &view;
  MrvI& scene = view.scene;
  const auto command = [v](int id) { return [v, id] { v->OnCommand(id); }; };
  // The user's mesh files follow the built-in kinds, listed afresh each time the menu opens.
  RebuildCustomMeshList(scene);
  // The menu's items in the layout's order, translated, with the toolbars ahead of the Toolbars submenu's first
  // separator.
  const std::function<MenuItems(const MenuTexts&)> build = [&](const MenuTexts& texts) {
    MenuItems items;
    for (const MenuText& text : texts) {
      if (text.isSubmenu) {
        MenuItems submenu;
        if (text.title == kToolbarsTitle && view.toolbars)
          for (size_t bar = 0; bar < view.toolbars->set.bars.size(); ++bar) {
            const int id = kFirstToolbarCommand + int(bar);
            submenu.push_back(MenuItem(view.toolbars->set.bars[bar].name, command(id), id)
                                  .Checked(view.toolbars->set.bars[bar].visible));
          }
        for (MenuItem& item : build(text.items)) submenu.push_back(std::move(item));
        items.push_back(MenuItem(Translate(text.title), std::move(submenu)));
      } else if (text.title.empty()) {
        items.push_back({});
      } else {
        const ItemState state = StateOf(view, text.id);
        items.push_back(
            MenuItem(Translate(text.title), command(text.id), text.id).Checked(state.checked).Enabled(state.enabled));
      }
    }
    return items;
  };
  MenuItems menu = build(PerspectMenuTexts());
  view.FillLockMenu(menu);
  AddCustomMeshMenuItems(scene, menu, kCustomMeshCommands, command);
  CheckCreateModeMenuItems(scene, menu, kCustomMeshCommands);
  return menu;
}
