#include "engine/calibration/grid_detect.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/base/parallel.h"
#include "core/image/kernels.h"
#include "engine/autotrack/blips/blip_filters.h"
#include "engine/autotrack/blips/spot_detector.h"
#include "engine/frames/shot_cache.h"
#include "engine/tracking/track_match.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/delete_items.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"

namespace {

// Image rows are read and written at most this many pixels at a time.
constexpr int kRowChunk = 128;

/// `count` luma values of row y from column x on.
void ReadLumaSpan(const ImgBuffer& image, int x, int y, int count, float* out) {
  for (int done = 0; done < count; done += kRowChunk)
    image.GetRowLuma(x + done, y, std::min(kRowChunk, count - done), out + done);
}

void ReadLumaRow(const ImgBuffer& image, int y, int width, float* out) { ReadLumaSpan(image, 0, y, width, out); }

void WriteLumaRow(ImgBuffer& image, int y, int width, const float* row) {
  for (int x = 0; x < width; x += kRowChunk) image.PutMonoRowFloat(x, y, std::min(kRowChunk, width - x), row + x);
}

// Detections weaker than this (in 16-bit grey levels between a feature and its surrounding ring) are not features.
constexpr int kLeastRawContrast = 257;
// ... and those weaker than this take part in merging but make no tracker.
constexpr int kLeastTrackerContrast = 2560;
// How far a tracker may move onto its feature, in pixels.
constexpr double kSnapPixels = 3.0;

// The minimum of a 3 x 3 neighbourhood: no neighbour lower, and at most one equal, so that a two-pixel plateau
// passes and a larger one does not.
bool IsLocalMinimum(const uint16_t* pixel, int stride) {
  const int centre = *pixel;
  int equal = 0;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      if (dx == 0 && dy == 0) continue;
      const int value = pixel[dy * stride + dx];
      if (value < centre) return false;
      if (value == centre && ++equal > 1) return false;
    }
  }
  return true;
}

struct CheckerStats {
  float level = 0, halfContrast = 0;
};

// The two grey levels of the board, from its central quarter: the mean splits the pixels into dark and light squares.
CheckerStats MeasureCheckerLevels(const ImgBuffer& image) {
  const int width = image.Width(), height = image.Height();
  const int x0 = 3 * width / 8, x1 = 5 * width / 8, y0 = 3 * height / 8, y1 = 5 * height / 8;
  const int n = x1 - x0 + 1;
  std::vector<float> row(size_t(std::max(n, 1)));
  double sum = 0;
  long count = 0;
  for (int y = y0; y <= y1; y += 3) {
    ReadLumaSpan(image, x0, y, n, row.data());
    for (int i = 0; i < n; ++i) sum += row[i];
    count += n;
  }
  const double mean = count > 0 ? sum / count : 0;
  double lo = 0, hi = 0;
  long nLo = 0, nHi = 0;
  for (int y = y0; y <= y1; ++y) {
    ReadLumaSpan(image, x0, y, n, row.data());
    for (int i = 0; i < n; ++i) {
      if (row[i] < mean) {
        lo += row[i];
        ++nLo;
      } else {
        hi += row[i];
        ++nHi;
      }
    }
  }
  if (nLo == 0 || nHi == 0) return {};
  lo /= double(nLo);
  hi /= double(nHi);
  return {float((lo + hi) / 2), float((hi - lo) / 2)};
}

ImgPtr UniformImage(int width, int height, float value) {
  ImgPtr out = ImgBuffer::CreateMono(width, height, kDepthFloat);
  std::vector<float> row(size_t(std::max(width, 1)), value);
  for (int y = 0; y < height; ++y) WriteLumaRow(*out, y, width, row.data());
  return out;
}

// Whether features lie on a lattice, seen through a lens and in perspective. A node inside a lattice is the middle of
// two rows that cross: among its nearest neighbours are two, in directions well apart, whose mirror images through
// the node are other nodes about as far on the other side. The inner nodes of a target in view are two thirds or more
// of what the detectors find on it, clutter included; scattered features of a natural scene (a rendered courtyard)
// have such a node for about one in thirty.
constexpr int kLatticeNeighbours = 4;
constexpr double kMirrorTolerance = 0.25;  // of the distance to the neighbour
constexpr double kLeastCrossing = 0.5;
constexpr double kLeastLatticeShare = 0.25;
constexpr size_t kLeastLatticeNodes = 4;

}  // namespace

bool FormLattice(std::vector<MvPoint> points) {
  if (points.size() < kLeastLatticeNodes) return false;
  std::sort(points.begin(), points.end(), [](const MvPoint& a, const MvPoint& b) { return a.x < b.x; });
  const auto distance2 = [](const MvPoint& a, const MvPoint& b) {
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
  };
  // Whether some point lies within `radius` of `at`; the points are in order of x.
  const auto anyNear = [&](const MvPoint& at, double radius) {
    auto it = std::lower_bound(points.begin(), points.end(), at.x - radius,
                               [](const MvPoint& p, double x) { return p.x < x; });
    for (; it != points.end() && it->x <= at.x + radius; ++it)
      if (distance2(*it, at) <= radius * radius) return true;
    return false;
  };
  // A node inside the lattice is the middle of two rows that cross: two mirrored neighbours in directions at least
  // kLeastCrossing apart (as the sine of their angle).
  size_t onLattice = 0;
  std::vector<std::pair<double, size_t>> nearest;
  for (size_t i = 0; i < points.size(); ++i) {
    nearest.clear();
    for (size_t j = 0; j < points.size(); ++j)
      if (j != i) nearest.emplace_back(distance2(points[i], points[j]), j);
    const size_t k = std::min<size_t>(kLatticeNeighbours, nearest.size());
    std::partial_sort(nearest.begin(), nearest.begin() + ptrdiff_t(k), nearest.end());
    const MvPoint& p = points[i];
    std::vector<MvPoint> rows;
    for (size_t n = 0; n < k; ++n) {
      const MvPoint& q = points[nearest[n].second];
      const double length = std::sqrt(nearest[n].first);
      if (!(length > 0) || !anyNear({2 * p.x - q.x, 2 * p.y - q.y}, kMirrorTolerance * length)) continue;
      const MvPoint direction{(q.x - p.x) / length, (q.y - p.y) / length};
      if (std::any_of(rows.begin(), rows.end(), [&](const MvPoint& row) {
            return std::abs(row.x * direction.y - row.y * direction.x) >= kLeastCrossing;
          })) {
        ++onLattice;
        break;
      }
      rows.push_back(direction);
    }
  }
  return double(onLattice) >= kLeastLatticeShare * double(points.size());
}

namespace {

// The corner filter correlates the image with w(r) e^(i 2 theta), w = r e^(-r^2): a checkerboard corner, whose
// quadrants alternate, answers strongly at any orientation, an edge or a flat area hardly at all. The kernel is
// separable into row taps, so each output row is a sum of scaled input rows. Item i of the task is the row
// halfHeight + i, the rows that the kernel fits in: it writes the filter's energy R = A^2 + B^2 into that row of
// `output` and keeps each worker's largest R.
class LGCheckerTask final : public ParallelTask {
 public:
  LGCheckerTask(const ImgBuffer& source, ImgBuffer& output, CheckerStats stats, int halfWidth, int halfHeight, float qx,
                float qy)
      : source_(source),
        output_(output),
        width_(source.Width()),
        height_(source.Height()),
        level_(stats.level),
        halfContrast_(stats.halfContrast),
        halfWidth_(halfWidth),
        halfHeight_(halfHeight),
        rowStride_((width_ + 15) & ~15),
        scratch_(size_t(ParallelSlotCount()) * 3 * size_t(rowStride_)),
        maxima_(size_t(ParallelSlotCount())) {
    const int taps = 2 * halfWidth + 1, kernelRows = 2 * halfHeight + 1;
    kernelA_.resize(size_t(taps * kernelRows));
    kernelB_.resize(kernelA_.size());
    double sumA = 0, sumB = 0;
    for (int r = 0; r < kernelRows; ++r) {
      for (int n = -halfWidth; n <= halfWidth; ++n) {
        const float x = float(n) * qx, y = float(r - halfHeight) * qy;
        const double theta = 2 * std::atan2(double(y), double(x)), rho2 = double(x) * x + double(y) * y;
        const double w = std::sqrt(rho2) * std::exp(-rho2);
        const size_t at = size_t(r * taps + n + halfWidth);
        kernelA_[at] = float(w * std::cos(theta));
        kernelB_[at] = float(w * std::sin(theta));
        sumA += std::abs(kernelA_[at]);
        sumB += std::abs(kernelB_[at]);
      }
    }
    for (float& k : kernelA_) k = float(k / (sumA * halfContrast_));
    for (float& k : kernelB_) k = float(k / (sumB * halfContrast_));
  }

  void Run(int first, int count, int worker) override {
    float* line = &scratch_[size_t(worker) * 3 * size_t(rowStride_)];
    float* accA = line + rowStride_;
    float* accB = accA + rowStride_;
    const int taps = 2 * halfWidth_ + 1, span = width_ - 2 * halfWidth_;
    float& largest = maxima_[size_t(worker)].value;
    for (int y = halfHeight_ + first; y < halfHeight_ + first + count; ++y) {
      std::fill_n(accA, width_, 0.0f);
      std::fill_n(accB, width_, 0.0f);
      for (int r = -halfHeight_; r <= halfHeight_; ++r) {
        ReadLumaRow(source_, y + r, width_, line);
        for (int x = 0; x < width_; ++x) line[x] -= level_;
        const float* ka = &kernelA_[size_t((r + halfHeight_) * taps)];
        const float* kb = &kernelB_[size_t((r + halfHeight_) * taps)];
        for (int d = 0; d < taps; ++d) {
          AddScaledFloats(accA + halfWidth_, line + d, span, ka[d]);
          AddScaledFloats(accB + halfWidth_, line + d, span, kb[d]);
        }
      }
      for (int x = 0; x < width_; ++x) {
        accA[x] = accA[x] * accA[x] + accB[x] * accB[x];
        largest = std::max(largest, accA[x]);
      }
      WriteLumaRow(output_, y, width_, accA);
    }
  }

  float Largest() const {
    float largest = 0;
    for (const WorkerMaximum& maximum : maxima_) largest = std::max(largest, maximum.value);
    return largest;
  }

 private:
  // Each on a cache line of its own, as the workers raise them at once.
  struct alignas(64) WorkerMaximum {
    float value = 0;
  };

  const ImgBuffer& source_;
  ImgBuffer& output_;
  const int width_, height_;
  const float level_, halfContrast_;
  const int halfWidth_, halfHeight_;  // of the kernels, in columns and rows
  const int rowStride_;               // the width rounded up to a multiple of 16
  std::vector<float> kernelA_, kernelB_;
  // Each worker's row, accumulator A and accumulator B, rowStride_ floats each.
  std::vector<float> scratch_;
  std::vector<WorkerMaximum> maxima_;
};

// Snaps each new tracker onto its feature at the frame. Each item writes only its own slots; the scene is written
// afterwards, on the calling thread.
class LGFindTask final : public ParallelTask {
 public:
  LGFindTask(MrvI& scene, int frame) : scene_(scene), frame_(frame) {}

  void Add(int tracker) { trackers_.push_back(tracker); }
  int Count() const { return int(trackers_.size()); }

  void Run(int first, int count, int) override {
    for (int i = first; i < first + count; ++i) {
      const int tracker = trackers_[size_t(i)];
      const PatternMatch match =
          MatchTrackerAtFrame(scene_, tracker, frame_, Trackers(scene_).GetTkUV(tracker, frame_), kSnapPixels);
      succeeded_[size_t(i)] = match ? 1 : 0;
      if (!match) continue;
      positions_[size_t(i)] = match.position;
      foms_[size_t(i)] = match.fom;
    }
  }

  /// Over the parallel server's workers, about four chunks each; inline in item order without workers.
  void RunAll() {
    positions_.assign(trackers_.size(), {});
    foms_.assign(trackers_.size(), 0);
    succeeded_.assign(trackers_.size(), 0);
    RunParallel(*this, Count(), std::max(1, ParallelChunk(Count(), 4)));
  }

  /// Sets the key and the tracked position of each tracker that found its feature.
  void ApplyMatches() const {
    for (size_t i = 0; i < trackers_.size(); ++i) {
      if (!succeeded_[i]) continue;
      const int tracker = trackers_[i];
      const int status = Trackers(scene_).GetTkStatus(tracker, frame_);
      Trackers(scene_).SetTkKey(tracker, frame_, positions_[i]);
      Trackers(scene_).SetTkPos(tracker, frame_, status, positions_[i], false, foms_[i]);
    }
  }

 private:
  MrvI& scene_;
  const int frame_;
  std::vector<int> trackers_;
  std::vector<MvPoint> positions_;
  std::vector<double> foms_;
  std::vector<uint8_t> succeeded_;
};

}  // namespace

ImgPtr CheckeredCorners(const ImgBuffer& image, double scale, double aspect) {
  const int width = std::max(image.Width(), 0), height = std::max(image.Height(), 0);
  ImgPtr out = UniformImage(width, height, 1);
  if (width <= 0 || height <= 0 || !(scale > 0) || !(aspect > 0)) return out;
  const double pixelAspect = height * aspect / width;
  const int halfWidth = std::max(1, int(std::rint(2.8 * scale)));
  const int halfHeight = std::max(1, int(std::rint(2.8 * scale / pixelAspect)));
  const float qx = float(1 / scale), qy = float(pixelAspect / scale);
  const CheckerStats stats = MeasureCheckerLevels(image);
  if (!(stats.halfContrast > 0) || 2 * halfWidth >= width || 2 * halfHeight >= height) return out;

  // The rows the kernel does not fit in have no response.
  const std::vector<float> zeros(size_t(width), 0.0f);
  for (int y = 0; y < halfHeight; ++y) WriteLumaRow(*out, y, width, zeros.data());
  for (int y = height - halfHeight; y < height; ++y) WriteLumaRow(*out, y, width, zeros.data());
  LGCheckerTask task(image, *out, stats, halfWidth, halfHeight, qx, qy);
  RunParallel(task, height - 2 * halfHeight, 1);
  const float largest = task.Largest();
  if (!(largest > 0)) return UniformImage(width, height, 1);
  // Corners dark: 0 at the strongest response.
  std::vector<float> row(static_cast<size_t>(width));
  for (int y = 0; y < height; ++y) {
    ReadLumaRow(*out, y, width, row.data());
    for (float& value : row) value = std::max(0.0f, 1 - 1.2f * value / largest);
    WriteLumaRow(*out, y, width, row.data());
  }
  return out;
}

void MergeGridCandidates(std::vector<GridCandidate>& candidates, double toleranceU, double toleranceV,
                         const std::function<void(GridCandidate& kept, const GridCandidate& gone)>& merged) {
  for (size_t l = 0; l < candidates.size(); ++l) {
    GridCandidate& kept = candidates[l];
    int count = 1;
    double u = kept.u, v = kept.v;
    for (size_t m = l + 1; m < candidates.size();) {
      const GridCandidate& other = candidates[m];
      if (other.v - v > toleranceV) break;
      if (std::abs(u - other.u) < toleranceU && std::abs(v - other.v) < toleranceV) {
        u = (count * u + other.u) / (count + 1);
        v = (count * v + other.v) / (count + 1);
        ++count;
        if (merged) merged(kept, other);
        candidates.erase(candidates.begin() + ptrdiff_t(m));
      } else {
        ++m;
      }
    }
    kept.u = float(u);
    kept.v = float(v);
    kept.mergeCount = uint16_t(std::min(count, 65535));
  }
}

void MergeTrackedCandidates(std::vector<GridCandidate>& candidates, double toleranceU, double toleranceV,
                            const std::function<void(const GridCandidate&)>& removed) {
  // The merge stops looking once v is past the tolerance, so it needs v order; the given order picks who stays.
  std::unordered_map<int64_t, size_t> rank;
  for (size_t k = 0; k < candidates.size(); ++k) rank.emplace(candidates[k].trackerId, k);
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const GridCandidate& a, const GridCandidate& b) { return a.v < b.v; });
  MergeGridCandidates(candidates, toleranceU, toleranceV, [&](GridCandidate& kept, const GridCandidate& gone) {
    if (rank[gone.trackerId] < rank[kept.trackerId]) {
      const GridCandidate later = kept;
      kept.trackerId = gone.trackerId;
      kept.contrast = gone.contrast;
      removed(later);
    } else {
      removed(gone);
    }
  });
}

std::vector<GridCandidate> FindGridCandidates(const BWImage& grey, double pixelAspect) {
  std::vector<GridCandidate> candidates;
  const int width = grey.width, height = grey.height;
  if (width <= 0 || height <= 0 || !(pixelAspect > 0)) return candidates;
  // The feature size follows the image width: 13 pixels at 1920.
  const int o = int(std::rint(width * 12.0 / 1920));
  int ox = o | 1, oy = int(std::rint(ox / pixelAspect)) | 1;
  if (ox < 4) ox = 3;
  if (oy < 4) oy = 3;
  // The ring around a feature reaches its margins. The smoothing leaves the columns and rows its kernels can't fill
  // at 0, so the scan stays clear of those too; the ring reads the source, which has no such border.
  BlurWorkspace workspace;
  const Image16& smooth = BlurImage16(grey, {ox, oy, false}, workspace);
  const int ringX = ox - 1 + (ox - 1) / 4, ringY = oy - 1 + (oy - 1) / 4;
  const int marginX = std::max(ringX, workspace.borderX + 2), marginY = std::max(ringY, workspace.borderY + 2);
  if (2 * marginX >= width || 2 * marginY >= height) return candidates;
  const RingKernel ring = MakeRingKernel(2 * ringX + 1, 2 * ringY + 1);
  for (int j = marginY; j < height - marginY; ++j) {
    for (int k = marginX; k < width - marginX; ++k) {
      const uint16_t* pixel = smooth.Row(j) + k;
      if (!IsLocalMinimum(pixel, smooth.stride)) continue;
      const int contrast = std::abs(ring.Mean(grey, k, j) - int(*pixel));
      if (contrast < kLeastRawContrast || !FitBlipPeak(pixel, smooth.stride)) continue;
      candidates.push_back({.u = float((k + 0.5) * 2 / width - 1),
                            .v = float((j + 0.5) * 2 / height - 1),
                            .contrast = uint16_t(std::min(contrast, 65535))});
    }
  }
  MergeGridCandidates(candidates, 4.0 * pixelAspect / height, 4.0 / height);
  return candidates;
}

int CreateLensGridTrackers(MrvI& scene, int object, int frame, bool checkerboard) {
  const int shot = Objects(scene).GetObjShot(object);
  if (shot < 0) return 0;
  const ShotImageSize size = Shots(scene).GetShotImageSize(shot);
  const double aspect = Shots(scene).GetShotAspect(shot);
  if (size.width <= 0 || size.height <= 0 || !(aspect > 0)) return 0;
  const double pixelAspect = size.height * aspect / size.width;
  ShotCache& cache = GetShotCache(scene, shot);

  BWImage grey;
  if (checkerboard) {
    const ImgPtr response = CheckeredCorners(*cache.GetImage(frame), 4.0, aspect);
    if (response->Width() != size.width || response->Height() != size.height) return 0;
    grey.width = size.width;
    grey.height = size.height;
    grey.stride = (size.width + 7) & ~7;
    grey.values.assign(size_t(grey.stride) * (size.height + 1), 0);
    std::vector<float> row(size_t(size.width), 0.0f);
    for (int y = 0; y < size.height; ++y) {
      ReadLumaRow(*response, y, size.width, row.data());
      uint16_t* out = grey.Row(y);
      for (int x = 0; x < size.width; ++x)
        out[x] = uint16_t(std::clamp(std::lrint(double(row[size_t(x)]) * 65535), 0L, 65535L));
    }
  } else {
    cache.GetBWImage(frame, grey);
  }
  std::vector<GridCandidate> candidates = FindGridCandidates(grey, pixelAspect);
  std::erase_if(candidates, [](const GridCandidate& c) { return c.contrast < kLeastTrackerContrast; });

  // One symmetric tracker on each feature, sized to it.
  const int o = int(std::rint(size.width * 12.0 / 1920));
  Trackers(scene).ClearTkSelection();
  LGFindTask snap(scene, frame);
  for (GridCandidate& candidate : candidates) {
    const int tracker = Trackers(scene).NewTracker(object);
    if (Trackers(scene).IsTkDone(tracker))
      Windows(scene).WarnLocked();
    else
      Db(scene).Put(TKTYPE_SYMMETRIC, TRACKER, tracker, TRACKER_TYPE);
    const MvPoint at{candidate.u, candidate.v};
    Trackers(scene).SetTkSizeAspectKey(tracker, frame, 2.0 * o / size.width, 1.0);
    Trackers(scene).SetTkSearchSizeKey(tracker, frame, {0.015, 0.02});
    Trackers(scene).SetTkEnabled(tracker, frame, true);
    Trackers(scene).SetTkKey(tracker, frame, at);
    Trackers(scene).SetTkPos(tracker, frame, TK_TRACKED | TK_ENABLED | TK_VALID | TK_KEYED, at);
    candidate.trackerId = Trackers(scene).GetTkUid(tracker);
    snap.Add(tracker);
  }

  // Each tracker snaps onto its feature.
  snap.RunAll();
  snap.ApplyMatches();

  // Trackers that converged onto one feature: the first stays.
  for (GridCandidate& candidate : candidates) {
    const int tracker = Trackers(scene).FindTkByUid(candidate.trackerId);
    if (tracker < 0) continue;
    const MvPoint at = Trackers(scene).GetTkUV(tracker, frame);
    candidate.u = float(at.x);
    candidate.v = float(at.y);
  }
  int removed = 0;
  MergeTrackedCandidates(candidates, 4.0 * pixelAspect / size.height, 4.0 / size.height,
                         [&](const GridCandidate& gone) {
                           if (const int tracker = Trackers(scene).FindTkByUid(gone.trackerId); tracker >= 0) {
                             Trackers(scene).SetTkSelected(tracker);
                             ++removed;
                           }
                         });
  if (removed > 0) DeleteSelectedTrackers(scene);

  return 1;
}
