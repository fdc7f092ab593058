// Dragging a note: it moves once the mouse has travelled a little, and a click alone changes nothing. A double click
// opens it in the notes editor.

#include <algorithm>
#include <cmath>

#include "core/platform/input.h"
#include "core/platform/window.h"
#include "scene/items/attributes/note.h"
#include "scene/items/edited_note.h"
#include "scene/items/scene_attachment.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "ui/camera/cam_overlays.h"
#include "ui/camera/cam_view.h"

namespace {

/// A note moves once the mouse has travelled this far, across and down together.
constexpr double kNoteDeadZone = 5;

class MoveNoteTool final : public CamTool {
 public:
  bool MayStart(const CamView& view, const ToolEvent& press) const override {
    return press.button == ToolButton::Left && NoteAt(view, press.at, view.Frame()) >= 0;
  }
  /// A double click opens the note in the notes editor.
  bool DoubleClick(CamView& view, const ToolEvent& click) override {
    const int note = NoteAt(view, click.at, view.Frame());
    if (note < 0) return false;
    Windows(view.scene).OpenNoteEditor(note);
    return true;
  }
  ToolPress Press(CamView& view, const ToolEvent& press) override {
    MrvI& scene = view.scene;
    note_ = Db(scene).Get<Ruid>(NOTE, NoteAt(view, press.at, view.Frame()), NOTE_RUID);
    // An open notes editor turns to the note taken.
    Attached<EditedNote>(scene).id = note_;
    Windows(scene).UpdateNotePanel();
    moved_ = false;
    press_ = press.at;
    Db(scene).Begin();
    Windows(scene).RedrawAll();
    SetCapture(view.hwnd);
    ShowCursor(false);
    return ToolPress::Drag;
  }
  bool ReadoutAfterDrag() const override { return moved_; }
  void Drag(CamView& view, const ToolEvent& move) override {
    const MvPoint& at = move.at;
    if (!moved_ && std::abs(at.x - press_.x) + std::abs(at.y - press_.y) < kNoteDeadZone) return;
    moved_ = true;
    MrvI& scene = view.scene;
    int note = -1;
    for (int i = 0; i < Db(scene).CountOrZero(NOTE); ++i)
      if (Db(scene).Get<Ruid>(NOTE, i, NOTE_RUID) == note_) note = i;
    if (note < 0) return;
    // A note pinned to the window keeps its place in the window, whatever the zoom.
    const bool pinned = Db(scene).Get<int>(NOTE, note, NOTE_STATIONARY);
    const auto local = [&](const MvPoint& p) {
      return pinned ? MvPoint{2 * (p.x + 0.5) / std::max(view.clientWidth, 1) - 1,
                              2 * (p.y + 0.5) / std::max(view.clientHeight, 1) - 1}
                    : view.FromWindow(p);
    };
    Db(scene).Cancel();
    Db(scene).Begin();
    const MvPoint stored = Db(scene).Get<MvPoint>(NOTE, note, NOTE_POS);
    Db(scene).Put(stored + (local(at) - local(press_)), NOTE, note, NOTE_POS);
    Windows(scene).RedrawAll();
  }
  void Release(CamView& view, const ToolEvent&) override {
    moved_ ? Db(view.scene).Accept("Moved note") : Db(view.scene).Cancel();
    ReleaseCapture();
    ShowCursor(true);
    Windows(view.scene).RedrawAll();
  }
  void Cancel(CamView& view) override {
    Db(view.scene).Cancel();
    ShowCursor(true);
    Windows(view.scene).RedrawAll();
  }

 private:
  Ruid note_ = 0;
  MvPoint press_;
  bool moved_ = false;
};

}  // namespace

std::unique_ptr<CamTool> MakeMoveNoteTool() { return std::make_unique<MoveNoteTool>(); }
