// Blips: the small features that automatic tracking finds on each frame. Their links chain them into trails, which pass
// over skipped frames. Changes go into the caller's transaction.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "scene/db/values.h"

class MrvI;
class ListHdr;

// Bits of Blip::type. A corner also holds the 5-bit direction codes of its two edges, as 32 * first + second.
inline constexpr int kBlipBright = 1, kBlipNeural = 0x40, kBlipCorner = 0x2000, kBlipBig = 0x4000;

/// Whether the frame has a blip list, even an empty one.
bool HasBlipList(const MrvI& scene, int shot, int frame);
/// Valid until the frame's list changes; empty when it has none.
std::span<const Blip> FrameBlips(const MrvI& scene, int shot, int frame);
/// Nothing for an index outside the list or an empty slot.
std::optional<Blip> GetBlip(const MrvI& scene, int shot, int frame, int index);
/// A list that is in no scene yet.
std::unique_ptr<ListHdr> NewBlipList(std::span<const Blip> blips = {});
/// Replaces the frame's list, as one change.
void PutFrameBlips(MrvI& scene, int shot, int frame, std::span<const Blip> blips);
/// Returns the new blip's index.
int AppendBlip(MrvI& scene, int shot, int frame, const Blip& blip);
/// A negative frame clears the whole shot.
void ClearBlips(MrvI& scene, int shot, int frame = -1);
/// Unlinks the frame's own blips; those of its neighbours stay as they are.
void ClearFrameLinks(MrvI& scene, int shot, int frame);

/// The shot's camera and moving objects, in order.
std::vector<int> ObjectsOfShot(const MrvI& scene, int shot);
/// The code of the configuration section that tunes the shot's automatic tracking; 0 without a camera.
int ShotMotionProfile(const MrvI& scene, int shot);

struct TrailBlip {
  int frame = 0, index = 0;
};

/// The blip lists of a shot, for walking many trails. Valid until one of the lists is replaced or resized.
class ShotBlips {
 public:
  ShotBlips(const MrvI& scene, int shot);

  std::span<const Blip> Frame(int frame) const {
    return size_t(frame) < frames_.size() ? frames_[frame] : std::span<const Blip>();
  }
  const Blip& At(TrailBlip blip) const { return frames_[blip.frame][blip.index]; }
  bool IsSkipped(int frame) const { return size_t(frame) < skipped_.size() && skipped_[frame]; }
  /// The first blip of the trail through a blip.
  TrailBlip TrailStart(TrailBlip blip) const;
  /// Replaces `trail` by the blips from `from` on, up to frame `last`. A link that leads nowhere ends the trail.
  void Follow(TrailBlip from, int last, std::vector<TrailBlip>& trail) const;

 private:
  std::vector<std::span<const Blip>> frames_;
  std::vector<char> skipped_;
};

/// Makes a finished tracker of the object from the whole trail through a blip, and returns it.
int TrackerFromBlip(MrvI& scene, int object, int frame, int index);
/// Adds a later trail, from its first blip, to a tracker that TrackerFromBlip made.
void ExtendTrackerWithTrail(MrvI& scene, int tracker, TrailBlip start);
