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

void DrawPerspectBurnIn(ViewCanvas& canvas, const Perspect& view, int frame) {
  MrvI& scene = view.scene;
  // An offscreen copy renders a preview movie.
  if (!(UiState(scene).burnin_when & (view.source ? BURNIN_PREVIEW : BURNIN_PERSPECTIVE)) || view.Eye().orthographic)
    return;
  const int camera = view.IsLocked() ? view.LockedCamera() : Objects(scene).GetObjCamera(Focus(scene).ActiveObject());
  const int shot = camera >= 0 ? Objects(scene).GetObjShot(camera) : -1;
  if (shot < 0 || shot >= Db(scene).Count(SHOT)) return;
  const IPoint size = canvas.Size();
  DrawBurnInOverlay(canvas, scene, shot, frame,
                    {size.x >= 3840 ? 42 : 21, (size.x >= 3840 ? 64 : 32) * (view.pixelAspect >= 1.5 ? 2 : 1)});
}
