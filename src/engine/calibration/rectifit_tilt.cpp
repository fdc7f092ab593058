// RectiFit's tilt correction: a grid shot at an angle converges, and a rectification would build that keystone into
// the lens. Mirrored pairs of nodes about the centre should line up (a pair in one row at one height, a pair in one
// column at one position); the tilt, pan and roll that best make them do, at the grid's distance (option D) and
// spacing (S), are removed from every node's image position.
#include <cmath>
#include <cstdio>
#include <numbers>

#include "core/math/mat_view.h"
#include "core/math/varmet.h"
#include "engine/calibration/rectifit.h"
#include "scene/items/other_access.h"

namespace {

// One mirrored pair, held as two image positions; kind picks the coordinate Objective compares, y
// for 0 and x for 1.
struct TiltPair {
  MvPoint a, b;
  int kind;  ///< 0 the same row (same height), 1 the same column (same position)
};

struct Rotated {
  double A, B, E;
};

// Multiplies (u, v, 0) by the rotation built from tilt t, pan p and roll r in radians. The point
// lies in the grid plane, so the matrix's third column would meet a zero and is not computed.
// Three zero angles give back {u, v, 0}.
Rotated Rotate(double t, double p, double r, double u, double v) {
  const double ct = std::cos(t), st = std::sin(t), cp = std::cos(p), sp = std::sin(p), cr = std::cos(r),
               sr = std::sin(r);
  const double r11 = cp * cr, r12 = cp * sr;
  const double r21 = st * sp * cr - ct * sr, r22 = st * sp * sr + ct * cr;
  const double r31 = ct * sp * cr + st * sr, r32 = ct * sp * sr - st * cr;
  return {r11 * u + r12 * v, r21 * u + r22 * v, r31 * u + r32 * v};
}

class RectiTiltFinder final : public VarMet {
 public:
  // pairs is kept by reference and has to outlive the finder. width is in grid cells, so 10 cells
  // at spacing 2 give a halfWidth_ of 10.
  RectiTiltFinder(const std::vector<TiltPair>& pairs, double aspect, double spacing, double distance, double width)
      : pairs_(pairs), aspect_(aspect), distance_(distance), halfWidth_(width * spacing / 2) {}
  // Each angle is held within 20 degrees either way, written in radians.
  double LowerLimit(int) override { return -0.3490658503988659; }
  double UpperLimit(int) override { return 0.3490658503988659; }
  int DifferenceKind(int) override { return kCentral; }
  int MaxIterations() override { return 100; }
  double DiffStep() override { return 8.726646259971648e-6; }
  double Objective() override {
    // Takes an image position onto the physical grid plane, turns it and projects it back from
    // distance_. With zero angles z is -distance_ and the signs cancel, so q comes back unchanged.
    const auto project = [&](const MvPoint& q) {
      const double u = q.x * halfWidth_ / aspect_, v = -q.y * halfWidth_ / aspect_;
      const Rotated w = Rotate(params[0], params[1], params[2], u, v);
      const double z = w.E - distance_;
      return MvPoint{-aspect_ * w.A * distance_ / (z * halfWidth_), aspect_ * w.B * distance_ / (z * halfWidth_)};
    };
    terms_.resize(pairs_.size());
    for (size_t i = 0; i < pairs_.size(); ++i) {
      const MvPoint a = project(pairs_[i].a), b = project(pairs_[i].b);
      terms_[i] = pairs_[i].kind == 0 ? (a.y - b.y) * (a.y - b.y) : (a.x - b.x) * (a.x - b.x);
    }
    if (pairs_.empty()) return 0;
    return std::sqrt(PairwiseSum(terms_.data(), int(terms_.size())) / double(pairs_.size()));
  }

 private:
  const std::vector<TiltPair>& pairs_;
  double aspect_, distance_, halfWidth_;
  std::vector<double> terms_;  // the squared differences, summed pairwise
};

}  // namespace

// Walks along direction while points map to the image and belong to the camera's object, halves
// the step at each miss and returns the last point that passed. With the edge 2.3 cells away it
// reaches 2, refuses 3 and 2.5, takes 2.25 and closes in to about 2e-6.
MvPoint RectiFit::FindGridEdge(MvPoint at, MvPoint direction) const {
  GridProbe probe;
  for (double step = 1;;) {
    const MvPoint candidate{at.x + step * direction.x, at.y + step * direction.y};
    MvPoint image;
    if (GridToImage(probe, candidate.x, candidate.y, nullptr, &image) && camera >= 0 &&
        Rotos(scene_).PointBelongsToObject(camera, frame, image.x * invAspect, image.y)) {
      at = candidate;
      continue;
    }
    if (step / 2 < 1e-6) return at;
    step /= 2;
  }
}

bool RectiFit::CorrectTilt() {
  char line[200];
  std::snprintf(line, sizeof line, "Physical grid spacing: %g distance: %g\n", gridSpacing, gridDistance);
  report += line;
  // The size serves as the mark for "none found", which also catches an empty grid below.
  size_t centre = gridPoints.size();
  double best = 1e300;
  for (size_t k = 0; k < imagePoints.size(); ++k) {
    const double d = imagePoints[k].x * imagePoints[k].x + imagePoints[k].y * imagePoints[k].y;
    if (d < best) best = d, centre = k;
  }
  if (centre == gridPoints.size()) {
    report += "Couldn't find tracker closest to the center?Couldn't correct tilt.\n";
    return false;
  }
  // The exact grid coordinates of the image centre.
  GridProbe probe;
  MvPoint g = gridPoints[centre];
  for (int step = 0; step < 20; ++step) {
    MvPoint p, dX, dY;
    if (!GridToImage(probe, g.x, g.y, nullptr, &p, &dX, &dY)) {
      report += "Couldn't convert distorted image center to grid coords?\nCouldn't correct tilt.";
      return false;
    }
    // A Newton step solved by Cramer's rule: the grid shift that should bring p to (0, 0). It
    // stops within 1e-8 of the centre, or when dX and dY are parallel and give no solution.
    const double ex = -p.x, ey = -p.y, det = dX.x * dY.y - dY.x * dX.y;
    if (ex * ex + ey * ey < 1e-16 || det == 0) break;
    g = {g.x + (ex * dY.y - dY.x * ey) / det, g.y + (dX.x * ey - ex * dX.y) / det};
  }
  // Added to each node below, so that the pairs mirror about the exact image centre and not about
  // the node nearest to it.
  const MvPoint delta{g.x - gridPoints[centre].x, g.y - gridPoints[centre].y};
  const double xMax = FindGridEdge(g, {1, 0}).x, xMin = FindGridEdge(g, {-1, 0}).x;
  const int f = int(std::rint(gridPoints[centre].x)), h = int(std::rint(gridPoints[centre].y));
  const int e = std::max(gridRange[2] - f, f - gridRange[0]), gy = std::max(gridRange[3] - h, h - gridRange[1]);
  if (e < 1 || gy < 1) return false;

  std::vector<TiltPair> pairs;
  for (int H = 1; H <= gy; ++H) {
    const int I = 2 * h - H;
    for (int J = 1; J <= e; ++J) {
      const int V = 2 * f - J;
      const int nodes[4][2] = {{J, H}, {V, H}, {J, I}, {V, I}};
      std::optional<MvPoint> seen[4];
      bool failed = false;
      int present = 0;
      for (int n = 0; n < 4; ++n) {
        const int k = NodeIndex(nodes[n][0], nodes[n][1]);
        // An absent node loses only its own pairs, while one that can't be mapped drops all four.
        if (k < 0) continue;
        MvPoint image;
        if (!GridToImage(probe, gridPoints[size_t(k)].x + delta.x, gridPoints[size_t(k)].y + delta.y, nullptr,
                         &image)) {
          failed = true;
          break;
        }
        seen[n] = image;
        ++present;
      }
      if (failed || present < 2) continue;
      const auto add = [&](int a, int b, int kind) {
        if (seen[a] && seen[b]) pairs.push_back({*seen[a], *seen[b], kind});
      };
      add(0, 1, 0), add(2, 3, 0), add(0, 2, 1), add(1, 3, 1);
    }
  }
  if (pairs.empty()) return false;

  RectiTiltFinder finder(pairs, srcAspect, gridSpacing, gridDistance, xMax - xMin);
  finder.Init(3);
  std::vector<double> x{0, 0, 0};
  finder.Minimize(x);
  // Minimize's x is read as a fraction of the 20 degree limit: 0.1 becomes 0.0349 radians, or 2
  // degrees.
  const double t = x[0] * 0.3490658503988659, p = x[1] * 0.3490658503988659, r = x[2] * 0.3490658503988659;
  tiltAngles = {t, p, r};
  std::snprintf(line, sizeof line, "Grid T/P/R angles: %.3lf, %.3lf, %.3lf deg\n", t * 57.29577951308232,
                p * 57.29577951308232, r * 57.29577951308232);
  report += line;

  // Each node where it would be seen on an untilted grid, at d grid cells.
  const double d = gridDistance / gridSpacing;
  // The new positions are collected apart because GridToImage still needs the old grid until the
  // loop ends. A node with no image is left out of both lists, which keeps them parallel.
  std::vector<GridPoint> keptGrid, keptImage;
  for (const MvPoint node : gridPoints) {
    const Rotated w = Rotate(t, p, r, node.x, -node.y);
    const double X = -d * w.A / (w.E - d), Y = d * w.B / (w.E - d);
    MvPoint image;
    if (!GridToImage(probe, X, Y, nullptr, &image)) continue;
    keptGrid.push_back(node);
    keptImage.push_back(image);
  }
  ClearGrid();
  gridPoints = std::move(keptGrid);
  imagePoints = std::move(keptImage);
  BuildGridIndex();
  return true;
}
