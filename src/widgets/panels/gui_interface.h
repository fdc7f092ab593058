// Where the values of a generated panel live.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <vector>

#include "core/base/gui_area_item.h"

/// Reads and writes values by address, inside transactions. The scene's is MvGUInterface (ui/window).
class GUInterface {
 public:
  struct SceneItem {
    std::string name;
    int64_t id;
  };
  enum class KeySpan { AtFrame, FromFrameOn, All };

  virtual ~GUInterface() = default;

  virtual int GetPrefInt(const GuiAddress& at) = 0;
  /// An animated value is read and keyed at the current frame.
  virtual double GetPrefDouble(const GuiAddress& at) = 0;
  virtual std::string GetPrefString(const GuiAddress& at) = 0;
  virtual void SetPrefInt(int value, const GuiAddress& at) = 0;
  virtual void SetPrefDouble(double value, const GuiAddress& at) = 0;
  virtual void SetPrefString(const std::string& text, const GuiAddress& at) = 0;

  virtual void BeginChange(std::source_location where = std::source_location::current()) = 0;
  virtual void CancelChange() = 0;
  virtual void AcceptChange(std::string_view name) = 0;
  virtual bool IsHolding() = 0;

  // Only a scene has keys and items.
  virtual bool HasKeys(const GuiAddress&) { return false; }
  virtual bool HasKeyAtFrame(const GuiAddress&) { return false; }
  virtual void DeleteKeys(const GuiAddress&, KeySpan) {}
  virtual std::vector<SceneItem> ListItems(std::string_view /*which*/) { return {}; }
  virtual int64_t GetPrefRuid(const GuiAddress&) { return 0; }
  virtual void SetPrefRuid(int64_t, const GuiAddress&) {}
};

/// The preferences, by the first index. The Secure group is refused.
class PrGUInterface final : public GUInterface {
 public:
  int GetPrefInt(const GuiAddress& at) override;
  double GetPrefDouble(const GuiAddress& at) override;
  std::string GetPrefString(const GuiAddress& at) override;
  void SetPrefInt(int value, const GuiAddress& at) override { SetPrefDouble(value, at); }
  void SetPrefDouble(double value, const GuiAddress& at) override;
  void SetPrefString(const std::string& text, const GuiAddress& at) override;
  void BeginChange(std::source_location where) override;
  void CancelChange() override;
  void AcceptChange(std::string_view name) override;
  bool IsHolding() override;
};
