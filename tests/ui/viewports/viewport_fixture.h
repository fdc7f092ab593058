// The viewport tests' fixture: a solved scene shown in a single Top viewport, and where its points are drawn.
#pragma once

#include "ui/viewports/viewport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/platform/ids/viewports_command_ids.h"
#include "core/platform/window.h"
#include "scene/items/mrvi.h"
#include "support/app/app_test.h"
#include "support/scene/solved_scene.h"
#include "ui/window/window_hooks.h"

class ViewportViewTest : public AppTest {
 protected:
  /// Shows a solved scene in a single Top viewport, zoomed to fill, and returns the view.
  HWND ShowSolvedTop(ViewportMapping& mapping, const SolvedSceneOptions& options = {.frames = 20, .trackers = 12}) {
    scene().Begin();
    MakeSolvedScene(scene(), options);
    scene().Accept("Solved");
    ShowViewLayout(scene(), "Top");
    drive::Settle();
    const HWND view = drive::FindDescendant(state().contentWindow, "Viewport");
    if (!view) return nullptr;
    SendMessage(view, WM_COMMAND, IDM_VPT_ZOOM2FILL);
    drive::Settle();
    mapping.axes = AxesOf(PaneKind::ViewportTop);
    const RECT client = GetClientRect(view);
    mapping.width = client.right, mapping.height = client.bottom;
    ZoomToFill(scene(), mapping);
    return view;
  }
  /// The Top viewport drawn on a device context, as ShowSolvedTop leaves it.
  HWND ShowPaintedTop(ViewportMapping& mapping, const SolvedSceneOptions& options = {.frames = 20, .trackers = 12}) {
    scene().openGLViewports = false;
    return ShowSolvedTop(mapping, options);
  }
  /// Keeps the status line's latest text in `shown` until StopWatchingStatusLine. The status line is written to a
  /// log of its own, in which nothing was written a moment ago to hold it.
  void WatchStatusLine(std::string& shown) {
    Loggia::Install(std::make_unique<Loggia>(folder.File("log")));
    SetStatusLineSink([&shown](const std::string& text) { shown = text; });
  }
  void StopWatchingStatusLine() {
    SetStatusLineSink(nullptr);
    Loggia::Install(nullptr);
  }
  template <typename Visit>
  void ForEachSolvedPointOf(int frame, Visit visit) {
    for (int tracker = 0; tracker < scene().Count(TRACKER); ++tracker)
      if (const auto world = scene().GetTkSolvedWorld(tracker, frame)) visit(*world);
  }
  /// The colours at those points once the view has drawn the scene as it now stands.
  std::vector<COLORREF> Repainted(HWND view, const std::vector<POINT>& points) {
    scene().RedrawAll();
    drive::Settle();
    return drive::PixelsAt(view, points);
  }
  POINT PixelOf(const ViewportMapping& mapping, int tracker) {
    const MvPoint p = mapping.ToWindow(*scene().GetTkSolvedWorld(tracker, scene().CurrentFrame()));
    return {int(std::lround(p.x)), int(std::lround(p.y))};
  }
  /// A tracker whose mark stands apart from the others, so that a click finds it alone; -1 when none does.
  int LoneTracker(const ViewportMapping& mapping) {
    for (int t = 0; t < scene().Count(TRACKER); ++t) {
      const POINT p = PixelOf(mapping, t);
      bool apart = p.x > 10 && p.y > 10 && p.x < mapping.width - 10 && p.y < mapping.height - 10;
      for (int other = 0; other < scene().Count(TRACKER) && apart; ++other) {
        const POINT q = PixelOf(mapping, other);
        apart = other == t || std::abs(q.x - p.x) + std::abs(q.y - p.y) > 20;
      }
      if (apart) return t;
    }
    return -1;
  }
};
