// The two lists below the Geometry Constraints panel's settings: the selected constraint's trackers and its child
// constraints. Each is a child window of the panel, made while the constraint's kind takes trackers or children, and
// refreshed with the panel; each change is one undo step.
#pragma once

#include <vector>

#include "scene/db/data_type.h"
#include "widgets/widget.h"

class MrvI;
class Boxer;
class Label;
class Lister;
class PushButton;
class RelativeLayout;

/// What the two share: a child window of the Geometry Constraints panel whose controls stand one below the other,
/// without margins and a quarter unit apart.
class AdvCnsSubPan : public Widget {
 public:
  AdvCnsSubPan(MrvI& scene, HWND panel);

  MrvI& scene;
  HWND panel;  ///< the Geometry Constraints panel
  Label* caption = nullptr;
  Lister* list = nullptr;

 protected:
  /// The list of a panel, reorderable by dragging, six units high.
  Lister* AddList(int id);
  /// Takes the layout's size as the least, and grows to it.
  void FitToLayout();

  RelativeLayout* rows;
};

/// The selected constraint's trackers, with "+Trackers", "Select" and "Colorize" below them.
class AdvCnsTrackerPan : public AdvCnsSubPan {
 public:
  AdvCnsTrackerPan(MrvI& scene, HWND panel);
  /// Lists the constraint's trackers again, or empties and disables everything without a constraint.
  void Refresh();

  PushButton* addButton = nullptr;
  PushButton* selectButton = nullptr;
  PushButton* colorizeButton = nullptr;
};

/// The selected constraint's child constraints, under a drop-down that adds one.
class AdvCnsChildPan : public AdvCnsSubPan {
 public:
  AdvCnsChildPan(MrvI& scene, HWND panel);
  /// Offers the object's constraints again and lists the constraint's children.
  void Refresh();

  Boxer* offer = nullptr;
};

/// The ids of the active object's selected trackers: first those whose selection order is known, in that order, then
/// the rest in list order.
std::vector<Ruid> AdvCnsSelectedTrackerIds(MrvI& scene);
