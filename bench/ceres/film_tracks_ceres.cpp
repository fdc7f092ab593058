// The solver from nothing on the film tracks, beside a general sparse bundle adjuster refining the same problem from
// the solver's own answer perturbed. The adjuster's problem is the solver's: the tracks with the known lens's
// distortion taken out, a pinhole with the known focal length held fixed, one pose per frame and one point per
// static tracker, residuals in pixels. Built only where that library is installed; the program never links it.
#include <ceres/ceres.h>
#include <ceres/rotation.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench.h"
#include "bench/engine/film_shot.h"
#include "core/base/parallel.h"
#include "core/os/clock.h"
#include "engine/estimate/estimate_support.h"
#include "engine/solve/solve_scene.h"

namespace {

// p = R (X - c) with R the camera-from-world turn; a camera looks down -Z with +Y up; n is the ideal image point.
struct PinholeResidual {
  double nx, ny, focal;

  template <typename T>
  bool operator()(const T* camera, const T* point, T* residual) const {
    const T offset[3] = {point[0] - camera[3], point[1] - camera[4], point[2] - camera[5]};
    T p[3];
    ceres::AngleAxisRotatePoint(camera, offset, p);
    const T depth = -p[2];
    residual[0] = T(focal) * (p[0] / depth - T(nx));
    residual[1] = T(focal) * (-p[1] / depth - T(ny));
    return true;
  }
};

struct Observation {
  int camera, point;
  MvPoint ideal;
};

struct Bundle {
  double focal = 0;
  std::vector<std::array<double, 6>> cameras;  ///< angle-axis of R, then the centre
  std::vector<std::array<double, 3>> points;
  std::vector<Observation> observations;
};

// The solver's answer as a bundle: every observation of a static tracker that the solved camera sees.
Bundle FromSolution(const MrvI& scene, const FilmShot& shot) {
  Bundle bundle;
  bundle.focal = shot.focal;
  std::map<int, int> cameraOf;
  int t = 0;
  for (const auto& [track, positions] : shot.tracks) {
    const int tracker = t++;
    if (scene.GetTkSolveStatus(tracker) != TKSOLVE_STATIC) continue;
    const Vector world = scene.GetTkSolved(tracker);
    const int point = static_cast<int>(bundle.points.size());
    bundle.points.push_back({world.x, world.y, world.z});
    for (const auto& [frame, pixel] : positions) {
      if (!scene.ProjectToImage(0, frame, world)) continue;
      auto [it, added] = cameraOf.emplace(frame, static_cast<int>(bundle.cameras.size()));
      if (added) {
        const Transform xf = scene.GetObjTransformValue(0, frame);
        double rotation[9];  // column-major R, whose rows are the transform's rows
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) rotation[j * 3 + i] = xf.row[i][j];
        std::array<double, 6> camera{0, 0, 0, xf.t.x, xf.t.y, xf.t.z};
        ceres::RotationMatrixToAngleAxis(rotation, camera.data());
        bundle.cameras.push_back(camera);
      }
      bundle.observations.push_back({it->second, point, shot.Ideal(pixel)});
    }
  }
  return bundle;
}

double RmsPixels(const Bundle& bundle) {
  double sum = 0;
  for (const Observation& o : bundle.observations) {
    double r[2];
    PinholeResidual{o.ideal.x, o.ideal.y, bundle.focal}(bundle.cameras[o.camera].data(), bundle.points[o.point].data(),
                                                        r);
    sum += r[0] * r[0] + r[1] * r[1];
  }
  return bundle.observations.empty() ? 0 : std::sqrt(sum / bundle.observations.size());
}

// Each point and camera centre moves by a normal deviate of 0.5 % of the median camera-to-point distance on each
// axis, each camera turns by one of 0.1 degree about each axis; the seed is fixed.
void Perturb(Bundle& bundle) {
  std::vector<double> distances;
  for (const Observation& o : bundle.observations) {
    const auto& c = bundle.cameras[o.camera];
    const auto& p = bundle.points[o.point];
    distances.push_back(std::hypot(p[0] - c[3], p[1] - c[4], p[2] - c[5]));
  }
  std::nth_element(distances.begin(), distances.begin() + distances.size() / 2, distances.end());
  const double median = distances[distances.size() / 2];
  std::mt19937 random(19);
  std::normal_distribution<double> place(0, 0.005 * median), turn(0, 0.1 * kPi / 180);
  for (auto& p : bundle.points)
    for (double& v : p) v += place(random);
  for (auto& c : bundle.cameras) {
    for (int k = 0; k < 3; ++k) c[k] += turn(random);
    for (int k = 3; k < 6; ++k) c[k] += place(random);
  }
}

ceres::Solver::Summary Refine(Bundle& bundle, int threads) {
  ceres::Problem problem;
  for (const Observation& o : bundle.observations) {
    problem.AddResidualBlock(new ceres::AutoDiffCostFunction<PinholeResidual, 2, 6, 3>(
                                 new PinholeResidual{o.ideal.x, o.ideal.y, bundle.focal}),
                             nullptr, bundle.cameras[o.camera].data(), bundle.points[o.point].data());
  }
  ceres::Solver::Options options;
  options.linear_solver_type = ceres::SPARSE_SCHUR;
  options.num_threads = threads;
  ceres::Solver::Summary summary;
  ceres::Solve(options, &problem, &summary);
  return summary;
}

MV_BENCH(film_tracks_ceres) {
  const char* folder = std::getenv("MORAVELLE_FILM_TRACKS");
  if (!folder) {
    bench::Report("film tracks skipped: MORAVELLE_FILM_TRACKS names no folder", 0);
    return;
  }
  // Each time is the shortest of three runs; the solver starts from a fresh scene and the refinement from the same
  // perturbed start each time.
  std::map<int, std::pair<double, double>> totals;  // by threads: the solver's seconds, the refinement's
  for (const char* name : {"shot01", "shot02"}) {
    FilmShot shot;
    if (!ReadFilmShot(std::string(folder) + "/" + name + ".txt", shot)) {
      bench::Report(std::string(name) + " unreadable", 0);
      continue;
    }
    const std::string label(name);
    for (const int threads : {1, 6}) {
      const std::string at = label + ", " + std::to_string(threads) + " thread" + (threads > 1 ? "s" : "") + ": ";
      std::unique_ptr<MrvI> scene;
      double ours = 1e30;
      bool solved = true;
      int iterations = 0;  // over every pass of the last solve
      {
        const ParallelServer server(threads);
        for (int run = 0; run < 3 && solved; ++run) {
          scene = std::make_unique<MrvI>();
          LoadFilmShot(*scene, shot);
          iterations = 0;
          SolveState(*scene).SetListener([&](std::string_view line) {
            constexpr std::string_view kDone = "Optimization complete, ";
            if (const size_t at = line.find(kDone); at != std::string_view::npos)
              iterations += std::atoi(std::string(line.substr(at + kDone.size())).c_str());
          });
          // Each run is the same solve: the estimators' generator starts where it starts in a fresh program, not
          // where the solves before this one left it.
          EstimateRandom().Seed(kEstimateRandomSeed);
          Stopwatch watch;
          watch.Restart();
          solved = SolveScene(*scene, SolveOptions{});
          ours = std::min(ours, watch.Elapsed());
          SolveState(*scene).SetListener({});
        }
      }
      if (!solved) {
        bench::Report(at + "solve failed", 0);
        continue;
      }
      Bundle start = FromSolution(*scene, shot);
      if (threads == 1) {
        bench::Report(label + " cameras", start.cameras.size());
        bench::Report(label + " points", start.points.size());
        bench::Report(label + " observations", start.observations.size());
        bench::Report(label + " RMS pixels at the solver's answer", RmsPixels(start), "px");
      }
      Perturb(start);
      if (threads == 1) bench::Report(label + " RMS pixels perturbed", RmsPixels(start), "px");
      double theirs = 1e30;
      Bundle bundle;
      ceres::Solver::Summary summary;
      for (int run = 0; run < 3; ++run) {
        bundle = start;
        summary = Refine(bundle, threads);
        theirs = std::min(theirs, summary.total_time_in_seconds);
      }
      if (threads == 1) {
        bench::Report(label + " refined RMS pixels", RmsPixels(bundle), "px");
        bench::Report(label + " refinement iterations", summary.iterations.size());
        bench::Report(label + " refinement " + ceres::TerminationTypeToString(summary.termination_type) + " with " +
                          ceres::SparseLinearAlgebraLibraryTypeToString(summary.sparse_linear_algebra_library_type),
                      0);
      }
      bench::Report(at + "solve from nothing", ours, "s");
      bench::Report(at + "sparse Schur refinement", theirs, "s");
      // Where the time goes: the solve grows the problem pass by pass and iterates far more often.
      bench::Report(at + "solver iterations, all passes", iterations);
      bench::Report(at + "refinement iterations", summary.iterations.size());
      bench::Report(at + "solve's milliseconds an iteration (whole solve)", 1000 * ours / std::max(1, iterations),
                    "ms");
      bench::Report(at + "refinement's milliseconds an iteration",
                    1000 * theirs / std::max<size_t>(1, summary.iterations.size()), "ms");
      bench::Report(at + "time over the refinement", ours / theirs);
      totals[threads].first += ours;
      totals[threads].second += theirs;
    }
  }
  for (const auto& [threads, seconds] : totals) {
    bench::Report(
        "both shots, " + std::to_string(threads) + " thread" + (threads > 1 ? "s" : "") + ": time over the refinement",
        seconds.first / seconds.second);
  }
}

}  // namespace
