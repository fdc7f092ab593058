// One GeoH solve of one frame: the variables, the objective and the pass around the minimiser.
#include "engine/geoh/geoh_solver.h"

#include <algorithm>
#include <cmath>

#include "core/base/parallel.h"
#include "core/image/img_buffer.h"
#include "engine/frames/shot_cache.h"
#include "engine/geoh/geoh_fom.h"
#include "engine/geoh/geoh_joints.h"
#include "engine/geoh/geoh_node.h"
#include "engine/geoh/geoh_visibility.h"
#include "engine/roto/roto_layers.h"
#include "scene/db/bin_key.h"
#include "scene/db/node.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"

namespace {

// The values of a spline that make it no garbage matte.
constexpr int kSplineSubKind = 12, kSplineMatteKind = 13;

// Packs four characters into an int with the first in the top byte, so "JOvl" becomes 0x4A4F766C.
// The parameter type admits only a four-character literal with its terminator, and the cast to
// uint8_t keeps a negative char from spreading its sign into the other bytes.
constexpr int MakeKind(const char (&text)[5]) {
  return int(uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
             uint32_t(uint8_t(text[3])));
}
constexpr int kValuesScratch = MakeKind("JOvl");

// Both functions below cast whatever they find under kValuesScratch to this type without a check,
// so no other type may be stored under that kind.
class JeoValuesScratch final : public NodeScratch {
 public:
  explicit JeoValuesScratch(const std::array<double, 6>& v) : NodeScratch(kValuesScratch), values(v) {}
  int64_t Size() const override { return 72; }
  std::array<double, 6> values;
};

}  // namespace

std::optional<std::array<double, 6>> CachedGeoValues(const MrvI& scene, int object) {
  if (const auto* record =
          static_cast<const JeoValuesScratch*>(Db(scene).FindScratch(kValuesScratch, {OBJECT, object})))
    return record->values;
  return std::nullopt;
}

// An existing record is overwritten in place, so repeated solves don't pile up records for one
// object.
void CacheGeoValues(const MrvI& scene, int object, const std::array<double, 6>& values) {
  if (auto* record = static_cast<JeoValuesScratch*>(Db(scene).FindScratch(kValuesScratch, {OBJECT, object}))) {
    record->values = values;
  } else {
    Db(scene).AddScratch(std::make_unique<JeoValuesScratch>(values), {OBJECT, object});
  }
}

int GeoAlphaMode(const ImgBuffer& frame, int shotSetting) { return frame.HasAlpha() ? shotSetting : 0; }

std::vector<std::vector<std::vector<std::pair<double, double>>>> GarbageSpanTables(const MrvI& scene, int shot,
                                                                                   int frame, int width, int height) {
  const Scene& db = Db(scene);
  std::vector<std::vector<std::vector<std::pair<double, double>>>> tables;
  const double aspect = db.Get<double>(SHOT, shot, SHOT_ASPECT);
  for (int spline = 0; spline < db.CountOrZero(SPLINE); ++spline) {
    // Only splines of this shot that belong to no object (-1) can cover samples.
    if (db.Get<int>(SPLINE, spline, SPLINE_SHOT) != shot || db.Get<int>(SPLINE, spline, SPLINE_OBJ) != -1) continue;
    const int matte = db.GetOr<int>(0, SPLINE, spline, kSplineMatteKind);
    // A value that isn't stored reads as 0, so a spline with neither value counts as a garbage
    // matte.
    if (db.GetOr<int>(0, SPLINE, spline, kSplineSubKind) != 0 || matte == 1 || matte == 2) continue;
    if (!IsOnAt(db.List<EnableKey>(SPLINE, spline, SPLINE_ENA), frame)) continue;
    const scene::Spline layer(scene, spline, frame);
    std::vector<std::vector<std::pair<double, double>>> table;
    for (const std::vector<double>& crossings : layer.RowCrossings(width, height, aspect)) {
      // A row without crossings still gets its empty entry, because Hidden uses the image row as
      // the index.
      auto& row = table.emplace_back();
      // Crossings pair up as start and end: 10, 20, 35, 50 gives (10, 20) and (35, 50). An
      // unpaired last one is dropped, and writing the test as i + 1 keeps an empty row from
      // wrapping below zero.
      for (size_t i = 0; i + 1 < crossings.size(); i += 2) row.emplace_back(crossings[i], crossings[i + 1]);
    }
    tables.push_back(std::move(table));
  }
  return tables;
}

// Climbs from the given node for as long as each object affects its parent, and solves from the
// top of that run downwards. The ancestors above it go in front of nodes_ as fixed context. With A
// over B over C, where C affects B but B doesn't affect A, starting at C gives nodes_ A, B, C and
// firstSolved_ 1.
JeoSolver::JeoSolver(JeoNode& node, int frame, int direction, bool interpolate)
    : scene_(*node.scene), frame_(frame), direction_(direction), interpolate_(interpolate) {
  JeoNode* at = &node;
  while (at->parent) {
    if (!GetGeoAffectsParent(scene_, at->object, frame_)) break;
    at->joined = true;
    at = at->parent;
  }
  std::vector<JeoNode*> context;
  for (JeoNode* up = at->parent; up; up = up->parent) context.insert(context.begin(), up);
  nodes_ = context;
  firstSolved_ = int(nodes_.size());
  AddSolvedNode(*at);
  // The number of variables is known only after AddSolvedNode has walked the tree and filled
  // owners_.
  Init(int(owners_.size()));
  shot_ = firstSolved_ < int(nodes_.size()) ? nodes_[firstSolved_]->shot : -1;
}

JeoSolver::~JeoSolver() = default;

// Adds the node before its children, an order that SetVariables and the cumulative counts rely on.
// owners_, params_, lower_ and upper_ grow together, one entry per variable: a freeMask of 5 adds
// two, for parameters 0 and 2.
void JeoSolver::AddSolvedNode(JeoNode& node) {
  nodes_.push_back(&node);
  node.LoadParams(frame_, false);
  node.ownVariables = 0;
  for (int i = 0; i < 6; ++i) {
    if (!(node.freeMask & (1 << i))) continue;
    ++node.ownVariables;
    owners_.push_back(&node);
    params_.push_back(i);
    lower_.push_back(node.minimum[i]);
    upper_.push_back(node.maximum[i]);
  }
  node.cumulativeVariables = node.ownVariables + (node.parent ? node.parent->cumulativeVariables : 0);
  for (const auto& child : node.children) {
    // A child that doesn't affect its parent is left out together with everything below it.
    if (GetGeoAffectsParent(scene_, child->object, frame_)) {
      child->joined = true;
      AddSolvedNode(*child);
    }
  }
}

// Needs the keys in ascending order. A key on the frame itself is not its own reference: with keys
// 10, 20 and 30 at frame 20, forward gives 10 and backward gives 30.
int JeoSolver::ReferenceKeyFrame(int object) const {
  const auto keys = Db(scene_).List<int>(OBJECT, object, OBJ_GEO_KEYFRAMES);
  if (direction_ > 0) {
    const auto it = std::ranges::lower_bound(keys, frame_);
    return it == keys.begin() ? -1 : *(it - 1);
  }
  const auto it = std::ranges::upper_bound(keys, frame_);
  return it == keys.end() ? -1 : *it;
}

// Keys the pose in `applied` for this node and the joined nodes below it. Parameters already
// locked at the frame are passed over, so their lock values stay as they are.
void JeoSolver::AddKeyFrame(JeoNode& node) {
  Objects(scene_).SetGeoKeyFrame(node.object, frame_, true);
  for (int k = 0; k < 6; ++k) {
    if (!IsGeoParamLocked(scene_, node.object, k, frame_))
      Objects(scene_).SetGeoLockKey(node.object, k, frame_, node.applied[k]);
  }
  for (const auto& child : node.children) {
    if (child->joined) AddKeyFrame(*child);
  }
}

// Entry k describes nodes_[firstSolved_ + k], the same offset SetVariables uses for a state's
// records.
std::vector<int> JeoSolver::StateShape() const {
  std::vector<int> shape;
  for (size_t k = firstSolved_; k < nodes_.size(); ++k) shape.push_back(nodes_[k]->SampleCount());
  return shape;
}

// The row is rounded but x is not: a sample at y 41.6 is tested against row 42, with both interval
// ends counting as covered. Rows outside a table cover nothing.
bool JeoSolver::Hidden(const JeoNode& node, size_t i) const {
  const double x = node.PixelX(int(i));
  const long row = std::lround(node.PixelY(int(i)));
  for (const auto& table : garbage_) {
    if (row < 0 || row >= long(table.size())) continue;
    for (const auto& [low, high] : table[row]) {
      if (x >= low && x <= high) return true;
    }
  }
  return false;
}

void JeoNode::DropHiddenSamples(const JeoSolver& solver) {
  const int mode = solver.AlphaMode();
  const ImgBuffer* image = solver.AlphaImage();
  if ((mode != 1 && mode != 2) || !image) return;
  for (int i = 0; i < SampleCount(); ++i) {
    if (!IsValid(i) || size_t(i) >= patterns.size() || !patterns[i]) continue;
    const long u = std::lround(PixelX(i)), v = std::lround(PixelY(i));
    // Samples that fall outside the frame have no alpha to read and are left as they were.
    if (u < 0 || v < 0 || u >= image->Width() || v >= image->Height()) continue;
    uint8_t alpha = 0;
    image->ReadAlphaSpan(int(u), int(v), 1, &alpha);
    if ((mode == 1 && alpha < 128) || (mode == 2 && alpha >= 128)) DropSample(i);
  }
}

void JeoNode::RunFOM(JeoSolver& solver, JeoNodeEval& record) {
  JeoComputeFOMTask* task = solver.FomTask();
  const ZFloatImage* image = solver.SampleImage();
  if (!task || !image || patterns.empty()) return;
  MvPoint roll{1, 0};
  if (spinny) {
    // The reference frame's first axis, as the camera sees it now: the patches turn by its angle in the image.
    const Vector c = TransformDirection(TransformDirection(referenceTransform.row[0], toWorld), inverseCamera);
    const double angle = std::atan2(c.y, c.x);
    // Only the direction of the axis in the image counts: c of (3, 4) gives a roll of (0.6, 0.8).
    roll = {std::cos(angle), std::sin(angle)};
  }
  task->Bind(*this, record, *image, JeoWindowNormaliser() / image->scale, roll);
  RunParallel(*task, SampleCount(), 16);
  if (task->OutOfImage()) outOfImage = true;
}

// The order matters: projection gives the pixel positions that both hiding tests read, and samples
// must be dropped before the errors are measured. Trackers take precedence over image samples when
// a node has both.
void JeoSolver::FillRecord(JeoNode& node, JeoNodeEval& record) {
  node.ProjectAllPoints();
  if (!node.patterns.empty() && !garbage_.empty()) {
    for (size_t i = 0; i < size_t(node.SampleCount()); ++i) {
      if (node.IsValid(int(i)) && node.patterns[i] && Hidden(node, i)) node.DropSample(int(i));
    }
  }
  node.DropHiddenSamples(*this);
  if (!node.trackers.empty()) {
    node.ComputeResiduals(record.pairs);
  } else if (!node.samples.Empty()) {
    node.RunFOM(*this, record);
  }
  // Bit 6 is no solver variable; while it is clear, a nonzero target distance from the camera adds
  // a relative error. A target of 200 with the node at 210 gives 0.05.
  if (!(node.freeMask & (1 << 6)) && node.distanceTarget != 0) {
    const double d0 = node.distanceTarget;
    record.distanceError = (Length(node.WorldOrigin() - node.cameraTransform.t) - d0) / d0;
  }
}

// Every solved node's matrices are renewed, parents first, before a record is filled from them.
// Clearing `valid` makes Objective sum the new records instead of returning the old value.
void JeoSolver::SetVariables(JeoEvalState& state) {
  for (size_t i = 0; i < owners_.size(); ++i) owners_[i]->applied[params_[i]] = x[i];
  for (size_t k = firstSolved_; k < nodes_.size(); ++k) nodes_[k]->ComputeMatrices(false);
  state.valid = false;
  for (size_t k = firstSolved_; k < nodes_.size(); ++k) {
    JeoNodeEval& record = state.nodes[k - firstSolved_];
    record.Reset(nodes_[k]->SampleCount());
    FillRecord(*nodes_[k], record);
  }
}

// The weighted mean over all nodes together, not a mean of node means: sums of (6, 3) and (2, 1)
// give 8 / 4 = 2. With no weight at all the result is 0 rather than a division by zero.
double JeoSolver::Objective(JeoEvalState& state) {
  if (state.valid) return state.objective;
  double s = 0, w = 0;
  for (JeoNodeEval& record : state.nodes) {
    const std::array<double, 2> sum = record.Sum(sumScratch_);
    s += sum[0], w += sum[1];
  }
  state.objective = w != 0 ? s / w : 0;
  state.valid = true;
  return state.objective;
}

// Evaluates the context nodes from the top down, then stores results for the topmost solved node
// only. It returns false in every case, so a caller can return its result directly.
bool JeoSolver::Fail() {
  for (int k = 0; k < firstSolved_; ++k) {
    nodes_[k]->SetupCamera(frame_, false);
    nodes_[k]->EvaluateAtFrame(frame_, false, false);
  }
  if (firstSolved_ < int(nodes_.size())) {
    JeoNode& first = *nodes_[firstSolved_];
    first.StoreResults(frame_, true, interpolate_);
    first.poseInvalid = false;
  }
  return false;
}
