// A graph editor window over a scene with one keyed tracker, its U position drawn alone.
#pragma once

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "scene/items/attributes/tracker.h"
#include "support/app/app_test.h"
#include "support/windows/window_driver.h"
#include "ui/graph/graph_curves.h"
#include "ui/graph/gredit.h"
#include "ui/graph/gredit_window.h"
#include "ui/graph/tracker_channels.h"

class GraphEditorWindowTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    SetShotLength(60);
    MrvI& s = scene();
    s.Begin();
    tracker = s.NewTracker(0);
    s.SetTkEnabled(tracker, 0, true);
    for (int f = 0; f < 60; ++f)
      s.SetTkPos(tracker, f, TK_TRACKED | TK_ENABLED | TK_VALID, {-0.6 + 0.02 * f, 0.3 * std::sin(f / 8.0)});
    for (const int f : {10, 20, 30, 40}) {
      s.SetTkKey(tracker, f, s.GetTkUV(tracker, f));
      s.SetTkPos(tracker, f, TK_TRACKED | TK_ENABLED | TK_VALID | TK_KEYED, s.GetTkUV(tracker, f));
    }
    s.SetTkSelected(tracker, false);
    s.Accept("Tracker");
    Send(IDM_LAUNCH_GREDIT);
    drive::Settle();
    window = drive::FindTopLevel("Graph Editor");
    ASSERT_TRUE(window);
    MoveWindow(window, 40, 40, 1000, 600, true);
    // Until the display shows the floating window its repaints are put off, and the cases read what its paint sets.
    ASSERT_TRUE(drive::WaitUntilExposed(window));
    drive::Settle();
    editor = GreditOf(window);
    ASSERT_TRUE(editor);
    // The tracker's node open, with its U position drawn alone.
    auto root = editor->MakeRoot();
    ChannelNode* fork = root->Child(kRootActiveTrackers);
    fork->SetExposed(editor->viewIndex, true);
    ChannelNode* node = fork->Child(0);
    node->SetExposed(editor->viewIndex, true);
    for (int sub = 0; sub < node->SubCount(); ++sub) node->SetSubDrawn(editor->viewIndex, sub, sub == kTkUPos);
    ResetTimeZoom(*editor, false);
    scene().RedrawAll();
    drive::Settle();
  }

  /// A pointer move sent straight to the window, the cursor first put at the same client point: the editor takes a
  /// move's position from the cursor.
  void SendMove(WPARAM keys, POINT at) {
    POINT screen = at;
    ClientToScreen(window, &screen);
    SetCursorPos(screen.x, screen.y);
    SendMessage(window, WM_MOUSEMOVE, keys, MAKELPARAM(at.x, at.y));
  }

  /// The client point of a tracker U position key.
  POINT KeyPoint(int frame) {
    auto root = editor->MakeRoot();
    ChannelNode* node = root->Child(kRootActiveTrackers)->Child(0);
    const double yGL = ValueToY(*editor, *node, kTkUPos, scene().GetTkUV(tracker, frame).x);
    return {int(std::lround(editor->FrameToX(frame))), int(std::lround(editor->clientH - 1 - yGL))};
  }
  std::vector<int> SelectedUKeys() {
    return scene().FindKeySel(ToKeyChannel({TRACKER, tracker, -1, kCodePlain, kTkUPos}));
  }
  void Tool(int command) { SendMessage(window, WM_COMMAND, command, 0); }

  int tracker = -1;
  HWND window = nullptr;
  Gredit* editor = nullptr;
};
