// solve-truth SOLVE.txt [NAME=VALUE...]: compares an exported solve of a rendered shot with the renderer's truth,
// stage by stage, to tell which stage loses accuracy.
//
// SOLVE.txt is the text exporter's ("Camera and Trackers (text)"); the options are render-shot's, as the shot was
// rendered (move=, width=, height=, frames=, fov=, final-fov=, ...), and truth=FILE, the path render-shot wrote,
// guards against a mismatch; jump=2 sets the distance in pixels that counts as a stray, and tracker=NAME prints
// where that tracker stands on each frame and how far, in pixels with y down, it is from its triangulated point;
// reference=FILE writes, in the exporter's format, the cameras and points of a full bundle adjustment of the same
// tracks (the observations that are no strays) with the true focal length, started from the truth: the path that the
// tracks themselves allow, for comparison with the solve's; objects=FILE, of "Moving Objects (text)", adds the first
// moving object's tracks against its true path.
// It prints
//   - the tracks against the true cameras: each tracker's point is triangulated with the true poses and focal length,
//     so the RMS of what is left is the least error that any solve of these 2-D tracks could reach with the right
//     answer; trackers with observations far from their triangulated point are listed with their frames;
//   - the solve: its own RMS over the same observations, its focal length against the true one per frame, and how far
//     each frame's rotation from the first solved frame is from the true one, in degrees, which no choice of
//     coordinates changes.
// A solve much worse than the first figure points at the solver; a first figure above the goal points at tracking.
// Exported coordinates have the solved lens distortion removed, so on a distorted shot the first figure includes
// the error of the solved distortion.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/shot_options.h"

namespace {

constexpr char kUsage[] =
    "usage: solve-truth SOLVE.txt [render-shot's NAME=VALUE...] [truth=FILE] [jump=PIXELS] [tracker=NAME]\n"
    "       [reference=FILE] [objects=FILE]\n";

using synth::Vec3;

Vec3 Sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Scale(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

struct Observation {
  int frame = 0;
  double x = 0, y = 0;  // ideal pixels from the image centre, y up
};

struct Solve {
  double width = 0, height = 0, aspect = 1;
  struct Camera {
    Vec3 position, right, up, back;
    double fov = 0;
  };
  std::map<int, Camera> cameras;
  std::map<std::string, Vec3> points;
  std::map<std::string, std::vector<Observation>> tracks;
};

Solve ReadSolve(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("can't read " + path);
  Solve solve;
  std::string line, block;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string first;
    if (!(words >> first)) continue;
    if (first == "SHOT" || first == "CAMERA" || first == "POINTS" || first == "TRACKS") {
      block = first;
      if (block == "SHOT") words >> solve.width >> solve.height >> solve.aspect;
      continue;
    }
    if (block == "CAMERA") {
      Solve::Camera camera;
      words >> camera.position.x >> camera.position.y >> camera.position.z >> camera.right.x >> camera.right.y >>
          camera.right.z >> camera.up.x >> camera.up.y >> camera.up.z >> camera.back.x >> camera.back.y >>
          camera.back.z >> camera.fov;
      solve.cameras[std::stoi(first)] = camera;
    } else if (block == "POINTS") {
      Vec3 point;
      words >> point.x >> point.y >> point.z;
      solve.points[first] = point;
    } else if (block == "TRACKS") {
      Observation seen;
      double u = 0, v = 0;
      words >> seen.frame >> u >> v;
      seen.x = u * solve.width / 2;
      seen.y = -v * solve.height / 2;
      solve.tracks[first].push_back(seen);
    }
  }
  if (solve.width <= 0 || solve.height <= 0) throw std::runtime_error(path + " has no SHOT line");
  return solve;
}

/// Ideal pixels from the image centre, y up; false behind the camera.
bool ProjectIdeal(const synth::Pose& pose, double focal, Vec3 point, double* x, double* y) {
  const Vec3 local = pose.ToLocal(point);
  if (local.z >= 0) return false;
  *x = local.x * focal / -local.z;
  *y = local.y * focal / -local.z;
  return true;
}

/// Solves the 3x3 system; false when it is singular.
bool Solve3(double a[3][3], double b[3], Vec3* out) {
  const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                     a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                     a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  if (std::abs(det) < 1e-300) return false;
  double x[3];
  for (int c = 0; c < 3; ++c) {
    double m[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) m[i][j] = j == c ? b[i] : a[i][j];
    x[c] = (m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
            m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0])) /
           det;
  }
  *out = {x[0], x[1], x[2]};
  return true;
}

/// The true camera on each frame, in the frame in which its tracks' points stand still (the world's, or a moving
/// object's own), and its focal length in pixels.
struct Views {
  std::function<synth::Pose(int)> cameraAt;
  std::function<double(int)> focalAt;
};

Views WorldViews(const synth::Shot& shot) {
  return {[&shot](int frame) { return shot.CameraAt(frame); },
          [&shot](int frame) { return shot.FocalLengthAt(frame); }};
}

/// The camera as the moving object sees it: its place and axes in the object's own frame.
Views ObjectViews(const synth::Shot& shot) {
  return {[&shot](int frame) {
            const synth::Pose camera = shot.CameraAt(frame), object = shot.ObjectAt(frame);
            const auto turned = [&](Vec3 axis) {
              return Vec3{Dot(axis, object.right), Dot(axis, object.up), Dot(axis, object.back)};
            };
            return synth::Pose{object.ToLocal(camera.position), turned(camera.right), turned(camera.up),
                               turned(camera.back)};
          },
          [&shot](int frame) { return shot.FocalLengthAt(frame); }};
}

/// The point nearest to all the rays in the least-squares sense, then refined on image error by Gauss-Newton.
bool Triangulate(const Views& views, const std::vector<const Observation*>& seen, Vec3* point) {
  double a[3][3] = {}, b[3] = {};
  for (const Observation* o : seen) {
    const synth::Pose pose = views.cameraAt(o->frame);
    const double f = views.focalAt(o->frame);
    Vec3 d = Sub(pose.ToWorld({o->x / f, o->y / f, -1}), pose.position);
    d = Scale(d, 1 / std::sqrt(Dot(d, d)));
    const double dv[3] = {d.x, d.y, d.z}, c[3] = {pose.position.x, pose.position.y, pose.position.z};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        const double m = (i == j) - dv[i] * dv[j];
        a[i][j] += m;
        b[i] += m * c[j];
      }
  }
  if (!Solve3(a, b, point)) return false;
  for (int iteration = 0; iteration < 10; ++iteration) {
    double h[3][3] = {}, g[3] = {};
    for (const Observation* o : seen) {
      const synth::Pose pose = views.cameraAt(o->frame);
      const double f = views.focalAt(o->frame);
      const Vec3 local = pose.ToLocal(*point);
      if (local.z >= 0) return false;
      const double iz = 1 / -local.z, px = local.x * f * iz, py = local.y * f * iz;
      // d(local)/d(point) is the rows right, up, back.
      const Vec3 rows[3] = {pose.right, pose.up, pose.back};
      double jx[3], jy[3];
      const double dxdl[3] = {f * iz, 0, local.x * f * iz * iz}, dydl[3] = {0, f * iz, local.y * f * iz * iz};
      const double cols[3][3] = {
          {rows[0].x, rows[0].y, rows[0].z}, {rows[1].x, rows[1].y, rows[1].z}, {rows[2].x, rows[2].y, rows[2].z}};
      for (int k = 0; k < 3; ++k) {
        jx[k] = dxdl[0] * cols[0][k] + dxdl[1] * cols[1][k] + dxdl[2] * cols[2][k];
        jy[k] = dydl[0] * cols[0][k] + dydl[1] * cols[1][k] + dydl[2] * cols[2][k];
      }
      const double rx = px - o->x, ry = py - o->y;
      for (int i = 0; i < 3; ++i) {
        g[i] += jx[i] * rx + jy[i] * ry;
        for (int j = 0; j < 3; ++j) h[i][j] += jx[i] * jx[j] + jy[i] * jy[j];
      }
    }
    Vec3 step;
    if (!Solve3(h, g, &step)) return false;
    *point = Sub(*point, step);
    if (Dot(step, step) < 1e-20) break;
  }
  return true;
}

double Residual(const Views& views, Vec3 point, const Observation& o, double* dx = nullptr, double* dy = nullptr) {
  double x = 0, y = 0;
  if (!ProjectIdeal(views.cameraAt(o.frame), views.focalAt(o.frame), point, &x, &y)) return INFINITY;
  if (dx) *dx = x - o.x;
  if (dy) *dy = y - o.y;
  return std::hypot(x - o.x, y - o.y);
}

double SolvedResidual(const Solve& solve, const Solve::Camera& camera, Vec3 point, const Observation& o) {
  const Vec3 ray = Sub(point, camera.position);
  const double z = Dot(camera.back, ray);
  if (z >= 0) return INFINITY;
  const double focal = solve.width / 2 / std::tan(camera.fov * M_PI / 360);
  return std::hypot(Dot(camera.right, ray) * focal / -z - o.x, Dot(camera.up, ray) * focal / -z - o.y);
}

std::string Ranges(std::vector<int> frames) {
  std::sort(frames.begin(), frames.end());
  std::string text;
  for (size_t i = 0; i < frames.size();) {
    size_t j = i;
    while (j + 1 < frames.size() && frames[j + 1] == frames[j] + 1) ++j;
    text += (text.empty() ? "" : ",") + std::to_string(frames[i]) +
            (j > i ? "-" + std::to_string(frames[j]) : std::string());
    i = j + 1;
  }
  return text;
}

double Rms(double squares, size_t count) { return count ? std::sqrt(squares / count) : 0; }

/// A tracker's observations that are no strays, and its point.
struct KeptTrack {
  std::string name;
  Vec3 point;
  std::vector<Observation> seen;
};

struct Rotation {
  Vec3 rows[3];  // right, up, back: local = rows * (world - position)
};

Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec3 Add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

/// The rotation exp([w]x) * r, renormalised.
Rotation Turned(const Rotation& r, Vec3 w) {
  const double angle = std::sqrt(Dot(w, w));
  Rotation out = r;
  if (angle < 1e-300) return out;
  const Vec3 axis = Scale(w, 1 / angle);
  const double c = std::cos(angle), s = std::sin(angle);
  // Rodrigues' formula applied to the columns of r, that is, to each world axis's local coordinates.
  for (int column = 0; column < 3; ++column) {
    const Vec3 v{column == 0   ? r.rows[0].x
                 : column == 1 ? r.rows[0].y
                               : r.rows[0].z,
                 column == 0   ? r.rows[1].x
                 : column == 1 ? r.rows[1].y
                               : r.rows[1].z,
                 column == 0   ? r.rows[2].x
                 : column == 1 ? r.rows[2].y
                               : r.rows[2].z};
    const Vec3 t = Add(Add(Scale(v, c), Scale(Cross(axis, v), s)), Scale(axis, Dot(axis, v) * (1 - c)));
    const double parts[3] = {t.x, t.y, t.z};
    for (int row = 0; row < 3; ++row)
      (column == 0 ? out.rows[row].x : column == 1 ? out.rows[row].y : out.rows[row].z) = parts[row];
  }
  // Gram-Schmidt keeps the axes orthonormal over many steps.
  out.rows[0] = Scale(out.rows[0], 1 / std::sqrt(Dot(out.rows[0], out.rows[0])));
  out.rows[1] = Sub(out.rows[1], Scale(out.rows[0], Dot(out.rows[0], out.rows[1])));
  out.rows[1] = Scale(out.rows[1], 1 / std::sqrt(Dot(out.rows[1], out.rows[1])));
  out.rows[2] = Cross(out.rows[0], out.rows[1]);
  return out;
}

Vec3 Times(const Rotation& r, Vec3 v) { return {Dot(r.rows[0], v), Dot(r.rows[1], v), Dot(r.rows[2], v)}; }

/// Dense Cholesky solve of the n x n system a x = b, in place; false when a is not positive definite.
bool CholeskySolve(std::vector<double>& a, std::vector<double>& b, int n) {
  for (int j = 0; j < n; ++j) {
    double d = a[size_t(j) * n + j];
    for (int k = 0; k < j; ++k) d -= a[size_t(j) * n + k] * a[size_t(j) * n + k];
    if (!(d > 0)) return false;
    d = std::sqrt(d);
    a[size_t(j) * n + j] = d;
    for (int i = j + 1; i < n; ++i) {
      double v = a[size_t(i) * n + j];
      for (int k = 0; k < j; ++k) v -= a[size_t(i) * n + k] * a[size_t(j) * n + k];
      a[size_t(i) * n + j] = v / d;
    }
  }
  for (int i = 0; i < n; ++i) {
    double v = b[i];
    for (int k = 0; k < i; ++k) v -= a[size_t(i) * n + k] * b[k];
    b[i] = v / a[size_t(i) * n + i];
  }
  for (int i = n - 1; i >= 0; --i) {
    double v = b[i];
    for (int k = i + 1; k < n; ++k) v -= a[size_t(k) * n + i] * b[k];
    b[i] = v / a[size_t(i) * n + i];
  }
  return true;
}

/// 3x3 inverse; false when singular.
bool Invert3(const double m[3][3], double out[3][3]) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  if (!(std::abs(det) > 1e-300)) return false;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
      out[i][j] = (m[i1][j1] * m[i2][j2] - m[i1][j2] * m[i2][j1]) / det;
    }
  return true;
}

struct Adjusted {
  std::map<int, synth::Pose> cameras;
  std::vector<Vec3> points;
  double rmsBefore = 0, rmsAfter = 0;
  int iterations = 0;
};

/// Levenberg-Marquardt over every camera's pose and every point, the focal length held at the truth, with the points
/// eliminated (Schur complement) and the cameras' reduced system solved densely.
Adjusted AdjustWithTrueFocal(const synth::Shot& shot, const std::vector<KeptTrack>& tracks) {
  std::map<int, int> slot;  // frame -> camera index
  for (const KeptTrack& track : tracks)
    for (const Observation& o : track.seen) slot.emplace(o.frame, 0);
  std::vector<int> frames;
  for (auto& [frame, index] : slot) {
    index = int(frames.size());
    frames.push_back(frame);
  }
  const int cameras = int(frames.size()), n = 6 * cameras;
  std::vector<Rotation> turn(cameras);
  std::vector<Vec3> place(cameras);
  std::vector<double> focal(cameras);
  for (int c = 0; c < cameras; ++c) {
    const synth::Pose pose = shot.CameraAt(frames[c]);
    turn[c] = {{pose.right, pose.up, pose.back}};
    place[c] = pose.position;
    focal[c] = shot.FocalLengthAt(frames[c]);
  }
  std::vector<Vec3> points(tracks.size());
  for (size_t t = 0; t < tracks.size(); ++t) points[t] = tracks[t].point;

  const auto cost = [&](const std::vector<Rotation>& r, const std::vector<Vec3>& c, const std::vector<Vec3>& p,
                        size_t* count) {
    double squares = 0;
    *count = 0;
    for (size_t t = 0; t < tracks.size(); ++t)
      for (const Observation& o : tracks[t].seen) {
        const int k = slot.at(o.frame);
        const Vec3 l = Times(r[k], Sub(p[t], c[k]));
        if (l.z >= 0) return double(INFINITY);
        const double dx = focal[k] * l.x / -l.z - o.x, dy = focal[k] * l.y / -l.z - o.y;
        squares += dx * dx + dy * dy;
        ++*count;
      }
    return squares;
  };

  Adjusted result;
  size_t count = 0;
  double current = cost(turn, place, points, &count);
  result.rmsBefore = Rms(current, count);
  double lambda = 1e-4;
  for (int iteration = 0; iteration < 100; ++iteration) {
    result.iterations = iteration + 1;
    std::vector<double> reduced(size_t(n) * n, 0), rhs(n, 0);
    // Per point: V (3x3), its gradient, and its blocks W with each camera that sees it.
    struct PointBlock {
      double v[3][3] = {}, g[3] = {};
      std::vector<std::pair<int, std::array<double, 18>>> w;  // camera, 6x3
    };
    std::vector<PointBlock> blocks(tracks.size());
    for (size_t t = 0; t < tracks.size(); ++t) {
      PointBlock& block = blocks[t];
      std::map<int, std::array<double, 18>> ws;
      for (const Observation& o : tracks[t].seen) {
        const int k = slot.at(o.frame);
        const Vec3 l = Times(turn[k], Sub(points[t], place[k]));
        const double f = focal[k], iz = 1 / -l.z;
        const double r[2] = {f * l.x * iz - o.x, f * l.y * iz - o.y};
        const double dl[2][3] = {{f * iz, 0, f * l.x * iz * iz}, {0, f * iz, f * l.y * iz * iz}};
        // d(local)/d(point) = R, d(local)/d(position) = -R, d(local)/d(turn) = -[l]x.
        const double rot[3][3] = {{turn[k].rows[0].x, turn[k].rows[0].y, turn[k].rows[0].z},
                                  {turn[k].rows[1].x, turn[k].rows[1].y, turn[k].rows[1].z},
                                  {turn[k].rows[2].x, turn[k].rows[2].y, turn[k].rows[2].z}};
        const double skew[3][3] = {{0, l.z, -l.y}, {-l.z, 0, l.x}, {l.y, -l.x, 0}};  // -[l]x
        double jp[2][3], jc[2][6];
        for (int e = 0; e < 2; ++e)
          for (int a = 0; a < 3; ++a) {
            double byPoint = 0, byTurn = 0;
            for (int b = 0; b < 3; ++b) {
              byPoint += dl[e][b] * rot[b][a];
              byTurn += dl[e][b] * skew[b][a];
            }
            jp[e][a] = byPoint;
            jc[e][a] = byTurn;
            jc[e][3 + a] = -byPoint;
          }
        std::array<double, 18>& w = ws[k];
        const size_t base = size_t(6) * k;
        for (int a = 0; a < 6; ++a) {
          for (int e = 0; e < 2; ++e) rhs[base + a] -= jc[e][a] * r[e];
          for (int b = 0; b < 6; ++b) {
            double sum = 0;
            for (int e = 0; e < 2; ++e) sum += jc[e][a] * jc[e][b];
            reduced[(base + a) * n + base + b] += sum;
          }
          for (int b = 0; b < 3; ++b)
            for (int e = 0; e < 2; ++e) w[3 * a + b] += jc[e][a] * jp[e][b];
        }
        for (int a = 0; a < 3; ++a) {
          for (int e = 0; e < 2; ++e) block.g[a] -= jp[e][a] * r[e];
          for (int b = 0; b < 3; ++b)
            for (int e = 0; e < 2; ++e) block.v[a][b] += jp[e][a] * jp[e][b];
        }
      }
      block.w.assign(ws.begin(), ws.end());
    }
    // Damping on every diagonal, then the points eliminated.
    for (int i = 0; i < n; ++i) reduced[size_t(i) * n + i] *= 1 + lambda;
    std::vector<std::array<double, 9>> inverse(tracks.size());
    bool singular = false;
    for (size_t t = 0; t < tracks.size() && !singular; ++t) {
      PointBlock& block = blocks[t];
      for (int a = 0; a < 3; ++a) block.v[a][a] *= 1 + lambda;
      double vi[3][3];
      if (!Invert3(block.v, vi)) {
        singular = true;
        break;
      }
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) inverse[t][3 * a + b] = vi[a][b];
      for (const auto& [k, w] : block.w) {
        // W V^-1, 6x3.
        double wv[6][3];
        for (int a = 0; a < 6; ++a)
          for (int b = 0; b < 3; ++b) {
            double sum = 0;
            for (int c = 0; c < 3; ++c) sum += w[3 * a + c] * vi[c][b];
            wv[a][b] = sum;
          }
        for (int a = 0; a < 6; ++a) {
          double sum = 0;
          for (int b = 0; b < 3; ++b) sum += wv[a][b] * block.g[b];
          rhs[size_t(6) * k + a] -= sum;
        }
        for (const auto& [k2, w2] : block.w)
          for (int a = 0; a < 6; ++a)
            for (int b = 0; b < 6; ++b) {
              double sum = 0;
              for (int c = 0; c < 3; ++c) sum += wv[a][c] * w2[3 * b + c];
              reduced[(size_t(6) * k + a) * n + 6 * k2 + b] -= sum;
            }
      }
    }
    std::vector<double> step = rhs;
    if (singular || !CholeskySolve(reduced, step, n)) {
      lambda *= 10;
      if (lambda > 1e8) break;
      continue;
    }
    // Back-substitution for the points.
    std::vector<Rotation> newTurn(turn);
    std::vector<Vec3> newPlace(place), newPoints(points);
    for (int k = 0; k < cameras; ++k) {
      newTurn[k] = Turned(turn[k], {step[6 * k], step[6 * k + 1], step[6 * k + 2]});
      newPlace[k] = Add(place[k], {step[6 * k + 3], step[6 * k + 4], step[6 * k + 5]});
    }
    for (size_t t = 0; t < tracks.size(); ++t) {
      double g[3] = {blocks[t].g[0], blocks[t].g[1], blocks[t].g[2]};
      for (const auto& [k, w] : blocks[t].w)
        for (int b = 0; b < 3; ++b)
          for (int a = 0; a < 6; ++a) g[b] -= w[3 * a + b] * step[6 * k + a];
      Vec3 d{};
      d.x = inverse[t][0] * g[0] + inverse[t][1] * g[1] + inverse[t][2] * g[2];
      d.y = inverse[t][3] * g[0] + inverse[t][4] * g[1] + inverse[t][5] * g[2];
      d.z = inverse[t][6] * g[0] + inverse[t][7] * g[1] + inverse[t][8] * g[2];
      newPoints[t] = Add(points[t], d);
    }
    const double next = cost(newTurn, newPlace, newPoints, &count);
    if (next < current) {
      const double gain = (current - next) / current;
      turn = newTurn;
      place = newPlace;
      points = newPoints;
      current = next;
      lambda = std::max(lambda / 10, 1e-12);
      if (gain < 1e-12) break;
    } else {
      lambda *= 10;
      if (lambda > 1e8) break;
    }
  }
  result.rmsAfter = Rms(current, count);
  for (int k = 0; k < cameras; ++k) {
    synth::Pose pose;
    pose.position = place[k];
    pose.right = turn[k].rows[0];
    pose.up = turn[k].rows[1];
    pose.back = turn[k].rows[2];
    result.cameras[frames[k]] = pose;
  }
  result.points = points;
  return result;
}

/// Writes the adjustment as the text exporter would: the shot, each camera, each point and the observations used.
void WriteAdjusted(const std::string& path, const Solve& solve, const synth::Shot& shot,
                   const std::vector<KeptTrack>& tracks, const Adjusted& adjusted) {
  std::FILE* out = std::fopen(path.c_str(), "w");
  if (!out) throw std::runtime_error("can't write " + path);
  std::fprintf(out, "SHOT %.17g %.17g %.17g\nCAMERA\n", solve.width, solve.height, solve.aspect);
  for (const auto& [frame, pose] : adjusted.cameras) {
    const double fov = 2 * std::atan(solve.width / 2 / shot.FocalLengthAt(frame)) * 180 / M_PI;
    std::fprintf(out, "%d %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g\n", frame,
                 pose.position.x, pose.position.y, pose.position.z, pose.right.x, pose.right.y, pose.right.z, pose.up.x,
                 pose.up.y, pose.up.z, pose.back.x, pose.back.y, pose.back.z, fov);
  }
  std::fprintf(out, "POINTS\n");
  for (size_t t = 0; t < tracks.size(); ++t)
    std::fprintf(out, "%s %.17g %.17g %.17g\n", tracks[t].name.c_str(), adjusted.points[t].x, adjusted.points[t].y,
                 adjusted.points[t].z);
  std::fprintf(out, "TRACKS\n");
  for (const KeptTrack& track : tracks)
    for (const Observation& o : track.seen)
      std::fprintf(out, "%s %d %.17g %.17g\n", track.name.c_str(), o.frame, 2 * o.x / solve.width,
                   -2 * o.y / solve.height);
  if (std::fclose(out) != 0) throw std::runtime_error("can't write " + path);
}

}  // namespace

/// Of "Moving Objects (text)": the first object's tracks, in the solve's pixels.
std::map<std::string, std::vector<Observation>> ReadObjectTracks(const std::string& path, const Solve& solve) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("can't read " + path);
  std::map<std::string, std::vector<Observation>> tracks;
  std::string line;
  int objects = 0;
  bool inTracks = false;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string first;
    if (!(words >> first)) continue;
    if (first == "OBJECT") {
      inTracks = false;
      if (++objects > 1) break;
    } else if (first == "TRACKS") {
      inTracks = true;
    } else if (inTracks) {
      Observation seen;
      double u = 0, v = 0;
      if (!(words >> seen.frame >> u >> v)) throw std::runtime_error("a bad track line in " + path);
      seen.x = u * solve.width / 2;
      seen.y = -v * solve.height / 2;
      tracks[first].push_back(seen);
    }
  }
  return tracks;
}

/// The moving object's tracks against its true path, as the camera's are against the true cameras: each tracker's
/// point is triangulated in the object's own frame.
void PrintObjectTracks(const synth::Shot& shot, const std::map<std::string, std::vector<Observation>>& tracks,
                       double jump) {
  const Views views = ObjectViews(shot);
  double squares = 0, keptSquares = 0;
  size_t count = 0, kept = 0;
  std::vector<std::pair<double, std::string>> strays;
  for (const auto& [name, seen] : tracks) {
    std::vector<const Observation*> use;
    for (const Observation& o : seen)
      if (o.frame >= 0 && o.frame < shot.Options().frames) use.push_back(&o);
    Vec3 point;
    if (use.size() < 2 || !Triangulate(views, use, &point)) continue;
    std::vector<const Observation*> near;
    for (const Observation* o : use)
      if (Residual(views, point, *o) < 2 * jump) near.push_back(o);
    Vec3 refit;
    if (near.size() >= 2 && near.size() < use.size() && Triangulate(views, near, &refit)) point = refit;
    double worst = 0;
    for (const Observation* o : use) {
      const double error = Residual(views, point, *o);
      squares += error * error;
      ++count;
      if (error > jump) {
        worst = std::max(worst, error);
      } else {
        keptSquares += error * error;
        ++kept;
      }
    }
    if (worst > 0) strays.emplace_back(worst, name);
  }
  std::sort(strays.rbegin(), strays.rend());
  std::printf("the moving object's tracks against its true path: %zu observations of %zu trackers\n", count,
              tracks.size());
  std::printf("  the object's least possible RMS %.3f px; %.3f px without the %zu observations over %g px\n",
              Rms(squares, count), Rms(keptSquares, kept), count - kept, jump);
  std::printf("  %zu of its trackers stray over %g px", strays.size(), jump);
  for (size_t i = 0; i < std::min<size_t>(8, strays.size()); ++i)
    std::printf("%s %s %.1f px", i ? "," : ":", strays[i].second.c_str(), strays[i].first);
  std::printf("\n");
}

int main(int argc, char** argv) try {
  if (argc < 2 || argv[1][0] == '-') throw std::invalid_argument("SOLVE.txt");
  synth::ShotOptions options;
  std::string truthPath;
  double jump = 2;
  std::string traced, referencePath, objectsPath;
  for (int i = 2; i < argc; ++i) {
    const std::string argument = argv[i], name = argument.substr(0, argument.find('='));
    if (name.size() == argument.size()) throw std::invalid_argument(argument);
    const std::string value = argument.substr(name.size() + 1);
    if (name == "truth") {
      truthPath = value;
    } else if (name == "tracker") {
      traced = value;
    } else if (name == "reference") {
      referencePath = value;
    } else if (name == "objects") {
      objectsPath = value;
    } else if (name == "jump") {
      jump = std::stod(value);
    } else {
      SetShotOption(options, name, value);
    }
  }
  const synth::Shot shot(options);
  const Solve solve = ReadSolve(argv[1]);
  if (int(solve.width) != options.width || int(solve.height) != options.height)
    throw std::runtime_error("the solve is " + std::to_string(int(solve.width)) + " x " +
                             std::to_string(int(solve.height)) + ", not the rendered size");
  if (!truthPath.empty()) {
    std::ifstream truth(truthPath);
    int frame = 0;
    Vec3 p;
    while (truth >> frame >> p.x >> p.y >> p.z) {
      const Vec3 d = Sub(shot.CameraAt(frame).position, p);
      if (Dot(d, d) > 1e-12) throw std::runtime_error("the options don't render the shot of " + truthPath);
    }
  }

  // The tracks against the true cameras.
  const Views worldViews = WorldViews(shot);
  double floorSquares = 0, keptSquares = 0, solvedSquares = 0, solvedKeptSquares = 0, sumDx = 0, sumDy = 0;
  size_t count = 0, kept = 0, solvedCount = 0;
  struct Jumper {
    std::string name;
    double worst;
    std::vector<int> frames;
    int length;
  };
  std::vector<Jumper> jumpers;
  std::map<int, int> jumpsByFrame;
  std::vector<KeptTrack> keptTracks;
  for (const auto& [name, seen] : solve.tracks) {
    if (!solve.points.contains(name)) continue;
    std::vector<const Observation*> use;
    for (const Observation& o : seen)
      if (o.frame >= 0 && o.frame < options.frames) use.push_back(&o);
    Vec3 point;
    if (use.size() < 2 || !Triangulate(worldViews, use, &point)) continue;
    // Twice leave out what lies far off, so that a jump doesn't drag the point away from the rest of the track.
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<const Observation*> near;
      for (const Observation* o : use)
        if (Residual(worldViews, point, *o) < 2 * jump) near.push_back(o);
      Vec3 refit;
      if (near.size() >= 2 && near.size() < use.size() && Triangulate(worldViews, near, &refit)) point = refit;
    }
    Jumper jumper{name, 0, {}, int(use.size())};
    KeptTrack keptTrack{name, point, {}};
    const Vec3 solvedPoint = solve.points.at(name);
    for (const Observation* o : use) {
      double dx = 0, dy = 0;
      const double error = Residual(worldViews, point, *o, &dx, &dy);
      if (name == traced)
        std::printf("%s frame %3d at %8.2f %8.2f: %+7.2f %+7.2f px from its point\n", name.c_str(), o->frame,
                    options.width / 2.0 + o->x, options.height / 2.0 - o->y, -dx, dy);
      floorSquares += error * error;
      ++count;
      const auto camera = solve.cameras.find(o->frame);
      const double solved =
          camera == solve.cameras.end() ? INFINITY : SolvedResidual(solve, camera->second, solvedPoint, *o);
      if (std::isfinite(solved)) {
        solvedSquares += solved * solved;
        ++solvedCount;
      }
      if (error > jump) {
        jumper.worst = std::max(jumper.worst, error);
        jumper.frames.push_back(o->frame);
        ++jumpsByFrame[o->frame];
      } else {
        keptSquares += error * error;
        sumDx += dx;
        sumDy += dy;
        if (std::isfinite(solved)) solvedKeptSquares += solved * solved;
        ++kept;
        keptTrack.seen.push_back(*o);
      }
    }
    if (!jumper.frames.empty()) jumpers.push_back(jumper);
    if (keptTrack.seen.size() >= 2) keptTracks.push_back(std::move(keptTrack));
  }
  std::printf("tracks against the true cameras: %zu observations of %zu trackers\n", count, solve.points.size());
  std::printf("  least possible RMS %.3f px; %.3f px without the %zu observations over %g px\n",
              Rms(floorSquares, count), Rms(keptSquares, kept), count - kept, jump);
  std::printf("  mean offset of the rest: %+.3f, %+.3f px (x right, y up)\n", kept ? sumDx / kept : 0,
              kept ? sumDy / kept : 0);
  std::sort(jumpers.begin(), jumpers.end(), [](const Jumper& a, const Jumper& b) { return a.worst > b.worst; });
  std::printf("  %zu trackers stray over %g px:\n", jumpers.size(), jump);
  for (const Jumper& j : jumpers)
    std::printf("    %-12s %5.1f px at worst, %zu of %d frames: %s\n", j.name.c_str(), j.worst, j.frames.size(),
                j.length, Ranges(j.frames).c_str());
  if (!jumpsByFrame.empty()) {
    std::vector<std::pair<int, int>> busiest(jumpsByFrame.begin(), jumpsByFrame.end());
    std::sort(busiest.begin(), busiest.end(), [](auto a, auto b) { return a.second > b.second; });
    std::printf("  frames with the most strays:");
    for (size_t i = 0; i < std::min<size_t>(8, busiest.size()); ++i)
      std::printf(" %d (%d)", busiest[i].first, busiest[i].second);
    std::printf("\n");
  }

  std::printf("the solve: %zu frames, RMS %.3f px over the same observations, %.3f px without the strays\n",
              solve.cameras.size(), Rms(solvedSquares, solvedCount), Rms(solvedKeptSquares, kept));
  double focalSum = 0, worst = 0;
  int worstFrame = -1;
  for (const auto& [frame, camera] : solve.cameras) {
    const double focal = solve.width / 2 / std::tan(camera.fov * M_PI / 360);
    const double error = 100 * (focal / shot.FocalLengthAt(frame) - 1);
    focalSum += error;
    if (std::abs(error) > std::abs(worst)) worst = error, worstFrame = frame;
  }
  if (!solve.cameras.empty())
    std::printf("  focal length against the truth: %+.2f %% on average, %+.2f %% at worst (frame %d)\n",
                focalSum / solve.cameras.size(), worst, worstFrame);
  if (!solve.cameras.empty()) {
    const auto& [first, from] = *solve.cameras.begin();
    const synth::Pose trueFrom = shot.CameraAt(first);
    double worstTurn = 0;
    int worstTurnFrame = first;
    for (const auto& [frame, camera] : solve.cameras) {
      const synth::Pose pose = shot.CameraAt(frame);
      const Vec3 solved[3] = {camera.right, camera.up, camera.back}, solvedFrom[3] = {from.right, from.up, from.back};
      const Vec3 real[3] = {pose.right, pose.up, pose.back}, realFrom[3] = {trueFrom.right, trueFrom.up, trueFrom.back};
      // The trace of the difference of the two turns from the first frame.
      double trace = 0;
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) trace += Dot(real[j], realFrom[k]) * Dot(solved[j], solvedFrom[k]);
      const double angle = std::acos(std::clamp((trace - 1) / 2, -1.0, 1.0)) * 180 / M_PI;
      if (angle > worstTurn) worstTurn = angle, worstTurnFrame = frame;
    }
    std::printf("  rotation against the truth: %.3f degrees at worst (frame %d), from frame %d\n", worstTurn,
                worstTurnFrame, first);
  }
  if (!objectsPath.empty()) PrintObjectTracks(shot, ReadObjectTracks(objectsPath, solve), jump);
  if (!referencePath.empty()) {
    const Adjusted adjusted = AdjustWithTrueFocal(shot, keptTracks);
    WriteAdjusted(referencePath, solve, shot, keptTracks, adjusted);
    std::printf("full adjustment with the true focal length: RMS %.3f px from the truth's %.3f px, %d iterations\n",
                adjusted.rmsAfter, adjusted.rmsBefore, adjusted.iterations);
  }
} catch (const std::logic_error&) {
  std::fputs(kUsage, stderr);
  return 2;
} catch (const std::exception& error) {
  std::fprintf(stderr, "solve-truth: %s\n", error.what());
  return 1;
}
