// Draws the solved constraints over the camera view's picture, in the view's camera at its frame, through the same
// mapping that picks them. It takes no press: it is a row of the camera view's tool table only for its drawing.
#include "engine/raster/map3d.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "ui/camera/cam_picking.h"
#include "ui/camera/cam_view.h"
#include "ui/gl/constraint_drawing.h"
#include "ui/gl/view_canvas.h"

namespace {

class ConstraintDrawingTool final : public CamTool {
 public:
  bool MayStart(const CamView&, const ToolEvent&) const override { return false; }
  ToolPress Press(CamView&, const ToolEvent&) override { return ToolPress::Done; }
  void Draw(const CamView& view, ViewCanvas& canvas, bool) const override {
    if (view.objectIndex < 0 || view.objectIndex >= Db(view.scene).Count(OBJECT)) return;
    const Map3DCamView map = CamViewMap(view);
    DrawCameraViewConstraints(canvas, view.scene,
                              {map, view.Frame(), Objects(view.scene).GetObjCamera(view.objectIndex)});
  }
};

}  // namespace

std::unique_ptr<CamTool> MakeConstraintDrawingTool() { return std::make_unique<ConstraintDrawingTool>(); }
