// The graph editor's key work: a scene with a graph editor laid out beside it.
#pragma once

#include <cmath>

#include <gtest/gtest.h>

#include "core/base/xml.h"
#include "core/platform/ids/graph_command_ids.h"
#include "engine/mesh/mesh_access.h"
#include "engine/phasekinds/phase_kind_numbers.h"
#include "engine/phases/phase.h"
#include "engine/phases/phase_records.h"
#include "engine/planar/planar_keys.h"
#include "engine/planar/planar_pose.h"
#include "engine/roto/splines.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/xml_clipboard.h"
#include "support/scene/solved_scene.h"
#include "support/scene/test_scene.h"
#include "ui/graph/error_caches.h"
#include "ui/graph/graph_curves.h"
#include "ui/graph/gredit.h"
#include "ui/graph/gredit_mouse_internal.h"
#include "ui/graph/gredit_window.h"
#include "ui/graph/key_dialogs.h"
#include "ui/graph/key_sets.h"
#include "ui/graph/object_channels.h"
#include "ui/graph/shot_channels.h"
#include "ui/graph/track_rows.h"
#include "ui/graph/tracker_channels.h"
#include "ui/graph/tracker_subnodes.h"
#include "ui/solver/error_view.h"
#include "ui/window/main_window.h"

// Builds a Gredit on the scene inherited from SceneTest and gives tests the steps they share:
// laying the editor out, choosing which tracker curve is drawn, and turning normalised offsets
// into pixels. The constructor does no layout, so a test that needs one calls LayOut itself. Tests
// can set a pixel distance from Pixels beside SolverError, which works from the scene alone and
// needs no editor.
class KeyWorkTest : public SceneTest {
 protected:
  KeyWorkTest() : editor(scene, 1) {}

  void LayOut() {
    editor.Layout(900, 600);
    ResetTimeZoom(editor, false);
  }
  // Position counts children under the active-trackers node; it is not a tracker id.
  ChannelNode* ActiveTracker(ChannelNode& root, int position) {
    return root.Child(kRootActiveTrackers)->Child(position);
  }
  /// The active object's tracker node shown, with only that sub-channel drawn.
  void Show(int position, int sub) {
    auto root = editor.MakeRoot();
    ChannelNode* fork = root->Child(kRootActiveTrackers);
    fork->SetExposed(editor.viewIndex, true);
    ChannelNode* tracker = fork->Child(position);
    tracker->SetExposed(editor.viewIndex, true);
    // Writes the flag of every sub-channel, so curves drawn by an earlier call go off; a sub
    // outside the range leaves none drawn.
    for (int s = 0; s < tracker->SubCount(); ++s) tracker->SetSubDrawn(editor.viewIndex, s, s == sub);
  }
  // Both axes scale from half the width, with y also divided by the aspect. At width 1920 and
  // aspect 16/9, (0.5, 0.5) becomes 480 by 270, about 551 pixels.
  double Pixels(const MvPoint& normalised) const {
    return std::hypot(normalised.x * scene.GetShotRawWidth(0) / 2,
                      normalised.y * scene.GetShotRawWidth(0) / 2 / scene.GetShotAspect(0));
  }

  Gredit editor;
};

// The solver's own figure: where its solution predicts the tracker, against where it was tracked.
inline double SolverError(const MrvI& scene, int tracker, int frame) {
  MvPoint tracked;
  scene.GetTkPos(tracker, frame, tracked);
  // Dereferenced unchecked, so call this only for a tracker and frame that have a prediction.
  const MvPoint predicted = *scene.GetTkPredictedUV(tracker, frame);
  const double w = scene.GetShotImageSize(0).width, aspect = scene.GetShotAspect(0);
  return std::hypot(w / 2 * (tracked.x - predicted.x), w / 2 * (tracked.y - predicted.y) / aspect);
}
