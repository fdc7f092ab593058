/*
 * Puts one of each toolkit control in a window and wires them so that using one visibly affects
 * another or opens a message. The constructor does the work in a fixed order: create and fill the
 * controls, place them, connect their signals, then size and show the window. After that the
 * handlers pass plain positions and texts between the list, the boxer, the tabs and the tree, and
 * the gutter resizes the left column. The context menu opens the other test windows and dialogs;
 * the radio buttons only choose the scale for the crash prompt.
 */
#include "ui/gallery/widget_test_panel.h"

#include <algorithm>

#include "ui/gallery/test_windows.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/label.h"
#include "widgets/controls/progress_bar.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/controls/swatch.h"
#include "widgets/controls/tabber.h"
#include "widgets/dialogs/message.h"
#include "widgets/dialogs/multi_input_dialog.h"
#include "widgets/layout/containers.h"
#include "widgets/layout/relative_layout.h"
#include "widgets/lists/table_widget.h"
#include "widgets/lists/tree_widget.h"
#include "widgets/menus/popup_menu.h"
#include "widgets/paint/bitmap.h"
#include "widgets/paint/painter.h"
#include "widgets/panels/host_panel.h"

namespace {

void Inform(std::string_view text) { ShowMessage(MessageIconKind::Logo, "Moravelle", text, kMessageOK, kMessageOK); }

// Equal minimum and maximum sizes keep a layout from stretching or shrinking the widget; Resize
// applies the size at once.
void FixSize(Widget* widget, IPoint size) {
  widget->minSize = widget->maxSize = size;
  widget->Resize(size);
}

void ShowLensGridQuestion() {
  Message question;
  // The dialog is a local variable, so it must not delete itself when its window closes.
  question.deleteWithWindow = false;
  question.SetTitle("Lens Grid Analysis");
  question.text = "What kind of lens grid is present in your image?";
  question.captions = {"Checkerboard", "Grid of dots"};
  question.icon = Message::IconFor(MessageIconKind::Question);
  question.Exec();
}

}  // namespace

// The condition, file and line are plain text, so no assertion has to fail to show the prompt.
// __DATE__ and __TIME__ are filled in when this source is compiled and stay the same from call to
// call.
std::string AssertionPromptText() {
  return std::string("Sorry, imminent crash detected:\r") + "text != \"assert\"" + "\rFile " +
         "ui/gallery/widget_test_panel" + " Line 115\rModified " + __DATE__ + " " + __TIME__ + " Compiled " + __DATE__ +
         " " + __TIME__ + "\r\rWrite file for crash recovery before halting?";
}

WidgetTestPanel::WidgetTestPanel() : Widget(static_cast<Widget*>(nullptr)) {
  using enum RelativeLayout::Position;
  using enum RelativeLayout::Side;
  using RelativeLayout::Stretch::Horizontal, RelativeLayout::Stretch::Vertical, RelativeLayout::Stretch::Both;
  SetTitle("Widget Tests");
  const int u = GalleryUnit(scale);
  auto* layout = InstallRelativeLayout(this);
  layout->SetSpacing(u / 2);
  layout->SetMargins(u / 2);

  auto* tests = Add<WidgetGroupTitle>("Tests");
  tests->minSize.y = u;
  std::vector<RadioButton*> radios;
  for (const float factor : kWidgetTestScales) {
    auto* radio = Add<RadioButton>(std::to_string(int(factor * 100)) + "%");
    // The scale is cut to a whole number before the comparison: at 1.5, a button for factor 1
    // starts checked and one for 1.5 does not.
    radio->SetChecked(factor == float(int(scale)));
    radios.push_back(radio);
  }
  auto* widgets = Add<WidgetGroupTitle>("Widgets");
  widgets->minSize.y = u;
  mLabel = Add<Label>("Label");
  mSpinner = Add<Spinner>();
  // The panel's scale is clamped to the spinner's range of 0.5 to 4, so a scale of 5 starts at 4.
  mSpinner->Setup(Spinner::eFloat, false, 0.5, std::clamp(double(scale), 0.5, 4.0), 4.0, 0.25);
  mSpinner->displayMinimum = 0.5;
  mSpinner->displayMaximum = 4.0;
  mSwatch = Add<Swatch>();
  // Colour components run from 0 to 1, hence the division of the byte values by 255.
  mSwatch->SetBackgroundColor({128 / 255.0f, 128 / 255.0f, 224 / 255.0f, 1.0f});
  mEditor = Add<Editor>("Editor");
  FixSize(mEditor, {5 * u, u});
  mCheckBox = Add<CheckBox>("CheckBox");
  mBoxer = Add<Boxer>();
  mBoxer->SetTexts({"One", "Two", "Three", "Four"}, 0);
  mProgressBar = Add<ProgressBar>();
  mProgressBar->SetPosition(75);
  mImageView = Add<ImageView>(IconBitmap("logo", 96, ThemeColor(UiColor::UIText)));
  FixSize(mImageView, {3 * u, 3 * u});
  mHostPanel = Add<HostPanel>();
  mHostPanel->minSize.y = 7 * u;
  mHostPanel->Resize({10 * u, 7 * u});
  // Ten buttons, to give the host panel a longer stack of children.
  for (int number = 1; number <= 10; ++number)
    mHostPanel->AddWidget(mHostPanel->Add<PushButton>(std::to_string(number)), 0);
  mTabber = Add<Tabber>();
  for (const char* name : {"One", "Two", "Three", "Four"}) mTabber->AddTab({name});
  mTabber->centred = true;
  mTabber->SetCurrent(0);
  mTabber->Resize({10 * u, u});
  auto* table = Add<StaticTableWidget>(std::vector<TableColumn>{});
  table->minSize.y = 7 * u;
  table->SetRows({{{"A1", "A2"}, -1}, {{"B1", "B2"}, -1}});
  mLister = Add<Lister>();
  mLister->minSize = {5 * u, 5 * u};
  mLister->SetReorderable(true);
  mLister->AddItems({"One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight", "Nine", "Ten"});
  // The second row is disabled to show that state; the count is checked because the row is reached
  // by index.
  if (mLister->Count() >= 2) mLister->items[1].enabled = false;
  auto* gutter = Add<Gutter>();
  // As wide as the layout's spacing. It is placed with 0 towards both neighbours, so it fills the
  // gap between the columns itself.
  gutter->minSize.x = layout->spacing;
  gutter->showGrip = false;
  mTree = Add<TreeWidget>();
  mTree->showEmpty = false;
  for (int number = 1; number <= 4; ++number) {
    auto root = mTree->AddRoot("Test " + std::to_string(number));
    root->expandable = true;
    root->selectable = false;
  }
  // Only the last root gets children: two leaves and a closed branch that has none of its own.
  auto& last = mTree->roots.back();
  last->children.push_back(std::make_shared<TreeWidget::Node>("Leaf 1"));
  last->children.push_back(std::make_shared<TreeWidget::Node>("Leaf 2"));
  auto branch = std::make_shared<TreeWidget::Node>("Branch");
  branch->expandable = true;
  branch->expanded = false;
  branch->selectable = false;
  last->children.push_back(branch);
  // The children were pushed straight into the nodes, so the rows are rebuilt here, before the
  // tree is sized and shown.
  mTree->RebuildRows();
  mTree->minSize.y = 5 * u;
  mTree->Resize({10 * u, 5 * u});

  layout->Append(tests, TopLeft, Horizontal);
  for (size_t index = 0; index < radios.size(); ++index) {
    // The buttons join the group in the order of kWidgetTestScales. The click handler below uses
    // the group's index to look up the scale, so another order would pair a button with the wrong
    // factor.
    mScaleGroup.AddButton(radios[index]);
    layout->AddRelativeTo(radios[index], Below, RelativeLayout::Align::Auto, index == 0 ? -1 : u / 5);
  }
  layout->AddRelativeTo(widgets, Below, RelativeLayout::Align::Auto, -1, nullptr, Horizontal);
  // Stacked in this order, each below what came before, so the list decides how the column reads
  // from top to bottom.
  for (Widget* widget : std::initializer_list<Widget*>{mLabel, mSpinner, mSwatch, mEditor, mCheckBox, mBoxer})
    layout->Add(widget, Below);
  // Below the drop-down, which it would otherwise cover.
  layout->AddRelativeTo(mProgressBar, Below, RelativeLayout::Align::Auto, -1, mBoxer, Horizontal);
  layout->Add(mImageView, Below);
  layout->AddRelativeTo(mHostPanel, Below, RelativeLayout::Align::Auto, -1, mImageView);
  // The gutter hangs on the host panel and the list on the gutter. Widening the host panel
  // therefore carries both to the right, which is what OnGutterDragging relies on.
  layout->AddRelativeTo(gutter, RightOf, RelativeLayout::Align::Auto, 0, mHostPanel, Vertical);
  layout->AddRelativeTo(mLister, RightOf, RelativeLayout::Align::Auto, 0, gutter, Horizontal);
  layout->AddRelativeTo(mTabber, Below, RelativeLayout::Align::Auto, -1, mHostPanel);
  layout->AddRelativeTo(mTree, Below, RelativeLayout::Align::Auto, -1, mTabber, Vertical);
  layout->AddRelativeTo(table, Below, RelativeLayout::Align::Auto, -1, mLister, Both);

  // Connected only after the controls have their first values, so that setting those cannot run
  // the handlers; several of them open a message box.
  Connect(mSwatch, &Swatch::ColorChanged, this, &WidgetTestPanel::OnColorChanged);
  Connect(mSpinner, &Spinner::ValueChanged, this, &WidgetTestPanel::OnScaleChanged);
  Connect(mEditor, &Editor::EditingFinished, this, &WidgetTestPanel::OnEditingFinished);
  Connect(mCheckBox, &CheckBox::Toggled, this, &WidgetTestPanel::OnToggled);
  Connect(mBoxer, &Boxer::CurrentTextChanged, this, &WidgetTestPanel::OnBoxerTextChanged);
  Connect(mLister, &Lister::Clicked, this, &WidgetTestPanel::OnListClicked);
  Connect(mLister, &Lister::UpdateTooltip, this, &WidgetTestPanel::OnUpdateTooltip);
  Connect(mImageView, &ImageView::Clicked, this, &WidgetTestPanel::OnImageClicked);
  Connect(mTabber, &TabberBase::CurrentChanged, this, &WidgetTestPanel::OnTabChanged);
  Connect(gutter, &Gutter::Dragging, this, &WidgetTestPanel::OnGutterDragging);
  Connect(&mScaleGroup, &ButtonGroup::ButtonClicked, [this](int index) {
    // An index outside the table leaves the earlier choice in place.
    if (index >= 0 && index < int(kWidgetTestScales.size())) mTestScale = kWidgetTestScales[size_t(index)];
  });

  // The smallest size is what the finished layout asks for, so this has to follow the placing of
  // the controls. The window is then enlarged if it is below that.
  minSize = layout->SizeHint();
  if (const IPoint size = Size(), fitted = ConstrainSize(size); fitted != size) Resize(fitted);
  UpdateLayout();
  CenterOnDisplay();
  SetVisible(true);
}

WidgetTestPanel::~WidgetTestPanel() = default;

void WidgetTestPanel::ContextMenuEvent(ShowMenuEvent& event) {
  // The items are made anew for each opening.
  ContextMenu().SetItems(GetActions(event.pos));
  ContextMenu().Show();
}

// The position is not used: the menu is the same wherever the panel is clicked. The alignment and
// resize entries open the same kind of window, and the panel keeps no pointer to the windows it
// opens.
MenuItems WidgetTestPanel::GetActions(IPoint) {
  return {
      {"Alignment test", [] { new RelativeLayoutTestPanel1; }},
      {"Assertion test", [this] { ShowAssertionPrompt(); }},
      {"GLWidget test", [] { OpenGLWidgetTest(); }},
      {"InputDialog test", [] { PromptForString("Moravelle", "Enter some text :", "text"); }},
      {"MainWindow test", [] { OpenTestMainWindow(); }},
      {"Query test", [] { ShowLensGridQuestion(); }},
      {"Resize test", [] { new RelativeLayoutTestPanel1; }},
  };
}

void WidgetTestPanel::ShowAssertionPrompt() {
  Message prompt;
  // A local variable here too, so its lifetime ends with this function and not with its window.
  prompt.deleteWithWindow = false;
  // The scale chosen with the radio buttons takes effect here, each time the prompt is opened.
  prompt.SetScale(mTestScale);
  prompt.SetTitle("Moravelle Imminent Crash");
  prompt.alignment = TextAlign::Center;
  prompt.wrap = false;
  prompt.text = AssertionPromptText();
  prompt.captions = {"Save first", "Just stop"};
  prompt.icon = Message::IconFor(MessageIconKind::Exclamation);
  prompt.Exec();
}

void WidgetTestPanel::OnColorChanged(const Color&) { Inform("Colour chosen"); }

void WidgetTestPanel::OnScaleChanged(double value, bool) { scale = float(value); }

void WidgetTestPanel::OnEditingFinished(const std::string& text) { Inform(text); }

void WidgetTestPanel::OnToggled(bool checked) {
  Inform(std::string("Checkbox is ") + (checked ? "checked" : "unchecked"));
}

void WidgetTestPanel::OnBoxerTextChanged(const std::string& text) {
  // A negative row means that no item has this text; the tree then keeps its current row.
  if (const int row = mTree->FindItem(text); row >= 0) mTree->SetCurrent(row);
}

// List and boxer are paired by position: clicking "Three" passes 2, which is "Three" in the boxer
// as well.
void WidgetTestPanel::OnListClicked(int index) { mBoxer->SetCurrent(index); }

void WidgetTestPanel::OnUpdateTooltip(int index) {
  // Items are counted from 1 in the text, so index 0 reads "Tooltip for item 1".
  const std::string tip = "Tooltip for item " + std::to_string(index + 1);
  // Guards the access by index below, for instance when no item is under the mouse and the index
  // is negative.
  if (index < 0 || index >= mLister->Count()) return;
  mLister->items[size_t(index)].tooltip = tip;
  // SetToolTip is called only while the list's window lacks this property; otherwise just the
  // item's own text changes.
  if (!GetProp(mLister->window, "MyToolTipInfo")) mLister->SetToolTip(tip, tip);
}

void WidgetTestPanel::OnImageClicked() { Inform("Image clicked"); }

// Uses the tab's number as a row number, so the third tab passes 2.
void WidgetTestPanel::OnTabChanged(int tab) { mTree->SetCurrent(tab); }

void WidgetTestPanel::OnGutterDragging(const MouseEvent& event) {
  // Taking off the point where the gutter was pressed gives its new left edge, so it does not jump
  // to the mouse. With the mouse at 450, pressed at 3, the edge is 447; a tree starting at 100
  // then gets a width of 347.
  const int left = event.screenPos.x - event.pressPos.x;
  const int treeLeft = mTree->ScreenRect().left;
  // A drag to or past the tree's left edge is ignored, so the width below is not zero or negative.
  if (short(left) <= short(treeLeft)) return;
  const int width = static_cast<unsigned short>(left - treeLeft);
  // The three widgets form one column and must share its width; those that already have it are
  // left alone.
  for (Widget* column : std::initializer_list<Widget*>{mTree, mTabber, mHostPanel})
    if (column->Width() != width) column->Resize({width, column->Height()});
  const std::shared_ptr<WidgetLayout> held = layout;
  // Moves the gutter and the list to the column's new edge; the held pointer keeps the layout
  // alive meanwhile.
  if (held) held->Layout();
}
