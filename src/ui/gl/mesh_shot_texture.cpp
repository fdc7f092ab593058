// A mesh textured by a camera's footage: the frame as a picture, and for a front projection the planes that place
// the camera's image on the mesh.

#include <cmath>

#include "core/image/easy_dib.h"
#include "engine/frames/frame_bitmaps.h"
#include "engine/frames/matte_services.h"
#include "engine/frames/shot_cache.h"
#include "engine/mesh/mesh_access.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/mrvi.h"
#include "ui/gl/gl_mesh_view.h"

namespace {

// Values of MESH_TXFRM below 0.
constexpr int kProjectedFrame = -1, kDrawnFrame = -2, kKeyedFrame = -3, kAlphaFrame = -4, kRotoFrame = -5;

/// The frame with the shot's green-screen key as its alpha.
void KeyFrame(MrvI& scene, int camera, const ShotCache& cache, int frame, EasyDIB32& dib) {
  GetDIB32(cache, frame, dib);
  const ImgPtr image = cache.GetImage(frame);
  if (!image || image->Width() != dib.Width() || image->Height() != dib.Height()) return;
  const ImgPtr keyed = image->Clone();
  SetGreenScreenAlpha(scene, camera, *image, *keyed, false, false);
  std::vector<uint8_t> alpha(size_t(dib.Width()));
  for (int row = 0; row < dib.Height(); ++row) {
    keyed->ReadAlphaSpan(0, row, dib.Width(), alpha.data());
    dib.SetAlphaRow(row, alpha.data());
  }
}

}  // namespace

ShotTexture MakeShotTexture(MrvI& scene, int mesh, int frame) {
  ShotTexture texture;
  if (mesh < 0 || mesh >= scene.Count(MESH)) return texture;
  const int object = scene.Get<int>(MESH, mesh, MESH_TXOBJ);
  if (object < 0 || object >= scene.Count(OBJECT)) return texture;
  const int camera = scene.GetObjCamera(object);
  const int shot = scene.GetObjShot(camera);
  if (shot < 0 || shot >= scene.Count(SHOT)) return texture;
  const int code = scene.Get<int>(MESH, mesh, MESH_TXFRM);
  if (code < kRotoFrame) return texture;
  const int shown = code >= 0 ? code : frame;
  const ShotCache& cache = GetShotCache(scene, shot);
  EasyDIB32 dib;
  switch (code) {
    case kKeyedFrame: KeyFrame(scene, camera, cache, shown, dib); break;
    case kAlphaFrame: GetDIB32(cache, shown, dib, kDibAlpha); break;
    case kRotoFrame: GetDIB32(cache, shown, dib, kDibAlpha | kDibRotoAlpha); break;
    default: GetDIB32(cache, shown, dib); break;
  }
  if (dib.Width() < 1 || dib.Height() < 1) return texture;
  texture.width = dib.Width(), texture.height = dib.Height();
  texture.pixels.assign(dib.Bits(), dib.Bits() + size_t(dib.Stride()) * dib.Height());
  texture.blend = code <= kKeyedFrame;
  if (code != kProjectedFrame) return texture;

  // The mesh's own coordinates into the camera's, which looks along -Z with +Y up.
  texture.projected = true;
  const Transform cameraFromMesh =
      Transform::Invert(scene.GetObjTransformValue(camera, frame)) * GetMeshTransform(scene, mesh, frame);
  const auto row = [&](int axis) {
    return std::array<double, 4>{cameraFromMesh.row[0][axis], cameraFromMesh.row[1][axis], cameraFromMesh.row[2][axis],
                                 cameraFromMesh.t[axis]};
  };
  const double h = std::tan(scene.GetObjFOV(camera, frame) / 2), aspect = scene.GetShotAspect(shot);
  const double kx = 0.5 / h, ky = 0.5 * aspect / h;
  const std::array<double, 4> x = row(0), y = row(1), z = row(2);
  for (int i = 0; i < 4; ++i) {
    texture.planes[0][i] = kx * x[i] - 0.5 * z[i];
    texture.planes[1][i] = ky * y[i] - 0.5 * z[i];
    texture.planes[2][i] = -z[i];
  }
  return texture;
}
