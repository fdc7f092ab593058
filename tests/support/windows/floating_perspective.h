// The floating perspective window that a test has just opened, at a known place and client size.
#pragma once

#include <gtest/gtest.h>

#include "core/platform/window.h"
#include "support/windows/window_driver.h"

/// Finds the open floating view, gives it a client area of that size and waits until the display shows it; null when
/// none is open.
inline HWND PlaceFloatingPerspective(int width, int height) {
  const HWND window = drive::FindTopLevel("Perspective Window");
  EXPECT_TRUE(window);
  if (!window) return nullptr;
  RECT frame{}, client{};
  GetWindowRect(window, &frame);
  GetClientRect(window, &client);
  MoveWindow(window, 40, 40, width + (frame.right - frame.left) - client.right,
             height + (frame.bottom - frame.top) - client.bottom, true);
  // Until the display shows the window its repaints are put off, and a case would read what the view sets as it
  // paints before it has.
  EXPECT_TRUE(drive::WaitUntilExposed(window));
  drive::Settle();
  return window;
}
