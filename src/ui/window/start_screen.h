// The start screen, shown by a pane of the splash kind: the logo, "New", "Open" and "Import", and the recent projects.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "widgets/widget.h"

class MrvI;

class Splasher : public Widget {
 public:
  struct SplashItem {
    MvRect rect;
    std::string text;
    std::function<void()> click;  ///< empty for a recent project that is missing
    bool missing = false;
  };

  Splasher(MrvI& scene, Widget* parent);
  ~Splasher() override;

  /// Places the buttons and one row for each recent project that fits.
  void Layout();
  const std::vector<SplashItem>& Items() const { return items_; }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void ResizeEvent(SizeEvent& event) override;
  void PaintEvent() override;
  void MousePressEvent(MouseEvent& event) override;
  void MouseMoveEvent(MouseEvent& event) override;
  void KeyPressEvent(KeyEvent& event) override;

 private:
  void PopUpImportMenu();

  MrvI& scene_;
  std::vector<SplashItem> items_;
  int hover_ = -1;
  bool overlaysShown_ = true;
};
