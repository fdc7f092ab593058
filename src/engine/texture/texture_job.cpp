/*
 * Extracts mesh textures from the frames of a shot and writes them to their files. ComputeTextures
 * makes one MTGJob per shot, and the job gives every mesh a context, since a mesh that receives no
 * texture may still hide others. For each frame that a target uses, Run sets up the contexts, lets
 * the blocking ones fill the shared pixel lists, and only then lets the contexts gather from them.
 * Textures are finished and written after the last frame, a step that a cancelled shot never
 * reaches.
 */
#include "engine/texture/texture_job.h"

#include <chrono>
#include <cmath>

#include "core/base/progress.h"
#include "core/prefs/ids/mesh_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/frames/shot_cache.h"
#include "engine/mesh/mesh_access.h"
#include "engine/roto/roto_layers.h"
#include "engine/texture/texture_files.h"
#include "scene/db/bin_key.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"

double NowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

namespace {

/// The first object that is its own camera and films the shot.
int CameraOfShot(const MrvI& scene, int shot) {
  const Scene& db = Db(scene);
  for (int object = 0; object < db.CountOrZero(OBJECT); ++object) {
    if (db.Count(OBJECT, object) == 0) continue;
    if (db.Get<int>(OBJECT, object, OBJ_SHOT) == shot && db.Get<int>(OBJECT, object, OBJ_PARENT) == object)
      return object;
  }
  return -1;
}

std::string MeshName(const MrvI& scene, int mesh) { return Db(scene).GetS(MESH, mesh, MESH_NAME); }

}  // namespace

bool TextureEnabledAt(const MrvI& scene, int mesh, int frame) {
  return IsOnAt(Db(scene).List<EnableKey>(MESH, mesh, MESH_TXTR_ENA), frame);
}

MTGJob::MTGJob(MrvI& scene, int shot, Progress& progress) : scene(scene), shot(shot), pixels(0, 0), progress(progress) {
  camera = CameraOfShot(scene, shot);
  if (camera >= 0) worldSize = Db(scene).Get<double>(OBJECT, camera, OBJ_WLDSZ);
  distanceWeighting = PrefBool(Pref::enableTexDistWei);
  const ShotImageSize size = GetShotCache(scene, shot).GetImageSize();
  width = size.width, height = size.height;
  first = Shots(scene).GetShotStart(shot), last = Shots(scene).GetShotEnd(shot);
  keepAlpha = Db(scene).Get<int>(SHOT, shot, SHOT_KEEPALPHA) != 0;
  panoramic = Db(scene).GetOr(0, SHOT, shot, SHOT_VRMODE) & 1;
  aspect = Shots(scene).GetShotAspect(shot);
  pixels = MTGPixelLists(width, height);
}

MTGJob::~MTGJob() = default;

void MTGJob::CreateMeshes(int target) {
  // Set before the contexts are made, because the MTGPass constructor reads it to decide whether
  // its mesh gets an accumulator.
  targetMesh = target;
  for (int mesh = 0; mesh < Db(scene).CountOrZero(MESH); ++mesh) {
    contexts.push_back(std::make_unique<MTGMesh>(*this, mesh, int(contexts.size())));
  }
}

bool MTGJob::Cancelled() const { return progress.Cancelled(); }

// A frame counts when at least one target is enabled at it; Run skips the others without fetching
// their image. `needGarbage` is set only if one of those enabled targets uses the masks.
bool MTGJob::FrameIsUsed(int frame, bool& needGarbage) const {
  int enabled = 0, masked = 0;
  for (const auto& context : contexts) {
    if (!context->IsTarget() || !TextureEnabledAt(scene, context->Mesh(), frame)) continue;
    ++enabled;
    masked += context->UsesGarbage();
  }
  needGarbage = masked > 0;
  return enabled > 0;
}

void MTGJob::BuildGarbage(int frame) {
  garbage.clear();
  for (const int spline : Db(scene).List<int>(SHOT, shot, SHOT_SPLINES)) {
    if (spline < 0 || spline >= Db(scene).CountOrZero(SPLINE) || Db(scene).Count(SPLINE, spline) == 0) continue;
    if (Db(scene).Get<int>(SPLINE, spline, SPLINE_OBJ) >= 0 || Db(scene).GetOr(0, SPLINE, spline, SPLINE_IGNORE) != 0)
      continue;
    if (!IsOnAt(Db(scene).List<EnableKey>(SPLINE, spline, SPLINE_ENA), frame)) continue;
    garbage.push_back(std::make_unique<scene::Spline>(scene, spline, frame, 0.001));
  }
}

bool MTGJob::Run(TextureRunReport& report) {
  for (int frame = first; frame <= last; ++frame) {
    bool needGarbage = false;
    if (FrameIsUsed(frame, needGarbage)) {
      ImgPtr image = GetShotCache(scene, shot).GetImage(frame);
      // A context whose setup stops early has no facets for the frame. That includes a blocking
      // mesh whose own MESH_TXTR_ENA is off here.
      for (const auto& context : contexts) {
        if (Cancelled()) break;
        context->MTGFrameSetup(frame, image);
      }
      image.reset();
      if (Cancelled()) return false;
      if (needGarbage) BuildGarbage(frame);
      // The lists hold one frame at a time: emptied first, then filled by every blocking mesh
      // before any context gathers. In a single loop, mesh 0 would gather before a blocker with a
      // higher index had been entered.
      pixels.Empty();
      for (const auto& context : contexts) {
        if (Cancelled()) return false;
        if (context->Blocking()) context->MTGAccumulateFrame(pixels);
      }
      for (const auto& context : contexts) {
        if (Cancelled()) return false;
        context->AccumulateFrame(pixels);
      }
    }
    if (Cancelled()) return false;
    // Counts the frames before this one, so the fraction stays below 1 while the meshes are still
    // to be finished: over frames 0 to 9 it ends at 9 / 10. The + 1 also keeps a one-frame shot
    // from dividing by zero.
    progress.SetFraction(double(frame - first) / (last - first + 1));
  }

  for (const auto& context : contexts) {
    // A run for one mesh finishes and writes that mesh alone; a run for all writes every mesh's file again.
    if (targetMesh >= 0 && context->Mesh() != targetMesh) continue;
    if (context->IsTarget()) {
      // A target that no frame reached would resolve to all zeros: keep what it has instead.
      if (context->FramesUsed() == 0) {
        ++refused;
        report.problems.push_back(MeshName(scene, context->Mesh()) +
                                  ": no frame of the shot could be used, so its texture is unchanged.");
        continue;
      }
      context->Accumulator()->ExtendEdges();
      context->FinishTexture();
    }
    const TextureWrite written = WriteMeshTexture(scene, context->Mesh());
    if (written.written) report.writtenFiles.push_back(written.path);
    if (!written.problem.empty()) report.problems.push_back(written.problem);
  }
  return true;
}

// The contexts.

MTGPass::MTGPass(MTGJob& job, int mesh, int number) : job_(job), mesh_(mesh), number_(number) {
  const MrvI& scene = job.scene;
  startSeconds_ = NowSeconds();
  blocking_ = Db(scene).Get<int>(MESH, mesh, MESH_TXTR_BMODE) != 0;
  garbageMasks_ = Db(scene).Get<int>(MESH, mesh, MESH_TXTR_GARMASK) != 0;
  filter_ = TextureFilter(Db(scene).Get<int>(MESH, mesh, MESH_TXTR_FILTER));
  mode_ = TextureMode(Db(scene).Get<int>(MESH, mesh, MESH_TXTR_WANTALPHA));
  useImageAlpha_ = job.keepAlpha && mode_ != TextureMode::AverageWithAlpha;
  // Turns the tilt limit into a cosine on the scale of a facet's tilt, where 1 faces the camera
  // and 0 is edge-on. The default 0.1 gives the cosine of 0.9 * 90 = 81 degrees, about 0.156.
  tiltThreshold_ = std::cos((1 - Db(scene).GetOr(0.1, MESH, mesh, MESH_TILTLIMIT)) * kPi / 2);
  falloff_ = PrefDouble(Pref::texFalloff);
  xres_ = Db(scene).Get<int>(MESH, mesh, MESH_TXTR_XRES);
  yres_ = Db(scene).Get<int>(MESH, mesh, MESH_TXTR_YRES);
  hasTexCos_ = Db(scene).CountOrZero(MESH, mesh, MESH_TEXC) > 0;
  const bool target = (job.targetMesh < 0 || job.targetMesh == mesh) &&
                      Db(scene).Get<int>(MESH, mesh, MESH_TXTR_CREATE) != 0 &&
                      Db(scene).Get<int>(MESH, mesh, MESH_TXTR_SHOT) == job.shot;
  // Texel columns are stored in 16 bits.
  if (target && xres_ > 0 && yres_ > 0 && xres_ < 65536 && yres_ < 65536 && job.camera >= 0)
    accum_ = std::make_unique<MTGAccum>(xres_, yres_, useImageAlpha_, mode_);
  lensAnimated_ = job.camera >= 0 && Objects(scene).ObjLensAnyAnimated(job.camera);
  // A lens that doesn't change is read once, at frame 0; an animated one is built anew for each
  // frame in MTGFrameSetup.
  if (job.camera >= 0 && !lensAnimated_) {
    lens_ = SolverLens(Objects(scene).GetObjLensParams(job.camera, 0), job.aspect);
    distorted_ = lens_.HasDistortion();
  }
}

MTGPass::~MTGPass() = default;

// Takes a point in camera space, looking down -z with y up, to image coordinates from -1 to 1 with
// y down. With a 90 degree field of view focal_ is 1, so (1, 0, -2) gives x = 0.5 before
// distortion. A panorama maps angles instead, so points behind the camera have a place too.
std::optional<MvPoint> MTGMesh::ProjectToNdc(const Vector& p) const {
  if (job_.panoramic) {
    const double lon = std::atan2(p.x, -p.z), lat = std::atan2(p.y, std::hypot(p.x, p.z));
    return MvPoint{lon / kPi, -2 * lat / kPi};
  }
  const double w = -p.z;
  // y is divided by a distance shifted by the anamorphic offset, so that sum has to be positive as
  // well as w.
  if (w <= 0 || w + anamorphic_ <= 0) return std::nullopt;
  MvPoint ndc{focal_ * p.x / w, -focal_ * job_.aspect * p.y / (w + anamorphic_)};
  if (distorted_) {
    bool valid = true;
    ndc = lens_.Distort(ndc, focal_, &valid);
    if (!valid) return std::nullopt;
  }
  return ndc;
}

bool MTGMesh::MTGFrameSetup(int frame, const ImgPtr& image) {
  // Cleared ahead of the early returns, so a mesh skipped at this frame doesn't carry the facets
  // of an earlier one.
  facets_.clear();
  const MrvI& scene = job_.scene;
  if (job_.camera < 0 || !TextureEnabledAt(scene, mesh_, frame)) return false;
  Transform worldFromCamera;
  if (Objects(scene).GetObjTransform(job_.camera, frame, worldFromCamera) == KEY_NONE) return false;
  focal_ = 1 / std::tan(Objects(scene).GetObjFOV(job_.camera, frame) / 2);
  anamorphic_ = Objects(scene).GetObjAnaDist(job_.camera, frame);
  meshToCamera_ = Transform::Invert(worldFromCamera) * GetMeshTransform(scene, mesh_, frame);
  if (lensAnimated_) {
    lens_ = SolverLens(Objects(scene).GetObjLensParams(job_.camera, frame), job_.aspect);
    distorted_ = lens_.HasDistortion();
  }
  image_ = image;

  const std::span<const Vector> positions = Db(scene).List<Vector>(MESH, mesh_, MESH_VTX);
  const std::span<const MvPoint> texCos = Db(scene).List<MvPoint>(MESH, mesh_, MESH_TEXC);
  const Vector scale = Db(scene).Get<Vector>(MESH, mesh_, MESH_SCALE);
  vertices_.resize(positions.size());
  for (size_t i = 0; i < positions.size(); ++i) {
    MTGVertex& vertex = vertices_[i];
    const Vector p = TransformPoint(ComponentProduct(positions[i], scale), meshToCamera_);
    vertex.x = float(p.x), vertex.y = float(p.y), vertex.z = float(p.z);
    const std::optional<MvPoint> ndc = ProjectToNdc(p);
    vertex.visible = ndc.has_value();
    // The image and texel places of such a vertex are not updated; the visibility test on the
    // faces below keeps them from being used.
    if (!ndc) continue;
    const MvPoint m{(ndc->x + 1) / 2, (ndc->y + 1) / 2};
    // Pixel centres lie on whole numbers, hence the 0.5: m.x = 0.75 across 1920 pixels gives
    // 1439.5. Texels take no such shift, since texel i lies at i / XRES.
    vertex.px = float(m.x * job_.width - 0.5), vertex.py = float(m.y * job_.height - 0.5);
    const MvPoint texel = hasTexCos_ && i < texCos.size() ? texCos[i] : m;
    vertex.tu = float(texel.x * xres_), vertex.tv = float(texel.y * yres_);
  }

  const int vertexCount = int(vertices_.size());
  for (const Face& face : Db(scene).List<Face>(MESH, mesh_, MESH_FACE)) {
    const int a = face.v[0], b = face.v[1], c = face.v[2];
    if (a < 0 || b < 0 || c < 0 || a >= vertexCount || b >= vertexCount || c >= vertexCount) continue;
    // A face is dropped whole when one corner has no projection; it is not cut at the camera
    // plane.
    if (!vertices_[a].visible || !vertices_[b].visible || !vertices_[c].visible) continue;
    const auto at = [&](int v) { return Vector(vertices_[v].x, vertices_[v].y, vertices_[v].z); };
    const Vector pa = at(a), pb = at(b), pc = at(c);
    const Vector n = FaceNormal(pa, pb, pc);
    const Vector sum = pa + pb + pc;
    const double range = Length(sum);
    // `sum` is three times the centroid and points the same way from the camera, so dividing by
    // its length is enough. The absolute value makes both sides of a face count alike.
    const double tilt = range > 0 ? std::abs(Dot(n, sum) / range) : 0;
    // Gives 1 for a face seen head-on and less as it turns away: with a falloff of 2 and a tilt of
    // 0.5 it is exp(-2 * 0.75), about 0.22.
    double weight = float(std::exp(-falloff_ * (1 - tilt * tilt)));
    if (job_.distanceWeighting && job_.worldSize != 0) {
      // Nearer views weigh more: a world size of 100 gives a factor of 0.5 at distance 200 and 2
      // at 50. Perspective uses the depth along the view axis, positive because each corner passed
      // ProjectToNdc; a panorama sees faces on all sides and uses the straight distance.
      weight *= job_.panoramic ? job_.worldSize / (range / 3) : job_.worldSize / (-sum.z / 3);
    }
    facets_.push_back({a, b, c, float(n.x), float(n.y), float(n.z), float(tilt), float(weight)});
  }
  // Run refuses a target whose count stays 0. Facets outside the image count too, since no bounds
  // are tested here.
  if (!facets_.empty() && accum_) ++framesUsed_;
  return true;
}

// Running ComputeTextures.

TextureRunReport ComputeTextures(MrvI& scene, int mesh, Progress& progress) {
  Scene& db = Db(scene);
  TextureRunReport report;
  // False when cancelled; counts the targets that got nothing.
  const auto runShot = [&](int shot, int target, int& refused) {
    MTGJob job(scene, shot, progress);
    job.CreateMeshes(target);
    if (job.camera < 0) {
      for (const auto& context : job.contexts) {
        if (Db(scene).Get<int>(MESH, context->Mesh(), MESH_TXTR_CREATE) == 0 ||
            (target >= 0 && target != context->Mesh()) ||
            Db(scene).Get<int>(MESH, context->Mesh(), MESH_TXTR_SHOT) != shot)
          continue;
        ++refused;
        report.problems.push_back(MeshName(scene, context->Mesh()) +
                                  ": its shot has no camera to extract the texture with.");
      }
      // A missing camera is not a cancel, so a run over all shots goes on to the next.
      return true;
    }
    const bool finished = job.Run(report);
    refused += job.refused;
    return finished;
  };

  int refused = 0;
  if (mesh >= 0) {
    if (!db.Get<int>(MESH, mesh, MESH_TXTR_CREATE)) {
      report.status = TextureRunStatus::Refused;
      report.problems.push_back(MeshName(scene, mesh) + " is not set to create a texture.");
      return report;
    }
    int shot = db.Get<int>(MESH, mesh, MESH_TXTR_SHOT);
    if (shot < 0) {
      shot = Focus(scene).ActiveShot();
      db.Put(shot, MESH, mesh, MESH_TXTR_SHOT);
    }
    if (shot < 0 || shot >= db.CountOrZero(SHOT) || db.Count(SHOT, shot) == 0) {
      report.status = TextureRunStatus::Refused;
      report.problems.push_back(MeshName(scene, mesh) + ": there is no shot to extract its texture from.");
      return report;
    }
    if (!runShot(shot, mesh, refused)) {
      report.status = TextureRunStatus::Cancelled;
    } else if (refused > 0) {
      report.status = TextureRunStatus::Refused;
    }
    return report;
  }
  for (int shot = 0; shot < db.CountOrZero(SHOT); ++shot) {
    if (db.Count(SHOT, shot) == 0) continue;
    // Progress is asked again because runShot also returns true for a shot without a camera, or
    // when the cancel came after Run's last frame.
    if (!runShot(shot, -1, refused) || progress.Cancelled()) {
      report.status = TextureRunStatus::Cancelled;
      return report;
    }
  }
  // The refused count doesn't reach the status in a run for all meshes: it ends as Done, with the
  // reasons in `problems`.
  return report;
}
