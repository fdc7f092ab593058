// The lens-grid data set: the grid trackers, their cells, the chosen frames and the observations.
#include <cmath>

#include "engine/calibration/grid_detect.h"
#include "engine/calibration/grid_namer.h"
#include "engine/calibration/lens_grid.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"

// Gathers what the lens fits work on: the trackers that form the grid, the cell of each, the
// frames to use and the position of each tracker in them. The steps share one LensGridAnalysis and
// depend on this order: CollectGridTrackers, LabelGrid, SelectFrames, BuildObservations. Labelling
// replaces the collected list with one that carries cells, the frame choice counts valid trackers
// of that list, and the observation tables are sized by both. Positions from the scene have x
// multiplied by the aspect, so distances are alike in both directions. TakeLens copies a lens
// between frames and leaves the pose (dist, i0, j0 and the angles) alone.
void FrameFit::TakeLens(const FrameFit& from) {
  n2 = from.n2, n3 = from.n3, n4 = from.n4, n5 = from.n5;
  d2 = from.d2, d3 = from.d3, d4 = from.d4, d5 = from.d5, d6 = from.d6;
  u0 = from.u0, v0 = from.v0, gu = from.gu, gv = from.gv, logF = from.logF;
}

LensGridAnalysis::LensGridAnalysis(MrvI& sceneIn, const LensGridOptions& optionsIn)
    : scene(sceneIn), options(optionsIn), frame(optionsIn.frame) {
  shot = Objects(scene).GetObjShot(options.object);
  if (shot >= 0) {
    const ShotImageSize size = Shots(scene).GetShotImageSize(shot);
    width = size.width;
    height = size.height;
    aspect = Shots(scene).GetShotAspect(shot);
    firstFrame = Db(scene).Get<int>(SHOT, shot, SHOT_START);
    lastFrame = Db(scene).Get<int>(SHOT, shot, SHOT_END);
  }
  // Without a shot the aspect stays 1 and the corner lies at sqrt(2). With aspect 4/3 it lies at
  // 5/3, so invCorner[2] is 0.36; the fits scale their coefficients by these powers.
  const double corner = std::sqrt(aspect * aspect + 1);
  for (int k = 0; k <= 6; ++k) invCorner[k] = std::pow(corner, -k);
}

std::optional<MvPoint> LensGridAnalysis::LabelledPosition(IPoint ij, int sceneFrame) const {
  for (const GridTracker& t : trackers) {
    // A tracker that carries the label but is not valid at this frame is passed over, and the
    // search goes on to a later one with the same label.
    if (t.i != ij.x || t.j != ij.y || !(Trackers(scene).GetTkStatus(t.tracker, sceneFrame) & TK_VALID)) continue;
    const MvPoint uv = Trackers(scene).GetTkUV(t.tracker, sceneFrame);
    return MvPoint{uv.x * aspect, uv.y};
  }
  return std::nullopt;
}

namespace {

std::string NotAGridText(int trackers, const std::string& camera) {
  return "The " + std::to_string(trackers) + " trackers of " + camera +
         " valid at this frame do not form the grid of a calibration target, so the lens was left as it was. At a "
         "frame that shows the target, make its trackers with Shot > Lens Calibration > Create Lens Grid Trackers on a "
         "camera without other trackers, or name the grid's trackers by column and row, such as 3,4.";
}

}  // namespace

int CollectGridTrackers(LensGridAnalysis& context) {
  GridNamer namer(context.scene, context.options.object, context.frame, context.aspect);
  const int centre = namer.Collect();
  context.trackers.clear();
  // The cells keep their -1000 defaults here; LabelGrid fills them in.
  for (const GridCell& cell : namer.cells) context.trackers.push_back({1.0, cell.tracker});
  context.errorText = namer.result;
  return centre;
}

bool LabelGrid(LensGridAnalysis& context, int centre) {
  if (centre < 0 || context.trackers.empty()) {
    if (context.errorText.empty())
      context.errorText = "No valid trackers on " + Db(context.scene).GetS(OBJECT, context.options.object, OBJ_NAME);
    return false;
  }
  // The collection runs a second time because the name setting differs, and the list built from it
  // below replaces the one from CollectGridTrackers.
  GridNamer namer(context.scene, context.options.object, context.frame, context.aspect);
  namer.readGridNames = false;  // Grid3x4 names are labelled again from the picture
  namer.Collect();
  // Labelling from the picture walks from tracker to nearest tracker and names whatever it reaches, so scattered
  // features of a scene (the automatic tracker's) would get cells and a lens fitted to them. Trackers named by hand
  // say which are the grid.
  if (!namer.ReadsCell(centre)) {
    std::vector<MvPoint> points;
    for (const GridCell& cell : namer.cells) points.push_back(namer.Position(cell.tracker));
    if (!FormLattice(std::move(points))) {
      context.errorText =
          NotAGridText(int(namer.cells.size()), Db(context.scene).GetS(OBJECT, context.options.object, OBJ_NAME));
      context.trackers.clear();
      return false;
    }
  }
  namer.Label(centre);
  context.trackers.clear();
  for (const GridCell& cell : namer.cells) context.trackers.push_back({1.0, cell.tracker, cell.column, cell.row});
  context.minIJ = namer.lowest;
  context.maxIJ = namer.highest;
  // Half the side of a square grid with this many trackers: 81 give 4.5. The line fits divide cell
  // numbers by it, which keeps the powers of their variable near 1.
  context.gridRadius = std::sqrt(double(context.trackers.size())) / 2;
  return !context.trackers.empty();
}

bool SelectFrames(LensGridAnalysis& context) {
  MrvI& scene = context.scene;
  const auto skipped = [&](int frame) { return frame >= 0 && Shots(scene).IsShotSkipFrame(context.shot, frame); };
  const auto validCount = [&](int frame) {
    int count = 0;
    for (const GridTracker& t : context.trackers)
      count += (Trackers(scene).GetTkStatus(t.tracker, frame) & TK_VALID) != 0;
    return count;
  };
  context.frames.clear();
  // With 81 trackers 64.8 rounds to 65. The analysis frame is exempt from this count and needs
  // only not to be skipped.
  const int needed = int(std::rint(0.8 * context.TrackerCount()));
  if (!skipped(context.frame)) context.frames.push_back(context.frame);
  for (int t = context.firstFrame; t <= context.lastFrame; ++t) {
    if (t != context.frame && !skipped(t) && validCount(t) >= needed) context.frames.push_back(t);
  }
  if (context.frames.empty()) {
    context.errorText = "No frame that is not skipped has " + std::to_string(needed) + " of the " +
                        std::to_string(context.TrackerCount()) +
                        " grid trackers valid, so the lens was left as it was. Stop skipping the frame of the grid, "
                        "or track the grid trackers through more frames.";
    return false;
  }
  // When the analysis frame itself is skipped, the earliest frame that qualifies takes its place,
  // so frames[0] and context.frame agree from here on.
  context.frame = context.frames.front();
  return true;
}

void BuildObservations(LensGridAnalysis& context) {
  const size_t n = context.trackers.size(), frames = context.frames.size();
  // One row of trackers per chosen frame: with 81 trackers, tracker 5 of the second frame is at
  // 86. Both tables must be rebuilt when the trackers or the frames change.
  context.observed.assign(frames * n, 0);
  context.positions.assign(frames * n, {});
  for (size_t f = 0; f < frames; ++f) {
    for (size_t k = 0; k < n; ++k) {
      GridTracker& t = context.trackers[k];
      t.weight = 1.0;
      if (!(Trackers(context.scene).GetTkStatus(t.tracker, context.frames[f]) & TK_VALID)) continue;
      const MvPoint uv = Trackers(context.scene).GetTkUV(t.tracker, context.frames[f]);
      context.observed[f * n + k] = 1;
      context.positions[f * n + k] = {uv.x * context.aspect, uv.y};
    }
  }
  // Fits refer to rows of these tables through their index, so those of an earlier choice of
  // frames must go.
  context.fits.clear();
}
