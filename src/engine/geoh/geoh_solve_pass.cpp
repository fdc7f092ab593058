// JeoSolver::Solve: from the previous frame's pose and the reference key frames' patterns to the frame's solution.
#include <algorithm>
#include <cmath>
#include <map>

#include "core/base/parallel.h"
#include "core/image/img_buffer.h"
#include "engine/frames/shot_cache.h"
#include "engine/geoh/geoh_fom.h"
#include "engine/geoh/geoh_joints.h"
#include "engine/geoh/geoh_node.h"
#include "engine/geoh/geoh_solver.h"
#include "engine/geoh/geoh_track.h"
#include "engine/geoh/geoh_visibility.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"

namespace {

/// Extra margin of a spinny node's samples, whose turned patches reach further.
constexpr int kCarefulMargin = 12, kSpinnyMargin = 16;

// Grows the box to take in the node's projected bounds plus its margin. Inverted bounds mean that
// nothing was projected, and the box stays as it is. Starting from the inverted box (1e30, 1e30,
// -1e30, -1e30), x bounds of 100 to 140 with a margin of 12 give 88 to 152.
void Widen(std::array<double, 4>& box, const JeoNode& node) {
  if (node.bounds[0] > node.bounds[2]) return;
  box = {std::min(box[0], node.bounds[0] - node.margin), std::min(box[1], node.bounds[1] - node.margin),
         std::max(box[2], node.bounds[2] + node.margin), std::max(box[3], node.bounds[3] + node.margin)};
}

/// The sample image of a box of frame pixels grown on every side, each edge taken to the nearest pixel.
std::optional<ZFloatImage> Extract(const ImgBuffer& image, const std::array<double, 4>& box, double grow,
                                   int channelMode) {
  // The limit itself is allowed, so a right or bottom edge can lie one past the last pixel. A left
  // edge of 99.6 grown by 2 becomes 97.6 and rounds to 98; one of 1 grown by 2 is clamped to 0.
  const auto edge = [](double v, int limit) { return int(std::clamp<long>(std::lround(v), 0, limit)); };
  ZImageRect rect{edge(box[0] - grow, image.Width()), edge(box[1] - grow, image.Height()),
                  edge(box[2] + grow, image.Width()), edge(box[3] + grow, image.Height())};
  return ZSampleImage(image, channelMode, rect);
}

/// The care filter's smoothing: in parallel for all but the smallest images. A kernel without a tail, from a care
/// filter near 0, has nothing to smooth with and leaves the image as it is.
std::optional<ZFloatImage> Smooth(const ZFloatImage& image, const std::vector<float>& kernel, int h) {
  if (h < 1) return image;
  constexpr int kSerialSide = 31;
  // One long side is enough for the parallel filter: 31 by 31 runs serially, 32 by 10 in parallel.
  return image.wid > kSerialSide || image.hei > kSerialSide ? ZFilterImageParallel(image, kernel, h, kernel, h)
                                                            : ZFilterImage(image, kernel, h, kernel, h);
}

void SamplePatterns(JeoNode& node, const ZFloatImage& image) {
  // Clearing first makes resize build fresh patterns, so nothing of an earlier key frame or of a
  // moved-from vector remains. The size must be set before the task runs, as the workers fill the
  // vector in place.
  node.patterns.clear();
  node.patterns.resize(size_t(node.SampleCount()));
  JeoRefPatTask task(node, image, node.patterns);
  RunParallel(task, node.SampleCount(), 16);
}

}  // namespace

// Describes the solve by its nodes, variables and trackers. A single tracker solved in 3D makes
// the type HybridMocap, whatever 2D trackers there are; ImageBased is left for hierarchies without
// trackers, and just those report the density settings.
GeoHAnalyticsRecord JeoSolver::Report(const JeoNode& first) const {
  std::string objects;
  bool deformer = false;
  int trackers3d = 0, trackers2d = 0;
  for (const JeoNode* node : nodes_) {
    objects += "#" + std::to_string(node->object) + "(" + std::to_string(node->ownVariables) + "v) ";
    deformer = deformer || node->inheritsMesh;
    for (const JeoTrackerEntry& entry : node->trackers) ++(entry.solved3d ? trackers3d : trackers2d);
  }
  // Each entry ends in a space, so two nodes give "#5(3v) #7(1v) " and the last space goes.
  if (!objects.empty()) objects.pop_back();
  GeoHAnalyticsRecord report{{"NObjs", std::to_string(nodes_.size())},
                             {"Objs", objects},
                             {"TotalVars", std::to_string(VariableCount())},
                             {"Deformer", deformer ? "yes" : "no"},
                             {"Type", trackers3d   ? "HybridMocap"
                                      : trackers2d ? "Hybrid2D"
                                                   : "ImageBased"}};
  if (trackers2d) report.emplace_back("Count2DTrk", std::to_string(trackers2d));
  if (trackers3d) report.emplace_back("Count3DTrk", std::to_string(trackers3d));
  if (!trackers2d && !trackers3d) {
    report.emplace_back("IsFine", Db(scene_).Get<int>(OBJECT, first.object, OBJ_GEO_IS_FINE) ? "yes" : "no");
    report.emplace_back("Effort", std::to_string(effort_));
  }
  report.emplace_back("GarbageSplines", std::to_string(garbage_.size()));
  return report;
}

// Solves the nodes from firstSolved_ on together; those before it are context that is only posed.
// With nothing free the pose is just evaluated and stored. Otherwise image samples are taken on
// the surface seen at the previous frame, their patterns read at the reference key frames, and the
// variables minimised against this frame. An evaluation searches no previous frame and caches its
// values instead of writing paths, errors and key frames.
bool JeoSolver::Solve(bool evaluation, int angleReference) {
  if (nodes_.empty()) return true;
  for (JeoNode* node : nodes_) node->poseInvalid = false;
  // With firstSolved_ past the end there are only context nodes, and nodes_[firstSolved_] below
  // would be out of range.
  if (firstSolved_ >= int(nodes_.size())) return true;
  JeoNode& first = *nodes_[firstSolved_];
  const auto solved = [&] { return std::span(nodes_).subspan(firstSolved_); };

  if (VariableCount() == 0) {
    // An evaluation leaves the context ancestors as its caller evaluated them.
    for (JeoNode* node : evaluation ? solved() : std::span(nodes_)) {
      node->SetupCamera(frame_, false);
      node->EvaluateAtFrame(frame_, false, true);
    }
    for (JeoNode* node : solved()) {
      node->GatherPoints(frame_);
      if (!evaluation) Db(scene_).Put(0.0, OBJECT, node->object, OBJ_SCNERR);
    }
    // An evaluation with nothing free caches nothing: the joints follow their lock values from frame to frame.
    if (!evaluation) {
      for (JeoNode* node : solved()) {
        Objects(scene_).SetObjTransform(node->object, frame_, {node->toWorld, KEY_KEYED}, PATH_SOLVED, angleReference);
        if (interpolate_) Objects(scene_).InterpolateObjPath(node->object, false);
        node->WriteTrackers(frame_);
      }
    }
    // The children are still solved when nothing is free here, since their pose depends on the one
    // just evaluated.
    return first.SolveChildren(frame_, direction_, interpolate_, evaluation);
  }

  bool imageBased = false;
  for (JeoNode* node : solved()) {
    node->GatherPoints(frame_);
    node->DecideImageBased(evaluation);
    imageBased = imageBased || node->imageBased;
  }
  Init(VariableCount());

  // The frame tracking continues from.
  int previous = frame_;
  // Walks against the tracking direction to the nearest frame not marked as skipped. Tracking
  // forward at frame 10 with 9 skipped gives 8. At the end of the shot without a find, previous
  // stays frame_, which will do for trackers; an image-based solve needs an earlier picture of the
  // surface and fails.
  if (!evaluation) {
    const int start = Shots(scene_).GetShotStart(shot_), end = Shots(scene_).GetShotEnd(shot_);
    const auto skipped = [&](int f) { return Db(scene_).GetOr<uint8_t>(0, SHOT, shot_, SHOT_SKIPFRAME, f) != 0; };
    int f = frame_;
    bool found = false;
    for (;;) {
      f += direction_ > 0 ? -1 : 1;
      if (f < start || f > end) break;
      if (!skipped(f)) {
        found = true;
        break;
      }
    }
    if (found) {
      previous = f;
    } else if (imageBased) {
      return Fail();
    }
  }

  // The care settings of the first solved node hold for the whole solve: 1 minimises on smoothed
  // images and then on plain ones, 2 on smoothed ones alone, and other values on plain ones alone.
  const int careful = Db(scene_).Get<int>(OBJECT, first.object, OBJ_GEO_CAREFUL);
  const double careFilter = Db(scene_).Get<double>(OBJECT, first.object, OBJ_GEO_CARE_FILTER);
  std::vector<float> kernel;
  int halfLength = 0;
  for (JeoNode* node : nodes_) node->SetupCamera(previous, false);
  if (!evaluation) nodes_.front()->EvaluateAtFrame(previous, true, false);
  // The frame the nodes are posed at. It has to follow each EvaluateAtFrame on the front node
  // below, because the key frame loop uses it to decide whether the pose must be made again.
  int evaluatedAt = previous;

  if (imageBased) {
    const bool fine = Db(scene_).Get<int>(OBJECT, first.object, OBJ_GEO_IS_FINE) != 0;
    effort_ = std::max(1, Db(scene_).Get<int>(SCENE, fine ? SCENE_GEO_FINE_DENSITY : SCENE_GEO_DENSITY));
    const JeoVisibilityBuffer here(scene_, effort_, first.camera, previous);
    for (JeoNode* node : solved()) {
      if (!node->imageBased) continue;
      // Samples are kept in the node's own space, so that they stay on the surface when the node
      // is posed at a key frame or moved by the minimiser.
      const Transform toNode = Transform::Invert(node->toWorld);
      const std::vector<Vector> surface = here.SurfacePoints(node->object);
      node->samples.Resize(int(surface.size()));
      for (int i = 0; i < int(surface.size()); ++i) node->samples.Set(i, TransformPoint(surface[i], toNode));
    }
    if (careful == 1 || careful == 2) {
      kernel = ZGaussKernel(halfLength, careFilter);
      for (JeoNode* node : solved()) {
        // The filter reads halfLength pixels beyond a patch, so the margin grows by it: a half
        // length of 5 gives 17, or 21 for a spinny node. It must be set before Widen uses it
        // below.
        if (node->imageBased) node->margin = halfLength + (node->spinny ? kSpinnyMargin : kCarefulMargin);
      }
    }
    for (JeoNode* node : solved()) {
      if (!node->imageBased) continue;
      node->ProjectAllPoints();
      Widen(box_, *node);
    }

    // Nodes that share a reference key frame are handled together, so its pose, visibility buffer
    // and image are needed once. The map would run through the keys by frame number; keyOrder
    // keeps the order in which the nodes first name them.
    std::map<int, std::vector<JeoNode*>> byKey;
    std::vector<int> keyOrder;
    for (JeoNode* node : solved()) {
      if (!node->imageBased) continue;
      const int key = ReferenceKeyFrame(node->object);
      if (key < 0) return Fail();
      if (!byKey.contains(key)) keyOrder.push_back(key);
      byKey[key].push_back(node);
    }
    for (const int key : keyOrder) {
      std::array<double, 4> keyBox = box_;
      std::optional<JeoVisibilityBuffer> there;
      // The pose is made again for another key frame, and also for the previous frame if an
      // earlier key moved the nodes away. With previous 8 and keys 0 then 8, both rounds evaluate.
      if (key != previous || evaluatedAt != previous) {
        for (JeoNode* node : nodes_) node->SetupCamera(key, false);
        nodes_.front()->EvaluateAtFrame(key, true, false);
        evaluatedAt = key;
      }
      if (key != previous) {
        keyBox = {1e30, 1e30, -1e30, -1e30};
        for (JeoNode* node : byKey[key]) {
          node->ProjectAllPoints();
          Widen(keyBox, *node);
        }
        there.emplace(scene_, effort_, first.camera, key);
        for (JeoNode* node : byKey[key]) {
          for (size_t i = 0; i < size_t(node->SampleCount()); ++i) {
            // A sample seen at the previous frame can be hidden at the key frame, where its
            // pattern would show whatever covers it, so it is dropped. With the key at the
            // previous frame no test is needed: the samples come from the surface visible there.
            if (node->IsValid(int(i)) && !there->IsVisible(node->object, node->PixelX(int(i)), node->PixelY(int(i))))
              node->DropSample(int(i));
          }
        }
      } else {
        for (JeoNode* node : byKey[key]) node->ProjectAllPoints();
      }
      const ImgPtr image = GetShotCache(scene_, shot_).GetImage(key);
      if (!image) continue;
      const std::optional<ZFloatImage> sample = Extract(*image, keyBox, 2, first.channelMode);
      if (!sample) continue;
      for (JeoNode* node : byKey[key]) {
        // The camera in the node's space at the key frame. It must be taken now, as the next key
        // poses the nodes elsewhere.
        node->referenceTransform = Transform::Invert(node->toWorld) * node->cameraTransform;
        if (careful != 2) SamplePatterns(*node, *sample);
      }
      if (careful == 1 || careful == 2) {
        const std::optional<ZFloatImage> smoothed = Smooth(*sample, kernel, halfLength);
        for (JeoNode* node : byKey[key]) {
          // Sets the plain patterns aside for the second minimisation before the smoothed ones
          // take their place.
          if (careful == 1) node->savedPatterns = std::move(node->patterns);
          SamplePatterns(*node, smoothed ? *smoothed : ZFloatImage());
        }
      }
    }
    // The loop leaves the nodes at the last key sampled. The solve starts from the previous
    // frame's pose, so that is put back before the parameters are accepted below.
    if (evaluatedAt != previous) {
      for (JeoNode* node : nodes_) node->SetupCamera(previous, false);
      nodes_.front()->EvaluateAtFrame(previous, true, false);
    }
  }

  for (JeoNode* node : nodes_) node->SetupCamera(frame_, false);
  for (JeoNode* node : solved()) node->AcceptParams(false, -1);

  if (imageBased) {
    frameImage_ = GetShotCache(scene_, shot_).GetImage(frame_);
    if (frameImage_) {
      std::array<double, 4> region{0, 0, double(frameImage_->Width()), double(frameImage_->Height())};
      double grow = 0;
      // Unless the node is unbound, or nothing was projected, only the surroundings of the
      // previous projection are sampled. A box 64 wide and 40 high with an overscan of 0.5 grows
      // by 64 * 0.5 + 2 = 34 pixels on each side, which bounds how far the surface may move
      // between frames.
      if (!Db(scene_).Get<int>(OBJECT, first.object, OBJ_GEO_UNBOUND) && box_[0] <= box_[2]) {
        region = box_;
        const double overscan = Db(scene_).Get<double>(OBJECT, first.object, OBJ_GEO_OVERSCAN);
        grow = std::max({0.0, box_[2] - box_[0], box_[3] - box_[1]}) * overscan + 2;
      }
      sampleImage_ = Extract(*frameImage_, region, grow, first.channelMode);
      if (sampleImage_) fomTask_ = std::make_unique<JeoComputeFOMTask>(sampleImage_->channels);
      alphaMode_ = GeoAlphaMode(*frameImage_, Db(scene_).Get<int>(SHOT, shot_, SHOT_GEO_ALPHA_POLARITY));
    }
  }
  if (shot_ >= 0) {
    const ShotImageSize size = Shots(scene_).GetShotImageSize(shot_);
    garbage_ = GarbageSpanTables(scene_, shot_, frame_, size.width, size.height);
  }

  if (evaluation) {
    for (JeoNode* node : solved()) node->EvaluateAtFrame(frame_, false, true);
  } else {
    // Only the context ancestors move to this frame's pose; the solved nodes keep their parameters
    // from the previous frame as the starting guess.
    for (int k = 0; k < firstSolved_; ++k) nodes_[k]->EvaluateAtFrame(frame_, false, false);
  }
  // Variable i stands for parameter params_[i] of node owners_[i], so the nodes must have their
  // applied values before this.
  for (int i = 0; i < VariableCount(); ++i) x[i] = owners_[i]->applied[params_[i]];

  if (imageBased && (careful == 1 || careful == 2) && sampleImage_) {
    // The plain image is set aside because Minimize reads sampleImage_; it returns after the
    // smoothed pass. Image and patterns must be of the same kind in each pass, so for careful 1
    // the plain patterns come back with it. Nothing resets the variables between the two passes.
    std::optional<ZFloatImage> plain = std::move(sampleImage_);
    sampleImage_ = Smooth(*plain, kernel, halfLength);
    Minimize();
    sampleImage_ = std::move(plain);
    if (careful == 1) {
      for (JeoNode* node : solved()) {
        // A node without saved patterns keeps what it has, rather than having it replaced by an
        // empty set.
        if (!node->savedPatterns.empty()) node->patterns = std::move(node->savedPatterns);
      }
      Minimize();
    }
  } else {
    Minimize();
  }

  if (!evaluation) {
    // Image-based, the error is a percentage per channel: 0.06 over three colour channels gives 2.
    // Otherwise it is a length in pixels: an objective of 0.0001 at a width of 1920 gives 0.5 *
    // 0.01 * 1920 = 9.6.
    const double f = finalObjective;
    const double error =
        imageBased ? 100 * f / (first.channelMode == GEO_CHANNEL_COLOR ? 3 : 1) : 0.5 * std::sqrt(f) * first.width;
    Db(scene_).Put(float(error), OBJECT, first.object, OBJ_GEO_FRAME_ERROR, frame_);
    UpdateGeoTotalError(scene_, first.object);
  }
  bool failedReads = false;
  for (JeoNode* node : solved()) failedReads = failedReads || node->outOfImage;
  frameImage_.reset();
  sampleImage_.reset();

  if (evaluation) {
    for (JeoNode* node : solved()) CacheGeoValues(scene_, node->object, node->applied);
  } else {
    for (JeoNode* node : solved()) {
      // The nodes were solved as one, with one error that the first node holds; the others get 0.
      if (node != &first) {
        Db(scene_).Put(0.0f, OBJECT, node->object, OBJ_GEO_FRAME_ERROR, frame_);
        Db(scene_).Put(0.0, OBJECT, node->object, OBJ_SCNERR);
      }
      Objects(scene_).SetObjTransform(node->object, frame_, {node->toWorld, KEY_KEYED}, PATH_SOLVED);
      if (interpolate_) Objects(scene_).InterpolateObjPath(node->object, false);
      node->WriteTrackers(frame_);
      node->MarkTrackersSolved();
    }
    for (JeoNode* node : solved()) {
      const int every = Db(scene_).Get<int>(OBJECT, node->object, OBJ_GEO_KEY_EVERY);
      // A new key frame is added once the frame is further than the interval from the reference:
      // with 10 and a key at 20, frame 30 adds none and 31 does. An interval of 0 turns this off.
      if (every != 0 && std::abs(frame_ - ReferenceKeyFrame(node->object)) > every) AddKeyFrame(*node);
    }
    AddGeoHAnalyticsReport(Report(first));
  }
  // SolveChildren stands first so that the children are solved even after failed reads, which make
  // the result false although this frame's pose has been kept.
  return first.SolveChildren(frame_, direction_, interpolate_, evaluation) && !failedReads;
}
