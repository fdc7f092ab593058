#include "ui/window/scene_settings.h"

#include <cstdio>
#include <cstdlib>

#include "scene/items/attributes/scene.h"
#include "scene/items/mrvi.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/label.h"
#include "widgets/dialogs/modal_window.h"
#include "widgets/layout/grid_layout.h"

namespace {

struct SizeSetting {
  int attribute;
  const char* label;
  const char* tooltip;
};

constexpr SizeSetting kSizes[] = {
    {SCENE_PNEAR, "Perspective Near Plane", "Perspective view Near-plane clipping distance"},
    {SCENE_PFAR, "Perspective Far Plane", "Perspective view Far-plane clipping distance"},
    {SCENE_PORBDIS, "Perspective Orbit distance", "Perspective view orbit distance"},
    {SCENE_PTRKSIZ, "Perspective Tracker Size", "Perspective view Tracker size"},
    {SCENE_PCAMSIZ, "Perspective Camera Size", "Perspective view Camera size"},
    {SCENE_POBJSIZ, "Perspective Object Size", "Perspective view Object size"},
    {SCENE_PKEYSIZ, "Perspective Key Mark Size", "Perspective view path key-mark size"},
    {SCENE_PLITSIZ, "Perspective Light Size", "Perspective view Light size"},
    {SCENE_BIGVTXSIZ, "Perspective Big Vertex Size", "Perspective view mesh big vertex point size"},
    {SCENE_SMALLVTXSIZ, "Perspective Small Vertex Size", "Perspective view mesh small vertex point size"},
    {SCENE_INTER_OCULAR, "Stereo-mode inter-ocular distance", "Stereo-mode inter-ocular distance"},
    {SCENE_VERGE_DIST, "Perspective Vergence Distance", "Stereo-mode vergence distance"},
};

class SceneSettingsWindow : public ModalWindow {
 public:
  explicit SceneSettingsWindow(MrvI& scene) : ModalWindow("Scene settings dialog"), scene_(scene) {
    auto* grid = InstallGridLayout(this);
    AddList(*grid, "Scene's Coordinate Axis Setting:", SCENE_AXES, {"Z Up (MAX)", "Y Up (Maya)", "Y Up Left (LW)"}, 0,
            "Change scene Axis setting");
    AddList(*grid, "Scene's Mesh De-Duplication Mode:", SCENE_MESH_DEDUPE_MODE,
            {"From preferences", "Never", "Imports", "Imports w/MBM", "Imports w/local MBM", "Scene, Single",
             "Scene, Versioned", "Mesh Area, Single", "Mesh Area, Versioned"},
            -1, "Change scene mesh de-duplication setting");
    AddList(*grid, "Default Exporter Unit Setting", SCENE_UNITS,
            {"Inches", "Feet", "Yards", "Miles", "Millimeters", "Centimeters", "Meters", "Kilometers"}, 0,
            "Change scene export units");
    grid->AddRow({Add<Label>("Perspective Window Sizing Controls - This scene")});
    for (const SizeSetting& size : kSizes) AddNumber(*grid, size);
    AddOkCancel();
  }

 private:
  void AddList(GridLayout& grid, const char* label, int attribute, const std::vector<std::string>& entries, int first,
               const char* undoName) {
    auto* box = Add<Boxer>();
    box->SetTexts(entries, scene_.Get<int>(SCENE, attribute) - first);
    box->OnChange([this, attribute, first, undoName](int entry) {
      SceneTransaction transaction(scene_);
      scene_.Put(entry + first, SCENE, attribute);
      transaction.Accept(undoName);
    });
    grid.AddField(label, box);
  }

  void AddNumber(GridLayout& grid, const SizeSetting& size) {
    auto* field = Add<Editor>();
    char text[64];
    std::snprintf(text, sizeof text, "%g", scene_.Get<double>(SCENE, size.attribute));
    field->SetText(text);
    field->SetToolTip(size.tooltip);
    Connect(field, &Editor::TextEdited, [this, attribute = size.attribute](const std::string& typed) {
      char* end = nullptr;
      const double value = std::strtod(typed.c_str(), &end);
      if (end == typed.c_str() || value < 0) return;
      scene_.Continue("Scene setting");
      scene_.Put(value, SCENE, attribute);
      scene_.Accept("Scene setting");
    });
    grid.AddField(size.label, field);
  }

  MrvI& scene_;
};

}  // namespace

void RunSceneSettingsDialog(MrvI& scene) {
  scene.DialogStart();
  bool accepted = false;
  {
    SceneSettingsWindow window(scene);
    window.deleteWithWindow = false;
    window.Exec();
    accepted = window.accepted;
  }
  if (accepted) {
    scene.DialogAccept("Scene settings dialog");
  } else {
    scene.DialogCancel();
  }
  scene.RedrawAll();
}
