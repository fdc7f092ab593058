// The orthographic viewport windows: pan, zoom and time scrubbing, picking and lasso selection, moving, turning and
// scaling the selection, the context menu and the saved view state. What they draw is in viewport_drawing.cpp.

#include "ui/viewports/viewport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/base/log.h"
#include "core/base/strings.h"
#include "core/language/language.h"
#include "core/math/handed.h"
#include "core/platform/application.h"
#include "core/platform/ids/mesh_control_ids.h"
#include "core/platform/ids/viewports_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/geoh/geoh_drag.h"
#include "engine/mesh/custom_meshes.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_links.h"
#include "engine/solve/spinal.h"
#include "engine/tracking/combine_trackers.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/delete_items.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_axes.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/things/thing.h"
#include "scene/items/things/thing_kind.h"
#include "scene/items/tracker_access.h"
#include "ui/gl/create_menu.h"
#include "ui/gl/gl_error_log.h"
#include "ui/gl/gl_palette.h"
#include "ui/gl/ogl_tip.h"
#include "ui/gl/selection_text.h"
#include "ui/gl/view_canvas.h"
#include "ui/gl/view_surface.h"
#include "ui/mesh/light_panel.h"
#include "ui/mesh/xyz_panel.h"
#include "ui/solver/coordinate_pick.h"
#include "ui/viewports/quad_view.h"
#include "ui/viewports/view_state_entries.h"
#include "ui/viewports/viewport_edit.h"
#include "ui/viewports/viewport_internal.h"
#include "ui/window/commands.h"
#include "ui/window/key_map.h"
#include "ui/window/main_window.h"
#include "ui/window/pane_kinds.h"
#include "ui/window/scene_window.h"
#include "ui/window/time_scrub.h"
#include "ui/window/view_state.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/editor.h"
#include "widgets/cursors.h"
#include "widgets/menus/popup_menu.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip_provider.h"
#include "widgets/view_class.h"
#include "widgets/widget.h"

using namespace viewport_internal;

namespace {

constexpr int kClickSlop = 3;  // pixels

// The Control state at the start of the turning or scaling step, and the angle or factor reached before it. One pair
// serves every viewport (main thread only): only the window that holds the mouse capture drags.
bool bankedControl = false;
double bankedAmount = 0;

bool IsCamera(MrvI& scene, int object) { return Objects(scene).GetObjCamera(object) == object; }

}  // namespace

namespace {

int SelectedMeshCount(const MrvI& scene) {
  int count = 0;
  for (int mesh = 0; mesh < Db(scene).Count(MESH); ++mesh) count += IsMeshSelected(Db(scene), mesh);
  return count;
}

/// The OpenGL viewport's tooltips: a tip's change repaints the viewport and every window inside it.
class VGLttipHolder final : public GLViewTipHolder {
 public:
  VGLttipHolder(HWND view, TipSource tipAt, const GLFont* font, IPoint clientSize)
      : GLViewTipHolder(view, std::move(tipAt), font, clientSize, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW) {}
};

/// The create-object menu's built-in kinds, in the keyboard map's order.
constexpr std::pair<const char*, int> kCreationItems[] = {
    {"Box", IDM_VPT_CREA_BOX},         {"Pyramid", IDM_VPT_CREA_PYR},     {"Plane", IDM_VPT_CREA_PLN},
    {"Sphere", IDM_VPT_CREA_SPH},      {"Cylinder", IDM_VPT_CREA_CYL},    {"Cone", IDM_VPT_CREA_CON},
    {"Disk", IDM_VPT_CREA_DISK},       {"Hemisphere", IDM_VPT_CREA_HEMI}, {"Dummy Cam", IDM_VPT_CREA_DCAM},
    {"Earthling", IDM_VPT_CREA_MAN},   {"Teapot", IDM_VPT_CREA_POT},      {"Matrix", IDM_VPT_CREA_MAT},
    {"Extra Point", IDM_VPT_CREA_XPT}, {"Flex", IDM_VPT_CREA_FLEX},
};

class Viewport;
void ViewportGLSetup(Viewport& viewport, HWND window);
void ViewportGLTeardown(Viewport& viewport, HWND window);

class Viewport : public Widget, private TTipBase {
 public:
  Viewport(MrvI& scene, PaneKind kind, HWND parent) : Widget("Viewport", parent), scene_(scene), kind_(kind) {
    mapping_.axes = AxesOf(kind);
    if (UiState(scene).openGLViewports) ViewportGLSetup(*this, window);
    if (!surface_) surface_ = std::make_unique<ViewSurface>(window, false);
  }

  /// Takes up the pan and zoom this kind of viewport had when its state was last saved. The zoom is kept per pixel of
  /// width, so the same world width shows at any window size; without a saved zoom the view shows 1 pixel a unit.
  void RestoreViewState() {
    // Pan and zoom are no step of the history: a rebuilt layout or a project save leaves undo as it was.
    const WFPUndoBase::Suppress quiet(PresetStore());
    ViewStateEdit edit;
    if (!LayoutHistoryReplaying()) {
      registered_ = VuCache::OpenView(edit, IDM_VIEW_FILLWIN, int(kind_), false, window);
    } else if (WFPreset* holder = VuCache::Holder()) {
      // The history may not be written while it replays: the saved values are only read, and the window joins the
      // cache when its state is next saved.
      if (const int index = VuCache::FindEntry(*holder, IDM_VIEW_FILLWIN, int(kind_)); index >= 0)
        edit.Attach(holder->Child(index));
    }
    const int width = std::max(Size().x, 1);
    mapping_.width = Size().x, mapping_.height = Size().y;
    const MvPoint centre = edit.GetPoint("ori", {mapping_.centerAcross, mapping_.centerUp});
    mapping_.centerAcross = centre.x, mapping_.centerUp = centre.y;
    const double perPixel = edit.GetDouble("siscale", mapping_.pixelsPerUnit / width);
    mapping_.pixelsPerUnit = perPixel > 0 && std::isfinite(perPixel) ? perPixel * width : 1;
    stateRestored_ = true;
  }
  void SaveViewState() {
    if (LayoutHistoryReplaying()) return;
    const WFPUndoBase::Suppress quiet(PresetStore());
    ViewStateEdit edit;
    if (!registered_) {
      registered_ = VuCache::OpenView(edit, IDM_VIEW_FILLWIN, int(kind_), false, window);
      edit.Commit();
    }
    if (!VuCache::SaveViewState(edit, window)) return;
    const IPoint size = Size();
    mapping_.width = size.x, mapping_.height = size.y;
    edit.SetDouble("siscale", mapping_.pixelsPerUnit / std::max(size.x, 1));
    edit.SetPoint("ori", {mapping_.centerAcross, mapping_.centerUp});
  }

  void ResizeEvent(SizeEvent&) override {
    // The visible world width stays as it was.
    const IPoint size = Size();
    // A width of 0 counts as 1 both ways, so a pane collapsed to nothing and opened again gets its zoom back. The
    // pane's first sizing comes before its saved zoom is read (CreateViewportPane) and leaves the zoom alone.
    const double perPixel = mapping_.pixelsPerUnit / std::max(mapping_.width, 1);
    if (stateRestored_) mapping_.pixelsPerUnit = perPixel * std::max(size.x, 1);
    mapping_.width = size.x, mapping_.height = size.y;
    if (glTip_) glTip_->clientSize = size;
    altLook_ = 0;
    RepaintNow();
  }

  /// The paint routine of the window's paint message: the scene, the lasso, the title, the grid-size label and the
  /// axis triad, through the view's OpenGL surface (or its device context when OpenGL is off).
  void PaintViewportGL() {
    // While a background job writes the scene the view shows only its background rather than read it.
    if (const auto& busy = TheToolkitHost().sceneBusy; busy && busy()) {
      return surface_->PaintBackground(UiColor::View3DBackground);
    }
    const IPoint size = Size();
    mapping_.width = size.x, mapping_.height = size.y;
    surface_->SetDoubleBuffered(UiState(scene_).view_flags & VIEW_DOUBLE_BUFFER);
    surface_->Paint(UiColor::View3DBackground, [&](ViewCanvas& canvas) {
      DrawViewportScene(canvas, scene_, mapping_);
      if (drag_ == Drag::Lasso || drag_ == Drag::Unlasso) DrawViewportLasso(canvas, lasso_);
      // The scene leaves anti-aliasing on for the lasso; the texts and marks after it are not smoothed.
      canvas.SetSmooth(false);
      canvas.SetLineWidth(1);
      canvas.SetColor(UiColor::ViewportLabels);
      // With OpenGL the title's pen is on its baseline at (4, 12); the device context places its top left at (4, 4).
      const std::string title =
          std::string(mapping_.axes.name) + (UiState(scene_).edit_pivots ? " *** EDIT PIVOTS ***" : "");
      if (canvas.IsOpenGL())
        canvas.Text({4, 12}, title, kAnchorBaseline);
      else
        canvas.Text({4, 4}, title);
      if (UiState(scene_).show_viewport_spacing) {
        const double spacing = GridSpacing(mapping_.pixelsPerUnit);
        char text[32];
        std::snprintf(text, sizeof text, spacing >= 1e-6 && spacing <= 1e6 ? "%g" : "%.0e", spacing);
        canvas.Text({mapping_.width - 4, mapping_.height - 4}, text, kAnchorRight | kAnchorBottom);
      }
      DrawViewportAxisTriad(canvas, scene_, mapping_, altLook_ != 0);
      // OpenGL frames the view in black; the device context leaves it unframed.
      if (canvas.IsOpenGL()) {
        canvas.SetColor(Color{0, 0, 0});
        canvas.Box({0, 0}, {mapping_.width - 1, mapping_.height - 1});
      }
    });
  }

  void MouseWheelEvent(WheelEvent& event) override {
    WheelZoom(mapping_, event.delta, event.pos.x, event.pos.y);
    ShowDisplayedArea();
    RepaintNow();
  }
  /// Repaints the view and its children at once rather than when the queue next paints.
  void RepaintNow() { RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW); }
  /// The visible area in world units, in the status line.
  void ShowDisplayedArea() const {
    ShowStatus(StringPrintf("Display: %lgW x %lgH", mapping_.width / mapping_.pixelsPerUnit,
                            mapping_.height / mapping_.pixelsPerUnit));
  }
  // The middle button pans, or with Control scrubs time; the right button zooms. The left button picks the tracker of
  // a three-point set-up or a light's ray while one is wanted; otherwise a click selects, a drag from an item moves,
  // turns or scales the selection by the tool, and a drag from empty space lassoes trackers (with Control, off).
  void MousePressEvent(MouseEvent& event) override {
    if (drag_ != Drag::None) {
      if (event.Right()) CancelDrag(true);
      return;
    }
    press_ = event.pos;
    if (event.Middle() && event.Control()) {
      drag_ = Drag::Scrub;
      scrub_.BeginScrub(scene_, window, Focus(scene_).ActiveObject(), Keys(event), event.pos);
    } else if (event.Middle()) {
      drag_ = Drag::Pan;
      savedCentre = {mapping_.centerAcross, mapping_.centerUp};
      SetCapture(window);
      HoldCursor(IDC_SIZEALL);
    } else if (event.Right()) {
      drag_ = Drag::Zoom;
      zoomPressX = event.pos.x, zoomPressY = event.pos.y;
      zoomed_ = false;
      SetCapture(window);
      HoldCursor(kCursorZoom);
    } else if (event.Left() && ViewportFlexEndPick().armed && ViewportFlexEndPick().armed()) {
      PlaceFlexEnd(event.pos);
    } else if (event.Left() && CoordSetupStep(scene_) != CoordinateStep::Off) {
      PickCoordinate(event.pos);
    } else if (event.Left() && LightPickMode() != LightPick::None) {
      PickLightRay(event.pos);
    } else if (event.Left() && IsKeyDown(VK_MENU) && HasStereoPartner()) {
      LinkStereoTracker(event.pos);
    } else if (event.Left() && UiState(scene_).create_msh_mode && UiState(scene_).create_type >= 0) {
      // The creation tool: a press starts the object or its next stage.
      if (CreateToolPending(scene_) || CreateItemAt(scene_, VptCreator(mapping_, window), ToPoint(event.pos))) {
        drag_ = Drag::Create;
        createBetweenPresses_ = false;
        SetCapture(window);
        HoldCursor(IDC_CROSS);
      }
    } else if (event.Left()) {
      drag_ = Drag::Press;
      pivotPress_ = event.pos;
      lasso_.clear();
      bankedControl = event.Control();
      bankedAmount = UiState(scene_).tool_type == 2 ? 1 : 0;
      SetCapture(window);
      HoldCursor(IDC_CROSS);
    }
  }
  void MouseMoveEvent(MouseEvent& event) override {
    switch (drag_) {
      case Drag::Pan:
        // From the centre at the press, so that a cancel can put it back.
        mapping_.centerAcross = savedCentre.x - (event.pos.x - press_.x) / mapping_.pixelsPerUnit;
        mapping_.centerUp = savedCentre.y + (event.pos.y - press_.y) / mapping_.pixelsPerUnit;
        RepaintNow();
        break;
      case Drag::Scrub: scrub_.ScrubTo(Keys(event), event.pos); break;
      case Drag::Zoom:
        if (const int dy = event.pos.y - press_.y; std::abs(dy) > 2) {
          WheelZoom(mapping_, -dy, zoomPressX, zoomPressY);
          ShowDisplayedArea();
          press_.y = event.pos.y;
          zoomed_ = true;
          Invalidate();
          WrapCursorForDrag(window, MAKELPARAM(event.pos.x, event.pos.y), &press_.x, &press_.y);
        }
        return;
      case Drag::Press: {
        const IPoint moved = event.pos - press_;
        if (std::abs(moved.x) > kClickSlop || std::abs(moved.y) > kClickSlop) StartDrag(event);
        if (drag_ == Drag::Lasso || drag_ == Drag::Unlasso) LassoStep(event.pos);
        if (drag_ == Drag::Transform) DragStep(event);
        break;
      }
      case Drag::Lasso:
      case Drag::Unlasso: LassoStep(event.pos); break;
      case Drag::Transform: DragStep(event); break;
      case Drag::Create:
        if (createBetweenPresses_) {
          // Between the presses the view keeps the mouse only while it is over the view, so that a press elsewhere,
          // such as on the tool's own button, reaches its window; back over the view, the moves shape the stage again.
          const RECT client = GetClientRect(window);
          if (!PtInRect(&client, POINT{event.pos.x, event.pos.y})) {
            drag_ = Drag::None;
            createBetweenPresses_ = false;
            ReleaseCapture();
            RestoreCursor();
            break;
          }
        }
        DragCreatedItem(scene_, VptCreator(mapping_, window), Keys(event), ToPoint(event.pos));
        Windows(scene_).RedrawAll();
        break;
      case Drag::None:
        // Between the presses of an object that needs several, the moves shape its next stage.
        if (UiState(scene_).create_msh_mode && CreateToolPending(scene_)) {
          DragCreatedItem(scene_, VptCreator(mapping_, window), Keys(event), ToPoint(event.pos));
          Windows(scene_).RedrawAll();
        }
        break;
    }
    ShowPosition(event.pos);
  }
  void MouseReleaseEvent(MouseEvent& event) override {
    const Drag ended = drag_;
    const bool matches = ended == Drag::Pan || ended == Drag::Scrub ? event.Middle()
                         : ended == Drag::Zoom                      ? event.Right()
                                                                    : event.Left();
    if (ended == Drag::None || !matches) return;
    if (ended == Drag::Create) {
      // An object that needs further presses keeps the drag and the capture: the moves shape its next stage.
      createBetweenPresses_ = !FinishCreateStage(scene_, VptCreator(mapping_, window), Keys(event), ToPoint(event.pos));
      if (!createBetweenPresses_) {
        drag_ = Drag::None;
        ReleaseCapture();
        RestoreCursor();
      }
      return Windows(scene_).RedrawAll();
    }
    drag_ = Drag::None;
    if (ended == Drag::Scrub) return scrub_.EndScrub();
    ReleaseCapture();
    RestoreCursor();
    if (ended == Drag::Zoom && !zoomed_) {
      // The window fills the menu (the user's mesh files read afresh, the keys' labels put in) before it opens.
      SendMessage(window, WM_PREPAREVIEWMENU, 0, 0);
      return menu_.Show();
    }
    if (ended == Drag::Lasso || ended == Drag::Unlasso) return FinishLasso(ended == Drag::Lasso);
    if (ended == Drag::Press) Click(event.pos, event.Shift());
    if (ended == Drag::Transform) FinishTransform();
  }
  void KeyPressEvent(KeyEvent& event) override {
    if (event.key == VK_ESCAPE && drag_ == Drag::None && CreateToolPending(scene_)) {
      CancelCreate(scene_);
      event.accepted = true;
      return;
    }
    if (event.key == VK_ESCAPE && drag_ != Drag::None) {
      CancelDrag(true);
      event.accepted = true;
    }
  }
  void FocusOutEvent() override { ShowStatus(""); }
  /// The view's context menu: the tool, what a drag affects, the zoom, and what the viewports show.
  MenuItems GetActions(IPoint) override {
    MrvI* scene = &scene_;
    const bool creating = UiState(scene_).create_msh_mode != 0;
    const auto tool = [scene](int type) {
      return [scene, type] {
        static constexpr int kPanelButtons[] = {IDC_3D_MOV, IDC_3D_ROT, IDC_3D_SCL};
        // Exactly what the 3-D panel's like-named button does; the create mode stays as that leaves it.
        Action(*scene, kPanelButtons[type]);
      };
    };
    // A setting that changes what the views show repaints them; one that only changes what a drag does leaves them.
    const auto toggle = [scene](int InterfaceState::*member, int value, bool redraw = true) {
      return [scene, member, value, redraw] {
        &UiState(*scene)->*member = &UiState(*scene)->*member == value ? 0 : value;
        if (redraw) Windows(*scene).RedrawAll();
      };
    };
    // Whole object or whole scene, on or off, as the perspective views and the 3-D panel set it: on locks the
    // selection and selects the active object.
    const auto whole = [scene](int mode) {
      return [scene, mode] {
        SetWholeMode(*scene, UiState(*scene).affect_whole == mode ? 0 : mode);
        Windows(*scene).RedrawAll();
      };
    };
    // The display settings are the main window's View menu commands.
    const auto viewCommand = [scene](int command) {
      return [scene, command] { SendMessage(MainWindowOf(*scene), WM_COMMAND, WPARAM(command), 0); };
    };
    // The mesh items act on a selected mesh, as the 3-D panel's controls do.
    const ThingPtr selection = MakeSelectionThing(scene_, true);
    const int mesh = selection && selection->Kind() == THING_MESH ? selection->MeshIndex() : -1;
    const int shadows = mesh >= 0 ? Db(scene_).GetOr(0, MESH, mesh, MESH_SHADOW) : 0;
    const auto panelAction = [scene](int control) { return [scene, control] { Action(*scene, control, 1); }; };
    // What a press in create mode makes: the built-in kinds, then the user's mesh files; the main window's commands
    // choose the kind for every view.
    MenuItems creation;
    for (const auto& [text, command] : kCreationItems)
      creation.push_back(MenuItem(Translate(text), viewCommand(command), command));
    MenuItems menu{
        MenuItem("Move"_tr, tool(0), IDM_VPT_MOVE).Checked(UiState(scene_).tool_type == 0 && !creating),
        MenuItem("Rotate"_tr, tool(1), IDM_VPT_ROTATE).Checked(UiState(scene_).tool_type == 1 && !creating),
        MenuItem("Scale"_tr, tool(2), IDM_VPT_SCALE).Checked(UiState(scene_).tool_type == 2 && !creating),
        {},
        MenuItem("Create"_tr, panelAction(IDC_3D_CREATE), IDM_VPT_CREATE).Checked(creating),
        MenuItem("Creation Object"_tr, std::move(creation)),
        MenuItem("Lock Selection"_tr, panelAction(IDC_3D_LOCK), IDM_VPT_LOCKSEL).Checked(UiState(scene_).should_lock),
        MenuItem("Affect Whole Object"_tr, whole(1), IDM_VPT_WHOLE).Checked(UiState(scene_).affect_whole == 1),
        MenuItem("Affect Whole Scene"_tr, whole(2), IDM_VPT_WHOLESCENE).Checked(UiState(scene_).affect_whole == 2),
        MenuItem("Whole Affects Meshes"_tr, toggle(&InterfaceState::whole_affects_meshes, 1, false), IDM_VPT_WHOLEMESH)
            .Checked(UiState(scene_).whole_affects_meshes),
        MenuItem("Object Coordinates"_tr, panelAction(IDC_3D_COSYS), IDM_VPT_WLD_OBJ)
            .Checked(UiState(scene_).tool_cosys == 1),
        MenuItem("Edit Pivots"_tr, viewCommand(IDM_EDIT_PIVOTS), IDM_EDIT_PIVOTS).Checked(UiState(scene_).edit_pivots),
        MenuItem("Lock Children"_tr, viewCommand(IDM_EDIT_LOCKCHILDREN), IDM_EDIT_LOCKCHILDREN)
            .Checked(UiState(scene_).lock_children),
        MenuItem("Adjust Rig"_tr, viewCommand(IDM_EDIT_ADJUSTRIG), IDM_EDIT_ADJUSTRIG)
            .Checked(UiState(scene_).adjust_rig),
        {},
        MenuItem(
            "Zoom to Fill"_tr, [this] { ZoomToFillView(); }, IDM_VPT_ZOOM2FILL),
        MenuItem("Show Viewport Spacing"_tr, toggle(&InterfaceState::show_viewport_spacing, 1), IDM_VPT_SHOWVPSPC)
            .Checked(UiState(scene_).show_viewport_spacing),
        {},
        MenuItem("Show 3-D Points"_tr, viewCommand(IDM_VIEW_SHOWPTS), IDM_VIEW_SHOWPTS)
            .Checked(UiState(scene_).view_flags & VIEW_POINTS),
        MenuItem("Show Seeds"_tr, viewCommand(IDM_VIEW_SHOWSEEDS), IDM_VIEW_SHOWSEEDS)
            .Checked(UiState(scene_).view_flags & VIEW_SEEDS),
        MenuItem("Show Names in Viewports"_tr, viewCommand(IDM_VIEW_TKNAMINVPT), IDM_VIEW_TKNAMINVPT)
            .Checked(UiState(scene_).taffy_flags & TAFFY_LABELS),
        MenuItem("3-D Points as Dots"_tr, viewCommand(IDM_VIEW_DOTS3D), IDM_VIEW_DOTS3D)
            .Checked(UiState(scene_).taffy_flags & TAFFY_SOLVED_DOTS),
        {},
        MenuItem("Show/Hide"_tr, panelAction(IDC_3D_SHOW), IDM_VPT_SHOWHIDE)
            .Checked(mesh >= 0 && Db(scene_).GetOr(0, MESH, mesh, MESH_SHOW))
            .Enabled(mesh >= 0),
        MenuItem("Cast Shadows"_tr, panelAction(IDC_3D_CAST), IDM_VPT_CAST).Checked(shadows & 2).Enabled(mesh >= 0),
        MenuItem("Catch Shadows"_tr, panelAction(IDC_3D_RECV), IDM_VPT_CATCH).Checked(shadows & 1).Enabled(mesh >= 0),
        MenuItem(
            "Delete"_tr, [scene] { DeleteXyzSelection(*scene); }, IDM_VPT_DELETE)
            .Enabled(mesh >= 0),
        MenuItem("Reload Mesh"_tr, panelAction(IDC_3D_RELOAD), IDM_IMP_RELOAD)
            .Enabled(mesh >= 0 && !Db(scene_).GetS(MESH, mesh, MESH_FILENAME).empty()),
        {},
        MenuItem("Show no paths"_tr, viewCommand(IDM_VIEW_NOPATH), IDM_VIEW_NOPATH)
            .Checked(UiState(scene_).show_path == 0),
        MenuItem("Show all paths"_tr, viewCommand(IDM_VIEW_ALLPATH), IDM_VIEW_ALLPATH)
            .Checked(UiState(scene_).show_path == 1),
        MenuItem("Show selected object path"_tr, viewCommand(IDM_VIEW_SELPATH), IDM_VIEW_SELPATH)
            .Checked(UiState(scene_).show_path == 2),
        MenuItem("Show selected and child paths"_tr, viewCommand(IDM_VIEW_SELCHLDPATH), IDM_VIEW_SELCHLDPATH)
            .Checked(UiState(scene_).show_path == 3),
        MenuItem("Show keys on seed paths"_tr, viewCommand(IDM_VIEW_SHOWSEEDKEYS), IDM_VIEW_SHOWSEEDKEYS)
            .Checked(UiState(scene_).show_seed_keys),
        MenuItem("Use object color for path"_tr, viewCommand(IDM_VIEW_OBJCOLORPATH), IDM_VIEW_OBJCOLORPATH)
            .Checked(UiState(scene_).show_obj_color_path),
    };
    AddCustomMeshMenuItems(scene_, menu, kCustomMeshCommands, viewCommand);
    CheckCreateModeMenuItems(scene_, menu, kCustomMeshCommands);
    return menu;
  }

  void ZoomToFillView() {
    ZoomToFill(scene_, mapping_);
    Invalidate();
  }

  /// Creation shows the wand; the tool's own cursor shows over what it would take, or over anything while the
  /// selection of an object or mesh is locked.
  int CursorAt(const IPoint& at) const {
    if (UiState(scene_).create_msh_mode && UiState(scene_).create_type >= 0) return kCursorWand;
    const int selected = SceneClassOfThing(Db(scene_).GetOr(-1, SCENE, SCENE_SELECTEDKIND));
    const bool lockedOnItem = UiState(scene_).should_lock && (selected == OBJECT || selected == MESH);
    if (!lockedOnItem && !ViewportPick(scene_, mapping_, Focus(scene_).CurrentFrame(), at)) return IDC_ARROW;
    constexpr int kToolCursors[] = {kCursorMove, kCursorRotate, kCursorScale};
    return UiState(scene_).tool_type >= 0 && UiState(scene_).tool_type < 3 ? kToolCursors[UiState(scene_).tool_type]
                                                                           : kCursorSplitCross;
  }

  /// The name of the item under the pointer. The tip code tells an automatic tracker's tip (87) and a supervised
  /// one's (86) from the others' (73).
  bool TipAt(HWND, IPoint point, std::string& text) override {
    return ViewportTipAt(scene_, mapping_, Focus(scene_).CurrentFrame(), point, text, tipCode) && !text.empty();
  }
  int TipCode() const override { return tipCode; }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // A press or a routed wheel turn gives the view the keys.
    FocusOnClick(window, message);
    // In object coordinates the view follows the active object at the current frame.
    if (message != WM_DESTROY) mapping_.local = ViewportLocal(scene_, Focus(scene_).CurrentFrame());
    if (drag_ == Drag::None) {
      if (glTip_)
        OGLTip::TTipHandler(glTip_.get(), window, message, wParam, lParam);
      else
        TTipBase::HandleMessage(window, message, wParam, lParam);
    }
    if (message == WM_SETCURSOR && LOWORD(lParam) == HTCLIENT) {
      const IPoint screen = PointerScreenPos();
      POINT at{screen.x, screen.y};
      ScreenToClient(window, &at);
      SetCursor(LoadAppCursor(CursorAt({int(at.x), int(at.y)}), altLook_));
      return 1;
    }
    if ((message >= WM_MOUSEMOVE && message <= WM_MBUTTONDBLCLK) || message == WM_CAPTURECHANGED ||
        message == WM_KEYDOWN)
      TraceMouseMessage(window, message, drag_ == Drag::Transform ? int(Drag::Press) : int(drag_));
    // Another window took the mouse: the gesture ends as if it had not begun. Our own releases come after the
    // gesture has ended, so they find nothing to cancel.
    if (message == WM_CAPTURECHANGED && HWND(lParam) != window && drag_ != Drag::None) CancelDrag(false);
    if (message == WM_PAINT) {
      PaintViewportGL();
      return 0;
    }
    if (message == WM_COMMAND) {
      // The command port's clients hear of each command's start and end.
      const UIEventScope report(int(LOWORD(wParam)), window);
      if (LOWORD(wParam) == IDM_VPT_ZOOM2FILL) {
        ZoomToFillView();
        return 0;
      }
      // The menu's items run through the point (-1, -1); any other command is the main window's.
      for (MenuItem& item : GetActions({-1, -1}))
        if (item.id == int(LOWORD(wParam)) && item.action) {
          item.action();
          return 0;
        }
      if (MainWindowOf(scene_)) SendMessage(MainWindowOf(scene_), WM_COMMAND, wParam, lParam);
      return 0;
    }
    if (message == WM_PREPAREVIEWMENU || message == WM_GETVIEWMENU) {
      // The user's mesh files are listed afresh each time the menu opens.
      RebuildCustomMeshList(scene_);
      menu_.SetItems(GetActions({-1, -1}));
      UpdateMenuShortcuts(menu_.Handle(), kKeysViewport);
      return LRESULT(menu_.Handle());
    }
    if (message == kMsgRefreshReadout) {
      ShowPosition(readoutAt_);
      return 0;
    }
    if (message == WM_SAVEVIEWSTATE) {
      SaveViewState();
      return 1;
    }
    if (message == WM_DESTROY && registered_ && !LayoutHistoryReplaying()) {
      const WFPUndoBase::Suppress quiet(PresetStore());
      VuCache::CloseView(window);
    }
    if (message == WM_DESTROY && glTip_) ViewportGLTeardown(*this, window);
    if (message == WM_VIEWWHEEL) {
      WheelZoom(mapping_, int16_t(HIWORD(wParam)), int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam)));
      ShowDisplayedArea();
      RepaintNow();
      return 1;
    }
    return Widget::WindowProc(message, wParam, lParam);
  }

 private:
  void Click(IPoint at, bool shift) {
    const ThingPtr picked = ViewportPick(scene_, mapping_, Focus(scene_).CurrentFrame(), at);
    const int tracker = picked ? picked->TrackerIndex() : -1;
    if (UiState(scene_).should_lock) return;
    Db(scene_).Begin();
    const char* name = "Select in viewport";
    if (picked && picked->Kind() == THING_MESH && shift) {
      SelectMesh(Db(scene_), picked->MeshIndex(), !IsMeshSelected(Db(scene_), picked->MeshIndex()));
      name = "Toggle Mesh Selection";
    } else if (tracker >= 0 && shift) {
      Trackers(scene_).SetTkSelected(tracker, !Trackers(scene_).IsTkSelected(tracker));
      name = "Toggle tracker selection";
    } else if (tracker >= 0 && UiState(scene_).delete_trk_mode) {
      const int list[] = {tracker};
      DeleteTrackers(scene_, list);
      name = "Delete tracker";
    } else if (tracker >= 0) {
      SelectThing(scene_, picked.get());
      name = "Select tracker";
    } else {
      SelectThing(scene_, picked.get());
      if (!picked) name = "Deselect in viewport";
    }
    Db(scene_).Accept(name);
    Windows(scene_).RedrawAll();
  }

  /// Each step of a lasso takes back the previous step's selection and selects (or deselects) what the lasso now
  /// encloses, so that the view shows the outcome while the lasso is drawn.
  void LassoStep(IPoint at) {
    ExtendLasso(scene_, lasso_, ToPoint(at));
    if (lasso_.size() >= 3) {
      Db(scene_).SubCancel();
      ApplyLasso(scene_, mapping_, Focus(scene_).CurrentFrame(), lasso_, drag_ == Drag::Lasso);
    }
    Windows(scene_).RedrawAll();
  }

  /// A lasso of fewer than two points only cleared the selection; in the delete-trackers mode a selecting lasso
  /// deletes what it took.
  void FinishLasso(bool select) {
    const char* name = "Lasso Selection";
    if (lasso_.size() < 2) {
      name = "Clear Selection";
    } else if (select && UiState(scene_).delete_trk_mode) {
      const std::vector<int> lassoed = Trackers(scene_).SelectedTrackers();
      DeleteTrackers(scene_, lassoed);
      name = "Delete lassoed trackers";
    }
    Db(scene_).Accept(name);
    lasso_.clear();
    Windows(scene_).RedrawAll();
  }

  /// While the flex panel waits for a flex's start or end, a click on an item places it there.
  void PlaceFlexEnd(IPoint at) {
    const ThingPtr picked = ViewportPick(scene_, mapping_, Focus(scene_).CurrentFrame(), at);
    if (!picked) return;
    Db(scene_).Begin();
    if (!ViewportFlexEndPick().place(scene_, picked.get())) return Db(scene_).Cancel();
    Db(scene_).Accept("Set start/end of flex");
    Windows(scene_).RedrawAll();
  }

  static WPARAM Keys(const MouseEvent& event) {
    return (event.Control() ? MK_CONTROL : 0) | (event.Shift() ? MK_SHIFT : 0);
  }

  /// The tracker of the three-point set-up's current step.
  void PickCoordinate(IPoint at) {
    const ThingPtr picked = ViewportPick(scene_, mapping_, Focus(scene_).CurrentFrame(), at);
    if (picked && picked->TrackerIndex() >= 0) PickCoordinateTracker(scene_, picked->TrackerIndex());
    Invalidate();
  }

  /// Shows the cursor of a gesture, keeping the one it replaces for its end.
  void HoldCursor(int cursor) { savedCursor_ = SetCursor(LoadAppCursor(cursor, altLook_)); }
  void RestoreCursor() {
    if (savedCursor_) SetCursor(std::exchange(savedCursor_, nullptr));
  }

  void PickLightRay(IPoint at) {
    const ThingPtr picked = ViewportPick(scene_, mapping_, Focus(scene_).CurrentFrame(), at);
    if (!picked || picked->Kind() != THING_TRACKER) return;
    Db(scene_).Begin();
    PickLightRayTracker(scene_, picked->TrackerIndex());
    Db(scene_).Accept("Set ray to tracker");
    Windows(scene_).RedrawAll();
  }

  bool HasStereoPartner() const {
    const int object = Focus(scene_).ActiveObject();
    const int shot = object >= 0 ? Objects(scene_).GetObjShot(object) : -1;
    return shot >= 0 && shot < Db(scene_).Count(SHOT) && Shots(scene_).GetStereoPartner(shot) >= 0;
  }

  /// Links the selected tracker with the one clicked, across the stereo pair, and flashes the one clicked.
  void LinkStereoTracker(IPoint at) {
    const ThingPtr picked = ViewportPick(scene_, mapping_, Focus(scene_).CurrentFrame(), at);
    if (!picked || picked->Kind() != THING_TRACKER) return;
    Db(scene_).Begin();
    LinkStereoPair(scene_, picked->TrackerIndex());
    Db(scene_).Accept("Set linked tracker");
    WindowState(scene_).flashTrackers = {picked->TrackerIndex()};
    FlashTrackers(scene_);
    Windows(scene_).RedrawAll();
  }

  /// The press became a drag: of the item under it, which becomes the selection unless the selection is locked, or
  /// else of a lasso.
  void StartDrag(const MouseEvent& event) {
    pickedChild = -1;
    ThingPtr picked = ViewportPick(scene_, mapping_, Focus(scene_).CurrentFrame(), press_, &pickedChild);
    dragChild = -1;
    if (!UiState(scene_).should_lock && !picked) {
      drag_ = event.Control() ? Drag::Unlasso : Drag::Lasso;
      Db(scene_).Begin();
      if (!event.Control() && !event.Shift()) Trackers(scene_).ClearTkSelection();
      Db(scene_).SubStart();
      lasso_.clear();  // the move that started the lasso adds its first point
      return;
    }
    if (!UiState(scene_).should_lock) {
      Db(scene_).Begin();
      // A mesh of a selection of several meshes moves them all.
      const bool keepMeshes = picked->Kind() == THING_MESH && IsMeshSelected(Db(scene_), picked->MeshIndex()) &&
                              SelectedMeshCount(scene_) > 1;
      if (!keepMeshes) SelectThing(scene_, picked.get());
      Db(scene_).Accept("Select in viewport");
      // A press on a bone scales the distance to the child at its end.
      dragChild = pickedChild;
    }
    grabbed_ = std::move(picked);
    Db(scene_).Begin();
    Db(scene_).SubStart();
    drag_ = Drag::Transform;
    // A moved or turned camera or object takes its path along as a spine.
    if (UiState(scene_).tool_type == 0 || UiState(scene_).tool_type == 1)
      SpinalBegin(scene_, UiState(scene_).tool_type == 0 ? SpinalEdit::Position : SpinalEdit::Orientation);
  }

  /// The centre of turning and scaling: about the grabbed item while meshes are selected, else about the selection.
  Vector Pivot(int frame) const {
    const ThingPtr selection = SelectedMeshCount(scene_) ? nullptr : MakeSelectionThing(scene_);
    return PickPivot(scene_, mapping_, SelectedMeshCount(scene_) ? grabbed_.get() : selection.get(), frame,
                     pivotPress_);
  }

  /// Undoes the previous step and applies the whole change from the press again.
  void DragStep(const MouseEvent& event) {
    const ThingPtr selection = MakeSelectionThing(scene_, true);
    if (!selection && !SelectedMeshCount(scene_)) return;
    Db(scene_).SubCancel();
    const int frame = Focus(scene_).CurrentFrame();
    const int travel = press_.y - event.pos.y;
    const bool control = event.Control();
    const auto banked = [&](double perPixel, double finePerPixel) {
      const double rate = bankedControl ? finePerPixel : perPixel;
      return UiState(scene_).tool_type == 2 ? std::pow(10, travel * rate) * bankedAmount : travel * rate + bankedAmount;
    };
    Transform change;
    double scale = 1;
    switch (UiState(scene_).tool_type) {
      case 0: change = MoveChange(mapping_, press_, event.pos); break;
      case 1: change = RotateChange(mapping_, Pivot(frame), banked(kRotatePerPixel, kFineRotatePerPixel)); break;
      case 2:
        scale = banked(kScalePerPixel, kFineScalePerPixel);
        change = ScaleChange(Pivot(frame), scale);
        break;
      // Other values come from the project's view state: they do nothing rather than stop the program.
      default: return;
    }
    if (control != bankedControl && UiState(scene_).tool_type != 0) {
      // The rate changes from here on without a jump.
      bankedAmount = UiState(scene_).tool_type == 2 ? scale : banked(kRotatePerPixel, kFineRotatePerPixel);
      bankedControl = control;
      press_.y = event.pos.y;
    }
    if (const int object = selection ? selection->ObjectIndex() : -1; object >= 0 && UiState(scene_).tool_type == 0) {
      // In the active object's own axes the world moves the other way; a moving object's whole path the other way
      // again, but for a GeoH rig, which the whole-path move carries by its pivots.
      const bool local = UiState(scene_).tool_cosys == 1 && object == Focus(scene_).ActiveObject();
      const bool whole = Db(scene_).CountOrZero(OBJECT, object, OBJ_PATHHIST) > 0 && UiState(scene_).affect_whole;
      const bool rig = IsGeoHDragged(scene_, object) || !Objects(scene_).GetGeoChildren(object).empty();
      if (IsCamera(scene_, object) || rig ? local : local != whole) change.t = -change.t;
    }
    Apply(selection.get(), frame, change, scale);
    constexpr int kToolCursors[] = {kCursorMove, kCursorRotate, kCursorScale};
    SetCursor(LoadAppCursor(kToolCursors[UiState(scene_).tool_type], altLook_));
    if (UiState(scene_).tool_type == 1 || UiState(scene_).tool_type == 2)
      WrapCursorForDrag(window, MAKELPARAM(event.pos.x, event.pos.y), &press_.x, &press_.y);
    SpinalUpdate(scene_);
    Windows(scene_).RedrawAll();
  }

  /// Writes one step's change: a GeoH object's pivot, pose or path by the scene's GeoH switches; else, while meshes
  /// are selected, each of those meshes, whatever else is selected; else the selection.
  void Apply(Thing* selection, int frame, const Transform& change, double scale) {
    const int object = selection ? selection->ObjectIndex() : -1;
    if (selection && IsGeoHDragged(scene_, object)) {
      if (UiState(scene_).tool_type != 2)
        return DragGeoHObject(scene_, object, frame, change, GeoHDragSwitches::Of(scene_));
      if (UiState(scene_).edit_pivots && dragChild >= 0) return ScaleGeoHChildPivot(scene_, dragChild, frame, scale);
      if (UiState(scene_).affect_whole) selection->ApplyTransform(frame, change, scale);
      return GeoHEdited(scene_, object);
    }
    if (SelectedMeshCount(scene_)) {
      for (int mesh = 0; mesh < Db(scene_).Count(MESH); ++mesh) {
        if (!IsMeshSelected(Db(scene_), mesh)) continue;
        // While pivots are edited a move or turn moves the meshes' origins and leaves their vertices in place.
        if (UiState(scene_).edit_pivots && UiState(scene_).tool_type != 2)
          MoveMeshPivot(scene_, mesh, frame, change * GetMeshTransform(scene_, mesh, frame),
                        UiState(scene_).tool_type == 1);
        else
          MakeThing(scene_, THING_MESH, mesh)->ApplyTransform(frame, change, scale);
      }
      return;
    }
    if (!selection) return;
    const bool scalesObject = object < 0 || UiState(scene_).affect_whole;
    if (scale == 1 || scalesObject) selection->ApplyTransform(frame, change, scale);
  }

  void FinishTransform() {
    grabbed_.reset();
    if (!MakeSelectionThing(scene_, true) && !SelectedMeshCount(scene_)) {
      SpinalCancel(scene_);
      return Db(scene_).Cancel();
    }
    static constexpr const char* kNames[] = {"3D Move", "3D Rotate", "3D Scale"};
    if (UiState(scene_).tool_type < 0 || UiState(scene_).tool_type > 2) {
      SpinalCancel(scene_);
      MessageBeep();
      return Db(scene_).Cancel();
    }
    SpinalEnd(scene_);
    Db(scene_).Accept(kNames[UiState(scene_).tool_type]);
    Windows(scene_).RedrawAll();
  }

  /// Ends a drag as if it had not begun.
  void CancelDrag(bool release) {
    const Drag ended = std::exchange(drag_, Drag::None);
    if (ended == Drag::Scrub) scrub_.CancelScrub();
    if (release && ended != Drag::Scrub) ReleaseCapture();
    if (ended != Drag::Scrub) RestoreCursor();
    if (ended == Drag::Pan) mapping_.centerAcross = savedCentre.x, mapping_.centerUp = savedCentre.y;
    if (ended == Drag::Transform) SpinalCancel(scene_);
    if (ended == Drag::Transform || ended == Drag::Lasso || ended == Drag::Unlasso) Db(scene_).Cancel();
    if (ended == Drag::Create) CancelCreate(scene_);
    grabbed_.reset();
    lasso_.clear();
    Focus(scene_).SyncActiveObject();
    Windows(scene_).RedrawAll();
  }

  /// The world point under the pointer and what is selected, in the status line.
  void ShowPosition(IPoint at) {
    // Shown in the scene's axis setting, as positions are typed.
    Transform toUser;
    GetAxisModeConversion(scene_, nullptr, &toUser);
    const Vector world = TransformPoint(ScreenToWorld(mapping_, at), toUser);
    char text[200];
    std::string selection = DescribeSelection(scene_);
    std::snprintf(text, sizeof text, "X: %10.3lf\tY: %10.3lf\tZ: %10.3lf\t%s: %s", world.x, world.y, world.z,
                  UiState(scene_).should_lock ? "Lock" : "Sel", selection.c_str());
    ShowStatus(text);
    readoutAt_ = at;
    NoteSelectionReadout(scene_, window, std::move(selection));
  }

  MrvI& scene_;
  PaneKind kind_;
  bool registered_ = false;     ///< whether the view-state cache knows this window
  bool stateRestored_ = false;  ///< whether RestoreViewState has read the saved zoom; resizes keep it from then on
  std::unique_ptr<ViewSurface> surface_;
  ViewportMapping mapping_;
  // Numbered as the crash report tells them; a transform drag is a press that has moved.
  enum class Drag {
    None = 0,
    Pan = 1,
    Press = 3,
    Transform = 4,
    Lasso = 8,
    Unlasso = 9,
    Create = 2,
    Scrub = 55,
    Zoom = -1
  };
  static MvPoint ToPoint(IPoint p) { return {double(p.x), double(p.y)}; }
  Drag drag_ = Drag::None;
  bool createBetweenPresses_ = false;  ///< a created object's stage is done and the next press is awaited
  IPoint press_;
  IPoint pivotPress_;  ///< the left press, which turning and scaling pick their pivot at; banking and wraps move press_
  MvPoint savedCentre;                 ///< the view's centre when the pan began
  int zoomPressX = 0, zoomPressY = 0;  ///< where a right-button zoom began: the zoom's anchor
  HCURSOR savedCursor_ = nullptr;      ///< the cursor a gesture replaced
  /// 1 for the alternate look: the cursors' alternate images and dashed axis arrows. Nothing sets it yet; a resize
  /// clears it.
  int altLook_ = 0;
  IPoint readoutAt_{};  ///< where the pointer was when the status line last showed the readout
  bool zoomed_ = false;
  TimeScrub scrub_;
  ThingPtr grabbed_;
  int pickedChild = -1;  ///< the GeoH child at the end of the bone the last press's pick found, or -1
  int dragChild = -1;    ///< pickedChild when the drag started
  /// What TipCode answers: set by each TipAt.
  int tipCode = kViewportOtherTip;
  PopupMenu menu_{this};
  std::vector<MvPoint> lasso_;  ///< window pixels
  std::unique_ptr<VGLttipHolder> glTip_;
  IPoint glClientSize_{};  ///< at the OpenGL set-up

  friend void ViewportGLSetup(Viewport& viewport, HWND window);
  friend void ViewportGLTeardown(Viewport& viewport, HWND window);
};

/// The OpenGL view of the viewport's window, with alpha and double buffering but no depth buffer, the palette's clear
/// colour and colour material, the font and the tooltip holder. Without OpenGL, nothing.
void ViewportGLSetup(Viewport& viewport, HWND window) {
  auto surface = std::make_unique<ViewSurface>(window, true, GLFormat{.depthBits = 0, .alphaBits = 8});
  if (!surface->IsOpenGL()) return;
  // An error left after a paint is reported with this file's path and the check's line.
  surface->SetPaintCheck([] { CheckGLErrorAtSourceLine(); });
  surface->MakeCurrent();
  SetUpGLViewState(UiColor::View3DBackground);
  const RECT client = GetClientRect(window);
  viewport.glClientSize_ = {client.right - client.left, client.bottom - client.top};
  viewport.glTip_ = std::make_unique<VGLttipHolder>(
      window, [&viewport](HWND host, IPoint at, std::string& text) { return viewport.TipAt(host, at, text); },
      surface->Font(), viewport.glClientSize_);
  OGLTip::TTipHandler(viewport.glTip_.get(), window, WM_CREATE, 0, 0);
  viewport.surface_ = std::move(surface);
}

/// Undoes ViewportGLSetup with the view's context current; the window then paints on its device context.
void ViewportGLTeardown(Viewport& viewport, HWND window) {
  OGLTip::TTipHandler(viewport.glTip_.get(), window, WM_DESTROY, 0, 0);
  viewport.glTip_.reset();
  if (viewport.surface_) viewport.surface_->MakeCurrent();
  viewport.surface_ = std::make_unique<ViewSurface>(window, false);
}

}  // namespace

void RegisterViewportClass() { RegisterViewClass({"Viewport", Widget::HandleMessage<Widget>, CS_DBLCLKS}); }

HWND CreateViewportPane(const PaneRequest& request) {
  auto* view = new Viewport(request.scene, request.kind, request.parent);
  // The pane's window is named by its kind, as the command port's clients find it.
  SetWindowText(view->window, DescribePaneKind(request.kind).key);
  const RECT& r = request.rect;
  view->SetGeometry({r.right - r.left, r.bottom - r.top}, {r.left, r.top});
  view->RestoreViewState();
  ShowWindow(view->window, SW_SHOW);
  return view->window;
}
