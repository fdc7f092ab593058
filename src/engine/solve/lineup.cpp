/*
 * Finds where a camera must stand so that lines drawn on one frame fall on, or run parallel to,
 * the world axes. BuildLineupContext collects the oriented lines, RunLineup copies them into a
 * grid of start orientations, and LineupTaskWorker refines these through RefineLineupCandidate,
 * where LineupVarMet projects the axes and measures how far the drawn end points lie from them.
 * The survivors are sorted, filtered and handed to ApplyCandidate, which scales the unit-distance
 * pose and moves the object. BuildLineupContext has to run before RunLineup, because the search
 * takes its lines, per-axis counts, camera and shot from the shared context.
 */
#include "engine/solve/lineup.h"

#include <algorithm>
#include <cmath>

#include "core/base/log.h"
#include "core/base/parallel.h"
#include "core/base/strings.h"
#include "core/language/language.h"
#include "core/math/euler.h"
#include "core/math/varmet.h"
#include "engine/lens/solver_lens.h"
#include "engine/solve/transform_applier.h"
#include "scene/items/attributes/object.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/user_interface.h"

namespace {

constexpr double kDegrees = kPi / 180;
// Placements worse than this many pixels are not offered.
constexpr double kWorstPixels = 24;
// A line that is not on its axis is measured at this distance along the ray through its middle.
constexpr double kLineDepth = 30;
// An angle that ends this close to its limit counts as stopped by the limit, not settled at a
// minimum: with a limit of 60 degrees, a result beyond 59.5 is refused.
constexpr double kEdgeMargin = 0.5 * kDegrees;

constexpr const char* kNoLines = "No alignment checklines are defined, stopping";
constexpr const char* kNoOrigin = "Lines do not specify an origin, stopping";
constexpr const char* kIncompatible =
    "On-axis alignment checklines are mutually incompatible,\rone or more must be changed end for end.";
constexpr const char* kMakePermanent = "Temporarily changed some lines to be on-axis.\rMake these changes permanent?";
// Shown in the loaded language when it has them.
const TipTable kLineupMessages{kNoLines, kNoOrigin, kIncompatible, kMakePermanent};

// Type 0x102 has 2 in its low bits, so axis is 1 and the result is Y; the flag bits above the mask
// play no part. Without an orientation axis is -1 and must not be used as an index.
Vector AxisOf(int type) {
  Vector e;
  const int axis = (type & LINE_AXIS_MASK) - 1;
  if (axis >= 0) e[axis] = 1;
  return e;
}

}  // namespace

// The camera looks at the world from distance 1: its direction from the origin is the base pan and tilt turned by
// p0 (about Z) and p1 (about Y), its orientation turned by p2, p3 and its roll by p4; p5, when the field of view is
// solved, is the focal factor 1 / tan(fov / 2). Angles are radians.
class LineupVarMet : public VarMet {
 public:
  /// Points the minimiser at a candidate and sets its fixed transforms.
  explicit LineupVarMet(LineupCandidate& candidate)
      : candidate(&candidate),
        pan(candidate.pan),
        tilt(candidate.tilt),
        roll(candidate.roll),
        aspect(candidate.aspect),
        inverseAspect(1 / candidate.aspect),
        estimateFov(candidate.estimateFov) {
    if (!estimateFov) focal = 1 / std::tan(candidate.fov / 2);
    perm = Transform::FromRows({0, 1, 0}, {0, 0, 1}, {1, 0, 0});
    // Lines through the origin or parallel to an axis say nothing about scale, so distance 1
    // serves for the whole search and PlacementScale sets the real distance afterwards.
    shift = Transform::Translation({1, 0, 0});
    base = AnglesToTransformXYZ({0, tilt, pan});
  }

  // The angles are offsets from the candidate's grid orientation. For the focal factor, 0.25 is a
  // field of view of about 152 degrees and 230 one of about 0.5 degrees.
  double LowerLimit(int i) override { return i == 5 ? 0.25 : -LimitDegrees(i) * kDegrees; }
  double UpperLimit(int i) override { return i == 5 ? 230 : LimitDegrees(i) * kDegrees; }
  int MaxIterations() override { return 50; }
  int MaxRestarts() override { return 6; }

  /// The camera, its inverse and the world-to-image product from the current parameters.
  void BuildCamera() {
    const Transform a = AnglesToTransformXYZ({roll + params[4], params[3], params[2]});
    const Transform b = AnglesToTransformXYZ({0, params[1], params[0]});
    // Read from right to left: reorder the axes, turn the camera in place, push it out to distance
    // 1, then swing it about the origin. The shift has to stay between the two turns, or the first
    // would move the camera as well.
    worldFromCamera = base * (b * (shift * (a * perm)));
    cameraFromWorld = Transform::Invert(worldFromCamera);
    if (estimateFov) focal = params[5];
    const Transform projection = Transform::FromRows({focal, 0, 0}, {0, -focal * aspect, 0}, {0, 0, -1});
    imageFromWorld = projection * cameraFromWorld;
  }

  MvPoint Image(const Vector& world) const {
    const Vector q = TransformPoint(world, imageFromWorld);
    // A point at zero depth has no finite image; the zero factor returns (0, 0) instead of
    // dividing by zero.
    const double w = q.z != 0 ? 1 / q.z : 0;
    return {q.x * w, q.y * w};
  }

  double Objective() override {
    BuildCamera();
    double sum = 0;
    for (const AlignmentLine& line : candidate->lines) {
      const Vector e = AxisOf(line.type);
      MvPoint o, f;
      if (line.type & LINE_ON_AXIS) {
        o = Image({});
        f = Image(e * 0.1);
      } else {
        // Undoes the projection for the middle of the drawn line, so the test point images back
        // onto that middle and the error comes from the direction of the axis there, not from its
        // position.
        const MvPoint m = (line.begin + line.end) * 0.5;
        const Vector q = Normalized(Vector{m.x / focal, -m.y / (focal * aspect), -1});
        const Vector w = worldFromCamera.t + TransformDirection(q, worldFromCamera) * kLineDepth;
        o = Image(w);
        f = Image(w + e);
      }
      MvPoint d{f.x - o.x, (f.y - o.y) * inverseAspect};
      // If both points project to the same place, d stays zero and the full distance from o is
      // counted below.
      if (Length(d) > 0) d = d / Length(d);
      for (const MvPoint& p : {line.begin, line.end}) {
        const MvPoint v{p.x - o.x, (p.y - o.y) * inverseAspect};
        // Removing the part along d leaves the offset across the line: with d = (1, 0) and v =
        // (0.3, 0.02) it is (0, 0.02), which adds 0.0004. Swapping a line's ends changes nothing
        // here, which is why RunsTheRightWay tests the direction separately.
        sum += LengthSquared(v - d * Dot(v, d));
      }
    }
    return std::sqrt(sum / (2 * candidate->lines.size()));
  }

  LineupCandidate* candidate;
  double pan, tilt, roll;  ///< the candidate's base angles
  double aspect, inverseAspect;
  bool estimateFov;
  double focal = 1;  ///< U = 1 / tan(fov / 2), fixed or from p5
  Transform perm, shift, base;
  Transform worldFromCamera, cameraFromWorld, imageFromWorld;

 private:
  static double LimitDegrees(int i) { return i < 2 ? 60 : i < 4 ? 70 : 60; }
};

namespace {

// Best first; failed candidates (error -1) sort to the front.
bool CompareCandidateError(const LineupCandidate& a, const LineupCandidate& b) { return a.error < b.error; }

// The world ray through an image point of a candidate's camera.
Vector WorldRay(const Transform& worldFromCamera, double fov, double aspect, const MvPoint& p) {
  // The reverse of LineupVarMet::Image, with t in place of 1 / focal. At 90 degrees and aspect 2,
  // the point (1, 1) gives the camera direction (1, -0.5, -1) before it is normalised.
  const double t = std::tan(fov / 2);
  return TransformDirection(Normalized(Vector{p.x * t, -p.y * t / aspect, -1}), worldFromCamera);
}

// An on-axis line must run the way its axis does.
bool RunsTheRightWay(const LineupCandidate& c) {
  for (const AlignmentLine& line : c.lines) {
    if (!(line.type & LINE_ON_AXIS)) continue;
    const double fov = c.solvedFov;
    const Vector p = WorldRay(c.worldFromCamera, fov, c.aspect, (line.begin + line.end) * 0.5) * kLineDepth;
    const Vector b = WorldRay(c.worldFromCamera, fov, c.aspect, line.begin),
                 n = WorldRay(c.worldFromCamera, fov, c.aspect, line.end);
    // Both cross products are normals of planes through the camera, one holding the axis direction
    // seen at the line's middle, the other running from the line's begin to its end. Opposite
    // normals mean the line was drawn against its axis.
    if (Dot(Cross(p, AxisOf(line.type)), Cross(b, n)) < 0) return false;
  }
  return true;
}

int Message(MrvI& scene, const app::Asking& asking, const char* text, int flags) {
  const std::string translated = kLineupMessages.Lookup(text);
  return app::Ask(Windows(scene).UserInterface(), asking, translated.empty() ? text : translated, "Moravelle", flags);
}

// The camera's distance: half the world size, or what the known length of a line on its axis asks.
double PlacementScale(const LineupContext& context) {
  const MrvI& scene = *context.scene;
  if (context.lengthLine < 0) return Objects(scene).GetObjWorldSize(context.object) / 2;
  const AlignmentLine& line = context.lines[context.lengthLine];
  const Vector e = AxisOf(line.type), c = context.alignment.t;
  double along[2];
  int k = 0;
  for (const MvPoint& p : {line.begin, line.end}) {
    const Vector r = WorldRay(context.alignment, context.appliedFov, context.aspect, p);
    const double g = Dot(r, e);
    // g is the cosine between the ray and the axis. When the two are all but parallel the closest
    // point is undefined, so the scale falls back to 1.
    if (g * g - 1 >= -1e-10) return 1;
    // The position along the axis of the point closest to the ray. The camera is still at distance
    // 1, so a known length of 10 that spans 0.5 here asks for a scale of 20.
    along[k++] = (Dot(e, -c) - g * Dot(r, -c)) / (g * g - 1);
  }
  const double span = std::abs(along[0] - along[1]);
  return span > 0 ? context.length / span : 1;
}

void ApplyCandidate(LineupContext& context, const LineupCandidate& candidate) {
  MrvI& scene = *context.scene;
  // PlacementScale reads the pose and appliedFov from the context, so both must belong to this
  // candidate, and the position must still be unscaled, when it is called.
  context.alignment = candidate.worldFromCamera;
  context.appliedFov = candidate.estimateFov ? candidate.solvedFov : context.fov;
  context.appliedError = candidate.error;
  context.alignment.t = context.alignment.t * PlacementScale(context);
  Transform worldFromObject;
  Objects(scene).GetObjTransform(context.object, context.frame, worldFromObject);
  Transform change;
  if (context.object == context.camera) {
    change = context.alignment * Transform::Invert(worldFromObject);
  } else {
    Transform worldFromCamera;
    Objects(scene).GetObjTransform(context.camera, context.frame, worldFromCamera);
    change = worldFromObject * (context.alignment * Transform::Invert(worldFromCamera));
  }
  ApplyObjectTransform(scene, context.object, context.frame, change, 0, UiState(scene).whole_affects_meshes, 1);
  if (context.estimateFov) {
    Objects(scene).SetObjSeedFOV(context.camera, context.frame, context.appliedFov, KEY_KEYED);
    Objects(scene).InterpolateObjFOV(context.camera, true);
  }
  ShowStatus(StringPrintf("%.2lf hpix alignment error. Best of %d possibilities", context.appliedError, context.found));
}

}  // namespace

void BuildLineupContext(LineupContext& context) {
  MrvI& scene = *context.scene;
  context.camera = Objects(scene).GetObjCamera(context.object);
  context.shot = Objects(scene).GetObjShot(context.camera);
  context.aspect = Shots(scene).GetShotAspect(context.shot);
  const SolverLens lens(Objects(scene).GetObjLensParams(context.camera, context.frame), context.aspect);
  context.lines.clear();
  context.lengthLine = -1;
  std::fill(std::begin(context.perAxis), std::end(context.perAxis), 0);
  std::fill(std::begin(context.onAxis), std::end(context.onAxis), 0);
  const int lines = Db(scene).CountOrZero(OBJECT, context.object, OBJ_CKLINE) / 2;
  for (int k = 0; k < lines; ++k) {
    const int type = Db(scene).Get<int>(OBJECT, context.object, OBJ_CKLTYPE, k);
    const int axis = (type & LINE_AXIS_MASK) - 1;
    if (axis < 0) continue;
    const double focal = 1 / std::tan(Objects(scene).GetObjFOV(context.camera, context.frame) / 2);
    // k is kept because skipped lines make a position in context.lines differ from the stored
    // index; RunLineup needs it to write a changed type back.
    AlignmentLine line{Db(scene).Get<MvPoint>(OBJECT, context.object, OBJ_CKLINE, 2 * k),
                       Db(scene).Get<MvPoint>(OBJECT, context.object, OBJ_CKLINE, 2 * k + 1), type, k};
    if (lens.HasDistortion()) {
      line.begin = lens.Undistort(line.begin, focal);
      line.end = lens.Undistort(line.end, focal);
    }
    context.lines.push_back(line);
    if (type & LINE_WITH_LENGTH) {
      // An index into context.lines, not into the stored checklines. If several lines carry the
      // flag, the last one counts.
      context.lengthLine = static_cast<int>(context.lines.size()) - 1;
      context.length = Db(scene).Get<double>(OBJECT, context.object, OBJ_CKLLENGTH);
    }
    ++context.perAxis[axis];
    if (type & LINE_ON_AXIS) ++context.onAxis[axis];
  }
}

bool OptimizeLineupCandidate(LineupVarMet& met) {
  met.Init(met.estimateFov ? 6 : 5);
  // The search for the focal factor starts at a field of view of 40 degrees, which is about 2.75.
  if (met.estimateFov) met.params[5] = 1 / std::tan(20 * kDegrees);
  if (!met.Minimize()) return false;
  // Objective rebuilds the camera for each trial, and the last trial need not be the best one, so
  // the camera is built again from the final parameters.
  met.BuildCamera();
  for (int i = 0; i < 5; ++i) {
    if (met.params[i] < met.LowerLimit(i) + kEdgeMargin || met.params[i] > met.UpperLimit(i) - kEdgeMargin)
      return false;
  }
  return !met.estimateFov || (met.params[5] >= 0.2525 && met.params[5] <= 229.31);
}

bool RefineLineupCandidate(LineupCandidate& candidate) {
  LineupVarMet met(candidate);
  // Set before the minimiser runs, so that a failure leaves the value RunLineup filters on.
  candidate.error = -1;
  if (!OptimizeLineupCandidate(met)) return false;
  candidate.error = met.Objective();
  candidate.worldFromCamera = met.worldFromCamera;
  candidate.solvedFov = candidate.estimateFov ? 2 * std::atan(1 / met.params[5]) : candidate.fov;
  return true;
}

void LineupTaskWorker::Run(int first, int count, int) {
  // Each call writes to its own range of elements; the vector must not grow or shrink while
  // workers run.
  for (int i = first; i < first + count; ++i) RefineLineupCandidate(context_.candidates[i]);
}

int RunLineup(LineupContext& context, const app::Asking& asking, bool interactive) {
  MrvI& scene = *context.scene;
  Db(scene).Begin();
  const auto cancel = [&] {
    Db(scene).Cancel();
    return 0;
  };
  if (context.lines.empty()) {
    Message(scene, asking, kNoLines, app::kOk | app::kIconStop);
    return cancel();
  }
  // The field of view is solved when the camera has no stored history of it, its lens mode is not
  // Known and at least one axis has two lines.
  context.estimateFov = false;
  if (Db(scene).Count(OBJECT, context.camera, OBJ_FOVHIST) == 0 &&
      Db(scene).Get<int>(OBJECT, context.camera, OBJ_LENSMODE) != LENSMODE_KNOWN)
    context.estimateFov = std::ranges::any_of(context.perAxis, [](int n) { return n >= 2; });
  if (!context.estimateFov) context.fov = Objects(scene).GetObjFOV(context.camera, context.frame);

  const int onAxes = static_cast<int>(std::ranges::count_if(context.onAxis, [](int n) { return n > 0; }));
  if (onAxes == 1) {
    int other = -1;
    // Lines on two different axes are needed to fix the origin. With onAxis {1, 0, 0} and perAxis
    // {2, 1, 1} this picks Y, and the first Y line is put on its axis.
    for (int axis = 0; axis < 3 && other < 0; ++axis) {
      if (context.onAxis[axis] == 0 && context.perAxis[axis] > 0) other = axis;
    }
    if (other < 0) {
      Message(scene, asking, kNoOrigin, app::kOk | app::kIconStop);
      return cancel();
    }
    AlignmentLine& line = *std::ranges::find_if(
        context.lines, [&](const AlignmentLine& l) { return (l.type & LINE_AXIS_MASK) - 1 == other; });
    line.type |= LINE_ON_AXIS;
    ++context.onAxis[other];
    const int answer = Message(scene, asking, kMakePermanent, app::kYesNoCancel | app::kIconQuestion);
    if (answer == app::kAnswerCancel) return cancel();
    // On No the new type stays in the context for this search and the stored line is left as it
    // was.
    if (answer == app::kAnswerYes) Db(scene).Put(line.type, OBJECT, context.object, OBJ_CKLTYPE, line.line);
  } else if (onAxes == 0) {
    Message(scene, asking, kNoOrigin, app::kOk | app::kIconStop);
    return cancel();
  }

  if (context.searching) context.searching(true);
  context.candidates.clear();
  // The default steps give 24 pans, 11 tilts and 18 rolls, 4752 candidates. The steps must be
  // positive or the loops do not end.
  for (int pan = 0; pan < 360; pan += context.panStep) {
    for (int tilt = -80; tilt <= 80; tilt += context.tiltStep) {
      for (int roll = 0; roll < 360; roll += context.rollStep) {
        LineupCandidate c;
        c.lines = context.lines;
        c.aspect = context.aspect;
        c.fov = context.fov;
        c.estimateFov = context.estimateFov;
        c.length = context.length;
        c.lengthLine = context.lengthLine;
        c.pan = pan * kDegrees, c.tilt = tilt * kDegrees, c.roll = roll * kDegrees;
        context.candidates.push_back(std::move(c));
      }
    }
  }
  // Without workers the task runs on this thread, one candidate after another.
  LineupTaskWorker worker(context);
  RunParallel(worker, static_cast<int>(context.candidates.size()), 1);
  // Stable, so that candidates of equal error keep their grid order from run to run.
  std::ranges::stable_sort(context.candidates, CompareCandidateError);
  // Finds the first candidate that was refined; the failed ones, with error -1, have all been
  // sorted in front of it. If none was refined, this is the end and the list becomes empty.
  const auto failed = std::ranges::find_if(context.candidates, [](const LineupCandidate& c) { return c.error >= 0; });
  context.candidates.erase(context.candidates.begin(), failed);
  const double width = Shots(scene).GetShotImageSize(context.shot).width;
  // One common positive factor keeps the sort order, so the loop below can drop the worst from the
  // back.
  for (LineupCandidate& c : context.candidates) c.error *= width;
  while (!context.candidates.empty() && context.candidates.back().error >= kWorstPixels) context.candidates.pop_back();
  std::erase_if(context.candidates, [](const LineupCandidate& c) { return !RunsTheRightWay(c); });
  if (context.searching) context.searching(false);
  // Marked after a permanent line change was stored, so that turning down a placement does not
  // take that change back.
  const int mark = interactive ? Db(scene).SubStart() : -1;
  context.found = static_cast<int>(context.candidates.size());
  if (context.found == 0) {
    Message(scene, asking, kIncompatible, app::kOk | app::kIconStop);
    return cancel();
  }
  for (context.cursor = 0; context.cursor < context.found; ++context.cursor) {
    ApplyCandidate(context, context.candidates[context.cursor]);
    if (context.placed) context.placed();
    Windows(scene).RedrawAll();
    if (!interactive || context.found == 1) break;
    const std::string question = StringPrintf("Is this the desired solution? (%.2lf hpix, %d more)",
                                              context.appliedError, context.found - 1 - context.cursor);
    const int answer = Windows(scene).UserInterface().ShowMessage(
        question, "Moravelle", app::kYesNoCancel | app::kIconQuestion | app::kMovable, asking.owner);
    if (answer == app::kAnswerYes) break;
    if (answer == app::kAnswerCancel) {
      Db(scene).Cancel();
      Windows(scene).RedrawAll();
      return 0;
    }
    // Takes the refused placement back, so that the next candidate is applied to the scene as it
    // was before the search.
    Db(scene).SubCancel(mark);
  }
  // Reached with the cursor at the end when the user has answered No to every placement.
  if (context.cursor >= context.found) return cancel();
  Db(scene).Accept("Align Scene");
  return 1;
}
