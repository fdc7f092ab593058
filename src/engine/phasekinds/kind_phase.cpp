/*
 * Fills a phase's parameters from its kind's table and works out frame ranges and soft-lock
 * summaries over a shot. SetDefaults resets the parameters and UpgradeParams adds those a record
 * lacks; both write through WriteDefault, which picks the stored type from the row's control.
 */
#include "engine/phasekinds/kind_phase.h"

#include <algorithm>
#include <cstdlib>
#include <numbers>
#include <string>

#include "engine/phases/phase_records.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"

void KindPhase::SetDefaults() {
  // A negative number means there is no record to write to.
  if (Number() < 0) return;
  SetPhaseDone(Scene(), Number(), false);
  // An input that already exists keeps its connection.
  if (PhaseInputCount(Scene(), Number()) == 0) ConnectPhaseInput(Scene(), Number(), 0, 0);
  for (const PhaseParamDesc& row : info_.params) WriteDefault(row);
}

int KindPhase::UpgradeParams() {
  int written = 0;
  for (const PhaseParamDesc& row : info_.params) {
    // A stored value is kept even when it differs from the default.
    if (row.attribute < A_PHASE_PARAM0 || Db(Scene()).Has(PHASE, Number(), row.attribute)) continue;
    WriteDefault(row);
    ++written;
  }
  return written;
}

void KindPhase::SetFrameFromCurrent(int n) {
  MrvI& scene = Scene();
  Db(scene).Begin();
  SetParamInt(n, Focus(scene).CurrentFrame());
  Db(scene).Accept("Set frame from current");
}

void KindPhase::WriteDefault(const PhaseParamDesc& row) {
  // Buttons carry attribute -1 and own no parameter, so they stop here.
  if (row.attribute < A_PHASE_PARAM0) return;
  const int n = row.attribute - A_PHASE_PARAM0;
  const std::string text(row.defaultText);
  switch (row.control) {
    case PhaseControl::FloatSpinner:
    case PhaseControl::DistanceSpinner: SetParamDouble(n, std::strtod(text.c_str(), nullptr)); break;
    case PhaseControl::AngleSpinner:
      // Tables give angles in degrees but the record holds radians: "60" is stored as about
      // 1.0472.
      SetParamDouble(n, std::strtod(text.c_str(), nullptr) * std::numbers::pi / 180);
      break;
    case PhaseControl::FileName:
    case PhaseControl::TrackerChooser: SetParamString(n, text); break;
    case PhaseControl::ObjectChooser:
    case PhaseControl::MeshList: Db(Scene()).Put(Ruid{0}, PHASE, Number(), row.attribute); break;
    default: SetParamInt(n, std::atoi(text.c_str())); break;
  }
}

void ClampFrameRange(Phase& phase, int startParam, int stopParam) {
  const int obj = phase.GetObject();
  if (obj < 0) return;
  const MrvI& scene = phase.Scene();
  const int shot = Objects(scene).GetObjShot(obj);
  const int interlace = Db(scene).Get<int>(SHOT, shot, SHOT_INTLC);
  const int frames = Db(scene).Get<int>(SHOT, shot, SHOT_FRAMECNT) * (interlace == 1 || interlace == 2 ? 2 : 1);
  int start = phase.GetParamInt(startParam), stop = phase.GetParamInt(stopParam);
  // The order matters: with 100 frames, 150 to 200 first brings start to 99, then stop to 99.
  if (start < 0) start = 0;
  if (start > stop) start = stop;
  if (start >= frames) start = frames - 1;
  if (stop < start) stop = start;
  if (stop >= frames) stop = frames - 1;
  if (start != phase.GetParamInt(startParam)) phase.SetParamInt(startParam, start);
  if (stop != phase.GetParamInt(stopParam)) phase.SetParamInt(stopParam, stop);
}

int SummariseSoftLocks(const Phase& phase, int obj) {
  const int shot = Objects(phase.Scene()).GetObjShot(obj);
  const int first = phase.GetShotStart(shot), last = phase.GetShotEnd(shot);
  int any = 0, all = 0xFFF;
  // At least one frame is read; otherwise `all` would stay 0xFFF and every bit would count as
  // mixed.
  for (int f = first; f <= std::max(first, last); ++f) {
    const int word = phase.GetObjSoftLock(obj, f) & 0xFFF;
    any |= word;
    all &= word;
  }
  // Words 0x003 and 0x001 give any 3 and all 1, so bit 1 is mixed and the result is 0x2003.
  return any | ((any ^ all) << 12);
}

int KindPhase::EarliestInputStart(int shot) const {
  // Seeding from Input() gives an answer even when the loop has no inputs to visit.
  int start = Input().GetShotStart(shot);
  for (int n = 0; n < InputCount(); ++n) start = std::min(start, InputPhase(n)->GetShotStart(shot));
  return start;
}

int KindPhase::LatestInputEnd(int shot) const {
  int end = Input().GetShotEnd(shot);
  for (int n = 0; n < InputCount(); ++n) end = std::max(end, InputPhase(n)->GetShotEnd(shot));
  return end;
}
