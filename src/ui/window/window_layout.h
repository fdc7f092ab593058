// Laying out the main window's panes by the window layout file. LayoutMainWindow (main_window.h) is the entry point.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/platform/types.h"

class MrvI;
class XmlNode;
struct MainWindowState;

/// The layout that the support folder's "winlayout14.xml" ships, for when no copy can be found.
std::string_view BuiltInWindowLayout();
/// Reads the layout file again when it changed. False when no layout has ever been read.
bool ReloadWindowLayout(MrvI& scene);
/// The same over the given copies, the first (the user's) winning over the others.
bool ReloadWindowLayout(MrvI& scene, std::span<const std::string> copies);

/// One pass over a layout document. With an output rectangle nothing moves, and the pane area's place is written there.
class LayoutContext {
 public:
  LayoutContext(MrvI& scene, RECT* output);

  /// Lays out the first "Layout" element that fits. False when none does, or it has no child.
  bool Run(XmlNode& document, const RECT& rect);
  bool LayoutFits(const XmlNode& element, const RECT& rect) const;
  /// The width and height of a size expression such as "toolbar+unredo?unredo+6".
  SIZE LayoutExtent(std::string_view expression, const RECT& rect) const;
  /// A pane's natural size; 0 x 0 for a name that names none.
  SIZE LayoutPaneSize(std::string_view name) const;
  bool PaneState(std::string_view name) const;
  HWND LayoutPane(std::string_view name) const;

 private:
  void LayoutElement(const XmlNode& element, RECT rect);
  void Split(const XmlNode& element, const RECT& rect);
  void PlaceWindow(const XmlNode& element, RECT rect) const;
  void Hide(std::string_view name) const;

  // A "tagged" element may name one of its ancestors.
  static constexpr int kMaxTaggedDepth = 16;

  MrvI& scene_;
  MainWindowState& state_;
  RECT* output_;
  XmlNode* document_ = nullptr;
  int taggedDepth_ = 0;
};
