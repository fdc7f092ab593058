// Which records take part in an adjustment, and where their unknowns lie.
#include <algorithm>
#include <utility>

#include "engine/bundle/adjuster.h"
#include "engine/bundle/bundle_system.h"
#include "engine/bundle/stereo.h"

namespace {

// A hold enters each adjustment at the mean position of its established frames.
void AverageHold(CrankObject& object, HoldSegment& hold) {
  const auto established = [&](int f) { return object.active && object.camValid[f] && object.lens->lensValid[f]; };
  Vector sum;
  hold.count = 0;
  for (int f = hold.first; f < hold.end; ++f) {
    if (established(f)) sum += object.pos[f], ++hold.count;
  }
  if (hold.count > 0) hold.value = sum / hold.count;
  for (int f = hold.first; f < hold.end; ++f) {
    if (established(f)) object.pos[f] = hold.value;
  }
}

void ForgetLayout(CrankModel& model) {
  for (const auto& object : model.obj) {
    std::ranges::fill(object->oBlk, -1);
    std::ranges::fill(object->oCol, -1);
    for (const auto& tracker : object->trackers) tracker->pCol = -1;
  }
  for (const auto& lens : model.lens) {
    for (auto* places : {&lens->frameBlk, &lens->zoomCol, &lens->distCol}) std::ranges::fill(*places, -1);
  }
}

}  // namespace

void UpdateActivity(CrankModel& model) {
  for (const auto& object : model.obj) {
    const auto solved = std::ranges::count_if(object->trackers, [](const auto& tracker) { return tracker->solved; });
    object->solvedTrackers = object->ignored ? 0 : static_cast<int>(solved);
    object->active = object->solvedTrackers > 0 && object->camValidCount > 0;
    for (HoldSegment& hold : object->holds) AverageHold(*object, hold);
  }
  int maxWidth = 1;
  for (const auto& lens : model.lens) {
    lens->active = lens->lensValidCount > 0 &&
                   std::ranges::any_of(lens->objects, [](const CrankObject* o) { return o->camValidCount > 0; });
    lens->zoomPerFrame = lens->fovMode == CrankLens::FovMode::Zoom;
    lens->stereoLinks = 0;
    if (lens->active) maxWidth = std::max(maxWidth, lens->imageWidth);
  }
  for (const auto& object : model.obj) {
    UpdateStereoAverages(*object);
    object->lens->stereoLinks += object->stereoActive;
    object->obsWeight = object->lens->imageWidth / (double(maxWidth) * std::max(object->frameCount, 1));
  }
}

BundleUnknown PoseUnknown(const CrankObject& object, int frame, int k) {
  const bool moves = k >= 3;
  if (object.oBlk[frame] < 0 || (moves && object.tripod)) return {};
  if (object.HardLocksAt(frame) & (moves ? 1 << (k - 3) : 8 << k)) return {};
  const int held = moves && object.HeldAt(frame) ? object.holds[object.holdIndex[frame]].column : -1;
  return held >= 0 ? BundleUnknown{.column = held + k - 3} : BundleUnknown{object.oBlk[frame], object.oCol[frame] + k};
}

// In span order, so that the trackers of one frame lie in a narrow band. In a stereo pair a tracker that is linked
// to one of another object is the same point, and shares its columns.
void BundleSystem::GiveTrackerColumns(std::span<CrankObject* const> objects, bool shareLinks) {
  const auto leadsElsewhere = [&](const CrankTracker& t) {
    return shareLinks && t.link && t.link->solved && t.link->owner != t.owner && t.link->owner->active &&
           std::ranges::count(objects, t.link->owner) > 0;
  };
  std::vector<CrankTracker*> own, sharing;
  for (const CrankObject* object : objects) {
    for (const auto& t : object->trackers) {
      if (object->active && t->solved) (leadsElsewhere(*t) && !leadsElsewhere(*t->link) ? sharing : own).push_back(&*t);
    }
  }
  std::ranges::stable_sort(own, [](const CrankTracker* a, const CrankTracker* b) { return CompareTrackers(*a, *b); });
  for (CrankTracker* tracker : own) tracker->pCol = std::exchange(tBcol, tBcol + 3);
  for (CrankTracker* tracker : sharing) tracker->pCol = tracker->link->pCol;
}

void BundleSystem::AddFrameBlock(std::span<CrankObject* const> objects, std::span<CrankLens* const> lenses, int frame) {
  FrameBlock block{.frame = frame};
  const int index = static_cast<int>(blocks.size());
  for (CrankObject* object : objects) {
    // An object that has a block to itself gets it even without trackers, so that their loss is reported.
    if (!object->ValidAt(frame) || (lenses.empty() ? object->ignored : !object->active)) continue;
    object->oBlk[frame] = index;
    object->oCol[frame] = block.nvar;
    block.nvar += object->tripod ? 3 : 6;
    block.members.push_back(object);
  }
  if (block.members.empty()) return;
  for (CrankLens* lens : lenses) {
    if (frame >= lens->frameCount || !lens->lensValid[frame]) continue;
    lens->frameBlk[frame] = index;
    if (lens->zoomPerFrame) lens->zoomCol[frame] = block.nvar++;
    if (!lens->frameChannels.empty()) lens->distCol[frame] = block.nvar;
    block.nvar += static_cast<int>(lens->frameChannels.size());
  }
  blocks.push_back(std::move(block));
}

// Objects share a frame's block unless nothing ties them: one that is posed in its camera's space, behind a lens
// with no per-frame unknowns, has blocks of its own.
void BundleSystem::LayOutFrames(std::span<CrankLens* const> lenses, bool stereo) {
  std::vector<CrankObject*> together, apart;
  int frameCount = 0;
  for (const CrankLens* lens : lenses) {
    const bool tied = stereo || lens->zoomPerFrame || !lens->frameChannels.empty();
    for (CrankObject* object : lens->objects) {
      (tied || object->kind != CrankObject::Kind::InCamera ? together : apart).push_back(object);
    }
    frameCount = std::max(frameCount, lens->frameCount);
  }
  GiveTrackerColumns(together, stereo);
  for (int f = 0; f < frameCount; ++f) {
    const auto valid = [f](const CrankLens* lens) { return f < lens->frameCount && lens->lensValid[f]; };
    if (std::ranges::any_of(lenses, valid)) AddFrameBlock(together, lenses, f);
  }
  for (CrankObject* const& object : apart) {
    GiveTrackerColumns({&object, 1}, false);
    for (int f = 0; f < frameCount; ++f) AddFrameBlock({&object, 1}, {}, f);
  }
}

void BundleSystem::GiveLensColumns(CrankLens& lens) {
  using FovMode = CrankLens::FovMode;
  lens.lCount = 0;
  const auto take = [&](bool wanted) { return wanted && lens.active && !lens.vr360 ? lens.lCount++ : -1; };
  lens.fovCol = take(lens.fovMode == FovMode::Fixed || lens.fovMode == FovMode::Estimate);
  lens.shutterCol = take(lens.calcRollingShutter);
  for (int k = 0; k < kClassicParamCount; ++k) {
    lens.classicCol[k] = take(lens.lensType == kLensClassic && lens.calculate[k]);
  }
  for (SolveChannel* channel : lens.AllChannels()) {
    for (ChannelKey& key : channel->keys) key.column = take(key.used && channel->mode != SolveChannel::Mode::Manual);
  }
  lens.lFirst = lens.lCount > 0 ? tBcol : -1;
  tBcol += lens.lCount;
}

void BundleSystem::GiveSharedColumns() {
  const auto take = [&](bool wanted, int count) { return wanted ? std::exchange(tBcol, tBcol + count) : -1; };
  for (const auto& lens : model_.lens) GiveLensColumns(*lens);
  for (const auto& object : model_.obj) {
    for (HoldSegment& hold : object->holds) hold.column = take(hold.count > 0, 3);
  }
  for (const auto& lens : model_.lens) {
    StereoRig& rig = lens->rig;
    const bool paired = lens->cameraRec && lens->cameraRec->stereoActive;
    for (int k = 0; k < StereoRig::kAxes; ++k) rig.column[k] = take(paired && rig.mode[k] == StereoRig::Mode::Fixed, 1);
    for (FlagSegment& hold : rig.distanceHolds) hold.column = take(paired && hold.count > 0, 1);
    for (FlagSegment& hold : rig.vergenceHolds) hold.column = take(paired && hold.count > 0, 1);
  }
  for (const auto& object : model_.obj) {
    for (const auto& trace : object->cnsTraces) tBcol += trace->AssignUnknowns(tBcol);
  }
}

void BundleSystem::Allocate() {
  // Tracker by tracker, which reads the observations in the order they are stored.
  std::vector<int> first(blocks.size(), colL), end(blocks.size(), 0);
  observations_ = couplingSize_ = 0;
  for (const auto& object : model_.obj) {
    for (const auto& tracker : object->trackers) {
      for (int f = std::max(tracker->firstFrame, 0); f <= tracker->lastFrame && tracker->pCol >= 0; ++f) {
        const int b = object->oBlk[f];
        if (b < 0 || !tracker->SeenAt(f)) continue;
        first[b] = std::min(first[b], tracker->pCol);
        end[b] = std::max(end[b], tracker->pCol + 3);
        ++observations_;
      }
    }
  }
  pool_.Rewind();
  for (size_t b = 0; b < blocks.size(); ++b) {
    FrameBlock& block = blocks[b];
    block.bandFirst = first[b];
    block.band = std::max(0, end[b] - first[b]);
    block.blkA = pool_.Alloc(block.nvar, block.nvar);
    block.root = pool_.Alloc(block.nvar, block.nvar);
    block.blkX = pool_.Alloc(1, block.nvar);
    block.coupling = pool_.Alloc(block.nvar, block.band + tLcol + 1);
    couplingSize_ += block.nvar * block.coupling.cols;
  }
  blockSize =
      model_.options.tuning.BlockSize(blocks.empty() ? 0 : blocks[0].nvar, static_cast<int>(blocks.size()), colL / 3);
  matD.Reset(tBcol, colL, blockSize > 0 ? blockSize : BlockTuning::kDefaultTileWidth);
  matS.assign(tBcol, 0);
  matY.assign(tBcol, 0);
  stacks_.resize(matD.TileCount());
}

bool BundleSystem::BuildLayout() {
  UpdateActivity(model_);
  ForgetLayout(model_);
  blocks.clear();
  tBcol = 0;
  for (const auto& lens : model_.lens) {
    CrankLens* partner = lens->Partner();
    if (!lens->active || (partner && partner->active && partner->stereoLinks > 0 && lens->stereoLinks == 0)) continue;
    CrankLens* const pair[] = {lens.get(), partner};
    const bool stereo = partner && lens->stereoLinks > 0;
    LayOutFrames(std::span(pair).first(stereo ? 2 : 1), stereo);
  }
  colL = tBcol;
  GiveSharedColumns();
  tLcol = tBcol - colL;
  Allocate();
  PlanSlices();

  if (std::ranges::none_of(blocks, [](const FrameBlock& block) { return block.band == 0; })) return true;
  SolverLogf(model_, "*** CRUCIAL: Some active frames no longer have any trackers, abort. ****");
  SolverLogf(model_, "Use 'Unsolve frames' on Advanced Solver Settings to fix this.");
  model_.Fail();
  return false;
}
