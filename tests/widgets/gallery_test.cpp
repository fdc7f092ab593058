// Shows every control and icon. Set MORAVELLE_SCREENSHOTS to a folder to keep the pictures.
#include "toolkit_fixture.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/push_button.h"
#include "widgets/layout/containers.h"
#include "widgets/layout/grid_layout.h"
#include "widgets/layout/relative_layout.h"
#include "widgets/lists/table_widget.h"
#include "widgets/lists/tree_widget.h"
#include "widgets/paint/icon_shapes.h"
#include "widgets/paint/painter.h"

namespace {

using GalleryTest = ToolkitTest;

template <typename T>
T* Disabled(T* widget) {
  widget->SetEnabled(false);
  return widget;
}

void AddButtonsAndFields(Widget* host, GridLayout* form) {
  const auto row = [form] { return form->AddGrid(form->RowCount(), 0, 1, 2); };
  form->AddRow({host->Add<WidgetGroupTitle>("Buttons")});
  PushButton *latched = host->Add<PushButton>("Latched"), *standard = host->Add<PushButton>("Default");
  latched->SetChecked(true);
  standard->ChangeStyle(0, BS_DEFPUSHBUTTON);
  row()->AddRow({host->Add<PushButton>("Track"), latched, standard, Disabled(host->Add<PushButton>("Disabled"))});
  auto* go = host->Add<PushButton>("Go!");
  go->monster = true;
  row()->AddRow({go, host->Add<ActionButton>("Presets")});
  GridLayout* tools = row();
  tools->SetSpacing(2);
  int column = 0;
  for (const char* icon :
       {"save", "undo", "redo", "to-start", "previous-key", "play", "next-key", "to-end", "create", "lock", "delete"}) {
    auto* button = host->Add<PushButton>()->SetIcon(icon);
    button->minSize.y = 24;
    button->SetCheckedEnabled(column == 8, column != 2);
    tools->AddWidget(button, 0, column++);
  }
  form->AddRow({host->Add<WidgetGroupTitle>("Choices")});
  auto* mixed = host->Add<CheckBox>("Mixed");
  mixed->SetState(BST_INDETERMINATE);
  row()->AddRow({host->Add<CheckBox>("Off"), host->Add<CheckBox>("On")->SetChecked(true), mixed,
                 Disabled(host->Add<CheckBox>("Locked")->SetChecked(true))});
  row()->AddRow({host->Add<RadioButton>("Tripod")->SetChecked(true), host->Add<RadioButton>("Automatic"),
                 Disabled(host->Add<RadioButton>("Refine"))});
  form->AddField("Lens model", host->Add<Boxer>(Texts{"Radial 4th-order", "Classic", "Anamorphic"}));
  form->AddField("Name", host->Add<Editor>("Camera01 (jpg, Qy)"));
  auto* readOnly = host->Add<Editor>("/shots/courtyard.0001.exr");
  readOnly->SetReadOnly(true);
  form->AddField("Footage", readOnly);
  form->AddRow({host->Add<FilterWidget>()});
  auto* group = host->Add<Groupr>("Motion hints");
  InstallGridLayout(group)->AddRow({group->Add<LabelledWidget<Boxer>>("Direction", 120)});
  group->ApplyContentMargins();
  form->AddRow({group});
  auto* section = host->Add<CollapsiblePanel>();
  section->SetText("Advanced");
  section->content->AddColumn({section->Add<Label>("Folded away by a click on the header")});
  section->minSize.y = section->content->SizeHint().y;
  form->AddRow({section});
  form->AddStretch();
}

void AddLists(Widget* host, GridLayout* grid) {
  auto* list = host->Add<Lister>();
  list->SetItems(
      {"Tracker1", "Tracker2", "Tracker3", "Tracker4", "Tracker5", "Tracker6", "Tracker7", "Tracker8", "Tracker9"}, 1);
  list->items[3].enabled = false;
  auto* tree = host->Add<TreeWidget>();
  const auto scene = tree->AddRoot("Scene"), camera = scene->AddChild("Camera01");
  scene->icon = RowIcon("folder");
  camera->icon = RowIcon("camera");
  camera->detail = "35 mm";
  camera->selected = true;
  scene->AddChild("Courtyard")->icon = RowIcon("mesh");
  tree->AddRoot("Presets")->expandable = true;
  tree->RebuildRows();
  grid->AddRow({list, tree}, 1);
  auto* table = new StaticTableWidget({{"Camera", 0, true}, {"Width", 80, false, TextAlign::Right}, {"Mode"}}, host);
  table->SetRows({{{"Studio", "27.99", "Open gate"}},
                  {{"Compact", "23.76", "16:9"}},
                  {{"Drone", "13.20", "A name that is much too long to fit"}}});
  table->Sort(0);
  table->SetSelected(1, true);
  grid->AddRow({table}, 1);
  grid->AddRow({host->Add<Gutter>()});
  std::string text;
  while (text.size() < 700) text += "Trackers that drift from their feature spoil the solve. ";
  auto* prose = host->Add<ScrollableLabel>(text);
  prose->minSize.y = 60;
  grid->AddRow({prose}, 1);
}

TEST_F(GalleryTest, ControlsFitWithoutOverlapping) {
  GridLayout* grid = InstallGridLayout(host);
  AddButtonsAndFields(host, grid->AddGrid(0, 0));
  AddLists(host, grid->AddGrid(0, 1));
  grid->SetColumnStretch(1, 1);
  host->SetGeometry({780, host->SizeHint().y}, {0, 0});
  drive::Settle();
  drive::Screenshot(host->window, "controls");
  std::vector<MvRect> placed;
  for (HWND child = GetTopWindow(host->window); child; child = GetWindow(child, GW_HWNDNEXT)) {
    Widget* widget = Widget::Find(child);
    EXPECT_GE(widget->Width(), widget->NaturalSize().x) << widget->GetClassName();
    for (const MvRect& other : placed)
      EXPECT_TRUE(widget->Bounds().Intersection(other).IsEmpty()) << widget->GetClassName();
    placed.push_back(widget->Bounds());
  }
}

TEST_F(GalleryTest, IconsReachTheScreenUpright) {
  struct Sheet : Widget {
    using Widget::Widget;
    void PaintEvent() override {
      Painter painter(this);
      painter.Fill(ClientRect(), GetBackgroundColor());
      painter.Icon({0, 0, 32, 32}, "channel-rgb");
      for (int i = 16; const IconShape& shape : AllIconShapes()) {
        const MvRect cell = MvRect::FromSize(i % 8 * 112, i / 8 * 20, 112, 20);
        painter.Icon({cell.left, cell.top, cell.left + 20, cell.bottom}, shape.name, UiColor::UIText, 16);
        painter.Text({cell.left + 22, cell.top, cell.right, cell.bottom}, shape.name, UiColor::UIDisabledText);
        ++i;
      }
    }
  };
  host->SetGeometry({896, 60 + int(AllIconShapes().size()) / 8 * 20}, {0, 0});
  auto* sheet = At(host->ClientRect(), host->Add<Sheet>());
  drive::Screenshot(host->window, "icons");
  const COLORREF top = drive::PixelAt(sheet->window, {16, 9});
  EXPECT_GT(GetRValue(top), 2 * GetGValue(top));
}

}  // namespace
