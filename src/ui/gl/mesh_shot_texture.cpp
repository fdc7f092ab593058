// A mesh textured by a camera's footage: the frame as a picture, and for a front projection the planes that place
// the camera's image on the mesh.

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

#include "core/image/easy_dib.h"
#include "engine/frames/frame_bitmaps.h"
#include "engine/frames/matte_services.h"
#include "engine/frames/shot_cache.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_queries.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/motion_blur_sample.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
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

/// Where the mesh falls in the camera's image, as a projection of its texture coordinates would place it; the whole
/// image when it has no vertices, or when one lies behind the camera, where its image position turns over.
std::pair<MvPoint, MvPoint> ProjectedWindow(const MrvI& scene, int mesh, int object, int frame,
                                            const ShotTexture& texture) {
  const std::pair<MvPoint, MvPoint> whole{{0, 0}, {1, 1}};
  const Vector scale = Db(scene).Get<Vector>(MESH, mesh, MESH_SCALE);
  const std::array<double, 4>& depth = texture.planes[2];
  for (const Vector& stored : Db(scene).List<Vector>(MESH, mesh, MESH_VTX)) {
    const Vector vertex = ComponentProduct(stored, scale);
    if (!(depth[0] * vertex.x + depth[1] * vertex.y + depth[2] * vertex.z + depth[3] > 0)) return whole;
  }
  const MvRectD range = CameraMapBounds(scene, mesh, object, frame);
  if (!(range.left <= range.right && range.top <= range.bottom)) return whole;
  return {{range.left, range.top}, {range.right, range.bottom}};
}

/// Keeps only the block of the frame's pixels that the window covers.
void CropToWindow(ShotTexture& texture, MvPoint low, MvPoint high) {
  const PixelBlock block = FrameBlockOfWindow(low, high, texture.imageWidth, texture.imageHeight);
  texture.x0 = block.x0, texture.y0 = block.y0;
  texture.width = block.width, texture.height = block.height;
  if (block.width < 1 || block.height < 1) {
    texture.pixels.clear();
    return;
  }
  const size_t stride = size_t(texture.imageWidth) * 4, rowBytes = size_t(block.width) * 4;
  std::vector<uint8_t> cropped(rowBytes * size_t(block.height));
  for (int row = 0; row < block.height; ++row)
    std::copy_n(texture.pixels.begin() + std::ptrdiff_t((block.y0 + row) * stride + size_t(block.x0) * 4), rowBytes,
                cropped.begin() + std::ptrdiff_t(row * rowBytes));
  texture.pixels = std::move(cropped);
}

}  // namespace

PixelBlock FrameBlockOfWindow(MvPoint low, MvPoint high, int width, int height) {
  const auto span = [](double from, double to, int size, int& start, int& length) {
    start = int(std::floor(std::max(0.0, from) * (size - 1)));
    length = std::max(0, int(std::ceil(std::min(1.0, to) * (size - 1))) - start + 1);
    if (start >= size) length = 0;
  };
  PixelBlock block;
  span(low.x, high.x, width, block.x0, block.width);
  span(low.y, high.y, height, block.y0, block.height);
  if (block.width < 1 || block.height < 1) block.width = block.height = 0;
  return block;
}

ShotTexture FetchShotTexture(MrvI& scene, int mesh, int frame) {
  ObjectAccess& objects = Objects(scene);
  Scene& db = Db(scene);
  ShotTexture texture;
  if (mesh < 0 || mesh >= db.Count(MESH)) return texture;
  const int object = db.Get<int>(MESH, mesh, MESH_TXOBJ);
  if (object < 0 || object >= db.Count(OBJECT)) return texture;
  const int camera = objects.GetObjCamera(object);
  const int shot = objects.GetObjShot(camera);
  if (shot < 0 || shot >= db.Count(SHOT)) return texture;
  const int code = db.Get<int>(MESH, mesh, MESH_TXFRM);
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
  texture.imageWidth = texture.width = dib.Width(), texture.imageHeight = texture.height = dib.Height();
  texture.pixels.assign(dib.Bits(), dib.Bits() + size_t(dib.Stride()) * dib.Height());
  texture.blend = code <= kKeyedFrame;
  if (code != kProjectedFrame) {
    MvPoint low = db.Get<MvPoint>(MESH, mesh, MESH_UVLO), high = db.Get<MvPoint>(MESH, mesh, MESH_UVHI);
    // A mesh whose range was never worked out (both corners at the origin) takes the whole frame.
    if (!(high.x > low.x && high.y > low.y)) low = {0, 0}, high = {1, 1};
    CropToWindow(texture, low, high);
    return texture;
  }

  // The mesh's own coordinates into the camera's, which looks along -Z with +Y up. Both are seen as the drawing sees
  // them, within a motion-blur sample too, so that the footage stays on the mesh.
  texture.projected = true;
  const double subFrame = Attached<MotionBlurSample>(scene).subFrame;
  Transform worldFromCamera;
  SampledObjectTransform(scene, camera, frame, subFrame, worldFromCamera);
  double fov = 0;
  SampledObjectFov(scene, camera, frame, subFrame, fov);
  const Transform cameraFromMesh = Transform::Invert(worldFromCamera) * GetMeshTransform(scene, mesh, frame);
  const auto row = [&](int axis) {
    return std::array<double, 4>{cameraFromMesh.row[0][axis], cameraFromMesh.row[1][axis], cameraFromMesh.row[2][axis],
                                 cameraFromMesh.t[axis]};
  };
  const double h = float(std::tan(fov / 2)), aspect = Shots(scene).GetShotAspect(shot);
  const double kx = 0.5 / h, ky = 0.5 * aspect / h;
  const std::array<double, 4> x = row(0), y = row(1), z = row(2);
  for (int i = 0; i < 4; ++i) {
    texture.planes[0][i] = kx * x[i] - 0.5 * z[i];
    texture.planes[1][i] = ky * y[i] - 0.5 * z[i];
    texture.planes[2][i] = -z[i];
  }
  const auto [low, high] = ProjectedWindow(scene, mesh, object, frame, texture);
  CropToWindow(texture, low, high);
  return texture;
}
