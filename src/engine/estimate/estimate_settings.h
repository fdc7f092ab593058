// What seeding and growth read of each object's solver settings. The solve's model builder fills one entry per
// object from the scene, so that nothing here touches the scene itself.
#pragma once

#include <functional>
#include <optional>
#include <vector>

struct CrankModel;

/// Two frame indices of an object's lens to start a solution from.
struct SeedFramePair {
  int first = -1, second = -1;
};

/// The stored direction hints of the automatic seed.
enum class DirectionHint { Undirected, Left, Right, Upwards, Downwards, PushIn, PullBack };

struct ObjectEstimateSettings {
  DirectionHint direction = DirectionHint::Undirected;
  bool sureEffort = false;  ///< the "Slow/Sure" effort: finer candidate grids

  int maxPointsPerPass = 0;    ///< trackers admitted in one sweep; 0 for no limit
  int maxFramesPerPass = 200;  ///< 1 to 1000
  // Perturbations of a fresh solution, in world sizes for positions and radians for rotations (see seed_scale.h).
  double firstPathFuzz = 0, restPathFuzz = 0, pointPathFuzz = 0, refineFuzz = 0, tripodFuzz = 0;

  /// Added to a shot frame to give the number the user sees.
  int frameDisplayOffset = 0;
  /// The stored seed frames (shot frame numbers) and whether each is chosen automatically.
  int startFrame = -1, endFrame = -1;
  bool autoStart = true, autoEnd = true;
};

struct EstimateSettings {
  std::vector<ObjectEstimateSettings> objects;  ///< by object index; a missing entry reads as the defaults

  /// Keeps the seed frames (shot frame numbers) that a seed chose by itself, as the object's stored ones.
  std::function<void(int object, int startFrame, int endFrame)> storeSeedFrames;
  /// Stores that a scene tracker is meant to be far: a tripod seed makes every tracker so.
  std::function<void(int tracker)> markWantFar;

  const ObjectEstimateSettings& For(int object) const;
};
