// The viewports' registration: the pane kinds they serve, and the names keys know their menu items by.

#include <string>
#include <utility>
#include <vector>

#include "core/platform/ids/viewports_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "ui/viewports/viewport.h"
#include "ui/window/features.h"
#include "ui/window/key_map.h"
#include "ui/window/pane_kinds.h"

namespace {

/// The names keys know the views' menu items by; the view runs them as its menu would.
std::vector<KeyAction> ViewportKeyActions() {
  // Each row pairs the command id that is run with the label its key name is built from. The label
  // is thus part of an identifier and not just display text: changing one changes the name under
  // which keys find the item.
  static constexpr std::pair<int, const char*> kItems[] = {
      {IDM_VPT_MOVE, "Move"},
      {IDM_VPT_ROTATE, "Rotate"},
      {IDM_VPT_SCALE, "Scale"},
      {IDM_VPT_CREATE, "Create"},
      {IDM_VPT_WLD_OBJ, "Object coordinates"},
      {IDM_VPT_WHOLE, "Whole Path"},
      {IDM_VPT_WHOLESCENE, "Whole Scene"},
      {IDM_VPT_WHOLEMESH, "Whole affects meshes"},
      {IDM_EDIT_PIVOTS, "Edit Pivots"},
      {IDM_EDIT_LOCKCHILDREN, "Lock Children"},
      {IDM_EDIT_ADJUSTRIG, "Adjust Rig"},
      {IDM_VPT_SHOWHIDE, "Show Mesh"},
      {IDM_IMP_RELOAD, "Reload Mesh"},
      {IDM_VPT_CAST, "Cast Shadows"},
      {IDM_VPT_CATCH, "Catch Shadows"},
      {IDM_VPT_DELETE, "Delete"},
      {IDM_VIEW_NOPATH, "Show no paths"},
      {IDM_VIEW_ALLPATH, "Show all paths"},
      {IDM_VIEW_SELPATH, "Show selected object path"},
      {IDM_VIEW_SELCHLDPATH, "Show selected and child paths"},
      {IDM_VIEW_SHOWSEEDKEYS, "Show keys on seed paths"},
      {IDM_VIEW_OBJCOLORPATH, "Use object color for path"},
      // What to create: the main window's commands put every view into the creation mode.
      {IDM_VPT_CREA_BOX, "Box"},
      {IDM_VPT_CREA_PYR, "Pyramid"},
      {IDM_VPT_CREA_PLN, "Plane"},
      {IDM_VPT_CREA_SPH, "Sphere"},
      {IDM_VPT_CREA_CYL, "Cylinder"},
      {IDM_VPT_CREA_CON, "Cone"},
      {IDM_VPT_CREA_DISK, "Disk"},
      {IDM_VPT_CREA_HEMI, "Hemisphere"},
      {IDM_VPT_CREA_DCAM, "Dummy Cam"},
      {IDM_VPT_CREA_MAN, "Earthling"},
      {IDM_VPT_CREA_POT, "Teapot"},
      {IDM_VPT_CREA_MAT, "Matrix"},
      {IDM_VPT_CREA_XPT, "Extra Point"},
      {IDM_VPT_CREA_FLEX, "Flex"},
      {IDM_VPT_ZOOM2FILL, "Zoom to Fill"},
      {IDM_VPT_LOCKSEL, "Lock Selection"},
      {IDM_VIEW_SHOWPTS, "Show 3-D Points"},
      {IDM_VIEW_SHOWSEEDS, "Show 3-D Seeds"},
      {IDM_VIEW_TKNAMINVPT, "Show names here also"},
      {IDM_VIEW_DOTS3D, "Show as dots"},
      {IDM_VPT_SHOWVPSPC, "Show viewport spacing"},
  };
  std::vector<KeyAction> actions;
  // The prefix goes before the label, so IDM_VPT_MOVE gets the name "3D/Move". The prefix is made
  // a std::string first because two character pointers cannot be joined with +.
  for (const auto& [id, label] : kItems) actions.push_back({std::string("3D/") + label, id, kKeysViewport});
  return actions;
}

void RegisterViewports() {
  // One creator, CreateViewportPane, serves all six kinds; a further kind has to be added to this
  // list to be served by it.
  RegisterPaneView({PaneKind::ViewportTop, PaneKind::ViewportBottom, PaneKind::ViewportLeft, PaneKind::ViewportRight,
                    PaneKind::ViewportFront, PaneKind::ViewportBack},
                   CreateViewportPane);
  // The view name is the same word as the prefix that ViewportKeyActions puts before its labels,
  // so the two should change together.
  SetViewKeyActions("3D", ViewportKeyActions());
}
// RegisterViewports has internal linkage and is not called by name; this object, constructed
// during static initialization, is what hands it over. Without the object the viewports would not
// be registered.
const Feature kViewportFeature(RegisterViewports);

}  // namespace
