// Animating a curve from the motion of trackers: its control points follow the projective map that carries the
// trackers' positions at a start frame onto their positions at each later (or earlier) frame.
#pragma once

class MrvI;

struct RoughImportOptions {
  int curve = -1;
  int startFrame = 0;
  int minTrackers = 1;  ///< Fewer valid selected trackers than this stop the import.
  int step = 1;         ///< Frames between keys; negative to go backwards.
};

/// Keys every control point of the curve frame after frame from the selected trackers of the curve's camera, until
/// the shot ends, a frame where the curve is already keyed, or too few trackers; then re-interpolates. In the
/// caller's transaction. Returns the frame last reached, or -1 when none was.
int RoughImportCurve(MrvI& scene, const RoughImportOptions& options);
