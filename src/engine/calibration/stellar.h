// Stellar: a lens solver for a camera that only turns about its own centre, typically through a full 360-degree pan.
// Every tracked position becomes a viewing direction through the lens under test; a rotation is fitted between the
// directions of pairs of frames (hops), chained from the first frame to a target frame (journeys). For a full turn,
// trackers near the end are linked to those they meet again at the start, and the rotation round the whole loop must
// come back to the identity. Frames count from the shot's first frame.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/math/vector.h"
#include "engine/calibration/lens_solver.h"

/// A tracker of the camera: where it is valid at each frame of the shot, its link across the loop, and the viewing
/// direction SaveTrackers averaged from the frames with a rotation.
struct StellarTracker {
  int tracker = -1;
  std::string name;  ///< its TRACKER_NAME
  std::vector<char> valid;
  std::vector<MvPoint> position;
  int link = -1, partner = -1, candidate = -1;
  Vector direction;  ///< in the solver's direction frame
  bool hasDirection = false;
};
/// The rotation fitted from one frame to another.
struct StellarHop {
  int start = 0, end = 0;
  std::array<double, 9> rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};
  double error = 0, count = 0;
};
/// Hops chained from the first frame to the target frame, and for a loop the closing rotation back to the first.
struct StellarJourney {
  std::vector<StellarHop> hops;
  std::array<double, 9> closure{1, 0, 0, 0, 1, 0, 0, 0, 1};
  double error = 0, count = 0;
};
struct StellarScratch;

class Stellar final : public MvLensSolver {
 public:
  Stellar(MrvI& scene, int object);
  ~Stellar() override;

  std::vector<int> GetTrackers() const override;
  /// The misfit of the hops' rotations (and the loop's closure), in source pixels.
  double RMSError() override;

  /// Builds the journeys and hops; appends what went wrong to `message` and returns it (empty when nothing did).
  /// A loop shot without a target frame first looks for one with FindLoop. Called again, it adds a further main
  /// journey and its alternates.
  std::string Setup();
  /// Links trackers valid at frame p to those at frame q by position; the number of trackers of frame p that are then
  /// linked to one of frame q.
  int Match(int p, int q);
  /// The frame of the shot's second half whose blips lie most like those of the first frame, stored as the target
  /// frame; -1 when the shot has no blips at its first frame.
  int FindLoop();
  /// Writes the camera's rotation path: the output rotation at frame 0 and the chained hops after it, at the seed
  /// path's first position.
  void SavePath();
  /// Writes each tracker seen on a frame with a rotation as a far point in its averaged direction.
  void SaveTrackers();
  /// Removes rolling-shutter skew from the stored positions: `amount` is the readout time over a frame.
  void RemoveRolling(double amount);

  // Settings.
  double rolloff = 0.8;
  int goes360 = 0;
  double weight360 = 1.0;
  int maxalternate = 15;
  double umatchrng = 0.02, vmatchrng = 0.02, umatchrngfin = 0.007, vmatchrngfin = 0.007;
  int targetframe = -1;
  int mapgx = 256, mapgy = 128;  ///< cells of the blip maps that FindLoop compares
  std::string message;           ///< what Setup found wrong, kept across calls

  int frameCount = 0;
  int linkCount = 0;
  std::vector<StellarTracker> trackers;
  std::vector<StellarJourney> journeys;
  /// Every journey's hops, in journey order, into `journeys`; Setup makes it again.
  std::vector<StellarHop*> hops;
  std::vector<char> frameRotated;
  std::vector<std::array<double, 9>> frameRotation;  ///< camera rotation of each frame, rows as a Transform holds

 private:
  friend class StellarHopTask;
  friend class StellarJourneyTask;
  friend class StellarLoopTask;

  /// Fits the rotation from frame a to frame b; `linked` uses the partners at b. The work area is the worker's.
  void FitHop(StellarHop& hop, bool linked, StellarScratch& scratch) const;
  void Close(StellarJourney& journey, StellarScratch& scratch) const;
  /// One work area for each worker the parallel server may use, at least one; made here, on the calling thread.
  void EnsureScratch();
  void CollectHops();
  int ValidCount(int frame) const;
  /// Links by position with the ranges as they stand, among the reference entries within `window` down.
  void MatchPass(int p, int q, const std::array<double, 6>& map, double window);
  std::array<double, 6> FitAffine(int p, int q) const;

  std::vector<std::unique_ptr<StellarScratch>> scratch_;
};
