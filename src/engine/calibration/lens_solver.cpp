/*
 * Fits a lens to the trackers of an object's shot and carries points between the source image,
 * camera-space rays and a flat or 360-degree output view. A point going out passes through centre,
 * tilt, lens model and output rotation; the way back applies the inverses in reverse order. The
 * fitting, search, file and tracker methods share the lens values, the current model and the
 * output aim and field of view. SetLensType therefore comes before them, and most of them return
 * early or report failure while there is no model.
 */
#include "engine/calibration/lens_solver.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <numbers>

#include "core/base/parallel.h"
#include "engine/calibration/grid_namer.h"
#include "engine/formats/movie_output.h"
#include "engine/lens/lens_presets.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_geometry.h"
#include "engine/preprocess/prep_settings.h"
#include "engine/roto/roto_layers.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/object_access.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"

namespace {

constexpr double kDegree = std::numbers::pi / 180;

Vector Multiply(const std::array<double, 9>& r, const Vector& d) {
  return {r[0] * d.x + r[1] * d.y + r[2] * d.z, r[3] * d.x + r[4] * d.y + r[5] * d.z,
          r[6] * d.x + r[7] * d.y + r[8] * d.z};
}
// Multiplies by the transpose, which for a rotation matrix is its inverse, so it undoes Multiply
// with the same nine numbers, stored row by row.
Vector MultiplyTransposed(const std::array<double, 9>& r, const Vector& d) {
  return {r[0] * d.x + r[3] * d.y + r[6] * d.z, r[1] * d.x + r[4] * d.y + r[7] * d.z,
          r[2] * d.x + r[5] * d.y + r[8] * d.z};
}

// Fits two of the solver's values by the solver's error, within ±limit, by central differences and otherwise the
// minimiser's defaults.
class PairVarMet : public VarMet {
 public:
  PairVarMet(MvLensSolver& solver, double& a, double& b, double limit) : solver_(solver), a_(a), b_(b), limit_(limit) {}
  double LowerLimit(int) override { return -limit_; }
  double UpperLimit(int) override { return limit_; }
  int DifferenceKind(int) override { return kCentral; }
  // The trial pair is written straight into the solver's lens through the two references, because
  // RMSError reads it there. After a minimisation the lens therefore holds whichever trial was
  // evaluated last, and the caller has to write the chosen values back.
  double Objective() override {
    a_ = params[0];
    b_ = params[1];
    return solver_.RMSError();
  }

 private:
  MvLensSolver& solver_;
  double &a_, &b_;
  double limit_;
};

/// The lens centre, within ±1.
class MvLensSolverUpdCenter final : public PairVarMet {
 public:
  explicit MvLensSolverUpdCenter(MvLensSolver& solver)
      : PairVarMet(solver, solver.lens.centreU, solver.lens.centreV, 1) {}
};

/// The lens tilt, within ±0.1.
class MvLensSolverUpdTilt final : public PairVarMet {
 public:
  explicit MvLensSolverUpdTilt(MvLensSolver& solver) : PairVarMet(solver, solver.lens.tiltX, solver.lens.tiltY, 0.1) {}
};

}  // namespace

// Reads what the later conversions need from the object's shot. Without a shot the members keep
// their defaults. The tests are written as "not greater than zero" so that a NaN is replaced by 1
// as well as zero and negative values, and the reciprocals are taken only after that.
MvLensSolver::MvLensSolver(MrvI& sceneIn, int objectIn) : scene(sceneIn), object(objectIn) {
  shot = Objects(scene).GetObjShot(object);
  refFrame = Focus(scene).CurrentFrame();
  if (shot >= 0) {
    imageWidth = Shots(scene).GetShotImageSize(shot).width;
    shotStart = Db(scene).Get<int>(SHOT, shot, SHOT_START);
    aspect = Shots(scene).GetShotAspect(shot);
    squeeze = Db(scene).Get<double>(SHOT, shot, SHOT_SQEZ);
    if (!(squeeze > 0)) squeeze = 1;
    // The last spline of the shot becomes the mask, evaluated at the frame that is current now; it
    // does not follow later frame changes.
    if (const int splines = Db(scene).CountOrZero(SHOT, shot, SHOT_SPLINES); splines > 0)
      rotoMask = std::make_unique<scene::Spline>(scene, Db(scene).Get<int>(SHOT, shot, SHOT_SPLINES, splines - 1),
                                                 refFrame, 0.001);
  }
  if (!(aspect > 0)) aspect = 1;
  invAspect = 1 / aspect;
  invSqueeze = 1 / squeeze;
  saved_ = lens;
}

MvLensSolver::~MvLensSolver() = default;

void MvLensSolver::SetLensType(int type, int flags) {
  // The old model is dropped before the new one is built, so none is attached while the new one
  // sets itself up from this solver. A type outside 1 to 7 leaves the model null, although
  // lensType still records the number.
  model.reset();
  lensType = type;
  model = MakeLensModel(*this, type, flags);
}

// Starts the fit from the solver's present lens values, so successive calls continue from one
// another.
void MvLensSolver::UpdateLens() {
  if (!model) return;
  model->LoadParams();
  model->Minimize();
  iter = model->iteration;
  // The minimiser's last trial need not be its best one, so the objective is evaluated once more
  // at the final parameters to bring the solver's lens and error back in step with them.
  model->Objective();
}

void MvLensSolver::UpdateCenter() {
  MvLensSolverUpdCenter metric(*this);
  metric.Init(2);
  metric.params = {lens.centreU, lens.centreV};
  std::vector<double> x{lens.centreU, lens.centreV};
  metric.Minimize(x);
  // The objective left its last trial in the lens; the result replaces it, and RMSError then
  // recomputes the error for the values that stay.
  lens.centreU = x[0], lens.centreV = x[1];
  RMSError();
}

void MvLensSolver::UpdateTilt() {
  MvLensSolverUpdTilt metric(*this);
  metric.Init(2);
  // The minimiser is given the tilt as a fraction of its 0.1 limit: a tilt of 0.05 goes in as 0.5,
  // and a result of 0.5 comes back as 0.05. The centre needs no such scaling because its limit is
  // 1.
  std::vector<double> x{lens.tiltX / 0.1, lens.tiltY / 0.1};
  metric.Minimize(x);
  lens.tiltX = x[0] * 0.1, lens.tiltY = x[1] * 0.1;
  RMSError();
}

// Applies the tilt as a perspective division, so the point must already be relative to the lens
// centre. With tiltX 0.1, the point (0.5, 0) has d = 0.95 and moves to about 0.5263.
MvPoint MvLensSolver::Tilted(MvPoint p) const {
  if (!tiltEnabled) return p;
  const double d = 1 - p.x * lens.tiltX - p.y * lens.tiltY;
  return {p.x / d, p.y / d};
}

MvPoint MvLensSolver::LensRelative(MvPoint p) const { return Tilted({p.x - lens.centreU, p.y - lens.centreV}); }

// Exact inverse of LensRelative: the tilt is undone first and the centre added last. The plus sign
// in the divisor is what inverts Tilted: 0.5263 with tiltX 0.1 gives d = 1.05263 and returns to
// 0.5.
MvPoint MvLensSolver::FromLens(MvPoint q) const {
  if (tiltEnabled) {
    const double d = 1 + q.x * lens.tiltX + q.y * lens.tiltY;
    q = {q.x / d, q.y / d};
  }
  return {q.x + lens.centreU, q.y + lens.centreV};
}

// Dereferences the model without a test, so callers have to make sure there is one; those in this
// solver and its tasks do so beforehand.
Vector MvLensSolver::ImageToRay(MvPoint image) const {
  const MvPoint p = LensRelative(image);
  return model->ImageToRay(p.x, p.y);
}

Vector MvLensSolver::ToOutput(const Vector& ray) const { return Multiply(outRotation, ray); }
Vector MvLensSolver::FromOutput(const Vector& ray) const { return MultiplyTransposed(outRotation, ray); }

// Turns about X by aim.x and about Y by aim.y, in radians, and keeps the matrix in step with
// outaim. Change the aim through here, since the conversions read only the matrix. The output's
// viewing axis, FromOutput of (0, 0, -1), is (-cos x sin y, sin x, -cos x cos y), so a positive
// aim.x looks up and a positive aim.y looks left.
void MvLensSolver::SetOutputAim(MvPoint aim) {
  outaim = aim;
  const double ca = std::cos(aim.x), sa = std::sin(aim.x), cb = std::cos(aim.y), sb = std::sin(aim.y);
  outRotation = {cb, 0, -sb, sa * sb, ca, sa * cb, ca * sb, -sa, ca * cb};
}

void MvLensSolver::SetOutputFov(double radians) {
  outfov = radians;
  // The factor that takes a ray's slope x / -z to an output position, with the side edges at -1
  // and +1. At 90 degrees it is 1; a narrower view has a larger factor.
  outK = 1 / std::tan(outfov / 2);
}

// Tells whether the output frame at this field of view shows nothing but usable source image. Only
// the border is tested, with 51 points along the top and bottom and 31 along each side, each sent
// back through the lens to the source.
bool MvLensSolver::FitsInside(double fov) const {
  if (!model) return false;
  const double k = 1 / std::tan(fov / 2), kv = k * outaspect * fixedadj;
  const auto inside = [&](double x, double y) {
    const Vector d = FromOutput(Normalized(Vector{x, y, -1}));
    const MvPoint q = FromLens(model->RayToImage(nullptr, d));
    // Written as a negated "within" test so that a NaN from the lens counts as outside.
    if (!(std::abs(q.x) <= 1 && std::abs(q.y) <= 1)) return false;
    // The mask's outline has x in half image heights, hence the factor of the aspect; FitsAround
    // divides it out again.
    return !rotoMask || rotoMask->IsInside(q.x * aspect, q.y);
  };
  for (int i = 0; i <= 100; i += 2) {
    const double x = (i / 50.0 - 1) / k;
    if (!inside(x, 1 / kv) || !inside(x, -1 / kv)) return false;
  }
  for (int i = 0; i <= 60; i += 2) {
    const double y = -(i / 30.0 - 1) / kv;
    if (!inside(-1 / k, y) || !inside(1 / k, y)) return false;
  }
  return true;
}

// Tells whether the output view contains the whole mask outline: 1 when each sampled point lies in
// the view, 0 when one falls outside the frame, and -1 when there is no answer, for lack of a
// mask, a model or an outline, or because a point is not in front of the view.
int MvLensSolver::FitsAround(double fov) const {
  if (!rotoMask || !model) return -1;
  const std::span<const MvPoint> outline = rotoMask->Outline();
  if (outline.size() < 2) return -1;
  // Running length of the outline up to each of its points, so that samples can be spaced evenly
  // along it however unevenly the points themselves are placed.
  std::vector<double> cumulative{0};
  for (size_t i = 1; i < outline.size(); ++i)
    cumulative.push_back(cumulative.back() +
                         std::hypot(outline[i].x - outline[i - 1].x, outline[i].y - outline[i - 1].y));
  const double length = cumulative.back();
  const long n = std::lrint(length * aspect * imageWidth / 20);
  if (n <= 0) return 1;
  const double k = 1 / std::tan(fov / 2);
  for (long i = 0; i < n; ++i) {
    const double s = std::fmod(i * length / double(n), length);
    // The search finds the first point strictly beyond s. As the first running length is 0 and s
    // is not negative, the index is at least 1 and the segment's start a = b - 1 exists; the
    // minimum covers an s that rounding puts at the very end.
    const size_t at = size_t(std::upper_bound(cumulative.begin(), cumulative.end(), s) - cumulative.begin());
    const size_t b = std::min(at, outline.size() - 1), a = b - 1;
    const double span = cumulative[b] - cumulative[a], t = span > 0 ? (s - cumulative[a]) / span : 0;
    const MvPoint point{(outline[a].x + t * (outline[b].x - outline[a].x)) * invAspect,
                        outline[a].y + t * (outline[b].y - outline[a].y)};
    const Vector e = ToOutput(ImageToRay(point));
    // A ray at or behind the plane of the view cannot appear in a flat projection at any field of
    // view, so this is no answer rather than a miss.
    if (e.z >= 0) return -1;
    const double u = k * e.x / -e.z, v = outaspect * fixedadj * k * e.y / e.z;
    if (std::abs(u) > 1 || std::abs(v) > 1) return 0;
  }
  return 1;
}

// Widens the view by steps that start at one degree and are halved whenever the wider view no
// longer fits, down to 1/8192 degree, the last size not below 0.0001. The starting value itself is
// not tested, so it comes back unchanged when nothing wider fits.
double MvLensSolver::GrowInscribe(double f) const {
  for (double step = kDegree; maxoutfov > f && step >= 1e-4 * kDegree;) {
    if (FitsInside(f + step))
      f += step;
    else
      step /= 2;
  }
  return f;
}

// Starts from 0.1 degrees, which is therefore also the answer when no wider view fits.
double MvLensSolver::MaxInscribe() { return GrowInscribe(0.1 * kDegree); }

// The counterpart of GrowInscribe: narrows the view while the outline stays inside it. A single
// "no answer" from FitsAround ends the search without a result, whatever had been reached by then.
std::optional<double> MvLensSolver::ShrinkBounding(double f) const {
  for (double step = kDegree; step >= 1e-4 * kDegree;) {
    // The field of view has to stay above zero, where the tangent in FitsAround would be zero too;
    // a step that is too large is halved without being tried.
    if (f - step <= 0) {
      step /= 2;
      continue;
    }
    const int r = FitsAround(f - step);
    if (r < 0) return std::nullopt;
    if (r > 0)
      f -= step;
    else
      step /= 2;
  }
  return f;
}

// Starts just under 180 degrees, the limit of a flat projection, so that the outline has the best
// chance of being inside at the outset.
std::optional<double> MvLensSolver::MinBounding() { return ShrinkBounding(179 * kDegree); }

// Searches aim and field of view together: it moves the aim by b in four directions and lets the
// view grow after each move that still fits. A gain restarts the four moves at the same b; a round
// without one halves b, from 1 degree down to 1/64. The solver is left at the aim it ends with.
double MvLensSolver::MaxAimedInscribe() {
  double f = MaxInscribe();
  for (double b = kDegree; b >= 0.01 * kDegree;) {
    bool grew = false;
    const MvPoint moves[4] = {{b, 0}, {-b, 0}, {0, b}, {0, -b}};
    for (const MvPoint& move : moves) {
      const MvPoint before = outaim;
      SetOutputAim({outaim.x + move.x, outaim.y + move.y});
      // The present view must still fit at the new aim, otherwise the aim goes back. A move that
      // fits without gaining is kept, and the next one starts from there: +b followed by -b
      // returns to the starting aim when both fit.
      if (!FitsInside(f)) {
        SetOutputAim(before);
        continue;
      }
      if (const double grown = GrowInscribe(f); grown > f) {
        f = grown;
        grew = true;
        break;
      }
    }
    if (!grew) b /= 2;
  }
  return f;
}

// Works like MaxAimedInscribe with the goal reversed: the aim is moved so that the view around the
// mask can shrink. It needs a bounding view at the present aim to start from, and it too leaves
// the solver at the aim it ends with.
std::optional<double> MvLensSolver::MinAimedBounding() {
  std::optional<double> f = MinBounding();
  if (!f) return std::nullopt;
  for (double b = kDegree; b >= 0.01 * kDegree;) {
    bool shrank = false;
    const MvPoint moves[4] = {{b, 0}, {-b, 0}, {0, b}, {0, -b}};
    for (const MvPoint& move : moves) {
      const MvPoint before = outaim;
      SetOutputAim({outaim.x + move.x, outaim.y + move.y});
      const int r = FitsAround(*f);
      if (r == 0) {
        SetOutputAim(before);
        continue;
      }
      if (r < 0) continue;
      if (const std::optional<double> smaller = ShrinkBounding(*f); smaller && *smaller < *f) {
        f = smaller;
        shrank = true;
        break;
      }
    }
    if (!shrank) b /= 2;
  }
  return f;
}

double MvLensSolver::Quantum() const {
  if (!model) return 0;
  // One source pixel right of the lens centre, a point already relative to it.
  const MvPoint pixel = Tilted({2.0 / imageWidth, 0});
  const Vector e = ToOutput(model->ImageToRay(pixel.x, pixel.y));
  // A ray lying in the plane of the view has no finite slope.
  if (e.z == 0) return 0;
  return std::hypot(e.x / e.z, e.y / e.z);
}

// Size in the output of one source pixel at the lens centre, taking the output to be as wide as
// the source. For a 2000-pixel image the two points are 0.001 apart; if they land 0.0012 apart in
// the output, the result is 0.0012 * 0.5 * 2000 = 1.2.
double MvLensSolver::RezRat() const {
  if (!model) return 0;
  const auto project = [&](double x) {
    const MvPoint p = Tilted({x, 0});
    const Vector e = ToOutput(model->ImageToRay(p.x, p.y));
    return MvPoint{outK * e.x / -e.z, outaspect * outK * e.y / e.z};
  };
  const MvPoint a = project(2.0 / imageWidth), b = project(0);
  return std::hypot(a.x - b.x, (a.y - b.y) * invAspect) * 0.5 * imageWidth;
}

// Width of the source image in the output view as a fraction of the output's width, along the row
// at y = 0. Dividing by the negative e.z flips the sign, so the left edge comes out positive:
// edges landing at -1.2 and 1.1 give (1.2 + 1.1) * 0.5 = 1.15.
double MvLensSolver::HPlate() const {
  if (!model) return 0;
  const auto u = [&](double x) {
    const Vector e = ToOutput(ImageToRay({x, 0}));
    return outK * e.x / e.z;
  };
  return (u(-1) - u(1)) * 0.5;
}

// Angle in degrees between the rays at the left and right ends of the usable image. When the lens
// radius is below 1 the ends are those of the circle around the lens centre, cut at the image
// edges. The output rotation turns both rays alike and leaves the angle unchanged.
double MvLensSolver::TrueFov() const {
  if (!model) return 0;
  MvPoint a{-1, 0}, b{1, 0};
  if (lens.radius < 1) {
    a = {std::max(-1.0, lens.centreU - lens.radius), lens.centreV};
    b = {std::min(1.0, lens.centreU + lens.radius), lens.centreV};
  }
  // Rounding can push the product of two unit vectors slightly past 1, where acos would return
  // NaN.
  const double dot = std::clamp(Dot(ToOutput(ImageToRay(a)), ToOutput(ImageToRay(b))), -1.0, 1.0);
  return std::acos(dot) / kDegree;
}

namespace {

// Makes a name fit for the attribute and the element it is written into. Control characters other
// than tab and line ends become numeric references, so byte 1 gives "&#1;". The test uses the
// unsigned value, since bytes above 127 may be negative as char and would be taken for control
// characters; they pass through as they are.
std::string EscapeLensName(const std::string& name) {
  std::string out;
  for (const char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&apos;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default:
        if ((u < 32 && c != '\t' && c != '\n' && c != '\r') || u == 127)
          out += "&#" + std::to_string(int(u)) + ";";
        else
          out += c;
    }
  }
  return out;
}

}  // namespace

bool MvLensSolver::WriteLNI(const std::string& name, const std::string& path) {
  if (!model) return false;
  FILE* out = std::fopen(path.c_str(), "w");
  if (!out) return false;
  const std::string title = EscapeLensName(name);
  const int f0 = shotStart;
  const PrepPadding pad = GetShotPadding(scene, shot);
  std::fprintf(out, "<Lens title=\"%s\">\n <Info>\n  <creator>Moravelle Lens Master Calibration Tool</creator>\n",
               title.c_str());
  std::fprintf(out, "  <title>%s</title>\n  <lenstype>%d</lenstype>\n  <distotype>%d</distotype>\n", title.c_str(),
               lensType, model->Flags());
  std::fprintf(out, "  <outfov>%lg</outfov>\n  <outaspect>%lg</outaspect>\n", outfov / kDegree, outaspect);
  std::fprintf(out, "  <u0>%lg</u0>\n  <v0>%lg</v0>\n  <tx>%lg</tx>\n  <ty>%lg</ty>\n", lens.centreU, lens.centreV,
               lens.tiltX, lens.tiltY);
  std::fprintf(out, "  <fov>%lg</fov>\n  <radius>%lg</radius>\n", lens.fov, lens.radius);
  std::fprintf(out, "  <quadratic>%lg</quadratic>\n  <cubic>%lg</cubic>\n  <quartic>%lg</quartic>\n", lens.quadratic,
               lens.cubic, lens.quartic);
  std::fprintf(out, "  <rms>%lg</rms>\n </Info>\n <SETTINGS>\n", RMSError());
  std::fprintf(out, "  <fov>%lg</fov>\n", Shots(scene).GetShotStabFOV(shot, f0));
  std::fprintf(out, "  <quadratic>%lg</quadratic>\n  <cubic>%lg</cubic>\n  <quartic>%lg</quartic>\n",
               Shots(scene).GetShotDistort(shot, f0), Shots(scene).GetShotCubic(shot, f0),
               Shots(scene).GetShotQuartic(shot, f0));
  std::fprintf(out, "  <bpw>%lg</bpw>\n  <scale>%lg</scale>\n", Db(scene).Get<double>(SHOT, shot, SHOT_PLATEW),
               Shots(scene).GetShotStabScale(shot, f0));
  std::fprintf(out, "  <resample>%d</resample>\n  <outhres>%d</outhres>\n  <outvres>%d</outvres>\n",
               Db(scene).Get<int>(SHOT, shot, SHOT_GYRO_MODE) & 0x80, Db(scene).Get<int>(SHOT, shot, SHOT_GYRO_OUTHRES),
               Db(scene).Get<int>(SHOT, shot, SHOT_GYRO_OUTVRES));
  std::fprintf(out, "  <outaspect>%lg</outaspect>\n", Db(scene).Get<double>(SHOT, shot, SHOT_GYRO_OUTASP));
  std::fprintf(out, "  <padding>%.6lf 1 %.6lf %.6lf 1 %.6lf</padding>\n </SETTINGS>\n <DATA>\n", pad.left, pad.right,
               pad.top, pad.bottom);
  // The radial mapping, from output radius to source radius, both in half heights of their images, until it folds.
  const double reach = 2 * std::sqrt(outaspect * outaspect + 1);
  double last = 0;
  for (int k = 0; k * 0.005 <= reach; ++k) {
    const double rin = k * 0.005;
    // Takes the radius from half heights to half widths, then to a slope. With an outaspect of 4/3
    // the reach is 2 * 5/3 = 3.33, so the table has at most 667 samples.
    const double x = rin / outaspect / outK, y = -0.0;
    const Vector d = FromOutput(Normalized(Vector{x, y, -1}));
    MvPoint ab = model->RayToImage(nullptr, d);
    // Undoes the tilt as FromLens does but leaves out the centre, because the radius is measured
    // from the lens centre.
    if (tiltEnabled) {
      const double t = 1 + ab.x * lens.tiltX + ab.y * lens.tiltY;
      ab = {ab.x / t, ab.y / t};
    }
    const double rout = std::hypot(ab.x * aspect, ab.y) * padcomp;
    // Past a fold two output radii would share one source radius; stopping here keeps the table
    // from ever decreasing.
    if (rout < last) break;
    last = rout;
    std::fprintf(out, "  <sample rin=\"%.7lf\" rout=\"%.7lf\"/>\n", rin, rout);
  }
  std::fprintf(out, " </DATA>\n</Lens>\n");
  const bool failed = std::ferror(out) != 0;
  // Buffered text may reach the disk only on closing, so a failed close counts as a failed write.
  // The stream's error flag is read beforehand, while the stream is still open.
  if (std::fclose(out) != 0 || failed) return false;
  // The lens's listed entries and the file's own read the new calibration when next used.
  LensPresets().Refresh(name, path);
  return true;
}

// Finds what one map pixel stores. With `inverse`, g is a source image point and the result its
// place in the output; otherwise g is an output point and the result its place in the source. The
// result is empty when the point has no image on the other side, or lies outside it and
// overrangeOK is off. Requires a model.
std::optional<MvPoint> MvLensSolver::MapPixel(MvPoint g, bool vr, bool inverse, int referenceWidth,
                                              int referenceHeight) const {
  std::optional<MvPoint> m;
  if (inverse) {
    const Vector e = ToOutput(ImageToRay(g));
    if (vr) {
      const double longitude = std::atan2(e.x, -e.z), latitude = std::atan2(e.y, std::hypot(e.x, e.z));
      // Longitude -180 to 180 degrees becomes x from -1 to 1, and latitude 90 to -90 becomes y
      // from -1 to 1, so straight ahead is (0, 0) and straight up is y = -1.
      m = MvPoint{2 * (longitude + std::numbers::pi) / (2 * std::numbers::pi) - 1,
                  2 * (std::numbers::pi / 2 - latitude) / std::numbers::pi - 1};
    } else if (e.z < 0) {
      m = MvPoint{outK * e.x / -e.z, outaspect * outK * e.y / e.z};
    }
  } else {
    Vector direction;
    if (vr) {
      const double longitude = (g.x + 1) * std::numbers::pi - std::numbers::pi;
      const double latitude = (g.y + 1) * std::numbers::pi / 2 - std::numbers::pi / 2;
      direction = {std::cos(latitude) * std::sin(longitude), -std::sin(latitude),
                   -std::cos(latitude) * std::cos(longitude)};
    } else {
      direction = Normalized(Vector{g.x / outK, -g.y / (outK * outaspect), -1});
    }
    bool visible = true;
    const MvPoint p = model->RayToImage(&visible, FromOutput(direction));
    if (visible) m = FromLens(p);
  }
  if (!m || !(overrangeOK || (std::abs(m->x) <= 1 && std::abs(m->y) <= 1))) return std::nullopt;
  if (vr) return MvPoint{m->x * 0.5 + 0.5, 0.5 - m->y * 0.5};
  const double w = referenceWidth, h = referenceHeight;
  // Stored positions run from 0 to 1 with y upwards: x = 0.5 at a width of 1920 gives 1440 / 1920
  // = 0.75, and y = -1, the top, gives 1.
  return MvPoint{((m->x + 1) * 0.5 * w - 0.5 + 0.5) / w, 1 - ((m->y + 1) * 0.5 * h - 0.5 + 0.5) / h};
}

namespace {

/// Computes rows of a map: items are rows, each written whole by one worker.
class MapRowsTask : public ParallelTask {
 public:
  MapRowsTask(const MvLensSolver& solver, int width, ImgBuffer& map, bool inverse)
      : solver_(solver), width_(width), map_(map), inverse_(inverse) {}

  void Run(int first, int count, int) override {
    const int height = map_.Height();
    std::vector<float> row(size_t(width_) * 3);
    std::vector<uint8_t> coverage(static_cast<size_t>(width_));
    for (int j = first; j < first + count; ++j) {
      // Both buffers serve all the rows of this call, so they are reset for each one. A pixel
      // without a position stays at 1, 1, 1 with zero alpha, while a mapped one has 0 in its third
      // channel and full alpha.
      std::fill(row.begin(), row.end(), 1.0f);
      std::fill(coverage.begin(), coverage.end(), uint8_t{0});
      for (int i = 0; i < width_; ++i) {
        // Samples lie at pixel centres: a width of 4 gives x = -0.75, -0.25, 0.25 and 0.75.
        const MvPoint g{2 * (i + 0.5) / width_ - 1, 2 * (j + 0.5) / height - 1};
        if (const std::optional<MvPoint> m = Pixel(g)) {
          row[size_t(3 * i)] = float(m->x);
          row[size_t(3 * i + 1)] = float(m->y);
          row[size_t(3 * i + 2)] = 0;
          coverage[size_t(i)] = 255;
        }
      }
      map_.PutRowFloat(0, j, width_, row.data());
      map_.WriteAlphaSpan(0, j, width_, coverage.data());
    }
  }

 protected:
  virtual std::optional<MvPoint> Pixel(MvPoint g) const = 0;

  const MvLensSolver& solver_;
  int width_;
  ImgBuffer& map_;
  bool inverse_;
};

/// The 360-degree (equirectangular) map.
class MvLensSolverSaveVRTask final : public MapRowsTask {
 public:
  using MapRowsTask::MapRowsTask;

 private:
  std::optional<MvPoint> Pixel(MvPoint g) const override { return solver_.MapPixel(g, true, inverse_, 1, 1); }
};

/// The linear map, whose positions are fractions of a reference image.
class MvLensSolverSaveLinTask final : public MapRowsTask {
 public:
  MvLensSolverSaveLinTask(const MvLensSolver& solver, int width, ImgBuffer& map, bool inverse, int referenceWidth,
                          int referenceHeight)
      : MapRowsTask(solver, width, map, inverse), referenceWidth_(referenceWidth), referenceHeight_(referenceHeight) {}

 private:
  std::optional<MvPoint> Pixel(MvPoint g) const override {
    return solver_.MapPixel(g, false, inverse_, referenceWidth_, referenceHeight_);
  }
  int referenceWidth_, referenceHeight_;
};

/// Moves trackers into the output view: items are trackers. A worker reads a tracker's positions and keys and writes
/// them back under the scene's tracker lock, and projects them between the two without it.
class ApplyLensSolverTask final : public ParallelTask {
 public:
  ApplyLensSolverTask(const MvLensSolver& solver, MrvI& scene, const std::vector<int>& trackers, int first, int last,
                      bool vr)
      : solver_(solver), scene_(scene), trackers_(trackers), first_(first), last_(last), vr_(vr) {}

  void Run(int first, int count, int) override {
    for (int n = first; n < first + count; ++n) Move(trackers_[size_t(n)]);
  }

 private:
  struct Sample {
    int frame, status;
    MvPoint position;
    double fom = 0;
    bool keyed = false;
    MvPoint key;
    std::optional<MvPoint> moved, movedKey;
  };

  // Same projection as the inverse case of MapPixel, but with no range limit, so a tracker may
  // land outside the output frame and keep that position. Only a ray not in front of a flat view
  // gives nothing.
  std::optional<MvPoint> Convert(MvPoint p) const {
    const Vector e = solver_.ToOutput(solver_.ImageToRay(p));
    if (vr_) {
      const double longitude = std::atan2(e.x, -e.z), latitude = std::atan2(e.y, std::hypot(e.x, e.z));
      return MvPoint{2 * (longitude + std::numbers::pi) / (2 * std::numbers::pi) - 1,
                     2 * (std::numbers::pi / 2 - latitude) / std::numbers::pi - 1};
    }
    if (e.z >= 0) return std::nullopt;
    return MvPoint{solver_.outK * e.x / -e.z, solver_.outaspect * solver_.outK * e.y / e.z};
  }

  void Move(int tracker) const {
    TrackerAccess& trackers = Trackers(scene_);
    std::vector<Sample> samples;
    {
      const std::lock_guard lock(trackers.trackerLock);
      for (int frame = first_; frame <= last_; ++frame) {
        Sample& sample = samples.emplace_back(Sample{.frame = frame});
        sample.status = trackers.GetTkPos(tracker, frame, sample.position, &sample.fom);
        if (const int key = trackers.FindTkKey(tracker, frame); key >= 0) {
          sample.keyed = true;
          sample.key = trackers.GetTkKey(tracker, key);
        }
      }
    }
    for (Sample& sample : samples) {
      const bool valid = sample.status & TK_VALID;
      if (valid) sample.moved = Convert(sample.position);
      // A key on the tracked position follows it; another is moved by its own ray.
      if (sample.keyed)
        sample.movedKey =
            valid && sample.moved && sample.key.x == sample.position.x && sample.key.y == sample.position.y
                ? sample.moved
                : Convert(sample.key);
    }
    const std::lock_guard lock(trackers.trackerLock);
    for (const Sample& sample : samples) {
      if (sample.status & TK_VALID) {
        // A position that could not be projected keeps its old coordinates, and its status is
        // replaced by TK_TRACKED. A key that could not be projected is left untouched.
        if (sample.moved)
          trackers.SetTkPos(tracker, sample.frame, sample.status, *sample.moved, false, sample.fom);
        else
          trackers.SetTkPos(tracker, sample.frame, TK_TRACKED, sample.position, false, sample.fom);
      }
      if (sample.movedKey) trackers.SetTkKey(tracker, sample.frame, *sample.movedKey);
    }
  }

  const MvLensSolver& solver_;
  MrvI& scene_;
  const std::vector<int>& trackers_;
  int first_, last_;
  bool vr_;
};

}  // namespace

bool MvLensSolver::SaveMap(const std::string& path, int width, int height, bool vr, bool inverse,
                           const std::string& comment, double pixelAspect, int referenceWidth, int referenceHeight) {
  if (!model || width <= 0 || height <= 0 || referenceWidth <= 0 || referenceHeight <= 0) return false;
  ImgPtr map = ImgBuffer::Create(width, height, kDepthFloat);
  if (map->Width() != width) return false;
  // The row tasks write alpha spans, so the alpha plane has to exist before they start.
  map->AllocateAlpha();
  // Rows four at a time; inline without workers.
  if (vr) {
    MvLensSolverSaveVRTask task(*this, width, *map, inverse);
    RunParallel(task, height, 4);
  } else {
    MvLensSolverSaveLinTask task(*this, width, *map, inverse, referenceWidth, referenceHeight);
    RunParallel(task, height, 4);
  }
  // The comment is the text the image writer is configured with, such as its compression.
  if (!SaveImageFile(path, *map, comment, pixelAspect)) return false;
  LensPresets().AddFile(path);
  return true;
}

bool MvLensSolver::SaveVRMap(const std::string& path, int width, int height, bool inverse, const std::string& comment) {
  // The reference size is passed as 1 by 1 because the 360-degree branch of MapPixel does not use
  // it; it only has to pass the check for positive sizes.
  return SaveMap(path, width, height, true, inverse, comment, 1.0, 1, 1);
}

bool MvLensSolver::SaveLinMap(const std::string& path, int width, int height, bool inverse, const std::string& comment,
                              double pixelAspect, int referenceWidth, int referenceHeight) {
  return SaveMap(path, width, height, false, inverse, comment, pixelAspect, referenceWidth, referenceHeight);
}

void MvLensSolver::ApplyLensToTrackers() {
  if (!model || shot < 0) return;
  const int first = Db(scene).Get<int>(SHOT, shot, SHOT_START), last = Db(scene).Get<int>(SHOT, shot, SHOT_END);
  // Each tracker's state before the move is one undo record, a copy of its node; the writes into the copy that follow
  // record nothing of their own.
  const std::vector<int> trackers = GetTrackers();
  for (const int tracker : trackers)
    Db(scene).CopyNodes(1, Db(scene), Address(TRACKER, tracker), Address(TRACKER, tracker));
  const Scene::Unrecorded quiet(Db(scene));
  std::vector<int> done;
  for (const int tracker : trackers) {
    // Done flags are lifted during the move and restored only on the trackers that had them. The
    // undo copies are taken before this, so they hold the original flags.
    if (!Trackers(scene).IsTkDone(tracker)) continue;
    done.push_back(tracker);
    Db(scene).Put(0, TRACKER, tracker, TRACKER_DONE);
  }
  ApplyLensSolverTask task(*this, scene, trackers, first, last, Shots(scene).IsShot360(shot));
  RunParallel(task, int(trackers.size()), 4);
  for (const int tracker : done) Db(scene).Put(1, TRACKER, tracker, TRACKER_DONE);
}

std::string MvLensSolver::AssignTrackerNames() {
  GridNamer namer(scene, object, refFrame, aspect);
  namer.Run();
  return namer.result;
}

// Places a grid of image points on the unit sphere around the mesh origin, one vertex along each
// point's ray. Faces are laid only when the mesh is created; a later call moves the vertices of
// the same mesh, so it has to use the same columns and rows for the faces to fit.
void MvLensSolver::MakeGridMesh(int columns, int rows) {
  if (gridMesh < 0 || gridMesh >= Db(scene).Count(MESH)) {
    gridMesh = NewMesh(scene);
    Db(scene).PutS("Grid", MESH, gridMesh, MESH_NAME);
    if (Db(scene).GetOr(0, MESH, gridMesh, MESH_LOCK)) {
      Windows(scene).WarnLocked();
    } else {
      const double size = 0.2 * Db(scene).Get<double>(OBJECT, object, OBJ_WLDSZ);
      Db(scene).Put(Vector{size, size, size}, MESH, gridMesh, MESH_SCALE);
      for (int row = 0, k = 0; columns >= 2 && row < rows - 1; ++row) {
        for (int column = 0; column < columns - 1; ++column, ++k) {
          // v is the cell's first corner and w the one in the next row. With 3 columns, row 1,
          // column 0 has v = 3 and w = 6, giving triangles (4, 3, 6) and (6, 7, 4), stored as
          // faces 4 and 5.
          const int v = row * columns + column, w = v + columns;
          Db(scene).Put(Face{3, {v + 1, v, w}}, MESH, gridMesh, MESH_FACE, 2 * k);
          Db(scene).Put(Face{3, {w, w + 1, v + 1}}, MESH, gridMesh, MESH_FACE, 2 * k + 1);
        }
      }
    }
    Meshes(scene).SetMeshObject(gridMesh, object);
  }
  // A single column or row lies at the middle of the image.
  const auto along = [](int i, int count) { return count > 1 ? 2.0 * i / (count - 1) - 1 : 0.0; };
  // Without a lens yet, the grid lies where the linear output view shows those image points.
  const auto rayThrough = [&](MvPoint image) {
    if (model) return ToOutput(ImageToRay(image));
    return Normalized(Vector{image.x / outK, -image.y / (outK * outaspect), -1});
  };
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const int k = row * columns + column;
      const Vector ray = rayThrough({along(column, columns), along(row, rows)});
      Db(scene).Put(ray, MESH, gridMesh, MESH_VTX, k);
      // The normals point back to the origin, so the grid faces a camera standing there.
      Db(scene).Put(-ray, MESH, gridMesh, MESH_NORMAL, k);
      Db(scene).Put(
          MvPoint{columns > 1 ? double(column) / (columns - 1) : 0.5, rows > 1 ? 1 - double(row) / (rows - 1) : 0.5},
          MESH, gridMesh, MESH_TEXC, k);
    }
  }
  ComputeVtxBounds(Db(scene), gridMesh);
}
