// Where the movable toolbars come from, and their saved settings.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <set>

#include <algorithm>
#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/base/xml.h"
#include "core/language/language.h"
#include "core/platform/ids/resource_symbols.h"
#include "core/platform/window.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_store.h"

#include "ui/gl/icon_sheet.h"
#include "ui/gl/movable_toolbar.h"
#include "ui/gl/view_surface.h"

namespace {

constexpr char kSettingsType[] = "Movable Toolbar Settings", kSettingType[] = "Movable Toolbar Setting";
constexpr char kOldSettingsName[] = "movableSettings";
// Icons of bars in icon mode, in logical pixels, inside the bar's cells (32 unless a definition says otherwise).

int LeadingInt(const std::string& text) { return int(std::strtol(text.c_str(), nullptr, 10)); }

int ResolveCommandId(const std::string& text) {
  if (std::isdigit(uint8_t(text.c_str()[0]))) return LeadingInt(text);
  for (const ResourceSymbol& symbol : ResourceSymbols()) {
    if (text == symbol.name) return symbol.value;
  }
  return 0;
}

IPoint PointAttribute(const XmlNode& node, std::string_view name, IPoint point) {
  if (const auto text = node.GetAttribute(name)) std::sscanf(text->c_str(), "%d,%d", &point.x, &point.y);
  return point;
}

MovableToolbar ToolbarFromXml(const XmlNode& node) {
  const auto number = [&](std::string_view name, int missing) {
    const auto text = node.GetAttribute(name);
    return text ? LeadingInt(*text) : missing;
  };
  MovableToolbar bar;
  bar.Init(*node.GetAttribute("name"), {}, number("size", bar.iconCell));
  bar.stacked = number("stacked", 0);
  bar.textMode = number("text", 1);
  bar.visible = number("visible", 1);
  bar.location = PointAttribute(node, "location", {});
  for (const XmlNodePtr& button : node.children) {
    if (button->name != "Text") continue;
    const std::string name = button->GetAttribute("name").value_or("Unknown"),
                      id = button->GetAttribute("id").value_or("");
    bar.AddButton(ResolveCommandId(id), id, name, button->GetAttribute("tip").value_or(name), {});
  }
  return bar;
}

const XmlNode& ToolbarsRoot(const XmlNode& document) {
  const bool wrapped = (document.name == "xml" || document.name.empty()) && document.children.size() == 1;
  return wrapped ? *document.children[0] : document;
}

std::vector<MovableToolbar> ToolbarsFromXml(const XmlNode& root) {
  std::vector<MovableToolbar> defined;
  for (const XmlNodePtr& node : root.children) {
    if (node->FindAttribute("name") >= 0) defined.push_back(ToolbarFromXml(*node));
  }
  return defined;
}

/// Takes those values that the preset has.
void ReadBarSettings(const WFPreset& preset, MovableToolbar& bar) {
  bar.stacked = preset.GetIntValue("stacked").value_or(bar.stacked);
  bar.textMode = preset.GetIntValue("txtonly").value_or(bar.textMode);
  bar.visible = preset.GetIntValue("visible").value_or(bar.visible);
  const WFValue* location = preset.GetValue("location");
  if (const auto point = location ? location->AsPoint() : std::nullopt)
    bar.location = {RoundPresetNumber(point->x), RoundPresetNumber(point->y)};
}

MovableToolbar ToolbarFromPreset(const WFPreset& preset, bool ortho) {
  MovableToolbar bar;
  bar.Init(preset.Name(), {}, preset.GetIntValue("size").value_or(bar.iconCell));
  bar.textMode = true;  // "txtonly" is 1 unless the preset says otherwise
  ReadBarSettings(preset, bar);
  if (ortho) bar.visible = preset.GetIntValue("visibleOrtho").value_or(bar.visible);
  for (const WFPresetPtr& button : preset.Children()) {
    if (button->GetStringValue("type").value_or("Text") != "Text") continue;
    const std::string id = button->GetStringValue("id").value_or("");
    bar.AddButton(ResolveCommandId(id), id, button->Name(), button->GetStringValue("tip").value_or(button->Name()), {});
  }
  return bar;
}

WFPresetPtr NewSettings(IPoint nominal) {
  auto settings = std::make_unique<WFPreset>(kSettingsType, kSettingsType);
  settings->SetIntValue("nomwid", nominal.x);
  settings->SetIntValue("nomhei", nominal.y);
  return settings;
}

void AddBarSettings(WFPreset& settings, const MovableToolbar& bar) {
  WFPreset& preset = settings.NewChild(bar.name, kSettingType);
  preset.SetIntValue("stacked", bar.stacked);
  preset.SetIntValue("txtonly", bar.textMode);
  preset.SetIntValue("visible", bar.visible);
  preset.AddValue(WFValue::Point("location", CanvasPoint(bar.location)));
}

/// Consumes from `text` what it converts, so all was understood when nothing is left.
WFPresetPtr ConvertOldSettings(std::string& text) {
  constexpr int kStacked = 4, kTextOnly = 2, kVisible = 1;
  IPoint nominal;
  if (text.find('\n') == std::string::npos || std::sscanf(text.c_str(), "%d%d", &nominal.x, &nominal.y) != 2) return {};
  WFPresetPtr settings = NewSettings(nominal);
  text.erase(0, text.find('\n') + 1);
  while (text.starts_with('{')) {
    const size_t nameEnd = text.find('}'), lineEnd = text.find('\n', nameEnd);
    int flags;
    IPoint at;
    if (lineEnd == std::string::npos || std::sscanf(&text[nameEnd + 1], "%d%d%d", &flags, &at.x, &at.y) != 3) break;
    MovableToolbar bar;
    bar.Init(text.substr(1, nameEnd - 1), {}, bar.iconCell);
    bar.stacked = flags & kStacked;
    bar.textMode = flags & kTextOnly;
    bar.visible = flags & kVisible;
    bar.location = at;
    AddBarSettings(*settings, bar);
    text.erase(0, lineEnd + 1);
  }
  return settings;
}

/// Icons in cells enlarged by the set's zoom are centred in those cells and drawn that much larger.
void FitIconsToZoom(MovableToolbar& bar, MvPoint zoom) {
  bar.iconScale = zoom / 2;
  bar.iconOffset = {int(std::lround(bar.iconCell * zoom.x)) / 2, int(std::lround(bar.iconCell * zoom.y)) / 2};
}

}  // namespace

void MovableToolbar::Init(std::string barName, std::string barKey, int iconSize) {
  *this = MovableToolbar{};
  name = std::move(barName);
  key = std::move(barKey);
  iconCell = iconSize;
  iconOffset = {iconSize / 2, iconSize / 2};
  textMode = false;
}

void MovableToolbar::AddButton(int id, std::string idText, std::string buttonName, std::string buttonTip,
                               std::string buttonText) {
  if (id <= 0) return;
  buttons.push_back({.id = id,
                     .name = buttonName,
                     .tip = std::move(buttonTip),
                     .fullName = key + "::" + buttonName,
                     .idText = std::move(idText),
                     .text = std::move(buttonText),
                     .highlight = PrefColor(UiColor::ButtonCheckedMiddle)});
}

MovableToolbarSet::MovableToolbarSet(MrvI& scene, const ViewSurface& surface, OGLMovableOracle& oracle)
    : scene_(scene), surface_(surface), oracle_(oracle) {
  const RECT client = GetClientRect(surface.Window());
  nominalSize = {client.right, client.bottom};
}

void MovableToolbarSet::Destroy() {
  for (MovableToolbar& bar : bars) {
    bar.CancelPress();
    bar.EndPress();
  }
  bars.clear();
  frontToBack_.clear();
}

void MovableToolbarSet::Adopt(std::vector<MovableToolbar> defined, std::string_view prefix) {
  Destroy();
  bars = std::move(defined);
  frontToBack_.resize(bars.size());
  std::iota(frontToBack_.begin(), frontToBack_.end(), 0);
  for (MovableToolbar& bar : bars) {
    bar.set = this;
    bar.key = std::string(prefix) + "::" + bar.name;
    FitIconsToZoom(bar, iconZoom);
    for (MovableButton& button : bar.buttons) {
      button.fullName = bar.key + "::" + button.name;
      if (const int slot = icons_ ? icons_->SlotOf(button.id) : -1; slot >= 0 && button.normalIcon < 0)
        button.normalIcon = button.checkedIcon = button.hoverIcon = slot;
      button.stripIcon = strip ? strip->SlotOf(button.id) : -1;
    }
    bar.Layout();
  }
}

void MovableToolbarSet::CopyBarsOf(const MovableToolbarSet& other) {
  Destroy();
  bars = other.bars;
  frontToBack_ = other.frontToBack_;
  nominalSize = other.nominalSize;
  for (MovableToolbar& bar : bars) {
    bar.set = this;
    FitIconsToZoom(bar, iconZoom);
    for (MovableButton& button : bar.buttons) button.stripIcon = strip ? strip->SlotOf(button.id) : -1;
    bar.Layout();
  }
}

void MovableToolbarSet::UseIcons(const std::vector<std::pair<int, std::string>>& commandIcons, bool inTextBars) {
  auto icons = std::make_shared<GLIconSet>();
  icons->Build(commandIcons);
  icons_ = std::move(icons);
  iconSheet = icons_.get();
  iconSet = inTextBars ? icons_.get() : nullptr;
}

bool MovableToolbarSet::Load(std::string_view presetName, const std::string& fileName, std::string_view prefix,
                             bool ortho) {
  const std::string users = ApplicationFolder() + "/" + fileName;
  EnterDeliveredToolbarTips(SupportFolder() + "/" + fileName, prefix);
  return LoadToolbarsFromPreset(presetName, prefix, ortho) ||
         LoadToolbarsFromXml(FileExists(users) ? users : SupportFolder() + "/" + fileName, prefix);
}

bool MovableToolbarSet::LoadToolbarsFromXml(const std::string& path, std::string_view prefix) {
  XmlNode document;
  if (!document.ReadFile(path)) return false;
  const XmlNode& root = ToolbarsRoot(document);
  nominalSize = PointAttribute(root, "nominal", nominalSize);
  Adopt(ToolbarsFromXml(root), prefix);
  return true;
}

void EnterDeliveredToolbarTips(const std::string& path, std::string_view prefix) {
  static std::set<std::string> entered;
  XmlNode document;
  if (entered.contains(path) || !document.ReadFile(path)) return;
  entered.insert(path);
  for (const MovableToolbar& bar : ToolbarsFromXml(ToolbarsRoot(document))) {
    const std::string key = std::string(prefix) + "::" + bar.name + "::";
    for (const MovableButton& button : bar.buttons) XmlTools().Add(key + button.name, button.tip);
  }
}

bool MovableToolbarSet::LoadToolbarsFromPreset(std::string_view presetName, std::string_view prefix, bool ortho) {
  const WFPreset* current = PresetStore().Current(WFSRC_SCENE, true);
  const int index = current ? current->FindChildByName(presetName) : -1;
  if (index < 0 || current->Child(index).Type() != "Movable Toolbar Definitions") return false;
  const WFPreset& definitions = current->Child(index);
  nominalSize = {definitions.GetIntValue("nomwid").value_or(nominalSize.x),
                 definitions.GetIntValue("nomhei").value_or(nominalSize.y)};
  std::vector<MovableToolbar> defined;
  for (const WFPresetPtr& preset : definitions.Children()) defined.push_back(ToolbarFromPreset(*preset, ortho));
  Adopt(std::move(defined), prefix);
  return true;
}

void MovableToolbarSet::SetDragMode(int id, const std::shared_ptr<ToolbarDragMode>& mode) {
  // A second button of the id in the same bar stays a plain button.
  for (MovableToolbar& bar : bars) {
    const auto first = std::ranges::find(bar.buttons, id, &MovableButton::id);
    if (first != bar.buttons.end()) first->dragMode = mode;
  }
}

WFPresetPtr MovableToolbarSet::CollectToolbarSettings() const {
  WFPresetPtr settings = NewSettings(nominalSize);
  for (const int index : frontToBack_) AddBarSettings(*settings, bars[index]);
  return settings;
}

void MovableToolbarSet::ApplyToolbarSettings(const WFPreset& settings) {
  const auto width = settings.GetIntValue("nomwid"), height = settings.GetIntValue("nomhei");
  if (settings.Type() != kSettingsType || !width) return;
  nominalSize.x = *width;
  if (!height) return;
  nominalSize.y = *height;
  for (const WFPresetPtr& preset : settings.Children()) {
    const auto index = std::ranges::find_if(frontToBack_, [&](int i) { return bars[i].name == preset->Name(); });
    if (preset->Type() != kSettingType || index == frontToBack_.end()) continue;
    MovableToolbar& bar = bars[*index];
    ReadBarSettings(*preset, bar);
    bar.Layout();
  }
}

void MovableToolbarSet::RestoreSettings(WFPreset& viewEntry) {
  if (const WFPresetPtr settings = ReadToolbarSettings(viewEntry)) ApplyToolbarSettings(*settings);
}

void MovableToolbarSet::SaveSettings(WFPreset& viewEntry) const {
  StoreToolbarSettings(*CollectToolbarSettings(), viewEntry);
}

void StoreToolbarSettings(const WFPreset& settings, WFPreset& viewEntry) {
  viewEntry.RemoveChild(viewEntry.FindLastChildOfType(kSettingsType));
  viewEntry.AddChild(settings.Clone());
}

WFPresetPtr ReadToolbarSettings(WFPreset& viewEntry) {
  if (const int index = viewEntry.FindLastChildOfType(kSettingsType); index >= 0) return viewEntry.Child(index).Clone();
  std::string text = viewEntry.GetStringValue(kOldSettingsName).value_or("");
  WFPresetPtr settings = ConvertOldSettings(text);
  if (settings && text.empty()) viewEntry.DeleteValue(viewEntry.FindValue(kOldSettingsName));
  return settings;
}
