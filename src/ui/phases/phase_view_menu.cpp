// The phase view's commands: its context menu, and the same entries reached by the keys of the view's key context,
// which run the entry of that id from the list built for the point (-1, -1). Entries that act on the phase under the
// point exist only in the menu that opened over one. Each command that changes the scene is one undo step.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/language/language.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/ids/phases_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/prefs.h"
#include "engine/phases/phase.h"
#include "engine/phases/phase_clipboard.h"
#include "engine/phases/phase_records.h"
#include "engine/phases/retrieve_solve.h"
#include "engine/solve/solver_output.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "scene/items/user_interface.h"
#include "scene/project/path_tokens.h"
#include "ui/phases/phase_view.h"
#include "ui/solver/solver_dialog.h"
#include "ui/window/key_map.h"
#include "ui/window/main_window.h"
#include "ui/window/scene_window.h"
#include "ui/window/usage_events.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/list_text.h"
#include "widgets/menus/menu_item.h"

namespace {

constexpr char kPhaseFilesTitle[] = "Phase Clipboard File Name";

double Snap(double v) { return std::rint(v / 0.05) * 0.05; }

FileDialogOptions PhaseFileOptions(MrvI& scene, HWND owner) {
  return {.owner = owner,
          .title = kPhaseFilesTitle,
          .filters = {{"Phase Files", "*.xml"}},
          .initialFolder = ResolvePrefFolder(scene, PREF_FOLDER_PHASELIB)};
}

// Gives ids rather than indices, so that callers can look each phase up again with FindPhase after
// a change to the table. Negative indices are skipped, so the list may be shorter than
// SelectedPhaseCount.
std::vector<Ruid> SelectedIds(const MrvI& scene) {
  std::vector<Ruid> ids;
  for (int n = 0; n < SelectedPhaseCount(scene); ++n) {
    if (const int phase = GetSelectedPhase(scene, n); phase >= 0) ids.push_back(GetPhaseUniqueId(scene, phase));
  }
  return ids;
}

/// Connects input n of the phase to `source`, clearing the phase's done flag.
void Reconnect(MrvI& scene, int phase, int n, Ruid source) {
  // The flag goes because the inputs it was solved with are changing. A `source` of 0 leaves the
  // input unconnected, which is how "Disconnect from selected" calls this.
  SetPhaseDone(scene, phase, false);
  ConnectPhaseInput(scene, phase, n, source);
}

}  // namespace

// The phases of the selection travel through "phaseclip.xml" in the application folder and the system clipboard.
bool CopyPhasesToClipboard(MrvI& scene) {
  const std::string path = ApplicationFolder() + "/phaseclip.xml";
  // `true` limits the file to the selection; "Save phase file" passes false to the same writer to
  // get every phase.
  if (!WritePhaseClipboard(scene, path, true)) return false;
  const std::optional<std::string> text = ReadFileText(path);
  if (!text) return false;
  // The clipboard is touched last, so a failed write or read leaves its previous contents in
  // place.
  CopyTextToClipboard(*text);
  return true;
}

// Opens no undo step of its own: PasteAtCentre wraps the call in one, and cancels it when this
// returns false.
bool PastePhasesFromClipboard(MrvI& scene, MvPoint position) {
  const std::string path = ApplicationFolder() + "/phaseclip.xml";
  const std::string text = GetClipboardText();
  // The reader takes a path, so the clipboard's text first replaces whatever an earlier copy left
  // in the file. With no text the file stays as it was.
  if (text.empty() || !WriteWholeFile(path, text)) return false;
  return ReadPhaseClipboard(scene, path, position);
}

MenuItems PhaseView::GetActions(IPoint at) {
  MrvI& scene = Scene();
  const int n = Db(scene).CountOrZero(PHASE), s = SelectedPhaseCount(scene);
  // `hot_` is copied now because the actions run later, when the pointer may have moved on to
  // another phase.
  const int clicked = HitTest(at).phase, hot = hot_;
  const auto item = [](std::string_view text, int id, bool enabled, std::function<void()> action) {
    return MenuItem(Translate(text), std::move(action), id, enabled);
  };
  // Wraps a change in one undo step and redraws the windows. There is no way to cancel from inside
  // `change`, so commands that can fail, such as ConnectSelected, handle their own transaction.
  // The actions must capture `step` by value, as they outlive this call.
  const auto step = [this](std::string_view name, const std::function<void(MrvI&)>& change) {
    MrvI& scene = Scene();
    Db(scene).Begin();
    change(scene);
    Db(scene).Accept(name);
    Windows(scene).RedrawAll();
  };

  MenuItems items;
  items.push_back(item("Reset view", IDM_PHASE_RESETVIEW, n > 0, [this] {
    // Back to 72 pixels a unit with the graph's origin in the client's top-left corner. Only the
    // view changes, so there is no undo step.
    zoom_ = 72;
    pan_ = {0, 0};
    Invalidate();
  }));
  items.push_back(item("Fill view", IDM_PHASE_FILLVIEW, n > 0, [this] {
    FillView();
    Invalidate();
  }));
  items.push_back(item("Select all", IDM_PHASE_SELALL, n > 0, [step] {
    step("Select all phases", [](MrvI& scene) {
      for (int phase = 0; phase < Db(scene).CountOrZero(PHASE); ++phase) SetPhaseSelected(scene, phase, true);
    });
  }));
  items.push_back(item("Invert selection", IDM_PHASE_INVSEL, n > 0, [step] {
    step("Invert phase selection", [](MrvI& scene) {
      for (int phase = 0; phase < Db(scene).CountOrZero(PHASE); ++phase)
        SetPhaseSelected(scene, phase, !IsPhaseSelected(scene, phase));
    });
  }));
  // The hot phase gives the line; without one the selection's mean does.
  const auto align = [step, hot](bool sameWidth) {
    // `sameWidth` gives the phases a common x, so they end up in a column; otherwise they share a
    // y and form a row.
    step(sameWidth ? "Align horizontally" : "Align vertically", [hot, sameWidth](MrvI& scene) {
      const std::vector<Ruid> ids = SelectedIds(scene);
      // Nothing to move, and the mean below would divide by zero.
      if (ids.empty()) return;
      const auto coordinate = [&](int phase) {
        const MvPoint at = GetPhasePosition(scene, phase);
        return sameWidth ? at.x : at.y;
      };
      double line = 0;
      if (hot >= 0) {
        // The hot phase sets the line even when it isn't selected itself.
        line = coordinate(hot);
      } else {
        // Phases at x 1, 2 and 6 all go to x 3. The mean isn't snapped, so it may lie off the 0.05
        // grid.
        for (const Ruid id : ids) line += coordinate(FindPhase(scene, id));
        line /= double(ids.size());
      }
      for (const Ruid id : ids) {
        const int phase = FindPhase(scene, id);
        MvPoint at = GetPhasePosition(scene, phase);
        (sameWidth ? at.x : at.y) = line;
        SetPhasePosition(scene, phase, at);
      }
    });
  };
  items.push_back(item("Align at same width", IDM_PHASE_ALIGNH, s > 1, [align] { align(true); }));
  items.push_back(item("Align at same height", IDM_PHASE_ALIGNV, s > 1, [align] { align(false); }));

  MenuItems library;
  library.push_back(item("Copy", IDM_PHASE_COPYPH, n > 0, [this] { CopyPhasesToClipboard(Scene()); }));
  library.push_back(item("Paste", IDM_PHASE_PASTEPH, true, [this] { PasteAtCentre(std::nullopt); }));
  library.push_back(item("Delete", IDM_PHASE_DELETE, s > 0, [step, hot] {
    step("Delete phase(s)", [hot](MrvI& scene) {
      // Over an unselected phase only that one goes; otherwise the selection, last entry first.
      std::vector<Ruid> ids = hot >= 0 && !IsPhaseSelected(scene, hot) ? std::vector<Ruid>{GetPhaseUniqueId(scene, hot)}
                                                                       : SelectedIds(scene);
      std::reverse(ids.begin(), ids.end());
      // Each id is looked up just before its deletion, since an index taken earlier could be out
      // of date by then; an id that is no longer found is passed over.
      for (const Ruid id : ids)
        if (const int phase = FindPhase(scene, id); phase >= 0) DeletePhase(scene, phase);
    });
  }));
  library.push_back(item("Load phase file", IDM_PHASE_RDPHS, true, [this] {
    const std::vector<std::string> chosen = GetOpenFileName(PhaseFileOptions(Scene(), MainWindowOf(Scene())));
    // An empty list means no file was chosen, and then neither the scene nor the view changes.
    if (!chosen.empty()) PasteAtCentre(chosen.front());
  }));
  library.push_back(item("Save phase file", IDM_PHASE_WRPHS, n > 0, [this] {
    // Every phase is written, selected or not.
    if (const std::optional<std::string> path = GetSaveFileName(PhaseFileOptions(Scene(), MainWindowOf(Scene()))))
      WritePhaseClipboard(Scene(), *path, false);
  }));
  items.push_back(MenuItem(Translate("Library"), std::move(library)));

  MenuItems jog;
  const std::pair<const char*, int> kJogs[] = {
      {"Left", IDM_PHASE_JOGL}, {"Right", IDM_PHASE_JOGR}, {"Up", IDM_PHASE_JOGU}, {"Down", IDM_PHASE_JOGD}};
  for (const auto& [label, id] : kJogs) {
    // Up is negative because y grows downwards. The step is added to the position as it stands, so
    // a phase off the grid keeps its offset.
    const MvPoint by = id == IDM_PHASE_JOGL   ? MvPoint{-0.05, 0}
                       : id == IDM_PHASE_JOGR ? MvPoint{0.05, 0}
                       : id == IDM_PHASE_JOGU ? MvPoint{0, -0.05}
                                              : MvPoint{0, 0.05};
    jog.push_back(item(label, id, s > 0, [step, by] {
      step("Jog phases", [by](MrvI& scene) {
        for (const Ruid id : SelectedIds(scene)) {
          const int phase = FindPhase(scene, id);
          const MvPoint at = GetPhasePosition(scene, phase);
          SetPhasePosition(scene, phase, {at.x + by.x, at.y + by.y});
        }
      });
    }));
  }
  items.push_back(MenuItem(Translate("Jog selected"), std::move(jog)));
  items.emplace_back();

  // `runAll` and `unsolve` are shared by both branches below, so these two commands act the same
  // whether or not a phase lies under the point.
  const auto runAll = [this] { RunPhase(-1, DoneFlagMode::ClearAll); };
  const auto unsolve = [step] {
    step("Un-solve phases", [](MrvI& scene) {
      // With no selection every phase loses its done flag; otherwise only the selected ones do.
      const std::vector<Ruid> ids = SelectedIds(scene);
      for (int phase = 0; phase < Db(scene).CountOrZero(PHASE); ++phase) {
        if (ids.empty() || IsPhaseSelected(scene, phase)) SetPhaseDone(scene, phase, false);
      }
    });
  };
  if (clicked < 0) {
    // Shares its id with "Set as root" in the other branch, so what the command does depends on
    // whether the point hit a phase.
    items.push_back(item("Clear root", IDM_PHASE_SETROOT, n > 0,
                         [step] { step("Clear root phase", [](MrvI& scene) { SetRootPhase(scene, -1); }); }));
    items.push_back(item("Run all", IDM_PHASE_RUNALL, n > 0, runAll));
    items.push_back(item("Un-solve", IDM_PHASE_UNSOLVE, n > 0, unsolve));
  } else {
    // The actions hold the id and not the index, and find the phase again when they run.
    const Ruid id = GetPhaseUniqueId(scene, clicked);
    items.push_back(item("Set color", IDM_PHASE_SETCOLOR, true, [this, id] { SetColor(id); }));
    items.push_back(item("Set as root", IDM_PHASE_SETROOT, true, [step, id] {
      step("Set phase as root", [id](MrvI& scene) { SetRootPhase(scene, FindPhase(scene, id)); });
    }));
    items.push_back(item("Connect to selected", IDM_PHASE_CONNSEL, s > 0, [this, id] { ConnectSelected(id); }));
    items.push_back(item("Disconnect from selected", IDM_PHASE_DISCSEL, s > 0, [step, id] {
      step("Disconnect", [id](MrvI& scene) {
        const int p = FindPhase(scene, id);
        // Wires are cut in both directions. With A feeding the clicked phase and the clicked phase
        // feeding B, and both A and B selected, both wires go; wires between A and B stay.
        for (int e = 0; e < Db(scene).CountOrZero(PHASE); ++e) {
          const bool selected = IsPhaseSelected(scene, e);
          for (int k = 0; k < PhaseInputCount(scene, e); ++k) {
            const int source = GetInputPhaseIndex(scene, e, k);
            // An open input has a negative source. Without `p >= 0`, a clicked phase that is no
            // longer found would match every open input of the selection.
            if ((e == p && source >= 0 && IsPhaseSelected(scene, source)) || (selected && source == p && p >= 0))
              Reconnect(scene, e, k, 0);
          }
        }
      });
    }));
    items.push_back(item("Run this", IDM_PHASE_RUNTHIS, true,
                         [this, id] { RunPhase(FindPhase(Scene(), id), DoneFlagMode::Keep); }));
    items.push_back(item("Run all", IDM_PHASE_RUNALL, n > 0, runAll));
    items.push_back(item("Retrieve from this", IDM_PHASE_RETRIEVE, true, [this, id] { Retrieve(id); }));
    items.push_back(item("Un-solve this", IDM_PHASE_UNSLVTHIS, n > 0, [step, id] {
      step("Un-solve phase", [id](MrvI& scene) { SetPhaseDone(scene, FindPhase(scene, id), false); });
    }));
    items.push_back(item("Un-solve", IDM_PHASE_UNSOLVE, n > 0, unsolve));
  }
  items.emplace_back();

  // A submenu per category of the catalogue, built afresh and sorted by category.
  BuildPhaseKindCatalogue();
  const std::vector<PhaseKindEntry>& catalogue = PhaseKindCatalogue();
  // Each pass consumes one run of equal categories, so the sort matters: a category split in two
  // would get two submenus. Categories A, A, B give the runs 0 to 2 and 2 to 3.
  for (size_t first = 0; first < catalogue.size();) {
    size_t end = first;
    MenuItems kinds;
    // The first entry always matches itself, so `end` moves past `first` and the outer loop must
    // finish.
    for (; end < catalogue.size() && catalogue[end].category == catalogue[first].category; ++end) {
      const int kind = catalogue[end].kind;
      kinds.push_back(MenuItem(
          catalogue[end].name, [this, kind, at] { CreateAt(kind, at); }, kind));
    }
    items.push_back(MenuItem(Translate(catalogue[first].category), std::move(kinds)));
    first = end;
  }
  for (MenuItem& entry : items) {
    // The text comes from the phase key context; a shortcut the entry already has is kept.
    if (entry.id > 0 && entry.submenu.empty() && !entry.shortcut)
      entry.shortcut = GetShortcutKey(entry.id, kKeysPhases);
  }
  return items;
}

// Paste and Load put the phases round the graph point at the middle of the view, then fit the view to the graph.
void PhaseView::PasteAtCentre(const std::optional<std::string>& path) {
  MrvI& scene = Scene();
  // The inverse of the view's mapping, taken before FillView changes zoom and pan. In a client 800
  // by 600 with pan (40, 0) and zoom 72, the middle is (5, 4.17), snapped to (5, 4.15).
  const MvPoint centre{Snap((client_.x / 2 - pan_.x) / zoom_), Snap((client_.y / 2 - pan_.y) / zoom_)};
  // The step is open before the read, so that a document that fails part way can be cancelled as a
  // whole.
  Db(scene).Begin();
  if (path ? ReadPhaseClipboard(scene, *path, centre) : PastePhasesFromClipboard(scene, centre))
    Db(scene).Accept("Paste Phases");
  else
    Db(scene).Cancel();
  FillView();
  Windows(scene).RedrawAll();
}

void PhaseView::SetColor(Ruid id) {
  MrvI& scene = Scene();
  const int phase = FindPhase(scene, id);
  if (phase < 0) return;
  const int stored = Db(scene).GetOr(kPhaseDefaultColor, PHASE, phase, A_PHASE_COLOR);
  COLORREF color = COLORREF(stored);
  // The dialog comes before the undo step, so dismissing it or keeping the same color leaves
  // nothing to undo.
  if (!ChooseColor(window, &color) || int(color) == stored) return;
  Db(scene).Begin();
  for (int p = 0; p < Db(scene).CountOrZero(PHASE); ++p) {
    // A clicked phase that belongs to the selection colors all of it; an unselected one is colored
    // alone.
    if (p == phase || (IsPhaseSelected(scene, phase) && IsPhaseSelected(scene, p)))
      Db(scene).Put(int(color), PHASE, p, A_PHASE_COLOR);
  }
  Db(scene).Accept("Set phase color");
  Invalidate();
}

// Every selected phase but the clicked one takes it as a source: a phase of one input on that input, one of several
// on its first free input.
void PhaseView::ConnectSelected(Ruid id) {
  MrvI& scene = Scene();
  const int p = FindPhase(scene, id);
  Db(scene).Begin();
  for (const Ruid selected : SelectedIds(scene)) {
    const int e = FindPhase(scene, selected);
    const int inputs = PhaseInputCount(scene, e);
    if (e == p || inputs == 0) continue;
    // A single input is replaced even if it is already connected, whereas a phase of several
    // inputs that are all taken stays unchanged.
    if (inputs == 1) {
      Reconnect(scene, e, 0, id);
      continue;
    }
    for (int k = 0; k < inputs; ++k) {
      if (GetInputPhaseIndex(scene, e, k) >= 0) continue;
      Reconnect(scene, e, k, id);
      break;
    }
  }
  // Checked once after all the connections, so one loop undoes every one of them. If A already
  // feeds the clicked phase and A is selected, connecting back to A closes such a loop.
  if (HasPhaseCycle(scene)) {
    Db(scene).Cancel();
    Windows(scene).UserInterface().PlayAlert();
  } else {
    Db(scene).Accept("Connect");
  }
  Invalidate();
}

void PhaseView::Retrieve(Ruid id) {
  MrvI& scene = Scene();
  // The question and the run both come before the undo step below, which covers the retrieval
  // alone.
  if (!IsPhaseDone(scene, FindPhase(scene, id))) {
    if (MessageBox(MainWindowOf(scene), "Phase has not been solved, solve it now?"_tr, "Moravelle", MB_OKCANCEL) !=
        IDOK)
      return;
    RunPhase(FindPhase(scene, id), DoneFlagMode::Keep);
    // A run that failed leaves nothing to retrieve.
    if (!IsPhaseDone(scene, FindPhase(scene, id))) return;
  }
  const std::unique_ptr<Phase> phase = GetPhase(scene, FindPhase(scene, id));
  // Leaving before Begin avoids an open transaction with nothing in it.
  if (!phase) return;
  Db(scene).Begin();
  RetrievePhaseSolve(*phase);
  Db(scene).Accept("Retrieve phase's solve");
  Windows(scene).RedrawAll();
}

// A new phase at the point; with one phase selected it goes in after that one, taking over what it fed.
void PhaseView::CreateAt(int kind, IPoint at) {
  MrvI& scene = Scene();
  Db(scene).Begin();
  // Both this and `only` must be read before CreatePhase, which changes the count they depend on.
  const bool makeRoot = Db(scene).CountOrZero(PHASE) == 0 || GetRootPhase(scene) < 0;
  const int only = SelectedPhaseCount(scene) == 1 ? GetSelectedPhase(scene, 0) : -1;
  const int made = CreatePhase(scene, kind);
  if (made < 0) return Db(scene).Cancel();
  if (const std::unique_ptr<Phase> phase = GetPhase(scene, made))
    LogUsageEvent("CreatePhase", "PhaseType", phase->KindName());
  // (-1, -1) means the command came without a point, and the phase goes to the graph's origin.
  const MvPoint place = at.x == -1 && at.y == -1 ? MvPoint{0, 0} : ToGraph(at);
  SetPhasePosition(scene, made, {Snap(place.x), Snap(place.y)});
  bool takesRoot = false;
  // A kind without inputs can't follow another phase, so it is created unconnected.
  if (only >= 0 && only != made && PhaseInputCount(scene, made) > 0) {
    const Ruid source = GetPhaseUniqueId(scene, only), inserted = GetPhaseUniqueId(scene, made);
    for (int e = 0; e < Db(scene).CountOrZero(PHASE); ++e) {
      if (e == made) continue;
      for (int k = 0; k < PhaseInputCount(scene, e); ++k) {
        // If S feeds A and B, both are now fed by the new phase N, which then takes S on its input
        // 0. N is skipped in this loop so that it can't become its own source.
        if (GetInputPhaseIndex(scene, e, k) == only) Reconnect(scene, e, k, inserted);
      }
    }
    Reconnect(scene, made, 0, source);
    // When the selected phase was the root, the new one now stands after it and inherits that
    // role.
    takesRoot = GetRootPhase(scene) == only;
  }
  // Leaving only the new phase selected lets the next creation go in after it, so repeated
  // commands build a chain.
  ClearPhaseSelection(scene);
  SetPhaseSelected(scene, made, true);
  if (makeRoot || takesRoot) SetRootPhase(scene, made);
  Db(scene).Accept("Create new phase");
  Windows(scene).RedrawAll();
}

// The phase runs in the solver dialog, and its result is retrieved into the scene.
void PhaseView::RunPhase(int phase, DoneFlagMode mode) {
  MrvI& scene = Scene();
  NoteLongOperation(false);
  SolverOutput& state = SolveState(scene);
  // The request is passed through the shared solver state, so both fields must be set before the
  // dialog starts.
  state.doneFlags = mode;
  state.phaseToSolve = phase;
  // Retrieve tests the done flag as soon as this method returns, so it relies on the run being
  // over by then.
  RunSolverDialog(scene, false, true);
  NoteLongOperation(true);
}
