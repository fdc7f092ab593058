// "Choose an Exporter": the exporters, narrowed by a filter, and for the one clicked its default settings and every
// preset of its type, grouped by the preset source that holds it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "scene/items/scene_client.h"
#include "widgets/dialogs/modal_window.h"
#include "widgets/lists/tree_widget.h"

class Lister;
class MrvI;
class PushButton;

struct ExporterChoice {
  std::string exporter;    ///< empty when cancelled
  std::string presetPath;  ///< empty for the default settings
};

class ExportPresetBrowser : public ModalWindow, public SceneClient {
 public:
  /// Runs the dialog, centred on its display.
  static ExporterChoice Choose(MrvI& scene);

  explicit ExportPresetBrowser(MrvI& scene);

  /// The exporters whose title holds `filter`, whatever the case, sorted without regard to case.
  static std::vector<std::string> ListExporters(const std::string& filter);
  void ApplyFilter(const std::string& filter);
  /// Rebuilds the settings tree for shown exporter `index`.
  void ShowSettings(int index);
  void Accept() override;

  Lister* exporterList = nullptr;
  TreeWidget* settingsTree = nullptr;
  PushButton* okButton = nullptr;
  std::vector<std::string> shownNames;
  std::map<TreeWidget::NodePtr, std::string> presetPaths;
  TreeWidget::NodePtr defaultRow;
  ExporterChoice choice;
};
