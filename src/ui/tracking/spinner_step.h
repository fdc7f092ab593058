// A spinner whose edits are undo steps: a drag is one step that holds its last value, a typed or clicked value is a
// step of its own, and an abandoned drag leaves nothing.
#pragma once

#include <functional>
#include <string>

class MrvI;
class Spinner;

struct SpinnerStep {
  std::string undoName;
  std::function<void(double value)> write;              ///< Inside the open transaction.
  std::function<bool()> enabled = [] { return true; };  ///< Edits are ignored while false.
  std::function<void()> abandoned = [] {};              ///< After an abandoned drag was taken back.
};

void ConnectSpinnerStep(Spinner& spinner, MrvI& scene, SpinnerStep step);

/// Stores a spinner's value in a scene attribute: rounded for an integral one.
void PutSceneSetting(MrvI& scene, int attribute, bool integral, double value);
