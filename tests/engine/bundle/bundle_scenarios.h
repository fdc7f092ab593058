// Small solver models, each with one feature of the adjuster in use, and what their tests share: the cost that a step
// minimises, and a way to move everything that one observation depends on.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/math/euler.h"
#include "engine/bundle/constraint_rows.h"
#include "engine/bundle/frame_camera.h"
#include "engine/bundle/stereo.h"
#include "support/scene/synthetic_model.h"

namespace bundle_scenarios {

using FovMode = CrankLens::FovMode;
using ChannelMode = SolveChannel::Mode;
using RigMode = StereoRig::Mode;
// Each model in this header shares these sizes. Literal frame and tracker indices used further
// down, such as frame 7 or tracker 22, must stay below them.
constexpr int kFrames = 14, kTrackers = 24;

// Every call adds another camera to the model, which is how StereoPair gets its two eyes. The
// returned reference is the starting point that the other builders then alter.
inline CrankObject& Plain(SyntheticModel& s) {
  CrankObject& camera = s.AddCamera(kFrames);
  camera.lens->fovMode = FovMode::Fixed;
  s.AddTrackers(camera, kTrackers);
  return camera;
}

// The focal multiplier grows from 1 at frame 0 to 1.39 at frame 13, so a mix-up between frames
// shows in the result.
inline void Zoom(CrankLens& lens) {
  lens.fovMode = FovMode::Zoom;
  for (int f = 0; f < kFrames; ++f) lens.focalAt[f] = 1 + 0.03 * f;
}

// Locks the first `count` trackers on all axes, where they stand. The object needs at least that
// many trackers.
inline void Peg(CrankObject& object, int count = 3) {
  object.model->options.constrain = true;
  for (int i = 0; i < count; ++i) object.trackers[i]->axisLock = CrankTracker::kAllAxes;
}

// Builds a channel on the straight line value + perFrame * f, with 0, 6 and the last frame as key
// frames. For value 0.2 and perFrame 0.04 these give 0.2, 0.44 and 0.72. Recording every frame
// afterwards covers the frames between the keys too.
inline SolveChannel Channel(const CrankLens& lens, ChannelMode mode, double value, double perFrame = 0) {
  SolveChannel channel(0, mode, lens.frames, std::array{0, 6, kFrames - 1},
                       [&](int f) { return value + perFrame * f; });
  for (int f = 0; f < kFrames; ++f) channel.RecordFrame(f);
  return channel;
}

inline void AdvancedLens(SyntheticModel& s, int type) {
  CrankLens& lens = *Plain(s).lens;
  lens.lensType = type;
  lens.squeeze = 1.3;
  // Parameter 0 varies at keys, parameter 1 by frame and the rest are plainly calculated, so one
  // lens mixes three modes. The sine pushes parameters off their defaults by differing amounts:
  // about 0.017 for k = 0 and -0.003 for k = 1.
  for (int k = 0; k < LensParamCount(type); ++k) {
    const double value = LensParamDefault(type, k) + 0.02 * std::sin(1 + 2.3 * k);
    const ChannelMode mode = k == 0 ? ChannelMode::AtKeys : k == 1 ? ChannelMode::ByFrame : ChannelMode::Calculate;
    lens.channels.push_back(Channel(lens, mode, value, 0.001));
  }
  if (IsAnamorphicLens(type))
    lens.anaDistChannel = std::make_unique<SolveChannel>(Channel(lens, ChannelMode::AtKeys, 0.5));
  // Comes last, once the channel list has stopped growing and the anamorphic channel, if there is
  // one, exists.
  lens.ConnectChannels();
}

// `soft` and `hard` are bit masks. Both count as locked, but only the hard bits go into pathZap.
// The lock targets are the object's present path, so they agree with it until something moves the
// object.
inline void LockPath(CrankObject& object, int soft, int hard) {
  object.model->options.constrain = true;
  object.PreparePathArrays();
  object.pathLock = object.pos;
  object.rotateLock = object.angles;
  object.pathIsLocked.assign(kFrames, soft | hard);
  object.pathZap.assign(kFrames, hard);
  object.pathWeight.fill(std::vector(kFrames, 0.1));
}

inline void Link(CrankTracker& from, CrankTracker& to, int axes) {
  from.linkTracker = &to;
  from.linkObject = to.owner->object;
  from.axisLock = axes;
}

// Ties the first 12 trackers of the right eye to those of the left and leaves the other 12
// independent. Positions are copied before linking, so that linked trackers start as one point.
inline void Pair(CrankObject& left, CrankObject& right) {
  left.stereo = CrankObject::Eye::Left;
  right.stereo = CrankObject::Eye::Right;
  left.partner = right.object;
  right.partner = left.object;
  for (int i = 0; i < kTrackers / 2; ++i) {
    right.trackers[i]->pos = left.trackers[i]->pos;
    Link(*right.trackers[i], *left.trackers[i], CrankTracker::kAllAxes);
  }
}

// Disturbs everything but the agreement of trackers that are one point.
inline void Disturb(SyntheticModel& s, double amount) {
  s.Disturb(amount);
  for (const auto& object : s.model.obj) {
    for (const auto& t : object->trackers) {
      // Runs after the general disturbance, which has moved both ends. Links within one object are
      // left apart on purpose of the owner test, so those constraints keep an error to solve.
      if (t->linkTracker && t->linkTracker->owner != t->owner) t->pos = t->linkTracker->pos;
    }
  }
  for (const auto& lens : s.model.lens) {
    // The factor depends on the lens's camera number: with amount 0.01 it is 1.02 for number 0 and
    // 1.03 for number 1, so two eyes do not get the same error. A known focal length stays put.
    if (lens->fovMode != FovMode::Known) lens->focal *= 1 + amount * (2 + lens->camera);
    // The calculate flag acts as a factor of 0 or 1, so parameters that are not being solved keep
    // their values.
    for (int k = 0; k < kClassicParamCount; ++k) ClassicValue(lens->classic, k) += lens->calculate[k] * amount;
    for (SolveChannel* channel : lens->AllChannels()) {
      for (ChannelKey& key : channel->keys) key.value += amount / 4;
    }
  }
}

inline CrankObject& StereoPair(SyntheticModel& s, int dominance) {
  CrankObject &left = Plain(s), &right = Plain(s);
  // A world size of its own for the right eye makes any step scaled by the wrong object's size
  // show up.
  right.worldSize = 15;
  Transform offset = AnglesToTransformXYZ({0.02, 0.05, -0.03});
  offset.t = {1, 0.1, -0.2};
  // One fixed offset on every frame keeps the relation between the eyes constant. That is why the
  // stereo values of frame 0 can fill all frames below.
  for (int f = 0; f < kFrames; ++f) right.SetPose(f, left.GetPose(f) * offset);
  Pair(left, right);
  StereoRig& rig = left.lens->rig;
  rig.dominance = dominance;
  rig.identiWeight = 1;
  rig.mode = {RigMode::Known, RigMode::Fixed, RigMode::Varying, RigMode::AsIs, RigMode::Fixed, RigMode::Known};
  rig.flags.assign(kFrames, 0);
  // Flags frames 3 to 7. kElevation is a bit number and needs the shift, while the two hold
  // constants are masks already. The hold segments are built from these flags, so they must
  // follow.
  std::fill_n(rig.flags.begin() + 3, 5,
              1 << StereoRig::kElevation | StereoRig::kHoldVergence | StereoRig::kHoldDistance);
  rig.vergenceHolds = BuildFlagSegments(rig.flags, StereoRig::kHoldVergence);
  rig.distanceHolds = BuildFlagSegments(rig.flags, StereoRig::kHoldDistance);
  for (int k = 0; k < StereoRig::kAxes; ++k) rig.value[k].assign(kFrames, CalcSolverStereoValues(left, right, 0)[k]);
  return left;
}

inline CrankObject& Mover(SyntheticModel& s, CrankObject& camera) {
  CrankObject& mover = s.AddMover(camera);
  s.AddTrackers(mover, kTrackers);
  return mover;
}

// Keeps some trackers at one height, which is an unknown of its own.
class SameHeight : public BundleConstraint {
 public:
  // Puts the members at height 1 while height_ starts at 0, so the constraint begins with an
  // error. The object must outlive this constraint and have at least 22 trackers.
  explicit SameHeight(CrankObject& object) : object_(object) {
    for (const int i : kMembers) object.trackers[i]->pos.z = 1;
  }
  bool UpdateActive(bool) override { return false; }
  bool IsActive() const override { return true; }
  // Remembers where its column starts and, through the comma operator, returns 1, the number of
  // unknowns it takes.
  int AssignUnknowns(int firstColumn) override { return column_ = firstColumn, 1; }
  void AddEquations(ConstraintRows& rows) override {
    for (const int i : kMembers) {
      // The row says: change in z minus change in height equals the present gap, in units of world
      // size. With height 0, z 1 and world size 10 the right side is -0.1, which a z step of -0.1
      // alone would close.
      rows.Columns(object_.trackers[i]->pCol, {0, 0, 1});
      rows.Term({.column = column_}, -1);
      rows.End((height_ - object_.trackers[i]->pos.z) / object_.worldSize, 0.5);
    }
  }
  // Multiplies by the world size because the rows were divided by it. It needs the column from
  // AssignUnknowns.
  void ApplyUpdate(std::span<const double> step) override { height_ += step[column_] * object_.worldSize; }
  void SaveGeometry() override { saved_ = height_; }
  void RestoreGeometry() override { height_ = saved_; }

 private:
  static constexpr int kMembers[] = {4, 9, 15, 21};
  CrankObject& object_;
  int column_ = -1;
  double height_ = 0, saved_ = 0;
};

struct Scenario {
  std::string name;
  std::function<void(SyntheticModel&)> build;
};

inline std::vector<Scenario> Scenarios() {
  using S = SyntheticModel;
  std::vector<Scenario> all = {
      {"plain", [](S& s) { Plain(s); }},
      {"pinnedAtFirstFrame", [](S& s) { Plain(s).gaugeByFrame = true; }},
      {"originOnly", [](S& s) { Peg(Plain(s), 1); }},
      {"forwardMotion",
       [](S& s) {
         CrankObject& camera = Plain(s);
         for (int f = 0; f < kFrames; ++f) {
           camera.pos[f] = {0.2 * std::sin(f), -24 + 0.6 * f, 2};
           camera.SetAngles(f, {-0.1, 0, 0.02 * f});
         }
       }},
      {"nearlyFlat",
       [](S& s) {
         for (const auto& t : Plain(s).trackers) t->pos.z = 0.05 * std::sin(3 * t->pos.x);
       }},
      {"alwaysSlow", [](S& s) { Plain(s).model->options.troubleMode = CrankOptions::TroubleMode::AlwaysSlow; }},
      {"classicZoom",
       [](S& s) {
         CrankLens& lens = *Plain(s).lens;
         Zoom(lens);
         lens.classic = {-0.1, 0.03, 0.02, 0.01, -0.02, 1.2, 1.5, 0.9, true};
         lens.calculate.fill(true);
       }},
      {"softZoomLock",
       [](S& s) {
         CrankLens& lens = *Plain(s).lens;
         Zoom(lens);
         // All weights are zero except at frame 4, whose target is the focal length the lens
         // already has there.
         lens.fovLock = lens.fovLockWeight = std::vector(kFrames, 0.0);
         lens.fovLock[4] = lens.FocalAt(4);
         lens.fovLockWeight[4] = 1;
       }},
      {"shutter", [](S& s) { Plain(s).lens->calcRollingShutter = true; }},
      {"tripod",
       [](S& s) {
         CrankObject& camera = Plain(s);
         camera.tripod = true;
         // Turns each point into a direction seen from the camera at frame 7, with length 20.
         for (const auto& t : camera.trackers) t->far = true, t->pos = Normalized(t->pos - camera.pos[7]) * 20;
       }},
      {"sphere",
       [](S& s) {
         CrankObject& camera = Plain(s);
         camera.lens->vr360 = true;
         // Done before the mover is added, so the mover's own trackers are not scattered.
         for (const auto& t : camera.trackers) t->pos = s.RandomVector() * 25 + Vector{0, -20, 0};
         Mover(s, camera);
       }},
      {"moverInCamera", [](S& s) { Mover(s, Plain(s)); }},
      {"moverUnderZoom", [](S& s) { Zoom(*Mover(s, Plain(s)).lens); }},
      {"lockedPaths",
       [](S& s) {
         CrankObject& camera = Plain(s);
         // In both calls the soft and hard masks do not overlap and together fill all six bits,
         // 63. The two objects split them differently.
         LockPath(Mover(s, camera), 1 | 2 | 8 | 32, 4 | 16);
         LockPath(camera, 2 | 4 | 16 | 32, 1 | 8);
       }},
      {"hold",
       [](S& s) {
         CrankObject& camera = Plain(s);
         std::vector<uint8_t> held(kFrames);
         // Frames 5 to 8 share the position of frame 5; their angles still differ as before.
         for (int f = 5; f < 9; ++f) held[f] = true, camera.pos[f] = camera.pos[5];
         camera.transition = 2;
         camera.BuildHolds(held);
       }},
      {"linksAndDistances",
       [](S& s) {
         CrankObject& camera = Plain(s);
         auto& t = camera.trackers;
         Peg(camera);
         // Heights are made equal before the link, and the distance below is measured from the
         // current points, so both constraints start out satisfied.
         t[5]->pos.z = t[20]->pos.z;
         Link(*t[5], *t[20], 4);
         Link(*t[22], *t[6], 0);
         t[22]->linkDistance = Distance(t[22]->pos, t[6]->pos);
         t[7]->far = true;
         t[7]->pos = {0, 20, 0};
       }},
      {"geometricConstraint",
       [](S& s) {
         CrankObject& camera = Plain(s);
         Peg(camera);
         camera.cnsTraces.push_back(std::make_unique<SameHeight>(camera));
       }},
      {"stereoZoom", [](S& s) { StereoPair(s, 0).Partner()->lens->fovMode = FovMode::Zoom; }},
      {"stereoAngles", [](S& s) { StereoPair(s, 3).PreparePathArrays(); }},
      {"stereoMovers",
       [](S& s) {
         CrankObject& left = StereoPair(s, 2);
         CrankObject &leftMover = Mover(s, left), &rightMover = Mover(s, *left.Partner());
         Pair(leftMover, rightMover);
         rightMover.PreparePathArrays();
       }},
      {"driven", [](S& s) {
         CrankLens& lens = *Plain(s).lens;
         lens.lensType = kLensRadial4;
         lens.channels.resize(LensParamCount(kLensRadial4));
         lens.channels[0] = Channel(lens, ChannelMode::Driven, -0.1, 0.01);
         lens.drivenChannel = std::make_unique<SolveChannel>(Channel(lens, ChannelMode::AtKeys, 0.2, 0.04));
         lens.ConnectChannels();
       }}};
  // Starts at 2 because type 1 is the classic lens, whose parameters are not channels. The lambda
  // copies `type`, since it runs after the loop has ended.
  for (int type = 2; type <= kLensTypeCount; ++type) {
    all.push_back({"lens" + std::to_string(type), [type](S& s) { AdvancedLens(s, type); }});
  }
  return all;
}

// Half the sum of squares that a step minimises.
inline double Cost(CrankModel& model) {
  ConstraintRows rows;
  AddAllConstraints(model, rows);
  double sum = rows.sumSquares;
  for (const auto& object : model.obj) {
    for (int f = 0; f < object->nframe; ++f) {
      const FrameCamera camera(*object, f);
      for (const auto& t : object->trackers) {
        // Weights scale the residual, so they are squared along with it. Constraint rows bring
        // their own sum in rows.sumSquares.
        sum += std::pow(t->obs[f].weight * object->obsWeight * camera.RowScale(), 2) *
               camera.SquaredSize(camera.Residual(*t));
      }
    }
  }
  return sum / 2;
}

// Moves everything that the observation of one tracker on one frame depends on, by `step` along partial `slot`.
inline void Move(CrankObject& object, int f, CrankTracker& tracker, int slot, double step) {
  CrankLens& lens = *object.lens;
  // Shifts keys, frame values and knots alike, so the channel moves by `step` whichever of them
  // its mode reads.
  const auto shift = [&](SolveChannel& channel) {
    for (ChannelKey& key : channel.keys) key.value += step;
    for (auto& value : channel.frameValues) value.value += step;
    for (double& y : channel.knotY) y += step;
  };
  if (slot < 3) {
    // Position steps are in units of world size: 0.001 moves a tracker of an object of size 15 by
    // 0.015.
    tracker.pos[slot] += step * object.worldSize;
  } else if (slot - 3 < kByMove) {
    Vector turn;
    turn[slot - 3] = step;
    object.Turn(f, turn);
  } else if (slot - 3 < kByCameraTurn) {
    object.pos[f][slot - 3 - kByMove] += step * object.worldSize;
  } else if (slot - 3 < kByFocal) {
    CrankObject& camera = object.Camera();
    Vector turn;
    // The first three of these slots turn the camera and the others move it, scaled by the
    // camera's world size rather than the object's.
    const int k = slot - 3 - kByCameraTurn;
    if (k < 3) {
      turn[k] = step;
      camera.Turn(f, turn);
    } else {
      camera.pos[f][k - 3] += step * camera.worldSize;
    }
  } else if (slot - 3 == kByFocal) {
    // Dividing makes focal times focalAt[f] change by exactly `step` on this frame. With focalAt
    // 1.3, a step of 0.13 adds 0.1 to focal.
    lens.focal += step / lens.focalAt[f];
  } else if (slot - 3 == kByAnaDist) {
    shift(*lens.anaDistChannel);
  } else if (slot - 3 == kByShutter) {
    lens.rollingShutter += step;
  } else if (lens.lensType == 1) {
    ClassicValue(lens.classic, slot - 3 - kByLens) += step;
  } else {
    shift(lens.channels[slot - 3 - kByLens]);
  }
}

}  // namespace bundle_scenarios
