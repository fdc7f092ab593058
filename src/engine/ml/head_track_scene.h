// Head tracks into the scene: each followed head becomes a mesh named after its track, carried by a new moving
// object whose path gets one key a frame, with the head's deforming shape in its vertex cache.
#pragma once

#include <memory>
#include <vector>

#include "engine/ml/head_track.h"

class MrvI;
struct HeadPoseContext;

/// The machine-learning plug-in's head-pose model for the shot of a camera.
class HeadPoseModel : public HeadPoseSource {
 public:
  HeadPoseModel(MrvI& scene, int camera);
  ~HeadPoseModel() override;
  /// Whether the plug-in offers a head-pose model at all.
  bool Installed() const;
  /// Sets the first model up for the active shot.
  void Prepare();
  /// Starts a run in a mesh mode (0: "Trimmed", 1: "Filled", 2: "Full"): its first frame starts from an empty cache.
  void StartRun(int meshMode);
  bool RunFrame(int frame, int smoothingMode, float smoothingLevel, std::vector<uint8_t>& resultText,
                std::vector<uint8_t>& resultBuffer) override;

 private:
  std::unique_ptr<HeadPoseContext> context_;
  int meshMode_ = 0;
};

/// The scene's head-pose model, made for `camera` on first use and kept, with its plug-in state, for the life of the
/// scene interface.
HeadPoseModel& SceneHeadPoseRunner(MrvI& scene, int camera);

/// The camera object of the shot: the object whose shot it is and that is its own parent; -1 when none.
int HeadTrackCamera(const MrvI& scene, int shot);

/// Writes every track, in the caller's transaction. Keys run from each track's first frame to `lastFrame`, the last
/// placement held after the track ends. A track without a full first shape gets its mesh and object only.
void WriteHeadTracks(MrvI& scene, const HeadTopology& topology, const std::vector<HeadTrack>& tracks, int camera,
                     int lastFrame);

/// The colour of a new head mesh: different on every run of the program.
int HeadMeshColor(int mesh);
