// A spinner whose edits are undo steps: a drag is one step that holds its last value, a typed or clicked value is a
// step of its own, and an abandoned drag leaves nothing.
#pragma once

#include <functional>
#include <source_location>
#include <string>

class MrvI;
class Spinner;

struct SpinnerStep {
  std::string undoName;
  std::function<void(double value)> write;              ///< Inside the open transaction.
  std::function<bool()> enabled = [] { return true; };  ///< Edits are ignored while false.
  std::function<void()> abandoned = [] {};              ///< After an abandoned drag was taken back.
};

/// The transactions' breadcrumbs name `where`, the panel that set the spinner up.
void ConnectSpinnerStep(Spinner& spinner, MrvI& scene, SpinnerStep step,
                        std::source_location where = std::source_location::current());

/// Stores a spinner's value in a scene attribute: rounded for an integral one.
void PutSceneSetting(MrvI& scene, int attribute, bool integral, double value);
