/*
 * Turns a keyed shape track into per-frame arrays by calling crScalar once for each channel and
 * frame: motion values are looked up against mFrame, control-point coordinates against sFrame.
 */
#include "neural/kit/roto/dense_track.h"

#include "neural/kit/roto/spline.h"

#include <stdexcept>
#include <string>

namespace RotoPipeline {

// The range includes both ends: first 10 and last 12 give three frames, with index 0 holding frame
// 10. The length check runs first because crScalar pairs keys and values by position.
DenseTrack densifyTrack(const ShapeTrack& track, int32_t first, int32_t last) {
  for (const auto* channel : {&track.mCenterX, &track.mCenterY, &track.mAngle, &track.mScaleAlong, &track.mScalePerp})
    if (channel->size() != track.mFrame.size())
      throw std::runtime_error("roto track '" + track.name + "': a motion channel has " +
                               std::to_string(channel->size()) + " keys, mFrame has " +
                               std::to_string(track.mFrame.size()));
  DenseTrack dense;
  dense.firstFrame = first;
  dense.numFrames = last - first + 1;
  // A reversed range gives a count of zero or less, which would become a huge size_t without this
  // clamp.
  const size_t frames = dense.numFrames > 0 ? static_cast<size_t>(dense.numFrames) : 0;
  dense.transforms.resize(frames);
  for (size_t i = 0; i < frames; ++i) {
    const float t = static_cast<float>(first + static_cast<int32_t>(i));
    auto& transform = dense.transforms[i];
    transform.center = {crScalar(track.mFrame, track.mCenterX, t), crScalar(track.mFrame, track.mCenterY, t)};
    transform.angle = crScalar(track.mFrame, track.mAngle, t);
    transform.scaleAlong = crScalar(track.mFrame, track.mScaleAlong, t);
    transform.scalePerp = crScalar(track.mFrame, track.mScalePerp, t);
  }
  // The first key's point count stands for the whole track, so later keys need at least as many
  // points.
  const size_t points = track.sCtrlPts.empty() ? 0 : track.sCtrlPts.front().size();
  dense.ctrlPts.assign(frames, std::vector<Vec2>(points));
  // Holds one coordinate of one point across the shape keys, as crScalar interpolates scalars; it
  // is refilled for each point and axis.
  std::vector<float> values(track.sCtrlPts.size());
  for (size_t p = 0; p < points; ++p)
    for (int axis = 0; axis < 2; ++axis) {
      for (size_t k = 0; k < track.sCtrlPts.size(); ++k)
        values[k] = axis == 0 ? track.sCtrlPts[k][p].x : track.sCtrlPts[k][p].y;
      for (size_t i = 0; i < frames; ++i) {
        const float value = crScalar(track.sFrame, values, static_cast<float>(first + static_cast<int32_t>(i)));
        (axis == 0 ? dense.ctrlPts[i][p].x : dense.ctrlPts[i][p].y) = value;
      }
    }
  return dense;
}

}  // namespace RotoPipeline
