// Makers of the channel nodes of shots, stereo pairs, phases, lights and meshes, for the forks of the tree. Each
// returns null where the scene holds no such item.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/graph/channel_node.h"

class Gredit;
class MrvI;

/// What the scene's stereo pair channels share with a phase's: the five kinds of sub-node and the stereo parameters.
inline constexpr const char* kStereoKindNames[5] = {"Locks", "Weights", "Values", "Actuals", "Differences"};
inline constexpr const char* kStereoKindPrefixes[5] = {"lok", "wei", "cmd", "act", "diff"};
inline constexpr const char* kStereoNames[8] = {"Distance", "Direction", "Elevation",      "Vergence",
                                                "Tilt",     "Roll",      "Hold: Distance", "Hold: Vergence"};
inline constexpr const char* kStereoSuffixes[8] = {"dst", "dir", "elev", "verg", "tilt", "roll", "dsthold", "verghold"};
inline constexpr int kStereoColors[8] = {135, 136, 137, 138, 139, 140, 134, 141};
enum StereoKind : int { kStereoLocks, kStereoWeights, kStereoValues, kStereoActuals, kStereoDifferences };
/// The unit kind of a stereo sub-channel; 0 outside the kind's sub-channels.
inline int StereoSubUnit(int kind, int sub) {
  if (sub < 0 || sub >= (kind == kStereoLocks ? 8 : 6)) return 0;
  switch (kind) {
    case kStereoLocks: return 0;
    case kStereoWeights: return 11;
    case kStereoDifferences: return sub == 0 ? 31 : 8;
    default: return sub == 0 ? 30 : 7;
  }
}
/// The camera object of a shot: the first object of the shot that is its own camera; -1 when none.
int CameraOfShot(const MrvI& scene, int shot);

/// `camera` is the shot's camera object, -1 when it has none.
std::unique_ptr<ChannelNode> MakeShotChannel(Gredit& owner, int shot, int camera);
std::unique_ptr<ChannelNode> MakeStereoFork(Gredit& owner);

/// "Stereo Pairs": a child for each stereo pair, by its left shot in shot order.
class StereoFork final : public ChannelNode {
 public:
  explicit StereoFork(Gredit& owner);
  std::string GetName() const override { return "Stereo Pairs"; }
  uint32_t GetFlags() const override { return kChanContainer; }
  bool GetSceneAddress(int& code, int& cls, int& item, int& attr) const override;
  int ChildCount() const override { return int(pairs_.size()); }
  /// The position in the pair list of the pair whose left shot is the camera's shot; -1 when the object is no camera
  /// or its shot no left shot. `side` is always 0, the left camera.
  int PairOfCamera(int camera, int& side) const;

 protected:
  std::unique_ptr<ChannelNode> MakeChild(int i) override;

 private:
  std::vector<int> pairs_;
};
std::unique_ptr<ChannelNode> MakePhaseChannel(Gredit& owner, int phase);
std::unique_ptr<ChannelNode> MakeLightChannel(Gredit& owner, int light);
std::unique_ptr<ChannelNode> MakeMeshChannel(Gredit& owner, int mesh);
