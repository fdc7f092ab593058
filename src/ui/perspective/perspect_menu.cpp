// The perspective view's right-click menu: its English layout, which the menu resource and the shown menu share,
// and each item's check mark and enabled state as the view and the scene now stand.

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <span>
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

// Builds the perspective view's context menu in two stages. A fixed tree of English titles and
// command ids is made once and kept; each time the menu is wanted, that tree is walked, its titles
// are translated, and each command's check mark and enabled state are looked up by id in tables of
// small functions. Toolbars, lock entries and custom mesh entries depend on the running program,
// so they are added during or after the walk. Every command built here is sent to the view's
// OnCommand.
MenuText Entry(const char* text, int id) { return {text, id}; }
// The `true` marks the entry as a submenu, which is what the menu builder tests first. The id 0 is
// never looked up or sent, since a submenu's title carries no command.
MenuText Submenu(const char* title, MenuTexts items) { return {title, 0, true, std::move(items)}; }
// A separator is an entry with an empty title, and that is how the menu builder knows it. A
// command given an empty title would therefore turn into a separator too.
MenuText Separator() { return {}; }

/// The title of the submenu that takes one item per toolbar ahead of its first separator.
constexpr char kToolbarsTitle[] = "Toolbars";

}  // namespace

// Builds the layout on the first call and hands out the same tree from then on, so the reference
// stays good for callers to keep. Nothing in it may depend on the view, the scene or the chosen
// language, because it isn't built again when those change.
const MenuTexts& PerspectMenuTexts() {
  static const MenuTexts texts = [] {
    // The creation kinds come from the shared table rather than being spelled out, so the submenu
    // follows that table's order and contents. The list is filled first because the braces below
    // can only take entries known one by one, and it is then moved into its submenu.
    MenuTexts creation;
    for (const CreationObject& object : kCreationObjects) creation.push_back(Entry(object.text, object.command));
    // The order here is the order shown. A new entry needs only its title and id to appear and to
    // reach OnCommand; it also needs a row in one of the state tables below if it is ever to be
    // checked or greyed, since a command without a row is shown unchecked and enabled.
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

// What a state function answers. The defaults let a function say only what differs: `{x}` sets the
// check mark and leaves the item enabled, and `{}` means unchecked and enabled.
struct ItemState {
  // The state functions fill these two by position, so the check mark must stay first. With the
  // order swapped, a row such as the one for Show Grid would grey its item instead of unchecking
  // it.
  bool checked = false;
  bool enabled = true;
};

/// What an item's state is read from.
struct MenuContext {
  // Where the mouse mode, the locks, the grid and the target mesh are read from.
  Perspect& view;
  MrvI& scene;
  // The view's own display switches, which can differ from one perspective view to another, unlike
  // the interface state below, which is looked up by scene.
  const PerspectDisplay& display;
  const InterfaceState& ui;
  // The command being asked about. It lets one helper serve many rows without each row repeating
  // its id.
  int id;
};

/// An item's check mark and enabled state, by its command.
struct StateRow {
  // The key StateOf searches by. An id should have one row among all the tables, as the search
  // stops at the first match.
  int id;
  // A plain function pointer, so the rows' lambdas can't capture anything and must take all they
  // need from the context. In return the tables can be constexpr and need no set-up at run time.
  ItemState (*state)(const MenuContext& c);
};

// The caller decides the check mark, and the enabled state comes from asking about the context's
// own id. An item can therefore be both checked and greyed, for example when all paths are shown
// but the command isn't served at the moment.
ItemState Main(const MenuContext& c, bool checked) { return {checked, IsCommandEnabled(c.scene, c.id)}; }
// The name is the mode's own, not the menu's title, and the two often differ: "Lasso Entire
// Meshes" is checked by the mode "Lasso Meshes", and "Pin Mesh" by "Create/edit pins". Rewording a
// title leaves the check mark alone, but renaming a mode means changing its row as well.
ItemState Mode(const MenuContext& c, const char* name) { return {c.view.InMode(name)}; }
// Masks off whatever else the setting holds, so that the four place items can compare for
// equality. The result is neither place, one of them, or both, and each of these has its own item,
// so the items act as a radio group.
int BurnPlace(const MenuContext& c) { return c.ui.burnin_when & (BURNIN_PERSPECTIVE | BURNIN_PREVIEW); }

// Gives the index of the selected mesh, or -1 when nothing is selected or the selection is some
// other kind of thing. Index 0 is a real mesh, so callers test for `>= 0` and not for nonzero.
int SelectedMesh(const MenuContext& c) {
  const ThingPtr selection = MakeSelectionThing(c.scene);
  // The null test has to come first, because an empty selection has no kind to ask for.
  return selection && selection->Kind() == THING_MESH ? selection->MeshIndex() : -1;
}

/// Checked when the target mesh's projection comes from `source`: -2 shot, -4 with alpha, -3 greenscreen, -5 roto
/// mask, -1 rolling, and any object's index (0 here) when frozen; never without a projection.
ItemState ProjectedFrom(const MenuContext& c, int source) {
  // This is the view's target mesh, which is asked of the view and need not be the selection that
  // SelectedMesh reads for the show and shadow items.
  const int target = c.view.TargetMesh();
  // The index is tested before it is used to read the database. A missing mesh and a negative
  // MESH_TXOBJ both give the default answer, so the projection items lose their check marks but
  // stay enabled.
  if (target < 0 || Db(c.scene).Get<int>(MESH, target, MESH_TXOBJ) < 0) return {};
  // Negative values name a special source and the rest are object indices, so this one number
  // answers for all six projection items.
  const int from = Db(c.scene).Get<int>(MESH, target, MESH_TXFRM);
  // Asked with 0, any index matches: a stored 7 checks the frozen item although 7 is not 0. Asked
  // with a negative source, only the same value matches: a stored -4 checks the item with alpha,
  // while the plain shot item, asked with -2, stays unchecked.
  return {source >= 0 ? from >= 0 : from == source};
}

/// The view's own display and lock switches.
constexpr StateRow kViewItems[] = {
    {IDM_PERSP_PAN2FOLLOW, [](const MenuContext& c) -> ItemState { return {c.view.panToFollow}; }},
    {IDM_PERSP_STEREO, [](const MenuContext& c) -> ItemState { return {c.view.showStereo}; }},
    {IDM_PERSP_LOCKPOSONLY, [](const MenuContext& c) -> ItemState { return {c.display.lockPositionOnly}; }},
    {IDM_PERSP_ORTHOGRAPHIC, [](const MenuContext& c) -> ItemState { return {c.display.orthographic}; }},
    {IDM_PERSP_SHOWHANDLES,
     [](const MenuContext& c) -> ItemState { return {c.display.handles != ManipulatorMode::None}; }},
    {IDM_PERSP_SHOWBONES, [](const MenuContext& c) -> ItemState { return {c.display.bones}; }},
    {IDM_PERSP_ISOLAYER, [](const MenuContext& c) -> ItemState { return {c.display.isolateLayer}; }},
    {IDM_PERSP_ISORGB, [](const MenuContext& c) -> ItemState { return {c.display.isolateRgb}; }},
    {IDM_PERSP_FREEZE_FRAME, [](const MenuContext& c) -> ItemState { return {c.view.frozenFrame >= 0}; }},
    {IDM_VIEW_IMAGE, [](const MenuContext& c) -> ItemState { return {c.display.showImage}; }},
    {IDM_PERSP_ONLY_LOCKED, [](const MenuContext& c) -> ItemState { return {c.display.onlyLocked}; }},
    {IDM_VIEW_SOLID, [](const MenuContext& c) -> ItemState { return {c.display.solid}; }},
    {IDM_VIEW_OUTLSOLID, [](const MenuContext& c) -> ItemState { return {c.display.outlineSolid}; }},
    {IDM_VIEW_TOON, [](const MenuContext& c) -> ItemState { return {c.display.toonWireframe}; }},
    {IDM_VIEW_LITWIRE, [](const MenuContext& c) -> ItemState { return {c.display.litWireframes}; }},
    {IDM_VIEW_OCCLUDEWIRE, [](const MenuContext& c) -> ItemState { return {c.display.occludedWireframes}; }},
    {IDM_VIEW_HORIZON, [](const MenuContext& c) -> ItemState { return {c.display.horizon}; }},
    {IDM_PERSP_WEDGE, [](const MenuContext& c) -> ItemState { return {c.display.cameraFrustum}; }},
    {IDM_PERSP_ROTOMASK, [](const MenuContext& c) -> ItemState { return {c.display.rotoMask}; }},
    {IDM_PERSP_PINDRAWASLINES, [](const MenuContext& c) -> ItemState { return {c.display.pinsAsLines}; }},
    {IDM_PERSP_SHOWGRID, [](const MenuContext& c) -> ItemState { return {c.display.showGrid}; }},
    {IDM_PERSP_INFGRID, [](const MenuContext& c) -> ItemState { return {c.display.infiniteGrid}; }},
    {IDM_PERSP_LOCK, [](const MenuContext& c) -> ItemState { return {c.view.IsLocked()}; }},
    {IDM_PERSP_LOCK2HOST, [](const MenuContext& c) -> ItemState { return {c.view.lockToHost}; }},
};

/// The scene's settings that every view shares, and where frame numbers are burnt in.
constexpr StateRow kSceneItems[] = {
    {IDM_PERSP_LOCALHAN, [](const MenuContext& c) -> ItemState { return {c.ui.local_handles != 0}; }},
    {IDM_PERSP_PATHHAN, [](const MenuContext& c) -> ItemState { return {c.ui.path_handles != 0}; }},
    {IDM_PERSP_HITSOLID, [](const MenuContext&) -> ItemState { return {PrefBool(Pref::hitWireSolid)}; }},
    {IDM_VPT_WHOLE, [](const MenuContext& c) -> ItemState { return {c.ui.affect_whole == 1}; }},
    {IDM_VPT_WHOLESCENE, [](const MenuContext& c) -> ItemState { return {c.ui.affect_whole == 2}; }},
    {IDM_VPT_WHOLEMESH, [](const MenuContext& c) -> ItemState { return {c.ui.whole_affects_meshes != 0}; }},
    {IDM_VPT_LOCKSEL, [](const MenuContext& c) -> ItemState { return {c.ui.should_lock != 0}; }},
    {IDM_PERSP_BURN_FRAMENO, [](const MenuContext& c) -> ItemState { return {c.ui.burnin_mode == 0}; }},
    {IDM_PERSP_BURN_FORCEMATCH, [](const MenuContext& c) -> ItemState { return {c.ui.burnin_mode == 1}; }},
    {IDM_PERSP_BURN_TCODE, [](const MenuContext& c) -> ItemState { return {c.ui.burnin_mode == 3}; }},
    {IDM_PERSP_BURN_TSTAMP, [](const MenuContext& c) -> ItemState { return {c.ui.burnin_mode == 2}; }},
    {IDM_PERSP_BURN_PREVIEW, [](const MenuContext& c) -> ItemState { return {BurnPlace(c) == BURNIN_PREVIEW}; }},
    {IDM_PERSP_BURN_BOTH,
     [](const MenuContext& c) -> ItemState { return {BurnPlace(c) == (BURNIN_PERSPECTIVE | BURNIN_PREVIEW)}; }},
    {IDM_PERSP_BURN_INTACTV, [](const MenuContext& c) -> ItemState { return {BurnPlace(c) == BURNIN_PERSPECTIVE}; }},
    {IDM_PERSP_BURN_NEVER, [](const MenuContext& c) -> ItemState { return {BurnPlace(c) == 0}; }},
    {IDM_EDIT_PIVOTS, [](const MenuContext& c) -> ItemState { return {c.ui.edit_pivots != 0}; }},
    {IDM_EDIT_LOCKCHILDREN, [](const MenuContext& c) -> ItemState { return {c.ui.lock_children != 0}; }},
    {IDM_EDIT_ADJUSTRIG, [](const MenuContext& c) -> ItemState { return {c.ui.adjust_rig != 0}; }},
};

/// Items the view passes on to the main window: greyed where it serves no such command. They go through the view's
/// own handler, so that they end as the view's commands do.
constexpr StateRow kMainWindowItems[] = {
    {IDM_EDIT_SETTINGS, [](const MenuContext& c) { return Main(c, false); }},
    {IDM_VIEW_SHOWPTS, [](const MenuContext& c) { return Main(c, (c.ui.view_flags & VIEW_POINTS) != 0); }},
    {IDM_VIEW_SHOWSEEDS, [](const MenuContext& c) { return Main(c, (c.ui.view_flags & VIEW_SEEDS) != 0); }},
    {IDM_VIEW_DOTSPER, [](const MenuContext& c) { return Main(c, IsCommandChecked(c.scene, IDM_VIEW_DOTSPER)); }},
    {IDM_VIEW_NOPATH, [](const MenuContext& c) { return Main(c, c.ui.show_path == 0); }},
    {IDM_VIEW_ALLPATH, [](const MenuContext& c) { return Main(c, c.ui.show_path == 1); }},
    {IDM_VIEW_SELPATH, [](const MenuContext& c) { return Main(c, c.ui.show_path == 2); }},
    {IDM_VIEW_SELCHLDPATH, [](const MenuContext& c) { return Main(c, c.ui.show_path == 3); }},
    {IDM_VIEW_SHOWSEEDKEYS, [](const MenuContext& c) { return Main(c, c.ui.show_seed_keys != 0); }},
    {IDM_VIEW_OBJCOLORPATH, [](const MenuContext& c) { return Main(c, c.ui.show_obj_color_path != 0); }},
};

/// The mouse modes and the brushes' switches.
constexpr StateRow kModeItems[] = {
    {IDM_PERSP_NAVIG, [](const MenuContext& c) { return Mode(c, "Navigate"); }},
    {IDM_PERSP_PLACE, [](const MenuContext& c) { return Mode(c, "Place on mesh"); }},
    {IDM_PERSP_FOV, [](const MenuContext& c) { return Mode(c, "Field of view"); }},
    {IDM_PERSP_SELECT, [](const MenuContext& c) { return Mode(c, "Lasso Trackers"); }},
    {IDM_PERSP_LASSOMESH, [](const MenuContext& c) { return Mode(c, "Lasso Vertices"); }},
    {IDM_PERSP_SELECTMSH, [](const MenuContext& c) { return Mode(c, "Lasso Meshes"); }},
    {IDM_PERSP_ADDPLANE, [](const MenuContext& c) { return Mode(c, "Add Card"); }},
    {IDM_PERSP_ADDVERT, [](const MenuContext& c) { return Mode(c, "Add vertices"); }},
    {IDM_PERSP_EDITMESH, [](const MenuContext& c) { return Mode(c, "Move Vertices"); }},
    {IDM_PERSP_SCRUB, [](const MenuContext& c) { return Mode(c, "Scrub Timebar"); }},
    {IDM_PERSP_ZOOM2D, [](const MenuContext& c) { return Mode(c, "Zoom 2D"); }},
    {IDM_PERSP_PAINTMD, [](const MenuContext& c) -> ItemState { return {c.view.InMode("Paint Alpha", kPaintOpen)}; }},
    {IDM_PERSP_PAINTLOOP, [](const MenuContext& c) -> ItemState { return {c.view.InMode("Paint Alpha", kPaintLoop)}; }},
    {IDM_PERSP_PENMD, [](const MenuContext& c) -> ItemState { return {c.view.InMode("Pen Alpha", kPenZigzag)}; }},
    {IDM_PERSP_SMPENMD, [](const MenuContext& c) -> ItemState { return {c.view.InMode("Pen Alpha", kPenSmooth)}; }},
    {IDM_PERSP_ADDSTER, [](const MenuContext& c) { return Mode(c, "Add Stereo 2nd"); }},
    {IDM_PERSP_CLEAREDIT,
     [](const MenuContext& c) -> ItemState {
       // Clearing is an action and never shows a check mark, hence the fixed false. Mesh 0 can be
       // the edit mesh, so the test is `>= 0`, and the item is greyed for a negative index.
       return {false, SceneWide(c.scene).GetMeshEdit() >= 0};
     }},
    {IDM_PERSP_CREATEMODE, [](const MenuContext& c) { return Mode(c, "Create mesh object"); }},
    {IDM_PERSP_ASSEMBLE, [](const MenuContext& c) { return Mode(c, "Assemble mesh"); }},
    {IDM_PERSP_SABERDELETE, [](const MenuContext& c) { return Mode(c, "Lightsaber deletion"); }},
    {IDM_PERSP_JEOCREATEMD, [](const MenuContext& c) { return Mode(c, "GeoH Create"); }},
    {IDM_PERSP_JEOSURFLASSOMD, [](const MenuContext& c) { return Mode(c, "GeoH Surface Lasso"); }},
    {IDM_PERSP_JEOTHRULASSOMD, [](const MenuContext& c) { return Mode(c, "GeoH Thru Lasso"); }},
    {IDM_PERSP_JEOPAINTLASSOMD, [](const MenuContext& c) { return Mode(c, "GeoH Paint"); }},
    {IDM_PERSP_JEOAIRBRUSHMD, [](const MenuContext& c) { return Mode(c, "GeoH Airbrush"); }},
    {IDM_PERSP_JEOSURFORTHRU, [](const MenuContext&) -> ItemState { return {Brush().through != 0}; }},
    {IDM_PERSP_JEOWEIBLURMD, [](const MenuContext& c) { return Mode(c, "GeoH Weight Blur"); }},
    {IDM_PERSP_JEODNTLASSOMD, [](const MenuContext& c) { return Mode(c, "GeoH Lasso to Do Not Track"); }},
    {IDM_PERSP_JEOBRUPDATING, [](const MenuContext&) -> ItemState { return {Brush().updating != 0}; }},
    {IDM_PERSP_SMUDGEMD, [](const MenuContext& c) { return Mode(c, "Smudge Mesh"); }},
    {IDM_PERSP_RELAXMD, [](const MenuContext& c) { return Mode(c, "Relax Mesh"); }},
    {IDM_PERSP_SOFTSMUDGE, [](const MenuContext&) -> ItemState { return {Brush().softly != 0}; }},
    {IDM_PERSP_RELAXLOCKBOUND, [](const MenuContext&) -> ItemState { return {Brush().lockBoundary != 0}; }},
    {IDM_PERSP_PINATAMD, [](const MenuContext& c) { return Mode(c, "Create/edit pins"); }},
    {IDM_PERSP_PLACELINK, [](const MenuContext& c) { return Mode(c, "Place Links on mesh"); }},
    {IDM_PERSP_GRIDMODE, [](const MenuContext& c) { return Mode(c, "Move Grid"); }},
};

/// Where the target mesh's texture is projected from.
constexpr StateRow kProjectionItems[] = {
    {IDM_PERSP_TEXFROMSHOT, [](const MenuContext& c) { return ProjectedFrom(c, -2); }},
    {IDM_PERSP_TEXFROMSHOTALP, [](const MenuContext& c) { return ProjectedFrom(c, -4); }},
    {IDM_PERSP_TEXFROMSHOTGRN, [](const MenuContext& c) { return ProjectedFrom(c, -3); }},
    {IDM_PERSP_TEXFROMROTOMASK, [](const MenuContext& c) { return ProjectedFrom(c, -5); }},
    {IDM_PERSP_FROZENCAMO, [](const MenuContext& c) { return ProjectedFrom(c, 0); }},
    {IDM_PERSP_CAMOUFLAGE, [](const MenuContext& c) { return ProjectedFrom(c, -1); }},
};

/// The grid's placements: the one the grid mode has is checked.
constexpr int kGridItems[] = {
    IDM_PERSP_FLOORGRID, IDM_PERSP_BACKGRID, IDM_PERSP_LEFTGRID, IDM_PERSP_CEILGRID, IDM_PERSP_FRONTGRID,
    IDM_PERSP_RIGHTGRID, IDM_PERSP_CUSTGRID, IDM_PERSP_CAMGRID,  IDM_PERSP_GOBFWD,   IDM_PERSP_GOBBWD,
    IDM_PERSP_GOBUPWD,   IDM_PERSP_GOBDNWD,  IDM_PERSP_GOBLFWD,  IDM_PERSP_GOBRTWD,
};

/// The selected mesh's own switches; greyed without one, and Reload without a file to reload from.
ItemState CastOrCatch(const MenuContext& c, int bit) {
  // One function serves both shadow items, which differ only in the bit they pass: 2 for casting
  // and 1 for catching.
  const int mesh = SelectedMesh(c);
  // Without a mesh the flags count as 0, which keeps -1 from being used as a row of the database.
  const int shadows = mesh >= 0 ? Db(c.scene).Get<int>(MESH, mesh, MESH_SHADOW) : 0;
  // The two bits are independent: a value of 3 checks both items, 2 checks Cast Shadows alone, and
  // 0 checks neither. Whether the item is enabled depends on there being a mesh and not on the
  // flags.
  return {(shadows & bit) != 0, mesh >= 0};
}

// Each row looks the selection up again for itself, so the rows share no state and can be moved or
// removed one by one.
constexpr StateRow kMeshItems[] = {
    {IDM_VPT_SHOWHIDE,
     [](const MenuContext& c) -> ItemState {
       const int mesh = SelectedMesh(c);
       // The `mesh >= 0` test appears twice for different ends: the first guards the database
       // read, and the second greys the item. A hidden mesh thus gives an unchecked but enabled
       // item, which can show it again.
       return {mesh >= 0 && Db(c.scene).Get<int>(MESH, mesh, MESH_SHOW) != 0, mesh >= 0};
     }},
    {IDM_IMP_RELOAD,
     [](const MenuContext& c) -> ItemState {
       const int mesh = SelectedMesh(c);
       // The left side must come first, since it keeps the file name from being read at index -1.
       // A mesh with no file name stored is selected all right, yet its item is still greyed.
       return {false, mesh >= 0 && !Db(c.scene).GetS(MESH, mesh, MESH_FILENAME).empty()};
     }},
    {IDM_VPT_CAST, [](const MenuContext& c) { return CastOrCatch(c, 2); }},
    {IDM_VPT_CATCH, [](const MenuContext& c) { return CastOrCatch(c, 1); }},
};

// The tables differ in length, and spans let one loop go through them all. A new table has no
// effect until it is listed here. The grid placements are left out because they are bare ids with
// one shared rule, which StateOf applies after this search.
constexpr std::span<const StateRow> kStateTables[] = {kViewItems, kSceneItems, kMainWindowItems,
                                                      kModeItems, kMeshItems,  kProjectionItems};

/// The check mark and enabled state of the menu's command `id` as the view and the scene now stand.
ItemState StateOf(Perspect& view, int id) {
  // Made anew for every item, so each command's function sees its own id along with the same view
  // and scene.
  const MenuContext c{view, view.scene, view.display, UiState(view.scene), id};
  // A plain search through every row is enough here, since it runs once per command when a menu is
  // built and the tables are short.
  for (const std::span<const StateRow> table : kStateTables) {
    for (const StateRow& row : table)
      if (row.id == id) return row.state(c);
  }
  // The view turns its current grid mode into the id of the matching item, and the item with that
  // id is the checked one, so at most one placement is checked at a time. For example, while the
  // mode maps to IDM_PERSP_BACKGRID, Back Grid is checked and Floor Grid, asked with its own id,
  // is not. Placements are never greyed here.
  if (std::ranges::find(kGridItems, id) != std::end(kGridItems)) return {view.GridModeMenuId(view.gridMode) == id};
  // Commands that simply do something, such as Frame All, have no row and end here, unchecked and
  // enabled.
  return {};
}

}  // namespace

// Builds the whole menu afresh for one showing. Check marks and enabled states are taken during
// the call and don't follow later changes, so a menu kept for later would show old states. Its
// items hold the view's address, so the view must outlive the menu.
MenuItems PerspectMenu(Perspect& view) {
  // The items' handlers run after this function has returned, so they copy this pointer instead of
  // referring to anything local.
  Perspect* v = &view;
  MrvI& scene = view.scene;
  // Makes the handler for one id, holding the view's pointer and the id by value. Layout entries,
  // toolbars and the custom mesh items are all given handlers from here, so they share the single
  // way in through OnCommand.
  const auto command = [v](int id) { return [v, id] { v->OnCommand(id); }; };
  // The user's mesh files follow the built-in kinds, listed afresh each time the menu opens.
  RebuildCustomMeshList(scene);
  // The menu's items in the layout's order, translated, with the toolbars ahead of the Toolbars submenu's first
  // separator.
  const std::function<MenuItems(const MenuTexts&)> build = [&](const MenuTexts& texts) {
    // Each level of the menu gets a list of its own, which the level above takes over as a
    // submenu.
    MenuItems items;
    for (const MenuText& text : texts) {
      // The order of these tests matters little for submenus, which have titles, but the empty
      // title must be caught before the last branch, or a separator would be looked up and shown
      // as a command.
      if (text.isSubmenu) {
        MenuItems submenu;
        // The comparison uses the English title, before translation, so the submenu is recognised
        // in every language. The title and the constant must stay the same, which is why the
        // layout uses the constant as well. A view without toolbars skips the loop and shows just
        // the layout's own entries.
        if (text.title == kToolbarsTitle && view.toolbars)
          for (size_t bar = 0; bar < view.toolbars->set.bars.size(); ++bar) {
            // The id is the toolbar's position added to a base, so the third toolbar has
            // kFirstToolbarCommand + 2. The number says nothing about which toolbar it is, so it
            // holds only while the set keeps its order.
            const int id = kFirstToolbarCommand + int(bar);
            // Toolbar names are used as they stand, while titles from the layout go through
            // Translate. The check mark shows whether the toolbar is visible.
            submenu.push_back(MenuItem(view.toolbars->set.bars[bar].name, command(id), id)
                                  .Checked(view.toolbars->set.bars[bar].visible));
          }
        // Builds the nested level by calling `build` again, which is why it is a std::function: a
        // plain lambda can't refer to itself by name. The results are appended, so the separator
        // that opens the Toolbars entries lands below the toolbars added above.
        for (MenuItem& item : build(text.items)) submenu.push_back(std::move(item));
        // Only the title is translated here, as the nested call has already dealt with the
        // entries. No state is looked up, so a submenu can be opened even when everything in it is
        // greyed.
        items.push_back(MenuItem(Translate(text.title), std::move(submenu)));
      } else if (text.title.empty()) {
        // An item made from nothing stands for the separator line.
        items.push_back({});
      } else {
        // Looked up by id alone, so the same command would show the same state wherever the layout
        // placed it.
        const ItemState state = StateOf(view, text.id);
        items.push_back(
            MenuItem(Translate(text.title), command(text.id), text.id).Checked(state.checked).Enabled(state.enabled));
      }
    }
    return items;
  };
  // The fixed part has to be complete before the steps below, because each of them is handed this
  // finished menu to work on.
  MenuItems menu = build(PerspectMenuTexts());
  // The layout ends with a separator after the two lock items, so whatever is added at the end of
  // the menu stands apart from them.
  view.FillLockMenu(menu);
  // Relies on the custom mesh list having been rebuilt at the start of this function. It is given
  // `command` so that its items act through the view like the rest.
  AddCustomMeshMenuItems(scene, menu, kCustomMeshCommands, command);
  // Comes after the custom mesh items are added and takes the same kCustomMeshCommands as that
  // step, so the two calls must agree on it.
  CheckCreateModeMenuItems(scene, menu, kCustomMeshCommands);
  return menu;
}
