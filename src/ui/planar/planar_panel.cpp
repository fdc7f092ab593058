// The planar panel, one row a setting of the selected planar tracker. A click on a choice moves to the next value, the
// wheel over a range steps it; each change is one named undo step. "Create" arms the four-click creation in the
// camera view.
#include "ui/planar/planar_panel.h"

#include <cmath>
#include <string>

#include "core/base/strings.h"
#include "core/platform/window.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/mrvi.h"
#include "scene/items/planar_motion.h"
#include "ui/window/features.h"
#include "ui/window/panels.h"
#include "ui/window/window_messages.h"
#include "widgets/paint/painter.h"
#include "widgets/widget.h"

namespace {

bool armed = false;

constexpr const char* kChannels[] = {"RGB", "Red", "Green", "Blue", "Luma", "Alpha"};
constexpr const char* kDetails[] = {"Low", "Mid", "High"};
constexpr double kDegree = 0.017453292519943295;

enum class Row { Create, Motion, Channel, Lighting, Detail, AutoMask, Rotation, Scale, Count };

class PlanarPanel : public Widget {
 public:
  PlanarPanel(MrvI& scene, HWND host) : Widget("PlanarPanel", host), scene_(scene) {}

  void PaintEvent() override {
    const IPoint size = Size();
    Painter painter(this);
    painter.Fill({0, 0, size.x, size.y}, UiColor::UIBackground);
    const int line = Unit();
    painter.Text({4, 4, size.x - 4, 4 + line}, "Moravelle Planar Perspective Tracker", UiColor::UIText);
    const int tracker = Selected();
    for (int row = 0; row < int(Row::Count); ++row) {
      const int y = 4 + (row + 2) * line;
      painter.Text({4, y, size.x - 4, y + line}, RowText(Row(row), tracker), UiColor::UIText);
    }
  }

  void MousePressEvent(MouseEvent& event) override {
    if (event.Left()) Edit(event.pos, +1);
  }
  void MouseWheelEvent(WheelEvent& event) override { Edit(event.pos, event.delta > 0 ? +1 : -1); }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == kMsgRefresh) Invalidate();
    return Widget::WindowProc(message, wParam, lParam);
  }

 private:
  int Selected() const {
    const std::vector<int> selected = scene_.SelectedTrackers();
    return selected.size() == 1 && scene_.IsTkPlanar(selected[0]) ? selected[0] : -1;
  }

  int Int(int tracker, int attribute) const { return scene_.GetOr(0, TRACKER, tracker, attribute); }

  std::string RowText(Row row, int t) const {
    if (row == Row::Create) return armed ? "[Create: click four corners]" : "[Create]";
    if (t < 0) return row == Row::Motion ? "No selected planar tracker" : "";
    switch (row) {
      case Row::Motion: {
        const char* name = PlanarMotionName(Int(t, TRACKER_PLANAR_MOTION));
        return std::string("Motion: ") + (name ? name : "Unknown?");
      }
      case Row::Channel: return std::string("Channel: ") + kChannels[std::clamp(Int(t, TRACKER_CHANNEL), 0, 5)];
      case Row::Lighting: return Int(t, TRACKER_PLANAR_LIGHTING) ? "Lighting: uniform" : "Lighting: none";
      case Row::Detail: return std::string("Detail: ") + kDetails[std::clamp(Int(t, TRACKER_PLANAR_DETAIL), 0, 2)];
      case Row::AutoMask: return Int(t, TRACKER_PLANAR_AUTOMASK) ? "[x] Auto mask" : "[ ] Auto mask";
      case Row::Rotation:
        return StringPrintf("Rotation search: %.0f deg",
                            scene_.GetOr(0.0, TRACKER, t, TRACKER_PLANAR_ROT_RANGE) / kDegree);
      case Row::Scale:
        return StringPrintf("Scale search: %.0f %%", 100 * scene_.GetOr(0.0, TRACKER, t, TRACKER_PLANAR_SCALE_RANGE));
      default: return "";
    }
  }

  /// Puts one value of the selected tracker as one undo step.
  template <typename T>
  void Change(int tracker, int attribute, T value, const char* undoName) {
    if (scene_.IsTkDone(tracker)) {
      scene_.WarnLocked();
      return;
    }
    scene_.Begin();
    scene_.Put(value, TRACKER, tracker, attribute);
    scene_.Accept(undoName);
    scene_.RedrawAll();
  }

  void Edit(IPoint at, int step) {
    const int line = Unit();
    const int index = (at.y - 4) / line - 2;
    if (at.y < 4 + 2 * line || index < 0 || index >= int(Row::Count)) return;
    const Row row = Row(index);
    if (row == Row::Create) {
      armed = !armed;
      Invalidate();
      return;
    }
    const int t = Selected();
    if (t < 0) return;
    switch (row) {
      case Row::Motion: {
        const int now = Int(t, TRACKER_PLANAR_MOTION);
        const int count = int(std::size(kPlanarMotionTypes));
        int at = 0;
        while (at < count && kPlanarMotionTypes[at].value != now) ++at;
        Change(t, TRACKER_PLANAR_MOTION, kPlanarMotionTypes[((at == count ? -1 : at) + step + count) % count].value,
               "Planar motion type");
        break;
      }
      case Row::Channel: Change(t, TRACKER_CHANNEL, (Int(t, TRACKER_CHANNEL) + step + 6) % 6, "Planar Channel"); break;
      case Row::Lighting:
        Change(t, TRACKER_PLANAR_LIGHTING, Int(t, TRACKER_PLANAR_LIGHTING) ? 0 : 1, "Planar Lighting");
        break;
      case Row::Detail:
        Change(t, TRACKER_PLANAR_DETAIL, (Int(t, TRACKER_PLANAR_DETAIL) + step + 3) % 3, "Planar Detail");
        break;
      case Row::AutoMask:
        Change(t, TRACKER_PLANAR_AUTOMASK, Int(t, TRACKER_PLANAR_AUTOMASK) ? 0 : 1, "Planar AutoMask enable");
        break;
      case Row::Rotation: {
        const double now = scene_.GetOr(0.0, TRACKER, t, TRACKER_PLANAR_ROT_RANGE);
        Change(t, TRACKER_PLANAR_ROT_RANGE, std::clamp(now + step * kDegree, 0.0, 20 * kDegree),
               "Set Rotation Search Range");
        break;
      }
      case Row::Scale: {
        const double now = scene_.GetOr(0.0, TRACKER, t, TRACKER_PLANAR_SCALE_RANGE);
        Change(t, TRACKER_PLANAR_SCALE_RANGE, std::clamp(now + step * 0.01, 0.0, 1.0), "Set Scale Search Range");
        break;
      }
      default: break;
    }
  }

  MrvI& scene_;
};

HWND CreatePlanarPanel(MrvI& scene, HWND host) {
  auto* panel = new PlanarPanel(scene, host);
  const int unit = panel->Unit();
  panel->SetGeometry({16 * unit, 30 * unit}, {0, 0});
  ShowWindow(panel->window, SW_SHOW);
  return panel->window;
}

void RegisterPlanarPanel() { RegisterPanel(PANEL_PLANAR, CreatePlanarPanel); }
const Feature kPlanarPanelFeature(RegisterPlanarPanel);

}  // namespace

bool maskArmed = false, maskHole = false;

bool PlanarMaskCreateArmed() { return maskArmed; }
void SetPlanarMaskCreateArmed(bool on) { maskArmed = on; }
bool PlanarMaskHoleArmed() { return maskHole; }

bool PlanarCreateArmed() { return armed; }
void SetPlanarCreateArmed(bool on) { armed = on; }
