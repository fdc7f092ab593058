/*
 * Cuts patches from an image around a GeoH node's projected samples, to keep as references or to
 * score against them. Scoring reads the node's stored patterns, so these must exist first, and
 * Bind must come before each scoring run.
 */
#include "engine/geoh/geoh_fom.h"

#include "engine/geoh/geoh_node.h"
#include "engine/geoh/geoh_solver.h"

void JeoRefPatTask::Run(int first, int count, int) {
  for (int i = first; i < first + count; ++i) {
    if (!node_.IsValid(i)) continue;
    auto pattern = std::make_unique<Patch>(JEOPROBE_SIZE, JEOPROBE_SIZE, image_.channels);
    if (JeoSamplePatchAligned(image_, *pattern, node_.PixelX(i), node_.PixelY(i))) patterns_[i] = std::move(pattern);
  }
}

// At least one scratch patch is made, since Run takes the worker number modulo their count.
JeoComputeFOMTask::JeoComputeFOMTask(int channels) : workers_(std::max(1, ParallelSlotCount())) {
  scratch_.reserve(workers_);
  for (int k = 0; k < workers_; ++k) scratch_.emplace_back(JEOPROBE_SIZE, JEOPROBE_SIZE, channels);
}

void JeoComputeFOMTask::Bind(const JeoNode& node, JeoNodeEval& record, const ZFloatImage& image, double normaliser,
                             MvPoint roll) {
  node_ = &node, record_ = &record, image_ = &image, normaliser_ = normaliser, roll_ = roll;
  outOfImage_.store(0, std::memory_order_relaxed);
}

void JeoComputeFOMTask::Run(int first, int count, int worker) {
  const JeoNode& node = *node_;
  const Patch& window = JeoWindow();
  Patch& scratch = scratch_[size_t(worker) % scratch_.size()];
  for (int i = first; i < first + count; ++i) {
    // A pattern list shorter than the sample count reads as missing references.
    const Patch* reference = size_t(i) < node.patterns.size() ? node.patterns[i].get() : nullptr;
    auto& pair = record_->pairs[i];
    if (!node.IsValid(i) || !reference) {
      // The second value is 1 for a compared sample and 0 for a skipped one; a missing reference
      // does not count as out of image.
      pair = {0, 0};
      continue;
    }
    const bool inside = node.spinny ? JeoSamplePatch(*image_, scratch, node.PixelX(i), node.PixelY(i), roll_)
                                    : JeoSamplePatchAligned(*image_, scratch, node.PixelX(i), node.PixelY(i));
    if (!inside) {
      pair = {0, 0};
      outOfImage_.store(1, std::memory_order_relaxed);
      continue;
    }
    pair = {normaliser_ * JeoComparePatch(*reference, scratch, window), 1};
  }
}
