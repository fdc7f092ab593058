// The engine's half of an interactive solve: one undo transaction and a solve thread. The solver dialog makes one,
// attaches itself as the ISolverDialog, and forwards its buttons; a session reports the end of the solve to the dialog.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "engine/solve/solve_scene.h"

class SolveSession {
 public:
  /// Called on the solve thread with SolveScene's result once it is done; the session waits for it to return.
  using Finished = std::function<void(bool solved)>;

  /// Opens the transaction, clears the solver output text and the stop request, and keeps the options for the solve.
  /// The dialog may be null (a test, or a run nobody watches).
  SolveSession(MrvI& scene, const SolveOptions& options, ISolverDialog* dialog);
  /// Waits for the thread. A transaction that is still open is accepted.
  ~SolveSession();
  SolveSession(const SolveSession&) = delete;

  /// Starts the solve thread; `finished` is called on it at the end.
  void Start(Finished finished = {});
  /// Waits for the solve thread to end. Not from within `finished`, which the thread is waiting on.
  void Wait();
  /// Runs the solve on this thread instead.
  bool RunHere();
  /// Any thread: asks the solve to stop at the next chance. The solve then fails with its message.
  void RequestStop();
  bool Solving() const;
  /// Seconds since Start.
  double Elapsed() const;

  /// Main thread, once the solve has finished (the dialog's command 7, even while `finished` is still running): accepts
  /// the transaction as "3-D solver", even after a failure or a stop, and logs "Cancelled or failed solving." for a
  /// failed one. Returns the result.
  bool Accept(bool solved);
  /// After Accept: undoes back to before the solve (the dialog's Cancel once the solve has stopped).
  void UndoSolve();

 private:
  MrvI& scene_;
  SolveOptions options_;
  ISolverDialog* dialog_;
  std::thread thread_;
  std::chrono::steady_clock::time_point start_;
  bool open_ = true, accepted_ = false;
  int undoCountAfter_ = 0;
};
