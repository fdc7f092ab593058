#include "ui/tracking/spinner_step.h"

#include <cmath>
#include <memory>
#include <utility>

#include "core/language/language.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/mrvi.h"
#include "widgets/controls/spinner.h"

void ConnectSpinnerStep(Spinner& spinner, MrvI& scene, SpinnerStep step) {
  const auto shared = std::make_shared<SpinnerStep>(std::move(step));
  const auto dragging = std::make_shared<bool>(false);
  Connect(&spinner, &Spinner::Pressed, [&scene, shared, dragging] {
    if (!shared->enabled()) return;
    *dragging = true;
    scene.Begin();
  });
  Connect(&spinner, &Spinner::ValueChanged, [&scene, shared, dragging](double value, bool) {
    if (!shared->enabled()) return;
    if (*dragging) {
      // Each new value replaces the last, so the drag stays one change.
      scene.Cancel();
      scene.Begin();
      shared->write(value);
    } else {
      scene.Begin();
      shared->write(value);
      scene.Accept(Translate(shared->undoName));
    }
    scene.RedrawAll();
  });
  Connect(&spinner, &Spinner::Released, [&scene, shared, dragging] {
    if (!std::exchange(*dragging, false)) return;
    scene.Accept(Translate(shared->undoName));
    scene.RedrawAll();
  });
  Connect(&spinner, &Spinner::Cancelled, [&scene, shared, dragging] {
    if (!std::exchange(*dragging, false)) return;
    scene.Cancel();
    shared->abandoned();
    scene.RedrawAll();
  });
}

void PutSceneSetting(MrvI& scene, int attribute, bool integral, double value) {
  if (integral)
    scene.Put(int(std::lround(value)), SCENE, attribute);
  else
    scene.Put(value, SCENE, attribute);
}
