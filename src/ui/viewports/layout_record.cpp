/*
 * Translates between the preset values that store viewport layouts and the LayoutPane records the
 * view area works with. A builder is first opened on a holder of layouts, then a layout is chosen
 * or appended, and the pane calls work on that choice. PaneValue is the one place that encodes a
 * pane and ReadPane the one that decodes it, so the order of the eight numbers must change in both
 * together. The builder holds bare pointers into the preset store.
 */
#include "ui/viewports/layout_record.h"

#include <algorithm>
#include <vector>

namespace {

constexpr char kLayoutsName[] = "Viewport Layouts", kLayoutType[] = "ViewLayout";

WFValue PaneValue(const ViewLayoutBuilder& builder, const LayoutPane& pane) {
  // Outside the scene the current placement is written twice, so a pane at 0, 0, 0.5, 1 stores
  // those four numbers again as its home.
  const Placement& home = builder.source == WFSRC_SCENE ? pane.home : pane.placement;
  const double numbers[] = {pane.placement[0], pane.placement[1], pane.placement[2], pane.placement[3],
                            home[0],           home[1],           home[2],           home[3]};
  return WFValue::FromComponents(DescribePaneKind(pane.kind).key, WFVT_octet, numbers);
}

}  // namespace

void ViewLayoutBuilder::OpenCurrent() {
  WFPresetStore& store = PresetStore();
  source = WFSRC_SCENE;
  layout = nullptr;
  layouts = store.FindChildOfType(store.Current(WFSRC_SCENE, true), kLayoutsName, kLayoutsName, true);
}

int ViewLayoutBuilder::FindLayout(std::string_view name) const {
  if (!layouts) return -1;
  for (int index = 0; index < layouts->ChildCount(); ++index)
    if (layouts->Child(index).Name() == name) return index;
  return -1;
}

bool ViewLayoutBuilder::ChooseLayout(std::string_view name) {
  const int index = FindLayout(name);
  // FindLayout gives -1 when there are no layouts, so the null pointer isn't followed here.
  layout = index < 0 ? nullptr : &layouts->Child(index);
  return layout;
}

int ViewLayoutBuilder::NewLayout(std::string_view name) {
  const int index = layouts->ChildCount();
  layout = &layouts->NewChild(name, kLayoutType);
  return index;
}

bool ViewLayoutBuilder::ReadPane(int index, LayoutPane& pane) const {
  if (!layout || index < 0 || index >= layout->ValueCount()) return false;
  const WFValue& value = layout->Value(index);
  // An unknown name reads as a camera pane. The kind is set before the checks below, so it is
  // filled in even when the result is false.
  pane.kind = FindPaneKind(value.name).value_or(PaneKind::Camera);
  if (value.Type() != WFVT_octet) return false;
  const auto numbers = value.Components();
  if (numbers.size() < 8) return false;
  std::copy_n(numbers.begin(), 4, pane.placement.begin());
  std::copy_n(numbers.begin() + (source == WFSRC_SCENE ? 4 : 0), 4, pane.home.begin());
  return true;
}

void ViewLayoutBuilder::WritePane(int index, const LayoutPane& pane) {
  if (layout && index >= 0 && index < layout->ValueCount()) layout->ReplaceValue(index, PaneValue(*this, pane));
}

void ViewLayoutBuilder::ReplaceAll(const WFPreset& from) {
  if (!layouts || layouts == &from) return;
  layouts->CopyChildrenFrom(from);
  for (int i = 0; i < layouts->ChildCount(); ++i) {
    layout = &layouts->Child(i);
    LayoutPane pane;
    for (int p = 0; p < PaneCount(); ++p)
      if (ReadPane(p, pane)) {
        // The copied home is dropped here, and values that ReadPane rejects stay as copied.
        pane.home = pane.placement;
        WritePane(p, pane);
      }
  }
}

int ViewLayoutBuilder::AddViewport(const LayoutPane& pane) {
  const int index = layout->ValueCount();
  layout->AddValue(PaneValue(*this, pane));
  return index;
}

bool ViewLayoutBuilder::HasViewportOfKind(PaneKind kind) const {
  if (!layout) return false;
  for (int i = 0; i < layout->ValueCount(); ++i)
    if (FindPaneKind(layout->Value(i).name).value_or(PaneKind::Camera) == kind) return true;
  return false;
}

void ViewLayoutBuilder::CopyViewports(const ViewLayoutBuilder& other) {
  // Read before deleting, so that a layout copied onto itself keeps its panes.
  std::vector<LayoutPane> panes;
  for (int i = 0; i < other.PaneCount(); ++i)
    if (LayoutPane pane; other.ReadPane(i, pane)) panes.push_back(pane);
  if (!layout) return;
  // Deleting from the last value down keeps the remaining indices valid.
  for (int i = layout->ValueCount() - 1; i >= 0; --i) layout->DeleteValue(i);
  for (const LayoutPane& pane : panes) AddViewport(pane);
}
