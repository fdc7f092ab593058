#include "engine/solve/solve_session.h"

#include "scene/items/attributes/scene.h"

namespace {
// A view flag that a solve clears: the views stop showing the previous solve's leftovers.
constexpr int kViewStaleSolve = 0x20000;
}  // namespace

SolveSession::SolveSession(MrvI& scene, const SolveOptions& options, ISolverDialog* dialog)
    : scene_(scene), options_(options), dialog_(dialog) {
  scene_.Begin();
  scene_.PutS("", SCENE, SCENE_SOLVER_OUTPUT);
  SolverOutput& state = SolveState(scene_);
  state.stop = SolverOutput::kRun;
  state.solving = true;
  state.AttachDialog(dialog_);
  start_ = std::chrono::steady_clock::now();
}

SolveSession::~SolveSession() {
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
    scene_.Accept("3-D solver");
    open_ = false;
    accepted_ = true;
    undoCountAfter_ = scene_.UndoCount();
  }
  state.solving = false;
  scene_.view_flags = (scene_.view_flags | VIEW_POINTS) & ~kViewStaleSolve;
  return solved;
}

void SolveSession::UndoSolve() {
  if (!accepted_) return;
  // Whatever was done since the solve is undone first, then the solve itself.
  while (scene_.UndoCount() > undoCountAfter_) scene_.Undo();
  if (scene_.UndoCount() > 0) scene_.Undo();
  accepted_ = false;
  scene_.SyncActiveObject();
}
