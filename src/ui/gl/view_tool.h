// The mouse tools of a view, as rows of the view's tool table.
//
// A view (the camera view, a 3-D view) owns a `ToolSet` built from its table: one row for each tool, in the order in
// which a press asks them. While no tool holds the mouse, a press goes to the first row whose `MayStart` says yes; if
// its `Press` answers `ToolPress::Drag` that tool holds the mouse, gets every move as `Drag`, and ends with `Release`
// when the button that pressed comes up, or with `Cancel` (Escape, a right press, the capture lost). The view's
// message handler calls the set and has no branch for any tool, so a new tool is a new file and one row.
//
// `Context` is the view's own class, which a tool reads and drives through its public interface; a tool keeps its
// drag state in its own members, one instance for each view. Main thread only.
//
// Points are window points: the client area's logical pixels, origin at the top left, y down. What a tool makes of
// them (normalized image coordinates in the camera view, a ray in a 3-D view) is the context's business.
#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/math/vector.h"
#include "core/platform/messages.h"

class ViewCanvas;

enum class ToolButton { Left, Middle, Right };

/// One mouse event as a tool sees it.
struct ToolEvent {
  /// The button pressed or released; for a move, the button that holds the tool, or Left while none does.
  ToolButton button = ToolButton::Left;
  /// Window point.
  MvPoint at{};
  /// The platform's mouse-key flags of the event (MK_SHIFT, MK_CONTROL and the buttons held), for code that passes
  /// them on.
  unsigned keys = 0;

  bool Shift() const { return keys & MK_SHIFT; }
  bool Control() const { return keys & MK_CONTROL; }
};

/// What follows a press that a tool took.
enum class ToolPress {
  /// The press was the whole of it (a click, a beep, a pick): the next press asks the table again.
  Done,
  /// The tool holds the mouse until the button comes up or the drag is cancelled.
  Drag
};

/// What a tool that holds the mouse makes of another button's press, or of any button's release.
enum class ToolButtons {
  /// As every tool: a right press cancels, the release of the button that pressed ends the drag, the rest is ignored.
  Usual,
  /// The tool took it and holds on.
  Held,
  /// The drag ends here, as at the release of the button that pressed.
  Ended
};

/// A mouse tool of a view whose class is `Context`. Only `MayStart` and `Press` must be given.
template <class Context>
class ViewTool {
 public:
  virtual ~ViewTool() = default;

  /// Whether a press here belongs to this tool. Asked in table order while no tool holds the mouse; it changes
  /// nothing.
  virtual bool MayStart(const Context& view, const ToolEvent& press) const = 0;
  /// Acts on the press that `MayStart` accepted.
  virtual ToolPress Press(Context& view, const ToolEvent& press) = 0;
  /// A move while this tool holds the mouse.
  virtual void Drag(Context& /*view*/, const ToolEvent& /*move*/) {}
  /// After a drag step: whether the view's position read-out follows it. False while the step is still inside the
  /// tool's dead zone, and for tools whose step shows its own.
  virtual bool ReadoutAfterDrag() const { return true; }
  /// While this tool holds the mouse: the number by which the view's drag state names the drag as it stands now (a
  /// tool with several kinds tells them apart), or 0 for its row's.
  virtual int DragKind() const { return 0; }
  /// The button that pressed came up: the drag ends and is kept.
  virtual void Release(Context& /*view*/, const ToolEvent& /*release*/) {}
  /// The drag is taken back: whatever the press and the moves changed is restored.
  virtual void Cancel(Context& /*view*/) {}
  /// While this tool holds the mouse: a press (`pressed`) of a button or the release of one, before the set's own
  /// handling; for tools whose drag the buttons held together steer.
  virtual ToolButtons ButtonChange(Context& /*view*/, const ToolEvent& /*event*/, bool /*pressed*/) {
    return ToolButtons::Usual;
  }
  /// A double click of the left button while no tool holds the mouse. True when the tool took it, which ends the
  /// asking; rows that don't answer leave it alone.
  virtual bool DoubleClick(Context& /*view*/, const ToolEvent& /*click*/) { return false; }
  /// A key pressed over the view, as a virtual-key code. True when the tool took it.
  virtual bool Key(Context& /*view*/, int /*key*/) { return false; }
  /// A move while no tool holds the mouse. True when the tool showed something for it, which ends the asking.
  virtual bool Hover(Context& /*view*/, const ToolEvent& /*move*/) { return false; }
  /// Wheel notches (multiples of 120 units; up is positive) over a window point. True when the tool took them, which
  /// keeps them from the view's own zoom.
  virtual bool Wheel(Context& /*view*/, int /*notches*/, const ToolEvent& /*at*/) { return false; }
  /// The view lost the mouse capture while no tool held the mouse; for a tool that captures it across several
  /// presses of its own. Every tool hears of it.
  virtual void CaptureLost(Context& /*view*/) {}
  /// A tick of one of the view's timers (`id`), which a tool starts on the view's window for steps that go on while
  /// the mouse stands still. Every tool sees every tick and answers only to the timers it started.
  virtual void Timer(Context& /*view*/, int /*id*/) {}
  /// Draws over the picture, after the view's own drawing; `holding` while this tool holds the mouse.
  virtual void Draw(const Context& /*view*/, ViewCanvas& /*canvas*/, bool /*holding*/) const {}
  /// The cursor over a window point (an application cursor id), or nothing to leave it to the next row.
  virtual std::optional<int> Cursor(const Context& /*view*/, const MvPoint& /*at*/, bool /*holding*/) const {
    return std::nullopt;
  }
};

/// One row of a view's tool table: a name for logs and tests, how each view makes its own instance, and the number by
/// which the view's drag state names a drag of this tool (0: the view's own for tools without one).
template <class Context>
struct ToolRow {
  std::string_view name;
  std::unique_ptr<ViewTool<Context>> (*make)();
  int dragKind = 0;
};

/// The tools of one view, made from its table, and which of them holds the mouse.
template <class Context>
class ToolSet {
 public:
  using Tool = ViewTool<Context>;

  explicit ToolSet(std::span<const ToolRow<Context>> rows) {
    for (const ToolRow<Context>& row : rows) tools_.push_back({row.name, row.make(), row.dragKind});
  }

  /// The tool holding the mouse, or null.
  Tool* Holder() const { return holder_; }
  bool Holding() const { return holder_ != nullptr; }

  /// A press. While a tool holds the mouse a right press cancels it and any other press is ignored; else the first
  /// row that may start takes it. False when no row did.
  bool Press(Context& view, const ToolEvent& press) {
    if (holder_) {
      const ToolButtons change = holder_->ButtonChange(view, press, true);
      if (change == ToolButtons::Ended)
        std::exchange(holder_, nullptr)->Release(view, press);
      else if (change == ToolButtons::Usual && press.button == ToolButton::Right)
        Cancel(view);
      return true;
    }
    for (const Entry& entry : tools_)
      if (Start(view, press, entry)) return true;
    return false;
  }

  /// A press offered only to the rows of the given names, in table order, while no tool holds the mouse; for the
  /// rows that a view asks before its own handling of the press. False when none of them took it.
  bool PressRows(Context& view, const ToolEvent& press, std::span<const std::string_view> names) {
    if (holder_) return false;
    for (const Entry& entry : tools_)
      if (std::ranges::find(names, entry.name) != names.end() && Start(view, press, entry)) return true;
    return false;
  }

  /// A move: to the holder as a drag, else to the rows as a hover until one shows something. False when none did.
  bool Move(Context& view, ToolEvent move) {
    if (holder_) {
      move.button = heldButton_;
      holder_->Drag(view, move);
      return true;
    }
    for (const Entry& entry : tools_)
      if (entry.tool->Hover(view, move)) return true;
    return false;
  }

  /// A release: it ends the holder's drag when it is the button that pressed. The holder lets go first, so that
  /// whatever its `Release` causes finds no tool holding the mouse.
  bool Release(Context& view, const ToolEvent& release) {
    if (!holder_) return false;
    const ToolButtons change = holder_->ButtonChange(view, release, false);
    if (change == ToolButtons::Held) return true;
    if (change == ToolButtons::Usual && release.button != heldButton_) return false;
    std::exchange(holder_, nullptr)->Release(view, release);
    return true;
  }

  /// Takes back the holder's drag, if any. Safe to call again from inside the tool's own `Cancel`.
  void Cancel(Context& view) {
    if (Tool* tool = std::exchange(holder_, nullptr)) tool->Cancel(view);
  }

  /// A double click: to the rows in order while none holds the mouse. False when none took it.
  bool DoubleClick(Context& view, const ToolEvent& click) {
    if (holder_) return false;
    for (const Entry& entry : tools_)
      if (entry.tool->DoubleClick(view, click)) return true;
    return false;
  }

  /// A key: to the holder, then to the rows in order. False when none took it.
  bool Key(Context& view, int key) {
    if (holder_) return holder_->Key(view, key);
    for (const Entry& entry : tools_)
      if (entry.tool->Key(view, key)) return true;
    return false;
  }

  /// Wheel notches: to the holder, then to the rows in order. False when none took them.
  bool Wheel(Context& view, int notches, const ToolEvent& at) {
    if (holder_) return holder_->Wheel(view, notches, at);
    for (const Entry& entry : tools_)
      if (entry.tool->Wheel(view, notches, at)) return true;
    return false;
  }

  /// The capture lost while no tool holds the mouse, to every tool.
  void CaptureLost(Context& view) {
    for (const Entry& entry : tools_) entry.tool->CaptureLost(view);
  }

  /// A timer tick, to every tool.
  void Timer(Context& view, int id) {
    for (const Entry& entry : tools_) entry.tool->Timer(view, id);
  }

  void Draw(const Context& view, ViewCanvas& canvas) const {
    for (const Entry& entry : tools_) entry.tool->Draw(view, canvas, entry.tool.get() == holder_);
  }

  /// The holder's cursor, else the first row's that has one.
  std::optional<int> Cursor(const Context& view, const MvPoint& at) const {
    if (holder_)
      if (const std::optional<int> cursor = holder_->Cursor(view, at, true)) return cursor;
    for (const Entry& entry : tools_)
      if (entry.tool.get() != holder_)
        if (const std::optional<int> cursor = entry.tool->Cursor(view, at, false)) return cursor;
    return std::nullopt;
  }

  /// The instance of a row's tool by its type, or null; for the view's own code and for tests.
  template <class T>
  T* Find() const {
    for (const Entry& entry : tools_)
      if (T* tool = dynamic_cast<T*>(entry.tool.get())) return tool;
    return nullptr;
  }
  /// The drag kind of the holder as it stands, else of its row; 0 while none holds the mouse.
  int HolderDragKind() const {
    if (!holder_) return 0;
    if (const int kind = holder_->DragKind()) return kind;
    for (const Entry& entry : tools_)
      if (entry.tool.get() == holder_) return entry.dragKind;
    return 0;
  }
  /// The name of the holder's row, or empty.
  std::string_view HolderName() const {
    for (const Entry& entry : tools_)
      if (entry.tool.get() == holder_ && holder_) return entry.name;
    return {};
  }

 private:
  struct Entry {
    std::string_view name;
    std::unique_ptr<Tool> tool;
    int dragKind;
  };
  /// The press to one row: false when it may not start there, else it took it, and holds the mouse for a drag.
  bool Start(Context& view, const ToolEvent& press, const Entry& entry) {
    if (!entry.tool->MayStart(view, press)) return false;
    if (entry.tool->Press(view, press) == ToolPress::Drag) {
      holder_ = entry.tool.get();
      heldButton_ = press.button;
    }
    return true;
  }
  std::vector<Entry> tools_;
  Tool* holder_ = nullptr;
  ToolButton heldButton_ = ToolButton::Left;
};
