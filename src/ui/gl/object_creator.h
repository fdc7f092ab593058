// Making objects by hand in a view: the scene's object-creation tool asks the view for points on its grid through
// `OCreator`, and builds the chosen kind (a box, a plane, an extra point, ...) over one or more presses. The
// perspective view and the viewports implement the interface; the tool is the same for both.
//
// Window points are client pixels, y down; grid points are world points.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "core/math/transform.h"
#include "core/math/vector.h"
#include "core/platform/types.h"

class MrvI;

/// What the creation tool asks of the view it works in.
class OCreator {
 public:
  virtual ~OCreator() = default;
  /// World from the view's grid (rows: the grid's two axes and its normal) with its translation moved to where the
  /// pixel's ray meets the grid plane; nothing when the ray runs along the plane or meets it behind the eye.
  virtual std::optional<Transform> GridPlacementAt(const MvPoint& at) const = 0;
  /// Where the pixel's ray meets the grid plane.
  std::optional<Vector> GridPointAt(const MvPoint& at) const {
    if (const std::optional<Transform> worldFromGrid = GridPlacementAt(at)) return worldFromGrid->t;
    return std::nullopt;
  }
  /// Window pixels for one world unit at that grid point.
  virtual double PixelsPerUnit(const MvPoint& at) const = 0;
  virtual HWND Window() const = 0;
};

/// The creation in progress, kept by the scene's tool between presses.
struct CreationProgress {
  bool active = false;
  /// Presses ended so far, and where the last one ended.
  int presses = 0;
  MvPoint pressAt{}, lastAt{};
  /// The object being made: a mesh, an extra point or a camera, by its kind.
  int item = -1;
  int kind = -1;
  /// World from the grid, and the point, under the first press.
  Transform grid;
  Vector base;
  /// The height of the last stage, world units.
  double height = 0;
};

/// Whether a creation is under way that needs further presses.
bool CreateToolPending(const MrvI& scene);
/// Starts the chosen creation kind at a window point; false when no kind is chosen or the point misses the grid.
bool CreateItemAt(MrvI& scene, const OCreator& creator, const MvPoint& at);
/// Reshapes the object from the press to the point; Shift and Control as the keys say.
void DragCreatedItem(MrvI& scene, const OCreator& creator, unsigned keys, const MvPoint& at);
/// Ends one press: true, with the undo step "Created mesh object", once the object is complete; false while it needs
/// another press. A flex takes a point at each press and never completes here.
bool FinishCreateStage(MrvI& scene, const OCreator& creator, unsigned keys, const MvPoint& at);
/// Ends the creation in progress with the object as its finished presses made it ("Created mesh object"): leaving
/// the mode, another room or a command keeps a box whose base was dragged out, at the height it was given. A flex is
/// ended as by CancelCreate.
void CreateToolFinish(MrvI& scene);
/// Takes back the creation in progress (Escape); a flex of two points or more is kept as "Created new flex", without
/// the point being placed.
void CancelCreate(MrvI& scene);

/// Told of each creation for the usage records: "CreateMesh" with the mesh's type ("(custom)" for a mesh file),
/// "CreateHelperPt", and "CreateFlex" when a flex is kept.
using CreationEventWriter = std::function<void(std::string_view type, std::string_view meshType)>;
void SetCreationEventWriter(CreationEventWriter writer);
