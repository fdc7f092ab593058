/*
 * Builds the test windows: each one gets its title, size, layout and children first and is centred
 * and shown last, so it appears complete. Measurements come from GalleryUnit at the window's own
 * scale, and InstallTestLayout gives the two laid-out windows their common margins. After that the
 * alignment panel answers its spinner by changing the margins, and the OpenGL panel redraws its
 * triangle from the current drawable size. The main window leaves its menu contents to
 * TestMainWindow and only names the menus here.
 */
#include "ui/gallery/test_windows.h"

#include <GL/gl.h>

#include <algorithm>

#include "ui/gallery/test_main_window.h"
#include "ui/gallery/widget_test_panel.h"
#include "widgets/controls/label.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/layout/relative_layout.h"
#include "widgets/panels/host_panel.h"

namespace {

/// Margins of half a unit; the layout is applied again only when they change.
RelativeLayout* InstallTestLayout(Widget* widget, int u) {
  auto* layout = InstallRelativeLayout(widget);
  // Whole-number division: a unit of 25 gives 12 pixels.
  layout->SetSpacing(u / 2);
  const MvRect& m = layout->margins;
  if (m.left != u / 2 || m.top != u / 2 || m.right != u / 2 || m.bottom != u / 2) {
    layout->SetMargins(u / 2);
    widget->UpdateLayout();
  }
  return layout;
}

}  // namespace

RelativeLayoutTestPanel1::RelativeLayoutTestPanel1() : Widget(static_cast<Widget*>(nullptr)) {
  using enum RelativeLayout::Position;
  using enum RelativeLayout::Side;
  using Align = RelativeLayout::Align;
  SetTitle("RelativeLayout Alignment Test");
  Resize({1000, 700});
  minSize = {700, 400};
  // The minimum was set after the first Resize, so the size is fitted to the limits once more.
  if (const IPoint size = Size(), fitted = ConstrainSize(size); fitted != size) Resize(fitted);
  const int u = GalleryUnit(scale);
  auto* layout = InstallTestLayout(this, u);
  std::map<std::string, PushButton*> buttons;
  for (const char* caption : {"Centre", "Top Left", "Top Right", "Bottom Left", "Bottom Right", "East", "West", "North",
                              "South", "Centre Left", "Centre Right", "Centre Top", "Centre Bottom"})
    buttons[caption] = Add<PushButton>(caption);
  margin = Add<Spinner>();
  // Starts at the layout's spacing, which is the same half unit that the margins were given, so
  // the spinner shows the margins in use.
  margin->Setup(Spinner::eFloat, false, 0, std::clamp(double(layout->spacing), 0.0, 100.0), 100, 2);
  margin->displayMinimum = 0;
  margin->displayMaximum = 100;
  Connect(margin, &Spinner::ValueChanged, this, &RelativeLayoutTestPanel1::OnMarginChanged);
  Spinner* spinner = margin;
  Connect(buttons["Centre"], &PushButton::Clicked, [spinner] {
    const double value = 12.34;
    // The message carries the address of a local variable. SendMessage returns only when the
    // message has been handled, so the value is still there; a posted message would arrive after
    // it was gone.
    SendMessage(spinner->window, kMsgSpinnerEnter, reinterpret_cast<WPARAM>(&value), 0);
  });
  Widget* centre = buttons["Centre"];
  layout->Append(centre, Center);
  layout->Append(buttons["Top Left"], TopLeft);
  layout->Append(buttons["Top Right"], TopRight);
  layout->Append(buttons["Bottom Left"], BottomLeft);
  layout->Append(buttons["Bottom Right"], BottomRight);
  // These four hang on the centre button and not on the panel's edges, so they follow it when the
  // panel is resized.
  layout->AddRelativeTo(buttons["East"], RightOf, Align::Center, -1, centre);
  layout->AddRelativeTo(buttons["North"], Above, Align::Center, -1, centre);
  layout->AddRelativeTo(buttons["West"], LeftOf, Align::Center, -1, centre);
  layout->AddRelativeTo(buttons["South"], Below, Align::Center, -1, centre);
  layout->Append(buttons["Centre Left"], Left);
  layout->Append(buttons["Centre Right"], Right);
  layout->Append(buttons["Centre Top"], Top);
  layout->Append(buttons["Centre Bottom"], Bottom);
  // Hung below South, which has to be placed before it.
  layout->AddRelativeTo(margin, Below, Align::Center, -1, buttons["South"]);
  UpdateLayout();
  CenterOnDisplay();
  SetVisible(true);
}

void RelativeLayoutTestPanel1::OnMarginChanged(double value, bool) {
  // The shared pointer keeps the layout alive until this call is done, even if the panel lets go
  // of it meanwhile.
  const std::shared_ptr<WidgetLayout> held = layout;
  if (!held) return;
  // Margins are whole pixels, so the fraction is cut off: 12.34 becomes 12.
  const int margins = static_cast<short>(value);
  const MvRect& m = held->margins;
  // Steps within the same whole pixel end here and cost no new layout.
  if (m.left == margins && m.top == margins && m.right == margins && m.bottom == margins) return;
  held->SetMargins(margins);
  held->Layout();
}

GLWidgetTestPanel::GLWidgetTestPanel() : GLWidget(static_cast<Widget*>(nullptr)) {
  SetTitle("GLWidget Test");
  Resize({500, 500});
  CenterOnDisplay();
  SetVisible(true);
}

// Multiplies before dividing, to lose at most a fraction of a pixel. A 500 by 500 drawable gives
// (250, 125), (375, 375) and (125, 375).
std::array<IPoint, 3> TriangleCorners(IPoint size) {
  return {IPoint{size.x / 2, size.y / 4}, IPoint{3 * size.x / 4, 3 * size.y / 4}, IPoint{size.x / 4, 3 * size.y / 4}};
}

// Works in pixels of the drawable and sets no projection of its own, so it relies on one that maps
// pixels being in force. A colour applies to the vertices after it, so each is set just before its
// corner and OpenGL blends them across the face.
void GLWidgetTestPanel::Render() {
  const auto corners = TriangleCorners(backingSize);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_POLYGON_SMOOTH);
  glBegin(GL_TRIANGLES);
  glColor3d(0, 1, 0);
  glVertex2d(corners[0].x, corners[0].y);
  glColor3d(1, 0, 0);
  glVertex2d(corners[1].x, corners[1].y);
  glColor3d(0, 0, 1);
  glVertex2d(corners[2].x, corners[2].y);
  glEnd();
  // Context state outlasts the call, so the smoothing is switched off again.
  glDisable(GL_POLYGON_SMOOTH);
}

GLWidgetTestPanel* OpenGLWidgetTest() { return new GLWidgetTestPanel; }

TestMainWindow* OpenTestMainWindow() {
  using enum RelativeLayout::Position;
  using enum RelativeLayout::Side;
  auto* window = new TestMainWindow;
  window->SetTitle("Test Window");
  const int u = GalleryUnit(window->scale);
  window->Resize({45 * u, 30 * u});
  auto* layout = InstallTestLayout(window, u);
  // Replaces the half unit that InstallTestLayout set, and leaves the margins at it: for a unit of
  // 24, the spacing is 3 and the margins 12.
  layout->SetSpacing(u / 8);
  // BuildMenus compares these same strings, so a caption changed only here would open an empty
  // menu.
  for (const char* title : {"&File", "&Edit", "&View", "&Track", "&Shot", "S&cript", "&Window", "&Help"})
    window->AddMenu(title);
  auto* host = window->Add<HostPanel>();
  host->minSize.x = 10 * u;
  if (const IPoint size = host->Size(), fitted = host->ConstrainSize(size); fitted != size) host->Resize(fitted);
  for (int number = 1; number <= 5; ++number) {
    auto* panel = host->Add<CollapsiblePanelTest>();
    panel->SetText("Test " + std::to_string(number));
    panel->Add<PushButton>("Button");
    // Taken from the panel's own scale, which sets the width of its label column.
    const int pu = GalleryUnit(panel->scale);
    for (int parameter = 1; parameter <= 4; ++parameter) {
      auto* field = panel->Add<LabelledWidget<Spinner>>("Parameter " + std::to_string(parameter), LabelColumn{4 * pu});
      // The first field is anchored to the panel's top left corner; the others are added below and
      // so need it in place.
      if (parameter == 1) {
        panel->content->Append(field, TopLeft, RelativeLayout::Stretch::Horizontal);
      } else {
        panel->content->Add(field, Below, RelativeLayout::Stretch::Horizontal);
      }
    }
    // Style bit 1 draws the rule above the header; the first panel goes without it.
    if (number == 1) panel->style &= ~CollapsiblePanel::kTopRule;
    host->AddWidget(panel, 0);
  }
  layout->Append(host, TopLeft, RelativeLayout::Stretch::Vertical);
  window->UpdateLayout();
  window->CenterOnDisplay();
  window->SetVisible(true);
  return window;
}
