// A view's tool table: which row a press goes to, and what reaches the tool that holds the mouse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/gl/view_tool.h"

namespace {

/// A view that records what its tools were given, as "tool:event" lines.
struct FakeView {
  std::vector<std::string> log;
  bool inside = false;  ///< where the "pick" tool may start
};

/// Starts on the button it is made for, anywhere, as a drag (or as a click, for `clicks`).
template <ToolButton kButton, bool kClicks = false>
class Recorder final : public ViewTool<FakeView> {
 public:
  explicit Recorder(std::string name) : name_(std::move(name)) {}
  bool MayStart(const FakeView&, const ToolEvent& press) const override { return press.button == kButton; }
  ToolPress Press(FakeView& view, const ToolEvent& press) override {
    Note(view, "press", press.at);
    return kClicks ? ToolPress::Done : ToolPress::Drag;
  }
  void Drag(FakeView& view, const ToolEvent& move) override { Note(view, "drag", move.at); }
  void Release(FakeView& view, const ToolEvent& release) override { Note(view, "release", release.at); }
  void Cancel(FakeView& view) override { view.log.push_back(name_ + ":cancel"); }
  bool Hover(FakeView& view, const ToolEvent& move) override {
    Note(view, "hover", move.at);
    return false;
  }
  std::optional<int> Cursor(const FakeView&, const MvPoint&, bool holding) const override {
    return holding ? std::optional(int(kButton) + 100) : std::nullopt;
  }

 private:
  void Note(FakeView& view, const char* what, const MvPoint& at) const {
    view.log.push_back(name_ + ":" + what + " " + std::to_string(int(at.x)));
  }
  std::string name_;
};

/// Takes left presses where the view says so, before the left recorder below it.
class Pick final : public ViewTool<FakeView> {
 public:
  bool MayStart(const FakeView& view, const ToolEvent& press) const override {
    return view.inside && press.button == ToolButton::Left;
  }
  ToolPress Press(FakeView& view, const ToolEvent&) override {
    view.log.push_back("pick:press");
    return ToolPress::Done;
  }
  std::optional<int> Cursor(const FakeView&, const MvPoint&, bool) const override { return 7; }
};

const ToolRow<FakeView> kRows[] = {
    {"right", [] { return std::unique_ptr<ViewTool<FakeView>>(new Recorder<ToolButton::Right>("right")); }},
    {"pick", [] { return std::unique_ptr<ViewTool<FakeView>>(new Pick); }},
    {"left", [] { return std::unique_ptr<ViewTool<FakeView>>(new Recorder<ToolButton::Left>("left")); }},
    {"middle", [] { return std::unique_ptr<ViewTool<FakeView>>(new Recorder<ToolButton::Middle, true>("middle")); }},
};

ToolEvent At(double x, ToolButton button = ToolButton::Left) { return {button, {x, 0}, 0}; }

TEST(ToolSet, APressGoesToTheFirstRowThatMayStartAndTheDragStaysWithIt) {
  ToolSet<FakeView> tools(kRows);
  FakeView view;
  view.inside = true;
  EXPECT_TRUE(tools.Press(view, At(1)));  // the pick row is above the left recorder
  EXPECT_FALSE(tools.Holding());
  view.inside = false;
  tools.Press(view, At(2));
  EXPECT_EQ(tools.HolderName(), "left");
  // While it holds the mouse, the moves are its drags whatever the event says, the other presses are ignored, and
  // only the release of its own button ends it.
  tools.Move(view, At(3, ToolButton::Middle));
  EXPECT_TRUE(tools.Press(view, At(4, ToolButton::Middle)));
  EXPECT_FALSE(tools.Release(view, At(5, ToolButton::Middle)));
  EXPECT_EQ(tools.Cursor(view, {}), 100);
  EXPECT_TRUE(tools.Release(view, At(6)));
  EXPECT_FALSE(tools.Holding());
  // Without a holder a move is offered to every row as a hover, and the pick's cursor comes first.
  tools.Move(view, At(8));
  EXPECT_EQ(tools.Cursor(view, {}), 7);
  // A click tool never holds the mouse.
  tools.Press(view, At(9, ToolButton::Middle));
  EXPECT_FALSE(tools.Holding());
  const std::vector<std::string> expected = {"pick:press",    "left:press 2", "left:drag 3",    "left:release 6",
                                             "right:hover 8", "left:hover 8", "middle:hover 8", "middle:press 9"};
  EXPECT_EQ(view.log, expected);
}

TEST(ToolSet, ARightPressOrCancelTakesTheDragBackOnce) {
  ToolSet<FakeView> tools(kRows);
  FakeView view;
  tools.Press(view, At(1));
  tools.Press(view, At(2, ToolButton::Right));
  EXPECT_FALSE(tools.Holding());
  // The right button's own release then ends nothing, and cancelling again does nothing.
  EXPECT_FALSE(tools.Release(view, At(3, ToolButton::Right)));
  tools.Cancel(view);
  // A right press with nothing held starts the right button's own tool.
  tools.Press(view, At(4, ToolButton::Right));
  EXPECT_EQ(tools.HolderName(), "right");
  tools.Cancel(view);
  const std::vector<std::string> expected = {"left:press 1", "left:cancel", "right:press 4", "right:cancel"};
  EXPECT_EQ(view.log, expected);
}

}  // namespace
