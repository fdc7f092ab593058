// The kinds' own options areas of the Geometry Constraints panel: generated meshes (box, circle, cylinder,
// rectangle), placeholder trackers (the evenly-spaced kinds), the distance ratio, the output tracker of an
// intersection, the linked mesh, and the simple 3-4 tracker mode. An area sits below the constraint's report line and
// above its tracker list; the panel makes it when a constraint of its kind is shown and drops it when the kind changes.
#pragma once

#include <memory>

#include "core/platform/types.h"

class AdvCnsDescription;
class MrvI;

/// An options area: a child window of the panel. It keeps no constraint data; each edit asks the panel which
/// constraint it edits, is one named undo step and ends with MrvI::RedrawAll.
class AdvCnsOptionsBase {
 public:
  AdvCnsOptionsBase(MrvI& scene, HWND panel) : scene_(scene), panel_(panel) {}
  AdvCnsOptionsBase(const AdvCnsOptionsBase&) = delete;
  AdvCnsOptionsBase& operator=(const AdvCnsOptionsBase&) = delete;
  /// Destroys the area's window.
  virtual ~AdvCnsOptionsBase();

  HWND Window() const { return window_; }
  /// The window was destroyed with its parent.
  void Forget() { window_ = nullptr; }
  /// Re-reads the edited constraint into the controls; with none selected the controls are disabled.
  virtual void RefreshFromConstraint() = 0;

 protected:
  /// The constraint the panel shows, or -1.
  int CurrentConstraint() const;
  MrvI& scene_;
  HWND panel_;
  HWND window_ = nullptr;
};

/// The kind's options area as a child of the panel, or null for the kinds that have none.
std::unique_ptr<AdvCnsOptionsBase> CreateOptionsPanel(const AdvCnsDescription& kind, MrvI& scene, HWND panel);
