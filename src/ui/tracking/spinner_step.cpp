/*
 * Turns a spinner's press, change, release and cancel signals into scene transactions. A press
 * opens one, a change during the drag rolls it back and writes the new value afresh, and then the
 * release accepts it or the cancel drops it. A change without a press opens and accepts its own.
 * The handlers share the step and a dragging flag through shared pointers, which keep both alive
 * after ConnectSpinnerStep() returns.
 */
#include "ui/tracking/spinner_step.h"

#include <cmath>
#include <memory>
#include <utility>

#include "core/language/language.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "widgets/controls/spinner.h"

void ConnectSpinnerStep(Spinner& spinner, MrvI& scene, SpinnerStep step, std::source_location where) {
  const auto shared = std::make_shared<SpinnerStep>(std::move(step));
  const auto dragging = std::make_shared<bool>(false);
  Connect(&spinner, &Spinner::Pressed, [&scene, shared, dragging, where] {
    if (!shared->enabled()) return;
    *dragging = true;
    Db(scene).Begin(where);
  });
  Connect(&spinner, &Spinner::ValueChanged, [&scene, shared, dragging, where](double value, bool) {
    if (!shared->enabled()) return;
    if (*dragging) {
      // Each new value replaces the last, so the drag stays one change.
      Db(scene).Cancel();
      Db(scene).Begin(where);
      shared->write(value);
    } else {
      Db(scene).Begin(where);
      shared->write(value);
      Db(scene).Accept(Translate(shared->undoName));
    }
    Windows(scene).RedrawAll();
  });
  Connect(&spinner, &Spinner::Released, [&scene, shared, dragging] {
    // The exchange clears the flag and tells whether a press opened a transaction, so a release
    // after an ignored press accepts nothing.
    if (!std::exchange(*dragging, false)) return;
    Db(scene).Accept(Translate(shared->undoName));
    Windows(scene).RedrawAll();
  });
  Connect(&spinner, &Spinner::Cancelled, [&scene, shared, dragging] {
    if (!std::exchange(*dragging, false)) return;
    Db(scene).Cancel();
    shared->abandoned();
    Windows(scene).RedrawAll();
  });
}

void PutSceneSetting(MrvI& scene, int attribute, bool integral, double value) {
  if (integral)
    Db(scene).Put(int(std::lround(value)), SCENE, attribute);
  else
    Db(scene).Put(value, SCENE, attribute);
}
