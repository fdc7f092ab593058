#pragma once

#include "widgets/panels/gui_area.h"

class MrvI;

/// The scene as the values of a generated panel: an address is a scene address.
class MvGUInterface final : public GUInterface {
 public:
  explicit MvGUInterface(MrvI& scene) : scene_(scene) {}

  int GetPrefInt(const GuiAddress& at) override;
  double GetPrefDouble(const GuiAddress& at) override;
  std::string GetPrefString(const GuiAddress& at) override;
  int64_t GetPrefRuid(const GuiAddress& at) override;
  void SetPrefInt(int value, const GuiAddress& at) override;
  void SetPrefDouble(double value, const GuiAddress& at) override;
  void SetPrefString(const std::string& text, const GuiAddress& at) override;
  void SetPrefRuid(int64_t id, const GuiAddress& at) override;

  void BeginChange(std::source_location where) override;
  void CancelChange() override;
  void AcceptChange(std::string_view name) override;
  bool IsHolding() override;

  bool HasKeys(const GuiAddress& at) override;
  bool HasKeyAtFrame(const GuiAddress& at) override;
  void DeleteKeys(const GuiAddress& at, KeySpan span) override;
  std::vector<SceneItem> ListItems(std::string_view which) override;

 private:
  MrvI& scene_;
};

/// Appends rows that edit the scene and builds them; call Refresh next.
inline void SetupSceneArea(GuiArea& area, MrvI& scene, std::span<const GuiAreaItem> items,
                           std::vector<int> extraIndices = {}) {
  area.Setup(std::make_unique<MvGUInterface>(scene), items, std::move(extraIndices));
}
