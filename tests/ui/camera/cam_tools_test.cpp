// A tool added to the camera view by a row of its table gets the view's mouse, keys and painting with no code of the
// view's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "cam_view_fixture.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "ui/camera/cam_view.h"

namespace {

std::vector<std::string> toolLog;

/// Drags from wherever the left button goes down, and notes the normalized image points it is given.
class NotingTool final : public CamTool {
 public:
  bool MayStart(const CamView&, const ToolEvent& press) const override { return press.button == ToolButton::Left; }
  ToolPress Press(CamView& view, const ToolEvent& press) override {
    return Note(view, "press", press), ToolPress::Drag;
  }
  void Drag(CamView& view, const ToolEvent& move) override { Note(view, "drag", move); }
  void Release(CamView& view, const ToolEvent& release) override { Note(view, "release", release); }
  void Cancel(CamView&) override { toolLog.push_back("cancel"); }
  void Draw(const CamView&, ViewCanvas&, bool holding) const override {
    if (holding) toolLog.push_back("draw");
  }

 private:
  static void Note(const CamView& view, const char* what, const ToolEvent& event) {
    const MvPoint uv = view.FromWindow(event.at);
    toolLog.push_back(std::string(what) + " " + std::to_string(std::lround(10 * uv.x)) + "," +
                      std::to_string(std::lround(10 * uv.y)) + (event.Shift() ? " shift" : ""));
  }
};

std::unique_ptr<CamTool> MakeNotingTool() { return std::make_unique<NotingTool>(); }

const CamToolRow kRows[] = {{"Noting", MakeNotingTool}};

class CamToolsTest : public CamViewFixture {};

TEST_F(CamToolsTest, ARegisteredToolGetsThePressTheDragAndTheReleaseThroughTheTable) {
  CamView& view = OpenView();
  view.tools = CamToolSet(kRows);
  toolLog.clear();
  const auto at = [&](MvPoint uv) {
    const MvPoint p = view.ToWindow(uv);
    return POINT{int(std::lround(p.x)), int(std::lround(p.y))};
  };
  drive::MouseDown(view.hwnd, at({-0.5, 0.2}));
  drive::MouseMove(view.hwnd, at({0, 0.3}), drive::kShift);
  InvalidateRect(view.hwnd);
  drive::Settle();
  drive::MouseMove(view.hwnd, at({0.3, 0.4}));
  drive::MouseUp(view.hwnd, at({0.3, 0.4}));
  EXPECT_FALSE(view.tools.Holding());
  // Escape takes a drag back.
  drive::MouseDown(view.hwnd, at({0.1, 0.1}));
  drive::Key(VK_ESCAPE);
  EXPECT_FALSE(view.tools.Holding());
  drive::MouseUp(view.hwnd, at({0.1, 0.1}));
  // Painted while it held the mouse, it drew; it is left out below, since the view may paint at any time.
  EXPECT_GT(std::ranges::count(toolLog, std::string("draw")), 0);
  std::erase(toolLog, "draw");
  const std::vector<std::string> expected = {"press -5,2",  "drag 0,3 shift", "drag 3,4",
                                             "release 3,4", "press 1,1",      "cancel"};
  EXPECT_EQ(toolLog, expected);
}

}  // namespace
