/*
 * Builds a solver scene lens by lens and object by object, and keeps what a solve leans on: stop
 * state, elapsed time, log lines, balances and the saved solution. AddObject takes its frame count
 * from its lens, so the lens comes first. ComputeBalances reads the trackers' counts and therefore
 * runs once those are final. Saving and restoring walk the same values in opposite directions,
 * which takes changes back as long as the same objects and constraints take part both times.
 */
#include "engine/bundle/crank_model.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "engine/bundle/bundle_system.h"
#include "engine/bundle/report.h"

namespace {

// Calls keep(value, copy) for everything of one lens that the adjuster moves, in a fixed order: the lens's own values,
// those of its objects that take part (poses, trackers, holds, then the constraint traces that solve their own
// parameters, through `trace`), its channels, and the rig of a stereo-active camera.
template <typename Keep>
void ForEachLensValue(CrankLens& lens, Keep keep, void (BundleConstraint::*trace)()) {
  keep(lens.focal, lens.savedFocal);
  keep(lens.classic, lens.savedClassic);
  keep(lens.rollingShutter, lens.savedRollingShutter);
  keep(lens.focalAt, lens.savedFocalAt);
  for (CrankObject* object : lens.objects) {
    if (object->ignored) continue;
    keep(object->rot, object->savedRot);
    keep(object->pos, object->savedPos);
    keep(object->angles, object->savedAngles);
    for (const auto& tracker : object->trackers) keep(tracker->pos, tracker->savedPos);
    for (HoldSegment& hold : object->holds) keep(hold.pos, hold.saved);
    for (const auto& each : object->cnsTraces) {
      // Which traces are active must not change between a save and its restore, or a trace would
      // restore geometry that this save did not store.
      if (each->IsActive()) (*each.*trace)();
    }
  }
  for (SolveChannel* channel : lens.AllChannels()) {
    for (ChannelKey& key : channel->keys) keep(key.value, key.saved);
    for (auto& frame : channel->frameValues) keep(frame.value, frame.saved);
  }
  if (!lens.cameraRec || !lens.cameraRec->stereoActive) return;
  keep(lens.rig.averages, lens.rig.savedAverages);
  for (FlagSegment& hold : lens.rig.distanceHolds) keep(hold.value, hold.saved);
  for (FlagSegment& hold : lens.rig.vergenceHolds) keep(hold.value, hold.saved);
}

}  // namespace

// Twenty decibels are a factor of ten: 40 gives 0.1, 60 gives 1 and 80 gives 10. The formula would
// turn 0 into a weight of 0.001, so that entry is caught first.
double WeightFromDecibels(double decibels) { return decibels == 0 ? 0 : std::pow(10.0, (decibels - 60) / 20); }

CrankModel::CrankModel(Progress& reportTo, std::atomic<int>* stopRequest)
    : progress(&reportTo), stop(stopRequest ? stopRequest : &ownStop_) {
  RestartClock();
  passStart.Restart();
}

const double CrankModel::ticksToSeconds = [] {
  int64_t ticksPerSecond = 1;
  QueryPerformanceFrequency(&ticksPerSecond);
  return 1.0 / double(ticksPerSecond);
}();

void CrankModel::RestartClock() { QueryPerformanceCounter(&startTime); }

double CrankModel::SecondsSinceStart() const {
  int64_t now = 0;
  QueryPerformanceCounter(&now);
  return double(now - startTime) * ticksToSeconds;
}

// Defined here rather than in the header, because deleting what the unique_ptr members own needs
// the complete types.
CrankModel::~CrankModel() = default;

CrankLens& CrankModel::AddLens(std::vector<int> frames) {
  CrankLens& added = *lens.emplace_back(std::make_unique<CrankLens>());
  added.model = this;
  added.frames = std::move(frames);
  added.frameCount = static_cast<int>(added.frames.size());
  added.focalAt = added.savedFocalAt = std::vector(added.frameCount, 1.0);
  added.lensValid.resize(added.frameCount);
  added.zoomBlk = added.zoomCol = added.distBlk = added.distCol = std::vector(added.frameCount, -1);
  return added;
}

CrankObject& CrankModel::AddObject(int index, CrankLens& itsLens, CrankObject::Kind kind) {
  // Indices may come in any order; gaps hold null until they are filled, and ActivateConstraints
  // dereferences every entry.
  if (index >= std::ssize(obj)) obj.resize(index + 1);
  CrankObject& added = *(obj[index] = std::make_unique<CrankObject>());
  added.model = this;
  added.lens = &itsLens;
  added.object = added.lockSource = index;
  added.kind = kind;
  added.nframe = itsLens.frameCount;
  added.rot = added.savedRot = std::vector(added.nframe, Matrix3::Identity());
  added.pos = added.savedPos = std::vector<Vector>(added.nframe);
  added.camValid.resize(added.nframe);
  added.oBlk = added.oCol = std::vector(added.nframe, -1);
  itsLens.objects.push_back(&added);
  if (added.IsCamera()) {
    itsLens.cameraRec = &added;
    itsLens.camera = index;
  }
  return added;
}

void CrankModel::ComputeBalances() {
  for (const auto& each : lens) {
    double perFrame = 0, frames = 0;
    for (CrankObject* object : each->objects) {
      object->measurements = 0;
      for (const auto& tracker : object->trackers) object->measurements += tracker->validCount;
      object->balance = 0;
      if (object->ignored || object->nframe == 0) continue;
      // With weight 1, 1000 measurements over 100 frames give a density of 10 and a balance of
      // 0.1. If a second such object has 200 measurements, its density is 2, and the lens gets (10
      // + 2) / (100 + 100) = 0.06.
      const double density = object->weight * object->measurements / object->nframe;
      object->balance = density / object->nframe;
      // Its density is 0, so counting its frames would only pull the lens's mean down.
      if (object->trackers.empty()) continue;
      perFrame += density;
      frames += object->nframe * object->weight;
    }
    each->balance = frames == 0 ? 0 : perFrame / frames;
  }
}

bool CrankModel::Stopped() const {
  int running = kRun;
  // The exchange succeeds only from kRun, so a cancellation does not overwrite a failure that was
  // recorded first.
  if (progress->Cancelled()) stop->compare_exchange_strong(running, kStopRequested);
  return *stop != kRun;
}

void CrankModel::Fail() {
  int running = kRun;
  stop->compare_exchange_strong(running, kStopFailed);
}

void SolverLogf(const CrankModel& model, const char* format, ...) {
  // A script's or a batch run's solve has nobody to read its lines: they are not even made.
  if (!model.progress->Watched()) return;
  char line[kSolverLineLimit + 1];  // a longer line is cut
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  model.progress->LogLine(line);
}

void SaveLensSolution(CrankLens& lens) {
  ForEachLensValue(
      lens, [](const auto& value, auto& copy) { copy = value; }, &BundleConstraint::SaveGeometry);
}

void RestoreLensSolution(CrankLens& lens) {
  ForEachLensValue(
      lens, [](auto& value, const auto& copy) { value = copy; }, &BundleConstraint::RestoreGeometry);
}

void SaveSolution(CrankModel& model) {
  for (const auto& lens : model.lens) SaveLensSolution(*lens);
}

void RestoreSolution(CrankModel& model) {
  for (const auto& lens : model.lens) RestoreLensSolution(*lens);
}

int ActivateConstraints(CrankModel& model, bool refine) {
  using Mode = CrankObject::Mode;
  int total = 0;
  // A constraint that changes may let another one change, even one visited earlier, so whole
  // passes repeat until one adds nothing. Passes with 3, 1 and 0 changes return 4; starting
  // `before` at -1 forces the first pass.
  for (int before = -1; before != total;) {
    before = total;
    for (const auto& object : model.obj) {
      const bool refining = refine && (object->mode == Mode::Refine || object->mode == Mode::RefineTripod);
      for (const auto& trace : object->cnsTraces) total += trace->UpdateActive(refining);
    }
  }
  return total;
}
