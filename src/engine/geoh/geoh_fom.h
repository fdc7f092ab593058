// The two patch tasks of image-based GeoH nodes: reference patterns at the key frame, and the figure of merit of each
// sample at the frame being tracked. Each item is one sample and writes only that sample's entries.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "core/base/parallel.h"
#include "engine/geoh/geoh_patch.h"

struct JeoNode;
struct JeoNodeEval;

/// Gives each valid sample whose upright patch lies inside the image that patch as its reference pattern. Entries of
/// the other samples are left as they are, so the array must hold nulls before the run.
class JeoRefPatTask final : public ParallelTask {
 public:
  JeoRefPatTask(const JeoNode& node, const ZFloatImage& image, std::vector<std::unique_ptr<Patch>>& patterns)
      : node_(node), image_(image), patterns_(patterns) {}
  void Run(int first, int count, int worker) override;

 private:
  const JeoNode& node_;
  const ZFloatImage& image_;
  std::vector<std::unique_ptr<Patch>>& patterns_;
};

/// Compares the patch at each sample's projected position with its reference pattern, in a scratch pattern of the
/// running worker's own. Made once for a solver, with the channel count of its sampled image; bound to one node and
/// record for each run.
class JeoComputeFOMTask final : public ParallelTask {
 public:
  explicit JeoComputeFOMTask(int channels);
  void Bind(const JeoNode& node, JeoNodeEval& record, const ZFloatImage& image, double normaliser, MvPoint roll);
  void Run(int first, int count, int worker) override;
  /// A patch of the last run left the image.
  bool OutOfImage() const { return outOfImage_.load(std::memory_order_relaxed) != 0; }

 private:
  int workers_;
  std::vector<Patch> scratch_;
  std::atomic<int> outOfImage_ = 0;
  const JeoNode* node_ = nullptr;
  JeoNodeEval* record_ = nullptr;
  const ZFloatImage* image_ = nullptr;
  double normaliser_ = 1;
  /// Cosine and sine of a spinny node's roll; (1, 0) for an upright one.
  MvPoint roll_{1, 0};
};
