// Older projects put -1 and +1 at the centres of the outermost pixels, so their image positions are larger by
// n / (n - 1) on an axis of n pixels.

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/base/strings.h"
#include "core/math/single_precision.h"
#include "core/os/clock.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/prepset.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/user_interface.h"
#include "scene/project/upgrade.h"

namespace {

// Scales what belongs to one shot. It patches in place, since an upgrade is never undone.
class Rescaler {
 public:
  // The factors are (n - 1) / n for each axis and lie between 0 and 1. Neither may be 0, because
  // some methods divide by fx; RescalerOf refuses such sizes.
  Rescaler(Scene& scene, double fx, double fy) : scene_(&scene), fx_(fx), fy_(fy) {}

  template <class Position>
  void Positions(const Address& list) const {
    for (Position& position : scene_->PatchList<Position>(list)) {
      // Some position types name their coordinates u and v, the others x and y; the choice is made
      // at compile time.
      if constexpr (requires { position.u; }) {
        Scale(position.u, position.v);
      } else {
        Scale(position.x, position.y);
      }
    }
  }
  void Point(const Address& at) const {
    for (MvPoint& point : scene_->PatchArray<MvPoint>(DT_PNT, at)) Scale(point.x, point.y);
  }
  // A phase's lens centre was kept in single precision by the versions that wrote it, so its product is rounded so.
  void SinglePrecisionPoint(const Address& at) const {
    for (MvPoint& point : scene_->PatchArray<MvPoint>(DT_PNT, at)) {
      point.x = RoundedToSingle(point.x * fx_);
      point.y = RoundedToSingle(point.y * fy_);
    }
  }
  void PairTrack(const Address& track) const {
    for (GenKey& key : scene_->PatchList<GenKey>(track)) Scale(key.value[0], key.value[1]);
    // A tracker's size lies in the default element until it is keyed. A damaged file may lack the track.
    if (scene_->ProbeType(track) != DT_LIS) return;
    // The default is changed as a copy and has to be stored back.
    auto unkeyed = scene_->GetListDefault<GenKey>(track);
    Scale(unkeyed.value[0], unkeyed.value[1]);
    scene_->SetListDefault(unkeyed, track);
  }
  // The quadratic, cubic and quartic terms, as numbers or as tracks.
  void Distortion(std::initializer_list<Address> terms) const {
    // The terms must come in the order quadratic, cubic, quartic: the divisor gains one factor
    // before each, so a width of 100 gives 0.99^2 = 0.9801, then 0.970299, then 0.96059601.
    // Dividing by them keeps each term's product with the same power of the shrunken coordinate
    // unchanged.
    double divisor = fx_;
    for (const Address& term : terms) {
      divisor *= fx_;
      if (scene_->ProbeType(term) == DT_LIS) {
        for (GenKey& key : scene_->PatchList<GenKey>(term)) key.value[0] /= divisor;
      } else {
        for (double& value : scene_->PatchArray<double>(DT_DBL, term)) value /= divisor;
      }
    }
  }
  void Preprocessor(const Address& item) const {
    Distortion({{item, SHOT_PREDISTORT}, {item, SHOT_PRECUBIC}, {item, SHOT_PREQUARTIC}});
  }
  // A phase keeps its keys in a table, and an object in a list.
  void FieldsOfView(const Address& keys) const {
    // Reading and writing by index works for a table and a list alike. Frames without a key are
    // left alone.
    for (int frame = 0; frame < scene_->CountOrZero(keys); ++frame) {
      auto key = scene_->GetOr(FOVKey{}, keys, frame);
      if (key.status == KEY_NONE) continue;
      key.fov = Widened(key.fov);
      scene_->Put(key, keys, frame);
    }
  }
  // The edge of the image lies beyond the centre of its outermost pixel, so the angle grows while
  // positions shrink. At a width of 100, 90 degrees become 2 * atan(1 / 0.99), about 90.58
  // degrees; the argument and the result are in radians.
  double Widened(double fov) const { return 2 * std::atan(std::tan(fov / 2) / fx_); }

 private:
  template <class T>
  void Scale(T& u, T& v) const {
    // The product is formed in double and then cast back to the field's own type.
    u = static_cast<T>(u * fx_);
    v = static_cast<T>(v * fy_);
  }

  Scene* scene_;
  double fx_, fy_;
};

// Works out a shot's factors from its pixel size: 1920 by 1080 gives 1919/1920 and 1079/1080.
// Gives nothing when the size is unknown, and the shot then stays as it was.
std::optional<Rescaler> RescalerOf(MrvI& scene, int shot) {
  ShotAccess& shots = Shots(scene);
  std::string file = shots.GetShotImageFileName(shot, shots.GetShotStart(shot));
  if (file.empty()) file = Db(scene).GetS(SHOT, shot, SHOT_NAME);
  ShotImageSize size = {Db(scene).Get<int>(SHOT, shot, SHOT_SAVED_WIDTH),
                        Db(scene).Get<int>(SHOT, shot, SHOT_SAVED_HEIGHT)};
  // The stored size is the fallback. The image itself decides when its file exists and the shot
  // has a cache.
  if (shot < std::ssize(shots.shotCaches) && FileExists(file)) size = shots.GetShotImageSize(shot);
  // A size of 1 would give the factor 0, and a size of 0 a division by zero.
  if (size.width <= 1 || size.height <= 1) return std::nullopt;
  return Rescaler(Db(scene), (size.width - 1.0) / size.width, (size.height - 1.0) / size.height);
}

// Covers what hangs on one object: its lens values, trackers and curves, and its results in each
// phase. An object names one shot, so over all the calls of RescaleShot its values are scaled just
// once.
void RescaleObject(Scene& scene, int object, const Rescaler& rescale) {
  const Address item(OBJECT, object);
  for (const int track : {OBJ_FOVSEED, OBJ_FOVHIST}) rescale.FieldsOfView({item, track});
  rescale.Distortion({{item, OBJ_DISTORT}, {item, OBJ_CUBIC}, {item, OBJ_QUARTIC}});
  rescale.Point({item, OBJ_LENS_CENTER});

  for (int tracker = 0; tracker < scene.Count(TRACKER); ++tracker) {
    const Address at(TRACKER, tracker);
    const int type = scene.Get<int>(at, TRACKER_TYPE);
    // Trackers of these two planar types keep their positions as they are.
    if (scene.Get<int>(at, TRACKER_OBJ) != object || type == TKTYPE_PLANAR || type == TKTYPE_TEVRA) continue;
    rescale.Positions<TrackerKey>({at, TRACKER_KEY});
    rescale.Positions<TrackerHist>({at, TRACKER_HIST});
    for (const int track : {TRACKER_SIZE, TRACKER_XSRCH, TRACKER_OFFSET}) rescale.PairTrack({at, track});
  }
  for (int curve = 0; curve < scene.Count(CURVE); ++curve) {
    if (scene.Get<int>(CURVE, curve, CURVE_OBJ) != object) continue;
    for (int point = 0; point < scene.Count(CURVEKEY, curve); ++point)
      rescale.Positions<RotoKey>({CURVEKEY, curve, point});
  }
  for (int phase = 0; phase < scene.Count(PHASE); ++phase) {
    // Within a phase, the object's index picks its slot in each result table.
    const auto result = [&](int table) { return Address(PHASE, phase, table, object); };
    rescale.Distortion({result(A_PHASE_OBJ_DISTORT), result(A_PHASE_OBJ_CUBIC), result(A_PHASE_OBJ_QUARTIC)});
    rescale.FieldsOfView(result(A_PHASE_OBJ_FOV));
    rescale.SinglePrecisionPoint(result(A_PHASE_OBJ_CENTER));
  }
}

void RescaleShot(Scene& scene, int shot, const Rescaler& rescale) {
  rescale.Preprocessor({SHOT, shot});
  for (GenKey& key : scene.PatchList<GenKey>(SHOT, shot, SHOT_GYRO_FIXFOV))
    key.value[0] = rescale.Widened(key.value[0]);
  for (int frame = 0; frame < scene.CountOrZero(BLIP, shot); ++frame) rescale.Positions<Blip>({BLIP, shot, frame});
  for (int object = 0; object < scene.Count(OBJECT); ++object) {
    if (scene.Get<int>(OBJECT, object, OBJ_SHOT) == shot) RescaleObject(scene, object, rescale);
  }
  // Id 0 is a mesh without a pin shot, whatever a shot's stored id.
  const Ruid id = scene.Get<Ruid>(SHOT, shot, SHOT_RUID);
  for (int mesh = 0; mesh < scene.Count(MESH); ++mesh) {
    if (id == 0 || scene.Get<Ruid>(MESH, mesh, MESH_PIN_SHOT) != id) continue;
    rescale.Positions<MvPoint>({MESH, mesh, MESH_PIN_UVS});
  }
  for (int preset = 0; preset < scene.Count(PREPSET); ++preset) {
    if (scene.Get<int>(PREPSET, preset, PREPSET_SHOT) == shot) rescale.Preprocessor({PREPSET, preset});
  }
}

// Asks nothing when every size is known, and then declines only a scene without shots. When no
// size is known it just warns, since nothing could be updated; with 2 of 5 unknown the user
// chooses between updating the other 3 and none.
bool MayUpdate(MrvI& scene, int unknown, int shots) {
  if (unknown == 0) return shots > 0;
  const std::string problem = StringPrintf(
      "There are %d of %d shots where the shot's prior resolution cannot be determined, so the UV values cannot be "
      "updated. ",
      unknown, shots);
  const std::string effect =
      "Non-updated shots will have tiny subpixel shifts versus how they were originally written.";
  if (unknown == shots) {
    Windows(scene).UserInterface().ShowMessage(problem + effect, "Moravelle", app::kIconWarning);
    return false;
  }
  const std::string question = "Update the shots that can be determined, or skip them all? (" + effect + ")";
  return Windows(scene).UserInterface().ShowMessage(problem + question, "Moravelle", app::kYesNo | app::kIconWarning) ==
         app::kAnswerYes;
}

}  // namespace

// Must run only once on a project, since a second run would multiply the values again. No stored
// coordinate changes before MayUpdate agrees.
void UpdateImageCoordinates(MrvI& scene) {
  Scene& db = Db(scene);
  // Comes first, because RescalerOf looks up image sizes through the caches.
  Shots(scene).RebuildShotCaches();
  const int shots = db.Count(SHOT);
  std::vector<std::optional<Rescaler>> rescalers;
  for (int shot = 0; shot < shots; ++shot) rescalers.push_back(RescalerOf(scene, shot));
  const auto unknown = std::ranges::count_if(rescalers, [](const auto& rescaler) { return !rescaler; });
  if (!MayUpdate(scene, static_cast<int>(unknown), shots)) return;

  ShowStatus("Updating UV coordinates, may take a little.");
  Stopwatch watch;
  watch.Restart();
  // Presets of a shot that doesn't exist are removed. Counting down keeps the indexes still to be
  // visited valid when one is deleted.
  for (int preset = db.Count(PREPSET) - 1; preset >= 0; --preset) {
    const int shot = db.Get<int>(PREPSET, preset, PREPSET_SHOT);
    if (shot < 0 || shot >= shots) db.Delete(1, PREPSET, preset);
  }
  for (int shot = 0; shot < shots; ++shot) {
    if (rescalers[shot]) RescaleShot(db, shot, *rescalers[shot]);
  }
  ShowStatus(StringPrintf("Upgrade complete, %.3f sec", watch.Elapsed()));
}
