/*
 * Wraps one solve of a scene in a single undo step. The constructor opens the transaction and
 * marks the scene as solving; the solve then runs on a thread or in place, and Accept closes the
 * transaction and ends the solving state. The stop request, the solving flag and the attached
 * dialog live in the scene's SolverOutput, so they are shared with the solver and not held by the
 * session.
 */
#include "engine/solve/solve_session.h"

#include "scene/items/attributes/scene.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"

SolveSession::SolveSession(MrvI& scene, const SolveOptions& options, ISolverDialog* dialog)
    : scene_(scene), options_(options), dialog_(dialog) {
  Db(scene_).Begin();
  Db(scene_).PutS("", SCENE, SCENE_SOLVER_OUTPUT);
  SolverOutput& state = SolveState(scene_);
  state.stop = SolverOutput::kRun;
  state.solving = true;
  state.AttachDialog(dialog_);
  start_ = std::chrono::steady_clock::now();
}

SolveSession::~SolveSession() {
  // Joined before anything else, because the thread uses the session's scene and options.
  if (thread_.joinable()) thread_.join();
  SolveState(scene_).AttachDialog(nullptr);
  if (open_) Accept(false);
}

void SolveSession::Start(Finished finished) {
  start_ = std::chrono::steady_clock::now();
  thread_ = std::thread([this, finished = std::move(finished)] {
    const bool solved = SolveScene(scene_, options_);
    if (finished) finished(solved);
  });
}

bool SolveSession::RunHere() { return SolveScene(scene_, options_); }

void SolveSession::RequestStop() { SolveState(scene_).stop = SolverOutput::kStopRequested; }

bool SolveSession::Solving() const { return SolveState(scene_).solving; }

double SolveSession::Elapsed() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void SolveSession::Wait() {
  if (thread_.joinable()) thread_.join();
}

bool SolveSession::Accept(bool solved) {
  SolverOutput& state = SolveState(scene_);
  if (!solved) {
    if (dialog_) dialog_->SetTitle("Cancelled");
    state.Log("Cancelled or failed solving.");
  }
  if (open_) {
    state.StoreOutputText();
    Db(scene_).Accept("3-D solver");
    open_ = false;
    accepted_ = true;
    // Read after the accept, so the count includes the solve's own entry; UndoSolve winds back to
    // this count and then undoes one more.
    undoCountAfter_ = Db(scene_).UndoCount();
  }
  state.solving = false;
  UiState(scene_).view_flags = (UiState(scene_).view_flags | VIEW_POINTS) & ~VIEW_SOLVED_PATH_KEYS;
  return solved;
}

void SolveSession::UndoSolve() {
  if (!accepted_) return;
  // Whatever was done since the solve is undone first, then the solve itself.
  while (Db(scene_).UndoCount() > undoCountAfter_) Db(scene_).Undo();
  if (Db(scene_).UndoCount() > 0) Db(scene_).Undo();
  accepted_ = false;
  Focus(scene_).SyncActiveObject();
}
