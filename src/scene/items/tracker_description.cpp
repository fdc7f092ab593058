/*
 * Builds the text that describes one tracker at one frame. DescribeTracker starts with the title
 * line and adds position, locks, solved point, error and constraint notes only where they apply.
 * Each added line brings its own line break in front, so the text never ends with an empty line.
 */
#include <algorithm>

#include "core/base/strings.h"
#include "core/math/handed.h"
#include "scene/items/attributes/constraint.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "scene/items/tracker_lists.h"

namespace {

/// How 3-D values are shown: in the user's axes, with fewer decimals in a larger world.
struct Notation {
  AxisMode axes;
  int decimals;

  Vector Shown(const Vector& stored) const { return TransformPoint(stored, HandedConverter(false, axes).ToUser()); }
};

// Each word carries its own ", ", and the last two characters are cut at the end: a far seed gives
// "far, seed, " and so " (far, seed)".
std::string TitleLine(const MrvI& scene, int tracker) {
  const auto has = [&](int attribute) { return scene.Get<bool>(TRACKER, tracker, attribute); };
  const std::pair<bool, const char*> flags[] = {{has(TRACKER_ISZWT), "ZWT, "},
                                                {scene.IsTkFar(tracker), "far, "},
                                                {has(TRACKER_CLIFFHANGER), "cliffhanger, "},
                                                {has(TRACKER_ISSEED), "seed, "},
                                                {scene.GetTkLocks(tracker) & TKLOCK_PEGGED, "pegged, "},
                                                {scene.GetTkSolveStatus(tracker) == TKSOLVE_PER_FRAME, "mocap, "},
                                                {!has(TRACKER_EXPORTABLE), "no export, "}};
  std::string words;
  for (const auto& [set, word] : flags) {
    if (set) words += word;
  }
  return scene.GetTkName(tracker) + (words.empty() ? "" : " (" + words.substr(0, words.size() - 2) + ")");
}

std::string LocksLine(const MrvI& scene, int tracker, const Notation& notation) {
  const int locks = scene.GetTkLocks(tracker), target = scene.GetTkLinkTarget(tracker);
  const bool swapped = notation.axes != AxisMode::ZUp;
  // Indexed by the axis as the user sees it. Unless the user's axes are Z-up, the second and third
  // change places, so the shown y tests TKLOCK_Z, in line with the values from Shown.
  const int lockOfAxis[] = {TKLOCK_X, swapped ? TKLOCK_Z : TKLOCK_Y, swapped ? TKLOCK_Y : TKLOCK_Z};
  const Vector values =
      locks & TKLOCK_ZERO ? Vector() : notation.Shown(scene.Get<Vector>(TRACKER, tracker, TRACKER_SEED));
  std::string line = target < 0 ? "Locks:" : "";
  for (int axis = 0; axis < 3; ++axis) {
    if (!(locks & lockOfAxis[axis])) continue;
    // A tracker locked to a position shows values, as in "Locks: x=1.00 z=0.00"; one linked to
    // another shows only the axes, as in "XZ locked to: Tracker4".
    line += target < 0 ? StringPrintf(" %c=%.*lf", "xyz"[axis], notation.decimals, values[axis])
                       : std::string(1, "XYZ"[axis]);
  }
  if (target < 0) return line;
  line += " locked to: " + scene.GetTkName(target);
  const double distance = scene.Get<double>(TRACKER, tracker, TRACKER_DIST);
  if (distance != 0) AppendPrintf(line, " distance %.*lf", notation.decimals, distance);
  return line;
}

std::string ConstraintLines(const MrvI& scene, int tracker) {
  std::string lines;
  for (const Ruid id : scene.List<Ruid>(OBJECT, scene.GetTkObject(tracker), OBJ_CONSTRAINTS)) {
    const int constraint = scene.FindByUniqueId(ADVCNS, id);
    // The id may no longer name a constraint, so the lookup is tested before the solved state is
    // read.
    if (constraint < 0 || scene.Get<int>(ADVCNS, constraint, ADVCNS_ISSOLVED) <= 0) continue;
    if (std::ranges::count(scene.List<Ruid>(ADVCNS, constraint, ADVCNS_TRACKERS), scene.GetTkUid(tracker)) == 0)
      continue;
    const std::string note = scene.ConstraintTrackerNote(constraint, tracker);
    if (!note.empty()) lines += "\r\n" + scene.ItemName(ADVCNS, constraint) + ": " + note;
  }
  return lines;
}

}  // namespace

std::string DescribeTracker(const MrvI& scene, int tracker, int frame) {
  const int object = scene.GetTkObject(tracker), camera = scene.GetObjCamera(object);
  const auto [width, height] = scene.GetShotImageSize(scene.GetObjShot(camera));
  const double worldSize = std::max(1e-12, scene.GetObjWorldSize(camera));
  // A world size of 100 gives 5 - 2 = 3 decimals, and a size of 1 gives 5. The lower limit of
  // 1e-12 keeps the logarithm finite for an object with no size, and the maximum keeps huge worlds
  // from asking for negative decimals.
  const Notation notation{scene.GetAxisMode(), std::max<int>(0, std::lrint(5 - std::log10(worldSize)))};

  std::string text = TitleLine(scene, tracker);
  if (scene.Count(OBJECT) > 1) text += "\r\n" + scene.GetObjName(object);
  if (MvPoint uv; scene.GetTkPos(tracker, frame, uv))
    AppendPrintf(text, "\r\n2D: %.1lf, %.1lf", (uv.x + 1) * 0.5 * width, (uv.y + 1) * 0.5 * height);
  if (scene.GetTkLocks(tracker) & TKLOCK_ANY) text += "\r\n" + LocksLine(scene, tracker, notation);
  if (scene.GetTkSolveStatus(tracker) != TKSOLVE_NONE) {
    const Vector p = notation.Shown(scene.GetTkSolved(tracker));
    const int decimals = notation.decimals;
    AppendPrintf(text, "\r\n3D: %.*lf, %.*lf, %.*lf", decimals, p.x, decimals, p.y, decimals, p.z);
    // The image is two units wide, so half the width turns an error into pixels: 0.001 at a width
    // of 1920 is 1.92 / 2 = 0.96.
    AppendPrintf(text, "\r\nError: %.2lf hpix", width * 0.5 * scene.GetTkError(tracker));
  }
  return text + ConstraintLines(scene, tracker);
}
