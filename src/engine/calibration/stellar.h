// Stellar: a lens solver for a camera that only turns about its own centre, typically through a full 360-degree pan.
// Every tracked position becomes a viewing direction through the lens under test; a rotation is fitted between the
// directions of pairs of frames (hops), chained from the first frame to a target frame (journeys). For a full turn,
// trackers near the end are linked to those they meet again at the start, and the rotation round the whole loop must
// come back to the identity. Frames count from the shot's first frame.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/math/vector.h"
#include "engine/calibration/lens_solver.h"

class Stellar final : public MvLensSolver {
 public:
  Stellar(MrvI& scene, int object);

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

  struct Tracker {
    int tracker = -1;
    std::vector<char> valid;
    std::vector<MvPoint> position;
    int link = -1, partner = -1, candidate = -1;
  };
  struct Hop {
    int start = 0, end = 0;
    std::array<double, 9> rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};
    double error = 0, count = 0;
  };
  struct Journey {
    std::vector<Hop> hops;
    std::array<double, 9> closure{1, 0, 0, 0, 1, 0, 0, 0, 1};
    double error = 0, count = 0;
  };

  int frameCount = 0;
  int linkCount = 0;
  std::vector<Tracker> trackers;
  std::vector<Journey> journeys;
  std::vector<char> frameRotated;
  std::vector<std::array<double, 9>> frameRotation;  ///< camera rotation of each frame, rows as a Transform holds

 private:
  /// Fits the rotation from frame a to frame b; `linked` uses the partners at b.
  void FitHop(Hop& hop, bool linked) const;
  void Close(Journey& journey) const;
  int ValidCount(int frame) const;
  /// Links by position with the ranges as they stand, among the reference entries within `window` down.
  void MatchPass(int p, int q, const std::array<double, 6>& map, double window);
  std::array<double, 6> FitAffine(int p, int q) const;
};
