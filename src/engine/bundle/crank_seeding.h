// What a model asks of the solve that runs on it to seed its objects: the methods of the solver modes read the scene
// through the solve's phase, which the model knows nothing of. CrankModel's seeding members pass their calls on.
#pragma once

#include <cstdint>
#include <vector>

struct VRRotationWork;

class CrankSeeding {
 public:
  virtual bool SeedObject(int object) = 0;
  virtual bool SeedStep(int object) = 0;
  virtual void LoadSolutionSeed(int object) = 0;
  virtual bool ChooseSeedFrames(int object, int& begin, int& end) = 0;
  virtual bool FindPerspectiveFrame(int object, int direction, int flags, const std::vector<uint8_t>* excluded,
                                    VRRotationWork& work, double threshold, int from, int& found, int& score) = 0;

 protected:
  ~CrankSeeding() = default;
};
