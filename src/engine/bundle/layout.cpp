// Which records take part in an adjustment, and where their unknowns lie.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "core/os/assertion.h"
#include "engine/bundle/adjuster.h"
#include "engine/bundle/bundle_system.h"
#include "engine/bundle/step_work.h"
#include "engine/bundle/stereo.h"

namespace {

// A hold enters each adjustment at the mean position of its established frames. Returns the number of frames averaged.
int AverageHold(CrankObject& object, HoldSegment& hold) {
  const auto established = [&](int f) { return object.active && object.camValid[f] && object.lens->lensValid[f]; };
  Vector sum;
  // act is both the divisor here and, in GiveSharedColumns, the test for giving the hold columns.
  // At zero the hold keeps its earlier position.
  hold.act = 0;
  for (int f = hold.f0; f < hold.f1; ++f) {
    if (established(f)) sum += object.pos[f], ++hold.act;
  }
  if (hold.act == 0) return 0;
  hold.pos = sum / hold.act;
  // Frames that are not established keep their own position. Established ones at x = 1, 2 and 6
  // all move to 3, so the shared unknown starts from one value.
  for (int f = hold.f0; f < hold.f1; ++f) {
    if (established(f)) object.pos[f] = hold.pos;
  }
  return hold.act;
}

// -1 means no place. The layout writes only the places it gives, so an index left from an earlier
// one would point into the wrong block.
void ForgetLayout(CrankModel& model) {
  for (const auto& object : model.obj) {
    std::ranges::fill(object->oBlk, -1);
    std::ranges::fill(object->oCol, -1);
    std::ranges::fill(object->posCol, -1);
    for (const auto& tracker : object->trackers) tracker->pCol = -1;
  }
  for (const auto& lens : model.lens) {
    for (auto* places : {&lens->zoomBlk, &lens->zoomCol, &lens->distBlk, &lens->distCol})
      std::ranges::fill(*places, -1);
  }
}

/// Whether the two eyes' fields of view meet on a frame: always when neither zooms, on a frame valid in both when both
/// do, and when one does, on one of its valid frames.
bool FieldsOfViewMeet(const CrankLens& left, const CrankLens& right) {
  if (!left.zoomPerFrame && !right.zoomPerFrame) return true;
  if (left.zoomPerFrame != right.zoomPerFrame) return (left.zoomPerFrame ? left : right).lensValidCount > 0;
  for (int f = 0; f < std::min(left.frameCount, right.frameCount); ++f) {
    if (left.lensValid[f] && right.lensValid[f]) return true;
  }
  return false;
}

bool TiesFieldsOfView(const CrankLens& lens) {
  const CrankLens* partner = lens.Partner();
  // True only for the left eye's lens, so a pair is tied once and not once from each side.
  return lens.cameraRec && lens.cameraRec->stereo == CRSTEREO_LEFT && partner && lens.rig.identiWeight != 0 &&
         lens.lensValidCount > 0 && partner->lensValidCount > 0 && FieldsOfViewMeet(lens, *partner);
}

// What decides which unknowns a layout gives places to, and where.
std::vector<uint64_t> ActivityKey(const CrankModel& model) {
  std::vector<uint64_t> key;
  const auto flags = [&](const std::vector<uint8_t>& valid) {
    // The length goes ahead of the flags, so that lists of different sizes cannot run together
    // into the same key.
    key.push_back(valid.size());
    key.insert(key.end(), valid.begin(), valid.end());
  };
  for (const auto& lens : model.lens) {
    key.push_back(static_cast<uint64_t>(lens->fovMode));
    flags(lens->lensValid);
  }
  for (const auto& object : model.obj) {
    key.push_back(object->ignored);
    flags(object->camValid);
    key.push_back(object->holds.size());
    for (const HoldSegment& hold : object->holds) key.insert(key.end(), {uint64_t(hold.f0), uint64_t(hold.f1)});
    key.push_back(object->trackers.size());
    for (const auto& tracker : object->trackers) key.push_back(tracker->solved);
    for (const auto& trace : object->cnsTraces) key.push_back(trace->IsActive());
  }
  return key;
}

}  // namespace

void UpdateActivity(CrankModel& model) {
  for (const auto& object : model.obj) {
    const auto solved = std::ranges::count_if(object->trackers, [](const auto& tracker) { return tracker->solved; });
    object->solvedTrackers = object->ignored ? 0 : static_cast<int>(solved);
    // Must be set before AverageHold, which treats no frame of an inactive object as established.
    object->active = object->solvedTrackers > 0 && object->camValidCount > 0;
    for (HoldSegment& hold : object->holds) AverageHold(*object, hold);
  }
  int maxWidth = 1;
  for (const auto& lens : model.lens) {
    lens->isActive = lens->lensValidCount > 0 &&
                     std::ranges::any_of(lens->objects, [](const CrankObject* o) { return o->camValidCount > 0; });
    lens->zoomPerFrame = lens->fovMode == CrankLens::FovMode::Zoom;
    lens->stereoLinks = 0;
    if (lens->isActive) maxWidth = std::max(maxWidth, lens->imageWidth);
  }
  // A separate loop, because the test reads zoomPerFrame of both lenses in a pair and the partner
  // may come later in the list.
  for (const auto& lens : model.lens) lens->identiTie = TiesFieldsOfView(*lens);
  for (const auto& object : model.obj) {
    UpdateStereoAverages(*object);
    // Counts the lens's objects in active stereo pairs, from the zero set above. BuildBundleLayout
    // uses the count to decide whether two lenses are laid out together.
    object->lens->stereoLinks += object->stereoActive;
    // Observations weigh less in a narrower image and in a longer shot: 960 pixels beside an
    // active lens of 1920, over 100 frames, gives 0.005.
    object->obsWeight = object->lens->imageWidth / (double(maxWidth) * std::max(object->nframe, 1));
  }
}

// Unknowns 0 to 2 turn the camera and 3 to 5 move it. An empty result means that there is nothing
// to solve for: no block, a lock, or a move on a tripod.
BundleUnknown PoseUnknown(const CrankObject& object, int frame, int k) {
  const bool moves = k >= 3;
  if (object.oBlk[frame] < 0 || (moves && object.tripod)) return {};
  if (object.LocksPoseColumn(frame, k)) return {};
  const int held = moves ? object.PosColAt(frame) : -1;
  // On a held frame the move belongs to the hold's shared columns, not to the frame's block. For k
  // = 4, a hold at column 30 gives column 31, while an unheld frame with oCol 6 gives place 10 of
  // its block.
  return held >= 0 ? BundleUnknown{.column = held + k - 3} : BundleUnknown{object.oBlk[frame], object.oCol[frame] + k};
}

// In span order, so that the trackers of one frame lie in a narrow band. In a stereo pair a tracker that is linked
// to one of another object is the same point, and shares its columns.
void BundleSystem::GiveTrackerColumns(std::span<CrankObject* const> objects, bool shareLinks) {
  const auto leadsElsewhere = [&](const CrankTracker& t) {
    return shareLinks && t.linkTracker && t.linkTracker->solved && t.linkTracker->owner != t.owner &&
           t.linkTracker->owner->active && std::ranges::count(objects, t.linkTracker->owner) > 0;
  };
  std::vector<CrankTracker*> own, sharing;
  for (const CrankObject* object : objects) {
    for (const auto& t : object->trackers) {
      if (object->active && t->solved)
        (leadsElsewhere(*t) && !leadsElsewhere(*t->linkTracker) ? sharing : own).push_back(&*t);
    }
  }
  std::ranges::stable_sort(own, [](const CrankTracker* a, const CrankTracker* b) { return CompareTrackers(*a, *b); });
  for (CrankTracker* tracker : own) tracker->pCol = std::exchange(tBcol, tBcol + 3);
  // Only after the loop above, which gives the targets their columns.
  for (CrankTracker* tracker : sharing) tracker->pCol = tracker->linkTracker->pCol;
}

int BundleSystem::AddFrameBlock(int nvar, int frame) {
  blocks.push_back({.frame = frame, .blkBnvar = nvar});
  return nblk() - 1;
}

void BundleSystem::NoteBlockBand(int b, const CrankObject& object, int frame) {
  FrameBlock& block = blocks[b];
  // Needs the tracker columns already given, as trackers without any are passed over. Trackers
  // seen at columns 12 and 30 make a band from 12 up to 33, 21 wide, with seenColumns 6.
  for (const auto& tracker : object.trackers) {
    if (tracker->pCol < 0 || frame < tracker->firstFrame || frame > tracker->lastFrame || !tracker->SeenAt(frame))
      continue;
    MV_ASSERT(tracker->pCol + 3 <= tBcol);
    block.colBtail = block.colBfirst < 0 ? tracker->pCol + 3 : std::max(block.colBtail, tracker->pCol + 3);
    block.colBfirst = block.colBfirst < 0 ? tracker->pCol : std::min(block.colBfirst, tracker->pCol);
    block.seenColumns += 3;
    ++observations_;
  }
}

void BundleSystem::FinishFrameBlock(int nvar) {
  if (nvar > 0) {
    blocks.back().blkBnvar = nvar;
  } else {
    // Only the newest block can be dropped, and nothing refers to it: with no unknowns, neither an
    // object nor a lens was given a place in it.
    blocks.pop_back();
  }
}

int BundleSystem::AddObjectFrame(int b, CrankObject& object, int frame, int nvar) {
  object.oBlk[frame] = b;
  object.oCol[frame] = nvar;
  blocks[b].members.push_back(&object);
  NoteBlockBand(b, object, frame);
  // Returns the next free place in the block. A second six-unknown object starts at 6 and returns
  // 12, so a zoom value goes to 12 and the lens's frame channels start at 13.
  return nvar + (object.tripod ? 3 : 6);
}

void BundleSystem::AddSharedFrameBlock(std::span<CrankObject* const> objects, std::span<CrankLens* const> lenses,
                                       int frame) {
  const int b = AddFrameBlock(0, frame);
  int nvar = 0;
  for (CrankObject* object : objects) {
    if (object->active && object->ValidAt(frame)) nvar = AddObjectFrame(b, *object, frame, nvar);
  }
  for (CrankLens* lens : lenses) {
    // Objects go first because a lens value gets a place only where some object has a pose on the
    // frame; without one, no tracker would determine it.
    if (nvar == 0 || frame >= lens->frameCount || !lens->lensValid[frame]) continue;
    if (lens->zoomPerFrame) lens->zoomBlk[frame] = b, lens->zoomCol[frame] = nvar++;
    if (!lens->frameChannels.empty()) lens->distBlk[frame] = b, lens->distCol[frame] = nvar;
    nvar += static_cast<int>(lens->frameChannels.size());
  }
  FinishFrameBlock(nvar);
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
  // Columns come before blocks, since each block measures its band from them as its objects are
  // added.
  GiveTrackerColumns(together, stereo);
  for (int f = 0; f < frameCount; ++f) {
    const auto valid = [f](const CrankLens* lens) { return f < lens->frameCount && lens->lensValid[f]; };
    if (std::ranges::any_of(lenses, valid)) AddSharedFrameBlock(together, lenses, f);
  }
  for (CrankObject* object : apart) {
    // One call for each object keeps its trackers in a run of columns of its own, so its blocks'
    // bands do not reach across other objects.
    GiveTrackerColumns({&object, 1}, false);
    // Even without trackers, so that their loss is reported; an ignored object takes no part.
    for (int f = 0; f < frameCount && !object->ignored; ++f) {
      if (object->ValidAt(f)) AddObjectFrame(AddFrameBlock(object->tripod ? 3 : 6, f), *object, f, 0);
    }
  }
}

// In the order field of view, the two special channels' keys, rolling shutter, then the distortion: the Classic
// values or the other models' channel keys. A 360VR projection depends on none of them.
void BundleSystem::GiveLensColumns(CrankLens& lens) {
  using FovMode = CrankLens::FovMode;
  lens.lCount = 0;
  const auto take = [&](bool wanted, int count = 1) {
    // The places count from the lens's own start, lFirst. For an inactive or 360VR lens each
    // request yields -1 and lCount stays zero.
    return wanted && lens.isActive && !lens.vr360 ? std::exchange(lens.lCount, lens.lCount + count) : -1;
  };
  const auto takeKeys = [&](SolveChannel* channel, bool wanted) {
    if (!channel) return;
    for (ChannelKey& key : channel->keys) {
      // Keys that are not solved are written too, which clears a column left by an earlier layout.
      key.column = take(wanted && key.used && channel->mode != SolveChannel::Mode::Manual);
    }
  };
  const bool classic = lens.lensType == kLensClassic;
  // A Zoom lens is absent here because its field of view has a place in each frame's block.
  lens.fovCol = take(lens.fovMode == FovMode::Fixed || lens.fovMode == FovMode::Estimate);
  takeKeys(lens.anaDistChannel.get(), true);
  takeKeys(lens.drivenChannel.get(), true);
  lens.shutterCol = take(lens.calcRollingShutter);
  // The centre's two values are solved together.
  const auto takeClassic = [&](int param, int count = 1) { return take(classic && lens.calculate[param], count); };
  lens.d2Col = takeClassic(kClassicQuadratic);
  lens.d3Col = takeClassic(kClassicCubic);
  lens.d4Col = takeClassic(kClassicQuartic);
  lens.uvctrCol = takeClassic(kClassicCenterU, 2);
  lens.eccCol = takeClassic(kClassicEccentricity);
  lens.squashSlopeCol = takeClassic(kClassicSquashSlope);
  lens.squashFovCol = takeClassic(kClassicSquashRef);
  for (SolveChannel& channel : lens.channels) takeKeys(&channel, !classic);
  // With only a fixed field of view, the quadratic term and the centre solved, the places are 0, 1
  // and 2 to 3. If tBcol was 300, lFirst is 300 and tBcol becomes 304.
  lens.lFirst = lens.lCount > 0 ? tBcol : -1;
  tBcol += lens.lCount;
}

void BundleSystem::GiveSharedColumns() {
  const auto take = [&](bool wanted, int count) { return wanted ? std::exchange(tBcol, tBcol + count) : -1; };
  for (const auto& lens : model_.lens) GiveLensColumns(*lens);
  for (const auto& object : model_.obj) {
    // Sized anew on each layout: empty without holds, otherwise one entry per frame, where -1
    // leaves the move in the frame's block.
    object->posCol.assign(object->holds.empty() ? 0 : object->nframe, -1);
    for (HoldSegment& hold : object->holds) {
      hold.hCol = take(hold.act > 0, 3);
      if (hold.hCol >= 0) std::fill(object->posCol.begin() + hold.f0, object->posCol.begin() + hold.f1, hold.hCol);
    }
  }
  for (const auto& lens : model_.lens) {
    StereoRig& rig = lens->rig;
    const bool paired = lens->cameraRec && lens->cameraRec->stereoActive;
    for (int k = 0; k < StereoRig::kAxes; ++k) rig.column[k] = take(paired && rig.mode[k] == StereoRig::Mode::Fixed, 1);
    for (FlagSegment& hold : rig.distanceHolds) hold.column = take(paired && hold.count > 0, 1);
    for (FlagSegment& hold : rig.vergenceHolds) hold.column = take(paired && hold.count > 0, 1);
  }
  for (const auto& object : model_.obj) {
    // AssignUnknowns is told the first free column, and its result is added to tBcol as the number
    // taken.
    for (const auto& trace : object->cnsTraces) tBcol += trace->AssignUnknowns(tBcol);
  }
}

void BundleSystem::Allocate() {
  couplingSize_ = 0;
  for (FrameBlock& block : blocks) {
    block.blkA = pool_.Alloc(block.blkBnvar, block.blkBnvar);
    block.blkX = pool_.Alloc(1, block.blkBnvar);
    const int band = block.BandWidth();
    // One matrix holds the tracker band, the shared columns and the right-hand side next to each
    // other, and blkB, blkL and blkR are column ranges of it. Six unknowns, a band of 21 and 4
    // shared columns make it 6 by 26.
    block.coupling = pool_.Alloc(block.blkBnvar, band + tLcol + 1);
    block.blkB = block.coupling.Columns(0, band);
    block.blkL = block.coupling.Columns(band, tLcol);
    block.blkR = block.coupling.Columns(band + tLcol, 1);
    block.blkAi = pool_.Alloc(block.blkBnvar, block.blkBnvar);
    block.blkAiB = pool_.Alloc(block.blkBnvar, band);
    // seenColumns counts a column twice when linked trackers of two objects share it, so it can
    // exceed the band and is capped.
    const int seen = std::min(block.seenColumns, band);
    block.liveB = pool_.Alloc(block.blkBnvar, seen);
    couplingSize_ += block.blkBnvar * block.coupling.cols;
  }
  blockSize = model_.options.tuning.BlockSize(blocks.empty() ? 0 : blocks[0].blkBnvar, nblk(), colL / 3);
  matD.Reset(tBcol, colL, blockSize);
  matS.assign(tBcol, 0);
  matY.assign(tBcol, 0);
}

void BundleSystem::ReleaseBundleWork() {
  factorDamping.reset();
  // The blocks' matrices come from pool_, so the blocks go before it is rewound and its memory
  // handed out again.
  blocks.clear();
  pool_.Rewind();
  slices_.clear();
  observations_ = 0;
  matD.ReleaseTiles();
  pivoted.Release();
  // The slices' copies of matD keep their storage for the next layout, which sizes and clears them as it uses them.
  for (BundleStepWork::MatDCopy& copy : stepWork_->copies) copy.used = false;
}

// An empty key means that no layout was completed, so it fits nothing.
bool BundleSystem::LayoutFitsModel() const { return !activityKey_.empty() && activityKey_ == ActivityKey(model_); }

bool BundleSystem::BuildBundleLayout() {
  ReleaseBundleWork();
  // Cleared first and set again only at the end, so a build that stops on an empty frame leaves no
  // layout that passes LayoutFitsModel.
  activityKey_.clear();
  // Comes before any places are given: it sets the active flags, hold counts and stereo links that
  // the steps below read.
  UpdateActivity(model_);
  ForgetLayout(model_);
  tBcol = 0;
  for (const auto& lens : model_.lens) {
    CrankLens* partner = lens->Partner();
    // In a stereo pair where only the partner's objects carry the links, the partner's turn lays
    // out both lenses. Going on here would give this lens's trackers a second set of columns.
    if (!lens->isActive || (partner && partner->isActive && partner->stereoLinks > 0 && lens->stereoLinks == 0))
      continue;
    CrankLens* const pair[] = {lens.get(), partner};
    const bool stereo = partner && lens->stereoLinks > 0;
    LayOutFrames(std::span(pair).first(stereo ? 2 : 1), stereo);
  }
  // Tracker columns end here and shared ones begin. Frame bands and the tracker count colL / 3
  // depend on nothing else lying below this boundary.
  colL = tBcol;
  GiveSharedColumns();
  tLcol = tBcol - colL;

  // A frame that sees no tracker ends the solve; nothing is allocated for it.
  if (std::ranges::any_of(blocks, [](const FrameBlock& block) { return block.colBfirst < 0; })) {
    SolverLogf(model_, "*** CRUCIAL: Some active frames no longer have any trackers, abort. ****");
    SolverLogf(model_, "Use 'Unsolve frames' on Advanced Solver Settings to fix this.");
    model_.Fail();
    return false;
  }
  Allocate();
  PlanSlices();
  activityKey_ = ActivityKey(model_);
  return true;
}
