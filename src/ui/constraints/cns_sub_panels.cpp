/*
 * Lays out the column of controls that the panel's lists share. FitToLayout measures that column,
 * so it has to follow the last control added.
 */
#include "ui/constraints/cns_sub_panels.h"

#include "widgets/layout/relative_layout.h"
#include "widgets/lists/lister.h"

AdvCnsSubPan::AdvCnsSubPan(MrvI& owner, HWND constraintsPanel)
    : Widget(nullptr, constraintsPanel), scene(owner), panel(constraintsPanel), rows(InstallRelativeLayout(this)) {
  rows->SetMargins(0);
  rows->SetSpacing(Unit() / 4);
}

Lister* AdvCnsSubPan::AddList(int id) {
  list = Add<Lister>();
  list->SetControlId(id);
  list->minSize.y = 6 * Unit();
  list->SetReorderable(true);
  rows->Add(list, RelativeLayout::Side::Below, RelativeLayout::Stretch::Horizontal);
  return list;
}

void AdvCnsSubPan::FitToLayout() {
  minSize = layout->SizeHint();
  // An unchanged size skips the Resize.
  if (const IPoint size = Size(), fitted = ConstrainSize(size); fitted != size) Resize(fitted);
}
