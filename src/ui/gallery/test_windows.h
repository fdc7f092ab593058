// Top-level windows that the widget demonstration panel opens to try the relative layout, OpenGL drawing and the
// main-window menus. Each is built, centred and shown by its maker and deletes itself when its window closes.
#pragma once

#include "widgets/gl_widget.h"
#include "widgets/widget.h"

class Spinner;
class TestMainWindow;

/// Every anchor and side placement of the relative layout, with a spinner that sets the margins.
class RelativeLayoutTestPanel1 : public Widget {
 public:
  RelativeLayoutTestPanel1();

  void OnMarginChanged(double value, bool dragging);

  Spinner* margin = nullptr;
};

/// A triangle of three colours drawn with OpenGL.
class GLWidgetTestPanel : public GLWidget {
 public:
  GLWidgetTestPanel();

  void PaintGL() override { Render(); }
  void Render();
};

/// The three corners of the triangle for a drawable of `size` pixels: green, red, blue.
std::array<IPoint, 3> TriangleCorners(IPoint size);

GLWidgetTestPanel* OpenGLWidgetTest();
/// "Test Window": the menu bar of the test menus over a stack of five collapsible panels.
TestMainWindow* OpenTestMainWindow();
