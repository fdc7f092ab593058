// The model's seeding members: the pose conversions and path locks on its own records, and the rest passed on to the
// solve that runs on it.
#include "engine/bundle/crank_seeding.h"

#include "engine/bundle/crank_model.h"

namespace {

/// Calls action on the object, or on every object of the model for -1.
template <typename Action>
void ForObjectOrAll(CrankModel& model, int object, Action action) {
  if (object >= 0) {
    if (object < std::ssize(model.obj) && model.obj[object]) action(*model.obj[object]);
    return;
  }
  for (const auto& each : model.obj) {
    if (each) action(*each);
  }
}

}  // namespace

bool CrankModel::SeedObject(int object) { return seeding && seeding->SeedObject(object); }

bool CrankModel::SeedStep(int object) { return seeding && seeding->SeedStep(object); }

void CrankModel::LoadSolutionSeed(int object) {
  if (seeding) seeding->LoadSolutionSeed(object);
}

void CrankModel::ApplyPathLocks(int object, int frame) {
  ForObjectOrAll(*this, object, [&](CrankObject& o) { o.ApplyPathLocks(frame); });
}

void CrankModel::UpdateRelativeRotations(int object, int frame) {
  ForObjectOrAll(*this, object, [&](CrankObject& o) { o.UpdateRelativeRotations(frame); });
}

void CrankModel::UpdateWorldRotations(int object, int frame) {
  ForObjectOrAll(*this, object, [&](CrankObject& o) { o.UpdateWorldRotations(frame); });
}

bool CrankModel::ChooseSeedFrames(int object, int& begin, int& end) {
  return seeding && seeding->ChooseSeedFrames(object, begin, end);
}

bool CrankModel::FindPerspectiveFrame(int object, int direction, int flags, const std::vector<uint8_t>* excluded,
                                      VRRotationWork& work, double threshold, int from, int& found, int& score) {
  score = 0;
  return seeding &&
         seeding->FindPerspectiveFrame(object, direction, flags, excluded, work, threshold, from, found, score);
}
