/*
 * Renders one output frame by finding, for each output pixel, the mesh point it shows, projecting
 * that point into the source camera and sampling the source image there. Setup comes first and
 * resolves the cameras, splines, mesh caches and illumination factor that ShadePixel reads. Render
 * then shades the image in tiles, finds edge pixels from the finished alpha, shades those again
 * with more samples, and applies the matte and background steps. Setup problems gather in
 * messages_ while the work goes on with substitutes, so the caller has to read them before Free
 * clears them.
 */
#include "engine/reproject/zuvedarizer.h"

#include <algorithm>
#include <cmath>

#include "core/base/parallel.h"
#include "core/image/resample_kernels.h"
#include "engine/frames/shot_cache.h"
#include "engine/roto/roto_layers.h"
#include "scene/db/bin_key.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/object_access.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"

namespace {

// Tile side in pixels. Tiles do not overlap, so no two of them write the same output pixel.
constexpr int kTile = 32;

}  // namespace

RotoLayerList::RotoLayerList() = default;
RotoLayerList::~RotoLayerList() = default;

// Collects the splines of the object's shot that are shown, not ignored and enabled at the given
// frame. An object's own list takes the splines it owns; the garbage list takes those with no
// owner.
void RotoLayerList::Build(const MrvI& scene, int object, int frame, bool garbage) {
  Free();
  const Scene& db = Db(scene);
  const int shot = Objects(scene).GetObjShot(object);
  aspect_ = Shots(scene).GetShotAspect(shot);
  for (const int spline : db.List<int>(SHOT, shot, SHOT_SPLINES)) {
    // An entry may be out of range or refer to a spline with no data, so this check has to come
    // before any attribute is read.
    if (spline < 0 || spline >= db.CountOrZero(SPLINE) || db.Count(SPLINE, spline) == 0) continue;
    const int owner = db.Get<int>(SPLINE, spline, SPLINE_OBJ);
    // The condition names what is skipped. For object 5, the normal list keeps only owner 5, while
    // the garbage list keeps only owners below 0.
    if (garbage ? owner >= 0 : owner != object) continue;
    if (!db.Get<int>(SPLINE, spline, SPLINE_SHOW) || db.GetOr(0, SPLINE, spline, SPLINE_IGNORE)) continue;
    if (!IsOnAt(db.List<EnableKey>(SPLINE, spline, SPLINE_ENA), frame)) continue;
    layers_.push_back(std::make_unique<scene::Spline>(scene, spline, frame, 0.001));
  }
}

void RotoLayerList::Free() {
  layers_.clear();
  aspect_ = 1;
}

// Takes a point in image coordinates, -1 to 1 on both axes. The splines are tested with x scaled
// by the shot aspect: at aspect 1.5, x = 0.5 is tested at 0.75.
bool RotoLayerList::AnyInside(const MvPoint& point) const {
  for (auto layer = layers_.rbegin(); layer != layers_.rend(); ++layer) {
    if ((*layer)->IsInside(point.x * aspect_, point.y)) return true;
  }
  // An empty list contains no point, so a limiting list without splines rejects everything,
  // whereas a null list pointer in ShadePixel sets no limit.
  return false;
}

// Fills one camera's pose, lens and shot for a frame. An id of 0 or one that is not found falls
// back to the active object and adds the given message, which makes RenderAll stop after queuing
// this frame.
void ZuveDarizer::SetUpCamera(Camera& camera, int64_t id, int frame, const char* missing) {
  camera.object = id ? SceneWide(*scene_).FindByUniqueId(OBJECT, id) : -1;
  if (camera.object < 0) {
    messages_ += missing;
    camera.object = Focus(*scene_).ActiveObject();
  }
  camera.camera = Objects(*scene_).GetObjCamera(camera.object);
  camera.shot = Objects(*scene_).GetObjShot(camera.camera);
  camera.frame = frame;
  camera.panoramic = Db(*scene_).GetOr(0, SHOT, camera.shot, SHOT_VRMODE) & 1;
  camera.aspect = Shots(*scene_).GetShotAspect(camera.shot);
  // Focal length in units of half the image width: a 90 degree field of view gives 1, so the ray
  // at x = 1 has slope 1.
  camera.focal = 1 / std::tan(Objects(*scene_).GetObjFOV(camera.camera, frame) / 2);
  camera.lens = SolverLens(Objects(*scene_).GetObjLensParams(camera.camera, frame), camera.aspect);
  camera.distorted = camera.lens.HasDistortion();
  Objects(*scene_).GetObjTransform(camera.camera, frame, camera.worldFromCamera);
  camera.cameraFromWorld = Transform::Invert(camera.worldFromCamera);
}

ZuveDarizer::ZuveDarizer(MrvI& scene, const ZuveDarizParams& params, int sourceFrame, int viewFrame,
                         const BackgroundSource& background) {
  Setup(scene, params, sourceFrame, viewFrame, background);
}

ZuveDarizer::~ZuveDarizer() = default;

// Drops everything held for a frame, messages included. The sizes, scene pointer and illumination
// factor stay, because Setup assigns them again.
void ZuveDarizer::Free() {
  sourceImage_.reset(), sourceHasAlpha_ = false;
  output_.reset();
  source_ = {}, view_ = {};
  sourceSplines_.reset(), viewSplines_.reset(), sourceGarbage_.reset(), viewGarbage_.reset();
  removal_.reset(), main_.reset();
  edges_ = {};
  messages_ = {};
  params_ = {};
  background_ = {};
}

// Prepares one frame, and can be called again on the same object for the next. The scene is kept
// by pointer and must outlive the rendering, while the settings are copied.
void ZuveDarizer::Setup(MrvI& scene, const ZuveDarizParams& params, int sourceFrame, int viewFrame,
                        const BackgroundSource& background) {
  Free();
  scene_ = &scene, params_ = params, background_ = background;
  Scene& db = Db(scene);
  overBackground_ = params.outputType == int(ZuveDarizOutput::OverBackground);
  textureMap_ = params.outputType == int(ZuveDarizOutput::TextureMap);
  uvMap_ = params.outputType == int(ZuveDarizOutput::UVMap);
  illumination_ = 1;

  // The objects that the settings name choose the splines; their cameras give the poses and images.
  SetUpCamera(source_, params.sourceCamera, sourceFrame, "Source shot/camera doesn't exist, using current.\n");
  SetUpCamera(view_, params.viewCamera, viewFrame, "Viewing shot/camera doesn't exist, using current.\n");

  if (textureMap_) {
    width_ = std::max(1, params.textureWidth), height_ = std::max(1, params.textureHeight);
    view_.aspect = double(width_) / height_;
  } else {
    const ShotImageSize size = GetShotCache(scene, view_.shot).GetImageSize();
    width_ = size.width, height_ = size.height;
  }

  // A UV map holds coordinates, so it uses float depth and loads no source image. ShadePixel must
  // therefore return before it reaches a sampler in this mode.
  if (uvMap_) {
    output_ = ImgBuffer::Create(width_, height_, kDepthFloat);
  } else {
    sourceImage_ = GetShotCache(scene, source_.shot).GetImage(sourceFrame);
    sourceHasAlpha_ = sourceImage_->HasAlpha();
    output_ = ImgBuffer::Create(width_, height_, sourceImage_->Depth());
  }
  // Alpha is needed for every output type, since FindEdgePixels reads coverage from it.
  output_->AllocateAlpha();

  // Each camera's splines are evaluated at that camera's own frame, which can differ between
  // source and view under a time warp.
  const auto splines = [&](const Camera& camera, bool garbage) {
    auto list = std::make_unique<RotoLayerList>();
    list->Build(scene, camera.object, camera.frame, garbage);
    return list;
  };
  if (params.useSourceSplines) sourceSplines_ = splines(source_, false);
  if (params.useViewingSplines) viewSplines_ = splines(view_, false);
  if (params.useGarbageSplines) sourceGarbage_ = splines(source_, true), viewGarbage_ = splines(view_, true);

  // Shown meshes are split in two: removal meshes only limit which pixels render, and the others
  // carry the projection. A mesh named in both lists is ignored, because that test comes first.
  std::vector<int> removal, meshes;
  for (int mesh = 0; mesh < db.CountOrZero(MESH); ++mesh) {
    if (db.Count(MESH, mesh) == 0 || !db.Get<int>(MESH, mesh, MESH_SHOW)) continue;
    const std::string name = db.GetS(MESH, mesh, MESH_NAME);
    if (NameInList(name, params.ignoredMeshes)) continue;
    (NameInList(name, params.removalMeshes) ? removal : meshes).push_back(mesh);
  }
  if (textureMap_) {
    if (meshes.size() != 1) messages_ += "Must be exactly one mesh for texture map output.\n";
    if (!meshes.empty() && db.CountOrZero(MESH, meshes[0], MESH_TEXC) == 0)
      messages_ += "Mesh does not have required texture coordinates.\n";
  }
  // Inverts the focal formula of SetUpCamera: a focal length of 1 gives back pi / 2.
  const double viewFov = 2 * std::atan(1 / view_.focal);
  // The cache kind has to match the lookups in ShadePixel. Texture maps look up UV points with z =
  // 1; the other modes look up unit directions in the viewing camera's space.
  const auto makeCache = [&](bool uv) -> std::unique_ptr<ZuveDarizCache> {
    if (uv) return std::make_unique<LinearZuveDarizCache>(scene, viewFrame, view_.worldFromCamera, 0, 1);
    if (view_.panoramic) return std::make_unique<VRZuveDarizCache>(scene, viewFrame, view_.worldFromCamera);
    return std::make_unique<LinearZuveDarizCache>(scene, viewFrame, view_.worldFromCamera, viewFov, view_.aspect);
  };
  // Removal meshes are looked up by view direction. With none named, removal_ stays null and sets
  // no limit.
  if (!removal.empty()) {
    removal_ = makeCache(false);
    removal_->Prepare(removal);
  }
  main_ = makeCache(textureMap_);
  main_->Prepare(meshes);

  // Looks for the first shown light with illumination keys on each shot. The two shot tests are
  // independent, so when source and view share a shot, one light serves both.
  if (params.compensateIllumination) {
    int sourceLight = -1, viewLight = -1;
    for (int light = 0; light < db.CountOrZero(LITE); ++light) {
      if (db.Count(LITE, light) == 0 || !db.Get<int>(LITE, light, LITE_SHOW) || !Lights(scene).HasLightIllumKeys(light))
        continue;
      const int shot = Lights(scene).GetLightIllumShot(light);
      if (shot == source_.shot) {
        if (sourceLight < 0)
          sourceLight = light;
        else
          messages_ += "Duplicate illuminated lights on source. First used.\n";
      }
      if (shot == view_.shot) {
        if (viewLight < 0)
          viewLight = light;
        else
          messages_ += "Duplicate illuminated lights on destination. First used.\n";
      }
    }
    // Weights green twice: (1, 0.5, 0) gives (1 + 1 + 0) / 4 = 0.5.
    const auto brightness = [&](int light, int frame) {
      const Vector rgb = Lights(scene).GetLightIllum(light, frame);
      return (rgb.x + 2 * rgb.y + rgb.z) / 4;
    };
    // With a light on one side only, that light at frame 0 stands for the other side. If only the
    // source has one, with brightness 0.8 at frame 0 and 0.4 at the source frame, the factor is
    // 0.8 / 0.4 = 2.
    if (sourceLight >= 0 || viewLight >= 0) {
      const double to = viewLight >= 0 ? brightness(viewLight, viewFrame) : brightness(sourceLight, 0);
      const double from = sourceLight >= 0 ? brightness(sourceLight, sourceFrame) : brightness(viewLight, 0);
      // A brightness of zero counts as 1, which avoids a division by zero and a wholly black
      // result.
      illumination_ = float((to != 0 ? to : 1) * (from != 0 ? 1 / from : 1));
    }
  }
}

// Traces one output position to a source colour and alpha; an empty result means nothing covers
// it. Positions may be fractional, which AntialiasPixel uses, and whole numbers are pixel centres.
ZuveDarizer::Shaded ZuveDarizer::ShadePixel(double x, double y) const {
  // Maps pixel centres into -1 to 1: at width 4, x = 0 gives -0.75 and x = 3 gives 0.75.
  const MvPoint e{2 * (x + 0.5) / width_ - 1, 2 * (y + 0.5) / height_ - 1};
  CacheHit hit;
  if (textureMap_) {
    // The vertical coordinate is flipped, so the first row gets the v values nearest 1.
    if (!main_->Lookup({e.x / 2 + 0.5, 0.5 - e.y / 2, 1}, hit)) return {};
  } else {
    Vector d;
    if (view_.panoramic) {
      // Longitude spans -pi to pi across the width and latitude -pi / 2 to pi / 2 down the height.
      // The image centre looks along -z, and e.x = 0.5 looks along +x.
      const double lon = (e.x + 1) * kPi - kPi, lat = (e.y + 1) * kPi / 2 - kPi / 2;
      d = {std::cos(lat) * std::sin(lon), -std::sin(lat), -std::cos(lat) * std::cos(lon)};
    } else {
      // The pixel lies in the distorted image, so the distortion is removed before a straight ray
      // is built.
      const MvPoint ideal = view_.distorted ? view_.lens.Undistort(e, view_.focal) : e;
      // Image y runs down and camera y up, hence the minus sign. At focal 1 and aspect 2, the
      // corner (1, 1) gives gx = 1 and gy = -0.5.
      const double gx = ideal.x / view_.focal, gy = -ideal.y / (view_.focal * view_.aspect);
      d = Vector(gx, gy, -1) * (1 / std::sqrt(gx * gx + gy * gy + 1));
    }
    CacheHit removed;
    // Viewing splines and removal meshes add up: a pixel passes if it is inside a spline or on a
    // removal mesh. With neither in use, the whole frame is open.
    if (viewSplines_) {
      if (!viewSplines_->AnyInside(e) && !(removal_ && removal_->Lookup(d, removed))) return {};
    } else if (removal_ && !removal_->Lookup(d, removed)) {
      return {};
    }
    // Garbage splines cut away even what the test above let through.
    if (viewGarbage_ && viewGarbage_->AnyInside(e)) return {};
    if (!main_->Lookup(d, hit)) return {};
  }

  // The cache gives the hit in the viewing camera's space, so it goes through world space to reach
  // the source camera's.
  const Vector world = TransformPoint(hit.point, view_.worldFromCamera);
  const Vector s = TransformPoint(world, source_.cameraFromWorld);
  MvPoint q;
  if (source_.panoramic) {
    // Reverses the panoramic direction formula used for the view: a point along +x gives atan2(1,
    // 0) / pi = 0.5.
    q = {std::atan2(s.x, -s.z) / kPi, -2 * std::atan2(s.y, std::hypot(s.x, s.z)) / kPi};
  } else {
    if (s.z >= 0) return {};  // behind the source camera
    q = {source_.focal * s.x / -s.z, -source_.focal * source_.aspect * s.y / -s.z};
    if (source_.distorted) {
      bool valid = true;
      // The lens may have no valid image position for a point, which then counts as uncovered.
      q = source_.lens.Distort(q, source_.focal, &valid);
      if (!valid) return {};
    }
  }
  // These tests come after the distortion, so source splines are compared with positions in the
  // source image as it is, just as viewing splines are tested before undistortion.
  if (sourceSplines_ && !sourceSplines_->AnyInside(q)) return {};
  if (sourceGarbage_ && sourceGarbage_->AnyInside(q)) return {};

  if (uvMap_) {
    // Without clipping, points outside the source frame give coordinates below 0 or above 1.
    if (params_.clipUV) q = {std::clamp(q.x, -1.0, 1.0), std::clamp(q.y, -1.0, 1.0)};
    // Turns -1 to 1 into 0 to 1 with v flipped: q = (0, -1) becomes (0.5, 1).
    return {float((q.x + 1) / 2), float(1 - (q.y + 1) / 2), 0, 255};
  }
  // Any filter number but the three others samples bilinearly.
  using Sampler = Shaded (ZuveDarizer::*)(double, double) const;
  // The order must match the filter numbers of the interpolation setting, which index this table.
  static constexpr Sampler kSamplers[] = {&ZuveDarizer::SampleBilinear, &ZuveDarizer::SampleLanczos2,
                                          &ZuveDarizer::SampleLanczos3, &ZuveDarizer::SampleMitchell2};
  const int filter = params_.interpolation;
  const Sampler sample = filter >= 0 && filter < int(std::size(kSamplers)) ? kSamplers[filter] : kSamplers[0];
  // The reverse of the mapping at the top: at width 4, q.x = -0.75 gives 0.125 * 4 - 0.5 = 0, the
  // centre of the first pixel.
  Shaded shaded =
      (this->*sample)((q.x + 1) / 2 * sourceImage_->Width() - 0.5, (q.y + 1) / 2 * sourceImage_->Height() - 0.5);
  // Only colour is scaled; alpha keeps its coverage meaning.
  shaded.r *= illumination_, shaded.g *= illumination_, shaded.b *= illumination_;
  return shaded;
}

// Reads one source pixel, repeating the border pixels for positions outside, so the samplers can
// ask for taps beyond the image. Alpha is 255 when the source has none.
float ZuveDarizer::ReadSource(int x, int y, float rgb[3]) const {
  const ImgBuffer& image = *sourceImage_;
  x = std::clamp(x, 0, image.Width() - 1), y = std::clamp(y, 0, image.Height() - 1);
  image.GetRowFloat(x, y, 1, rgb);
  uint8_t alpha = 255;
  if (sourceHasAlpha_) image.ReadAlphaSpan(x, y, 1, &alpha);
  return alpha;
}

ZuveDarizer::Shaded ZuveDarizer::SampleBilinear(double px, double py) const {
  const int width = sourceImage_->Width(), height = sourceImage_->Height();
  const int cx = int(std::floor(px)), cy = int(std::floor(py));
  if (width < 1 || height < 1 || cx < -1 || cx >= width || cy < -1 || cy >= height) return {};
  // Just outside the first or the last pixel, that pixel alone.
  const auto axis = [](int c, double p, int size, int& first, double& fraction) {
    // For size 100, p = -0.4 gives pixel 0 alone, and p = 99.3 gives first 98 with fraction 1, so
    // pixel 99 alone. For size 1, the second tap falls outside and ReadSource clamps it back to
    // pixel 0.
    if (c == -1)
      first = 0, fraction = 0;
    else if (c == size - 1)
      first = std::max(size - 2, 0), fraction = 1;
    else
      first = c, fraction = p - c;
  };
  int x0, y0;
  double fx, fy;
  axis(cx, px, width, x0, fx);
  axis(cy, py, height, y0, fy);
  float p[4][3], a[4];
  a[0] = ReadSource(x0, y0, p[0]), a[1] = ReadSource(x0 + 1, y0, p[1]);
  a[2] = ReadSource(x0, y0 + 1, p[2]), a[3] = ReadSource(x0 + 1, y0 + 1, p[3]);
  const auto blend = [&](float v00, float v10, float v01, float v11) {
    return float(((1 - fx) * v00 + fx * v10) * (1 - fy) + ((1 - fx) * v01 + fx * v11) * fy);
  };
  Shaded shaded;
  shaded.r = blend(p[0][0], p[1][0], p[2][0], p[3][0]);
  shaded.g = blend(p[0][1], p[1][1], p[2][1], p[3][1]);
  shaded.b = blend(p[0][2], p[1][2], p[2][2], p[3][2]);
  shaded.alpha = std::nearbyint(blend(a[0], a[1], a[2], a[3]));
  return shaded;
}

ZuveDarizer::Shaded ZuveDarizer::SampleLanczos2(double px, double py) const {
  return SampleTable(ResampleKernel::Lanczos2, px, py);
}

ZuveDarizer::Shaded ZuveDarizer::SampleLanczos3(double px, double py) const {
  return SampleTable(ResampleKernel::Lanczos3, px, py);
}

ZuveDarizer::Shaded ZuveDarizer::SampleMitchell2(double px, double py) const {
  return SampleTable(ResampleKernel::Mitchell, px, py);
}

// The position in 64ths of a pixel picks the tap phases; colour below 0 is cut off and alpha kept to 0..255.
ZuveDarizer::Shaded ZuveDarizer::SampleTable(ResampleKernel kernel, double px, double py) const {
  const int width = sourceImage_->Width(), height = sourceImage_->Height();
  const ResampleTable& table = GetResampleTable(kernel);
  const int qx = int(std::nearbyint(64 * px)), qy = int(std::nearbyint(64 * py));
  // The shift rounds down for negative positions too: px = -0.25 gives qx = -16, so cx = -1 with
  // phase 48, that is 48/64 past pixel -1.
  const int cx = qx >> 6, cy = qy >> 6;
  // Six taps accept positions down to 3 pixels before the first pixel (-192 / 64), smaller kernels
  // down to 2. Taps off the image repeat its border.
  const bool outside = table.taps == 6 ? (qx < -192 || qy < -192 || cx - 2 >= width || cy - 2 >= height)
                                       : (qx < -128 || qy < -128 || cx > width || cy > height);
  if (width < 1 || height < 1 || outside) return {};
  // One block of taps * taps weights, row by row, serves each pair of horizontal and vertical
  // phases.
  const float* weights = table.Weights(qx & 63, qy & 63);
  double sum[4] = {};
  for (int row = 0; row < table.taps; ++row) {
    for (int column = 0; column < table.taps; ++column) {
      const float w = weights[row * table.taps + column];
      float rgb[3];
      const float alpha = ReadSource(cx - table.firstTap + column, cy - table.firstTap + row, rgb);
      sum[0] += w * rgb[0], sum[1] += w * rgb[1], sum[2] += w * rgb[2], sum[3] += w * alpha;
    }
  }
  return {float(std::max(sum[0], 0.0)), float(std::max(sum[1], 0.0)), float(std::max(sum[2], 0.0)),
          float(std::clamp(sum[3], 0.0, 255.0))};
}

void ZuveDarizer::WritePixel(int x, int y, const Shaded& shaded) {
  const float rgb[3] = {shaded.r, shaded.g, shaded.b};
  output_->PutRowFloat(x, y, 1, rgb);
  // Alpha is clamped before the cast, because converting an out-of-range float to a byte is
  // undefined.
  const uint8_t alpha = uint8_t(std::clamp(std::nearbyint(shaded.alpha), 0.0f, 255.0f));
  output_->WriteAlphaSpan(x, y, 1, &alpha);
}

// Tiles are numbered row by row. For a width of 100, across is 4, so tile 5 starts at (32, 32),
// and the last column covers only x = 96 to 99.
void ZuveDarizer::RenderTile(int tile) {
  const int across = (width_ + kTile - 1) / kTile;
  const int x0 = kTile * (tile % across), y0 = kTile * (tile / across);
  for (int y = y0; y < std::min(y0 + kTile, height_); ++y) {
    for (int x = x0; x < std::min(x0 + kTile, width_); ++x) WritePixel(x, y, ShadePixel(x, y));
  }
}

// Lists pixels whose 3 by 3 neighbourhood is partly covered, so both sides of an edge are
// included. It needs the alpha of the whole image, so all tiles must be done.
void ZuveDarizer::FindEdgePixels() {
  edges_.clear();
  const uint8_t* alpha = output_->AlphaData();
  const auto covered = [&](int x, int y) {
    // Clamping repeats the border pixels, so a fully covered image has no edges along its frame.
    x = std::clamp(x, 0, width_ - 1), y = std::clamp(y, 0, height_ - 1);
    // Relies on alpha rows of exactly width_ bytes, without padding.
    return alpha[size_t(y) * width_ + x] != 0;
  };
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      int count = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) count += covered(x + dx, y + dy);
      }
      if (count != 0 && count != 9) edges_.push_back({x, y});
    }
  }
}

// Shades a pixel again on an n by n grid and replaces its value. Level 1 takes 9 samples at
// offsets -1/3, 0 and 1/3; level 3 takes 49.
void ZuveDarizer::AntialiasPixel(int x, int y) {
  const int level = std::clamp(params_.edgeAntialiasing, 1, 3), n = 2 * level + 1;
  float sum[4] = {};
  for (int j = 0; j <= 2 * level; ++j) {
    for (int i = 0; i <= 2 * level; ++i) {
      const Shaded s = ShadePixel(x + double(i - level) / n, y + double(j - level) / n);
      sum[0] += s.r, sum[1] += s.g, sum[2] += s.b, sum[3] += s.alpha;
    }
  }
  Shaded shaded;
  // Dividing by the summed alpha keeps empty samples from darkening the edge. With 3 opaque
  // samples of 9, the alpha sum is 765, so the colour is the mean of those three and the alpha
  // becomes 765 / 9 = 85.
  if (sum[3] != 0) {
    shaded.r = sum[0] * 255 / sum[3], shaded.g = sum[1] * 255 / sum[3], shaded.b = sum[2] * 255 / sum[3];
  }
  shaded.alpha = std::nearbyint(sum[3] / float(n * n));
  WritePixel(x, y, shaded);
}

/// Renders tiles first .. first + count - 1 of the output.
class ZuveDarizerTiles final : public ParallelTask {
 public:
  explicit ZuveDarizerTiles(ZuveDarizer& frame) : frame_(frame) {}
  void Run(int first, int count, int) override {
    for (int tile = first; tile < first + count; ++tile) frame_.RenderTile(tile);
  }

 private:
  ZuveDarizer& frame_;
};

/// Antialiases edge entries first .. first + count - 1.
class ZuveDarizerAATask final : public ParallelTask {
 public:
  // The edge list is held by reference, so it must not change while the task runs.
  ZuveDarizerAATask(ZuveDarizer& frame, const std::vector<std::pair<int, int>>& edges) : frame_(frame), edges_(edges) {}
  void Run(int first, int count, int) override {
    for (int item = first; item < first + count; ++item) frame_.AntialiasPixel(edges_[item].first, edges_[item].second);
  }

 private:
  ZuveDarizer& frame_;
  const std::vector<std::pair<int, int>>& edges_;
};

// Runs the passes in a fixed order and hands the image to the caller. This leaves output_ empty,
// so another Setup is needed before the next Render.
ImgPtr ZuveDarizer::Render() {
  // Rounds up in both directions, as RenderTile does for its columns, so partial tiles at the
  // right and bottom are included.
  const int tiles = ((width_ + kTile - 1) / kTile) * ((height_ + kTile - 1) / kTile);
  const int threads = GetParallelThreadCount();
  ZuveDarizerTiles tileTask(*this);
  if (threads == 0 || main_->NeedsSerialLookup())
    tileTask.Run(0, tiles, 0);
  else
    RunParallel(tileTask, tiles, 1);
  const bool adjust = params_.pullIn != 0 || params_.pushOut != 0;
  // A matte adjustment asks for the edge list even with antialiasing off. The list is taken before
  // antialiasing changes any alpha.
  if (params_.edgeAntialiasing > 0 || adjust) FindEdgePixels();
  if (params_.edgeAntialiasing > 0) {
    ZuveDarizerAATask antialias(*this, edges_);
    if (threads == 0)
      antialias.Run(0, int(edges_.size()), 0);
    else
      RunParallel(antialias, int(edges_.size()), std::max(64, int(edges_.size()) / (threads * 4)));
  }
  if (adjust) AdjustMatte();
  // The background comes last, so it is combined with the antialiased and adjusted image.
  if (overBackground_) CompositeBackground();
  return std::move(output_);
}
