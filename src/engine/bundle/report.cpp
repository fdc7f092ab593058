/*
 * Turns the state of a solve into log lines, a progress fraction and a table of phase times. The
 * hunt for values that are not finite goes from the last step to the objects, then through each
 * object's path, lens, trackers and holds, printing the saved value beside most bad ones so that
 * the two can be compared. The timing table is built a row at a time: StartRow, then marks and
 * notes as the phases end, then WriteRow.
 */
#include "engine/bundle/report.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/base/folders.h"
#include "core/base/log.h"
#include "core/base/paths.h"
#include "engine/bundle/bundle_system.h"

namespace {

std::string Triple(const Vector& v) { return StringPrintf("%g,%g,%g", v.x, v.y, v.z); }

void HuntInStep(const BundleSystem& system) {
  const std::vector<double>& y = system.matY;
  // Tracker columns come in threes from 0 up to colL, so c / 3 is the tracker's index; the L
  // columns after them are tested singly.
  for (int c = 0; c < system.colL; c += 3) {
    if (IsFinite(Vector{y[c], y[c + 1], y[c + 2]})) continue;
    LogQuietf("matY update !FINITE for trk idx %d pCol %d : %g %g %g", c / 3, c, y[c], y[c + 1], y[c + 2]);
  }
  for (int c = system.colL; c < system.tBcol; ++c) {
    if (!std::isfinite(y[c])) LogQuietf("matY update !FINITE for col %d (%d in L): %g", c, c - system.colL, y[c]);
  }
  for (int b = 0; b < std::ssize(system.blocks); ++b) {
    const FrameBlock& block = system.blocks[b];
    // Gathers the bad rows of a block so that it takes one log line, however many there are.
    std::string rows;
    for (int k = 0; k < block.blkBnvar; ++k) {
      if (!std::isfinite(block.blkX.data[k])) AppendPrintf(rows, " %d", k);
    }
    if (!rows.empty()) LogQuietf("blkX update !FINITE for blk %d row (of %d):%s", b, block.blkBnvar, rows.c_str());
  }
}

void HuntInPath(const CrankObject& object) {
  for (int f = 0; f < object.nframe; ++f) {
    const Matrix3& r = object.rot[f];
    // One test covers all twelve numbers, since a NaN or an infinity in any of them survives the
    // sum. Frames without a valid camera are passed over.
    if (!object.camValid[f] || IsFinite(object.pos[f] + r[0] + r[1] + r[2])) continue;
    LogQuietf("!FINITE f %d oBlk %d camval %d Pc %s save_Pc %s", f, object.oBlk[f], object.camValid[f],
              Triple(object.pos[f]).c_str(), Triple(object.savedPos[f]).c_str());
    for (const Vector& row : r.row) LogQuietf("%10.6f %10.6f %10.6f", row.x, row.y, row.z);
  }
}

void HuntInObject(const CrankObject& object) {
  const CrankLens& lens = *object.lens;
  const LensParams& k = lens.classic;
  const auto unsolved = std::ranges::count_if(object.trackers, [](const auto& t) { return !t->solved; });
  LogQuietf("HuntNaNs %s, %d frames active, %d trackers (%d remain), wld_scl %g", object.name.c_str(),
            object.camValidCount, object.solvedTrackers, static_cast<int>(unsolved), object.worldSize);
  if (!std::isfinite(lens.focal + k.quadratic + k.cubic + k.quartic + k.centerU + k.centerV + k.eccentricity)) {
    LogQuietf("!FINITE gscl %g d2 %g d3 %g d4 %g uvctr %g %g ecc %g", lens.focal, k.quadratic, k.cubic, k.quartic,
              k.centerU, k.centerV, k.eccentricity);
  }
  HuntInPath(object);
  for (int c = 0; c < std::ssize(lens.channels); ++c) {
    for (int i = 0; i < std::ssize(lens.channels[c].keys); ++i) {
      const ChannelKey& key = lens.channels[c].keys[i];
      if (std::isfinite(key.value)) continue;
      LogQuietf("!FINITE param %d key %d valid %d pgcol %d val %g save %g", c, i, key.used, key.column, key.value,
                key.saved);
    }
  }
  for (int i = 0; i < std::ssize(object.trackers); ++i) {
    const CrankTracker& t = *object.trackers[i];
    if (IsFinite(t.pos)) continue;
    LogQuietf("!FINITE trk %d %s pCol %d pos %s save %s livecnt %d isFar %d valid %d", i, t.name.c_str(), t.pCol,
              Triple(t.pos).c_str(), Triple(t.savedPos).c_str(), t.validCount, t.far, t.solved);
  }
  for (int i = 0; i < std::ssize(object.holds); ++i) {
    const HoldSegment& hold = object.holds[i];
    // Unlike the trackers, a hold is also listed when only its saved position is bad.
    if (IsFinite(hold.pos + hold.saved)) continue;
    LogQuietf("!FINITE Hold%d act %d f0 %d f1 %d hCol %d pos %s save_pos %s", i, hold.act, hold.f0, hold.f1, hold.hCol,
              Triple(hold.pos).c_str(), Triple(hold.saved).c_str());
  }
}

}  // namespace

// Ignored objects are left out altogether, while inactive ones still count towards the totals and
// so show as remaining.
void ReportBeginning(const CrankModel& model) {
  int objects = 0, allObjects = 0, frames = 0, allFrames = 0, points = 0, allPoints = 0;
  for (const auto& object : model.obj) {
    if (object->ignored) continue;
    objects += object->active;
    ++allObjects;
    frames += object->camValidCount;
    allFrames += object->nframe;
    points += object->solvedTrackers;
    allPoints += static_cast<int>(object->trackers.size());
  }
  SolverLogf(model, "Beginning optimization: %d/%d objs, %d/%d frms, %d/%d pts active/remaining.", objects,
             allObjects - objects, frames, allFrames - frames, points, allPoints - points);
  // Frames weigh 0.66 and points 0.34: 50 of 100 frames and 20 of 80 points give 0.33 + 0.085 =
  // 0.415. The lower bound of 1 avoids a division by zero in an empty model.
  model.progress->SetFraction(0.66 * frames / std::max(allFrames, 1) + 0.34 * points / std::max(allPoints, 1));
}

// The field of view comes from the active lens with the most frames, the first one on a tie.
// Without an active lens nothing is logged.
void ReportIterations(const CrankModel& model, const std::string& heading, int runaways) {
  const CrankLens* longest = nullptr;
  for (const auto& lens : model.lens) {
    if (lens->isActive && (!longest || lens->frameCount > longest->frameCount)) longest = lens.get();
  }
  if (!longest) return;
  double worst = 0;
  for (const auto& object : model.obj) {
    if (object->active) worst = std::max(worst, object->error);
  }
  std::string line = heading;
  if (runaways != 0) AppendPrintf(line, "%d runaways, ", runaways);
  if (longest->vr360) {
    AppendPrintf(line, "RMS error %.2lf hpix (360VR)", worst);
  } else {
    // Steps back to the last frame with a valid lens, stopping at frame 0 whether or not that one
    // is valid.
    int last = longest->frameCount - 1;
    while (last > 0 && !longest->lensValid[last]) --last;
    // The focal length is relative to half the image's extent, so a value of 1 gives 90 degrees.
    AppendPrintf(line, "RMS error %.2lf hpix (FOV %.1lf deg)", worst,
                 Degrees(2 * std::atan(1 / longest->FocalAt(last))));
  }
  model.progress->LogLine(line);
}

void HuntNaNs(const CrankModel& model, const char* what, bool computeLambda, double lmLambda) {
  LogQuietf("NaNs/Infinities detected: %s", what);
  LogQuietf("computeLambda %d lmLambda %g", computeLambda, lmLambda);
  HuntInStep(*model.system);
  for (const auto& object : model.obj) HuntInObject(*object);
}

void SolveTiming::StartRow() {
  row_.clear();
  sinceMark_.Restart();
}

// Adds a column to the row and the same time to the phase's total. A name marked twice in a row
// gets two columns but one total. The row keeps only the pointer, so the name must live until
// WriteRow; the total keeps a copy.
void SolveTiming::Mark(const char* name) {
  const double milliseconds = sinceMark_.Elapsed() * 1000;
  Note(name, milliseconds);
  const auto total =
      std::ranges::find(totals_, std::string_view(name), [](const auto& t) { return std::string_view(t.first); });
  if (total == totals_.end()) {
    totals_.emplace_back(name, milliseconds);
  } else {
    total->second += milliseconds;
  }
  // Restarted last, so that the search above is not charged to the next phase.
  sinceMark_.Restart();
}

// A file that cannot be opened leaves the stream failed, and the rows then go nowhere.
void SolveTiming::WriteRow() {
  if (!toFile_) return;
  // The file is opened with the first row, while no header has been written yet.
  if (headerCount_ == 0) file_.open(MakePath(ApplicationFolder(), "timing", "txt"));
  std::string header, values;
  for (const auto& [name, value] : row_) {
    header += std::string(name) + '\t';
    // Whole numbers get no decimals, values below 1 get three and the rest one: 12, 0.250, 3.1.
    AppendPrintf(values, "%.*f\t", value == std::trunc(value) ? 0 : value < 1 ? 3 : 1, value);
  }
  // Replaces the last tab of each line, so the row must hold at least one entry.
  header.back() = values.back() = '\n';
  // A new header is written only when the number of columns changes; other names in the same
  // number do not bring one.
  if (std::exchange(headerCount_, row_.size()) != row_.size()) file_ << header;
  file_ << values << std::flush;
}
