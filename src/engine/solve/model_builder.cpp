// Building the solver's model from what a phase presents: a lens table for each camera, then the record of every
// camera and moving object with its trackers, links, locks and stereo values.
#include <algorithm>
#include <cmath>

#include "core/os/assertion.h"
#include "engine/bundle/block_tuning.h"
#include "engine/bundle/crank_model.h"
#include "engine/constraints/cns_trace.h"
#include "engine/phases/phase.h"
#include "engine/solve/crank_solve.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"

namespace {

using Mode = CrankObject::Mode;

// 90 degrees gives 1 and 45 degrees about 2.414. Zero would divide by zero, so the callers test
// for a positive field of view first.
double FocalOfFov(double fov) { return 1 / std::tan(fov / 2); }

constexpr double kDefaultFov = 45 * kPi / 180;
// Bit 7 of the calculate bits asks for the rolling shutter.
constexpr int kCalcRollingShutter = LENSCALC_ROLLING;
// Union of the lock flags of ObjAnySoftLock: the path channels, with and without positions.
constexpr int kPathLockMask = 0x3F03F, kTripodPathLockMask = 0x38038;

// ReadChannels makes this many channels and uses 0 to count - 1 as parameter numbers when it asks
// the phase, so a count that is too small leaves parameters out of the solve.
int ChannelCount(int lensType) {
  switch (lensType) {
    case kLensAnamorphic6:
    case kLensStdAnamorphic6: return 23;
    case kLensRadialSquash: return 7;
    case kLensMergedAnamorphic6:
    case kLensStdMergedAnamorphic6: return 14;
    default: return 8;
  }
}

// The stored solve mode of a driven lens parameter.

SolveChannel::Mode ChannelMode(int stored) {
  // The stored number is cast directly, so the order of the enum has to match the stored values.
  // Numbers outside 0 to 4, such as -1 or 7, read as Manual.
  return stored >= 0 && stored <= 4 ? static_cast<SolveChannel::Mode>(stored) : SolveChannel::Mode::Manual;
}

// Fills one CrankModel from one Phase. The Read methods each fill a part of a lens or object
// record and leave optional arrays empty when the scene has nothing for them; links between
// records are settled in a later pass, once all records exist.
class ModelBuilder {
 public:
  ModelBuilder(CrankModel& model, Phase& phase) : model_(model), phase_(phase), scene_(phase.Scene()) {}

  // Nothing already in the model's lens list or object slots is cleared, so it expects a fresh
  // model. The options go in first because AddTracker and ReadLink read them from the model.
  void Build(const CrankOptions& options) {
    model_.phase = &phase_;
    model_.options = options;
    model_.alignDuringSeed = options.constrain;
    // Indexed by scene tracker number. An entry stays null when its tracker gets no record, and
    // ResolveLinks relies on that.
    model_.trackerRec.assign(Db(scene_).Count(TRACKER), nullptr);
    const int objects = Db(scene_).Count(OBJECT);
    model_.obj.resize(objects);
    for (int object = 0; object < objects; ++object) {
      // Cameras come first: a moving object shares the lens record of its camera, which has to
      // exist by the second loop.
      if (Objects(scene_).IsCamera(object)) AddObject(object, AddLens(object));
    }
    for (int object = 0; object < objects; ++object) {
      const int camera = Objects(scene_).GetObjCamera(object);
      if (!Objects(scene_).IsCamera(object) && camera >= 0 && model_.obj[camera])
        AddObject(object, *model_.obj[camera]->lens);
    }
    // An object whose camera is missing takes no part; its slot stays a disabled camera of no frames.
    for (int object = 0; object < objects; ++object) {
      if (!model_.obj[object]) AddOrphan(object);
    }
    model_.ComputeBalances();
    // Waits until all objects are read, because AddObject can still switch an object to ignored
    // when its trackers turn out to be unusable.
    for (const auto& lens : model_.lens) FreezeIgnoredLens(*lens);
    // Order matters from here: TakeLinkedTripods follows the linkObject values that ResolveLinks
    // has made final.
    ResolveLinks();
    TakeLinkedTripods();
    for (const auto& lens : model_.lens) ReadStereo(*lens);
  }

 private:
  // With a range of 1 to 10 and a step of 3 this gives 1, 4, 7, 10; if 4 is skipped it is left
  // out, not replaced by 5. Per-frame arrays are indexed by position in this list, so a scene
  // frame number must be looked up through lens.frames.
  std::vector<int> ValidFrames(int shot) {
    const int step = std::max(1, Db(scene_).Get<int>(SHOT, shot, SHOT_DECIMATE));
    std::vector<int> frames;
    for (int frame = phase_.GetShotStart(shot); frame <= phase_.GetShotEnd(shot); frame += step) {
      if (!phase_.IsShotFrameSkipped(shot, frame)) frames.push_back(frame);
    }
    return frames;
  }

  CrankLens& AddLens(int camera) {
    const int shot = Objects(scene_).GetObjShot(camera);
    CrankLens& lens = model_.AddLens(ValidFrames(shot));
    lens.shot = shot;
    lens.frameStep = std::max(1, Db(scene_).Get<int>(SHOT, shot, SHOT_DECIMATE));
    lens.vr360 = Shots(scene_).IsShot360(shot);
    lens.survey = Db(scene_).Get<int>(SHOT, shot, SHOT_IS_SURVEY) != 0;
    const int storedMode = phase_.GetObjLensMode(camera);
    // A 360 shot, or a stored mode outside 0 to 3, is treated as Known, so its field of view is
    // read from the scene by ReadKnownFocal.
    lens.fovMode = lens.vr360 || storedMode < 0 || storedMode > 3 ? CrankLens::FovMode::Known
                                                                  : static_cast<CrankLens::FovMode>(storedMode);
    lens.aspect = Shots(scene_).GetShotAspect(shot);
    lens.squeeze = Db(scene_).Get<double>(SHOT, shot, SHOT_SQEZ);
    if (lens.squeeze <= 0) lens.squeeze = 1;
    lens.imageWidth = std::max(1, Shots(scene_).GetShotRawWidth(shot));
    lens.lensType = phase_.GetObjAdvLensType(camera);
    MV_ASSERT(IsLensType(lens.lensType));
    // With no bits set, a 360 shot solves neither the classic lens terms nor the rolling shutter.
    const int calculate = lens.vr360 ? 0 : phase_.GetObjLensCalc(camera);
    if (lens.lensType == kLensClassic)
      ReadClassic(lens, camera, calculate);
    else
      ReadChannels(lens, camera);
    // A value set on the shot is taken as given. Only the camera's own value can be a starting
    // point for solving.
    if (phase_.GetShotRollShutMode(shot)) {
      lens.rollingShutter = phase_.GetShotRollShut(shot);
    } else {
      lens.rollingShutter = phase_.GetObjRollShut(camera);
      lens.calcRollingShutter = (calculate & kCalcRollingShutter) != 0;
    }
    if (lens.fovMode == CrankLens::FovMode::Known) ReadKnownFocal(lens, camera);
    ReadStartFocal(lens, camera);
    ReadFovLocks(lens, camera);
    return lens;
  }

  void ReadClassic(CrankLens& lens, int camera, int calculate) {
    LensParams& classic = lens.classic;
    // The parameters of the first valid frame are the base, and the values set below replace
    // theirs. Without frames the record's defaults are the base.
    if (!lens.frames.empty()) classic = phase_.GetObjLensParams(camera, lens.frames.front());
    ClassicValue(classic, kClassicQuadratic) = phase_.GetObjDistortion(camera);
    ClassicValue(classic, kClassicCubic) = phase_.GetObjLensCubic(camera);
    ClassicValue(classic, kClassicQuartic) = phase_.GetObjLensQuartic(camera);
    const MvPoint centre = phase_.GetObjLensCentre(camera);
    ClassicValue(classic, kClassicCenterU) = centre.x;
    ClassicValue(classic, kClassicCenterV) = centre.y;
    // The eccentricity is solved as e * |e|, which keeps its sign and is smooth through zero.
    const double eccentricity = phase_.GetObjLensScaleA(camera);
    // For example, -0.2 becomes -0.04, so reading the value back takes a signed square root.
    ClassicValue(classic, kClassicEccentricity) = eccentricity * std::abs(eccentricity);
    const double squashFov = phase_.GetObjLensFOV(camera);
    // A reference field of view that is not positive is stored as 0 instead of being divided by.
    ClassicValue(classic, kClassicSquashRef) = squashFov > 0 ? FocalOfFov(squashFov) : 0;
    ClassicValue(classic, kClassicSquashSlope) = phase_.GetObjLensScaleB(camera);
    // Both centre coordinates hang on the same bit, so they are solved together or not at all.
    constexpr std::array<std::pair<ClassicParam, int>, 8> kBits = {{{kClassicQuadratic, LENSCALC_QUADRATIC},
                                                                    {kClassicCubic, LENSCALC_CUBIC},
                                                                    {kClassicQuartic, LENSCALC_QUARTIC},
                                                                    {kClassicCenterU, LENSCALC_CENTER},
                                                                    {kClassicCenterV, LENSCALC_CENTER},
                                                                    {kClassicEccentricity, LENSCALC_ECCENTRICITY},
                                                                    {kClassicSquashSlope, LENSCALC_SQUASH_SLOPE},
                                                                    {kClassicSquashRef, LENSCALC_SQUASH_FOV}}};
    for (const auto& [param, bit] : kBits) lens.calculate[param] = (calculate & bit) != 0;
    // Copied last, so that the saved set holds the values read above and not just the base.
    lens.savedClassic = lens.classic;
  }

  // Builds a channel from one of three sources: the anamorphic distance, a numbered lens
  // parameter, or the driver. The distance is tested by its own constant before the general test
  // for a parameter number.
  SolveChannel MakeChannel(CrankLens& lens, int camera, int param, SolveChannel::Mode mode) {
    std::vector<int> keyFrames;
    if (param == SolveChannel::kAnaDist) {
      for (int k = 0; k < phase_.GetObjAnaDistKeyCount(camera); ++k)
        keyFrames.push_back(phase_.GetObjAnaDistKeyFrame(camera, k));
    } else if (param >= 0) {
      for (int k = 0; k < phase_.GetObjAdvParmKeyCount(param, camera); ++k)
        keyFrames.push_back(phase_.GetObjAdvParmKeyFrame(param, camera, k));
    } else if (!lens.frames.empty()) {
      // The driver runs from 0 at the first frame to 1 at the last.
      keyFrames = {lens.frames.front(), lens.frames.back()};
    }
    // Duplicate key frames are merged; unique works on neighbours, so the sort has to come first.
    std::ranges::sort(keyFrames);
    const auto last = std::ranges::unique(keyFrames);
    keyFrames.erase(last.begin(), last.end());
    // For the driver, frames 10 to 30 put frame 15 at 0.25, and a lens with one frame gives 0
    // rather than dividing by zero. The lambda refers to this call's own arguments, so it can't be
    // used after the function returns.
    const auto valueAt = [&, param](int frame) {
      if (param == SolveChannel::kAnaDist) return phase_.GetObjAnaDist(camera, frame);
      if (param >= 0) return phase_.GetObjAdvParm(param, camera, frame);
      return lens.frames.empty() || lens.frames.back() == lens.frames.front()
                 ? 0.0
                 : double(frame - lens.frames.front()) / (lens.frames.back() - lens.frames.front());
    };
    return SolveChannel(param, mode, lens.frames, keyFrames, valueAt);
  }

  void ReadChannels(CrankLens& lens, int camera) {
    bool anyDriven = false;
    // Channels are appended in parameter order, so the position in lens.channels is the parameter
    // number.
    for (int n = 0; n < ChannelCount(lens.lensType); ++n) {
      const SolveChannel::Mode mode = ChannelMode(phase_.GetObjAdvParmMode(n, camera));
      anyDriven |= mode == SolveChannel::Mode::Driven;
      lens.channels.push_back(MakeChannel(lens, camera, n, mode));
    }
    if (IsAnamorphicLens(lens.lensType)) {
      // The distance can't follow the driving channel: it is what the other channels are driven by. A driven mode
      // comes only from a project file or a script that set the value outside the lens panel's four, and reads as
      // Manual, as any other mode the panel can't give does.
      const int pm = phase_.GetObjAnaDistMode(camera);
      const SolveChannel::Mode mode = pm == ALPMODE_DRIVEN ? SolveChannel::Mode::Manual : ChannelMode(pm);
      auto channel = std::make_unique<SolveChannel>(MakeChannel(lens, camera, SolveChannel::kAnaDist, mode));
      // A manual distance of a single zero key is no distance at all.
      const bool none = mode == SolveChannel::Mode::Manual && channel->keys.size() == 1 && channel->keys[0].value == 0;
      if (!none) lens.anaDistChannel = std::move(channel);
    }
    // The driver is made only when at least one channel is driven by it.
    if (anyDriven) {
      lens.drivenChannel =
          std::make_unique<SolveChannel>(MakeChannel(lens, camera, SolveChannel::kDriver, SolveChannel::Mode::AtKeys));
    }
    // Comes last because the list, the distance and the driver have to be in place before they are
    // connected.
    lens.ConnectChannels();
  }

  void ReadKnownFocal(CrankLens& lens, int camera) {
    for (int i = 0; i < lens.frameCount; ++i) {
      double fov = 0;
      // A frame with no field of view, or one that is not positive, is not marked valid and gets
      // no focal value.
      if (phase_.GetObjActiveFOV(camera, lens.frames[i], fov) != KEY_NONE && fov > 0) {
        lens.focalAt[i] = FocalOfFov(fov);
        lens.MarkValid(i);
      }
    }
  }

  void ReadStartFocal(CrankLens& lens, int camera) {
    lens.startFocal = 1;
    if (lens.fovMode != CrankLens::FovMode::Estimate) return;
    double fov = 0;
    // The order of the tests matters: fov is filled by the call in the middle, which is skipped
    // when there is no first frame. The fallback of 45 degrees starts the solve at about 2.414.
    if (lens.frames.empty() || phase_.GetObjActiveFOV(camera, lens.frames.front(), fov) == KEY_NONE || fov <= 0)
      fov = kDefaultFov;
    lens.startFocal = FocalOfFov(fov);
  }

  void ReadFovLocks(CrankLens& lens, int camera) {
    // The lock arrays stay empty unless the lens zooms and some frame has the lock, so their size
    // must be checked before they are indexed.
    if (lens.fovMode != CrankLens::FovMode::Zoom || !(phase_.ObjAnySoftLock(camera) & SOFTLOCK_FOV)) return;
    lens.fovLock.assign(lens.frameCount, 0);
    lens.fovLockWeight.assign(lens.frameCount, 0);
    for (int i = 0; i < lens.frameCount; ++i) {
      if (!(phase_.GetObjSoftLock(camera, lens.frames[i]) & SOFTLOCK_FOV)) continue;
      double fov = 0;
      // A locked frame without a usable field of view keeps weight 0, like a frame that is not
      // locked.
      if (phase_.GetObjActiveFOV(camera, lens.frames[i], fov) == KEY_NONE || fov <= 0) continue;
      lens.fovLock[i] = FocalOfFov(fov);
      lens.fovLockWeight[i] = WeightFromDecibels(phase_.GetObjSoftWeight(6, camera, lens.frames[i]));
    }
  }

  void AddOrphan(int object) {
    // The record gets a lens of its own with no frames, so that code following record.lens still
    // finds one.
    CrankLens& lens = model_.AddLens({});
    CrankObject& record = model_.AddObject(object, lens, CrankObject::Kind::Camera);
    // Makes FreezeIgnoredLens pass over this lens, which has no camera to ask for a field of view.
    lens.camera = -1;
    record.name = Objects(scene_).GetObjName(object);
    record.mode = record.configuredMode = Mode::Disabled;
    record.ignored = record.configuredIgnored = true;
  }

  void AddObject(int object, CrankLens& lens) {
    const bool camera = Objects(scene_).IsCamera(object);
    CrankObject& record =
        model_.AddObject(object, lens, camera ? CrankObject::Kind::Camera : CrankObject::Kind::InCamera);
    // The position of the shared lens in the model's list, which is the same for a camera and the
    // objects seen through it.
    record.cameraOrdinal = static_cast<int>(
        std::ranges::find_if(model_.lens, [&](const auto& each) { return each.get() == &lens; }) - model_.lens.begin());
    record.name = Objects(scene_).GetObjName(object);
    record.partner = phase_.GetObjOpposite(object);
    // For a moving object with a stereo partner, path locks, distance locks and exclusions are
    // read from the dominant eye.
    if (!camera && record.partner >= 0) record.lockSource = phase_.GetObjDominantEye(object);
    if (record.partner >= 0) {
      const int role = phase_.GetShotStereoRole(Objects(scene_).GetObjShot(object));
      record.stereo = role == STEREO_LEFT    ? CRSTEREO_LEFT
                      : role == STEREO_RIGHT ? CrankObject::Eye::Right
                                             : CrankObject::Eye::None;
    }
    // Has to come before the trackers and locks: they use the mode, world size, weight, transition
    // and tripod flag set there.
    ReadSettings(record);
    if (record.TakesPart()) {
      for (const int tracker : Trackers(scene_).ObjTrackers(object)) {
        if (!phase_.IsTkZWT(tracker)) AddTracker(record, tracker);
      }
      // Set even if the list came out empty, so that the test at the end of this method also
      // disables an object whose trackers were all left out.
      record.hasTrackers = true;
      record.SortTrackers();
      BuildObjectCnsTraces(record, phase_);
    }
    ReadPathLocks(record);
    ReadDistanceLocks(record);
    ReadHolds(record);
    if (record.hasTrackers && std::ranges::none_of(record.trackers, [](const auto& t) { return t->validCount > 0; })) {
      SolverLogf(model_, "%s: *** No usable trackers, please fix or set its solving mode to Disabled",
                 record.name.c_str());
      // The configured values change along with the current ones, so the object stays disabled
      // when settings are restored from them.
      record.mode = record.configuredMode = Mode::Disabled;
      record.ignored = record.configuredIgnored = true;
    }
  }

  void ReadSettings(CrankObject& record) {
    const int object = record.object;
    const int stored = phase_.GetObjSolveMode(object);
    record.mode = record.configuredMode =
        stored >= SOLVEMD_AUTOMATIC && stored <= SOLVEMD_GEOH ? static_cast<Mode>(stored) : Mode::Disabled;
    record.ignored = record.configuredIgnored = !record.TakesPart();
    record.tripod = record.mode == Mode::Tripod || record.mode == Mode::RefineTripod;
    record.worldSize = phase_.GetObjWorldSize(object);
    // Written as a negated test so that a NaN is replaced as well as zero and negative sizes.
    if (!(record.worldSize > 0)) record.worldSize = 1;
    record.weight = phase_.GetObjWeight(object);
    const int farMode = phase_.GetObjNoFarConvert(object);
    record.noFarConvert =
        farMode >= 0 && farMode <= 3 ? static_cast<CrankObject::FarMode>(farMode) : CrankObject::FarMode::Convert;
    record.transition = std::max(0, phase_.GetObjTransit(object));
    record.glitchMode = Db(scene_).Get<int>(OBJECT, object, OBJ_GLITCH_MODE);
    // Glitch mode 1 is switched off for the two refining modes; other values pass through.
    if (record.glitchMode == 1 && (record.mode == Mode::Refine || record.mode == Mode::RefineTripod))
      record.glitchMode = 0;
    record.linkTarget = CrankObject::kLinkTargetUnknown;
    // With no valid frames there is no first frame to read a seed from.
    if (record.nframe > 0) phase_.GetObjSeedTransform(object, record.lens->frames.front(), record.seedPose);
  }

  // Keeps the direction and sets the length: (3, 0, 4) at world size 10 becomes (6, 0, 8). A zero
  // vector has no direction and is returned as it is.
  Vector AtWorldSize(const Vector& v, double worldSize) {
    const double length = Length(v);
    return length > 0 ? v * (worldSize / length) : v;
  }

  void AddTracker(CrankObject& record, int tracker) {
    CrankTracker& t = record.AddTracker();
    t.tracker = tracker;
    t.name = Trackers(scene_).GetTkName(tracker);
    t.far = phase_.GetTkWantFar(tracker) != 0;
    t.isSeed = phase_.IsTkSeed(tracker);
    t.polar = phase_.GetTkPolar(tracker);
    t.blip = phase_.GetTkBlipFlag(tracker);
    t.pos = t.lockPos =
        t.far ? AtWorldSize(phase_.GetTkSeedPos(tracker), record.worldSize) : phase_.GetTkSeedPos(tracker);
    t.axisLock = phase_.GetTkAxisLock(tracker) & TKLOCK_ANY;
    // The lock target moves to the origin while pos keeps the seed, so the solve still starts
    // where the seed says.
    if (t.axisLock & TKLOCK_ZERO) t.lockPos = {};
    // Can replace both the axis lock and the lock position set above, and sets the linkObject that
    // the next lines test.
    ReadLink(record, t);
    const bool pegged = phase_.GetTkAxisLockBit4(tracker);
    const bool viaLink = t.linkObject >= 0 && t.linkObject != record.object && record.mode == Mode::Indirect;
    // Kept when constraints are on, the tracker is pegged, and it either has no link or, in an
    // Indirect object, links into another object. A link inside the same object gives 0.
    t.linkAxisLock = model_.options.constrain && pegged && (t.linkObject < 0 || viaLink) ? t.axisLock : 0;
    ReadObservations(record, t);
    // The address is kept for ResolveLinks, so a record must stay where it is while more trackers
    // are added and the list is sorted.
    model_.trackerRec[tracker] = &t;
  }

  // Links are resolved once every tracker has its record (ResolveLinks); here only what the target's object settles.
  void ReadLink(CrankObject& record, CrankTracker& t) {
    const int target = phase_.GetTkLink(t.tracker);
    if (target < 0 || target >= Db(scene_).Count(TRACKER)) return;
    const int targetObject = Trackers(scene_).GetTkObject(target);
    t.linkObject = targetObject;
    // A link into another object locks all three axes, whatever the tracker's own lock was.
    if (targetObject != record.object) t.axisLock = CrankTracker::kAllAxes;
    // A disabled object is not going to be solved, so a position its tracker already has can serve
    // as a fixed target. Targets in objects that take part wait for ResolveLinks.
    if (targetObject < 0 || phase_.GetObjSolveMode(targetObject) != SOLVEMD_DISABLED) return;
    Vector held;
    if (phase_.GetTkSolvedStatus(target) == TKSOLVE_STATIC) {
      held = phase_.GetTkSolvePos(target);
    } else if (phase_.IsTkSeed(target)) {
      held = phase_.GetTkSeedPos(target);
    } else {
      // The target has neither a solved nor a seed position, so there is nothing to lock to and
      // the axes are set free.
      t.axisLock = 0;
      return;
    }
    // A far tracker takes the direction of the target's position at this object's world size; a
    // near one takes the position itself.
    t.lockPos = t.pos = t.far ? AtWorldSize(held, record.worldSize) : held;
    t.axisLock = CrankTracker::kAllAxes;
    t.solved = model_.options.constrain || record.mode == Mode::Indirect;
  }

  void ReadObservations(CrankObject& record, CrankTracker& t) {
    const CrankLens& lens = *record.lens;
    const bool animated = phase_.HasTkAnimWeight(t.tracker);
    // A weight that is not animated is read once, at the first valid frame, and used for all
    // frames.
    const double fixedWeight = lens.frames.empty() ? 1 : phase_.GetTkWeight(t.tracker, lens.frames.front());
    std::vector<double> trackerWeight(record.nframe);
    for (int i = 0; i < record.nframe; ++i) {
      MvPoint uv;
      // Stored before the tests that can skip the frame, so the array lines up with lens.frames.
      // Negative weights count as zero.
      trackerWeight[i] = std::max(0.0, animated ? phase_.GetTkWeight(t.tracker, lens.frames[i]) : fixedWeight);
      if (!(phase_.GetTkPos(t.tracker, lens.frames[i], uv, nullptr) & TK_VALID)) continue;
      // A position that is not a finite number is handled like a missing one, or it would spread
      // through the sums of the solve.
      if (!std::isfinite(uv.x) || !std::isfinite(uv.y)) continue;
      t.obs[i] = {static_cast<float>(uv.x), static_cast<float>(uv.y),
                  static_cast<float>(trackerWeight[i] * record.weight)};
    }
    // The ramp finds gaps by their zero weight, so it runs after the observations are stored and
    // before they are counted.
    RampWeights(record, t, trackerWeight);
    t.CountObservations();
    // A known rolling shutter is taken out of the positions here. One that is to be solved leaves
    // them unchanged.
    if (lens.rollingShutter != 0 && !lens.calcRollingShutter) t.CorrectRollingShutter(lens.rollingShutter);
  }

  // Weights rise over `transition` frames after every gap and fall over as many before one.
  static void RampWeights(const CrankObject& record, CrankTracker& t, const std::vector<double>& trackerWeight) {
    const int ramp = record.transition;
    if (ramp <= 0) return;
    // Dividing by ramp + 1 keeps the steps below full weight: a transition of 3 at weight 1 gives
    // 0.25, 0.5, 0.75 and then the untouched 1.
    const double step = record.weight / (ramp + 1);
    for (int pass = 0; pass < 2; ++pass) {
      // Starting at the full count means the first and last frames of the shot are not taken for
      // the edge of a gap.
      int run = ramp;
      for (int k = 0; k < record.nframe; ++k) {
        const int i = pass == 0 ? k : record.nframe - 1 - k;
        if (t.obs[i].weight == 0) {
          run = 0;
          continue;
        }
        if (run >= ramp) continue;
        ++run;
        const float ramped = static_cast<float>(run * step * trackerWeight[i]);
        // The backward pass keeps the smaller weight. Five frames between two gaps, with a
        // transition of 3, are 0.25, 0.5, 0.75, 1, 1 after the first pass and 0.25, 0.5, 0.75,
        // 0.5, 0.25 after the second.
        if (pass == 0 || ramped < t.obs[i].weight) t.obs[i].weight = ramped;
      }
    }
  }

  void ReadPathLocks(CrankObject& record) {
    const int source = record.lockSource;
    // The tripod mask leaves out the position channels, so a tripod with nothing but position
    // locks returns on the next line.
    const int locks = phase_.ObjAnySoftLock(source) & (record.tripod ? kTripodPathLockMask : kPathLockMask);
    if (locks == 0 || record.nframe == 0) return;
    // A moving object with path locks is handled in world space from here on and takes over the
    // world size of its camera.
    if (!record.IsCamera()) {
      record.kind = CrankObject::Kind::InWorld;
      record.worldSize = record.Camera().worldSize;
    }
    const int n = record.nframe;
    record.pathIsLocked.assign(n, 0);
    record.pathZap.assign(n, 0);
    for (auto& weights : record.pathWeight) weights.assign(n, 0);
    if (locks & CrankObject::kPositionLocks) record.pathLock.assign(n, {});
    if (locks & CrankObject::kAngleLocks) {
      record.rotateLock.assign(n, {});
      record.angles.assign(n, {});
      record.savedAngles.assign(n, {});
      record.keepAngles = true;
    }
    // Lock bit c and the weight attribute at offset c must mean the same channel; both run over
    // the same six in the same order.
    for (int c = 0; c < 6; ++c) {
      if (!(locks & 1 << c)) continue;
      phase_.GetChannelValues(record.pathWeight[c], record.lens->frames, kChannelDecibels, OBJECT, source,
                              OBJ_SOFT_XWEI + c);
    }
    for (int i = 0; i < n; ++i) {
      const int flags = phase_.GetObjSoftLock(source, record.lens->frames[i]);
      HexKey seed;
      // The flags may come from the dominant eye, but the pose is the object's own seed path. A
      // frame without a seed has nothing to lock to and stays unlocked.
      if (phase_.GetObjHex(record.object, record.lens->frames[i], seed, PATH_SEED) == KEY_NONE) continue;
      record.pathIsLocked[i] = static_cast<uint8_t>(flags & 0xFF);
      int zap = flags & 0xFF;
      for (int c = 0; c < 6; ++c) {
        // A channel locked with a weight is a soft lock and leaves the mask; one with weight 0
        // stays as a hard lock. Flags 7 with weights 0, 2, 0 on the first three channels give 5.
        if (record.pathWeight[c][i] != 0) zap &= ~(1 << c);
      }
      record.pathZap[i] = static_cast<uint8_t>(zap);
      if (!record.pathLock.empty()) record.pathLock[i] = {seed.x, seed.y, seed.z};
      if (!record.rotateLock.empty()) record.rotateLock[i] = {seed.tilt, seed.pan, seed.roll};
    }
  }

  void ReadDistanceLocks(CrankObject& record) {
    const int source = record.lockSource;
    if (!(phase_.ObjAnySoftLock(source) & SOFTLOCK_DISTANCE) || record.nframe == 0) return;
    const int n = record.nframe;
    record.distWeight.assign(n, 0);
    record.distValue.assign(n, 0);
    record.distLock.assign(n, 0);
    phase_.GetChannelValues(record.distWeight, record.lens->frames, kChannelDecibels, OBJECT, source, OBJ_SOFT_DWEI);
    bool anyHard = false;
    for (int i = 0; i < n; ++i) {
      if (!(phase_.GetObjSoftLock(source, record.lens->frames[i]) & SOFTLOCK_DISTANCE)) {
        // The weights were read for all frames at once, so those of frames without the lock have
        // to be cleared.
        record.distWeight[i] = 0;
        continue;
      }
      record.distValue[i] = phase_.GetObjDistCns(source, record.lens->frames[i]);
      // As with the path, a lock of zero weight is a hard one.
      if (record.distWeight[i] == 0) {
        record.distLock[i] = 1;
        anyHard = true;
      }
    }
    // An empty array tells later code that no frame has a hard distance lock.
    if (!anyHard) record.distLock.clear();
  }

  void ReadHolds(CrankObject& record) {
    if (record.nframe == 0) return;
    std::vector<uint8_t> hold(record.nframe), excluded(record.nframe);
    bool anyHold = false, anyExcluded = false;
    for (int i = 0; i < record.nframe; ++i) {
      const int frame = record.lens->frames[i];
      // The inner assignment stores the flag for this frame before it is added to the running
      // answer.
      anyExcluded |= excluded[i] = (phase_.GetObjSoftLock(record.lockSource, frame) & SOFTLOCK_FREEZE) != 0;
      // Holds are the object's own, even beside a dominant eye; a tripod has no position to hold.
      if (!record.tripod) anyHold |= hold[i] = (phase_.GetObjSoftLock(record.object, frame) & SOFTLOCK_HOLD) != 0;
    }
    if (anyExcluded) record.excluded = std::move(excluded);
    if (anyHold) record.BuildHolds(hold);
  }

  // Every tracker record is made: a link within the object keeps its distance, a link into another counts there.
  void ResolveLinks() {
    for (const auto& object : model_.obj) {
      for (const auto& t : object->trackers) {
        const int target = phase_.GetTkLink(t->tracker);
        CrankTracker* linked =
            target >= 0 && target < std::ssize(model_.trackerRec) ? model_.trackerRec[target] : nullptr;
        if (!linked) {
          // The target does not exist or got no record, so the provisional linkObject from
          // ReadLink is withdrawn. A position and axis lock that ReadLink took from a disabled
          // object stay in force.
          t->linkObject = -1;
          continue;
        }
        t->linkTracker = linked;
        t->linkObject = linked->owner->object;
        if (t->linkObject == object->object)
          t->linkDistance = phase_.GetTkDist(t->tracker);
        else
          ++linked->linkedBy;
      }
    }
  }

  // An object solved through its links to one other object moves as that object may: one linked to a tripod has no
  // position of its own either.
  void TakeLinkedTripods() {
    for (const auto& object : model_.obj) {
      if (object->mode != Mode::Indirect) continue;
      int target = -1;
      for (const auto& t : object->trackers) {
        if (t->linkObject < 0 || t->linkObject == object->object) continue;
        if (target >= 0 && target != t->linkObject) {
          // Links into two different objects give no single one to follow, so the tripod flag
          // stays as it was: targets 2, 2, 5 change nothing, while 2, 2, 2 copy the flag of object
          // 2.
          target = -1;
          break;
        }
        target = t->linkObject;
      }
      if (target >= 0) object->tripod = model_.obj[target]->tripod;
    }
  }

  // A lens whose objects are all left out keeps the scene's field of view.
  void FreezeIgnoredLens(CrankLens& lens) {
    if (lens.camera < 0 || std::ranges::any_of(lens.objects, [](CrankObject* o) { return !o->ignored; })) return;
    lens.fovMode = CrankLens::FovMode::Known;
    lens.focal = 1;
    lens.calculate = {};
    lens.calcRollingShutter = false;
    for (int i = 0; i < lens.frameCount; ++i) {
      double fov = 0;
      if (phase_.GetObjActiveFOV(lens.camera, lens.frames[i], fov) != KEY_NONE && fov > 0) {
        lens.focalAt[i] = FocalOfFov(fov);
        // A lens that was already Known has had its valid frames marked by ReadKnownFocal, and
        // these are not marked a second time.
        if (!lens.lensValid[i]) lens.MarkValid(i);
      }
    }
  }

  void ReadStereo(CrankLens& lens) {
    CrankObject* camera = lens.cameraRec;
    // The rig is read on the lens of the left camera alone, so a stereo pair is set up once.
    if (!camera || camera->stereo != CRSTEREO_LEFT || camera->partner < 0) return;
    StereoRig& rig = lens.rig;
    rig.dominance = phase_.GetShotStereoDominant(lens.shot);
    const int n = lens.frameCount;
    bool varying = false;
    for (int k = 0; k < StereoRig::kAxes; ++k) {
      // Out-of-range modes go to the nearest end, so 7 reads as 3; the other stored modes in this
      // builder fall back to a fixed default.
      const int mode = std::clamp(phase_.GetShotStereoMode(k, lens.shot), 0, 3);
      rig.mode[k] = static_cast<StereoRig::Mode>(mode);
      varying |= rig.mode[k] == StereoRig::Mode::Varying;
      // In the other modes the value array stays empty, which the test on distances below depends
      // on.
      if (rig.mode[k] == StereoRig::Mode::Known || rig.mode[k] == StereoRig::Mode::Varying) {
        rig.value[k].resize(n);
        for (int i = 0; i < n; ++i) rig.value[k][i] = phase_.GetShotStereoValue(k, lens.shot, lens.frames[i]);
      }
      if (rig.mode[k] != StereoRig::Mode::AsIs) {
        rig.weight[k].resize(n);
        for (int i = 0; i < n; ++i)
          rig.weight[k][i] = WeightFromDecibels(phase_.GetShotStereoWeight(k, lens.shot, lens.frames[i]));
      }
    }
    rig.identiWeight = WeightFromDecibels(phase_.GetObjIdentiWeight(camera->object));
    if (varying) {
      rig.flags.resize(n);
      for (int i = 0; i < n; ++i) {
        rig.flags[i] = static_cast<uint16_t>(phase_.GetShotStereoAxisLock(lens.shot, lens.frames[i]));
      }
      rig.distanceHolds = BuildFlagSegments(rig.flags, StereoRig::kHoldDistance);
      rig.vergenceHolds = BuildFlagSegments(rig.flags, StereoRig::kHoldVergence);
    }
    const auto& distances = rig.value[StereoRig::kDistance];
    if (!distances.empty()) {
      double sum = 0;
      int count = 0;
      for (int i = 0; i < n; ++i) {
        // The flags are filled whenever some axis varies, so they can be indexed here. Distances
        // of 6, 6 and 9 with bit 0 set on the first two average to 6.
        if (rig.mode[StereoRig::kDistance] == StereoRig::Mode::Varying && !(rig.flags[i] & 1)) continue;
        sum += distances[i];
        ++count;
      }
      // A zero sum or no counted frame leaves the scale at its default, since a scale of zero
      // would be useless as a unit.
      if (count > 0 && sum != 0) rig.iodScale = std::abs(sum / count);
    }
    rig.solved = rig.identiWeight != 0 ||
                 std::ranges::any_of(rig.mode, [](StereoRig::Mode m) { return m != StereoRig::Mode::AsIs; });
  }

  CrankModel& model_;
  Phase& phase_;
  MrvI& scene_;
};

}  // namespace

CrankOptions ReadCrankOptions(Phase& phase) {
  const MrvI& scene = phase.Scene();
  CrankOptions options;
  // Asked of the phase, while the settings that follow come straight from the scene database.
  options.constrain = phase.GetSceneConstrain() != 0;
  options.keepWorldSize = Db(scene).Get<int>(SCENE, SCENE_KEEP_WORLD_SIZE) != 0;
  options.maxItersPerPass = Db(scene).Get<int>(SCENE, SCENE_MAX_ITERS);
  options.stopOnIters = Db(scene).Get<int>(SCENE, SCENE_STOP_ON_ITERS) != 0;
  options.stopErrorHpix = Db(scene).Get<double>(SCENE, SCENE_STOP_ON_HPIX);
  // A stored mode of no known number solves as Stop does.
  const int trouble = Db(scene).Get<int>(SCENE, SCENE_TROUBLE_MODE);
  using TroubleMode = CrankOptions::TroubleMode;
  options.troubleMode = trouble >= 0 && trouble <= 3 ? static_cast<TroubleMode>(trouble) : TroubleMode::Stop;
  // Read on every solve, so that a changed block size or cutset takes effect on the next one.
  options.tuning = LoadBlockTuning();
  return options;
}

// The builder ends with this call, but the model keeps a pointer to the phase, so the phase must
// outlive the model's use of it.
void BuildCrankModel(CrankModel& model, Phase& phase, const CrankOptions& options) {
  ModelBuilder(model, phase).Build(options);
}
