// The image preprocessor takes its place in the Shot menu, and its views their window classes.
#include "core/platform/ids/window_command_ids.h"
#include "engine/preprocess/prep_settings.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "script/lang/host.h"
#include "ui/preprocess/prep_image_view.h"
#include "ui/preprocess/prep_ui.h"
#include "ui/preprocess/prepset_manager.h"
#include "ui/preprocess/rivada.h"
#include "ui/shot/shot_dialog_base.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/scene_window.h"
#include "widgets/view_class.h"

void RegisterPreprocessorViewClasses() {
  RegisterViewClass({"Rivada", RivadaWndProc, CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_OWNDC, nullptr, true});
  RegisterWidgetClass("PrepView", Widget::HandleMessage<PrepImageView>);
}

namespace {

bool HasShot(MrvI& scene) {
  return Focus(scene).ActiveShot() >= 0 && Focus(scene).ActiveShot() < Db(scene).Count(SHOT);
}

void RegisterPreprocessorInterface() {
  ShotPreprocessorOpener() = [](MrvI& scene, HWND owner, int shot) {
    ShowImagePreprocessor(scene, owner, shot, false);
  };
  RegisterPreprocessorViewClasses();
  // A script's change lies between the same pair of records as the window's own, which rebuild its lens-model page
  // on undo and redo, and rebuild it now when it is the page shown.
  changeShotLensType = [](MrvI& scene, int shot, int type) {
    const bool shown = PrepDialogWindow(scene) != nullptr;
    if (shown) PushLensPageRebuild(scene, false);
    SetShotLensType(scene, shot, type);
    if (shown) PushLensPageRebuild(scene, true);
  };
  RegisterCommands(
      {{IDM_SHOT_IMGPREP,
        [](MrvI& scene) { ShowImagePreprocessor(scene, MainWindowOf(scene), Focus(scene).ActiveShot(), true); },
        HasShot},
       {IDM_SHOT_PREPSETMGR, [](MrvI& scene) { OpenPrepSetManager(scene, nullptr); }, HasShot}});
}

}  // namespace

const Feature kPreprocessorFeature(RegisterPreprocessorInterface);
