// A solver model whose true solution is known: it starts at the truth, observed without error.
#pragma once

#include <numeric>
#include <random>

#include "engine/bundle/crank_model.h"
#include "engine/bundle/sphere.h"
#include "engine/lens/solver_lens.h"

// Build it in order: a camera, perhaps a mover on that camera, trackers, then Observe. A later
// Disturb moves the estimate but leaves the observations alone, so a solve has a known answer to
// return to. The generator is default-seeded, so the same sequence of calls repeats the same
// numbers.
class SyntheticModel : public Progress {
 public:
  static constexpr int kWidth = 1920;

  /// A camera that dollies past the origin from about 20 units away, with every frame established.
  CrankObject& AddCamera(int frames) {
    std::vector<int> numbers(frames);
    std::iota(numbers.begin(), numbers.end(), 0);
    CrankLens& lens = model.AddLens(numbers);
    lens.aspect = 16.0 / 9;
    lens.imageWidth = kWidth;
    lens.focal = 1.8;
    CrankObject& camera = Add(lens, CrankObject::Kind::Camera);
    for (int f = 0; f < frames; ++f) {
      // Runs from -0.5 to 0.5, which takes x from -6 to 6. The divisor means that at least two
      // frames are needed.
      const double t = f / (frames - 1.0) - 0.5;
      camera.pos[f] = {12 * t, -20 + 3 * t, 2 + std::sin(4 * t)};
      camera.SetAngles(f, {-0.1 + 0.1 * std::sin(5 * t), 0.5 * t, 0.3 * t});
      lens.MarkValid(f);
    }
    return camera;
  }

  /// An object that tumbles about the origin.
  CrankObject& AddMover(CrankObject& camera) {
    // Shares the camera's lens, and with it the same frames and focal length.
    CrankObject& mover = Add(*camera.lens, CrankObject::Kind::InCamera);
    for (int f = 0; f < mover.nframe; ++f) {
      const double t = f / (mover.nframe - 1.0);
      mover.SetPose(f, (Matrix3::Rx(0.6 * t) * Matrix3::Rz(0.8 * t)).AsRows({2 * t, -t, t * t}));
    }
    return mover;
  }

  /// Solved trackers around the object's origin, each seen for `life` frames (0: throughout). Call Observe afterwards.
  void AddTrackers(CrankObject& object, int count, int life = 0) {
    for (int i = 0; i < count; ++i) {
      CrankTracker& tracker = object.AddTracker();
      tracker.solved = true;
      tracker.pos = tracker.lockPos = ComponentProduct(RandomVector(), {7, 6, 3.5});
      // Start frames are staggered so that tracks overlap and some are cut by the ends of the
      // shot. With 100 frames, 10 trackers and a life of 20, tracker 0 starts at -15 and is seen
      // on frames 0 to 4, while tracker 5 is seen on 40 to 59.
      const int first = life == 0 ? 0 : i * (object.nframe + life / 2) / count - 3 * life / 4;
      const int end = life == 0 ? object.nframe : std::min(first + life, object.nframe);
      for (int f = std::max(first, 0); f < end; ++f) tracker.obs[f].weight = 1;
      tracker.CountObservations();
    }
  }

  /// Photographs the present state, with Gaussian noise of `pixels` on each coordinate.
  void Observe(double pixels = 0) {
    for (const auto& object : model.obj) {
      const CrankLens& lens = *object->lens;
      for (int f = 0; f < object->nframe; ++f) {
        const SolverLens optics(lens.ParamsAt(f), lens.aspect);
        const Transform cameraFromWorld = Transform::Invert(object->Camera().GetPose(f));
        // A camera's trackers are already in world space; a mover's go through its own pose first.
        const Transform view = object->IsCamera() ? cameraFromWorld : cameraFromWorld * object->GetPose(f);
        const double d = lens.FocalAt(f), anaDist = lens.anaDistChannel ? lens.anaDistChannel->ValueAt(f) : 0;
        for (const auto& t : object->trackers) {
          if (!t->SeenAt(f)) continue;
          // A far point is only a direction, so the camera's position has no effect on where it
          // appears.
          const Vector q = t->far ? TransformDirection(t->pos, view) : TransformPoint(t->pos, view);
          // With focal 1.8, aspect 16/9, no anaDist and q = (2, 1, -20), this gives (0.18, -0.16):
          // the view looks along -z and image y runs downward.
          const MvPoint ideal{d * q.x / -q.z, -lens.aspect * d * q.y / ((t->far ? 0 : anaDist) - q.z)};
          // The image is 2 units wide, so one pixel is 2/1920, and the aspect factor makes the
          // vertical noise equal in pixels. Noise is drawn even when `pixels` is 0, so the
          // generator advances equally at any noise level.
          const MvPoint p = (lens.vr360 ? VRImagePoint(q) : optics.Distort(ideal, d)) +
                            MvPoint{normal_(random_), normal_(random_) * lens.aspect} * (2 * pixels / kWidth);
          t->obs[f].x = static_cast<float>(p.x);
          t->obs[f].y = static_cast<float>(p.y);
        }
      }
    }
    model.ComputeBalances();
  }

  /// Moves every pose and point by up to `amount` world sizes or radians, except along locked axes.
  void Disturb(double amount) {
    for (const auto& object : model.obj) {
      for (const auto& t : object->trackers) t->pos += RandomVector() * (amount * object->worldSize);
      for (int f = 0; f < object->nframe; ++f) {
        Vector move = RandomVector() * (object->tripod ? 0 : amount * object->worldSize),
               turn = RandomVector() * amount;
        for (int k = 0; k < 3; ++k) {
          // Bits 0 to 2 lock x, y and z of the position, bits 3 to 5 the three turns; for k = 2
          // the masks are 4 and 32.
          if (object->HardLocksAt(f) & 1 << k) move[k] = 0;
          if (object->HardLocksAt(f) & 8 << k) turn[k] = 0;
        }
        object->pos[f] += move;
        object->Turn(f, turn);
      }
    }
  }

  Vector RandomVector() {
    // Maps the 32-bit draw onto -1 up to just below 1. The braces below fix the order of the draws
    // as x, y, z.
    const auto draw = [&] { return random_() / 2147483648.0 - 1; };
    return Vector{draw(), draw(), draw()};
  }

  void LogLine(std::string_view line) override { log.append(line).append("\n"); }
  bool Logged(std::string_view text) const { return log.find(text) != std::string::npos; }

  CrankModel model{*this};
  std::string log;

 private:
  CrankObject& Add(CrankLens& lens, CrankObject::Kind kind) {
    CrankObject& object = model.AddObject(static_cast<int>(model.obj.size()), lens, kind);
    object.name = "Object" + std::to_string(object.object);
    object.worldSize = 20;
    for (int f = 0; f < object.nframe; ++f) object.SetValid(f);
    return object;
  }

  std::mt19937 random_;
  std::normal_distribution<double> normal_;
};
