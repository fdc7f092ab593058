// Draws the solved constraints over the camera view's picture, in the view's camera at its frame. It takes no press:
// it is a row of the camera view's tool table only for its drawing.
#include <cmath>

#include "engine/constraints/cns_draw.h"
#include "scene/items/mrvi.h"
#include "ui/camera/cam_view.h"
#include "ui/gl/view_canvas.h"

namespace {

// A corner of a constraint's graphic stands out by this many window pixels each way.
constexpr double kCornerReach = 2.5;

class CameraViewDraw final : public AdvCnsDrawCallback {
 public:
  CameraViewDraw(const CamView& view, ViewCanvas& canvas)
      : AdvCnsDrawCallback(view.scene),
        view_(view),
        canvas_(canvas),
        camera_(view.scene.GetObjCamera(view.objectIndex)) {}

  int HostCamera() const override { return camera_; }
  int Frame() const override { return view_.Frame(); }

  int DrawPrimitive(CnsPrimitive kind, std::span<const Vector> points) override {
    std::vector<std::optional<MvPoint>> at;
    for (const Vector& p : points) at.push_back(ToWindow(p));
    canvas_.SetColor(PackedColor(GetColor()), static_cast<float>(GetOpacity()));
    const auto line = [&](size_t a, size_t b) {
      if (at[a] && at[b]) canvas_.Line(*at[a], *at[b]);
    };
    switch (kind) {
      case CnsPrimitive::Points:
        for (const auto& p : at) {
          if (p) canvas_.Square(*p, kCornerReach);
        }
        break;
      case CnsPrimitive::Segments:
        for (size_t k = 0; k + 1 < at.size(); k += 2) line(k, k + 1);
        break;
      case CnsPrimitive::LineLoop:
      case CnsPrimitive::LineStrip:
        for (size_t k = 0; k + 1 < at.size(); ++k) line(k, k + 1);
        if (kind == CnsPrimitive::LineLoop && at.size() > 2) line(at.size() - 1, 0);
        break;
      default: break;  // the camera view draws outlines only
    }
    return 0;
  }

 private:
  std::optional<MvPoint> ToWindow(const Vector& p) const {
    if (camera_ < 0) return std::nullopt;
    const Vector world = HasTransform() ? TransformPoint(p, GetTransform()) : p;
    const std::optional<MvPoint> uv = view_.scene.ProjectToImage(camera_, Frame(), world);
    if (!uv) return std::nullopt;
    return view_.ToWindow(*uv);
  }

  const CamView& view_;
  ViewCanvas& canvas_;
  int camera_;
};

class ConstraintDrawingTool final : public CamTool {
 public:
  bool MayStart(const CamView&, const ToolEvent&) const override { return false; }
  ToolPress Press(CamView&, const ToolEvent&) override { return ToolPress::Done; }
  void Draw(const CamView& view, ViewCanvas& canvas, bool) const override {
    if (view.objectIndex < 0 || view.objectIndex >= view.scene.Count(OBJECT)) return;
    CameraViewDraw draw(view, canvas);
    draw.FindHit();
  }
};

}  // namespace

std::unique_ptr<CamTool> MakeConstraintDrawingTool() { return std::make_unique<ConstraintDrawingTool>(); }
