// Writing a solved model back through its phase: each object's path and trackers, moved by the default placement
// when no constraint placed it, then each camera's lens results.
#include <algorithm>
#include <cmath>

#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/bundle/gauge.h"
#include "engine/constraints/cns_trace.h"
#include "engine/phases/phase.h"
#include "engine/solve/crank_solve.h"
#include "engine/solve/path_filter.h"
#include "engine/solve/post_solve.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_db.h"

namespace {

using Mode = CrankObject::Mode;

// In radians. It is written only with KEY_NONE, to frames that have no solved lens of their own.
constexpr double kDefaultFov = 45 * kPi / 180;
// A tracker this many world sizes away has run off to infinity.
constexpr double kRunawayDistance = 1000;
// A far tracker that the scene did not ask to be far keeps a quarter of its weight.
constexpr double kMadeFarWeight = 0.25;
// Filter bits of OBJ_FILTCTL that touch the path: the six channels and the distance.
constexpr int kPathFilterBits = 0x8F;

// The focal length is the cotangent of the half angle: 1 gives 90 degrees, about 2.414 gives 45.
double FovOfFocal(double focal) { return 2 * std::atan(1 / focal); }

// The diagonal is enough for a pure rotation: its rows have unit length, so a diagonal of ones
// leaves nothing for the other entries. The tolerance lets through turns of up to about 4.5e-5
// radians. A matrix that carries scale would be misjudged.
bool IsIdentityRotation(const Transform& x) {
  return x.row[0].x >= 0.999999999 && x.row[1].y >= 0.999999999 && x.row[2].z >= 0.999999999;
}
bool IsZeroTranslation(const Transform& x) {
  return std::abs(x.t.x) < 1e-9 && std::abs(x.t.y) < 1e-9 && std::abs(x.t.z) < 1e-9;
}

Transform RotationPart(const Transform& x) { return Transform::FromRows(x.row[0], x.row[1], x.row[2]); }

// The key for a frame inside the path that has no solved pose: valid but not keyed. The low three
// type bits belong to position and the next three to rotation, each set only when its preference
// asks for linear keys.
HexKey UnsolvedKey() {
  HexKey key;
  key.status = KEY_VALID;
  if (PrefInt(Pref::defkeytypePos) == KEY_LINEAR) key.keyTypes |= 0x7;
  if (PrefInt(Pref::defkeytypeRot) == KEY_LINEAR) key.keyTypes |= 0x38;
  return key;
}

// Writes one object, once. The angle unwrapping carries state from frame to frame, so a new writer
// is made for each object. It holds references to the model and the object, and dereferences the
// model's phase on construction, so that must not be null.
class ObjectWriter {
 public:
  ObjectWriter(CrankModel& model, CrankObject& object) : model_(model), phase_(*model.phase), object_(object) {}

  void Write() {
    phase_.SetObjSceneError(object_.object, object_.error);
    // The size is stored only when it differs by more than 0.1% of the larger value. With 100
    // stored, a solved 100.05 is ignored, while 100.2 is written.
    const double stored = phase_.GetObjWorldSize(object_.object);
    if (std::abs(object_.worldSize - stored) > 0.001 * std::max(object_.worldSize, stored))
      Db(phase_.Scene()).Put(object_.worldSize, OBJECT, object_.object, OBJ_WLDSZ);
    // Path, trackers and constraint results must all share this one placement, so it is computed
    // before any of them is written.
    placedFromSolved_ = DefaultPlacement(model_, object_.object);
    // An object without a single solved frame is left with no path at all, so that it reads as unsolved afterwards:
    // a path of nothing but unsolved keys would count as a solution to everything that asks whether one exists.
    if (std::ranges::none_of(object_.camValid, [](auto valid) { return bool(valid); })) {
      phase_.ClearObjPath(object_.object);
    } else {
      WritePath();
      FillSkippedFrames();
      // Interpolation needs both the solved keys and the unkeyed placeholders in place, so it
      // follows the two writing steps; filtering then works on the completed path.
      phase_.InterpolateObjPath(object_.object, false, false);
      if (phase_.SolveOption(kStepFilter)) {
        if (phase_.GetObjFilterCtl(object_.object) & kPathFilterBits)
          SolverLogf(model_, "Be careful: filtering path of %s. This INCREASES errors.", object_.name.c_str());
        phase_.FilterObjPath(object_.object);
      }
    }
    WriteTrackers();
    StoreObjectConstraintResults(object_, phase_, placedFromSolved_);
    WriteCnsStatus(object_, phase_, std::ranges::any_of(object_.camValid, [](auto valid) { return bool(valid); }));
  }

 private:
  // Per-frame arrays of the object are indexed by position in the lens's frame list, which may
  // have gaps; phase calls take the shot frame.
  int Frame(int i) const { return object_.lens->frames[i]; }

  void WriteKey(int i, const Transform& worldFromObject) {
    phase_.SetObjTransform(object_.object, Frame(i), {worldFromObject, KEY_KEYED, HexKey::kAllLinear}, PATH_SOLVED);
  }

  // The stored angles, each brought within half a turn of the last solved key unless it is locked at the frame.
  void WriteAngles(int i, const Vector& position) {
    Vector angles = object_.angles[i];
    if (havePrevious_) {
      // Bits 8, 16 and 32 lock the three angles; an empty list means that nothing is locked. A
      // locked angle keeps its exact value, because adding a turn would take it off the lock.
      const int locks = object_.pathIsLocked.empty() ? 0 : object_.pathIsLocked[i];
      for (int k = 0; k < 3; ++k) {
        if (locks & 8 << k) continue;
        // Adds the whole number of turns that comes nearest to the previous key. With 3.1 before
        // and -3.1 now, 6.2 / 6.283 rounds to 1 and the angle becomes 3.183, a small step instead
        // of almost a full turn back.
        angles[k] += 2 * kPi * std::nearbyint((previous_[k] - angles[k]) / (2 * kPi));
      }
    }
    // The unwrapped angles are kept, not the stored ones, so that an object spinning through
    // several revolutions goes on accumulating turns.
    previous_ = angles;
    havePrevious_ = true;
    HexKey key{position.x, position.y, position.z, angles.x, angles.y, angles.z, KEY_KEYED, HexKey::kAllLinear};
    phase_.SetObjHex(object_.object, Frame(i), key, PATH_SOLVED);
  }

  // A camera's placement moves the world, so it multiplies the pose from the left. An object's
  // placement moves its own coordinates, so its inverse goes on the right: tracker points are
  // moved by the same placement in WriteTrackers, and the two cancel to leave the points where
  // they were in the world.
  void WritePath() {
    const Transform& x = placedFromSolved_;
    const Transform inverseX = Transform::Invert(x);
    const bool keepsAngles = !object_.angles.empty();
    Transform placedWorldFromSolved;
    if (object_.kind == CrankObject::Kind::InWorld) {
      // An object solved in world coordinates must follow when its camera's placement moves the
      // world; otherwise the two would drift apart.
      placedWorldFromSolved = DefaultPlacement(model_, object_.Camera().object);
      if (!IsIdentityRotation(placedWorldFromSolved) || !IsZeroTranslation(placedWorldFromSolved)) {
        SolverLogf(model_,
                   "Potential hazard: the camera for %s is being repositioned/reoriented for default constraints, "
                   "even though %s may have world-mode constraints.",
                   object_.name.c_str(), object_.name.c_str());
      }
    }
    const int camera = object_.lens->camera;
    for (int i = 0; i < object_.nframe; ++i) {
      if (!object_.camValid[i]) {
        phase_.SetObjHex(object_.object, Frame(i), UnsolvedKey(), PATH_SOLVED);
        continue;
      }
      switch (object_.kind) {
        case CrankObject::Kind::InCamera: {
          const Transform cameraFromObject = object_.rot[i].Transposed().AsRows(object_.pos[i]);
          // Reads the camera pose back from the phase, so the camera's path must have been written
          // already. That pose includes the camera's placement, which is why it is not applied
          // again here.
          WriteKey(i, phase_.GetObjTransformValue(camera, Frame(i)) * (cameraFromObject * inverseX));
          break;
        }
        case CrankObject::Kind::InWorld: {
          const Transform worldFromObject = object_.GetPose(i);
          // Without any turn the solved angles still hold, so they can be written as they are,
          // extra revolutions included. Once a rotation is involved the pose has to be composed as
          // a matrix. The choice is the same for all frames of an object, so the two kinds of key
          // are not mixed.
          const bool plain = IsIdentityRotation(x) && IsIdentityRotation(placedWorldFromSolved);
          if (plain && keepsAngles && IsZeroTranslation(x) && IsZeroTranslation(placedWorldFromSolved))
            WriteAngles(i, worldFromObject.t);
          else if (plain && keepsAngles)
            WriteAngles(i,
                        worldFromObject.t + TransformDirection(inverseX.t, worldFromObject) + placedWorldFromSolved.t);
          else
            WriteKey(i, placedWorldFromSolved * (worldFromObject * inverseX));
          break;
        }
        case CrankObject::Kind::Camera:
          // The translation need not be zero here: with no rotation it simply adds to the position
          // and leaves the angles alone.
          if (IsIdentityRotation(x) && keepsAngles)
            WriteAngles(i, object_.pos[i] + x.t);
          else
            WriteKey(i, x * object_.GetPose(i));
          break;
      }
    }
  }

  // Frames that the lens steps over or the shot skips, between the first and last valid frames.
  void FillSkippedFrames() {
    const auto& frames = object_.lens->frames;
    // A list without gaps has nothing to fill. Frames 1, 2, 4, 5 span five frames but hold four,
    // so frame 3 gets a placeholder. Both this test and the walk below rely on ascending frames
    // without duplicates.
    if (frames.empty() || frames.back() - frames.front() + 1 == std::ssize(frames)) return;
    size_t next = 0;
    for (int frame = frames.front(); frame <= frames.back(); ++frame) {
      if (next < frames.size() && frames[next] == frame) {
        ++next;
        continue;
      }
      phase_.SetObjHex(object_.object, frame, UnsolvedKey(), PATH_SOLVED);
    }
  }

  void WriteTrackers() {
    const Transform& x = placedFromSolved_;
    for (const auto& t : object_.trackers) {
      if (t->filler) continue;
      const int tk = t->tracker;
      // The distance is measured in solved coordinates, before placement. At a world size of 100
      // the limit is 100000; beyond it a solved tracker is cleared and reported as unsolved.
      if (t->solved && Length(t->pos) < kRunawayDistance * object_.worldSize) {
        phase_.SetTkGotFar(tk, t->far);
        if (t->far && !phase_.GetTkWantFar(tk)) {
          phase_.SetTkWeightFactor(tk, kMadeFarWeight);
          model_.madeFar.push_back(tk);
        }
        const Vector turned = TransformDirection(t->pos, x);
        // A far tracker is a direction, so it is turned by the placement but not shifted.
        phase_.SetTkSolvePos(tk, t->far ? turned : turned + x.t, TKSOLVE_STATIC);
        phase_.SetTkError(tk, t->error);
      } else if (t->solved) {
        phase_.SetTkSolvePos(tk, {}, TKSOLVE_NONE);
        model_.unsolved.push_back(tk);
      } else if (t->dropped && object_.noFarConvert == CrankObject::FarMode::MakeZwt) {
        phase_.SetTkZWT(tk, 1);
        model_.madeZwt.push_back(tk);
      } else {
        model_.unsolved.push_back(tk);
      }
    }
  }

  CrankModel& model_;
  Phase& phase_;
  CrankObject& object_;
  /// The object's DefaultPlacement: its own frame (the world, for a camera) as placed, from as solved.
  Transform placedFromSolved_;
  // Meaningful only once havePrevious_ is set, which the first call of WriteAngles does.
  Vector previous_;
  bool havePrevious_ = false;
};

// In these modes DefaultPlacement returns the identity, so the solved poses are kept as they
// stand.
bool IsPlacedByUser(Mode mode) {
  return mode == Mode::Refine || mode == Mode::RefineTripod || mode == Mode::FromSeeds || mode == Mode::FromPath;
}

void WriteClassicLens(Phase& phase, const CrankLens& lens) {
  LensParams classic = lens.classic;
  const int camera = lens.camera;
  const auto value = [&](ClassicParam p) { return ClassicValue(classic, p); };
  if (lens.calculate[kClassicQuadratic]) phase.SetObjDistortion(camera, value(kClassicQuadratic));
  if (lens.calculate[kClassicCubic]) phase.SetObjLensCubic(camera, value(kClassicCubic));
  if (lens.calculate[kClassicQuartic]) phase.SetObjLensQuartic(camera, value(kClassicQuartic));
  // The centre is stored as a pair, so when only one coordinate was calculated the other is
  // written along with it, at the value the lens holds.
  if (lens.calculate[kClassicCenterU] || lens.calculate[kClassicCenterV])
    phase.SetObjLensCentre(camera, value(kClassicCenterU), value(kClassicCenterV));
  if (lens.calculate[kClassicEccentricity]) {
    // The solver's value is the signed square of the stored scale: 0.04 is written as 0.2 and
    // -0.04 as -0.2.
    const double held = value(kClassicEccentricity);
    phase.SetObjLensScaleA(camera, held >= 0 ? std::sqrt(held) : -std::sqrt(-held));
  }
  if (lens.calculate[kClassicSquashSlope]) phase.SetObjLensScaleB(camera, value(kClassicSquashSlope));
  // This parameter is a focal length; zero has no usable field of view and is skipped.
  if (lens.calculate[kClassicSquashRef] && value(kClassicSquashRef) != 0)
    phase.SetObjLensFOV(camera, FovOfFocal(value(kClassicSquashRef)));
}

// Handles both the anamorphic distance and the numbered lens parameters. Modes without a case
// leave the stored channel untouched. The reset has to precede the keys, or it would act on the
// ones just written.
void WriteChannel(Phase& phase, const CrankLens& lens, const SolveChannel& channel) {
  const int camera = lens.camera;
  const bool anaDist = channel.paramIndex == SolveChannel::kAnaDist;
  const auto reset = [&] {
    anaDist ? phase.ResetObjAnaDist(camera) : phase.ResetObjAdvParm(channel.paramIndex, camera);
  };
  const auto key = [&](int frame, double value) {
    anaDist ? phase.SetObjAnaDistKey(camera, frame, value)
            : phase.SetObjAdvParmKey(channel.paramIndex, camera, frame, value);
  };
  switch (channel.mode) {
    case SolveChannel::Mode::Calculate:
    case SolveChannel::Mode::AtKeys:
      reset();
      for (const ChannelKey& k : channel.keys) key(k.frame, k.value);
      break;
    case SolveChannel::Mode::ByFrame:
      reset();
      for (int i = 0; i < lens.frameCount; ++i) {
        if (lens.lensValid[i]) key(lens.frames[i], channel.ValueAt(i));
      }
      break;
    default: break;
  }
}

void WriteFieldOfView(Phase& phase, MrvI& scene, const CrankLens& lens) {
  const int camera = lens.camera;
  switch (lens.fovMode) {
    case CrankLens::FovMode::Known: return;
    case CrankLens::FovMode::Fixed:
    case CrankLens::FovMode::Estimate: {
      int frames = Db(scene).Get<int>(SHOT, lens.shot, SHOT_FRAMECNT);
      const int interlace = Db(scene).Get<int>(SHOT, lens.shot, SHOT_INTLC);
      if (interlace == 1 || interlace == 2) frames *= 2;
      const int n = std::max(lens.frames.empty() ? 0 : lens.frames.back(), frames);
      // The unkeyed default goes down first, so that the single key written next is the only one
      // for interpolation to work from.
      for (int frame = 0; frame < n; ++frame) phase.SetObjFOV(camera, frame, KEY_NONE, kDefaultFov);
      for (int i = 0; i < lens.frameCount; ++i) {
        if (!lens.lensValid[i]) continue;
        phase.SetObjFOV(camera, lens.frames[i], KEY_KEYED, FovOfFocal(lens.FocalAt(i)));
        // One value serves the whole shot, so the first valid frame is enough. If no frame is
        // valid, no key is written.
        break;
      }
      phase.InterpolateObjFOV(camera);
      return;
    }
    case CrankLens::FovMode::Zoom:
      for (int i = 0; i < lens.frameCount; ++i) {
        if (lens.lensValid[i])
          phase.SetObjFOV(camera, lens.frames[i], KEY_KEYED, FovOfFocal(lens.FocalAt(i)));
        else
          phase.SetObjFOV(camera, lens.frames[i], KEY_NONE, kDefaultFov);
      }
      phase.InterpolateObjFOV(camera);
      if (phase.SolveOption(kStepFilter)) phase.FilterObjFOV(camera);
      return;
  }
}

void WriteLens(CrankModel& model, CrankLens& lens) {
  Phase& phase = *model.phase;
  if (lens.camera < 0) return;
  if (lens.lensType == kLensClassic) {
    WriteClassicLens(phase, lens);
  } else {
    for (const SolveChannel& channel : lens.channels) WriteChannel(phase, lens, channel);
  }
  if (lens.anaDistChannel) WriteChannel(phase, lens, *lens.anaDistChannel);
  if (lens.calcRollingShutter) phase.SetObjRollShut(lens.camera, lens.rollingShutter);
  WriteFieldOfView(phase, phase.Scene(), lens);
  const CrankObject* camera = lens.cameraRec;
  // The rig belongs to the pair, so it is written once, from the left camera, and only for axes
  // held at a fixed value.
  if (camera && camera->stereo == CRSTEREO_LEFT && lens.rig.solved) {
    for (int k = 0; k < StereoRig::kAxes; ++k) {
      if (lens.rig.mode[k] == StereoRig::Mode::Fixed) phase.SetShotStereoValue(k, lens.shot, lens.rig.averages[k]);
    }
  }
}

}  // namespace

Transform DefaultPlacement(CrankModel& model, int object) {
  const CrankObject* q = model.obj[object].get();
  // The step limit ends the walk when links form a cycle, such as A to B and back to A.
  for (size_t steps = 0; steps <= model.obj.size(); ++steps) {
    if (q->stereo != CrankObject::Eye::None && q->Partner()) {
      const CrankObject& left = q->stereo == CRSTEREO_LEFT ? *q : *q->Partner();
      const bool rightDominant = left.lens->rig.RightIsDominant();
      // The pair is placed by its dominant eye: a left eye under right dominance, or a right eye
      // under left dominance, hands over to its partner.
      if ((q->stereo == CrankObject::Eye::Right) != rightDominant) {
        q = q->Partner();
        continue;
      }
    }
    if (IsPlacedByUser(q->configuredMode)) return {};
    if (q->linkTarget >= 0 && q->linkTarget < std::ssize(model.obj) && q->linkTarget != q->object) {
      q = model.obj[q->linkTarget].get();
      continue;
    }
    break;
  }
  Transform x;
  // With Constrain off the post-alignment has already brought each stage to the locks: what they fix stays as they
  // put it, and only what they leave free is placed by default. Judged without them, a fresh solve would be carried
  // back to the seed pose and off the locks it was aligned to.
  const bool aligning = model.alignDuringSeed;
  // The flag is raised only for the determination check and put back straight after, so a return
  // must not be added in between.
  if (!model.options.constrain && model.phase && model.phase->SolveOption(kStepPostAlign)) model.alignDuringSeed = true;
  const int missing = model.CheckDetermination(*q, kEveryFrame);
  model.alignDuringSeed = aligning;
  if (!q->IsCamera()) {
    if (!(missing & kFreeOrigin)) return x;
    Vector sum;
    int count = 0;
    for (const auto& t : q->trackers) {
      if (!t->solved || t->far) continue;
      sum += t->pos;
      ++count;
    }
    // Moves the origin to the mean of the solved near trackers. With points at x = 2 and x = 4 the
    // shift is -3, which puts them at -1 and 1. Far trackers are left out because they are
    // directions, and with no points the origin stays.
    if (count > 0) x.t = -sum / count;
    return x;
  }
  int f = 0;
  while (f < q->nframe && !q->camValid[f]) ++f;
  if (f == q->nframe) return x;
  const Transform& seed = q->seedPose;
  if (missing & kFreeOrientation) {
    // With stored angles only the heading is matched to the seed, so solved pitch and roll
    // survive: a heading of 30 degrees against a seed of 90 turns the world by 60. Without them
    // the whole rotation is brought to the seed's.
    if (!q->angles.empty()) {
      const double heading = RotationToAngles(q->rot[f], false).y;
      const double seedHeading = RotationToAngles(Matrix3::RowsOf(seed), false).y;
      x = AnglesToRotation({0, seedHeading, 0}, false).AsRows() *
          Transform::Invert(AnglesToRotation({0, heading, 0}, false).AsRows());
    } else {
      x = RotationPart(seed) * Transform::Invert(q->rot[f].AsRows());
    }
    x.t = {};
  }
  // Chosen so that the first solved position, once turned by x, lands on the seed position. The
  // rotation must therefore be final by now. A tripod is put there even when its origin is not
  // free.
  if (q->tripod || (missing & kFreeOrigin)) x.t = seed.t - TransformDirection(q->pos[f], x);
  return x;
}

void WriteObjectSolution(CrankModel& model, int object) { ObjectWriter(model, *model.obj[object]).Write(); }

void ReloadSolution(CrankModel& model) {
  // The writers append to these lists, so leftovers from an earlier run would be counted and
  // logged again.
  model.madeFar.clear();
  model.madeZwt.clear();
  model.unsolved.clear();
  // Cameras go first because an object solved relative to its camera reads the camera's written
  // path.
  for (const bool cameras : {true, false}) {
    for (const auto& object : model.obj) {
      if (!object->ignored && object->IsCamera() == cameras) WriteObjectSolution(model, object->object);
    }
  }
  if (!model.madeFar.empty())
    SolverLogf(model, "**** Changed %d trackers to 'far' with reduced weight. ****",
               static_cast<int>(model.madeFar.size()));
  if (!model.madeZwt.empty())
    SolverLogf(model, "**** Made %d trackers ZWT. ****", static_cast<int>(model.madeZwt.size()));
  for (const auto& lens : model.lens) WriteLens(model, *lens);
  Phase& phase = *model.phase;
  for (const auto& lens : model.lens) {
    const CrankObject* camera = lens->cameraRec;
    if (!camera || camera->ignored || camera->stereo != CRSTEREO_LEFT || !camera->tripod) continue;
    // The range below takes the first and last frame, which an empty list does not have.
    if (lens->frames.empty()) continue;
    const int dominance = lens->rig.dominance;
    phase.ApplyStereo(lens->shot, lens->frames.front(), lens->frames.back(),
                      dominance == 0   ? 1
                      : dominance == 1 ? -1
                                       : 0,
                      2, 1);
  }
}
