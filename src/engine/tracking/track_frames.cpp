/*
 * Turns tracked positions into keys and fits parabolas to track samples, solving both axes against
 * one matrix of powers of time.
 */
#include "engine/tracking/track_frames.h"

#include "core/math/matrix.h"
#include "engine/tracking/track_step.h"
#include "scene/items/tracker_access.h"

void KeyTrackedPosition(MrvI& scene, int tracker, int frame) {
  // The position is read before the key is set; a frame without a valid one is left unchanged.
  const auto position = Trackers(scene).GetTkValidUV(tracker, frame);
  if (!position) return;
  Trackers(scene).SetTkKey(tracker, frame, *position);
  RunTrackerAtFrame(scene, tracker, frame);
}

std::optional<TrackParabola> TrackParabola::Fit(std::span<const TrackSample> samples) {
  // Two samples fill rows 0 and 1, and the spare third row holds the curvature at zero, which
  // leaves a straight line.
  const int count = static_cast<int>(samples.size()), rows = std::max(count, 3);
  Matrix powers(rows, 3), values(rows, 1), solution;
  powers(2, 0) = 1;  // Unless a sample takes the row, it asks for no curvature.
  for (int i = 0; i < count; ++i) {
    powers(i, 0) = samples[i].time * samples[i].time;
    powers(i, 1) = samples[i].time;
    powers(i, 2) = 1;
  }
  TrackParabola parabola;
  for (int axis = 0; axis < 2; ++axis) {
    for (int i = 0; i < count; ++i) values[i] = samples[i].position[axis];
    if (powers.SvdSolve(solution, values) < 0) return std::nullopt;
    parabola.a[axis] = solution[0];
    parabola.b[axis] = solution[1];
    parabola.c[axis] = solution[2];
  }
  return parabola;
}
