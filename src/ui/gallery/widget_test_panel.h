// A developer's window that shows one of nearly every widget of the toolkit, each wired to a small visible reaction,
// with a context menu of further toolkit tests. It touches no scene data and no preference.
#pragma once

#include <array>

#include "widgets/controls/check_box.h"
#include "widgets/widget.h"

class Boxer;
class Editor;
class HostPanel;
class ImageView;
class Label;
class Lister;
class ProgressBar;
class Spinner;
class Swatch;
class Tabber;
class TreeWidget;

/// The factors of the radio buttons, in their order.
inline constexpr std::array<float, 5> kWidgetTestScales{1.0f, 1.75f, 2.0f, 2.5f, 4.0f};

/// The layout unit of a widget at `scale`: scale x 20, rounded.
inline unsigned short GalleryUnit(float scale) { return static_cast<unsigned short>(scale * 20 + 0.5f); }

/// Built, laid out, centred and shown by its constructor; owned by its window, which deletes it when it closes.
class WidgetTestPanel : public Widget {
 public:
  WidgetTestPanel();
  ~WidgetTestPanel() override;

  void ContextMenuEvent(ShowMenuEvent& event) override;
  MenuItems GetActions(IPoint pos) override;

  void OnColorChanged(const Color& color);
  void OnScaleChanged(double value, bool dragging);
  void OnEditingFinished(const std::string& text);
  void OnToggled(bool checked);
  void OnBoxerTextChanged(const std::string& text);
  void OnListClicked(int index);
  void OnUpdateTooltip(int index);
  void OnImageClicked();
  void OnTabChanged(int tab);
  void OnGutterDragging(const MouseEvent& event);

  /// The message that imitates the fatal-check prompt, at the chosen test scale.
  void ShowAssertionPrompt();

  Label* mLabel = nullptr;
  Spinner* mSpinner = nullptr;
  Swatch* mSwatch = nullptr;
  Editor* mEditor = nullptr;
  CheckBox* mCheckBox = nullptr;
  Boxer* mBoxer = nullptr;
  ImageView* mImageView = nullptr;
  Lister* mLister = nullptr;
  TreeWidget* mTree = nullptr;
  Tabber* mTabber = nullptr;
  HostPanel* mHostPanel = nullptr;
  ProgressBar* mProgressBar = nullptr;
  ButtonGroup mScaleGroup;
  float mTestScale = 2.0f;
};

/// The text of the imitation crash prompt.
std::string AssertionPromptText();
