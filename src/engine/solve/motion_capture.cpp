// Individual (motion-capture) trackers: a feature tracked in several shots at once, each shot by a tracker of an object
// in the individual mode, the trackers linked to each other. At every moment the feature is the point nearest the rays
// of all cameras that see it; the shots need not run in step, so their time offsets, and rates, may be solved too.
#include "engine/solve/motion_capture.h"

#include <cmath>
#include <map>
#include <numeric>

#include "core/math/matrix.h"
#include "core/math/varmet.h"
#include "engine/bundle/crank_model.h"
#include "engine/lens/solver_lens.h"
#include "engine/phases/phase.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"

namespace {

// How far a shot's timing may move: this many frames over its range.
constexpr double kTimingFrames = 2.25;
enum SyncMode { kSyncNone = 0, kSyncOffset = 1, kSyncOffsetAndRate = 2 };

struct IndyCamera {
  int camera = -1, shot = -1, first = 0, last = -1;
  double aspect = 1, rate = 24, offset = 0;
  int sync = kSyncNone;
  std::vector<Transform> worldFromCamera;  ///< by frame from `first`; a zero matrix where there is none
  std::vector<uint8_t> posed;
  std::vector<double> focal;
  std::vector<LensParams> lens;

  int Frames() const { return last - first + 1; }
  /// Seconds from the common start.
  double TimeOf(double frame) const { return (frame - first) / rate + offset; }
  double FrameAt(double time) const { return (time - offset) * rate + first; }
};

struct IndyTracker {
  int tracker = -1, camera = -1;  ///< camera: index among IndyProblem::cameras
  std::vector<MvPoint> uv;
  std::vector<uint8_t> valid;
  std::vector<double> weight;
};

struct IndyProblem {
  std::vector<IndyCamera> cameras;
  std::vector<IndyTracker> trackers;
  std::vector<std::vector<int>> features;  ///< trackers seen as one feature
  int objects = 0;
  double width = 1;  ///< pixels of the first camera, for the error in hpix

  /// The image position of a tracker at a fractional frame of its camera, between the frames on either side.
  bool SeenAt(const IndyTracker& t, double frame, MvPoint& uv, double& weight, int& nearest) const {
    const IndyCamera& c = cameras[t.camera];
    const int below = static_cast<int>(std::floor(frame)) - c.first, n = c.Frames();
    if (below < 0 || below >= n) return false;
    const double fraction = frame - c.first - below;
    const int above = fraction > 0 && below + 1 < n ? below + 1 : below;
    if (!t.valid[below] || !t.valid[above] || !c.posed[below] || !c.posed[above]) return false;
    uv = t.uv[below] * (1 - fraction) + t.uv[above] * fraction;
    weight = t.weight[below];
    nearest = fraction < 0.5 ? below : above;
    return true;
  }

  /// The ray of the camera through an image position at one of its frames.
  static void Ray(const IndyCamera& c, int index, MvPoint uv, Vector& origin, Vector& direction) {
    const SolverLens lens(c.lens[index], c.aspect);
    if (lens.HasDistortion()) uv = lens.Undistort(uv, c.focal[index]);
    const Transform& worldFromCamera = c.worldFromCamera[index];
    origin = worldFromCamera.t;
    direction = Normalized(
        TransformDirection({uv.x / c.focal[index], -uv.y / (c.focal[index] * c.aspect), -1}, worldFromCamera));
  }

  /// The feature's point at a time, and its weighted squared reprojection error; false with fewer than two rays.
  bool Triangulate(const std::vector<int>& feature, double time, Vector& point, double* errorSum,
                   double* weights) const {
    struct Seen {
      const IndyCamera* camera;
      int index;
      MvPoint uv;
      double weight;
    };
    std::vector<Seen> seen;
    Matrix info(3, 3), rhs(3, 1);
    for (const int k : feature) {
      const IndyTracker& t = trackers[k];
      const IndyCamera& c = cameras[t.camera];
      MvPoint uv;
      double weight = 0;
      int index = 0;
      if (!SeenAt(t, c.FrameAt(time), uv, weight, index) || weight <= 0) continue;
      Vector origin, d;
      Ray(c, index, uv, origin, d);
      for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) {
          const double m = ((a == b) - d[a] * d[b]) * weight;
          info(a, b) += m;
          rhs[a] += m * origin[b];
        }
      }
      seen.push_back({&c, index, uv, weight});
    }
    if (seen.size() < 2) return false;
    Matrix x;
    if (info.SvdSolve(x, rhs, nullptr, kSolveThreshold) != 0) return false;
    point = VectorFromMatrix(x);
    for (const Seen& s : seen) {
      if (!errorSum) break;
      const Transform& worldFromCamera = s.camera->worldFromCamera[s.index];
      const Vector q = UnrotateDirection(point - worldFromCamera.t, worldFromCamera);
      if (q.z >= 0) continue;
      const double f = s.camera->focal[s.index];
      MvPoint p{f * q.x / -q.z, -s.camera->aspect * f * q.y / -q.z};
      const SolverLens lens(s.camera->lens[s.index], s.camera->aspect);
      if (lens.HasDistortion()) p = lens.Distort(p, f);
      const MvPoint delta = p - s.uv;
      *errorSum +=
          s.weight * s.weight * (delta.x * delta.x + delta.y * delta.y / (s.camera->aspect * s.camera->aspect));
      *weights += s.weight * s.weight;
    }
    return true;
  }

  /// Over every frame of the first camera's range: the weighted squared error, with the squared weights added up.
  double Evaluate(double& weights) const {
    double sum = 0;
    if (cameras.empty()) return 0;
    const IndyCamera& first = cameras.front();
    for (const auto& feature : features) {
      for (int f = first.first; f <= first.last; ++f) {
        Vector point;
        Triangulate(feature, first.TimeOf(f), point, &sum, &weights);
      }
    }
    return sum;
  }
};

class IndyVarMet : public VarMet {
 public:
  explicit IndyVarMet(IndyProblem& problem) : problem_(problem) {
    for (IndyCamera& c : problem.cameras) {
      const double n = std::max(1, c.Frames());
      if (c.sync == kSyncOffsetAndRate) {
        lower_.push_back((n - kTimingFrames) * c.rate / n);
        upper_.push_back((n + kTimingFrames) * c.rate / n);
        start_.push_back(c.rate);
      }
      if (c.sync == kSyncOffset || c.sync == kSyncOffsetAndRate) {
        lower_.push_back(-kTimingFrames / c.rate);
        upper_.push_back(kTimingFrames / c.rate);
        start_.push_back(0);
      }
    }
  }

  int Count() const { return static_cast<int>(start_.size()); }
  const std::vector<double>& Start() const { return start_; }
  double LowerLimit(int i) override { return lower_[i]; }
  double UpperLimit(int i) override { return upper_[i]; }
  double DiffStep() override { return 4e-5; }

  double Objective() override {
    size_t v = 0;
    for (IndyCamera& c : problem_.cameras) {
      if (c.sync == kSyncOffsetAndRate) c.rate = params[v++];
      if (c.sync == kSyncOffset || c.sync == kSyncOffsetAndRate) c.offset = params[v++];
    }
    lastWeights = 0;
    lastSum = problem_.Evaluate(lastWeights);
    // In squared horizontal pixels rather than the image's own units: the minimiser's gradient test divides by the
    // larger of the value and 1, so a mean of about 1e-6 (a pixel's error in a frame 2000 wide) would stop it at its
    // first step, a quarter frame from the timing (MotionCaptureTest.ALateShotIsBroughtInStep fails that way). The
    // minimum lies at the same timing.
    const double pixels = problem_.width / 2;
    return lastWeights > 0 ? lastSum / lastWeights * pixels * pixels : 0;
  }

  double lastSum = 0, lastWeights = 0;

 private:
  IndyProblem& problem_;
  std::vector<double> lower_, upper_, start_;
};

IndyProblem BuildProblem(const CrankModel& model, Phase& phase) {
  MrvI& scene = phase.Scene();
  IndyProblem problem;
  std::map<int, int> cameraIndex, trackerIndex;
  for (const auto& object : model.obj) {
    if (object->configuredMode != CrankObject::Mode::Individual) continue;
    ++problem.objects;
    const int camera = Objects(scene).GetObjCamera(object->object);
    if (camera < 0) continue;
    if (!cameraIndex.contains(camera)) {
      IndyCamera c;
      c.camera = camera;
      c.shot = Objects(scene).GetObjShot(camera);
      c.first = phase.GetShotStart(c.shot);
      c.last = phase.GetShotEnd(c.shot);
      c.aspect = Shots(scene).GetShotAspect(c.shot);
      c.rate = phase.GetShotRate(c.shot) > 0 ? phase.GetShotRate(c.shot) : 24;
      c.offset = phase.GetShotBiasTime(c.shot);
      c.sync = Db(scene).Get<int>(SHOT, c.shot, SHOT_SYNC);
      for (int f = c.first; f <= c.last; ++f) {
        Transform worldFromCamera;
        double fov = 0;
        c.posed.push_back(phase.GetObjTransform(camera, f, worldFromCamera) != KEY_NONE);
        c.worldFromCamera.push_back(worldFromCamera);
        phase.GetObjActiveFOV(camera, f, fov);
        c.focal.push_back(fov > 0 ? 1 / std::tan(fov / 2) : 1);
        c.lens.push_back(phase.GetObjLensParams(camera, f));
      }
      cameraIndex[camera] = static_cast<int>(problem.cameras.size());
      problem.cameras.push_back(std::move(c));
    }
    const IndyCamera& c = problem.cameras[cameraIndex[camera]];
    for (const int tk : Trackers(scene).ObjTrackers(object->object)) {
      IndyTracker t;
      t.tracker = tk;
      t.camera = cameraIndex[camera];
      for (int f = c.first; f <= c.last; ++f) {
        MvPoint uv;
        t.valid.push_back((phase.GetTkPos(tk, f, uv, nullptr) & TK_VALID) && std::isfinite(uv.x) &&
                          std::isfinite(uv.y));
        t.uv.push_back(uv);
        t.weight.push_back(std::max(0.0, phase.GetTkWeight(tk, f)));
      }
      trackerIndex[tk] = static_cast<int>(problem.trackers.size());
      problem.trackers.push_back(std::move(t));
    }
  }
  // Features: the trackers joined by links, as sets.
  std::vector<int> parent(problem.trackers.size());
  std::iota(parent.begin(), parent.end(), 0);
  const auto root = [&](int k) {
    while (parent[k] != k) k = parent[k] = parent[parent[k]];
    return k;
  };
  for (size_t k = 0; k < problem.trackers.size(); ++k) {
    const int target = phase.GetTkLink(problem.trackers[k].tracker);
    if (const auto at = trackerIndex.find(target); at != trackerIndex.end()) parent[root(int(k))] = root(at->second);
  }
  std::map<int, std::vector<int>> sets;
  for (size_t k = 0; k < problem.trackers.size(); ++k) sets[root(int(k))].push_back(int(k));
  for (auto& [key, members] : sets) {
    if (members.size() > 1) problem.features.push_back(std::move(members));
  }
  if (!problem.cameras.empty()) problem.width = std::max(1, Shots(scene).GetShotRawWidth(problem.cameras.front().shot));
  return problem;
}

void WriteSolution(const IndyProblem& problem, Phase& phase) {
  for (const IndyCamera& c : problem.cameras) {
    if (c.sync == kSyncOffsetAndRate) phase.SetShotRate(c.shot, c.rate);
    if (c.sync == kSyncOffset || c.sync == kSyncOffsetAndRate) phase.SetShotBiasTime(c.shot, c.offset);
  }
  for (const auto& feature : problem.features) {
    for (const int k : feature) {
      const IndyTracker& t = problem.trackers[k];
      const IndyCamera& c = problem.cameras[t.camera];
      phase.ClearTkIndiv(t.tracker);
      double sum = 0, weights = 0;
      int solved = 0;
      for (int f = c.first; f <= c.last; ++f) {
        Vector point;
        if (!problem.Triangulate(feature, c.TimeOf(f), point, &sum, &weights)) continue;
        phase.SetTkIndivAt(t.tracker, f, point, KEY_KEYED);
        ++solved;
      }
      phase.SetTkSolvePos(t.tracker, {}, solved > 0 ? TKSOLVE_PER_FRAME : TKSOLVE_NONE);
      phase.SetTkError(t.tracker, weights > 0 ? std::sqrt(sum / weights) : 0);
    }
  }
}

}  // namespace

IndividualSolve SolveIndividualObjects(CrankModel& model) {
  Phase& phase = *model.phase;
  IndyProblem problem = BuildProblem(model, phase);
  IndividualSolve result;
  result.objects = problem.objects;
  if (problem.objects == 0) return result;
  double weights = 0, sum = 0;
  if (std::ranges::any_of(problem.cameras, [](const IndyCamera& c) { return c.sync != kSyncNone; })) {
    IndyVarMet met(problem);
    met.Init(met.Count());
    met.params = met.Start();
    met.Minimize();
    met.Objective();
    sum = met.lastSum;
    weights = met.lastWeights;
  } else {
    sum = problem.Evaluate(weights);
  }
  WriteSolution(problem, phase);
  result.rmsHpix = weights > 0 ? std::sqrt(sum / weights) * problem.width / 2 : 0;
  return result;
}
