// The camera view's tooltip over a planar tracker names the part under the pointer after the tracker's name.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/math/vector.h"
#include "core/platform/input.h"
#include "engine/planar/planar_mask_shapes.h"
#include "scene/items/tracker_access.h"
#include "ui/camera/cam_tools.h"
#include "ui/camera/cam_view.h"
#include "ui/planar/planar_hit.h"

namespace {

// Turns a hit test at the pointer into text. The kind of hit picks the wording, and the index and
// shape filled in by the same test supply the corner, spline or control point. No hit gives no tip
// at all, while a kind without its own wording falls back to the bare tracker name. The names
// below stand in corner index order, 0 to 3.
constexpr std::array<const char*, 4> kCornerNames = {"Top Left", "Top Right", "Bottom Left", "Bottom Right"};

// An index outside 0 to 3, such as the -1 that PlanarPartTip starts from, gives empty text instead
// of reading outside the array.
std::string CornerName(int corner) { return corner >= 0 && corner < 4 ? kCornerNames[size_t(corner)] : ""; }

/// The number, from 1, of the tracker's in-plane shape that holds this point.
int ShapeNumber(const MrvI& scene, int tracker, int point) { return MaskShapeOfPoint(scene, tracker, point) + 1; }

}  // namespace

std::optional<std::string> PlanarPartTip(const CamView& view, const MvPoint& at, int tracker, int frame) {
  int index = -1, shape = -1;
  const PlanarHit hit = HitTestPlanarTracker(view, at, tracker, frame, &index, &shape, KeyHeld(VK_SHIFT));
  if (hit == PHIT_NONE) return std::nullopt;
  const std::string name = Trackers(view.scene).GetTkName(tracker);
  switch (hit) {
    case PHIT_SEARCH: return name + " Search Area";
    case PHIT_SEARCH_CORNER: return name + " Search " + CornerName(index);
    case PHIT_CORNER: return name + " " + CornerName(index);
    case PHIT_REFPOINT: return name + " Center Point";
    case PHIT_MASK_EDGE: return name + " Spline " + std::to_string(ShapeNumber(view.scene, tracker, shape));
    case PHIT_MASK_POINT:
      // Both numbers count from 1 for the user: index 0 reads "CP #1".
      return name + " Spline " + std::to_string(ShapeNumber(view.scene, tracker, shape)) + " CP #" +
             std::to_string(index + 1);
    case PHIT_APEX: return name + " 3D Orientation Apex";
    case PHIT_ROTATE: return name + " Rotation handle";
    case PHIT_SEARCH_ROTATE: return name + " Search Rotation handle";
    default: return name;
  }
}
