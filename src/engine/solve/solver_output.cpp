#include "engine/solve/solver_output.h"

#include <cmath>

#include "scene/items/attributes/scene.h"
#include "scene/items/scene_db.h"

namespace {

bool Replaces(std::string_view line) { return !line.empty() && line.front() == '\r'; }

// The solver output text keeps whole lines; a replacing line takes the place of the last one.
void AppendLine(std::string& text, std::string_view line) {
  if (Replaces(line) && text.size() > 2) {
    const size_t cut = text.rfind('\n', text.size() - 2);
    text.resize(cut == std::string::npos ? 0 : cut + 1);
    line.remove_prefix(1);
  }
  text.append(line).append("\n");
}

}  // namespace

void SolverOutput::Log(std::string_view line) {
  ISolverDialog* flushTo = nullptr;
  {
    const std::lock_guard lock(mutex_);
    if (!dialog_ && !listener_) return;
    if (listener_) listener_(line);
    if (!dialog_) return;
    if (Replaces(line) && !pending_.empty()) {
      const bool keepReturn = Replaces(pending_.back());
      pending_.back().assign(keepReturn ? line : line.substr(1));
    } else {
      pending_.emplace_back(line);
    }
    // The scene's text takes the output when the dialog lets go of it: written line by line, each write would keep
    // the whole text before it for undo, and a long solve's undo step would grow with the square of its output.
    if (Db(scene_).IsHolding()) {
      AppendLine(text_, line);
      textChanged_ = true;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - lastFlush_ >= kFlushInterval) {
      lastFlush_ = now;
      flushTo = dialog_;
    }
  }
  // Outside the lock: the dialog takes the lines under it.
  if (flushTo) flushTo->FlushOutput();
}

void SolverOutput::FlushNow() {
  ISolverDialog* flushTo = nullptr;
  {
    const std::lock_guard lock(mutex_);
    if (!dialog_) return;
    lastFlush_ = std::chrono::steady_clock::now();
    flushTo = dialog_;
  }
  flushTo->FlushOutput();
}

bool SolverOutput::Watched() const {
  const std::lock_guard lock(mutex_);
  return dialog_ || listener_;
}

// The dialog is called outside the lock, since it answers on its own thread, which may be taking the lines.
void SolverOutput::SetTitle(std::string_view title) {
  if (ISolverDialog* dialog = Dialog()) dialog->SetTitle(title);
}

void SolverOutput::SetProgress(double fraction) {
  progress = fraction;
  if (ISolverDialog* dialog = Dialog()) dialog->SetProgress(static_cast<int>(std::lround(fraction * 100)));
}

ISolverDialog* SolverOutput::Dialog() const {
  const std::lock_guard lock(mutex_);
  return dialog_;
}

void SolverOutput::AttachDialog(ISolverDialog* dialog) {
  const std::lock_guard lock(mutex_);
  StoreText();
  dialog_ = dialog;
  if (dialog_) text_ = Db(scene_).GetS(SCENE, SCENE_SOLVER_OUTPUT);
  pending_.clear();
  lastFlush_ = std::chrono::steady_clock::now();
}

bool SolverOutput::HasDialog() const { return Dialog() != nullptr; }

void SolverOutput::StoreOutputText() {
  const std::lock_guard lock(mutex_);
  StoreText();
}

std::string SolverOutput::OutputText() const {
  const std::lock_guard lock(mutex_);
  return dialog_ ? text_ : Db(scene_).GetS(SCENE, SCENE_SOLVER_OUTPUT);
}

void SolverOutput::StoreText() {
  if (!std::exchange(textChanged_, false)) return;
  if (Db(scene_).IsHolding()) Db(scene_).PutS(text_, SCENE, SCENE_SOLVER_OUTPUT);
}

std::vector<std::string> SolverOutput::TakePendingLines() {
  const std::lock_guard lock(mutex_);
  return std::exchange(pending_, {});
}

void SolverOutput::SetListener(std::function<void(std::string_view)> listener) {
  const std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

void SolverLog(MrvI& scene, std::string_view line) { SolveState(scene).Log(line); }
