// Dragging a note in the perspective view. The note moves with the pointer once it has travelled a little; a click
// alone changes nothing. A stationary note's place is in the window, so it moves by the pointer's travel across the
// window; another's is in the shot's image, which the view's 2-D zoom magnifies.

#include <cmath>

#include "core/platform/input.h"
#include "core/platform/window.h"
#include "scene/items/attributes/note.h"
#include "scene/items/edited_note.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_attachment.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "ui/perspective/perspect.h"

namespace {

/// A note moves once the pointer has travelled this far, across and down together, pixels.
constexpr double kNoteDeadZone = 4;

class PerspectNoteTool final : public PerspectTool {
 public:
  bool MayStart(const Perspect& view, const ToolEvent& press) const override {
    return press.button == ToolButton::Left && view.HitNote(view.Frame(), press.at) >= 0;
  }
  /// A double click opens the note in the notes editor.
  bool DoubleClick(Perspect& view, const ToolEvent& click) override {
    const int note = view.HitNote(view.Frame(), click.at);
    if (note < 0) return false;
    Windows(view.scene).OpenNoteEditor(note);
    return true;
  }
  ToolPress Press(Perspect& view, const ToolEvent& press) override {
    MrvI& scene = view.scene;
    const int note = view.HitNote(view.Frame(), press.at);
    note_ = Notes(scene).GetNoteRuid(note);
    // The note becomes the scene's current note, which an open notes editor shows.
    Attached<EditedNote>(scene).id = note_;
    Windows(scene).UpdateNotePanel();
    start_ = Notes(scene).GetNotePos(note);
    press_ = press.at;
    moved_ = false;
    view.drag = PerspectDrag::Note;
    Db(scene).Begin();
    Windows(scene).RedrawAll();
    ShowCursor(false);
    return ToolPress::Drag;
  }
  void Drag(Perspect& view, const ToolEvent& move) override {
    const MvPoint travel = move.at - press_;
    if (!moved_ && std::abs(travel.x) + std::abs(travel.y) < kNoteDeadZone) return;
    moved_ = true;
    MrvI& scene = view.scene;
    const int note = SceneWide(scene).FindByUniqueId(NOTE, note_);
    if (note < 0 || view.clientWidth <= 0 || view.clientHeight <= 0) return;
    // Window pixels to the note's units, which run from -1 to 1 across the window.
    MvPoint shift{2 * travel.x / view.clientWidth, 2 * travel.y / view.clientHeight};
    if (!Db(scene).Get<int>(NOTE, note, NOTE_STATIONARY) && view.zoom2D > 0) shift = shift / view.zoom2D;
    Db(scene).Cancel();
    Db(scene).Begin();
    Notes(scene).SetNotePos(note, start_ + shift);
    Windows(scene).RedrawAll();
  }
  // A jitter inside the dead zone shows no position.
  bool ReadoutAfterDrag() const override { return moved_; }
  void Release(Perspect& view, const ToolEvent&) override {
    End(view);
    moved_ ? Db(view.scene).Accept("Moved note") : Db(view.scene).Cancel();
    Windows(view.scene).RedrawAll();
  }
  void Cancel(Perspect& view) override {
    End(view);
    Db(view.scene).Cancel();
    Windows(view.scene).RedrawAll();
  }

 private:
  static void End(Perspect& view) {
    view.drag = PerspectDrag::None;
    ShowCursor(true);
  }

  Ruid note_ = 0;
  MvPoint start_, press_;
  bool moved_ = false;
};

}  // namespace

std::unique_ptr<PerspectTool> MakePerspectNoteTool() { return std::make_unique<PerspectNoteTool>(); }
