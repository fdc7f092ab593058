// The camera database browser: a modal dialog in which the user looks up a camera body and one of its recording
// modes, filtered by a text, and picks the mode whose active sensor area and squeeze the shot then takes.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "widgets/dialogs/modal_window.h"
#include "widgets/lists/tree_widget.h"

class Bitmap;
class FilterWidget;
class Gutter;
class Label;
class PushButton;
class StaticTableWidget;

namespace scene {
class CameraDBManager;
}

/// What OK hands back: the mode's active area in millimetres and its squeeze.
struct CameraDBSelection {
  float width = 0, height = 0;
  double squeeze = 1;
};

/// Whether `filter` occurs in `text`, letters compared without regard to case; an empty filter matches everything.
bool CameraDBTextMatches(const std::string& text, const std::string& filter);

/// What a model or mode node of the browser's tree stands for.
struct CameraNodeInfo {
  std::string source;  ///< the database's name
  std::string manufacturer, model;
  std::string mode;  ///< empty for a model's node
};

/// The panel that takes the table's place while a database is the single selection: the database's name, where to
/// read more about it and the file it came from, and the button that installs a newer version of it.
class SourceInfoWidget final : public Widget {
 public:
  explicit SourceInfoWidget(Widget* parent);
  ~SourceInfoWidget() override;

  Label *nameLabel = nullptr, *infoLabel = nullptr, *locationLabel = nullptr;
  PushButton* updateButton = nullptr;
};

class CameraDBBrowser final : public ModalWindow {
 public:
  /// The update marker of a database node draws `updateIconRect` of `updateIcon`; without either it is a yellow folder.
  explicit CameraDBBrowser(const Bitmap* updateIcon = nullptr, const MvRect* updateIconRect = nullptr);
  ~CameraDBBrowser() override;

  void RebuildTree(const std::string& filter);
  void SetFilter(const std::string& filter);
  void ShowSelection(const TreeWidget::Nodes& nodes);
  /// Widens or narrows the tree column to where the gutter is dragged, keeping the table at least 8 units wide.
  void GutterDragged(const MouseEvent& event);
  void Accept() override;
  void UpdateFromRemote();
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  FilterWidget* filter = nullptr;
  TreeWidget* tree = nullptr;
  StaticTableWidget* table = nullptr;
  SourceInfoWidget* sourceInfo = nullptr;
  Label* errorLabel = nullptr;
  PushButton* okButton = nullptr;
  Gutter* gutter = nullptr;
  std::map<TreeWidget::NodePtr, CameraNodeInfo> nodeInfo;
  std::map<TreeWidget::NodePtr, std::string> databaseNodes;
  CameraDBSelection candidate;
  const Bitmap* updateIcon = nullptr;
  const MvRect* updateIconRect = nullptr;
  std::optional<CameraDBSelection> result;

 private:
  void ShowDatabase(const std::string& name);
};

/// Runs the browser, its update marker drawn as CameraDBBrowser says; the selection when the user accepted one.
std::optional<CameraDBSelection> BrowseCameraDatabase(const Bitmap* updateIcon = nullptr,
                                                      const MvRect* updateIconRect = nullptr);

class MrvI;
/// Gives the shot the selected mode's plate width, squeeze and aspect (the caller holds the transaction).
void ApplyCameraSelection(MrvI& scene, int shot, const CameraDBSelection& selection);
