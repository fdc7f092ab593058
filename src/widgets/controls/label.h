// Widgets that only show something.
#pragma once

#include <optional>

#include "widgets/paint/bitmap.h"
#include "widgets/widget.h"

/// A widget with a text of its own and no control id.
class StaticWidgetBase : public Widget {
 public:
  StaticWidgetBase(std::string_view initialText, Widget* parent, const char* windowClass = nullptr);
  explicit StaticWidgetBase(WindowRef ref);

  virtual void SetText(std::string_view newText);
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  std::string text;

 protected:
  IPoint TextSize() const;
};

/// Word-wrapped text. Window class "Textr".
class Label : public StaticWidgetBase {
 public:
  /// Style bits beside SS_LEFT, SS_CENTER and SS_RIGHT. In a template, kHighlight also makes the text bold.
  enum StyleBits { kWarning = 4, kHighlight = 8 };

  Label(std::string_view initialText, Widget* parent) : StaticWidgetBase(initialText, parent, "Textr") {}
  explicit Label(WindowRef ref);

  Label* SetAlignment(TextAlign align);
  IPoint SizeHint() override;
  void PaintEvent() override;

  bool layoutWidth = false;  ///< the layout decides the width, and the text starts at the top
  std::optional<Color> textColor;
};

class FramedLabel : public Label {
 public:
  using Label::Label;
  void PaintEvent() override;
};

/// The small upper-case heading of a group of controls, under a rule.
class WidgetGroupTitle : public StaticWidgetBase {
 public:
  WidgetGroupTitle(std::string_view title, Widget* parent);
  /// Without a title.
  explicit WidgetGroupTitle(Widget* parent) : WidgetGroupTitle("", parent) {}
  explicit WidgetGroupTitle(WindowRef ref);

  IPoint SizeHint() override;
  void PaintEvent() override;

  int indent = 0;
};

/// A caption at the left and a control at the right.
class LabelledWidgetBase : public StaticWidgetBase {
 public:
  virtual Widget* Control() const = 0;

  IPoint SizeHint() override;
  void SetEnabled(bool enabled) override;
  using Widget::SetToolTip;
  void SetToolTip(const WidgetToolTip& tip) override;
  void PaintEvent() override;

 protected:
  LabelledWidgetBase(std::string_view caption, Widget* parent) : StaticWidgetBase(caption, parent) {}
  /// A width of 0 leaves the control its natural one.
  void PlaceControl(Widget* child, int width);
  /// The control follows a label column of that width and fills the rest of the row.
  void PlaceAfterLabel(Widget* child, int width);

  /// 0 while the label takes what the control leaves.
  int labelWidth = 0;
};

/// The width of a labelled row's label column: Add<LabelledWidget<Spinner>>("Size"_tr, LabelColumn{5 * u})
struct LabelColumn {
  int width;
};

/// Add<LabelledWidget<Boxer>>("Mode"_tr, 120)->control
template <typename T>
class LabelledWidget : public LabelledWidgetBase {
 public:
  LabelledWidget(std::string_view caption, int controlWidth, Widget* parent)
      : LabelledWidgetBase(caption, parent), control(new T(static_cast<Widget*>(this))) {
    PlaceControl(control, controlWidth);
  }
  LabelledWidget(std::string_view caption, LabelColumn label, Widget* parent)
      : LabelledWidgetBase(caption, parent), control(new T(static_cast<Widget*>(this))) {
    PlaceAfterLabel(control, label.width);
  }
  Widget* Control() const override { return control; }

  T* const control;
};

/// A horizontal line.
class Separator : public Widget {
 public:
  explicit Separator(Widget* parent);
  /// A template's item.
  explicit Separator(WindowRef ref);
  IPoint SizeHint() override { return {0, 1}; }
  void PaintEvent() override;
};

/// An image stretched over the widget.
class ImageView : public Widget {
 public:
  static void Clicked() {}

  explicit ImageView(Widget* parent) : Widget(parent) {}
  ImageView(Bitmap picture, Widget* parent) : Widget(parent), image(std::move(picture)) {}

  IPoint SizeHint() override { return {image.area.Width(), image.area.Height()}; }
  void PaintEvent() override;
  void MouseReleaseEvent(MouseEvent& event) override;

  Bitmap image;
};
