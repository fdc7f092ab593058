// Framing every view of the main window reaches the perspective views of the layout.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/platform/window.h"
#include "scene/items/mrvi.h"
#include "support/app/app_test.h"
#include "support/scene/solved_scene.h"
#include "ui/perspective/perspect.h"
#include "ui/window/action_ids.h"
#include "ui/window/fill_views.h"

namespace {

using PerspectFillViewsTest = AppTest;

// Searches depth first: a child's whole subtree is tried before its next sibling, so the first
// match in that order wins. The parent itself is never tested, and null means no descendant
// matched.
Perspect* FindPerspective(HWND parent) {
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    // The class name is checked first because the walk meets windows of other kinds.
    if (GetClassNameStr(child) == kPerspectClass) return Perspect::Of(child);
    if (Perspect* inner = FindPerspective(child)) return inner;
  }
  return nullptr;
}

TEST_F(PerspectFillViewsTest, FramingAllViewsFramesThePerspectiveView) {
  scene().Begin();
  MakeSolvedScene(scene());
  scene().Accept("Solved");
  Send(IDK_LAYOUT_PERSPECTIVE);
  drive::Settle();
  Perspect* view = FindPerspective(state().contentWindow);
  ASSERT_TRUE(view);
  // Far off to one side, looking away.
  view->viewTransform = Transform::Translation({5000, -4000, 3000});
  // Kept as a copy, since the check below shows only that framing changed the transform, not where
  // it ended up.
  const Transform lost = view->viewTransform;
  ZoomAllViewsToFill(scene());
  EXPECT_NE(view->viewTransform, lost);
}

}  // namespace
