/*
 * Registers the window classes in one fixed sequence, with the toolkit's own classes, given by
 * name, interleaved with those that other parts of the program register through their own
 * functions.
 */
#include "app/shell/window_classes.h"

#include "ui/auxviews/eagle_i_view.h"
#include "ui/camera/cam_view.h"
#include "ui/camera/tracker_view.h"
#include "ui/graph/gredit_window.h"
#include "ui/perspective/perspect_class.h"
#include "ui/preprocess/prep_ui.h"
#include "ui/solver/solver_output_view.h"
#include "ui/viewports/viewport.h"
#include "ui/window/main_window_class.h"
#include "ui/window/room_tabs.h"
#include "widgets/toolkit_classes.h"

void RegisterWindowClasses() {
  RegisterToolkitClass("Textr");
  RegisterMainWindowClass();
  // The toolkit names are split over several loops to hold their places between the other
  // registrations; gathering them into one loop would change the order.
  for (const char* name : {"Chekr", "Lister"}) RegisterToolkitClass(name);
  RegisterCamViewClass();
  for (const char* name : {"Boxer", "REdit", "Spinner", "Butt", "Swatch", "GUIArea"}) RegisterToolkitClass(name);
  RegisterViewportClass();
  RegisterPerspectClass();
  RegisterGreditClass();
  RegisterTileViewClass();
  // "Rivada", then "PrepView".
  RegisterPreprocessorViewClasses();
  RegisterTrackerViewClass();
  RegisterToolkitClass("ProgressBar");
  RegisterSolverOutputClass();
  RegisterToolkitClass("Tabber");
  RegisterTopTabberClass();
  for (const char* name : {"HostPanel", "WidgetGroupTitle", "Groupr", "Separator"}) RegisterToolkitClass(name);
}
