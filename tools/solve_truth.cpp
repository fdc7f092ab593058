// solve-truth SOLVE.txt [NAME=VALUE...]: compares an exported solve of a rendered shot with the renderer's truth,
// stage by stage, to tell which stage loses accuracy.
//
// SOLVE.txt is the text exporter's ("Camera and Trackers (text)"); the options are render-shot's, as the shot was
// rendered (move=, width=, height=, frames=, fov=, final-fov=, ...), and truth=FILE, the path render-shot wrote,
// guards against a mismatch; jump=2 sets the distance in pixels that counts as a stray, and tracker=NAME prints
// where that tracker stands on each frame and how far, in pixels with y down, it is from its triangulated point.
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
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/shot_options.h"

namespace {

constexpr char kUsage[] =
    "usage: solve-truth SOLVE.txt [render-shot's NAME=VALUE...] [truth=FILE] [jump=PIXELS] [tracker=NAME]\n";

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

/// The point nearest to all the rays in the least-squares sense, then refined on image error by Gauss-Newton.
bool Triangulate(const synth::Shot& shot, const std::vector<const Observation*>& seen, Vec3* point) {
  double a[3][3] = {}, b[3] = {};
  for (const Observation* o : seen) {
    const synth::Pose pose = shot.CameraAt(o->frame);
    const double f = shot.FocalLengthAt(o->frame);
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
      const synth::Pose pose = shot.CameraAt(o->frame);
      const double f = shot.FocalLengthAt(o->frame);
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

double Residual(const synth::Shot& shot, Vec3 point, const Observation& o, double* dx = nullptr, double* dy = nullptr) {
  double x = 0, y = 0;
  if (!ProjectIdeal(shot.CameraAt(o.frame), shot.FocalLengthAt(o.frame), point, &x, &y)) return INFINITY;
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

}  // namespace

int main(int argc, char** argv) try {
  if (argc < 2 || argv[1][0] == '-') throw std::invalid_argument("SOLVE.txt");
  synth::ShotOptions options;
  std::string truthPath;
  double jump = 2;
  std::string traced;
  for (int i = 2; i < argc; ++i) {
    const std::string argument = argv[i], name = argument.substr(0, argument.find('='));
    if (name.size() == argument.size()) throw std::invalid_argument(argument);
    const std::string value = argument.substr(name.size() + 1);
    if (name == "truth") {
      truthPath = value;
    } else if (name == "tracker") {
      traced = value;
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
  for (const auto& [name, seen] : solve.tracks) {
    if (!solve.points.contains(name)) continue;
    std::vector<const Observation*> use;
    for (const Observation& o : seen)
      if (o.frame >= 0 && o.frame < options.frames) use.push_back(&o);
    Vec3 point;
    if (use.size() < 2 || !Triangulate(shot, use, &point)) continue;
    // Twice leave out what lies far off, so that a jump doesn't drag the point away from the rest of the track.
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<const Observation*> near;
      for (const Observation* o : use)
        if (Residual(shot, point, *o) < 2 * jump) near.push_back(o);
      Vec3 refit;
      if (near.size() >= 2 && near.size() < use.size() && Triangulate(shot, near, &refit)) point = refit;
    }
    Jumper jumper{name, 0, {}, int(use.size())};
    const Vec3 solvedPoint = solve.points.at(name);
    for (const Observation* o : use) {
      double dx = 0, dy = 0;
      const double error = Residual(shot, point, *o, &dx, &dy);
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
      }
    }
    if (!jumper.frames.empty()) jumpers.push_back(jumper);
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
} catch (const std::logic_error&) {
  std::fputs(kUsage, stderr);
  return 2;
} catch (const std::exception& error) {
  std::fprintf(stderr, "solve-truth: %s\n", error.what());
  return 1;
}
