// The Previewer: the preview movie's options for a shot, asked for when it has no file name yet, then the render.

#include <string>

#include "core/language/language.h"
#include "core/platform/common_dialogs.h"
#include "scene/items/mrvi.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_preview.h"
#include "ui/window/scene_window.h"

bool PreviewMovieDialog(Perspect& view, int object) {
  MrvI& scene = view.scene;
  if (object < 0 || object >= scene.Count(OBJECT)) return false;
  const int shot = scene.GetObjShot(scene.GetObjCamera(object));
  PreviewOptions options = LoadPreviewOptions(scene, shot);
  if (options.fileName.empty()) {
    FileDialogOptions ask{.owner = MainWindowOf(scene), .title = Translate("Select Preview Output File Name")};
    ask.filters = {{"MP4 Movie", "*.mp4"}, {"QuickTime Movie", "*.mov"}, {"Image sequence", "*.png;*.jpg;*.tif"}};
    const std::optional<std::string> chosen = GetSaveFileName(ask);
    if (!chosen) return false;
    options.fileName = *chosen;
  }
  std::string error;
  const bool done = RenderPreview(view, object, options, error);
  if (!error.empty()) MessageBox(MainWindowOf(scene), Translate(error), Translate("Previewer"), MB_OK);
  if (!scene.batch && done) StorePreviewOptions(scene, shot, options);
  return done;
}
