// Projection screens: a camera's footage inside the 3-D scene, on a grid in front of the camera that its lens
// straightens, or for a 360-degree shot on a sphere around it. Opaque screens are drawn before the scene, screens whose
// picture has alpha after it.

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/image/easy_dib.h"
#include "engine/autotrack/screen/green_screen.h"
#include "engine/frames/frame_bitmaps.h"
#include "engine/frames/shot_cache.h"
#include "engine/lens/solver_lens.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "ui/gl/gl_mesh_view.h"
#include "ui/gl/view_canvas.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_drawing.h"

namespace {

bool IsVRShot(const MrvI& scene, int shot) { return Db(scene).Get<int>(SHOT, shot, SHOT_VRMODE) & 1; }

/// The shot's own alpha, or its green-screen key.
bool ShotHasAlpha(const MrvI& scene, int shot) {
  return Db(scene).Get<int>(SHOT, shot, SHOT_KEEPALPHA) || Db(scene).Get<int>(SHOT, shot, SHOT_SCNENA);
}

}  // namespace

ScreenTexture MakeProjectionScreenTexture(const Perspect& view, int camera, int frame) {
  MrvI& scene = view.scene;
  ScreenTexture texture;
  texture.frame = frame;
  const int shot = Objects(scene).GetObjShot(Objects(scene).GetObjCamera(camera));
  if (shot < 0 || shot >= Db(scene).Count(SHOT)) return texture;
  const ShotCache& cache = GetShotCache(scene, shot);
  EasyDIB32 dib;
  if (Db(scene).Get<int>(SHOT, shot, SHOT_SCNENA)) {
    // Keyed: the picture with the alpha that the shot's green-screen key gives each pixel.
    texture.hasAlpha = true;
    dib = RenderMatteOverlay(scene, shot, frame);
  } else if (Db(scene).Get<int>(SHOT, shot, SHOT_KEEPALPHA)) {
    texture.hasAlpha = true;
    GetDIB32(cache, frame, dib, kDibAlpha);
  } else if (view.display.rotoMask) {
    texture.hasAlpha = true;
    GetDIB32(cache, frame, dib, kDibAlpha | kDibRotoAlpha);
  } else {
    GetDIB32(cache, frame, dib);
  }
  texture.width = dib.Width(), texture.height = dib.Height();
  if (texture.width < 1 || texture.height < 1) return texture;
  texture.pixels.assign(dib.Bits(), dib.Bits() + size_t(dib.Stride()) * texture.height);
  return texture;
}

int DrawProjectionScreen(ViewCanvas& canvas, const Perspect& view, int frame, int camera, int pass) {
  MrvI& scene = view.scene;
  if (!view.display.showImage || !canvas.IsOpenGL() || camera < 0 || camera >= Db(scene).Count(OBJECT)) return 0;
  const int root = Objects(scene).GetObjCamera(camera);
  const int shot = Objects(scene).GetObjShot(root);
  if (shot < 0 || shot >= Db(scene).Count(SHOT)) return 0;
  const int mode = Db(scene).Get<int>(OBJECT, camera, OBJ_PSCN_MODE);
  if (mode == 0) return 0;
  GLScreen screen;
  screen.sphere = IsVRShot(scene, shot);
  screen.hasAlpha = ShotHasAlpha(scene, shot) || (!screen.sphere && view.display.rotoMask);
  screen.aspect = Shots(scene).GetShotAspect(shot);
  if (!screen.sphere) {
    auto lens = std::make_shared<SolverLens>();
    lens->Init(Objects(scene).GetObjLensParams(camera, frame), screen.aspect);
    // "Only when needed": a straight lens and an opaque picture are served by the flat background image.
    if (mode == 1 && !lens->HasDistortion() && !screen.hasAlpha) return 0;
    view.LockedObjectFov(camera, frame, screen.fieldOfView);
    if (lens->HasDistortion()) {
      lens->BuildInverse();
      const double focal = 1 / std::tan(screen.fieldOfView / 2);
      screen.undistort = [lens, focal](const MvPoint& uv) { return lens->Undistort(uv, focal); };
    }
  }
  if (screen.hasAlpha && pass == 0) return 2;
  if (pass != 0 && !screen.hasAlpha) return 0;
  view.LockedObjectTransform(camera, frame, screen.worldFromCamera);
  screen.distance = Objects(scene).GetObjPScnDistance(camera, frame);
  if (!(screen.distance > 0)) screen.distance = Objects(scene).GetObjWorldSize(camera);
  screen.columns = Db(scene).Get<int>(OBJECT, camera, OBJ_PSCN_HGRID);
  screen.rows = Db(scene).Get<int>(OBJECT, camera, OBJ_PSCN_VGRID);
  const ScreenTexture texture = MakeProjectionScreenTexture(view, camera, frame);
  if (texture.pixels.empty()) return 1;
  // A sphere shown through the roto mask is drawn with the opaque pass but still blends with the mask's alpha.
  screen.textureHasAlpha = texture.hasAlpha;
  const PixelView picture{texture.pixels.data(), texture.width,    texture.height,
                          texture.width * 4,     PixelOrder::Rgba, true};
  // The locked camera's own opaque screen lies inside the clip range whatever the scene's near and far distances, so
  // that its footage shows even where the screen stands past the scene's far clip. Like every other screen it writes
  // depth: what lies beyond it is hidden by it, and what is nearer is drawn over it.
  PerspEye eye = view.Eye();
  if (pass == 0 && camera == view.LockedCamera()) {
    eye.farClip = std::max(eye.farClip, 2 * screen.distance);
    eye.nearClip = std::min(eye.nearClip, 0.5 * screen.distance);
  }
  GLEyeScope scope(canvas, eye, false);
  DrawProjectionScreenGL(scope, screen, picture);
  return 1;
}
