// The frame label in the bottom right corner of the perspective view, or of its preview movies, as Save Sequence
// burns it into its frames.

#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "ui/gl/burn_in_overlay.h"
#include "ui/gl/view_canvas.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_drawing.h"

void DrawPerspectiveBurnIn(ViewCanvas& canvas, const Perspect& view, int frame, bool large) {
  MrvI& scene = view.scene;
  if (!(UiState(scene).burnin_when & (large ? BURNIN_PREVIEW : BURNIN_PERSPECTIVE)) || view.Eye().orthographic) return;
  const int camera = view.IsLocked() ? view.LockedCamera() : Objects(scene).GetObjCamera(Focus(scene).ActiveObject());
  int shot = camera >= 0 ? Objects(scene).GetObjShot(camera) : -1;
  // A view without an object, or whose object has no shot, labels the current shot.
  if (shot < 0 || shot >= Db(scene).Count(SHOT)) shot = Focus(scene).ActiveShot();
  if (shot < 0 || shot >= Db(scene).Count(SHOT)) return;
  // Preview movies carry the label at the size Save Sequence burns in; the view on screen shows it at half that.
  const IPoint size = canvas.Size();
  const IPoint full{size.x >= 3840 ? 42 : 21, (size.x >= 3840 ? 64 : 32) * (view.pixelAspect >= 1.5 ? 2 : 1)};
  DrawBurnInOverlay(canvas, scene, shot, frame, large ? full : IPoint{(full.x + 1) / 2, full.y / 2});
}
